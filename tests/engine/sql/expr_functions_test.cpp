/*
 * Exercises the expression engine's scalar functions against a two-row fake table: string, CAST,
 * ISNULL, date, TOBLOB and LASTAUTOINC. The fixture parses a text into a TQuandraExpression bound
 * to the table and fake services. It then evaluates the expression against the current row, row 0,
 * and renders the result, its data type or the error code it raised. Most tests are tables of SQL
 * text and expected output, and each failure prints its SQL. Row 0 holds the NULLs the
 * NULL-handling cases rely on, and row 1 is reached only by switching an expression's record
 * buffer.
 */
#include <gtest/gtest.h>

#include "tests/engine/sql/ExprFakes.h"

using namespace exprtest;
using FT = TQuandraFieldType;
using DT = TQuandraDataType;

namespace {

// The column list fixes the declared sizes that ResultTypesAndSizes adds up: s and t are
// Varchar(20) and w is WideVarchar(10).
class ExprFunctions : public ::testing::Test {
 protected:
  ExprFunctions()
      : table({{"i", FT::Integer},
               {"j", FT::Integer},
               {"s", FT::Varchar, 20},
               {"t", FT::Varchar, 20},
               {"w", FT::WideVarchar, 10},
               {"dt", FT::Date},
               {"tm", FT::DateTime},
               {"bl", FT::BLOB},
               {"d", FT::Double},
               {"nd", FT::Date}}) {
    // On row 0, j, t, bl and nd are NULL, d is 2.75 and tm falls on the day before dt.
    table.AddRow({"5", Null, "abc", Null, "Wide", "2005-12-25", "2005-12-24 13:45:30.250", Null, "2.75", Null});
    // Row 1 gives every column a value; only the blob test reaches it, by pointing an expression
    // at its buffer.
    table.AddRow({"6", "1", "x", "y", "z", "2005-12-26", "2000-01-01 00:00", "QUJD", "0", "2005-01-01"});
    table.SetCurrent(0);
  }

  // Cursor and Services are set before ParseValue so the parser can reach both; the returned
  // expression points at fixture members and must not outlive the fixture.
  std::unique_ptr<TQuandraExpression> Parse(std::string_view sql) {
    auto e = std::make_unique<TQuandraExpression>();
    e->Cursor = &table;
    e->Services = &services;
    auto lexer = Lex(sql);
    e->ParseValue(*lexer);
    return e;
  }
  std::string Value(std::string_view sql) {
    auto e = Parse(sql);
    return Render(e->Evaluate(true));
  }
  // This is the runtime type of the evaluated value, which can differ from the parse-time
  // GetDataType: LASTAUTOINC(MEMORY ...) reports AutoInc before evaluation but gives an Integer
  // value.
  DT ValueType(std::string_view sql) { return Parse(sql)->Evaluate(true)->DataType(); }

  FakeTable table;
  FakeServices services;
};

}  // namespace

// LENGTH of the NULL t gives 0 while UPPER and TRIM give NULL; lengths and positions count
// characters, so 'héllo' has length 5 with 'l' at 3. A non-text argument is taken in its text
// form, so d (2.75) has length 4. A start below 1 acts as 1 and keeps the count, so FROM 0 FOR 3
// and FROM -5 FOR 3 both give 'abc'. A start past the end, or a count of zero or below, yields the
// empty text, which renders as NULL. Starts and counts near the 64-bit maximum must not overflow.
TEST_F(ExprFunctions, StringFunctions) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"LENGTH(s)", "3"},
      {"LENGTH(t)", "0"},
      {"LENGTH('héllo')", "5"},
      {"LENGTH(d)", "4"},
      {"LENGTH(w)", "4"},
      {"POS('b', s)", "2"},
      {"POSITION('c' IN s)", "3"},
      {"POS('z', s)", "0"},
      {"POS(t, s)", "0"},
      {"POS('a', t)", "0"},
      {"POS('l', 'héllo')", "3"},
      {"POS('d', w)", "3"},
      {"POS(w, 'xWide')", "2"},
      {"UPPER(s)", "ABC"},
      {"UPPER(t)", "NULL"},
      {"LOWER('ÀBC')", "àbc"},
      {"UPPER(w)", "WIDE"},
      {"UPPER(i)", "5"},
      {"TRIM('  x y  ')", "x y"},
      {"LTRIM('  x  ')", "x  "},
      {"RTRIM('  x  ')", "  x"},
      {"TRIM(t)", "NULL"},
      {"SUBSTRING('abcdef' FROM 0 FOR 3)", "abc"},
      {"SUBSTRING('abcdef' FROM -5 FOR 3)", "abc"},
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd"},
      {"SUBSTRING('abcdef', 2)", "bcdef"},
      {"SUBSTRING('abcdef' FROM 6)", "f"},
      {"SUBSTRING('abc' FROM 5)", "NULL"},  // the empty text
      {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
      {"SUBSTRING('abc' FROM 2 FOR 0)", "NULL"},
      {"SUBSTRING('abc' FROM 2 FOR 9223372036854775807)", "bc"},
      {"SUBSTRING('abc' FROM 9223372036854775807 FOR 9223372036854775807)", "NULL"},
      {"SUBSTRING('héllo' FROM 2 FOR 2)", "él"},
      {"SUBSTRING(w FROM 2 FOR 2)", "id"},
      {"SUBSTRING(t FROM 1)", "NULL"},
      {"SUBSTRING(s FROM j)", "NULL"},
      {"SUBSTRING(s FROM 1 FOR j)", "NULL"},
      {"SUBSTRING(d FROM 2)", ".75"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.sql), c.expected) << c.sql;
}

// TRIM strips control characters as well as spaces: the tab, newline, carriage return and \x01
// around x all go.
TEST_F(ExprFunctions, TrimRemovesEveryControlCharacter) {
  FakeParams params;
  params.Set("p", DT::Varchar, "\t\n x\r\x01");
  EXPECT_EQ(EvalValue(&table, "TRIM(:p)", &params), "x");
}

// CAST(d AS INTEGER) truncates 2.75 to 2. ISNULL converts its fallback to the first argument's
// type, so ISNULL(j, '42') yields the integer 42 and ISNULL(nd, ...) yields a date.
TEST_F(ExprFunctions, CastAndIsNull) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"CAST(NULL AS INTEGER)", "NULL"},
      {"CAST(i AS VARCHAR)", "5"},
      {"CAST('12' AS INTEGER) + 1", "13"},
      {"CAST(d AS INTEGER)", "2"},
      {"CAST(s, WIDESTRING)", "abc"},
      {"CAST('2005-12-25' AS DATE) = dt", "<cond>"},
      {"ISNULL(j, 1)", "1"},
      {"ISNULL(i, 1)", "5"},
      {"ISNULL(t, 'none')", "none"},
      {"ISNULL(t, 7)", "7"},
      {"ISNULL(j, '42')", "42"},
      {"ISNULL(nd, '2000-01-02')", "2000-01-02"},
  };
  for (const Case& c : cases) {
    // A comparison is a condition rather than a value, so it is checked through EvalCondition and
    // expected to be TRUE.
    if (std::string_view(c.expected) == "<cond>") {
      EXPECT_EQ(EvalCondition(&table, c.sql), "TRUE") << c.sql;
      continue;
    }
    EXPECT_EQ(Value(c.sql), c.expected) << c.sql;
  }
  // A cast NULL still carries its target type.
  EXPECT_EQ(ValueType("CAST(NULL AS INTEGER)"), DT::Integer);
  EXPECT_EQ(ValueType("ISNULL(j, '42')"), DT::Integer);
  EXPECT_EQ(ErrorCode([&] { Value("CAST('x' AS INTEGER)"); }), 30051);
}

// On row 0 bl is NULL, and ISNULL raises 11600 instead of substituting 1. The same parsed tree,
// moved to row 1's buffer with SetRecordBuffer, returns the stored blob unchanged without
// reparsing.
TEST_F(ExprFunctions, IsNullOfABlobRaisesOnlyWhenTheBlobIsNull) {
  auto e = Parse("ISNULL(bl, 1)");
  EXPECT_EQ(ErrorCode([&] { e->Evaluate(true); }), 11600);
  e->SetRecordBuffer(table.RowBuffer(1));
  EXPECT_EQ(Render(e->Evaluate(true)), "QUJD");
}

// WEEKDAY counts Sunday as 1 while DAYOFWEEK gives it 7, so the two numberings differ; tm, a
// Saturday, gives WEEKDAY 7. HOUR of a plain date is 0, and 31 March and 1 April fall either side
// of a quarter boundary. The NULL nd gives NULL for every extractor and for TOSTRING. Patterns use
// DD, MM, YYYY, HH24, NN for minutes and ZZZ for milliseconds.
TEST_F(ExprFunctions, DateFunctions) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      // 25 December 2005 was a Sunday.
      {"YEAR(dt)", "2005"},
      {"QUARTER(dt)", "4"},
      {"MONTH(dt)", "12"},
      {"DAY(dt)", "25"},
      {"WEEKDAY(dt)", "1"},
      {"DAYOFWEEK(dt)", "7"},
      {"DAYNAME(dt)", "Sunday"},
      {"MONTHNAME(dt)", "December"},
      {"EXTRACT(YEAR FROM dt)", "2005"},
      {"EXTRACT(DAY, dt)", "25"},
      {"WEEKDAY(tm)", "7"},
      {"DAYNAME(tm)", "Saturday"},
      {"HOUR(tm)", "13"},
      {"MINUTE(tm)", "45"},
      {"SECOND(tm)", "30"},
      {"MSECOND(tm)", "250"},
      {"HOUR(dt)", "0"},
      {"QUARTER('2005-03-31')", "1"},
      {"QUARTER('2005-04-01')", "2"},
      {"YEAR(nd)", "NULL"},
      {"DAYNAME(nd)", "NULL"},
      {"TOSTRING(dt, 'DD.MM.YYYY')", "25.12.2005"},
      {"TOSTRING(tm FROM 'HH24:NN:SS.ZZZ')", "13:45:30.250"},
      {"TOSTRING(nd, 'YYYY')", "NULL"},
      {"TODATE('24.12.2005', 'DD.MM.YYYY')", "2005-12-24"},
      {"TODATE(t, 'DD.MM.YYYY')", "NULL"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.sql), c.expected) << c.sql;
}

// TODATE picks its runtime type from the pattern: time fields only give Time, date fields only
// give Date, and both give DateTime; a NULL input stays DateTime. The time number counts
// milliseconds since midnight, so 13:45 is (13*60+45)*60000 = 49,500,000.
TEST_F(ExprFunctions, ToDateGivesTimeDateOrDateTime) {
  EXPECT_EQ(ValueType("TODATE('13:45', 'HH24:NN')"), DT::Time);
  EXPECT_EQ(ValueType("TODATE('24.12.2005', 'DD.MM.YYYY')"), DT::Date);
  EXPECT_EQ(ValueType("TODATE('24.12.2005 13:45', 'DD.MM.YYYY HH24:NN')"), DT::DateTime);
  EXPECT_EQ(ValueType("TODATE(t, 'DD.MM.YYYY')"), DT::DateTime);
  auto e = Parse("TODATE('13:45', 'HH24:NN')");
  EXPECT_EQ(e->Evaluate(true)->GetAsTimeNumber(), (13 * 60 + 45) * 60000);
}

// The second OR leg keeps the condition true should CURRENT_DATE and NOW be read on either side of
// a new year.
TEST_F(ExprFunctions, CurrentDateAndTime) {
  EXPECT_EQ(ValueType("NOW"), DT::DateTime);
  EXPECT_EQ(ValueType("SYSDATE"), DT::DateTime);
  EXPECT_EQ(ValueType("CURRENT_DATE"), DT::Date);
  EXPECT_EQ(ValueType("CURRENT_TIME"), DT::Time);
  EXPECT_EQ(EvalCondition(&table, "YEAR(CURRENT_DATE) = YEAR(NOW) OR MONTH(NOW) = 1"), "TRUE");
}

// TOBLOB without a format decodes as MIME64 does. A malformed literal is rejected by Parse itself,
// before any evaluation, and the message quotes the input and the format number.
TEST_F(ExprFunctions, ToBlobDecodesHexAndBase64) {
  EXPECT_EQ(Value("TOBLOB('414243', HEX)"), "ABC");
  EXPECT_EQ(Value("TOBLOB('QUJD')"), "ABC");
  EXPECT_EQ(Value("TOBLOB('QUJD', MIME64)"), "ABC");
  EXPECT_EQ(ValueType("TOBLOB('4142', HEX)"), DT::BLOB);
  try {
    Parse("TOBLOB('!!', HEX)");
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 11344);
    EXPECT_NE(std::string(e.what()).find("\"!!\", format = 1"), std::string::npos) << e.what();
  }
}

// Sizes are derived at parse time: concatenation adds its parts, so s || t is 20+20 = 40, and '+'
// between texts concatenates as well. An Integer part counts 11 and a Double 24, while text
// functions keep their input's size. Non-text results report 0. DAYNAME is 9, and 'DD MONTH YYYY'
// is 2+1+9+1+4 = 17. A wide part makes the whole wide: w || s is WideVarchar 10+20 = 30.
TEST_F(ExprFunctions, ResultTypesAndSizes) {
  struct Case {
    const char* sql;
    FT type;
    int32_t size;
  } cases[] = {
      // Parts of no text type count with their longest text form.
      {"s || i", FT::Varchar, 20 + 11},
      {"s || t", FT::Varchar, 40},
      {"'ab' || s", FT::Varchar, 2 + 20},
      {"s + t", FT::Varchar, 40},
      {"UPPER(s)", FT::Varchar, 20},
      {"UPPER(i)", FT::Varchar, 11},
      {"TRIM(d)", FT::Varchar, 24},
      {"SUBSTRING(s FROM 2)", FT::Varchar, 20},
      {"CAST(i AS VARCHAR)", FT::Varchar, 11},
      {"CAST(s AS INTEGER)", FT::Integer, 0},
      {"LENGTH(s)", FT::Integer, 0},
      {"POS('a', s)", FT::Integer, 0},
      {"DAYNAME(dt)", FT::Varchar, 9},
      {"TOSTRING(dt, 'DD MONTH YYYY')", FT::Varchar, 17},
      {"YEAR(dt)", FT::Word, 0},
      {"TODATE('1', 'D')", FT::DateTime, 0},
      {"ISNULL(s, t)", FT::Varchar, 20},
      {"TOBLOB('41', HEX)", FT::BLOB, 0},
      {"w || s", FT::WideVarchar, 30},
  };
  // Only GetDataType and GetDataSize are read, so these are the types known before any evaluation.
  for (const Case& c : cases) {
    auto e = Parse(c.sql);
    EXPECT_EQ(e->GetDataType(), c.type) << c.sql;
    EXPECT_EQ(e->GetDataSize(), c.size) << c.sql;
  }
}

// Parsing prepares nothing; the first evaluation prepares the table once, moving prepares from 0
// to 1. MEMORY reaches the services as an in-memory context. A column the table lacks fails only
// at evaluation, with 30337.
TEST_F(ExprFunctions, LastAutoIncOpensItsTableWhenFirstNeeded) {
  services.lastValues["orders"] = 41;
  auto e = Parse("LASTAUTOINC(orders, id) + 1");
  EXPECT_EQ(services.prepares, 0);
  EXPECT_EQ(Render(e->Evaluate(true)), "42");
  EXPECT_EQ(services.prepares, 1);
  EXPECT_FALSE(services.lastContext.InMemory);
  auto memory = Parse("LASTAUTOINC(MEMORY orders, id)");
  EXPECT_EQ(memory->GetDataType(), FT::AutoInc);
  EXPECT_TRUE(services.lastContext.InMemory);
  EXPECT_EQ(memory->Evaluate(true)->DataType(), DT::Integer);
  auto missing = Parse("LASTAUTOINC(orders, nope)");
  EXPECT_EQ(ErrorCode([&] { missing->Evaluate(true); }), 30337);
  // Once all three expressions are destroyed, the fake's live count must be back to zero.
  e.reset();
  memory.reset();
  missing.reset();
  EXPECT_EQ(services.live, 0);
}
