// The dataset base, and the names of field types and dataset states.
#include "classlib/DBDataSet.h"

#include <algorithm>

#include "classlib/DBDataLinks.h"
#include "classlib/DBFields.h"
#include "classlib/DBTypes.h"

namespace classlib {

// ---- names ------------------------------------------------------------------------

const char* FieldTypeName(TFieldType type) {
  // The table holds 38 names, indexed by the enumerator's numeric value, so 37 gives "FMTBcd" and
  // 38 gives "Unknown"; a negative value converts to a huge size_t and also falls back to
  // "Unknown".
  static const char* const kNames[] = {
      "Unknown",  "String",   "SmallInt",   "Integer",     "Word",       "Boolean",  "Float",
      "Currency", "BCD",      "Date",       "Time",        "DateTime",   "Bytes",    "VarBytes",
      "AutoInc",  "Blob",     "Memo",       "Graphic",     "FmtMemo",    "ParadoxOle", "dBaseOle",
      "TypedBinary", "Cursor", "FixedChar", "WideString",  "Largeint",   "ADT",      "Array",
      "Reference", "DataSet", "OraBlob",    "OraClob",     "Variant",    "Interface", "IDispatch",
      "Guid",     "TimeStamp", "FMTBcd"};
  size_t i = static_cast<size_t>(type);
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "Unknown";
}

// These are the states in which UpdateRecord and writes to calculated values are accepted; the
// others raise SNotEditing there.
bool IsWriteState(TDataSetState state) {
  switch (state) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter: case dsNewValue:
    case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

// ---- construction ----------------------------------------------------------------

TDataSet::TDataSet() : fields_(this), fieldDefs_(this) {}

TDataSet::~TDataSet() {
  // A descendant that forgot to close leaves its buffers to its own cleanup;
  // the hooks cannot be called from here.
  for (TDataSource* source : dataSources_) {
    // The source loses its dataset before its links are told, so each link's UpdateState sees the
    // detached source.
    source->dataSet_ = nullptr;
    // A link going inactive may run a detail's handler, which may raise.
    for (TDataLink* link : source->links_) {
      try {
        // A destructor is implicitly noexcept, so an exception escaping here would terminate the
        // program.
        link->UpdateState();
      } catch (...) {
      }
    }
  }
}

void TDataSet::CloseOnDestroy() noexcept {
  // No close events while going away; a failing notification must not keep
  // the buffers alive.
  if (state_ == dsInactive) return;
  try {
    // SetState assigns state_ before it notifies sources, so a throwing link still leaves the
    // dataset marked closed.
    SetState(dsInactive);
  } catch (...) {
    state_ = dsInactive;
  }
  try {
    // CloseCursor frees every record buffer through FreeRecordBuffer, so it must run while the
    // descendant's hooks still exist.
    CloseCursor();
  } catch (...) {
  }
}

// ---- states -------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState value) {
  // Re-entering the current state sends no deUpdateState and keeps modified_ as it is.
  if (state_ == value) return;
  state_ = value;
  // Every real state change clears modified_, so Modified reports only changes made since the
  // dataset entered its present state.
  modified_ = false;
  DataEvent(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = state_;
  state_ = value;
  // While disableCount_ is above zero, HandleDataEvent forwards nothing to sources. The temporary
  // state therefore stays invisible to them, and no deUpdateState is sent for it.
  ++disableCount_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  // The guard keeps an unpaired RestoreState from driving the counter below zero.
  if (disableCount_ > 0) --disableCount_;
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(dbmsg::SDataSetClosed, Name());
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(dbmsg::SDataSetOpen, Name());
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(dbmsg::SDataSetReadOnly, Name());
}

// ---- open and close -------------------------------------------------------------------

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    Notify(BeforeOpen);
    // Active() is false while in dsOpening, yet UpdateBufferCount allocates the ring in this
    // state, so DoInternalOpen can fill it.
    state_ = dsOpening;
    try {
      OpenCursor(false);
    } catch (...) {
      // The state is reset before the cleanup, so a failed open leaves the dataset inactive with
      // its buffers released; the original exception then continues.
      state_ = dsInactive;
      try {
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    // SetState therefore moves from dsInactive to dsBrowse, clearing modified_ and sending
    // deUpdateState to sources.
    state_ = dsInactive;
    SetState(dsBrowse);
    Notify(AfterOpen);
    // AfterScroll fires only when the open read at least one row.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    Notify(BeforeClose);
    try {
      // Sources hear of the close while the buffers still exist; they are freed afterwards.
      SetState(dsInactive);
    } catch (...) {
      // A link that refuses the news must not leave the cursor open behind
      // a closed state.
      CloseCursor();
      throw;
    }
    CloseCursor();
    Notify(AfterClose);
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  // An info query only reads field definitions; a full open builds the buffer ring and reads the
  // first rows.
  if (infoQuery) InternalInitFieldDefs();
  else DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // This is true when no fields existed before the open.
  defaultFields_ = fields_.Count() == 0;
  InternalOpen();
  // The state is dsOpening here, so the ring is sized to the largest BufferCount of any attached
  // link, and to at least 1 row.
  UpdateBufferCount();
  InternalFirst();
  GetNextRecords();
  // GetNextRecord's ActivateBuffers cleared bof_ for the first row; the dataset now stands on its
  // first row, so bof_ is set again.
  bof_ = true;
}

void TDataSet::CloseCursor() {
  // The counters are reset first. SetBufferList(0) then frees each buffer and drops its
  // calculated-value list, and only then is the cursor closed.
  ClearBuffers();
  SetBufferList(0);
  InternalClose();
}

void TDataSet::InitFieldDefs() {
  // When the cursor is already open, the definitions are re-read without closing it. Otherwise the
  // cursor is opened just for the query and closed again, even when reading fails.
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    try {
      CloseCursor();
    } catch (...) {
    }
    throw;
  }
  CloseCursor();
}

// ---- fields ----------------------------------------------------------------------------

void TDataSet::CreateFields() {
  // This reserves room for one more field per definition.
  fields_.Reserve(fields_.Count() + fieldDefs_.Count());
  for (int i = 0; i < fieldDefs_.Count(); ++i) fieldDefs_[i].CreateField(*this);
}

void TDataSet::DestroyFields() { fields_.Clear(); }

void TDataSet::BindFields(bool binding) {
  // The calculated fields are renumbered from zero on every bind or unbind.
  calcFieldCount_ = 0;
  for (int i = 0; i < fields_.Count(); ++i) {
    TField& f = fields_[i];
    f.calcIndex_ = -1;
    if (!binding) {
      f.fieldNo_ = 0;
      continue;
    }
    if (f.FieldKind() == fkData) {
      int def = fieldDefs_.IndexOf(f.FieldName());
      if (def < 0) DatabaseErrorFmt(dbmsg::SFieldNotFound, {f.FieldName()}, Name());
      // fieldNo_ is the 1-based definition index: the definition at 0 gives fieldNo_ 1.
      f.fieldNo_ = def + 1;
    } else {
      f.calcIndex_ = calcFieldCount_++;
      // Calculated and other non-data fields get negative numbers: calcIndex_ 0 gives -1 and
      // calcIndex_ 1 gives -2, so the sign alone tells them apart from data fields.
      f.fieldNo_ = -f.calcIndex_ - 1;
    }
  }
}

TRecordBuffer TDataSet::GetStateRecordBuffer() const {
  switch (state_) {
    case dsBrowse: return BrowseRecordBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsCalcFields: return calcBuffer_;
    // In any other state the base gives no record, so reads of calculated values return false
    // there.
    default: return nullptr;
  }
}

// Calculated values live in calcValues_, keyed by record buffer. The result is false (null) when
// the dataset is inactive, no buffer applies, the buffer has no list, the index is past the list,
// or the stored value is clear.
bool TDataSet::ReadFieldValue(const TField* field, Variant* value) {
  if (state_ == dsInactive) return false;
  if (field->calcIndex_ < 0) return GetFieldData(field, value);
  TRecordBuffer buffer = GetStateRecordBuffer();
  auto it = buffer ? calcValues_.find(buffer) : calcValues_.end();
  if (it == calcValues_.end() || static_cast<size_t>(field->calcIndex_) >= it->second.size()) return false;
  const Variant& v = it->second[static_cast<size_t>(field->calcIndex_)];
  if (v.IsClear()) return false;
  // A nullptr value makes the call a presence test only.
  if (value) *value = v;
  return true;
}

void TDataSet::WriteFieldValue(TField* field, const Variant* value) {
  if (field->calcIndex_ < 0) {
    // A data field goes wholly to the descendant, which performs its own state check, validation
    // and change event.
    SetFieldData(field, value);
    return;
  }
  if (!IsWriteState(state_)) DatabaseError(dbmsg::SNotEditing, Name());
  // Validation runs before anything is stored, so a rejected value leaves the buffer unchanged.
  field->Validate(value);
  TRecordBuffer buffer = GetStateRecordBuffer();
  auto it = buffer ? calcValues_.find(buffer) : calcValues_.end();
  // The value is stored only when the buffer has a list long enough for this field; a nullptr
  // value stores Null.
  if (it != calcValues_.end() && static_cast<size_t>(field->calcIndex_) < it->second.size())
    it->second[static_cast<size_t>(field->calcIndex_)] = value ? *value : Variant::Null();
  // In these states writes are part of computing a row, so FieldChanged does not run: the record
  // is not marked modified and the field's Change is not called.
  if (state_ != dsCalcFields && state_ != dsFilter && state_ != dsNewValue) DataEvent(deFieldChange, field);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

void TDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // Every buffer's list has calcFieldCount_ values: none to clear. Each row a
  // scan reads comes here: the search stays out of this frame.
  if (calcFieldCount_ != 0) ClearCalcValues(buffer);
}

void TDataSet::ClearCalcValues(TRecordBuffer buffer) {
  auto it = calcValues_.find(buffer);
  if (it == calcValues_.end()) return;
  // The values are reset to Null; the list keeps its length of one entry per calculated field.
  for (Variant& v : it->second) v = Variant::Null();
}

// The base only fires OnCalcFields; the handler writes through WriteFieldValue into calcBuffer_,
// which GetCalcFields has already set.
void TDataSet::CalculateFields(TRecordBuffer) { Notify(OnCalcFields); }

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calcFieldCount_ == 0) return;
  // The temporary dsCalcFields makes GetStateRecordBuffer return calcBuffer_, and it keeps events
  // from the calculation away from sources.
  TDataSetState old = SetTempState(dsCalcFields);
  // The previous calculation buffer is saved, so a nested calculation hands it back on both the
  // normal and the exception path.
  TRecordBuffer oldBuffer = calcBuffer_;
  calcBuffer_ = buffer;
  try {
    CalculateFields(buffer);
  } catch (...) {
    calcBuffer_ = oldBuffer;
    RestoreState(old);
    throw;
  }
  calcBuffer_ = oldBuffer;
  RestoreState(old);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // A fresh record is flagged bfInserted so that BookmarkAvailable reports no bookmark for it.
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() { Notify(OnNewRecord); }

// ---- the buffer ring -----------------------------------------------------------------

TRecordBuffer TDataSet::TempBuffer() const {
  // The spare buffer sits just past the buffered rows; the result is nullptr before the ring
  // exists.
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(recordCount_)];
}

void TDataSet::SetBufferList(int count) {
  for (TRecordBuffer& b : buffers_) {
    // Each old buffer's calculated-value list is dropped with it, so calcValues_ never keys a
    // freed buffer.
    calcValues_.erase(b);
    FreeRecordBuffer(b);
  }
  buffers_.clear();
  bufferCount_ = 0;
  if (count <= 0) return;
  // One extra buffer serves as the spare: count 3 gives 4 buffers, indexes 0 to 3.
  buffers_.reserve(static_cast<size_t>(count) + 1);
  for (int i = 0; i <= count; ++i) {
    buffers_.push_back(AllocRecordBuffer());
    // Each list is sized by calcFieldCount_ as it stands now, so BindFields must have counted the
    // calculated fields before the ring is built.
    calcValues_[buffers_.back()].assign(static_cast<size_t>(calcFieldCount_), Variant::Null());
  }
  bufferCount_ = count;
}

void TDataSet::UpdateBufferCount() {
  // The size is the largest BufferCount among all links of all sources, and at least 1.
  int count = 1;
  for (TDataSource* source : dataSources_)
    for (TDataLink* link : source->links_) count = std::max(count, link->BufferCount());
  // An inactive dataset has no ring to resize; it is sized at open.
  if (count == bufferCount_ || state_ == dsInactive) return;
  if (state_ == dsOpening) {
    ClearBuffers();
    SetBufferList(count);
    return;
  }
  // Only a browsing dataset can drop its rows and read them again.
  if (state_ != dsBrowse) return;
  // The cursor is placed on the active row while recordCount_ still describes it. Resync then
  // rebuilds the ring around that row at the new size.
  UpdateCursorPos();
  ClearBuffers();
  SetBufferList(count);
  Resync({});
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  // -1 marks the cursor position as unknown, so the next SetCurrentRecord always repositions it.
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
  // The flag decides how to reposition. A real or inserted row is sought by its data; a bfBOF or
  // bfEOF placeholder has no row, so the cursor goes before the first or after the last row.
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Inlined into MoveBy: it runs once for every row a scan moves to.
[[gnu::always_inline]] inline bool TDataSet::GetNextRecord() {
  // gmNext reads the row after the cursor, so the cursor must stand on the last buffered row
  // first.
  if (recordCount_ > 0 && currentRecord_ != recordCount_ - 1) SetCurrentRecord(recordCount_ - 1);
  if (GetRecord(buffers_[static_cast<size_t>(recordCount_)], gmNext, true) != grOK) {
    // The failed read may have moved the cursor, so its position is marked unknown.
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // The oldest row leaves; the fetched one becomes the last.
    std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.end());
    // In a full ring of 3 holding [A,B,C,spare], D is read into the spare and the rotation gives
    // [B,C,D,A]; A's buffer becomes the spare, and the active index drops by one to stay on the
    // same row.
    if (activeRecord_ > 0) --activeRecord_;
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  // gmPrior reads the row before the cursor, so the cursor must stand on the first buffered row.
  if (recordCount_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[static_cast<size_t>(recordCount_)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The fetched row goes first; when full the newest row drops off.
    std::rotate(buffers_.begin(), buffers_.begin() + recordCount_, buffers_.begin() + recordCount_ + 1);
    if (recordCount_ < bufferCount_) ++recordCount_;
    // Rows shifted down by one, so the active index follows them, capped at the last buffered row.
    activeRecord_ = std::min(activeRecord_ + 1, recordCount_ - 1);
  }
  currentRecord_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer spare = buffers_[static_cast<size_t>(recordCount_)];
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    // With rmExact the current row must still exist. Otherwise the current row is tried first,
    // then the next, then the prior one.
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(dbmsg::SRecordNotFound, Name());
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    // When no row can be read, the ring is emptied and sources are told.
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // These are the rows to read above the target. rmCenter with 5 buffers gives (5-1)/2 = 2;
  // otherwise the active row keeps its old index, capped at bufferCount_-1.
  int count = mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : std::min(activeRecord_, bufferCount_ - 1);
  // The freshly read row becomes the ring's only row, and the old rows are discarded.
  std::swap(buffers_[0], buffers_[static_cast<size_t>(recordCount_)]);
  ActivateBuffers();
  try {
    // Each successful GetPriorRecord raises activeRecord_, so the active row stays on the target
    // while rows are added above it.
    for (int i = 0; i < count && GetPriorRecord(); ++i) {
    }
    GetNextRecords();
  } catch (...) {
    // The ring has already changed, so sources are told even when the refill fails.
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

// ---- navigation -------------------------------------------------------------------------

void TDataSet::DoBeforeScroll() { Notify(BeforeScroll); }
void TDataSet::DoAfterScroll() { Notify(AfterScroll); }

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    // ActivateBuffers clears bof_ on the first row read, so bof_ is set again after the fill, on
    // success and on failure alike.
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  bof_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // The fill runs backwards from the last row, and activeRecord_ rises with each prepended row,
    // so the active row ends on the last row.
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  // Moving forward at eof or backward at bof returns 0. BeforeScroll has already fired, but
  // AfterScroll does not.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    const int oldCount = recordCount_;
    int scrolled = 0;
    try {
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else {
          // A fetch into a full ring pushes a row out of view. scrolled counts that shift: two
          // Next calls at the bottom of a full ring give -2.
          const bool full = recordCount_ == bufferCount_;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          if (full) --scrolled;
          activeRecord_ = recordCount_ - 1;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else {
          const bool full = recordCount_ == bufferCount_;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          if (full) ++scrolled;
          activeRecord_ = 0;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      DataEvent(deDataSetChange);
      throw;
    }
    // When the ring gained rows, sources rebuild from a full change. Otherwise they get a scroll
    // event with the shift count as info.
    if (recordCount_ != oldCount) DataEvent(deDataSetChange);
    else DataEvent(deDataSetScroll, nullptr, scrolled);
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Notify(BeforeRefresh);
  // Rows may have moved under the cursor: place it on the active row again.
  CursorPosChanged();
  UpdateCursorPos();
  // The descendant re-reads its data with the cursor on the active row. Resync then re-reads the
  // ring around it, falling back to the next or prior row if that row is gone.
  InternalRefresh();
  Resync({});
  Notify(AfterRefresh);
}

void TDataSet::EndEditing() {
  // A pending key is always posted. An edit or insert is posted only if UpdateRecord left it
  // modified; otherwise it is cancelled.
  if (state_ == dsSetKey) {
    Post();
    return;
  }
  UpdateRecord();
  if (modified_) Post();
  else Cancel();
}

// ---- editing ------------------------------------------------------------------------------

void TDataSet::CheckOperation(Operation op, const TDataSetErrorEvent& handler) {
  for (;;) {
    try {
      (this->*op)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      // Without a handler, the action stays daFail and the error is rethrown.
      if (handler) handler(*this, e, action);
      // daAbort: the handler has dealt with the error; end quietly.
      if (action == daAbort) Abort();
      // Only daRetry runs the operation again. Exceptions other than EDatabaseError pass straight
      // through.
      if (action != daRetry) throw;
    }
  }
}

void TDataSet::UpdateRecord() {
  if (!IsWriteState(state_)) DatabaseError(dbmsg::SNotEditing, Name());
  DataEvent(deUpdateRecord);
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Notify(BeforeEdit);
  // InternalEdit acts on the cursor's row, so the cursor is moved to the active row first.
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  // SetState clears modified_ after the recalculation, so calculated values computed for the edit
  // do not count as a change.
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Notify(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Notify(BeforeInsert);
  // Any Before handler can veto by raising, and the ring is untouched until both handlers have
  // run.
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  bof_ = false;
  eof_ = false;
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The cursor has begun an insert: end it before going back to browse.
    try {
      // The failure from InternalCancel is swallowed so that the exception from the new-record
      // handler is the one that continues.
      InternalCancel();
    } catch (...) {
    }
    SetState(dsBrowse);
    // Resync re-reads the ring, dropping the placeholder row that Insert or Append put into it.
    Resync({});
    throw;
  }
  // Values set by the new-record handler do not count as user changes.
  modified_ = false;
  DataEvent(deDataSetChange);
  Notify(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  UpdateCursorPos();
  // This is the bookmark of the row the new record goes before; it is taken before the ring
  // shifts.
  TBookmark before = GetBookmark();
  // The spare buffer moves to the active position; when the ring is full the
  // last row falls out of view.
  std::rotate(buffers_.begin() + activeRecord_, buffers_.begin() + recordCount_,
              buffers_.begin() + recordCount_ + 1);
  // With 3 rows in a full ring of 3 and the active row at 1, [A,B,C,spare] becomes [A,spare,B,C];
  // C's buffer is now the spare.
  TRecordBuffer buffer = buffers_[static_cast<size_t>(activeRecord_)];
  InitRecord(buffer);
  if (recordCount_ == 0) SetBookmarkFlag(buffer, bfBOF);
  else if (!before.empty()) SetBookmarkData(buffer, before.data());
  if (recordCount_ < bufferCount_) ++recordCount_;
  // The placeholder has no row under the cursor, so the cursor position is marked unknown.
  currentRecord_ = -1;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  activeRecord_ = 0;
  InternalLast();
  // The cursor stands past the last row, where the new record goes.
  currentRecord_ = 0;
  // Because currentRecord_ is 0, SetCurrentRecord(0) leaves the cursor past the end. Rows read
  // backwards fill the ring above the placeholder, and the active index follows it down.
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Post() {
  UpdateRecord();
  // UpdateRecord has already raised outside the write states. States such as dsSetKey pass that
  // check but post nothing here.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Notify(BeforePost);
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  SetState(dsBrowse);
  // The dataset returns to browse and re-reads the ring around the posted row.
  Resync({});
  Notify(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Notify(BeforeCancel);
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync({});
  Notify(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // In insert state there is no stored row to remove, so the unposted record is discarded instead.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(dbmsg::SDataSetEmpty, Name());
  DataEvent(deCheckBrowseMode);
  Notify(BeforeDelete);
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(dsBrowse);
  Resync({});
  Notify(AfterDelete);
  DoAfterScroll();
}

// ---- bookmarks -------------------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
  // Only a stored row has a bookmark. Insert and append placeholders carry bfInserted, bfBOF or
  // bfEOF.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  // An empty bookmark is returned when no row is current or when the descendant has not set a
  // bookmark size.
  if (!BookmarkAvailable() || bookmarkSize_ <= 0) return {};
  TBookmark b(static_cast<size_t>(bookmarkSize_));
  GetBookmarkData(ActiveBuffer(), b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark does nothing at all, and no scroll events fire.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // rmExact raises if the row no longer exists, and rmCenter puts the row mid-ring.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// ---- searching -----------------------------------------------------------------------------------

bool TDataSet::Locate(std::string_view, const Variant&, TLocateOptions) {
  CheckBrowseMode();
  return false;
}

void TDataSet::GetFieldList(std::vector<TField*>& list, std::string_view fieldNames) const {
  list.clear();
  size_t from = 0;
  // The <= test also handles the piece after the last ';'. "A; B;;C" gives A, B and C; empty
  // pieces, including the whole of an empty string, are skipped.
  while (from <= fieldNames.size()) {
    size_t end = fieldNames.find(';', from);
    if (end == std::string_view::npos) end = fieldNames.size();
    std::string_view name = fieldNames.substr(from, end - from);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // FieldByName raises for a name with no field.
    if (!name.empty()) list.push_back(&FieldByName(name));
    from = end + 1;
  }
}

Variant TDataSet::Lookup(std::string_view, const Variant&, std::string_view) { return Variant::Null(); }

bool TDataSet::FindRecord(bool, bool) { return false; }

// ---- data events ---------------------------------------------------------------------------------

void TDataSet::HandleDataEvent(TDataEvent event, TField* field, int info) {
  // Field and property changes are handled even while controls are disabled; only the forwarding
  // to sources is held back.
  if (event == deFieldChange) FieldChanged(field);
  else if (event == dePropertyChange) PropertyChanged();
  if (disableCount_ == 0) {
    if (!dataSources_.empty()) SendToSources(event, field, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enableEvent_ = deLayoutChange;
  }
}

void TDataSet::FieldChanged(TField* field) {
  if (!field) return;
  // Only data and internal-calc fields mark the record modified.
  if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
  if (state_ == dsSetKey) return;
  // Calculated fields are recomputed after a data field changes, but only while editing or
  // inserting with AutoCalcFields on.
  if (field->FieldKind() == fkData && autoCalcFields_ && calcFieldCount_ > 0 && (state_ == dsEdit || state_ == dsInsert))
    GetCalcFields(ActiveBuffer());
  field->Change();
}

void TDataSet::SendToSources(TDataEvent event, TField* field, int info) {
  // A handler may detach a source; walk a copy.
  std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* source : sources) source->DataEvent(event, field, info);
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state and resets the pending event, so nested pairs send
  // one report at the end.
  if (disableCount_++ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
}

void TDataSet::EnableControls() {
  // An EnableControls without a matching DisableControls is ignored.
  if (disableCount_ == 0 || --disableCount_ != 0) return;
  // If the dataset closed while disabled, sources get only the state change. If it stayed open,
  // they also get the pending change event.
  if (disableState_ != state_) DataEvent(deUpdateState);
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_);
}

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  // Each attached source can raise the largest link BufferCount, so the ring is resized to match.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  // Every entry of this source is removed, and the ring may then shrink.
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
  UpdateBufferCount();
}

}  // namespace classlib
