// The same SQL statements through the statement processor and through an
// in-memory SQLite database, over the same data, in one run. Each statement
// runs once on each side, then RUNS more times in turn; prints the median
// seconds of those runs for each side, their ratio ours/SQLite, and the ratio
// of the first runs ("first": ours runs its code for the first time there,
// while SQLite's had run for the inserts).
//
//   bench_sql_vs_sqlite [rows [name [runs]]]   (defaults 100000, all, 5;
//                                               the small table has 1000 rows)
//
// With a name, only the statements whose name contains it run (for a
// profiler: "point", "join", ...; give runs 0 so that each side runs once).

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/QuandraDBComponents.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/sql/tables/QuandraSQLTables.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

sqlite3* db = nullptr;

void Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", error ? error : "", sql.c_str());
    std::exit(1);
  }
}

// big(id primary, sid, val, name), small(id primary, name)
void MakeTables(int rows) {
  const int small = 1000;
  Exec("CREATE TABLE big (id INTEGER PRIMARY KEY, sid INTEGER, val INTEGER, name VARCHAR(20))");
  Exec("CREATE TABLE small (id INTEGER PRIMARY KEY, name VARCHAR(20))");
  Exec("CREATE INDEX big_sid ON big (sid)");
  auto make = [](const char* name, const std::vector<std::pair<const char*, TQuandraFieldType>>& cols) {
    TQuandraFieldDefs defs;
    for (auto [n, t] : cols) {
      TQuandraFieldDef& d = defs.Add();
      d.SetName(n);
      d.SetFieldType(t, t == TQuandraFieldType::Varchar ? 20 : 0);
    }
    TQuandraIndexDefs indexes;
    TQuandraIndexDef& pk = indexes.Add();
    pk.SetName(std::string(name) + "_pk");
    pk.AddColumn("id");
    pk.SetPrimary(true);
    pk.SetUnique(true);
    if (std::string(name) == "big") {
      TQuandraIndexDef& sid = indexes.Add();
      sid.SetName("big_sid");
      sid.AddColumn("sid");
    }
    return RequireQuandraSQLTableServices().CreateTable(TQuandraSQLTableContext{}, name, false, defs, indexes);
  };
  auto big = make("big", {{"id", TQuandraFieldType::Integer},
                          {"sid", TQuandraFieldType::Integer},
                          {"val", TQuandraFieldType::Integer},
                          {"name", TQuandraFieldType::Varchar}});
  auto smallTable = make("small", {{"id", TQuandraFieldType::Integer}, {"name", TQuandraFieldType::Varchar}});
  auto fill = [](TQuandraCursor& c, int count, auto&& values) {
    uint8_t* buffer = c.AllocRecordBuffer();
    c.RecordBuffer = buffer;
    TQuandraVariant v;
    for (int i = 0; i < count; ++i) {
      c.ClearRecordBuffer(buffer);
      std::vector<std::string> row = values(i);
      for (size_t k = 0; k < row.size(); ++k) {
        v.Clear(TQuandraDataType::Varchar);
        v.SetAsString(row[k]);
        c.SetFieldValue(static_cast<int32_t>(k), v, true, buffer);
      }
      c.PostRecord(true);
      if (c.LastErrorCode != 0) {
        std::fprintf(stderr, "insert: %s\n", c.LastErrorText.c_str());
        std::exit(1);
      }
    }
    c.RecordBuffer = nullptr;
    c.FreeRecordBuffer(buffer);
  };
  Exec("BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO big VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
  auto bigRow = [&](int i) {
    return std::vector<std::string>{std::to_string(i + 1), std::to_string(1 + (i * 7919) % small),
                                    std::to_string((i * 31) % 1000), "n" + std::to_string(i % 5000)};
  };
  fill(*big, rows, bigRow);
  for (int i = 0; i < rows; ++i) {
    auto r = bigRow(i);
    sqlite3_bind_int(ins, 1, std::atoi(r[0].c_str()));
    sqlite3_bind_int(ins, 2, std::atoi(r[1].c_str()));
    sqlite3_bind_int(ins, 3, std::atoi(r[2].c_str()));
    sqlite3_bind_text(ins, 4, r[3].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  auto smallRow = [](int i) { return std::vector<std::string>{std::to_string(i + 1), "s" + std::to_string(i)}; };
  fill(*smallTable, small, smallRow);
  for (int i = 0; i < small; ++i) {
    auto r = smallRow(i);
    Exec("INSERT INTO small VALUES (" + r[0] + ", '" + r[1] + "')");
  }
  Exec("COMMIT");
}

// Reads every row of C; returns the row count.
int64_t ReadRows(std::unique_ptr<TQuandraCursor> c) {
  if (!c) return 0;
  uint8_t* buffer = c->AllocRecordBuffer();
  c->RecordBuffer = buffer;
  const int32_t n = c->ShownFieldDefs().GetCount();
  TQuandraVariant v;
  int64_t rows = 0;
  c->SetToBegin();
  while (c->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
    for (int32_t i = 0; i < n; ++i) c->GetFieldValue(i, v, false);
    ++rows;
  }
  c->RecordBuffer = nullptr;
  c->FreeRecordBuffer(buffer);
  return rows;
}

// Runs SQL and reads every row; returns the row count.
[[gnu::noinline]] int64_t Ours(TQuandraLocalSQLProcessor& p, const std::string& sql) {
  p.SetSQL(sql);
  return ReadRows(p.Execute());
}

// Runs the processor's text again with its first parameter set to KEY.
[[gnu::noinline]] int64_t OursWithParameter(TQuandraLocalSQLProcessor& p, int32_t key) {
  p.Params.Items(0).SetAsInteger(key);
  return ReadRows(p.Execute());
}

// Both sides stay out of line, so that a profiler can collect each alone
// (valgrind --tool=callgrind --toggle-collect='*Ours*' or '*Theirs*').
[[gnu::noinline]] int64_t Theirs(sqlite3_stmt* st) {
  int64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(st); ++i) sqlite3_column_value(st, i);
    ++rows;
  }
  sqlite3_reset(st);
  return rows;
}

// Prepares SQL, reads every row and finalizes it.
[[gnu::noinline]] int64_t TheirsPrepared(const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  const int64_t rows = Theirs(st);
  sqlite3_finalize(st);
  return rows;
}

// One statement's timings: the first run of each side, then the median of
// the runs after it, taken in turn (ours, SQLite, ours, ...).
struct Result {
  std::string name;
  double oursFirst = 0, theirsFirst = 0;
  double ours = 0, theirs = 0;
  int64_t oursRows = 0, theirRows = 0;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Times OURS and THEIRS (each returns its row count): a first run each, then
// RUNS more in turn; the rows are those of the first runs.
template <class O, class T>
Result Measure(const std::string& name, int runs, O&& ours, T&& theirs) {
  Result r;
  r.name = name;
  auto t0 = Clock::now();
  r.oursRows = ours();
  r.oursFirst = Seconds(t0);
  t0 = Clock::now();
  r.theirRows = theirs();
  r.theirsFirst = Seconds(t0);
  std::vector<double> o, t;
  for (int i = 0; i < runs; ++i) {
    t0 = Clock::now();
    ours();
    o.push_back(Seconds(t0));
    t0 = Clock::now();
    theirs();
    t.push_back(Seconds(t0));
  }
  r.ours = runs > 0 ? Median(o) : r.oursFirst;
  r.theirs = runs > 0 ? Median(t) : r.theirsFirst;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string only = argc > 2 ? argv[2] : "";
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  auto chosen = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
  try {
    QuandraStartEngine();
    sqlite3_open(":memory:", &db);
    MakeTables(rows);
    std::vector<Result> results;
    TQuandraLocalSQLProcessor p(nullptr);

    // Point look-ups by primary key. SQLite prepares once and binds the key;
    // ours runs the same text with a parameter (scanned once, parsed and
    // planned each time), and, as a second line, both sides take a new literal
    // text each time.
    const int count = 10000;
    if (chosen("point SELECT by primary key x10000, parameter")) {
      TQuandraLocalSQLProcessor withParameter(nullptr);
      withParameter.SetSQL("SELECT id, val, name FROM big WHERE id = :id");
      withParameter.Params.Add().SetName("id");
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT id, val, name FROM big WHERE id = ?", -1, &st, nullptr);
      results.push_back(Measure(
          "point SELECT by primary key x10000, parameter", runs,
          [&] {
            int64_t n = 0;
            for (int i = 0; i < count; ++i) n += OursWithParameter(withParameter, 1 + (i * 7) % rows);
            return n;
          },
          [&] {
            int64_t n = 0;
            for (int i = 0; i < count; ++i) {
              sqlite3_bind_int(st, 1, 1 + (i * 7) % rows);
              n += Theirs(st);
            }
            return n;
          }));
      sqlite3_finalize(st);
    }
    // A new text for each look-up: neither side can prepare it once, so
    // SQLite prepares each text as we parse each.
    if (chosen("point SELECT by primary key x10000, literal")) {
      results.push_back(Measure(
          "point SELECT by primary key x10000, literal", runs,
          [&] {
            int64_t n = 0;
            for (int i = 0; i < count; ++i)
              n += Ours(p, "SELECT id, val, name FROM big WHERE id = " + std::to_string(1 + (i * 7) % rows));
            return n;
          },
          [&] {
            int64_t n = 0;
            for (int i = 0; i < count; ++i)
              n += TheirsPrepared("SELECT id, val, name FROM big WHERE id = " + std::to_string(1 + (i * 7) % rows));
            return n;
          }));
    }
    const std::pair<const char*, std::string> statements[] = {
        {"range SELECT with a filter", "SELECT id, val FROM big WHERE id >= 1000 AND id < 21000 AND val > 500"},
        {"join 100k x 1k on an indexed key", "SELECT b.id, s.name FROM big b JOIN small s ON b.sid = s.id"},
        {"GROUP BY with COUNT/SUM/AVG", "SELECT sid, COUNT(*), SUM(val), AVG(val) FROM big GROUP BY sid"},
        {"ORDER BY + TOP 10", "SELECT TOP 10 id, val FROM big ORDER BY val DESC, id"},
        {"SELECT DISTINCT", "SELECT DISTINCT val FROM big"},
        {"UNION", "SELECT sid FROM big UNION SELECT id FROM small"},
    };
    for (const auto& [name, sql] : statements) {
      if (!chosen(name)) continue;
      std::string theirs = sql;
      if (theirs.find("TOP 10") != std::string::npos) {
        theirs.replace(theirs.find("TOP 10 "), 7, "");
        theirs += " LIMIT 10";
      }
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, theirs.c_str(), -1, &st, nullptr);
      results.push_back(Measure(name, runs, [&, sql = sql] { return Ours(p, sql); }, [&] { return Theirs(st); }));
      sqlite3_finalize(st);
    }
    std::printf("%-46s %10s %10s %10s %8s %8s\n", "statement", "ours s", "SQLite s", "rows", "ratio", "first");
    for (const Result& r : results)
      std::printf("%-46s %10.4f %10.4f %10lld %8.2f %8.2f%s\n", r.name.c_str(), r.ours, r.theirs,
                  static_cast<long long>(r.oursRows), r.theirs > 0 ? r.ours / r.theirs : 0.0,
                  r.theirsFirst > 0 ? r.oursFirst / r.theirsFirst : 0.0,
                  r.oursRows == r.theirRows ? "" : "  (row counts differ)");
    sqlite3_close(db);
    QuandraShutdownEngine();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
