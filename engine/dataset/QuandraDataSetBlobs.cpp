// BLOB columns: the dataset's BLOB streams and whole-value reads and writes.
#include "engine/dataset/QuandraDataSet.h"

#include "classlib/SysUtils.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/dataset/QuandraDataSetBlobStream.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraCursors.h"
#include "engine/storage/QuandraLocalBlobStream.h"

using namespace classlib;

// ---- BLOBs ----

std::unique_ptr<TStream> TQuandraDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // A write stream marks the event values stale, so that InternalPost reads them again before the
  // After events instead of reporting the column as it was before the write.
  if (mode != bmRead && readOnly_) QuandraRaise(QuandraErr::DataSetBlobWriteReadOnly, QuandraMsg::SDataSetReadOnlyMode);
  auto stream = std::make_unique<TQuandraBlobStream>(field, mode);
  if (mode != bmRead) valuesStale_ = true;
  return stream;
}

bool TQuandraDataSet::WriteBlobValue(TBlobField& field, std::string_view value) {
  // The checks of CreateBlobStream and of the stream's opening, in their order.
  if (readOnly_) QuandraRaise(QuandraErr::DataSetBlobWriteReadOnly, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetBlobStreamNil, QuandraMsg::SNilPointer);
  const int32_t count = cursor_->ShownFieldDefs().GetCount();
  // FieldNo is 1-based and the engine's column index is FieldNo - 1; the message shows the 0-based
  // number, so FieldNo 0 against 5 shown columns reports "FieldNo = -1, FieldCount = 5".
  if (field.FieldNo() < 1 || field.FieldNo() > count)
    QuandraRaiseFmt(QuandraErr::DataSetBlobFieldNumber, QuandraMsg::SBlobFieldNumber, {field.FieldNo() - 1, count});
  if (State() != dsEdit && State() != dsInsert)
    QuandraRaise(QuandraErr::DataSetBlobNotEditing, QuandraMsg::SDataSetNotEditMode);
  // Writing needs the edit or insert buffer; when the state has none, false tells the caller to go
  // through a stream.
  TRecordBuffer buffer = StateBuffer();
  // Values a stream would write in pieces keep going through one.
  if (!buffer || value.size() > (size_t(1) << 30)) return false;
  // The cursor writes into the dataset's record for the state, so it is pointed at that buffer and
  // the record ID stored in it.
  cursor_->RecordBuffer = buffer;
  cursor_->CurrentRecordID = cursor_->GetBufferRecordID(buffer);
  // A refused write returns false and leaves the field's modified flag and the stale mark as they
  // were.
  if (!cursor_->WriteBlobValue(field.FieldNo() - 1, value.data(), static_cast<int64_t>(value.size()))) return false;
  valuesStale_ = true;
  field.SetModified(true);
  // The deFieldChange event is what lets the class library see a BLOB change that did not pass
  // through SetFieldData.
  BlobChanged(field);
  return true;
}

bool TQuandraDataSet::ReadBlobContent(const TBlobField& field, std::string& out) {
  // The checks of a read stream's opening, in their order, and the record it
  // would read (OpenBlobAt).
  if (!cursor_) QuandraRaise(QuandraErr::DataSetBlobStreamNil, QuandraMsg::SNilPointer);
  const int32_t count = cursor_->ShownFieldDefs().GetCount();
  if (field.FieldNo() < 1 || field.FieldNo() > count)
    QuandraRaiseFmt(QuandraErr::DataSetBlobFieldNumber, QuandraMsg::SBlobFieldNumber, {field.FieldNo() - 1, count});
  // Without a state buffer the cursor stays on whatever record it already holds, and the read
  // comes from there.
  if (TRecordBuffer buffer = StateBuffer()) {
    cursor_->RecordBuffer = buffer;
    cursor_->CurrentRecordID = cursor_->GetBufferRecordID(buffer);
  }
  return cursor_->ReadWholeBlob(field.FieldNo() - 1, out);
}

TQuandraStream* TQuandraDataSet::OpenBlob(const TField& field, TQuandraBlobOpenMode mode) {
  return OpenBlobAt(field.FieldNo(), mode);
}

TQuandraStream* TQuandraDataSet::OpenBlobAt(int32_t fieldNo, TQuandraBlobOpenMode mode) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetBlobNoCursor, QuandraMsg::SNilPointer);
  // Only reads may open outside edit and insert; Write and ReadWrite need an editable record.
  if (mode != TQuandraBlobOpenMode::Read && State() != dsEdit && State() != dsInsert)
    QuandraRaise(QuandraErr::DataSetBlobNotEditing, QuandraMsg::SDataSetNotEditMode);
  TRecordBuffer buffer = StateBuffer();
  if (buffer) {
    cursor_->RecordBuffer = buffer;
    cursor_->CurrentRecordID = cursor_->GetBufferRecordID(buffer);
    // The insert flag tells the cursor whether the buffer holds a row not yet in the table.
    return cursor_->OpenBlob(State() == dsInsert, fieldNo - 1, mode);
  }
  // With no state buffer the stream is opened with the insert flag set, on the cursor's own record
  // buffer.
  return cursor_->OpenBlob(true, fieldNo - 1, mode);
}

void TQuandraDataSet::CloseBlob(const TField& field) { CloseBlobAt(field.FieldNo()); }

void TQuandraDataSet::CloseBlobAt(int32_t fieldNo) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetBlobNoCursor, QuandraMsg::SNilPointer);
  TRecordBuffer buffer = StateBuffer();
  // A missing state buffer leaves the cursor's record buffer as OpenBlobAt set it.
  if (buffer) cursor_->RecordBuffer = buffer;
  cursor_->CloseBlob(fieldNo - 1);
}

void TQuandraDataSet::BlobChanged(TField& field) { DataEvent(deFieldChange, &field); }

TQuandraBlobStream::TQuandraBlobStream(TField* field, TBlobStreamMode mode) : field_(field) {
  // The field and its dataset are checked before anything is opened.
  if (!field) QuandraRaise(QuandraErr::DataSetBlobStreamNil, QuandraMsg::SNilPointer);
  // A field of any other kind of dataset gives null here and raises, as a field with no cursor
  // does.
  dataSet_ = dynamic_cast<TQuandraDataSet*>(field->DataSet());
  if (!dataSet_ || !dataSet_->Cursor()) QuandraRaise(QuandraErr::DataSetBlobStreamNil, QuandraMsg::SNilPointer);
  const int32_t count = dataSet_->Cursor()->ShownFieldDefs().GetCount();
  if (field->FieldNo() < 1 || field->FieldNo() > count)
    QuandraRaiseFmt(QuandraErr::DataSetBlobFieldNumber, QuandraMsg::SBlobFieldNumber, {field->FieldNo() - 1, count});
  if (mode != bmRead && dataSet_->ReadOnly())
    QuandraRaise(QuandraErr::DataSetBlobStreamReadOnly, QuandraMsg::SDataSetReadOnlyMode);
  const TQuandraBlobOpenMode engineMode = mode == bmRead    ? TQuandraBlobOpenMode::Read
                                          : mode == bmWrite ? TQuandraBlobOpenMode::Write
                                                            : TQuandraBlobOpenMode::ReadWrite;
  engine_ = dataSet_->OpenBlob(*field, engineMode);
  if (!engine_) QuandraRaise(QuandraErr::DataSetBlobStreamNil, QuandraMsg::SNilPointer);
  // The wrapper copies in blocks of the engine stream's size.
  SetCopyBlockSize(engine_->CopyBlockSize());
  local_ = dynamic_cast<TQuandraLocalBLOBStream*>(engine_);
  // A local cursor's stream keeps a back-pointer to this wrapper; the destructor clears it before
  // the stream is closed.
  if (local_) local_->OwnerWrapper = this;
  engine_->SetModified(false);
  // Writing replaces the value: the cut itself is a change, so a stream
  // closed with nothing written leaves the column NULL.
  if (mode == bmWrite) {
    // Truncates at the current position, which empties the value when the stream starts at 0; the
    // modified flag set next makes the close report a change even if nothing is written.
    engine_->SetSize(engine_->Position());
    engine_->SetModified(true);
  }
}

TQuandraBlobStream::~TQuandraBlobStream() {
  if (!engine_) return;
  // The flag is read before CloseBlob, since the engine stream belongs to the cursor and CloseBlob
  // releases it.
  const bool modified = engine_->Modified();
  if (local_) local_->OwnerWrapper = nullptr;
  // Errors while closing go to the application's exception handler, so the destructor does not let
  // them escape.
  try {
    dataSet_->CloseBlob(*field_);
    if (modified) {
      if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
      dataSet_->BlobChanged(*field_);
    }
  } catch (...) {
    ApplicationHandleCurrentException(this);
  }
}

int64_t TQuandraBlobStream::GetSize() { return engine_->GetSize(); }

void TQuandraBlobStream::SetSize(int64_t newSize) {
  engine_->SetSize(newSize);
  // A size the engine did not take, seen as a different GetSize afterwards, leaves the modified
  // flag alone.
  if (engine_->GetSize() == newSize) engine_->SetModified(true);
}

int32_t TQuandraBlobStream::Read(void* buffer, int32_t count) { return engine_->Read(buffer, count); }

int32_t TQuandraBlobStream::Write(const void* buffer, int32_t count) {
  const int32_t written = engine_->Write(buffer, count);
  // A write of zero bytes, or one the engine refused, does not mark the value changed.
  if (written > 0) engine_->SetModified(true);
  return written;
}

int64_t TQuandraBlobStream::Seek(int64_t offset, TSeekOrigin origin) { return engine_->Seek(offset, origin); }
