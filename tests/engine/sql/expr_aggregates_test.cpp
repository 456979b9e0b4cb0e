/*
 * Checks aggregate expressions end to end: each text is parsed against a fake table,
 * StartAggregation clears its running state, SetRecordBuffer points it at one row's buffer and
 * Accumulate folds that row in, and Evaluate(true) yields the group's result, which Render turns
 * into text. The tests cover empty and all-NULL input, DISTINCT, 64-bit sums and float averages,
 * result types, case in MIN and MAX, errors for text sums, group restarts, and the HasAggregate
 * and IsCountAll flags.
 */
#include <gtest/gtest.h>

#include "tests/engine/sql/ExprFakes.h"

using namespace exprtest;
using FT = TQuandraFieldType;
using DT = TQuandraDataType;

namespace {

// Accumulates each of the select-list texts over the table's rows, as the
// group-by operator does, and renders the results.
std::vector<std::string> Aggregate(FakeTable& table, const std::vector<std::string>& sql) {
  std::vector<std::unique_ptr<TQuandraExpression>> items;
  for (const std::string& s : sql) {
    auto e = std::make_unique<TQuandraExpression>();
    e->Cursor = &table;
    auto lexer = Lex(s);
    e->ParseValue(*lexer);
    EXPECT_TRUE(e->HasAggregate()) << s;
    // Must come before the first Accumulate; StartAggregationBeginsANewGroup shows it also drops a
    // previous group's state.
    e->StartAggregation();
    items.push_back(std::move(e));
  }
  // Rows form the outer loop, so every expression takes row r before any takes row r+1.
  for (int r = 0; r < table.RowCount(); ++r)
    for (auto& e : items) {
      e->SetRecordBuffer(table.RowBuffer(r));
      e->Accumulate();
    }
  std::vector<std::string> out;
  // With true, a NULL result comes back as a NULL value, which renders as "NULL".
  for (auto& e : items) out.push_back(Render(e->Evaluate(true)));
  return out;
}

const std::vector<std::string> kAll = {"COUNT(*)", "COUNT(x)", "SUM(x)", "AVG(x)", "MIN(x)", "MAX(x)"};

}  // namespace

TEST(ExprAggregates, OverNoRowsAndOverNullsOnly) {
  FakeTable empty({{"x", FT::Integer}});
  // With no rows the two counts give 0 and the other four give NULL.
  EXPECT_EQ(Aggregate(empty, kAll), (std::vector<std::string>{"0", "0", "NULL", "NULL", "NULL", "NULL"}));
  FakeTable nulls({{"x", FT::Integer}});
  nulls.AddRow({Null});
  nulls.AddRow({Null});
  // COUNT(*) counts the two NULL rows; COUNT(x) and the rest see no value at all.
  EXPECT_EQ(Aggregate(nulls, kAll), (std::vector<std::string>{"2", "0", "NULL", "NULL", "NULL", "NULL"}));
}

TEST(ExprAggregates, CountSumAvgMinMax) {
  FakeTable table({{"x", FT::Integer}});
  for (Cell c : {Cell("1"), Cell("1"), Cell(Null), Cell("2"), Cell("-3")}) table.AddRow({c});
  // Rows 1, 1, NULL, 2, -3: four values, sum 1+1+2-3 = 1, average 1/4 = 0.25, minimum -3, maximum
  // 2.
  EXPECT_EQ(Aggregate(table, kAll), (std::vector<std::string>{"5", "4", "1", "0.25", "-3", "2"}));
  // The distinct values 1, 2 and -3 sum to 0, count 3 and average 0; the last text mixes
  // aggregates into arithmetic, 1*2 + 5 = 7.
  EXPECT_EQ(Aggregate(table, {"SUM(DISTINCT x)", "COUNT(DISTINCT x)", "AVG(DISTINCT x)", "SUM(x) * 2 + COUNT(*)"}),
            (std::vector<std::string>{"0", "3", "0", "7"}));
}

TEST(ExprAggregates, DistinctCountsEachValueOnce) {
  FakeTable table({{"x", FT::Integer}, {"s", FT::Varchar, 5}});
  table.AddRow({"1", "a"});
  table.AddRow({"1", "A"});
  table.AddRow({"2", "a"});
  // DISTINCT stands inside or before the parenthesis; texts differ by case.
  EXPECT_EQ(Aggregate(table, {"SUM(DISTINCT x)", "COUNT(DISTINCT x)", "COUNT(DISTINCT s)", "COUNT DISTINCT (s)"}),
            (std::vector<std::string>{"3", "2", "2", "2"}));
}

// 2147483647 + 1 + 2 = 2147483650 sums past the 32-bit range and AVG divides it by 3; the NULL row
// is skipped, so AVG(d) is 0.75 / 2; two cardinal maxima sum to 8589934590.
TEST(ExprAggregates, IntegerSumsUseSixtyFourBitsAndAverageDividesAsFloat) {
  FakeTable table({{"x", FT::Integer}, {"d", FT::Double}, {"c", FT::Cardinal}});
  table.AddRow({"2147483647", "0.5", "4294967295"});
  table.AddRow({"1", "0.25", "4294967295"});
  table.AddRow({"2", Null, Null});
  EXPECT_EQ(Aggregate(table, {"SUM(x)", "AVG(x)", "SUM(d)", "AVG(d)", "SUM(c)"}),
            (std::vector<std::string>{"2147483650", "715827883.333333", "0.75", "0.375", "8589934590"}));
  FakeTable two({{"x", FT::Integer}});
  two.AddRow({"1"});
  two.AddRow({"2"});
  // 1.5 rather than 1 shows the average is not an integer division.
  EXPECT_EQ(Aggregate(two, {"AVG(x)"}), (std::vector<std::string>{"1.5"}));
}

// Types come from parsing alone, with no rows: integer sums widen to LargeInt, averages are
// Double, counts are Integer whatever they count, and MIN and MAX keep the column's type and size.
TEST(ExprAggregates, ResultTypes) {
  FakeTable table({{"x", FT::Integer}, {"d", FT::Double}, {"s", FT::Varchar, 7}, {"m", FT::Currency}});
  auto type = [&](const char* sql) {
    TQuandraExpression e;
    e.Cursor = &table;
    auto lexer = Lex(sql);
    e.ParseValue(*lexer);
    return std::make_pair(e.GetDataType(), e.GetDataSize());
  };
  EXPECT_EQ(type("SUM(x)"), std::make_pair(FT::LargeInt, 0));
  EXPECT_EQ(type("SUM(d)"), std::make_pair(FT::Double, 0));
  EXPECT_EQ(type("SUM(m)"), std::make_pair(FT::Currency, 0));
  EXPECT_EQ(type("AVG(x)"), std::make_pair(FT::Double, 0));
  EXPECT_EQ(type("COUNT(s)"), std::make_pair(FT::Integer, 0));
  EXPECT_EQ(type("COUNT(*)"), std::make_pair(FT::Integer, 0));
  EXPECT_EQ(type("MIN(s)"), std::make_pair(FT::Varchar, 7));
  EXPECT_EQ(type("MAX(x)"), std::make_pair(FT::Integer, 0));
}

// Ignoring case the lowest values are A and a and the highest b and B; the expected picks are a
// and B, and the NULL row takes no part.
TEST(ExprAggregates, MinAndMaxIgnoreCase) {
  FakeTable table({{"s", FT::Varchar, 5}});
  table.AddRow({"b"});
  table.AddRow({"A"});
  table.AddRow({Null});
  table.AddRow({"a"});
  table.AddRow({"B"});
  // Texts equal but for case are told apart by their case, whichever came first.
  EXPECT_EQ(Aggregate(table, {"MIN(s)", "MAX(s)"}), (std::vector<std::string>{"a", "B"}));
}

TEST(ExprAggregates, SumAndAvgOfTextRaiseAtTheFirstValue) {
  FakeTable table({{"s", FT::Varchar, 5}});
  table.AddRow({Null});
  // A text column holding only NULL sums to NULL without raising.
  EXPECT_EQ(Aggregate(table, {"SUM(s)"}), (std::vector<std::string>{"NULL"}));
  table.AddRow({"1"});
  EXPECT_EQ(ErrorCode([&] { Aggregate(table, {"SUM(s)"}); }), 30132);
  EXPECT_EQ(ErrorCode([&] { Aggregate(table, {"AVG(s)"}); }), 30133);
}

// Both rows hold 4, so each group gives 1 * 100 + (4 + 4) = 108; had the second start kept the
// first group's state, the sum would be 16 and the result 116.
TEST(ExprAggregates, StartAggregationBeginsANewGroup) {
  FakeTable table({{"x", FT::Integer}});
  table.AddRow({"4"});
  table.AddRow({"4"});
  TQuandraExpression e;
  e.Cursor = &table;
  auto lexer = Lex("COUNT(DISTINCT x) * 100 + SUM(x)");
  e.ParseValue(*lexer);
  for (int group = 0; group < 2; ++group) {
    e.StartAggregation();
    for (int r = 0; r < 2; ++r) {
      e.SetRecordBuffer(table.RowBuffer(r));
      e.Accumulate();
    }
    EXPECT_EQ(Render(e.Evaluate(true)), "108") << group;
  }
}

TEST(ExprAggregates, Flags) {
  auto parse = [](const char* sql) {
    auto e = std::make_unique<TQuandraExpression>();
    auto lexer = Lex(sql);
    e->ParseValue(*lexer);
    return e;
  };
  // COUNT(*) is found inside a larger expression, and an aggregate nested in a function call still
  // counts; an expression never parsed has neither and an Unknown type.
  EXPECT_TRUE(parse("COUNT(*) + 1")->IsCountAll());
  EXPECT_FALSE(parse("COUNT(a)")->IsCountAll());
  EXPECT_TRUE(parse("UPPER(MIN(a))")->HasAggregate());
  EXPECT_FALSE(parse("UPPER(a)")->HasAggregate());
  TQuandraExpression empty;
  EXPECT_FALSE(empty.HasAggregate());
  EXPECT_EQ(empty.GetDataType(), FT::Unknown);
}
