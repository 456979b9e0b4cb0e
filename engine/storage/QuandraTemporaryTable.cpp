// The "TEMP" database and its append-only tables.
#include <algorithm>
#include <climits>
#include <cstring>
#include <random>

#include "classlib/LittleEndian.h"
#include "engine/storage/QuandraLocalBlobStream.h"
#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/storage/QuandraTableStream.h"
#include "engine/storage/QuandraTemporaryEngine.h"

namespace {

using TableLock = TQuandraScopedLock<TQuandraTableData>;

using classlib::GetLE;
using classlib::PutLE;

// Both the plain and the action form count as foreign keys, so CreateTable refuses a temporary
// table that has either kind.
bool IsForeignKey(TQuandraConstraintKind kind) {
  return kind == TQuandraConstraintKind::ForeignKey || kind == TQuandraConstraintKind::ForeignKeyAction;
}

}  // namespace

// The two limits are fixed for the table's life: the row limit sizes each record manager, the page
// limit sizes the lazily made page manager, and TQuandraKeptTables::Take hands back a kept table
// only when both values are equal to the ones asked for.
TQuandraTemporaryTableData::TQuandraTemporaryTableData(TQuandraDatabaseData* database, std::string name,
                                                       int64_t memoryLimitRows, int32_t memoryPageLimit)
    : TQuandraTableData(database, std::move(name)),
      memoryLimitRows_(memoryLimitRows),
      memoryPageLimit_(memoryPageLimit) {
  compareByPageNo_ = false;
  compareAsInt48_ = true;
}

// The page manager is made on first request only. EmptyForReuse refuses any table whose
// pageManager_ exists, so only a table that never asked for pages can be kept for reuse.
TQuandraPageManager* TQuandraTemporaryTableData::GetPageManager() {
  if (!pageManager_) pageManager_ = std::make_unique<TQuandraTemporaryPageManager>(memoryPageLimit_);
  return pageManager_.get();
}

TQuandraTemporaryTableData::~TQuandraTemporaryTableData() {
  // The index objects and rows go before the pages they live in; the row,
  // page and BLOB files are removed with their streams.
  indexManager_.reset();
  recordManager_.reset();
  sequenceManager_.reset();
  // Pages of every session are committed before the manager is freed; any error is swallowed
  // because a destructor must not throw.
  try {
    if (pageManager_) pageManager_->CommitSessionPages(QuandraAllSessions);
  } catch (...) {
  }
  pageManager_.reset();
  blobFile_.reset();
}

// The argument is ignored. The manager is sized from RecordSize(), so field definitions must
// already be set; CreateTable and LoadFromStream call this only after the fields are in place.
void TQuandraTemporaryTableData::CreateRecordManager(int32_t) {
  recordManager_.reset();
  auto records = std::make_unique<TQuandraTemporaryRecordManager>(
      RecordSize(), TQuandraTemporaryRecordManager::kDefaultGrowStep,
      TQuandraTemporaryRecordManager::kDefaultWriteBuffer, memoryLimitRows_);
  // An unshared table passes that flag to its rows, so both agree.
  if (Unshared()) records->SetUnshared();
  recordManager_ = std::move(records);
}

void TQuandraTemporaryTableData::CreateTable(TQuandraCursor* cursor, const TQuandraFieldDefs& fieldDefs,
                                             const TQuandraConstraintDefs& constraintDefs,
                                             const TQuandraIndexDefs& indexDefs) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  // A table with no columns is refused before any manager is built.
  if (fieldDefs.GetCount() == 0) QuandraRaise(QuandraErr::TempTableCreateNoFields, QuandraMsg::SNoFieldsSpecified);
  // Refused before anything is built.
  for (int32_t i = 0; i < constraintDefs.GetCount(); ++i)
    if (IsForeignKey(constraintDefs.GetItem(i).Kind()))
      QuandraRaise(QuandraErr::TempTableCreateForeignKeys, QuandraMsg::STemporaryForeignKeys);
  // The cursor's table name replaces the one given to the constructor.
  if (cursor) name_ = cursor->TableName;
  // The sequence manager must exist before the field definitions are set and MakeSequences runs.
  sequenceManager_ = std::make_unique<TQuandraBaseSequenceManager>(database_);
  SetFieldDefs(fieldDefs);
  SetIndexDefs(indexDefs);
  SetConstraintDefs(constraintDefs);
  MakeSequences();
  // This runs after SetFieldDefs so that the row size matches the new columns.
  CreateRecordManager(-1);
  blobFile_.reset();
  // Only a table with BLOB columns gets a BLOB file; OpenBLOB and CloseBLOB raise when there is
  // none.
  if (hasBlobs_) blobFile_ = MakeTempFileStream();
  SetCursorRecordLayout(cursor);
}

void TQuandraTemporaryTableData::DeleteTable(TQuandraBaseSession* session, bool cascade, bool force) {
  TQuandraTableData::DeleteTable(session, cascade, force);
  // The base deletion comes first, then indexes are dropped and the object freed, so nothing may
  // touch this object after the call.
  DropIndexesAndFree(session, force);
}

void TQuandraTemporaryTableData::EmptyTable(TQuandraCursor* cursor) {
  TableLock lock(*this);
  TQuandraTableData::EmptyTable(cursor);
  // Old values go with their file; a table with BLOB columns gets a fresh one.
  blobFile_.reset();
  if (hasBlobs_) blobFile_ = MakeTempFileStream();
  // Rows of all sessions are cleared. Pages are then committed for all sessions and again for the
  // cursor's own session.
  if (recordManager_) recordManager_->Clear(QuandraAllSessions);
  CommitPages(QuandraAllSessions);
  if (cursor) CommitPages(SessionOf(cursor));
}

void TQuandraTemporaryTableData::AddCursor(TQuandraCursor* cursor) {
  TableLock lock(*this);
  // An empty cursor name leaves the table's name unchanged.
  if (cursor && !cursor->TableName.empty()) name_ = cursor->TableName;
  TQuandraTableData::AddCursor(cursor);
}

void TQuandraTemporaryTableData::RemoveCursor(TQuandraCursor* cursor) {
  bool last = false;
  {
    TableLock lock(*this);
    TQuandraTableData::RemoveCursor(cursor);
    // The table deletes itself once its last cursor goes, unless that cursor is still loading from
    // a stream, which keeps the table alive.
    last = cursors_.empty() && !(cursor && cursor->LoadingFromStream);
  }
  // Outside the lock: this object is freed.
  if (last) DeleteTable(cursor ? cursor->Session : nullptr, true, false);
}

void TQuandraTemporaryTableData::AddIndex(const TQuandraIndexDef& def, TQuandraCursor* cursor) {
  TableLock lock(*this);
  TQuandraTableData::AddIndex(def, cursor);
  // Pages built for the new index are committed under the cursor's session.
  CommitPages(SessionOf(cursor));
}

void TQuandraTemporaryTableData::RowNumberToRecordID(RecordID& id, int64_t rowNumber) {
  // A record ID holds only a row number, so row N maps straight to its ID and back.
  id = TQuandraTemporaryRecordManager::RowID(rowNumber);
}

// IDs compare by row number, so they sort in the order the rows were appended.
int TQuandraTemporaryTableData::CompareRecordIDs(const RecordID& a, const RecordID& b) {
  const int64_t x = TQuandraTemporaryRecordManager::RowNumber(a);
  const int64_t y = TQuandraTemporaryRecordManager::RowNumber(b);
  return x == y ? 0 : x > y ? 1 : -1;
}

TQuandraGetRecordResult TQuandraTemporaryTableData::MoveCursor(TQuandraCursor* cursor,
                                                               TQuandraGetRecordMode direction) {
  TQuandraTemporaryRecordManager* rows = TemporaryRecords();
  // The fast path serves only a plain Next over in-memory rows with a record buffer, no active
  // index and no restriction; every other move goes to the base class.
  if (direction != TQuandraGetRecordMode::Next || !rows || !cursor->RecordBuffer || cursor->IsIndexActive() ||
      cursor->IsRestricted())
    return TQuandraTableData::MoveCursor(cursor, direction);
  TableLock lock(*this);
  const int64_t count = rows->GetRecordCount();
  // BOF starts at row 0 and EOF gives count, which ends at once. Otherwise the next row is the
  // current one plus one, e.g. current row 4 with 5 rows gives 5 >= 5, so the cursor moves to the
  // end.
  const int64_t next = cursor->BOF    ? 0
                       : cursor->EOF_ ? count
                                      : TQuandraTemporaryRecordManager::RowNumber(cursor->CurrentRecordID) + 1;
  if (next >= count) {
    cursor->SetToEnd();
    return TQuandraGetRecordResult::EOF_;
  }
  const uint8_t* row = rows->RowInMemory(next);
  // A row that is not held in memory is read by the base class instead.
  if (!row) return TQuandraTableData::MoveCursor(cursor, direction);
  // The session is recorded before the row is copied into the cursor's buffer.
  CurrentSessionID = SessionOf(cursor);
  std::memcpy(cursor->RecordBuffer, row, static_cast<size_t>(rows->RecordSize()));
  cursor->CurrentRecordID = TQuandraTemporaryRecordManager::RowID(next);
  cursor->BOF = cursor->EOF_ = false;
  return TQuandraGetRecordResult::OK;
}

int64_t TQuandraTemporaryTableData::GetTotalRecordCount() {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::TempTableCountNoRecordManager);
  return recordManager_->GetRecordCount();
}

void TQuandraTemporaryTableData::SetRowNumber(TQuandraCursor* cursor, int64_t rowNumber) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::TempTableSetRowNumberNoRecordManager);
  // Row numbers are 1-based outside and 0-based inside: 5 maps to internal row 4, while 1, 0 and
  // negative numbers all map to row 0.
  cursor->CurrentRecordID = TQuandraTemporaryRecordManager::RowID(rowNumber < 2 ? 0 : rowNumber - 1);
}

int64_t TQuandraTemporaryTableData::GetRowNumber(TQuandraCursor* cursor) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::TempTableGetRowNumberNoRecordManager);
  // The inverse of SetRowNumber: internal row 4 is reported as 5.
  return TQuandraTemporaryRecordManager::RowNumber(cursor->CurrentRecordID) + 1;
}

void TQuandraTemporaryTableData::DeleteAllRecords(TQuandraCursor*) {
  // This always raises; EmptyTable is the way to clear a temporary table.
  QuandraRaise(QuandraErr::TempTableDeleteAllRecordsUnsupported, QuandraMsg::SOperationNotSupported);
}

bool TQuandraTemporaryTableData::InsertRecord(TQuandraCursor* cursor) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::TempTableInsertRecordNoRecordManager);
  uint8_t* buffer = cursor ? cursor->RecordBuffer : nullptr;
  if (!buffer) QuandraRaise(QuandraErr::TempTableInsertRecordNoBuffer, QuandraMsg::SNilPointer);
  RecordID id;
  if (!HasIndexes()) {
    // The common case (a result being written): the row alone.
    if (!recordManager_->InsertRecord(buffer, id, -1)) return false;
  } else {
    const int32_t sessionID = SessionOf(cursor);
    // Rows cannot be taken back: the indexes take the row (under the number it
    // will get) first, and a refused row leaves no entry and no row behind.
    const RecordID next = TQuandraTemporaryRecordManager::RowID(recordManager_->GetRecordCount());
    // The index roots are taken before any change so that UndoIndexChanges can put every index
    // back as it was.
    const std::vector<int32_t> roots = IndexRoots();
    try {
      InsertIntoIndexes(sessionID, buffer, next);
    } catch (...) {
      UndoIndexChanges(sessionID, roots);
      throw;
    }
    // If the manager refuses the row or gives it a number other than the one the indexes were
    // given, those index entries would point at the wrong row, so they are undone.
    if (!recordManager_->InsertRecord(buffer, id, -1) || CompareRecordIDs(id, next) != 0) {
      UndoIndexChanges(sessionID, roots);
      return false;
    }
    CommitPages(sessionID);
  }
  cursor->CurrentRecordID = id;
  cursor->BOF = cursor->EOF_ = false;
  // The new row joins the cursor's bitmap only when the bitmap is active and the row meets the
  // cursor's conditions.
  if (cursor->RecordBitmap && cursor->RecordBitmap->Active() && RecordSatisfiesCursor(cursor, buffer))
    cursor->RecordBitmap->Add(id);
  return true;
}

// ---------------------------------------------------------------------------
// Stream form

void TQuandraTemporaryTableData::SaveToStream(classlib::TStream& stream, TQuandraCompressionAlgorithm, int32_t,
                                              uint8_t) {
  // Sections are written in the order fields, indexes, rows, 8-byte BLOB length, BLOB bytes, and
  // LoadFromStream reads them in that same order. The compression arguments are ignored.
  TableLock lock(*this);
  if (!fieldManager_) QuandraRaise(QuandraErr::TempTableSaveNoFieldManager, QuandraMsg::SNilPointer);
  RequireRecordManager(QuandraErr::TempTableSaveNoRecordManager);
  fieldManager_->SaveToStream(stream);
  // An empty index manager is made when none exists, so the stream always carries an index
  // section.
  if (!indexManager_) indexManager_ = std::make_unique<TQuandraBaseIndexManager>(*this);
  indexManager_->SaveToStream(stream);
  recordManager_->SaveToStream(stream);
  const int64_t blobSize = blobFile_ ? blobFile_->GetSize() : 0;
  int64_t size = blobSize;
  CheckedWrite(&size, 8, stream, QuandraErr::TempTableSaveBlobSize);
  if (blobSize > 0) {
    blobFile_->SetPosition(0);
    // The whole BLOB file is copied from its start, so stored BLOB positions stay valid after
    // reload.
    stream.CopyFrom(*blobFile_, blobSize);
  }
}

void TQuandraTemporaryTableData::LoadFromStream(TQuandraCursor* cursor, classlib::TStream& stream) {
  TableLock lock(*this);
  // Its columns and rows come from outside now: not to be used again.
  keptTables_.reset();
  DefinitionChange change(*this);
  {
    // Static generator and mutex shared across all tables; the mutex guards each draw.
    static std::mutex drawLock;
    static std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<int32_t> below(0, 2147483646);
    std::string name;
    do {
      std::lock_guard<std::mutex> guard(drawLock);
      name = "TEMPORARY_TABLE_" + std::to_string(below(draw));
    } while (database_ && TableByName(name) != nullptr);
    name_ = std::move(name);
    if (cursor) cursor->TableName = name_;
  }
  // All old managers and the BLOB file are dropped before the stream's definitions are read.
  indexManager_.reset();
  recordManager_.reset();
  blobFile_.reset();
  sequenceManager_ = std::make_unique<TQuandraBaseSequenceManager>(database_);
  auto fields = std::make_unique<TQuandraBaseFieldManager>(*this, sequenceManager_.get());
  fields->LoadFromStream(stream);
  // The record layout comes from the stream: buffers of its size are made before
  // any row is read, so it meets the same limits as a table stream's.
  const int64_t recordSize = std::max(fields->FieldDefs().DataLayoutSize(), fields->FieldDefs().MemoryLayoutSize());
  if (recordSize > std::min(QuandraTableStreamSlotLimit(), QuandraTableStreamRecordLimit()))
    QuandraRaiseFmt(QuandraErr::TempTableLoadRecordTooLarge, QuandraMsg::SInvalidRecordSize,
                    {static_cast<int32_t>(std::min<int64_t>(recordSize, INT32_MAX))});
  for (int32_t i = 0; i < fields->FieldDefs().GetCount(); ++i) {
    const TQuandraFieldDef& def = fields->FieldDefs().GetItem(i);
    // A BLOB column needs a positive block size, or its values could not be read later.
    if (IsBLOBDataType(def.DataType()) && def.BlobBlockSize() <= 0)
      QuandraRaiseFmt(QuandraErr::TempTableLoadBlobBlockSizeZero, QuandraMsg::SBlobBlockSizeZeroField, {def.Name()});
  }
  fieldManager_ = std::move(fields);
  // BLOB columns are found from the loaded fields; hasBlobs_ later decides whether a BLOB file is
  // made.
  RecomputeBlobColumns();
  MakeSequences();
  constraintManager_ = std::make_unique<TQuandraBaseConstraintManager>(*this);
  indexManager_ = std::make_unique<TQuandraBaseIndexManager>(*this);
  indexManager_->LoadFromStream(stream);
  CreateRecordManager(-1);
  recordManager_->LoadFromStream(stream);
  // Rows from the stream must have the size of the loaded layout, or the fields would be read at
  // wrong offsets.
  if (recordManager_->RecordSize() != RecordSize())
    QuandraRaiseFmt(QuandraErr::TempTableLoadRecordSizeMismatch, QuandraMsg::SInvalidRecordSize,
                    {recordManager_->RecordSize()});
  int64_t blobSize = 0;
  CheckedRead(&blobSize, 8, stream, QuandraErr::TempTableLoadBadBlobSize);
  // Untrusted: the size must fit what is left of the stream.
  if (blobSize < 0 || blobSize > stream.GetSize() - stream.Position())
    QuandraRaiseFmt(QuandraErr::TempTableLoadBadBlobSize, QuandraMsg::SCannotReadStream,
                    {stream.Position(), stream.GetSize(), int64_t(8), int64_t(0)});
  if (hasBlobs_) {
    blobFile_ = MakeTempFileStream();
    if (blobSize > 0) blobFile_->CopyFrom(stream, blobSize);
  } else if (blobSize > 0) {
    stream.Seek(blobSize, classlib::TSeekOrigin::soCurrent);
  }
}

// ---------------------------------------------------------------------------
// BLOB values: a 20-byte record then the value's stored bytes, appended to
// the table's BLOB file; the record's BLOB slot holds the record's position.

void TQuandraTemporaryTableData::CheckBlobColumn(int32_t fieldNo) const {
  const TQuandraFieldDefs& defs = FieldDefs();
  // The field number must be in range and the column needs a non-zero block size.
  if (fieldNo < 0 || fieldNo >= defs.GetCount())
    QuandraRaiseFmt(QuandraErr::TempTableBlobBadFieldNumber, QuandraMsg::SInvalidFieldNumber,
                    {fieldNo, defs.GetCount()});
  if (defs.GetItem(fieldNo).BlobBlockSize() == 0)
    QuandraRaise(QuandraErr::TempTableBlobBlockSizeZero, QuandraMsg::SStreamBlockSizeZero);
}

std::unique_ptr<TQuandraLocalBLOBStream> TQuandraTemporaryTableData::OpenBLOB(TQuandraCursor* cursor,
                                                                              TQuandraBlobOpenMode mode,
                                                                              int32_t fieldNo) {
  TableLock lock(*this);
  if (!blobFile_) QuandraRaise(QuandraErr::TempTableOpenBlobNoFile, QuandraMsg::SNilPointer);
  CheckBlobColumn(fieldNo);
  const TQuandraFieldDef& def = FieldDefs().GetItem(fieldNo);
  auto stream = std::make_unique<TQuandraLocalBLOBStream>(fieldNo, mode, cursor);
  TQuandraTemporaryStream& backing = stream->Backing();
  BlobDescriptor descriptor;
  descriptor.BlockSize = def.BlobBlockSize();
  descriptor.Algorithm = static_cast<uint8_t>(def.CompressionAlgorithm());
  descriptor.Mode = def.CompressionMode();
  const uint8_t* buffer = cursor ? cursor->RecordBuffer : nullptr;
  // Write mode, a missing buffer or a null field each start empty data; only an existing value is
  // read from the file.
  if (mode == TQuandraBlobOpenMode::Write || !buffer || IsRecordFieldNull(buffer, fieldNo)) {
    stream->OpenData(true, descriptor);
  } else {
    TQuandraFileStream& file = *blobFile_;
    // The field's 8-byte little-endian slot holds the position of the value's 20-byte record in
    // the BLOB file.
    const int64_t position = static_cast<int64_t>(GetLE(buffer + def.DataOffset(), 8));
    const int64_t fileSize = file.GetSize();
    // A position outside the file is refused before any seek.
    if (position < 0 || position > fileSize - kBlobRecordSize)
      QuandraRaiseFmt(QuandraErr::TempTableOpenBlobBadPosition, QuandraMsg::SCannotSetPosition,
                      {position, file.Position(), fileSize});
    CheckedSetPosition(file, QuandraErr::TempTableOpenBlobBadPosition, position);
    uint8_t head[kBlobRecordSize];
    CheckedRead(head, kBlobRecordSize, file, QuandraErr::TempTableOpenBlobBadRecord);
    // The record holds a 4-byte block count, an 8-byte uncompressed size and an 8-byte stored
    // length, in that order.
    const int64_t stored = static_cast<int64_t>(GetLE(head + 12, 8));
    // The stored bytes must fit between the end of the record and the end of the file.
    if (stored < 0 || stored > fileSize - position - kBlobRecordSize)
      QuandraRaiseFmt(QuandraErr::TempTableOpenBlobBadRecord, QuandraMsg::SCannotReadStream,
                      {position + kBlobRecordSize, fileSize, def.BlobBlockSize(), int64_t(0)});
    // The stored bytes are copied into the stream's own backing, which is rewound, so the data
    // starts at position 0.
    if (stored > 0) backing.CopyFrom(file, stored);
    backing.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
    descriptor.BlockCount = static_cast<int32_t>(GetLE(head, 4));
    descriptor.UncompressedSize = static_cast<int64_t>(GetLE(head + 4, 8));
    descriptor.StartPosition = 0;
    stream->OpenData(false, descriptor);
  }
  // A freshly opened stream counts as unmodified, so closing it without writes changes nothing.
  stream->Data().SetModified(false);
  stream->SetModified(false);
  return stream;
}

void TQuandraTemporaryTableData::CloseBLOB(TQuandraCursor* cursor, int32_t fieldNo, TQuandraLocalBLOBStream& stream) {
  TableLock lock(*this);
  if (!blobFile_) QuandraRaise(QuandraErr::TempTableCloseBlobNoFile, QuandraMsg::SNilPointer);
  // An unmodified stream leaves both the file and the record as they are.
  if (!stream.Modified()) return;
  uint8_t* buffer = cursor ? cursor->RecordBuffer : nullptr;
  if (!buffer) QuandraRaise(QuandraErr::TempTableCloseBlobNoBuffer, QuandraMsg::SNilPointer);
  CheckBlobColumn(fieldNo);
  const int32_t offset = FieldDefs().GetItem(fieldNo).DataOffset();
  // An empty value writes nothing to the file: the slot is zeroed and the field marked null.
  if (stream.GetSize() == 0) {
    PutLE(buffer + offset, 0, 8);
    SetRecordFieldNull(buffer, fieldNo, true);
    stream.SetModified(false);
    return;
  }
  TQuandraFileStream& file = *blobFile_;
  TQuandraTemporaryStream& backing = stream.Backing();
  const int64_t stored = backing.GetSize();
  // Values are only appended at the end; an older value's bytes stay in the file when the slot is
  // rewritten.
  const int64_t position = file.GetSize();
  CheckedSetPosition(file, QuandraErr::TempTableCloseBlobSeekEnd, position);
  const BlobDescriptor& descriptor = stream.Data().Descriptor();
  uint8_t head[kBlobRecordSize];
  PutLE(head, static_cast<uint64_t>(descriptor.BlockCount), 4);
  PutLE(head + 4, static_cast<uint64_t>(descriptor.UncompressedSize), 8);
  PutLE(head + 12, static_cast<uint64_t>(stored), 8);
  try {
    CheckedWrite(head, kBlobRecordSize, file, QuandraErr::TempTableCloseBlobWriteRecord);
    if (stored > 0) {
      backing.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
      file.CopyFrom(backing, stored);
    }
  } catch (...) {
    // A partly written value is cut off so the next one starts clean.
    try {
      file.SetSize(position);
    } catch (...) {
    }
    throw;
  }
  // The slot and null flag change only after the whole value is written, so a failed write leaves
  // the record pointing at its old value.
  PutLE(buffer + offset, static_cast<uint64_t>(position), 8);
  SetRecordFieldNull(buffer, fieldNo, false);
  stream.SetModified(false);
}

// ---------------------------------------------------------------------------
// Tables kept for later results

bool TQuandraTemporaryTableData::EmptyForReuse() noexcept {
  TQuandraTemporaryRecordManager* rows = TemporaryRecords();
  // Only an unshared, idle table linked to a live kept list qualifies. It must have plain rows and
  // no BLOBs, pages, indexes, cursors, users, auto-increment fields or constraints.
  if (!rows || !Unshared() || keptTables_.expired() || !fieldManager_ || hasBlobs_ || blobFile_ || pageManager_ ||
      HasIndexes() || !cursors_.empty() || useCount_ != 0 || FieldDefs().HasAutoIncFields() ||
      (constraintManager_ && constraintManager_->Definitions().GetCount() > 0))
    return false;
  try {
    // Any failure while clearing makes the table unfit for reuse rather than throwing.
    rows->ClearKeepingFirstBlock();
  } catch (...) {
    return false;
  }
  // Per-use state is reset so the next result starts from zero.
  FetchContext = 0;
  CurrentSessionID = 0;
  workingRecordCount_ = 0;
  return true;
}

TQuandraKeptTables::~TQuandraKeptTables() = default;

std::unique_ptr<TQuandraTemporaryTableData> TQuandraKeptTables::Take(
    const std::function<bool(const TQuandraFieldDefs&)>& matches, int64_t memoryLimitRows, int32_t memoryPageLimit) {
  std::lock_guard<std::mutex> guard(lock_);
  // The list is scanned from its newest entry back to its oldest, and the first table that matches
  // is removed and returned.
  for (size_t i = tables_.size(); i-- > 0;) {
    const TQuandraTemporaryTableData& table = *tables_[i];
    if (table.memoryLimitRows_ != memoryLimitRows || table.memoryPageLimit_ != memoryPageLimit ||
        !matches(table.FieldDefs()))
      continue;
    std::unique_ptr<TQuandraTemporaryTableData> taken = std::move(tables_[i]);
    tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(i));
    return taken;
  }
  return nullptr;
}

void TQuandraKeptTables::Keep(std::unique_ptr<TQuandraTemporaryTableData> table) noexcept {
  // Only a table that could be emptied for reuse is kept; any other table is freed here.
  if (!table || !table->EmptyForReuse()) return;
  // Freed outside the lock.
  std::unique_ptr<TQuandraTemporaryTableData> dropped;
  try {
    std::lock_guard<std::mutex> guard(lock_);
    // At kLimit the oldest kept table makes room for the new one.
    if (tables_.size() >= kLimit) {
      dropped = std::move(tables_.front());
      tables_.erase(tables_.begin());
    }
    // Errors are swallowed to keep noexcept; if the push fails, the table is simply freed.
    tables_.push_back(std::move(table));
  } catch (...) {
  }
}

size_t TQuandraKeptTables::Count() {
  std::lock_guard<std::mutex> guard(lock_);
  return tables_.size();
}

// ---------------------------------------------------------------------------
// The database

TQuandraTemporaryDatabaseData::~TQuandraTemporaryDatabaseData() = default;

TQuandraTableData* TQuandraTemporaryDatabaseData::CreateTableData(TQuandraCursor* cursor) {
  // The cursor supplies the new table's name, so a null cursor is refused.
  if (!cursor) QuandraRaise(QuandraErr::DatabaseTemporaryCreateTableNoCursor, QuandraMsg::SNilPointer);
  return AdoptTableData(std::make_unique<TQuandraTemporaryTableData>(this, cursor->TableName, TableMemoryLimitRows,
                                                                     TableMemoryPageLimit));
}

std::unique_ptr<TQuandraTemporaryTableData> TQuandraTemporaryDatabaseData::MakePrivateTable(std::string name) {
  auto table = std::make_unique<TQuandraTemporaryTableData>(this, std::move(name), TableMemoryLimitRows,
                                                            TableMemoryPageLimit);
  // A private table is unshared and linked to the kept list; both are needed before EmptyForReuse
  // will accept it.
  table->SetUnshared();
  table->keptTables_ = kept_;
  return table;
}

std::unique_ptr<TQuandraTemporaryTableData> TQuandraTemporaryDatabaseData::TakeKeptTable(
    const std::function<bool(const TQuandraFieldDefs&)>& matches, std::string_view name) {
  // Only tables made with this database's current memory limits can be taken back.
  std::unique_ptr<TQuandraTemporaryTableData> table = kept_->Take(matches, TableMemoryLimitRows, TableMemoryPageLimit);
  // Result names are alike in length: the old name's room takes the new one.
  if (table) table->name_.assign(name);
  return table;
}
