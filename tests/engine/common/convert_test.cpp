/*
 * Checks the engine's value conversion, common-type choice and comparison routines against fixed
 * expectations. Each test builds TQuandraVariant values or raw TQuandraValueRef blocks and calls
 * ConvertTo, ConvertValue, CommonType, CommonFieldType, Compare or CompareValues. It then reads
 * back the result type, a printable form from Describe, or the native error code that CodeOf takes
 * from a thrown EQuandraException. Type codes are handled as plain integers through D, so whole
 * ranges can be looped over. DecimalComma changes the process-wide decimal separator for one test
 * and restores it when it goes out of scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "classlib/NumConv.h"
#include "classlib/Text.h"
#include "engine/common/QuandraConvert.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/common/QuandraVariant.h"

using DT = TQuandraDataType;
using FT = TQuandraFieldType;

namespace {

// Casts a raw integer code to the data type enum with no range check, so the loops below can also
// reach codes past the named ones, such as 25 to 30 in the CommonType test.
DT D(int c) { return static_cast<DT>(c); }

// Returns the native error of an EQuandraException thrown by f, or 0 when f returns normally; an
// exception of any other type passes on to the test.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuandraException& e) {
    return e.NativeError();
  }
  return 0;
}

// Switches the process decimal separator for one test.
struct DecimalComma {
  // The default member initializer runs before the constructor body, so the old separator is
  // captured before it is overwritten.
  char saved = classlib::FormatSettings().DecimalSeparator;
  DecimalComma() { classlib::FormatSettings().DecimalSeparator = ','; }
  // Restoring in the destructor puts the setting back even when an ASSERT ends the test body
  // early.
  ~DecimalComma() { classlib::FormatSettings().DecimalSeparator = saved; }
};

// A readable form of a value: raw numbers for the date group and booleans.
std::string Describe(const TQuandraVariant& v) {
  // NULL is checked first so that no typed getter runs on a NULL value.
  if (v.IsNull()) return "NULL";
  switch (v.DataType()) {
    // Date-group values print their stored numbers instead of formatted text, so these
    // expectations do not depend on date formatting; a DateTime prints as DT, the day, a comma and
    // the milliseconds, for example DT1,64800000.
    case DT::Date: return "D" + std::to_string(v.GetAsDateNumber());
    case DT::Time: return "T" + std::to_string(v.GetAsTimeNumber());
    case DT::DateTime: {
      auto p = v.GetAsDateTimePair();
      return "DT" + std::to_string(p.Date) + "," + std::to_string(p.Time);
    }
    case DT::Boolean: return v.GetAsBoolean() ? "B1" : "B0";
    // BLOB content is copied byte for byte after an X prefix, with its length taken from DataSize
    // and not from a terminator.
    case DT::BLOB: return "X" + std::string(static_cast<const char*>(v.Data()), static_cast<size_t>(v.DataSize()));
    default: return v.GetAsString();
  }
}

// One representative stored value per base type (the value 1 where it has one).
void SetRepresentative(TQuandraVariant& v, int type) {
  // Codes 1 to 4, 19 and 20 are filled as text through the narrow or wide string setter; the other
  // named cases use the typed setter that matches their code.
  switch (type) {
    case 1: case 3: case 19: v.SetAsString("1"); break;
    case 2: case 4: case 20: v.SetAsWideString(u"1"); break;
    case 5: v.SetAsShortInt(1); break;
    case 6: v.SetAsSmallInt(1); break;
    case 7: v.SetAsInteger(1); break;
    case 8: v.SetAsLargeInt(1); break;
    case 9: v.SetAsByte(1); break;
    case 10: v.SetAsWord(1); break;
    case 11: v.SetAsCardinal(1); break;
    case 12: v.SetAsSingle(1); break;
    case 13: v.SetAsDouble(1); break;
    case 14: v.SetAsExtended(1); break;
    case 15: v.SetAsDateNumber(1); break;
    case 16: v.SetAsTimeNumber(1); break;
    case 17: v.SetAsDateTimePair({1, 1}); break;
    case 21: v.SetAsBoolean(true); break;
    case 22: v.SetAsCurrency(1); break;
    default: v.SetData("1", 1, true, D(type)); break;  // 0, 18, 23, 24: raw bytes
  }
}

}  // namespace

// Runs every ordered pair of the 25 base type codes through ConvertTo and sorts each result into
// one of four expectations, with each source holding the value 1 or its text.
TEST(ConvertValue, PairMatrix) {
  auto nonTextScalar = [](int t) { return (t >= 5 && t <= 17) || t == 21 || t == 22; };
  // Pairs that must be refused with 30052, the code that the message check at the end shows for a
  // cast that cannot be made: any pair with code 0, 23 or 24, a code accepted by nonTextScalar
  // into 18 to 20, code 21 into 15 to 17 or 22, and code 22 into 15 to 17.
  auto notConvertible = [&](int from, int to) {
    if (from == 0 || from == 23 || from == 24 || to == 0 || to == 23 || to == 24) return true;
    if (nonTextScalar(from) && to >= 18 && to <= 20) return true;
    if (from == 21 && ((to >= 15 && to <= 17) || to == 22)) return true;
    if (from == 22 && to >= 15 && to <= 17) return true;
    return false;
  };
  // Each pair starts from a new variant because ConvertTo changes the type and data of the variant
  // it is called on, as ValueTable checks.
  for (int from = 0; from <= 24; ++from) {
    for (int to = 0; to <= 24; ++to) {
      TQuandraVariant v(D(from));
      SetRepresentative(v, from);
      // ASSERT stops the whole test if a setter left the value NULL, because a NULL source would
      // not exercise the conversion of data.
      ASSERT_FALSE(v.IsNull());
      int32_t code = CodeOf([&] { v.ConvertTo(D(to)); });
      // Converting to the same type must not raise, whatever the type.
      if (from == to) {
        EXPECT_EQ(code, 0) << from;
      } else if (notConvertible(from, to)) {
        EXPECT_EQ(code, 30052) << from << " -> " << to;
      } else if (nonTextScalar(from)) {
        // A non-text scalar holding 1 must convert to every allowed target without error, because
        // 1 fits in each of them.
        EXPECT_EQ(code, 0) << from << " -> " << to;
      } else {
        // Text and raw-byte sources hold "1" or its bytes, and some targets may reject that
        // content as the value error 30051, so only codes other than 0 and 30051 fail here.
        EXPECT_TRUE(code == 0 || code == 30051) << from << " -> " << to << ": " << code;
      }
    }
  }
  // Checks the full message text: both type names in upper case, then " - Native error: " and the
  // code.
  try {
    TQuandraVariant v(DT::Bytes);
    v.SetData("ab", 2, true, DT::Bytes);
    v.ConvertTo(DT::Integer);
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.Message(), "Cannot cast from 'BYTES' to 'SIGNEDINT32' - Native error: 30052");
  }
}

// Converts one value per case and checks the error code, and on success also the resulting type
// and its Describe form.
TEST(ConvertValue, ValueTable) {
  using Setter = std::function<void(TQuandraVariant&)>;
  // what labels failures, set fills the variant made with type from, code is the expected native
  // error, and result is the Describe text, which is checked only when code is 0.
  struct Case {
    const char* what;
    DT from;
    Setter set;
    DT to;
    int32_t code;
    const char* result;
  };
  // The NaN case shows that a value with no integer form is the value error 30051, not a refused
  // cast.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Several results follow from arithmetic. 1.75 as a DateTime is day 1 plus 0.75 × 86400000 =
  // 64800000 ms. 100000000.5 to Time drops the fraction and wraps by one day, 100000000 - 86400000
  // = 13600000. {1, 43200000} to Double is 1 plus half a day, 1.5. Float to integer truncates
  // toward zero, so -2.7 gives -2 and 2147483647.9 still fits. Currency keeps four decimals,
  // rounding 1.23456 to 1.2346. Single and Extended print 15 significant digits.
  const std::vector<Case> cases = {
      {"unparsable text", DT::Varchar, [](auto& v) { v.SetAsString("x"); }, DT::Integer, 30051, ""},
      {"hex text", DT::Varchar, [](auto& v) { v.SetAsString("$FF"); }, DT::Integer, 0, "255"},
      {"out of Byte", DT::Integer, [](auto& v) { v.SetAsInteger(300); }, DT::Byte, 30051, ""},
      {"negative to Word", DT::Integer, [](auto& v) { v.SetAsInteger(-1); }, DT::Word, 30051, ""},
      {"Cardinal top", DT::Varchar, [](auto& v) { v.SetAsString("4294967295"); }, DT::Cardinal, 0, "4294967295"},
      {"above Cardinal", DT::Varchar, [](auto& v) { v.SetAsString("4294967296"); }, DT::Cardinal, 30051, ""},
      {"negative Cardinal", DT::Varchar, [](auto& v) { v.SetAsString("-1"); }, DT::Cardinal, 30051, ""},
      {"Integer text overflow", DT::Varchar, [](auto& v) { v.SetAsString("2147483648"); }, DT::Integer, 30051, ""},
      {"LargeInt text", DT::Varchar, [](auto& v) { v.SetAsString("-9223372036854775808"); }, DT::LargeInt, 0,
       "-9223372036854775808"},
      {"wide to SmallInt", DT::WideVarchar, [](auto& v) { v.SetAsWideString(u" 42"); }, DT::SmallInt, 0, "42"},
      {"float text", DT::Varchar, [](auto& v) { v.SetAsString("1.5"); }, DT::Double, 0, "1.5"},
      {"float text too big for Single", DT::Varchar, [](auto& v) { v.SetAsString("1e39"); }, DT::Single, 30051, ""},
      {"Single text", DT::Single, [](auto& v) { v.SetAsSingle(1.1f); }, DT::Varchar, 0, "1.10000002384186"},
      {"Extended text", DT::Extended, [](auto& v) { v.SetAsExtended(1.0L / 3); }, DT::Varchar, 0,
       "0.333333333333333"},
      {"Extended beyond Double", DT::Extended, [](auto& v) { v.SetAsExtended(1e4000L); }, DT::Double, 30051, ""},
      {"Double beyond Single", DT::Double, [](auto& v) { v.SetAsDouble(1e300); }, DT::Single, 30051, ""},
      {"float truncates", DT::Double, [](auto& v) { v.SetAsDouble(-2.7); }, DT::Integer, 0, "-2"},
      {"float at the edge", DT::Double, [](auto& v) { v.SetAsDouble(2147483647.9); }, DT::Integer, 0,
       "2147483647"},
      {"float beyond LargeInt", DT::Double, [](auto& v) { v.SetAsDouble(1e20); }, DT::LargeInt, 30051, ""},
      {"NaN to Integer", DT::Double, [nan](auto& v) { v.SetAsDouble(nan); }, DT::Integer, 30051, ""},
      {"float to DateTime", DT::Double, [](auto& v) { v.SetAsDouble(1.75); }, DT::DateTime, 0, "DT1,64800000"},
      {"float to Time", DT::Double, [](auto& v) { v.SetAsDouble(100000000.5); }, DT::Time, 0, "T13600000"},
      {"'true'", DT::Varchar, [](auto& v) { v.SetAsString("true"); }, DT::Boolean, 0, "B1"},
      {"'TRUE'", DT::Varchar, [](auto& v) { v.SetAsString("TRUE"); }, DT::Boolean, 0, "B1"},
      {"'1'", DT::Varchar, [](auto& v) { v.SetAsString("1"); }, DT::Boolean, 0, "B1"},
      {"'yes'", DT::Varchar, [](auto& v) { v.SetAsString("yes"); }, DT::Boolean, 0, "B0"},
      {"Boolean text", DT::Boolean, [](auto& v) { v.SetAsBoolean(true); }, DT::WideChar, 0, "True"},
      {"Boolean to Integer", DT::Boolean, [](auto& v) { v.SetAsBoolean(true); }, DT::Integer, 0, "1"},
      {"Currency text", DT::Currency, [](auto& v) { v.SetAsCurrency(1.23456); }, DT::Varchar, 0, "1.2346"},
      {"Currency beyond range", DT::Currency, [](auto& v) { v.SetAsCurrency(1e19); }, DT::Varchar, 30051, ""},
      {"Currency truncates", DT::Currency, [](auto& v) { v.SetAsCurrency(-7.9); }, DT::ShortInt, 0, "-7"},
      {"currency text", DT::Varchar, [](auto& v) { v.SetAsString("12.34567"); }, DT::Currency, 0, "12.3457"},
      {"Integer to DateTime", DT::Integer, [](auto& v) { v.SetAsInteger(5); }, DT::DateTime, 0, "DT5,-1"},
      {"Integer to Memo", DT::Integer, [](auto& v) { v.SetAsInteger(5); }, DT::Memo, 30052, ""},
      {"date text", DT::Varchar, [](auto& v) { v.SetAsString("2005-12-24"); }, DT::Date, 0, "D732304"},
      {"bad date text", DT::Varchar, [](auto& v) { v.SetAsString("2005-02-30"); }, DT::Date, 30051, ""},
      {"Date text", DT::Date, [](auto& v) { v.SetAsDateNumber(732304); }, DT::Varchar, 0, "2005-12-24"},
      {"no date text", DT::Date, [](auto& v) { v.SetAsDateNumber(QuandraNoDate); }, DT::Varchar, 30052, ""},
      {"day beyond the calendar", DT::Date, [](auto& v) { v.SetAsDateNumber(4000000); }, DT::Varchar, 30051, ""},
      {"Date to Time", DT::Date, [](auto& v) { v.SetAsDateNumber(730121); }, DT::Time, 0, "T0"},
      {"no date to Time", DT::Date, [](auto& v) { v.SetAsDateNumber(QuandraNoDate); }, DT::Time, 0, "T-1"},
      {"Date to DateTime", DT::Date, [](auto& v) { v.SetAsDateNumber(730121); }, DT::DateTime, 0, "DT730121,0"},
      {"no date to DateTime", DT::Date, [](auto& v) { v.SetAsDateNumber(QuandraNoDate); }, DT::DateTime, 0,
       "DT-2147483648,-1"},
      {"Date to Boolean", DT::Date, [](auto& v) { v.SetAsDateNumber(QuandraNoDate); }, DT::Boolean, 0, "B0"},
      {"Time text", DT::Time, [](auto& v) { v.SetAsTimeNumber(45296000); }, DT::Varchar, 0, "12:34:56"},
      {"no time text", DT::Time, [](auto& v) { v.SetAsTimeNumber(QuandraNoTime); }, DT::Varchar, 30052, ""},
      {"Time to DateTime", DT::Time, [](auto& v) { v.SetAsTimeNumber(7); }, DT::DateTime, 0, "DT-2147483648,7"},
      {"Time to Date", DT::Time, [](auto& v) { v.SetAsTimeNumber(37800000); }, DT::Date, 0, "D693594"},
      {"no time to Date", DT::Time, [](auto& v) { v.SetAsTimeNumber(QuandraNoTime); }, DT::Date, 0,
       "D-2147483648"},
      {"time text", DT::Varchar, [](auto& v) { v.SetAsString("12:30 PM"); }, DT::Time, 0, "T45000000"},
      {"DateTime text", DT::DateTime, [](auto& v) { v.SetAsDateTimePair({738011, 3723000}); }, DT::Varchar, 0,
       "2021-08-09 01:02:03"},
      {"DateTime markers text", DT::DateTime, [](auto& v) { v.SetAsDateTimePair({QuandraNoDate, QuandraNoTime}); },
       DT::Varchar, 30052, ""},
      {"DateTime to Double", DT::DateTime, [](auto& v) { v.SetAsDateTimePair({1, 43200000}); }, DT::Double, 0,
       "1.5"},
      {"DateTime no time to Double", DT::DateTime, [](auto& v) { v.SetAsDateTimePair({3, QuandraNoTime}); },
       DT::Double, 0, "3"},
      {"DateTime to Currency", DT::DateTime, [](auto& v) { v.SetAsDateTimePair({2, 1}); }, DT::Currency, 0, "2"},
      {"datetime text", DT::Varchar, [](auto& v) { v.SetAsString("2021-08-09 01:02:03"); }, DT::DateTime, 0,
       "DT738011,3723000"},
      {"wide memo to text", DT::WideMemo, [](auto& v) { v.SetAsWideString(u"h\u00E9llo"); }, DT::Varchar, 0,
       "h\xC3\xA9llo"},
      {"text to wide memo", DT::Varchar, [](auto& v) { v.SetAsString("h\xC3\xA9llo"); }, DT::WideMemo, 0,
       "h\xC3\xA9llo"},
      {"text to BLOB", DT::Varchar, [](auto& v) { v.SetAsString("abc"); }, DT::BLOB, 0, "Xabc"},
      {"BLOB bytes to Integer", DT::BLOB, [](auto& v) { v.SetData("12\0xx", 5, true, DT::BLOB); }, DT::Integer, 0,
       "12"},
      {"invalid UTF-8 to wide", DT::Varchar, [](auto& v) { v.SetAsString("caf\xE9"); }, DT::WideChar, 0,
       "caf\xC3\xA9"},
  };
  // In the results QuandraNoDate shows as -2147483648 and QuandraNoTime as -1. A Time converts to
  // day 693594, which is 30 December 1899 when 1 January of year 1 is day 1, and a Date converts
  // to time 0. Markers converted to text are refused with 30052, while a day past the calendar is
  // a value error.
  for (const auto& c : cases) {
    TQuandraVariant v(c.from);
    c.set(v);
    // The BLOB row shows that text is read only up to the first zero byte, and the last row shows
    // that a byte which is not valid UTF-8 is taken as Windows-1252 when widened, as the legacy
    // comparison below also relies on.
    int32_t code = CodeOf([&] { v.ConvertTo(c.to); });
    EXPECT_EQ(code, c.code) << c.what;
    // Both codes must be 0: an unexpected success has already been reported above and has no
    // expected result to compare.
    if (code == 0 && c.code == 0) {
      EXPECT_EQ(v.DataType(), c.to) << c.what;
      EXPECT_EQ(Describe(v), c.result) << c.what;
    }
  }
}

// With the separator set to a comma, parsing still reads "1.5" with a dot, while GetAsString
// writes the comma.
TEST(ConvertValue, LocaleSeparatorOnlyForOutput) {
  DecimalComma comma;
  TQuandraVariant v(DT::Varchar);
  v.SetAsString("1.5");
  v.ConvertTo(DT::Double);
  EXPECT_EQ(v.GetAsDouble(), 1.5);
  EXPECT_EQ(v.GetAsString(), "1,5");
}

// ConvertValue writes a newly allocated block to out and its size to size, and the caller releases
// that block.
TEST(ConvertValue, EmptyTextResultAndShortBlocks) {
  void* out = nullptr;
  int32_t size = 0;
  // A one-byte block that holds only the terminator is empty text; it is refused with 30052 and
  // out stays null.
  EXPECT_EQ(CodeOf([&] { ConvertValue("\0", 1, DT::Varchar, DT::Char, out, size); }), 30052);
  EXPECT_EQ(out, nullptr);
  // A block shorter than its type is refused, not read past its end.
  int16_t two = 5;
  // Two bytes given as a LargeInt, and a null block of size 0 given as a Double, both fail with
  // the value error 30051.
  EXPECT_EQ(CodeOf([&] { ConvertValue(&two, 2, DT::LargeInt, DT::Integer, out, size); }), 30051);
  EXPECT_EQ(CodeOf([&] { ConvertValue(nullptr, 0, DT::Double, DT::Integer, out, size); }), 30051);
  // An unterminated text is read up to the block's end.
  EXPECT_EQ(CodeOf([&] { ConvertValue("12", 2, DT::Varchar, DT::Integer, out, size); }), 0);
  EXPECT_EQ(*static_cast<int32_t*>(out), 12);
  // Releases the block that the successful conversion allocated.
  MemoryManager().FreeAndNillMem(out);
}

// CommonType is not symmetric, because the order of the codes can change the answer: (2, 19) gives
// 1 but (19, 2) gives 2, and (15, 17) gives 15 while (15, 16) gives 17. Pairs with no common type
// give code 0.
TEST(CommonType, AsymmetricCellsAndFixes) {
  struct Case {
    int a, b, common;
  };
  const Case cases[] = {
      {1, 2, 2},   {2, 1, 2},   {2, 19, 1},  {19, 2, 2},  {3, 2, 2},   {2, 3, 2},   {20, 3, 4},  {3, 20, 2},
      {7, 11, 8},  {11, 7, 8},  {5, 9, 6},   {9, 5, 6},   {7, 10, 7},  {10, 7, 7},  {15, 16, 17}, {16, 15, 17},
      {17, 15, 15}, {15, 17, 15}, {7, 13, 13}, {12, 14, 14}, {21, 7, 7}, {7, 21, 7}, {21, 22, 0},  {22, 21, 0},
      {7, 19, 0},  {19, 7, 0},  {15, 21, 0}, {22, 12, 12}, {12, 22, 22}, {7, 3, 3},  {3, 7, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(CommonType(D(c.a), D(c.b)), D(c.common)) << c.a << "," << c.b;
  // Currency with an integer stays Currency in both orders.
  for (int i = 5; i <= 11; ++i) {
    EXPECT_EQ(CommonType(DT::Currency, D(i)), DT::Currency) << i;
    EXPECT_EQ(CommonType(D(i), DT::Currency), DT::Currency) << i;
  }
  // Codes 0, 18, 23, 24 and 25 have no common type with any code from 0 to 30, in either position
  // and with themselves.
  for (int other = 0; other <= 30; ++other)
    for (int none : {0, 18, 23, 24, 25}) {
      EXPECT_EQ(CommonType(D(none), D(other)), DT::Unknown) << none << "," << other;
      EXPECT_EQ(CommonType(D(other), D(none)), DT::Unknown) << other << "," << none;
    }

  // When AutoInc meets Integer the first field type wins, so swapping the arguments changes the
  // result.
  EXPECT_EQ(CommonFieldType(FT::AutoInc, FT::Integer), FT::AutoInc);
  EXPECT_EQ(CommonFieldType(FT::Integer, FT::AutoInc), FT::Integer);
  EXPECT_EQ(CommonFieldType(FT::Integer, FT::LargeInt), FT::LargeInt);
  // Byte with ShortInt gives SmallInt, which is neither of the two inputs.
  EXPECT_EQ(CommonFieldType(FT::Byte, FT::ShortInt), FT::SmallInt);
  EXPECT_EQ(CommonFieldType(FT::TimeStamp, FT::Date), FT::Date);
  EXPECT_EQ(CommonFieldType(FT::Memo, FT::Graphic), FT::Unknown);
}

// Compare returns 0 for equal, 1 for less and 2 for greater. For NULLs it returns 3 when only the
// left is NULL, 4 when only the right is and 5 when both are. With the first flag true those codes
// are kept; without it they fold to less, greater and equal, so a NULL sorts first.
TEST(CompareValues, NullCodesAndFolding) {
  // null7 and null3 are never given a value, so they stay NULL; null7 against null3 shows that
  // NULLs of different types still compare as equal.
  TQuandraVariant null7(DT::Integer), five(DT::Integer), null3(DT::Varchar);
  five.SetAsInteger(5);
  struct Case {
    const TQuandraVariant& a;
    const TQuandraVariant& b;
    uint8_t kept, folded;
  };
  const Case cases[] = {
      {null7, five, 3, 1}, {five, null7, 4, 2}, {null7, null7, 5, 0}, {null7, null3, 5, 0}, {five, five, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Compare(c.b, true, false, false), c.kept);
    EXPECT_EQ(c.a.Compare(c.b, false, false, false), c.folded);
  }
  // NULLs compare without reading data, even across incompatible types.
  TQuandraVariant blob(DT::BLOB);
  EXPECT_EQ(blob.Compare(five, true, false, false), 3);

  // For each code from 0 to 5, pairs[code] is built to produce exactly that code, and three[code]
  // is the matching three-way sign, with NULL ordered below any value.
  for (uint8_t code = 0; code <= 5; ++code) {
    const int three[6] = {0, -1, 1, -1, 1, 0};
    // The fourth field marks the reference as NULL, so it needs neither data nor size.
    TQuandraValueRef n{nullptr, 0, DT::Integer, true};
    int32_t one = 1, two = 2;
    TQuandraValueRef a{&one, 4, DT::Integer, false}, b{&two, 4, DT::Integer, false};
    const TQuandraValueRef* pairs[6][2] = {{&a, &a}, {&a, &b}, {&b, &a}, {&n, &a}, {&a, &n}, {&n, &n}};
    // Every call here passes -1 as the character limit; the legacy-text check below passes 3 and 4
    // to compare only that many characters.
    EXPECT_EQ(CompareValues(*pairs[code][0], *pairs[code][1], false, -1), code);
    EXPECT_EQ(CompareValuesThreeWay(*pairs[code][0], *pairs[code][1], false, -1), three[code]) << int(code);
  }
}

// Texts of both widths order exactly as the shared collation does.
TEST(CompareValues, TextsFollowTheSharedCollation) {
  // Sixteen words that tell collation apart from byte order: letter case, accented and decomposed
  // forms, punctuation, digit strings compared as text, and multi-byte letters.
  const char* const words[] = {"a",  "A",        "b",         "\xC3\xA4", "\xC3\x84", "a-b", "ab", "e\xCC\x81",
                               "\xC3\xA9", "Zebra", "zebra", "\xC3\x9F",  "ss",   "10",  "9",  "\xEF\xBC\xA1"};
  // Maps the comparison codes to a sign, to match CollateCompare, which the test expects to return
  // exactly -1, 0 or 1.
  auto sign = [](uint8_t code) { return code == QuandraCmpLess ? -1 : code == QuandraCmpGreater ? 1 : 0; };
  for (const char* a : words) {
    for (const char* b : words) {
      const std::u16string wa = classlib::Utf8ToUtf16(a), wb = classlib::Utf8ToUtf16(b);
      for (bool ci : {false, true}) {
        const int expected = classlib::CollateCompare(a, b, ci);
        // Sizes include the terminator: strlen plus one byte for narrow text, and the length plus
        // one, times two bytes, for the UTF-16 copies.
        const TQuandraValueRef na{a, int32_t(std::strlen(a)) + 1, DT::Varchar, false};
        const TQuandraValueRef nb{b, int32_t(std::strlen(b)) + 1, DT::Varchar, false};
        const TQuandraValueRef xa{wa.c_str(), int32_t(wa.size() + 1) * 2, DT::WideVarchar, false};
        const TQuandraValueRef xb{wb.c_str(), int32_t(wb.size() + 1) * 2, DT::WideVarchar, false};
        // Every pair is compared in both widths and both case modes, so narrow and wide comparison
        // must agree with the shared collation and with each other.
        EXPECT_EQ(sign(CompareValues(na, nb, ci, -1)), expected) << a << " / " << b << " ci " << ci;
        EXPECT_EQ(sign(CompareValues(xa, xb, ci, -1)), expected) << a << " / " << b << " ci " << ci;
      }
    }
  }
  // Only identical texts are equal with case: a composed and a decomposed
  // accent tie in the collation and are told apart by code points.
  EXPECT_NE(classlib::CollateCompare("e\xCC\x81", "\xC3\xA9", false), 0);
  EXPECT_EQ(classlib::CollateCompare("e\xCC\x81", "\xC3\xA9", true), 0);

  // Windows-1252 text from older files compares as the text it stands for,
  // and the character limit counts its bytes as characters.
  const char legacy[] = "\xE9t\xE9x", utf8[] = "\xC3\xA9t\xC3\xA9y";
  // sizeof counts the terminating zero, so each block is its text plus one byte.
  const TQuandraValueRef l{legacy, sizeof legacy, DT::Varchar, false}, u{utf8, sizeof utf8, DT::Varchar, false};
  // With a limit of 3 only the first three characters are compared, and they match; at 4 the
  // differing last characters decide, and the legacy text is less.
  EXPECT_EQ(CompareValues(l, u, false, 3), QuandraCmpEqual);
  EXPECT_EQ(CompareValues(l, u, false, 4), QuandraCmpLess);
}

// Checks Compare across mixed types, texts and BLOBs, and the native errors raised for pairs that
// cannot be compared.
TEST(CompareValues, TypesTextsAndErrors) {
  // Each call makes a new heap variant; the temporaries are destroyed at the end of the full
  // expression that uses them.
  auto text = [](const char* s) {
    auto v = std::make_unique<TQuandraVariant>(DT::Varchar);
    v->SetAsString(s);
    return v;
  };
  // Collation, not byte order; case only with the flag.
  EXPECT_EQ(text("abc")->Compare(*text("ABC"), false, false, false), 1);
  EXPECT_EQ(text("abc")->Compare(*text("ABC"), false, true, false), 0);
  // Byte order would put "B" before "a"; the collation puts "a" first.
  EXPECT_EQ(text("a")->Compare(*text("B"), false, false, false), 1);
  EXPECT_EQ(text("\xC3\xA4rger")->Compare(*text("b"), false, false, false), 1);  // "ärger" before "b"
  EXPECT_EQ(text("a-b")->Compare(*text("ab"), false, false, false) != 0, true);  // punctuation counts
  // Partial: over the shorter text.
  EXPECT_EQ(text("abcdef")->Compare(*text("abc"), false, false, true), 0);
  // Without the partial flag the longer text is greater.
  EXPECT_EQ(text("abcdef")->Compare(*text("abc"), false, false, false), 2);

  TQuandraVariant nine(DT::Integer), minus1(DT::Integer), big(DT::Cardinal);
  nine.SetAsInteger(9);
  minus1.SetAsInteger(-1);
  big.SetAsCardinal(4000000000u);
  EXPECT_EQ(text("10")->Compare(nine, false, false, false), 1);  // compared as texts
  // Read as a signed 32-bit value, 4000000000 would be -294967296 and the result would flip to
  // greater.
  EXPECT_EQ(minus1.Compare(big, false, false, false), 1);        // both LargeInt

  // BLOB bytes against texts of either width.
  TQuandraVariant blob(DT::BLOB), wideBlob(DT::BLOB), wide(DT::WideChar);
  blob.SetData("abc", 3, true, DT::BLOB);
  // On a little-endian machine these six bytes, each letter followed by a zero, are the UTF-16
  // units of "abc", which lets this BLOB match the wide text below.
  wideBlob.SetData("a\0b\0c\0", 6, true, DT::BLOB);
  wide.SetAsWideString(u"abc");
  EXPECT_EQ(blob.Compare(*text("abc"), false, false, false), 0);
  EXPECT_EQ(blob.Compare(*text("abd"), false, false, false), 1);
  // Swapping the operands turns less into greater.
  EXPECT_EQ(text("abd")->Compare(blob, false, false, false), 2);
  EXPECT_EQ(wideBlob.Compare(wide, false, false, false), 0);
  // With the partial flag only the three BLOB bytes are compared, so "abcz" matches.
  EXPECT_EQ(blob.Compare(*text("abcz"), false, false, true), 0);

  // Booleans: any nonzero is true.
  TQuandraVariant t1(DT::Boolean), t2(DT::Boolean), f(DT::Boolean);
  uint16_t one = 1;
  // t1 comes from a raw two-byte block and not from SetAsBoolean, so its equality with t2 depends
  // on reading a nonzero value as true, not on the bytes being the same.
  t1.SetData(&one, 2, true, DT::Boolean);
  t2.SetAsBoolean(true);
  f.SetAsBoolean(false);
  EXPECT_EQ(t1.Compare(t2, false, false, false), 0);
  // False orders before true.
  EXPECT_EQ(f.Compare(t2, false, false, false), 1);

  TQuandraVariant dt1(DT::DateTime), dt2(DT::DateTime), d(DT::Date);
  dt1.SetAsDateTimePair({10, 5});
  dt2.SetAsDateTimePair({10, 6});
  d.SetAsDateNumber(10);
  // Both values are on day 10, so the milliseconds 5 and 6 decide.
  EXPECT_EQ(dt1.Compare(dt2, false, false, false), 1);
  // A date with a date-time compares as the date's midnight, either way round.
  EXPECT_EQ(dt1.Compare(d, false, false, false), 2);
  EXPECT_EQ(d.Compare(dt1, false, false, false), 1);
  TQuandraVariant midnight(DT::DateTime), noTime(DT::DateTime);
  midnight.SetAsDateTimePair({10, 0});
  noTime.SetAsDateTimePair({10, QuandraNoTime});  // as older files hold a date written into a date-time
  EXPECT_EQ(midnight.Compare(d, false, false, false), 0);
  // A date-time whose time is QuandraNoTime equals that day's midnight, and is therefore less than
  // {10, 5}.
  EXPECT_EQ(noTime.Compare(midnight, false, false, false), 0);
  EXPECT_EQ(noTime.Compare(dt1, false, false, false), 1);
  EXPECT_EQ(noTime.Compare(d, false, false, false), 0);

  TQuandraVariant w1(DT::WideMemo), w2(DT::Char);
  w1.SetAsWideString(u"Zebra");
  w2.SetAsString("zebra");
  // A wide memo and a narrow char value compare equal once case is folded, so the text width does
  // not change the result here.
  EXPECT_EQ(w1.Compare(w2, false, true, false), 0);

  // An Integer against a BLOB raises 30044, and Bytes against Bytes raises 30047, instead of
  // returning a code.
  EXPECT_EQ(CodeOf([&] { nine.Compare(blob, false, false, false); }), 30044);
  TQuandraVariant bytes(DT::Bytes);
  bytes.SetData("x", 1, true, DT::Bytes);
  EXPECT_EQ(CodeOf([&] { bytes.Compare(bytes, false, false, false); }), 30047);
  int32_t x = 1;
  // CompareValues raises 30140 both for a null block and for a 2-byte block given as an Integer,
  // which the other side holds in 4 bytes.
  EXPECT_EQ(CodeOf([&] {
              CompareValues({nullptr, 0, DT::Integer, false}, {&x, 4, DT::Integer, false}, false, -1);
            }),
            30140);
  EXPECT_EQ(CodeOf([&] { CompareValues({&x, 2, DT::Integer, false}, {&x, 4, DT::Integer, false}, false, -1); }),
            30140);
}
