/*
 * Tests how subqueries inside an expression are parsed, typed, run and freed, using a fake table
 * cursor and a fake query service that counts opened and still-live queries. The fixture wires one
 * table, canned query results keyed by their SQL text, and a parameter list into every parsed
 * expression. Each test checks results together with services.opens and services.live to pin down
 * when a subquery runs and when it is released. Scalar and EXISTS subqueries are expected to run
 * once and let go of their query, while IN keeps its query open until its expression is destroyed.
 */
#include <gtest/gtest.h>

#include "tests/engine/sql/ExprFakes.h"

using namespace exprtest;
using FT = TQuandraFieldType;
using DT = TQuandraDataType;

namespace {

class ExprSubquery : public ::testing::Test {
 protected:
  // Row 0 holds a = 2 and row 1 holds a NULL a; the cursor starts on row 0, which is the row that
  // tests evaluate when they never set a record buffer.
  ExprSubquery() : table({{"a", FT::Integer}, {"s", FT::Varchar, 10}}) {
    table.AddRow({"2", "x"});
    table.AddRow({Null, "y"});
    table.SetCurrent(0);
    // Each canned result is field type, size and rows. The Varchar size 30 is what the size test
    // reads back, and the n query's trailing NULL is what makes IN results unknown.
    services.results["SELECT name FROM t"] = {FT::Varchar, 30, {"first"}};
    services.results["SELECT n FROM t"] = {FT::Integer, 0, {"1", "2", Null}};
    services.results["SELECT n FROM empty"] = {FT::Integer, 0, {}};
  }

  // Builds an expression bound to the fixture's cursor, services and parameters, with database
  // "DB", session "S1" and the in-memory flag set; the context test checks that these reach the
  // subquery. With condition false a plain value is parsed, which a scalar subquery standing alone
  // needs.
  std::unique_ptr<TQuandraExpression> Parse(std::string_view sql, bool condition = true) {
    auto e = std::make_unique<TQuandraExpression>();
    e->Cursor = &table;
    e->Services = &services;
    e->Params = &params;
    e->DatabaseName = "DB";
    e->SessionName = "S1";
    e->InMemory = true;
    auto lexer = Lex(sql, &params);
    if (condition)
      e->ParseSearchCondition(*lexer);
    else
      e->ParseValue(*lexer);
    return e;
  }

  FakeTable table;
  FakeServices services;
  FakeParams params;
};

}  // namespace

TEST_F(ExprSubquery, ScalarHasTheTypeAndSizeOfItsFirstColumn) {
  // Concatenation adds the one-character literal to the subquery's size: 30 + 1 = 31.
  auto e = Parse("(SELECT name FROM t) || '!'", false);
  EXPECT_EQ(e->GetDataType(), FT::Varchar);
  EXPECT_EQ(e->GetDataSize(), 31);
  auto scalar = Parse("(SELECT name FROM t)", false);
  EXPECT_EQ(scalar->GetDataSize(), 30);
  EXPECT_EQ(Render(e->Evaluate(true)), "first!");
  // Run once; later evaluations reuse the value, and the query is gone.
  EXPECT_EQ(Render(e->Evaluate(true)), "first!");
  // Two evaluations but one open: the first run's value is reused.
  EXPECT_EQ(services.opens, 1);
  EXPECT_EQ(e->GetDataType(), FT::Varchar);
  // e's query is already gone after its run; once the unevaluated scalar is destroyed, no query
  // remains live at all.
  scalar.reset();
  EXPECT_EQ(services.live, 0);
}

TEST_F(ExprSubquery, ScalarWithoutExactlyOneRowFails) {
  auto none = Parse("a = (SELECT n FROM empty)");
  // Row 0 has a = 2. The empty query and the three-row query raise different codes, so no row and
  // too many rows can be told apart.
  EXPECT_EQ(ErrorCode([&] { none->Evaluate(true); }), 10848);
  auto many = Parse("a = (SELECT n FROM t)");
  EXPECT_EQ(ErrorCode([&] { many->Evaluate(true); }), 10849);
  // The failed queries were freed at once.
  EXPECT_EQ(services.live, 0);
}

TEST_F(ExprSubquery, InLocatesTheOperandAndStaysOpen) {
  // Row 2 adds a = 7, which is not among the subquery's 1, 2 and NULL.
  table.AddRow({"7", "z"});
  auto in = Parse("a IN (SELECT n FROM t)");
  auto notIn = Parse("a NOT IN (SELECT n FROM t)");
  // Row 0's a = 2 is found among 1, 2 and NULL.
  EXPECT_TRUE(in->EvaluateBoolean());
  EXPECT_FALSE(notIn->EvaluateBoolean());
  // A NULL operand, or no match where the subquery yields a NULL, is unknown.
  for (int row : {1, 2}) {
    in->SetRecordBuffer(table.RowBuffer(row));
    notIn->SetRecordBuffer(table.RowBuffer(row));
    EXPECT_TRUE(in->Evaluate(true)->IsNull()) << row;
    EXPECT_TRUE(notIn->Evaluate(true)->IsNull()) << row;
  }
  // Each IN opened its query once for all three rows, and both queries stay live until their
  // expressions are destroyed.
  EXPECT_EQ(services.opens, 2);
  EXPECT_EQ(services.live, 2);
  in.reset();
  notIn.reset();
  EXPECT_EQ(services.live, 0);
}

TEST_F(ExprSubquery, InOverNoRowsIsFalseEvenForNull) {
  auto in = Parse("a IN (SELECT n FROM empty)");
  auto notIn = Parse("a NOT IN (SELECT n FROM empty)");
  // With no rows, IN is a definite false and NOT IN is true, both for row 0's 2 and for row 1's
  // NULL operand.
  for (int row : {0, 1}) {
    in->SetRecordBuffer(table.RowBuffer(row));
    notIn->SetRecordBuffer(table.RowBuffer(row));
    EXPECT_FALSE(in->Evaluate(true)->IsNull()) << row;
    EXPECT_FALSE(in->EvaluateBoolean()) << row;
    EXPECT_TRUE(notIn->EvaluateBoolean()) << row;
  }
}

TEST_F(ExprSubquery, InWithoutOperandFails) {
  // Built directly with a null operand; construction succeeds and only GetValue raises.
  TQuandraExprNodeSubQueryIN node("SELECT n FROM t", false, TQuandraExprNodeContext{{}, &services}, nullptr);
  EXPECT_EQ(ErrorCode([&] { node.GetValue(); }), 10850);
}

TEST_F(ExprSubquery, ExistsIsEvaluatedOnce) {
  auto exists = Parse("EXISTS (SELECT n FROM t) AND NOT EXISTS (SELECT n FROM empty)");
  EXPECT_TRUE(exists->EvaluateBoolean());
  EXPECT_TRUE(exists->EvaluateBoolean());
  // One open per EXISTS across both evaluations and none left live: each result is cached and its
  // query released.
  EXPECT_EQ(services.opens, 2);
  EXPECT_EQ(services.live, 0);
  auto notExists = Parse("NOT EXISTS (SELECT n FROM t)");
  EXPECT_FALSE(notExists->EvaluateBoolean());
}

TEST_F(ExprSubquery, QueriesGetTheExpressionsDatabaseAndParameters) {
  params.Set("p", DT::Integer, "2");
  // The subquery text reaches the service with the parameter written as :[p], so the canned result
  // is keyed by that form.
  services.results["SELECT n FROM t WHERE n = :[p]"] = {FT::Integer, 0, {"2"}};
  auto e = Parse("a = (SELECT n FROM t WHERE n = :p)");
  EXPECT_TRUE(e->EvaluateBoolean());
  // lastContext is the context of the most recent open; it carries the expression's database,
  // session and in-memory flag, and the very same parameter list object.
  EXPECT_EQ(services.lastContext.DatabaseName, "DB");
  EXPECT_EQ(services.lastContext.SessionName, "S1");
  EXPECT_TRUE(services.lastContext.InMemory);
  EXPECT_EQ(services.lastContext.Params, &params);
}

TEST_F(ExprSubquery, WithoutServicesASubqueryFails) {
  // A bare expression with no services; parsing succeeds, and the subquery fails only when it is
  // evaluated.
  TQuandraExpression e;
  e.Services = nullptr;
  ParseCondition(e, "1 = (SELECT n FROM t)");
  EXPECT_EQ(ErrorCode([&] { e.Evaluate(true); }), 10851);
}
