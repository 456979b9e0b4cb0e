/*
 * Evaluates value and condition texts against one fake row holding a value and a NULL for several
 * types, through EvalValue and EvalCondition, which render the result as text. Besides the
 * table-driven cases, tests cover integer range and division errors, the NULL-versus-false rule of
 * EvaluateBoolean, narrowing of wide constants, null bits, binding of fields to a cursor or an
 * operator, and result types.
 */
#include <gtest/gtest.h>

#include "classlib/SysUtils.h"
#include "tests/engine/sql/ExprFakes.h"

using namespace exprtest;
using FT = TQuandraFieldType;
using DT = TQuandraDataType;

namespace {

// One row with a value and a NULL of several types.
class ExprEval : public ::testing::Test {
 protected:
  ExprEval()
      : table({{"i", FT::Integer},
               {"j", FT::Integer},
               {"s", FT::Varchar, 20},
               {"t", FT::Varchar, 20},
               {"d", FT::Double},
               {"w", FT::WideVarchar, 10},
               {"b", FT::Boolean},
               {"dt", FT::Date},
               {"big", FT::LargeInt},
               {"small", FT::Integer},
               {"nb", FT::Boolean}}) {
    // i is 5 and j NULL; big is the largest 64-bit value and small the lowest 32-bit one, for the
    // range tests; nb is a NULL boolean.
    table.AddRow({"5", Null, "abc", Null, "2.5", "Wide", "TRUE", "2005-12-25", "9223372036854775807",
                  "-2147483648", Null});
    table.SetCurrent(0);
  }

  std::string Value(std::string_view sql) { return EvalValue(&table, sql); }
  std::string Condition(std::string_view sql) { return EvalCondition(&table, sql); }

  FakeTable table;
};

}  // namespace

TEST_F(ExprEval, Arithmetic) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"i + 1", "6"},
      {"i - 1", "4"},
      {"1 - i", "-4"},
      {"-i", "-5"},
      {"i * d", "12.5"},
      {"i / 2", "2"},
      {"7 / 2", "3"},
      {"-7 / 2", "-3"},
      {"7.0 / 2", "3.5"},
      {"i - 2 * 3", "-1"},
      {"(i - 2) * 3", "9"},
      {"i + i * i - i / i", "29"},
      // A NULL on either side gives NULL.
      {"NULL + 5", "NULL"},
      {"5 + NULL", "NULL"},
      {"j + 5", "NULL"},
      {"5 + j", "NULL"},
      {"5 - j", "NULL"},
      {"j * 2", "NULL"},
      {"2 * j", "NULL"},
      {"2 / j", "NULL"},
      {"j / 2", "NULL"},
      {"-j", "NULL"},
      {"1 + 2 + j + 3", "NULL"},
      // A difference is taken at once, though the negative of its right
      // side would not fit; a literal is 64-bit.
      {"-big - 1", "-9223372036854775808"},
      {"small - 1", "-2147483649"},
      {"small / -1", "2147483648"},
  };
  // Integer division truncates toward zero, so -7 / 2 is -3; precedence gives 5 + 25 - 1 = 29; and
  // small - 1 = -2147483649 shows the 64-bit literal carries the result past 32 bits.
  for (const Case& c : cases) EXPECT_EQ(Value(c.sql), c.expected) << c.sql;
}

TEST_F(ExprEval, IntegerResultsOutOfTheirTypeRaise) {
  EXPECT_THROW(Value("big + 1"), classlib::ERangeError);
  EXPECT_THROW(Value("big * 2"), classlib::ERangeError);
  // -small has no 64-bit operand, so negating the lowest 32-bit value raises.
  EXPECT_THROW(Value("-small"), classlib::ERangeError);
  // Division turns every failure into its own error.
  EXPECT_EQ(ErrorCode([&] { Value("(-big - 1) / -1"); }), 30128);
  // The cast keeps the division at INTEGER, where 2147483648 does not fit; compare small / -1,
  // which succeeds with a 64-bit literal.
  EXPECT_EQ(ErrorCode([&] { Value("small / CAST(-1 AS INTEGER)"); }), 30128);
}

TEST_F(ExprEval, DivisionByZeroRaises) {
  EXPECT_EQ(ErrorCode([&] { Value("i / 0"); }), 30128);
  // The divisor is zero only once evaluated, 5 - 5, and raises the same code as a literal zero; a
  // double divisor raises too.
  EXPECT_EQ(ErrorCode([&] { Value("i / (i - 5)"); }), 30128);
  EXPECT_EQ(ErrorCode([&] { Value("small / CAST(0 AS INTEGER)"); }), 30128);
  EXPECT_EQ(ErrorCode([&] { Value("d / 0"); }), 30128);
  EXPECT_EQ(ErrorCode([&] { Value("j / 0"); }), 0);  // NULL first
}

TEST_F(ExprEval, Concatenation) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"s || 'x'", "abcx"},
      {"'x' || s || 'y'", "xabcy"},
      {"s + 'x'", "abcx"},
      {"s + s", "abcabc"},
      {"'abc' || 5", "abc5"},
      {"5 || 'abc'", "5abc"},
      {"i || s", "5abc"},
      {"s || d", "abc2.5"},
      {"'on ' || dt", "on 2005-12-25"},
      {"s || b", "abcTrue"},
      {"w || s", "Wideabc"},
      {"t || 'x'", "NULL"},
      {"'x' || t", "NULL"},
      {"'x' + t", "NULL"},
      {"s || t || 'x'", "NULL"},
      {"s || j", "NULL"},
  };
  // + on text joins like ||; numbers, doubles, dates and booleans convert to text, booleans as
  // True, and any NULL operand gives NULL.
  for (const Case& c : cases) EXPECT_EQ(Value(c.sql), c.expected) << c.sql;
}

TEST_F(ExprEval, ComparisonsAndThreeValuedLogic) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"i = 5", "TRUE"},
      {"i <> 5", "FALSE"},
      {"i > 4 AND i >= 5 AND i < 6 AND i <= 5", "TRUE"},
      {"5 = i", "TRUE"},
      {"d > 2", "TRUE"},
      {"d = 2.5", "TRUE"},
      {"b = TRUE", "TRUE"},
      {"dt = '2005-12-25'", "TRUE"},
      {"w = 'Wide'", "TRUE"},
      {"'abc' = 'ABC'", "FALSE"},
      // Comparisons with NULL are false, except "<>".
      {"j = 1", "FALSE"},
      {"j <> 1", "TRUE"},
      {"j = NULL", "FALSE"},
      {"NULL = NULL", "FALSE"},
      {"NULL <> NULL", "TRUE"},
      {"j < 1 OR j > 1 OR j = 1", "FALSE"},
      {"j <> j", "TRUE"},
      // IN lists.
      {"i IN (1, NULL)", "FALSE"},
      {"i IN (5, NULL)", "TRUE"},
      {"i NOT IN (1, NULL)", "TRUE"},
      {"i IN (1 5 7)", "TRUE"},
      {"j IN (1, 2)", "NULL"},
      {"j NOT IN (1, 2)", "NULL"},
      {"s IN ('ABC')", "TRUE"},  // case-insensitive
      // BETWEEN compares case-insensitively.
      {"'abc' BETWEEN 'ABA' AND 'ABD'", "TRUE"},
      {"i BETWEEN 1 AND 5", "TRUE"},
      {"i NOT BETWEEN 1 AND 4", "TRUE"},
      {"i BETWEEN j AND 9", "NULL"},
      {"i NOT BETWEEN j AND 9", "NULL"},
      // LIKE.
      {"s LIKE 'a%'", "TRUE"},
      {"s LIKE 'A%'", "FALSE"},
      {"s NOT LIKE 'a_'", "TRUE"},
      {"t LIKE '%'", "NULL"},
      {"s LIKE t", "NULL"},
      {"w LIKE 'W_d%'", "TRUE"},
      // NOT, AND, OR over NULL (an IN over NULL is NULL).
      {"NOT j IN (1)", "NULL"},
      {"NOT i = 5", "FALSE"},
      {"j IN (1) AND TRUE", "NULL"},
      {"j IN (1) AND FALSE", "FALSE"},
      {"FALSE AND j IN (1)", "FALSE"},
      {"j IN (1) OR TRUE", "TRUE"},
      {"j IN (1) OR FALSE", "NULL"},
      {"j IN (1) OR j IN (2)", "NULL"},
      {"nb = TRUE", "FALSE"},
      // IS tests.
      {"j IS NULL", "TRUE"},
      {"i IS NOT NULL", "TRUE"},
      {"i = 5 IS TRUE", "TRUE"},
      {"i = 5 IS NOT TRUE", "FALSE"},
      {"i = 5 IS FALSE", "FALSE"},
      {"j IN (1) IS UNKNOWN", "TRUE"},
      {"j IN (1) IS NOT UNKNOWN", "FALSE"},
      // Evaluation stops at the first deciding operand.
      {"FALSE AND (1 / 0 = 1)", "FALSE"},
      {"TRUE OR (1 / 0 = 1)", "TRUE"},
      {"ISNULL(j)", "TRUE"},
      {"ISNULL(j, 0) = 0", "TRUE"},
      {"ISNULL(i, 0) + 1 = 6", "TRUE"},
  };
  // Beyond the NULL rules, an absent value against an IN list holding NULL gives FALSE rather than
  // NULL, an IN list may omit commas, text IN ignores case, and ISNULL with one argument tests for
  // NULL while with two it replaces it.
  for (const Case& c : cases) EXPECT_EQ(Condition(c.sql), c.expected) << c.sql;
}

TEST_F(ExprEval, NullResultIsFalseUnlessAllowed) {
  TQuandraExpression e;
  e.Cursor = &table;
  ParseCondition(e, "j IN (1, 2)");
  // The same unknown result reads as a NULL value through Evaluate(true) and as false through
  // EvaluateBoolean.
  EXPECT_TRUE(e.Evaluate(true)->IsNull());
  EXPECT_FALSE(e.EvaluateBoolean());
  TQuandraExpression empty;
  // An expression with no tree returns no value, and asking it for a boolean raises.
  EXPECT_EQ(empty.Evaluate(false), nullptr);
  EXPECT_EQ(ErrorCode([&] { empty.EvaluateBoolean(); }), 30110);
}

TEST_F(ExprEval, WideConstantAgainstNarrowColumn) {
  // A wide constant takes the narrow type only when nothing is lost; a text
  // with a lone surrogate stays wide and compares as wide.
  FakeParams params;
  params.Set("exact", DT::WideVarchar, "abc");
  TQuandraExpression e;
  e.Cursor = &table;
  e.Params = &params;
  ParseCondition(e, "s = :exact");
  auto* constant = dynamic_cast<TQuandraExprNodeConst*>(e.Root->Child(1));
  ASSERT_NE(constant, nullptr);
  // The wide parameter "abc" converts without loss, so after parsing the constant is narrow.
  EXPECT_EQ(constant->Value.DataType(), DT::Varchar);
  EXPECT_TRUE(e.EvaluateBoolean());

  TQuandraExpression w;
  w.Cursor = &table;
  TQuandraVariant surrogate(DT::WideVarchar);
  surrogate.SetAsWideString(std::u16string(u"ab") + char16_t(0xD800));
  // Built by hand rather than parsed, so Prepare is called directly before the constant's type is
  // checked.
  w.Root = std::make_unique<TQuandraExprNodeComparison>(
      QuandraOp::Equal, false, false, true, std::make_unique<TQuandraExprNodeField>(&table, "", "s"),
      std::make_unique<TQuandraExprNodeConst>(surrogate));
  w.Root->Prepare();
  EXPECT_EQ(static_cast<TQuandraExprNodeConst*>(w.Root->Child(1))->Value.DataType(), DT::WideVarchar);
  EXPECT_FALSE(w.EvaluateBoolean());
}

TEST_F(ExprEval, FieldReadsNullWhenItsNullBitIsSet) {
  TQuandraExpression e;
  e.Cursor = &table;
  ParseCondition(e, "i = 5");
  EXPECT_TRUE(e.EvaluateBoolean());
  const int readsBefore = table.reads;
  // Marks i in row 0 as NULL.
  table.MarkNull(0, 0);
  EXPECT_FALSE(e.EvaluateBoolean());
  EXPECT_EQ(table.reads, readsBefore);  // the data is not even read
}

TEST_F(ExprEval, FieldBindingErrors) {
  TQuandraExprNodeField field(nullptr, "", "i");
  // Unbound, reading the value and asking the type each raise, as does binding to no cursor;
  // binding to the table succeeds and then gives the column's type.
  EXPECT_EQ(ErrorCode([&] { field.GetValue(); }), 30196);
  EXPECT_EQ(ErrorCode([&] { field.GetDataType(); }), 30284);
  EXPECT_EQ(ErrorCode([&] { field.BindToCursor(nullptr); }), 30202);
  EXPECT_EQ(ErrorCode([&] { field.BindToCursor(&table); }), 0);
  EXPECT_EQ(field.GetDataType(), FT::Integer);
  TQuandraExprNodeField missing(nullptr, "x", "nope");
  FakeOperator op(std::vector<FakeOperator::Column>{{"x", "a"}});
  // A qualified name the operator lacks raises the same code as the ambiguous name further down.
  EXPECT_EQ(ErrorCode([&] { missing.BindToOperator(&op); }), 30197);
}

TEST_F(ExprEval, ProjectedNamesBindToTheirTableColumn) {
  table.AddProjection("alias", "s");
  // The projected name alias reads column s.
  EXPECT_EQ(Condition("alias = 'abc'"), "TRUE");
}

TEST_F(ExprEval, BoundToAnOperatorReadsItsCurrentRow) {
  FakeOperator op(std::vector<FakeOperator::Column>{{"t1", "a", FT::Integer}, {"t2", "a", FT::Integer}, {"t2", "s", FT::Varchar, 10}});
  // Values are set by column position: t1.a = 1, t2.a = 2, t2.s = x.
  op.SetValue(0, "1");
  op.SetValue(1, "2");
  op.SetValue(2, "x");
  TQuandraExpression e;
  ParseCondition(e, "t2.a = t1.a + 1 AND s = 'x'");
  e.BindToOperator(&op);
  EXPECT_TRUE(e.EvaluateBoolean());
  // The bound expression reads the operator's current values on each evaluation, so t2.a = 3
  // against 1 + 1 turns it false.
  op.SetValue(1, "3");
  EXPECT_FALSE(e.EvaluateBoolean());
  // An unqualified name that two columns carry binds to neither.
  TQuandraExpression ambiguous;
  ParseCondition(ambiguous, "a = 1");
  EXPECT_EQ(ErrorCode([&] { ambiguous.BindToOperator(&op); }), 30197);
}

TEST_F(ExprEval, ResultTypes) {
  auto type = [&](std::string_view sql) {
    TQuandraExpression e;
    e.Cursor = &table;
    auto lexer = Lex(sql);
    e.ParseValue(*lexer);
    return e.GetDataType();
  };
  // The literal 1 is 64-bit, so i + 1 is LargeInt, while casting it to INTEGER keeps the sum
  // Integer; a bare NULL is typed Integer.
  EXPECT_EQ(type("i + 1"), FT::LargeInt);
  EXPECT_EQ(type("i + d"), FT::Double);
  EXPECT_EQ(type("CAST(1 AS INTEGER) + i"), FT::Integer);
  EXPECT_EQ(type("s || 1"), FT::Varchar);
  EXPECT_EQ(type("1 || 2"), FT::Varchar);
  EXPECT_EQ(type("w || s"), FT::WideVarchar);
  EXPECT_EQ(type("NULL"), FT::Integer);
  EXPECT_EQ(type("CAST(NULL AS DATE)"), FT::Date);
  // Comparisons keep the common type of their operands.
  TQuandraExpression e;
  e.Cursor = &table;
  ParseCondition(e, "i = d");
  EXPECT_EQ(e.GetDataType(), FT::Double);
}
