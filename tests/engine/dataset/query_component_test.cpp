/*
 * Tests a SQL query dataset component: how parameter names are found in its text, how parameter
 * values and a master row feed each run, how prepare, open, close and unprepare interact, and how
 * live and read-only results, filters, subqueries and sessions behave. One group swaps the
 * engine's SQL processor for TableProcessor through TableQuery's MakeProcessor. A run there only
 * records its parameters and hands back a cursor over QRows, so tests can count runs and inspect
 * typed values without executing SQL. The other groups run real statements against QItems. Each
 * fixture builds its table in SetUp and deletes it in TearDown, so every test starts from three
 * known rows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DateTime.h"
#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/dataset/QuandraQuery.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/common/QuandraException.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using namespace classlib;

// Each case pairs a text with the names QuandraSQLParamNames must return, in order of first
// appearance. Names match without regard to case and the first spelling wins, so ":a OR a = :A"
// gives only "a". Colons inside quoted text and comments are skipped. A name may be double-quoted
// or bracketed to hold spaces. Statements after a semicolon still count, a parenthesis may end a
// name, and a lone colon at the end yields nothing.
TEST(QueryParamNames, FoundByTheLexersRules) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM t WHERE a = :a AND b = :B", {"a", "B"}},
      {"SELECT * FROM t WHERE a = :a OR a = :A", {"a"}},
      {"SELECT ':x' FROM t WHERE c = 'a:b' AND d = \":y\"", {}},
      {"SELECT * FROM t -- :c\nWHERE a = :a /* :d */", {"a"}},
      {"SELECT * FROM t WHERE a = :\"two words\" AND b = :[x y]", {"two words", "x y"}},
      {"SELECT * FROM t WHERE a=:a;UPDATE t SET b=:b", {"a", "b"}},
      {"SELECT a FROM t WHERE a=(:p)", {"p"}},
      {"SELECT a FROM t WHERE a = :", {}},
      // A command the lexer refuses ends the scan; what came before stands.
      {"SELECT :a FROM t; SELECT 'open :b", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The whole vector is compared, so both order and the absence of duplicates matter.
    EXPECT_EQ(QuandraSQLParamNames(c.sql), c.names);
  }
}

// While ParamCheck is on, new text rebuilds the list. A surviving name, matched without regard to
// case, keeps its value but takes the new spelling, a new name starts null, and a vanished name is
// dropped. Here "bee" moves from b to B at index 1, C is null at index 0, and a is gone.
TEST(QueryParams, ChangingTheTextKeepsTheValuesOfSurvivingNames) {
  TQuandraQuery q;
  q.SetSQL("SELECT * FROM t WHERE a = :a AND b = :b");
  ASSERT_EQ(q.Params().Count(), 2);
  q.Params().ParamByName("a").SetAsInteger(7);
  q.Params().ParamByName("b").SetAsString("bee");
  q.SetSQL("SELECT * FROM t WHERE c = :C AND b = :B");
  ASSERT_EQ(q.Params().Count(), 2);
  EXPECT_EQ(q.Params()[0].Name(), "C");
  EXPECT_TRUE(q.Params()[0].IsNull());
  EXPECT_EQ(q.Params()[1].Name(), "B");
  EXPECT_EQ(q.Params()[1].AsString(), "bee");
  // FindParam gives null rather than throwing for an absent name, which is how the dropped "a" is
  // checked.
  EXPECT_EQ(q.Params().FindParam("a"), nullptr);
  // Without ParamCheck the list stays as it is.
  q.SetParamCheck(false);
  // With ParamCheck off, the two parameters from the previous text remain and no "d" is added.
  q.SetSQL("SELECT * FROM t WHERE d = :d");
  EXPECT_EQ(q.Params().Count(), 2);
}

// A processor that answers every text with a cursor over table QRows (or,
// for a text starting "UPDATE", with no cursor and 5 rows), and keeps the
// parameters of its last run.
struct Runs {
  // Number of Execute calls, across every open and ExecSQL of the owning query.
  int count = 0;
  // Holds the parameters of the latest run only: Execute clears it first, so afterwards it has one
  // entry per parameter sent, in list order.
  std::vector<std::unique_ptr<TQuandraSQLParam>> params;
};

// Stands in for the engine's processor. The query hands it text and parameters, and Execute
// answers without parsing.
class TableProcessor : public TQuandraSQLProcessor {
 public:
  TableProcessor(TQuandraQuery* owner, Runs& runs) : TQuandraSQLProcessor(owner), runs_(runs) {}
  // Records the run, then picks the result by the text's prefix. "UPDATE" yields no cursor and
  // RowsAffected 5. Anything else opens an in-memory cursor on QRows in the owning query's
  // database session, read-only unless the query asked for a live result.
  std::unique_ptr<TQuandraCursor> Execute() override {
    ++runs_.count;
    runs_.params.clear();
    for (int32_t i = 0; i < Params.Count(); ++i) {
      runs_.params.push_back(std::make_unique<TQuandraSQLParam>());
      // Each parameter is assigned into a new object that runs_ owns, so checks can read it after
      // the query has moved on.
      runs_.params.back()->Assign(Params.Items(i), true);
    }
    // rfind from position 0 matches only at the start, so this is a case-sensitive test that the
    // text begins with "UPDATE".
    if (SQL.rfind("UPDATE", 0) == 0) {
      RowsAffected = 5;
      return nullptr;
    }
    RowsAffected = 0;
    // ReadOnly follows RequestLive. That is why LifecycleWhileOpen expects a read-only result and
    // the live test expects an editable one.
    ReadOnly = !RequestLive;
    auto cursor = std::make_unique<TQuandraLocalCursor>();
    cursor->TableName = "QRows";
    cursor->InMemory = true;
    // Owner's Database is dereferenced here, so the query must be connected to a database when
    // Execute runs.
    cursor->Session = Owner->Database()->Handle();
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    return cursor;
  }

 private:
  // Refers to the owning TableQuery's runs, so the processor must not outlive that query.
  Runs& runs_;
};

// Query whose runs go to a TableProcessor that reports into the public runs member.
class TableQuery : public TQuandraQuery {
 public:
  Runs runs;

 protected:
  // Passing this makes the processor's Owner the query, whose Database supplies the cursor's
  // session.
  std::unique_ptr<TQuandraSQLProcessor> MakeProcessor() override {
    return std::make_unique<TableProcessor>(this, runs);
  }
};

class QueryRows : public ::testing::Test {
 protected:
  // Starts the engine, then creates QRows with a key id and a 20-character name, holding rows 1 to
  // 3 named "a" to "c"; for i = 2, 'a' + 1 gives "b".
  void SetUp() override {
    QuandraStartEngine();
    TQuandraTable t;
    t.SetTableName("QRows");
    t.FieldDefs().Add("id", ftInteger, 0, true);
    t.FieldDefs().Add("name", ftString, 20);
    t.CreateTable();
    t.Open();
    for (int i = 1; i <= 3; ++i) {
      t.Append();
      t.FieldByName("id").SetAsInteger(i);
      t.FieldByName("name").SetAsString(std::string(1, static_cast<char>('a' + i - 1)));
      t.Post();
    }
  }
  // Deletes the table so the next test's CreateTable starts fresh.
  void TearDown() override {
    TQuandraTable t;
    t.SetTableName("QRows");
    t.DeleteTable();
  }
};

// Guards, the database events and the rows count: none of them needs a
// statement to run.
TEST_F(QueryRows, GuardsEventsAndRowsAffected) {
  TQuandraQuery q;
  // With no text, Open and ExecSQL fail with code 20034 before anything runs, and the query stays
  // closed.
  EXPECT_EQ(EngineErrorCode([&] { q.Open(); }), 20034);
  EXPECT_EQ(EngineErrorCode([&] { q.ExecSQL(); }), 20034);
  EXPECT_FALSE(q.Active());
  q.SetSQL("X");
  // "X" is not a statement, so Prepare fails with 30142 and leaves no database connected.
  EXPECT_EQ(EngineErrorCode([&] { q.Prepare(); }), 30142);
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.Database(), nullptr);

  q.SetSQL("SELECT id FROM QRows");
  // RowsAffected is -1 until a run reports a count.
  EXPECT_EQ(q.RowsAffected(), -1);
  // Prepare connects the database, which holds the before and after hooks set next.
  q.Prepare();
  ASSERT_NE(q.Database(), nullptr);
  int before = 0, after = 0;
  // Setting abort in the before hook stops the run. Open and ExecSQL each throw EDatabaseError and
  // the after hook never fires. RowsAffected stays -1, while the before hook counts both attempts.
  q.Database()->BeforeExecuteSQL = [&](void* sender, bool& abort) {
    EXPECT_EQ(sender, static_cast<void*>(&q));
    ++before;
    abort = true;
  };
  q.Database()->AfterExecuteSQL = [&](void*) { ++after; };
  EXPECT_THROW(q.Open(), EDatabaseError);
  EXPECT_FALSE(q.Active());
  EXPECT_THROW(q.ExecSQL(), EDatabaseError);
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(q.RowsAffected(), -1);
  // A hook that leaves abort false lets ExecSQL run, so after reaches 1 and the query stays
  // prepared.
  q.Database()->BeforeExecuteSQL = [&](void*, bool&) { ++before; };
  q.ExecSQL();
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(q.Prepared());
  // Only non-negativity is checked for a SELECT run through ExecSQL; the value then serves as the
  // reference for the later runs.
  const int32_t count = q.RowsAffected();
  EXPECT_GE(count, 0);
  // Clears both hooks while the database that holds them is still connected, before UnPrepare lets
  // it go.
  q.Database()->BeforeExecuteSQL = nullptr;
  q.Database()->AfterExecuteSQL = nullptr;
  q.UnPrepare();
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.Database(), nullptr);
  // UnPrepare drops the database but keeps the last count.
  EXPECT_EQ(q.RowsAffected(), count);

  // Without Prepare a run prepares for itself and lets go after.
  TQuandraQuery once;
  once.SetSQL("SELECT id FROM QRows");
  // Without Prepare the run gives the same count, and afterwards the query is neither prepared nor
  // connected.
  once.ExecSQL();
  EXPECT_FALSE(once.Prepared());
  EXPECT_EQ(once.Database(), nullptr);
  EXPECT_EQ(once.RowsAffected(), count);
}

// Each case sets the only parameter one way and checks the object the processor received. The text
// is an UPDATE, so TableProcessor returns no cursor and reports 5 rows. ':q' sits inside quotes,
// which leaves p as the only parameter.
TEST_F(QueryRows, ParameterValuesReachTheProcessorTyped) {
  struct Case {
    const char* name;
    std::function<void(TParam&)> set;
    std::function<void(const TQuandraSQLParam&)> check;
  };
  const std::vector<Case> cases = {
      {"text", [](TParam& p) { p.SetAsString("Bo"); },
       [](const TQuandraSQLParam& v) { EXPECT_EQ(v.GetAsString(), "Bo"); }},
      {"integer", [](TParam& p) { p.SetAsInteger(42); },
       [](const TQuandraSQLParam& v) {
         EXPECT_EQ(v.DataType(), TQuandraDataType::Integer);
         EXPECT_EQ(v.GetAsInteger(), 42);
       }},
      {"null", [](TParam& p) {
         // Setting the type before Clear makes the null still reach the processor typed as an
         // integer.
         p.SetDataType(ftInteger);
         p.Clear();
       },
       [](const TQuandraSQLParam& v) {
         EXPECT_TRUE(v.IsNull());
         EXPECT_EQ(v.DataType(), TQuandraDataType::Integer);
       }},
      {"date", [](TParam& p) { p.SetAsDate(EncodeDate(2024, 2, 29)); },
       [](const TQuandraSQLParam& v) {
         EXPECT_EQ(v.DataType(), TQuandraDataType::Date);
         EXPECT_EQ(v.GetAsDate(), EncodeDate(2024, 2, 29));
       }},
      {"blob", [](TParam& p) { p.SetAsBlob(std::string("\x01\x00\xff", 3)); },
       [](const TQuandraSQLParam& v) {
         EXPECT_EQ(v.DataType(), TQuandraDataType::BLOB);
         ASSERT_EQ(v.DataSize(), 3);
         // The blob contains a zero byte, so both strings are built with an explicit length of 3
         // and exactly three bytes of Data are compared.
         EXPECT_EQ(std::string(static_cast<const char*>(v.Data()), 3), std::string("\x01\x00\xff", 3));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh query per case, so runs holds only this case's run.
    TableQuery q;
    q.SetSQL("UPDATE QRows SET name = :p WHERE ':q' <> name");
    ASSERT_EQ(q.Params().Count(), 1);
    c.set(q.Params()[0]);
    q.ExecSQL();
    ASSERT_EQ(q.runs.params.size(), 1u);
    EXPECT_EQ(q.runs.params[0]->Name(), "p");
    c.check(*q.runs.params[0]);
    EXPECT_EQ(q.RowsAffected(), 5);
  }
}

TEST_F(QueryRows, LifecycleWhileOpen) {
  TableQuery q;
  q.SetSQL("SELECT * FROM QRows");
  // EngineErrorCode gives 0 when nothing is thrown, so Open must succeed.
  EXPECT_EQ(EngineErrorCode([&] { q.Open(); }), 0);
  EXPECT_EQ(q.RecordCount(), 3);
  // Read-only because RequestLive is off and TableProcessor sets ReadOnly from it.
  EXPECT_TRUE(q.ReadOnly());
  // Prepare on an open query fails with 30141.
  EXPECT_EQ(EngineErrorCode([&] { q.Prepare(); }), 30141);
  // Every open runs the text again.
  q.Close();
  EXPECT_FALSE(q.Prepared());
  q.Open();
  EXPECT_EQ(q.runs.count, 2);
  // UnPrepare closes first.
  q.Close();
  q.Prepare();
  q.Open();
  // UnPrepare on an open query closes it first and releases the database. TableProcessor set
  // RowsAffected to 0 for the cursor, yet the query reports -1.
  q.UnPrepare();
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.Database(), nullptr);
  EXPECT_EQ(q.RowsAffected(), -1);  // the run gave a cursor
  // A new text closes and unprepares.
  q.Prepare();
  q.Open();
  // New text on an open, prepared query closes it, unprepares it and disconnects.
  q.SetSQL("SELECT id FROM QRows");
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.Database(), nullptr);
  // Destroyed while open, prepared or not.
  for (bool prepare : {false, true}) {
    auto open = std::make_unique<TableQuery>();
    open->SetSQL("SELECT * FROM QRows");
    if (prepare) open->Prepare();
    open->Open();
    open->Next();
    open.reset();
  }
}

TEST_F(QueryRows, LiveResultPostsReachTheTable) {
  TableQuery q;
  q.SetSQL("SELECT * FROM QRows");
  // RequestLive makes TableProcessor clear ReadOnly, so the cursor accepts edits.
  q.SetRequestLive(true);
  q.Open();
  ASSERT_FALSE(q.ReadOnly());
  // Locate finds row 2 ("b"). The edit posts through the cursor into QRows itself, which a
  // separate table component then reads back.
  ASSERT_TRUE(q.Locate("id", Variant::FromInteger(2), {}));
  q.Edit();
  q.FieldByName("name").SetAsString("bee");
  q.Post();
  q.Close();
  TQuandraTable t;
  t.SetTableName("QRows");
  t.Open();
  EXPECT_EQ(t.Lookup("id", Variant::FromInteger(2), "name").AsString(), "bee");
  // Asked not live, the same result refuses edits.
  q.SetRequestLive(false);
  q.Open();
  EXPECT_TRUE(q.ReadOnly());
  EXPECT_THROW(q.Edit(), EDatabaseError);
}

// The query follows a master table through a data source. A parameter with no value of its own
// takes the master's same-named field from the current row, while low keeps its own 0. At the
// first master row name is "a", so the run gets "a" and 0. Moving the master reruns the query
// once, with "b".
TEST_F(QueryRows, MasterSuppliesUnsetParametersAndMovesTheQuery) {
  TQuandraTable master;
  master.SetTableName("QRows");
  master.Open();
  TDataSource source;
  source.SetDataSet(&master);
  TableQuery q;
  q.SetSQL("SELECT * FROM QRows WHERE name = :name AND id > :low");
  q.Params().ParamByName("low").SetAsInteger(0);
  q.SetDataSource(&source);
  q.Open();
  ASSERT_EQ(q.runs.params.size(), 2u);
  EXPECT_EQ(q.runs.params[0]->GetAsString(), "a");
  EXPECT_EQ(q.runs.params[1]->GetAsInteger(), 0);
  // Filling a value from the master does not mark the parameter as bound.
  EXPECT_FALSE(q.Params().ParamByName("name").Bound());
  const int runs = q.runs.count;
  master.Next();
  EXPECT_EQ(q.runs.count, runs + 1);
  EXPECT_EQ(q.runs.params[0]->GetAsString(), "b");
  std::vector<TField*> masterFields, detailFields;
  // Only name is linked, pairing the master's field with the query's same-named field; low had its
  // own value and is not linked.
  q.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], &master.FieldByName("name"));
  ASSERT_EQ(detailFields.size(), 1u);
  EXPECT_EQ(detailFields[0], &q.FieldByName("name"));
  // The query cannot follow itself.
  TDataSource self;
  self.SetDataSet(&q);
  // A data source over the query itself is refused.
  EXPECT_THROW(q.SetDataSource(&self), EDatabaseError);
  q.Close();
  q.SetDataSource(nullptr);
}

// A table T with id, name, day, data and three rows, made through the table
// component so that these tests need no DDL.
class QueryTest : public ::testing::Test {
 protected:
  // Row i, for i from 0 to 2, gets id i + 1, the i-th name, and a born value one day after the
  // previous row's; data stays null. The table is closed at the end, so queries open it
  // themselves.
  void SetUp() override {
    QuandraStartEngine();
    TQuandraTable t;
    t.SetTableName("QItems");
    t.FieldDefs().Add("id", ftInteger, 0, true);
    t.FieldDefs().Add("name", ftString, 20);
    t.FieldDefs().Add("born", ftDate);
    t.FieldDefs().Add("data", ftBlob);
    t.CreateTable();
    t.Open();
    const char* names[] = {"Ann", "Bo", "Cy"};
    for (int i = 0; i < 3; ++i) {
      t.Append();
      t.FieldByName("id").SetAsInteger(i + 1);
      t.FieldByName("name").SetAsString(names[i]);
      t.FieldByName("born").SetAsDateTime(EncodeDate(2024, 2, 27 + i));
      t.Post();
    }
    t.Close();
  }
  void TearDown() override {
    TQuandraTable t;
    t.SetTableName("QItems");
    t.DeleteTable();
  }
  // Walks from First to Eof collecting id, which leaves the query positioned at Eof.
  std::vector<int> Ids(TQuandraQuery& q) {
    std::vector<int> ids;
    for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.FieldByName("id").AsInteger());
    return ids;
  }
};

// The parameter appears in the select list as column v, and WHERE id = 1 leaves one row. Each case
// reads its value back with the type its setter gave it.
TEST_F(QueryTest, ParameterValuesArriveAsTheirTypes) {
  struct Case {
    const char* name;
    std::function<void(TParam&)> set;
    std::function<void(const TField&)> check;
  };
  const std::vector<Case> cases = {
      {"text", [](TParam& p) { p.SetAsString("Bo"); }, [](const TField& f) { EXPECT_EQ(f.AsString(), "Bo"); }},
      {"integer", [](TParam& p) { p.SetAsInteger(2); }, [](const TField& f) { EXPECT_EQ(f.AsInteger(), 2); }},
      {"null", [](TParam& p) {
         p.SetDataType(ftString);
         p.Clear();
       }, [](const TField& f) { EXPECT_TRUE(f.IsNull()); }},
      {"date", [](TParam& p) { p.SetAsDate(EncodeDate(2024, 2, 28)); },
       [](const TField& f) { EXPECT_EQ(f.AsDateTime(), EncodeDate(2024, 2, 28)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQuandraQuery q;
    q.SetSQL("SELECT id, :p AS v FROM QItems WHERE id = 1");
    c.set(q.Params().ParamByName("p"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    c.check(q.FieldByName("v"));
  }
}

// Each value goes in through INSERT and comes back through a parameter in WHERE
// (NULL and BLOB, which never compare equal there, come back by their row).
TEST_F(QueryTest, ParameterValuesRoundTripThroughInsertAndSelect) {
  struct Case {
    const char* column;
    std::function<void(TParam&)> set;
    bool byValue;
    std::function<void(const TField&)> check;
  };
  // Built with an explicit length so the zero byte in the middle stays in the string.
  const std::string blob("\x01\x00\xff", 3);
  // The colon in "Dee:x" is data inside a parameter value, not a name in the text.
  const std::vector<Case> cases = {
      {"name", [](TParam& p) { p.SetAsString("Dee:x"); }, true,
       [](const TField& f) { EXPECT_EQ(f.AsString(), "Dee:x"); }},
      {"id", [](TParam& p) { p.SetAsInteger(-42); }, true, [](const TField& f) { EXPECT_EQ(f.AsInteger(), -42); }},
      {"born", [](TParam& p) { p.SetAsDate(EncodeDate(1999, 12, 31)); }, true,
       [](const TField& f) { EXPECT_EQ(f.AsDateTime(), EncodeDate(1999, 12, 31)); }},
      {"name",
       [](TParam& p) {
         p.SetDataType(ftString);
         p.Clear();
       },
       false, [](const TField& f) { EXPECT_TRUE(f.IsNull()); }},
      {"data", [&](TParam& p) { p.SetAsBlob(blob); }, false,
       [&](const TField& f) { EXPECT_EQ(f.AsString(), blob); }},
  };
  // Each case inserts a new row keyed 101, 102 and so on, which clashes neither with the three
  // rows from SetUp nor with each other. For the id column, the parameter value -42 is the key
  // instead.
  int key = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const std::string column = c.column;
    const int id = ++key;
    TQuandraQuery insert;
    if (column == "id") {
      insert.SetSQL("INSERT INTO QItems (id) VALUES (:p)");
    } else {
      insert.SetSQL("INSERT INTO QItems (id, " + column + ") VALUES (:id, :p)");
      insert.Params().ParamByName("id").SetAsInteger(id);
    }
    c.set(insert.Params().ParamByName("p"));
    insert.ExecSQL();
    // Each INSERT adds exactly one row.
    EXPECT_EQ(insert.RowsAffected(), 1);

    TQuandraQuery select;
    if (c.byValue) {
      // The row is found by comparing the column with the same value sent again as a parameter, so
      // a match shows the stored and compared values agree.
      select.SetSQL("SELECT " + column + " FROM QItems WHERE " + column + " = :p");
      c.set(select.Params().ParamByName("p"));
    } else {
      // A live result reads the stored row itself.
      select.SetRequestLive(true);
      // NULL and BLOB rows are found by the case's key instead.
      select.SetSQL("SELECT * FROM QItems WHERE id = :id");
      select.Params().ParamByName("id").SetAsInteger(id);
    }
    select.Open();
    ASSERT_EQ(select.RecordCount(), 1);
    c.check(select.FieldByName(column));
  }
}

// Name "Ann" matches row 1, id 3 matches row 3, and the first born value matches none, so the rows
// are 1 and 3. After reopening with the second row's born value, row 2 matches too and all three
// come back.
TEST_F(QueryTest, ParametersSelectRows) {
  TQuandraQuery q;
  q.SetSQL("SELECT id FROM QItems WHERE name = :n OR id = :i OR born = :d");
  q.Params().ParamByName("n").SetAsString("Ann");
  q.Params().ParamByName("i").SetAsInteger(3);
  q.Params().ParamByName("d").SetAsDate(EncodeDate(2000, 1, 1));
  q.Open();
  EXPECT_EQ(Ids(q), (std::vector<int>{1, 3}));
  // A new value takes effect at the next open.
  q.Close();
  q.Params().ParamByName("d").SetAsDate(EncodeDate(2024, 2, 28));
  q.Open();
  EXPECT_EQ(Ids(q), (std::vector<int>{1, 2, 3}));
  // A literal that holds a colon is no parameter.
  q.SetSQL("SELECT id FROM QItems WHERE name <> 'x:y'");
  EXPECT_EQ(q.Params().Count(), 0);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
}

// A prepared query keeps its processor: every open runs the same text with
// the parameters' values of that moment and sees the table as it is then.
TEST_F(QueryTest, APreparedQueryRunsAgainWithNewValuesAndTables) {
  TQuandraQuery q;
  q.SetSQL("SELECT * FROM QItems WHERE id >= :low");
  q.Prepare();
  // Each pair is a low bound and the ids among 1 to 3 with id >= low. Low 4 is above every id and
  // gives none.
  const std::pair<int, std::vector<int>> runs[] = {{2, {2, 3}}, {3, {3}}, {1, {1, 2, 3}}, {4, {}}, {2, {2, 3}}};
  for (const auto& [low, ids] : runs) {
    q.Params().ParamByName("low").SetAsInteger(low);
    q.Open();
    EXPECT_EQ(Ids(q), ids) << low;
    q.Close();
  }
  ASSERT_TRUE(q.Prepared());
  {
    // Replaces QItems with a table of id and note holding one row, id 5, while q stays prepared.
    TQuandraTable t;
    t.SetTableName("QItems");
    t.DeleteTable();
    t.FieldDefs().Add("id", ftInteger, 0, true);
    t.FieldDefs().Add("note", ftString, 10);
    t.CreateTable();
    t.Open();
    t.Append();
    t.FieldByName("id").SetAsInteger(5);
    t.FieldByName("note").SetAsString("new");
    t.Post();
  }
  // The reopened result has the new table's two columns. Low is still 2 from the last loop, so id
  // 5 passes.
  q.Open();
  EXPECT_EQ(q.FieldCount(), 2);
  ASSERT_NE(q.FindField("note"), nullptr);
  EXPECT_EQ(q.FindField("name"), nullptr);
  EXPECT_EQ(Ids(q), (std::vector<int>{5}));
  EXPECT_EQ(q.FieldByName("note").AsString(), "new");
}

// A prepared detail query runs again with each master row's values.
TEST_F(QueryTest, APreparedDetailFollowsItsMaster) {
  // Names Ann, Bo and Cy belong to ids 1, 2 and 3, so each master row picks its own id, and going
  // back to First gives 1 again. Ids is read after every master move, which reruns the prepared
  // detail with the new name.
  TQuandraTable master;
  master.SetTableName("QItems");
  master.Open();
  TDataSource source;
  source.SetDataSet(&master);
  TQuandraQuery detail;
  detail.SetSQL("SELECT id FROM QItems WHERE name = :name");
  detail.SetDataSource(&source);
  detail.Prepare();
  detail.Open();
  std::vector<std::vector<int>> seen{Ids(detail)};
  master.Next();
  seen.push_back(Ids(detail));
  master.Next();
  seen.push_back(Ids(detail));
  master.First();
  seen.push_back(Ids(detail));
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1}, {2}, {3}, {1}}));
  detail.Close();
  detail.SetDataSource(nullptr);
}

TEST_F(QueryTest, GuardsAndTheirCodes) {
  TQuandraQuery q;
  EXPECT_EQ(EngineErrorCode([&] { q.Open(); }), 20034);
  EXPECT_EQ(EngineErrorCode([&] { q.ExecSQL(); }), 20034);
  q.SetSQL("X");
  EXPECT_EQ(EngineErrorCode([&] { q.Prepare(); }), 30142);
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.Database(), nullptr);
  q.SetSQL("SELECT id FROM QItems");
  q.Open();
  // Prepare on an open query fails with 30141 and leaves the query open.
  EXPECT_EQ(EngineErrorCode([&] { q.Prepare(); }), 30141);
  EXPECT_TRUE(q.Active());
  // A failing text leaves the query closed.
  q.SetSQL("SELECT id FROM NoSuchTable");
  // Any nonzero code passes; the test fixes no particular code.
  EXPECT_NE(EngineErrorCode([&] { q.Open(); }), 0);
  EXPECT_FALSE(q.Active());
}

// Like the TableProcessor live test, but through the engine's own processor: the live result edits
// row 2, and a separate table then sees "Bob".
TEST_F(QueryTest, LiveSelectPostsReachTheTable) {
  TQuandraQuery q;
  q.SetSQL("SELECT * FROM QItems");
  q.SetRequestLive(true);
  q.Open();
  ASSERT_FALSE(q.ReadOnly());
  ASSERT_TRUE(q.Locate("id", Variant::FromInteger(2), {}));
  q.Edit();
  q.FieldByName("name").SetAsString("Bob");
  q.Post();
  q.Close();
  TQuandraTable t;
  t.SetTableName("QItems");
  t.Open();
  EXPECT_EQ(t.Lookup("id", Variant::FromInteger(2), "name").AsString(), "Bob");
}

// The user's filter comes and goes on top of the query's own WHERE, which
// stays whatever the filter does.
TEST_F(QueryTest, ALiveQuerysFilterGoesAndItsWhereStays) {
  // The WHERE drops Bo, leaving 1 and 3. The filter id > 1 leaves 3 and id < 3 leaves 1, and
  // Refresh keeps the filter. Empty filter text shows both WHERE rows again while Filtered is
  // still true.
  TQuandraQuery q;
  q.SetSQL("SELECT * FROM QItems WHERE name <> 'Bo'");
  q.SetRequestLive(true);
  q.Open();
  ASSERT_FALSE(q.ReadOnly());
  EXPECT_EQ(Ids(q), (std::vector<int>{1, 3}));
  q.SetFilterText("id > 1");
  q.SetFiltered(true);
  EXPECT_EQ(Ids(q), (std::vector<int>{3}));
  q.SetFiltered(false);
  EXPECT_EQ(Ids(q), (std::vector<int>{1, 3}));
  q.SetFilterText("id < 3");
  q.SetFiltered(true);
  EXPECT_EQ(Ids(q), (std::vector<int>{1}));
  q.Refresh();
  EXPECT_EQ(Ids(q), (std::vector<int>{1}));
  q.SetFilterText("");
  EXPECT_EQ(Ids(q), (std::vector<int>{1, 3}));
}

TEST_F(QueryTest, ResultsThatAreNotLiveAreReadOnly) {
  TQuandraQuery q;
  q.SetSQL("SELECT * FROM QItems");
  q.Open();
  EXPECT_TRUE(q.ReadOnly());
  EXPECT_THROW(q.Edit(), EDatabaseError);
  q.SetRequestLive(true);
  // The new text closes the result. RequestLive does not make this aggregate result editable.
  q.SetSQL("SELECT COUNT(*) AS n FROM QItems");
  q.Open();
  EXPECT_TRUE(q.ReadOnly());
}

TEST_F(QueryTest, SubqueriesRunOnTheQueryComponent) {
  TQuandraQuery q;
  // The IN list holds ids 1 and 3, and MAX(id) is 3, so only 1 passes both conditions.
  q.SetSQL("SELECT id FROM QItems WHERE id IN (SELECT id FROM QItems WHERE name <> 'Bo') "
           "AND id < (SELECT MAX(id) FROM QItems)");
  q.Open();
  EXPECT_EQ(Ids(q), (std::vector<int>{1}));
  // The subquery does not depend on the outer row. With k = 9 nothing exists and no rows return;
  // with k = 3 one row exists and all three return.
  q.SetSQL("SELECT id FROM QItems WHERE EXISTS (SELECT id FROM QItems WHERE id = :k)");
  q.Params().ParamByName("k").SetAsInteger(9);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 0);
  q.Close();
  q.Params().ParamByName("k").SetAsInteger(3);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  // The scalar subquery yields three rows where one is needed, and Open fails with 10849.
  q.SetSQL("SELECT id FROM QItems WHERE id = (SELECT id FROM QItems)");
  EXPECT_EQ(EngineErrorCode([&] { q.Open(); }), 10849);
}


}  // namespace

// A copied result lives in the session's temporary database, which the session
// made after the query's own database. Ending or freeing the session while the
// query is open closes the query first, whichever way the results were made.
TEST_F(QueryTest, EndingTheSessionClosesOpenResultsFirst) {
  // One pass ends the session with SetActive(false) and the other frees it with reset; both
  // queries must be inactive afterwards.
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "session freed" : "session ended");
    auto session = std::make_unique<TQuandraSession>();
    session->SetSessionName("QuerySession");
    session->SetActive(true);
    TQuandraQuery copied, live;
    for (TQuandraQuery* q : {&copied, &live}) {
      // Both queries use the named session and its MEMORY database; copied is a sorted result that
      // is not live, and live asks for a live one.
      q->SetSessionName("QuerySession");
      q->SetDatabaseName("MEMORY");
    }
    copied.SetSQL("SELECT id, name FROM QItems ORDER BY name DESC");
    copied.Open();
    live.SetRequestLive(true);
    live.SetSQL("SELECT * FROM QItems");
    live.Open();
    // Both must be open with all three rows before the session goes.
    ASSERT_EQ(copied.RecordCount(), 3);
    ASSERT_EQ(live.RecordCount(), 3);
    if (destroy)
      session.reset();
    else
      session->SetActive(false);
    EXPECT_FALSE(copied.Active());
    EXPECT_FALSE(live.Active());
  }
}

// A statement connects the databases its tables need and gives back what it
// took when its cursors go: each database's count of users is where it was
// before the statement (the result table's "TEMP" included), through the query
// component and through a processor alone, whether or not the session keeps
// connections.
TEST_F(QueryTest, StatementsGiveBackTheDatabasesTheyOpened) {
  // The delete removes the row 9 that the insert added, so the only lasting change is row 1's new
  // name.
  const std::vector<std::string> statements = {
      "SELECT id, name FROM QItems WHERE id = 2",
      "SELECT name FROM QItems ORDER BY name DESC",
      "UPDATE QItems SET name = 'Al' WHERE id = 1",
      "INSERT INTO QItems (id, name) VALUES (9, 'Di')",
      "DELETE FROM QItems WHERE id = 9",
  };
  TQuandraSession& session = QuandraDefaultSession();
  // Gives a database's RefCount in the default session, or 0 when the session holds no database by
  // that name.
  const auto users = [&](const char* name) {
    TQuandraDatabase* db = session.FindDatabase(name);
    return db ? db->RefCount() : 0;
  };
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "connections kept" : "connections not kept");
    // Started again, without the temporary databases earlier statements made.
    session.SetActive(false);
    session.KeepConnections = keep;
    for (bool live : {false, true}) {
      for (const std::string& sql : statements) {
        SCOPED_TRACE(sql + (live ? " (live)" : ""));
        const int memory = users("MEMORY"), temp = users("TEMP");
        TQuandraQuery q;
        q.SetDatabaseName("MEMORY");
        q.SetRequestLive(live);
        q.SetSQL(sql);
        // Text starting with SELECT is opened, checked for rows and closed; the rest goes through
        // ExecSQL. Either way, both counts must match their values from before this statement.
        if (sql.rfind("SELECT", 0) == 0) {
          q.Open();
          EXPECT_GT(q.RecordCount(), 0);
          q.Close();
        } else {
          q.ExecSQL();
        }
        EXPECT_EQ(users("MEMORY"), memory);
        EXPECT_EQ(users("TEMP"), temp);
      }
    }
    for (const std::string& sql : statements) {
      SCOPED_TRACE(sql + " (processor)");
      const int memory = users("MEMORY"), temp = users("TEMP");
      {
        // The processor keeps its last statement's tables open until it goes.
        TQuandraLocalSQLProcessor processor(nullptr);
        processor.SetSQL(sql);
        // result is destroyed before processor at the block's end, because it was declared later.
        // The counts are read only after both are gone.
        std::unique_ptr<TQuandraCursor> result = processor.Execute();
      }
      EXPECT_EQ(users("MEMORY"), memory);
      EXPECT_EQ(users("TEMP"), temp);
    }
  }
  // Leaves KeepConnections true for whatever runs next, since the loop ended with false.
  session.KeepConnections = true;
}
