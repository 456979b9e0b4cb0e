/*
 * Formats text the way the class library's Format does. FormatTo walks the format string, copies
 * plain text, and reads each "%" spec in order: an optional "index:", "-", a width, a ".precision"
 * and a type letter. It then takes the next TVarRec, checks that its kind suits the type, renders
 * it, and pads it with spaces up to the width. Floats pass through Decimal: ToDecimal takes up to
 * 18 significant digits, and FixedText, ScientificText or GeneralText round them and lay them out.
 * Any malformed spec, missing argument or mismatched kind raises EConvertError through
 * FormatError.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include "classlib/SysUtils.h"

namespace classlib {
namespace {

// Longest width or precision accepted in a format; more is taken as a broken format.
constexpr int kMaxWidth = 100000;
// Digits a float is shown with at most, as the class library's extended type.
constexpr int kMaxDigits = 18;

// The message quotes the whole format string, not only the spec that failed.
[[noreturn]] void FormatError(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// A float as decimal digits: value = 0.digits x 10^exp, digits without leading
// or trailing zeros; empty digits is zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  // Position of the decimal point: 123.45 is digits "12345", exp 3; 0.05 is digits "5", exp -1.
  int exp = 0;

  bool IsZero() const { return digits.empty(); }

  // Keeps `keep` digits (may be <= 0), rounding half away from zero.
  void RoundToDigits(int keep) {
    if (keep >= static_cast<int>(digits.size())) return;
    // keep < 0 puts the first digit at least two places below the last kept one, so the value
    // rounds to zero.
    if (keep < 0) {
      digits.clear();
      return;
    }
    // Digits hold the magnitude, so rounding up on the first dropped digit alone is half away from
    // zero for either sign.
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
      // A carry through all nines adds a leading 1: 0.999 to 2 decimals is "99" -> "00" -> "100"
      // with exp 1, then trimmed to "1", which is 1.
      if (i < 0) {
        digits.insert(digits.begin(), '1');
        ++exp;
      } else {
        ++digits[static_cast<size_t>(i)];
      }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
  }
  // exp digits lie before the point, so 123.456 (exp 3) to 2 decimals keeps 5 digits.
  void RoundToDecimals(int decimals) { RoundToDigits(exp + decimals); }
  // Digit i (0-based), '0' beyond the stored ones.
  char Digit(int i) const {
    return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
  }
};

Decimal ToDecimal(long double v) {
  Decimal d;
  // Taken from the sign bit, so -0 counts as negative; each text builder drops the '-' when the
  // rounded value is zero.
  d.negative = std::signbit(v);
  if (v == 0) return d;
  char buf[64];
  // 18 significant digits: d.ddddddddddddddddde[+-]xx
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, kMaxDigits - 1);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = s.find('e');
  d.digits.reserve(kMaxDigits);
  for (char c : s.substr(0, e))
    if (c != '.') d.digits += c;
  int ex = 0;
  std::string_view es = s.substr(e + 1);
  // from_chars does not accept a leading '+', so it is skipped.
  if (!es.empty() && es[0] == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), ex);
  // to_chars gives d.ddd x 10^ex while Decimal keeps 0.dddd, so 1.5 ("1.5...e+00") becomes digits
  // "15", exp 1.
  d.exp = ex + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Fixed notation with `decimals` decimals; thousands groups when asked.
std::string FixedText(Decimal d, int decimals, bool thousands) {
  d.RoundToDecimals(decimals);
  std::string out;
  // After rounding, -0.001 with 2 decimals prints "0.00", with no sign.
  if (d.negative && !d.IsZero()) out += '-';
  const int intDigits = d.IsZero() ? 0 : d.exp;
  if (intDigits <= 0) {
    out += '0';
  } else {
    for (int i = 0; i < intDigits; ++i) {
      out += d.Digit(i);
      const int rest = intDigits - i - 1;
      // A comma follows each digit whose remaining count is a multiple of 3: 1234567 gives
      // "1,234,567".
      if (thousands && rest > 0 && rest % 3 == 0) out += ',';
    }
  }
  if (decimals > 0) {
    out += '.';
    // Digit returns '0' for negative positions, so 0.05 (intDigits -1) reads Digit(-1), Digit(0)
    // and gives "0.05".
    for (int i = 0; i < decimals; ++i) out += d.IsZero() ? '0' : d.Digit(intDigits + i);
  }
  return out;
}

std::string ScientificText(Decimal d, int precision) {
  d.RoundToDigits(precision);
  std::string out;
  if (d.negative && !d.IsZero()) out += '-';
  out += d.Digit(0);
  out += '.';
  for (int i = 1; i < precision; ++i) out += d.Digit(i);
  // The exponent has a sign and at least three digits: 1234.5 at precision 3 gives "1.23E+003".
  int ex = d.IsZero() ? 0 : d.exp - 1;
  out += 'E';
  out += ex < 0 ? '-' : '+';
  std::string digits = std::to_string(ex < 0 ? -ex : ex);
  if (digits.size() < 3) out.append(3 - digits.size(), '0');
  return out + digits;
}

std::string GeneralText(Decimal d, int precision) {
  d.RoundToDigits(precision);
  if (d.IsZero()) return "0";
  std::string out;
  if (d.negative) out += '-';
  const int n = static_cast<int>(d.digits.size());
  // Uses scientific form when the number has too many integer digits or has more than four zeros
  // after the point. The exponent is unpadded and gets no '+' sign: 0.00001 prints "0.00001",
  // while 0.000001 prints "1E-6".
  if (d.exp > precision || d.exp < -4) {
    out += d.digits[0];
    if (n > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'E';
    out += std::to_string(d.exp - 1);
  } else if (d.exp <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exp), '0');
    out += d.digits;
  } else {
    // Digit fills in zeros beyond the stored digits, so 1200 (digits "12", exp 4) prints "1200".
    for (int i = 0; i < d.exp; ++i) out += d.Digit(i);
    if (n > d.exp) {
      out += '.';
      out.append(d.digits, static_cast<size_t>(d.exp));
    }
  }
  return out;
}

std::string HexText(uint64_t v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  std::string s(buf, r.ptr);
  for (auto& ch : s)
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

void ZeroPad(std::string& digits, int minDigits) {
  // For integers the precision is a minimum digit count; with no precision (-1) nothing is added.
  if (minDigits > static_cast<int>(digits.size())) digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
}

bool IsIntegerKind(TVarRec::Kind k) {
  return k == TVarRec::Kind::Integer || k == TVarRec::Kind::Int64 || k == TVarRec::Kind::UInt64;
}

}  // namespace

std::string Format(std::string_view fmt, std::span<const TVarRec> args) {
  std::string out;
  FormatTo(out, fmt, args);
  return out;
}

void FormatTo(std::string& out, std::string_view fmt, std::span<const TVarRec> args) {
  using K = TVarRec::Kind;
  size_t argi = 0;
  size_t i = 0;
  // argi moves on with each spec, and an "index:" prefix resets it, so later specs go on from
  // index + 1.
  auto next_arg = [&]() -> const TVarRec& {
    if (argi >= args.size()) FormatError(fmt);
    return args[argi++];
  };
  auto digits_at = [&](int& value) -> bool {
    size_t start = i;
    int v = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      v = v * 10 + (fmt[i] - '0');
      // Stops at kMaxWidth while the number is still being read, so the int never overflows.
      if (v > kMaxWidth) FormatError(fmt);
      ++i;
    }
    value = v;
    return i > start;
  };
  // Digits or "*"; a negative "*" width counts as its magnitude.
  auto number_at = [&](int& value) -> bool {
    if (i < fmt.size() && fmt[i] == '*') {
      ++i;
      const TVarRec& a = next_arg();
      if (a.kind() != K::Integer && a.kind() != K::Int64) FormatError(fmt);
      int64_t v = a.AsInt64();
      if (v < 0) v = -v;
      if (v > kMaxWidth) FormatError(fmt);
      value = static_cast<int>(v);
      return true;
    }
    return digits_at(value);
  };

  while (i < fmt.size()) {
    size_t pct = fmt.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(fmt.substr(i));
      break;
    }
    out.append(fmt.substr(i, pct - i));
    i = pct + 1;
    if (i >= fmt.size()) FormatError(fmt);
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    {
      // "%10d" reads 10 but finds no ':' after it, so the position goes back and 10 is read again
      // as the width.
      size_t save = i;
      int index;
      if (digits_at(index) && i < fmt.size() && fmt[i] == ':') {
        argi = static_cast<size_t>(index);
        ++i;
      } else {
        i = save;
      }
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    number_at(width);
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      prec = 0;
      number_at(prec);
    }
    // A spec that runs to the end of the format before its type letter is malformed.
    if (i >= fmt.size()) FormatError(fmt);
    // Setting bit 0x20 lowercases ASCII letters, so "%D" works the same as "%d".
    const char type = static_cast<char>(fmt[i] | 0x20);
    ++i;
    const TVarRec& a = next_arg();
    std::string text;
    switch (type) {
      case 'd':
      case 'u': {
        bool neg = false;
        uint64_t mag;
        if (a.kind() == K::UInt64) {
          mag = a.AsUInt64();
        } else if (a.kind() == K::Integer || a.kind() == K::Int64) {
          int64_t v = a.AsInt64();
          if (type == 'u' && v < 0) {
            // With 'u', a negative Integer is read as 32-bit: -1 gives 4294967295, while a
            // negative Int64 gives its 64-bit value.
            mag = a.kind() == K::Integer ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
          } else {
            neg = v < 0;
            // Subtracting from 0 in unsigned arithmetic also works for the lowest int64 value,
            // which has no positive counterpart.
            mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
          }
        } else {
          FormatError(fmt);
        }
        text = std::to_string(mag);
        // The zero padding goes in before the sign: -5 with "%.3d" gives "-005".
        ZeroPad(text, prec);
        if (neg) text.insert(0, "-");
        break;
      }
      case 'x': {
        if (!IsIntegerKind(a.kind())) FormatError(fmt);
        // An Integer is shown in 32 bits, so -1 gives "FFFFFFFF".
        uint64_t v = a.kind() == K::UInt64 ? a.AsUInt64()
                     : a.kind() == K::Integer ? static_cast<uint32_t>(a.AsInt64())
                                              : static_cast<uint64_t>(a.AsInt64());
        text = HexText(v);
        ZeroPad(text, prec);
        break;
      }
      case 's': {
        if (a.kind() != K::String && a.kind() != K::Char && a.kind() != K::WideString) FormatError(fmt);
        std::string_view s = a.AsString();
        if (prec >= 0) s = Utf8Left(s, static_cast<size_t>(prec));
        // Without a width the text goes straight to the output: a copy of a
        // long name first was a heap block.
        if (width <= 0) {
          out.append(s);
          continue;
        }
        text = s;
        break;
      }
      case 'f':
      case 'n':
      case 'm':
      case 'e':
      case 'g': {
        if (a.kind() != K::Extended) FormatError(fmt);
        const long double v = a.AsExtended();
        if (std::isnan(v)) {
          text = "NAN";
        } else if (std::isinf(v)) {
          text = v < 0 ? "-INF" : "INF";
        } else {
          const Decimal d = ToDecimal(v);
          if (type == 'e' || type == 'g') {
            // 'e' and 'g' default to 15 digits, as does 'g' with precision 0; either way the count
            // is held between 2 and 18.
            int p = prec < 0 || (type == 'g' && prec == 0) ? 15 : prec;
            p = std::clamp(p, 2, kMaxDigits);
            text = type == 'e' ? ScientificText(d, p) : GeneralText(d, p);
          } else {
            // 'f', 'n' and 'm' default to 2 decimals; 'n' and 'm' add thousands groups.
            const int decimals = std::min(prec < 0 ? 2 : prec, kMaxDigits);
            text = FixedText(d, decimals, type != 'f');
            if (type == 'm') text += '$';
          }
        }
        break;
      }
      case 'p': {
        if (a.kind() != K::Pointer) FormatError(fmt);
        text = HexText(reinterpret_cast<uintptr_t>(a.AsPointer()));
        // Pads to two hex digits per byte of a pointer.
        ZeroPad(text, 2 * static_cast<int>(sizeof(void*)));
        break;
      }
      default:
        FormatError(fmt);
    }
    if (width > 0) {
      // The width counts the text by Utf8Length, not by bytes; text longer than the width is kept
      // whole.
      const size_t len = Utf8Length(text);
      if (len < static_cast<size_t>(width)) {
        if (left) text.append(static_cast<size_t>(width) - len, ' ');
        else text.insert(0, static_cast<size_t>(width) - len, ' ');
      }
    }
    out += text;
  }
}

}  // namespace classlib
