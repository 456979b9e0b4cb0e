// Whole SQL statements over a small fixed database: two tables joined by a
// foreign key (a primary key, a secondary index, a memo and a BLOB column)
// and a third of mixed types, made afresh for every input. The input is
// split into statements on ';' and line ends; each runs through the local
// processor and any result cursor is read to its end, so the operators run
// through. Every outcome must be a result or the engine's (or the class
// library's) error; whatever else is thrown ends the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/sql/tables/QuandraSQLTables.h"

namespace {

// Bounds that keep every run short: the fixture holds a handful of rows, so
// even a join of every table named in 512 bytes, or a few rounds of
// INSERT ... SELECT doubling a table, stays small.
constexpr size_t kMaxInput = 512;
constexpr int kMaxStatements = 8;
constexpr int kMaxRows = 4096;

constexpr const char* kFixture[] = {
    "CREATE TABLE p (id INTEGER, nm VARCHAR(10), note MEMO, PRIMARY KEY (id))",
    "CREATE INDEX p_nm ON p (nm)",
    ("CREATE TABLE c (cid INTEGER, pid INTEGER, qty INTEGER DEFAULT 1, data BLOB, PRIMARY KEY (cid), "
     "FOREIGN KEY (pid) REFERENCES p ON DELETE CASCADE ON UPDATE CASCADE)"),
    "CREATE INDEX c_pid ON c (pid, qty DESC)",
    "CREATE TABLE t (a INTEGER, s VARCHAR(8), f FLOAT, d DATE, b BOOLEAN, w LARGEINT)",
    "INSERT INTO p VALUES (1, 'one', 'alpha')",
    "INSERT INTO p VALUES (2, 'two', NULL)",
    "INSERT INTO p VALUES (3, NULL, 'gamma')",
    "INSERT INTO c VALUES (10, 1, 5, 'xy')",
    "INSERT INTO c VALUES (11, 1, NULL, NULL)",
    "INSERT INTO c VALUES (12, 2, 7, 'zz')",
    "INSERT INTO t VALUES (1, 'a', 1.5, TODATE('1/2/2000','M/D/YYYY'), TRUE, 9000000000)",
    "INSERT INTO t VALUES (2, 'b', -0.25, NULL, FALSE, -1)",
    "INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL)",
};

void StartOnce() {
  static const bool started = [] {
    QuandraStartEngine();
    return true;
  }();
  (void)started;
}

// Reads every row and column of CURSOR as text.
void ReadAll(std::unique_ptr<TQuandraCursor> cursor) {
  if (!cursor) return;
  uint8_t* buffer = cursor->AllocRecordBuffer();
  cursor->RecordBuffer = buffer;
  struct Release {
    TQuandraCursor& c;
    uint8_t* b;
    ~Release() {
      c.RecordBuffer = nullptr;
      c.FreeRecordBuffer(b);
    }
  } release{*cursor, buffer};
  const int32_t count = cursor->ProjectedFieldDefs().GetCount() > 0 ? cursor->ProjectedFieldDefs().GetCount()
                                                                      : cursor->FieldDefs().GetCount();
  cursor->SetToBegin();
  TQuandraVariant v;
  for (int n = 0; n < kMaxRows && cursor->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK;
       ++n)
    for (int32_t i = 0; i < count; ++i) {
      cursor->GetFieldValue(i, v, false);
      if (!v.IsNull()) (void)v.GetAsString();
    }
}

// Runs SQL; the engine's refusal is an outcome like any other.
void Run(const std::string& sql) {
  try {
    TQuandraLocalSQLProcessor processor(nullptr);
    processor.SetSQL(sql);
    ReadAll(processor.Execute());
  } catch (const classlib::Exception& e) {
    if (std::getenv("SQL_FUZZ_DEBUG")) std::fprintf(stderr, "%s: %s\n", sql.c_str(), e.what());
  }
}

// Drops every table of "MEMORY", with what references it. A table that
// stays would make runs depend on each other.
void DropAll() {
  TQuandraSQLTableServices& services = RequireQuandraSQLTableServices();
  const TQuandraSQLTableContext context;
  for (int round = 0; round < 4; ++round) {
    const std::vector<std::string> names = services.TableNames(context);
    if (names.empty()) return;
    for (const std::string& name : names) try {
        TQuandraTable table;
        table.SetDatabaseName("MEMORY");
        table.SetTableName(name);
        table.DeleteTable(true);
      } catch (const classlib::Exception& e) {
        if (std::getenv("SQL_FUZZ_DEBUG")) std::fprintf(stderr, "drop %s: %s\n", name.c_str(), e.what());
      }
  }
  __builtin_trap();
}

// A column size "(N)" above 64 kB. The engine takes sizes up to about 1 GB,
// and a table's record buffers are that large: legitimate, but a few rows
// of one pass the fuzzer's memory limit.
bool NamesHugeSize(std::string_view text) {
  for (size_t i = text.find('('); i != std::string_view::npos; i = text.find('(', i + 1)) {
    size_t j = text.find_first_not_of(" \t", i + 1);
    if (j == std::string_view::npos || text[j] < '0' || text[j] > '9') continue;
    uint64_t value = 0;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
      if ((value = value * 10 + uint64_t(text[j] - '0')) > (1u << 16)) break;
    if (value > (1u << 16)) return true;
  }
  return false;
}

void MakeFixture() {
  for (const char* sql : kFixture) {
    TQuandraLocalSQLProcessor processor(nullptr);
    processor.SetSQL(sql);
    processor.Execute();  // the fixture must stand: an error here ends the run
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (NamesHugeSize(text)) return 0;
  StartOnce();
  MakeFixture();
  int statements = 0;
  size_t start = 0;
  while (start <= text.size() && statements < kMaxStatements) {
    size_t end = text.find_first_of(";\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view sql = text.substr(start, end - start);
    if (sql.find_first_not_of(" \t\r") != std::string_view::npos) {
      Run(std::string(sql));
      ++statements;
    }
    start = end + 1;
  }
  DropAll();
  return 0;
}
