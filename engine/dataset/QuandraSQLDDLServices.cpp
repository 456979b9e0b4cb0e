/*
 * Carries out CREATE, DROP and ALTER TABLE and CREATE and DROP INDEX for the SQL layer, each
 * through a fresh exclusive TQuandraTable that MakeTable builds from the statement's context.
 * Statement columns are copied item by item with CopyGiven, key columns are joined into index
 * field lists, and primary and unique indexes get generated names when none is given. Table-level
 * failures come back wrapped in their own error codes with the original message. ALTER first opens
 * and closes the table to fill its restructure definitions, edits those copies, and restructures
 * only for column and primary-key changes.
 */
#include "engine/dataset/QuandraSQLDDLServices.h"

#include <exception>
#include <memory>
#include <string>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/sql/statements/QuandraSQLDDL.h"
#include "engine/storage/QuandraCursors.h"

namespace {

// Every table is opened exclusively; the in-memory flag is set only when the context asks for it.
std::unique_ptr<TQuandraTable> MakeTable(const TQuandraSQLTableContext& context, const std::string& name) {
  auto table = std::make_unique<TQuandraTable>();
  table->SetDatabaseName(context.DatabaseName);
  table->SetSessionName(context.SessionName);
  if (context.InMemory) table->SetInMemory(true);
  table->SetTableName(name);
  table->SetExclusive(true);
  return table;
}

// Only what the statement wrote replaces the definition's items.
void CopyGiven(const TSQLFieldDef& field, TQuandraAdvFieldDef& def) {
  // In ChangeColumns this keeps, for example, the column's old size when only its type is given;
  // in CreateTable the new definition's defaults stay for items not given.
  if (field.FieldTypeGiven) def.FieldType = static_cast<uint8_t>(field.FieldType);
  if (field.SizeGiven) def.Size = field.Size;
  if (field.RequiredGiven) def.Required = field.Required;
  if (field.IncrementGiven) def.Increment = field.Increment;
  if (field.InitialValueGiven) def.InitialValue = field.InitialValue;
  if (field.MinSequenceValueGiven) def.MinSequenceValue = field.MinSequenceValue;
  if (field.MaxSequenceValueGiven) def.MaxSequenceValue = field.MaxSequenceValue;
  if (field.CycledGiven) def.Cycled = field.Cycled;
  if (field.BlobBlockSizeGiven) def.BlobBlockSize = field.BlobBlockSize;
  if (field.BlobCompressionModeGiven) def.BlobCompressionMode = field.BlobCompressionMode;
  if (field.BlobCompressionAlgorithmGiven) def.BlobCompressionAlgorithm = field.BlobCompressionAlgorithm;
  if (field.DefaultValueGiven) def.DefaultValue.Assign(field.DefaultValue, true);
  if (field.MinValueGiven) def.MinValue.Assign(field.MinValue, true);
  if (field.MaxValueGiven) def.MaxValue.Assign(field.MaxValue, true);
}

// Three separator-joined name lists built in one pass over the key fields.
struct TFieldLists {
  std::string Names, Descending, CaseInsensitive;
};

// Example: fields A, B DESC and C NOCASE with ',' give Names 'A,B,C', Descending 'B' and
// CaseInsensitive 'C'; with no marks those lists stay empty.
TFieldLists JoinFields(const std::vector<TSQLIndexField>& fields, const char* separator) {
  TFieldLists lists;
  auto append = [&](std::string& list, const std::string& name) {
    if (!list.empty()) list += separator;
    list += name;
  };
  for (const TSQLIndexField& field : fields) {
    append(lists.Names, field.Name);
    if (field.Descending) append(lists.Descending, field.Name);
    if (field.CaseInsensitive) append(lists.CaseInsensitive, field.Name);
  }
  return lists;
}

// base followed by a random number, drawn again while DEFS has an index of
// that name.
std::string FreeIndexName(const std::string& base, const classlib::TIndexDefs& defs) {
  std::string name = MakeUniqueName(base);
  while (defs.IndexOf(name) >= 0) name = MakeUniqueName(name);
  return name;
}

void AddPrimaryIndex(const TSQLTableDefinition& table, classlib::TIndexDefs& defs) {
  // A table without a primary key gets no primary index.
  if (table.PrimaryKey.empty()) return;
  std::string name = table.PrimaryKeyName;
  if (name.empty()) {
    std::string base = "C_PK";
    // Example: key columns ID and CODE give the base 'C_PK$ID$CODE' before a unique name is drawn.
    for (const TSQLIndexField& field : table.PrimaryKey) base += "$" + field.Name;
    name = FreeIndexName(base, defs);
  }
  // The marks go with the index, so DESC and NOCASE keys keep their order.
  const TFieldLists lists = JoinFields(table.PrimaryKey, ",");
  classlib::TIndexDef& def = defs.Add(name, lists.Names, classlib::TIndexOptions{classlib::ixPrimary});
  def.SetDescFields(lists.Descending);
  def.SetCaseInsFields(lists.CaseInsensitive);
}

void AddUniqueIndexes(const TSQLTableDefinition& table, classlib::TIndexDefs& defs) {
  // One unique index per listed column, each name checked against the indexes added so far,
  // including the primary one.
  for (const std::string& column : table.UniqueColumns)
    defs.Add(FreeIndexName("C_Unique$" + column, defs), column, classlib::TIndexOptions{classlib::ixUnique});
}

void ToForeignKeyDef(const TSQLForeignKeyDef& key, TQuandraForeignKeyDef& def) {
  def.Name = key.Name;
  def.MatchType = key.MatchType;
  def.DeleteAction = key.DeleteAction;
  def.UpdateAction = key.UpdateAction;
  def.ReferenceTableName = key.ReferenceTableName;
  def.Columns = key.Columns;
}

// Returns the first index marked primary and writes its name to name; name is left untouched when
// none is found.
bool HasPrimaryIndex(const classlib::TIndexDefs& defs, std::string& name) {
  for (int i = 0; i < defs.Count(); ++i)
    if (defs[i].Options().Contains(classlib::ixPrimary)) {
      name = defs[i].Name();
      return true;
    }
  return false;
}

std::string MessageOf(const std::exception& e) { return e.what(); }

// Asked of a component of its own: one that has read its index definitions
// would take them for the table's definition when it next opens.
bool HasIndex(const TQuandraSQLTableContext& context, const std::string& table, const std::string& index) {
  // The probe is a separate component and is destroyed on return.
  std::unique_ptr<TQuandraTable> probe = MakeTable(context, table);
  probe->UpdateIndexDefs();
  return probe->IndexDefs().IndexOf(index) >= 0;
}

class TQuandraLocalSQLDDLServices final : public TQuandraSQLDDLServices {
 public:
  void CreateTable(const TQuandraSQLTableContext& context, const TSQLTableDefinition& definition) override {
    std::unique_ptr<TQuandraTable> table = MakeTable(context, definition.TableName);
    // Starts from an empty field list so only the statement's columns are created.
    table->AdvFieldDefs().Clear();
    for (int32_t i = 0; i < definition.Fields.Count(); ++i) {
      const TSQLFieldDef& field = definition.Fields.Items(i);
      TQuandraAdvFieldDef& def = table->AdvFieldDefs().Add();
      def.Name = field.Name;
      CopyGiven(field, def);
    }
    // An existing table raises before any index is added; being outside the try, this error keeps
    // its own code instead of becoming a create failure.
    if (table->Exists())
      QuandraRaiseFmt(QuandraErr::DDLSvcCreateTableExists, QuandraMsg::SDDLTableExists, {definition.TableName});
    try {
      AddPrimaryIndex(definition, table->IndexDefs());
      AddUniqueIndexes(definition, table->IndexDefs());
      // The restructure copy gets the same indexes as the live definitions before CreateTable.
      table->RestructureIndexDefs().Assign(table->IndexDefs());
      for (const TSQLForeignKeyDef& key : definition.ForeignKeys) ToForeignKeyDef(key, table->ForeignKeyDefs().Add());
      table->CreateTable();
    } catch (const std::exception& e) {
      QuandraRaiseFmt(QuandraErr::DDLSvcCreateTableFailed, QuandraMsg::SDDLCreateTableError, {MessageOf(e)});
    }
  }

  void DropTable(const TQuandraSQLTableContext& context, const TSQLTableDefinition& definition,
                 bool cascade) override {
    std::unique_ptr<TQuandraTable> table = MakeTable(context, definition.TableName);
    try {
      // A missing table is skipped without error; cascade is passed on to DeleteTable.
      if (table->Exists()) table->DeleteTable(cascade);
    } catch (const std::exception& e) {
      QuandraRaiseFmt(QuandraErr::DDLSvcDropTableFailed, QuandraMsg::SDDLDropTableError, {MessageOf(e)});
    }
  }

  void AlterTable(const TQuandraSQLTableContext& context, const TSQLTableDefinition& definition,
                  const TSQLAlterDefinition& alter) override {
    std::unique_ptr<TQuandraTable> table = MakeTable(context, definition.TableName);
    // Opening a missing in-memory table would create it.
    if (!table->Exists())
      QuandraRaiseFmt(QuandraErr::DDLSvcAlterTableMissing, QuandraMsg::SDDLTableMissing, {definition.TableName});
    try {
      // Any std::exception from Alter, including its own column errors, comes back wrapped as an
      // alter error with its message.
      Alter(*table, definition, alter);
    } catch (const std::exception& e) {
      QuandraRaiseFmt(QuandraErr::DDLSvcAlterTableFailed, QuandraMsg::SDDLAlterTableError, {MessageOf(e)});
    }
  }

  void CreateIndex(const TQuandraSQLTableContext& context, const TSQLIndexDefinition& index) override {
    std::unique_ptr<TQuandraTable> table = MakeTable(context, index.TableName);
    if (!table->Exists())
      QuandraRaiseFmt(QuandraErr::DDLSvcCreateIndexTableMissing, QuandraMsg::SDDLTableMissing, {index.TableName});
    // With IF NOT EXISTS and the index already present, nothing is done.
    if (index.IfNotExists && HasIndex(context, index.TableName, index.IndexName)) return;
    // Index fields are joined with ';' here, while AddPrimaryIndex joins primary-key fields with
    // ','.
    const TFieldLists lists = JoinFields(index.Fields, ";");
    classlib::TIndexOptions options;
    // Without UNIQUE the options stay empty.
    if (index.Unique) options = classlib::TIndexOptions{classlib::ixUnique};
    table->AddIndex(index.IndexName, lists.Names, options, lists.Descending, lists.CaseInsensitive);
  }

  void DropIndex(const TQuandraSQLTableContext& context, const TSQLIndexDefinition& index) override {
    std::unique_ptr<TQuandraTable> table = MakeTable(context, index.TableName);
    // With IF EXISTS a missing table or index is a no-op; without it a missing table raises before
    // DeleteIndex is reached.
    if (!table->Exists()) {
      if (index.IfExists) return;
      QuandraRaiseFmt(QuandraErr::DDLSvcDropIndexTableMissing, QuandraMsg::SDDLTableMissing, {index.TableName});
    }
    if (index.IfExists && !HasIndex(context, index.TableName, index.IndexName)) return;
    table->DeleteIndex(index.IndexName);
  }

 private:
  static void Alter(TQuandraTable& table, const TSQLTableDefinition& definition, const TSQLAlterDefinition& alter) {
    // Opening fills the definitions and their restructure copies.
    table.Open();
    table.Close();
    using A = TSQLAlterAction;
    TQuandraAdvFieldDefs& fields = table.RestructureAdvFieldDefs();
    classlib::TIndexDefs& indexes = table.RestructureIndexDefs();
    bool restructure = false;
    // Only column and primary-key actions set restructure; renames, dropped constraints and
    // foreign keys act on the table directly.
    switch (alter.Action) {
      case A::AddColumns:
        for (int32_t i = 0; i < definition.Fields.Count(); ++i) {
          const TSQLFieldDef& field = definition.Fields.Items(i);
          // The check also sees columns added earlier in the same statement, so a name given twice
          // raises.
          if (fields.Find(field.Name))
            QuandraRaiseFmt(QuandraErr::DDLSvcAddColumnExists, QuandraMsg::SDDLFieldExists, {field.Name});
          TQuandraAdvFieldDef& def = fields.Add();
          def.Name = field.Name;
          CopyGiven(field, def);
        }
        // A primary key given with the new columns goes through AddPrimaryKey, which refuses a
        // second one.
        if (!definition.PrimaryKey.empty()) AddPrimaryKey(table, definition);
        AddUniqueIndexes(definition, indexes);
        restructure = true;
        break;
      case A::DropColumns:
        // Columns are removed by name from the restructure copy; the table itself changes only at
        // RestructureTable.
        for (const std::string& name : alter.DropColumns) fields.Delete(name);
        restructure = true;
        break;
      case A::ChangeColumns:
        for (int32_t i = 0; i < definition.Fields.Count(); ++i) {
          const TSQLFieldDef& field = definition.Fields.Items(i);
          // Each changed column must exist; only its given items are overwritten.
          TQuandraAdvFieldDef* def = fields.Find(field.Name);
          if (!def)
            QuandraRaiseFmt(QuandraErr::DDLSvcChangeColumnNotFound, QuandraMsg::SDDLFieldNotFound, {field.Name});
          CopyGiven(field, *def);
        }
        restructure = true;
        break;
      case A::RenameColumn:
        table.RenameField(alter.OldColumnName, alter.NewColumnName);
        break;
      case A::RenameTable:
        table.RenameTable(alter.NewTableName);
        break;
      case A::DropConstraint:
        table.DropConstraint(alter.ConstraintName, alter.ConstraintCascade);
        break;
      case A::AddPrimaryKey:
        AddPrimaryKey(table, definition);
        restructure = true;
        break;
      case A::AddForeignKey:
        for (const TSQLForeignKeyDef& key : definition.ForeignKeys) {
          TQuandraForeignKeyDef def;
          ToForeignKeyDef(key, def);
          table.AddForeignKey(def);
        }
        break;
    }
    if (!restructure) return;
    std::string log;
    // RestructureTable fills log, which becomes the error text when it reports failure.
    if (!table.RestructureTable(log))
      QuandraRaiseFmt(QuandraErr::DDLSvcRestructureFailed, QuandraMsg::SDDLRestructureError, {log});
  }

  // A table has one primary key: a second one is refused, not added beside it.
  static void AddPrimaryKey(TQuandraTable& table, const TSQLTableDefinition& definition) {
    std::string existing;
    // existing receives the name of the present primary index for the message.
    if (HasPrimaryIndex(table.RestructureIndexDefs(), existing))
      QuandraRaiseFmt(QuandraErr::DDLSvcAddPrimaryKeyExists, QuandraMsg::SDDLPrimaryKeyExists,
                      {table.TableName(), existing});
    AddPrimaryIndex(definition, table.RestructureIndexDefs());
  }
};

}  // namespace

// A function-local static gives one services object for the life of the program.
void QuandraRegisterSQLDDLServices() {
  static TQuandraLocalSQLDDLServices services;
  SetQuandraSQLDDLServices(&services);
}
