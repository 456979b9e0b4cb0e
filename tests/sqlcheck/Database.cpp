/*
 * Runs SQL both on the engine and on an in-memory SQLite database and turns each result into rows
 * of Cells that can be compared through text keys. RunOurs makes one processor per statement and
 * reads its cursor through ReadAll and ReadCell, converting columns to requested types on the way.
 * SQLite::Run steps a prepared statement and builds the same Cell shapes from SQLite's column
 * types. RowKey, SortedKeys and ShowRows then compare and print rows without regard to their
 * order.
 */
#include "tests/sqlcheck/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/common/QuandraTypes.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"

namespace sqlcheck {

namespace {

// Counts each call to RunOurs, including calls that fail, and is read back through StatementsRun.
int64_t statementsRun = 0;
bool trace = false;

// Whole values below 9e15 print as integers, so 3.0 gives "3" just as an integer 3 does. Other
// values get nine significant digits, so 1.0/3 gives "0.333333333". Negative zero compares equal
// to 0 and is caught by the first test.
std::string NumberText(double d) {
  if (d == 0) return "0";  // no -0
  // The 9e15 bound keeps the value where a double holds every integer exactly and the int64_t cast
  // stays in range.
  if (std::nearbyint(d) == d && std::fabs(d) < 9e15) return std::to_string(static_cast<int64_t>(d));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", d);
  return buf;
}

// This range test depends on ShortInt through Cardinal being adjacent in the enum.
bool IsIntegerType(TQuandraDataType t) {
  return (t >= TQuandraDataType::ShortInt && t <= TQuandraDataType::Cardinal) || t == TQuandraDataType::Boolean;
}

bool IsRealType(TQuandraDataType t) {
  return t == TQuandraDataType::Single || t == TQuandraDataType::Double || t == TQuandraDataType::Extended ||
         t == TQuandraDataType::Currency;
}

Cell ReadCell(const TQuandraVariant& v) {
  Cell c;
  if (v.IsNull()) return c;
  const TQuandraDataType t = v.DataType();
  // Booleans are tested before IsIntegerType, which also accepts them, so they are read with
  // GetAsBoolean and stored as 0 or 1, the way SQLite stores them.
  if (t == TQuandraDataType::Boolean) {
    c.kind = Cell::Int;
    c.i = v.GetAsBoolean() ? 1 : 0;
    c.text = c.i ? "1" : "0";
  } else if (IsIntegerType(t)) {
    c.kind = Cell::Int;
    c.i = v.GetAsLargeInt();
    c.text = std::to_string(c.i);
  } else if (IsRealType(t)) {
    c.kind = Cell::Real;
    c.d = v.GetAsDouble();
    // Key uses d through NumberText, so this engine text only changes Shown.
    c.text = v.GetAsString();
  } else if (t == TQuandraDataType::BLOB) {
    // Bytes as hex: a BLOB may hold zero bytes, which no text conversion keeps.
    std::string bytes(static_cast<size_t>(v.DataSize()), '\0');
    v.GetData(bytes.data(), v.DataSize());
    c.kind = Cell::Text;
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char b : bytes) c.text += std::string{kHex[b >> 4], kHex[b & 15]};
  } else {
    c.kind = Cell::Text;
    c.text = v.GetAsString();
    // A time's text shows whole seconds of a day: raw milliseconds beyond that
    // (numbers converted to times keep theirs) must not look alike.
    int32_t ms = 0;
    if (t == TQuandraDataType::Time) ms = v.GetAsTimeNumber();
    if (t == TQuandraDataType::DateTime) ms = v.GetAsDateTimePair().Time;
    // For example, 1500 ms gets "~1500ms" appended, while 2000 ms gets nothing added.
    if (ms != -1 && (ms < 0 || ms % 1000 != 0)) c.text += "~" + std::to_string(ms) + "ms";  // -1: no time
  }
  return c;
}

// Takes ownership of the cursor. A null cursor leaves the answer without types or rows. Release
// detaches and frees the record buffer even if reading throws.
void ReadAll(std::unique_ptr<TQuandraCursor> cursor, const std::vector<TQuandraDataType>& as, Answer& a) {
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
  // Projected field definitions are used when there are any, otherwise all fields are read.
  const TQuandraFieldDefs& defs =
      cursor->ProjectedFieldDefs().GetCount() > 0 ? cursor->ProjectedFieldDefs() : cursor->FieldDefs();
  const int32_t count = defs.GetCount();
  for (int32_t i = 0; i < count; ++i) a.types.push_back(defs.GetItem(i).DataType());
  cursor->SetToBegin();
  TQuandraVariant v;
  while (cursor->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
    Row row;
    for (int32_t i = 0; i < count; ++i) {
      cursor->GetFieldValue(i, v, false);
      // A column past the end of AS, or one marked Unknown, keeps the engine's type. Only non-null
      // values of a different type are converted.
      const TQuandraDataType to = static_cast<size_t>(i) < as.size() ? as[i] : TQuandraDataType::Unknown;
      if (to != TQuandraDataType::Unknown && !v.IsNull() && v.DataType() != to) v.ConvertTo(to);
      row.push_back(ReadCell(v));
    }
    a.rows.push_back(std::move(row));
  }
}

}  // namespace

// Text gets a leading quote so the text '1' never matches the integer 1. Reals go through
// NumberText, so integer 3 and real 3.0 share the key "3".
std::string Cell::Key() const {
  switch (kind) {
    case Null: return "NULL";
    case Int: return std::to_string(i);
    case Real: return NumberText(d);
    default: return "'" + text;
  }
}

std::string Cell::Shown() const {
  if (kind == Null) return "NULL";
  if (kind == Int) return std::to_string(i);
  return text.empty() ? "(empty)" : text;
}

// Each cell is followed by the \x1f unit separator, so cell boundaries stay distinct inside the
// joined key.
std::string RowKey(const Row& row) {
  std::string key;
  for (const Cell& c : row) key += c.Key() + "\x1f";
  return key;
}

// Sorting lets two answers compare regardless of row order, while keeping duplicate rows counted.
std::vector<std::string> SortedKeys(const std::vector<Row>& rows) {
  std::vector<std::string> keys;
  for (const Row& r : rows) keys.push_back(RowKey(r));
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The lines are sorted so that the same rows print the same way in any order.
std::string ShowRows(const std::vector<Row>& rows, const char* indent) {
  std::vector<std::string> lines;
  for (const Row& r : rows) {
    std::string line = indent;
    for (size_t i = 0; i < r.size(); ++i) line += (i ? "\t" : "") + r[i].Shown();
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

void RestartEngine() {
  QuandraShutdownEngine();
  QuandraStartEngine();
}

// A successful answer is never a data error. A failed one counts only if its message contains one
// of these phrases.
bool DataError(const Answer& a) {
  static const char* const kMarks[] = {"Range check error", "Cannot cast from", "Cannot compare Incompatible DataTypes",
                                       "is not a valid", "integer overflow"};
  return !a.ok && std::any_of(std::begin(kMarks), std::end(kMarks),
                              [&](const char* mark) { return a.error.find(mark) != std::string::npos; });
}

// Any exception becomes a failed Answer. In that case the affected count stays unset because the
// throw skips it.
Answer RunOurs(const std::string& sql, const std::vector<TQuandraDataType>& as) {
  Answer a;
  ++statementsRun;
  try {
    TQuandraLocalSQLProcessor processor(nullptr);
    processor.SetSQL(sql);
    ReadAll(processor.Execute(), as, a);
    a.affected = processor.RowsAffected;
  } catch (const std::exception& e) {
    a.ok = false;
    a.error = e.what();
  }
  if (trace) std::fprintf(stderr, "%s\n%s", sql.c_str(), a.ok ? "" : ("  error: " + a.error + "\n").c_str());
  return a;
}

int64_t StatementsRun() { return statementsRun; }

void TraceStatements(bool on) { trace = on; }

SQLite::SQLite() { Reset(); }

SQLite::~SQLite() { sqlite3_close(db_); }

void SQLite::Reset() {
  sqlite3_close(db_);
  db_ = nullptr;
  sqlite3_open(":memory:", &db_);
  // This dialect's LIKE compares with letter case.
  Run("PRAGMA case_sensitive_like = ON");
}

// If preparing fails, no rows are returned. An error while stepping keeps the rows already read
// and records the message.
Answer SQLite::Run(const std::string& sql) {
  Answer a;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    a.ok = false;
    a.error = sqlite3_errmsg(db_);
    return a;
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      Cell c;
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER:
          c.kind = Cell::Int;
          c.i = sqlite3_column_int64(st, i);
          break;
        // Floats get their text from NumberText so their keys and display match the engine's
        // reals.
        case SQLITE_FLOAT:
          c.kind = Cell::Real;
          c.d = sqlite3_column_double(st, i);
          c.text = NumberText(c.d);
          break;
        default:
          c.kind = Cell::Text;
          c.text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
          break;
      }
      row.push_back(std::move(c));
    }
    a.rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    a.ok = false;
    a.error = sqlite3_errmsg(db_);
  }
  // sqlite3_changes reports the most recent INSERT, UPDATE or DELETE, so for a SELECT it carries
  // over the earlier count.
  a.affected = sqlite3_changes(db_);
  sqlite3_finalize(st);
  return a;
}

}  // namespace sqlcheck
