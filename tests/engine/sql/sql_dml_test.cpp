// INSERT, UPDATE and DELETE where SQL text cannot show it: rows affected,
// record events that send the change row by row through the dataset, and
// statements that fail part-way leaving the table exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraDataSet.h"
#include "engine/sql/QuandraSQLProcessor.h"
#include "engine/sql/QuandraSQLTables.h"
#include "engine/storage/QuandraException.h"
#include "engine/storage/QuandraVariant.h"

namespace {

class SQLDMLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuandraStartEngine();
    // The database component whose record events the tests set.
    database_ = std::make_unique<TQuandraDatabase>();
    database_->SetDatabaseName("MEMORY");
    database_->Open();
    memory_ = database_.get();
    MakeTable();
  }
  void TearDown() override {
    database_.reset();
    QuandraShutdownEngine();
  }

  // t (a INTEGER, b VARCHAR(10), m MEMO) with three rows.
  static void MakeTable() {
    TQuandraFieldDefs defs;
    auto add = [&](const char* name, TQuandraFieldType type, int32_t size) {
      TQuandraFieldDef& d = defs.Add();
      d.SetName(name);
      d.SetFieldType(type, size);
    };
    add("a", TQuandraFieldType::Integer, 0);
    add("b", TQuandraFieldType::Varchar, 10);
    add("m", TQuandraFieldType::Memo, 0);
    TQuandraIndexDefs indexes;
    RequireQuandraSQLTableServices().CreateTable(TQuandraSQLTableContext{}, "t", false, defs, indexes);
    Run("INSERT INTO t VALUES (1, 'x', 'memo one'); INSERT INTO t VALUES (2, 'y', 'memo two');"
        "INSERT INTO t VALUES (3, 'z', 'memo three')");
  }

  // Runs SQL; the rows affected, or -1 when it raised.
  static int64_t Run(const std::string& sql, bool mayFail = false) {
    TQuandraLocalSQLProcessor p(nullptr);
    p.SetSQL(sql);
    try {
      p.Execute();
    } catch (const std::exception& e) {
      if (!mayFail) ADD_FAILURE() << sql << ": " << e.what();
      return -1;
    }
    return p.RowsAffected;
  }

  // Every row of t as "a|b|m", in the table's order (read from the table:
  // the memo stays out of result copies).
  static std::vector<std::string> Rows() {
    std::unique_ptr<TQuandraCursor> c =
        RequireQuandraSQLTableServices().OpenTable(TQuandraSQLTableContext{}, "t", true);
    std::vector<std::string> rows;
    uint8_t* buffer = c->AllocRecordBuffer();
    c->RecordBuffer = buffer;
    c->SetToBegin();
    TQuandraVariant v;
    while (c->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
      std::string row;
      for (int32_t i = 0; i < 3; ++i) {
        c->GetFieldValue(i, v, true);
        row += (i ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.GetAsString());
      }
      rows.push_back(row);
    }
    c->RecordBuffer = nullptr;
    c->FreeRecordBuffer(buffer);
    return rows;
  }

  std::unique_ptr<TQuandraDatabase> database_;
  TQuandraDatabase* memory_ = nullptr;
};

const std::vector<std::string> kStart = {"1|x|memo one", "2|y|memo two", "3|z|memo three"};

TEST_F(SQLDMLTest, RowsAffectedPerStatementAndSummed) {
  EXPECT_EQ(Rows(), kStart);
  EXPECT_EQ(Run("INSERT INTO t (a) VALUES (4)"), 1);
  EXPECT_EQ(Run("INSERT INTO t (a, b) SELECT a, b FROM t WHERE a > 2"), 2);
  EXPECT_EQ(Run("UPDATE t SET b = 'all'"), 6);
  EXPECT_EQ(Run("UPDATE t SET b = b + '!' WHERE a = 3"), 2);
  EXPECT_EQ(Run("DELETE FROM t WHERE a >= 3"), 4);
  EXPECT_EQ(Run("UPDATE t SET a = 9 WHERE a = 100"), 0);
  EXPECT_EQ(Run("INSERT INTO t (a) VALUES (7); DELETE FROM t WHERE a = 7; UPDATE t SET a = a"), 1 + 1 + 2);

  // A failing command keeps the sum of those before it, and counts nothing.
  TQuandraLocalSQLProcessor p(nullptr);
  p.SetSQL("DELETE FROM t WHERE a = 2; UPDATE t SET a = 'no number'");
  EXPECT_THROW(p.Execute(), EQuandraException);
  EXPECT_EQ(p.RowsAffected, 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|all|memo one"}));
}

TEST_F(SQLDMLTest, RowByRowFailureRestoresEveryChangedRowWithItsMemo) {
  Run("UPDATE t SET b = '5' WHERE a = 1; UPDATE t SET b = 'bad' WHERE a = 2");
  const std::vector<std::string> before = Rows();
  // The first row changes (memo and number), the second cannot: both as before.
  EXPECT_EQ(Run("UPDATE t SET m = 'changed ' + b, a = b", true), -1);
  EXPECT_EQ(Rows(), before);
  // A memo set to a changed text row by row, and to an empty one.
  EXPECT_EQ(Run("UPDATE t SET m = m + '!' WHERE a = 1"), 1);
  EXPECT_EQ(Run("UPDATE t SET m = '' WHERE a = 2"), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|5|memo one!", "2|bad|NULL", "3|z|memo three"}));
}

TEST_F(SQLDMLTest, UpdateEventsSeeEveryRowAndGiveTheBatchResult) {
  // Without events the constant assignment runs as one batch; with them,
  // row by row through the dataset: the end states agree.
  Run("UPDATE t SET b = 'k', a = 5 WHERE a <> 2");
  const std::vector<std::string> batch = Rows();
  TearDown();
  SetUp();

  std::vector<std::string> seen;
  memory_->BeforeUpdateRecord = [&](TQuandraDataSet&, const std::string& table, TQuandraArrayOfTQuandraVariant& old,
                                    TQuandraArrayOfTQuandraVariant& now, bool&) {
    EXPECT_EQ(table, "t");
    seen.push_back(old[0]->GetAsString() + ">" + now[0]->GetAsString() + now[1]->GetAsString());
  };
  int after = 0;
  memory_->AfterUpdateRecord = [&](TQuandraDataSet&, const std::string&, TQuandraArrayOfTQuandraVariant&,
                                   TQuandraArrayOfTQuandraVariant&) { ++after; };
  EXPECT_EQ(Run("UPDATE t SET b = 'k', a = 5 WHERE a <> 2"), 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"1>5k", "3>5k"}));
  EXPECT_EQ(after, 2);
  EXPECT_EQ(Rows(), batch);
}

TEST_F(SQLDMLTest, UpdateVetoedPartWayChangesNothing) {
  int calls = 0;
  memory_->BeforeUpdateRecord = [&](TQuandraDataSet&, const std::string&, TQuandraArrayOfTQuandraVariant&,
                                    TQuandraArrayOfTQuandraVariant&, bool& abort) { abort = ++calls == 2; };
  EXPECT_EQ(Run("UPDATE t SET m = 'vetoed', b = 'v'", true), -1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Rows(), kStart);
}

TEST_F(SQLDMLTest, DeleteEventsSeeEveryRowAndAVetoKeepsAllRows) {
  std::vector<std::string> deleted;
  memory_->AfterDeleteRecord = [&](TQuandraDataSet&, const std::string&, TQuandraArrayOfTQuandraVariant& values) {
    deleted.push_back(values[0]->GetAsString());
  };
  EXPECT_EQ(Run("DELETE FROM t WHERE a <> 2"), 2);
  EXPECT_EQ(deleted, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2|y|memo two"}));

  Run("INSERT INTO t VALUES (4, 'w', 'memo four')");
  int calls = 0;
  memory_->BeforeDeleteRecord = [&](TQuandraDataSet&, const std::string&, TQuandraArrayOfTQuandraVariant&,
                                    bool& abort) { abort = ++calls == 2; };
  EXPECT_EQ(Run("DELETE FROM t", true), -1);
  EXPECT_EQ(calls, 2);
  std::vector<std::string> rows = Rows();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"2|y|memo two", "4|w|memo four"}));
}

}  // namespace
