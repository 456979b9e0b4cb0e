// The same row work through TQuandraTable and through an in-memory SQLite
// database, timed step by step, at one or more table sizes.
//
//   bench_table_vs_sqlite_bench [rows ...]     (default 10000 100000 1000000)
//
// Each engine runs each size in a process of its own, so that peak memory is
// that size's and neither engine pays for the heap the other left behind.
// Memory is taken twice: for these rows (each with a 1 KiB BLOB) and for
// short rows without one.

#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "classlib/DBFieldDefs.h"
#include "classlib/DBFields.h"
#include "classlib/Variant.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"

using namespace classlib;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Reads the process's resident-set high-water mark, not its current use, so a later reading never
// falls below an earlier one; the child's growth is this value minus the startKiB read before its
// work.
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

// Ids run 1 to rows without gaps, so every key from LookupKeys matches a row; e.g. i = 1999 gives
// id 2000, "name1999", "city59", value 249.75. Values are whole quarters, so sums of up to
// millions of them stay exact in a double and the parent can compare the two sums with ==.
Row MakeRow(int i) {
  return {i + 1, "name" + std::to_string(i % 9973), "city" + std::to_string(i % 97), (i % 1000) * 0.25};
}

// Byte j of row i is (i*31 + j*7) & 0xFF; e.g. row 0 starts 0, 7, 14. Zero bytes occur, so the
// blob is always passed with its explicit length, never as a C string.
std::string Blob(int i) {
  std::string out(1024, '\0');
  for (size_t j = 0; j < out.size(); ++j) out[j] = static_cast<char>((i * 31 + static_cast<int>(j) * 7) & 0xFF);
  return out;
}

// Look-up keys in a scrambled order so neither side walks its index in sequence.
std::vector<int32_t> LookupKeys(int rows) {
  // One key per row, drawn with replacement, so keys can repeat and some rows are never probed;
  // found still equals rows when every probe hits.
  std::vector<int32_t> keys(static_cast<size_t>(rows));
  // Fixed nonzero seed: xorshift stays at zero forever from a zero state, and a fixed seed gives
  // both engines the same key order.
  uint64_t state = 88172645463325252ull;
  for (auto& k : keys) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Maps the state into 1..rows, the range of ids MakeRow produces.
    k = static_cast<int32_t>(state % static_cast<uint64_t>(rows)) + 1;
  }
  return keys;
}

constexpr int kSteps = 5;
// Index s names seconds[s]; both Run functions fill the slots in this order: 0 append, 1 lookup, 2
// scan, 3 save, 4 load.
constexpr const char* kStepNames[kSteps] = {"append", "lookup", "scan", "save", "load"};

// What one engine's run at one size reports to the parent.
struct TRun {
  // A slot left at -1 marks a step that never finished (e.g. save and load after SaveToFile
  // throws); main prints n/a for it.
  double seconds[kSteps] = {-1, -1, -1, -1, -1};
  double sum = 0;
  int found = 0;
  long startKiB = 0, peakKiB = 0;  // RSS high-water mark at start and end
  int64_t highwater = 0;           // SQLite's own allocator high-water mark
  // Set by the child only after its work returns; InChild also clears it when the child does not
  // exit with status 0.
  bool ok = false;
};

// SQLITE_DONE and SQLITE_ROW count as success because this also wraps sqlite3_step; any other code
// ends the child with status 1, which the parent reports as a failed run.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// Copies every page in one step (-1) and replaces the destination's content, so a file left by an
// earlier size is overwritten; it serves both as the save (memory to file) and the load (file to
// memory).
void Backup(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (!b) Check(SQLITE_ERROR, to, "backup init");
  Check(sqlite3_backup_step(b, -1), to, "backup step");
  Check(sqlite3_backup_finish(b), to, "backup finish");
}

// The append steps stay out of line so that callgrind can count each alone:
//   valgrind --tool=callgrind --toggle-collect='*AppendOurs*' bench_table_vs_sqlite_bench 10000
[[gnu::noinline]] void AppendOurs(TQuandraTable& t, int rows) {
  // Each row looks up its five fields by name inside the timed step, so that cost is part of
  // append.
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
}

// One transaction around all inserts; SQLITE_TRANSIENT makes SQLite copy the strings, since r and
// blob are destroyed at the end of each iteration.
[[gnu::noinline]] void AppendTheirs(sqlite3* db, sqlite3_stmt* insert, int rows) {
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
}

// The scans too, likewise ('*ScanOurs*', '*ScanTheirs*').
[[gnu::noinline]] double ScanOurs(TQuandraTable& t, TField& value) {
  double sum = 0;
  // Walks the rows in the current index order, which RunOurs has set to pk before calling.
  for (t.First(); !t.Eof(); t.Next()) sum += value.AsFloat();
  return sum;
}

// Stops at the first result other than SQLITE_ROW without checking it; the caller finalizes the
// statement.
[[gnu::noinline]] double ScanTheirs(sqlite3_stmt* scan) {
  double sum = 0;
  while (sqlite3_step(scan) == SQLITE_ROW) sum += sqlite3_column_double(scan, 0);
  return sum;
}

void RunOurs(int rows, const std::vector<int32_t>& keys, const std::string& ourFile, TRun& run) {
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
  AppendOurs(t, rows);
  run.seconds[0] = Seconds(start);

  // FindKey searches the current index, so pk must be selected before the lookup step is timed.
  t.SetIndexName("pk");
  auto& value = t.FieldByName("value");
  start = Clock::now();
  double probe = 0;
  for (int32_t k : keys) {
    if (t.FindKey({classlib::Variant(k)})) {
      ++run.found;
      probe += value.AsFloat();
    }
  }
  run.seconds[1] = Seconds(start);

  start = Clock::now();
  run.sum = ScanOurs(t, value);
  run.seconds[2] = Seconds(start);
  t.Close();

  // Save and load failures are caught and printed here, so the run stays ok while their slots
  // remain -1.
  try {
    start = Clock::now();
    t.SaveToFile(ourFile);
    run.seconds[3] = Seconds(start);
    // SQLite's side closes its database before its load: free ours likewise,
    // untimed. (A load over a filled table keeps the old rows until the
    // loaded ones are complete, so it needs room for both.)
    t.EmptyTable();
    start = Clock::now();
    t.LoadFromFile(ourFile);
    run.seconds[4] = Seconds(start);
    t.Open();
    // A wrong count after loading is only printed; it does not mark the run failed.
    if (t.RecordCount() != rows) std::fprintf(stderr, "ours: %d rows after load\n", t.RecordCount());
    t.Close();
  } catch (const EQuandraException& e) {
    std::fprintf(stderr, "ours: save/load: %s\n", e.what());
  }
  // Taken after the load, so the peak covers every step, including the load's need for room.
  run.peakKiB = PeakKiB();
  t.DeleteTable();
  (void)probe;
}

void RunSqlite(int rows, const std::vector<int32_t>& keys, const std::string& liteFile, TRun& run) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(":memory:", &db), db, "open");
  Exec(db, "CREATE TABLE BenchRows(id INTEGER PRIMARY KEY, name TEXT, city TEXT, value REAL, data BLOB)");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO BenchRows VALUES(?,?,?,?,?)", -1, &insert, nullptr), db, "prepare");
  auto start = Clock::now();
  AppendTheirs(db, insert, rows);
  run.seconds[0] = Seconds(start);
  sqlite3_finalize(insert);

  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT value FROM BenchRows WHERE id=?", -1, &select, nullptr), db, "prepare");
  start = Clock::now();
  double probe = 0;
  for (int32_t k : keys) {
    sqlite3_bind_int(select, 1, k);
    // id is INTEGER PRIMARY KEY, so each probe yields at most one row and a single step suffices.
    if (sqlite3_step(select) == SQLITE_ROW) {
      ++run.found;
      probe += sqlite3_column_double(select, 0);
    }
    // Resets so the next key can be bound to the same prepared statement.
    sqlite3_reset(select);
  }
  run.seconds[1] = Seconds(start);
  sqlite3_finalize(select);
  (void)probe;

  sqlite3_stmt* scan = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT value FROM BenchRows", -1, &scan, nullptr), db, "prepare");
  start = Clock::now();
  run.sum = ScanTheirs(scan);
  run.seconds[2] = Seconds(start);
  sqlite3_finalize(scan);

  // The timed save includes opening and closing the file as well as the copy.
  start = Clock::now();
  sqlite3* file = nullptr;
  Check(sqlite3_open(liteFile.c_str(), &file), file, "open file");
  Backup(db, file);
  sqlite3_close(file);
  run.seconds[3] = Seconds(start);
  // The source database is closed before the load, so the load's peak does not include it.
  sqlite3_close(db);

  start = Clock::now();
  Check(sqlite3_open(liteFile.c_str(), &file), file, "open file");
  sqlite3* loaded = nullptr;
  Check(sqlite3_open(":memory:", &loaded), loaded, "open");
  Backup(file, loaded);
  sqlite3_close(file);
  run.seconds[4] = Seconds(start);
  run.peakKiB = PeakKiB();
  // Reports the most SQLite's allocator held at once since the process started, without resetting
  // it.
  run.highwater = sqlite3_memory_highwater(0);
  sqlite3_close(loaded);
}

// Memory of short rows, the SQL bench's "big" table: id (primary key), sid
// (indexed), val and a name of up to 20 characters, no BLOB. Only the peak
// after appending is taken.
struct ShortRow {
  int32_t id, sid, val;
  std::string name;
};

// Same formulas as the SQL bench's big rows; e.g. i = 1 gives id 2, sid 920, val 31, "n1". sid
// always falls in 1..1000.
ShortRow MakeShortRow(int i) { return {i + 1, 1 + (i * 7919) % 1000, (i * 31) % 1000, "n" + std::to_string(i % 5000)}; }

void RunOursShort(int rows, TRun& run) {
  QuandraStartEngine();
  TQuandraTable t;
  t.SetTableName("ShortRows");
  t.FieldDefs().Add("id", ftInteger, 0, true);
  t.FieldDefs().Add("sid", ftInteger);
  t.FieldDefs().Add("val", ftInteger);
  t.FieldDefs().Add("name", ftString, 20);
  t.IndexDefs().Add("pk", "id", TIndexOptions{ixPrimary});
  // A second, non-unique index on sid, so both engines maintain two indexes during the append.
  t.IndexDefs().Add("sid", "sid", TIndexOptions{});
  t.CreateTable();
  t.Open();
  for (int i = 0; i < rows; ++i) {
    const ShortRow r = MakeShortRow(i);
    t.Append();
    t.FieldByName("id").SetAsInteger(r.id);
    t.FieldByName("sid").SetAsInteger(r.sid);
    t.FieldByName("val").SetAsInteger(r.val);
    t.FieldByName("name").SetAsString(r.name);
    t.Post();
  }
  // Taken right after the append, while every row is still held.
  run.peakKiB = PeakKiB();
  t.Close();
  t.DeleteTable();
}

void RunSqliteShort(int rows, TRun& run) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(":memory:", &db), db, "open");
  Exec(db, "CREATE TABLE ShortRows(id INTEGER PRIMARY KEY, sid INTEGER, val INTEGER, name VARCHAR(20))");
  Exec(db, "CREATE INDEX ShortRowsSid ON ShortRows(sid)");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO ShortRows VALUES(?,?,?,?)", -1, &insert, nullptr), db, "prepare");
  Exec(db, "BEGIN");
  for (int i = 0; i < rows; ++i) {
    const ShortRow r = MakeShortRow(i);
    sqlite3_bind_int(insert, 1, r.id);
    sqlite3_bind_int(insert, 2, r.sid);
    sqlite3_bind_int(insert, 3, r.val);
    sqlite3_bind_text(insert, 4, r.name.data(), static_cast<int>(r.name.size()), SQLITE_TRANSIENT);
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(insert);
  run.peakKiB = PeakKiB();
  run.highwater = sqlite3_memory_highwater(0);
  sqlite3_close(db);
}

// Runs one engine at one size in a child process; its report comes back
// through a shared page.
template <class F>
TRun InChild(F&& work) {
  // An anonymous shared mapping stays visible to both processes after fork, so the child's writes
  // to the report reach the parent; placement new starts it at the defaults.
  void* shared = mmap(nullptr, sizeof(TRun), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  auto* report = new (shared) TRun();
  // Flushes stdio first so that output buffered in the parent is not written again by the child.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    int status = 0;
    try {
      // Read before any work, so the memory figures count only this run's growth.
      report->startKiB = PeakKiB();
      work(*report);
      report->ok = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      status = 1;
    }
    std::fflush(nullptr);
    // _exit skips exit handlers and static destructors in the child; stdio is flushed just before
    // because _exit does not flush it.
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Copies the report out before the mapping is removed.
  TRun result = *report;
  munmap(shared, sizeof(TRun));
  // A child killed by a signal or exiting nonzero counts as failed even if it set ok.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result.ok = false;
  return result;
}

// E.g. 0.5 s over 100,000 rows gives 5 microseconds per row.
double Micro(double seconds, int rows) { return seconds * 1e6 / rows; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const char* end = argv[i] + std::char_traits<char>::length(argv[i]);
    int rows = 0;
    // The whole argument must parse as a positive int; "10k" or "0" prints usage and exits with 2.
    if (std::from_chars(argv[i], end, rows).ptr != end || rows <= 0) {
      std::fprintf(stderr, "usage: %s [rows ...]\n", argv[0]);
      return 2;
    }
    sizes.push_back(rows);
  }
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  // A folder named after this process id, so concurrent runs do not share files.
  const auto dir = std::filesystem::temp_directory_path() / ("table_vs_sqlite." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string ourFile = (dir / "ours.dat").string();
  const std::string liteFile = (dir / "sqlite.db").string();

  std::printf("cores %ld, sqlite %s; times in microseconds per row\n", sysconf(_SC_NPROCESSORS_ONLN),
              sqlite3_libversion());
  std::vector<TRun> ours, lite;
  int failed = 0;
  for (int rows : sizes) {
    // Computed in the parent before forking, so both children probe the same keys in the same
    // order.
    const auto keys = LookupKeys(rows);
    ours.push_back(InChild([&](TRun& run) { RunOurs(rows, keys, ourFile, run); }));
    lite.push_back(InChild([&](TRun& run) { RunSqlite(rows, keys, liteFile, run); }));
    const TRun& o = ours.back();
    const TRun& l = lite.back();
    if (!o.ok || !l.ok) {
      std::fprintf(stderr, "rows %d: a run failed (ours %s, sqlite %s)\n", rows, o.ok ? "ok" : "failed",
                   l.ok ? "ok" : "failed");
      ++failed;
    }
    // Exact comparison of the sums holds because every value is a whole quarter.
    if (o.found != l.found || o.sum != l.sum)
      std::fprintf(stderr, "rows %d: results differ: found %d/%d, sum %.2f/%.2f\n", rows, o.found, l.found, o.sum,
                   l.sum);
    std::printf("\nrows %d\n%-8s %10s %10s %12s\n", rows, "step", "ours", "sqlite", "ours/sqlite");
    for (int s = 0; s < kSteps; ++s) {
      if (o.seconds[s] < 0 || l.seconds[s] < 0) {
        std::printf("%-8s %10s %10s %12s\n", kStepNames[s], "n/a", "n/a", "-");
        continue;
      }
      std::printf("%-8s %10.3f %10.3f %12.2f\n", kStepNames[s], Micro(o.seconds[s], rows),
                  Micro(l.seconds[s], rows), o.seconds[s] / l.seconds[s]);
    }
    // Growth of the RSS peak over the child's start, spread over the rows.
    const double ourBytes = double(o.peakKiB - o.startKiB) * 1024.0 / rows;
    const double liteBytes = double(l.peakKiB - l.startKiB) * 1024.0 / rows;
    std::printf("memory   ours: peak RSS %ld KiB (%.0f bytes/row over the start)\n", o.peakKiB, ourBytes);
    std::printf("         sqlite: high-water %.0f KiB (%.0f bytes/row), peak RSS %ld KiB (%.0f bytes/row)\n",
                double(l.highwater) / 1024.0, double(l.highwater) / rows, l.peakKiB, liteBytes);
    // Compares our RSS growth with SQLite's allocator high-water, two different measures of
    // memory.
    std::printf("         ours/sqlite high-water %.2f\n", ourBytes / (double(l.highwater) / rows));
    const TRun os = InChild([&](TRun& run) { RunOursShort(rows, run); });
    const TRun ls = InChild([&](TRun& run) { RunSqliteShort(rows, run); });
    if (!os.ok || !ls.ok) ++failed;
    const double ourShort = double(os.peakKiB - os.startKiB) * 1024.0 / rows;
    std::printf("memory, short rows (no BLOB, two indexes): ours %.0f bytes/row, sqlite high-water %.0f bytes/row, "
                "peak RSS %.0f bytes/row; ours/sqlite high-water %.2f\n",
                ourShort, double(ls.highwater) / rows, double(ls.peakKiB - ls.startKiB) * 1024.0 / rows,
                ourShort / (double(ls.highwater) / rows));
    std::fflush(stdout);
  }

  // Per-row cost of each step at each size against the smallest size.
  if (sizes.size() > 1) {
    // Each ratio is a per-row cost divided by the per-row cost at the first size given; e.g. 1.20
    // means each row costs 20% more at that size.
    std::printf("\nper-row cost against %d rows\n%-8s", sizes[0], "step");
    for (size_t i = 1; i < sizes.size(); ++i) std::printf(" %12s %12s", ("ours@" + std::to_string(sizes[i])).c_str(),
                                                        ("sqlite@" + std::to_string(sizes[i])).c_str());
    std::printf("\n");
    for (int s = 0; s < kSteps; ++s) {
      std::printf("%-8s", kStepNames[s]);
      for (size_t i = 1; i < sizes.size(); ++i) {
        const double o = ours[i].seconds[s] / sizes[i] / (ours[0].seconds[s] / sizes[0]);
        const double l = lite[i].seconds[s] / sizes[i] / (lite[0].seconds[s] / sizes[0]);
        std::printf(" %12.2f %12.2f", o, l);
      }
      std::printf("\n");
    }
  }

  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  // Exits with 1 when any run, including the short-row runs, failed.
  return failed ? 1 : 0;
}
