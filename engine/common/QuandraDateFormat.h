// Date-time formatting and parsing by format texts such as 'DD.MM.YYYY HH24:NN',
// for the SQL date functions. A format is split into tokens once; the formater
// then turns date-times into text, text into date-times, and tells the longest
// text it produces.
//
// Date-times come in two forms: the class library's date-time number (days
// since 30 December 1899, time of day as fraction; before that day the
// fraction still counts forward from midnight) and the engine's day number
// with milliseconds. Names of months and days are English.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/QuandraDayNumber.h"
#include "engine/common/QuandraMessages.h"

enum class TDateFormatTokenCode : uint8_t {
  YYYY = 0, YY, YEAR, Q, MONTH, MON, MM, M, RM, DDD, DD, DAY, DY, DW, D,
  HH12, HH24, HH, H12, H24, H, NN, N, SS, S, ZZZ, Z, AMPM,
  Literal = 28,
};

struct TDateFormatToken {
  TDateFormatTokenCode Code;
  std::string Text;  // as written in the format; the literal text for Literal
  friend bool operator==(const TDateFormatToken&, const TDateFormatToken&) = default;
};

class TDateFormater {
 public:
  // Tokenises the format. Quotes (' or ") protect literal text.
  explicit TDateFormater(std::string_view format);

  const std::vector<TDateFormatToken>& Tokens() const { return tokens_; }

  std::string FormatDateTime(double dateTime) const;
  std::string FormatDateTime(TQuandraDayTime value) const;

  // Raise classlib::EConvertError for text that does not fit the format, and
  // EQuandraException 30129 for a missing AM/PM word. A format without any
  // year, month or day token gives a time on 30 December 1899.
  double ParseDateTime(std::string_view text) const;
  TQuandraDayTime ParseDayTime(std::string_view text) const;

  // The longest text FormatDateTime produces, in characters.
  int32_t GetResultLength() const;

 private:
  std::vector<TDateFormatToken> tokens_;
};

// Conversions between the two date-time forms. The stored "no date" and "no
// time" markers read as 0; a number outside the years 1 to 9999 raises
// classlib::EConvertError.
TQuandraDayTime QuandraDateTimeToDayTime(double dateTime);
double QuandraDayTimeToDateTime(TQuandraDayTime value);

// Calendar routines on the class library's date-time number.
int32_t QuandraYearOf(double dateTime);
int32_t QuandraMonthOf(double dateTime);
int32_t QuandraDayOfTheYear(double dateTime);  // 1 on 1 January
int32_t QuandraDayOfTheWeek(double dateTime);  // 1 Monday to 7 Sunday
int32_t QuandraDayOfWeek(double dateTime);     // 1 Sunday to 7 Saturday
int32_t QuandraHourOf(double dateTime);

namespace QuandraMsg {
inline constexpr TQuandraMessage SAmPmExpected{"SAmPmExpected", "AM/PM word expected, but '%s' found"};
inline constexpr TQuandraMessage SDateInvalidInteger{"SDateInvalidInteger", "'%s' is not a valid integer value"};
inline constexpr TQuandraMessage SMonthNameExpected{"SMonthNameExpected", "Month name expected, but '%s' found"};
inline constexpr TQuandraMessage SDayNameExpected{"SDayNameExpected", "Day name expected, but '%s' found"};
inline constexpr TQuandraMessage SRomanMonthExpected{"SRomanMonthExpected",
                                                     "Roman month number expected, but '%s' found"};
inline constexpr TQuandraMessage SDateEncodeError{"SDateEncodeError", "Invalid argument to date encode"};
inline constexpr TQuandraMessage STimeEncodeError{"STimeEncodeError", "Invalid argument to time encode"};
inline constexpr TQuandraMessage SDateTimeOutOfRange{"SDateTimeOutOfRange", "Date-time value out of range"};
}  // namespace QuandraMsg
