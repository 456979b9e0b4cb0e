// The statement processor and what SQL text cannot show: the dispatch of
// first words, results and rows affected across commands, the names of result
// columns, and the live (editable) result against the read-only copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/QuandraDBComponents.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/common/QuandraVariant.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/sql/tables/QuandraSQLTables.h"

namespace {

class SQLProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuandraStartEngine();
    MakeTable("t", {{"a", TQuandraFieldType::Integer, 0}, {"b", TQuandraFieldType::Varchar, 10}},
              {{"1", "x"}, {"2", "y"}, {"3", "z"}});
  }
  void TearDown() override { QuandraShutdownEngine(); }

  struct Col {
    const char* Name;
    TQuandraFieldType Type;
    int32_t Size;
  };

  static void MakeTable(const std::string& name, const std::vector<Col>& cols,
                        const std::vector<std::vector<std::string>>& rows) {
    TQuandraFieldDefs defs;
    for (const Col& c : cols) {
      TQuandraFieldDef& d = defs.Add();
      d.SetName(c.Name);
      d.SetFieldType(c.Type, c.Size);
    }
    TQuandraIndexDefs indexes;
    auto cursor = RequireQuandraSQLTableServices().CreateTable(TQuandraSQLTableContext{}, name, false, defs, indexes);
    uint8_t* buffer = cursor->AllocRecordBuffer();
    cursor->RecordBuffer = buffer;
    TQuandraVariant v;
    for (const auto& row : rows) {
      cursor->ClearRecordBuffer(buffer);
      for (size_t i = 0; i < row.size(); ++i) {
        v.Clear(TQuandraDataType::Varchar);
        v.SetAsString(row[i]);
        cursor->SetFieldValue(static_cast<int32_t>(i), v, true, buffer);
      }
      cursor->PostRecord(true);
      ASSERT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;
    }
    cursor->RecordBuffer = nullptr;
    cursor->FreeRecordBuffer(buffer);
  }

  static std::vector<std::string> ColumnNames(TQuandraCursor& c) {
    std::vector<std::string> names;
    const TQuandraFieldDefs& defs = c.ProjectedFieldDefs().GetCount() > 0
                                        ? static_cast<const TQuandraFieldDefs&>(c.ProjectedFieldDefs())
                                        : c.FieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) names.push_back(defs.GetItem(i).Name());
    return names;
  }

  static int64_t Rows(TQuandraCursor& c) {
    uint8_t* buffer = c.AllocRecordBuffer();
    c.RecordBuffer = buffer;
    c.SetToBegin();
    int64_t n = 0;
    while (c.GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) ++n;
    c.RecordBuffer = nullptr;
    c.FreeRecordBuffer(buffer);
    return n;
  }

  // The first column of the first row as text ("NULL" for NULL, "" for no row).
  static std::string FirstValue(TQuandraCursor& c) {
    uint8_t* buffer = c.AllocRecordBuffer();
    c.RecordBuffer = buffer;
    c.SetToBegin();
    std::string text;
    if (c.GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
      TQuandraVariant v;
      c.GetFieldValue(0, v, false);
      text = v.IsNull() ? "NULL" : v.GetAsString();
    }
    c.RecordBuffer = nullptr;
    c.FreeRecordBuffer(buffer);
    return text;
  }

  // Runs KEPT (text TEXT, parameter "k") with its parameter set by SET, and a
  // fresh processor the same way; the two outcomes must agree.
  static std::string KeptAgainstFresh(TQuandraLocalSQLProcessor& kept, const std::string& text,
                                      const std::function<void(TQuandraSQLParam&)>& set) {
    TQuandraLocalSQLProcessor fresh(nullptr);
    fresh.Params.Add().SetName("k");
    fresh.SetSQL(text);
    for (TQuandraSQLParam* p : {&kept.Params.Items(0), &fresh.Params.Items(0)}) {
      p->Clear(TQuandraDataType::Unknown);
      set(*p);
    }
    const std::string expected = Outcome(fresh);
    fresh.ReleaseStatement();
    const std::string got = Outcome(kept);
    EXPECT_EQ(got, expected);
    return got;
  }

  // Every row as "v1|v2|...;" ("NULL" for NULL), or "error N".
  static std::string Outcome(TQuandraSQLProcessor& p) {
    std::unique_ptr<TQuandraCursor> c;
    try {
      c = p.Execute();
    } catch (const EQuandraException& e) {
      return "error " + std::to_string(e.NativeError());
    }
    if (!c) return "no cursor";
    return RowsText(*c);
  }

  // Every row of C as Outcome gives them.
  static std::string RowsText(TQuandraCursor& cursor) {
    TQuandraCursor* c = &cursor;
    uint8_t* buffer = c->AllocRecordBuffer();
    c->RecordBuffer = buffer;
    c->SetToBegin();
    std::string text;
    const int32_t n = c->ProjectedFieldDefs().GetCount() > 0 ? c->ProjectedFieldDefs().GetCount()
                                                              : c->FieldDefs().GetCount();
    TQuandraVariant v;
    while (c->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
      for (int32_t i = 0; i < n; ++i) {
        c->GetFieldValue(i, v, false);
        text += (i ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.GetAsString());
      }
      text += ";";
    }
    c->RecordBuffer = nullptr;
    c->FreeRecordBuffer(buffer);
    return text;
  }

  static int32_t NativeError(TQuandraSQLProcessor& p) {
    try {
      p.Execute();
    } catch (const EQuandraException& e) {
      return e.NativeError();
    }
    return 0;
  }

  static int32_t NativeError(const std::string& sql) {
    TQuandraLocalSQLProcessor p(nullptr);
    p.SetSQL(sql);
    try {
      p.Execute();
    } catch (const EQuandraException& e) {
      return e.NativeError();
    }
    return 0;
  }
};

TEST_F(SQLProcessorTest, FirstWordsChooseTheStatementOrRaise) {
  struct Case {
    const char* Sql;
    int32_t Code;
  } cases[] = {
      {"CREATE VIEW v", 30147}, {"CREATE", 30148},         {"DROP", 30150},       {"DROP VIEW v", 30149},
      {"ALTER INDEX x", 30151}, {"ALTER", 30152},          {"RENAME", 30353},     {"WHERE a = 1", 30153},
      {"hello", 30154},         {"SELECT a FROM t", 0},    {"(SELECT a FROM t)", 0},
      {"SELECT a FROM t WHER a = 1", 30246},
      {"SELECT a, b FROM t ORDER BY 0", 11395}, {"SELECT a, b FROM t ORDER BY 3", 11395},
      {"SELECT a FROM t WHERE nosuch = 1", 30144}, {"SELECT a FROM t INTO x", 11337},
      // Numbers past the integer they stand for.
      {"SELECT TOP 99999999999999999999 a FROM t", 30158}, {"SELECT TOP 1, 9223372036854775808 a FROM t", 30159},
      {"SELECT a FROM t ORDER BY 2147483648", 30191},
  };
  for (const Case& c : cases) EXPECT_EQ(NativeError(c.Sql), c.Code) << c.Sql;
}

TEST_F(SQLProcessorTest, LastCommandGivesTheCursor) {
  TQuandraLocalSQLProcessor p(nullptr);
  p.SetSQL("SELECT a FROM t WHERE a = 1; SELECT a, b FROM t");
  std::unique_ptr<TQuandraCursor> c = p.Execute();
  ASSERT_TRUE(c);
  EXPECT_EQ(Rows(*c), 3);
  EXPECT_EQ(ColumnNames(*c), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.RowsAffected, 0);

  p.SetSQL("; ;");
  EXPECT_FALSE(p.Execute());
}

TEST_F(SQLProcessorTest, AFailingCommandStopsTheText) {
  TQuandraLocalSQLProcessor p(nullptr);
  p.SetSQL("SELECT a FROM t; SELECT nosuch FROM t; SELECT b FROM t");
  EXPECT_THROW(p.Execute(), EQuandraException);
  EXPECT_EQ(p.RowsAffected, 0);
}

TEST_F(SQLProcessorTest, ResultColumnNamesAreDeterministic) {
  MakeTable("u", {{"a", TQuandraFieldType::Integer, 0}}, {{"1"}});
  MakeTable("w", {{"A", TQuandraFieldType::Integer, 0}}, {{"1"}});
  struct Case {
    const char* Sql;
    std::vector<std::string> Names;
  } cases[] = {
      {"SELECT a + 1, b || 'x', a AS n, 2 * a FROM t", {"Expr1", "Expr2", "n", "Expr3"}},
      {"SELECT t.a, u.a, w.a FROM t, u, w WHERE t.a = u.a AND u.a = w.a", {"a", "a_1", "a_2"}},
      {"SELECT * FROM t JOIN u ON t.a = u.a", {"a", "b", "a_1"}},
      {"SELECT A, a FROM t", {"A", "a_1"}},
      {"SELECT COUNT(*), MAX(a) AS m FROM t", {"Expr1", "m"}},
  };
  for (const Case& c : cases) {
    TQuandraLocalSQLProcessor p(nullptr);
    p.SetSQL(c.Sql);
    std::unique_ptr<TQuandraCursor> cursor = p.Execute();
    ASSERT_TRUE(cursor) << c.Sql;
    EXPECT_EQ(ColumnNames(*cursor), c.Names) << c.Sql;
  }
}

TEST_F(SQLProcessorTest, LiveResultIsTheTableAndACopyIsReadOnly) {
  {
    TQuandraLocalSQLProcessor p(nullptr);
    p.RequestLive = true;
    p.SetSQL("SELECT a, b FROM t WHERE a > 1");
    std::unique_ptr<TQuandraCursor> c = p.Execute();
    ASSERT_TRUE(c);
    EXPECT_FALSE(p.ReadOnly);
    EXPECT_FALSE(c->Temporary);
    EXPECT_EQ(c->TableName, "t");
    EXPECT_EQ(Rows(*c), 2);
  }
  {
    // A change made through the live result is a change of the table.
    TQuandraLocalSQLProcessor p(nullptr);
    p.RequestLive = true;
    p.SetSQL("SELECT b FROM t WHERE a = 2");
    std::unique_ptr<TQuandraCursor> c = p.Execute();
    ASSERT_TRUE(c);
    uint8_t* buffer = c->AllocRecordBuffer();
    uint8_t* old = c->AllocRecordBuffer();
    c->RecordBuffer = buffer;
    ASSERT_EQ(c->GetRecord(TQuandraGetRecordMode::Next), TQuandraGetRecordResult::OK);
    std::memcpy(old, buffer, static_cast<size_t>(c->RecordSize));
    c->OldRecordBuffer = old;
    c->BeginEdit();
    TQuandraVariant v;
    v.SetAsString("changed");
    c->SetFieldValue(0, v, false);
    c->PostRecord(false);
    EXPECT_EQ(c->LastErrorCode, 0) << c->LastErrorText;
    c->RecordBuffer = c->OldRecordBuffer = nullptr;
    c->FreeRecordBuffer(buffer);
    c->FreeRecordBuffer(old);
    c.reset();
    p.RequestLive = false;
    p.SetSQL("SELECT a FROM t WHERE b = 'changed'");
    c = p.Execute();
    ASSERT_TRUE(c);
    EXPECT_EQ(Rows(*c), 1);
  }
  struct Case {
    const char* Sql;
    bool RequestLive;
  } copies[] = {
      {"SELECT a, b FROM t", false},
      {"SELECT a + 1 FROM t", true},
      {"SELECT DISTINCT b FROM t", true},
      {"SELECT TOP 1 a FROM t", true},
      {"SELECT a FROM t ORDER BY b", true},
  };
  for (const Case& k : copies) {
    TQuandraLocalSQLProcessor p(nullptr);
    p.RequestLive = k.RequestLive;
    p.SetSQL(k.Sql);
    std::unique_ptr<TQuandraCursor> c = p.Execute();
    ASSERT_TRUE(c) << k.Sql;
    EXPECT_TRUE(p.ReadOnly) << k.Sql;
    EXPECT_TRUE(c->ReadOnly) << k.Sql;
    EXPECT_TRUE(c->Temporary) << k.Sql;
  }
}

TEST_F(SQLProcessorTest, SelectIntoCreatesATableAndNeverReplacesOne) {
  TQuandraLocalSQLProcessor p(nullptr);
  p.SetSQL("SELECT a, b INTO copy FROM t WHERE a < 3");
  p.Execute();
  EXPECT_TRUE(RequireQuandraSQLTableServices().TableExists(TQuandraSQLTableContext{}, "copy"));
  p.SetSQL("SELECT a FROM copy");
  {
    std::unique_ptr<TQuandraCursor> c = p.Execute();
    ASSERT_TRUE(c);
    EXPECT_EQ(Rows(*c), 2);
  }
  // The existing table stays as it was, also when the source is the target.
  EXPECT_EQ(NativeError("SELECT a INTO copy FROM t"), 30247);
  EXPECT_EQ(NativeError("SELECT a INTO t FROM t"), 30247);
  p.SetSQL("SELECT a FROM t");
  std::unique_ptr<TQuandraCursor> c = p.Execute();
  EXPECT_EQ(Rows(*c), 3);
}

// A result's table belongs to its cursor: no other cursor finds it in "TEMP",
// it keeps the rows it was given while the source changes, takes an index
// as any table does, and goes with its cursor.
TEST_F(SQLProcessorTest, ResultTableIsPrivateToItsCursor) {
  TQuandraSQLTableServices& services = RequireQuandraSQLTableServices();
  const TQuandraSQLTableContext temp{"TEMP", "", false};
  TQuandraLocalSQLProcessor p(nullptr);
  p.SetSQL("SELECT a, b FROM t");
  std::unique_ptr<TQuandraCursor> all = p.Execute();
  p.SetSQL("SELECT b FROM t WHERE a > 1");
  std::unique_ptr<TQuandraCursor> some = p.Execute();
  ASSERT_TRUE(all && some);
  EXPECT_TRUE(all->Temporary);
  EXPECT_NE(all->TableName, some->TableName);
  EXPECT_FALSE(services.TableExists(temp, all->TableName));
  EXPECT_TRUE(services.TableNames(temp).empty());

  p.SetSQL("DELETE FROM t WHERE a < 3");
  p.Execute();
  EXPECT_EQ(Rows(*all), 3);
  EXPECT_EQ(Rows(*some), 2);

  TQuandraIndexDef index;
  index.SetName("by_b");
  index.AddColumn("b", true);
  all->AddIndex(index);
  all->SetIndexName("by_b");
  uint8_t* buffer = all->AllocRecordBuffer();
  all->RecordBuffer = buffer;
  all->SetToBegin();
  std::string order;
  TQuandraVariant v;
  while (all->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
    all->GetFieldValue(1, v, false);
    order += v.GetAsString();
  }
  all->RecordBuffer = nullptr;
  all->FreeRecordBuffer(buffer);
  EXPECT_EQ(order, "zyx");

  all.reset();
  some.reset();
  p.SetSQL("SELECT a FROM t");
  EXPECT_EQ(Rows(*p.Execute()), 1);
  EXPECT_TRUE(services.TableNames(temp).empty());
}

// The catalogue's own queries over a table shaped like its record table.
TEST_F(SQLProcessorTest, CatalogueQueriesOverTheRecordTable) {
  MakeTable("data.dat",
            {{"recordid", TQuandraFieldType::Integer, 0},
             {"recordname", TQuandraFieldType::Varchar, 80},
             {"webid", TQuandraFieldType::Varchar, 40},
             {"field_1", TQuandraFieldType::Varchar, 255},
             {"field_2", TQuandraFieldType::Varchar, 255}},
            {{"1", "first", "w1", "f1", "g1"}, {"2", "second", "w2", "f2", "g2"}});
  TQuandraLocalSQLProcessor p(nullptr);
  p.SetSQL("SELECT recordid,recordname,field_1,field_2 FROM \"data.dat\"");
  std::unique_ptr<TQuandraCursor> c = p.Execute();
  ASSERT_TRUE(c);
  EXPECT_EQ(ColumnNames(*c), (std::vector<std::string>{"recordid", "recordname", "field_1", "field_2"}));
  EXPECT_EQ(Rows(*c), 2);
  p.SetSQL("SELECT recordid,webid FROM \"data.dat\"");
  c = p.Execute();
  ASSERT_TRUE(c);
  EXPECT_EQ(ColumnNames(*c), (std::vector<std::string>{"recordid", "webid"}));
  EXPECT_EQ(Rows(*c), 2);
}

// A processor that runs the same text again keeps its scanned commands (from
// the second run on) and binds the parameters' values on every run; every run
// parses and plans afresh, so tables, columns and value types are its own.
TEST_F(SQLProcessorTest, RunningTheSameTextAgainTakesNewValuesTypesAndTables) {
  TQuandraLocalSQLProcessor p(nullptr);
  TQuandraSQLParam& low = p.Params.Add();
  low.SetName("low");
  p.SetSQL("SELECT * FROM t WHERE b <> 'it''s' AND a >= :low; SELECT * FROM t WHERE a >= :[LOW]");
  const std::pair<int32_t, int64_t> runs[] = {{1, 3}, {3, 1}, {2, 2}, {4, 0}, {1, 3}};
  for (auto [value, rows] : runs) {
    low.SetAsInteger(value);
    std::unique_ptr<TQuandraCursor> c = p.Execute();
    ASSERT_TRUE(c);
    EXPECT_EQ(Rows(*c), rows) << value;
  }
  // A parameter gone is missed on a reused run too; back, it binds again.
  p.Params.Clear();
  EXPECT_EQ(NativeError(p), 30358);
  p.Params.Add().SetName("low");
  p.Params.Items(0).SetAsInteger(3);
  EXPECT_EQ(Rows(*p.Execute()), 1);

  // The value's type decides how the text parses: each run parses its own.
  TQuandraLocalSQLProcessor typed(nullptr);
  TQuandraSQLParam& v = typed.Params.Add();
  v.SetName("v");
  typed.SetSQL("SELECT :v AS v FROM t WHERE a = 1");
  const std::function<void()> sets[] = {
      [&] { v.SetAsInteger(7); },
      [&] { v.SetAsString("x"); },
      [&] { v.Clear(TQuandraDataType::Integer); },
      [&] { v.SetAsBoolean(true); },
      [&] { v.SetAsInteger(8); },
  };
  TQuandraVariant yes(TQuandraDataType::Boolean);
  yes.SetAsBoolean(true);
  std::vector<std::string> values;
  for (const auto& set : sets) {
    v.Clear(TQuandraDataType::Unknown);
    set();
    values.push_back(FirstValue(*typed.Execute()));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"7", "x", "NULL", yes.GetAsString(), "8"}));

  // A table dropped and made again with other columns between runs.
  MakeTable("u", {{"a", TQuandraFieldType::Integer, 0}, {"b", TQuandraFieldType::Varchar, 10}}, {{"1", "x"}});
  TQuandraLocalSQLProcessor star(nullptr);
  star.SetSQL("SELECT * FROM u");
  for (int run = 0; run < 3; ++run) EXPECT_EQ(ColumnNames(*star.Execute()), (std::vector<std::string>{"a", "b"}));
  // The last run's statement holds its table until released.
  EXPECT_NE(NativeError("DROP TABLE u"), 0);
  star.ReleaseStatement();
  EXPECT_EQ(NativeError("DROP TABLE u"), 0);
  MakeTable("u", {{"c", TQuandraFieldType::Integer, 0}, {"d", TQuandraFieldType::Integer, 0},
                  {"e", TQuandraFieldType::Varchar, 5}},
            {{"1", "2", "z"}, {"3", "4", "w"}});
  std::unique_ptr<TQuandraCursor> c = star.Execute();
  EXPECT_EQ(ColumnNames(*c), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(Rows(*c), 2);
  c.reset();
  star.ReleaseStatement();
  EXPECT_EQ(NativeError("DROP TABLE u"), 0);
  EXPECT_NE(NativeError(star), 0);

  // A command that does not scan fails on every run; those before it run.
  TQuandraLocalSQLProcessor broken(nullptr);
  broken.SetSQL("SELECT a FROM t; SELECT 'x");
  for (int run = 0; run < 3; ++run) EXPECT_EQ(NativeError(broken), 30061) << run;
}

// From its third run on, a processor copies the statements it parsed before
// instead of parsing them again, while the parameters keep their types and
// NULL-ness (other types parse anew). Every run must give what a fresh
// processor gives for the same values, whichever path it took.
TEST_F(SQLProcessorTest, CopiedStatementsGiveWhatAFreshParseGives) {
  MakeTable("s", {{"a", TQuandraFieldType::Integer, 0}, {"n", TQuandraFieldType::Varchar, 10}},
            {{"1", "one"}, {"3", "three"}, {"5", "five"}});
  const char* texts[] = {
      "SELECT a, b FROM t WHERE a >= :lo AND b <> :s ORDER BY a DESC",
      "SELECT t.a, s.n FROM t JOIN s ON t.a = s.a AND s.a < :lo + 2",
      "SELECT b, COUNT(*) AS c FROM t WHERE a BETWEEN :lo AND :lo + 1 GROUP BY b HAVING COUNT(*) >= 1",
      "SELECT a FROM t WHERE a IN (:lo, 3) UNION SELECT a FROM s WHERE n LIKE :s ORDER BY a",
      "SELECT a * :lo AS x, :s AS y FROM t WHERE a IN (SELECT a FROM s WHERE a > :lo)",
      "SELECT DISTINCT TOP 2 b FROM t WHERE NOT (a = :lo) OR b = :s; SELECT n FROM s WHERE a = :lo",
      "SELECT a FROM t WHERE a > :lo AND a < 3 + :lo",
      "SELECT a, NULL AS z, -a AS m FROM t WHERE a <> :lo AND (b = :s OR b IS NULL) AND -a < 0",
  };
  // Runs in order: same types for a while, then NULLs, then back.
  const std::function<void(TQuandraSQLParams&)> runs[] = {
      [](TQuandraSQLParams& p) { p.Items(0).SetAsInteger(1); p.Items(1).SetAsString("x"); },
      [](TQuandraSQLParams& p) { p.Items(0).SetAsInteger(2); p.Items(1).SetAsString("y"); },
      [](TQuandraSQLParams& p) { p.Items(0).SetAsInteger(3); p.Items(1).SetAsString("t%"); },
      [](TQuandraSQLParams& p) { p.Items(0).SetAsInteger(1); p.Items(1).SetAsString("z"); },
      [](TQuandraSQLParams& p) { p.Items(0).Clear(TQuandraDataType::Integer); p.Items(1).SetAsString("x"); },
      [](TQuandraSQLParams& p) { p.Items(0).SetAsInteger(2); p.Items(1).Clear(TQuandraDataType::Varchar); },
      [](TQuandraSQLParams& p) { p.Items(0).SetAsInteger(5); p.Items(1).SetAsString("f%"); },
      [](TQuandraSQLParams& p) { p.Items(0).SetAsInteger(0); p.Items(1).SetAsString("o%"); },
  };
  auto withParams = [](TQuandraSQLProcessor& p) {
    p.Params.Add().SetName("lo");
    p.Params.Add().SetName("s");
  };
  for (const char* text : texts) {
    TQuandraLocalSQLProcessor kept(nullptr);
    withParams(kept);
    kept.SetSQL(text);
    int run = 0;
    for (const auto& set : runs) {
      TQuandraLocalSQLProcessor fresh(nullptr);
      withParams(fresh);
      fresh.SetSQL(text);
      for (TQuandraSQLProcessor* p : {static_cast<TQuandraSQLProcessor*>(&kept), static_cast<TQuandraSQLProcessor*>(&fresh)}) {
        p->Params.Items(0).Clear(TQuandraDataType::Unknown);
        p->Params.Items(1).Clear(TQuandraDataType::Unknown);
        set(p->Params);
      }
      const std::string expected = Outcome(fresh);
      EXPECT_EQ(Outcome(kept), expected) << text << ", run " << run;
      EXPECT_EQ(expected.rfind("error", 0), std::string::npos) << text << ", run " << run;
      ++run;
    }
  }
}

// Run again alone with parameters of the same types, a text keeps its plan
// (the table stays open, as the last statement's always did) and only searches
// again. Every run must still give what a fresh processor gives at that
// moment: rows changed, an index made or dropped, a column renamed, a
// parameter of another type or none, a connection closed between runs.
TEST_F(SQLProcessorTest, APlanRunAgainSeesTheTableAsItIsNow) {
  TQuandraLocalSQLProcessor kept(nullptr);
  TQuandraSQLParam& key = kept.Params.Add();
  key.SetName("k");
  const std::string text = "SELECT a, b FROM t WHERE a >= :k AND b <> 'n'";
  kept.SetSQL(text);
  auto run = [&](const std::function<void(TQuandraSQLParam&)>& set) { return KeptAgainstFresh(kept, text, set); };
  auto integer = [&](int32_t k) { return run([k](TQuandraSQLParam& p) { p.SetAsInteger(k); }); };
  EXPECT_EQ(integer(1), "1|x;2|y;3|z;");
  EXPECT_EQ(integer(2), "2|y;3|z;");
  EXPECT_EQ(integer(3), "3|z;");
  EXPECT_EQ(integer(1), "1|x;2|y;3|z;");

  // Rows changed by other statements between runs.
  EXPECT_EQ(NativeError("INSERT INTO t VALUES (4, 'w')"), 0);
  EXPECT_EQ(NativeError("UPDATE t SET b = 'q' WHERE a = 3"), 0);
  EXPECT_EQ(NativeError("DELETE FROM t WHERE a = 2"), 0);
  EXPECT_EQ(integer(2), "3|q;4|w;");
  EXPECT_EQ(integer(0), "1|x;3|q;4|w;");

  // The result of an earlier run, still open, keeps its rows.
  key.SetAsInteger(1);
  std::unique_ptr<TQuandraCursor> earlier = kept.Execute();
  key.SetAsInteger(4);
  std::unique_ptr<TQuandraCursor> later = kept.Execute();
  EXPECT_EQ(NativeError("INSERT INTO t VALUES (5, 'v')"), 0);
  EXPECT_EQ(RowsText(*earlier), "1|x;3|q;4|w;");
  EXPECT_EQ(RowsText(*later), "4|w;");
  earlier.reset();
  later.reset();

  // An index made, then dropped, between runs.
  EXPECT_EQ(NativeError("CREATE UNIQUE INDEX ia ON t (a)"), 0);
  EXPECT_EQ(integer(4), "4|w;5|v;");
  EXPECT_EQ(integer(5), "5|v;");
  EXPECT_EQ(integer(3), "3|q;4|w;5|v;");
  EXPECT_EQ(NativeError("DROP INDEX t.ia"), 0);
  EXPECT_EQ(integer(5), "5|v;");
  EXPECT_EQ(integer(4), "4|w;5|v;");

  // Parameters of other types, NULL, and none at all (an error), then back.
  EXPECT_EQ(run([](TQuandraSQLParam& p) { p.Clear(TQuandraDataType::Integer); }), "");
  integer(2);
  integer(3);
  run([](TQuandraSQLParam& p) { p.SetAsString("4"); });
  run([](TQuandraSQLParam& p) { p.SetAsString("5"); });
  run([](TQuandraSQLParam& p) { p.SetAsDouble(3.5); });
  EXPECT_EQ(integer(4), "4|w;5|v;");
  kept.Params.Clear();
  EXPECT_EQ(NativeError(kept), 30358);
  kept.Params.Add().SetName("k");
  TQuandraSQLParam& again = kept.Params.Items(0);
  again.SetAsInteger(5);
  EXPECT_EQ(Outcome(kept), "5|v;");
  again.SetAsInteger(4);
  EXPECT_EQ(Outcome(kept), "4|w;5|v;");

  // The table is held while the plan is kept, as before; a column renamed
  // (allowed while it is open) leaves the text naming a column that is gone.
  EXPECT_NE(NativeError("DROP TABLE t"), 0);
  again.SetAsInteger(5);
  EXPECT_EQ(Outcome(kept), "5|v;");
  EXPECT_EQ(NativeError("ALTER TABLE t RENAME b TO bb"), 0);
  EXPECT_NE(Outcome(kept).rfind("error", 0), std::string::npos);
  EXPECT_EQ(NativeError("ALTER TABLE t RENAME bb TO b"), 0);
  EXPECT_EQ(Outcome(kept), "5|v;");
  EXPECT_EQ(Outcome(kept), "5|v;");
}

// A look-up run again builds each key afresh in the key buffer it kept from
// the last run: a shorter text after a longer one, NULL, values of another
// type, an integer key by a parameter of its own type and of a wider one.
TEST_F(SQLProcessorTest, ALookUpRunAgainBuildsEachKeyAfresh) {
  MakeTable("k", {{"s", TQuandraFieldType::Varchar, 12}, {"n", TQuandraFieldType::Integer, 0}},
            {{"abcdef", "1"}, {"abc", "2"}, {"ab", "3"}, {"b", "4"}});
  EXPECT_EQ(NativeError("CREATE UNIQUE INDEX ks ON k (s)"), 0);
  EXPECT_EQ(NativeError("CREATE UNIQUE INDEX kn ON k (n)"), 0);
  struct Case {
    const char* Text;
    std::function<void(TQuandraSQLParam&)> Set;
  };
  const auto text = [](const char* v) { return [v](TQuandraSQLParam& p) { p.SetAsString(v); }; };
  const auto integer = [](int32_t v) { return [v](TQuandraSQLParam& p) { p.SetAsInteger(v); }; };
  const auto wide = [](int64_t v) { return [v](TQuandraSQLParam& p) { p.SetAsLargeInt(v); }; };
  const auto null = [](TQuandraSQLParam& p) { p.Clear(TQuandraDataType::Varchar); };
  const std::vector<std::pair<std::string, std::vector<Case>>> runs = {
      {"SELECT n FROM k WHERE s = :k",
       {{"1;", text("abcdef")}, {"3;", text("ab")}, {"2;", text("abc")}, {"", text("abcd")}, {"4;", text("b")},
        {"", null}, {"1;", text("abcdef")}, {"", text("a")}, {nullptr, integer(7)}, {"3;", text("ab")}}},
      {"SELECT s FROM k WHERE n = :k",
       {{"abcdef;", integer(1)}, {"b;", integer(4)}, {"", integer(5)}, {"ab;", wide(3)}, {"", wide(int64_t(1) << 32)},
        {"abc;", integer(2)}, {"", null}, {"b;", integer(4)}, {nullptr, text("3")}, {"abcdef;", integer(1)}}},
  };
  for (const auto& [sql, cases] : runs) {
    TQuandraLocalSQLProcessor kept(nullptr);
    kept.Params.Add().SetName("k");
    kept.SetSQL(sql);
    for (const Case& c : cases) {
      TQuandraLocalSQLProcessor fresh(nullptr);
      fresh.Params.Add().SetName("k");
      fresh.SetSQL(sql);
      for (TQuandraSQLParam* p : {&kept.Params.Items(0), &fresh.Params.Items(0)}) {
        p->Clear(TQuandraDataType::Unknown);
        c.Set(*p);
      }
      const std::string expected = Outcome(fresh);
      fresh.ReleaseStatement();
      const std::string got = Outcome(kept);
      EXPECT_EQ(got, expected) << sql;
      if (c.Text) { EXPECT_EQ(got, c.Text) << sql; }
    }
  }
}

// An equality on a whole unique key, run again, goes straight to one descent:
// it must still see rows changed, added and deleted between runs, a row
// whose key moved, NULL, and the index dropped for one that is not unique
// (duplicates then), or for a unique one on two columns the key does not fill.
TEST_F(SQLProcessorTest, AKeyLookUpRunAgainSeesTheRowsAsTheyAreNow) {
  EXPECT_EQ(NativeError("CREATE UNIQUE INDEX ua ON t (a)"), 0);
  TQuandraLocalSQLProcessor kept(nullptr);
  kept.Params.Add().SetName("k");
  const std::string text = "SELECT a, b FROM t WHERE a = :k";
  kept.SetSQL(text);
  const auto run = [&](std::optional<int32_t> k) {
    TQuandraLocalSQLProcessor fresh(nullptr);
    fresh.Params.Add().SetName("k");
    fresh.SetSQL(text);
    for (TQuandraSQLParam* p : {&kept.Params.Items(0), &fresh.Params.Items(0)}) {
      p->Clear(TQuandraDataType::Integer);
      if (k) p->SetAsInteger(*k);
    }
    const std::string expected = Outcome(fresh);
    fresh.ReleaseStatement();
    const std::string got = Outcome(kept);
    EXPECT_EQ(got, expected);
    return got;
  };
  EXPECT_EQ(run(2), "2|y;");
  EXPECT_EQ(run(4), "");
  EXPECT_EQ(NativeError("INSERT INTO t VALUES (4, 'w')"), 0);
  EXPECT_EQ(run(4), "4|w;");
  EXPECT_EQ(NativeError("UPDATE t SET a = 6 WHERE a = 2"), 0);
  EXPECT_EQ(run(2), "");
  EXPECT_EQ(run(6), "6|y;");
  EXPECT_EQ(NativeError("UPDATE t SET b = 'q' WHERE a = 6"), 0);
  EXPECT_EQ(run(6), "6|q;");
  EXPECT_EQ(NativeError("DELETE FROM t WHERE a = 1"), 0);
  EXPECT_EQ(run(1), "");
  EXPECT_EQ(run(std::nullopt), "");
  EXPECT_EQ(run(3), "3|z;");

  EXPECT_EQ(NativeError("DROP INDEX t.ua"), 0);
  EXPECT_EQ(NativeError("CREATE INDEX na ON t (a)"), 0);
  EXPECT_EQ(NativeError("INSERT INTO t VALUES (3, 'v')"), 0);
  EXPECT_EQ(run(3).size(), std::string("3|z;3|v;").size());
  EXPECT_EQ(run(6), "6|q;");
  EXPECT_EQ(NativeError("DROP INDEX t.na"), 0);
  EXPECT_EQ(NativeError("CREATE UNIQUE INDEX ab ON t (a, b)"), 0);
  EXPECT_EQ(run(3).size(), std::string("3|z;3|v;").size());
  EXPECT_EQ(run(4), "4|w;");
}

// A key look-up run again keeps the index condition it found and writes only
// the key: it must follow a descending unique index, the index dropped for
// one on another column, an index made again, a parameter of another type, and
// the table made again with its columns in another order (the plan let go).
TEST_F(SQLProcessorTest, AKeptKeyConditionFollowsTheIndexesAsTheyAreNow) {
  TQuandraLocalSQLProcessor kept(nullptr);
  kept.Params.Add().SetName("k");
  const std::string text = "SELECT a, b FROM t WHERE a = :k";
  kept.SetSQL(text);
  const auto run = [&](const std::function<void(TQuandraSQLParam&)>& set) {
    return KeptAgainstFresh(kept, text, set);
  };
  const auto integer = [&](int32_t v) { return run([v](TQuandraSQLParam& p) { p.SetAsInteger(v); }); };
  const auto wide = [&](int64_t v) { return run([v](TQuandraSQLParam& p) { p.SetAsLargeInt(v); }); };
  EXPECT_EQ(NativeError("CREATE UNIQUE INDEX ua ON t (a DESC)"), 0);
  EXPECT_EQ(integer(2), "2|y;");
  EXPECT_EQ(integer(3), "3|z;");
  EXPECT_EQ(integer(4), "");
  EXPECT_EQ(NativeError("DROP INDEX t.ua"), 0);
  EXPECT_EQ(NativeError("CREATE UNIQUE INDEX ub ON t (b)"), 0);
  EXPECT_EQ(integer(2), "2|y;");
  EXPECT_EQ(integer(1), "1|x;");
  EXPECT_EQ(NativeError("CREATE UNIQUE INDEX ua ON t (a)"), 0);
  EXPECT_EQ(integer(1), "1|x;");
  EXPECT_EQ(wide(3), "3|z;");
  EXPECT_EQ(integer(3), "3|z;");
  EXPECT_EQ(NativeError("UPDATE t SET a = 5 WHERE a = 3"), 0);
  EXPECT_EQ(integer(3), "");
  EXPECT_EQ(integer(5), "5|z;");

  kept.ReleaseStatement();  // its plan holds the table open
  EXPECT_EQ(NativeError("DROP TABLE t"), 0);
  MakeTable("t", {{"b", TQuandraFieldType::Varchar, 10}, {"a", TQuandraFieldType::Integer, 0}},
            {{"p", "2"}, {"q", "5"}});
  EXPECT_EQ(integer(5), "5|q;");
  EXPECT_EQ(NativeError("CREATE UNIQUE INDEX ua ON t (a)"), 0);
  EXPECT_EQ(integer(2), "2|p;");
  EXPECT_EQ(integer(5), "5|q;");
}

// A kept text run again ends where its last command ends, or goes on with
// blanks, a comment or empty commands, or holds a further command (one that
// does not scan, too): every run gives what a fresh processor gives.
TEST_F(SQLProcessorTest, AKeptTextRunAgainReadsOnPastItsCommand) {
  const std::pair<const char*, const char*> texts[] = {
      {"SELECT a, b FROM t WHERE a = :k", "1|x;"},
      {"SELECT a, b FROM t WHERE a = :k;", "1|x;"},
      {"SELECT a, b FROM t WHERE a = :k ; ;  ", "1|x;"},
      {"SELECT a, b FROM t WHERE a = :k -- the last\n", "1|x;"},
      {"SELECT a, b FROM t WHERE a = :k /* the end */", "1|x;"},
      {"SELECT a, b FROM t WHERE a = :k; SELECT b FROM t WHERE a = :k + 1", "y;"},
      {"SELECT a, b FROM t WHERE a = :k; SELECT 'x", "error 30061"},
  };
  for (const auto& [text, first] : texts) {
    TQuandraLocalSQLProcessor kept(nullptr);
    kept.Params.Add().SetName("k");
    kept.SetSQL(text);
    for (int32_t k : {1, 2, 3, 4, 2, 1}) {
      TQuandraLocalSQLProcessor fresh(nullptr);
      fresh.Params.Add().SetName("k");
      fresh.SetSQL(text);
      kept.Params.Items(0).SetAsInteger(k);
      fresh.Params.Items(0).SetAsInteger(k);
      const std::string expected = Outcome(fresh);
      fresh.ReleaseStatement();
      const std::string got = Outcome(kept);
      EXPECT_EQ(got, expected) << text << ", " << k;
      if (k == 1) { EXPECT_EQ(got, first) << text; }
    }
  }
}

// A reference binds to the first parameter of its name as the list stands at
// each run, though a text run again finds it where it was the last time: the
// list renamed, extended, emptied and made again in another order, a
// parameter taking another's name, the text changed and back.
TEST_F(SQLProcessorTest, AReferenceBindsToTheParameterItsNameFindsNow) {
  TQuandraLocalSQLProcessor kept(nullptr);
  TQuandraSQLParams& params = kept.Params;
  const std::string text = "SELECT a, b FROM t WHERE a = :x OR a = :y";
  kept.SetSQL(text);
  auto add = [&](const char* name, int32_t value) {
    TQuandraSQLParam& p = params.Add();
    p.SetName(name);
    p.SetAsInteger(value);
  };
  TQuandraSQLParam named("x");
  named.SetAsInteger(3);
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"first", [&] { add("x", 1); add("y", 2); }},
      {"values", [&] { params.Items(0).SetAsInteger(3); }},
      {"names swapped", [&] { params.Items(0).SetName("y"); params.Items(1).SetName("x"); }},
      {"a later x", [&] { add("x", 1); }},
      {"made again", [&] { params.Clear(); add("y", 1); add("x", 3); add("x", 2); }},
      {"renamed away", [&] { params.Items(1).SetName("z"); }},
      {"a name taken", [&] { params.Items(0).Assign(named, true); }},
      {"text changed", [&] { kept.SetSQL("SELECT a FROM t WHERE a = :y OR a = :x"); }},
      {"text back", [&] { kept.SetSQL(text); }},
      {"x gone", [&] { params.Clear(); add("y", 2); }},
      {"x back", [&] { add("X", 1); }},
  };
  for (const auto& [what, step] : steps) {
    step();
    for (int run = 0; run < 3; ++run) {
      TQuandraLocalSQLProcessor fresh(nullptr);
      fresh.SetSQL(kept.SQL);
      for (int32_t i = 0; i < params.Count(); ++i) fresh.Params.Add().Assign(params.Items(i), true);
      const std::string expected = Outcome(fresh);
      fresh.ReleaseStatement();
      EXPECT_EQ(Outcome(kept), expected) << what << ", run " << run;
    }
  }
  // The outcomes themselves, not only their agreement.
  params.Clear();
  add("x", 1);
  add("y", 3);
  for (int run = 0; run < 3; ++run) EXPECT_EQ(Outcome(kept), "1|x;3|z;") << run;
  params.Items(0).SetName("y");
  params.Items(1).SetName("x");
  params.Items(1).SetAsInteger(2);
  EXPECT_EQ(Outcome(kept), "1|x;2|y;");
  params.Items(1).SetName("w");
  EXPECT_EQ(NativeError(kept), 30358);
}

// A kept plan's cursors hold the engine session of their connection: a
// connection closed between runs (the session ended and started again) makes
// the next run plan afresh instead of reading through what is gone.
TEST_F(SQLProcessorTest, APlanIsNotRunAgainAcrossAClosedConnection) {
  TQuandraSession session;
  session.SetSessionName("RunAgainSession");
  session.SetActive(true);
  TQuandraLocalSQLProcessor p(nullptr);
  p.Context.SessionName = "RunAgainSession";
  p.Params.Add().SetName("k");
  p.SetSQL("SELECT b FROM t WHERE a = :k");
  for (int32_t k : {1, 2, 3, 1}) {
    p.Params.Items(0).SetAsInteger(k);
    EXPECT_EQ(Outcome(p), std::string(1, static_cast<char>('x' + k - 1)) + ";");
  }
  session.SetActive(false);
  session.SetActive(true);
  for (int32_t k : {2, 3}) {
    p.Params.Items(0).SetAsInteger(k);
    EXPECT_EQ(Outcome(p), std::string(1, static_cast<char>('x' + k - 1)) + ";");
  }
  p.ReleaseStatement();
}

// A plan run again writes its result into the cursor and table of its last
// result once the caller has let go of it, emptied. Whatever the caller did to
// that cursor, the next result must read as a fresh one: its own rows, every
// column under its own name, no filter, range or index; a result still held
// keeps its rows; a waiting cursor outlives neither its plan nor the engine.
TEST_F(SQLProcessorTest, ALetGoResultServesTheNextRunAsAFreshOne) {
  auto processor = std::make_unique<TQuandraLocalSQLProcessor>(nullptr);
  TQuandraLocalSQLProcessor& kept = *processor;
  kept.Params.Add().SetName("k");
  kept.SetSQL("SELECT a, b FROM t WHERE a >= :k");
  auto execute = [&](int32_t k) {
    kept.Params.Items(0).SetAsInteger(k);
    return kept.Execute();
  };
  // Until a plan runs again each result is new; from then on one cursor
  // serves while each result is let go of before the next run.
  std::string last;
  std::vector<std::string> names;
  for (int32_t k : {1, 2, 3, 1, 2}) {
    std::unique_ptr<TQuandraCursor> c = execute(k);
    names.push_back(c->TableName);
    EXPECT_EQ(RowsText(*c), std::string("1|x;2|y;3|z;").substr(static_cast<size_t>(4 * (k - 1))));
  }
  EXPECT_EQ(names[2], names[3]);
  EXPECT_EQ(names[3], names[4]);

  // What a caller may do to its result before letting go of it.
  const std::vector<std::pair<const char*, std::function<void(TQuandraCursor&)>>> changes = {
      {"filter", [](TQuandraCursor& c) { c.SetFilter("a > 2", false, false); }},
      {"projection", [](TQuandraCursor& c) { c.SetProjection({"b"}, {"bb"}); }},
      {"column renamed in place", [](TQuandraCursor& c) { c.ProjectedFieldDefs().GetItem(1).SetName("c"); }},
      {"column renamed longer", [](TQuandraCursor& c) { c.ProjectedFieldDefs().GetItem(1).SetName("bb"); }},
      {"index",
       [](TQuandraCursor& c) {
         TQuandraIndexDef byB;
         byB.SetName("byb");
         byB.AddColumn("b");
         c.AddIndex(byB);
         c.SetIndexName("byb");
       }},
      {"buffer lent, read half way",
       [](TQuandraCursor& c) {
         c.RecordBuffer = c.AllocRecordBuffer();
         c.SetToBegin();
         c.GetRecord(TQuandraGetRecordMode::Next);
         c.FreeRecordBuffer(c.RecordBuffer);
       }},
      {"read-only turned off", [](TQuandraCursor& c) { c.ReadOnly = false; }},
      {"error left", [](TQuandraCursor& c) { c.LastErrorCode = 1; }},
  };
  for (const auto& [what, change] : changes) {
    std::unique_ptr<TQuandraCursor> c = execute(2);
    change(*c);
    c.reset();
    for (int32_t k : {1, 3}) {
      c = execute(k);
      EXPECT_EQ(ColumnNames(*c), (std::vector<std::string>{"a", "b"})) << what;
      EXPECT_FALSE(c->IsRestricted()) << what;
      EXPECT_EQ(c->GetIndexDefs().GetCount(), 0) << what;
      EXPECT_TRUE(c->ReadOnly) << what;
      EXPECT_EQ(RowsText(*c), k == 1 ? "1|x;2|y;3|z;" : "3|z;") << what;
    }
  }

  // A result still held keeps its rows while later ones come and go, and
  // after the rows of the table changed.
  std::unique_ptr<TQuandraCursor> held = execute(2);
  const std::string heldName = held->TableName;
  for (int32_t k : {3, 1}) EXPECT_NE(execute(k)->TableName, heldName);
  EXPECT_EQ(NativeError("UPDATE t SET b = 'w' WHERE a = 3"), 0);
  EXPECT_EQ(RowsText(*execute(3)), "3|w;");
  EXPECT_EQ(RowsText(*held), "2|y;3|z;");

  // A result that outlives its processor, then a cursor left waiting in a
  // processor that outlives the engine it ran in.
  processor.reset();
  EXPECT_EQ(RowsText(*held), "2|y;3|z;");
  held.reset();
  TQuandraLocalSQLProcessor outliving(nullptr);
  outliving.Params.Add().SetName("k");
  outliving.SetSQL("SELECT a FROM t WHERE a = :k");
  for (int32_t k : {1, 2, 3}) {
    outliving.Params.Items(0).SetAsInteger(k);
    EXPECT_EQ(Outcome(outliving), std::to_string(k) + ";");
  }
  QuandraShutdownEngine();
  QuandraStartEngine();
  outliving.ReleaseStatement();
}

// A plan run again copies each column straight from the table's record into
// the result (and the result is read back by type); it must read as a fresh
// plan's result reads: every kind of column, NULLs, texts filling their
// column, multi-byte characters, rows changed between runs.
TEST_F(SQLProcessorTest, AResultRunAgainReadsAsAFreshPlanReadsIt) {
  using FT = TQuandraFieldType;
  MakeTable("m",
            {{"k", FT::Integer, 0},
             {"s", FT::SmallInt, 0},
             {"l", FT::LargeInt, 0},
             {"e", FT::Extended, 0},
             {"f", FT::Double, 0},
             {"c", FT::Char, 3},
             {"v", FT::Varchar, 6},
             {"w", FT::WideVarchar, 3}},
            {{"1", "-2", "9000000000", "1.5", "0.25", "abc", "h\xC3\xA9", "xyz"},
             {"2", "7", "-1", "2", "-3", "a", "\xC3\xA9\xC3\xA9\xC3\xA9", "w"},
             {"3", "0", "0", "0", "0", "", "", ""}});
  const std::string text = "SELECT k, s, l, e, f, c, v, w FROM m WHERE k = :k";
  auto fresh = [&](int32_t k) {
    TQuandraLocalSQLProcessor p(nullptr);
    p.Params.Add().SetName("k");
    p.SetSQL(text);
    p.Params.Items(0).SetAsInteger(k);
    return Outcome(p);
  };
  TQuandraLocalSQLProcessor kept(nullptr);
  kept.Params.Add().SetName("k");
  kept.SetSQL(text);
  const std::vector<const char*> changes = {
      "",
      "UPDATE m SET s = NULL, e = NULL, v = NULL WHERE k = 1",
      "UPDATE m SET c = 'xyz', w = 'abc', l = NULL WHERE k = 2",
      "UPDATE m SET k = 4 WHERE k = 3",
  };
  for (const char* change : changes) {
    if (*change) { ASSERT_EQ(NativeError(change), 0) << change; }
    for (int32_t k : {1, 2, 3, 4, 1}) {
      kept.Params.Items(0).SetAsInteger(k);
      EXPECT_EQ(Outcome(kept), fresh(k)) << change << " k=" << k;
    }
  }
  kept.Params.Items(0).SetAsInteger(1);
  EXPECT_EQ(Outcome(kept), "1|NULL|9000000000|NULL|0.25|abc|NULL|xyz;");
}

// A cursor keeps the last record buffer given back to it for the next one it
// hands out: that one is cleared and of its record size whatever was given
// back, and a buffer given back twice is still refused.
TEST_F(SQLProcessorTest, AGivenBackRecordBufferServesAsAFreshOne) {
  TQuandraLocalSQLProcessor p(nullptr);
  p.SetSQL("SELECT a, b FROM t");
  std::unique_ptr<TQuandraCursor> c = p.Execute();
  const auto size = static_cast<uint32_t>(c->RecordSize);
  auto& mm = MemoryManager();
  auto refused = [&](uint8_t* buffer) {
    try {
      c->FreeRecordBuffer(buffer);
    } catch (const EQuandraException& e) {
      return e.NativeError();
    }
    return 0;
  };
  for (const uint32_t given : {size, size - 1, size + 8}) {
    auto* buffer = static_cast<uint8_t*>(mm.GetMem(given));
    std::memset(buffer, 0xA5, given);
    uint8_t* copy = buffer;
    c->FreeRecordBuffer(buffer);
    EXPECT_EQ(buffer, nullptr) << given;
    // Only a kept one is still there to be refused; a freed one is gone.
    if (given == size) { EXPECT_EQ(refused(copy), 30001); }
    uint8_t* next = c->AllocRecordBuffer();
    ASSERT_EQ(mm.GetMemSize(next), size) << given;
    EXPECT_TRUE(std::all_of(next, next + size, [](uint8_t b) { return b == 0; })) << given;
    std::memset(next, 0x5A, size);
    c->FreeRecordBuffer(next);
    EXPECT_EQ(RowsText(*c), "1|x;2|y;3|z;") << given;
  }
  // One given back while one kept waits is freed.
  uint8_t* first = c->AllocRecordBuffer();
  uint8_t* second = c->AllocRecordBuffer();
  c->FreeRecordBuffer(first);
  c->FreeRecordBuffer(second);
  EXPECT_EQ(second, nullptr);
}

// A range over an index whose rows go straight to the result (stored columns
// only) must give what the row-by-row read of the matching set gives, which
// a computed column still takes: the same rows in the same (record) order,
// NULLs and errors included, whether or not the walk meets the records in
// that order, and after rows were changed, moved in the index or deleted.
TEST_F(SQLProcessorTest, ARangeHandedOnAsWalkedGivesWhatTheRecordSetGives) {
  struct Case {
    const char* Name;
    std::vector<std::string> Setup;  // run after CREATE TABLE r and its index on a
    const char* Where;
    const char* Expected;  // the rows of a, b, or the error
  };
  const Case cases[] = {
      {"rising keys, NULLs",
       {"INSERT INTO r VALUES (1, 5)", "INSERT INTO r VALUES (2, NULL)", "INSERT INTO r VALUES (3, 7)",
        "INSERT INTO r VALUES (NULL, 9)", "INSERT INTO r VALUES (4, 1)", "INSERT INTO r VALUES (5, 8)"},
       "a >= 2 AND a < 5 AND b > 4", "3|7;"},
      {"rising keys, every row",
       {"INSERT INTO r VALUES (1, 5)", "INSERT INTO r VALUES (2, NULL)", "INSERT INTO r VALUES (3, 7)"},
       "a >= 1", "1|5;2|NULL;3|7;"},
      {"falling keys: record order",
       {"INSERT INTO r VALUES (5, 1)", "INSERT INTO r VALUES (4, 2)", "INSERT INTO r VALUES (3, 3)",
        "INSERT INTO r VALUES (2, 4)", "INSERT INTO r VALUES (1, 5)"},
       "a > 1 AND a <= 4 AND b > 0", "4|2;3|3;2|4;"},
      {"equal keys",
       {"INSERT INTO r VALUES (2, 1)", "INSERT INTO r VALUES (1, 2)", "INSERT INTO r VALUES (2, 3)",
        "INSERT INTO r VALUES (2, 4)"},
       "a >= 2 AND a < 3", "2|1;2|3;2|4;"},
      {"a key moved by an update",
       {"INSERT INTO r VALUES (1, 1)", "INSERT INTO r VALUES (2, 2)", "INSERT INTO r VALUES (3, 3)",
        "UPDATE r SET a = 4 WHERE a = 1"},
       "a >= 2", "4|1;2|2;3|3;"},
      {"deleted and added again",
       {"INSERT INTO r VALUES (1, 1)", "INSERT INTO r VALUES (2, 2)", "INSERT INTO r VALUES (3, 3)",
        "DELETE FROM r WHERE a = 2", "INSERT INTO r VALUES (4, 4)", "INSERT INTO r VALUES (2, 5)"},
       "a >= 1 AND a < 5", "1|1;3|3;4|4;2|5;"},
      {"nothing in the range", {"INSERT INTO r VALUES (1, 1)", "INSERT INTO r VALUES (2, 2)"}, "a > 2", ""},
      {"empty table", {}, "a >= 0", ""},
      {"every row deleted", {"INSERT INTO r VALUES (1, 1)", "DELETE FROM r"}, "a >= 0", ""},
      {"an error on a later row",
       {"INSERT INTO r VALUES (1, 1)", "INSERT INTO r VALUES (2, 2)", "INSERT INTO r VALUES (3, 0)"},
       "a >= 1 AND 6 / b > 0", "error 30128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(NativeError("CREATE TABLE r (a INTEGER, b INTEGER)"), 0);
    ASSERT_EQ(NativeError("CREATE INDEX ra ON r (a)"), 0);
    for (const std::string& statement : c.Setup) ASSERT_EQ(NativeError(statement), 0) << statement;
    auto outcome = [&](const std::string& columns) {
      TQuandraLocalSQLProcessor p(nullptr);
      p.SetSQL("SELECT " + columns + " FROM r WHERE " + c.Where);
      return Outcome(p);
    };
    const std::string handedOn = outcome("a, b");
    EXPECT_EQ(handedOn, outcome("a, b + 0"));
    EXPECT_EQ(handedOn, c.Expected);
    ASSERT_EQ(NativeError("DROP TABLE r"), 0);
  }
}

TEST_F(SQLProcessorTest, NestingDeeperThanAnyRealQueryIsRefusedAtOnce) {
  auto repeat = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  auto nestedIn = [&](int levels) {
    return repeat("SELECT a FROM t WHERE a IN (", levels) + "SELECT a FROM t" + repeat(")", levels);
  };
  struct Case {
    std::string Sql;
    std::string Outcome;
  } cases[] = {
      // Each subquery is a query of its own, parsed from its text: thousands
      // of levels would cost time and memory by the square of the text.
      {nestedIn(32), "1;2;3;"},
      {nestedIn(33), "error 30065"},
      {nestedIn(3000), "error 30065"},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM t WHERE a = 2) AND a IN (SELECT a FROM t WHERE a IN (SELECT a FROM t))",
       "2;"},
      // Parentheses around query expressions, table references and conditions.
      {"((SELECT a FROM ((t)) WHERE ((a = 1))))", "1;"},
      {repeat("(", 5000) + "SELECT a FROM t" + repeat(")", 5000), "error 30065"},
      {"SELECT a FROM " + repeat("(", 5000) + "t" + repeat(")", 5000), "error 30065"},
      {"SELECT a FROM t WHERE " + repeat("NOT (", 5000) + "a = 1" + repeat(")", 5000), "error 30065"},
  };
  for (const Case& c : cases) {
    TQuandraLocalSQLProcessor p(nullptr);
    p.SetSQL(c.Sql);
    EXPECT_EQ(Outcome(p), c.Outcome) << c.Sql.substr(0, 120);
  }
}

// Older files hold a date written into a date-time column with "no time"
// where newer ones hold midnight: the two forms are one value to every
// comparison, through an index, grouping, DISTINCT and a join.
TEST_F(SQLProcessorTest, ADateTimeStoredWithoutATimeIsItsMidnight) {
  TQuandraFieldDefs defs;
  TQuandraFieldDef& id = defs.Add();
  id.SetName("id");
  id.SetFieldType(TQuandraFieldType::Integer, 0);
  TQuandraFieldDef& dt = defs.Add();
  dt.SetName("dt");
  dt.SetFieldType(TQuandraFieldType::DateTime, 0);
  TQuandraIndexDefs indexes;
  TQuandraIndexDef& index = indexes.Add();
  index.SetName("m_dt");
  index.AddColumn("dt");
  auto cursor = RequireQuandraSQLTableServices().CreateTable(TQuandraSQLTableContext{}, "m", false, defs, indexes);
  uint8_t* buffer = cursor->AllocRecordBuffer();
  cursor->RecordBuffer = buffer;
  const int32_t day = 738945;  // 29 February 2024
  const int32_t times[] = {QuandraNoTime, 0, QuandraNoTime};
  TQuandraVariant v;
  for (int32_t n = 0; n < 3; ++n) {
    cursor->ClearRecordBuffer(buffer);
    v.Clear(TQuandraDataType::Integer);
    v.SetAsInteger(n + 1);
    cursor->SetFieldValue(0, v, true, buffer);
    v.Clear(TQuandraDataType::DateTime);
    v.SetAsDateTimePair({day, times[n]});
    cursor->SetFieldValue(1, v, true, buffer);
    cursor->PostRecord(true);
    ASSERT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;
  }
  cursor->RecordBuffer = nullptr;
  cursor->FreeRecordBuffer(buffer);
  cursor.reset();

  auto run = [](const std::string& sql) {
    TQuandraLocalSQLProcessor p(nullptr);
    p.SetSQL(sql);
    return Outcome(p);
  };
  EXPECT_EQ(run("SELECT id FROM m WHERE dt = '2024-02-29' ORDER BY id"), "1;2;3;");
  EXPECT_EQ(run("SELECT id FROM m WHERE dt >= '2024-02-29' AND dt < '2024-02-29 00:00:01' ORDER BY id"), "1;2;3;");
  EXPECT_EQ(run("SELECT COUNT(*) FROM m GROUP BY dt"), "3;");
  EXPECT_EQ(run("SELECT DISTINCT dt FROM m"), "2024-02-29;");
  EXPECT_EQ(run("SELECT COUNT(*) FROM m a JOIN m b ON a.dt = b.dt"), "9;");
  EXPECT_EQ(run("SELECT COUNT(*) FROM m a, m b WHERE a.dt < b.dt"), "0;");
}

}  // namespace
