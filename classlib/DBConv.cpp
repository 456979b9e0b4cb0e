/*
 * Converts numbers, dates, text encodings and names for the data-access layer without using the
 * locale. TDateTime values are days since 1899-12-30, with the fraction as the time of day. The
 * civil-date helpers count days from 1970-01-01, and kEpochShift moves between the two epochs. The
 * date, time and date-time formatters all split a value with SplitDateTime, so they agree on
 * millisecond rounding and on negative values. SameName compares ASCII text itself and passes
 * anything else to ICU case folding.
 */
#include "classlib/DBConv.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace classlib::dbconv {

namespace {

// Only these four characters count as blanks; other whitespace, such as a form feed, makes parsing
// fail.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

constexpr double kMSecsPerDay = 86400000.0;

// Days between 1970-01-01 and the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, so the leap day falls at its end. For 1970-01-01, y becomes 1969,
  // era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Reverses DaysFromCivil through the same March-based era count, so z = 0 gives back 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kEpochShift = 25569;

bool DaysInMonthOk(int64_t y, unsigned m, unsigned d) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  unsigned max = kDays[m - 1];
  // Gregorian leap rule: 2000 and 2024 allow 29 February, 1900 does not.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
  return d <= max;
}

// Splits a time value into whole day and milliseconds, the class library's way.
void SplitDateTime(double dt, double& day, int64_t& ms) {
  // The day is truncated toward zero and the time is the absolute fraction, so -1.25 gives day -1
  // and 21600000 ms (6 hours) counted forward.
  day = std::trunc(dt);
  ms = static_cast<int64_t>(std::llround(std::fabs(dt - day) * kMSecsPerDay));
  // A fraction that rounds up to a whole day carries into the day, away from zero: 0.9999999999
  // gives day 1 and 0 ms.
  if (ms >= static_cast<int64_t>(kMSecsPerDay)) {
    ms = 0;
    day += dt < 0 ? -1 : 1;
  }
}

bool ParseUnsigned(std::string_view s, int64_t& v) {
  // The whole text must be consumed, so blanks or a plus sign fail. The nine-digit cap keeps
  // values below 10^9, which keeps the later arithmetic small.
  if (s.empty() || s.size() > 9) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseDate(std::string_view s, double& out) {
  // One separator kind is used for both splits, so mixed forms such as "2024-01/05" fail.
  char sep = s.find('-') != std::string_view::npos ? '-' : '/';
  int64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    // The third part is the whole remainder, so an extra separator ends up in it and the parse
    // fails, as with "1-2-3-4".
    size_t p = i < 2 ? s.find(sep) : s.size();
    if (p == std::string_view::npos) return false;
    if (!ParseUnsigned(Trim(s.substr(0, p)), parts[i])) return false;
    s = i < 2 ? s.substr(p + 1) : std::string_view();
  }
  if (parts[0] < 1 || parts[0] > 9999) return false;
  if (!DaysInMonthOk(parts[0], static_cast<unsigned>(parts[1]), static_cast<unsigned>(parts[2]))) return false;
  // Counts days from 1899-12-30: 1970-01-01 gives 0 + 25569.
  out = static_cast<double>(
      DaysFromCivil(parts[0], static_cast<unsigned>(parts[1]), static_cast<unsigned>(parts[2])) + kEpochShift);
  return true;
}

bool ParseTime(std::string_view s, double& out) {
  int64_t h = 0, n = 0, sec = 0, ms = 0;
  // Hours and minutes are required. Seconds, and up to three fraction digits after them, are
  // optional.
  size_t p = s.find(':');
  if (p == std::string_view::npos) return false;
  if (!ParseUnsigned(s.substr(0, p), h)) return false;
  s = s.substr(p + 1);
  p = s.find(':');
  if (!ParseUnsigned(s.substr(0, p), n)) return false;
  if (p != std::string_view::npos) {
    s = s.substr(p + 1);
    p = s.find('.');
    if (!ParseUnsigned(s.substr(0, p), sec)) return false;
    if (p != std::string_view::npos) {
      std::string_view frac = s.substr(p + 1);
      if (!ParseUnsigned(frac, ms) || frac.size() > 3) return false;
      // Scales the fraction to milliseconds: ".5" gives 500 and ".05" gives 50.
      for (size_t i = frac.size(); i < 3; ++i) ms *= 10;
    }
  }
  if (h > 23 || n > 59 || sec > 59) return false;
  // For example, 12:00 is 43200000 ms, which gives 0.5.
  out = static_cast<double>(((h * 60 + n) * 60 + sec) * 1000 + ms) / kMSecsPerDay;
  return true;
}

}  // namespace

std::string IntToStr(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool TryStrToInt64(std::string_view s, int64_t& v) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  bool neg = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A sign comes before the prefix, as in "-$10".
  if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // Text with nothing left after the sign and prefix fails, so "", "-" and "$" are rejected.
  if (s.empty()) return false;
  uint64_t mag = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), mag, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  if (base == 16) {
    // Hex fills the 64 bits: $FFFFFFFFFFFFFFFF is -1.
    v = static_cast<int64_t>(neg ? (0 - mag) : mag);
    return true;
  }
  // A negative decimal may reach 2^63 in magnitude, so "-9223372036854775808" parses while
  // "9223372036854775808" fails.
  const uint64_t limit = neg ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
  if (mag > limit) return false;
  v = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}

bool TryStrToFloat(std::string_view s, double& v) {
  s = Trim(s);
  // Rebuilds the text in the form from_chars accepts: no plus sign and a lowercase "e".
  std::string clean;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') clean += '-';
    ++i;
  }
  // intDigits counts the integer digits from the first nonzero one. leadingFracZeros counts the
  // zeros after the point before any nonzero digit. With the exponent, they give the decimal
  // magnitude used when from_chars reports out of range.
  int digits = 0, intDigits = 0, leadingFracZeros = 0;
  bool seenNonZero = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (s[i] != '0') seenNonZero = true;
    if (seenNonZero) ++intDigits;
    clean += s[i++];
    ++digits;
  }
  if (i < s.size() && s[i] == '.') {
    clean += s[i++];
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (s[i] != '0') seenNonZero = true;
      if (!seenNonZero) ++leadingFracZeros;
      clean += s[i++];
      ++digits;
    }
  }
  // A sign or point with no digits, such as "." or "-", fails.
  if (digits == 0) return false;
  int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    clean += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') clean += s[i++];
    // An "e" with no exponent digits after it fails.
    if (i == start) return false;
    std::from_chars(clean.data() + clean.find('e') + 1, clean.data() + clean.size(), exp);
  }
  // Anything left after the number, including inner blanks, fails.
  if (i != s.size()) return false;
  auto r = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small becomes 0; too large fails.
    int64_t magnitude = (intDigits > 0 ? intDigits - 1 : -(leadingFracZeros + 1)) + exp;
    if (magnitude < 0) {
      v = 0;
      return true;
    }
    return false;
  }
  return r.ec == std::errc() && r.ptr == clean.data() + clean.size();
}

std::string FloatToStr(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  char buf[64];
  // Scientific form with 14 digits after the point gives 15 significant digits: 0.1 gives
  // "1.00000000000000e-01".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  int exp = 0;
  std::string_view es = sci.substr(epos + 1);
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Exponents from -5 to 14 print in fixed form and others use "E": 1.5e-7 gives "1.5E-7" and 1e15
  // gives "1E15".
  if (exp >= 15 || exp < -5) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp);
    return out;
  }
  if (exp >= 0) {
    // intLen digits go before the point, padded with zeros when there are fewer: 1500 has digits
    // "15" and exponent 3, giving "1500", while 12.5 gives "12.5".
    size_t intLen = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  } else {
    // 0.00123 has exponent -3, so two zeros follow "0." before "123".
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  }
  return out;
}

bool RoundToInt64(double v, int64_t& out) {
  if (!std::isfinite(v)) return false;
  double r = std::nearbyint(v);  // default rounding mode: half to even
  // The range -2^63 up to but excluding 2^63 is exactly int64's, and both bounds are exact
  // doubles.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  out = static_cast<int64_t>(r);
  return true;
}

double DatePart(double dt) { return std::trunc(dt); }

// Never negative: -1.25 gives 0.25, the forward time of day that SplitDateTime also uses.
double TimePart(double dt) { return std::fabs(dt - std::trunc(dt)); }

double RoundToMillisecond(double dt) {
  if (!std::isfinite(dt)) return dt;
  double day;
  int64_t ms;
  SplitDateTime(dt, day, ms);
  double t = static_cast<double>(ms) / kMSecsPerDay;
  // Negative values subtract the time again, so -1.25 stays -1.25 instead of becoming -0.75.
  return dt < 0 ? day - t : day + t;
}

std::string DateToStr(double dt) {
  double day;
  int64_t ms;
  SplitDateTime(dt, day, ms);
  int64_t y;
  unsigned m, d;
  CivilFromDays(static_cast<int64_t>(day) - kEpochShift, y, m, d);
  // Days outside years 1 to 9999 give an empty string.
  if (y < 1 || y > 9999) return std::string();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(y), m, d);
  return buf;
}

std::string TimeToStr(double dt) {
  double day;
  int64_t ms;
  SplitDateTime(dt, day, ms);
  // SplitDateTime keeps ms below one day, so hours stay within 0 to 23.
  int64_t s = ms / 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return buf;
}

std::string DateTimeToStr(double dt) {
  double day;
  int64_t ms;
  SplitDateTime(dt, day, ms);
  std::string out = DateToStr(dt);
  // The time is left out only when it rounds to exactly 0 ms, so 1 ms past midnight still prints "
  // 00:00:00".
  if (ms != 0) out += " " + TimeToStr(dt);
  return out;
}

bool TryStrToDateTime(std::string_view s, double& dt) {
  s = Trim(s);
  if (s.empty()) return false;
  // The first space separates the date from the time. The time part is trimmed, so extra blanks
  // between them are allowed.
  size_t blank = s.find(' ');
  if (blank != std::string_view::npos) {
    double d, t;
    if (!ParseDate(s.substr(0, blank), d) || !ParseTime(Trim(s.substr(blank + 1)), t)) return false;
    // Negative dates subtract the time, matching the forward time of day that SplitDateTime uses.
    dt = d < 0 ? d - t : d + t;
    return true;
  }
  // With no blank, a colon means a time alone (a fraction of day 0); otherwise the text is read as
  // a date alone.
  if (s.find(':') != std::string_view::npos) return ParseTime(s, dt);
  return ParseDate(s, dt);
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      // A stray continuation byte, or a lead byte from 0xF8 up, gives one U+FFFD and moves on one
      // byte.
      out += u'\uFFFD';
      ++i;
      continue;
    }
    bool ok = i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Truncated sequences, overlong forms (below kMin for their length), values past U+10FFFF and
    // surrogate code points are refused. Only the lead byte is skipped, so each following byte is
    // examined again and each stray continuation byte gives its own U+FFFD.
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // Code points above the Basic Multilingual Plane become a surrogate pair: U+1F600 gives 0xD83D
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // Only a high surrogate followed by a low one joins into one code point; any unpaired
    // surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string_view CutUtf8(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

bool SameName(std::string_view a, std::string_view b) {
  bool ascii = true;
  // Pure ASCII compares byte by byte with only A to Z folded. Anything else goes to ICU full case
  // folding, which can match strings of different byte lengths.
  for (char c : a) ascii &= static_cast<unsigned char>(c) < 0x80;
  for (char c : b) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      if (x != y) return false;
    }
    return true;
  }
  icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace classlib::dbconv
