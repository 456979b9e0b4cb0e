// The cursor of the local engine: one open view of one table-data object of
// the database its session is connected to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/QuandraCursors.h"
#include "engine/sql/expressions/QuandraExprInterfaces.h"

class TQuandraDatabaseData;
class TQuandraTableData;
class TQuandraTemporaryTableData;
class TQuandraTemporaryRecordManager;
class TQuandraLocalBLOBStream;

class TQuandraLocalCursor : public TQuandraCursor {
 public:
  TQuandraLocalCursor();
  ~TQuandraLocalCursor() override;

  // ---- Table operations ----
  void CreateTable(const TQuandraFieldDefs& fieldDefs, const TQuandraIndexDefs& indexDefs,
                   const TQuandraConstraintDefs& constraintDefs) override;
  // flag is the cascade setting; a table still open elsewhere is refused.
  void DeleteTable(bool flag) override;
  void EmptyTable() override;
  void RenameTable(const std::string& newName) override;
  void RenameField(const std::string& oldName, const std::string& newName) override;
  // Tables of the in-memory databases are never damaged on disk: true at
  // once. Any other table raises "not supported" and stays as it is.
  bool RepairTable(std::string& log, TQuandraBaseSession* session) override;
  void AddForeignKey(const TQuandraConstraintDefForeignKey& def) override;
  void DropConstraint(const std::string& name, bool keepPartner, bool force) override;
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream, TQuandraCompressionAlgorithm algorithm, int32_t value,
                    uint8_t mode) override;
  // In QuandraTableScript.cpp.
  std::string GetTableScript(const TQuandraTableScriptOptions& options) override;

  // ---- Opening and definitions ----
  void InitFieldDefs() override;
  void OpenTable(const TQuandraFieldDefs* fieldDefs, const TQuandraIndexDefs* indexDefs,
                 const TQuandraConstraintDefs* constraintDefs) override;
  // Binds to a table-data object without registering with it.
  void OpenOnTableData(TQuandraTableData* table);
  // Creates a temporary table of TableName that only this cursor sees (not
  // registered in "TEMP", so never found by name) and opens it; the cursor
  // owns it and, when it closes, gives it back to "TEMP" to serve a later
  // result of the same columns, emptied (or frees it). The session must be
  // of "TEMP". On failure the cursor stays closed and no table is left.
  void CreatePrivateTable(const TQuandraFieldDefs& fieldDefs);
  // The same with a table an earlier private table's cursor gave back, empty,
  // whose column definitions MATCHES accepts; false, the cursor closed, when
  // "TEMP" keeps none.
  bool OpenKeptPrivateTable(const std::function<bool(const TQuandraFieldDefs&)>& matches);
  // For the cursor of a private table (either form above) whose caller has
  // let go of it: empties the table and leaves the cursor as a fresh cursor
  // on it stands (open, every column, at the start, unrestricted, writable),
  // so that the next result of the same columns is written into both. False
  // when the cursor was changed in a way a fresh one would not be (a filter,
  // a range, an index, a projection, definitions, open BLOBs, a saved state)
  // or the table cannot be emptied: it is then to be freed.
  bool EmptyForNextResult() noexcept;
  // Whether its private table's database still stands.
  bool OwnedTableStands() const noexcept;
  void UpdateDefs() override;
  void CloseTable() override;
  void SaveState();
  void RestoreState();
  void DropState();

  // ---- Records ----
  void InitRecord(uint8_t* buffer, bool applyDefaults) override;
  const TQuandraIndexDefs& GetIndexDefs() override;
  void AddIndex(const TQuandraIndexDef& def) override;
  void DeleteIndex(const std::string& name) override;
  void DeleteAllIndexes() override;
  void FindIndexByFields(const classlib::TStringList* fieldNames, const classlib::TStringList* directions,
                         const classlib::TStringList* caseSettings, std::string& indexName) override;
  bool IsCurrentRecordValid() override;
  int64_t GetRecordCount() override;
  TQuandraGetRecordResult GetRecord(TQuandraGetRecordMode mode) override;
  void SetRecNo(int64_t recNo) override;
  int64_t GetRecNo() override;
  void BeginEdit() override;
  void CancelRecord(bool flag) override;
  void PostRecord(bool insert) override;
  bool AppendResultRow() override;
  bool BeginResultRows() override;
  void EndResultRows() override {
    resultRowsChecked_ = false;
    resultRows_ = nullptr;
  }
  void DeleteRecord() override;
  void DeleteAllRecords() override;
  void ApplyDeferredReferentialActions() override;
  void UpdateAllRecords(const std::vector<std::string>& fieldNames, const std::vector<const TQuandraVariant*>& values,
                        bool skipForeignKeys) override;
  void InvalidateRecordSet() override;

  // ---- Projection, filters, ranges, keys ----
  void SetProjection(const std::vector<std::string>& fieldNames, const std::vector<std::string>& aliases) override;
  // The new filter replaces the old one only when it parses.
  void SetFilter(const std::string& text, bool caseInsensitive, bool partialCompare) override;
  void CancelFilter() override;
  bool Locate(std::string_view fieldNames, const std::vector<classlib::Variant>& values, bool caseInsensitive,
              bool partialCompare) override;
  bool GotoKey(TQuandraScanKind kind) override;
  void CancelRange() override;
  void ApplyRange(uint8_t* startKey, uint8_t* endKey, int32_t startKeyFieldCount, int32_t endKeyFieldCount,
                  bool startExclusive, bool endExclusive) override;
  void SetFilterExpression(std::unique_ptr<TQuandraConditionExpression> expression) override;

  // ---- BLOBs ----
  TQuandraStream* OpenBlob(bool flag, int32_t fieldNo, TQuandraBlobOpenMode mode) override;
  void CloseBlob(int32_t fieldNo) override;
  bool WriteBlobValue(int32_t fieldNo, const void* data, int64_t size) override;
  bool ReadWholeBlob(int32_t fieldNo, std::string& out) override;
  void CloseAllBlobs(bool onlyWritable) override;

  // ---- Sequences and locks ----
  int64_t GetLastAutoIncValue(int32_t fieldNo) override;
  void SetLastAutoIncValue(int32_t fieldNo, int64_t value) override;
  void BeginTableRead() override;
  void EndTableRead() override;
  void LockShared(int32_t nativeError) override;
  void UnlockShared(int32_t nativeError) override;
  void LockIRW(int32_t nativeError) override;
  void UnlockIRW(int32_t nativeError) override;
  void LockRW(int32_t nativeError) override;
  void UnlockRW(int32_t nativeError) override;
  bool TryLockShared() override;
  bool TryUnlockShared() override;
  bool TryLockIRW() override;
  bool TryUnlockIRW() override;
  bool TryLockRW() override;
  bool TryUnlockRW() override;

  void TableDataDestroyed() override;
  // A table opened by name (OpenTable), still open, its definitions as they
  // were when it opened.
  bool StillAsOpened() const override;

  // Projected column n of buffer into data of dataSize bytes; false when
  // NULL. Text cut to fit keeps its terminator and whole code points.
  bool GetFieldData(int32_t fieldNo, const uint8_t* buffer, void* data, int32_t dataSize) const;
  using TQuandraCursor::GetFieldData;

  // The view expressions bind to (filters, Locate).
  TQuandraExprCursor& ExprCursor() { return exprView_; }

  TQuandraTableData* TableData = nullptr;  // owned by its database
  TQuandraDatabaseData* Database = nullptr;
  void* SavedPosition = nullptr;
  uint8_t* SavedRecord = nullptr;
  bool OpenedOnTableData = false;

 private:
  // The private table this cursor made or was given; given back or freed at
  // CloseTable.
  std::unique_ptr<TQuandraTemporaryTableData> ownedTable_;
  // The table's definitions version read as OpenTable took them.
  uint64_t openedVersion_ = 0;
  // The private table's, read as the cursor opened on it.
  uint64_t ownedVersion_ = 0;
  bool versionKnown_ = false;
  // The version read as UpdateDefs last took the definitions again, while
  // updatedKnown_.
  uint64_t updatedVersion_ = 0;
  bool updatedKnown_ = false;
  // Between BeginResultRows and EndResultRows: the rows may be appended,
  // and while the table takes no lock and has no index, straight to its rows.
  bool resultRowsChecked_ = false;
  TQuandraTemporaryRecordManager* resultRows_ = nullptr;
  bool ResultRowsAllowed() const;
  // Opens on ownedTable_; on failure the cursor is left closed.
  void OpenOwnedTable();
  class ExprView : public TQuandraExprCursor {
   public:
    explicit ExprView(TQuandraLocalCursor& owner) : owner_(owner) {}
    bool FindColumn(std::string_view name, TQuandraExprColumn& column) const override;
    bool FindColumnByID(int32_t objectID, TQuandraExprColumn& column) const override;
    void* RecordBuffer() const override { return owner_.RecordBuffer; }
    void GetColumnValue(const void* buffer, int32_t column, TQuandraVariant& value) override;
    void* NewRecordBuffer() override;
    void SetColumnValue(void* buffer, int32_t column, const TQuandraVariant& value) override;
    size_t RecordBufferSize() const override;
    void ClearRecordBuffer(void* buffer) override;

   private:
    TQuandraLocalCursor& owner_;
  };
  friend class ExprView;

  TQuandraDatabaseData& SessionDatabase();
  TQuandraTableData& Table(int32_t code);
  // The table of TableName for a table-level operation, under the database lock.
  TQuandraTableData* FindForOperation(int32_t transactionCode);
  void RefreshDefs();
  void CloseStreams(int32_t column, bool onlyWritable);
  void Lock(bool take, uint8_t mode, int32_t nativeError);
  bool TryLock(bool take, uint8_t mode);
  bool SessionInTransaction() const;

  ExprView exprView_{*this};
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SProjectionNoFields{"SProjectionNoFields",
                                                     "No fields were specified while setting projection"};
inline constexpr TQuandraMessage SCursorCannotFindField{"SCursorCannotFindField", "Cannot find field %s"};
inline constexpr TQuandraMessage SBlobAlreadyOpened{"SBlobAlreadyOpened",
                                                    "BLOB field already opened. FieldNo = %d, FieldName = %s"};
inline constexpr TQuandraMessage SErrorAddingRecord{"SErrorAddingRecord", "Error adding record"};
inline constexpr TQuandraMessage SErrorUpdatingRecord{"SErrorUpdatingRecord", "Error updating record: "};
inline constexpr TQuandraMessage SInsideTransaction{"SInsideTransaction",
                                                    "Cannot perform this operation inside a transaction"};
inline constexpr TQuandraMessage SNotExclusive{"SNotExclusive", "Error - table '%s' is not opened in exclusive mode"};
inline constexpr TQuandraMessage SIndexAlreadyExists{"SIndexAlreadyExists",
                                                     "Cannot create index '%s'. Index already exists"};
inline constexpr TQuandraMessage SIndexNotFoundNamed{"SIndexNotFoundNamed",
                                                     "Cannot delete index '%s'. Index not found"};
inline constexpr TQuandraMessage SCannotUnlockTableMode{"SCannotUnlockTableMode",
                                                        "Error - cannot unlock table in '%s' mode, table name = '%s'"};
inline constexpr TQuandraMessage SRepairNotSupported{
    "SRepairNotSupported", "Cannot repair table '%s'. Repairing is supported for in-memory tables only"};
}  // namespace QuandraMsg
