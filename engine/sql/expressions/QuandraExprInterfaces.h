// What expressions need from the layers above them, as small interfaces the
// higher layer implements: a cursor's columns and record buffers, a relational
// operator's result columns, and the query and table components behind
// subqueries and LASTAUTOINC. Expressions build and test without those layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/QuandraTypes.h"

class TQuandraVariant;
class TQuandraExpression;
class TQuandraSQLParamSource;

// One table column as a field node sees it.
struct TQuandraExprColumn {
  int32_t Number = -1;  // table column number; its null bit in a record buffer
  int32_t ObjectID = -1;
  std::string Name;
  int32_t Offset = 0;  // of its data in a record buffer
  TQuandraFieldType FieldType = TQuandraFieldType::Unknown;
  TQuandraDataType DataType = TQuandraDataType::Unknown;
  int32_t Size = 0;
};

// The cursor of one open table. Record buffers start with the null bitmap:
// bit n of byte n / 8, lowest bit first, set = column n is NULL.
class TQuandraExprCursor {
 public:
  virtual ~TQuandraExprCursor() = default;
  // NAME among the table columns, then among the projected columns (giving the
  // table column a projected column shows); letter case ignored.
  virtual bool FindColumn(std::string_view name, TQuandraExprColumn& column) const = 0;
  virtual bool FindColumnByID(int32_t objectID, TQuandraExprColumn& column) const = 0;
  // The cursor's current record buffer.
  virtual void* RecordBuffer() const = 0;
  // Table column N of BUFFER into VALUE (NULL of the column's type when its
  // null bit is set).
  virtual void GetColumnValue(const void* buffer, int32_t column, TQuandraVariant& value) = 0;
  // A new cleared record buffer from the engine memory manager; the caller
  // frees it.
  virtual void* NewRecordBuffer() = 0;
  // VALUE, converted to the column's type, into table column N of BUFFER.
  virtual void SetColumnValue(void* buffer, int32_t column, const TQuandraVariant& value) = 0;
  // The size of the buffers NewRecordBuffer makes; 0 when a buffer cannot be
  // cleared again for reuse.
  virtual size_t RecordBufferSize() const { return 0; }
  // Clears a buffer of RecordBufferSize bytes back to what NewRecordBuffer
  // hands out.
  virtual void ClearRecordBuffer(void* /*buffer*/) {}
};

enum class TQuandraExprJoinKind : uint8_t { None, Cross, Inner, LeftOuter, RightOuter, FullOuter };

// A relational operator: its result columns, its inputs and its filter.
class TQuandraExprOperator {
 public:
  virtual ~TQuandraExprOperator() = default;
  // How many result columns match NAME (and QUALIFIER when not empty); their
  // numbers are appended to COLUMNS when given. UNHIDE makes them visible.
  virtual int32_t FindColumns(std::string_view name, std::string_view qualifier, bool unhide,
                              std::vector<int32_t>* columns) = 0;
  virtual TQuandraFieldType GetColumnDataType(int32_t column) = 0;
  virtual int32_t GetColumnSize(int32_t column) = 0;
  // The current row's value of the column.
  virtual void GetColumnValue(int32_t column, TQuandraVariant& value) = 0;

  virtual TQuandraExprJoinKind JoinKind() const = 0;
  virtual int32_t InputCount() const = 0;
  virtual TQuandraExprOperator* Input(int32_t index) const = 0;
  virtual TQuandraExpression* FilterExpression() const = 0;
  virtual void SetFilterExpression(std::unique_ptr<TQuandraExpression> expression) = 0;
};

// One item of a select list, as alias resolution reads it.
struct TQuandraExprSelectItem {
  std::string TableName;
  std::string FieldName;
  std::string Alias;
  bool IsExpression = false;
};

// A column named by qualifier and name (join-condition lists).
struct TQuandraExprColumnName {
  std::string Qualifier;
  std::string Name;
  friend bool operator==(const TQuandraExprColumnName&, const TQuandraExprColumnName&) = default;
};

// An index definition as scan conditions and key conditions read it.
struct TQuandraExprIndexColumn {
  std::string Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};
struct TQuandraExprIndex {
  int32_t ID = -1;
  std::vector<TQuandraExprIndexColumn> Columns;
};
using TQuandraExprIndexList = std::vector<TQuandraExprIndex>;

// A foreign key as key conditions read it: its columns in order and its
// match type (the codes of TQuandraConstraintDefForeignKeyAction).
struct TQuandraExprForeignKey {
  std::vector<std::string> ColumnNames;
  std::vector<int32_t> ColumnIDs;
  uint8_t MatchType = 0;
};

// Where subqueries and LASTAUTOINC open their components.
struct TQuandraExprQueryContext {
  std::string DatabaseName;
  std::string SessionName;
  bool InMemory = false;
  // The statement's parameters; a subquery's parameter takes the value of the
  // one of the same name.
  const TQuandraSQLParamSource* Params = nullptr;
};

// A prepared query over a subquery's text; destroying it closes and frees it.
class TQuandraExprSubquery {
 public:
  virtual ~TQuandraExprSubquery() = default;
  virtual TQuandraFieldType GetColumnType() = 0;  // of the first column
  virtual int32_t GetColumnSize() = 0;
  virtual void Open() = 0;
  virtual int64_t RecordCount() = 0;
  virtual void First() = 0;
  // The first column of the current row.
  virtual void GetColumnValue(TQuandraVariant& value) = 0;
  // Moves to the first row whose first column equals VALUE (a NULL value finds
  // a NULL column), without options; false when there is none.
  virtual bool Locate(const TQuandraVariant& value) = 0;
};

// A read-only table opened for LASTAUTOINC.
class TQuandraExprAutoIncTable {
 public:
  virtual ~TQuandraExprAutoIncTable() = default;
  virtual bool FindColumn(std::string_view name, TQuandraFieldType& type, int32_t& column) = 0;
  // The session's last value of the column's sequence.
  virtual int64_t GetLastAutoIncValue(int32_t column) = 0;
};

class TQuandraExprServices {
 public:
  virtual ~TQuandraExprServices() = default;
  virtual std::unique_ptr<TQuandraExprSubquery> PrepareSubquery(const std::string& sql,
                                                                const TQuandraExprQueryContext& context) = 0;
  virtual std::unique_ptr<TQuandraExprAutoIncTable> OpenAutoIncTable(const std::string& tableName,
                                                                     const TQuandraExprQueryContext& context) = 0;
};

// The process-wide services that new expressions take; the dataset layer
// registers its own. Null until then (subqueries then raise).
void SetQuandraExprServices(TQuandraExprServices* services);
TQuandraExprServices* QuandraExprServices();
