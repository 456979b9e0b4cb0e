/*
 * Table tests of the runtime's number conversions: 32- and 64-bit integer parsing, hex and decimal
 * output, float parsing, formatting with 15 significant digits, and Currency parsing, rounding and
 * formatting. Each row gives a text, whether parsing should succeed and the expected value. The
 * value is compared only when parsing succeeds. Default-value, throwing and separator-setting
 * variants are checked after the tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "classlib/NumConv.h"

using namespace classlib;

TEST(WholeNumbers, ParseTable) {
  struct Case {
    const char* text;
    bool ok32;
    int32_t v32;
    bool ok64;
    int64_t v64;
  };
  // The 32-bit and 64-bit outcomes are independent: "$FFFFFFFF" is -1 at 32 bits but 4294967295 at
  // 64, "$1FFFFFFFF" fails only at 32 bits, and "$FFFFFFFFFFFFFFFF" is -1 at 64 bits.
  const Case cases[] = {
      {"0", true, 0, true, 0},
      {" -5", true, -5, true, -5},
      {"\t -5", true, -5, true, -5},
      {"\t", false, 0, false, 0},
      {"+7", true, 7, true, 7},
      {"$FF", true, 255, true, 255},
      {"0x10", true, 16, true, 16},
      {"x1f", true, 31, true, 31},
      {"-$10", true, -16, true, -16},
      {"$FFFFFFFF", true, -1, true, 4294967295LL},
      {"$1FFFFFFFF", false, 0, true, 8589934591LL},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"2147483647", true, 2147483647, true, 2147483647},
      {"-2147483648", true, INT32_MIN, true, INT32_MIN},
      {"2147483648", false, 0, true, 2147483648LL},
      {"-2147483649", false, 0, true, -2147483649LL},
      {"9223372036854775807", false, 0, true, INT64_MAX},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"9223372036854775808", false, 0, false, 0},
      {"99999999999999999999999", false, 0, false, 0},
      {"", false, 0, false, 0},
      {" ", false, 0, false, 0},
      {"12 ", false, 0, false, 0},
      {"1a", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"0x", false, 0, false, 0},
      {"--1", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
      {"$G", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    // Outputs are read only when the parse reports success.
    int32_t v32 = 0;
    int64_t v64 = 0;
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32) << c.text;
    if (c.ok32) { EXPECT_EQ(v32, c.v32) << c.text; }
    EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64) << c.text;
    if (c.ok64) { EXPECT_EQ(v64, c.v64) << c.text; }
  }
  EXPECT_EQ(StrToIntDef("x", 42), 42);
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    // The message quotes the rejected text exactly.
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
}

TEST(WholeNumbers, ToText) {
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum: the 32-bit overload prints all eight digits of -1, and the int64
  // overload prints sixteen.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t(-1), 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t(0xABC), 0), "ABC");
}

TEST(Floats, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  (void)inf;
  // Underflow succeeds with 0 ("1e-400"), while overflow fails ("1e400").
  const Case cases[] = {
      {"1.5", true, 1.5},    {" 1.5 ", true, 1.5},  {"-2.5e3", true, -2500}, {"1E-2", true, 0.01},
      {".5", true, 0.5},     {"5.", true, 5},       {"+3", true, 3},         {"1e-400", true, 0},
      {"1,5", false, 0},     {"", false, 0},        {".", false, 0},         {"1e", false, 0},
      {"1e400", false, 0},   {"abc", false, 0},     {"1.5x", false, 0},      {"INF", false, 0},
      {"0.1", true, 0.1},    {"1e+2", true, 100},
  };
  for (const auto& c : cases) {
    // Starting from -99 shows whether a successful parse actually wrote a value.
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
  float f;
  // The float overload fails once the value is beyond float's range.
  EXPECT_FALSE(TryStrToFloat("1e39", f));
  long double x;
  EXPECT_TRUE(TryStrToFloat("1e4000", x));  // fits the 80-bit range
  // The process-wide separator decides what the parser accepts.
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  // With ',' as the separator, a '.' is rejected.
  EXPECT_EQ(StrToFloat("1,25", comma), 1.25);
  EXPECT_THROW(StrToFloat("1.25", comma), EConvertError);
}

TEST(Floats, GeneralTextWith15Digits) {
  struct Case {
    double value;
    const char* text;
  };
  // Up to 15 significant digits are printed in fixed form; 1e15 and above, and 1e-6 and below,
  // switch to exponent form, while 0.00001 stays fixed.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {0.000001, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {-1.25e-300, "-1.25E-300"},
      {100, "100"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
  // Widening 1.1f keeps its float error, which shows within 15 digits.
  EXPECT_EQ(FloatToStr(static_cast<double>(1.1f)), "1.10000002384186");
  EXPECT_EQ(FloatToStr(1.0L / 3), "0.333333333333333");
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(1.5, comma), "1,5");
}

TEST(CurrencyText, ParseRoundFormat) {
  struct Case {
    const char* text;
    bool ok;
    int64_t scaled;
    const char* back;
  };
  // The scaled value is the amount times 10000. A tie at the fifth decimal rounds to even, so
  // 1.23455 gives 12346 and 1.23445 gives 12344, but any nonzero digit after the 5 rounds up
  // (12345).
  const Case cases[] = {
      {"12", true, 120000, "12"},
      {"1.5", true, 15000, "1.5"},
      {"1.23456", true, 12346, "1.2346"},
      {"1.23455", true, 12346, "1.2346"},  // half to even
      {"1.23445", true, 12344, "1.2344"},
      {"1.234450001", true, 12345, "1.2345"},
      {"-0.00005", true, 0, "0"},
      {"0.00015", true, 2, "0.0002"},
      {"-1e2", true, -1000000, "-100"},
      {"922337203685477.5807", true, INT64_MAX, "922337203685477.5807"},
      {"-922337203685477.5808", true, INT64_MIN, "-922337203685477.5808"},
      {"922337203685477.5808", false, 0, ""},
      {"1e30", false, 0, ""},
      {"1e-30", true, 0, "0"},
      {"x", false, 0, ""},
  };
  for (const auto& c : cases) {
    Currency v;
    ASSERT_EQ(TryStrToCurr(c.text, v), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(v.Scaled(), c.scaled) << c.text;
    EXPECT_EQ(CurrToStr(v), c.back) << c.text;
  }
  // FromDouble rounds the stored double, not the decimal literal, which is why 0.00005 gives 1.
  EXPECT_EQ(Currency::FromDouble(2.5).Scaled(), 25000);
  EXPECT_EQ(Currency::FromDouble(0.00005).Scaled(), 1);  // the double lies just above the half
  EXPECT_EQ(Currency::FromDouble(-1.00015).Scaled(), -10002);
  // Values beyond the Currency range, and NaN, throw EInvalidOp.
  EXPECT_THROW(Currency::FromDouble(1e19), EInvalidOp);
  EXPECT_THROW(Currency::FromDouble(std::nan("")), EInvalidOp);
  // The second argument selects the word form; by default false gives "0".
  EXPECT_EQ(BoolToStr(true, true), "True");
  EXPECT_EQ(BoolToStr(false), "0");
}
