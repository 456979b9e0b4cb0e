// The same row work through TQuandraTable and through an in-memory SQLite
// database, timed step by step in one run.
//
//   bench_table_vs_sqlite_bench [rows]     (default 100000)

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "classlib/DB.h"
#include "classlib/Variant.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraException.h"

using namespace classlib;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Row {
  int32_t id;
  std::string name, city;
  double value;
};

Row MakeRow(int i) {
  return {i + 1, "name" + std::to_string(i % 9973), "city" + std::to_string(i % 97), (i % 1000) * 0.25};
}

std::string Blob(int i) {
  std::string out(1024, '\0');
  for (size_t j = 0; j < out.size(); ++j) out[j] = static_cast<char>((i * 31 + static_cast<int>(j) * 7) & 0xFF);
  return out;
}

// Look-up keys in a scrambled order so neither side walks its index in sequence.
std::vector<int32_t> LookupKeys(int rows) {
  std::vector<int32_t> keys(static_cast<size_t>(rows));
  uint64_t state = 88172645463325252ull;
  for (auto& k : keys) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    k = static_cast<int32_t>(state % static_cast<uint64_t>(rows)) + 1;
  }
  return keys;
}

struct Step {
  const char* name;
  double ours = -1, sqlite = -1;
};

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

void Backup(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (!b) Check(SQLITE_ERROR, to, "backup init");
  Check(sqlite3_backup_step(b, -1), to, "backup step");
  Check(sqlite3_backup_finish(b), to, "backup finish");
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000;
  if (argc > 1) {
    const char* end = argv[1] + std::char_traits<char>::length(argv[1]);
    if (std::from_chars(argv[1], end, rows).ptr != end || rows <= 0) {
      std::fprintf(stderr, "usage: %s [rows]\n", argv[0]);
      return 2;
    }
  }
  const auto dir = std::filesystem::temp_directory_path() / ("table_vs_sqlite." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string ourFile = (dir / "ours.dat").string();
  const std::string liteFile = (dir / "sqlite.db").string();
  const auto keys = LookupKeys(rows);
  std::vector<Step> steps{{"append"}, {"lookup"}, {"scan"}, {"save"}, {"load"}};
  double ourSum = 0, liteSum = 0;
  int ourFound = 0, liteFound = 0;
  long ourPeak = 0;

  try {
    QuandraStartEngine();
    TQuandraTable t;
    t.SetTableName("BenchRows");
    t.FieldDefs().Add("id", ftInteger, 0, true);
    t.FieldDefs().Add("name", ftString, 20);
    t.FieldDefs().Add("city", ftString, 20);
    t.FieldDefs().Add("value", ftFloat);
    t.FieldDefs().Add("data", ftBlob);
    t.IndexDefs().Add("pk", "id", TIndexOptions{ixPrimary});
    t.CreateTable();
    t.Open();
    auto start = Clock::now();
    for (int i = 0; i < rows; ++i) {
      const Row r = MakeRow(i);
      t.Append();
      t.FieldByName("id").SetAsInteger(r.id);
      t.FieldByName("name").SetAsString(r.name);
      t.FieldByName("city").SetAsString(r.city);
      t.FieldByName("value").SetAsFloat(r.value);
      t.FieldByName("data").SetAsString(Blob(i));
      t.Post();
    }
    steps[0].ours = Seconds(start);

    t.SetIndexName("pk");
    auto& value = t.FieldByName("value");
    start = Clock::now();
    double probe = 0;
    for (int32_t k : keys) {
      if (t.FindKey({classlib::Variant(k)})) {
        ++ourFound;
        probe += value.AsFloat();
      }
    }
    steps[1].ours = Seconds(start);

    start = Clock::now();
    for (t.First(); !t.Eof(); t.Next()) ourSum += value.AsFloat();
    steps[2].ours = Seconds(start);
    t.Close();

    try {
      start = Clock::now();
      t.SaveToFile(ourFile);
      steps[3].ours = Seconds(start);
      start = Clock::now();
      t.LoadFromFile(ourFile);
      steps[4].ours = Seconds(start);
      t.Open();
      if (t.RecordCount() != rows) std::fprintf(stderr, "ours: %d rows after load\n", t.RecordCount());
      t.Close();
    } catch (const EQuandraException& e) {
      std::fprintf(stderr, "ours: save/load: %s\n", e.what());
    }
    t.DeleteTable();
    (void)probe;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ours: %s\n", e.what());
    return 1;
  }
  ourPeak = PeakKiB();

  {
    sqlite3* db = nullptr;
    Check(sqlite3_open(":memory:", &db), db, "open");
    Exec(db, "CREATE TABLE BenchRows(id INTEGER PRIMARY KEY, name TEXT, city TEXT, value REAL, data BLOB)");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO BenchRows VALUES(?,?,?,?,?)", -1, &insert, nullptr), db, "prepare");
    auto start = Clock::now();
    Exec(db, "BEGIN");
    for (int i = 0; i < rows; ++i) {
      const Row r = MakeRow(i);
      const std::string blob = Blob(i);
      sqlite3_bind_int(insert, 1, r.id);
      sqlite3_bind_text(insert, 2, r.name.data(), static_cast<int>(r.name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, r.city.data(), static_cast<int>(r.city.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, r.value);
      sqlite3_bind_blob(insert, 5, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(insert), db, "insert");
      sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
    steps[0].sqlite = Seconds(start);
    sqlite3_finalize(insert);

    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT value FROM BenchRows WHERE id=?", -1, &select, nullptr), db, "prepare");
    start = Clock::now();
    double probe = 0;
    for (int32_t k : keys) {
      sqlite3_bind_int(select, 1, k);
      if (sqlite3_step(select) == SQLITE_ROW) {
        ++liteFound;
        probe += sqlite3_column_double(select, 0);
      }
      sqlite3_reset(select);
    }
    steps[1].sqlite = Seconds(start);
    sqlite3_finalize(select);
    (void)probe;

    sqlite3_stmt* scan = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT value FROM BenchRows", -1, &scan, nullptr), db, "prepare");
    start = Clock::now();
    while (sqlite3_step(scan) == SQLITE_ROW) liteSum += sqlite3_column_double(scan, 0);
    steps[2].sqlite = Seconds(start);
    sqlite3_finalize(scan);

    start = Clock::now();
    sqlite3* file = nullptr;
    Check(sqlite3_open(liteFile.c_str(), &file), file, "open file");
    Backup(db, file);
    sqlite3_close(file);
    steps[3].sqlite = Seconds(start);
    sqlite3_close(db);

    start = Clock::now();
    Check(sqlite3_open(liteFile.c_str(), &file), file, "open file");
    sqlite3* loaded = nullptr;
    Check(sqlite3_open(":memory:", &loaded), loaded, "open");
    Backup(file, loaded);
    sqlite3_close(file);
    steps[4].sqlite = Seconds(start);
    sqlite3_close(loaded);
  }

  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  if (ourFound != liteFound || ourSum != liteSum)
    std::fprintf(stderr, "results differ: found %d/%d, sum %.2f/%.2f\n", ourFound, liteFound, ourSum, liteSum);
  std::printf("rows %d, cores %ld, sqlite %s\n", rows, sysconf(_SC_NPROCESSORS_ONLN), sqlite3_libversion());
  std::printf("%-8s %12s %12s %10s\n", "step", "ours s", "sqlite s", "ours/sqlite");
  for (const auto& s : steps) {
    if (s.ours < 0) {
      std::printf("%-8s %12s %12.4f %10s\n", s.name, "n/a", s.sqlite, "-");
      continue;
    }
    std::printf("%-8s %12.4f %12.4f %10.2f\n", s.name, s.ours, s.sqlite, s.ours / s.sqlite);
  }
  std::printf("peak RSS after our steps %ld KiB, after both %ld KiB\n", ourPeak, PeakKiB());
  return 0;
}
