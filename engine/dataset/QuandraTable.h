// The table component: a dataset over one named table of a database, with
// the table-level operations (create, delete, rename, load, save, indexes).
// Each table-level operation runs on a cursor of its own that lives only for
// the call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DBDataLinks.h"
#include "classlib/DBFieldDefs.h"
#include "classlib/DBFields.h"
#include "classlib/DBTypes.h"
#include "classlib/Streams.h"
#include "engine/dataset/QuandraDataSet.h"

class TQuandraLocalCursor;

using TQuandraTableProgress =
    std::function<void(classlib::TDataSet& sender, double progress, TQuandraTableOperation operation, bool& abort)>;

// Which name a table takes from a table stream load.
enum class TQuandraLoadName : uint8_t { Stored, Own };

class TQuandraTable : public TQuandraDataSet {
 public:
  TQuandraTable();
  ~TQuandraTable() override;

  const std::string& TableName() const { return tableName_; }
  void SetTableName(std::string name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value);
  int32_t MemoryTableAllocBy() const { return allocBy_; }
  void SetMemoryTableAllocBy(int32_t value) { allocBy_ = value; }
  bool StoreDefs() const { return storeDefs_; }
  void SetStoreDefs(bool value) { storeDefs_ = value; }
  TQuandraTableProgress OnProgress;

  // The index selector: a name, or field names separated by ";".
  std::string IndexName() const { return selectorIsFields_ ? std::string() : selector_; }
  void SetIndexName(const std::string& name) { SelectIndex(name, false); }
  std::string IndexFieldNames() const { return selectorIsFields_ ? selector_ : std::string(); }
  void SetIndexFieldNames(const std::string& fields) { SelectIndex(fields, !fields.empty()); }

  bool Exists();

  // ---- master and detail: while the master source's dataset is open, the
  // table shows only rows whose leading index fields equal MasterFields.
  classlib::TDataSource* MasterSource() const { return masterLink_->DataSource(); }
  // Refuses a source whose dataset is this table or follows it.
  void SetMasterSource(classlib::TDataSource* source);
  const std::string& MasterFields() const { return masterLink_->FieldNames(); }
  void SetMasterFields(std::string fields) { masterLink_->SetFieldNames(std::move(fields)); }
  classlib::TDataSource* GetMasterSource() const override { return MasterSource(); }

  // ---- table operations (the dataset closed)
  void CreateTable();
  void DeleteTable(bool cascade = false);
  void EmptyTable();
  void RenameTable(const std::string& newName);
  void RenameField(const std::string& oldName, const std::string& newName);
  void AddForeignKey(const TQuandraForeignKeyDef& def);
  void DropConstraint(const std::string& name, bool force = false);
  void AddIndex(const std::string& name, const std::string& fields, classlib::TIndexOptions options = {},
                const std::string& descFields = {}, const std::string& caseInsFields = {});
  void DeleteIndex(const std::string& name);
  // The current table is replaced only once the stream has loaded. With
  // TQuandraLoadName::Stored the table takes the name stored in the stream
  // (refused when another table of the database has it); with Own it keeps
  // TableName, so several tables saved under one name can be open at once.
  void LoadFromFile(const std::string& fileName, TQuandraLoadName naming = TQuandraLoadName::Stored);
  void LoadFromStream(classlib::TStream& stream, TQuandraLoadName naming = TQuandraLoadName::Stored);
  // The old file stays as it was unless the whole table was written.
  void SaveToFile(const std::string& fileName, uint8_t algorithm = 0, int32_t value = 0, uint8_t mode = 0);
  void SaveToStream(classlib::TStream& stream, uint8_t algorithm = 0, int32_t value = 0, uint8_t mode = 0);

  // Creates this table with the source's structure and copies its rows.
  // Failures append to log and give false; only the opening checks raise.
  bool ImportTable(classlib::TDataSet& source, std::string& log);
  // Rebuilds the table with the restructure definitions and copies the rows
  // over; on any failure the old table stays as it was. Failures append to
  // log and give false; only the opening checks raise.
  bool RestructureTable(std::string& log);

  // ---- open-table operations
  std::string FindIndexForFields(const std::string& fields, const std::string& descFields = {},
                                 const std::string& caseInsFields = {});
  // fieldIndex is the dataset field's own number (0-based FieldNo - 1).
  int64_t GetLastAutoIncValue(int32_t fieldIndex);
  int64_t GetLastAutoIncValue(const std::string& fieldName);
  void SetLastAutoIncValue(int32_t fieldIndex, int64_t value);
  // Positions on the first row whose leading index fields equal values
  // (fewer values than index fields match on the leading ones).
  bool FindKey(const std::vector<classlib::Variant>& values);
  // Index field i takes values[i] in the key buffer of kind.
  void SetKeyFields(TQuandraKeyIndex kind, const std::vector<classlib::Variant>& values);

  // ---- key entry: field writes go into the key buffer until Post
  void SetKey() { EnterKeyEntry(TQuandraKeyIndex::Lookup); }
  bool GotoKey();
  void SetRangeStart() { EnterKeyEntry(TQuandraKeyIndex::RangeStart); }
  void SetRangeEnd() { EnterKeyEntry(TQuandraKeyIndex::RangeEnd); }
  void ApplyRange();
  void CancelRange();

  void Post() override;

  void InitFieldDefs() override;
  void UpdateIndexDefs() override;

 protected:
  // A changed table or database name means other indexes.
  void PropertyChanged() override;
  std::unique_ptr<TQuandraCursor> CreateHandle() override;
  void PrepareCursor() override;
  void DoOnNewRecord() override;
  void DoProgress(double progress, TQuandraTableOperation operation, bool& abort) override;

 private:
  // The table operation frame: a fresh cursor bound to this table, run, freed.
  void TableOperation(int32_t code, bool checkReadOnly, const std::function<void(TQuandraLocalCursor&)>& run);
  // Runs an index change on the open cursor, or on a cursor of its own while
  // the component is closed; refreshes the index definitions afterwards.
  void IndexOperation(int32_t notExclusiveCode, const std::function<void(TQuandraCursor&)>& op);
  std::unique_ptr<TQuandraLocalCursor> OpenTableCursor();
  void AddPersistentFieldDefs();
  void RecreateReferencingKeys(const std::string& newName);
  void RequireTableName() const;
  std::string ResolveSelector();
  void SelectIndex(const std::string& text, bool fields);
  int32_t TableFieldNo(int32_t fieldIndex);
  void EnterKeyEntry(TQuandraKeyIndex kind);
  void LeaveKeyEntry(bool commit);
  void RestoreKeyBuffer(uint8_t* previous);
  classlib::TField& IndexField(int32_t i);
  // Hands the range buffers to the cursor; true when the range changed.
  bool SetCursorRange();
  // Both range buffers take the master fields' values as the leading key.
  void SetLinkRanges(const std::vector<classlib::TField*>& masterFields);
  // Re-applies the master range when the link has fields.
  void ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();

  std::string tableName_;
  bool exclusive_ = false;
  bool temporary_ = false;
  // The table name the generated names of NOT NULL and CHECK constraints
  // carry when it is not this table's own: a table rebuilt under a work name
  // keeps the names of the table it becomes.
  std::string constraintTableName_;
  bool storeDefs_ = false;
  int32_t allocBy_;  // the cursor's default, set by the constructor
  std::string selector_;
  bool selectorIsFields_ = false;
  std::unique_ptr<classlib::TMasterDataLink> masterLink_;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SImportCreateFailed{
    "SImportCreateFailed", "Error importing table. Cannot create table due to error: %s\r\n"};
inline constexpr TQuandraMessage SImportCopyFailed{"SImportCopyFailed",
                                                   "Error importing table. Cannot copy data due to error: %s\r\n"};
inline constexpr TQuandraMessage SRestructureStructure{
    "SRestructureStructure",
    "Error - %s table '%s' failed. Cannot create structure for new table due to error: \r\n%s\r\n"};
inline constexpr TQuandraMessage SRestructureCreate{
    "SRestructureCreate", "Error - %s table '%s' failed. Cannot create temporary table '%s' due to error: \r\n%s\r\n"};
inline constexpr TQuandraMessage SRestructureOpenNew{
    "SRestructureOpenNew", "Error - %s table '%s' failed. Cannot open temporary table '%s' due to error: \r\n%s\r\n"};
inline constexpr TQuandraMessage SRestructureOpenSource{
    "SRestructureOpenSource", "Error - %s table '%s' failed. Cannot open source table due to error: \r\n%s\r\n"};
inline constexpr TQuandraMessage SRestructureCopyLog{
    "SRestructureCopyLog", "Error - %s table '%s' failed. Cannot copy data due to error: \r\n%s\r\n"};
inline constexpr TQuandraMessage SRestructureCopyRaised{
    "SRestructureCopyRaised",
    "Error - %s table '%s' failed. Cannot copy records to temporary table due to error: \r\n%s\r\n"};
inline constexpr TQuandraMessage SRestructureForeignKeys{
    "SRestructureForeignKeys",
    "Error - %s table '%s' failed. Cannot recreate foreign keys referencing this table due to error: \r\n%s\r\n"};
inline constexpr TQuandraMessage SRestructureCloseNew{
    "SRestructureCloseNew", "Error - %s table '%s' failed. Cannot close temporary table due to error: \r\n%s\r\n"};
inline constexpr TQuandraMessage SRestructureDelete{
    "SRestructureDelete", "Error - %s table '%s' failed. Cannot delete table due to error: \r\n%s\r\n"};
inline constexpr TQuandraMessage SRestructureRename{
    "SRestructureRename", "Error - %s table '%s' failed. Cannot rename temporary table '%s' due to error: \r\n%s\r\n"};
inline constexpr TQuandraMessage SForeignKeyNotFound{"SForeignKeyNotFound", "Cannot find foreign key '%s'"};
inline constexpr TQuandraMessage SCannotCreateCursor{"SCannotCreateCursor", "Error - cannot create cursor"};
inline constexpr TQuandraMessage SDatabaseReadOnly{"SDatabaseReadOnly", "Error - database is in read only mode"};
inline constexpr TQuandraMessage SIndexFieldNotFound{"SIndexFieldNotFound", "Cannot find index field '%s'"};
inline constexpr TQuandraMessage STableNotExclusive{"STableNotExclusive",
                                                    "Error - table '%s' is not opened in exclusive mode"};
}  // namespace QuandraMsg
