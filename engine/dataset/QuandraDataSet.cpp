#include "engine/dataset/QuandraDataSet.h"

#include <algorithm>
#include <cstring>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/storage/QuandraLocalBlobStream.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/dataset/QuandraDataSetBlobStream.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/storage/QuandraCursors.h"
#include "engine/common/QuandraVariant.h"

using namespace classlib;

namespace {

void Raise(int32_t code, const TQuandraMessage& message) { QuandraRaise(code, message); }

template <class T>
T Plain(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Integer, large integer and double columns straight from the record buffer,
// as the general path gives them: a scan reads them for every row. false
// leaves other kinds to that path.
bool ReadPlainNumber(const TQuandraFieldDef& column, int32_t tableNo, const uint8_t* buffer, Variant* value,
                     bool& present) {
  using DT = TQuandraDataType;
  const DT type = column.DataType();
  const int32_t need = type == DT::Integer ? 4 : type == DT::LargeInt || type == DT::Double ? 8 : 0;
  if (need == 0 || column.DataSize() < need) return false;
  present = !IsRecordFieldNull(buffer, tableNo);
  if (!present || !value) return true;
  const uint8_t* p = buffer + column.DataOffset();
  switch (type) {
    case DT::Integer: *value = Variant::FromInteger(Plain<int32_t>(p)); break;
    case DT::LargeInt: *value = Variant::FromInt64(Plain<int64_t>(p)); break;
    default: *value = Variant::FromDouble(Plain<double>(p)); break;
  }
  return true;
}

// The bytes of a value the column stores as they are, for a TQuandraVariant to
// borrow; it must outlive the variant.
struct PlainValue {
  union {
    int16_t i16;
    int32_t i32;
    int64_t i64;
    double f64;
  } number{};
  std::string text;
};

// The common kinds whose column type is the one SetAsVariant would store
// them in: lend value the bytes SetAsVariant would have copied into its own
// block, and spare the allocation. false leaves value untouched.
bool BorrowPlainValue(const Variant& value, TQuandraDataType type, TQuandraVariant& into, PlainValue& plain) {
  using DT = TQuandraDataType;
  const uint16_t vt = value.VarType();
  switch (type) {
    case DT::SmallInt:
      if (vt != varSmallint) return false;
      plain.number.i16 = static_cast<int16_t>(value.AsInt64());
      into.SetData(&plain.number.i16, 2, false, type);
      return true;
    case DT::Integer:
      if (vt != varInteger) return false;
      plain.number.i32 = static_cast<int32_t>(value.AsInt64());
      into.SetData(&plain.number.i32, 4, false, type);
      return true;
    case DT::LargeInt:
      if (vt != varInt64) return false;
      plain.number.i64 = value.AsInt64();
      into.SetData(&plain.number.i64, 8, false, type);
      return true;
    case DT::Double:
      if (vt != varDouble) return false;
      plain.number.f64 = value.AsDouble();
      into.SetData(&plain.number.f64, 8, false, type);
      return true;
    case DT::Char:
    case DT::Varchar:
      if (vt < varString || vt > 0x11F) return false;
      plain.text = value.AsString();
      // An empty text stays NULL; others carry their terminator.
      if (plain.text.empty()) return true;
      plain.text.push_back('\0');
      into.SetData(plain.text.data(), static_cast<int32_t>(plain.text.size()), false, type);
      return true;
    default:
      return false;
  }
}

// Out of line, so every field write does not pay for building the message.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseFieldNotInIndex(const TField& field) {
  QuandraRaiseFmt(20019, QuandraMsg::SFieldNotInIndex, {field.DisplayName()});
}

}  // namespace

// ---- dataset list ----

void TQuandraDataSetList::Add(TQuandraDataSet* dataSet) {
  std::lock_guard guard(lock_);
  items_.push_back(dataSet);
}

void TQuandraDataSetList::Remove(TQuandraDataSet* dataSet) {
  std::lock_guard guard(lock_);
  auto it = std::find(items_.begin(), items_.end(), dataSet);
  if (it != items_.end()) items_.erase(it);
}

std::vector<TQuandraDataSet*> TQuandraDataSetList::Snapshot() {
  std::lock_guard guard(lock_);
  return items_;
}

TQuandraDataSetList& QuandraDataSets() {
  static TQuandraDataSetList list;
  return list;
}

// ---- construction ----

TQuandraDataSet::TQuandraDataSet()
    : engineFieldDefs_(std::make_unique<TQuandraFieldDefs>()),
      engineIndexDefs_(std::make_unique<TQuandraIndexDefs>()),
      engineConstraintDefs_(std::make_unique<TQuandraConstraintDefs>()),
      advFieldDefs_(std::make_unique<TQuandraAdvFieldDefs>()),
      foreignKeyDefs_(std::make_unique<TQuandraForeignKeyDefs>()),
      restructureAdvFieldDefs_(std::make_unique<TQuandraAdvFieldDefs>()),
      restructureForeignKeyDefs_(std::make_unique<TQuandraForeignKeyDefs>()) {
  QuandraDataSets().Add(this);
}

std::unique_ptr<TQuandraCursor> TQuandraDataSet::CreateHandle() { return nullptr; }

TQuandraDataSet::~TQuandraDataSet() {
  FreeSavedRecord();
  CloseOnDestroy();
  // Flags a descendant left set still hold the database.
  for (int flag = 0; flag < 16 && dbFlags_; ++flag) {
    try {
      SetDBFlag(flag, false);
    } catch (...) {
    }
  }
  QuandraDataSets().Remove(this);
}

void TQuandraDataSet::SetDatabaseName(std::string name) {
  if (name == databaseName_) return;
  CheckInactive();
  if (database_) DatabaseError(QuandraComponentMsg::SDatabaseOpen, Name());
  databaseName_ = std::move(name);
  inMemory_ = QuandraIsMemoryDatabaseName(databaseName_);
  DataEvent(dePropertyChange);
}

void TQuandraDataSet::SetInMemory(bool value) {
  CheckInactive();
  inMemory_ = value;
  if (value) databaseName_ = TQuandraMemoryDatabaseData::kName;
}

void TQuandraDataSet::SetSessionName(std::string name) {
  CheckInactive();
  sessionName_ = std::move(name);
  DataEvent(dePropertyChange);
}

// ---- database binding ----

void TQuandraDataSet::SetDBFlag(int flag, bool value) {
  const bool present = flag >= 0 && flag <= 15 && (dbFlags_ & (1u << flag));
  if (value && !present) {
    if (dbFlags_ == 0) {
      TQuandraSession& session = QuandraSessions().GetSession(sessionName_);
      TQuandraDatabase* db = session.DoOpenDatabase(databaseName_);
      if (!db) QuandraRaiseFmt(11245, QuandraMsg::SCannotOpenDatabase, {databaseName_});
      database_ = db;
      db->AddDataSet(this);
    }
    if (flag >= 0 && flag <= 15) dbFlags_ = static_cast<uint16_t>(dbFlags_ | (1u << flag));
  } else if (!value && present) {
    dbFlags_ = static_cast<uint16_t>(dbFlags_ & ~(1u << flag));
    if (dbFlags_ == 0 && database_) {
      TQuandraDatabase* db = database_;
      database_ = nullptr;
      db->RemoveDataSet(this);
      if (db->Session()) db->Session()->CloseDatabase(db);
    }
  }
}

void TQuandraDataSet::DestroyHandle() {
  if (!cursor_) return;
  // The cursor's callbacks and buffers point into this dataset: clear them
  // before it goes, also when the lender keeps the cursor.
  cursor_->FilterRecordCallback = nullptr;
  cursor_->CallbackOwner = nullptr;
  cursor_->RecordBuffer = nullptr;
  cursor_->OldRecordBuffer = nullptr;
  if (externalCursor_) {
    cursor_.release();  // the lender keeps it
    return;
  }
  cursor_.reset();
}

// ---- opening and closing ----

void TQuandraDataSet::OpenCursor(bool infoQuery) {
  positionKept_ = false;
  SetDBFlag(kFlagOpen, true);
  try {
    if (database_ && database_->ReadOnly) readOnly_ = true;
    if (!cursor_) cursor_ = CreateHandle();
    if (!cursor_) Raise(20001, QuandraMsg::SErrorCreatingTableHandle);
    TDataSet::OpenCursor(infoQuery);
  } catch (...) {
    DestroyHandle();
    SetDBFlag(kFlagOpen, false);
    throw;
  }
}

void TQuandraDataSet::CloseCursor() {
  positionKept_ = false;
  TDataSet::CloseCursor();
  if (cursor_) DestroyHandle();
  SetDBFlag(kFlagOpen, false);
  advFieldDefs_->Clear();
  engineIndexDefs_->Clear();
}

void TQuandraDataSet::SetActive(bool value) {
  if (!value && (State() == dsEdit || State() == dsInsert)) InternalCancel();
  TDataSet::SetActive(value);
}

void TQuandraDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  if (!cursor_) return;
  if (!defsFromCursor_) cursor_->InitFieldDefs();
  // The dataset sees the projected columns.
  TQuandraFieldDefs& shown = cursor_->ProjectedFieldDefs();
  engineFieldDefs_->Clear();
  engineFieldDefs_->Reserve(shown.GetCount());
  for (int32_t i = 0; i < shown.GetCount(); ++i) engineFieldDefs_->Add().Assign(shown.GetItem(i));
  EngineFieldDefsToFieldDefs(*engineFieldDefs_, cursor_->ConstraintDefs(), FieldDefs());
  EngineDefsToAdvFieldDefs(*engineFieldDefs_, cursor_->FieldDefs(), cursor_->ConstraintDefs(), *advFieldDefs_);
  ConstraintsToForeignKeyDefs(cursor_->ConstraintDefs(), *foreignKeyDefs_);
  engineConstraintDefs_->Assign(cursor_->ConstraintDefs());
  engineIndexDefs_->Assign(cursor_->GetIndexDefs());
  restructureAdvFieldDefs_->Assign(*advFieldDefs_);
  restructureForeignKeyDefs_->Assign(*foreignKeyDefs_);
  // The record events' value arrays are made by the first FillValues, which
  // every event call follows: most datasets have no record events.
  oldValues_.clear();
  newValues_.clear();
}

void TQuandraDataSet::AllocValueArrays() {
  oldValues_.clear();
  newValues_.clear();
  oldValues_.reserve(static_cast<size_t>(advFieldDefs_->Count()));
  newValues_.reserve(static_cast<size_t>(advFieldDefs_->Count()));
  for (int32_t i = 0; i < advFieldDefs_->Count(); ++i) {
    oldValues_.push_back(std::make_unique<TQuandraVariant>());
    newValues_.push_back(std::make_unique<TQuandraVariant>());
  }
}

void TQuandraDataSet::InternalOpen() {
  if (!cursor_) return;
  try {
    SetBookmarkSize(kBookmarkSize);
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    BuildIndexFieldMap();
    FreeSavedRecord();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    cursor_->CallbackOwner = this;
  } catch (...) {
    DestroyHandle();
    throw;
  }
  if (Filtered()) ActivateFilters();
  else DeactivateFilters();
  AllocKeyBuffers();
  ResetCursorRange();
  PrepareCursor();
  posted_ = false;
}

void TQuandraDataSet::InternalClose() {
  oldValues_.clear();
  newValues_.clear();
  if (cursor_) FreeSavedRecord();
  FreeKeyBuffers();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  indexFieldMap_.clear();
  keySize_ = 0;
  defsFromCursor_ = false;
}

void TQuandraDataSet::BuildIndexFieldMap() {
  indexFieldMap_.clear();
  keySize_ = 0;
  if (!cursor_ || cursor_->IndexName.empty()) return;
  const TQuandraIndexDef* index = cursor_->GetIndexDefs().FindIndexDef(cursor_->IndexName);
  if (!index) QuandraRaiseFmt(10325, QuandraMsg::SCannotFindIndexName, {cursor_->IndexName});
  // Field numbers as the dataset counts them: projected columns.
  const TQuandraFieldDefs& shown = cursor_->ProjectedFieldDefs();
  indexFieldMap_.reserve(static_cast<size_t>(std::max(index->GetColumnCount(), 0)));
  for (int32_t c = 0; c < index->GetColumnCount(); ++c) {
    const int32_t position = shown.IndexOfName(index->GetColumn(c).Name());
    indexFieldMap_.push_back(position + 1);
    if (position >= 0) keySize_ += shown.GetItem(position).DataSize();
  }
}

// ---- key buffers and ranges ----

void TQuandraDataSet::AllocKeyBuffers() {
  FreeKeyBuffers();
  try {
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
  currentKeyBuffer_ = nullptr;
  for (auto& key : keyBuffers_) {
    if (!key) continue;
    // The cursor only borrows them for searches and ranges.
    if (cursor_) {
      if (cursor_->KeyBuffer == key) cursor_->KeyBuffer = nullptr;
      if (cursor_->RangeStartKey == key) cursor_->RangeStartKey = nullptr;
      if (cursor_->RangeEndKey == key) cursor_->RangeEndKey = nullptr;
    }
    MemoryManager().FreeAndNil(key);
  }
}

int32_t TQuandraDataSet::KeyStateOffset() const {
  if (!cursor_) Raise(10287, QuandraMsg::SNilPointer);
  return cursor_->FieldDataSize;
}

int32_t TQuandraDataSet::KeyFieldCount(const uint8_t* key) const {
  const uint8_t* p = key + KeyStateOffset() + 2;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void TQuandraDataSet::SetKeyFieldCount(uint8_t* key, int32_t count) const {
  uint8_t* p = key + KeyStateOffset() + 2;
  const auto v = static_cast<uint32_t>(count);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void TQuandraDataSet::InitKeyBuffer(uint8_t* key) {
  if (!cursor_) Raise(10287, QuandraMsg::SNilPointer);
  cursor_->ClearRecordBuffer(key);
}

bool TQuandraDataSet::ResetCursorRange() {
  if (!cursor_) Raise(10287, QuandraMsg::SNilPointer);
  if (cursor_->ExternalFilterExpression) return false;
  bool changed = false;
  uint8_t* start = KeyBuffer(TQuandraKeyIndex::CurRangeStart);
  uint8_t* end = KeyBuffer(TQuandraKeyIndex::CurRangeEnd);
  if (start && end && (KeyModified(start) || KeyModified(end))) {
    InitKeyBuffer(start);
    InitKeyBuffer(end);
    changed = true;
  }
  cursor_->CancelRange();
  return changed;
}

void TQuandraDataSet::SwitchToIndex(const std::string& indexName) {
  if (!cursor_) Raise(10287, QuandraMsg::SNilPointer);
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
  if (State() == dsSetKey) return currentKeyBuffer_;
  if (State() == dsFilter) return filterBuffer_;
  return TDataSet::GetStateRecordBuffer();
}

bool TQuandraDataSet::GetIsIndexField(const TField* field) const {
  return field->FieldNo() > 0 &&
         std::find(indexFieldMap_.begin(), indexFieldMap_.end(), field->FieldNo()) != indexFieldMap_.end();
}

// ---- buffers and bookmarks ----

TRecordBuffer TQuandraDataSet::AllocRecordBuffer() {
  if (!cursor_) Raise(10052, QuandraMsg::SNilPointer);
  return cursor_->AllocRecordBuffer();
}

void TQuandraDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (!cursor_) Raise(10053, QuandraMsg::SNilPointer);
  if (cursor_->RecordBuffer == buffer) cursor_->RecordBuffer = nullptr;
  cursor_->FreeRecordBuffer(buffer);
}

int32_t TQuandraDataSet::BookmarkOffset() const { return cursor_->FieldDataSize; }

void TQuandraDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  if (!buffer) Raise(10034, QuandraMsg::SNilPointer);
  if (!data) Raise(10035, QuandraMsg::SNilPointer);
  if (!cursor_) Raise(10036, QuandraMsg::SNilPointer);
  std::memcpy(data, buffer + BookmarkOffset(), RecordID::kStoredSize);
}

void TQuandraDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  if (!cursor_) Raise(10058, QuandraMsg::SNilPointer);
  if (!buffer) Raise(10061, QuandraMsg::SNilPointer);
  if (data) std::memcpy(buffer + BookmarkOffset(), data, RecordID::kStoredSize);
}

TBookmarkFlag TQuandraDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  if (!buffer) Raise(10059, QuandraMsg::SNilPointer);
  if (!cursor_) Raise(10060, QuandraMsg::SNilPointer);
  const uint8_t flag = cursor_->GetRecordState(buffer);
  return flag <= 3 ? static_cast<TBookmarkFlag>(flag) : bfCurrent;
}

void TQuandraDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  if (!cursor_) Raise(10057, QuandraMsg::SNilPointer);
  if (static_cast<uint8_t>(flag) <= 3) cursor_->SetRecordState(buffer, static_cast<uint8_t>(flag));
}

void TQuandraDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  if (!bookmark) Raise(10037, QuandraMsg::SNilPointer);
  if (!cursor_) Raise(10038, QuandraMsg::SNilPointer);
  cursor_->CurrentRecordID = RecordID::Load(bookmark);
  cursor_->BOF = false;
  cursor_->EOF_ = false;
}

void TQuandraDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  if (!cursor_) Raise(10046, QuandraMsg::SNilPointer);
  if (!buffer) Raise(10047, QuandraMsg::SNilPointer);
  InternalGotoBookmark(buffer + BookmarkOffset());
}

bool TQuandraDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() < static_cast<size_t>(RecordID::kStoredSize)) return false;
  if (!cursor_) Raise(10064, QuandraMsg::SNilPointer);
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
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return 0;
    return a.empty() ? 1 : -1;
  }
  if (!cursor_) Raise(10064, QuandraMsg::SNilPointer);
  void* position = cursor_->GetPosition();
  uint8_t* savedBuffer = cursor_->RecordBuffer;
  uint8_t* scratch = cursor_->AllocRecordBuffer();
  int64_t pos[2] = {-1, -1};
  try {
    cursor_->RecordBuffer = scratch;
    const TBookmark* marks[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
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
  return pos[0] == pos[1] ? 0 : (pos[0] > pos[1] ? 1 : -1);
}

// ---- reading ----

void TQuandraDataSet::InternalFirst() {
  if (!cursor_) Raise(10044, QuandraMsg::SNilPointer);
  cursor_->SetToBegin();
}

void TQuandraDataSet::InternalLast() {
  if (!cursor_) Raise(10045, QuandraMsg::SNilPointer);
  cursor_->SetToEnd();
}

void TQuandraDataSet::InternalInitRecord(TRecordBuffer buffer) {
  if (!cursor_) Raise(10054, QuandraMsg::SNilPointer);
  cursor_->InitRecord(buffer, true);
}

void TQuandraDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  SetBookmarkFlag(buffer, bfInserted);
  RecordID none;
  none.PageNo = -1;
  none.PageItemNo = static_cast<uint16_t>(-1);
  cursor_->SetBufferRecordID(buffer, none);
}

TGetResult TQuandraDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  if (!cursor_) Raise(10041, QuandraMsg::SNilPointer);
  bool copied = false;
  if (posted_ && mode == gmCurrent && cursor_->RecordBuffer) {
    if (cursor_->RecordBuffer != buffer)
      std::memcpy(buffer, cursor_->RecordBuffer, static_cast<size_t>(cursor_->RecordSize));
    copied = true;
  }
  cursor_->RecordBuffer = buffer;
  if (!positionKept_ && !copied && !cursor_->BOF && !cursor_->EOF_ && Active() && BufferedRecords() > 1 &&
      CurrentRecord() >= 0 && CurrentRecord() < BufferedRecords()) {
    // Move from the row the user sees.
    TRecordBuffer current = Buffer(CurrentRecord());
    if (current != buffer && GetBookmarkFlag(current) == bfCurrent)
      cursor_->CurrentRecordID = cursor_->GetBufferRecordID(current);
  }
  TQuandraGetRecordResult result = TQuandraGetRecordResult::OK;
  if (!copied) result = cursor_->GetRecord(static_cast<TQuandraGetRecordMode>(mode));
  posted_ = false;
  positionKept_ = false;
  switch (result) {
    case TQuandraGetRecordResult::OK:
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
      if (doCheck) Raise(10026, QuandraMsg::SCannotRetrieveRecord);
      return grError;
  }
}

bool TQuandraDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (!cursor_ || IsEmpty()) return false;
  if (GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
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

int TQuandraDataSet::GetRecordCount() { return static_cast<int>(RecordCount64()); }

int64_t TQuandraDataSet::RecordCount64() {
  if (!Active()) return 0;
  if (!cursor_) Raise(10056, QuandraMsg::SNilPointer);
  return cursor_->GetRecordCount();
}

int TQuandraDataSet::GetRecNo() { return static_cast<int>(RecNo64()); }

int64_t TQuandraDataSet::RecNo64() {
  if (!cursor_) Raise(10043, QuandraMsg::SNilPointer);
  // A key buffer holds no record ID.
  if (State() == dsInsert || State() == dsSetKey) return -1;
  TRecordBuffer buffer = StateBuffer();
  if (!buffer) return -1;
  cursor_->CurrentRecordID = cursor_->GetBufferRecordID(buffer);
  cursor_->BOF = cursor_->EOF_ = false;
  return cursor_->GetRecNo();
}

void TQuandraDataSet::SetRecNoValue(int value) {
  if (!cursor_) Raise(10042, QuandraMsg::SNilPointer);
  if (value <= 0) QuandraRaiseFmt(11622, QuandraMsg::SInvalidSetRecNo, {value});
  DoBeforeScroll();
  cursor_->SetRecNo(static_cast<int64_t>(value));
  positionKept_ = true;
  Resync(TResyncMode{rmCenter});
  DoAfterScroll();
}

void TQuandraDataSet::InternalRefresh() {
  positionKept_ = false;
  posted_ = false;
  if (!Active()) return;
  // The filter is parsed again: OnFilterRecord and the rows may have changed.
  DeactivateFilters();
  if (Filtered()) ActivateFilters();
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

void TQuandraDataSet::InternalHandleException() { ApplicationHandleCurrentException(this); }

// ---- filters ----

void TQuandraDataSet::ActivateFilters() {
  if (!cursor_) Raise(10269, QuandraMsg::SNilPointer);
  const TFilterOptions options = FilterOptions();
  if (!Filter().empty())
    cursor_->SetFilter(Filter(), options.Contains(foCaseInsensitive), !options.Contains(foNoPartialCompare));
  else
    cursor_->CancelFilter();
  if (OnFilterRecord())
    cursor_->FilterRecordCallback = [this](const uint8_t* buffer) { return RecordFilter(buffer); };
  else
    cursor_->FilterRecordCallback = nullptr;
}

void TQuandraDataSet::DeactivateFilters() {
  if (!cursor_) Raise(10270, QuandraMsg::SNilPointer);
  cursor_->CancelFilter();
}

bool TQuandraDataSet::RecordFilter(const uint8_t* buffer) {
  if (!Filtered() || !OnFilterRecord()) return true;
  const TDataSetState saved = SetTempState(dsFilter);
  uint8_t* savedBuffer = filterBuffer_;
  // The handler reads the candidate through the fields; it never writes it.
  filterBuffer_ = const_cast<uint8_t*>(buffer);
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    InternalHandleException();
  }
  filterBuffer_ = savedBuffer;
  RestoreState(saved);
  return accept;
}

void TQuandraDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (!cursor_) Raise(10267, QuandraMsg::SNilPointer);
  const bool changed = value != Filtered();
  if (changed) {
    if (value) ActivateFilters();
    else DeactivateFilters();
  }
  TDataSet::SetFiltered(value);
  try {
    First();
  } catch (...) {
    // A filter that fails on the rows is taken back.
    if (changed) RevertFilter([&] { TDataSet::SetFiltered(!value); });
    throw;
  }
}

void TQuandraDataSet::RevertFilter(const std::function<void()>& restoreSettings) noexcept {
  try {
    restoreSettings();
    if (Filtered()) ActivateFilters();
    else DeactivateFilters();
    First();
  } catch (...) {
  }
}

void TQuandraDataSet::SetFilterText(std::string value) { SetFilterData(std::move(value), FilterOptions()); }

void TQuandraDataSet::SetFilterOptions(TFilterOptions value) { SetFilterData(Filter(), value); }

void TQuandraDataSet::SetFilterData(std::string text, TFilterOptions options) {
  if (Active()) {
    CheckBrowseMode();
    if (!cursor_) Raise(10266, QuandraMsg::SNilPointer);
  }
  const bool changed = text != Filter() || !(options == FilterOptions());
  std::string oldText = Filter();
  const TFilterOptions oldOptions = FilterOptions();
  TDataSet::SetFilterText(std::move(text));
  TDataSet::SetFilterOptions(options);
  if (!Active() || !Filtered()) return;
  try {
    if (changed) ActivateFilters();
    First();
  } catch (...) {
    // A text the cursor refused, or one that fails on the rows, leaves the
    // filter that was in force.
    if (changed)
      RevertFilter([&] {
        TDataSet::SetFilterText(std::move(oldText));
        TDataSet::SetFilterOptions(oldOptions);
      });
    throw;
  }
}

void TQuandraDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  if (!cursor_) Raise(10275, QuandraMsg::SNilPointer);
  CheckBrowseMode();
  const bool switched = static_cast<bool>(handler) != static_cast<bool>(OnFilterRecord());
  TFilterRecordEvent old = OnFilterRecord();
  // Stored first, so that the cursor's callback follows the new handler.
  TDataSet::SetOnFilterRecord(std::move(handler));
  try {
    if (switched) {
      if (Filtered()) ActivateFilters();
      else DeactivateFilters();
    }
    if (Filtered()) First();
  } catch (...) {
    if (switched) RevertFilter([&] { TDataSet::SetOnFilterRecord(std::move(old)); });
    throw;
  }
}

// ---- searches ----

void TQuandraDataSet::RealignCursor(uint8_t* recordBuffer) {
  if (!cursor_) return;
  cursor_->RecordBuffer = recordBuffer;
  CursorPosChanged();
  UpdateCursorPos();
}

bool TQuandraDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  if (!cursor_) Raise(10268, QuandraMsg::SNilPointer);
  // From the row the user sees.
  CursorPosChanged();
  UpdateCursorPos();
  CursorPosChanged();
  const bool fromRow = !restart && !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
  const RecordID from = cursor_->CurrentRecordID;
  uint8_t* savedBuffer = cursor_->RecordBuffer;
  // An unfiltered dataset searches by the filter text alone: the record test
  // accepts every row while the dataset is not filtered.
  const bool temporary = !Filtered();
  TQuandraFilterRecordCallback savedCallback = temporary ? cursor_->FilterRecordCallback : nullptr;
  bool filterOn = false;
  uint8_t* scratch = nullptr;
  const auto dropFilter = [&] {
    if (!temporary || !filterOn) return;
    filterOn = false;
    DeactivateFilters();
    cursor_->FilterRecordCallback = savedCallback;
  };
  const auto cleanUp = [&] {
    cursor_->RecordBuffer = savedBuffer;
    if (scratch) cursor_->FreeRecordBuffer(scratch);
    dropFilter();
  };
  const TQuandraGetRecordMode step = goForward ? TQuandraGetRecordMode::Next : TQuandraGetRecordMode::Prior;
  bool hit = false;
  try {
    if (temporary) {
      filterOn = true;
      ActivateFilters();
    }
    scratch = cursor_->AllocRecordBuffer();
    cursor_->RecordBuffer = scratch;
    // Collecting the matching rows puts the cursor before the first one.
    cursor_->GetRecordCount();
    if (!fromRow) {
      if (goForward) cursor_->SetToBegin();
      else cursor_->SetToEnd();
      hit = cursor_->GetRecord(step) == TQuandraGetRecordResult::OK;
    } else if (!cursor_->RecordBitmap || !cursor_->RecordBitmap->Active() ||
               cursor_->RecordBitmap->PositionOf(from) > 0) {
      cursor_->CurrentRecordID = from;
      cursor_->BOF = cursor_->EOF_ = false;
      hit = cursor_->GetRecord(step) == TQuandraGetRecordResult::OK;
    } else if (temporary) {
      // The row the user sees does not match: walk the rows from it and
      // stop at the first that does.
      const TQuandraRecordIDArray& items = cursor_->RecordBitmap->Items();
      std::vector<RecordID> matches;
      matches.reserve(static_cast<size_t>(items.Count()));
      for (int32_t i = 0; i < items.Count(); ++i) matches.push_back(items[i]);
      std::sort(matches.begin(), matches.end());
      dropFilter();
      cursor_->CurrentRecordID = from;
      cursor_->BOF = cursor_->EOF_ = false;
      while (cursor_->GetRecord(step) == TQuandraGetRecordResult::OK) {
        if (std::binary_search(matches.begin(), matches.end(), cursor_->CurrentRecordID)) {
          hit = true;
          break;
        }
      }
    }
  } catch (...) {
    try {
      cleanUp();
    } catch (...) {
    }
    RealignCursor(savedBuffer);
    throw;
  }
  cleanUp();
  if (hit) {
    Resync(TResyncMode{rmExact, rmCenter});
    SetFound(true);
  } else {
    RealignCursor(savedBuffer);
  }
  if (Found()) DoAfterScroll();
  return Found();
}

bool TQuandraDataSet::LocateRecord(std::string_view keyFields, const Variant& keyValues, bool partialKey,
                                   bool caseInsensitive) {
  if (!cursor_) Raise(10271, QuandraMsg::SNilPointer);
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<Variant> values = keyValues.IsArray() ? keyValues.AsArray() : std::vector<Variant>{keyValues};
  uint8_t* savedBuffer = cursor_->RecordBuffer;
  TRecordBuffer temp = TempBuffer();
  uint8_t* savedFilter = filterBuffer_;
  const TDataSetState saved = SetTempState(dsFilter);
  filterBuffer_ = temp;
  cursor_->RecordBuffer = temp;
  bool found = false;
  try {
    found = cursor_->Locate(keyFields, values, caseInsensitive, partialKey);
  } catch (...) {
    filterBuffer_ = savedFilter;
    RestoreState(saved);
    RealignCursor(savedBuffer);
    throw;
  }
  filterBuffer_ = savedFilter;
  RestoreState(saved);
  if (!found) RealignCursor(savedBuffer);
  return found;
}

bool TQuandraDataSet::Locate(std::string_view keyFields, const Variant& keyValues, TLocateOptions options) {
  DoBeforeScroll();
  const bool found =
      LocateRecord(keyFields, keyValues, options.Contains(loPartialKey), options.Contains(loCaseInsensitive));
  if (found) {
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

Variant TQuandraDataSet::Lookup(std::string_view keyFields, const Variant& keyValues, std::string_view resultFields) {
  Variant result = Variant::Null();
  uint8_t* savedBuffer = cursor_ ? cursor_->RecordBuffer : nullptr;
  if (!LocateRecord(keyFields, keyValues, false, false)) return result;
  // The found row sits in the spare buffer; read it there and leave the
  // cursor where the dataset stands.
  TRecordBuffer temp = TempBuffer();
  TRecordBuffer oldCalc = CalcBuffer();
  const TDataSetState saved = SetTempState(dsCalcFields);
  const auto restore = [&] {
    SetCalcBuffer(oldCalc);
    RestoreState(saved);
    RealignCursor(savedBuffer);
  };
  try {
    SetCalcBuffer(temp);
    ClearCalcFields(temp);
    GetCalcFields(temp);
    std::vector<TField*> fields;
    GetFieldList(fields, resultFields);
    if (fields.size() == 1) {
      result = fields[0]->Value();
    } else {
      std::vector<Variant> items;
      for (TField* field : fields) items.push_back(field->Value());
      result = Variant::Array(std::move(items));
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result;
}

// ---- field values ----

bool TQuandraDataSet::GetFieldData(const TField* field, Variant* value) {
  TRecordBuffer buffer = StateBuffer();
  if (!buffer || !Active()) return false;
  if (!cursor_) Raise(10050, QuandraMsg::SNilPointer);
  const int32_t n = field->FieldNo() - 1;
  if (n < 0) return false;
  const TQuandraFieldDef& def = cursor_->ProjectedFieldDefs().GetItem(n);
  if (!IsBLOBFieldType(def.FieldType())) {
    int32_t tableNo = 0;
    const TQuandraFieldDef& column = cursor_->ProjectedColumn(n, tableNo);
    bool present = false;
    if (column.DataType() == def.DataType() && ReadPlainNumber(column, tableNo, buffer, value, present))
      return present;
  }
  uint8_t* saved = cursor_->RecordBuffer;
  cursor_->RecordBuffer = buffer;
  TQuandraVariant v;
  try {
    if (IsBLOBFieldType(def.FieldType())) {
      // Presence only (the field reads the content), from the null flag
      // alone: no destination, no copy.
      v.Clear(def.DataType());
      const bool present = cursor_->GetFieldData(n, buffer, nullptr);
      cursor_->RecordBuffer = saved;
      return present;
    }
    // The value is read before the buffer can change: no copy of it needed.
    cursor_->GetFieldValue(n, v, false, true);
  } catch (...) {
    cursor_->RecordBuffer = saved;
    throw;
  }
  cursor_->RecordBuffer = saved;
  if (v.IsNull()) return false;
  if (!value) return true;
  switch (def.DataType()) {
    case TQuandraDataType::VarBytes:
    case TQuandraDataType::Bytes:
      // Raw: the text conversion refuses bytes.
      *value = Variant::FromBytes(std::string(static_cast<const char*>(v.Data()), static_cast<size_t>(v.DataSize())));
      break;
    case TQuandraDataType::Date:
      *value = Variant::FromDate(v.GetAsDate());
      break;
    case TQuandraDataType::Time:
      *value = Variant::FromDate(v.GetAsTime());
      break;
    default:
      *value = v.GetAsVariant();
  }
  return true;
}

void TQuandraDataSet::SetFieldData(TField* field, const Variant* value) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter)
    Raise(10007, QuandraMsg::SDataSetNotEditMode);
  if (state == dsSetKey &&
      (field->FieldNo() <= 0 || (cursor_ && cursor_->IsIndexActive() && !GetIsIndexField(field))))
    RaiseFieldNotInIndex(*field);
  TRecordBuffer buffer = StateBuffer();
  if (!buffer) Raise(10007, QuandraMsg::SDataSetNotEditMode);
  if (!cursor_) Raise(10051, QuandraMsg::SNilPointer);
  valuesStale_ = true;
  const int32_t n = field->FieldNo() - 1;
  field->Validate(value);
  const TQuandraFieldDef& def = cursor_->ProjectedFieldDefs().GetItem(n);
  PlainValue plain;
  TQuandraVariant v(def.DataType());
  if (value && !value->IsClear()) {
    switch (def.DataType()) {
      case TQuandraDataType::Bytes:
      case TQuandraDataType::VarBytes: {
        const std::string bytes = value->AsBytes();
        v.SetDataSize(static_cast<int32_t>(bytes.size()));
        if (!bytes.empty()) std::memcpy(const_cast<void*>(v.Data()), bytes.data(), bytes.size());
        break;
      }
      case TQuandraDataType::Date:
        v.SetAsDate(value->AsDouble());
        break;
      case TQuandraDataType::Time:
        v.SetAsTime(value->AsDouble());
        break;
      default:
        // Single columns are narrowed from the double directly.
        if (!BorrowPlainValue(*value, def.DataType(), v, plain)) v.SetAsVariant(*value);
    }
  }
  cursor_->SetFieldValue(n, v, false, buffer);
  DataEvent(deFieldChange, field);
}

void TQuandraDataSet::GetFieldValue(TQuandraVariant& value, int32_t fieldIndex) {
  if (!cursor_) Raise(10315, QuandraMsg::SNilPointer);
  const TQuandraProjectedFieldDefs& shown = cursor_->ProjectedFieldDefs();
  if (fieldIndex >= 0 && fieldIndex < shown.GetCount() && IsBLOBFieldType(shown.GetItem(fieldIndex).FieldType())) {
    ReadBlobValue(fieldIndex, shown.GetItem(fieldIndex).DataType(), value);
    return;
  }
  TRecordBuffer buffer = StateBuffer();
  uint8_t* saved = cursor_->RecordBuffer;
  if (buffer) cursor_->RecordBuffer = buffer;
  try {
    cursor_->GetFieldValue(fieldIndex, value, false);
  } catch (...) {
    cursor_->RecordBuffer = saved;
    throw;
  }
  cursor_->RecordBuffer = saved;
}

void TQuandraDataSet::ReadBlobValue(int32_t fieldIndex, TQuandraDataType dataType, TQuandraVariant& value) {
  // Through the dataset so that a BLOB written in the edit or insert state
  // and not posted yet reads as written.
  TQuandraStream* stream = OpenBlobAt(fieldIndex + 1, TQuandraBlobOpenMode::Read);
  try {
    if (!stream) Raise(10315, QuandraMsg::SNilPointer);
    const int64_t size = stream->GetSize();
    // Texts carry their terminator in the value, as the cursor gives them.
    const int32_t terminator = dataType == TQuandraDataType::WideMemo ? 2 : dataType == TQuandraDataType::Memo ? 1 : 0;
    if (size <= 0) {
      value.Clear(dataType);
    } else {
      if (size > INT32_MAX - terminator) QuandraRaise(20056, QuandraMsg::SBufferSizeExceeded);
      std::vector<uint8_t> block(static_cast<size_t>(size + terminator), 0);
      stream->Seek(int64_t(0), TSeekOrigin::soBeginning);
      stream->ReadBuffer(block.data(), static_cast<int32_t>(size));
      value.SetData(block.data(), static_cast<int32_t>(block.size()), true, dataType);
    }
  } catch (...) {
    CloseBlobAt(fieldIndex + 1);
    throw;
  }
  CloseBlobAt(fieldIndex + 1);
}

void TQuandraDataSet::SetFieldValue(const TQuandraVariant& value, int32_t fieldIndex) {
  if (!cursor_) Raise(10316, QuandraMsg::SNilPointer);
  const TQuandraFieldDef& def = cursor_->ProjectedFieldDefs().GetItem(fieldIndex);
  TRecordBuffer buffer = StateBuffer();
  if (IsBLOBFieldType(def.FieldType()) && !value.IsNull()) {
    TField* field = nullptr;
    for (int i = 0; i < FieldCount(); ++i)
      if (Fields()[i].FieldNo() == fieldIndex + 1) field = &Fields()[i];
    if (!field) Raise(10316, QuandraMsg::SNilPointer);
    TQuandraBlobStream stream(field, bmWrite);
    if (value.DataSize() > 0) {
      int32_t size = value.DataSize();
      // Texts carry their terminator in the value.
      if (def.DataType() == TQuandraDataType::Memo && size > 0) --size;
      if (def.DataType() == TQuandraDataType::WideMemo && size > 1) size -= 2;
      stream.WriteBuffer(value.Data(), size);
    }
    return;
  }
  cursor_->SetFieldValue(fieldIndex, value, false, buffer);
}

RecordID TQuandraDataSet::GetCurrentRecordID() const {
  if (!cursor_) Raise(11352, QuandraMsg::SNilPointer);
  return cursor_->CurrentRecordID;
}

void TQuandraDataSet::SetProjection(const std::vector<std::string>& fieldNames,
                                    const std::vector<std::string>& aliases) {
  if (!cursor_) Raise(10320, QuandraMsg::SNilPointer);
  if (static_cast<int32_t>(fieldNames.size()) == advFieldDefs_->Count() && aliases.size() == fieldNames.size()) {
    bool same = true;
    for (int32_t i = 0; i < advFieldDefs_->Count() && same; ++i) same = aliases[static_cast<size_t>(i)] == advFieldDefs_->Items(i).Name;
    if (same) return;
  }
  cursor_->SetProjection(fieldNames, aliases);
  // The close below would hand the database back to its session, which may
  // free it (and the engine session the cursor uses): hold it meanwhile.
  SetDBFlag(kFlagTableOperation, true);
  const bool wasExternal = externalCursor_;
  // Closing forgets an external cursor without freeing it: lend it to
  // ourselves and take it back after.
  TQuandraCursor* own = cursor_.get();
  externalCursor_ = true;
  try {
    Close();
  } catch (...) {
    if (!cursor_) cursor_.reset(own);
    externalCursor_ = wasExternal;
    SetDBFlag(kFlagTableOperation, false);
    throw;
  }
  if (!cursor_) cursor_.reset(own);
  externalCursor_ = wasExternal;
  defsFromCursor_ = true;
  try {
    Open();
  } catch (...) {
    SetDBFlag(kFlagTableOperation, false);
    throw;
  }
  SetDBFlag(kFlagTableOperation, false);
}

void TQuandraDataSet::BeginTableRead() {
  CheckActive();
  cursor_->BeginTableRead();
}

void TQuandraDataSet::EndTableRead() {
  CheckActive();
  cursor_->EndTableRead();
}

void TQuandraDataSet::DeleteAllRecords() {
  if (!Active()) Raise(11304, QuandraMsg::SDataSetNotOpened);
  if (readOnly_) Raise(11305, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) Raise(11306, QuandraMsg::SNilPointer);
  First();
  cursor_->RecordBuffer = ActiveBuffer();
  cursor_->DeleteAllRecords();
}

void TQuandraDataSet::UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                       const std::vector<const TQuandraVariant*>& values) {
  if (!Active()) Raise(11463, QuandraMsg::SDataSetNotOpened);
  if (readOnly_) Raise(11464, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) Raise(11465, QuandraMsg::SNilPointer);
  First();
  cursor_->RecordBuffer = ActiveBuffer();
  const std::vector<const TQuandraVariant*> copy(values);
  cursor_->UpdateAllRecords(fieldNames, copy, false);
}

// ---- editing ----

std::string TQuandraDataSet::EventTableName() const { return cursor_ ? cursor_->TableName : "Unknown table"; }

void TQuandraDataSet::FillValues(TQuandraArrayOfTQuandraVariant& values) {
  valuesStale_ = false;
  if (values.size() != static_cast<size_t>(advFieldDefs_->Count())) AllocValueArrays();
  for (int32_t i = 0; i < advFieldDefs_->Count(); ++i) GetFieldValue(*values[static_cast<size_t>(i)], i);
}

void TQuandraDataSet::ClearValues(TQuandraArrayOfTQuandraVariant& values) {
  for (auto& v : values) v->SetNull();
}

void TQuandraDataSet::FreeSavedRecord() {
  if (!savedOldRecord_) return;
  if (cursor_) {
    if (cursor_->OldRecordBuffer == savedOldRecord_) cursor_->OldRecordBuffer = nullptr;
    cursor_->FreeRecordBuffer(savedOldRecord_);
  }
  savedOldRecord_ = nullptr;
}

void TQuandraDataSet::RaiseCursorError(std::string_view prefix) {
  std::string text = cursor_->LastErrorText;
  if (text.empty()) text = "Error code " + std::to_string(cursor_->LastErrorCode);
  DatabaseError(std::string(prefix) + text, Name());
}

void TQuandraDataSet::InternalInsert() {
  if (readOnly_) return;
  cursor_->BeginInsert();
}

void TQuandraDataSet::InternalEdit() {
  if (readOnly_) return;
  if (!cursor_) Raise(10065, QuandraMsg::SNilPointer);
  TRecordBuffer active = ActiveBuffer();
  if (!active) Raise(10067, QuandraMsg::SNilPointer);
  cursor_->RecordBuffer = active;
  try {
    cursor_->BeginEdit();
  } catch (const std::exception& e) {
    DatabaseError(std::string("Error editing record: ") + e.what(), Name());
  }
  if (cursor_->LastErrorCode == -9) DatabaseError("Cannot update record in temporary mode", Name());
  // A refused edit must not let the dataset enter the edit state.
  if (cursor_->LastErrorCode != 0) RaiseCursorError("Error editing record: ");
  FreeSavedRecord();
  savedOldRecord_ = cursor_->AllocRecordBuffer();
  std::memcpy(savedOldRecord_, active, static_cast<size_t>(cursor_->RecordSize));
  if (HasBeforeUpdateRecordEvent() || HasAfterUpdateRecordEvent()) FillValues(oldValues_);
}

void TQuandraDataSet::InternalCancel() {
  if (State() == dsEdit && (HasBeforeUpdateRecordEvent() || HasAfterUpdateRecordEvent())) ClearValues(oldValues_);
  if (!cursor_) Raise(10066, QuandraMsg::SNilPointer);
  FreeSavedRecord();
  cursor_->RecordBuffer = StateBuffer();
  cursor_->CancelRecord(State() == dsInsert);
}

void TQuandraDataSet::InternalPost() {
  const bool insert = State() == dsInsert;
  if (!Active()) Raise(10029, QuandraMsg::SDataSetNotOpened);
  if (State() != dsInsert && State() != dsEdit) Raise(10030, QuandraMsg::SDataSetNotInsertEdit);
  if (readOnly_) Raise(10032, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) Raise(10048, QuandraMsg::SNilPointer);
  TRecordBuffer record = ActiveBuffer();
  cursor_->RecordBuffer = record;
  if (!insert) cursor_->OldRecordBuffer = savedOldRecord_;
  const bool insertEvents = insert && (HasBeforeInsertRecordEvent() || HasAfterInsertRecordEvent());
  const bool updateEvents = !insert && (HasBeforeUpdateRecordEvent() || HasAfterUpdateRecordEvent());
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
  if (insertEvents || updateEvents) FillValues(newValues_);
  // Only the events are told the table name.
  const std::string table = insertEvents || updateEvents ? EventTableName() : std::string();
  if (insert && database_ && database_->BeforeInsertRecord) {
    bool abort = false;
    database_->BeforeInsertRecord(EventSender(), table, newValues_, abort);
    if (abort) DatabaseError("Insert record is blocked by database event", Name());
  } else if (!insert && database_ && database_->BeforeUpdateRecord) {
    bool abort = false;
    database_->BeforeUpdateRecord(EventSender(), table, oldValues_, newValues_, abort);
    if (abort) DatabaseError("Update record is blocked by database event", Name());
  }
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
    if (valuesStale_) FillValues(newValues_);
    database_->AfterInsertRecord(EventSender(), table, newValues_);
  } else if (!insert && database_ && database_->AfterUpdateRecord) {
    if (valuesStale_) FillValues(newValues_);
    database_->AfterUpdateRecord(EventSender(), table, oldValues_, newValues_);
  }
}

void TQuandraDataSet::InternalAddRecord() {
  if (!Active()) Raise(10075, QuandraMsg::SDataSetNotOpened);
  if (State() != dsInsert) Raise(10076, QuandraMsg::SDataSetNotInsertEdit);
  if (readOnly_) Raise(10077, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) Raise(10078, QuandraMsg::SNilPointer);
  cursor_->RecordBuffer = ActiveBuffer();
  cursor_->PostRecord(true);
  // Every refusal raises, not only the one the old code named.
  if (cursor_->LastErrorCode == -1) DatabaseError("Error adding record", Name());
  if (cursor_->LastErrorCode != 0) RaiseCursorError("");
  posted_ = true;
}

void TQuandraDataSet::InternalDelete() {
  if (!Active()) Raise(10068, QuandraMsg::SDataSetNotOpened);
  if (readOnly_) Raise(10069, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) Raise(10070, QuandraMsg::SNilPointer);
  TRecordBuffer active = ActiveBuffer();
  if (!active) Raise(10071, QuandraMsg::SNilPointer);
  if (State() == dsEdit) Cancel();
  const bool events = HasBeforeDeleteRecordEvent() || HasAfterDeleteRecordEvent();
  struct Reset {
    TQuandraDataSet* self;
    bool clear;
    ~Reset() {
      if (clear) self->ClearValues(self->oldValues_);
    }
  } reset{this, events};
  if (events) FillValues(oldValues_);
  const std::string table = EventTableName();
  if (database_ && database_->BeforeDeleteRecord) {
    bool abort = false;
    database_->BeforeDeleteRecord(EventSender(), table, oldValues_, abort);
    if (abort) DatabaseError("Delete record is blocked by database event", Name());
  }
  cursor_->RecordBuffer = active;
  try {
    cursor_->DeleteRecord();
  } catch (const std::exception& e) {
    DatabaseError(std::string("Error deleting record: ") + e.what(), Name());
  }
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
  positionKept_ = true;
  if (database_ && database_->AfterDeleteRecord) database_->AfterDeleteRecord(EventSender(), table, oldValues_);
}

// ---- BLOBs ----

std::unique_ptr<TStream> TQuandraDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead && readOnly_) Raise(10107, QuandraMsg::SDataSetReadOnlyMode);
  auto stream = std::make_unique<TQuandraBlobStream>(field, mode);
  if (mode != bmRead) valuesStale_ = true;
  return stream;
}

bool TQuandraDataSet::WriteBlobValue(TBlobField& field, std::string_view value) {
  // The checks of CreateBlobStream and of the stream's opening, in their order.
  if (readOnly_) Raise(10107, QuandraMsg::SDataSetReadOnlyMode);
  if (!cursor_) QuandraRaise(11233, QuandraMsg::SNilPointer);
  const int32_t count = cursor_->ProjectedFieldDefs().GetCount();
  if (field.FieldNo() < 1 || field.FieldNo() > count)
    QuandraRaiseFmt(11234, QuandraMsg::SBlobFieldNumber, {field.FieldNo() - 1, count});
  if (State() != dsEdit && State() != dsInsert) Raise(10111, QuandraMsg::SDataSetNotEditMode);
  TRecordBuffer buffer = StateBuffer();
  // Values a stream would write in pieces keep going through one.
  if (!buffer || value.size() > (size_t(1) << 30)) return false;
  cursor_->RecordBuffer = buffer;
  cursor_->CurrentRecordID = cursor_->GetBufferRecordID(buffer);
  if (!cursor_->WriteBlobValue(field.FieldNo() - 1, value.data(), static_cast<int64_t>(value.size()))) return false;
  valuesStale_ = true;
  field.SetModified(true);
  BlobChanged(field);
  return true;
}

bool TQuandraDataSet::ReadBlobContent(const TBlobField& field, std::string& out) {
  // The checks of a read stream's opening, in their order, and the record it
  // would read (OpenBlobAt).
  if (!cursor_) QuandraRaise(11233, QuandraMsg::SNilPointer);
  const int32_t count = cursor_->ProjectedFieldDefs().GetCount();
  if (field.FieldNo() < 1 || field.FieldNo() > count)
    QuandraRaiseFmt(11234, QuandraMsg::SBlobFieldNumber, {field.FieldNo() - 1, count});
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
  if (!cursor_) Raise(10108, QuandraMsg::SNilPointer);
  if (mode != TQuandraBlobOpenMode::Read && State() != dsEdit && State() != dsInsert)
    Raise(10111, QuandraMsg::SDataSetNotEditMode);
  TRecordBuffer buffer = StateBuffer();
  if (buffer) {
    cursor_->RecordBuffer = buffer;
    cursor_->CurrentRecordID = cursor_->GetBufferRecordID(buffer);
    return cursor_->OpenBlob(State() == dsInsert, fieldNo - 1, mode);
  }
  return cursor_->OpenBlob(true, fieldNo - 1, mode);
}

void TQuandraDataSet::CloseBlob(const TField& field) { CloseBlobAt(field.FieldNo()); }

void TQuandraDataSet::CloseBlobAt(int32_t fieldNo) {
  if (!cursor_) Raise(10108, QuandraMsg::SNilPointer);
  TRecordBuffer buffer = StateBuffer();
  if (buffer) cursor_->RecordBuffer = buffer;
  cursor_->CloseBlob(fieldNo - 1);
}

void TQuandraDataSet::BlobChanged(TField& field) { DataEvent(deFieldChange, &field); }

TQuandraBlobStream::TQuandraBlobStream(TField* field, TBlobStreamMode mode) : field_(field) {
  // The field and its dataset are checked before anything is opened.
  if (!field) QuandraRaise(11233, QuandraMsg::SNilPointer);
  dataSet_ = dynamic_cast<TQuandraDataSet*>(field->DataSet());
  if (!dataSet_ || !dataSet_->Cursor()) QuandraRaise(11233, QuandraMsg::SNilPointer);
  const int32_t count = dataSet_->Cursor()->ProjectedFieldDefs().GetCount();
  if (field->FieldNo() < 1 || field->FieldNo() > count)
    QuandraRaiseFmt(11234, QuandraMsg::SBlobFieldNumber, {field->FieldNo() - 1, count});
  if (mode != bmRead && dataSet_->ReadOnly()) QuandraRaise(10106, QuandraMsg::SDataSetReadOnlyMode);
  const TQuandraBlobOpenMode engineMode = mode == bmRead    ? TQuandraBlobOpenMode::Read
                                          : mode == bmWrite ? TQuandraBlobOpenMode::Write
                                                            : TQuandraBlobOpenMode::ReadWrite;
  engine_ = dataSet_->OpenBlob(*field, engineMode);
  if (!engine_) QuandraRaise(11233, QuandraMsg::SNilPointer);
  SetCopyBlockSize(engine_->CopyBlockSize());
  local_ = dynamic_cast<TQuandraLocalBLOBStream*>(engine_);
  if (local_) local_->OwnerWrapper = this;
  engine_->SetModified(false);
  // Writing replaces the value: the cut itself is a change, so a stream
  // closed with nothing written leaves the column NULL.
  if (mode == bmWrite) {
    engine_->SetSize(engine_->Position());
    engine_->SetModified(true);
  }
}

TQuandraBlobStream::~TQuandraBlobStream() {
  if (!engine_) return;
  const bool modified = engine_->Modified();
  if (local_) local_->OwnerWrapper = nullptr;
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
  if (engine_->GetSize() == newSize) engine_->SetModified(true);
}

int32_t TQuandraBlobStream::Read(void* buffer, int32_t count) { return engine_->Read(buffer, count); }

int32_t TQuandraBlobStream::Write(const void* buffer, int32_t count) {
  const int32_t written = engine_->Write(buffer, count);
  if (written > 0) engine_->SetModified(true);
  return written;
}

int64_t TQuandraBlobStream::Seek(int64_t offset, TSeekOrigin origin) { return engine_->Seek(offset, origin); }
