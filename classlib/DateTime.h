// Dates and times of the class library: TDateTime is a double counting days
// since 30 December 1899 with the time of day as fraction. Before that day the
// value is negative and the fraction still counts forward from midnight, so
// -1.25 is 29 December 1899, 06:00.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "classlib/NumConv.h"

namespace classlib {

using TDateTime = double;

inline constexpr int32_t HoursPerDay = 24;
inline constexpr int32_t MinsPerDay = 24 * 60;
inline constexpr int32_t SecsPerDay = MinsPerDay * 60;
inline constexpr int32_t MSecsPerDay = SecsPerDay * 1000;
// Days from 1 January of year 1 (day 1) to 30 December 1899.
inline constexpr int32_t DateDelta = 693594;

// Date: day number with 1 January of year 1 as day 1; Time: milliseconds since
// midnight.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

bool IsLeapYear(int year);
// Days of the month (0 for a month outside 1..12).
int DaysInAMonth(int year, int month);

// Years 1 to 9999. The Try forms return false, the others raise EConvertError
// "Invalid argument to date encode" / "... time encode".
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// A date outside years 1 to 9999 decodes as 0/0/0.
void DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec);
// A whole date plus a time of day, respecting the negative convention.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Rounds to the millisecond. A value whose day number does not fit in 32 bits
// (or is not finite) raises ERangeError.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// 1 = Sunday to 7 = Saturday.
int DayOfWeek(TDateTime value);

TDateTime Now();
TDateTime Date();
TDateTime Time();

// Format specifiers: c, d, dd, ddd, dddd, ddddd, dddddd, m, mm, mmm, mmmm,
// yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, am/pm, a/p, ampm, "/", ":",
// and quoted literals; "m" right after an hour specifier means minutes.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& fs = FormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());
// Date and long time; the time is left out when it is midnight.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());

// Dates: two or three numbers separated by the date separator, in the order of
// the short date format (two numbers: the current year). Times: hour[:min[:sec
// [.fraction]]] with an optional AM/PM before or after. Blanks around the parts
// are skipped. Failures raise EConvertError "'%s' is not a valid date" (time,
// date and time).
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs = FormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs = FormatSettings());
// A date with an optional time, or a time alone.
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = FormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs = FormatSettings());

}  // namespace classlib
