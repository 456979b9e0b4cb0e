/*
 * Tests conversion between double or long double and the 10-byte x87 extended format. TExtended80
 * holds it in little-endian byte order: eight mantissa bytes with an explicit integer bit, then
 * the sign and a 15-bit exponent. Known encodings pin exact bit patterns, and a random sweep
 * checks that every non-NaN double survives the round trip. A rounding table covers ties, overflow
 * and underflow, and invalid encodings must give NaN. Where long double is itself the 80-bit type,
 * the portable detail conversions are compared with the hardware over random patterns.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "classlib/Extended.h"

using namespace classlib;

namespace {

// Builds the image least significant byte first. For example, Bytes(0x3FFF, 0x8000000000000000)
// puts 0x80 in byte 7, 0xFF in byte 8 and 0x3F in byte 9, which is the encoding of 1.0.
TExtended80 Bytes(uint16_t signExp, uint64_t mant) {
  TExtended80 b{};
  for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(mant >> (8 * i));
  b[8] = static_cast<uint8_t>(signExp);
  b[9] = static_cast<uint8_t>(signExp >> 8);
  return b;
}

// Compares bit patterns, so 0.0 and -0.0 differ and a NaN can equal itself, which == would not
// allow.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// A 64-bit significand is taken as the mark of the x87 extended type.
constexpr bool kX87 = std::numeric_limits<long double>::digits == 64;

}  // namespace

TEST(Extended, KnownEncodings) {
  // dmin is 2^-1074. In extended form it is normal: the exponent is 16383 - 1074 = 0x3BCD, with
  // only the integer bit set.
  const double dmin = std::numeric_limits<double>::denorm_min();
  struct {
    double value;
    uint16_t signExp;
    uint64_t mant;
  } cases[] = {
      {0.0, 0x0000, 0},
      {-0.0, 0x8000, 0},
      {1.0, 0x3FFF, 0x8000000000000000},
      {-2.5, 0xC000, 0xA000000000000000},
      {0.1, 0x3FFB, 0xCCCCCCCCCCCCD000},
      {std::numeric_limits<double>::max(), 0x43FE, 0xFFFFFFFFFFFFF800},
      {std::numeric_limits<double>::min(), 0x3C01, 0x8000000000000000},
      {dmin, 0x3BCD, 0x8000000000000000},  // a double denormal is normal here
      {3 * dmin, 0x3BCE, 0xC000000000000000},
      {std::numeric_limits<double>::infinity(), 0x7FFF, 0x8000000000000000},
      {-std::numeric_limits<double>::infinity(), 0xFFFF, 0x8000000000000000},
  };
  for (const auto& c : cases) {
    // Each case is checked both ways: encoding must give the exact bytes, and decoding must give
    // the double back bit for bit.
    EXPECT_EQ(DoubleToExtended(c.value), Bytes(c.signExp, c.mant)) << c.value;
    EXPECT_TRUE(SameBits(ExtendedToDouble(Bytes(c.signExp, c.mant)), c.value)) << c.value;
  }
  // NaN: quiet, sign and payload kept.
  const double nan = -std::numeric_limits<double>::quiet_NaN();
  // The negated quiet NaN has the sign bit set, so the image is 0xFFFF followed by the integer bit
  // plus the quiet bit, 0xC000000000000000.
  const TExtended80 n = DoubleToExtended(nan);
  EXPECT_EQ(n, Bytes(0xFFFF, 0xC000000000000000));
  EXPECT_TRUE(SameBits(ExtendedToDouble(n), nan));
  // An all-ones exponent with the quiet bit clear and a nonzero fraction is a signalling NaN. It
  // comes back with the quiet bit 0x0008000000000000 set and the payload 0x123 unchanged.
  const double payload = std::bit_cast<double>(uint64_t(0x7FF0000000000123));  // signalling, payload 0x123
  const double back = ExtendedToDouble(DoubleToExtended(payload));
  EXPECT_TRUE(std::isnan(back));
  EXPECT_EQ(std::bit_cast<uint64_t>(back), 0x7FF8000000000123u);
}

TEST(Extended, EveryDoubleRoundTripsExactly) {
  // A fixed seed gives the same patterns on every run, so a failure can be reproduced.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 200000; ++i) {
    // Random 64-bit patterns cover denormals, infinities and both signs. NaNs are skipped because
    // their round trip sets the quiet bit.
    double v = std::bit_cast<double>(rng());
    if (std::isnan(v)) continue;
    ASSERT_TRUE(SameBits(ExtendedToDouble(DoubleToExtended(v)), v)) << v;
    ASSERT_TRUE(SameBits(static_cast<double>(ExtendedToLongDouble(DoubleToExtended(v))), v)) << v;
    // A double-valued long double must encode to the same bytes as the direct double path.
    ASSERT_EQ(LongDoubleToExtended(v), DoubleToExtended(v)) << v;
  }
}

TEST(Extended, RoundsToNearestEven) {
  // With exponent 0x3FFF, the value is the mantissa divided by 2^63. A double keeps 53 bits, so
  // the low 11 bits are dropped, and 0x400 is exactly half a unit. Adding 0x800 to that makes the
  // kept last bit odd, so the tie rounds up to 1 + 2^-51.
  const double dmin = std::numeric_limits<double>::denorm_min();
  struct {
    uint16_t signExp;
    uint64_t mant;
    double expected;
  } cases[] = {
      {0x3FFF, 0x8000000000000001, 1.0},                          // 1 + 2^-63
      {0x3FFF, 0x8000000000000400, 1.0},                          // tie, even stays
      {0x3FFF, 0x8000000000000C00, 1.0 + 2 * 0x1p-52},            // tie, odd rounds up
      {0x3FFF, 0x8000000000000401, 1.0 + 0x1p-52},                // above the tie
      {0x3FFF, 0xFFFFFFFFFFFFFC00, 2.0},                          // carries into the exponent
      {0x43FE, 0xFFFFFFFFFFFFFC00, std::numeric_limits<double>::infinity()},  // overflow by rounding
      {0x7FFE, 0x8000000000000000, std::numeric_limits<double>::infinity()},  // far too large
      {0xC3FF, 0x8000000000000000, -std::numeric_limits<double>::infinity()},
      {0x3BCC, 0x8000000000000000, 0.0},                          // exactly half the smallest denormal: even
      {0x3BCC, 0x8000000000000001, dmin},                         // just above it
      {0x3BCB, 0xFFFFFFFFFFFFFFFF, 0.0},
      {0x3BCD, 0xC000000000000000, 2 * dmin},                     // 1.5 denormal units: tie to even
      {0x0001, 0x8000000000000000, 0.0},                          // smallest normal extended
      {0x0000, 0x0000000000000001, 0.0},                          // extended denormal
      {0x8000, 0x0000000000000001, -0.0},
  };
  // Exponent 0x3BCC with only the integer bit set is 2^-1075, exactly half of dmin, so it ties to
  // the even result 0. One extra mantissa bit makes it round up to dmin.
  for (const auto& c : cases)
    EXPECT_TRUE(SameBits(ExtendedToDouble(Bytes(c.signExp, c.mant)), c.expected))
        << std::hex << c.signExp << " " << c.mant << " -> " << ExtendedToDouble(Bytes(c.signExp, c.mant));
}

TEST(Extended, InvalidEncodingsGiveNaN) {
  // Each of these has the integer bit clear while the exponent is nonzero, and both conversions
  // must turn it into NaN.
  const TExtended80 invalid[] = {
      Bytes(0x3FFF, 0x4000000000000000),  // unnormal
      Bytes(0x7FFF, 0x0000000000000000),  // pseudo-infinity
      Bytes(0x7FFF, 0x4000000000000000),  // pseudo-NaN
  };
  for (const auto& b : invalid) {
    EXPECT_TRUE(std::isnan(ExtendedToDouble(b)));
    EXPECT_TRUE(std::isnan(ExtendedToLongDouble(b)));
  }
  // A pseudo-denormal (integer bit set, exponent 0) has the value of exponent 1.
  EXPECT_EQ(ExtendedToLongDouble(Bytes(0x0000, 0x8000000000000000)),
            ExtendedToLongDouble(Bytes(0x0001, 0x8000000000000000)));
}

// Where the platform's long double is the x87 type, the software conversion
// must agree with the hardware for any bit pattern.
TEST(Extended, MatchesTheHardwareOnX87) {
  // Only on x87 can the ten bytes be copied into a long double to get the hardware's own reading.
  if (!kX87) GTEST_SKIP() << "long double is not the 80-bit type here";
  std::mt19937_64 rng(777);
  // Exponents from 1 to 0x7FFE, with the integer bit forced on, give only normal finite encodings.
  // The sign bit is random.
  std::uniform_int_distribution<int> exps(1, 0x7FFE);
  for (int i = 0; i < 200000; ++i) {
    const uint16_t se = static_cast<uint16_t>(exps(rng) | (rng() & 0x8000));
    const uint64_t mant = rng() | (uint64_t(1) << 63);
    const TExtended80 b = Bytes(se, mant);
    long double hw;
    std::memcpy(&hw, b.data(), 10);
    ASSERT_TRUE(SameBits(ExtendedToDouble(b), static_cast<double>(hw))) << std::hex << se << " " << mant;
    // The detail functions are called directly, so the portable code is compared with the hardware
    // in both directions.
    ASSERT_EQ(detail::PortableLongDoubleToExtended(hw), b) << std::hex << se << " " << mant;
    ASSERT_EQ(detail::PortableExtendedToLongDouble(b), hw) << std::hex << se << " " << mant;
  }
  // Extended denormals through the portable path.
  for (uint64_t mant : {uint64_t(1), uint64_t(0x7FFFFFFFFFFFFFFF), uint64_t(0x123456789)}) {
    // Exponent 0 with the integer bit clear is an extended denormal, which the random sweep above
    // never produces.
    const TExtended80 b = Bytes(0, mant);
    long double hw;
    std::memcpy(&hw, b.data(), 10);
    EXPECT_EQ(detail::PortableLongDoubleToExtended(hw), b);
    EXPECT_EQ(detail::PortableExtendedToLongDouble(b), hw);
  }
}

TEST(Extended, ReadWriteHelpers) {
  uint8_t buf[12] = {};
  // Writing at offset 1 shows that exactly ten bytes are touched. buf[0] and buf[11] stay zero,
  // and the sign-exponent word 0xC000 of -2.5 lands in buf[9] and buf[10].
  WriteExtended(buf + 1, -2.5);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[9], 0x00);
  EXPECT_EQ(buf[10], 0xC0);
  EXPECT_EQ(buf[11], 0);
  EXPECT_EQ(ReadExtended(buf + 1), -2.5);
}
