// The engine's dataset component: a class-library dataset whose rows live in
// an engine cursor. Every record operation is one cursor call on the record
// buffer; the dataset binds to a database component through its database
// flags and carries the engine-side definitions of its columns.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classlib/DBDataSet.h"
#include "classlib/DBFieldDefs.h"
#include "classlib/DBFields.h"
#include "classlib/DBTypes.h"
#include "engine/common/QuandraRecordID.h"
#include "engine/dataset/QuandraDBComponents.h"

// Engine types the dataset names only by pointer or reference: a user of the
// dataset components compiles their headers and the class library, not the
// storage and SQL layers' headers.
class TQuandraCursor;
class TQuandraStream;
class TQuandraVariant;
class TQuandraFieldDefs;
class TQuandraIndexDefs;
class TQuandraConstraintDefs;
class TQuandraAdvFieldDefs;
class TQuandraForeignKeyDef;
class TQuandraForeignKeyDefs;
enum class TQuandraBlobOpenMode : uint8_t;
enum class TQuandraDataType : uint8_t;

// Table operations; progress is reported for import and restructure.
enum TQuandraTableOperation : uint8_t {
  tbopImport, tbopExport, tbopCopy, tbopRestructure, tbopRepair,
  tbopBatchAppend, tbopBatchUpdate, tbopBatchAppendUpdate, tbopBatchCopy, tbopBatchDelete
};

// The dataset's key buffers, in their fixed order.
enum class TQuandraKeyIndex : int { Lookup, RangeStart, RangeEnd, CurRangeStart, CurRangeEnd, Save };

class TQuandraDataSet : public classlib::TDataSet {
 public:
  static constexpr int kKeyBufferCount = 6;
  static constexpr int kBookmarkSize = 7;
  // Database flags.
  static constexpr int kFlagOpen = 0, kFlagPrepared = 1, kFlagExecSQL = 2, kFlagTableOperation = 3,
                       kFlagFieldList = 4, kFlagIndexList = 5, kFlagProviderTransaction = 10;

  TQuandraDataSet();
  ~TQuandraDataSet() override;

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(std::string name);
  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(std::string name);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  TQuandraDatabase* Database() const { return database_; }
  TQuandraCursor* Cursor() const { return cursor_.get(); }

  // Field n (0-based, advanced-field order) of the record for the state.
  void GetFieldValue(TQuandraVariant& value, int32_t fieldIndex);
  void SetFieldValue(const TQuandraVariant& value, int32_t fieldIndex);
  RecordID GetCurrentRecordID() const;
  void SetProjection(const std::vector<std::string>& fieldNames, const std::vector<std::string>& aliases);
  void BeginTableRead();
  void EndTableRead();
  void DeleteAllRecords();
  // Sets the named fields of every row of the dataset to the values; the
  // values stay the caller's.
  void UpdateAllRecords(const std::vector<std::string>& fieldNames, const std::vector<const TQuandraVariant*>& values);

  // The component the database component's record events name as their
  // sender: the dataset itself unless another is set (a query changing rows
  // through an inner dataset). Not owned; null for the dataset itself.
  void SetEventSender(TQuandraDataSet* sender) { eventSender_ = sender; }
  TQuandraDataSet& EventSender() { return eventSender_ ? *eventSender_ : *this; }

  bool HasBeforeInsertRecordEvent() const { return database_ && database_->BeforeInsertRecord; }
  bool HasAfterInsertRecordEvent() const { return database_ && database_->AfterInsertRecord; }
  bool HasBeforeUpdateRecordEvent() const { return database_ && database_->BeforeUpdateRecord; }
  bool HasAfterUpdateRecordEvent() const { return database_ && database_->AfterUpdateRecord; }
  bool HasBeforeDeleteRecordEvent() const { return database_ && database_->BeforeDeleteRecord; }
  bool HasAfterDeleteRecordEvent() const { return database_ && database_->AfterDeleteRecord; }

  // Record counts and numbers beyond 32 bits.
  int64_t RecordCount64();
  int64_t RecNo64();

  TQuandraFieldDefs& EngineFieldDefs() { return *engineFieldDefs_; }
  TQuandraIndexDefs& EngineIndexDefs() { return *engineIndexDefs_; }
  TQuandraConstraintDefs& EngineConstraintDefs() { return *engineConstraintDefs_; }
  TQuandraAdvFieldDefs& AdvFieldDefs() { return *advFieldDefs_; }
  TQuandraForeignKeyDefs& ForeignKeyDefs() { return *foreignKeyDefs_; }
  classlib::TIndexDefs& IndexDefs() { return indexDefs_; }
  // The structure RestructureTable gives the table; callers edit these.
  TQuandraAdvFieldDefs& RestructureAdvFieldDefs() { return *restructureAdvFieldDefs_; }
  classlib::TIndexDefs& RestructureIndexDefs() { return restructureIndexDefs_; }
  TQuandraForeignKeyDefs& RestructureForeignKeyDefs() { return *restructureForeignKeyDefs_; }

  // ---- new virtual operations
  virtual void Disconnect() { Close(); }
  virtual void SetDBFlag(int flag, bool value);
  virtual std::unique_ptr<TQuandraCursor> CreateHandle();
  virtual void DestroyHandle();
  virtual void PrepareCursor() {}
  // Progress of a long table operation (0 to 100); a component with a
  // progress event passes it on, and may set abort.
  virtual void DoProgress(double /*progress*/, TQuandraTableOperation /*operation*/, bool& /*abort*/) {}

  bool GetCurrentRecord(classlib::TRecordBuffer buffer) override;
  bool BookmarkValid(const classlib::TBookmark& bookmark) override;
  int CompareBookmarks(const classlib::TBookmark& a, const classlib::TBookmark& b) override;
  std::unique_ptr<classlib::TStream> CreateBlobStream(classlib::TField* field, classlib::TBlobStreamMode mode) override;
  bool WriteBlobValue(classlib::TBlobField& field, std::string_view value) override;
  bool ReadBlobContent(const classlib::TBlobField& field, std::string& out) override;
  void SetActive(bool value) override;

  // ---- filters and searches. Filter text is parsed and run by the cursor;
  // OnFilterRecord sees each candidate row in the filter state. Every exit,
  // an exception included, leaves the filter settings and the state as they
  // were, and the cursor on the dataset's row unless the dataset moved.
  void SetFiltered(bool value) override;
  void SetFilterText(std::string value) override;
  void SetFilterOptions(classlib::TFilterOptions value) override;
  void SetOnFilterRecord(classlib::TFilterRecordEvent handler) override;
  // keyValues is one value, or an array with one value per key field.
  bool Locate(std::string_view keyFields, const classlib::Variant& keyValues,
              classlib::TLocateOptions options) override;
  // The result fields' value (an array for several) of the first matching
  // row, null when none; the current row does not change.
  classlib::Variant Lookup(std::string_view keyFields, const classlib::Variant& keyValues,
                           std::string_view resultFields) override;

  // For the BLOB stream: the engine stream of a field of the record for the
  // state, and its release.
  TQuandraStream* OpenBlob(const classlib::TField& field, TQuandraBlobOpenMode mode);
  void CloseBlob(const classlib::TField& field);
  // The same by 1-based field number.
  TQuandraStream* OpenBlobAt(int32_t fieldNo, TQuandraBlobOpenMode mode);
  void CloseBlobAt(int32_t fieldNo);
  void BlobChanged(classlib::TField& field);

 protected:
  classlib::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(classlib::TRecordBuffer& buffer) override;
  classlib::TGetResult GetRecord(classlib::TRecordBuffer buffer, classlib::TGetMode mode, bool doCheck) final;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(classlib::TRecordBuffer buffer) override;
  void InternalSetToRecord(classlib::TRecordBuffer buffer) override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(classlib::TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(classlib::TRecordBuffer buffer, const uint8_t* data) override;
  classlib::TBookmarkFlag GetBookmarkFlag(classlib::TRecordBuffer buffer) final;
  void SetBookmarkFlag(classlib::TRecordBuffer buffer, classlib::TBookmarkFlag flag) final;
  bool GetFieldData(const classlib::TField* field, classlib::Variant* value) override;
  int GetFieldDouble(const classlib::TField* field, double& value) final;
  void SetFieldData(classlib::TField* field, const classlib::Variant* value) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalHandleException() override;
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  bool GetCanModify() const override { return !readOnly_; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int value) override;
  bool GetIsIndexField(const classlib::TField* field) const override;
  void InitRecord(classlib::TRecordBuffer buffer) override;
  bool FindRecord(bool restart, bool goForward) override;

  classlib::TRecordBuffer GetStateRecordBuffer() const final;

  // The cursor filter from Filter, FilterOptions and OnFilterRecord, and its
  // release (the record callback stays).
  void ActivateFilters();
  void DeactivateFilters();

  // ---- key buffers (the key fields' record data, then at the key-state
  // offset: modified byte, exclusive byte, 32-bit field count, 0 = all)
  uint8_t* KeyBuffer(TQuandraKeyIndex index) const { return keyBuffers_[static_cast<size_t>(index)]; }
  // The key buffer the key-entry state edits; null leaves none.
  uint8_t* CurrentKeyBuffer() const { return currentKeyBuffer_; }
  void SetCurrentKeyBuffer(TQuandraKeyIndex index) { currentKeyBuffer_ = KeyBuffer(index); }
  int32_t KeyStateOffset() const;
  bool KeyModified(const uint8_t* key) const { return key[KeyStateOffset()] != 0; }
  void SetKeyModified(uint8_t* key, bool value) const { key[KeyStateOffset()] = value ? 1 : 0; }
  bool KeyExclusive(const uint8_t* key) const { return key[KeyStateOffset() + 1] != 0; }
  void SetKeyExclusive(uint8_t* key, bool value) const { key[KeyStateOffset() + 1] = value ? 1 : 0; }
  int32_t KeyFieldCount(const uint8_t* key) const;
  void SetKeyFieldCount(uint8_t* key, int32_t count) const;
  // Zeroes a key buffer and lets the cursor initialise it (all fields null).
  void InitKeyBuffer(uint8_t* key);
  // Drops the range the table applied; true when one was set. A filter the
  // SQL layer set keeps everything as it is.
  bool ResetCursorRange();
  // Makes the named index current (empty: natural order).
  void SwitchToIndex(const std::string& indexName);

  // Posts the active insert buffer, as the class library's add-record path.
  void InternalAddRecord();
  void BuildIndexFieldMap();
  const std::vector<int32_t>& IndexFieldMap() const { return indexFieldMap_; }
  int32_t KeySize() const { return keySize_; }

  uint16_t DBFlags() const { return dbFlags_; }
  // The cursor came with its definitions: the field definitions are taken as
  // it has them, not rebuilt from its table.
  void SetDefsFromCursor(bool value) { defsFromCursor_ = value; }

  std::unique_ptr<TQuandraCursor> cursor_;
  bool externalCursor_ = false;

 private:
  int32_t BookmarkOffset() const;
  // GetStateRecordBuffer; a field read while browsing, as in a scan, needs no call.
  classlib::TRecordBuffer StateBuffer() const {
    return State() == classlib::dsBrowse ? BrowseRecordBuffer() : GetStateRecordBuffer();
  }
  // GetRecord's start from the active row when the buffers hold several.
  [[gnu::noinline]] void MoveFromShownRecord(classlib::TRecordBuffer buffer);
  std::string EventTableName() const;
  void FillValues(TQuandraArrayOfTQuandraVariant& values);
  void ClearValues(TQuandraArrayOfTQuandraVariant& values);
  void FreeSavedRecord();
  void AllocValueArrays();
  void AllocKeyBuffers();
  void ReadBlobValue(int32_t fieldIndex, TQuandraDataType dataType, TQuandraVariant& value);
  void FreeKeyBuffers();
  [[noreturn]] void RaiseCursorError(std::string_view prefix);
  void SetFilterData(std::string text, classlib::TFilterOptions options);
  // After a filter change failed: the settings go back and the cursor filter
  // follows them.
  void RevertFilter(const std::function<void()>& restoreSettings) noexcept;
  // The cursor's test of a candidate row while the dataset is filtered.
  bool RecordFilter(const uint8_t* buffer);
  // Positions the cursor on the first matching row, read into the spare
  // buffer; the dataset's rows stay as they were.
  bool LocateRecord(std::string_view keyFields, const classlib::Variant& keyValues, bool partialKey,
                    bool caseInsensitive);
  // Puts the cursor back on the dataset's active row and record buffer.
  void RealignCursor(uint8_t* recordBuffer);

  std::string databaseName_ = "MEMORY";
  std::string sessionName_;
  bool inMemory_ = true;
  bool readOnly_ = false;
  TQuandraDatabase* database_ = nullptr;
  TQuandraDataSet* eventSender_ = nullptr;
  uint16_t dbFlags_ = 0;

  // The engine-side definitions, held by pointer so that this header needs
  // only their declarations; made with the dataset, never null.
  std::unique_ptr<TQuandraFieldDefs> engineFieldDefs_;
  std::unique_ptr<TQuandraIndexDefs> engineIndexDefs_;
  std::unique_ptr<TQuandraConstraintDefs> engineConstraintDefs_;
  std::unique_ptr<TQuandraAdvFieldDefs> advFieldDefs_;
  std::unique_ptr<TQuandraForeignKeyDefs> foreignKeyDefs_;
  classlib::TIndexDefs indexDefs_;
  std::unique_ptr<TQuandraAdvFieldDefs> restructureAdvFieldDefs_;
  classlib::TIndexDefs restructureIndexDefs_;
  std::unique_ptr<TQuandraForeignKeyDefs> restructureForeignKeyDefs_;

  std::array<uint8_t*, kKeyBufferCount> keyBuffers_{};
  uint8_t* currentKeyBuffer_ = nullptr;
  std::vector<int32_t> indexFieldMap_;
  int32_t keySize_ = 0;
  uint8_t* savedOldRecord_ = nullptr;
  TQuandraArrayOfTQuandraVariant oldValues_;
  TQuandraArrayOfTQuandraVariant newValues_;
  bool posted_ = false;
  bool positionKept_ = false;
  bool valuesStale_ = false;
  bool defsFromCursor_ = false;
  // The row the filter state reads: the candidate under test or the scratch
  // buffer of a search.
  uint8_t* filterBuffer_ = nullptr;
};

// Every live dataset component, locked.
class TQuandraDataSetList {
 public:
  void Add(TQuandraDataSet* dataSet);
  void Remove(TQuandraDataSet* dataSet);
  std::vector<TQuandraDataSet*> Snapshot();
  std::recursive_mutex& Lock() { return lock_; }

 private:
  std::recursive_mutex lock_;
  std::vector<TQuandraDataSet*> items_;
};
TQuandraDataSetList& QuandraDataSets();

namespace QuandraMsg {
inline constexpr TQuandraMessage SCannotOpenDatabase{"SCannotOpenDatabase", "Cannot open database '%s'"};
inline constexpr TQuandraMessage SErrorCreatingTableHandle{"SErrorCreatingTableHandle", "Error creating table handle"};
inline constexpr TQuandraMessage SDataSetNotOpened{"SDataSetNotOpened", "Dataset is not opened"};
inline constexpr TQuandraMessage SDataSetNotInsertEdit{"SDataSetNotInsertEdit",
                                                       "Dataset is not in insert or edit mode"};
inline constexpr TQuandraMessage SDataSetReadOnlyMode{"SDataSetReadOnlyMode", "Dataset is in read only mode"};
inline constexpr TQuandraMessage SDataSetNotEditMode{"SDataSetNotEditMode", "Dataset not in edit or insert mode"};
inline constexpr TQuandraMessage SCannotRetrieveRecord{"SCannotRetrieveRecord", "Cannot retreive record"};
inline constexpr TQuandraMessage SInvalidSetRecNo{"SInvalidSetRecNo", "Invalid value = %d for SetRecNo"};
inline constexpr TQuandraMessage SCannotFindIndexName{"SCannotFindIndexName", "Cannot find index %s"};
inline constexpr TQuandraMessage SFieldNotInIndex{"SFieldNotInIndex", "Field %s is not in the current index"};
inline constexpr TQuandraMessage SBlobFieldNumber{"SBlobFieldNumber",
                                                  "Invalid field number - FieldNo = %d, FieldCount = %d"};
}  // namespace QuandraMsg
