// Numbers as text, locale-independent: whole numbers with the class library's
// rules, floats with 15 significant digits, currency as a scaled integer. One
// process-wide format-settings object drives separators and date/time formats.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "classlib/SysUtils.h"

namespace classlib {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '-';
  char TimeSeparator = ':';
  // "/" and ":" in these formats stand for the two separators above.
  std::string ShortDateFormat = "yyyy/mm/dd";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  // Sunday first, as DayOfWeek counts.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  // Two-digit years fall within this many years before the current year and
  // the rest of its century window; 0 means the current century.
  int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings. Change them only before other threads start.
TFormatSettings& FormatSettings();

// --- whole numbers ---------------------------------------------------------
// Leading blanks (spaces and tabs), an optional sign, then decimal digits or hexadecimal digits
// after "$", "x", "X", "0x" or "0X" (hex fills the type's width, so "$FFFFFFFF"
// is -1 as an Integer). Nothing may follow the digits.
bool TryStrToInt(std::string_view s, int32_t& value);
bool TryStrToInt64(std::string_view s, int64_t& value);
// Raise EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);
int64_t StrToInt64Def(std::string_view s, int64_t def);

std::string IntToStr(int64_t value);
std::string UIntToStr(uint64_t value);
// Upper-case hex of the value's bits in its own width, zero-padded to digits.
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(int64_t value, int digits);

// --- floats ----------------------------------------------------------------
// Leading and trailing blanks, sign, digits with at most one decimal separator
// (at least one digit), optional exponent "E"/"e" with sign and digits. A value
// too large for the type fails; one too small becomes 0.
bool TryStrToFloat(std::string_view s, float& value, const TFormatSettings& fs = FormatSettings());
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs = FormatSettings());
bool TryStrToFloat(std::string_view s, long double& value, const TFormatSettings& fs = FormatSettings());
// Raise EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view s, const TFormatSettings& fs = FormatSettings());
long double StrToExtended(std::string_view s, const TFormatSettings& fs = FormatSettings());

// General format with 15 significant digits: fixed notation while the value has
// at most 15 integer digits and is at least 0.00001, else "1.5E-7" / "1E20";
// trailing zeros dropped. NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStr(double value, const TFormatSettings& fs = FormatSettings());
std::string FloatToStr(long double value, const TFormatSettings& fs = FormatSettings());

// --- currency --------------------------------------------------------------
// A fixed-point amount with four decimals held as a scaled 64-bit integer.
class Currency {
 public:
  static constexpr int64_t kScale = 10000;
  constexpr Currency() = default;
  static constexpr Currency FromScaled(int64_t scaled) {
    Currency c;
    c.scaled_ = scaled;
    return c;
  }
  // Rounds to four decimals, half to even; a value outside the range raises
  // EInvalidOp.
  static Currency FromDouble(long double value);
  constexpr int64_t Scaled() const { return scaled_; }
  double ToDouble() const { return static_cast<double>(static_cast<long double>(scaled_) / kScale); }
  friend constexpr bool operator==(Currency a, Currency b) { return a.scaled_ == b.scaled_; }

 private:
  int64_t scaled_ = 0;
};

// The float syntax above, rounded half to even to four decimals.
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& fs = FormatSettings());
Currency StrToCurr(std::string_view s, const TFormatSettings& fs = FormatSettings());
// The exact amount, up to four decimals, trailing zeros dropped.
std::string CurrToStr(Currency value, const TFormatSettings& fs = FormatSettings());

// "True"/"False" with useBoolStrs, else "-1"/"0".
std::string BoolToStr(bool value, bool useBoolStrs = false);

}  // namespace classlib
