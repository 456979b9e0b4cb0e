// The table scan: a leaf operator reading one table of the FROM list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/QuandraAO.h"

// A table of the FROM list.
class TQuandraAOTable : public TQuandraAO {
 public:
  // Opens the table; 11505 when an in-memory table does not exist, 10303
  // (with the cause) when it cannot be opened.
  TQuandraAOTable(const TQuandraSQLTableContext& context, const std::string& tableName, const std::string& alias,
                  bool liveEditing);
  ~TQuandraAOTable() override;

  int32_t FindFields(std::string_view name, std::string_view qualifier, std::vector<int32_t>* columns,
                     bool unhide) override;
  std::unique_ptr<TQuandraCursor> TakeResultCursor(bool live) override;
  bool CanRunAgain() const override;
  bool PrepareToRunAgain(const TSQLCommand& command, size_t parameters) override;
  const std::string& TableName() const { return tableName_; }
  const std::string& Alias() const { return alias_; }

 protected:
  void Produce(TQuandraRowCallback emit) override;
  void ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) override;
  const TQuandraVariant& SourceValueRef(const TQuandraFieldLink& link, TQuandraVariant& scratch) override;
  bool StoredColumnRef(int32_t column, TQuandraStoredColumn& ref) override;

 private:
  void HandFilterToCursor();
  std::string tableName_, alias_;
  bool liveEditing_;
  std::unique_ptr<TQuandraCursor> cursor_;
  uint8_t* buffer_ = nullptr;
  // The filter handed to the cursor (owned by it), whose parameters a run
  // again refreshes.
  TQuandraExpression* handedFilter_ = nullptr;
};
