// Text conversions the data-access layer needs (numbers, dates, UTF-8/UTF-16,
// case-insensitive names). Internal to the data-access sources; kept small and
// locale-free until the shared number, date and text units take over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace classlib::dbconv {

std::string IntToStr(int64_t v);
// Leading blanks, optional sign, decimal digits or hex after "$", "x" or "0x".
bool TryStrToInt64(std::string_view s, int64_t& v);
// Blanks around, sign, digits with one ".", optional exponent.
bool TryStrToFloat(std::string_view s, double& v);
// 15 significant digits, fixed while it fits, else "1.5E-7"; "." separator.
std::string FloatToStr(double v);
// Round half to even; false when the result leaves 64 bits or is not finite.
bool RoundToInt64(double v, int64_t& out);

// TDateTime texts: "yyyy-mm-dd", "hh:nn:ss", date and time joined by a blank
// (the time left out at midnight).
std::string DateToStr(double dt);
std::string TimeToStr(double dt);
std::string DateTimeToStr(double dt);
// A date "y-m-d" (or "y/m/d"), a time "h:n[:s[.z]]", or a date then a time.
bool TryStrToDateTime(std::string_view s, double& dt);
// Days and milliseconds split the class library's way (whole days toward
// zero, time of day counted forward even before 1899-12-30), rounded to the
// millisecond and joined again.
double DatePart(double dt);
double TimePart(double dt);
double RoundToMillisecond(double dt);

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// The longest prefix of at most maxBytes bytes that ends on a code point.
std::string_view CutUtf8(std::string_view s, size_t maxBytes);

// Case-insensitive equality of names (full Unicode case folding).
bool SameName(std::string_view a, std::string_view b);

}  // namespace classlib::dbconv
