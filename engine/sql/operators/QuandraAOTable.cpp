/*
 * Scans one FROM-list table through a cursor obtained from the table services. The constructor
 * opens the cursor, gives it one record buffer and builds a column for each field definition.
 * Produce hands the filter to the cursor, rewinds it and emits once per record, while
 * ReadSourceValue and SourceValueRef read fields of the current record. CanRunAgain and
 * PrepareToRunAgain let a repeated statement reuse the open cursor. TakeResultCursor can give the
 * cursor away as a live result when no copy is needed.
 */
#include "engine/sql/operators/QuandraAOTable.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/sql/operators/QuandraAOValues.h"
#include "engine/sql/operators/QuandraRowHashing.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

using namespace QuandraOperators;

// ---------------------------------------------------------------------------
// Base table

TQuandraAOTable::TQuandraAOTable(const TQuandraSQLTableContext& context, const std::string& tableName,
                                 const std::string& alias, bool liveEditing)
    : tableName_(tableName), alias_(alias), liveEditing_(liveEditing) {
  baseTable_ = true;
  TQuandraSQLTableServices& services = RequireQuandraSQLTableServices();
  const bool inMemory = context.InMemory;
  try {
    cursor_ = services.OpenTable(context, tableName, !liveEditing);
  } catch (const classlib::Exception& e) {
    // A missing table is asked about only when the open failed.
    if (inMemory && !services.TableExists(context, tableName))
      QuandraRaiseFmt(QuandraErr::AOTableDoesNotExist, QuandraMsg::STableDoesNotExist, {tableName});
    // The cause says why; keep it.
    throw EQuandraException::CreateFmt(QuandraErr::AOTableCannotOpen,
                                       std::string(QuandraMsg::SCannotOpenTable.Text()) + ". %s",
                                       {tableName, inMemory ? 1 : 0, e.Message()});
  }
  // Every record is read into this one buffer, which is freed by the destructor or by
  // TakeResultCursor when the cursor is given away.
  buffer_ = cursor_->AllocRecordBuffer();
  cursor_->RecordBuffer = buffer_;
  const TQuandraFieldDefs& defs = cursor_->FieldDefs();
  columns_.reserve(static_cast<size_t>(defs.GetCount()));
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TQuandraFieldDef& d = defs.GetItem(i);
    TQuandraFieldLink& c = columns_.emplace_back();
    // No SourceName: a table column has not been renamed.
    c.Name = d.Name();
    c.TableName = tableName;
    c.TableAlias = alias;
    c.DataType = d.FieldType();
    c.Size = d.Size();
    c.CompressionAlgorithm = d.CompressionAlgorithm();
    c.CompressionMode = d.CompressionMode();
    c.BlobBlockSize = d.BlobBlockSize();
    c.FromTable = true;
    // SourceColumn is the field index that ReadSourceValue and StoredColumnRef pass to the cursor.
    c.SourceColumn = i;
  }
}

TQuandraAOTable::~TQuandraAOTable() {
  if (cursor_) {
    // The buffer is detached before it is freed. The step is skipped once TakeResultCursor has
    // moved the cursor out, since that method frees the buffer itself.
    cursor_->RecordBuffer = nullptr;
    cursor_->FreeRecordBuffer(buffer_);
  }
}

int32_t TQuandraAOTable::FindFields(std::string_view name, std::string_view qualifier, std::vector<int32_t>* columns,
                                    bool unhide) {
  // A qualifier that matches neither the table name nor the alias finds nothing here, and an empty
  // qualifier searches every column.
  if (!qualifier.empty() && !SameName(qualifier, tableName_) && !SameName(qualifier, alias_)) return 0;
  return TQuandraAO::FindFields(name, qualifier, columns, unhide);
}

void TQuandraAOTable::ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) {
  cursor_->GetFieldValue(link.SourceColumn, value, true);
}

const TQuandraVariant& TQuandraAOTable::SourceValueRef(const TQuandraFieldLink& link, TQuandraVariant& scratch) {
  cursor_->GetFieldValue(link.SourceColumn, scratch, true, true);
  return scratch;
}

bool TQuandraAOTable::StoredColumnRef(int32_t column, TQuandraStoredColumn& ref) {
  // As ValueRef reads it: only a stored column of a flowing row. The cursor
  // reads every row into the same buffer.
  ref.Stable = true;
  // Stable is set even when the call refuses, and it refuses for an opened result, an
  // aggregate-only scan, an out-of-range column or a cursor with no buffer.
  if (opened_ || aggregateOnly_ || column < 0 || column >= ColumnCount() || !cursor_->RecordBuffer) return false;
  const TQuandraFieldLink& c = columns_[static_cast<size_t>(column)];
  // Computed columns and fields outside the cursor's definitions have no stored slot to point at.
  if (c.Computed || !c.FromTable || c.SourceColumn < 0 || c.SourceColumn >= cursor_->FieldDefs().GetCount()) return false;
  ref.Buffer = cursor_->RecordBuffer;
  ref.Def = &cursor_->FieldDefs().GetItem(c.SourceColumn);
  ref.FieldNo = c.SourceColumn;
  return true;
}

void TQuandraAOTable::HandFilterToCursor() {
  // An empty filter is dropped, so the scan is unfiltered and CanRunAgain's check on filter_ can
  // still pass.
  if (!filter_ || filter_->IsEmpty()) {
    filter_.reset();
    return;
  }
  // The table's own search runs the filter and picks an index for it.
  handedFilter_ = filter_.get();
  cursor_->SetFilterExpression(std::move(filter_));
  cursor_->InvalidateRecordSet();
}

bool TQuandraAOTable::CanRunAgain() const {
  // A rerun is possible only for a scan that is neither opened nor given away live, has no INTO
  // set, computed columns or aggregate-only mode, and holds no filter it has not handed on.
  return cursor_ && !opened_ && !live_ && !intoSet_ && !hasComputed_ && !aggregateOnly_ && !filter_ && CanStream();
}

bool TQuandraAOTable::PrepareToRunAgain(const TSQLCommand& command, size_t parameters) {
  // CanRunAgain held: the caller asked it first.
  if (!cursor_->StillAsOpened()) return false;
  // Without a handed filter the count is zero; a negative count, or one that differs from
  // PARAMETERS, refuses the rerun.
  const int32_t refreshed = handedFilter_ ? handedFilter_->RefreshParameters(command) : 0;
  if (refreshed < 0 || static_cast<size_t>(refreshed) != parameters) return false;
  // The rows are searched again, as they are now.
  cursor_->InvalidateRecordSet();
  return true;
}

void TQuandraAOTable::Produce(TQuandraRowCallback emit) {
  HandFilterToCursor();
  // Rewinding before each run makes a rerun start again at the first record.
  cursor_->SetToBegin();
  // Rows of stored columns bound for a private result table may be handed
  // on while the table search holds the table.
  struct SinkGuard {
    TQuandraCursor& c;
    ~SinkGuard() { c.RecordSink = nullptr; }
  } sinkGuard{*cursor_};
  if (rowsToPrivateTable_ && !hasComputed_ && !aggregateOnly_) cursor_->RecordSink = &emit;
  while (cursor_->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) emit();
}

std::unique_ptr<TQuandraCursor> TQuandraAOTable::TakeResultCursor(bool live) {
  // The cursor itself becomes the result only for a live request on a live-editing scan with no
  // computed columns, DISTINCT, TOP or INTO set.
  if (!opened_ && live && liveEditing_ && !hasComputed_ && !distinct_ && !HasTop() && !intoSet_) {
    bool served = sortColumns_.empty();
    if (!served) {
      // An index over exactly the sort columns, with their directions and
      // case rules, gives the order without a copy.
      classlib::TStringList fields, directions, cases;
      for (size_t k = 0; k < sortColumns_.size(); ++k) {
        fields.Add(columns_[static_cast<size_t>(sortColumns_[k])].Name);
        directions.Add(sortDescending_[k] ? "DESC" : "ASC");
        cases.Add(sortNoCase_[k] ? "NO_CASE" : "CASE");
      }
      std::string indexName;
      // indexName stays empty when no index matches the fields, directions and case rules exactly,
      // and the request then goes to the base class as a non-live one.
      cursor_->FindIndexByFields(&fields, &directions, &cases, indexName);
      if (!indexName.empty()) {
        cursor_->SetIndexName(indexName);
        served = true;
      }
    }
    if (served) {
      HandFilterToCursor();
      // The projection maps stored field names to the result names, so the cursor shows the
      // selected columns under their aliases.
      if (!projection_.empty()) {
        std::vector<std::string> fields, aliases;
        const std::vector<std::string> names = ResultNames();
        for (size_t k = 0; k < projection_.size(); ++k) {
          fields.push_back(columns_[static_cast<size_t>(projection_[k])].Name);
          aliases.push_back(names[k]);
        }
        cursor_->SetProjection(fields, aliases);
      }
      // The buffer is freed here because the cursor leaves with the result, and the destructor
      // then finds cursor_ null.
      cursor_->RecordBuffer = nullptr;
      cursor_->FreeRecordBuffer(buffer_);
      cursor_->SetToBegin();
      live_ = true;
      return std::move(cursor_);
    }
  }
  return TQuandraAO::TakeResultCursor(false);
}
