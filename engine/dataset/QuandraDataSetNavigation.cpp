// Moving over the rows: key buffers and ranges, record buffers and bookmarks,
// reading records and record numbers.
#include "engine/dataset/QuandraDataSet.h"

#include <algorithm>
#include <cstring>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraCursors.h"

using namespace classlib;

// ---- key buffers and ranges ----

void TQuandraDataSet::AllocKeyBuffers() {
  // Existing buffers are freed first. If an allocation fails part way, those already made are
  // freed so none leak.
  FreeKeyBuffers();
  try {
    // Each slot gets its own cursor key buffer, cleared before use.
    for (auto& key : keyBuffers_) {
      key = cursor_->AllocKeyBuffer();
      InitKeyBuffer(key);
    }
  } catch (...) {
    FreeKeyBuffers();
    throw;
  }
}

void TQuandraDataSet::FreeKeyBuffers() {
  // Cleared so it cannot be left pointing at a freed buffer.
  currentKeyBuffer_ = nullptr;
  for (auto& key : keyBuffers_) {
    if (!key) continue;
    // The cursor only borrows them for searches and ranges.
    if (cursor_) {
      // A freed buffer is unhooked from every cursor slot that refers to it, so the cursor keeps
      // no dangling key pointers.
      if (cursor_->KeyBuffer == key) cursor_->KeyBuffer = nullptr;
      if (cursor_->RangeStartKey == key) cursor_->RangeStartKey = nullptr;
      if (cursor_->RangeEndKey == key) cursor_->RangeEndKey = nullptr;
    }
    // FreeAndNil also nulls the slot, so a second call skips it.
    MemoryManager().FreeAndNil(key);
  }
}

int32_t TQuandraDataSet::KeyStateOffset() const {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetKeyNoCursor, QuandraMsg::SNilPointer);
  // The key state starts right after the field data.
  return cursor_->FieldDataSize;
}

int32_t TQuandraDataSet::KeyFieldCount(const uint8_t* key) const {
  // The count is a four-byte little-endian value two bytes past the state offset; bytes 03 00 00
  // 00 give 3. Built byte by byte, so the buffer needs no alignment and the result does not depend
  // on the host's byte order.
  const uint8_t* p = key + KeyStateOffset() + 2;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void TQuandraDataSet::SetKeyFieldCount(uint8_t* key, int32_t count) const {
  uint8_t* p = key + KeyStateOffset() + 2;
  const auto v = static_cast<uint32_t>(count);
  // Written in the same little-endian layout that KeyFieldCount reads.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void TQuandraDataSet::InitKeyBuffer(uint8_t* key) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetKeyNoCursor, QuandraMsg::SNilPointer);
  cursor_->ClearRecordBuffer(key);
}

bool TQuandraDataSet::ResetCursorRange() {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetKeyNoCursor, QuandraMsg::SNilPointer);
  // With an external filter expression, nothing is reset and the cursor's range stays in force.
  if (cursor_->ExternalFilterExpression) return false;
  bool changed = false;
  uint8_t* start = KeyBuffer(TQuandraKeyIndex::CurRangeStart);
  uint8_t* end = KeyBuffer(TQuandraKeyIndex::CurRangeEnd);
  // Returns true only when both range buffers exist and at least one was modified, in which case
  // both are cleared. The cursor's range is cancelled in every other case.
  if (start && end && (KeyModified(start) || KeyModified(end))) {
    InitKeyBuffer(start);
    InitKeyBuffer(end);
    changed = true;
  }
  cursor_->CancelRange();
  return changed;
}

void TQuandraDataSet::SwitchToIndex(const std::string& indexName) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetKeyNoCursor, QuandraMsg::SNilPointer);
  // The range is reset and the cursor synced to the shown row before the index changes. The bitmap
  // and record set are then invalidated, and the key map is rebuilt from the new index.
  ResetCursorRange();
  if (Active()) UpdateCursorPos();
  if (cursor_->RecordBitmap) cursor_->RecordBitmap->SetActive(false);
  cursor_->SetIndexName(indexName);
  cursor_->InvalidateRecordSet();
  indexFieldMap_.clear();
  keySize_ = 0;
  BuildIndexFieldMap();
}

TRecordBuffer TQuandraDataSet::GetStateRecordBuffer() const {
  // In dsSetKey, field access goes to the current key buffer, and in dsFilter to the candidate
  // row; the other states use the inherited buffer.
  if (State() == dsSetKey) return currentKeyBuffer_;
  if (State() == dsFilter) return filterBuffer_;
  return TDataSet::GetStateRecordBuffer();
}

bool TQuandraDataSet::GetIsIndexField(const TField* field) const {
  // A field number of 0 or below is never an index field. The others are matched against
  // indexFieldMap_ by a linear search.
  return field->FieldNo() > 0 &&
         std::find(indexFieldMap_.begin(), indexFieldMap_.end(), field->FieldNo()) != indexFieldMap_.end();
}

// ---- buffers and bookmarks ----

TRecordBuffer TQuandraDataSet::AllocRecordBuffer() {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetAllocRecordBufferNoCursor, QuandraMsg::SNilPointer);
  return cursor_->AllocRecordBuffer();
}

void TQuandraDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetFreeRecordBufferNoCursor, QuandraMsg::SNilPointer);
  // The cursor's pointer is cleared first, so the cursor is not left on freed memory.
  if (cursor_->RecordBuffer == buffer) cursor_->RecordBuffer = nullptr;
  cursor_->FreeRecordBuffer(buffer);
}

// The bookmark sits where a key buffer keeps its key state, right after the field data, and takes
// kStoredSize bytes. No cursor check: each caller here checks first.
int32_t TQuandraDataSet::BookmarkOffset() const { return cursor_->FieldDataSize; }

void TQuandraDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  if (!buffer) QuandraRaise(QuandraErr::DataSetGetBookmarkDataNoBuffer, QuandraMsg::SNilPointer);
  if (!data) QuandraRaise(QuandraErr::DataSetGetBookmarkDataNoData, QuandraMsg::SNilPointer);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetGetBookmarkDataNoCursor, QuandraMsg::SNilPointer);
  std::memcpy(data, buffer + BookmarkOffset(), RecordID::kStoredSize);
}

void TQuandraDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetSetBookmarkDataNoCursor, QuandraMsg::SNilPointer);
  if (!buffer) QuandraRaise(QuandraErr::DataSetSetBookmarkDataNoBuffer, QuandraMsg::SNilPointer);
  // A null data pointer leaves the stored bookmark as it was.
  if (data) std::memcpy(buffer + BookmarkOffset(), data, RecordID::kStoredSize);
}

TBookmarkFlag TQuandraDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  if (!buffer) QuandraRaise(QuandraErr::DataSetGetBookmarkFlagNoBuffer, QuandraMsg::SNilPointer);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetGetBookmarkFlagNoCursor, QuandraMsg::SNilPointer);
  const uint8_t flag = cursor_->GetRecordState(buffer);
  // Any record state above 3 reads as bfCurrent.
  return flag <= 3 ? static_cast<TBookmarkFlag>(flag) : bfCurrent;
}

void TQuandraDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetSetBookmarkFlagNoCursor, QuandraMsg::SNilPointer);
  // Flags above 3 are not stored.
  if (static_cast<uint8_t>(flag) <= 3) cursor_->SetRecordState(buffer, static_cast<uint8_t>(flag));
}

void TQuandraDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  if (!bookmark) QuandraRaise(QuandraErr::DataSetGotoBookmarkNoBookmark, QuandraMsg::SNilPointer);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetGotoBookmarkNoCursor, QuandraMsg::SNilPointer);
  cursor_->CurrentRecordID = RecordID::Load(bookmark);
  // BOF and EOF are cleared so the cursor is not left at either end.
  cursor_->BOF = false;
  cursor_->EOF_ = false;
}

void TQuandraDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetSetToRecordNoCursor, QuandraMsg::SNilPointer);
  if (!buffer) QuandraRaise(QuandraErr::DataSetSetToRecordNoBuffer, QuandraMsg::SNilPointer);
  InternalGotoBookmark(buffer + BookmarkOffset());
}

bool TQuandraDataSet::BookmarkValid(const TBookmark& bookmark) {
  // A bookmark too short to hold a record ID is invalid without touching the cursor.
  if (bookmark.size() < static_cast<size_t>(RecordID::kStoredSize)) return false;
  if (!cursor_) QuandraRaise(QuandraErr::DataSetBookmarkNoCursor, QuandraMsg::SNilPointer);
  // The test moves CurrentRecordID, so the position is saved and always restored and freed, even
  // on a throw.
  void* position = cursor_->GetPosition();
  bool valid = false;
  try {
    cursor_->CurrentRecordID = RecordID::Load(bookmark.data());
    valid = cursor_->IsCurrentRecordValid();
  } catch (...) {
    cursor_->SetPosition(position);
    TQuandraCursor::FreePosition(position);
    throw;
  }
  cursor_->SetPosition(position);
  TQuandraCursor::FreePosition(position);
  return valid;
}

int TQuandraDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Two empty bookmarks compare equal; an empty one sorts after a non-empty one (a empty gives 1).
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return 0;
    return a.empty() ? 1 : -1;
  }
  if (!cursor_) QuandraRaise(QuandraErr::DataSetBookmarkNoCursor, QuandraMsg::SNilPointer);
  void* position = cursor_->GetPosition();
  uint8_t* savedBuffer = cursor_->RecordBuffer;
  uint8_t* scratch = cursor_->AllocRecordBuffer();
  int64_t pos[2] = {-1, -1};
  try {
    cursor_->RecordBuffer = scratch;
    const TBookmark* marks[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
      // An invalid bookmark keeps -1, which sorts below any record number of 0 or more, and two
      // invalid bookmarks compare equal.
      if (!BookmarkValid(*marks[i])) continue;
      cursor_->CurrentRecordID = RecordID::Load(marks[i]->data());
      cursor_->BOF = cursor_->EOF_ = false;
      pos[i] = cursor_->GetRecNo();
    }
  } catch (...) {
    cursor_->RecordBuffer = savedBuffer;
    cursor_->SetPosition(position);
    TQuandraCursor::FreePosition(position);
    cursor_->FreeRecordBuffer(scratch);
    throw;
  }
  cursor_->RecordBuffer = savedBuffer;
  cursor_->SetPosition(position);
  TQuandraCursor::FreePosition(position);
  cursor_->FreeRecordBuffer(scratch);
  // Record numbers 5 and 3 give 1, and 3 and 5 give -1.
  return pos[0] == pos[1] ? 0 : (pos[0] > pos[1] ? 1 : -1);
}

// ---- reading ----

void TQuandraDataSet::InternalFirst() {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetFirstNoCursor, QuandraMsg::SNilPointer);
  cursor_->SetToBegin();
}

void TQuandraDataSet::InternalLast() {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetLastNoCursor, QuandraMsg::SNilPointer);
  cursor_->SetToEnd();
}

void TQuandraDataSet::InternalInitRecord(TRecordBuffer buffer) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetInitRecordNoCursor, QuandraMsg::SNilPointer);
  cursor_->InitRecord(buffer, true);
}

void TQuandraDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  // A new record is flagged as inserted and stamped with an ID of PageNo -1 and PageItemNo 65535,
  // so a reused buffer keeps no earlier row's ID.
  SetBookmarkFlag(buffer, bfInserted);
  RecordID none;
  none.PageNo = -1;
  none.PageItemNo = static_cast<uint16_t>(-1);
  cursor_->SetBufferRecordID(buffer, none);
}

TGetResult TQuandraDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetGetRecordNoCursor, QuandraMsg::SNilPointer);
  TQuandraGetRecordResult result = TQuandraGetRecordResult::OK;
  // Right after a post, a gmCurrent read copies the row already in the cursor's buffer instead of
  // reading it again.
  if (posted_ && mode == gmCurrent && cursor_->RecordBuffer) {
    if (cursor_->RecordBuffer != buffer)
      std::memcpy(buffer, cursor_->RecordBuffer, static_cast<size_t>(cursor_->RecordSize));
    cursor_->RecordBuffer = buffer;
  } else {
    cursor_->RecordBuffer = buffer;
    // Unless SetRecNoValue kept the position, and when more than one record is buffered, the
    // cursor first moves to the row the user sees, so Next and Prior step from it.
    if (!positionKept_ && BufferedRecords() > 1) MoveFromShownRecord(buffer);
    result = cursor_->GetRecord(static_cast<TQuandraGetRecordMode>(mode));
  }
  // Both flags hold for one read only.
  posted_ = false;
  positionKept_ = false;
  switch (result) {
    case TQuandraGetRecordResult::OK:
      // On a successful read, the calculated fields are recomputed, the row's ID is stored at the
      // bookmark offset and the buffer is flagged current.
      ClearCalcFields(buffer);
      GetCalcFields(buffer);
      cursor_->SetBufferRecordID(buffer, cursor_->CurrentRecordID);
      SetBookmarkFlag(buffer, bfCurrent);
      return grOK;
    case TQuandraGetRecordResult::BOF:
      return grBOF;
    case TQuandraGetRecordResult::EOF_:
      return grEOF;
    default:
      // doCheck chooses between raising and returning grError.
      if (doCheck) QuandraRaise(QuandraErr::DataSetGetRecordFailed, QuandraMsg::SCannotRetrieveRecord);
      return grError;
  }
}

void TQuandraDataSet::MoveFromShownRecord(TRecordBuffer buffer) {
  // Move from the row the user sees.
  if (cursor_->BOF || cursor_->EOF_ || !Active() || CurrentRecord() < 0 || CurrentRecord() >= BufferedRecords()) return;
  TRecordBuffer current = Buffer(CurrentRecord());
  // Only a different buffer holding a fetched row supplies an ID; inserted buffers carry none.
  if (current != buffer && GetBookmarkFlag(current) == bfCurrent)
    cursor_->CurrentRecordID = cursor_->GetBufferRecordID(current);
}

bool TQuandraDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (!cursor_ || IsEmpty()) return false;
  if (GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // The cursor is moved to the shown row, which is read into the caller's buffer; the cursor's own
  // buffer pointer is restored afterwards.
  UpdateCursorPos();
  uint8_t* saved = cursor_->RecordBuffer;
  cursor_->RecordBuffer = buffer;
  bool ok = false;
  try {
    ok = cursor_->GetRecord(TQuandraGetRecordMode::Current) == TQuandraGetRecordResult::OK;
  } catch (...) {
    cursor_->RecordBuffer = saved;
    throw;
  }
  cursor_->RecordBuffer = saved;
  return ok;
}

// Narrowed to int; RecordCount64 keeps the full count.
int TQuandraDataSet::GetRecordCount() { return static_cast<int>(RecordCount64()); }

int64_t TQuandraDataSet::RecordCount64() {
  if (!Active()) return 0;
  if (!cursor_) QuandraRaise(QuandraErr::DataSetRecordCountNoCursor, QuandraMsg::SNilPointer);
  return cursor_->GetRecordCount();
}

int TQuandraDataSet::GetRecNo() { return static_cast<int>(RecNo64()); }

int64_t TQuandraDataSet::RecNo64() {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetRecNoNoCursor, QuandraMsg::SNilPointer);
  // A key buffer holds no record ID.
  if (State() == dsInsert || State() == dsSetKey) return -1;
  TRecordBuffer buffer = StateBuffer();
  if (!buffer) return -1;
  // The ID comes from the state buffer, so the number is that of the row shown in the current
  // state. This moves the cursor.
  cursor_->CurrentRecordID = cursor_->GetBufferRecordID(buffer);
  cursor_->BOF = cursor_->EOF_ = false;
  return cursor_->GetRecNo();
}

void TQuandraDataSet::SetRecNoValue(int value) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetSetRecNoValueNoCursor, QuandraMsg::SNilPointer);
  // Record numbers start at 1; zero and below are rejected.
  if (value <= 0) QuandraRaiseFmt(QuandraErr::DataSetSetRecNoValueInvalid, QuandraMsg::SInvalidSetRecNo, {value});
  DoBeforeScroll();
  cursor_->SetRecNo(static_cast<int64_t>(value));
  // Keeps the position SetRecNo chose, so that the next read does not first move back to the shown
  // row.
  positionKept_ = true;
  Resync(TResyncMode{rmCenter});
  DoAfterScroll();
}

void TQuandraDataSet::InternalRefresh() {
  // Both one-read flags are dropped, so the rereads below use the cursor's own position.
  positionKept_ = false;
  posted_ = false;
  if (!Active()) return;
  // The filter is parsed again: OnFilterRecord and the rows may have changed.
  DeactivateFilters();
  if (Filtered()) ActivateFilters();
  // With no buffer the cursor goes to First; otherwise it rereads the current row and falls back
  // to First on a failed read or an exception.
  if (!cursor_->RecordBuffer) {
    InternalFirst();
    return;
  }
  try {
    if (cursor_->GetRecord(TQuandraGetRecordMode::Current) != TQuandraGetRecordResult::OK) InternalFirst();
  } catch (...) {
    InternalFirst();
  }
}

// The exception is handed to the application's handler with the dataset as sender.
void TQuandraDataSet::InternalHandleException() { ApplicationHandleCurrentException(this); }
