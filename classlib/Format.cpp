#include "classlib/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace classlib {
namespace {

[[noreturn]] void FormatError(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

std::string FixedText(long double v, int prec) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, prec);
  if (r.ec != std::errc()) return "INF";
  return std::string(buf, r.ptr);
}

std::string GroupThousands(const std::string& fixed) {
  std::string sign, intpart = fixed, frac;
  if (!intpart.empty() && intpart[0] == '-') { sign = "-"; intpart.erase(0, 1); }
  auto dot = intpart.find('.');
  if (dot != std::string::npos) { frac = intpart.substr(dot); intpart.resize(dot); }
  std::string out;
  int n = static_cast<int>(intpart.size());
  for (int i = 0; i < n; ++i) {
    out += intpart[i];
    int rest = n - i - 1;
    if (rest > 0 && rest % 3 == 0) out += ',';
  }
  return sign + out + frac;
}

}  // namespace

std::string Format(std::string_view fmt, std::span<const TVarRec> args) {
  std::string out;
  size_t argi = 0;
  size_t i = 0;
  auto next_arg = [&]() -> const TVarRec& {
    if (argi >= args.size()) FormatError(fmt);
    return args[argi++];
  };
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') { out += c; ++i; continue; }
    ++i;
    if (i >= fmt.size()) FormatError(fmt);
    if (fmt[i] == '%') { out += '%'; ++i; continue; }
    // [index:] [-] [width] [.prec] type
    auto read_num = [&](int& value) -> bool {
      if (i < fmt.size() && fmt[i] == '*') {
        const TVarRec& a = next_arg();
        if (a.kind() != TVarRec::Kind::Integer && a.kind() != TVarRec::Kind::Int64) FormatError(fmt);
        value = static_cast<int>(a.AsInt64());
        ++i;
        return true;
      }
      size_t start = i;
      long long v = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        v = v * 10 + (fmt[i] - '0');
        if (v > 100000) FormatError(fmt);
        ++i;
      }
      value = static_cast<int>(v);
      return i > start;
    };
    int num = 0;
    size_t save = i;
    if (read_num(num) && i < fmt.size() && fmt[i] == ':') {
      argi = static_cast<size_t>(num);
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') { left = true; ++i; }
    int width = -1, prec = -1;
    { int w; if (read_num(w)) width = w; }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      int p = 0;
      read_num(p);
      prec = p;
    }
    if (i >= fmt.size()) FormatError(fmt);
    char type = static_cast<char>(fmt[i] | 0x20);
    ++i;
    const TVarRec& a = next_arg();
    std::string text;
    using K = TVarRec::Kind;
    switch (type) {
      case 'd':
      case 'u': {
        bool neg = false;
        uint64_t mag;
        if (a.kind() == K::Integer || a.kind() == K::Int64) {
          int64_t v = a.AsInt64();
          if (type == 'u' && v < 0) v = static_cast<int64_t>(static_cast<uint32_t>(v));
          neg = v < 0;
          mag = neg ? (0 - static_cast<uint64_t>(v)) : static_cast<uint64_t>(v);
        } else if (a.kind() == K::UInt64) {
          mag = a.AsUInt64();
        } else {
          FormatError(fmt);
        }
        text = std::to_string(mag);
        if (prec >= 0 && static_cast<int>(text.size()) < prec) text.insert(0, prec - text.size(), '0');
        if (neg) text.insert(0, "-");
        break;
      }
      case 'x': {
        uint64_t v;
        if (a.kind() == K::Integer) v = static_cast<uint32_t>(a.AsInt64());
        else if (a.kind() == K::Int64) v = static_cast<uint64_t>(a.AsInt64());
        else if (a.kind() == K::UInt64) v = a.AsUInt64();
        else FormatError(fmt);
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
        text.assign(buf, r.ptr);
        for (auto& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (prec >= 0 && static_cast<int>(text.size()) < prec) text.insert(0, prec - text.size(), '0');
        break;
      }
      case 's': {
        if (a.kind() != K::String && a.kind() != K::Char) FormatError(fmt);
        text = a.AsString();
        if (prec >= 0 && static_cast<int>(text.size()) > prec) text.resize(prec);
        break;
      }
      case 'f':
      case 'n':
      case 'm':
      case 'e':
      case 'g': {
        if (a.kind() != K::Extended) FormatError(fmt);
        long double v = a.AsExtended();
        if (std::isnan(v)) { text = "NAN"; break; }
        if (std::isinf(v)) { text = v < 0 ? "-INF" : "INF"; break; }
        if (type == 'f') {
          text = FixedText(v, prec < 0 ? 2 : prec);
        } else if (type == 'n' || type == 'm') {
          text = GroupThousands(FixedText(v, prec < 0 ? 2 : prec));
        } else if (type == 'e') {
          int p = prec < 0 ? 15 : (prec == 0 ? 1 : prec);
          char buf[512];
          auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::scientific, p - 1);
          std::string s(buf, r.ptr);
          // Exponent as sign and at least three digits.
          auto epos = s.find('e');
          std::string mant = s.substr(0, epos), ex = s.substr(epos + 1);
          char sign = '+';
          if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) { sign = ex[0]; ex.erase(0, 1); }
          while (ex.size() < 3) ex.insert(0, "0");
          for (auto& ch : mant) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          text = mant + "E" + sign + ex;
        } else {
          int p = prec < 0 ? 15 : (prec == 0 ? 1 : prec);
          char buf[512];
          auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::general, p);
          text.assign(buf, r.ptr);
          for (auto& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        break;
      }
      case 'p': {
        if (a.kind() != K::Pointer) FormatError(fmt);
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, reinterpret_cast<uintptr_t>(a.AsPointer()), 16);
        text.assign(buf, r.ptr);
        for (auto& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (text.size() < 16) text.insert(0, 16 - text.size(), '0');
        break;
      }
      default:
        FormatError(fmt);
    }
    if (width > 0 && static_cast<int>(text.size()) < width) {
      if (left) text.append(width - text.size(), ' ');
      else text.insert(0, width - text.size(), ' ');
    }
    out += text;
  }
  return out;
}

}  // namespace classlib
