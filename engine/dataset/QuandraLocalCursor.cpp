/*
 * Binds a cursor to table data held by the session's database and forwards record movement,
 * editing, BLOB streams, index changes and table locks to that table data. A cursor opens either
 * through the database (OpenTable, which registers it with the table) or directly on a table-data
 * object (OpenOnTableData), which is how private result tables held in ownedTable_ are opened.
 * Field, index and constraint definitions are shared from the table and taken again when its
 * definitions version changes. ExprView lets filter and locate expressions read and write columns
 * through the cursor's record buffer. On close the streams are written back while the table
 * exists, the cursor is unregistered, definitions and projection are dropped, and an owned table
 * is handed back to the temporary database's kept tables so a later result with the same columns
 * can reuse it.
 */
#include "engine/dataset/QuandraLocalCursor.h"

#include <cstring>
#include <memory>
#include <typeinfo>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/storage/QuandraLocalBlobStream.h"
#include "engine/dataset/QuandraLocalSession.h"
#include "engine/sql/expressions/QuandraExpressions.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraEncodings.h"
#include "classlib/DateTime.h"
#include "classlib/Text.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraLock.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/storage/QuandraTemporaryEngine.h"
#include "engine/storage/QuandraTransactions.h"

namespace {

// The number is the column's index in the cursor's field defs, never in a projection, so a column
// found through an alias still reads and writes the table column.
void FillColumn(const TQuandraFieldDef& def, int32_t number, TQuandraExprColumn& column) {
  column.Number = number;
  column.ObjectID = def.ObjectID();
  column.Name = def.Name();
  column.Offset = def.DataOffset();
  column.FieldType = def.FieldType();
  column.DataType = def.DataType();
  column.Size = def.Size();
}

// "TEMP" as its own class: every result opens its table through it, so the
// exact class is tried first.
TQuandraTemporaryDatabaseData* AsTemporary(TQuandraDatabaseData& db) {
  // typeid matches only the exact class; dynamic_cast then covers derived classes and gives null
  // for any other database kind, which the callers turn into an error.
  if (typeid(db) == typeid(TQuandraTemporaryDatabaseData)) return static_cast<TQuandraTemporaryDatabaseData*>(&db);
  return dynamic_cast<TQuandraTemporaryDatabaseData*>(&db);
}

// Bytes of UTF-8 text that fit max bytes without splitting a code point.
size_t Utf8Cut(const uint8_t* text, size_t length, size_t max) {
  // Steps back over continuation bytes (10xxxxxx) from the cut. Example: "ab€" is 61 62 E2 82 AC;
  // with max 3, text[3] is 0x82, so the cut moves to 2, where E2 starts a code point, and "ab" is
  // kept. text[cut] stays in bounds because length > max here.
  if (length <= max) return length;
  size_t cut = max;
  while (cut > 0 && (text[cut] & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

TQuandraLocalCursor::TQuandraLocalCursor() = default;

TQuandraLocalCursor::~TQuandraLocalCursor() {
  // Close errors are swallowed here, since a destructor that threw during unwinding would end the
  // program.
  try {
    CloseTable();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Expression view

bool TQuandraLocalCursor::ExprView::FindColumn(std::string_view name, TQuandraExprColumn& column) const {
  // Real column names are matched first, case-insensitively, so a table column shadows an alias of
  // the same name; only then are projected names tried.
  const TQuandraFieldDefs& defs = owner_.FieldDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (classlib::SameText(defs.GetItem(i).Name(), name)) {
      FillColumn(defs.GetItem(i), i, column);
      return true;
    }
  const TQuandraProjectedFieldDefs& projected = owner_.ShownFieldDefs();
  for (int32_t i = 0; i < projected.GetCount(); ++i) {
    const TQuandraProjectedFieldDef& p = projected.GetItem(i);
    // A projected entry whose TableFieldNo is out of range is passed over rather than returned.
    if (classlib::SameText(p.Name(), name) && p.TableFieldNo >= 0 && p.TableFieldNo < defs.GetCount()) {
      FillColumn(defs.GetItem(p.TableFieldNo), p.TableFieldNo, column);
      return true;
    }
  }
  return false;
}

// Only table columns are searched by object id; the projection is not consulted.
bool TQuandraLocalCursor::ExprView::FindColumnByID(int32_t objectID, TQuandraExprColumn& column) const {
  const TQuandraFieldDefs& defs = owner_.FieldDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (defs.GetItem(i).ObjectID() == objectID) {
      FillColumn(defs.GetItem(i), i, column);
      return true;
    }
  return false;
}

void TQuandraLocalCursor::ExprView::GetColumnValue(const void* buffer, int32_t column, TQuandraVariant& value) {
  // The cursor reads its own record buffer: lend it the given one, and take
  // it back also when the read fails.
  struct Swap {
    uint8_t*& slot;
    uint8_t* saved;
    ~Swap() { slot = saved; }
  } swap{owner_.RecordBuffer, owner_.RecordBuffer};
  owner_.RecordBuffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
  // The column is a table column number, as FindColumn and FindColumnByID hand out.
  owner_.GetFieldValue(column, value, true);
}

// The new buffer comes from the cursor's allocator and is cleared by the cursor's own
// ClearRecordBuffer, not by ExprView's.
void* TQuandraLocalCursor::ExprView::NewRecordBuffer() {
  uint8_t* buffer = owner_.AllocRecordBuffer();
  owner_.ClearRecordBuffer(buffer);
  return buffer;
}

void TQuandraLocalCursor::ExprView::SetColumnValue(void* buffer, int32_t column, const TQuandraVariant& value) {
  // A 4- or 8-byte integer of the column's own type (a key look-up's, run
  // again): its bytes, as SetFieldValue writes them, without its checks.
  const TQuandraFieldDefs& fields = owner_.FieldDefs();
  // Example: an Integer column of data size 4 and a value of the same type and size 4 takes the
  // fast path: 4 bytes at DataOffset and the null flag cleared. A value of another type, a null
  // value, or a 2-byte column falls through to SetFieldValue.
  if (buffer && column >= 0 && column < fields.GetCount() && !value.IsNull() && value.Data()) {
    const TQuandraFieldDef& def = fields.GetItem(column);
    const TQuandraDataType type = def.DataType();
    const int32_t size = value.DataSize();
    if (value.DataType() == type && type >= TQuandraDataType::ShortInt && type <= TQuandraDataType::Cardinal &&
        size == def.DataSize() && (size == 4 || size == 8)) {
      auto* to = static_cast<uint8_t*>(buffer) + def.DataOffset();
      if (size == 4)
        std::memcpy(to, value.Data(), 4);
      else
        std::memcpy(to, value.Data(), 8);
      SetRecordFieldNull(buffer, column, false);
      return;
    }
  }
  // Everything else goes through the cursor's full conversion and checks, writing into the given
  // buffer.
  owner_.SetFieldValue(column, value, true, static_cast<uint8_t*>(buffer));
}

size_t TQuandraLocalCursor::ExprView::RecordBufferSize() const {
  // A zero or negative RecordSize gives 0, so ClearRecordBuffer then zeroes nothing.
  return owner_.RecordSize > 0 ? static_cast<size_t>(owner_.RecordSize) : 0;
}

void TQuandraLocalCursor::ExprView::ClearRecordBuffer(void* buffer) {
  // As new: zeroed, then the record's own clearing, whose zeroing of the
  // key's bytes is done already when they lie within.
  const size_t size = RecordBufferSize();
  std::memset(buffer, 0, size);
  // InitRecord is called with applyDefaults false: only the null bits are set, no table defaults
  // are applied.
  if (owner_.KeyBufferSize >= 0 && static_cast<size_t>(owner_.KeyBufferSize) <= size)
    owner_.InitRecord(static_cast<uint8_t*>(buffer), false);
  else
    owner_.ClearRecordBuffer(static_cast<uint8_t*>(buffer));
}

// ---------------------------------------------------------------------------
// Opening and definitions

TQuandraDatabaseData& TQuandraLocalCursor::SessionDatabase() {
  // Every statement opens cursors: the exact class first, as it nearly always is.
  auto* session = Session && typeid(*Session) == typeid(TQuandraLocalSession)
                      ? static_cast<TQuandraLocalSession*>(Session)
                      : dynamic_cast<TQuandraLocalSession*>(Session);
  // Raises both when there is no session and when it is not a local session.
  if (!session) QuandraRaise(QuandraErr::LocalCursorNoLocalSession, QuandraMsg::SNilPointer);
  // Connects lazily: the session's database is created on first need.
  if (!session->Database) session->SetConnected(true);
  // The database is cached in Database for the cursor's later use.
  Database = session->Database;
  return *Database;
}

TQuandraTableData& TQuandraLocalCursor::Table(int32_t code) {
  // Each forwarding method passes its own error code, so a missing table is reported under the
  // calling operation.
  if (!TableData) QuandraRaise(code, QuandraMsg::SNilPointer);
  return *TableData;
}

// Takes only index and constraint definitions; fields come through InitFieldDefs. TableData must
// be set, as it is used unchecked.
void TQuandraLocalCursor::RefreshDefs() {
  std::shared_ptr<const TQuandraIndexDefs> indexes;
  std::shared_ptr<const TQuandraConstraintDefs> constraints;
  TableData->TakeSharedDefinitions(nullptr, &indexes, &constraints);
  ShareIndexDefs(std::move(indexes));
  ShareConstraintDefs(std::move(constraints));
}

void TQuandraLocalCursor::OpenTable(const TQuandraFieldDefs* fieldDefs, const TQuandraIndexDefs* indexDefs,
                                    const TQuandraConstraintDefs* constraintDefs) {
  // An already open cursor returns here without reopening, so definitions passed to a second call
  // are ignored.
  DropState();
  if (IsOpen) return;
  TQuandraDatabaseData& db = SessionDatabase();
  TQuandraScopedLock<TQuandraDatabaseData> lock(db);
  // In-memory and temporary tables are only looked up in the database; other tables are opened
  // through it.
  TQuandraTableData* table = (InMemory || Temporary) ? db.FindTableData(this) : db.OpenTableData(this);
  if (!table) {
    // Only an in-memory cursor that was given field definitions may create a missing table; every
    // other miss raises.
    if (!InMemory || !fieldDefs)
      QuandraRaiseFmt(QuandraErr::LocalCursorOpenTableNotFound, QuandraMsg::STableNotFoundByName, {TableName});
    table = db.CreateTableData(this);
    try {
      TQuandraIndexDefs noIndexes;
      TQuandraConstraintDefs noConstraints;
      // Missing index or constraint definitions are replaced by empty ones.
      table->CreateTable(this, *fieldDefs, constraintDefs ? *constraintDefs : noConstraints,
                         indexDefs ? *indexDefs : noIndexes);
    } catch (...) {
      // No half-made table stays registered.
      db.FreeTableData(table);
      throw;
    }
  }
  // The cursor is registered with the table before TableData is set; CloseTable removes it again
  // because OpenedOnTableData is false.
  table->AddCursor(this);
  TableData = table;
  OpenedOnTableData = false;
  SetToBegin();
  // Read before any definition is taken: a change after it shows.
  openedVersion_ = table->DefinitionsVersion();
  versionKnown_ = true;
  updatedKnown_ = false;
  RefreshDefs();
  BLOBStreams.clear();
  // The record set is built on the table now open; it is replaced on every open.
  RecordBitmap = std::make_unique<TQuandraRecordBitmap>(table);
  IsOpen = true;
}

void TQuandraLocalCursor::OpenOnTableData(TQuandraTableData* table) {
  // This path never calls AddCursor, so CloseTable skips RemoveCursor for it (OpenedOnTableData is
  // true).
  DropState();
  updatedKnown_ = false;
  // A null table raises only after saved state was dropped and the update mark cleared.
  if (!table) QuandraRaise(QuandraErr::LocalCursorOpenOnTableDataNoTable, QuandraMsg::SNilPointer);
  TableData = table;
  SetToBegin();
  // RefreshDefs and InitFieldDefs in one visit to the table.
  std::shared_ptr<const TQuandraFieldDefs> fields;
  std::shared_ptr<const TQuandraIndexDefs> indexes;
  std::shared_ptr<const TQuandraConstraintDefs> constraints;
  table->TakeSharedDefinitions(&fields, &indexes, &constraints);
  ShareIndexDefs(std::move(indexes));
  ShareConstraintDefs(std::move(constraints));
  BLOBStreams.clear();
  ShareFieldDefs(std::move(fields));
  SetRecordLayout();
  ProjectAllColumns();
  RecordBitmap = std::make_unique<TQuandraRecordBitmap>(table);
  IsOpen = true;
  OpenedOnTableData = true;
}

// Closing first hands back any table the cursor already owned.
void TQuandraLocalCursor::CreatePrivateTable(const TQuandraFieldDefs& fieldDefs) {
  CloseTable();
  auto* temp = AsTemporary(SessionDatabase());
  if (!temp) QuandraRaise(QuandraErr::LocalCursorPrivateTableNotTemporary, QuandraMsg::SNilPointer);
  // Until it is moved into ownedTable_, the unique_ptr frees the table if CreateTable throws.
  std::unique_ptr<TQuandraTemporaryTableData> table = temp->MakePrivateTable(TableName);
  TQuandraIndexDefs noIndexes;
  TQuandraConstraintDefs noConstraints;
  table->CreateTable(this, fieldDefs, noConstraints, noIndexes);
  ownedTable_ = std::move(table);
  OpenOwnedTable();
}

bool TQuandraLocalCursor::OpenKeptPrivateTable(const std::function<bool(const TQuandraFieldDefs&)>& matches) {
  CloseTable();
  auto* temp = AsTemporary(SessionDatabase());
  if (!temp) QuandraRaise(QuandraErr::LocalCursorPrivateTableNotTemporary, QuandraMsg::SNilPointer);
  ownedTable_ = temp->TakeKeptTable(matches, TableName);
  // No kept table matched the predicate: the cursor stays closed and owns no table.
  if (!ownedTable_) return false;
  OpenOwnedTable();
  // Takes back the projection that CloseTable stored with the table through
  // GiveAllColumnsProjection.
  TakeAllColumnsProjection(ownedTable_->KeptProjection());
  return true;
}

bool TQuandraLocalCursor::EmptyForNextResult() noexcept {
  // Any state beyond a plain open of the owned table refuses reuse: saved state, a range or index,
  // a projection, changed definitions, a pending error, special flags, or result rows in progress.
  if (!IsOpen || !ownedTable_ || TableData != ownedTable_.get() || !OpenedOnTableData || !RecordBitmap ||
      SavedPosition || SavedRecord || IsRestricted() || IsIndexActive() || !IndexName.empty() || !StillShowsAllColumns() ||
      !ReadsSharedDefinitions() || ownedTable_->DefinitionsVersion() != ownedVersion_ || LastErrorCode != 0 ||
      LoadingFromStream || DropOnLastClose || FreeSessionOnClose || Repairing || KeepUnsorted || Exclusive ||
      !Temporary || InMemory || KeyBuffer || CallbackOwner || resultRows_)
    return false;
  // A null entry in the list does not refuse; only a live stream does.
  for (const std::unique_ptr<TQuandraStream>& stream : BLOBStreams)
    if (stream) return false;
  // Asked only after every cursor-side condition has passed.
  if (!ownedTable_->EmptyForReuse()) return false;
  // Buffers are lent by the caller, which has gone.
  RecordBuffer = nullptr;
  OldRecordBuffer = nullptr;
  RecordBitmap->SetActive(false);
  RecordBitmap->SetIndexOrdered(false);
  CurrentRecordID = RecordID{};
  SetToBegin();
  ReadOnly = false;
  LastErrorText.clear();
  return true;
}

bool TQuandraLocalCursor::OwnedTableStands() const noexcept {
  // True while the registry the table would go back to on close still exists (the weak pointer has
  // not expired).
  return ownedTable_ && !ownedTable_->KeptTables().expired();
}

void TQuandraLocalCursor::OpenOwnedTable() {
  try {
    // Recorded before opening, so EmptyForNextResult can tell when the table's definitions changed
    // since.
    ownedVersion_ = ownedTable_->DefinitionsVersion();
    OpenOnTableData(ownedTable_.get());
  } catch (...) {
    // TableData is cleared first so CloseTable skips stream write-back and unregistration on the
    // half-opened table, yet still hands ownedTable_ back or frees it.
    TableData = nullptr;
    CloseTable();
    throw;
  }
}

void TQuandraLocalCursor::InitFieldDefs() {
  TQuandraTableData& table = Table(QuandraErr::LocalCursorInitFieldDefsNoTable);
  // Constraints are taken only when the table has a constraint manager; otherwise the cursor's
  // constraint definitions stay as they were.
  const bool constrained = table.ConstraintManager() != nullptr;
  std::shared_ptr<const TQuandraFieldDefs> fields;
  std::shared_ptr<const TQuandraConstraintDefs> constraints;
  table.TakeSharedDefinitions(&fields, nullptr, constrained ? &constraints : nullptr);
  ShareFieldDefs(std::move(fields));
  // The record layout is computed from the newly shared fields, and the projection is reset to
  // show every column.
  SetRecordLayout();
  ProjectAllColumns();
  if (constrained) ShareConstraintDefs(std::move(constraints));
}

void TQuandraLocalCursor::UpdateDefs() {
  // Does nothing for a closed cursor or one without table data.
  if (!IsOpen || !TableData) return;
  // Taken again, the same shared definitions would give the same layout and
  // projection: each index selection did, and copied the columns again.
  if (updatedKnown_ && TableData->DefinitionsVersion() == updatedVersion_ && ReadsSharedDefinitions() &&
      ShowsAllColumns())
    return;
  // Read first: a change after it shows at the next call.
  const uint64_t version = TableData->DefinitionsVersion();
  // Cleared before the refresh, so if RefreshDefs or InitFieldDefs throws, the next call does the
  // whole refresh again.
  updatedKnown_ = false;
  RefreshDefs();
  InitFieldDefs();
  updatedVersion_ = version;
  updatedKnown_ = true;
}

bool TQuandraLocalCursor::StillAsOpened() const {
  // Always false for a cursor opened on table data, since only OpenTable records openedVersion_.
  return IsOpen && versionKnown_ && TableData && !OpenedOnTableData &&
         TableData->DefinitionsVersion() == openedVersion_;
}

void TQuandraLocalCursor::CloseTable() {
  DropState();
  versionKnown_ = false;
  updatedKnown_ = false;
  if (TableData) {
    TQuandraTableData* table = TableData;
    // Streams write into the table's values: close them while it is there.
    try {
      // A failed write-back is swallowed and the streams dropped, so closing always goes on.
      CloseAllBlobs(false);
    } catch (...) {
      BLOBStreams.clear();
    }
    // Only a cursor opened through OpenTable was registered with the table.
    if (!OpenedOnTableData) table->RemoveCursor(this);
    TableData = nullptr;
    // Checked after RemoveCursor, so this cursor is not counted among the table's cursors.
    if (DropOnLastClose && InMemory && !OpenedOnTableData && table->Cursors().empty())
      table->DeleteTable(Session, false, false);
  }
  BLOBStreams.clear();
  RecordBitmap.reset();
  FilterExpression.reset();
  ExternalFilterExpression.reset();
  // A result table's columns stay as they are while it is kept: so does
  // their projection.
  if (ownedTable_) GiveAllColumnsProjection(ownedTable_->KeptProjection());
  ClearDefs();
  ClearProjection();
  OpenedOnTableData = false;
  IsOpen = false;
  // After the streams and the record set that refer to it; back to "TEMP"
  // while it is there, for the next result of the same columns.
  if (ownedTable_) {
    // If the registry is gone, the reset below destroys the table; after Keep the pointer is
    // already empty.
    if (std::shared_ptr<TQuandraKeptTables> kept = ownedTable_->KeptTables().lock())
      kept->Keep(std::move(ownedTable_));
    ownedTable_.reset();
  }
  // Session is cleared before the delete, so nothing later in the cursor uses the freed session.
  if (FreeSessionOnClose && Temporary && Session) {
    TQuandraBaseSession* session = Session;
    Session = nullptr;
    delete session;
  }
}

void TQuandraLocalCursor::TableDataDestroyed() {
  // Drops every reference without calling into the table: no unregistration and no write-back, the
  // streams are simply discarded.
  TableData = nullptr;
  versionKnown_ = false;
  updatedKnown_ = false;
  RecordBitmap.reset();
  BLOBStreams.clear();
  IsOpen = false;
}

void TQuandraLocalCursor::SaveState() {
  DropState();
  if (RecordBuffer) {
    // The record copy is taken only when there is a buffer; the position is always taken.
    SavedRecord = AllocRecordBuffer();
    std::memcpy(SavedRecord, RecordBuffer, static_cast<size_t>(RecordSize));
  }
  SavedPosition = GetPosition();
}

void TQuandraLocalCursor::RestoreState() {
  // Without a saved position there is nothing to restore.
  if (!SavedPosition) return;
  SetPosition(SavedPosition);
  // The record is copied back only when both buffers exist; the state is then dropped, so each
  // save is restored at most once.
  if (SavedRecord && RecordBuffer) std::memcpy(RecordBuffer, SavedRecord, static_cast<size_t>(RecordSize));
  DropState();
}

void TQuandraLocalCursor::DropState() {
  if (SavedPosition) FreePosition(SavedPosition);
  if (SavedRecord) FreeRecordBuffer(SavedRecord);
}

// ---------------------------------------------------------------------------
// Records

void TQuandraLocalCursor::InitRecord(uint8_t* buffer, bool applyDefaults) {
  // Every column's null bit set, a byte at a time.
  const int32_t count = FieldDefs().GetCount();
  if (count > 0) {
    // Example: 11 columns give one 0xFF byte, then buffer[1] |= (1 << 3) - 1 = 0x07 for columns 8
    // to 10; bits above the last column are untouched. 8 columns give one 0xFF byte and nothing
    // more.
    if (count >= 8) std::memset(buffer, 0xFF, static_cast<size_t>(count / 8));
    if (count % 8) buffer[count / 8] |= static_cast<uint8_t>((1u << (count % 8)) - 1);
  }
  // Temporary cursors never get the table's defaults.
  if (!Temporary && applyDefaults) Table(QuandraErr::LocalCursorInitRecordNoTable).InitRecord(this, buffer, true);
}

bool TQuandraLocalCursor::IsCurrentRecordValid() {
  return Table(QuandraErr::LocalCursorIsCurrentRecordValidNoTable).IsRecordValid(this);
}

int64_t TQuandraLocalCursor::GetRecordCount() {
  return Table(QuandraErr::LocalCursorGetRecordCountNoTable).GetCursorRecordCount(this);
}

TQuandraGetRecordResult TQuandraLocalCursor::GetRecord(TQuandraGetRecordMode mode) {
  const TQuandraGetRecordResult result = Table(QuandraErr::LocalCursorGetRecordNoTable).MoveCursor(this, mode);
  // On success the record id is stamped into the buffer, where PostRecord and DeleteRecord read it
  // back.
  if (result == TQuandraGetRecordResult::OK && RecordBuffer) SetBufferRecordID(RecordBuffer, CurrentRecordID);
  return result;
}

void TQuandraLocalCursor::SetRecNo(int64_t recNo) {
  Table(QuandraErr::LocalCursorSetRecNoNoTable).SetRecNo(this, recNo);
}

int64_t TQuandraLocalCursor::GetRecNo() {
  return Table(QuandraErr::LocalCursorGetRecNoNoTable).GetRecNo(this);
}

void TQuandraLocalCursor::BeginEdit() {
  LastErrorCode = 0;
  // A temporary cursor reports -9 instead of raising; the caller must check LastErrorCode.
  if (Temporary) {
    LastErrorCode = -9;
    return;
  }
  Table(QuandraErr::LocalCursorBeginEditNoTable).BeginEdit(this);
}

void TQuandraLocalCursor::CancelRecord(bool) {
  LastErrorCode = 0;
  // A temporary cursor reports -11. Otherwise writable streams are written back before the table
  // cancels the record.
  if (Temporary) {
    LastErrorCode = -11;
    return;
  }
  CloseAllBlobs(true);
  Table(QuandraErr::LocalCursorCancelRecordNoTable).CancelRecord(this);
}

void TQuandraLocalCursor::PostRecord(bool insert) {
  LastErrorText.clear();
  TQuandraTableData& table = Table(QuandraErr::LocalCursorPostRecordNoTable);
  // Values still in open streams belong to the record being checked: write
  // them into the buffer first, or a NOT NULL BLOB column always fails.
  CloseAllBlobs(true);
  // The check and the write under one hold of the table: no other session's
  // row can slip in between (a duplicate key passing the check), and the
  // locks both take inside are re-entries.
  TQuandraScopedLock<TQuandraTableData> lock(table);
  try {
    // Session id 0 is used when there is no session.
    table.CheckConstraints(this, Session ? Session->SessionID : 0, false, CurrentRecordID, insert, OldRecordBuffer,
                           RecordBuffer);
  } catch (const std::exception& e) {
    // A failed constraint check is reported as -8 with the exception's text; nothing is thrown.
    LastErrorCode = -8;
    LastErrorText = e.what();
    return;
  }
  if (insert) {
    // A failed insert gives -1; the record id and the inserted state are stamped into the buffer
    // either way.
    if (table.InsertRecord(this)) {
      LastErrorCode = 0;
    } else {
      LastErrorCode = -1;
      LastErrorText = QuandraMsg::SErrorAddingRecord.Text();
    }
    SetBufferRecordID(RecordBuffer, CurrentRecordID);
    SetRecordState(RecordBuffer, kStateInserted);
    return;
  }
  // An update uses the id held in the buffer, as GetRecord stamped it, not the cursor's current
  // id.
  CurrentRecordID = GetBufferRecordID(RecordBuffer);
  LastErrorCode = 0;
  try {
    if (!table.UpdateRecord(this)) {
      LastErrorCode = -2;
      LastErrorText = QuandraMsg::SErrorUpdatingRecord.Text();
    }
  } catch (const std::exception& e) {
    // A thrown update failure gives -2 with the thrown message appended to the standard text.
    LastErrorCode = -2;
    LastErrorText = QuandraMsg::SErrorUpdatingRecord.Text() + e.what();
  }
}

bool TQuandraLocalCursor::ResultRowsAllowed() const {
  // Only the private table of CreatePrivateTable: one thread, no constraints.
  if (!ownedTable_ || TableData != ownedTable_.get() || !BLOBStreams.empty() || !RecordBuffer ||
      (RecordBitmap && RecordBitmap->Active()))
    return false;
  const TQuandraBaseConstraintManager* constraints = ownedTable_->ConstraintManager();
  // A constraint manager with no definitions counts the same as none.
  return !constraints || constraints->Definitions().GetCount() == 0;
}

bool TQuandraLocalCursor::BeginResultRows() {
  // The result is cached so AppendResultRow need not repeat the check for each row.
  resultRowsChecked_ = ResultRowsAllowed();
  // Rows go straight into the table's temporary records only when the table is unshared and has no
  // indexes; otherwise resultRows_ is null and each append goes through the table.
  resultRows_ = resultRowsChecked_ && ownedTable_->Unshared() && !ownedTable_->HasIndexes()
                    ? ownedTable_->TemporaryRecords()
                    : nullptr;
  return resultRowsChecked_;
}

bool TQuandraLocalCursor::AppendResultRow() {
  // Without a successful BeginResultRows the check is run again for each row.
  if (!resultRowsChecked_ && !ResultRowsAllowed()) return false;
  LastErrorCode = 0;
  if (!LastErrorText.empty()) LastErrorText.clear();
  // The in-memory append is tried first; only when it returns false is the row inserted through
  // the table, where a failure gives -1.
  if (resultRows_ ? resultRows_->AppendToMemory(RecordBuffer, CurrentRecordID)
                  : ownedTable_->AppendToMemory(RecordBuffer, CurrentRecordID)) {
    // BOF and EOF are cleared only on the in-memory path.
    BOF = EOF_ = false;
  } else if (!ownedTable_->InsertRecord(this)) {
    LastErrorCode = -1;
    LastErrorText = QuandraMsg::SErrorAddingRecord.Text();
  }
  SetBufferRecordID(RecordBuffer, CurrentRecordID);
  SetRecordState(RecordBuffer, kStateInserted);
  // Returns true whenever rows are allowed, even when the insert failed; that failure is only in
  // LastErrorCode.
  return true;
}

void TQuandraLocalCursor::DeleteRecord() {
  LastErrorText.clear();
  // A temporary cursor reports -10 instead of deleting.
  if (Temporary) {
    LastErrorCode = -10;
    return;
  }
  TQuandraTableData& table = Table(QuandraErr::LocalCursorDeleteRecordNoTable);
  // The record to delete is the one whose id is stamped in the buffer.
  CurrentRecordID = GetBufferRecordID(RecordBuffer);
  LastErrorCode = 0;
  try {
    // Both a false result and a thrown error give -3; only the thrown one sets a message.
    if (!table.DeleteRecord(this)) LastErrorCode = -3;
  } catch (const std::exception& e) {
    LastErrorCode = -3;
    LastErrorText = e.what();
  }
}

void TQuandraLocalCursor::DeleteAllRecords() {
  Table(QuandraErr::LocalCursorDeleteAllRecordsNoTable).DeleteAllRecords(this);
}

void TQuandraLocalCursor::ApplyDeferredReferentialActions() {
  // With no deferred origins nothing runs, so no table is needed then.
  if (DeferredOrigins.empty()) return;
  Table(QuandraErr::LocalCursorApplyDeferredActionsNoTable).ApplyDeferredReferentialActions(this);
}

void TQuandraLocalCursor::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                           const std::vector<const TQuandraVariant*>& values, bool skipForeignKeys) {
  // The index of the last name is passed, so an empty list gives -1.
  Table(QuandraErr::LocalCursorUpdateAllRecordsNoTable)
      .UpdateAllRecords(this, fieldNames, skipForeignKeys, static_cast<int32_t>(fieldNames.size()) - 1, values);
}

void TQuandraLocalCursor::InvalidateRecordSet() {
  // Switching the set off empties it.
  if (RecordBitmap) RecordBitmap->SetActive(false);
}

// ---------------------------------------------------------------------------
// Projection, filters, ranges, keys

void TQuandraLocalCursor::SetProjection(const std::vector<std::string>& fieldNames,
                                        const std::vector<std::string>& aliases) {
  // Both list checks run before the projection is cleared, so a rejected call leaves the old
  // projection in place.
  if (fieldNames.size() != aliases.size())
    QuandraRaiseFmt(QuandraErr::LocalCursorSetProjectionListsDiffer, QuandraMsg::SDifferentListsLength,
                    {static_cast<int32_t>(fieldNames.size()), static_cast<int32_t>(aliases.size())});
  if (fieldNames.empty()) QuandraRaise(QuandraErr::LocalCursorSetProjectionNoFields, QuandraMsg::SProjectionNoFields);
  TQuandraProjectedFieldDefs& projected = ProjectedFieldDefs();
  projected.Clear();
  for (size_t i = 0; i < fieldNames.size(); ++i) {
    int32_t column = -1;
    // Names are matched case-insensitively against table columns; the first match is used. An
    // unknown name raises after the clear, with the entries added so far left in the projection.
    for (int32_t c = 0; c < FieldDefs().GetCount(); ++c)
      if (classlib::SameText(FieldDefs().GetItem(c).Name(), fieldNames[i])) {
        column = c;
        break;
      }
    if (column < 0)
      QuandraRaiseFmt(QuandraErr::LocalCursorSetProjectionFieldNotFound, QuandraMsg::SCursorCannotFindField,
                      {fieldNames[i]});
    TQuandraProjectedFieldDef& def = projected.Add();
    def.Assign(FieldDefs().GetItem(column));
    def.TableFieldNo = column;
    // An alias is cut to 255 bytes; an empty alias keeps the column's own name.
    if (!aliases[i].empty()) def.SetName(std::string_view(aliases[i]).substr(0, 255));
  }
}

void TQuandraLocalCursor::SetFilter(const std::string& text, bool caseInsensitive, bool partialCompare) {
  // Parsed into a new expression first, so a parse error leaves the old filter in place.
  auto parsed = std::make_unique<TQuandraExpression>();
  parsed->ParseFilter(&exprView_, text, caseInsensitive, partialCompare);
  FilterExpression = std::move(parsed);
  InvalidateRecordSet();
}

void TQuandraLocalCursor::CancelFilter() {
  // Only the user's filter goes: an outside expression (a live query's
  // WHERE) is no filter of the user's and stays.
  FilterExpression.reset();
  InvalidateRecordSet();
}

void TQuandraLocalCursor::SetFilterExpression(std::unique_ptr<TQuandraConditionExpression> expression) {
  // Expressions read fields through the cursor's own view; other conditions bind themselves.
  if (auto* bound = dynamic_cast<TQuandraExpression*>(expression.get())) bound->BindToCursor(&exprView_);
  ExternalFilterExpression = std::move(expression);
}

namespace {

// Runs a positioning search of the table data: a hit leaves the cursor on the
// found record with its id in the buffer; a miss or an error gives back the
// position and the record the cursor had.
template <typename Search>
bool PositionBySearch(TQuandraLocalCursor& cursor, TQuandraTableData& table, Search&& search) {
  // The table stays locked for the search and any restore.
  TQuandraScopedLock<TQuandraTableData> lock(table);
  // The position and the record go back on a miss; both stay off the heap
  // for a record of common size, since a key look-up runs this every time.
  const bool savedBOF = cursor.BOF, savedEOF = cursor.EOF_;
  const RecordID savedID = cursor.CurrentRecordID;
  const size_t size = cursor.RecordBuffer ? static_cast<size_t>(cursor.RecordSize) : 0;
  uint8_t small[512];
  std::vector<uint8_t> large;
  uint8_t* record = small;
  // Example: a RecordSize of 300 uses the stack array; 600 uses the vector. With no record buffer
  // the size is 0 and nothing is copied or restored.
  if (size > sizeof small) {
    large.resize(size);
    record = large.data();
  }
  if (size > 0) std::memcpy(record, cursor.RecordBuffer, size);
  const auto restore = [&] {
    cursor.BOF = savedBOF;
    cursor.EOF_ = savedEOF;
    cursor.CurrentRecordID = savedID;
    if (size > 0) std::memcpy(cursor.RecordBuffer, record, size);
  };
  bool found = false;
  try {
    // A throw also restores the old position and record before it is passed on.
    found = search();
  } catch (...) {
    restore();
    throw;
  }
  if (!found)
    restore();
  else if (cursor.RecordBuffer)
    cursor.SetBufferRecordID(cursor.RecordBuffer, cursor.CurrentRecordID);
  return found;
}

}  // namespace

bool TQuandraLocalCursor::Locate(std::string_view fieldNames, const std::vector<classlib::Variant>& values,
                                 bool caseInsensitive, bool partialCompare) {
  TQuandraTableData& table = Table(QuandraErr::LocalCursorLocateNoTable);
  TQuandraExpression condition;
  // The condition resolves names through the cursor's view, so projected aliases are accepted as
  // well as table columns.
  condition.BuildLocateCondition(&exprView_, fieldNames, values, caseInsensitive, partialCompare);
  // The first visible record in cursor order; an index on a located column
  // drives the search.
  return PositionBySearch(*this, table, [&] { return table.LocateByExpression(this, &condition); });
}

bool TQuandraLocalCursor::GotoKey(TQuandraScanKind kind) {
  TQuandraTableData& table = Table(QuandraErr::LocalCursorGotoKeyNoTable);
  // Needs an active index and a key buffer; otherwise it raises before searching.
  if (!IsIndexActive() || !KeyBuffer) QuandraRaise(QuandraErr::LocalCursorGotoKeyNoKey, QuandraMsg::SNilPointer);
  return PositionBySearch(*this, table, [&] { return table.GotoKey(this, kind); });
}

void TQuandraLocalCursor::CancelRange() {
  // Clearing the range also empties the record set.
  RangeStartKey = RangeEndKey = nullptr;
  RangeStartKeyFieldCount = RangeEndKeyFieldCount = 0;
  RangeStartExclusive = RangeEndExclusive = false;
  InvalidateRecordSet();
}

void TQuandraLocalCursor::ApplyRange(uint8_t* startKey, uint8_t* endKey, int32_t startKeyFieldCount,
                                     int32_t endKeyFieldCount, bool startExclusive, bool endExclusive) {
  // Only the pointers are stored; the key buffers must stay alive while the range applies.
  RangeStartKey = startKey;
  RangeEndKey = endKey;
  RangeStartKeyFieldCount = startKeyFieldCount;
  RangeEndKeyFieldCount = endKeyFieldCount;
  RangeStartExclusive = startExclusive;
  RangeEndExclusive = endExclusive;
  InvalidateRecordSet();
}

// ---------------------------------------------------------------------------
// BLOBs

TQuandraStream* TQuandraLocalCursor::OpenBlob(bool, int32_t fieldNo, TQuandraBlobOpenMode mode) {
  // fieldNo is mapped to a table column before any check.
  const int32_t column = TableFieldNoOf(fieldNo, QuandraErr::LocalCursorBlobBadFieldNumber);
  // Read streams never conflict; a second writable stream on the same column raises.
  if (mode != TQuandraBlobOpenMode::Read)
    for (const auto& s : BLOBStreams) {
      if (!s) QuandraRaise(QuandraErr::LocalCursorOpenBlobNilStream, QuandraMsg::SNilPointer);
      // Every entry is taken to be a TQuandraLocalBLOBStream, as the table's OpenBLOB supplies.
      auto& open = static_cast<TQuandraLocalBLOBStream&>(*s);
      if (open.FieldNo() == column && open.Writable())
        QuandraRaiseFmt(QuandraErr::LocalCursorOpenBlobAlreadyWriting, QuandraMsg::SBlobAlreadyOpened,
                        {fieldNo, FieldDefs().GetItem(column).Name()});
    }
  BLOBStreams.push_back(Table(QuandraErr::LocalCursorBlobNoTable).OpenBLOB(this, mode, column));
  // The stream is owned by BLOBStreams; the pointer stays valid until the stream is closed.
  return BLOBStreams.back().get();
}

void TQuandraLocalCursor::CloseStreams(int32_t column, bool onlyWritable) {
  // A column of -1 means every column; i only advances past streams that are kept.
  for (size_t i = 0; i < BLOBStreams.size();) {
    if (!BLOBStreams[i])
      QuandraRaise(column >= 0 ? QuandraErr::LocalCursorCloseStreamsNilColumnStream
                               : QuandraErr::LocalCursorCloseStreamsNilStream,
                   QuandraMsg::SNilPointer);
    auto& stream = static_cast<TQuandraLocalBLOBStream&>(*BLOBStreams[i]);
    if ((column >= 0 && stream.FieldNo() != column) || (onlyWritable && !stream.Writable())) {
      ++i;
      continue;
    }
    // Taken out of the list first, so a failed write-back cannot leave it
    // there half closed.
    std::unique_ptr<TQuandraStream> owned = std::move(BLOBStreams[i]);
    BLOBStreams.erase(BLOBStreams.begin() + static_cast<ptrdiff_t>(i));
    // Only writable streams are written back, and only while the table exists; read streams are
    // simply dropped.
    if (stream.Writable() && TableData) TableData->CloseBLOB(this, stream.FieldNo(), stream);
    // At most one closed stream is kept as the spare; the others are freed when owned goes out of
    // scope.
    if (!SpareBLOBStream) {
      // A new object in the old one's memory: nothing of the closed stream
      // (its bytes, a temporary file, flags) carries over.
      auto* object = static_cast<TQuandraLocalBLOBStream*>(owned.get());
      std::destroy_at(object);
      std::construct_at(object, 0, TQuandraBlobOpenMode::Read, nullptr);
      SpareBLOBStream = std::move(owned);
    }
  }
}

bool TQuandraLocalCursor::WriteBlobValue(int32_t fieldNo, const void* data, int64_t size) {
  const int32_t column = TableFieldNoOf(fieldNo, QuandraErr::LocalCursorBlobBadFieldNumber);
  // A write stream's close also closes the other streams open on its column:
  // with any stream open, the value goes through one.
  if (!BLOBStreams.empty()) return false;
  return Table(QuandraErr::LocalCursorBlobNoTable).StoreBlobValue(this, column, data, size);
}

bool TQuandraLocalCursor::ReadWholeBlob(int32_t fieldNo, std::string& out) {
  const int32_t column = TableFieldNoOf(fieldNo, QuandraErr::LocalCursorBlobBadFieldNumber);
  // A read stream's close also closes the other streams open on its column
  // (a write stream is written back): with any stream open, the value goes
  // through one.
  if (!BLOBStreams.empty()) return false;
  return Table(QuandraErr::LocalCursorBlobNoTable).ReadBLOB(this, column, out);
}

void TQuandraLocalCursor::CloseBlob(int32_t fieldNo) {
  // Closes every stream on the column, both read and write.
  CloseStreams(TableFieldNoOf(fieldNo, QuandraErr::LocalCursorCloseBlobBadFieldNumber), false);
}

void TQuandraLocalCursor::CloseAllBlobs(bool onlyWritable) { CloseStreams(-1, onlyWritable); }

bool TQuandraLocalCursor::GetFieldData(int32_t fieldNo, const uint8_t* buffer, void* data, int32_t dataSize) const {
  const int32_t column = TableFieldNoOf(fieldNo, QuandraErr::LocalCursorGetFieldDataBadFieldNumber);
  const TQuandraFieldDef& def = FieldDefs().GetItem(column);
  // DataSize bytes (at least 1) plus two zero bytes, so even a value filling the whole field ends
  // in a terminator for strnlen and the wide-character scan.
  std::vector<uint8_t> raw(static_cast<size_t>(std::max(def.DataSize(), 1)) + 2, 0);
  if (!GetRecordFieldData(column, &FieldDefs(), raw.data(), buffer)) return false;
  // With no room given, only whether the field holds data is reported.
  if (dataSize <= 0) return true;
  auto* out = static_cast<uint8_t*>(data);
  const auto size = static_cast<size_t>(dataSize);
  switch (def.DataType()) {
    case TQuandraDataType::Char:
    case TQuandraDataType::Varchar: {
      const size_t length = strnlen(reinterpret_cast<const char*>(raw.data()), raw.size());
      // At most dataSize - 1 bytes are kept, leaving room for the terminator. Example: "ab€" with
      // dataSize 4 keeps "ab", since the third byte starts a 3-byte code point.
      const size_t keep = Utf8Cut(raw.data(), length, size - 1);
      std::memcpy(out, raw.data(), keep);
      out[keep] = 0;
      break;
    }
    case TQuandraDataType::WideChar:
    case TQuandraDataType::WideVarchar: {
      if (size < 2) {
        out[0] = 0;
        break;
      }
      size_t units = 0;
      while ((units + 1) * 2 <= raw.size() - 2 && (raw[units * 2] | raw[units * 2 + 1])) ++units;
      // Room for (dataSize - 2) / 2 units plus a two-byte terminator. Example: dataSize 6 keeps at
      // most 2 units; with 3 units where the second is 0xD83D, only 1 is kept.
      size_t keep = std::min(units, (size - 2) / 2);
      // A high surrogate without its partner is dropped.
      if (keep > 0 && keep < units) {
        // Units are read low byte first.
        const unsigned last = raw[(keep - 1) * 2] | (raw[(keep - 1) * 2 + 1] << 8);
        if (last >= 0xD800 && last <= 0xDBFF) --keep;
      }
      std::memcpy(out, raw.data(), keep * 2);
      out[keep * 2] = out[keep * 2 + 1] = 0;
      break;
    }
    default:
      // Other types copy at most the field's data size with no terminator.
      std::memcpy(out, raw.data(), std::min(size, static_cast<size_t>(def.DataSize())));
      break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Table operations

bool TQuandraLocalCursor::SessionInTransaction() const { return Session && Session->InTransaction(); }

TQuandraTableData* TQuandraLocalCursor::FindForOperation(int32_t transactionCode) {
  TQuandraDatabaseData& db = SessionDatabase();
  // In-memory and temporary tables are only looked up, with no transaction check.
  if (InMemory || Temporary) return db.FindTableData(this);
  // A code of 0 lets the operation run inside a transaction, as EmptyTable does.
  if (transactionCode && SessionInTransaction()) QuandraRaise(transactionCode, QuandraMsg::SInsideTransaction);
  return db.OpenTableData(this);
}

void TQuandraLocalCursor::CreateTable(const TQuandraFieldDefs& fieldDefs, const TQuandraIndexDefs& indexDefs,
                                      const TQuandraConstraintDefs& constraintDefs) {
  CloseTable();
  TQuandraDatabaseData& db = SessionDatabase();
  TQuandraScopedLock<TQuandraDatabaseData> lock(db);
  if (InMemory || Temporary)
    if (TQuandraTableData* old = db.FindTableData(this)) old->DeleteTable(Session, false, false);
  // Read after that deletion: a failed create frees the table data only if the lookup found none
  // before OpenTableData.
  const bool existed = db.FindTableData(this) != nullptr;
  TQuandraTableData* table = db.OpenTableData(this);
  if (!table) QuandraRaise(QuandraErr::LocalCursorCreateTableNoTable, QuandraMsg::SNilPointer);
  TQuandraIndexDefs indexes;
  indexes.Assign(indexDefs);
  // The object ids are changed on a copy, so the caller's definitions stay untouched.
  for (int32_t i = 0; i < indexes.GetCount(); ++i) indexes.GetItem(i).SetObjectID(-1);
  try {
    table->CreateTable(this, fieldDefs, constraintDefs, indexes);
  } catch (...) {
    // A failed create leaves no half-made table registered.
    if (!existed) db.FreeTableData(table);
    throw;
  }
}

void TQuandraLocalCursor::DeleteTable(bool flag) {
  CloseTable();
  TQuandraDatabaseData& db = SessionDatabase();
  TQuandraScopedLock<TQuandraDatabaseData> lock(db);
  TQuandraTableData* table = FindForOperation(QuandraErr::LocalCursorDeleteTableInTransaction);
  if (!table)
    QuandraRaiseFmt(QuandraErr::LocalCursorDeleteTableNotFound, QuandraMsg::STableNotFoundByName, {TableName});
  // The flag is the cascade setting; a table still open elsewhere is never
  // forced away (the table data refuses it).
  table->DeleteTable(Session, flag, false);
}

void TQuandraLocalCursor::EmptyTable() {
  CloseTable();
  TQuandraDatabaseData& db = SessionDatabase();
  TQuandraScopedLock<TQuandraDatabaseData> lock(db);
  // Emptying is allowed inside a transaction.
  TQuandraTableData* table = FindForOperation(0);
  if (!table) QuandraRaiseFmt(QuandraErr::LocalCursorEmptyTableNotFound, QuandraMsg::STableNotFoundByName, {TableName});
  table->EmptyTable(this);
}

void TQuandraLocalCursor::RenameTable(const std::string& newName) {
  CloseTable();
  TQuandraDatabaseData& db = SessionDatabase();
  TQuandraScopedLock<TQuandraDatabaseData> lock(db);
  TQuandraTableData* table = FindForOperation(QuandraErr::LocalCursorRenameTableInTransaction);
  if (!table)
    QuandraRaiseFmt(QuandraErr::LocalCursorRenameTableNotFound, QuandraMsg::STableNotFoundByName, {TableName});
  table->RenameTable(this, newName);
  // The cursor's name changes only after the table accepted the rename.
  TableName = newName;
}

void TQuandraLocalCursor::RenameField(const std::string& oldName, const std::string& newName) {
  CloseTable();
  TQuandraDatabaseData& db = SessionDatabase();
  TQuandraScopedLock<TQuandraDatabaseData> lock(db);
  TQuandraTableData* table = FindForOperation(QuandraErr::LocalCursorRenameFieldInTransaction);
  if (!table)
    QuandraRaiseFmt(QuandraErr::LocalCursorRenameFieldTableNotFound, QuandraMsg::STableNotFoundByName, {TableName});
  // The cursor stays registered only for the rename, and is removed on both the success and the
  // failure path.
  table->AddCursor(this);
  try {
    table->RenameField(Session, oldName, newName);
  } catch (...) {
    table->RemoveCursor(this);
    throw;
  }
  table->RemoveCursor(this);
}

bool TQuandraLocalCursor::RepairTable(std::string&, TQuandraBaseSession*) {
  // In-memory and temporary tables report success with nothing done.
  if (InMemory || Temporary) return true;
  // Repair copies into a fresh table and drops the original; with no disk
  // tables to damage, refuse instead of touching the original.
  QuandraRaiseFmt(QuandraErr::LocalCursorRepairTableUnsupported, QuandraMsg::SRepairNotSupported, {TableName});
}

void TQuandraLocalCursor::AddForeignKey(const TQuandraConstraintDefForeignKey& def) {
  if (!TableData)
    QuandraRaiseFmt(QuandraErr::LocalCursorAddForeignKeyNoTable, QuandraMsg::STableNotFoundByName, {TableName});
  // Both constraint changes need an exclusive cursor; afterwards the definitions are taken again
  // so the cursor sees the change.
  if (!Exclusive)
    QuandraRaiseFmt(QuandraErr::LocalCursorAddForeignKeyNotExclusive, QuandraMsg::SNotExclusive, {TableName});
  TableData->AddForeignKey(this, def);
  RefreshDefs();
}

void TQuandraLocalCursor::DropConstraint(const std::string& name, bool keepPartner, bool force) {
  if (!TableData)
    QuandraRaiseFmt(QuandraErr::LocalCursorDropConstraintNoTable, QuandraMsg::STableNotFoundByName, {TableName});
  if (!Exclusive)
    QuandraRaiseFmt(QuandraErr::LocalCursorDropConstraintNotExclusive, QuandraMsg::SNotExclusive, {TableName});
  TableData->DropConstraint(this, name, keepPartner, force);
  RefreshDefs();
}

void TQuandraLocalCursor::LoadFromStream(classlib::TStream& stream) {
  TQuandraDatabaseData& db = SessionDatabase();
  TQuandraScopedLock<TQuandraDatabaseData> lock(db);
  // The guard resets the flag on every exit, thrown or not.
  LoadingFromStream = true;
  struct ClearFlag {
    bool& flag;
    ~ClearFlag() { flag = false; }
  } clearFlag{LoadingFromStream};
  // The table's own load is all-or-nothing, so an existing table is kept (not
  // deleted first) and only replaced once the whole stream has been read.
  TQuandraTableData* existing = db.FindTableData(this);
  TQuandraTableData* table = existing ? existing : db.CreateTableData(this);
  if (!table) QuandraRaiseFmt(QuandraErr::LocalCursorLoadTableMissing, QuandraMsg::STableNotFoundByName, {TableName});
  try {
    table->LoadFromStream(this, stream);
  } catch (...) {
    // Only table data created here is freed on failure; an existing table stays as it was.
    if (!existing) db.FreeTableData(table);
    throw;
  }
  // The name is taken from the loaded table.
  TableName = table->Name();
  // A cursor that is not open leaves with no table pointer.
  if (!IsOpen) TableData = nullptr;
}

void TQuandraLocalCursor::SaveToStream(classlib::TStream& stream, TQuandraCompressionAlgorithm algorithm,
                                       int32_t value, uint8_t mode) {
  TQuandraDatabaseData& db = SessionDatabase();
  TQuandraScopedLock<TQuandraDatabaseData> lock(db);
  TQuandraTableData* table = db.FindTableData(this);
  if (!table) QuandraRaiseFmt(QuandraErr::LocalCursorSaveTableNotFound, QuandraMsg::STableNotFoundByName, {TableName});
  // The table refuses to save while cursors are open on it, so this cursor is
  // not registered with it afterwards.
  table->SaveToStream(stream, algorithm, value, mode);
  // As after a load, a closed cursor keeps no table pointer.
  if (!IsOpen) TableData = nullptr;
}

// ---------------------------------------------------------------------------
// Indexes

const TQuandraIndexDefs& TQuandraLocalCursor::GetIndexDefs() {
  // Index definitions are shared again from the table on each call; with no table the last ones
  // held are returned.
  if (TableData) ShareIndexDefs(TableData->SharedIndexDefs());
  return IndexDefs();
}

void TQuandraLocalCursor::AddIndex(const TQuandraIndexDef& def) {
  // The name is checked against the definitions the cursor holds before the table is asked.
  if (IndexDefs().FindIndexDef(def.Name()))
    QuandraRaiseFmt(QuandraErr::LocalCursorAddIndexExists, QuandraMsg::SIndexAlreadyExists, {def.Name()});
  Table(QuandraErr::LocalCursorAddIndexNoTable).AddIndex(def, this);
  RefreshDefs();
}

void TQuandraLocalCursor::DeleteIndex(const std::string& name) {
  const TQuandraIndexDef* def = IndexDefs().FindIndexDef(name);
  if (!def) QuandraRaiseFmt(QuandraErr::LocalCursorDeleteIndexNotFound, QuandraMsg::SIndexNotFoundNamed, {name});
  // The table deletes the index by its object id, not by name.
  Table(QuandraErr::LocalCursorDeleteIndexNoTable).DeleteIndex(def->ObjectID(), this);
  RefreshDefs();
}

void TQuandraLocalCursor::DeleteAllIndexes() {
  Table(QuandraErr::LocalCursorDeleteAllIndexesNoTable).DeleteAllIndexes(this);
  // Index definitions are taken again after each index change.
  RefreshDefs();
}

void TQuandraLocalCursor::FindIndexByFields(const classlib::TStringList* fieldNames,
                                            const classlib::TStringList* directions,
                                            const classlib::TStringList* caseSettings, std::string& indexName) {
  indexName = Table(QuandraErr::LocalCursorFindIndexByFieldsNoTable)
                  .IndexNameForFields(this, fieldNames, directions, caseSettings);
}

// ---------------------------------------------------------------------------
// Sequences and locks

int64_t TQuandraLocalCursor::GetLastAutoIncValue(int32_t fieldNo) {
  // The session is passed through to the table, which may be null.
  return Table(QuandraErr::LocalCursorGetLastAutoIncNoTable).GetLastAutoIncValue(fieldNo, Session);
}

void TQuandraLocalCursor::SetLastAutoIncValue(int32_t fieldNo, int64_t value) {
  Table(QuandraErr::LocalCursorSetLastAutoIncNoTable).SetLastAutoIncValue(fieldNo, Session, value);
}

void TQuandraLocalCursor::BeginTableRead() {
  // Use counts are kept per session id, 0 without a session; each BeginTableRead needs a matching
  // EndTableRead.
  Table(QuandraErr::LocalCursorTableReadNoTable).IncUseCount(Session ? Session->SessionID : 0);
}
void TQuandraLocalCursor::EndTableRead() {
  Table(QuandraErr::LocalCursorTableReadNoTable).DecUseCount(Session ? Session->SessionID : 0);
}

bool TQuandraLocalCursor::TryLock(bool take, uint8_t mode) {
  // Inside a transaction every lock and unlock request succeeds without touching the table.
  if (SessionInTransaction()) return true;
  TQuandraTableData& t = Table(QuandraErr::LocalCursorTryLockNoTable);
  const int32_t id = Session ? Session->SessionID : 0;
  // Mode 0 is S, 1 is IRW, and any other value is RW.
  switch (mode) {
    case 0: return take ? t.LockTableS(id) : t.UnlockTableS(id);
    case 1: return take ? t.LockTableIRW(id) : t.UnlockTableIRW(id);
    default: return take ? t.LockTableRW(id) : t.UnlockTableRW(id);
  }
}

void TQuandraLocalCursor::Lock(bool take, uint8_t mode, int32_t nativeError) {
  if (TryLock(take, mode)) return;
  // kModes is indexed by mode directly; the wrappers below only pass 0 to 2.
  static const char* const kModes[] = {"S", "IRW", "RW"};
  QuandraRaiseFmt(nativeError, take ? QuandraMsg::SCannotLockTableMode : QuandraMsg::SCannotUnlockTableMode,
                  {std::string(kModes[mode]), TableName});
}

// Each pair passes the native error code that a failure is raised with.
void TQuandraLocalCursor::LockShared(int32_t e) { Lock(true, 0, e); }
void TQuandraLocalCursor::UnlockShared(int32_t e) { Lock(false, 0, e); }
void TQuandraLocalCursor::LockIRW(int32_t e) { Lock(true, 1, e); }
void TQuandraLocalCursor::UnlockIRW(int32_t e) { Lock(false, 1, e); }
void TQuandraLocalCursor::LockRW(int32_t e) { Lock(true, 2, e); }
void TQuandraLocalCursor::UnlockRW(int32_t e) { Lock(false, 2, e); }
// The Try forms report failure as false instead of raising.
bool TQuandraLocalCursor::TryLockShared() { return TryLock(true, 0); }
bool TQuandraLocalCursor::TryUnlockShared() { return TryLock(false, 0); }
bool TQuandraLocalCursor::TryLockIRW() { return TryLock(true, 1); }
bool TQuandraLocalCursor::TryUnlockIRW() { return TryLock(false, 1); }
bool TQuandraLocalCursor::TryLockRW() { return TryLock(true, 2); }
bool TQuandraLocalCursor::TryUnlockRW() { return TryLock(false, 2); }
