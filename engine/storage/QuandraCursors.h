// The interfaces between the dataset components and the stored data: the
// cursor (one open view of one table with its record buffers, position,
// definitions and restrictions), the session (one connection to one
// database) and the statement processor of a query component.
//
// Record buffer layout, shared by every record buffer and key buffer of a
// cursor:
//   null bitmap   ceil(columns / 8) bytes, bit n of byte n / 8 set = column n is NULL
//   column data   each column at its data offset (TQuandraFieldDefs::CalculateLayout)
//   RecordID      6 bytes at FieldDataSize: PageNo (int32), PageItemNo (uint16), little-endian
//   state byte    1 byte at FieldDataSize + 6 (record buffers only)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "classlib/Lists.h"
#include "classlib/Variant.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraCompression.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/storage/QuandraFieldManager.h"
#include "engine/common/QuandraMessages.h"
#include "engine/storage/QuandraRecordBitmap.h"
#include "engine/common/QuandraRecordID.h"
#include "engine/storage/QuandraReferentialActions.h"
#include "engine/storage/schema/QuandraScanConditions.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"
#include "engine/common/QuandraStreams.h"
#include "engine/common/QuandraVariant.h"

class TQuandraBaseSession;

// What a cursor calls for each record it hands over while it streams them: a
// reference to the caller's callable, which must outlive the sink.
class TQuandraRecordSink {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TQuandraRecordSink>>>
  TQuandraRecordSink(F&& f) noexcept  // implicit: a lambda passes as it is
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object) { (*static_cast<std::remove_reference_t<F>*>(object))(); }) {}
  void operator()() const { call_(object_); }

 private:
  void* object_;
  void (*call_)(void*);
};

// A projected column: a copy of a table column's definition (possibly renamed
// by an alias) that knows which table column it shows.
class TQuandraProjectedFieldDef : public TQuandraFieldDef {
 public:
  // Also takes the shown column's number when other is a projected column.
  void Assign(const TQuandraMetaObjectDef& other) override;

  int32_t TableFieldNo = -1;
};

class TQuandraProjectedFieldDefs : public TQuandraFieldDefs {
 public:
  TQuandraProjectedFieldDef& InternalAddCreated() override;
  TQuandraProjectedFieldDef& Add() { return InternalAddCreated(); }
  TQuandraProjectedFieldDef& GetItem(int32_t index) const {
    return static_cast<TQuandraProjectedFieldDef&>(TQuandraMetaObjectDefs::GetItem(index));
  }
  // Copies of every table column, each showing its own number.
  void AssignTableColumns(const TQuandraFieldDefs& tableColumns);
  // Trades columns with other (no copy).
  void SwapColumns(TQuandraProjectedFieldDefs& other) noexcept { items_.swap(other.items_); }
  const char* ClassName() const override { return "TQuandraProjectedFieldDefs"; }

 protected:
  bool Accepts(const TQuandraMetaObjectDef& def) const override;
};

// One kind of definitions a cursor reads: a set shared with its table, which
// nobody changes once it is shared (the table makes a new set when its own
// definitions change), or the cursor's own copy, made at its first change
// (cursors that keep definitions without a table). Copying a table's
// definitions into every cursor cost more than opening the table.
template <class Defs>
class TQuandraCursorDefs {
 public:
  TQuandraCursorDefs() : view_(&Empty()) {}
  TQuandraCursorDefs(const TQuandraCursorDefs&) = delete;
  TQuandraCursorDefs& operator=(const TQuandraCursorDefs&) = delete;

  const Defs& Get() const { return *view_; }
  // Reads the given set from now on; null reads an empty set.
  void Share(std::shared_ptr<const Defs> defs) {
    view_ = defs ? defs.get() : &Empty();
    defs_ = std::move(defs);
    own_ = nullptr;
  }
  // The cursor's own copy, made from what it read at the first call.
  Defs& Edit() {
    if (!own_) {
      auto copy = std::make_shared<Defs>();
      copy->Assign(*view_);
      // Assign copies the columns' offsets, not the set's layout sizes.
      if constexpr (requires { copy->CalculateLayout(); }) copy->CalculateLayout();
      own_ = copy.get();
      view_ = own_;
      defs_ = std::move(copy);
    }
    return *own_;
  }
  bool IsOwn() const { return own_ != nullptr; }
  void Clear() { Share(nullptr); }

 private:
  static const Defs& Empty() {
    static const Defs empty;
    return empty;
  }

  std::shared_ptr<const Defs> defs_;
  const Defs* view_;
  Defs* own_ = nullptr;
};

enum class TQuandraGetRecordMode : uint8_t { Current = 0, Next = 1, Prior = 2 };
enum class TQuandraGetRecordResult : uint8_t { OK = 0, BOF = 1, EOF_ = 2, Error = 3 };
enum class TQuandraBlobOpenMode : uint8_t { Write = 0, Read = 1, ReadWrite = 2 };

// What a table's SQL script holds, in the order it is written: DROP TABLE
// (only with CREATE TABLE), CREATE TABLE with its primary key and foreign
// keys, each other index (DROP INDEX IF EXISTS before it on request), then one
// INSERT per row. Names go in brackets with QuoteNames; without BlobValues the
// BLOB columns are left out of the INSERTs, which then name their columns.
struct TQuandraTableScriptOptions {
  bool CreateTable = false;
  bool DropTable = false;
  bool CreateIndexes = false;
  bool DropIndexes = false;
  bool InsertRows = false;
  bool BlobValues = false;
  bool QuoteNames = false;
};

// The dataset's record-filter event: true keeps the record in the buffer.
using TQuandraFilterRecordCallback = std::function<bool(const uint8_t* recordBuffer)>;

class TQuandraCursor {
 public:
  // The record state PostRecord writes after a successful insert.
  static constexpr uint8_t kStateInserted = 3;
  static constexpr int32_t kPositionSize = 8;
  // Growth step of a table's records when the dataset sets none.
  static constexpr int32_t kDefaultAllocBy = 1000;

  TQuandraCursor();
  // Frees what the cursor owns; closing the table is the subclass's business
  // (its destructor calls its own CloseTable).
  virtual ~TQuandraCursor();
  TQuandraCursor(const TQuandraCursor&) = delete;
  TQuandraCursor& operator=(const TQuandraCursor&) = delete;

  // ---- What a cursor kind implements ----
  // The table as a whole: create, delete, empty, rename, repair, its
  // constraints, loading and saving it, its SQL script.
  virtual void CreateTable(const TQuandraFieldDefs& fieldDefs, const TQuandraIndexDefs& indexDefs,
                           const TQuandraConstraintDefs& constraintDefs) = 0;
  virtual void DeleteTable(bool flag) = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const std::string& newName) = 0;
  // Base: renames the column in the cursor's own FieldDefs (cursors that only hold definitions).
  // Names compare ignoring case, so a change of letter case alone is allowed;
  // the column's NOT NULL and CHECK constraints in ConstraintDefs follow it.
  virtual void RenameField(const std::string& oldName, const std::string& newName);
  virtual bool RepairTable(std::string& log, TQuandraBaseSession* session) = 0;
  virtual void AddForeignKey(const TQuandraConstraintDefForeignKey& def) = 0;
  virtual void DropConstraint(const std::string& name, bool keepPartner, bool force) = 0;
  virtual void LoadFromStream(classlib::TStream& stream) = 0;
  virtual void SaveToStream(classlib::TStream& stream, TQuandraCompressionAlgorithm algorithm, int32_t value,
                            uint8_t mode) = 0;
  // The statements that make the table again, lines ended with CR LF. The
  // cursor's position and record buffer come back as they were, also when
  // reading a row fails.
  virtual std::string GetTableScript(const TQuandraTableScriptOptions& options) = 0;
  // Opening and closing the table, its definitions and indexes.
  virtual void InitFieldDefs() = 0;
  // The definitions may be null; they are used only when a missing in-memory
  // table is created on the fly.
  virtual void OpenTable(const TQuandraFieldDefs* fieldDefs, const TQuandraIndexDefs* indexDefs,
                         const TQuandraConstraintDefs* constraintDefs) = 0;
  virtual void UpdateDefs() {}
  virtual void CloseTable() = 0;
  virtual void InitRecord(uint8_t* buffer, bool applyDefaults) = 0;
  // The index definitions, brought up to date with the table where the cursor has one.
  virtual const TQuandraIndexDefs& GetIndexDefs() { return IndexDefs(); }
  virtual void AddIndex(const TQuandraIndexDef& def) = 0;
  virtual void DeleteIndex(const std::string& name) = 0;
  virtual void DeleteAllIndexes() = 0;
  virtual void FindIndexByFields(const classlib::TStringList* fieldNames, const classlib::TStringList* directions,
                                 const classlib::TStringList* caseSettings, std::string& indexName) = 0;
  // Raises 11394.
  virtual void UnsupportedIndexOperation(int32_t first, int32_t second);
  // Moving through the records and editing them.
  virtual bool IsCurrentRecordValid() = 0;
  virtual int64_t GetRecordCount() = 0;
  virtual TQuandraGetRecordResult GetRecord(TQuandraGetRecordMode mode) = 0;
  virtual void SetRecNo(int64_t recNo) = 0;
  virtual int64_t GetRecNo() = 0;
  virtual void BeginInsert() {}
  virtual void BeginEdit() = 0;
  virtual void CancelRecord(bool flag) = 0;
  virtual void PostRecord(bool insert) = 0;
  virtual void DeleteRecord() = 0;
  virtual void DeleteAllRecords() = 0;
  // One value a name.
  virtual void UpdateAllRecords(const std::vector<std::string>& fieldNames,
                                const std::vector<const TQuandraVariant*>& values, bool skipForeignKeys) = 0;
  // Runs the referential actions that waited in DeferredOrigins (all of
  // them or, refused, none) and empties it. Base: only empties it.
  virtual void ApplyDeferredReferentialActions() { DeferredOrigins.clear(); }
  virtual void InvalidateRecordSet() = 0;
  // Raises 11393.
  virtual void UnsupportedRecordOperation(int32_t first, int32_t second);
  // Choosing the columns and the rows seen: projection, filters, searches, ranges.
  virtual void SetProjection(const std::vector<std::string>& fieldNames, const std::vector<std::string>& aliases) = 0;
  virtual void SetFilter(const std::string& text, bool caseInsensitive, bool partialCompare) = 0;
  virtual void CancelFilter() = 0;
  // fieldNames separated by ";", one value a name.
  virtual bool Locate(std::string_view fieldNames, const std::vector<classlib::Variant>& values,
                      bool caseInsensitive, bool partialCompare) = 0;
  virtual bool GotoKey(TQuandraScanKind kind) = 0;
  virtual void CancelRange() = 0;
  virtual void ApplyRange(uint8_t* startKey, uint8_t* endKey, int32_t startKeyFieldCount, int32_t endKeyFieldCount,
                          bool startExclusive, bool endExclusive) = 0;
  // Null clears the reference.
  virtual void SetFilterExpression(std::unique_ptr<TQuandraConditionExpression> expression) = 0;
  // BLOB values, read and written through streams or whole.
  // fieldNo counts projected columns. The stream stays in BLOBStreams until
  // CloseBlob or CloseAllBlobs.
  virtual TQuandraStream* OpenBlob(bool flag, int32_t fieldNo, TQuandraBlobOpenMode mode) = 0;
  virtual void CloseBlob(int32_t fieldNo) = 0;
  // Replaces the value of a BLOB column (projected numbering) in RecordBuffer
  // with size bytes, as a write stream opened, written and closed would.
  // false, with nothing done, where only a stream can write it.
  virtual bool WriteBlobValue(int32_t, const void*, int64_t) { return false; }
  // The whole value of a BLOB column (projected numbering) in RecordBuffer,
  // as a read stream opened, read to its end and closed would give it.
  // false, with nothing done, where only a stream can read it.
  virtual bool ReadWholeBlob(int32_t, std::string&) { return false; }
  virtual void CloseAllBlobs(bool onlyWritable) = 0;
  // Auto-increment counters, then the table's locks: a read bracket, and the
  // shared (S), IRW and RW locks, waiting (raising the given error) or tried.
  virtual int64_t GetLastAutoIncValue(int32_t fieldNo) = 0;
  virtual void SetLastAutoIncValue(int32_t fieldNo, int64_t value) = 0;
  virtual void BeginTableRead() = 0;
  virtual void EndTableRead() = 0;
  virtual void LockShared(int32_t nativeError) = 0;
  virtual void UnlockShared(int32_t nativeError) = 0;
  virtual void LockIRW(int32_t nativeError) = 0;
  virtual void UnlockIRW(int32_t nativeError) = 0;
  virtual void LockRW(int32_t nativeError) = 0;
  virtual void UnlockRW(int32_t nativeError) = 0;
  virtual bool TryLockShared() = 0;
  virtual bool TryUnlockShared() = 0;
  virtual bool TryLockIRW() = 0;
  virtual bool TryUnlockIRW() = 0;
  virtual bool TryLockRW() = 0;
  virtual bool TryUnlockRW() = 0;

  // Appends RecordBuffer as a new row of a statement's own result table,
  // which no other cursor reaches and which has no constraints: what
  // PostRecord(true) does there, without the checks it cannot need (sets
  // LastErrorCode and LastErrorText as PostRecord does). false, with nothing
  // done, for any other table or while BLOB streams are open: post then.
  virtual bool AppendResultRow() { return false; }
  // For a run of rows written through AppendResultRow with nothing else done
  // on the cursor in between (no streams, filters, other buffers): checks
  // once what AppendResultRow checks for every row, and true when the rows
  // may go that way; AppendResultRow then skips those checks until
  // EndResultRows.
  virtual bool BeginResultRows() { return false; }
  virtual void EndResultRows() {}

  // ---- Notifications outside the slot table ----
  // The table data the cursor is registered with is being freed (its
  // database shut down with the cursor still open): forget it.
  virtual void TableDataDestroyed() {}
  // Whether the cursor still reads the table it opened, through the
  // connection it opened it on, and none of that table's definitions
  // (columns, indexes, constraints) changed since: what a statement planned
  // over the cursor relies on when it runs again. False for a cursor that
  // cannot tell.
  virtual bool StillAsOpened() const { return false; }
  // A transaction of the cursor's session started or was rolled back.
  virtual void TransactionStarted() {}
  virtual void TransactionRolledBack() {}

  // ---- Non-virtual routines ----
  // CurrentIndexID becomes the ID of the index of that name, -1 when none.
  void SetIndexName(const std::string& name);
  // Projected column n of buffer into data (the raw copy of the table column
  // it shows); false when NULL. A bad n raises 10005.
  bool GetFieldData(int32_t fieldNo, const uint8_t* buffer, void* data) const;
  // Raw data into projected column n of buffer; null data sets the null bit.
  // A bad n raises 10006.
  void SetFieldData(int32_t fieldNo, uint8_t* buffer, const void* data, int32_t dataSize = -1);
  // Column n of RecordBuffer (table columns when tableNumbering, else
  // projected columns). NULL gives a NULL of the column's type; BLOB, Memo and
  // WideMemo are read whole through a read-only BLOB stream; Memo and WideMemo
  // get a terminating zero (two bytes for WideMemo), a BLOB value is its bytes
  // alone (as the dataset and parameters give it); an empty BLOB is NULL. A bad n
  // raises 10317 (table numbering) or 10737. With borrow, a fixed-size
  // column's value borrows RecordBuffer's bytes, which must outlive it, and
  // so does a text whose terminator lies within its column.
  void GetFieldValue(int32_t fieldNo, TQuandraVariant& value, bool tableNumbering, bool borrow = false);
  // The table column projected column n shows, and its number; a bad n raises
  // 10737 as GetFieldValue does.
  const TQuandraFieldDef& ProjectedColumn(int32_t fieldNo, int32_t& tableNo) const {
    return ColumnOf(fieldNo, false, QuandraErr::CursorGetFieldValueBadProjectedNo, tableNo);
  }
  // value into column n of buffer (RecordBuffer when null): NULL sets the null
  // bit; otherwise the value is converted to the column's type. A non-NULL
  // value for a BLOB column raises 11589 (table numbering) or 11591; a bad n
  // 10318 or 10738.
  void SetFieldValue(int32_t fieldNo, const TQuandraVariant& value, bool tableNumbering, uint8_t* buffer = nullptr);

  // Buffers of RecordSize and KeyBufferSize bytes from the engine memory manager.
  uint8_t* AllocRecordBuffer() const;
  void FreeRecordBuffer(uint8_t*& buffer) const;
  uint8_t* AllocKeyBuffer() const;
  // Zeros KeyBufferSize bytes, then InitRecord without defaults.
  void ClearRecordBuffer(uint8_t* buffer);

  // The RecordID and state byte behind a buffer's column data.
  RecordID GetBufferRecordID(const uint8_t* buffer) const { return RecordID::Load(buffer + FieldDataSize); }
  void SetBufferRecordID(uint8_t* buffer, const RecordID& id) const { id.Store(buffer + FieldDataSize); }
  uint8_t GetRecordState(const uint8_t* buffer) const { return buffer[FieldDataSize + RecordID::kStoredSize]; }
  void SetRecordState(uint8_t* buffer, uint8_t state) const { buffer[FieldDataSize + RecordID::kStoredSize] = state; }

  // FirstFieldOffset, FieldDataSize, KeyBufferSize and RecordSize from the
  // layout of FieldDefs (calculated first when they are the cursor's own).
  void SetRecordLayout();

  // ---- Definitions ----
  // What the cursor reads: its table's shared definitions as they were when
  // it took them (see TQuandraCursorDefs), or its own.
  const TQuandraFieldDefs& FieldDefs() const { return fieldDefs_.Get(); }
  const TQuandraIndexDefs& IndexDefs() const { return indexDefs_.Get(); }
  const TQuandraConstraintDefs& ConstraintDefs() const { return constraintDefs_.Get(); }
  // The cursor's own copies to change, made at the first call.
  TQuandraFieldDefs& EditFieldDefs() {
    projectionChecked_ = false;
    return fieldDefs_.Edit();
  }
  TQuandraIndexDefs& EditIndexDefs() { return indexDefs_.Edit(); }
  TQuandraConstraintDefs& EditConstraintDefs() { return constraintDefs_.Edit(); }
  // Reads the given sets from now on (null: an empty set).
  void ShareFieldDefs(std::shared_ptr<const TQuandraFieldDefs> defs) {
    projectionChecked_ = false;
    fieldDefs_.Share(std::move(defs));
  }
  void ShareIndexDefs(std::shared_ptr<const TQuandraIndexDefs> defs) { indexDefs_.Share(std::move(defs)); }
  void ShareConstraintDefs(std::shared_ptr<const TQuandraConstraintDefs> defs) {
    constraintDefs_.Share(std::move(defs));
  }
  void ClearDefs() {
    fieldDefs_.Clear();
    indexDefs_.Clear();
    constraintDefs_.Clear();
  }

  void SetToBegin() {
    BOF = true;
    EOF_ = false;
  }
  void SetToEnd() {
    BOF = false;
    EOF_ = true;
  }
  // An 8-byte engine memory block: BOF, EOF, then the RecordID.
  void* GetPosition() const;
  void SetPosition(const void* position);
  static void FreePosition(void*& position);

  bool IsIndexActive() const { return CurrentIndexID != -1; }
  bool HasSearchKey() const { return SearchKeyFieldCount > 0; }
  bool IsFiltered() const { return FilterExpression || FilterRecordCallback || ExternalFilterExpression; }
  bool HasRange() const { return RangeStartKey || RangeEndKey; }
  bool IsRestricted() const { return IsFiltered() || HasRange() || HasSearchKey(); }

  // The definitions the dataset sees: the owned projection, or the one given
  // from outside while ProjectionGiven.
  TQuandraProjectedFieldDefs& ProjectedFieldDefs() const {
    if (projectionPending_) FillProjection();
    // Whoever holds them may change them.
    projectionChecked_ = false;
    return *projected_;
  }
  // The same, to read.
  const TQuandraProjectedFieldDefs& ShownFieldDefs() const {
    if (projectionPending_) FillProjection();
    return *projected_;
  }
  // The owned projection shows every table column, copied from FieldDefs
  // when first asked for: a statement's own cursors mostly never ask.
  void ProjectAllColumns() {
    projectionPending_ = !ProjectionGiven;
    projectionChecked_ = false;
  }
  // Empties the owned projection.
  void ClearProjection();
  // Takes a projection from outside (a query result) and sets ProjectionGiven;
  // null goes back to an owned, empty projection.
  void SetGivenProjection(TQuandraProjectedFieldDefs* projection);
  // Hands an owned projection of every column, as FillProjection makes it, to
  // KEEP (which must be empty), so that a cursor opened later on the same
  // unchanged columns takes it back with TakeAllColumnsProjection instead of
  // copying the columns again. False, with nothing moved, for any other projection.
  bool GiveAllColumnsProjection(TQuandraProjectedFieldDefs& keep) noexcept;
  // Takes KEPT as the projection of every column when it has one per column;
  // false, with nothing moved, otherwise.
  bool TakeAllColumnsProjection(TQuandraProjectedFieldDefs& kept) noexcept;
  // Whether the projection is the owned one of every column, in order, as
  // FillProjection makes it (or not made yet): no alias, nothing changed.
  bool ShowsAllColumns() const noexcept;
  // ShowsAllColumns, compared again only when the projection or the columns
  // may have changed since it last answered here: for a cursor its caller
  // has let go of, so that no one holds the projection from before.
  bool StillShowsAllColumns() noexcept;
  // Whether every definition the cursor reads is still its table's shared
  // set (none was changed through the cursor).
  bool ReadsSharedDefinitions() const noexcept {
    return !fieldDefs_.IsOwn() && !indexDefs_.IsOwn() && !constraintDefs_.IsOwn();
  }
  // The table column projected column n shows; a bad n raises code.
  int32_t TableFieldNoOf(int32_t projectedNo, int32_t code) const;

  // ---- State (read and set by the dataset components) ----
  int32_t AllocBy = kDefaultAllocBy;
  bool ProjectionGiven = false;
  std::string TableName;
  std::string IndexName;
  int32_t CurrentIndexID = -1;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool InMemory = false;
  bool Temporary = false;
  TQuandraBaseSession* Session = nullptr;  // not owned
  bool IsOpen = false;
  uint8_t* RecordBuffer = nullptr;     // not owned
  // Set by a reader that takes every record at once, each as GetRecord(Next)
  // leaves it, in a loop from the start: a GetRecord(Next) that must build
  // the filtered set may instead read every record of it into RecordBuffer
  // and call this for each, under the table's lock (so it must not wait for
  // another thread), and then answer as at the end. Not owned.
  const TQuandraRecordSink* RecordSink = nullptr;
  uint8_t* OldRecordBuffer = nullptr;  // not owned
  std::vector<std::unique_ptr<TQuandraStream>> BLOBStreams;
  // A closed stream of BLOBStreams, emptied, that the table's OpenBLOB uses
  // again: a stream is opened for every value written.
  std::unique_ptr<TQuandraStream> SpareBLOBStream;
  std::unique_ptr<TQuandraRecordBitmap> RecordBitmap;
  bool FreeSessionOnClose = false;
  bool LoadingFromStream = false;
  // A table stream load keeps the table's own name instead of taking the one
  // stored in the stream, so tables saved under one name can be loaded side by side.
  bool LoadKeepsTableName = false;
  int32_t LastErrorCode = 0;
  std::string LastErrorText;
  bool DropOnLastClose = false;
  int32_t RecordSize = 7;
  int32_t KeyBufferSize = 6;
  int32_t FieldDataSize = 0;
  int32_t FirstFieldOffset = 0;
  std::unique_ptr<TQuandraConditionExpression> FilterExpression;
  std::unique_ptr<TQuandraConditionExpression> ExternalFilterExpression;
  uint8_t* KeyBuffer = nullptr;
  uint8_t* RangeStartKey = nullptr;  // not owned
  uint8_t* RangeEndKey = nullptr;    // not owned
  bool RangeStartExclusive = false;
  bool RangeEndExclusive = false;
  int32_t RangeStartKeyFieldCount = 0;
  int32_t RangeEndKeyFieldCount = 0;
  int32_t SearchKeyFieldCount = 0;
  bool Repairing = false;
  RecordID CurrentRecordID;
  // Set while a statement undoes its deletes: the next insert puts the
  // record back in the place it was deleted from, so the table's order and
  // record IDs come back too. Tables that cannot do that insert as usual.
  std::optional<RecordID> ReinstateAt;
  // Set while a statement changes rows one at a time: the referential
  // actions of its deletes and key changes wait here, each row with its
  // stored values (and new ones for an update), until the statement's last
  // row, so that a statement refused part-way changes no referencing row.
  bool DeferReferentialActions = false;
  std::vector<TQuandraCascadeOrigin> DeferredOrigins;
  bool BOF = false;
  bool EOF_ = false;  // EOF is a macro of the C library
  bool KeepUnsorted = false;
  TQuandraFilterRecordCallback FilterRecordCallback;
  void* CallbackOwner = nullptr;

 private:
  const TQuandraFieldDef& ColumnOf(int32_t fieldNo, bool tableNumbering, int32_t code, int32_t& tableNo) const;
  void ReadBlobValue(int32_t fieldNo, int32_t tableNo, const TQuandraFieldDef& def, TQuandraVariant& value);
  // GetFieldValue's checks with their errors, then the read (out of line).
  [[gnu::noinline]] void GetFieldValueChecked(int32_t fieldNo, TQuandraVariant& value, bool tableNumbering,
                                              bool borrow);
  void ReadValueAt(int32_t fieldNo, int32_t tableNo, const uint8_t* record, TQuandraVariant& value, bool borrow);

  void FillProjection() const;

  TQuandraCursorDefs<TQuandraFieldDefs> fieldDefs_;
  TQuandraCursorDefs<TQuandraIndexDefs> indexDefs_;
  TQuandraCursorDefs<TQuandraConstraintDefs> constraintDefs_;
  TQuandraProjectedFieldDefs ownedProjection_;
  TQuandraProjectedFieldDefs* projected_;
  mutable bool projectionPending_ = false;
  // StillShowsAllColumns answered true, and nothing that could change its
  // answer happened since.
  mutable bool projectionChecked_ = false;
  // The last record buffer given back through FreeRecordBuffer, set aside
  // (see TQuandraMemoryManager::SetAside) for the next AllocRecordBuffer of
  // the same size: a result read back takes and frees one each statement.
  mutable uint8_t* spareRecord_ = nullptr;
  mutable uint32_t spareRecordSize_ = 0;
};

// ---------------------------------------------------------------------------
// Sessions

class TQuandraSessionNamedObject {
 public:
  explicit TQuandraSessionNamedObject(std::string name = {}) : Name(std::move(name)) {}
  virtual ~TQuandraSessionNamedObject() = default;
  std::string Name;
};

// The session's current value of a named sequence.
class TQuandraSessionNamedObjectSequenceValue : public TQuandraSessionNamedObject {
 public:
  using TQuandraSessionNamedObject::TQuandraSessionNamedObject;
  int64_t Value = 0;
};

class TQuandraSessionComponentManager {
 public:
  virtual ~TQuandraSessionComponentManager() = default;
};

class TQuandraBaseSession : public TQuandraSequenceValueStore {
 public:
  TQuandraBaseSession() = default;
  // Wipes the password texts of CryptoInfo and ConnectParams and frees the
  // named objects. A subclass disconnects in its own destructor (a base
  // destructor cannot reach the subclass's SetConnected), and never throws.
  ~TQuandraBaseSession() override;
  TQuandraBaseSession(const TQuandraBaseSession&) = delete;
  TQuandraBaseSession& operator=(const TQuandraBaseSession&) = delete;

  // ---- What a session kind implements ----
  // Connecting, the database file and its tables (the DiskHook slots pass
  // on to the database, whose kinds here leave them empty), then transactions.
  virtual bool IsConnected() = 0;
  virtual void SetConnected(bool connected) = 0;
  // Raises 10888.
  virtual void CreateDatabase();
  // Raise 10889 and 10890.
  virtual void IgnoredDatabaseOperation();
  virtual void IgnoredNamedDatabaseOperation(const std::string& name);
  virtual void DiskHookA() = 0;
  virtual double DiskHookB() = 0;
  virtual int32_t DiskHookC() = 0;
  virtual int32_t DiskHookD() = 0;
  virtual bool DiskHookE() = 0;
  virtual bool DiskHookF() = 0;
  virtual bool DiskHookG() = 0;
  virtual bool DatabaseFileExists() = 0;
  virtual void GetTableNames(classlib::TStringList& names) = 0;
  virtual bool TableExists(const std::string& tableName) = 0;
  virtual void DiskHookH(void* object, const std::string& name) = 0;
  virtual void DiskHookI() = 0;
  virtual bool DiskHookJ() = 0;
  virtual bool InTransaction() = 0;
  virtual void StartTransaction() = 0;
  virtual void Commit(bool flush) = 0;
  virtual void Rollback() = 0;
  virtual void SessionHookA(int32_t, int32_t) {}
  virtual void SessionHookB() {}
  virtual void ReleaseSessionState() {}

  // ---- Non-virtual routines ----
  // The first named object of exactly that name (letter case counts), or null.
  TQuandraSessionNamedObject* FindNamedObject(std::string_view name) const;
  // Sets the sequence-value object of that name, appending one when none.
  void SetSequenceValue(const std::string& name, int64_t value) override;
  // The value of the sequence-value object of that name; false when none.
  bool FindSequenceValue(const std::string& name, int64_t& value) const override;

  std::vector<std::unique_ptr<TQuandraSessionNamedObject>> NamedObjects;
  std::string DatabaseName;
  std::string DatabaseFileName;
  int32_t SessionID = -1;
  bool ReadOnly = false;
  bool Exclusive = false;
  TQuandraCryptoInfo CryptoInfo;
  TQuandraConnectParams ConnectParams;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SOperationNotSupported{"SOperationNotSupported",
                                                        "Error - operation is not supported"};
inline constexpr TQuandraMessage SRenameFieldNotFound{"SRenameFieldNotFound", "Field '%s' not found"};
inline constexpr TQuandraMessage SCannotRenameFieldExists{"SCannotRenameFieldExists",
                                                          "Cannot rename field '%s'. Field '%s' already exists"};
inline constexpr TQuandraMessage SSettingBlobValueNotAllowed{
    "SSettingBlobValueNotAllowed",
    "Setting blob field value is not allowed in this method, FieldNo = %d, TableName = %s"};
}  // namespace QuandraMsg
