// Generated INSERT, UPDATE and DELETE statements over small random tables
// (NULLs and duplicates), run through this engine and through SQLite; after
// every statement both hold the same rows. The corpus keeps to what both
// dialects mean alike ("<>" and NOT with NULL operands left out).
//
// QUANDRA_SQL_DIFF_COUNT sets the number of statements (default 300), and
// QUANDRA_SQL_DIFF_SEED the seed (default fixed).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/dataset/QuandraDBComponents.h"
#include "engine/sql/QuandraSQLProcessor.h"
#include "engine/sql/QuandraSQLTables.h"
#include "engine/storage/QuandraVariant.h"

namespace {

using Rows = std::vector<std::string>;

// Keeps an in-memory SQLite database and the engine's tables t1 and t2 in step. Every generator
// draws from the one seeded rng_, so a given seed yields the same statements.
class SQLDMLDifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuandraStartEngine();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    const char* seedText = std::getenv("QUANDRA_SQL_DIFF_SEED");
    // With the variable unset the fixed default is used; otherwise it is parsed as a decimal
    // number.
    rng_.seed(seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20261213u);
    for (const char* name : {"t1", "t2"}) {
      TQuandraFieldDefs defs;
      const std::pair<const char*, TQuandraFieldType> cols[] = {
          {"a", TQuandraFieldType::Integer}, {"b", TQuandraFieldType::Integer}, {"c", TQuandraFieldType::Varchar}};
      for (auto [n, t] : cols) {
        TQuandraFieldDef& d = defs.Add();
        d.SetName(n);
        // Varchar columns get size 5 to match VARCHAR(5) on the SQLite side, and integers pass 0.
        d.SetFieldType(t, t == TQuandraFieldType::Varchar ? 5 : 0);
      }
      TQuandraIndexDefs indexes;
      // Each table is created in the engine and in SQLite with the same columns, then filled with
      // 3 to 8 rows through Both.
      RequireQuandraSQLTableServices().CreateTable(TQuandraSQLTableContext{}, name, false, defs, indexes);
      Exec(std::string("CREATE TABLE ") + name + " (a INTEGER, b INTEGER, c VARCHAR(5))");
      for (int r = 0; r < 3 + Pick(6); ++r) Both(Insert(name));
    }
  }
  void TearDown() override {
    sqlite3_close(db_);
    QuandraShutdownEngine();
  }

  // Uniform over 0 to n-1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // One in six is NULL and the rest are -1 to 3; the small range produces duplicates and
  // comparisons that go either way.
  std::string Int() { return Pick(6) == 0 ? "NULL" : std::to_string(Pick(5) - 1); }
  // One in six is NULL and the rest are one-letter literals from 'a' to 'd'.
  std::string Text() { return Pick(6) == 0 ? "NULL" : "'" + std::string(1, static_cast<char>('a' + Pick(4))) + "'"; }
  std::string Table() { return "t" + std::to_string(1 + Pick(2)); }

  // Half the time this compares a or b with -1 to 3; otherwise it tests equality on c or IS NULL
  // on a or c. It uses no "<>" and no NOT.
  std::string Comparison() {
    static const char* ops[] = {"=", "<", ">", "<=", ">="};
    switch (Pick(4)) {
      case 0: return "c = '" + std::string(1, static_cast<char>('a' + Pick(4))) + "'";
      case 1: return std::string(Pick(2) ? "a" : "c") + " IS NULL";
      default: return std::string(Pick(2) ? "a" : "b") + " " + ops[Pick(5)] + " " + std::to_string(Pick(5) - 1);
    }
  }
  std::string Condition() {
    std::string c = Comparison();
    if (Pick(2)) c += (Pick(2) ? " AND " : " OR ") + Comparison();
    return c;
  }
  // The forms with a column list leave the unnamed columns NULL on both sides.
  std::string Insert(const std::string& table) {
    switch (Pick(3)) {
      case 0: return "INSERT INTO " + table + " VALUES (" + Int() + ", " + Int() + ", " + Text() + ")";
      case 1: return "INSERT INTO " + table + " (c, a) VALUES (" + Text() + ", " + Int() + ")";
      default: return "INSERT INTO " + table + " (b) VALUES (" + Int() + ")";
    }
  }
  // Picks a new value for the column: a literal, a column, or arithmetic on a or b. c only ever
  // takes text literals or itself, so the types stay matched.
  std::string Value(const char* column) {
    switch (Pick(4)) {
      case 0: return std::string(column) == "c" ? Text() : Int();
      case 1: return std::string(column) == "c" ? "c" : (Pick(2) ? "a" : "b");
      case 2: return std::string(column) == "c" ? Text() : std::string(Pick(2) ? "a" : "b") + " + 1";
      default: return std::string(column) == "c" ? "c" : std::string(Pick(2) ? "a" : "b") + " * 2";
    }
  }
  std::string Statement() {
    const std::string t = Table();
    switch (Pick(6)) {
      case 0: return Insert(t);
      case 1: {
        const std::string other = Table();
        // Copies rows from either table, which may be the same one; the column-list form swaps a
        // and b.
        return "INSERT INTO " + t + (Pick(2) ? " (a, b, c) SELECT b, a, c" : " SELECT a, b, c") + " FROM " + other +
               (Pick(2) ? " WHERE " + Condition() : std::string());
      }
      // Swapping a and b requires both assignments to read the row's old values.
      case 2: return "UPDATE " + t + " SET a = b, b = a" + (Pick(2) ? " WHERE " + Condition() : std::string());
      case 3: {
        std::string s = "UPDATE " + t + " SET ";
        const char* cols[] = {"a", "b", "c"};
        // Sets one or two columns, starting at a random one and wrapping around: first 2 with
        // count 2 sets c and then a.
        const int first = Pick(3), count = 1 + Pick(2);
        for (int i = 0; i < count; ++i) {
          const char* col = cols[(first + i) % 3];
          s += (i ? ", " : "") + std::string(col) + " = " + Value(col);
        }
        if (Pick(3)) s += " WHERE " + Condition();
        return s;
      }
      // Four in five deletes have a WHERE; the rest empty the table.
      default: return "DELETE FROM " + t + (Pick(5) ? " WHERE " + Condition() : std::string());
    }
  }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << ": " << sql;
    sqlite3_free(error);
  }
  // The statement in both; the rows each reports changed.
  void Both(const std::string& sql) {
    // A fresh local processor runs each statement. An engine exception is recorded as a failure,
    // but SQLite still runs the statement and the changed-row counts are still compared.
    TQuandraLocalSQLProcessor p(nullptr);
    p.SetSQL(sql);
    try {
      p.Execute();
    } catch (const std::exception& e) {
      ADD_FAILURE() << sql << ": " << e.what();
    }
    Exec(sql);
    EXPECT_EQ(p.RowsAffected, sqlite3_changes(db_)) << sql;
  }

  // Renders each row as a|b|c with NULL spelled out, then sorts the rows so that neither side's
  // row order matters.
  Rows SQLite(const std::string& table) {
    Rows rows;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT a, b, c FROM " + table;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < 3; ++i) {
        const unsigned char* text = sqlite3_column_text(st, i);
        line += (i ? "|" : "") + (text ? std::string(reinterpret_cast<const char*>(text)) : std::string("NULL"));
      }
      rows.push_back(line);
    }
    sqlite3_finalize(st);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Reads the engine table through a cursor with its own record buffer, which is detached before
  // being freed. The same format and sort as the SQLite side allow a direct comparison.
  static Rows Ours(const std::string& table) {
    Rows rows;
    std::unique_ptr<TQuandraCursor> c =
        RequireQuandraSQLTableServices().OpenTable(TQuandraSQLTableContext{}, table, true);
    uint8_t* buffer = c->AllocRecordBuffer();
    c->RecordBuffer = buffer;
    TQuandraVariant v;
    c->SetToBegin();
    while (c->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
      std::string line;
      for (int32_t i = 0; i < 3; ++i) {
        c->GetFieldValue(i, v, true);
        line += (i ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.GetAsString());
      }
      rows.push_back(line);
    }
    c->RecordBuffer = nullptr;
    c->FreeRecordBuffer(buffer);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  sqlite3* db_ = nullptr;
  std::mt19937 rng_;
};

TEST_F(SQLDMLDifferentialTest, GeneratedStatementsLeaveTheSameRowsAsSQLite) {
  const char* countText = std::getenv("QUANDRA_SQL_DIFF_COUNT");
  const int count = countText ? std::atoi(countText) : 300;
  // Stops at the first failure, so the log shows the first statement where the two diverged.
  for (int i = 0; i < count && !HasFailure(); ++i) {
    const std::string sql = Statement();
    Both(sql);
    for (const char* t : {"t1", "t2"}) {
      // Tables stay small: a copy may double them.
      ASSERT_EQ(Ours(t), SQLite(t)) << "after " << sql;
    }
    // Once both tables together pass 60 rows, the same deletes trim them on both sides.
    if (SQLite("t1").size() + SQLite("t2").size() > 60) {
      Both("DELETE FROM t1 WHERE a IS NULL OR a > 0");
      Both("DELETE FROM t2 WHERE b IS NULL OR b < 1");
    }
  }
}

}  // namespace
