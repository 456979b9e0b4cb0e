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
#include "engine/dataset/QuandraQuery.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/sql/tables/QuandraSQLTables.h"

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

  // The rows a query gives, each as its values joined by "|".
  static std::vector<std::string> Select(const std::string& sql) {
    TQuandraLocalSQLProcessor p(nullptr);
    p.SetSQL(sql);
    std::unique_ptr<TQuandraCursor> c = p.Execute();
    std::vector<std::string> rows;
    if (!c) return rows;
    uint8_t* buffer = c->AllocRecordBuffer();
    c->RecordBuffer = buffer;
    TQuandraVariant v;
    c->SetToBegin();
    while (c->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
      std::string row;
      for (int32_t i = 0; i < c->FieldDefs().GetCount(); ++i) {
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
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2|y|memo two", "4|w|memo four"}));
}

// A DELETE refused part-way leaves the table as it was: its rows in their
// order, each under its own record ID (bookmarks stay good).
TEST_F(SQLDMLTest, DeleteVetoedPartWayKeepsTheOrderAndTheRecordIDs) {
  Run("INSERT INTO t VALUES (4, 'w', 'memo four')");
  auto ids = [] {
    std::unique_ptr<TQuandraCursor> c =
        RequireQuandraSQLTableServices().OpenTable(TQuandraSQLTableContext{}, "t", true);
    uint8_t* buffer = c->AllocRecordBuffer();
    c->RecordBuffer = buffer;
    std::vector<uint64_t> out;
    c->SetToBegin();
    while (c->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK)
      out.push_back(c->CurrentRecordID.AsInt48());
    c->RecordBuffer = nullptr;
    c->FreeRecordBuffer(buffer);
    return out;
  };
  const std::vector<std::string> before = Rows();
  const std::vector<uint64_t> idsBefore = ids();
  // Vetoed at the third row, at the last, and at the first.
  for (int veto : {3, 4, 1}) {
    SCOPED_TRACE(veto);
    int calls = 0;
    memory_->BeforeDeleteRecord = [&](TQuandraDataSet&, const std::string&, TQuandraArrayOfTQuandraVariant&,
                                      bool& abort) { abort = ++calls == veto; };
    EXPECT_EQ(Run("DELETE FROM t WHERE a > 0", true), -1);
    EXPECT_EQ(calls, veto);
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(ids(), idsBefore);
  }
  // The rows put back are whole: their keys and memos work as before.
  memory_->BeforeDeleteRecord = nullptr;
  EXPECT_EQ(Run("UPDATE t SET m = m + '.' WHERE a = 3"), 1);
  EXPECT_EQ(Run("DELETE FROM t WHERE a = 1"), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2|y|memo two", "3|z|memo three.", "4|w|memo four"}));
}

// INSERT runs the record events row by row with the query as their sender;
// a veto refuses the whole statement. UPDATE and DELETE name the query too.
TEST_F(SQLDMLTest, RecordEventsOfEveryStatementNameTheQuery) {
  TQuandraQuery q;
  std::vector<std::string> seen;
  auto note = [&](TQuandraDataSet& sender, const std::string& table, const std::string& what) {
    EXPECT_EQ(&sender, static_cast<TQuandraDataSet*>(&q)) << what;
    EXPECT_EQ(table, "t");
    seen.push_back(what);
  };
  int vetoAt = 0, inserts = 0;
  memory_->BeforeInsertRecord = [&](TQuandraDataSet& sender, const std::string& table,
                                    TQuandraArrayOfTQuandraVariant& values, bool& abort) {
    note(sender, table, "+" + values[0]->GetAsString() + values[1]->GetAsString());
    abort = ++inserts == vetoAt;
  };
  memory_->AfterInsertRecord = [&](TQuandraDataSet& sender, const std::string& table,
                                   TQuandraArrayOfTQuandraVariant& values) {
    note(sender, table, "after+" + values[0]->GetAsString());
  };
  auto exec = [&](const std::string& sql) {
    q.SetSQL(sql);
    q.ExecSQL();
    return q.RowsAffected();
  };

  EXPECT_EQ(exec("INSERT INTO t VALUES (4, 'w', 'memo four')"), 1);
  EXPECT_EQ(exec("INSERT INTO t (a, b) SELECT a + 10, b FROM t WHERE a = 1"), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"+4w", "after+4", "+11x", "after+11"}));
  const std::vector<std::string> before = Rows();
  ASSERT_EQ(before.size(), 5u);
  EXPECT_EQ(before[3], "4|w|memo four");
  EXPECT_EQ(before[4], "11|x|NULL");

  // Two rows, the second vetoed: the statement raises and inserts neither.
  seen.clear();
  inserts = 0;
  vetoAt = 2;
  q.SetSQL("INSERT INTO t (a, b) SELECT a + 20, b FROM t WHERE a <= 2");
  try {
    q.ExecSQL();
    ADD_FAILURE() << "the vetoed INSERT ran";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Insert record is blocked by database event"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"+21x", "after+21", "+22y"}));
  EXPECT_EQ(Rows(), before);
  // The same with VALUES.
  inserts = 0;
  vetoAt = 1;
  EXPECT_ANY_THROW(exec("INSERT INTO t VALUES (5, 'v', 'no')"));
  EXPECT_EQ(Rows(), before);

  memory_->BeforeUpdateRecord = [&](TQuandraDataSet& sender, const std::string& table,
                                    TQuandraArrayOfTQuandraVariant&, TQuandraArrayOfTQuandraVariant&,
                                    bool&) { note(sender, table, "update"); };
  memory_->AfterDeleteRecord = [&](TQuandraDataSet& sender, const std::string& table,
                                   TQuandraArrayOfTQuandraVariant&) { note(sender, table, "delete"); };
  seen.clear();
  EXPECT_EQ(exec("UPDATE t SET b = 'u' WHERE a = 4"), 1);
  EXPECT_EQ(exec("DELETE FROM t WHERE a = 11"), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"update", "delete"}));
}

// Through the events, new rows draw their sequence values as they do
// without; a vetoed statement gives back the values it drew.
TEST_F(SQLDMLTest, InsertEventsKeepTheSequence) {
  Run("CREATE TABLE ai (id AUTOINC, v INTEGER)");
  int calls = 0, vetoAt = 0;
  memory_->BeforeInsertRecord = [&](TQuandraDataSet&, const std::string&, TQuandraArrayOfTQuandraVariant&,
                                    bool& abort) { abort = ++calls == vetoAt; };
  EXPECT_EQ(Run("INSERT INTO ai (v) VALUES (10)"), 1);
  vetoAt = 3;
  EXPECT_EQ(Run("INSERT INTO ai (v) SELECT a FROM t", true), -1);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Run("INSERT INTO ai (v) SELECT a FROM t WHERE a < 3"), 2);
  EXPECT_EQ(Run("INSERT INTO ai VALUES (9, 99)"), 1);
  EXPECT_EQ(Run("INSERT INTO ai (v) VALUES (100)"), 1);
  EXPECT_EQ(Select("SELECT id, v FROM ai"), (std::vector<std::string>{"1|10", "2|1", "3|2", "9|99", "10|100"}));
}

// Row by row, the referential actions of a statement wait for its last row:
// a statement refused part-way (by an event or by a key) has changed no
// referencing row.
TEST_F(SQLDMLTest, StatementsRefusedPartWayLeaveReferencingRowsAlone) {
  Run("CREATE TABLE rp (id INTEGER, PRIMARY KEY (id));"
      "CREATE TABLE rc (k INTEGER, pid INTEGER, FOREIGN KEY (pid) REFERENCES rp ON DELETE CASCADE ON UPDATE SET NULL);"
      "CREATE TABLE rr (k INTEGER, pid INTEGER, FOREIGN KEY (pid) REFERENCES rp);"
      "INSERT INTO rp VALUES (1); INSERT INTO rp VALUES (2); INSERT INTO rp VALUES (3);"
      "INSERT INTO rc VALUES (10, 1); INSERT INTO rc VALUES (20, 2); INSERT INTO rc VALUES (30, 3);"
      "INSERT INTO rr VALUES (5, 3)");
  const std::vector<std::string> parents = {"1", "2", "3"};
  const std::vector<std::string> children = {"10|1", "20|2", "30|3"};
  int calls = 0, vetoAt = 0;
  memory_->BeforeDeleteRecord = [&](TQuandraDataSet&, const std::string&, TQuandraArrayOfTQuandraVariant&,
                                    bool& abort) { abort = ++calls == vetoAt; };
  memory_->BeforeUpdateRecord = [&](TQuandraDataSet&, const std::string&, TQuandraArrayOfTQuandraVariant&,
                                    TQuandraArrayOfTQuandraVariant&, bool& abort) { abort = ++calls == vetoAt; };
  struct Case {
    const char* sql;
    int vetoAt;  // 0: the key of rr refuses row 3
  };
  const Case cases[] = {{"DELETE FROM rp", 2}, {"DELETE FROM rp", 0}, {"UPDATE rp SET id = id + 10", 2},
                        {"UPDATE rp SET id = id + 10", 0}, {"UPDATE rp SET id = 7", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql + std::string(" ") + std::to_string(c.vetoAt));
    calls = 0;
    vetoAt = c.vetoAt;
    EXPECT_EQ(Run(c.sql, true), -1);
    EXPECT_EQ(Select("SELECT id FROM rp"), parents);
    EXPECT_EQ(Select("SELECT k, pid FROM rc"), children);
  }
  vetoAt = 0;
  EXPECT_EQ(Run("UPDATE rp SET id = id + 10 WHERE id < 3"), 2);
  EXPECT_EQ(Select("SELECT k, pid FROM rc"), (std::vector<std::string>{"10|NULL", "20|NULL", "30|3"}));
  EXPECT_EQ(Run("DELETE FROM rr; DELETE FROM rp WHERE id > 2"), 1 + 3);
  EXPECT_EQ(Select("SELECT k, pid FROM rc"), (std::vector<std::string>{"10|NULL", "20|NULL"}));
}

}  // namespace
