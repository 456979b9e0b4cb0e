/*
 * Orders two raw key values of one base data type and returns -1, 0 or +1. Integers are built byte
 * by byte from little-endian storage, so the result does not depend on the host's byte order or
 * alignment. Floats are copied as stored. Text goes through one ICU root collator per thread and
 * strength, held by Collator. In case-sensitive mode the UTF-8 and UTF-16 entry points break a
 * collator tie by byte or code point order. Types with no ordering here, and unknown type codes,
 * raise instead of returning.
 */
#include "engine/storage/QuandraKeyCompare.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/storage/QuandraException.h"

namespace {

// The fixed collation: ICU root, normalisation on, punctuation not ignored.
// One collator per thread and strength, since a collator is not shared.
struct CollatorCloser {
  // Deleter for the unique_ptr slots, so each thread's collators are closed when the thread ends.
  void operator()(UCollator* c) const { ucol_close(c); }
};

// Opens the collator for the current thread on first use. Slot 0 holds the tertiary-strength one,
// which tells case apart. Slot 1 holds the secondary-strength one, which ignores case but still
// tells accents apart. A failed open throws before anything is stored, so the next call tries
// again.
UCollator* Collator(bool caseInsensitive) {
  thread_local std::unique_ptr<UCollator, CollatorCloser> collators[2];
  auto& slot = collators[caseInsensitive ? 1 : 0];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &status);
    if (U_FAILURE(status)) throw classlib::Exception(std::string("Collation unavailable: ") + u_errorName(status));
    ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(c, UCOL_STRENGTH, caseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY, &status);
    slot.reset(c);
  }
  return slot.get();
}

// Maps ICU's three-way result onto -1, 0, +1.
int FromCollation(UCollationResult r) { return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0; }

// Uses only operator<, so any type with that operator works; equal values give 0.
template <class T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Builds the value with p[0] as the lowest byte, whatever the host's order. For example, bytes
// 0x01 0x02 read as uint16_t give 0x0201 = 513. The cast back to a signed T keeps the two's
// complement pattern.
template <class T>
T LoadLE(const uint8_t* p) {
  std::make_unsigned_t<T> u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(uint64_t(p[i]) << (8 * i));
  return static_cast<T>(u);
}

// Copies the bytes as stored, so floats keep the host's layout; memcpy avoids an unaligned or
// aliasing read.
template <class F>
F LoadFloat(const uint8_t* p) {
  F f;
  std::memcpy(&f, p, sizeof(F));
  return f;
}

// Gives the text length up to the first NUL inside the column, else the full size. For example,
// bytes 'A', 'B', 0 in a 10-byte column give 2.
int32_t AnsiLength(const uint8_t* p, int32_t size) {
  const void* zero = std::memchr(p, 0, static_cast<size_t>(size));
  return zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - p) : size;
}

// Reads little-endian 16-bit units until a zero unit, or until fewer than two bytes remain, so an
// odd trailing byte is ignored.
std::u16string WideText(const uint8_t* p, int32_t size) {
  std::u16string s;
  for (int32_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// Names only the type codes that reach the incompatible-comparison error.
const char* TypeName(uint8_t type) {
  switch (type) {
    case 18: return "BLOB";
    case 23: return "BYTES";
    case 24: return "VARBYTES";
    default: return "UNKNOWN";
  }
}

}  // namespace

// In case-sensitive mode a collator tie is broken by memcmp, which for UTF-8 gives code point
// order, and then by length. So "a" sorts before "ab", and only byte-identical texts return 0. In
// case-insensitive mode the collator's tie stands.
int QuandraCollateUtf8(const char* a, int32_t aLength, const char* b, int32_t bLength, bool caseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  int r = FromCollation(ucol_strcollUTF8(Collator(caseInsensitive), a, aLength, b, bLength, &status));
  if (U_FAILURE(status)) throw classlib::Exception(std::string("Text comparison failed: ") + u_errorName(status));
  if (r == 0 && !caseInsensitive) {
    const int c = std::memcmp(a, b, static_cast<size_t>(std::min(aLength, bLength)));
    r = c != 0 ? (c < 0 ? -1 : 1) : Sign(aLength, bLength);
  }
  return r;
}

int QuandraCollateUtf16(const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength,
                        bool caseInsensitive) {
  int r = FromCollation(ucol_strcoll(Collator(caseInsensitive), reinterpret_cast<const UChar*>(a), aLength,
                                     reinterpret_cast<const UChar*>(b), bLength));
  if (r == 0 && !caseInsensitive) {
    // Code point order: surrogates sort above the rest of the BMP.
    auto fix = [](char16_t c) { return c >= 0xD800 ? static_cast<char16_t>(c >= 0xE000 ? c - 0x800 : c + 0x2000) : c; };
    // fix moves 0xD800..0xDFFF up by 0x2000 and 0xE000..0xFFFF down by 0x800, so surrogates rank
    // above every other BMP unit. Example: U+E000 becomes 0xD800 while the high surrogate 0xD83D
    // becomes 0xF83D, which matches U+E000 < U+1F600 in code point order. The first differing unit
    // decides; after that, length.
    for (int32_t i = 0; i < std::min(aLength, bLength); ++i)
      if (a[i] != b[i]) return fix(a[i]) < fix(b[i]) ? -1 : 1;
    r = Sign(aLength, bLength);
  }
  return r;
}

int QuandraCompareKeyValues(const uint8_t* a, const uint8_t* b, uint8_t dataType, int32_t dataSize,
                            bool caseInsensitive) {
  // Each case reads exactly the bytes its type occupies, so dataSize only limits the text cases.
  switch (dataType) {
    case 1:
    case 3:
    case 19:
      // NUL-terminated single-byte text, handed to the UTF-8 collation with its trimmed length.
      return QuandraCollateUtf8(reinterpret_cast<const char*>(a), AnsiLength(a, dataSize),
                                reinterpret_cast<const char*>(b), AnsiLength(b, dataSize), caseInsensitive);
    case 2:
    case 4:
    case 20: {
      // Copied into u16strings so the collator gets aligned char16_t data that stops at the first
      // zero unit.
      const std::u16string x = WideText(a, dataSize), y = WideText(b, dataSize);
      return QuandraCollateUtf16(x.data(), static_cast<int32_t>(x.size()), y.data(), static_cast<int32_t>(y.size()),
                                 caseInsensitive);
    }
    case 5: return Sign(LoadLE<int8_t>(a), LoadLE<int8_t>(b));
    case 6: return Sign(LoadLE<int16_t>(a), LoadLE<int16_t>(b));
    case 7:
    case 15:
    case 16: return Sign(LoadLE<int32_t>(a), LoadLE<int32_t>(b));
    case 8: return Sign(LoadLE<int64_t>(a), LoadLE<int64_t>(b));
    // Compared as a single unsigned byte.
    case 9: return Sign(a[0], b[0]);
    case 10: return Sign(LoadLE<uint16_t>(a), LoadLE<uint16_t>(b));
    case 11: return Sign(LoadLE<uint32_t>(a), LoadLE<uint32_t>(b));
    case 12: return Sign(LoadFloat<float>(a), LoadFloat<float>(b));
    case 13:
    case 22: return Sign(LoadFloat<double>(a), LoadFloat<double>(b));
    case 14: {
      // The 10-byte x87 form is the leading part of long double on this platform.
      long double x = 0, y = 0;
      std::memcpy(&x, a, 10);
      std::memcpy(&y, b, 10);
      return Sign(x, y);
    }
    // Two signed 32-bit halves: the first half decides, and the second breaks a tie.
    case 17: {
      const int d = Sign(LoadLE<int32_t>(a), LoadLE<int32_t>(b));
      return d != 0 ? d : Sign(LoadLE<int32_t>(a + 4), LoadLE<int32_t>(b + 4));
    }
    // Only zero versus nonzero matters: any two nonzero values are equal, and 0 sorts before them.
    case 21: return Sign(LoadLE<uint16_t>(a) != 0, LoadLE<uint16_t>(b) != 0);
    // These types have no ordering, so a comparison raises.
    case 18:
    case 23:
    case 24:
      QuandraRaiseFmt(30044, QuandraMsg::SCannotCompareIncompatible, {TypeName(dataType), TypeName(dataType)});
    default:
      QuandraRaiseFmt(30047, QuandraMsg::SUnknownDataType, {static_cast<int>(dataType)});
  }
}
