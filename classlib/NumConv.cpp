/*
 * Converts between numbers and text without depending on the C locale. Whole numbers go through
 * ParseWhole. Floats and currency both start from ScanDecimal, which splits the text into a sign,
 * integer digits, fraction digits and a capped exponent. ParseFloat rebuilds that as canonical
 * text for std::from_chars, while TryStrToCurr rounds the digit string itself to four decimals, so
 * parsed currency never passes through binary floating point. Output uses std::to_chars, and
 * GeneralFloatText reshapes its scientific form into the general format. The Str-to functions wrap
 * the Try forms and raise EConvertError on failure; the Def forms return the default instead.
 */
#include "classlib/NumConv.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace classlib {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whole-number parse into a type of `bits` width (32 or 64).
bool ParseWhole(std::string_view s, int bits, int64_t& out) {
  size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  bool hex = false;
  // Hex is announced by a lone "$", "x" or "X", or by "0x"/"0X". The second form needs two
  // characters (i + 1 < n), so a lone "0" stays decimal.
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Text with no digits after the sign or prefix fails, such as "", "-", "$" or "0x". No trailing
  // blanks are skipped, so any character after the digits fails in the loops below.
  if (i >= n) return false;
  const uint64_t widthMask = bits == 64 ? ~uint64_t(0) : 0xFFFFFFFFull;
  uint64_t v = 0;
  if (hex) {
    for (; i < n; ++i) {
      int d = HexDigit(s[i]);
      // This is tested before multiplying, because v above widthMask >> 4 would lose bits in v *
      // 16. So 8 significant hex digits fit an Integer and 16 fit an Int64, while leading zeros
      // keep v at 0 and cost nothing.
      if (d < 0 || v > (widthMask >> 4)) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
    // The digits fill the type's width: reinterpret, then apply the sign.
    if (neg) v = (0 - v) & widthMask;
    // Example with 32 bits: "-$1" negates to v = 0xFFFFFFFF and reads back as -1, and "$80000000"
    // reads as -2147483648.
    if (bits == 64) out = static_cast<int64_t>(v);
    else out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  // This is the largest magnitude allowed: 2^(bits-1) - 1 for a positive number and one more for a
  // negative one. So "-2147483648" parses as an Integer and "2147483648" does not.
  const uint64_t limit = (uint64_t(1) << (bits - 1)) - (neg ? 0 : 1);
  for (; i < n; ++i) {
    if (!IsDigit(s[i])) return false;
    uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // v * 10 + d <= limit holds exactly when v <= (limit - d) / 10 in integer division, and this
    // form cannot overflow. Example with a positive 32-bit value, v = 214748364 and d = 8:
    // (2147483647 - 8) / 10 = 214748363, so it fails.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  // 0 - v is unsigned, so a magnitude of 2^63 wraps to the minimum Int64 without signed overflow.
  out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// A decimal number split by the float syntax.
struct DecimalText {
  bool negative = false;
  std::string intDigits;
  std::string fracDigits;
  int64_t exponent = 0;  // capped, so huge exponents stay huge without overflow
};

// Unlike ParseWhole, this skips only spaces (not tabs) and allows them at both ends. It accepts
// "5.", ".5" and "1e3", but rejects "e3", "." and an exponent marker with no digits after it.
bool ScanDecimal(std::string_view s, char decimalSeparator, DecimalText& d) {
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  if (i < n && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
  while (i < n && IsDigit(s[i])) d.intDigits += s[i++];
  if (i < n && s[i] == decimalSeparator) {
    ++i;
    while (i < n && IsDigit(s[i])) d.fracDigits += s[i++];
  }
  if (d.intDigits.empty() && d.fracDigits.empty()) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) eneg = s[i++] == '-';
    if (i >= n || !IsDigit(s[i])) return false;
    int64_t e = 0;
    while (i < n && IsDigit(s[i])) {
      // Digits past the cap are still consumed but no longer added. So e stays below 10^7 and
      // cannot overflow, while an exponent such as "1e99999999" stays far out of range.
      if (e < 1000000) e = e * 10 + (s[i] - '0');
      ++i;
    }
    d.exponent = eneg ? -e : e;
  }
  while (i < n && s[i] == ' ') ++i;
  return i == n;
}

template <class T>
bool ParseFloat(std::string_view s, const TFormatSettings& fs, T& value) {
  DecimalText d;
  if (!ScanDecimal(s, fs.DecimalSeparator, d)) return false;
  // The text is rebuilt with '.' and an explicit exponent, so std::from_chars sees one fixed
  // syntax whatever the separator. The sign is left out because from_chars rejects a leading '+'.
  // Example: "-1,5E3" with ',' becomes "1.5e3" and is negated at the end.
  std::string text = d.intDigits.empty() ? "0" : d.intDigits;
  if (!d.fracDigits.empty()) text += "." + d.fracDigits;
  text += "e" + std::to_string(d.exponent);
  T v{};
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ptr != text.data() + text.size()) return false;
  // result_out_of_range does not say which way the value left the range, so the digits decide.
  // Read the value as 0.ddd × 10^magnitude: a positive magnitude means at least 1, which is
  // overflow. Example: "0.00012e-400" gives all = "000012", first = 4, magnitude = 1 - 4 - 400 =
  // -403, so the result is 0.
  if (r.ec == std::errc::result_out_of_range) {
    // Magnitude: the position of the first significant digit plus the exponent.
    std::string all = d.intDigits + d.fracDigits;
    size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) {
      v = 0;
    } else {
      int64_t magnitude = static_cast<int64_t>(d.intDigits.size()) - static_cast<int64_t>(first) + d.exponent;
      if (magnitude > 0) return false;  // overflow
      v = 0;                            // underflow
    }
  } else if (r.ec != std::errc()) {
    return false;
  }
  value = d.negative ? -v : v;
  return true;
}

template <class T>
std::string GeneralFloatText(T value, int precision, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // -0 compares equal to 0 and also prints as "0".
  if (value == 0) return "0";
  char buf[128];
  // Asking for precision - 1 digits after the point in scientific form gives precision significant
  // digits, already rounded by to_chars. The mantissa digits and the exponent are then pulled
  // apart and laid out again.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (IsDigit(c)) digits += c;
  int exp10 = 0;
  std::string_view es = sci.substr(epos + 1);
  // The exponent comes as "e+07" or "e-07". The '+' is removed because from_chars for integers
  // does not accept it.
  if (es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const int intDigits = exp10 + 1;
  std::string out = sign;
  // intDigits counts the digits before the point. Examples: 1.5e-7 gives exp10 = -7 and intDigits
  // = -6, so "1.5E-7"; 0.00001 gives -4 and stays fixed as "0.00001"; 1e20 gives 21 > 15, so
  // "1E20".
  if (intDigits > precision || intDigits < -4) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exp10);
    return out;
  }
  if (intDigits <= 0) {
    out += '0';
    out += decimalSeparator;
    out.append(static_cast<size_t>(-intDigits), '0');
    out += digits;
    return out;
  }
  // Here every digit lies before the point. Example: 1200 gives digits "12" and intDigits 4, so
  // two zeros are appended. Otherwise the split follows: 123.45 gives "12345", split after 3 into
  // "123.45".
  if (digits.size() <= static_cast<size_t>(intDigits)) {
    out += digits;
    out.append(static_cast<size_t>(intDigits) - digits.size(), '0');
    return out;
  }
  out += digits.substr(0, static_cast<size_t>(intDigits));
  out += decimalSeparator;
  out += digits.substr(static_cast<size_t>(intDigits));
  return out;
}

[[noreturn]] void InvalidInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

[[noreturn]] void InvalidFloat(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
}

}  // namespace

TFormatSettings& FormatSettings() {
  // The settings are built on the first call, and a function-local static is initialised once even
  // when threads race. Later changes through the returned reference are not synchronised.
  static TFormatSettings settings;
  return settings;
}

bool TryStrToInt(std::string_view s, int32_t& value) {
  int64_t v;
  if (!ParseWhole(s, 32, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, int64_t& value) { return ParseWhole(s, 64, value); }

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

std::string IntToStr(int64_t value) {
  // 24 bytes hold any 64-bit value, sign included, which needs at most 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string UIntToStr(uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

namespace {
// std::to_chars writes lower-case hex with no prefix, so the letters are raised here. Padding only
// widens: digits is capped at 32, and a longer result is never cut.
std::string HexText(uint64_t bits, int digits) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  if (digits > 32) digits = 32;
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}
}  // namespace

// Casting to the unsigned type of the same width keeps a negative value's bits: int32_t -1 becomes
// "FFFFFFFF", not sixteen F's.
std::string IntToHex(int32_t value, int digits) { return HexText(static_cast<uint32_t>(value), digits); }
std::string IntToHex(int64_t value, int digits) { return HexText(static_cast<uint64_t>(value), digits); }

bool TryStrToFloat(std::string_view s, float& value, const TFormatSettings& fs) {
  return ParseFloat(s, fs, value);
}
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs) {
  return ParseFloat(s, fs, value);
}
bool TryStrToFloat(std::string_view s, long double& value, const TFormatSettings& fs) {
  return ParseFloat(s, fs, value);
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs)) InvalidFloat(s);
  return v;
}

long double StrToExtended(std::string_view s, const TFormatSettings& fs) {
  long double v;
  if (!TryStrToFloat(s, v, fs)) InvalidFloat(s);
  return v;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
  return GeneralFloatText(value, 15, fs.DecimalSeparator);
}

std::string FloatToStr(long double value, const TFormatSettings& fs) {
  return GeneralFloatText(value, 15, fs.DecimalSeparator);
}

Currency Currency::FromDouble(long double value) {
  // The value is scaled before rounding: 1.23456 becomes about 12345.6, which rounds to 12346,
  // that is 1.2346.
  long double x = value * static_cast<long double>(kScale);
  // 2^63 is exactly representable; every in-range scaled amount is below it.
  constexpr long double kLimit = 9223372036854775808.0L;
  if (!std::isfinite(x) || x >= kLimit || x < -kLimit) throw EInvalidOp();
  long double f = std::floor(x);
  long double diff = x - f;
  // Ties go to the even neighbour: x = 2.5 stays 2 and x = 3.5 becomes 4. fmod keeps the
  // dividend's sign, so a negative odd f gives -1 and is caught as well.
  if (diff > 0.5L || (diff == 0.5L && std::fmod(f, 2.0L) != 0)) f += 1;
  // Rounding up can push f to exactly 2^63, which the first check let through.
  if (f >= kLimit) throw EInvalidOp();
  return FromScaled(static_cast<int64_t>(f));
}

bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& fs) {
  DecimalText d;
  if (!ScanDecimal(s, fs.DecimalSeparator, d)) return false;
  std::string digits = d.intDigits + d.fracDigits;
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    value = Currency();
    return true;
  }
  digits.erase(0, first);
  // scaled = digits * 10^shift
  int64_t shift = d.exponent - static_cast<int64_t>(d.fracDigits.size()) + 4;
  // Example "12.34567": digits is "1234567" and shift = 0 - 5 + 4 = -1. So kept = "123456" and
  // dropped = "7", which rounds up to 123457, that is 12.3457.
  std::string kept = digits, dropped;
  if (shift >= 0) {
    // digits starts with a non-zero digit here, so more than 19 appended zeros already exceeds 19
    // digits. Returning early also avoids appending up to millions of zeros from a capped
    // exponent.
    if (shift > 19) return false;
    kept.append(static_cast<size_t>(shift), '0');
  } else if (-shift >= static_cast<int64_t>(digits.size())) {
    kept.clear();
    dropped.assign(static_cast<size_t>(-shift) - digits.size(), '0');
    dropped += digits;
  } else {
    kept = digits.substr(0, digits.size() - static_cast<size_t>(-shift));
    dropped = digits.substr(kept.size());
  }
  // At most 19 digits stay below 2^64, and the +1 from rounding cannot wrap either; the range for
  // the sign is checked afterwards.
  if (kept.size() > 19) return false;
  uint64_t mag = 0;
  for (char c : kept) mag = mag * 10 + static_cast<uint64_t>(c - '0');  // at most 19 digits: no wrap
  if (!dropped.empty()) {
    // An exact half (a 5 followed only by zeros) rounds to even. Example: "0.00015" keeps 1, which
    // is odd, so it becomes 2 (0.0002); "0.00025" keeps 2 and stays.
    bool up = false;
    if (dropped[0] > '5') up = true;
    else if (dropped[0] == '5')
      up = dropped.find_first_not_of('0', 1) != std::string::npos || (mag % 2 == 1);
    if (up) ++mag;
  }
  // A negative amount may reach 2^63, the magnitude of the minimum Int64, and 0 - mag then lands
  // on it without signed overflow.
  const uint64_t limit = d.negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  if (mag > limit) return false;
  value = Currency::FromScaled(d.negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag));
  return true;
}

Currency StrToCurr(std::string_view s, const TFormatSettings& fs) {
  Currency c;
  if (!TryStrToCurr(s, c, fs)) InvalidFloat(s);
  return c;
}

std::string CurrToStr(Currency value, const TFormatSettings& fs) {
  int64_t scaled = value.Scaled();
  // Negating in unsigned arithmetic lets the minimum Int64 have a representable magnitude.
  uint64_t mag = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string out = scaled < 0 ? "-" : "";
  out += UIntToStr(mag / Currency::kScale);
  uint64_t frac = mag % Currency::kScale;
  if (frac != 0) {
    // The fraction is padded back to four digits before trailing zeros are removed. Example:
    // scaled -12340 gives "-1" and 2340, shown as "-1.234"; scaled 5 gives "0.0005".
    std::string f = UIntToStr(frac);
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    out += fs.DecimalSeparator;
    out += f;
  }
  return out;
}

std::string BoolToStr(bool value, bool useBoolStrs) {
  if (useBoolStrs) return value ? "True" : "False";
  return value ? "-1" : "0";
}

}  // namespace classlib
