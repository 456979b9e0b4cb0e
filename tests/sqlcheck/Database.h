// Runs SQL text on this engine and on SQLite and reads every answer into
// plain cells, so that answers of either side compare as multisets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/QuandraTypes.h"

struct sqlite3;

namespace sqlcheck {

struct Cell {
  enum Kind { Null, Int, Real, Text } kind = Null;
  int64_t i = 0;
  double d = 0;
  std::string text;  // as the logic-test runner shows it

  // Equal keys for equal values: numbers by value whatever their type.
  std::string Key() const;
  // The form the logic-test runner prints for a 'T' column.
  std::string Shown() const;
  double Number() const { return kind == Int ? static_cast<double>(i) : d; }
};

using Row = std::vector<Cell>;

struct Answer {
  bool ok = true;
  std::string error;
  std::vector<Row> rows;
  int64_t affected = 0;
  std::vector<TQuandraDataType> types;  // of the engine's result columns
};

// A refusal that depends on the rows met: a value that does not convert or
// leaves its type's range (on either side, SQLite's integer overflow too).
bool DataError(const Answer& a);

std::string RowKey(const Row& row);
// The rows' keys, sorted: two answers are equal multisets when these are.
std::vector<std::string> SortedKeys(const std::vector<Row>& rows);
std::string ShowRows(const std::vector<Row>& rows, const char* indent);

// This engine: a fresh process-wide instance, and statements run through the
// local processor. Every statement run is counted. A value of column i is
// converted to AS[i] when given and not Unknown.
void RestartEngine();
Answer RunOurs(const std::string& sql, const std::vector<TQuandraDataType>& as = {});
int64_t StatementsRun();
// Prints every statement to the engine and its error, if any, on standard error.
void TraceStatements(bool on);

class SQLite {
 public:
  SQLite();
  ~SQLite();
  SQLite(const SQLite&) = delete;
  SQLite& operator=(const SQLite&) = delete;
  void Reset();
  Answer Run(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace sqlcheck
