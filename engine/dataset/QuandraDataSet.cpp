// The dataset's life: the list of datasets, construction, the database it
// binds to, opening and closing its cursor, its definitions and projection.
#include "engine/dataset/QuandraDataSet.h"

#include <algorithm>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraCursors.h"

using namespace classlib;

// ---- dataset list ----

void TQuandraDataSetList::Add(TQuandraDataSet* dataSet) {
  // Each change to the list and each snapshot takes lock_, so datasets made and destroyed on other
  // threads never touch items_ while it is being read or changed.
  std::lock_guard guard(lock_);
  items_.push_back(dataSet);
}

// Removing a dataset that is not listed does nothing; if it is listed more than once, only the
// first entry goes.
void TQuandraDataSetList::Remove(TQuandraDataSet* dataSet) {
  std::lock_guard guard(lock_);
  auto it = std::find(items_.begin(), items_.end(), dataSet);
  if (it != items_.end()) items_.erase(it);
}

// Returns a copy made under the lock, so a caller can walk it while datasets are added or removed.
std::vector<TQuandraDataSet*> TQuandraDataSetList::Snapshot() {
  std::lock_guard guard(lock_);
  return items_;
}

// Made on first use; C++ makes the initialisation of a function-local static thread-safe.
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

// The base gives no cursor, so OpenCursor raises DataSetOpenCursorNoHandle unless a descendant
// overrides this or a cursor is already set.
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
  // An unchanged name returns before the inactive check, even on an open dataset.
  if (name == databaseName_) return;
  CheckInactive();
  // A held database_ means some flag still binds this dataset to the old name.
  if (database_) DatabaseError(QuandraComponentMsg::SDatabaseOpen, Name());
  databaseName_ = std::move(name);
  inMemory_ = QuandraIsMemoryDatabaseName(databaseName_);
  DataEvent(dePropertyChange);
}

// Setting false leaves databaseName_ as it is, and no property-change event is sent.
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
  // Only flags 0 to 15 are tracked; any other flag never counts as present.
  const bool present = flag >= 0 && flag <= 15 && (dbFlags_ & (1u << flag));
  if (value && !present) {
    // The first flag binds the database: an empty sessionName_ finds the default session, and
    // DoOpenDatabase raises the database's reference count once for this dataset, however many
    // flags follow. If either call raises, no flag is set.
    if (dbFlags_ == 0) {
      TQuandraSession& session = QuandraSessions().GetSession(sessionName_);
      TQuandraDatabase* db = session.DoOpenDatabase(databaseName_);
      if (!db) QuandraRaiseFmt(QuandraErr::DataSetCannotOpenDatabase, QuandraMsg::SCannotOpenDatabase, {databaseName_});
      database_ = db;
      db->AddDataSet(this);
    }
    if (flag >= 0 && flag <= 15) dbFlags_ = static_cast<uint16_t>(dbFlags_ | (1u << flag));
  } else if (!value && present) {
    dbFlags_ = static_cast<uint16_t>(dbFlags_ & ~(1u << flag));
    // Clearing the last flag releases this dataset's reference. database_ is cleared first because
    // CloseDatabase may free a temporary database, so db must not be used after it.
    if (dbFlags_ == 0 && database_) {
      TQuandraDatabase* db = database_;
      database_ = nullptr;
      db->RemoveDataSet(this);
      if (db->Session()) db->Session()->CloseDatabase(db);
    }
  }
}

void TQuandraDataSet::DestroyHandle() {
  // Clears the cursor's links into this dataset. With an external cursor, release() gives up
  // ownership without deleting it. In both cases cursor_ ends up empty.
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
  // The flag is set before the handle is made, so database_ is already bound when the read-only
  // check and CreateHandle run. A failure anywhere destroys the handle and drops the flag, so a
  // failed open holds no database reference.
  positionKept_ = false;
  SetDBFlag(kFlagOpen, true);
  try {
    // readOnly_ is only ever raised here, never cleared.
    if (database_ && database_->ReadOnly) readOnly_ = true;
    if (!cursor_) cursor_ = CreateHandle();
    if (!cursor_) QuandraRaise(QuandraErr::DataSetOpenCursorNoHandle, QuandraMsg::SErrorCreatingTableHandle);
    TDataSet::OpenCursor(infoQuery);
  } catch (...) {
    DestroyHandle();
    SetDBFlag(kFlagOpen, false);
    throw;
  }
}

void TQuandraDataSet::CloseCursor() {
  positionKept_ = false;
  // The cursor goes before the flag is released, because releasing may free the database and the
  // engine session the cursor uses.
  TDataSet::CloseCursor();
  if (cursor_) DestroyHandle();
  SetDBFlag(kFlagOpen, false);
  advFieldDefs_->Clear();
  engineIndexDefs_->Clear();
}

void TQuandraDataSet::SetActive(bool value) {
  // A pending edit or insert is cancelled, not posted, when the dataset is deactivated.
  if (!value && (State() == dsEdit || State() == dsInsert)) InternalCancel();
  TDataSet::SetActive(value);
}

void TQuandraDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  if (!cursor_) return;
  // defsFromCursor_ is set by SetProjection. In that case the cursor already holds the projected
  // definitions, and reloading them would undo the projection.
  if (!defsFromCursor_) cursor_->InitFieldDefs();
  // The dataset sees the projected columns.
  const TQuandraFieldDefs& shown = cursor_->ShownFieldDefs();
  engineFieldDefs_->Clear();
  engineFieldDefs_->Reserve(shown.GetCount());
  for (int32_t i = 0; i < shown.GetCount(); ++i) engineFieldDefs_->Add().Assign(shown.GetItem(i));
  EngineFieldDefsToFieldDefs(*engineFieldDefs_, cursor_->ConstraintDefs(), FieldDefs());
  EngineDefsToAdvFieldDefs(*engineFieldDefs_, cursor_->FieldDefs(), cursor_->ConstraintDefs(), *advFieldDefs_);
  ConstraintsToForeignKeyDefs(cursor_->ConstraintDefs(), *foreignKeyDefs_);
  engineConstraintDefs_->Assign(cursor_->ConstraintDefs());
  engineIndexDefs_->Assign(cursor_->GetIndexDefs());
  // The restructure copies start out equal to the current definitions.
  restructureAdvFieldDefs_->Assign(*advFieldDefs_);
  restructureForeignKeyDefs_->Assign(*foreignKeyDefs_);
  // The record events' value arrays are made by the first FillValues, which
  // every event call follows: most datasets have no record events.
  oldValues_.clear();
  newValues_.clear();
}

// Makes one old and one new variant for each advanced field definition, matching the advanced
// field count.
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
  // Only errors in the field setup destroy the handle; later steps leave it in place.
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
  // Reset so that the next open reloads definitions from the cursor.
  defsFromCursor_ = false;
}

// Holds one 1-based field number for each index column, or 0 when the column is not shown. For
// example, shown columns A,B,C and an index on C,X give {3,0}, and keySize_ counts only C's data
// size.
void TQuandraDataSet::BuildIndexFieldMap() {
  indexFieldMap_.clear();
  keySize_ = 0;
  if (!cursor_ || cursor_->IndexName.empty()) return;
  const TQuandraIndexDef* index = cursor_->GetIndexDefs().FindIndexDef(cursor_->IndexName);
  if (!index) QuandraRaiseFmt(QuandraErr::DataSetIndexNotFound, QuandraMsg::SCannotFindIndexName, {cursor_->IndexName});
  // Field numbers as the dataset counts them: projected columns.
  const TQuandraFieldDefs& shown = cursor_->ShownFieldDefs();
  indexFieldMap_.reserve(static_cast<size_t>(std::max(index->GetColumnCount(), 0)));
  for (int32_t c = 0; c < index->GetColumnCount(); ++c) {
    const int32_t position = shown.IndexOfName(index->GetColumn(c).Name());
    indexFieldMap_.push_back(position + 1);
    if (position >= 0) keySize_ += shown.GetItem(position).DataSize();
  }
}

void TQuandraDataSet::SetProjection(const std::vector<std::string>& fieldNames,
                                    const std::vector<std::string>& aliases) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetSetProjectionNoCursor, QuandraMsg::SNilPointer);
  // Does nothing when the aliases already match the current advanced field names exactly, in order
  // and letter case; for example, fields ID,Name with aliases {"ID","Name"} return here.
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
    // If Close threw before DestroyHandle released the cursor, cursor_ still holds it and must not
    // be reset again.
    if (!cursor_) cursor_.reset(own);
    externalCursor_ = wasExternal;
    SetDBFlag(kFlagTableOperation, false);
    throw;
  }
  if (!cursor_) cursor_.reset(own);
  externalCursor_ = wasExternal;
  // Set after Close, whose InternalClose clears it, so that the reopen keeps the projection.
  defsFromCursor_ = true;
  try {
    Open();
  } catch (...) {
    SetDBFlag(kFlagTableOperation, false);
    throw;
  }
  // After the reopen, the open flag holds the database, so the temporary hold can go.
  SetDBFlag(kFlagTableOperation, false);
}

void TQuandraDataSet::BeginTableRead() {
  // CheckActive runs before cursor_ is used, because an inactive dataset may have no cursor.
  CheckActive();
  cursor_->BeginTableRead();
}

void TQuandraDataSet::EndTableRead() {
  CheckActive();
  cursor_->EndTableRead();
}
