#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DateTime.h"
#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraQuery.h"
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

}  // namespace
