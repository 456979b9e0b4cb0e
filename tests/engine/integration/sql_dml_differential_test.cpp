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
#include "engine/common/QuandraVariant.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/sql/tables/QuandraSQLTables.h"

namespace {

using Rows = std::vector<std::string>;

// Fixture shared by both tests: one in-memory SQLite connection and one seeded generator, with
// twin tables t1 and t2 (a INTEGER, b INTEGER, c VARCHAR(5)) built in this engine and in SQLite
// and filled with the same random rows.
class SQLDMLDifferentialTest : public ::testing::Test {
 protected:
  // The engine starts before SQLite opens, and TearDown closes them in reverse order; each table
  // is created in both engines before any statement touches it.
  void SetUp() override {
    QuandraStartEngine();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    const char* seedText = std::getenv("QUANDRA_SQL_DIFF_SEED");
    // The seed is read as base-10 text, so a non-numeric value gives seed 0; without the variable
    // every run draws the same statements.
    rng_.seed(seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20261213u);
    for (const char* name : {"t1", "t2"}) {
      TQuandraFieldDefs defs;
      const std::pair<const char*, TQuandraFieldType> cols[] = {
          {"a", TQuandraFieldType::Integer}, {"b", TQuandraFieldType::Integer}, {"c", TQuandraFieldType::Varchar}};
      for (auto [n, t] : cols) {
        TQuandraFieldDef& d = defs.Add();
        d.SetName(n);
        // Integers take size 0; c holds 5 characters, which is more than the one-letter texts the
        // generator writes.
        d.SetFieldType(t, t == TQuandraFieldType::Varchar ? 5 : 0);
      }
      TQuandraIndexDefs indexes;
      RequireQuandraSQLTableServices().CreateTable(TQuandraSQLTableContext{}, name, false, defs, indexes);
      Exec(std::string("CREATE TABLE ") + name + " (a INTEGER, b INTEGER, c VARCHAR(5))");
      // The bound is drawn again on every pass, so the loop ends at the first r that reaches 3 +
      // Pick(6), giving between 3 and 8 rows; each insert goes through Both, so both engines get
      // it.
      for (int r = 0; r < 3 + Pick(6); ++r) Both(Insert(name));
    }
  }
  void TearDown() override {
    sqlite3_close(db_);
    QuandraShutdownEngine();
  }

  // Uniform over 0..n-1; n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // One value in six is NULL, the rest are -1 to 3, so duplicates and NULLs are common in a few
  // rows.
  std::string Int() { return Pick(6) == 0 ? "NULL" : std::to_string(Pick(5) - 1); }
  // One in six is NULL, otherwise one of the quoted letters 'a' to 'd'.
  std::string Text() { return Pick(6) == 0 ? "NULL" : "'" + std::string(1, static_cast<char>('a' + Pick(4))) + "'"; }
  std::string Table() { return "t" + std::to_string(1 + Pick(2)); }

  // Only =, ordering comparisons and IS NULL are drawn; Pick(4) values 2 and 3 both fall to the
  // numeric case, so half the comparisons are on a or b against -1 to 3.
  std::string Comparison() {
    static const char* ops[] = {"=", "<", ">", "<=", ">="};
    switch (Pick(4)) {
      case 0: return "c = '" + std::string(1, static_cast<char>('a' + Pick(4))) + "'";
      case 1: return std::string(Pick(2) ? "a" : "c") + " IS NULL";
      default: return std::string(Pick(2) ? "a" : "b") + " " + ops[Pick(5)] + " " + std::to_string(Pick(5) - 1);
    }
  }
  // At most two comparisons joined by one AND or OR, so no parentheses are needed for both engines
  // to read it alike.
  std::string Condition() {
    std::string c = Comparison();
    if (Pick(2)) c += (Pick(2) ? " AND " : " OR ") + Comparison();
    return c;
  }
  // Three shapes: all columns, a reordered column list, and b alone; the columns left out become
  // NULL in both engines.
  std::string Insert(const std::string& table) {
    switch (Pick(3)) {
      case 0: return "INSERT INTO " + table + " VALUES (" + Int() + ", " + Int() + ", " + Text() + ")";
      case 1: return "INSERT INTO " + table + " (c, a) VALUES (" + Text() + ", " + Int() + ")";
      default: return "INSERT INTO " + table + " (b) VALUES (" + Int() + ")";
    }
  }
  // Keeps each column's type: c gets only a text or c itself, while a and b get a number, a
  // column, or column + 1 or * 2, where a NULL operand gives NULL.
  std::string Value(const char* column) {
    switch (Pick(4)) {
      case 0: return std::string(column) == "c" ? Text() : Int();
      case 1: return std::string(column) == "c" ? "c" : (Pick(2) ? "a" : "b");
      case 2: return std::string(column) == "c" ? Text() : std::string(Pick(2) ? "a" : "b") + " + 1";
      default: return std::string(column) == "c" ? "c" : std::string(Pick(2) ? "a" : "b") + " * 2";
    }
  }
  // Case 0 is a plain insert, case 1 copies rows, cases 2 and 3 update, and cases 4 and 5 delete,
  // so one statement in three is a DELETE.
  std::string Statement() {
    const std::string t = Table();
    switch (Pick(6)) {
      case 0: return Insert(t);
      case 1: {
        // other may equal t, so a table can be copied into itself and double its rows.
        const std::string other = Table();
        return "INSERT INTO " + t + (Pick(2) ? " (a, b, c) SELECT b, a, c" : " SELECT a, b, c") + " FROM " + other +
               (Pick(2) ? " WHERE " + Condition() : std::string());
      }
      // Both engines evaluate the right sides from the row's old values, so a and b swap rather
      // than both taking b.
      case 2: return "UPDATE " + t + " SET a = b, b = a" + (Pick(2) ? " WHERE " + Condition() : std::string());
      case 3: {
        std::string s = "UPDATE " + t + " SET ";
        const char* cols[] = {"a", "b", "c"};
        // One or two neighbouring columns, wrapping around; with first 2 and count 2 the SET list
        // is c then a.
        const int first = Pick(3), count = 1 + Pick(2);
        for (int i = 0; i < count; ++i) {
          const char* col = cols[(first + i) % 3];
          s += (i ? ", " : "") + std::string(col) + " = " + Value(col);
        }
        // Two updates in three carry a WHERE.
        if (Pick(3)) s += " WHERE " + Condition();
        return s;
      }
      // Four deletes in five carry a WHERE; the rest empty the table.
      default: return "DELETE FROM " + t + (Pick(5) ? " WHERE " + Condition() : std::string());
    }
  }

  // Uses EXPECT rather than ASSERT, so a SQLite error is reported with its message and the
  // statement, and the test goes on.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << ": " << sql;
    sqlite3_free(error);
  }
  // The statement in both; the rows each reports changed.
  void Both(const std::string& sql) {
    // This engine runs first; if it throws, the failure is recorded and SQLite still runs the
    // statement, after which both change counts are compared.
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

  // Renders each row as "a|b|c" with NULL for a missing text and sorts the list, since the two
  // engines need not return rows in the same order.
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

  // The same rendering read straight from this engine's table through a cursor; the record buffer
  // is attached for the scan and detached before it is freed.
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

// The statement count comes from the environment through atoi; the loop stops at the first failure
// so the report names the statement that caused it.
TEST_F(SQLDMLDifferentialTest, GeneratedStatementsLeaveTheSameRowsAsSQLite) {
  const char* countText = std::getenv("QUANDRA_SQL_DIFF_COUNT");
  const int count = countText ? std::atoi(countText) : 300;
  for (int i = 0; i < count && !HasFailure(); ++i) {
    const std::string sql = Statement();
    Both(sql);
    for (const char* t : {"t1", "t2"}) {
      // Tables stay small: a copy may double them.
      ASSERT_EQ(Ours(t), SQLite(t)) << "after " << sql;
    }
    // Combined size is capped at 60 rows. t1 keeps only rows whose a is -1 or 0, and t2 only rows
    // whose b is 1 to 3.
    if (SQLite("t1").size() + SQLite("t2").size() > 60) {
      Both("DELETE FROM t1 WHERE a IS NULL OR a > 0");
      Both("DELETE FROM t2 WHERE b IS NULL OR b < 1");
    }
  }
}

// Foreign keys under every action: deleting and changing referenced rows,
// cascades down two levels, refusals. SQLite enforces its keys when asked;
// its NO ACTION refuses at the statement's end, which is what a key without
// an action does here, and this engine's NO ACTION checks nothing, which is
// a SQLite table without the key.
TEST_F(SQLDMLDifferentialTest, ForeignKeyActionsLeaveTheSameRowsAsSQLite) {
  Exec("PRAGMA foreign_keys = ON");
  // One table under the same name in both engines: this engine's DDL, SQLite's DDL, and how many
  // columns rows() reads.
  struct Table {
    const char* name;
    const char* ours;
    const char* theirs;
    int columns;
  };
  // A REFERENCES clause without a column list points at fp's or fc's primary key. fg cascades
  // deletes from fc but sets ck to NULL when an fc key changes.
  const Table tables[] = {
      {"fp", "CREATE TABLE fp (id INTEGER, v INTEGER, PRIMARY KEY (id))",
       "CREATE TABLE fp (id INTEGER PRIMARY KEY, v INTEGER)", 2},
      {"fc",
       "CREATE TABLE fc (k INTEGER, pid INTEGER, PRIMARY KEY (k), "
       "FOREIGN KEY (pid) REFERENCES fp ON DELETE CASCADE ON UPDATE CASCADE)",
       "CREATE TABLE fc (k INTEGER PRIMARY KEY, pid INTEGER REFERENCES fp ON DELETE CASCADE ON UPDATE CASCADE)", 2},
      {"fg", "CREATE TABLE fg (g INTEGER, ck INTEGER, FOREIGN KEY (ck) REFERENCES fc ON UPDATE SET NULL ON DELETE CASCADE)",
       "CREATE TABLE fg (g INTEGER, ck INTEGER REFERENCES fc ON UPDATE SET NULL ON DELETE CASCADE)", 2},
      {"fn", "CREATE TABLE fn (g INTEGER, pid INTEGER, FOREIGN KEY (pid) REFERENCES fp ON DELETE SET NULL ON UPDATE SET NULL)",
       "CREATE TABLE fn (g INTEGER, pid INTEGER REFERENCES fp ON DELETE SET NULL ON UPDATE SET NULL)", 2},
      {"fd",
       "CREATE TABLE fd (g INTEGER, pid INTEGER DEFAULT 0, "
       "FOREIGN KEY (pid) REFERENCES fp ON DELETE SET DEFAULT ON UPDATE SET DEFAULT)",
       "CREATE TABLE fd (g INTEGER, pid INTEGER DEFAULT 0 REFERENCES fp ON DELETE SET DEFAULT ON UPDATE SET DEFAULT)", 2},
      {"fr", "CREATE TABLE fr (g INTEGER, pid INTEGER, FOREIGN KEY (pid) REFERENCES fp)",
       "CREATE TABLE fr (g INTEGER, pid INTEGER REFERENCES fp)", 2},
      {"fx", "CREATE TABLE fx (g INTEGER, pid INTEGER, FOREIGN KEY (pid) REFERENCES fp ON DELETE NO ACTION ON UPDATE NO ACTION)",
       "CREATE TABLE fx (g INTEGER, pid INTEGER)", 2},
  };
  // Has no try block, so errors from this engine reach both, which records them as a refusal.
  auto ours = [](const std::string& sql) {
    TQuandraLocalSQLProcessor p(nullptr);
    p.SetSQL(sql);
    p.Execute();
    return p.RowsAffected;
  };
  for (const Table& t : tables) {
    ours(t.ours);
    Exec(t.theirs);
  }
  // Each statement succeeds in both or fails in both, changing the same rows.
  auto both = [&](const std::string& sql) {
    bool ok = true;
    int64_t changed = 0;
    std::string error;
    try {
      changed = ours(sql);
    } catch (const std::exception& e) {
      ok = false;
      error = e.what();
    }
    // SQLite's error text is dropped; only success or failure is compared.
    const bool theirs = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    EXPECT_EQ(ok, theirs) << sql << (ok ? std::string() : ": " + error);
    // Row counts are compared only when both engines ran the statement.
    if (ok && theirs) { EXPECT_EQ(changed, sqlite3_changes(db_)) << sql; }
  };
  // Compares one table in both engines with SELECT *, sorting both sides because row order may
  // differ.
  auto rows = [&](const Table& t) {
    const std::string select = "SELECT * FROM " + std::string(t.name);
    Rows mine, theirs;
    std::unique_ptr<TQuandraCursor> c =
        RequireQuandraSQLTableServices().OpenTable(TQuandraSQLTableContext{}, t.name, true);
    uint8_t* buffer = c->AllocRecordBuffer();
    c->RecordBuffer = buffer;
    TQuandraVariant v;
    c->SetToBegin();
    while (c->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
      std::string line;
      for (int32_t i = 0; i < t.columns; ++i) {
        c->GetFieldValue(i, v, true);
        line += (i ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.GetAsString());
      }
      mine.push_back(line);
    }
    c->RecordBuffer = nullptr;
    c->FreeRecordBuffer(buffer);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, select.c_str(), -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < t.columns; ++i) {
        const unsigned char* text = sqlite3_column_text(st, i);
        line += (i ? "|" : "") + (text ? std::string(reinterpret_cast<const char*>(text)) : std::string("NULL"));
      }
      theirs.push_back(line);
    }
    sqlite3_finalize(st);
    std::sort(mine.begin(), mine.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(mine, theirs) << t.name;
  };

  // Draws 0 to 6 while fill gives fp the ids 0 to 5, so 6 points at a missing parent and is
  // refused by both engines wherever a key checks it.
  auto key = [&] { return std::to_string(Pick(7)); };
  // Fills every table while the parents exist. For fc, one reference in five is NULL; fg's ck is
  // drawn from the fc keys already inserted.
  auto fill = [&] {
    for (int id = 0; id < 6; ++id) both("INSERT INTO fp VALUES (" + std::to_string(id) + ", " + Int() + ")");
    int k = 0;
    for (int i = 0; i < 4; ++i) {
      const std::string ref = Pick(5) ? key() : "NULL";
      both("INSERT INTO fc VALUES (" + std::to_string(k++) + ", " + ref + ")");
      // k was already incremented, so Pick(k) is at least Pick(1) and picks an existing fc key.
      both("INSERT INTO fg VALUES (" + std::to_string(i) + ", " + std::to_string(Pick(k)) + ")");
      for (const char* child : {"fn", "fd", "fr"})
        both("INSERT INTO " + std::string(child) + " VALUES (" + std::to_string(i) + ", " + key() + ")");
      // Inserts are checked under NO ACTION too; SQLite's copy has no key.
      both("INSERT INTO fx VALUES (" + std::to_string(i) + ", " + std::to_string(Pick(6)) + ")");
    }
  };
  fill();
  const char* countText = std::getenv("QUANDRA_SQL_DIFF_COUNT");
  const int count = countText ? std::atoi(countText) : 300;
  for (int i = 0; i < count && !HasFailure(); ++i) {
    std::string sql;
    // Nine kinds of statement: deletes and key changes in fp, which drive the cascades and
    // refusals; a key change in fc, which reaches fg; deletes in fr; and inserts into fp that may
    // repeat an id.
    switch (Pick(9)) {
      case 0: sql = "DELETE FROM fp WHERE id = " + key(); break;
      case 1: sql = "DELETE FROM fp WHERE " + std::string(Pick(2) ? "id > " : "v = ") + std::to_string(Pick(5) - 1); break;
      case 2: sql = "UPDATE fp SET id = " + key() + " WHERE id = " + key(); break;
      case 3: sql = "UPDATE fp SET id = " + key() + " WHERE v = " + std::to_string(Pick(5) - 1); break;
      case 4: sql = "UPDATE fp SET v = " + Int() + " WHERE id < " + key(); break;
      // Changing k in fc sets the matching ck values in fg to NULL under fg's ON UPDATE SET NULL.
      case 5: sql = "UPDATE fc SET k = " + std::to_string(Pick(6)) + " WHERE k = " + std::to_string(Pick(6)); break;
      case 6: sql = "DELETE FROM fr WHERE pid = " + key(); break;
      // Row by row (the value is worked out per row).
      case 7: sql = "UPDATE fp SET id = id + " + std::to_string(Pick(5) - 2) + " WHERE id = " + key(); break;
      // An id that is already present is refused by the primary key in both engines.
      default: sql = "INSERT INTO fp VALUES (" + key() + ", " + Int() + ")"; break;
    }
    both(sql);
    // Every table is compared after every statement, because an action in fp can change any child
    // table.
    for (const Table& t : tables) rows(t);
    // Adds the statement that led to the mismatch to the failures already reported.
    if (HasFailure()) ADD_FAILURE() << "after " << sql;
    // Emptied parents are filled again.
    if (Pick(40) == 0) {
      // Children are emptied before fc and fp, so no delete here is refused by a key.
      for (const char* name : {"fg", "fn", "fd", "fr", "fx", "fc", "fp"}) both(std::string("DELETE FROM ") + name);
      fill();
    }
  }
}

}  // namespace
