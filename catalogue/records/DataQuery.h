// The main window's read-only query over the record table, on the engine's
// query component. Its users put their own text into it (LoadDataQuery, the
// relational-field picker) and read its rows.
#pragma once

#include <memory>
#include <string>

#include "catalogue/records/RecordModel.h"

class TQuandraQuery;

class TRecordDataQuery : public IDataQuery {
 public:
  // The engine must be started.
  TRecordDataQuery();
  ~TRecordDataQuery() override;

  // Closes the query, replaces its text and opens it; raises when the text
  // does not run (the query is closed then).
  void Open(const std::string& sql) override;
  void Close() override;
  TQuandraQuery& Query() { return *query_; }

 private:
  std::unique_ptr<TQuandraQuery> query_;
};
