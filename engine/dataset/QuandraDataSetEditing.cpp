// Editing: insert, edit, cancel, post and delete, the database's record events
// around them, and changes to every row at once.
#include "engine/dataset/QuandraDataSet.h"

#include <cstring>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraCursors.h"

using namespace classlib;

// ---- editing ----

std::string TQuandraDataSet::EventTableName() const { return cursor_ ? cursor_->TableName : "Unknown table"; }

void TQuandraDataSet::FillValues(TQuandraArrayOfTQuandraVariant& values) {
  // The stale mark is cleared first: anything that sets it after this call means these values are
  // out of date.
  valuesStale_ = false;
  // The arrays are resized to the advanced-field count when it has changed, e.g. after a
  // restructure.
  if (values.size() != static_cast<size_t>(advFieldDefs_->Count())) AllocValueArrays();
  for (int32_t i = 0; i < advFieldDefs_->Count(); ++i) GetFieldValue(*values[static_cast<size_t>(i)], i);
}

void TQuandraDataSet::ClearValues(TQuandraArrayOfTQuandraVariant& values) {
  // The arrays keep their size; only the values are nulled, so the next FillValues can reuse them.
  for (auto& v : values) v->SetNull();
}

void TQuandraDataSet::FreeSavedRecord() {
  if (!savedOldRecord_) return;
  if (cursor_) {
    // The cursor must not keep pointing at a buffer that is about to be freed.
    if (cursor_->OldRecordBuffer == savedOldRecord_) cursor_->OldRecordBuffer = nullptr;
    cursor_->FreeRecordBuffer(savedOldRecord_);
  }
  savedOldRecord_ = nullptr;
}

void TQuandraDataSet::RaiseCursorError(std::string_view prefix) {
  std::string text = cursor_->LastErrorText;
  // With no engine text the message falls back to the code, e.g. LastErrorCode -3 gives "Error
  // code -3".
  if (text.empty()) text = "Error code " + std::to_string(cursor_->LastErrorCode);
  DatabaseError(std::string(prefix) + text, Name());
}

void TQuandraDataSet::InternalInsert() {
  // A read-only dataset starts no insert in the cursor; InternalPost refuses it later.
  if (readOnly_) return;
  cursor_->BeginInsert();
}

void TQuandraDataSet::InternalEdit() {
  if (readOnly_) return;
  if (!cursor_) QuandraRaise(QuandraErr::DataSetEditNoCursor, QuandraMsg::SNilPointer);
  TRecordBuffer active = ActiveBuffer();
  if (!active) QuandraRaise(QuandraErr::DataSetEditNoActiveBuffer, QuandraMsg::SNilPointer);
  cursor_->RecordBuffer = active;
  try {
    cursor_->BeginEdit();
  } catch (const std::exception& e) {
    DatabaseError(std::string("Error editing record: ") + e.what(), Name());
  }
  // Code -9 has its own message, checked before the general one.
  if (cursor_->LastErrorCode == -9) DatabaseError("Cannot update record in temporary mode", Name());
  // A refused edit must not let the dataset enter the edit state.
  if (cursor_->LastErrorCode != 0) RaiseCursorError("Error editing record: ");
  // The active buffer is copied, RecordSize bytes, as the row's old image; InternalPost hands it
  // to the cursor as OldRecordBuffer, and post, cancel or the next edit frees it.
  FreeSavedRecord();
  savedOldRecord_ = cursor_->AllocRecordBuffer();
  std::memcpy(savedOldRecord_, active, static_cast<size_t>(cursor_->RecordSize));
  // Old values are read only when an update event will receive them.
  if (HasBeforeUpdateRecordEvent() || HasAfterUpdateRecordEvent()) FillValues(oldValues_);
}

void TQuandraDataSet::InternalCancel() {
  if (State() == dsEdit && (HasBeforeUpdateRecordEvent() || HasAfterUpdateRecordEvent())) ClearValues(oldValues_);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetCancelNoCursor, QuandraMsg::SNilPointer);
  FreeSavedRecord();
  // CancelRecord works on the state's buffer; the insert flag tells it the row was never stored.
  cursor_->RecordBuffer = StateBuffer();
  cursor_->CancelRecord(State() == dsInsert);
}

void TQuandraDataSet::InternalPost() {
  // The state is read before any check, because the rest of the method branches on it.
  const bool insert = State() == dsInsert;
  if (!Active()) QuandraRaise(QuandraErr::DataSetPostNotOpen, QuandraMsg::SDataSetNotOpened);
  if (State() != dsInsert && State() != dsEdit)
    QuandraRaise(QuandraErr::DataSetPostNotInsertOrEdit, QuandraMsg::SDataSetNotInsertEdit);
  if (readOnly_) QuandraRaise(QuandraErr::DataSetPostReadOnly, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetPostNoCursor, QuandraMsg::SNilPointer);
  TRecordBuffer record = ActiveBuffer();
  cursor_->RecordBuffer = record;
  if (!insert) cursor_->OldRecordBuffer = savedOldRecord_;
  const bool insertEvents = insert && (HasBeforeInsertRecordEvent() || HasAfterInsertRecordEvent());
  const bool updateEvents = !insert && (HasBeforeUpdateRecordEvent() || HasAfterUpdateRecordEvent());
  // The guard runs on every exit, a blocked event or a failed post included, so the cursor's
  // old-buffer pointer and the event arrays never outlive this post.
  struct Reset {
    TQuandraDataSet* self;
    bool clear;
    ~Reset() {
      if (self->cursor_) self->cursor_->OldRecordBuffer = nullptr;
      if (clear) {
        self->ClearValues(self->newValues_);
        self->ClearValues(self->oldValues_);
      }
    }
  } reset{this, insertEvents || updateEvents};
  // The new values are read from the buffer before the Before events, so handlers see the row as
  // it will be posted.
  if (insertEvents || updateEvents) FillValues(newValues_);
  // Only the events are told the table name.
  const std::string table = insertEvents || updateEvents ? EventTableName() : std::string();
  if (insert && database_ && database_->BeforeInsertRecord) {
    bool abort = false;
    database_->BeforeInsertRecord(EventSender(), table, newValues_, abort);
    // DatabaseError is raised before PostRecord, so a blocking handler keeps the row from being
    // written.
    if (abort) DatabaseError("Insert record is blocked by database event", Name());
  } else if (!insert && database_ && database_->BeforeUpdateRecord) {
    bool abort = false;
    database_->BeforeUpdateRecord(EventSender(), table, oldValues_, newValues_, abort);
    if (abort) DatabaseError("Update record is blocked by database event", Name());
  }
  // The ID and the BOF/EOF state are taken before the post to tell, afterwards, whether the edited
  // row is still the current one.
  const RecordID postedID = cursor_->GetBufferRecordID(record);
  const bool offRowBefore = cursor_->BOF || cursor_->EOF_;
  try {
    cursor_->PostRecord(insert);
  } catch (const std::exception& e) {
    DatabaseError(std::string(insert ? "Error inserting record: " : "Error updating record: ") + e.what(), Name());
  }
  if (cursor_->LastErrorCode != 0) RaiseCursorError("");
  if (!insert) FreeSavedRecord();
  // An edited row that no longer satisfies the filter or range has left the
  // view and the cursor moved on to its neighbour: the dataset shows that row,
  // as after a delete, instead of the one that is gone.
  const bool leftView =
      !insert && (cursor_->CurrentRecordID != postedID || (!offRowBefore && (cursor_->BOF || cursor_->EOF_)));
  if (leftView) positionKept_ = true;
  else posted_ = true;
  if (insert && database_ && database_->AfterInsertRecord) {
    // The values are read again only if a BLOB write marked them stale after FillValues.
    if (valuesStale_) FillValues(newValues_);
    database_->AfterInsertRecord(EventSender(), table, newValues_);
  } else if (!insert && database_ && database_->AfterUpdateRecord) {
    if (valuesStale_) FillValues(newValues_);
    database_->AfterUpdateRecord(EventSender(), table, oldValues_, newValues_);
  }
}

void TQuandraDataSet::InternalAddRecord() {
  if (!Active()) QuandraRaise(QuandraErr::DataSetAddRecordNotOpen, QuandraMsg::SDataSetNotOpened);
  if (State() != dsInsert) QuandraRaise(QuandraErr::DataSetAddRecordNotInsertOrEdit, QuandraMsg::SDataSetNotInsertEdit);
  if (readOnly_) QuandraRaise(QuandraErr::DataSetAddRecordReadOnly, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetAddRecordNoCursor, QuandraMsg::SNilPointer);
  cursor_->RecordBuffer = ActiveBuffer();
  // This path fires none of the database's record events.
  cursor_->PostRecord(true);
  // Every refusal raises, not only the one the old code named.
  if (cursor_->LastErrorCode == -1) DatabaseError("Error adding record", Name());
  if (cursor_->LastErrorCode != 0) RaiseCursorError("");
  posted_ = true;
}

void TQuandraDataSet::InternalDelete() {
  if (!Active()) QuandraRaise(QuandraErr::DataSetDeleteNotOpen, QuandraMsg::SDataSetNotOpened);
  if (readOnly_) QuandraRaise(QuandraErr::DataSetDeleteReadOnly, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetDeleteNoCursor, QuandraMsg::SNilPointer);
  TRecordBuffer active = ActiveBuffer();
  if (!active) QuandraRaise(QuandraErr::DataSetDeleteNoActiveBuffer, QuandraMsg::SNilPointer);
  // A pending edit is cancelled first, which drops its changes and frees the saved old record.
  if (State() == dsEdit) Cancel();
  const bool events = HasBeforeDeleteRecordEvent() || HasAfterDeleteRecordEvent();
  struct Reset {
    TQuandraDataSet* self;
    bool clear;
    ~Reset() {
      if (clear) self->ClearValues(self->oldValues_);
    }
  } reset{this, events};
  // The values are those of the row about to go, for both the Before and the After event.
  if (events) FillValues(oldValues_);
  const std::string table = EventTableName();
  if (database_ && database_->BeforeDeleteRecord) {
    bool abort = false;
    database_->BeforeDeleteRecord(EventSender(), table, oldValues_, abort);
    if (abort) DatabaseError("Delete record is blocked by database event", Name());
  }
  // The cursor is pointed at the active buffer just before the delete, after the Before event has
  // run.
  cursor_->RecordBuffer = active;
  try {
    cursor_->DeleteRecord();
  } catch (const std::exception& e) {
    DatabaseError(std::string("Error deleting record: ") + e.what(), Name());
  }
  // Zero is success; the codes with their own messages are reported as such, and any other code
  // raises with the engine's text.
  switch (cursor_->LastErrorCode) {
    case 0:
      break;
    case -10:
      DatabaseError("Cannot delete record in temporary mode", Name());
    case -5:
      DatabaseError("Error deleting record - record was modified by other process", Name());
    case -7:
      DatabaseError("Error deleting record - record was deleted by other process", Name());
    default:
      RaiseCursorError("Error deleting record: ");
  }
  // After a delete the dataset keeps the cursor's position, which is now the neighbouring row.
  positionKept_ = true;
  if (database_ && database_->AfterDeleteRecord) database_->AfterDeleteRecord(EventSender(), table, oldValues_);
}


// ---- every row ----

void TQuandraDataSet::DeleteAllRecords() {
  if (!Active()) QuandraRaise(QuandraErr::DataSetDeleteAllRecordsNotOpen, QuandraMsg::SDataSetNotOpened);
  if (readOnly_) QuandraRaise(QuandraErr::DataSetDeleteAllRecordsReadOnly, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetDeleteAllRecordsNoCursor, QuandraMsg::SNilPointer);
  // The cursor starts from the first row and the active buffer before the engine deletes the rows.
  First();
  cursor_->RecordBuffer = ActiveBuffer();
  cursor_->DeleteAllRecords();
}

void TQuandraDataSet::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                       const std::vector<const TQuandraVariant*>& values) {
  if (!Active()) QuandraRaise(QuandraErr::DataSetUpdateAllRecordsNotOpen, QuandraMsg::SDataSetNotOpened);
  if (readOnly_) QuandraRaise(QuandraErr::DataSetUpdateAllRecordsReadOnly, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetUpdateAllRecordsNoCursor, QuandraMsg::SNilPointer);
  First();
  cursor_->RecordBuffer = ActiveBuffer();
  // Only the vector of pointers is copied; the variants it points to stay the caller's.
  const std::vector<const TQuandraVariant*> copy(values);
  cursor_->UpdateAllRecords(fieldNames, copy, false);
}
