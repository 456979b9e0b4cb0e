// The table data of the "MEMORY" database: its records, indexes and
// definitions operations.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraRecordBuffer.h"

namespace {

using TableLock = TQuandraScopedLock<TQuandraTableData>;

// The cursor's position when taken, for Restore (kept here rather than in a
// position block: every insert takes one).
class SavedCursor {
 public:
  // Captures the record ID and the BOF/EOF flags; destruction does nothing, so callers call
  // Restore where they need it.
  explicit SavedCursor(TQuandraCursor* cursor)
      : cursor_(cursor), id_(cursor->CurrentRecordID), bof_(cursor->BOF), eof_(cursor->EOF_) {}
  SavedCursor(const SavedCursor&) = delete;
  SavedCursor& operator=(const SavedCursor&) = delete;
  // Puts back exactly the three captured fields. The record buffer is not touched, so callers
  // re-read the row when the buffer must match.
  void Restore() {
    cursor_->BOF = bof_;
    cursor_->EOF_ = eof_;
    cursor_->CurrentRecordID = id_;
  }

 private:
  TQuandraCursor* cursor_;
  RecordID id_;
  bool bof_;
  bool eof_;
};

// The index roots before a change, for UndoIndexChanges; without an
// allocation for the few indexes a table usually has.
class SavedRoots {
 public:
  // Up to kInline (8) roots go into the inline array; a table with 12 indexes sizes more_ to 12
  // instead. The count is fixed here, so Roots matches the definitions as they were when taken.
  explicit SavedRoots(const TQuandraIndexDefs& defs) : count_(defs.GetCount()) {
    if (count_ > kInline) more_.resize(static_cast<size_t>(count_));
    int32_t* out = count_ > kInline ? more_.data() : inline_.data();
    for (int32_t i = 0; i < count_; ++i) out[i] = defs.GetItem(i).RootPage();
  }
  std::span<const int32_t> Roots() const {
    return {count_ > kInline ? more_.data() : inline_.data(), static_cast<size_t>(count_)};
  }

 private:
  static constexpr int32_t kInline = 8;
  int32_t count_;
  std::array<int32_t, kInline> inline_{};
  std::vector<int32_t> more_;
};

// A copy of a record buffer, kept on the stack for the usual record sizes.
class RowCopy {
 public:
  // Records of up to 512 bytes are copied into the inline array; a 600-byte record uses the vector
  // instead. Both Data overloads pick storage by the same test, so the constructor and CopyTo use
  // the same bytes.
  RowCopy(const uint8_t* row, int32_t size) : size_(static_cast<size_t>(size)) {
    if (size_ > inline_.size()) more_.resize(size_);
    std::memcpy(Data(), row, size_);
  }
  void CopyTo(uint8_t* row) const { std::memcpy(row, Data(), size_); }

 private:
  uint8_t* Data() { return size_ > inline_.size() ? more_.data() : inline_.data(); }
  const uint8_t* Data() const { return size_ > inline_.size() ? more_.data() : inline_.data(); }
  size_t size_;
  std::array<uint8_t, 512> inline_;
  std::vector<uint8_t> more_;
};

// Checks a new table's definitions before anything is built. It needs at least one field, every
// field and index named, and every index with a column. No two fields, indexes or named
// constraints may match under QuandraSameName, and there may be at most one primary index. The
// first fault found raises.
void CheckNewTableDefs(const std::string& table, const TQuandraFieldDefs& fields, const TQuandraIndexDefs& indexes,
                       const TQuandraConstraintDefs& constraints) {
  if (fields.GetCount() == 0) QuandraRaiseFmt(QuandraErr::MemTableCreateNoFields, QuandraMsg::SCreateNoFields, {table});
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const std::string& name = fields.GetItem(i).Name();
    if (name.empty()) QuandraRaiseFmt(QuandraErr::MemTableCreateUnnamedField, QuandraMsg::SCreateUnnamedField, {table});
    for (int32_t j = 0; j < i; ++j)
      if (QuandraSameName(fields.GetItem(j).Name(), name))
        QuandraRaiseFmt(QuandraErr::MemTableCreateDuplicateField, QuandraMsg::SCreateDuplicateField,
                        {table, QuandraNameKey(name)});
  }
  // Counted as indexes are met, so the error comes at the second primary index.
  int32_t primaries = 0;
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TQuandraIndexDef& index = indexes.GetItem(i);
    if (index.Name().empty())
      QuandraRaiseFmt(QuandraErr::MemTableCreateUnnamedIndex, QuandraMsg::SCreateUnnamedIndex, {table});
    if (index.GetColumnCount() == 0)
      QuandraRaiseFmt(QuandraErr::MemTableCreateIndexNoFields, QuandraMsg::SCreateIndexNoFields, {table, index.Name()});
    for (int32_t j = 0; j < i; ++j)
      if (QuandraSameName(indexes.GetItem(j).Name(), index.Name()))
        QuandraRaiseFmt(QuandraErr::MemTableCreateDuplicateIndex, QuandraMsg::SCreateDuplicateIndex,
                        {table, index.Name()});
    if (index.Primary() && ++primaries > 1)
      QuandraRaiseFmt(QuandraErr::MemTableCreateMultiplePrimary, QuandraMsg::SCreateMultiplePrimary, {table});
  }
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const std::string& name = constraints.GetItem(i).Name();
    // Unnamed constraints may repeat; only named ones must be distinct.
    if (name.empty()) continue;
    for (int32_t j = 0; j < i; ++j)
      if (QuandraSameName(constraints.GetItem(j).Name(), name))
        QuandraRaiseFmt(QuandraErr::MemTableCreateDuplicateConstraint, QuandraMsg::SCreateDuplicateConstraint,
                        {table, name});
  }
}

}  // namespace

TQuandraMemoryTableData::TQuandraMemoryTableData(TQuandraDatabaseData* database, std::string name, int32_t allocBy)
    : TQuandraTableData(database, std::move(name)),
      allocBy_(allocBy),
      pageManager_(std::make_unique<TQuandraMemoryPageManager>()) {
  // Record IDs of this table carry the slot in PageNo, with PageItemNo kept at 0 (see InsertRecord
  // and RowNumberToRecordID).
  compareByPageNo_ = true;
  compareAsInt48_ = false;
}

TQuandraMemoryTableData::~TQuandraMemoryTableData() {
  // The index objects and records go before the pages they live in.
  indexManager_.reset();
  recordManager_.reset();
  blobs_.FreeAll();
  sequenceManager_.reset();
  // A page commit can throw; the destructor swallows that so the page manager is still released.
  try {
    pageManager_->CommitSessionPages(QuandraAllSessions);
  } catch (...) {
  }
  pageManager_.reset();
}

TQuandraMemoryRecordManager& TQuandraMemoryTableData::Records() const {
  return static_cast<TQuandraMemoryRecordManager&>(*recordManager_);
}

// The argument is unused. The old manager is released before the new one is sized from the current
// RecordSize, so the field definitions must already be set.
void TQuandraMemoryTableData::CreateRecordManager(int32_t) {
  recordManager_.reset();
  recordManager_ = std::make_unique<TQuandraMemoryRecordManager>(this, allocBy_, RecordSize());
}

void TQuandraMemoryTableData::CreateTable(TQuandraCursor* cursor, const TQuandraFieldDefs& fieldDefs,
                                          const TQuandraConstraintDefs& constraintDefs,
                                          const TQuandraIndexDefs& indexDefs) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  // Checked before the name or any state changes, with its own error code, ahead of the fuller
  // CheckNewTableDefs.
  if (fieldDefs.GetCount() == 0)
    QuandraRaise(QuandraErr::MemTableCreateTableNoFieldDefs, QuandraMsg::SNoFieldsSpecified);
  // A cursor's table name becomes the table's name before the checks, so their errors name it.
  if (cursor) name_ = cursor->TableName;
  CheckNewTableDefs(name_, fieldDefs, indexDefs, constraintDefs);
  // The steps run in a fixed order. The sequence manager exists before MakeSequences uses it, and
  // the definitions are set before sequences and foreign keys are built from them. The record
  // manager comes after the definitions so that RecordSize reflects them.
  sequenceManager_ = std::make_unique<TQuandraBaseSequenceManager>(database_);
  SetFieldDefs(fieldDefs);
  SetIndexDefs(indexDefs);
  SetConstraintDefs(constraintDefs);
  MakeSequences();
  if (constraintManager_->Definitions().HasForeignKeys()) LinkForeignKeys(cursor);
  CreateRecordManager(-1);
  SetCursorRecordLayout(cursor);
}

void TQuandraMemoryTableData::DeleteTable(TQuandraBaseSession* session, bool cascade, bool force) {
  // Runs the base deletion first, then drops this table's indexes and frees their storage.
  TQuandraTableData::DeleteTable(session, cascade, force);
  DropIndexesAndFree(session, force);
}

void TQuandraMemoryTableData::ClearRecords() {
  if (!recordManager_) return;
  // BLOB handles live inside the rows, so they must be gathered before the records are cleared.
  // The memory record manager is walked slot by slot; any other manager goes through ForEachRow
  // across all sessions. NULL BLOB columns hold no handle and are skipped.
  if (hasBlobs_ && recordManager_->GetRecordCount() > 0) {
    // The handles first, read straight from the slots; the registry then
    // frees the blocks in that order.
    std::vector<uint32_t> handles;
    auto collect = [&](const uint8_t* row) {
      for (const TQuandraBlobColumn& column : blobColumns_)
        if (!IsRecordFieldNull(row, column.FieldNo)) handles.push_back(BlobHandle(row, column.Offset));
    };
    if (auto* memory = dynamic_cast<TQuandraMemoryRecordManager*>(recordManager_.get())) {
      // The reserve counts every BLOB column of every row: 100 rows with 2 BLOB columns reserve
      // 200 handles.
      handles.reserve(size_t(memory->GetRecordCount()) * blobColumns_.size());
      memory->ForEachLiveSlot(collect);
    } else {
      ForEachRow(QuandraAllSessions, [&](const uint8_t* row, const RecordID&) { collect(row); });
    }
    blobs_.FreeMany(handles);
  }
  // Records are cleared for all sessions and the freed pages committed for all, since this empties
  // the table for everyone.
  recordManager_->Clear(QuandraAllSessions);
  CommitPages(QuandraAllSessions);
}

void TQuandraMemoryTableData::EmptyTable(TQuandraCursor* cursor) {
  TableLock lock(*this);
  // Emptying skips row-by-row deletes, so a table whose foreign keys carry delete actions refuses
  // to be emptied rather than bypass those actions.
  if (constraintManager_ && constraintManager_->Definitions().HasDeleteActions())
    QuandraRaiseFmt(QuandraErr::MemTableEmptyTableHasDeleteActions, QuandraMsg::SEmptyTableFKActions, {name_});
  TQuandraTableData::EmptyTable(cursor);
  ClearRecords();
  // Without a cursor there is no session to commit for; ClearRecords has already committed for all
  // sessions.
  if (cursor) CommitPages(SessionOf(cursor));
}

void TQuandraMemoryTableData::RenameTable(TQuandraCursor* cursor, const std::string& newName) {
  TableLock lock(*this);
  TQuandraTableData* other = TableByName(newName);
  // Renaming to the table's own name is allowed; only another table already holding newName blocks
  // it.
  if (other && other != this)
    QuandraRaiseFmt(QuandraErr::MemTableRenameTableExists, QuandraMsg::SRenameTableExists, {name_, newName});
  TQuandraTableData::RenameTable(cursor, newName);
}

void TQuandraMemoryTableData::AddCursor(TQuandraCursor* cursor) {
  TableLock lock(*this);
  // A cursor naming the table updates the stored name before registration; an empty name leaves it
  // as it was.
  if (cursor && !cursor->TableName.empty()) name_ = cursor->TableName;
  TQuandraTableData::AddCursor(cursor);
}

void TQuandraMemoryTableData::AddIndex(const TQuandraIndexDef& def, TQuandraCursor* cursor) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  TQuandraTableData::AddIndex(def, cursor);
  // A unique index added now guards later rows as one declared with the
  // table does.
  if (!def.Temporary() && constraintManager_ && (def.Unique() || def.Primary())) {
    const TQuandraIndexDef* added = IndexDefs().FindIndexDef(def.Name());
    if (added) {
      // If the constraint cannot be added, the new index is deleted again and the original error
      // rethrown. A failure of that cleanup is swallowed so it cannot replace the first error.
      try {
        constraintManager_->AddIndexConstraint(*added);
      } catch (...) {
        try {
          TQuandraTableData::DeleteIndex(added->ObjectID(), cursor);
        } catch (...) {
        }
        throw;
      }
    }
  }
  // Commits the session's page copies made while the index was built.
  CommitPages(SessionOf(cursor));
}

int64_t TQuandraMemoryTableData::GetRecordIDBound() {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::MemTableCountNoRecordManager);
  // Returns one past the highest slot in use, not the record count. With highest slot 41 the bound
  // is 42, even if lower slots are free.
  return int64_t(Records().HighestSlot()) + 1;
}

void TQuandraMemoryTableData::RowNumberToRecordID(RecordID& id, int64_t rowNumber) {
  // The row number becomes the slot directly; the cast keeps only its low 32 bits.
  id.PageNo = static_cast<int32_t>(rowNumber);
  id.PageItemNo = 0;
}

int TQuandraMemoryTableData::CompareRecordIDs(const RecordID& a, const RecordID& b) {
  // Only PageNo is compared, since it holds the whole slot number here.
  return a.PageNo == b.PageNo ? 0 : a.PageNo > b.PageNo ? 1 : -1;
}

int64_t TQuandraMemoryTableData::GetTotalRecordCount() {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::MemTableCountNoRecordManager);
  return recordManager_->GetRecordCount();
}

void TQuandraMemoryTableData::SetRowNumber(TQuandraCursor* cursor, int64_t rowNumber) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::MemTableSetRowNumberNoRecordManager);
  // Row numbers start at 1 here, while RowToRecordID takes a 0-based row, so row 1 is looked up as
  // 0. A result of -1 means there is no such row and leaves the cursor where it was.
  const int32_t slot = Records().RowToRecordID(rowNumber - 1);
  if (slot != -1) cursor->CurrentRecordID = RecordID{slot, 0};
}

int64_t TQuandraMemoryTableData::GetRowNumber(TQuandraCursor* cursor) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::MemTableGetRowNumberNoRecordManager);
  // The inverse mapping, from the cursor's slot back to a row.
  return Records().RecordIDToRow(cursor->CurrentRecordID.PageNo);
}

int64_t TQuandraMemoryTableData::GetLastAutoIncValue(int32_t fieldNo, TQuandraBaseSession* session) {
  TableLock lock(*this);
  const TQuandraFieldDefs& defs = FieldDefs();
  // A field number out of range, or a table without a sequence manager, gives the same error
  // before FieldDefs is indexed.
  if (fieldNo < 0 || fieldNo >= defs.GetCount() || !sequenceManager_)
    QuandraRaiseFmt(QuandraErr::MemTableGetLastAutoIncBadField, QuandraMsg::SCursorFieldNoNotFound, {fieldNo});
  // Returns the session's last value for the column's sequence, which LastValue looks up by
  // session.
  return sequenceManager_->LastValue(session, defs.GetItem(fieldNo).SequenceID());
}

void TQuandraMemoryTableData::SetLastAutoIncValue(int32_t fieldNo, TQuandraBaseSession*, int64_t value) {
  TableLock lock(*this);
  const TQuandraFieldDefs& defs = FieldDefs();
  if (fieldNo < 0 || fieldNo >= defs.GetCount() || !sequenceManager_)
    QuandraRaiseFmt(QuandraErr::MemTableSetLastAutoIncBadField, QuandraMsg::SCursorFieldNoNotFound, {fieldNo});
  // Sets the sequence's current value itself, shared by every session; the session argument is not
  // used.
  sequenceManager_->GetSequence(defs.GetItem(fieldNo).SequenceID()).SetCurrentValue(value);
}

void TQuandraMemoryTableData::IncUseCount(int32_t sessionID) {
  TableLock lock(*this);
  // The base use count changes under the table lock.
  TQuandraTableData::IncUseCount(sessionID);
}

void TQuandraMemoryTableData::DecUseCount(int32_t sessionID) {
  TableLock lock(*this);
  TQuandraTableData::DecUseCount(sessionID);
}

// ---------------------------------------------------------------------------
// Records

bool TQuandraMemoryTableData::InsertRecord(TQuandraCursor* cursor) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::MemTableInsertRecordNoRecordManager);
  // A null cursor or record buffer raises before anything changes.
  uint8_t* buffer = cursor ? cursor->RecordBuffer : nullptr;
  if (!buffer) QuandraRaise(QuandraErr::MemTableInsertRecordNoBuffer, QuandraMsg::SNilPointer);
  const int32_t sessionID = SessionOf(cursor);
  // The values written during the edit become stored ones; a failed insert
  // gives them back to the edit, whose cancel frees them.
  const RowCopy before(buffer, RecordSize());
  // Marks the buffer's BLOB columns as stored before the row is written; before keeps the prior
  // markers for a failed insert.
  ResetBlobMarkers(buffer, kBlobStoredMarker);
  SavedCursor saved(cursor);
  RecordID id;
  bool stored = false;
  // A cursor with ReinstateAt asks to put the row back at that ID. If that is refused, a normal
  // insert follows.
  if (cursor->ReinstateAt) {
    id = *cursor->ReinstateAt;
    stored = recordManager_->ReinstateRecord(buffer, id);
  }
  // A refused insert returns false with the buffer restored, leaving nothing to undo.
  if (!stored && !recordManager_->InsertRecord(buffer, id, -1)) {
    before.CopyTo(buffer);
    return false;
  }
  id.PageItemNo = 0;
  if (HasIndexes()) {
    // The roots are saved before index insertion so a failure can roll every index back to them.
    const SavedRoots roots(IndexDefs());
    try {
      InsertIntoIndexes(sessionID, buffer, id);
    } catch (...) {
      // The entries already added go with the session's page copies.
      UndoIndexChanges(sessionID, roots.Roots());
      RecordID gone = id;
      // The record is removed too, so a failed insert leaves neither index entries nor the row.
      recordManager_->DeleteRecord(gone, -1);
      before.CopyTo(buffer);
      throw;
    }
    CommitPages(sessionID);
  }
  cursor->CurrentRecordID = id;
  cursor->BOF = cursor->EOF_ = false;
  // With an active record set, a row that passes the cursor's filter joins the set. Otherwise the
  // cursor goes back to its earlier position and, if it is on a record, re-reads it so the buffer
  // no longer shows the row it cannot see.
  if (cursor->RecordBitmap && cursor->RecordBitmap->Active()) {
    if (RecordSatisfiesCursor(cursor, buffer)) {
      InsertIntoSet(cursor, id);
    } else {
      saved.Restore();
      if (!cursor->BOF && !cursor->EOF_) ReadRecord(cursor->CurrentRecordID, buffer);
    }
  }
  return true;
}

bool TQuandraMemoryTableData::DeleteRecord(TQuandraCursor* cursor) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::MemTableDeleteRecordNoRecordManager);
  const int32_t sessionID = SessionOf(cursor);
  const RecordID id = cursor->CurrentRecordID;
  // The stored row is read first: referential actions need its values, and its BLOBs are freed
  // from this copy once the row is gone. A row that cannot be read returns false with nothing
  // changed.
  std::vector<uint8_t> stored(static_cast<size_t>(RecordSize()));
  if (!ReadRecord(id, stored.data())) return false;
  if (constraintManager_ && constraintManager_->Definitions().HasDeleteActions()) {
    // With deferral the origin is queued on the cursor; otherwise the referencing rows are handled
    // before this row is deleted.
    if (cursor->DeferReferentialActions)
      cursor->DeferredOrigins.push_back({id, stored, {}});
    else
      ApplyReferencingActions(cursor, false, {TQuandraCascadeOrigin{id, stored, {}}});
  }
  // The follower: the next record of the cursor's view, else the prior one.
  RecordID follower = id;
  bool hasFollower = false;
  {
    SavedCursor saved(cursor);
    // Moving the cursor loads records into its buffer, so a scratch buffer stands in for the
    // caller's. Its size is the cursor's record size if larger, else the table's plus 7: cursor
    // 100 and table 120 give 127.
    std::vector<uint8_t> scratch(
        static_cast<size_t>(cursor->RecordSize > RecordSize() ? cursor->RecordSize : RecordSize() + 7));
    uint8_t* own = cursor->RecordBuffer;
    cursor->RecordBuffer = scratch.data();
    try {
      // Next is tried first. If there is none, the cursor is put back and Prior is tried, so
      // deleting the last row of the view lands on the row before it.
      if (MoveCursor(cursor, TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
        follower = cursor->CurrentRecordID;
        hasFollower = true;
      } else {
        saved.Restore();
        if (MoveCursor(cursor, TQuandraGetRecordMode::Prior) == TQuandraGetRecordResult::OK) {
          follower = cursor->CurrentRecordID;
          hasFollower = true;
        }
      }
    } catch (...) {
      // The caller's buffer and position are put back on both the throwing and the normal path;
      // only follower keeps the result of the move.
      cursor->RecordBuffer = own;
      saved.Restore();
      throw;
    }
    cursor->RecordBuffer = own;
    saved.Restore();
  }
  if (HasIndexes()) {
    // Index entries go before the record; if the record delete is refused, the entries are rolled
    // back and false returned.
    const std::vector<int32_t> roots = IndexRoots();
    auto undo = [&] { UndoIndexChanges(sessionID, roots); };
    try {
      DeleteFromIndexes(sessionID, id);
    } catch (...) {
      undo();
      throw;
    }
    RecordID gone = id;
    if (!recordManager_->DeleteRecord(gone, sessionID)) {
      undo();
      return false;
    }
    CommitPages(sessionID);
  } else {
    RecordID gone = id;
    if (!recordManager_->DeleteRecord(gone, sessionID)) return false;
  }
  // The row is gone: now its BLOB values.
  FreeRecordBlobs(stored.data());
  // PositionOf gives 0 for a row that is not in the set.
  if (cursor->RecordBitmap && cursor->RecordBitmap->Active() && cursor->RecordBitmap->PositionOf(id) > 0)
    cursor->RecordBitmap->Remove(id);
  // The cursor moves to the follower only while its view still has rows; otherwise it goes to the
  // start.
  if (GetCursorRecordCount(cursor) > 0 && hasFollower) {
    cursor->CurrentRecordID = follower;
    cursor->BOF = cursor->EOF_ = false;
  } else {
    cursor->SetToBegin();
  }
  return true;
}

bool TQuandraMemoryTableData::UpdateRecord(TQuandraCursor* cursor) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::MemTableUpdateRecordNoRecordManager);
  uint8_t* buffer = cursor ? cursor->RecordBuffer : nullptr;
  if (!buffer) QuandraRaise(QuandraErr::MemTableUpdateRecordNoBuffer, QuandraMsg::SNilPointer);
  const int32_t sessionID = SessionOf(cursor);
  const RecordID id = cursor->CurrentRecordID;
  // The stored row is the old image. It feeds the referential actions and lets the indexes drop
  // the old keys.
  std::vector<uint8_t> stored(static_cast<size_t>(RecordSize()));
  if (!ReadRecord(id, stored.data())) return false;
  // Deferred actions queue both the old and the new image on the cursor; otherwise the actions run
  // now and may rewrite the buffer.
  if (constraintManager_ && constraintManager_->Definitions().HasUpdateActions() && cursor->DeferReferentialActions) {
    cursor->DeferredOrigins.push_back({id, stored, TQuandraRowImage(buffer, buffer + RecordSize())});
  } else if (constraintManager_ && constraintManager_->Definitions().HasUpdateActions()) {
    const std::vector<TQuandraRowImage> rows = ApplyReferencingActions(
        cursor, true, {TQuandraCascadeOrigin{id, stored, TQuandraRowImage(buffer, buffer + RecordSize())}});
    // A row referencing itself follows its own new key.
    if (!rows.empty() && rows.front().size() == static_cast<size_t>(RecordSize()))
      std::memcpy(buffer, rows.front().data(), rows.front().size());
  }
  // Taken even without indexes; undo is only called when indexes exist.
  const std::vector<int32_t> roots = IndexRoots();
  auto undo = [&] { UndoIndexChanges(sessionID, roots); };
  if (HasIndexes()) {
    try {
      UpdateInIndexes(sessionID, stored.data(), buffer, id);
    } catch (...) {
      undo();
      throw;
    }
  }
  // If the record cannot be stored, the index changes are rolled back and false returned.
  if (!StoreUpdatedRecord(buffer, id, sessionID)) {
    if (HasIndexes()) undo();
    return false;
  }
  if (HasIndexes()) CommitPages(sessionID);
  if (cursor->RecordBitmap && cursor->RecordBitmap->Active() && RecordSatisfiesCursor(cursor, buffer)) {
    TQuandraRecordBitmap& set = *cursor->RecordBitmap;
    // A row whose key in the cursor's index changed takes its new place.
    if (set.IndexOrdered() && cursor->IsIndexActive() && set.PositionOf(id) > 0) {
      TQuandraIndex& index = GetIndex(cursor->CurrentIndexID);
      if (index.CompareRecordKeys(stored.data(), buffer, index.Definition().GetColumnCount()) != 0) {
        set.Remove(id);
        InsertIntoSet(cursor, id);
      }
    }
  } else if (cursor->RecordBitmap && cursor->RecordBitmap->Active()) {
    TQuandraRecordBitmap& set = *cursor->RecordBitmap;
    const int32_t at = set.PositionOf(id);
    if (at > 0) {
      // The row left the cursor's view: the cursor goes on to the row that
      // followed it, or to the one before when it was the last.
      set.Remove(id);
      if (set.Count() == 0) {
        cursor->SetToBegin();
      } else {
        // Positions start at 1. Removing position 2 of 5 leaves ItemAt(2), the row that followed;
        // removing position 5 clamps to ItemAt(4), the row before.
        cursor->CurrentRecordID = set.ItemAt(std::min(at, set.Count()));
        cursor->BOF = cursor->EOF_ = false;
      }
    }
  }
  return true;
}

void TQuandraMemoryTableData::DeleteAllRecords(TQuandraCursor* cursor) {
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::MemTableDeleteAllRecordsNoRecordManager);
  if (!cursor) QuandraRaise(QuandraErr::MemTableDeleteAllRecordsNoCursor, QuandraMsg::SNilPointer);
  const int64_t total = recordManager_->GetRecordCount();
  const int64_t visible = GetCursorRecordCount(cursor);
  // A cursor that counts more rows than the table holds raises instead of deleting.
  if (visible > total)
    QuandraRaiseFmt(QuandraErr::MemTableDeleteAllRecordsCountMismatch, QuandraMsg::SInvalidRecordCount,
                    {visible, total});
  const bool actions = constraintManager_ && constraintManager_->Definitions().HasDeleteActions();
  // The fast path clears all records and indexes outright. It is taken only for an unconditioned
  // cursor on a table without delete actions; otherwise the base deletes row by row.
  if (!IsConditioned(cursor) && !actions) {
    const int32_t sessionID = SessionOf(cursor);
    ClearRecords();
    ClearAllIndexes(sessionID);
    if (HasIndexes()) CommitPages(sessionID);
    cursor->BOF = cursor->EOF_ = false;
    cursor->SetToBegin();
    return;
  }
  TQuandraTableData::DeleteAllRecords(cursor);
}

void TQuandraMemoryTableData::UpdateAllRecords(TQuandraCursor* cursor, const std::vector<std::string>& fieldNames,
                                               bool skipForeignKeys, int32_t lastIndex,
                                               const std::vector<const TQuandraVariant*>& values) {
  // Takes the table lock, then leaves the row-by-row work to the base.
  TableLock lock(*this);
  RequireRecordManager(QuandraErr::MemTableUpdateAllRecordsNoRecordManager);
  TQuandraTableData::UpdateAllRecords(cursor, fieldNames, skipForeignKeys, lastIndex, values);
}
