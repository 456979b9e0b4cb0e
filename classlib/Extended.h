// The 10-byte extended float (x87 80-bit layout) as stored in files and record
// buffers: bytes 0-7 the 64-bit significand with its explicit integer bit
// (bit 63), bytes 8-9 the 15-bit exponent (bias 16383) and the sign in bit 15,
// all little-endian. Converted in software, so no platform's long double layout
// is relied on.
#pragma once

#include <array>
#include <cstdint>

namespace classlib {

using TExtended80 = std::array<uint8_t, 10>;

// Exact for every double (zeros, denormals, infinities; a NaN keeps its sign
// and payload and is made quiet).
TExtended80 DoubleToExtended(double v);
// Rounds to nearest, ties to even. Too large gives an infinity, too small a
// double denormal or zero. Invalid encodings (exponent set but integer bit
// clear, the "unnormals" and pseudo-infinities/NaNs) give a quiet NaN, as the
// FPU treats them.
double ExtendedToDouble(const TExtended80& bytes);

// The same for long double: exact where long double holds 64 significand bits
// or more, rounded to nearest otherwise.
TExtended80 LongDoubleToExtended(long double v);
long double ExtendedToLongDouble(const TExtended80& bytes);

namespace detail {
// The conversions that do not copy the platform's long double bytes; used where
// long double is not the x87 type, and compared with the copy in tests.
TExtended80 PortableLongDoubleToExtended(long double v);
long double PortableExtendedToLongDouble(const TExtended80& bytes);
}  // namespace detail

inline void WriteExtended(uint8_t* dest, double v) {
  const TExtended80 b = DoubleToExtended(v);
  for (int i = 0; i < 10; ++i) dest[i] = b[i];
}
inline double ReadExtended(const uint8_t* src) {
  TExtended80 b;
  for (int i = 0; i < 10; ++i) b[i] = src[i];
  return ExtendedToDouble(b);
}

}  // namespace classlib
