/*
 * Converts text between UTF-8, UTF-16 and code points. A byte string is decoded as UTF-8 only if
 * the whole string is valid UTF-8; otherwise each byte becomes one code point through the Cp1252
 * mapping. Prefix lengths and counts follow the same rule. Collation uses ICU root collators kept
 * one per thread and per strength. A long double is packed to and from the 10-byte x87 extended
 * layout.
 */
#include "engine/storage/QuandraValueHelpers.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace quandra_values {
namespace {

// Covers bytes 0x80 to 0x9F only, indexed by the byte minus 0x80.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80 to 0x9F map to the same number, e.g. 0xE9 gives U+00E9.
char32_t Cp1252(unsigned char b) { return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : b; }

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  // The caller keeps i < s.size().
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t len;
  char32_t min;
  // The lead byte gives the length and the payload bits, e.g. 0xC3 gives len 2 and cp 0x03.
  if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F, min = 0x80;
  else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F, min = 0x800;
  else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07, min = 0x10000;
  else return 0;
  // A sequence cut short by the end of the string is invalid.
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values above 0x10FFFF, and
  // surrogates. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // Example U+1F600: 0xF600 remains; the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
    // 0xDC00 + 0x200 = 0xDE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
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

// Decodes one UTF-16 code point at s[i]; returns the units used.
size_t DecodeUtf16(std::u16string_view s, size_t i, char32_t& cp) {
  char16_t u = s[i];
  // Two units combine only when a high surrogate is followed by a low one.
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
    return 2;
  }
  // An unpaired surrogate becomes U+FFFD and uses one unit, so the loops always move on.
  cp = (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u;
  return 1;
}

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// One collator per thread and strength: root locale, punctuation not ignored;
// tertiary strength tells case apart, secondary does not.
UCollator* Collator(bool caseInsensitive) {
  // thread_local gives each thread its own collators, closed by CollatorCloser when the thread
  // ends. Slot 0 is tertiary and slot 1 is secondary.
  thread_local CollatorPtr collators[2];
  CollatorPtr& slot = collators[caseInsensitive ? 1 : 0];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &status);
    // On failure the slot stays empty, so the next call tries to open a collator again.
    if (U_FAILURE(status) || !c) return nullptr;
    ucol_setStrength(c, caseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY);
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    slot.reset(c);
  }
  return slot.get();
}

// UCOL_GREATER maps to 1.
int FromCollation(UCollationResult r) { return r == UCOL_LESS ? -1 : r == UCOL_EQUAL ? 0 : 1; }

}  // namespace

bool IsValidUtf8(std::string_view s) {
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeUtf8(s, i, cp);
    // One bad sequence makes the whole string invalid; the empty string is valid.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  // The decoding is chosen for the whole string up front. "caf\xE9" is not valid UTF-8, so every
  // byte becomes one unit and 0xE9 becomes U+00E9.
  if (!IsValidUtf8(s)) {
    for (char c : s) out += static_cast<char16_t>(Cp1252(static_cast<unsigned char>(c)));
    return out;
  }
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    // The string was validated above, so DecodeUtf8 never returns 0 here and the loop always
    // advances.
    i += DecodeUtf8(s, i, cp);
    AppendUtf16(out, cp);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  // Only a starting size; each unit can take up to three bytes.
  out.reserve(s.size());
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    i += DecodeUtf16(s, i, cp);
    AppendUtf8(out, cp);
  }
  return out;
}

std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  if (!IsValidUtf8(s)) {
    for (char c : s) out += Cp1252(static_cast<unsigned char>(c));
    return out;
  }
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    i += DecodeUtf8(s, i, cp);
    out += cp;
  }
  return out;
}

std::u32string CodePoints(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    i += DecodeUtf16(s, i, cp);
    out += cp;
  }
  return out;
}

size_t Utf8PrefixLength(std::string_view s, int32_t count) {
  if (count < 0) return s.size();
  // Text that is not valid UTF-8 counts one code point per byte, as CountCodePoints and the Cp1252
  // reading do.
  if (!IsValidUtf8(s)) return std::min(s.size(), static_cast<size_t>(count));
  size_t i = 0;
  char32_t cp;
  // Stops at the end of s, so a count above the number of code points gives s.size(); "aé" with
  // count 2 gives 3.
  for (int32_t k = 0; k < count && i < s.size(); ++k) i += DecodeUtf8(s, i, cp);
  return i;
}

size_t Utf16PrefixLength(std::u16string_view s, int32_t count) {
  if (count < 0) return s.size();
  size_t i = 0;
  char32_t cp;
  for (int32_t k = 0; k < count && i < s.size(); ++k) i += DecodeUtf16(s, i, cp);
  return i;
}

int32_t CountCodePoints(std::string_view s) {
  if (!IsValidUtf8(s)) return static_cast<int32_t>(s.size());
  int32_t n = 0;
  // In valid UTF-8, each byte that is not a continuation byte starts one code point.
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

int32_t CountCodePoints(std::u16string_view s) {
  int32_t n = 0;
  char32_t cp;
  // A surrogate pair counts once, and so does a lone surrogate.
  for (size_t i = 0; i < s.size(); ++n) i += DecodeUtf16(s, i, cp);
  return n;
}

int Collate(std::string_view a, std::string_view b, bool caseInsensitive) {
  UCollator* c = Collator(caseInsensitive);
  // 2 is the failure value that the header describes.
  if (!c) return 2;
  // If either string is invalid, both go through Utf8ToUtf16: the valid one decodes as UTF-8 and
  // the invalid one by bytes.
  if (!IsValidUtf8(a) || !IsValidUtf8(b)) return Collate(Utf8ToUtf16(a), Utf8ToUtf16(b), caseInsensitive);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = ucol_strcollUTF8(c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                        static_cast<int32_t>(b.size()), &status);
  return U_FAILURE(status) ? 2 : FromCollation(r);
}

int Collate(std::u16string_view a, std::u16string_view b, bool caseInsensitive) {
  UCollator* c = Collator(caseInsensitive);
  if (!c) return 2;
  return FromCollation(ucol_strcoll(c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                    static_cast<int32_t>(b.size())));
}

char32_t FoldCase(char32_t c) {
  // Values beyond the Unicode range are returned unchanged instead of being passed to ICU.
  if (c > 0x10FFFF) return c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

void ExtendedToBytes(long double value, unsigned char out[10]) {
  // signbit keeps the sign of -0.0, which is stored as 0x8000 with a zero mantissa.
  uint16_t signExp = std::signbit(value) ? 0x8000 : 0;
  uint64_t mantissa = 0;
  if (std::isnan(value)) {
    signExp |= 0x7FFF;
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(value)) {
    signExp |= 0x7FFF;
    mantissa = 0x8000000000000000ull;
  } else if (value != 0) {
    int e;
    long double m = std::frexp(std::fabs(value), &e);  // value = m * 2^e, m in [0.5, 1)
    // frexp gives m in [0.5, 1), while x87 stores 1.f, so the exponent is e - 1 plus bias 16383.
    // For 1.0: m = 0.5, e = 1, biased = 16383, mantissa = 0.5 * 2^64 = 2^63.
    int biased = e - 1 + 16383;
    if (biased >= 0x7FFF) {
      signExp |= 0x7FFF;
      mantissa = 0x8000000000000000ull;
    } else if (biased <= 0) {
      // With biased ≤ 0, the exponent field stays 0 and the mantissa holds |value| * 2^16445.
      mantissa = static_cast<uint64_t>(std::ldexp(m, e + 16445));  // denormal: mantissa * 2^-16445
    } else {
      signExp |= static_cast<uint16_t>(biased);
      mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
    }
  }
  // The mantissa's low byte comes first, then the sign and exponent little-endian in bytes 8 and
  // 9.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(mantissa >> (8 * i));
  out[8] = static_cast<unsigned char>(signExp);
  out[9] = static_cast<unsigned char>(signExp >> 8);
}

long double BytesToExtended(const unsigned char in[10]) {
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa |= uint64_t(in[i]) << (8 * i);
  uint16_t signExp = static_cast<uint16_t>(in[8] | (in[9] << 8));
  bool negative = signExp & 0x8000;
  int exp = signExp & 0x7FFF;
  long double v;
  if (exp == 0x7FFF) {
    // Shifting out the integer bit leaves the fraction: zero gives infinity, anything else a NaN
    // without its payload.
    v = (mantissa << 1) == 0 ? HUGE_VALL : std::nanl("");
  } else if (exp == 0) {
    // Reverses the denormal case of ExtendedToBytes: mantissa * 2^-16445.
    v = std::ldexp(static_cast<long double>(mantissa), -16445);
  } else {
    // The integer bit sits at bit 63, hence the extra -63. Example: mantissa 2^63 with exp 16383
    // gives 1.0.
    v = std::ldexp(static_cast<long double>(mantissa), exp - 16383 - 63);
  }
  // The sign is applied last, so a stored -0.0 comes back as -0.0.
  return negative ? -v : v;
}

}  // namespace quandra_values
