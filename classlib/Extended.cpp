/*
 * Converts between double or long double and the 10-byte x87 extended format. That format keeps a
 * 64-bit significand with an explicit integer bit in bytes 0 to 7, then the sign and a 15-bit
 * biased exponent in bytes 8 and 9, little-endian. Unpack and Pack move between those bytes and a
 * Parts record. The double conversions do the bit arithmetic themselves, rounding half to even.
 * The long double entry points copy the bytes directly when long double already has this layout,
 * and otherwise take the portable paths in detail.
 */
#include "classlib/Extended.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "classlib/LittleEndian.h"

namespace classlib {
namespace {

constexpr int kBias = 16383;
constexpr uint16_t kMaxExp = 0x7FFF;
// The extended format stores the leading 1 explicitly; bit 62 is the quiet flag of a NaN.
constexpr uint64_t kIntegerBit = uint64_t(1) << 63;
constexpr uint64_t kQuietBit = uint64_t(1) << 62;

struct Parts {
  bool negative = false;
  uint16_t exp = 0;   // biased, 15 bits
  uint64_t mant = 0;  // with the explicit integer bit
};

Parts Unpack(const TExtended80& b) {
  Parts p;
  p.mant = GetLE64(b.data());
  const uint16_t se = GetLE16(b.data() + 8);
  p.negative = (se & 0x8000) != 0;
  p.exp = se & kMaxExp;
  return p;
}

TExtended80 Pack(const Parts& p) {
  TExtended80 b{};
  PutLE64(b.data(), p.mant);
  const uint16_t se = static_cast<uint16_t>(p.exp | (p.negative ? 0x8000 : 0));
  PutLE16(b.data() + 8, se);
  return b;
}

double QuietNaN(bool negative) {
  return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
}

// Encodings the FPU refuses: exponent set without the integer bit.
bool IsInvalidEncoding(const Parts& p) { return p.exp != 0 && (p.mant & kIntegerBit) == 0; }

constexpr bool kLongDoubleIsX87 = std::numeric_limits<long double>::digits == 64 &&
                                  std::numeric_limits<long double>::max_exponent == 16384 &&
                                  std::endian::native == std::endian::little;

}  // namespace

TExtended80 DoubleToExtended(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  Parts p;
  p.negative = (bits >> 63) != 0;
  const int e = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t f = bits & ((uint64_t(1) << 52) - 1);
  // Infinity and NaN: the 52-bit fraction moves up 11 bits under the integer bit, and a NaN is
  // always made quiet.
  if (e == 0x7FF) {
    p.exp = kMaxExp;
    p.mant = kIntegerBit | (f << 11);
    if (f != 0) p.mant |= kQuietBit;
  } else if (e == 0) {
    if (f != 0) {  // double denormal: normalise, the extended range holds it
      uint64_t m = f << 11;
      const int shift = std::countl_zero(m);
      p.mant = m << shift;
      // The smallest double 2^-1074 has f = 1, so shift = 52 and the exponent is 1 - 1023 + 16383
      // - 52 = 15309, which is 2^-1074 again.
      p.exp = static_cast<uint16_t>(1 - 1023 + kBias - shift);
    }
  } else {
    // Re-biased only: 1.0, with e = 1023, gets exponent 16383.
    p.exp = static_cast<uint16_t>(e - 1023 + kBias);
    p.mant = kIntegerBit | (f << 11);
  }
  return Pack(p);
}

double ExtendedToDouble(const TExtended80& bytes) {
  const Parts p = Unpack(bytes);
  const double sign = p.negative ? -1.0 : 1.0;
  if (p.exp == kMaxExp) {
    // An all-ones exponent without the integer bit gives a NaN with the same sign.
    if ((p.mant & kIntegerBit) == 0) return QuietNaN(p.negative);
    const uint64_t frac = p.mant & ~kIntegerBit;
    if (frac == 0) return sign * std::numeric_limits<double>::infinity();
    // The top 52 fraction bits are kept as the NaN payload, and the quiet bit is forced on.
    const uint64_t bits = (p.negative ? uint64_t(1) << 63 : 0) | (uint64_t(0x7FF) << 52) | (uint64_t(1) << 51) |
                          ((frac >> 11) & ((uint64_t(1) << 52) - 1));
    return std::bit_cast<double>(bits);
  }
  if (p.mant == 0) return sign * 0.0;
  if (IsInvalidEncoding(p)) return QuietNaN(p.negative);
  // value = mant * 2^E; normalise so that bit 63 is set.
  int E = (p.exp == 0 ? 1 : p.exp) - kBias - 63;
  const int lz = std::countl_zero(p.mant);
  const uint64_t mant = p.mant << lz;
  E -= lz;
  const int x = E + 63;  // unbiased exponent of the value
  if (x > 1023) return sign * std::numeric_limits<double>::infinity();
  // Normal doubles hold 53 bits; below 2^-1022, one bit is lost per binary order, so x = -1074
  // keeps 1 bit.
  const int keep = x >= -1022 ? 53 : 53 - (-1022 - x);  // significand bits the double can hold
  if (keep < 0) return sign * 0.0;
  if (keep == 0) {  // between 2^-1075 and 2^-1074: a tie (exactly 2^-1075) goes to even zero
    const bool above_half = (mant & ~kIntegerBit) != 0;
    return above_half ? sign * std::numeric_limits<double>::denorm_min() : sign * 0.0;
  }
  const int shift = 64 - keep;
  uint64_t kept = mant >> shift;
  const uint64_t rem = mant & ((uint64_t(1) << shift) - 1);
  const uint64_t half = uint64_t(1) << (shift - 1);
  // Round half to even. A carry to 2^53 is still exact for ldexp, and at x = 1023 it becomes
  // infinity.
  if (rem > half || (rem == half && (kept & 1))) ++kept;
  return sign * std::ldexp(static_cast<double>(kept), E + shift);
}

namespace detail {

TExtended80 PortableLongDoubleToExtended(long double v) {
  // When long double is no wider than double, or the value is a NaN, the double conversion does
  // the work.
  if (std::numeric_limits<long double>::digits <= 53 || std::isnan(v)) return DoubleToExtended(static_cast<double>(v));
  Parts p;
  p.negative = std::signbit(v);
  if (std::isinf(v)) {
    p.exp = kMaxExp;
    p.mant = kIntegerBit;
    return Pack(p);
  }
  if (v == 0) return Pack(p);
  int e;
  const long double m = std::frexp(std::fabs(v), &e);  // |v| = m * 2^e, m in [0.5, 1)
  int E = e + kBias - 1;
  int bits = 64;
  if (E < 1) {  // extended denormal: fewer significand bits
    bits = 64 - (1 - E);
    E = 0;
  }
  // nearbyint follows the current rounding mode, which is round to nearest even unless changed.
  long double scaled = std::nearbyint(std::ldexp(m, bits));
  // A significand of all ones can round up to exactly 2^64; halving it and raising the exponent
  // keeps 64 bits.
  if (scaled >= std::ldexp(1.0L, 64)) {  // rounded up to the next power of two
    scaled = std::ldexp(scaled, -1);
    ++E;
  }
  // Too large for the extended range: stored as infinity with the value's sign.
  if (E >= kMaxExp) {
    p.exp = kMaxExp;
    p.mant = kIntegerBit;
    return Pack(p);
  }
  p.mant = static_cast<uint64_t>(scaled);
  // A denormal that rounds up to 2^63 becomes the smallest normal, exponent 1.
  if (E == 0 && (p.mant & kIntegerBit)) E = 1;  // a denormal that rounded up to the smallest normal
  p.exp = static_cast<uint16_t>(E);
  return Pack(p);
}

long double PortableExtendedToLongDouble(const TExtended80& bytes) {
  if (std::numeric_limits<long double>::digits < 64) return ExtendedToDouble(bytes);
  const Parts p = Unpack(bytes);
  // Infinity, NaN, zero and invalid encodings all go through the double path, which keeps their
  // sign.
  if (p.exp == kMaxExp || p.mant == 0 || IsInvalidEncoding(p)) return ExtendedToDouble(bytes);
  const long double mag = std::ldexp(static_cast<long double>(p.mant), (p.exp == 0 ? 1 : p.exp) - kBias - 63);
  return p.negative ? -mag : mag;
}

}  // namespace detail

TExtended80 LongDoubleToExtended(long double v) {
  // Only the first 10 bytes of the long double are copied; any padding after them is never read.
  if constexpr (kLongDoubleIsX87) {
    TExtended80 b;
    std::memcpy(b.data(), &v, b.size());
    return b;
  } else {
    return detail::PortableLongDoubleToExtended(v);
  }
}

long double ExtendedToLongDouble(const TExtended80& bytes) {
  if constexpr (kLongDoubleIsX87) {
    const Parts p = Unpack(bytes);
    // Bad encodings are turned into a signed quiet NaN before the bytes are copied into a long
    // double.
    if (IsInvalidEncoding(p) || (p.exp == kMaxExp && (p.mant & kIntegerBit) == 0))
      return std::copysign(std::numeric_limits<long double>::quiet_NaN(), p.negative ? -1.0L : 1.0L);
    long double v = 0;
    std::memcpy(&v, bytes.data(), bytes.size());
    return v;
  } else {
    return detail::PortableExtendedToLongDouble(bytes);
  }
}

}  // namespace classlib
