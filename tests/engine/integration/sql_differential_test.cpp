// Runs a generated corpus of queries over small random tables (NULLs and
// duplicates) through this engine and through SQLite, and requires the same
// rows. Only syntax is translated (TOP to LIMIT/OFFSET, MINUS to EXCEPT);
// the corpus leaves out where the dialects differ on purpose ("<>" and NOT
// with NULL operands, letter case in comparisons, a NULL before IN).
//
// QUANDRA_SQL_DIFF_COUNT sets the number of queries (default 400), and
// QUANDRA_SQL_DIFF_SEED the seed (default fixed).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/dataset/QuandraDBComponents.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "engine/sql/expressions/QuandraExprInterfaces.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/sql/tables/QuandraSQLTables.h"

namespace {

using Rows = std::vector<std::string>;

// Both engines print floating values with three decimals, so float results compare as text, e.g.
// 2.5 becomes "2.500".
std::string Number(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", d);
  return buf;
}

// Each test starts the engine, opens a fresh in-memory SQLite database and fills t1, t2 and t3
// with the same rows in both. TearDown closes both.
class SQLDifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuandraStartEngine();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    const char* seedText = std::getenv("QUANDRA_SQL_DIFF_SEED");
    // A fixed default seed makes the tables and queries the same on every run; every Pick draws
    // from this one generator in a fixed order.
    rng_.seed(seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20261212u);
    for (const char* name : {"t1", "t2", "t3"}) MakeTable(name);
  }
  void TearDown() override {
    sqlite3_close(db_);
    QuandraShutdownEngine();
  }

  // Uniform in [0, n-1]; so Pick(6) == 0 is true about once in six draws.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // a and b small integers, c a short lower-case text; about one value in
  // six is NULL. t2 has an index on a and t3 one on b (descending), so that
  // searches and joins also walk an index, NULL keys included.
  void MakeTable(const std::string& name) {
    Exec("CREATE TABLE " + name + " (a INTEGER, b INTEGER, c VARCHAR(5))");
    TQuandraFieldDefs defs;
    const std::pair<const char*, TQuandraFieldType> cols[] = {
        {"a", TQuandraFieldType::Integer}, {"b", TQuandraFieldType::Integer}, {"c", TQuandraFieldType::Varchar}};
    for (auto [n, t] : cols) {
      TQuandraFieldDef& d = defs.Add();
      d.SetName(n);
      d.SetFieldType(t, t == TQuandraFieldType::Varchar ? 5 : 0);
    }
    TQuandraIndexDefs indexes;
    if (name != "t1") {
      TQuandraIndexDef& index = indexes.Add();
      index.SetName(name + "_key");
      // t1 gets no index; t2 has one ascending on a and t3 one descending on b.
      index.AddColumn(name == "t2" ? "a" : "b", name == "t3");
    }
    auto cursor = RequireQuandraSQLTableServices().CreateTable(TQuandraSQLTableContext{}, name, false, defs, indexes);
    uint8_t* buffer = cursor->AllocRecordBuffer();
    cursor->RecordBuffer = buffer;
    // Between 3 and 12 rows per table.
    const int rows = 3 + Pick(10);
    TQuandraVariant v;
    for (int r = 0; r < rows; ++r) {
      std::string values[3];
      // Each value is drawn once as text and fed to both engines: a in 0..4, b in -2..4, c in
      // 'a'..'d', or "NULL".
      values[0] = Pick(6) == 0 ? "NULL" : std::to_string(Pick(5));
      values[1] = Pick(6) == 0 ? "NULL" : std::to_string(Pick(7) - 2);
      values[2] = Pick(6) == 0 ? "NULL" : std::string(1, static_cast<char>('a' + Pick(4)));
      cursor->ClearRecordBuffer(buffer);
      for (int i = 0; i < 3; ++i) {
        // Clearing to a NULL varchar for each column keeps a NULL value from taking the previous
        // column's value.
        v.Clear(TQuandraDataType::Varchar);
        if (values[i] != "NULL") v.SetAsString(values[i]);
        cursor->SetFieldValue(i, v, true, buffer);
      }
      cursor->PostRecord(true);
      ASSERT_EQ(cursor->LastErrorCode, 0);
      // Only non-NULL text is quoted, so SQLite gets a real NULL.
      Exec("INSERT INTO " + name + " VALUES (" + values[0] + ", " + values[1] + ", " +
           (values[2] == "NULL" ? values[2] : "'" + values[2] + "'") + ")");
    }
    // Detached before it is freed, so the cursor holds no freed buffer.
    cursor->RecordBuffer = nullptr;
    cursor->FreeRecordBuffer(buffer);
  }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
  }

  // Renders each row as its columns joined by '|': NULL as "NULL", integers through int64, floats
  // through Number, and anything else as text. A prepare failure is reported and yields no rows,
  // so the comparison fails as well.
  Rows SQLite(const std::string& sql) {
    Rows rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << ": " << sql;
      return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) line += "|";
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL: line += "NULL"; break;
          case SQLITE_INTEGER: line += std::to_string(sqlite3_column_int64(st, i)); break;
          case SQLITE_FLOAT: line += Number(sqlite3_column_double(st, i)); break;
          default: line += reinterpret_cast<const char*>(sqlite3_column_text(st, i)); break;
        }
      }
      rows.push_back(line);
    }
    sqlite3_finalize(st);
    return rows;
  }

  // Execute gives no cursor for statements without a result, such as CREATE or INSERT, and then no
  // rows; the memo test asserts this for CREATE.
  static Rows Ours(const std::string& sql) {
    Rows rows;
    TQuandraLocalSQLProcessor p(nullptr);
    p.SetSQL(sql);
    std::unique_ptr<TQuandraCursor> c = p.Execute();
    if (!c) return rows;
    uint8_t* buffer = c->AllocRecordBuffer();
    c->RecordBuffer = buffer;
    const int32_t n = c->ProjectedFieldDefs().GetCount();
    TQuandraVariant v;
    c->SetToBegin();
    while (c->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
      std::string line;
      for (int32_t i = 0; i < n; ++i) {
        if (i) line += "|";
        c->GetFieldValue(i, v, false);
        // Uses the same rendering as the SQLite side: float types, Currency included, go through
        // Number and other numerics through int64, so an integer 3 is "3" on both sides.
        if (v.IsNull())
          line += "NULL";
        else if (v.DataType() == TQuandraDataType::Single || v.DataType() == TQuandraDataType::Double ||
                 v.DataType() == TQuandraDataType::Extended || v.DataType() == TQuandraDataType::Currency)
          line += Number(v.GetAsDouble());
        else if (v.IsNumeric())
          line += std::to_string(v.GetAsLargeInt());
        else
          line += v.GetAsString();
      }
      rows.push_back(line);
    }
    c->RecordBuffer = nullptr;
    c->FreeRecordBuffer(buffer);
    return rows;
  }

  std::string Table() { return "t" + std::to_string(1 + Pick(3)); }
  // From -1 to 4, so comparisons also fall just below and just above the stored range of a.
  std::string Int() { return std::to_string(Pick(6) - 1); }
  // q is a table alias prefix such as "x." or empty; a quarter of the comparisons test c, a
  // quarter test a IS NULL and half compare a or b with a number.
  std::string Comparison(const std::string& q) {
    static const char* ops[] = {"=", "<", ">", "<=", ">="};
    switch (Pick(4)) {
      case 0: return q + "c = '" + std::string(1, static_cast<char>('a' + Pick(4))) + "'";
      case 1: return q + "a IS NULL";
      default: return q + (Pick(2) ? "a" : "b") + " " + ops[Pick(5)] + " " + Int();
    }
  }
  std::string Condition(const std::string& q) {
    std::string c = Comparison(q);
    if (Pick(2)) c += (Pick(2) ? " AND " : " OR ") + Comparison(q);
    return c;
  }

  // One query in both dialects.
  std::pair<std::string, std::string> Generate(bool& ordered) {
    ordered = false;
    // Subqueries run on the query component; without it registered the
    // corpus leaves them out.
    const int kinds = QuandraExprServices() ? 9 : 8;
    switch (Pick(kinds)) {
      case 0: {
        std::string s = "SELECT a, b, c FROM " + Table() + " WHERE " + Condition("");
        return {s, s};
      }
      case 1: {
        static const char* kinds[] = {"JOIN", "INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "LEFT OUTER JOIN"};
        std::string s = std::string("SELECT x.a, x.c, y.b, y.c FROM ") + Table() + " x " + kinds[Pick(6)] + " " +
                        Table() + " y ON x.a = y.a";
        if (Pick(2)) s += " AND " + Comparison(Pick(2) ? "x." : "y.");
        if (Pick(2)) s += " WHERE " + Comparison(Pick(2) ? "x." : "y.");
        return {s, s};
      }
      case 2: {
        std::string s = "SELECT a, COUNT(*), COUNT(c), SUM(b), MIN(b), MAX(c) FROM " + Table();
        if (Pick(2)) s += " WHERE " + Condition("");
        s += " GROUP BY a";
        if (Pick(2)) s += " HAVING COUNT(*) > " + std::to_string(Pick(3));
        return {s, s};
      }
      case 3: {
        std::string s = std::string("SELECT DISTINCT ") + (Pick(2) ? "a, c" : "b") + " FROM " + Table();
        if (Pick(2)) s += " WHERE " + Condition("");
        return {s, s};
      }
      case 4: {
        ordered = true;
        // first is a 1-based starting row, turned into OFFSET first-1; e.g. TOP 2, 3 becomes LIMIT
        // 2 OFFSET 2. All three columns are sorted in one direction.
        const int n = Pick(5), first = 1 + Pick(4);
        const char* dir = Pick(2) ? " DESC" : "";
        std::string order = std::string(" ORDER BY a") + dir + ", b" + dir + ", c" + dir;
        std::string from = " a, b, c FROM " + Table() + (Pick(2) ? " WHERE " + Condition("") : std::string());
        return {"SELECT TOP " + std::to_string(n) + ", " + std::to_string(first) + from + order,
                "SELECT" + from + order + " LIMIT " + std::to_string(n) + " OFFSET " + std::to_string(first - 1)};
      }
      case 5: {
        static const char* ops[] = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT", "MINUS"};
        const char* op = ops[Pick(5)];
        // The set operations pair the columns by position: a of the left query with b of the
        // right.
        std::string left = "SELECT a, c FROM " + Table(), right = "SELECT b, c FROM " + Table();
        std::string ours = left + " " + op + " " + right;
        std::string theirs = left + " " + (std::string(op) == "MINUS" ? "EXCEPT" : op) + " " + right;
        return {ours, theirs};
      }
      case 6: {
        std::string s = "SELECT COUNT(*), SUM(a), MAX(b), AVG(b) FROM " + Table();
        if (Pick(2)) s += " WHERE " + Condition("");
        return {s, s};
      }
      case 8: {
        // No NULL operand before IN: this dialect finds a NULL among the
        // subquery's values.
        std::string s;
        switch (Pick(3)) {
          case 0:
            s = "SELECT a, c FROM " + Table() + " WHERE a IS NOT NULL AND a IN (SELECT b FROM " + Table() +
                " WHERE " + Condition("") + ")";
            break;
          case 1:
            s = "SELECT a, b FROM " + Table() + " WHERE EXISTS (SELECT a FROM " + Table() + " WHERE " +
                Condition("") + ")";
            break;
          default:
            // MAX over no rows is NULL, and b = NULL then matches no row in either engine.
            s = "SELECT a, c FROM " + Table() + " WHERE b = (SELECT MAX(b) FROM " + Table() + " WHERE " +
                Condition("") + ")";
            break;
        }
        return {s, s};
      }
      default: {
        std::string s = "SELECT x.a, y.c, z.b FROM " + Table() + " x, " + Table() + " y, " + Table() +
                        " z WHERE x.a = y.a AND y.b = z.b";
        if (Pick(2)) s += " AND " + Comparison("z.");
        return {s, s};
      }
    }
  }

  sqlite3* db_ = nullptr;
  std::mt19937 rng_;
};

TEST_F(SQLDifferentialTest, GeneratedQueriesAgreeWithSQLite) {
  const char* countText = std::getenv("QUANDRA_SQL_DIFF_COUNT");
  // A non-numeric value gives 0 through atoi and runs no queries; the loop also stops after 10
  // failures to keep the output short.
  const int count = countText ? std::atoi(countText) : 400;
  int failures = 0;
  for (int i = 0; i < count && failures < 10; ++i) {
    bool ordered = false;
    auto [ours, theirs] = Generate(ordered);
    // SQLite runs first; an exception from this engine counts as a failure and skips the
    // comparison.
    Rows a, b = SQLite(theirs);
    try {
      a = Ours(ours);
    } catch (const std::exception& e) {
      ADD_FAILURE() << ours << "\n" << e.what();
      ++failures;
      continue;
    }
    if (!ordered) {
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
    }
    if (a != b) {
      ++failures;
      std::string got, want;
      for (auto& r : a) got += "  " + r + "\n";
      for (auto& r : b) want += "  " + r + "\n";
      ADD_FAILURE() << ours << "\nours:\n" << got << "sqlite:\n" << want;
    }
  }
}

// Memo and BLOB columns through results that copy their rows. An empty memo
// or BLOB is NULL in this dialect, so SQLite's side gets NULL for it.
TEST_F(SQLDifferentialTest, MemoAndBlobColumnsAgreeWithSQLite) {
  // The empty string and the repeated "ab" give UNION, DISTINCT and GROUP BY equal values and
  // NULLs to merge.
  const char* words[] = {"NULL", "", "ab", "ab", "cd", "a longer memo text that spans more than a few bytes"};
  auto sqlite = [](const std::string& w) { return w == "NULL" || w.empty() ? std::string("NULL") : "'" + w + "'"; };
  auto ours = [](const std::string& w) { return w == "NULL" ? w : "'" + w + "'"; };
  for (const char* name : {"m1", "m2"}) {
    // MEMO here and TEXT in SQLite; the CREATE must give no rows.
    const std::string create = std::string("CREATE TABLE ") + name + " (k INTEGER, m MEMO, b BLOB)";
    Exec(std::string("CREATE TABLE ") + name + " (k INTEGER, m TEXT, b BLOB)");
    ASSERT_TRUE(Ours(create).empty());
    const int rows = 4 + Pick(6);
    for (int r = 0; r < rows; ++r) {
      const std::string k = Pick(5) == 0 ? "NULL" : std::to_string(Pick(4));
      const std::string m = words[Pick(6)], b = words[Pick(6)];
      // CAST AS BLOB makes SQLite store a blob; SQLite's side prints it through the text branch.
      Exec(std::string("INSERT INTO ") + name + " VALUES (" + k + ", " + sqlite(m) + ", CAST(" + sqlite(b) +
           " AS BLOB))");
      Ours(std::string("INSERT INTO ") + name + " VALUES (" + k + ", " + ours(m) + ", " + ours(b) + ")");
    }
  }
  Exec("CREATE TABLE m3 (k INTEGER, m TEXT, b BLOB)");
  ASSERT_TRUE(Ours("CREATE TABLE m3 (k INTEGER, m MEMO, b BLOB)").empty());
  // Each pair is a change and a query. An INSERT change is run in both engines and the query then
  // reads m3. An empty change runs only the query, and any other change is itself the SELECT to
  // compare.
  const std::vector<std::pair<std::string, std::string>> queries = {
      {"SELECT x.k, x.m, y.b FROM m1 x JOIN m2 y ON x.k = y.k", ""},
      {"SELECT x.k, x.b, y.m FROM m1 x LEFT JOIN m2 y ON x.k = y.k", ""},
      {"SELECT k + 1, m, b FROM m1", ""},
      {"SELECT m FROM m1 UNION SELECT m FROM m2", ""},
      {"SELECT b FROM m1 UNION SELECT b FROM m2", ""},
      {"SELECT m, b FROM m1 UNION ALL SELECT m, b FROM m2", ""},
      {"SELECT b FROM m1 INTERSECT SELECT b FROM m2", ""},
      {"SELECT m FROM m1 EXCEPT SELECT m FROM m2", ""},
      {"SELECT DISTINCT m, b FROM m1", ""},
      {"SELECT m, COUNT(*), SUM(k) FROM m1 GROUP BY m", ""},
      {"SELECT b, COUNT(k) FROM m2 GROUP BY b", ""},
      {"INSERT INTO m3 SELECT x.k, x.m, y.b FROM m1 x JOIN m2 y ON x.k = y.k", "SELECT k, m, b FROM m3"},
      {"INSERT INTO m3 (k, m, b) SELECT k, m, b FROM m2 UNION ALL SELECT k, m, b FROM m3", "SELECT k, m, b FROM m3"},
      {"", "SELECT k, b FROM m3 WHERE m = 'cd' OR k = 1"},
  };
  for (const auto& [change, query] : queries) {
    std::string sql = change;
    if (!change.empty() && change.rfind("INSERT", 0) == 0) {
      Exec(change);
      try {
        // If this engine rejects the INSERT, the failure is reported and the pair's query is not
        // compared.
        Ours(change);
      } catch (const std::exception& e) {
        ADD_FAILURE() << change << "\n" << e.what();
        continue;
      }
      sql = query;
    } else if (change.empty()) {
      sql = query;
    }
    Rows a, b = SQLite(sql);
    try {
      a = Ours(sql);
    } catch (const std::exception& e) {
      ADD_FAILURE() << sql << "\n" << e.what();
      continue;
    }
    // None of these queries orders its rows, so both sides are always sorted.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << sql;
  }
}

}  // namespace
