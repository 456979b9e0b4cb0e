#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DateTime.h"
#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/dataset/QuandraQuery.h"
#include "engine/sql/QuandraSQLProcessor.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraException.h"
#include "tests/engine/storage/EngineErrorCode.h"

namespace {

using namespace classlib;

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
    EXPECT_EQ(QuandraSQLParamNames(c.sql), c.names);
  }
}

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
  EXPECT_EQ(q.Params().FindParam("a"), nullptr);
  // Without ParamCheck the list stays as it is.
  q.SetParamCheck(false);
  q.SetSQL("SELECT * FROM t WHERE d = :d");
  EXPECT_EQ(q.Params().Count(), 2);
}

// Guards, the database events and the rows count: none of them needs a
// statement to run.
TEST(QueryRun, GuardsEventsAndRowsAffected) {
  QuandraStartEngine();
  TQuandraQuery q;
  EXPECT_EQ(EngineErrorCode([&] { q.Open(); }), 20034);
  EXPECT_EQ(EngineErrorCode([&] { q.ExecSQL(); }), 20034);
  EXPECT_FALSE(q.Active());
  q.SetSQL("X");
  EXPECT_EQ(EngineErrorCode([&] { q.Prepare(); }), 30142);
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.Database(), nullptr);

  q.SetSQL("SELECT id FROM QNone");
  EXPECT_EQ(q.RowsAffected(), -1);
  q.Prepare();
  ASSERT_NE(q.Database(), nullptr);
  int before = 0, after = 0;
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
  q.Database()->BeforeExecuteSQL = [&](void*, bool&) { ++before; };
  q.ExecSQL();
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(q.Prepared());
  const int32_t count = q.RowsAffected();
  EXPECT_GE(count, 0);
  q.Database()->BeforeExecuteSQL = nullptr;
  q.Database()->AfterExecuteSQL = nullptr;
  q.UnPrepare();
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.Database(), nullptr);
  EXPECT_EQ(q.RowsAffected(), count);

  // Without Prepare a run prepares for itself and lets go after.
  TQuandraQuery once;
  once.SetSQL("SELECT id FROM QNone");
  once.ExecSQL();
  EXPECT_FALSE(once.Prepared());
  EXPECT_EQ(once.Database(), nullptr);
  EXPECT_EQ(once.RowsAffected(), count);
}

// A processor that answers every text with a cursor over table QRows (or,
// for a text starting "UPDATE", with no cursor and 5 rows), and keeps the
// parameters of its last run.
struct Runs {
  int count = 0;
  std::vector<std::unique_ptr<TQuandraSQLParam>> params;
};

class TableProcessor : public TQuandraSQLProcessor {
 public:
  TableProcessor(TQuandraQuery* owner, Runs& runs) : TQuandraSQLProcessor(owner), runs_(runs) {}
  std::unique_ptr<TQuandraCursor> Execute() override {
    ++runs_.count;
    runs_.params.clear();
    for (int32_t i = 0; i < Params.Count(); ++i) {
      runs_.params.push_back(std::make_unique<TQuandraSQLParam>());
      runs_.params.back()->Assign(Params.Items(i), true);
    }
    if (SQL.rfind("UPDATE", 0) == 0) {
      RowsAffected = 5;
      return nullptr;
    }
    RowsAffected = 0;
    auto cursor = std::make_unique<TQuandraLocalCursor>();
    cursor->TableName = "QRows";
    cursor->InMemory = true;
    cursor->Session = Owner->Database()->Handle();
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    return cursor;
  }

 private:
  Runs& runs_;
};

class TableQuery : public TQuandraQuery {
 public:
  Runs runs;

 protected:
  std::unique_ptr<TQuandraSQLProcessor> MakeProcessor() override {
    return std::make_unique<TableProcessor>(this, runs);
  }
};

class QueryRows : public ::testing::Test {
 protected:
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
  void TearDown() override {
    TQuandraTable t;
    t.SetTableName("QRows");
    t.DeleteTable();
  }
};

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
         EXPECT_EQ(std::string(static_cast<const char*>(v.Data()), 3), std::string("\x01\x00\xff", 3));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
  EXPECT_EQ(EngineErrorCode([&] { q.Open(); }), 0);
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_TRUE(q.ReadOnly());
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
  q.UnPrepare();
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(q.Database(), nullptr);
  EXPECT_EQ(q.RowsAffected(), -1);  // the run gave a cursor
  // A new text closes and unprepares.
  q.Prepare();
  q.Open();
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
  EXPECT_FALSE(q.Params().ParamByName("name").Bound());
  const int runs = q.runs.count;
  master.Next();
  EXPECT_EQ(q.runs.count, runs + 1);
  EXPECT_EQ(q.runs.params[0]->GetAsString(), "b");
  std::vector<TField*> masterFields, detailFields;
  q.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], &master.FieldByName("name"));
  ASSERT_EQ(detailFields.size(), 1u);
  EXPECT_EQ(detailFields[0], &q.FieldByName("name"));
  // The query cannot follow itself.
  TDataSource self;
  self.SetDataSet(&q);
  EXPECT_THROW(q.SetDataSource(&self), EDatabaseError);
  q.Close();
  q.SetDataSource(nullptr);
}

}  // namespace
