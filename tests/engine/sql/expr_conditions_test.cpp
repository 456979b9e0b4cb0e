/*
 * Tests how condition expressions are built and split. Key and locate builders turn a current row
 * or given values into AND-ed equalities; push-down hands each conjunct to the lowest join
 * operator allowed to evaluate it and leaves the rest; ExtractJoinConditions and
 * ExtractScanConditions pull out equi-join column pairs and index search conditions. Most cases
 * compare Describe output, or compare the rows a record-by-record test selects with those an index
 * search plus the remaining expression selects. Each scan extraction is followed by
 * RestoreConditions, which puts the taken comparisons back so the expression can be extracted
 * again.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/common/QuandraConvert.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"
#include "tests/engine/sql/ExprFakes.h"

using namespace exprtest;
using FT = TQuandraFieldType;
using DT = TQuandraDataType;

// ---- key conditions ----

namespace {

class KeyConditions : public ::testing::Test {
 protected:
  // Parent rows by position: 0 (3,x), 1 (3,y), 2 (4,x), 3 (3,NULL). The index names its columns in
  // upper case while the tables use lower case, and the key lists the child columns in index
  // column order.
  KeyConditions()
      : parent({{"id", FT::Integer}, {"code", FT::Varchar, 5}}),
        child({{"pid", FT::Integer}, {"pcode", FT::Varchar, 5}, {"other", FT::Integer}}) {
    parent.AddRow({"3", "x"});
    parent.AddRow({"3", "y"});
    parent.AddRow({"4", "x"});
    parent.AddRow({"3", Null});
    index.ID = 7;
    index.Columns = {{"ID"}, {"CODE"}};
    key.ColumnNames = {"pid", "pcode"};
    key.ColumnIDs = {100, 101};  // the fake's object IDs
  }

  // The rows of T for which E holds.
  static std::string Matches(TQuandraExpression& e, FakeTable& t) {
    // Concatenates the positions of matching rows, so "013" means rows 0, 1 and 3.
    std::string out;
    for (int r = 0; r < t.RowCount(); ++r) {
      e.SetRecordBuffer(t.RowBuffer(r));
      if (e.EvaluateBoolean()) out += std::to_string(r);
    }
    return out;
  }

  FakeTable parent, child;
  TQuandraExprIndex index;
  TQuandraExprForeignKey key;
};

}  // namespace

// Each child row is made current in turn and NULL key parts are left out: (3, NULL) compares ID
// alone and finds parent rows 0, 1 and 3, while (NULL, x) finds rows 0 and 2. The expected trees
// differ in shape, row 2's single equality sitting in an AND and row 3's standing bare.
TEST_F(KeyConditions, ParentKeyFromTheChildRow) {
  child.AddRow({"3", "x", "0"});
  child.AddRow({Null, Null, "0"});
  child.AddRow({"3", Null, "0"});
  child.AddRow({Null, "x", "0"});
  struct Case {
    int row;
    const char* tree;
    const char* matches;
  } cases[] = {
      {0, "AND(=(ID,3),=(CODE,'x'))", "0"},
      {1, "-", ""},  // all NULL: no comparison, the expression stays empty
      {2, "AND(=(ID,3))", "013"},
      {3, "=(CODE,'x')", "02"},
  };
  for (const Case& c : cases) {
    child.SetCurrent(c.row);
    TQuandraExpression e;
    e.BuildParentKeyCondition(&parent, &child, index, key);
    EXPECT_EQ(Describe(e.Root.get()), c.tree) << c.row;
    // Under the default match type no comparison treats NULL raw.
    EXPECT_FALSE(e.RawNullCompare);
    // An empty expression has no root to evaluate, so the all-NULL row checks only its shape.
    if (!e.IsEmpty()) {
      EXPECT_EQ(Matches(e, parent), c.matches) << c.row;
    }
  }
}

TEST_F(KeyConditions, ChildKeyFromTheParentRow) {
  child.AddRow({"3", "x", "0"});
  child.AddRow({"3", Null, "0"});
  child.AddRow({"4", "x", "0"});
  parent.SetCurrent(3);  // (3, NULL)
  TQuandraExpression simple;
  simple.BuildChildKeyCondition(&child, &parent, index, key);
  EXPECT_EQ(Describe(simple.Root.get()), "AND(=(pid,3))");
  // With the NULL code left out, child rows 0 and 1 share pid 3 and both match.
  EXPECT_EQ(Matches(simple, child), "01");
  // Under MATCH PARTIAL a NULL takes part, and compares raw: nothing matches.
  key.MatchType = TQuandraConstraintDefForeignKeyAction::kMatchPartial;
  TQuandraExpression partial;
  partial.BuildChildKeyCondition(&child, &parent, index, key);
  EXPECT_TRUE(partial.RawNullCompare);
  EXPECT_EQ(Describe(partial.Root.get()), "AND(=(pid,3),=(pcode,NULL))");
  EXPECT_EQ(Matches(partial, child), "");
}

TEST_F(KeyConditions, LocateCondition) {
  TQuandraExpression e;
  // One value for two column names raises; the second call shows the list is split at ';' with the
  // blanks around names ignored.
  EXPECT_EQ(ErrorCode([&] {
              e.BuildLocateCondition(&parent, "id;code", classlib::Variant::FromInteger(3), false, false);
            }),
            30112);
  e.BuildLocateCondition(&parent, " id ; code ",
                         {classlib::Variant::FromInteger(3), classlib::Variant::FromString("x")}, false, false);
  EXPECT_EQ(Describe(e.Root.get()), "AND(=(ID,3),=(CODE,'x'))");
  EXPECT_EQ(Matches(e, parent), "0");
  // A NULL value finds the rows whose column is NULL.
  e.BuildLocateCondition(&parent, "code", classlib::Variant::Null(), false, false);
  // Each build replaces the previous condition: only row 3 matches now, not the rows of the
  // earlier id and code pair.
  EXPECT_EQ(Matches(e, parent), "3");
  // Case and prefix as asked.
  e.BuildLocateCondition(&parent, "code", classlib::Variant::FromString("X"), true, false);
  // With the fourth argument true, 'X' matches the lower-case x of rows 0 and 2.
  EXPECT_EQ(Matches(e, parent), "02");
  parent.AddRow({"5", "xyz"});
  e.BuildLocateCondition(&parent, "code", classlib::Variant::FromString("xy"), false, true);
  // With the fifth argument true the value matches as a prefix, so 'xy' finds only the added row
  // 4, "xyz".
  EXPECT_EQ(Matches(e, parent), "4");
}

// The first condition becomes the root alone; the second wraps both in AND, and a third joins that
// same AND instead of nesting a new one.
TEST(Conditions, AddCondition) {
  TQuandraExpression e;
  e.AddCondition(new TQuandraExprNodeConst());
  EXPECT_EQ(Describe(e.Root.get()), "NULL");
  e.AddCondition(new TQuandraExprNodeConst());
  EXPECT_EQ(Describe(e.Root.get()), "AND(NULL,NULL)");
  e.AddCondition(new TQuandraExprNodeConst());
  EXPECT_EQ(Describe(e.Root.get()), "AND(NULL,NULL,NULL)");
}

// ---- push-down ----

namespace {

class PushDown : public ::testing::Test {
 protected:
  // The left operator carries t1.a and t1.x, the right one t2.b and t2.y.
  PushDown()
      : left(std::vector<FakeOperator::Column>{{"t1", "a"}, {"t1", "x"}}),
        right(std::vector<FakeOperator::Column>{{"t2", "b"}, {"t2", "y"}}) {}

  // Builds a join of the given kind over the two fixture operators, places the condition, and
  // reports each filter as "L: R: J: rest:", with "-" for no filter or an empty remainder; on
  // picks the ON placement and thisOnly is passed to PushDownCondition.
  std::string Place(TQuandraExprJoinKind kind, const char* where, bool on = false, bool thisOnly = false) {
    FakeOperator join(kind, &left, &right);
    TQuandraExpression e;
    ParseCondition(e, where);
    if (on)
      e.PushDownOnCondition(&join);
    else
      e.PushDownCondition(&join, thisOnly);
    auto filter = [](FakeOperator& op) { return op.filter ? Describe(op.filter->Root.get()) : std::string("-"); };
    std::string out = "L:" + filter(left) + " R:" + filter(right) + " J:" + filter(join) +
                      " rest:" + Describe(e.Root.get());
    // left and right outlive each call, so their filters are cleared for the next one; the join is
    // local.
    left.filter.reset();
    right.filter.reset();
    return out;
  }

  FakeOperator left, right;
};

}  // namespace

TEST_F(PushDown, WhereConditionsGoAsDeepAsTheJoinAllows) {
  const char* where = "t1.a = 1 AND t2.b = 2 AND t1.x = t2.y AND t1.a > 0";
  using K = TQuandraExprJoinKind;
  // Under inner and cross joins each single-table conjunct goes to its own side in source order,
  // and the two-table one goes to the join.
  EXPECT_EQ(Place(K::Inner, where), "L:AND(=(t1.a,1),>(t1.a,0)) R:=(t2.b,2) J:=(t1.x,t2.y) rest:-");
  EXPECT_EQ(Place(K::Cross, where), "L:AND(=(t1.a,1),>(t1.a,0)) R:=(t2.b,2) J:=(t1.x,t2.y) rest:-");
  // The right table of a left outer join keeps its conditions above the join.
  EXPECT_EQ(Place(K::LeftOuter, where), "L:AND(=(t1.a,1),>(t1.a,0)) R:- J:AND(=(t2.b,2),=(t1.x,t2.y)) rest:-");
  // The mirror of the left outer case: t1's conjuncts stay at the join and only t2's reach the
  // right side; under a full outer join nothing goes below the join.
  EXPECT_EQ(Place(K::RightOuter, where), "L:- R:=(t2.b,2) J:AND(=(t1.a,1),=(t1.x,t2.y),>(t1.a,0)) rest:-");
  EXPECT_EQ(Place(K::FullOuter, where), "L:- R:- J:AND(=(t1.a,1),=(t2.b,2),=(t1.x,t2.y),>(t1.a,0)) rest:-");
  // With thisOnly set, every conjunct stops at the join's own filter.
  EXPECT_EQ(Place(K::Inner, where, false, true), "L:- R:- J:AND(=(t1.a,1),=(t2.b,2),=(t1.x,t2.y),>(t1.a,0)) rest:-");
  // A conjunct no operator can evaluate stays.
  EXPECT_EQ(Place(K::Inner, "t1.a = 1 AND t3.z = 1"), "L:=(t1.a,1) R:- J:- rest:AND(=(t3.z,1))");
}

// ON conjuncts reach only the null-supplying side; those on the preserved side and those using
// both tables stay in the remainder, not in the join filter. A full outer join takes nothing, and
// an inner join places them as a WHERE would.
TEST_F(PushDown, OuterJoinOnConditionsNeverFilterThePreservedSide) {
  const char* on = "t1.a = 1 AND t2.b = 2 AND t1.x > t2.y";
  using K = TQuandraExprJoinKind;
  EXPECT_EQ(Place(K::LeftOuter, on, true), "L:- R:=(t2.b,2) J:- rest:AND(=(t1.a,1),>(t1.x,t2.y))");
  EXPECT_EQ(Place(K::RightOuter, on, true), "L:=(t1.a,1) R:- J:- rest:AND(=(t2.b,2),>(t1.x,t2.y))");
  EXPECT_EQ(Place(K::FullOuter, on, true), "L:- R:- J:- rest:AND(=(t1.a,1),=(t2.b,2),>(t1.x,t2.y))");
  EXPECT_EQ(Place(K::Inner, on, true), "L:=(t1.a,1) R:=(t2.b,2) J:>(t1.x,t2.y) rest:-");
}

TEST_F(PushDown, AnExistingFilterKeepsItsConditions) {
  TQuandraExpression first;
  ParseCondition(first, "t1.x > 0");
  first.PushDownCondition(&left, false);
  TQuandraExpression second;
  ParseCondition(second, "t1.a = 1 AND t1.a < 5");
  second.PushDownCondition(&left, false);
  ASSERT_TRUE(left.filter);
  // A second push into the same operator appends its conjuncts after the ones already there, in
  // one flat AND.
  EXPECT_EQ(Describe(left.filter->Root.get()), "AND(>(t1.x,0),=(t1.a,1),<(t1.a,5))");
  // Pushing moves conjuncts out, so the source is left empty.
  EXPECT_TRUE(second.IsEmpty());
}

// The filter made for the operator copies CaseInsensitive, InMemory, DatabaseName and Services
// from the expression it came from.
TEST_F(PushDown, PushedFiltersKeepTheExpressionsSettings) {
  FakeServices services;
  TQuandraExpression e;
  e.CaseInsensitive = true;
  e.InMemory = true;
  e.DatabaseName = "D";
  e.Services = &services;
  ParseCondition(e, "t1.a = 1");
  e.PushDownCondition(&left, false);
  ASSERT_TRUE(left.filter);
  EXPECT_TRUE(left.filter->CaseInsensitive);
  EXPECT_TRUE(left.filter->InMemory);
  EXPECT_EQ(left.filter->DatabaseName, "D");
  EXPECT_EQ(left.filter->Services, &services);
}

TEST_F(PushDown, JoinConditionsAreTakenOut) {
  TQuandraExpression e;
  ParseCondition(e, "t1.x = t2.y AND t1.a = 1 AND t2.b = t1.a AND t1.a = t1.x");
  std::vector<TQuandraExprColumnName> first, second;
  // Two conjuncts compare a t1 column with a t2 column and are taken out; each pair is stored as
  // written, left operand in first and right in second, so t2.b = t1.a puts t2.b in first.
  EXPECT_EQ(e.ExtractJoinConditions(&left, &right, first, second), 2);
  EXPECT_EQ(first, (std::vector<TQuandraExprColumnName>{{"t1", "x"}, {"t2", "b"}}));
  EXPECT_EQ(second, (std::vector<TQuandraExprColumnName>{{"t2", "y"}, {"t1", "a"}}));
  // Conditions that touch only one operator stay behind.
  EXPECT_EQ(Describe(e.Root.get()), "AND(=(t1.a,1),=(t1.a,t1.x))");
  TQuandraExpression single;
  ParseCondition(single, "x = b");
  first.clear();
  second.clear();
  EXPECT_EQ(single.ExtractJoinConditions(&left, &right, first, second), 1);
  // With its only conjunct taken, the expression ends up empty rather than holding an empty AND.
  EXPECT_TRUE(single.IsEmpty());
}

TEST_F(PushDown, AmbiguousJoinColumnsRaise) {
  // dup also carries x and y. The first condition has the shared name left of the =, the second
  // right of it, and each expects its own code.
  FakeOperator dup(std::vector<FakeOperator::Column>{{"t3", "x"}, {"t3", "y"}});
  TQuandraExpression e;
  ParseCondition(e, "x = b");
  std::vector<TQuandraExprColumnName> first, second;
  EXPECT_EQ(ErrorCode([&] { e.ExtractJoinConditions(&left, &dup, first, second); }), 10404);
  TQuandraExpression f;
  ParseCondition(f, "b = y");
  EXPECT_EQ(ErrorCode([&] { f.ExtractJoinConditions(&right, &dup, first, second); }), 10405);
}

TEST(Conditions, SelectListAliasesResolveToTheirColumns) {
  TQuandraExpression e;
  ParseCondition(e, "total > 1 AND t.total < 9 AND expr = 2");
  // Each entry gives table, column, alias and a flag. total matches the alias TOTAL regardless of
  // case and becomes orders.amount; the qualified t.total is left alone, and expr, whose entry has
  // the flag set, stays as it is.
  e.ResolveSelectListAliases({{"orders", "amount", "TOTAL", false}, {"", "", "expr", true}});
  EXPECT_EQ(Describe(e.Root.get()), "AND(>(orders.amount,1),<(t.total,9),=(expr,2))");
}

// ---- index scan conditions ----

namespace {

class ScanConditions : public ::testing::Test {
 protected:
  ScanConditions() : table({{"a", FT::Integer}, {"s", FT::Varchar, 5}, {"d", FT::Double}, {"m", FT::Currency}}) {
    // Rows 0 to 7 by position: a = 3 holds in rows 2 and 7, row 6 has a NULL a and row 3 a NULL d
    // and m, so range tests also meet NULLs. Each index entry is an ID and its columns, a column
    // given by name, descending flag and case flag.
    const Cell as[] = {"1", "2", "3", "4", "5", "6", Null, "3"};
    const Cell ss[] = {"a", "b", "B", "ab", "abc", Null, "b", "abcde"};
    const Cell ds[] = {"1", "2", "2.5", Null, "-1", "0.5", "2", "2.25"};
    const Cell ms[] = {"1.5", "2", "3", Null, "1", "1.25", "2", "0"};
    for (int i = 0; i < 8; ++i) table.AddRow({as[i], ss[i], ds[i], ms[i]});
    indexes = {{1, {{"A"}}},
               {2, {{"s", true, false}}},  // descending
               {3, {{"d"}}},
               {4, {{"s", false, true}}},  // case-insensitive
               {5, {{"m"}}}};
  }

  // Linear search by ID; an unknown ID throws rather than yielding a default.
  const TQuandraExprIndex& Index(int32_t id) const {
    for (auto& i : indexes)
      if (i.ID == id) return i;
    throw std::runtime_error("no index");
  }

  // The record's key against the condition's key, in index order.
  bool KeyTest(int row, const TQuandraScanSearchCondition& c) const {
    // Only the index's first column is compared.
    const TQuandraExprIndexColumn& column = Index(c.IndexID).Columns[0];
    TQuandraExprColumn col;
    EXPECT_TRUE(table.FindColumn(column.Name, col));
    const TQuandraVariant& v = table.Value(row, col.Number);
    const TQuandraVariant& k = table.KeyValue(c.KeyBuffer, col.Number);
    int r = CompareValuesThreeWay({v.Data(), v.DataSize(), v.DataType(), v.IsNull()},
                                  {k.Data(), k.DataSize(), k.DataType(), k.IsNull()}, column.CaseInsensitive, -1);
    // Negating puts the result in index order: on the descending s index, row value "b" against
    // key "a" gives r > 0, which becomes r < 0, so a Less condition holds.
    if (column.Descending) r = -r;
    switch (c.Kind) {
      case TQuandraScanKind::Equal: return r == 0;
      case TQuandraScanKind::Less: return r < 0;
      case TQuandraScanKind::Greater: return r > 0;
      case TQuandraScanKind::LessOrEqual: return r <= 0;
      case TQuandraScanKind::GreaterOrEqual: return r >= 0;
      default: return false;
    }
  }

  // The rows the expression selects record by record.
  std::set<int> RowByRow(TQuandraExpression& e) {
    std::set<int> rows;
    for (int r = 0; r < table.RowCount(); ++r) {
      e.SetRecordBuffer(table.RowBuffer(r));
      // An empty expression selects every row.
      if (e.IsEmpty() || e.EvaluateBoolean()) rows.insert(r);
    }
    return rows;
  }

  // The rows a search through index conditions selects, the rest of the
  // expression tested per row; the conditions go back afterwards.
  std::set<int> Indexed(TQuandraExpression& e, int* taken = nullptr) {
    TQuandraScanSearchConditionArray conditions;
    TQuandraScanRestoreList pending;
    // Taken comparisons leave the expression, and each condition gets one entry in pending, as the
    // next check requires.
    e.ExtractScanConditions(indexes, conditions, pending);
    if (taken) *taken = conditions.Count();
    EXPECT_EQ(static_cast<int32_t>(pending.size()), conditions.Count());
    std::set<int> rows;
    for (int r = 0; r < table.RowCount(); ++r) {
      bool pass = true;
      // A row must pass every key condition before the rest of the expression is tested on it.
      for (int32_t i = 0; i < conditions.Count() && pass; ++i) pass = KeyTest(r, *conditions.Item(i));
      if (!pass) continue;
      e.SetRecordBuffer(table.RowBuffer(r));
      if (e.IsEmpty() || e.EvaluateBoolean()) rows.insert(r);
    }
    // Puts the comparisons back so the caller can compare conjuncts or extract again.
    TQuandraScanSearchConditionArray::RestoreConditions(pending);
    return rows;
  }

  FakeTable table;
  TQuandraExprIndexList indexes;
};

// Conjuncts as a set of descriptions, so a restore that reorders them still compares equal; a root
// that is not an AND counts as one conjunct.
std::set<std::string> ConjunctSet(const TQuandraExpression& e) {
  std::set<std::string> out;
  if (!e.Root) return out;
  if (e.Root->OpCode == QuandraOp::And)
    for (auto& c : e.Root->Children) out.insert(Describe(c.get()));
  else
    out.insert(Describe(e.Root.get()));
  return out;
}

}  // namespace

TEST_F(ScanConditions, IndexedSearchFindsTheSameRowsAsTheRowTest) {
  struct Case {
    const char* sql;
    int taken;  // scan conditions built
  } cases[] = {
      {"a = 3", 1},
      {"a > 3", 1},
      {"3 < a", 1},
      {"a >= 3", 1},
      {"3 >= a", 1},  // takes in the NULL row: the comparison stays to turn it away
      {"a <= 3", 1},
      {"a < 3", 1},
      {"a = 1.5", 0},  // compares as a float: no integer key stands for it
      {"a > 2.5", 0},
      {"a = 5000000000", 0},
      {"a = '3'", 0},  // compares as text
      {"a > 2 AND a < 6", 2},
      {"a >= 2 AND a <= 2", 2},
      {"a = 3 AND s = 'b'", 2},
      {"s > 'b'", 1},
      {"s <> 'b'", 0},
      {"s = 'b'", 1},
      {"s = 'abcdefg'", 0},  // longer than the column
      {"s >= 'abcdefg'", 0},
      {"s >= 'ab'", 1},
      {"d > 1", 1},
      {"d = 2", 1},
      {"d >= '2'", 0},  // compares as text
      {"m = 2", 1},
      {"m > 1.2", 0},  // compares as a double
      {"a IN (1, 2) AND a > 1", 1},
      {"a = NULL", 0},
      {"a > NULL", 0},
      {"a > 3 OR a < 1", 0},
      {"a = a", 0},
      {"a + 0 = 3", 0},
  };
  // Each text must select the same rows both ways, build taken conditions, get its conjuncts back
  // unchanged, and select the same rows again after the restore. Cases expecting 0 include <>, OR,
  // NULL operands, a column against itself or an arithmetic expression, and constants of another
  // type or longer than the column; with IN only a > 1 is taken.
  for (const Case& c : cases) {
    TQuandraExpression e;
    e.Cursor = &table;
    ParseCondition(e, c.sql);
    const std::set<std::string> before = ConjunctSet(e);
    const std::set<int> expected = RowByRow(e);
    // Starts at -1 so a count that is never written fails the check.
    int taken = -1;
    EXPECT_EQ(Indexed(e, &taken), expected) << c.sql;
    EXPECT_EQ(taken, c.taken) << c.sql;
    EXPECT_EQ(ConjunctSet(e), before) << c.sql;
    // And again, after the comparisons came back.
    EXPECT_EQ(Indexed(e), expected) << c.sql;
  }
}

TEST_F(ScanConditions, FilterAndLocateConditionsUseTheirOwnIndexes) {
  // A case-insensitive filter takes the case-insensitive index.
  for (const char* filter : {"s = 'b'", "s > 'AB'", "s < 'b'"}) {
    TQuandraExpression e;
    // With the third argument true, 'b' matches both b and B, and the index search must agree with
    // the row test over both.
    e.ParseFilter(&table, filter, true, false);
    EXPECT_EQ(Indexed(e), RowByRow(e)) << filter;
  }
  // Locate conditions sort NULL first, as the index does.
  for (auto value : {classlib::Variant::FromInteger(3), classlib::Variant::Null()}) {
    TQuandraExpression e;
    // Locating 3 finds rows 2 and 7, locating NULL finds row 6; each time exactly one scan
    // condition is built.
    e.BuildLocateCondition(&table, "a", value, false, false);
    int taken = 0;
    const std::set<int> expected = RowByRow(e);
    EXPECT_EQ(Indexed(e, &taken), expected);
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(expected.empty());
  }
}

TEST_F(ScanConditions, KindsFollowTheOperatorAndTheColumnsDirection) {
  struct Case {
    const char* sql;
    int32_t index;
    TQuandraScanKind kind;
  } cases[] = {
      {"a = 5", 1, TQuandraScanKind::Equal},
      {"5 < a", 1, TQuandraScanKind::Greater},
      {"a > 5", 1, TQuandraScanKind::Greater},
      {"a >= 5", 1, TQuandraScanKind::GreaterOrEqual},
      {"s > 'a'", 2, TQuandraScanKind::Less},
      {"s >= 'a'", 2, TQuandraScanKind::LessOrEqual},
      {"'a' < s", 2, TQuandraScanKind::Less},
  };
  // Each text makes one condition. The kind follows the constant's side, so 5 < a is Greater; the
  // s comparisons land on the descending index 2, which turns > into Less and >= into LessOrEqual.
  for (const Case& c : cases) {
    TQuandraExpression e;
    e.Cursor = &table;
    ParseCondition(e, c.sql);
    TQuandraScanSearchConditionArray conditions;
    TQuandraScanRestoreList pending;
    e.ExtractScanConditions(indexes, conditions, pending);
    ASSERT_EQ(conditions.Count(), 1) << c.sql;
    EXPECT_EQ(conditions.Item(0)->IndexID, c.index) << c.sql;
    EXPECT_EQ(conditions.Item(0)->Kind, c.kind) << c.sql;
    EXPECT_EQ(conditions.Item(0)->KeyColumnCount, 1);
    EXPECT_EQ(conditions.Item(0)->Expression, nullptr);
    // With its only conjunct taken, the expression is empty until the restore.
    EXPECT_TRUE(e.IsEmpty()) << c.sql;
    ASSERT_EQ(pending.size(), 1u);
    // The pending entry points back at the expression it must refill.
    EXPECT_EQ(pending[0].Expression, &e);
    TQuandraScanSearchConditionArray::RestoreConditions(pending);
    EXPECT_FALSE(e.IsEmpty());
  }
}

TEST_F(ScanConditions, ComparisonsComeBackWhenBuildingAKeyFails) {
  // The second key buffer cannot be written: the first comparison is already
  // out and must still be given back.
  class FailingTable : public FakeTable {
   public:
    using FakeTable::FakeTable;
    void SetColumnValue(void* buffer, int32_t column, const TQuandraVariant& value) override {
      if (++writes == 2) throw EQuandraException(12345, "write failed");
      FakeTable::SetColumnValue(buffer, column, value);
    }
    int writes = 0;
  } failing({{"a", FT::Integer}});
  TQuandraExpression e;
  e.Cursor = &failing;
  // a > 1 is taken first, a < 9 fails on the second key write, and a <> 4 is never taken, so
  // pending holds a > 1 alone.
  ParseCondition(e, "a > 1 AND a < 9 AND a <> 4");
  TQuandraScanSearchConditionArray conditions;
  TQuandraScanRestoreList pending;
  TQuandraExprIndexList list = {{1, {{"a"}}}};
  e.RawNullCompare = false;
  for (auto& c : e.Root->Children)
    if (auto* cmp = dynamic_cast<TQuandraExprNodeComparison*>(c.get())) cmp->RawNullCompare = false;
  EXPECT_EQ(ErrorCode([&] { e.ExtractScanConditions(list, conditions, pending); }), 12345);
  EXPECT_EQ(pending.size(), 1u);
  TQuandraScanSearchConditionArray::RestoreConditions(pending);
  EXPECT_EQ(ConjunctSet(e), (std::set<std::string>{">(a,1)", "<(a,9)", "<>(a,4)"}));
}

TEST_F(ScanConditions, UnsatisfiableTextComparisons) {
  auto unsatisfiable = [&](const char* sql) {
    TQuandraExpression e;
    e.Cursor = &table;
    ParseCondition(e, sql);
    // True when a conjunct compares the five-character column s for equality with a longer
    // constant; <>, OR and a non-text comparison leave it false, and length counts characters.
    return e.HasUnsatisfiableCondition();
  };
  EXPECT_TRUE(unsatisfiable("s = 'abcdefg'"));
  EXPECT_TRUE(unsatisfiable("'abcdefg' = s AND a = 1"));
  EXPECT_FALSE(unsatisfiable("s = 'abcde'"));
  EXPECT_FALSE(unsatisfiable("s = 'ééééé'"));  // five characters, more bytes
  EXPECT_FALSE(unsatisfiable("s <> 'abcdefg'"));
  EXPECT_FALSE(unsatisfiable("s = 'abcdefg' OR a = 1"));
  EXPECT_FALSE(unsatisfiable("a = 1234567"));
}

TEST_F(ScanConditions, UnboundFieldsCannotMakeKeys) {
  TQuandraExpression e;
  ParseCondition(e, "a = 1");
  TQuandraScanSearchConditionArray conditions;
  TQuandraScanRestoreList pending;
  // Without a Cursor the field has no binding, so extraction raises before taking anything and
  // leaves the expression whole.
  EXPECT_EQ(ErrorCode([&] { e.ExtractScanConditions(indexes, conditions, pending); }), 20054);
  EXPECT_TRUE(pending.empty());
  EXPECT_FALSE(e.IsEmpty());
}

// ---- schema definitions ----

TEST_F(ScanConditions, IndexDefinitionsDriveTheStorageLayersCall) {
  // The same extraction, driven by schema index definitions through the
  // TQuandraConditionExpression view: BY_S (21) on S, BY_A (22) on A then S.
  TQuandraIndexDefs defs;
  TQuandraIndexDef& byS = defs.Add();
  byS.SetName("BY_S");
  byS.SetObjectID(21);
  byS.AddColumn("S", true, false);
  TQuandraIndexDef& byA = defs.Add();
  byA.SetName("BY_A");
  byA.SetObjectID(22);
  byA.AddColumn("A");
  byA.AddColumn("S");
  TQuandraExpression e;
  e.Cursor = &table;
  ParseCondition(e, "a > 2 AND s = 'b' AND d = 1");
  TQuandraConditionExpression& storageView = e;
  TQuandraScanSearchConditionArray conditions;
  TQuandraScanRestoreList pending;
  storageView.ExtractScanConditions(defs, conditions, pending);
  // a > 2 goes to BY_A and s = 'b' to BY_S; d = 1 has no index and stays.
  ASSERT_EQ(conditions.Count(), 2);
  EXPECT_EQ(conditions.Item(0)->IndexID, 22);
  EXPECT_EQ(conditions.Item(0)->Kind, TQuandraScanKind::Greater);
  EXPECT_EQ(conditions.Item(1)->IndexID, 21);
  EXPECT_EQ(Describe(e.Root.get()), "AND(=(d,1))");
  TQuandraScanSearchConditionArray::RestoreConditions(pending);
  EXPECT_EQ(ConjunctSet(e), (std::set<std::string>{">(a,2)", "=(s,'b')", "=(d,1)"}));
}

// The indexes read with a version are kept while the same definitions come
// with the same version; a new version or other definitions are read anew.
TEST_F(ScanConditions, KeptIndexesFollowTheDefinitionsVersion) {
  TQuandraIndexDefs defs;
  auto add = [](TQuandraIndexDefs& to, int32_t id, const char* column) {
    TQuandraIndexDef& def = to.Add();
    def.SetName(std::string("BY_") + column + std::to_string(id));
    def.SetObjectID(id);
    def.AddColumn(column);
  };
  add(defs, 31, "A");
  TQuandraExpression e;
  e.Cursor = &table;
  ParseCondition(e, "a = 2 AND s = 'b'");
  TQuandraConditionExpression& storageView = e;
  // The index ID of each index condition, then what stayed in the expression.
  auto extract = [&](const TQuandraIndexDefs& from, uint64_t version) {
    TQuandraScanSearchConditionArray conditions;
    TQuandraScanRestoreList pending;
    // Each call passes the definitions with a version, then restores and checks the expression
    // before returning.
    storageView.ExtractScanConditions(from, version, conditions, pending);
    std::string out;
    for (int32_t i = 0; i < conditions.Count(); ++i) out += std::to_string(conditions.Item(i)->IndexID) + " ";
    for (const std::string& left : ConjunctSet(e)) out += left + " ";
    TQuandraScanSearchConditionArray::RestoreConditions(pending);
    EXPECT_EQ(ConjunctSet(e), (std::set<std::string>{"=(a,2)", "=(s,'b')"}));
    return out;
  };
  // Version 1 has an index (31) only on A, so s = 'b' stays; the repeat must give the same result.
  EXPECT_EQ(extract(defs, 1), "31 =(s,'b') ");
  EXPECT_EQ(extract(defs, 1), "31 =(s,'b') ");
  defs.Delete(0);
  add(defs, 32, "S");
  // The definitions now hold an index on S under version 2, so s is taken and a stays.
  EXPECT_EQ(extract(defs, 2), "32 =(a,2) ");
  TQuandraIndexDefs other;
  add(other, 33, "A");
  add(other, 34, "S");
  // Another definitions object under the same version is read anew, so both 33 and 34 are used.
  EXPECT_EQ(extract(other, 2), "33 34 ");
  EXPECT_EQ(extract(defs, 2), "32 =(a,2) ");
  EXPECT_EQ(extract(defs, 0), "32 =(a,2) ");  // 0: nothing kept is used
  defs.Delete(0);
  // With its last index deleted under version 3, nothing is taken.
  EXPECT_EQ(extract(defs, 3), "=(a,2) =(s,'b') ");
}

TEST_F(KeyConditions, FromTheSchemaDefinitions) {
  TQuandraIndexDef indexDef;
  indexDef.AddColumn("ID");
  indexDef.AddColumn("CODE");
  TQuandraConstraintDefForeignKey keyDef;
  keyDef.Columns().Add("pid", 100);
  keyDef.Columns().Add("pcode", 101);
  child.AddRow({"3", "x", "0"});
  child.SetCurrent(0);
  TQuandraExpression parentKey;
  // The schema-definition overloads build the same trees: child row (3, x) gives the ID and CODE
  // equalities.
  parentKey.BuildParentKeyCondition(&parent, &child, indexDef, keyDef);
  EXPECT_EQ(Describe(parentKey.Root.get()), "AND(=(ID,3),=(CODE,'x'))");
  parent.SetCurrent(2);
  keyDef.SetMatchType(TQuandraConstraintDefForeignKeyAction::kMatchPartial);
  TQuandraExpression childKey;
  childKey.BuildChildKeyCondition(&child, &parent, indexDef, keyDef);
  // Parent row 2 is (4, x); MATCH PARTIAL sets RawNullCompare even though no key part is NULL.
  EXPECT_EQ(Describe(childKey.Root.get()), "AND(=(pid,4),=(pcode,'x'))");
  EXPECT_TRUE(childKey.RawNullCompare);
}
