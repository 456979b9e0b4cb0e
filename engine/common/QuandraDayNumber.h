// Engine day numbers and the calendar: day 1 is 1 January of year 1 in the
// proleptic Gregorian calendar; a time of day is milliseconds since midnight.
#pragma once

#include <cstdint>

inline constexpr int32_t kQuandraNoDate = INT32_MIN;     // stored "no date" marker
inline constexpr int32_t kQuandraNoTime = -1;            // stored "no time" marker
inline constexpr int32_t kQuandraDayOf18991230 = 693594; // day 0 of the class library's date-time
inline constexpr int32_t kQuandraMSecsPerDay = 86400000;

// A date and a time of day in the engine's form.
struct TQuandraDayTime {
  int32_t Day = 0;
  int32_t MSec = 0;
  friend bool operator==(const TQuandraDayTime&, const TQuandraDayTime&) = default;
};

constexpr bool QuandraIsLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr int QuandraDaysInMonth(int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && QuandraIsLeapYear(year) ? 29 : kDays[month - 1];
}

// Whole 400-year eras keep the arithmetic exact for every year, negative or
// not; the caller checks month and day.
constexpr int64_t QuandraEncodeDayNumber(int64_t year, int month, int day) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 305;  // 1 March of year 0 is era 0, day 0
}

constexpr void QuandraDecodeDayNumber(int64_t dayNumber, int64_t& year, int& month, int& day) {
  const int64_t z = dayNumber + 305;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// 1 Monday to 7 Sunday (day 1 was a Monday).
constexpr int QuandraIsoWeekday(int64_t dayNumber) {
  const int64_t r = (dayNumber - 1) % 7;
  return static_cast<int>(r < 0 ? r + 7 : r) + 1;
}

static_assert(QuandraEncodeDayNumber(1, 1, 1) == 1);
static_assert(QuandraEncodeDayNumber(1899, 12, 30) == kQuandraDayOf18991230);
