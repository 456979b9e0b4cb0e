// The base engine: one stored table (its column, index, constraint, record
// and sequence managers, its open cursors and its BLOB values), one database
// (its tables and the object-ID sequence) and the process-wide list of open
// databases. The in-memory kinds keep everything in engine memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "classlib/Lists.h"
#include "engine/storage/QuandraCursors.h"
#include "engine/storage/index/QuandraBTreeIndex.h"
#include "engine/common/QuandraLock.h"
#include "engine/storage/QuandraConstraints.h"
#include "engine/storage/QuandraFieldManager.h"
#include "engine/storage/index/QuandraIndex.h"
#include "engine/storage/index/QuandraIndexManager.h"
#include "engine/storage/index/QuandraPages.h"
#include "engine/storage/QuandraRecordBitmap.h"
#include "engine/storage/schema/QuandraRecordFetch.h"
#include "engine/storage/QuandraRecordManagers.h"
#include "engine/storage/schema/QuandraScanConditions.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

class TQuandraDatabaseData;
class TQuandraLocalBLOBStream;

// Session ID that stands for all sessions (operations without a cursor).
inline constexpr int32_t QuandraAllSessions = -2;

// The BLOB values of one table. A record refers to a value by a 32-bit handle
// (a pointer does not fit the record's 32-bit reference); handles are never
// handed out twice while the registry lives, so a handle whose value was
// freed is recognised as stale instead of being followed.
class TQuandraBlobRegistry {
 public:
  TQuandraBlobRegistry() = default;
  ~TQuandraBlobRegistry();
  TQuandraBlobRegistry(const TQuandraBlobRegistry&) = delete;
  TQuandraBlobRegistry& operator=(const TQuandraBlobRegistry&) = delete;

  // Takes an engine memory block; never returns 0.
  uint32_t Register(void* block);
  // The block, or null for 0, a stale or an unknown handle.
  void* Find(uint32_t handle) const;
  // Frees the block; false for a stale or unknown handle.
  bool Free(uint32_t handle);
  // Free for each handle in turn.
  void FreeMany(const std::vector<uint32_t>& handles);
  void FreeAll();
  // Room for count more values without growing.
  void Reserve(int64_t count);
  // Makes this (empty) registry hand out handles after outer's, skipping any
  // outer still holds, so that Absorb can later join the two.
  void FollowOn(const TQuandraBlobRegistry& outer);
  // Takes over other's values and handle counter, keeping ours; other ends
  // empty. other must follow on this one.
  void Absorb(TQuandraBlobRegistry& other);
  // Values registered and not yet freed.
  int64_t Count() const { return count_; }

 private:
  // Open addressing with linear probing, entries ordered by their distance
  // from home (robin hood): a load registers one value per row, and a node
  // per value made every registration and release a heap call.
  struct Slot {
    uint32_t Handle = 0;  // 0: empty
    void* Block = nullptr;
  };
  // Handles are handed out in sequence: their low bits spread them evenly and
  // keep the rows of a table next to each other.
  size_t Home(uint32_t handle) const { return handle & (slots_.size() - 1); }
  size_t Distance(size_t at) const { return (at - Home(slots_[at].Handle)) & (slots_.size() - 1); }
  // The slot holding handle, or -1.
  int64_t SlotOf(uint32_t handle) const;
  // false, placing nothing, when the handle is there already (unless the
  // caller knows it is not).
  bool Place(Slot entry, bool unique);
  void Grow();
  void Rehash(size_t size);

  std::vector<Slot> slots_;
  int64_t count_ = 0;
  uint32_t next_ = 1;
  const TQuandraBlobRegistry* outer_ = nullptr;
};

// Header of an in-memory BLOB value: the compressed stream's block count and
// uncompressed size, then its stored bytes.
inline constexpr int32_t QuandraBlobHeaderSize = 12;

// The raw bytes of a stored value (a BLOB block; null: no value) of BLOB
// column fieldNo, its blocks checked as they are decoded.
void QuandraReadBlobValue(const TQuandraFieldDefs& fieldDefs, int32_t fieldNo, const void* block, std::string& out);

// A column whose name, direction and case setting an index lookup matches.
class TQuandraTableData : public TQuandraRecordOwner,
                          public TQuandraFieldValueWriter,
                          public TQuandraConstraintOwner,
                          public TQuandraIndexOwner {
 public:
  TQuandraTableData(TQuandraDatabaseData* database, std::string name);
  // Frees the managers, the BLOB values and the indexes without checks; the
  // cursors still registered are told that their table is gone.
  ~TQuandraTableData() override;
  TQuandraTableData(const TQuandraTableData&) = delete;
  TQuandraTableData& operator=(const TQuandraTableData&) = delete;

  // ---- What a table kind implements ----
  // Its storage, then the table as a whole: create, delete, empty, rename,
  // its constraints, loading and saving, the cursors open on it.
  TQuandraPageManager* GetPageManager() override = 0;
  virtual int32_t GetStorageHandle() { return -1; }
  virtual void CreateRecordManager(int32_t sessionID) = 0;
  virtual void SetIndexDefs(const TQuandraIndexDefs& defs);
  // First-column offset and record size.
  virtual void GetRecordBufferInfo(int32_t& firstFieldOffset, int32_t& recordSize);
  virtual void CreateTable(TQuandraCursor* cursor, const TQuandraFieldDefs& fieldDefs,
                           const TQuandraConstraintDefs& constraintDefs, const TQuandraIndexDefs& indexDefs) = 0;
  // Frees this object at its end unless force is set and cursors remain: the
  // caller must not touch it afterwards.
  virtual void DeleteTable(TQuandraBaseSession* session, bool cascade, bool force);
  virtual void EmptyTable(TQuandraCursor* cursor);
  virtual void RenameTable(TQuandraCursor* cursor, const std::string& newName);
  virtual void AddForeignKey(TQuandraCursor* cursor, const TQuandraConstraintDefForeignKey& def);
  virtual void DropConstraint(TQuandraCursor* cursor, const std::string& name, bool keepPartner, bool force);
  virtual void RenameReferencedTable(TQuandraCursor* cursor, const std::string& oldName, const std::string& newName);
  virtual void LoadFromStream(TQuandraCursor* cursor, classlib::TStream& stream);
  virtual void SaveToStream(classlib::TStream& stream, TQuandraCompressionAlgorithm algorithm, int32_t value,
                            uint8_t mode);
  virtual void AddCursor(TQuandraCursor* cursor);
  virtual void RemoveCursor(TQuandraCursor* cursor);
  virtual void RenameField(TQuandraBaseSession* session, const std::string& oldName, const std::string& newName);
  // Its indexes.
  virtual void AddIndex(const TQuandraIndexDef& def, TQuandraCursor* cursor);
  virtual void DeleteIndex(int32_t indexID, TQuandraCursor* cursor);
  virtual void ClearIndex(int32_t indexID, int32_t sessionID);
  virtual void DeleteAllIndexes(TQuandraCursor* cursor);
  virtual void ClearAllIndexes(int32_t sessionID);
  // Records for a cursor: record IDs and row numbers, moving, BLOB values,
  // checking constraints, inserting, updating and deleting.
  virtual void SessionHook(int32_t) {}
  virtual int64_t GetRecordIDBound() { return GetTotalRecordCount(); }
  virtual int64_t RecordIDToRowNumber(const RecordID& id) = 0;
  virtual void RowNumberToRecordID(RecordID& id, int64_t rowNumber) = 0;
  virtual bool IsRecordValid(TQuandraCursor* cursor);
  virtual int CompareRecordIDs(const RecordID& a, const RecordID& b) = 0;
  virtual TQuandraGetRecordResult MoveCursor(TQuandraCursor* cursor, TQuandraGetRecordMode direction);
  virtual std::unique_ptr<TQuandraLocalBLOBStream> OpenBLOB(TQuandraCursor* cursor, TQuandraBlobOpenMode mode,
                                                            int32_t fieldNo);
  virtual void CloseBLOB(TQuandraCursor* cursor, int32_t fieldNo, TQuandraLocalBLOBStream& stream);
  // The whole value of BLOB column fieldNo in the cursor's record buffer, as
  // a read stream opened, read to its end and closed would give it (the same
  // bytes, the same errors), without the stream or a copy of the stored
  // bytes. false (nothing done) where only a stream can read it.
  virtual bool ReadBLOB(TQuandraCursor* cursor, int32_t fieldNo, std::string& out);
  // Replaces the value of BLOB column fieldNo in the cursor's record buffer
  // with size bytes, as a write stream opened, written and closed would,
  // without the stream. false (nothing done) where only a stream can write
  // it: a compressing column, or a table kind that keeps values elsewhere.
  virtual bool StoreBlobValue(TQuandraCursor* cursor, int32_t fieldNo, const void* data, int64_t size);
  // Frees the value column fieldNo of buffer refers to and sets its null bit.
  void FreeBLOB(void* buffer, int32_t fieldNo) override;
  virtual void CheckConstraints(TQuandraCursor* cursor, int32_t sessionID, bool skipForeignKeys, const RecordID& id,
                                bool insert, const uint8_t* oldBuffer, const uint8_t* newBuffer);
  virtual void InitRecord(TQuandraCursor* cursor, uint8_t* buffer, bool assignAutoInc);
  virtual bool InsertRecord(TQuandraCursor* cursor) = 0;
  virtual bool DeleteRecord(TQuandraCursor* cursor) = 0;
  virtual bool UpdateRecord(TQuandraCursor* cursor) = 0;
  virtual void BeginEdit(TQuandraCursor*) {}
  // Frees every BLOB of the cursor's buffer written during the edit.
  virtual void CancelRecord(TQuandraCursor* cursor);
  virtual void DeleteAllRecords(TQuandraCursor* cursor);
  // The referential actions of the cursor's deferred deletes or updates,
  // all at once; the origins are emptied in every case.
  void ApplyDeferredReferentialActions(TQuandraCursor* cursor);
  // fieldNames.size() must be lastIndex + 1; one value a name.
  virtual void UpdateAllRecords(TQuandraCursor* cursor, const std::vector<std::string>& fieldNames,
                                bool skipForeignKeys, int32_t lastIndex,
                                const std::vector<const TQuandraVariant*>& values);
  virtual int64_t GetCursorRecordCount(TQuandraCursor* cursor);
  virtual void SetRecNo(TQuandraCursor* cursor, int64_t recNo);
  virtual int64_t GetRecNo(TQuandraCursor* cursor);
  virtual void SetRowNumber(TQuandraCursor* cursor, int64_t rowNumber) = 0;
  virtual int64_t GetRowNumber(TQuandraCursor* cursor) = 0;
  int64_t GetTotalRecordCount() override = 0;
  virtual int64_t GetLastAutoIncValue(int32_t /*fieldNo*/, TQuandraBaseSession* /*session*/) { return 0; }
  virtual void SetLastAutoIncValue(int32_t /*fieldNo*/, TQuandraBaseSession* /*session*/, int64_t /*value*/) {}
  // Who uses the table, its locks and the transactions that touch it.
  virtual void IncUseCount(int32_t sessionID);
  virtual void DecUseCount(int32_t sessionID);
  virtual bool LockTableS(int32_t) { return true; }
  virtual bool UnlockTableS(int32_t) { return true; }
  virtual bool LockTableIRW(int32_t) { return true; }
  virtual bool UnlockTableIRW(int32_t) { return true; }
  virtual bool LockTableRW(int32_t) { return true; }
  virtual bool UnlockTableRW(int32_t) { return true; }
  virtual bool LockTest1(int32_t) { return true; }
  virtual bool LockTest2(int32_t) { return true; }
  virtual bool LockTest3(int32_t) { return true; }
  virtual bool LockTest4(int32_t) { return true; }
  virtual void TransactionStarted(int32_t) {}
  virtual void TransactionCommitted(int32_t) {}
  virtual void TransactionRolledBack(int32_t) {}
  virtual void SessionHook2(int32_t) {}
  virtual bool IsLockedByOtherSession(int32_t) { return false; }

  // ---- Non-virtual operations ----
  void Lock() {
    if (!unshared_) lock_.lock();
  }
  void Unlock() {
    if (!unshared_) lock_.unlock();
  }
  // For a table no other cursor can reach (not registered in its database):
  // its operations take no lock from now on.
  void SetUnshared() { unshared_ = true; }
  bool Unshared() const { return unshared_; }
  // Offset of the last column + its data size; 10131 without columns.
  int32_t RecordSize() const;
  // Columns checked and copied in with new object IDs; their layout computed.
  void SetFieldDefs(const TQuandraFieldDefs& defs);
  void SetConstraintDefs(const TQuandraConstraintDefs& defs);
  // One sequence per auto-increment column.
  void MakeSequences();
  // The name of an index whose leading columns are the given fields, empty when none.
  std::string IndexNameForFields(TQuandraCursor* cursor, const classlib::TStringList* fieldNames,
                                 const classlib::TStringList* directions, const classlib::TStringList* caseSettings);
  // The planned search (TQuandraTableSearch): range and key conditions drive
  // an index where one serves, every filter expression is tested.
  // Whether buffer passes the cursor's range, filter expressions and callback.
  bool RecordSatisfiesCursor(TQuandraCursor* cursor, const uint8_t* buffer);
  // The cursor's filtered set: every record of the table that satisfies it.
  void BuildFilteredSet(TQuandraCursor* cursor);
  // Puts id, a record that satisfies the cursor, into the cursor's active set:
  // in the cursor's index order when the set keeps that order, else at the end.
  void InsertIntoSet(TQuandraCursor* cursor, const RecordID& id);
  bool Search(TQuandraCursor* cursor, TQuandraConditionExpression* expression, bool anyMatch,
              TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool fromEdge,
              const TQuandraScanSearchCondition* extra);
  // The cursor on the first visible record satisfying expression, its record
  // read; false leaves it where it was.
  bool LocateByExpression(TQuandraCursor* cursor, TQuandraConditionExpression* expression);
  // The cursor on the first record whose key in its index stands to its key
  // buffer as kind asks, its record read; false leaves it where it was.
  bool GotoKey(TQuandraCursor* cursor, TQuandraScanKind kind);
  static bool IsConditioned(const TQuandraCursor* cursor);
  // A scan's step through the index to the next row of the leaf it stands
  // on, the row copied from where it lies into the cursor's buffer and the
  // cursor moved when found; false when it needs the general move.
  bool StepInLeaf(TQuandraCursor& cursor, int32_t sessionID, TQuandraFetchResult& result);
  // This table, or another table of the database by name (ignoring case).
  TQuandraTableData* TableByName(const std::string& name);

  // ---- What the managers ask of their table ----
  bool CompareRecordIDsByPageNo() const override { return compareByPageNo_; }
  bool CompareRecordIDsAsInt48() const override { return compareAsInt48_; }
  std::span<const TQuandraBlobColumn> BlobColumns() const override;
  void WriteFieldValue(int32_t fieldNo, const TQuandraVariant& value, void* buffer) override;
  std::string TableName() const override { return name_; }
  const TQuandraFieldDefs& FieldDefs() const override;
  const TQuandraIndexDefs& IndexDefs() const override;
  int32_t NewObjectID() override;
  TQuandraValueRef FieldValue(int32_t fieldNo, const void* buffer) override;
  bool IsKeyUnique(int32_t sessionID, int32_t indexID, const void* buffer) override;
  bool CheckUniqueOnUpdate(int32_t sessionID, int32_t indexID, const void* oldBuffer,
                           const void* newBuffer) override;
  bool ReferencedRowExists(TQuandraCursor* cursor, const TQuandraConstraintDefForeignKey& foreignKey,
                           const std::vector<int32_t>& fieldNos, const void* buffer) override;
  bool InTransaction(int32_t sessionID) override;
  bool HasFieldManager() const override { return fieldManager_ != nullptr; }
  const TQuandraFieldDefs* GetFieldDefs() const override;
  bool FetchRecord(int32_t sessionID, const RecordID& id, void* buffer) override;
  void ForEachRow(int32_t sessionID,
                  const std::function<void(const uint8_t* buffer, const RecordID& id)>& visit) override;

  // ---- Definitions cursors share ----
  // Copies of the column, index and constraint definitions that cursors hold
  // instead of a copy each: made at the first call after a change, never
  // changed afterwards (a change makes the next call copy anew), so what a
  // cursor took stays as it was. The column copy has its layout calculated.
  // Null where the table has no indexes or no constraints. An unshared table
  // lends its own columns (its one cursor goes before it).
  // The index copy alone.
  std::shared_ptr<const TQuandraIndexDefs> SharedIndexDefs();
  // Those of the three asked for (non-null), under one hold of the lock.
  void TakeSharedDefinitions(std::shared_ptr<const TQuandraFieldDefs>* fields,
                             std::shared_ptr<const TQuandraIndexDefs>* indexes,
                             std::shared_ptr<const TQuandraConstraintDefs>* constraints);
  // Drops the shared copies; every operation that may change a definition
  // calls it when it ends (the managers too, for their own changes).
  void DefinitionsChanged() noexcept override;
  // Changes at every DefinitionsChanged: a cursor that read it before taking
  // its definitions knows they are still the table's while it reads the same.
  // No two tables ever hold the same value, and it is never 0.
  uint64_t DefinitionsVersion() const noexcept { return definitionsVersion_.load(std::memory_order_acquire); }

  // ---- State ----
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TQuandraDatabaseData* Database() const { return database_; }
  const std::vector<TQuandraCursor*>& Cursors() const { return cursors_; }
  TQuandraBaseRecordManager* RecordManager() const { return recordManager_.get(); }
  TQuandraBaseFieldManager* FieldManager() const { return fieldManager_.get(); }
  TQuandraBaseSequenceManager* SequenceManager() const { return sequenceManager_.get(); }
  TQuandraBaseConstraintManager* ConstraintManager() const { return constraintManager_.get(); }
  const TQuandraBlobRegistry& Blobs() const { return blobs_; }
  int32_t UseCount() const { return useCount_; }
  // The open index object of an index definition, opened when needed.
  TQuandraIndex& GetIndex(int32_t indexID);
  bool HasIndexes() const { return indexManager_ && indexManager_->IndexDefs().GetCount() > 0; }
  TQuandraBaseIndexManager* IndexManager() const { return indexManager_.get(); }

  // Value copied from the cursor before each navigation (temporary tables).
  int32_t FetchContext = 0;
  // Current session ID, set by the operations that act for a cursor.
  int32_t CurrentSessionID = 0;

 protected:
  // Drops the shared definitions when a scope ends, however it ends: the
  // operations that may change a definition hold one.
  struct DefinitionChange {
    explicit DefinitionChange(TQuandraTableData& table) : Table(table) {}
    ~DefinitionChange() { Table.DefinitionsChanged(); }
    DefinitionChange(const DefinitionChange&) = delete;
    DefinitionChange& operator=(const DefinitionChange&) = delete;
    TQuandraTableData& Table;
  };

  // In line: every cursor move asks.
  static int32_t SessionOf(const TQuandraCursor* cursor) {
    return cursor && cursor->Session ? cursor->Session->SessionID : QuandraAllSessions;
  }
  // Makes block (header filled in, the registry's from now on) the value of
  // BLOB column fieldNo in an edited record buffer; null makes it NULL. A
  // value written earlier in the same edit is freed.
  void AttachEditedBlob(uint8_t* buffer, int32_t fieldNo, uint8_t* block);
  // Tells a cursor the record layout of this table's buffers.
  void SetCursorRecordLayout(TQuandraCursor* cursor);
  // The end of DeleteTable for kinds that own their object: drops the indexes
  // and frees this table unless a forced delete left cursors on it. The
  // object is gone afterwards.
  void DropIndexesAndFree(TQuandraBaseSession* session, bool force);
  static int32_t SessionOf(const TQuandraBaseSession* session) {
    return session ? session->SessionID : QuandraAllSessions;
  }
  void RequireRecordManager(int32_t code) const;
  // A record into buffer by its id; false when there is none.
  bool ReadRecord(const RecordID& id, void* buffer);
  // The ids of the records the cursor sees, in its order.
  std::vector<RecordID> VisibleRecords(TQuandraCursor* cursor, int32_t fetchErrorCode);
  // Index maintenance for one record.
  void InsertIntoIndexes(int32_t sessionID, const uint8_t* buffer, const RecordID& id);
  void DeleteFromIndexes(int32_t sessionID, const RecordID& id);
  void UpdateInIndexes(int32_t sessionID, const uint8_t* oldBuffer, const uint8_t* newBuffer, const RecordID& id);
  // The root pages of the indexes before an operation, and the undo of every
  // index change since: the page manager drops the session's uncommitted
  // page copies, the definitions get their roots back, the index objects are
  // reopened from them.
  std::vector<int32_t> IndexRoots() const;
  void UndoIndexChanges(int32_t sessionID, std::span<const int32_t> roots) noexcept;
  void CommitPages(int32_t sessionID);
  // Frees every BLOB value of a record buffer.
  void FreeRecordBlobs(uint8_t* buffer);
  // The BLOB handle and marker of a column.
  static uint32_t BlobHandle(const uint8_t* buffer, int32_t offset);
  static uint16_t BlobMarker(const uint8_t* buffer, int32_t offset);
  static void SetBlobReference(uint8_t* buffer, int32_t offset, uint32_t handle, uint16_t marker);
  void ResetBlobMarkers(uint8_t* buffer, uint16_t marker);
  // Writes a record over the stored one; the BLOB values it replaces are
  // freed only when the write succeeded.
  bool StoreUpdatedRecord(uint8_t* buffer, const RecordID& id, int32_t sessionID);
  // Plans the referential actions of deleting or updating the given rows of
  // this table; nothing changes yet. A refusal raises.
  TQuandraCascadePlan PlanReferencingActions(bool update, const std::vector<TQuandraCascadeOrigin>& origins);
  // Writes a plan's changes to the rows besides the origins. Every planned
  // update is checked before any row changes; when a write still fails, the
  // rows already written are put back before the error passes on.
  void CarryOutReferencingActions(TQuandraCursor* cursor, const TQuandraCascadePlan& plan);
  // Both, before the origins change; for an update, each origin's row to
  // write (a self-reference may have followed its own new key).
  std::vector<TQuandraRowImage> ApplyReferencingActions(TQuandraCursor* cursor, bool update,
                                                        const std::vector<TQuandraCascadeOrigin>& origins);
  void FreeAllIndexObjects();
  void RecomputeBlobColumns();
  // Foreign keys at table creation: each referenced table gets the key's
  // partner action.
  void LinkForeignKeys(TQuandraCursor* cursor);
  void RenameInReferencingTables(TQuandraCursor* cursor, const std::string& oldName, const std::string& newName);
  // Writes a planned row of a cascade (checked, indexed, stored) or deletes it.
  void WriteCascadedRow(int32_t sessionID, const RecordID& id, const TQuandraRowImage& oldRow,
                        TQuandraRowImage& newRow, bool skipForeignKeys);
  void DeleteCascadedRow(int32_t sessionID, const RecordID& id);
  // Puts back a row a cascade wrote (no checks: it held these values).
  void RestoreCascadedRow(int32_t sessionID, const RecordID& id, const TQuandraRowImage& written,
                          const TQuandraRowImage& oldRow);

  TQuandraRecursiveLock lock_;
  bool unshared_ = false;
  TQuandraDatabaseData* database_;
  std::string name_;
  // Before the managers: they may tell of a change while they go.
  std::shared_ptr<const TQuandraFieldDefs> sharedFields_;
  std::atomic<uint64_t> definitionsVersion_{NewDefinitionsVersion()};
  static uint64_t NewDefinitionsVersion() noexcept;
  std::shared_ptr<const TQuandraIndexDefs> sharedIndexes_;
  std::shared_ptr<const TQuandraConstraintDefs> sharedConstraints_;
  std::unique_ptr<TQuandraBaseSequenceManager> sequenceManager_;
  std::unique_ptr<TQuandraBaseFieldManager> fieldManager_;
  std::unique_ptr<TQuandraBaseConstraintManager> constraintManager_;
  std::unique_ptr<TQuandraBaseRecordManager> recordManager_;
  std::unique_ptr<TQuandraBaseIndexManager> indexManager_;
  std::vector<TQuandraCursor*> cursors_;
  TQuandraBlobRegistry blobs_;
  std::vector<TQuandraBlobColumn> blobColumns_;
  bool managerReleasesBlobs_ = true;
  bool hasBlobs_ = false;
  bool compareByPageNo_ = false;
  bool compareAsInt48_ = false;
  int32_t useCount_ = 0;
  int64_t workingRecordCount_ = 0;

  friend class TQuandraDatabaseData;
};

// A table of the "MEMORY" database: rows in a memory record manager, index
// pages in a memory page manager, BLOB values in engine memory.
class TQuandraMemoryTableData : public TQuandraTableData {
 public:
  void LoadFromStream(TQuandraCursor* cursor, classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream, TQuandraCompressionAlgorithm algorithm, int32_t value,
                    uint8_t mode) override;
  TQuandraMemoryTableData(TQuandraDatabaseData* database, std::string name, int32_t allocBy);
  ~TQuandraMemoryTableData() override;

  TQuandraPageManager* GetPageManager() override { return pageManager_.get(); }
  void CreateRecordManager(int32_t sessionID) override;
  void CreateTable(TQuandraCursor* cursor, const TQuandraFieldDefs& fieldDefs,
                   const TQuandraConstraintDefs& constraintDefs, const TQuandraIndexDefs& indexDefs) override;
  void DeleteTable(TQuandraBaseSession* session, bool cascade, bool force) override;
  void EmptyTable(TQuandraCursor* cursor) override;
  void RenameTable(TQuandraCursor* cursor, const std::string& newName) override;
  void AddCursor(TQuandraCursor* cursor) override;
  void AddIndex(const TQuandraIndexDef& def, TQuandraCursor* cursor) override;
  int64_t GetRecordIDBound() override;
  int64_t RecordIDToRowNumber(const RecordID& id) override { return id.PageNo; }
  void RowNumberToRecordID(RecordID& id, int64_t rowNumber) override;
  int CompareRecordIDs(const RecordID& a, const RecordID& b) override;
  bool InsertRecord(TQuandraCursor* cursor) override;
  bool DeleteRecord(TQuandraCursor* cursor) override;
  bool UpdateRecord(TQuandraCursor* cursor) override;
  void DeleteAllRecords(TQuandraCursor* cursor) override;
  void UpdateAllRecords(TQuandraCursor* cursor, const std::vector<std::string>& fieldNames, bool skipForeignKeys,
                        int32_t lastIndex, const std::vector<const TQuandraVariant*>& values) override;
  void SetRowNumber(TQuandraCursor* cursor, int64_t rowNumber) override;
  int64_t GetRowNumber(TQuandraCursor* cursor) override;
  int64_t GetTotalRecordCount() override;
  int64_t GetLastAutoIncValue(int32_t fieldNo, TQuandraBaseSession* session) override;
  void SetLastAutoIncValue(int32_t fieldNo, TQuandraBaseSession* session, int64_t value) override;
  void IncUseCount(int32_t sessionID) override;
  void DecUseCount(int32_t sessionID) override;

  int32_t AllocBy() const { return allocBy_; }

 private:
  TQuandraMemoryRecordManager& Records() const;
  // Frees every record's BLOBs and empties the record manager.
  void ClearRecords();

  int32_t allocBy_;
  std::unique_ptr<TQuandraMemoryPageManager> pageManager_;
};

// ---------------------------------------------------------------------------
// Databases

// One table lock a session holds, as the database hands it to a transaction.
struct TQuandraTableLockState {
  int32_t Counters[5] = {0, 0, 0, 0, 0};
  uint8_t Flag = 0;
};
struct TQuandraTableLockRecord {
  std::string TableName;  // upper-cased
  TQuandraTableLockState State;
};

class TQuandraDatabaseData {
 public:
  explicit TQuandraDatabaseData(std::string name);
  // Frees every table without checks (cursors still open are told their table
  // is gone) and leaves the process-wide list. Close does the checked shut-down.
  virtual ~TQuandraDatabaseData();
  TQuandraDatabaseData(const TQuandraDatabaseData&) = delete;
  TQuandraDatabaseData& operator=(const TQuandraDatabaseData&) = delete;

  // ---- What a database kind implements ----
  // Its sessions, its tables (listing, creating, finding, opening), the
  // DiskHook slots a session passes on (empty here), and table locks by name.
  virtual void AddSession(TQuandraBaseSession* session);
  virtual void RemoveSession(TQuandraBaseSession* session);
  virtual void AfterDisconnect() {}
  virtual void GetTableNames(classlib::TStringList& names);
  virtual bool TableExists(const std::string& name);
  virtual void ReservedOperation2(int32_t) {}
  virtual TQuandraTableData* CreateTableData(TQuandraCursor* cursor) = 0;
  virtual TQuandraTableData* FindTableData(TQuandraCursor* cursor);
  virtual TQuandraTableData* OpenTableData(TQuandraCursor* cursor);
  virtual void DiskHookA() {}
  virtual double DiskHookB(TQuandraBaseSession*) { return 0.0; }
  virtual int32_t DiskHookC(TQuandraBaseSession*) { return 0; }
  virtual int32_t DiskHookD(TQuandraBaseSession*) { return 0; }
  virtual bool DiskHookE(TQuandraBaseSession*) { return false; }
  virtual bool DiskHookF(TQuandraBaseSession*) { return true; }
  virtual bool DiskHookG(TQuandraBaseSession*) { return true; }
  virtual void DiskHookH(TQuandraBaseSession*, void*, const std::string&) {}
  virtual void DiskHookI(TQuandraBaseSession*) {}
  virtual bool DiskHookJ(TQuandraBaseSession*) { return false; }
  virtual void GetSessionTableLocks(TQuandraBaseSession*, std::vector<TQuandraTableLockRecord>&) {}
  virtual bool LockTable(const std::string&, TQuandraBaseSession*, TQuandraTableLockState&, int32_t) { return true; }
  virtual bool UnlockTable(const std::string&, TQuandraBaseSession*, TQuandraTableLockState&) { return true; }
  virtual void ReleaseSession(TQuandraBaseSession*) {}
  // The page manager transactions commit and roll back; none in the
  // in-memory kinds.
  virtual TQuandraPageManager* GetPageManager() { return nullptr; }

  // ---- Non-virtual ----
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  // The sequence's next value as an object ID; past 2^31-1 raises 30009.
  int32_t NextObjectID();
  // Raises the object-ID sequence to value when that is larger.
  void RaiseObjectIDTo(int64_t value);
  int64_t ObjectIDValue() const { return objectIDs_.CurrentValue(); }

  // The checked shut-down: deletes the tables (20017 for a table with open
  // cursors, leaving it and the tables after it in place).
  virtual void Close();

  const std::string& Name() const { return name_; }
  const std::vector<std::unique_ptr<TQuandraTableData>>& Tables() const { return tables_; }
  const std::vector<TQuandraBaseSession*>& Sessions() const { return sessions_; }

  // Frees a table object and drops it from the list (its DeleteTable ends so).
  void FreeTableData(TQuandraTableData* table);

 protected:
  // Appends a new table object to the list.
  TQuandraTableData* AdoptTableData(std::unique_ptr<TQuandraTableData> table);

  std::recursive_mutex lock_;
  std::vector<TQuandraBaseSession*> sessions_;
  std::vector<std::unique_ptr<TQuandraTableData>> tables_;
  std::string name_;
  TQuandraSequenceDef objectIDs_;
};

// "MEMORY": where all tables of both programs live. Every session connected
// to it has session ID 0.
class TQuandraMemoryDatabaseData : public TQuandraDatabaseData {
 public:
  static constexpr const char* kName = "MEMORY";
  TQuandraMemoryDatabaseData() : TQuandraDatabaseData(kName) {}

  void AddSession(TQuandraBaseSession* session) override;
  TQuandraTableData* CreateTableData(TQuandraCursor* cursor) override;
};

// The process-wide list of open databases, with its own lock. It owns the
// databases added to it; at process exit it frees them without checks.
class TQuandraDatabaseList {
 public:
  TQuandraDatabaseList() = default;
  ~TQuandraDatabaseList();
  TQuandraDatabaseList(const TQuandraDatabaseList&) = delete;
  TQuandraDatabaseList& operator=(const TQuandraDatabaseList&) = delete;

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  TQuandraDatabaseData* Add(std::unique_ptr<TQuandraDatabaseData> database);
  // The first database whose name equals name ignoring case, or null.
  TQuandraDatabaseData* Find(const std::string& name);
  int32_t Count();
  TQuandraDatabaseData* Item(int32_t index);
  // Drops a database from the list without freeing it; false when absent.
  std::unique_ptr<TQuandraDatabaseData> Remove(TQuandraDatabaseData* database);
  // Frees every database, first item first, without checks.
  void FreeAll();

 private:
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TQuandraDatabaseData>> items_;
};

TQuandraDatabaseList& QuandraDatabases();

namespace QuandraMsg {
inline constexpr TQuandraMessage SNoFieldsSpecified{"SNoFieldsSpecified",
                                                    "Error creating table - no fields were specified"};
inline constexpr TQuandraMessage STableOpenByAnother{"STableOpenByAnother",
                                                     "Cannot delete table '%s'. Table is open by another dataset"};
inline constexpr TQuandraMessage SDeleteTableFKViolated{"SDeleteTableFKViolated",
                                                        "Cannot delete table '%s' - foreign key constraint(s) violated"};
inline constexpr TQuandraMessage SEmptyTableFKActions{
    "SEmptyTableFKActions",
    "Cannot empty table '%s' - foreign key(s) with delete action referencing this table exists"};
inline constexpr TQuandraMessage SRenameTableExists{
    "SRenameTableExists", "Cannot rename table '%s' to '%s' - table with such name already exists"};
inline constexpr TQuandraMessage SRenameTableOpen{"SRenameTableOpen",
                                                  "Cannot rename table '%s'. Table is open by another dataset"};
inline constexpr TQuandraMessage SLoadTableOpen{"SLoadTableOpen",
                                                "Cannot load table '%s'. Table is open by another dataset"};
inline constexpr TQuandraMessage SSaveTableOpen{"SSaveTableOpen",
                                                "Cannot save table '%s'. Table is open by another dataset"};
inline constexpr TQuandraMessage SCreateNoFields{"SCreateNoFields", "Cannot create table '%s'. No fields were defined"};
inline constexpr TQuandraMessage SCreateUnnamedField{"SCreateUnnamedField",
                                                     "Cannot create table '%s'. Unnamed fields are not allowed"};
inline constexpr TQuandraMessage SCreateDuplicateField{"SCreateDuplicateField",
                                                       "Cannot create table '%s'. Duplicate field name '%s'"};
inline constexpr TQuandraMessage SCreateUnnamedIndex{"SCreateUnnamedIndex",
                                                     "Cannot create table '%s'. Unnamed indexes are not allowed"};
inline constexpr TQuandraMessage SCreateIndexNoFields{"SCreateIndexNoFields",
                                                      "Cannot create table '%s'. No fields defined in index '%s'"};
inline constexpr TQuandraMessage SCreateDuplicateIndex{"SCreateDuplicateIndex",
                                                       "Cannot create table '%s'. Duplicate index name '%s'"};
inline constexpr TQuandraMessage SCreateMultiplePrimary{
    "SCreateMultiplePrimary",
    "Cannot create table '%s'. Error in indexes definition - multiple primary indexes are not allowed"};
inline constexpr TQuandraMessage SCreateDuplicateConstraint{"SCreateDuplicateConstraint",
                                                            "Cannot create table '%s'. Duplicate constraint name '%s'"};
inline constexpr TQuandraMessage SBlobBlockSizeZeroField{"SBlobBlockSizeZeroField",
                                                         "BLOB block size should be > 0 for field %s"};
inline constexpr TQuandraMessage SRenameFieldInIndex{
    "SRenameFieldInIndex", "Cannot rename field '%s' in table '%s' - index '%s' includes this field"};
inline constexpr TQuandraMessage SRenameFieldInForeignKey{
    "SRenameFieldInForeignKey", "Cannot rename field '%s' in table '%s' - foreign key '%s' includes this field"};
inline constexpr TQuandraMessage SCannotFindIndexByID{"SCannotFindIndexByID", "Cannot find index by ID = %d"};
inline constexpr TQuandraMessage SIndexNotFoundPlain{"SIndexNotFoundPlain", "Index not found"};
inline constexpr TQuandraMessage SCannotLoadRecord{
    "SCannotLoadRecord", "Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'"};
inline constexpr TQuandraMessage SCannotFindFieldInTable{"SCannotFindFieldInTable",
                                                         "Cannot find field %s in table %s"};
inline constexpr TQuandraMessage SCannotReadBlobStream{
    "SCannotReadBlobStream",
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"};
inline constexpr TQuandraMessage SCursorFieldNoNotFound{"SCursorFieldNoNotFound", "Field #%d not found"};
inline constexpr TQuandraMessage SFKCannotOpenReferenced{
    "SFKCannotOpenReferenced",
    "Error checking constraint foreign key '%s' in table '%s' - cannot open referenced table due to error: %s"};
inline constexpr TQuandraMessage SFKReferencedNoPrimary{
    "SFKReferencedNoPrimary",
    "Error checking constraint foreign key '%s' in table '%s' - primary key not found in referenced table '%s'"};
inline constexpr TQuandraMessage SFKReferencedPrimaryColumns{
    "SFKReferencedPrimaryColumns",
    "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has invalid number of columns in "
    "referenced table '%s'"};
inline constexpr TQuandraMessage STableNotFoundByName{"STableNotFoundByName", "Table not found, table name = %s"};
inline constexpr TQuandraMessage SFKReferencedTableMissing{
    "SFKReferencedTableMissing",
    "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' does not exist"};
inline constexpr TQuandraMessage SFKNameTaken{
    "SFKNameTaken", "Cannot create foreign key '%s' in table '%s' - constraint with such name already exists"};
inline constexpr TQuandraMessage SFKColumnMissing{"SFKColumnMissing",
                                                  "Cannot create foreign key '%s' - column '%s' does not exist in table '%s'"};
inline constexpr TQuandraMessage SDropReferencedPrimary{
    "SDropReferencedPrimary",
    "Cannot delete constraint primary key '%s' in table '%s' - foreign key(s) referencing this table exists"};
}  // namespace QuandraMsg
