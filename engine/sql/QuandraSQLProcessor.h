// The statement processor a query component runs its SQL text through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/QuandraSQLParams.h"
#include "engine/storage/QuandraCursors.h"

class TQuandraQuery;

// ---------------------------------------------------------------------------
// Statement processor

class TQuandraSQLProcessor {
 public:
  explicit TQuandraSQLProcessor(TQuandraQuery* owner) : Owner(owner) {}
  virtual ~TQuandraSQLProcessor() = default;
  TQuandraSQLProcessor(const TQuandraSQLProcessor&) = delete;
  TQuandraSQLProcessor& operator=(const TQuandraSQLProcessor&) = delete;

  void SetSQL(std::string text) { SQL = std::move(text); }
  std::unique_ptr<TQuandraCursor> ExecuteSQL() { return Execute(); }
  // Base: no rows affected, no cursor.
  virtual std::unique_ptr<TQuandraCursor> Execute();

  TQuandraQuery* Owner;  // not owned
  std::string SQL;
  TQuandraSQLParams Params;
  int64_t RowsAffected = 0;
  int32_t Counter = 0;
};
