// A statement's result table: "TEMP" keeps the table of a closed result and
// hands it, emptied, to the next result of the same columns; a table that
// changed (an index added) or was made under other memory limits is not
// handed out again; a result stays a snapshot; rows past the memory limit are
// read back from the row file in both directions; the next result on a kept
// table shows every column whatever its last result showed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/storage/QuandraTemporaryEngine.h"
#include "engine/common/QuandraVariant.h"

namespace {

using Mode = TQuandraGetRecordMode;
using Result = TQuandraGetRecordResult;

class ResultTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh engine: tables kept by earlier tests of this process would fill the limit.
    QuandraShutdownEngine();
    QuandraStartEngine();
    temp_ = dynamic_cast<TQuandraTemporaryDatabaseData*>(QuandraDatabases().Find("TEMP"));
    ASSERT_NE(temp_, nullptr);
    Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
    for (int i = 1; i <= 12; ++i)
      Run("INSERT INTO t VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
  }
  void TearDown() override {
    for (Buffer& b : buffers_) b.Release();
    results_.clear();
    processors_.clear();
    QuandraShutdownEngine();
  }

  // Runs SQL; a result stays open (with its processor) until Close.
  TQuandraCursor* Run(const std::string& sql) {
    processors_.push_back(std::make_unique<TQuandraLocalSQLProcessor>(nullptr));
    processors_.back()->SetSQL(sql);
    results_.push_back(processors_.back()->Execute());
    TQuandraCursor* cursor = results_.back().get();
    if (cursor) buffers_.push_back(Buffer{cursor});
    return cursor;
  }
  void Close(TQuandraCursor* cursor) {
    for (auto& r : results_)
      if (r.get() == cursor) {
        for (Buffer& b : buffers_)
          if (b.Cursor == cursor) b.Release();
        r.reset();
      }
  }
  static TQuandraTableData* TableOf(TQuandraCursor* cursor) {
    return static_cast<TQuandraLocalCursor*>(cursor)->TableData;
  }
  size_t Kept() { return temp_->KeptTables().Count(); }

  // The rows (columns joined by "|") reading in MODE from the start or end.
  static std::vector<std::string> Rows(TQuandraCursor* cursor, Mode mode = Mode::Next) {
    std::vector<std::string> rows;
    if (mode == Mode::Next)
      cursor->SetToBegin();
    else
      cursor->SetToEnd();
    TQuandraVariant v;
    const int32_t n = cursor->ProjectedFieldDefs().GetCount();
    while (cursor->GetRecord(mode) == Result::OK) {
      std::string row;
      for (int32_t i = 0; i < n; ++i) {
        cursor->GetFieldValue(i, v, false);
        row += (i ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.GetAsString());
      }
      rows.push_back(row);
    }
    return rows;
  }

  TQuandraTemporaryDatabaseData* temp_ = nullptr;

 private:
  // The record buffer lent to a result, freed before the result goes.
  struct Buffer {
    explicit Buffer(TQuandraCursor* cursor) : Cursor(cursor), Data(cursor->AllocRecordBuffer()) {
      cursor->RecordBuffer = Data;
    }
    void Release() {
      if (!Data) return;
      Cursor->RecordBuffer = nullptr;
      Cursor->FreeRecordBuffer(Data);
    }
    TQuandraCursor* Cursor;
    uint8_t* Data;
  };
  std::vector<std::unique_ptr<TQuandraLocalSQLProcessor>> processors_;
  std::vector<std::unique_ptr<TQuandraCursor>> results_;
  std::vector<Buffer> buffers_;
};

TEST_F(ResultTableTest, AClosedResultsTableServesTheNextResultOfTheSameColumnsEmptied) {
  TQuandraCursor* first = Run("SELECT a, b FROM t WHERE a > 8");
  EXPECT_EQ(Rows(first), (std::vector<std::string>{"9|v9", "10|v10", "11|v11", "12|v12"}));
  TQuandraTableData* table = TableOf(first);
  const size_t before = Kept();
  Close(first);
  ASSERT_EQ(Kept(), before + 1);

  // Fewer rows than the table held: none of the earlier ones shows.
  TQuandraCursor* second = Run("SELECT a, b FROM t WHERE a < 3");
  EXPECT_EQ(TableOf(second), table);
  EXPECT_EQ(Kept(), before);
  EXPECT_EQ(Rows(second), (std::vector<std::string>{"1|v1", "2|v2"}));
  EXPECT_EQ(Rows(second, Mode::Prior), (std::vector<std::string>{"2|v2", "1|v1"}));
  Close(second);

  // Other names, order or types of columns make a table of their own.
  for (const char* sql : {"SELECT b, a FROM t WHERE a = 5", "SELECT a AS x, b FROM t WHERE a = 5",
                          "SELECT a, a + 1 AS b FROM t WHERE a = 5"}) {
    const size_t kept = Kept();
    TQuandraCursor* other = Run(sql);
    EXPECT_EQ(Kept(), kept) << sql;
    EXPECT_EQ(Rows(other).size(), 1u) << sql;
    Close(other);
  }
}

TEST_F(ResultTableTest, OpenResultsKeepTheirOwnRowsAndStaySnapshots) {
  TQuandraCursor* first = Run("SELECT a, b FROM t WHERE a <= 2");
  Close(Run("SELECT a, b FROM t WHERE a = 7"));
  TQuandraCursor* second = Run("SELECT a, b FROM t WHERE a >= 11");
  EXPECT_NE(TableOf(first), TableOf(second));
  Run("UPDATE t SET b = 'changed'");
  Run("DELETE FROM t WHERE a = 1");
  EXPECT_EQ(Rows(first), (std::vector<std::string>{"1|v1", "2|v2"}));
  EXPECT_EQ(Rows(second), (std::vector<std::string>{"11|v11", "12|v12"}));
  Close(first);
  TQuandraCursor* third = Run("SELECT a, b FROM t WHERE a <= 2");
  EXPECT_EQ(Rows(third), (std::vector<std::string>{"2|changed"}));
}

TEST_F(ResultTableTest, AResultGivenAnIndexIsNotHandedOutAgain) {
  TQuandraCursor* first = Run("SELECT a, b FROM t WHERE a > 9");
  TQuandraIndexDef byB;
  byB.SetName("byb");
  byB.AddColumn("b");
  first->AddIndex(byB);
  first->SetIndexName("byb");
  EXPECT_EQ(Rows(first), (std::vector<std::string>{"10|v10", "11|v11", "12|v12"}));
  const size_t before = Kept();
  Close(first);
  EXPECT_EQ(Kept(), before);

  TQuandraCursor* second = Run("SELECT a, b FROM t WHERE a > 9");
  EXPECT_EQ(second->GetIndexDefs().GetCount(), 0);
  EXPECT_EQ(Rows(second), (std::vector<std::string>{"10|v10", "11|v11", "12|v12"}));
}

// The next result on a kept table takes the closed one's list of columns;
// a list narrowed or renamed on the closed result is not passed on.
TEST_F(ResultTableTest, AKeptTablesNextResultShowsEveryColumnWhateverTheLastOneShowed) {
  const std::string sql = "SELECT a, b FROM t WHERE a = 3";
  auto expectAllColumns = [](TQuandraCursor* cursor, const std::string& what) {
    const TQuandraProjectedFieldDefs& shown = cursor->ProjectedFieldDefs();
    ASSERT_EQ(shown.GetCount(), 2) << what;
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(shown.GetItem(i).Name(), i == 0 ? "a" : "b") << what;
      EXPECT_EQ(shown.GetItem(i).TableFieldNo, i) << what;
      EXPECT_EQ(shown.GetItem(i).FieldType(), cursor->FieldDefs().GetItem(i).FieldType()) << what;
      EXPECT_EQ(shown.GetItem(i).Size(), cursor->FieldDefs().GetItem(i).Size()) << what;
    }
    EXPECT_EQ(Rows(cursor), (std::vector<std::string>{"3|v3"})) << what;
  };
  TQuandraCursor* first = Run(sql);
  expectAllColumns(first, "first");
  TQuandraTableData* table = TableOf(first);
  Close(first);

  TQuandraCursor* reused = Run(sql);
  ASSERT_EQ(TableOf(reused), table);
  expectAllColumns(reused, "reused");

  const struct {
    std::vector<std::string> fields, aliases;
  } narrowed[] = {{{"b"}, {"x"}}, {{"a", "b"}, {"a", "y"}}, {{"b", "a"}, {"", ""}}};
  for (const auto& projection : narrowed) {
    const std::string what = "after showing " + projection.fields[0] + " first of " +
                             std::to_string(projection.fields.size());
    reused->SetProjection(projection.fields, projection.aliases);
    Close(reused);
    reused = Run(sql);
    ASSERT_EQ(TableOf(reused), table) << what;
    expectAllColumns(reused, what);
  }
}

TEST_F(ResultTableTest, RowsPastTheMemoryLimitReadBackBothWaysAndTheLimitIsKept) {
  const int64_t limit = temp_->TableMemoryLimitRows;
  temp_->TableMemoryLimitRows = 3;
  std::vector<std::string> all;
  for (int i = 1; i <= 12; ++i) all.push_back(std::to_string(i) + "|v" + std::to_string(i));
  for (int round = 0; round < 2; ++round) {
    TQuandraCursor* spilled = Run("SELECT a, b FROM t");
    EXPECT_EQ(Rows(spilled), all);
    EXPECT_EQ(Rows(spilled, Mode::Prior), std::vector<std::string>(all.rbegin(), all.rend()));
    Close(spilled);
  }
  // A table kept under the small limit does not serve under another.
  temp_->TableMemoryLimitRows = limit;
  const size_t before = Kept();
  TQuandraCursor* fresh = Run("SELECT a, b FROM t");
  EXPECT_EQ(Kept(), before);
  EXPECT_EQ(Rows(fresh), all);
}

}  // namespace
