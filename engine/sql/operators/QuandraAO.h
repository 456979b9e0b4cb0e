// The operator base, TQuandraAO, and the types every operator shares: its
// columns, kept rows and the callback rows are handed on by.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/sql/expressions/QuandraExprInterfaces.h"
#include "engine/sql/expressions/QuandraExpressions.h"
#include "engine/sql/expressions/QuandraSelectList.h"
#include "engine/sql/tables/QuandraSQLTables.h"
#include "engine/storage/QuandraCursors.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/common/QuandraVariant.h"

class TQuandraAO;

// One column of an operator.
struct TQuandraFieldLink {
  std::string Name;         // unique within the operator
  std::string DisplayName;  // alias, or the name as written
  std::string SourceName;   // the name before renaming for uniqueness
  std::string TableName;
  std::string TableAlias;
  TQuandraFieldType DataType = TQuandraFieldType::Unknown;
  int32_t SecondarySize = 0;
  int32_t Size = 0;
  TQuandraCompressionAlgorithm CompressionAlgorithm = TQuandraCompressionAlgorithm::None;
  uint8_t CompressionMode = 0;
  int32_t BlobBlockSize = TQuandraFieldDef::kDefaultBlobBlockSize;
  TQuandraAO* Owner = nullptr;  // the input that supplies the value
  bool FromTable = false;       // the base table's cursor supplies the value
  bool Hidden = true;
  int32_t SourceColumn = -1;  // in the owner, or the table's field number
  bool Computed = false;
  bool Aggregate = false;
  // The other column of a USING or NATURAL pair: a bare name means the
  // joined column, so only a qualified name reaches this one.
  bool QualifiedOnly = false;
  std::unique_ptr<TQuandraExpression> Expression;  // owned when computed
};

// A kept row: one value per column.
using TQuandraAORow = std::unique_ptr<TQuandraVariant[]>;

// Where a column's current value is stored: a table cursor's record buffer,
// the column's definition there and its field number. Stable: the same answer
// (found or not, and where) holds for every row of the stream.
struct TQuandraStoredColumn {
  const uint8_t* Buffer = nullptr;
  const TQuandraFieldDef* Def = nullptr;
  int32_t FieldNo = -1;
  bool Stable = false;
};

enum class TQuandraJoinType : uint8_t { Cross = 0, Inner = 1, Left = 2, Right = 3, Full = 4 };

// What an operator calls for each row it produces: a reference to the
// caller's callable, which outlives the call (no copy, no allocation, one
// indirect call per row). A table's cursor may take it as it is.
using TQuandraRowCallback = TQuandraRecordSink;

// The relational operator: every query runs as a tree of them, one family
// per file beside this one (table scan, join, set operations, grouping,
// TOP/sort/DISTINCT) and the result writer that ends the tree.
//
// An operator owns an ordered list of columns (with the expressions of the
// computed ones), its inputs (left_, right_), its filter, and once opened its
// kept rows; a table scan owns its table's cursor until the result takes it.
// It produces its rows from its inputs (or, at a leaf, from a table cursor),
// keeps them once it has been opened, and the root writes them into the
// statement's result table ("TEMP", or the INTO table), unless a single
// table can itself serve as an editable result. A plan kept to run again
// also keeps its streamed result's layout here.
//
// Rows of an opened operator are kept in memory with every column (hidden
// ones too), so filters, sorting and the operators above read them by
// position without going back to a table. Rows that nothing needs to keep
// (no sort order, DISTINCT or TOP) flow instead: a join's driving input, a
// grouping's input, the sides of a UNION and a plain result are read row by
// row from the operators below.
class TQuandraAO : public TQuandraExprOperator {
 public:
  TQuandraAO();
  ~TQuandraAO() override;
  TQuandraAO(const TQuandraAO&) = delete;
  TQuandraAO& operator=(const TQuandraAO&) = delete;

  // ---- rows (valid once opened)
  void First() { cur_ = 0; }
  void Next() { ++cur_; }
  bool Eof() const { return cur_ >= static_cast<int64_t>(rows_.size()); }
  int64_t RecordCount() const { return static_cast<int64_t>(rows_.size()); }
  bool Opened() const { return opened_; }
  // The kept value of COLUMN in the current row (opened operators only).
  const TQuandraVariant& KeptValue(int32_t column) const {
    return rows_[static_cast<size_t>(cur_)][static_cast<size_t>(column)];
  }

  // Produces and keeps the rows: filter, DISTINCT, sort order and TOP apply
  // in that order, so TOP counts rows after the filter in sorted order.
  virtual void Open();
  // Opens the tree for a statement result.
  virtual void Prepare(bool forResult);
  // The select list: ITEMS (null: every column) become the projection; the
  // computed items' expressions move into new columns.
  virtual void SetSelectList(TQuandraFields* items, bool distinct);
  // Number of columns matching NAME ("*" for all) and QUALIFIER; their numbers
  // are appended to COLUMNS when given.
  virtual int32_t FindFields(std::string_view name, std::string_view qualifier, std::vector<int32_t>* columns,
                             bool unhide);
  // The current row's value of COLUMN.
  virtual void GetFieldValue(TQuandraVariant& value, int32_t column);
  // The same value without a copy where none is needed: a kept value itself,
  // or SCRATCH, which may borrow a table cursor's record buffer. Valid until
  // a row of this operator or of an input moves, or SCRATCH is used again.
  const TQuandraVariant& ValueRef(int32_t column, TQuandraVariant& scratch);

  void SetFilterExpression(std::unique_ptr<TQuandraExpression> expression) override;
  TQuandraExpression* FilterExpression() const override { return filter_.get(); }
  void SetTop(int64_t firstRow, int64_t rowLimit);
  void SetIntoTable(const TQuandraSQLTableContext& context, const std::string& tableName);
  // COLUMNS (numbers of this operator) sort the result, DESCENDING and
  // NOCASE per column.
  void SetSortOrder(std::vector<int32_t> columns, std::vector<bool> descending, std::vector<bool> noCase);
  // Projected column N (1-based) for ORDER BY n; 11395 outside the list.
  int32_t GetOrderByColumn(int32_t n) const;
  const std::vector<int32_t>& Projection() const { return projection_; }
  // The result's columns: the projection, or every visible column.
  std::vector<int32_t> ResultColumns() const;
  // The result's column names in order: aliases, written names, "ExprN" for
  // unnamed expressions, duplicates made unique with "_1", "_2", ...
  std::vector<std::string> ResultNames() const;

  // The result cursor, handed over. With LIVE a single table serves as its
  // own editable result when nothing forces a copy.
  virtual std::unique_ptr<TQuandraCursor> TakeResultCursor(bool live);
  bool ResultIsLive() const { return live_; }
  // After TakeResultCursor: whether the tree can make its result again, with
  // the data as it is then (only a single table's rows that flowed to a
  // copied result, with no computed column, so parameters live only in its
  // filter).
  virtual bool CanRunAgain() const { return false; }
  // Readies a tree that CanRunAgain (the caller asks that first) for another
  // TakeResultCursor(false) with COMMAND's parameter values (PARAMETERS of
  // them in all); false, with nothing to be trusted, when the tree cannot
  // serve (its table went or changed, or a parameter is not where it was).
  virtual bool PrepareToRunAgain(const TSQLCommand& /*command*/, size_t /*parameters*/) { return false; }

  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  TQuandraFieldLink& Column(int32_t n);
  bool IsBaseTable() const { return baseTable_; }
  bool Distinct() const { return distinct_; }
  bool HasTop() const { return rowLimit_ >= 0 || firstRow_ > 1; }
  // How many rows from the first the TOP reaches (those skipped included);
  // -1 without a limit, or when the count does not fit (more rows than any
  // input holds).
  int64_t RowsThroughTop() const {
    if (rowLimit_ < 0 || rowLimit_ > std::numeric_limits<int64_t>::max() - (firstRow_ - 1)) return -1;
    return firstRow_ - 1 + rowLimit_;
  }

  // ---- TQuandraExprOperator
  int32_t FindColumns(std::string_view name, std::string_view qualifier, bool unhide,
                      std::vector<int32_t>* columns) override;
  TQuandraFieldType GetColumnDataType(int32_t column) override;
  int32_t GetColumnSize(int32_t column) override;
  void GetColumnValue(int32_t column, TQuandraVariant& value) override { GetFieldValue(value, column); }
  TQuandraExprJoinKind JoinKind() const override { return TQuandraExprJoinKind::None; }
  int32_t InputCount() const override;
  TQuandraExprOperator* Input(int32_t index) const override;

 protected:
  friend class TQuandraAOJoin;
  friend class TQuandraAOUnion;
  friend class TQuandraAOGroupBy;
  // Calls EMIT once for every candidate row, with the inputs positioned so
  // that GetFieldValue reads it.
  virtual void Produce(TQuandraRowCallback emit) = 0;
  // Makes the inputs ready for Produce: opens those it reads as kept rows
  // (both, unless an operator streams one).
  virtual void OpenInputs();
  // Whether column COLUMN's values never exceed its size (so a result table
  // can be made before the rows exist).
  virtual bool ColumnSizeKnown(int32_t column) const;
  // Rows can flow without being kept: no sort order, DISTINCT or TOP.
  bool CanStream() const { return sortColumns_.empty() && !distinct_ && !HasTop(); }
  // Calls ROW once for every row (the filter applied), positioned so that
  // GetFieldValue reads it: the kept rows once opened, otherwise straight
  // from Produce. Without keeping, an operator can be streamed only once.
  void Stream(TQuandraRowCallback row);
  // Where COLUMN's value in the current flowing row is stored, so that the
  // result writer copies its bytes without a value in between; false for a
  // computed or kept value, a side extended with NULLs, or an operator that
  // does not know (the value is read as usual then). Valid as ValueRef is;
  // REF.Stable tells whether the answer holds for the rest of the stream.
  virtual bool StoredColumnRef(int32_t column, TQuandraStoredColumn& ref);
  // The operator whose kept rows hold COLUMN's value in the current flowing
  // row (its current row's column KEPTCOLUMN, while its current row is one
  // of them), or null; STABLE as for StoredColumnRef.
  virtual const TQuandraAO* KeptColumnRef(int32_t column, int32_t& keptColumn, bool& stable);
  // Reads a column that is neither computed nor kept.
  virtual void ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link);
  // The same, as ValueRef gives it; a copy through ReadSourceValue unless an
  // operator knows better.
  virtual const TQuandraVariant& SourceValueRef(const TQuandraFieldLink& link, TQuandraVariant& scratch);
  // A copy of every column of the child, owned by it.
  void CopyChildColumns(TQuandraAO* child, bool hidden);
  void CheckColumn(int32_t column, int32_t code) const;
  void RequireUnique(std::vector<std::string>& names) const;

  std::vector<TQuandraFieldLink> columns_;
  std::vector<int32_t> projection_;
  std::vector<std::string> projectionNames_;  // display name per projected column, empty: the column's
  std::unique_ptr<TQuandraAO> left_, right_;
  std::unique_ptr<TQuandraExpression> filter_;
  int64_t rowLimit_ = -1;
  int64_t firstRow_ = 1;
  bool distinct_ = false;
  std::vector<int32_t> sortColumns_;
  std::vector<bool> sortDescending_, sortNoCase_;
  bool hasComputed_ = false, hasAggregate_ = false;
  bool aggregateOnly_ = false;  // plain columns read NULL (aggregation over no rows)
  bool baseTable_ = false;
  bool leftNull_ = false, rightNull_ = false;
  bool refuseUnhide_ = false;
  bool intoSet_ = false;
  TQuandraSQLTableContext intoContext_;
  std::string intoTable_;
  bool live_ = false;
  bool opened_ = false;
  // While WriteResultTable streams this operator's rows into a statement's
  // private result table: a row handed on takes no other table's lock.
  bool rowsToPrivateTable_ = false;
  std::vector<TQuandraAORow> rows_;
  int64_t cur_ = 0;

 private:
  // Each result column's definition: its type and size, and a BLOB column's
  // stream settings.
  struct ResultSpec {
    TQuandraFieldType Type;
    int32_t Size;
    bool Blob;
    TQuandraCompressionAlgorithm Algorithm;
    uint8_t Mode;
    int32_t BlockSize;
  };
  // How the result writer fills one result column: its definition and,
  // while rows flow, the stored column it was last copied from.
  struct ResultTarget {
    int32_t Column;
    const TQuandraFieldDef* Def;
    bool ViaStream;  // BLOB and memo values go through the column's BLOB stream
    TQuandraStoredColumn From;
    bool Copy = false;     // From has this column's data type and size
    const TQuandraAO* Kept = nullptr;  // else: whose kept row holds the value
    int32_t KeptColumn = -1;
    bool Settled = false;  // From and Copy hold for the rest of the stream
    // Once Kept is settled: per kept row, what writing its value left in the
    // column (a state byte, then the column's bytes), filled as rows come.
    // The kept values themselves lie in separate blocks; this keeps a row
    // the probe meets again to one or two cache lines.
    std::vector<uint8_t> Packed{};
    size_t Stride = 0;
  };
  struct ResultLayout {
    std::vector<int32_t> Columns;
    std::vector<std::string> Names;
    std::vector<ResultSpec> Specs;
    // Where the result cursor waits for the next run once let go of (only
    // while the plan may run again); its table has these columns.
    std::shared_ptr<TQuandraResultReturn> Return;
    // With Return: the record buffer rows are written from and the cleared
    // record each starts as, kept from run to run, and the writer's list of
    // result columns.
    std::vector<uint8_t> Record, Blank;
    std::vector<ResultTarget> Targets;
    // Every target ended the last run settled as a stored copy. No member
    // initializer (clang then refuses the optional's emplace() while the
    // operator's class is incomplete): emplace() value-initializes it false.
    bool AllCopies;
  };
  // A streamed result's layout, kept for a plan that runs again.
  std::optional<ResultLayout> resultLayout_;
  void SortAndLimit(std::vector<TQuandraAORow>& rows);
  // -1, 0, +1: the order of two kept rows by the sort order.
  int CompareRows(const TQuandraVariant* a, const TQuandraVariant* b) const;
  // The result table ("TEMP", or the INTO table) with its rows: from the kept
  // rows, or with STREAMING straight from the inputs.
  std::unique_ptr<TQuandraCursor> WriteResultTable(bool streaming);
  // Its steps: the result's columns (kept in resultLayout_ when streaming,
  // else made in MADE), the table made or taken back for them, its rows.
  const ResultLayout& MakeResultLayout(bool streaming, std::unique_ptr<ResultLayout>& made);
  std::unique_ptr<TQuandraCursor> OpenResultTable(const ResultLayout& layout);
  void WriteResultRows(TQuandraCursor& cursor, const ResultLayout& layout, bool streaming);
  struct ResultRowWriter;
};

namespace QuandraMsg {
// SInvalidFieldNumber: the record buffer's (QuandraRecordBuffer.h).
inline constexpr TQuandraMessage SCannotFindField{"SCannotFindField", "Cannot find field %s"};
inline constexpr TQuandraMessage SCannotFindFieldInTable{"SCannotFindFieldInTable", "Cannot find field %s in table %s"};
inline constexpr TQuandraMessage SInvalidOrderByColumn{"SInvalidOrderByColumn",
                                                       "Invalid column number in ORDER BY clause = %d"};
inline constexpr TQuandraMessage STableDoesNotExist{"STableDoesNotExist", "Table '%s' does not exist"};
inline constexpr TQuandraMessage SCannotOpenTable{"SCannotOpenTable", "Cannot open table %s, InMemory = %d"};
inline constexpr TQuandraMessage SListsLengthDiffer{"SListsLengthDiffer",
                                                    "Error - different lists length. L1 = %d, L2 = %d"};
inline constexpr TQuandraMessage SInvalidJoinField{
    "SInvalidJoinField", "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d"};
inline constexpr TQuandraMessage SEmptyFieldList{"SEmptyFieldList", "Empty field list, item count = %d"};
inline constexpr TQuandraMessage SJoinFieldsSameTable{
    "SJoinFieldsSameTable",
    "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d."};
inline constexpr TQuandraMessage SFieldNotInGroupBy{
    "SFieldNotInGroupBy",
    "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, Found field name = "
    "'%s'"};
inline constexpr TQuandraMessage SNoCommonType{"SNoCommonType",
                                               "Columns '%s' and '%s' of a set operation have no common type"};
inline constexpr TQuandraMessage SDistinctOrderBy{
    "SDistinctOrderBy", "Column '%s' in ORDER BY must be in the select list of a SELECT DISTINCT"};
inline constexpr TQuandraMessage STableAlreadyExists{"STableAlreadyExists",
                                                     "Cannot create table. Table '%s' already exists"};
inline constexpr TQuandraMessage SErrorImportingTable{"SErrorImportingTable",
                                                      "Error importing table. Cannot copy data due to error: %s\r\n"};
}  // namespace QuandraMsg
