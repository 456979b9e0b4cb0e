// The table-data side of foreign keys: linking and validating keys against
// the referenced tables of the same database, look-ups of referenced rows,
// dropping and renaming partners, and carrying out referential actions.
#include <algorithm>
#include <cstring>

#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/storage/QuandraRecordBuffer.h"

namespace {

using CK = TQuandraConstraintKind;

using TableLock = TQuandraScopedLock<TQuandraTableData>;

// A FOREIGN KEY and its FOREIGN KEY ACTION partner both name an other table and a partner, so
// drop, rename and delete treat the two kinds alike.
bool IsForeignKind(CK kind) { return kind == CK::ForeignKey || kind == CK::ForeignKeyAction; }

// The value of a column of a record image as a comparable key part: numbers
// by value, texts by their characters, other types by their bytes.
bool AppendKeyPart(const TQuandraFieldDefs& defs, int32_t fieldNo, const uint8_t* row, std::string& key) {
  // A field number out of range or a NULL column gives false, which makes KeyOf return nullopt for
  // the whole key.
  if (fieldNo < 0 || fieldNo >= defs.GetCount() || IsRecordFieldNull(row, fieldNo)) return false;
  const TQuandraFieldDef& def = defs.GetItem(fieldNo);
  TQuandraVariant value;
  std::vector<uint8_t> data(static_cast<size_t>(def.DataSize()) + 2, 0);
  GetRecordFieldData(fieldNo, &defs, data.data(), row);
  // A zero data size is passed to SetData as 1, so the variant is never set from zero bytes.
  value.SetData(data.data(), def.DataSize() > 0 ? def.DataSize() : 1, true, def.DataType());
  std::string part;
  char tag;
  const TQuandraDataType t = def.DataType();
  // Floating and currency types are compared as doubles and other numeric types as 64-bit
  // integers. Equal values in columns of different types therefore give the same part: an integer
  // 5 and a large-int 5 both give 'i' followed by the eight bytes of 5.
  if (t == TQuandraDataType::Single || t == TQuandraDataType::Double || t == TQuandraDataType::Extended ||
      t == TQuandraDataType::Currency) {
    tag = 'f';
    const double d = value.GetAsDouble();
    part.assign(reinterpret_cast<const char*>(&d), sizeof d);
  } else if (IsNumericDataType(t)) {
    tag = 'i';
    const int64_t i = value.GetAsLargeInt();
    part.assign(reinterpret_cast<const char*>(&i), sizeof i);
  } else if (IsTextDataType(t)) {
    tag = 't';
    part = value.GetAsString();
  } else {
    tag = 'b';
    part.assign(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(def.DataSize()));
  }
  // Each part is its tag, a 4-byte length and its bytes. This keeps a concatenated key
  // unambiguous: texts "ab","c" and "a","bc" differ in their lengths.
  key += tag;
  const auto n = static_cast<uint32_t>(part.size());
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  key += part;
  return true;
}

// The field numbers of a foreign key's columns in its own table.
std::vector<int32_t> KeyFieldNos(const TQuandraFieldDefs& defs, const TQuandraConstraintColumns& columns) {
  std::vector<int32_t> fieldNos;
  for (int32_t i = 0; i < columns.Count(); ++i) {
    // A column is looked up by object ID first and by name when the ID is negative or not found. A
    // column found by neither stays in the list as -1, so positions keep matching the constraint's
    // columns.
    int32_t fieldNo = columns.Get(i).ObjectID >= 0 ? defs.IndexOfID(columns.Get(i).ObjectID) : -1;
    if (fieldNo < 0) fieldNo = defs.IndexOfName(columns.Get(i).Name);
    fieldNos.push_back(fieldNo);
  }
  return fieldNos;
}

std::vector<int32_t> PrimaryFieldNos(const TQuandraFieldDefs& defs, const TQuandraIndexDef& primary) {
  std::vector<int32_t> fieldNos;
  // Fields are listed in the primary index's column order, found by name; an unknown name keeps
  // its position in the list.
  for (int32_t i = 0; i < primary.GetColumnCount(); ++i)
    fieldNos.push_back(defs.IndexOfName(primary.GetColumn(i).Name()));
  return fieldNos;
}

TQuandraKeyImage KeyOf(const TQuandraFieldDefs& defs, const std::vector<int32_t>& fieldNos, const uint8_t* row) {
  std::string key;
  // Stops at the first NULL or missing column, so a partly NULL key is nullopt, as
  // TQuandraKeyImage requires.
  for (int32_t fieldNo : fieldNos)
    if (!AppendKeyPart(defs, fieldNo, row, key)) return std::nullopt;
  return key;
}

// The referential planner's view of the tables of one database.
class DatabaseTables : public TQuandraReferentialTables {
 public:
  // Tables other than origin are reached through origin's TableByName, that is within origin's
  // database.
  explicit DatabaseTables(TQuandraTableData& origin) : origin_(origin) {}

  TQuandraTableData& Table(const std::string& name) {
    TQuandraTableData* table = origin_.TableByName(name);
    // Raising here, instead of returning null, lets every interface method assume the named table
    // exists.
    if (!table) QuandraRaiseFmt(QuandraErr::RefPlannerTableMissing, QuandraMsg::STableNotFoundByName, {name});
    return *table;
  }

  std::vector<TQuandraForeignKeyLink> LinksTo(const std::string& table) override {
    TQuandraTableData& t = Table(table);
    // A table without a constraint manager has no links, so the planner sees nothing referencing
    // it.
    return t.ConstraintManager() ? t.ConstraintManager()->ForeignKeyLinks() : std::vector<TQuandraForeignKeyLink>{};
  }

  const TQuandraConstraintDefForeignKey& KeyOfLink(TQuandraTableData& referencing, const TQuandraForeignKeyLink& link) {
    const TQuandraConstraintDefs& defs = referencing.ConstraintManager()->Definitions();
    // The link names its constraint by ForeignKeyName in the referencing table; the dynamic_cast
    // turns a same-named constraint of another kind into the not-found error.
    auto* def = dynamic_cast<const TQuandraConstraintDefForeignKey*>(defs.FindByName(link.ForeignKeyName));
    if (!def)
      QuandraRaiseFmt(QuandraErr::ConstraintNotFound, QuandraMsg::SConstraintNotFound,
                      {link.ForeignKeyName, referencing.Name()});
    return *def;
  }

  std::vector<RecordID> FindReferencingRows(const std::string&, const TQuandraForeignKeyLink& link,
                                            const std::string& key) override {
    // The table argument is ignored: rows come from link.ReferencingTable. Every row of every
    // session is scanned and compared by key image, so a row whose key has a NULL column never
    // matches.
    TQuandraTableData& referencing = Table(link.ReferencingTable);
    const auto fieldNos = KeyFieldNos(referencing.FieldDefs(), KeyOfLink(referencing, link).Columns());
    std::vector<RecordID> ids;
    referencing.ForEachRow(QuandraAllSessions, [&](const uint8_t* row, const RecordID& id) {
      const TQuandraKeyImage k = KeyOf(referencing.FieldDefs(), fieldNos, row);
      if (k && *k == key) ids.push_back(id);
    });
    return ids;
  }

  TQuandraRowImage ReadRow(const std::string& table, const RecordID& id) override {
    TQuandraTableData& t = Table(table);
    TQuandraRowImage row(static_cast<size_t>(t.RecordSize()));
    // A record that cannot be fetched raises with its page number and item number, not an empty
    // image.
    if (!t.FetchRecord(QuandraAllSessions, id, row.data()))
      QuandraRaiseFmt(QuandraErr::RefReadRowFailed, QuandraMsg::SCannotLoadRecord,
                      {id.PageNo, id.PageItemNo, t.Name()});
    return row;
  }

  TQuandraKeyImage PrimaryKey(const std::string& table, const TQuandraRowImage& row) override {
    TQuandraTableData& t = Table(table);
    const TQuandraIndexDef* primary = t.IndexDefs().FindPrimaryIndex();
    // A table without a primary key gives nullopt, the same as a key with a NULL column.
    if (!primary) return std::nullopt;
    return KeyOf(t.FieldDefs(), PrimaryFieldNos(t.FieldDefs(), *primary), row.data());
  }

  TQuandraKeyImage ReferencingKey(const TQuandraForeignKeyLink& link, const TQuandraRowImage& row) override {
    TQuandraTableData& referencing = Table(link.ReferencingTable);
    return KeyOf(referencing.FieldDefs(), KeyFieldNos(referencing.FieldDefs(), KeyOfLink(referencing, link).Columns()),
                 row.data());
  }

  void ApplyAction(const TQuandraForeignKeyLink& link, TQuandraFKAction action, TQuandraRowImage& row,
                   const std::string& parentTable, const TQuandraRowImage& parentRow) override {
    TQuandraTableData& referencing = Table(link.ReferencingTable);
    const TQuandraFieldDefs& defs = referencing.FieldDefs();
    const TQuandraConstraintDefForeignKey& key = KeyOfLink(referencing, link);
    const auto fieldNos = KeyFieldNos(defs, key.Columns());
    // Every key column is resolved before the switch, so a missing column raises before the row is
    // touched.
    for (size_t i = 0; i < fieldNos.size(); ++i)
      if (fieldNos[i] < 0)
        QuandraRaiseFmt(QuandraErr::RefApplyActionFieldMissing, QuandraMsg::SFKFieldMissing,
                        {key.Name(), referencing.Name(), key.Columns().Get(int32_t(i)).Name});
    switch (action) {
      case TQuandraFKAction::SetNull:
        for (int32_t fieldNo : fieldNos) SetRecordFieldNull(row.data(), fieldNo, true);
        break;
      case TQuandraFKAction::SetDefault:
        for (int32_t fieldNo : fieldNos)
          referencing.WriteFieldValue(fieldNo, defs.GetItem(fieldNo).DefaultValue(), row.data());
        break;
      case TQuandraFKAction::Cascade: {
        TQuandraTableData& parent = Table(parentTable);
        const TQuandraIndexDef* primary = parent.IndexDefs().FindPrimaryIndex();
        if (!primary)
          QuandraRaiseFmt(QuandraErr::RefCascadeParentNoPrimaryKey, QuandraMsg::SFKNoPrimaryKey,
                          {key.Name(), referencing.Name(), parentTable});
        const auto parentNos = PrimaryFieldNos(parent.FieldDefs(), *primary);
        // The i-th referencing column takes the i-th primary-key column of the parent. With a
        // two-column key against a one-column primary key, the second pass finds from = -1 and
        // raises, after the first column has already been written into row.
        for (size_t i = 0; i < fieldNos.size(); ++i) {
          const int32_t from = i < parentNos.size() ? parentNos[i] : -1;
          if (from < 0)
            QuandraRaiseFmt(QuandraErr::RefCascadeParentFieldMissing, QuandraMsg::SFKFieldMissing,
                            {key.Name(), parentTable, primary->Name()});
          const TQuandraFieldDef& source = parent.FieldDefs().GetItem(from);
          TQuandraVariant value(source.DataType());
          // A NULL parent column leaves value as the typed variant from the constructor, and that
          // variant is what gets written.
          if (!IsRecordFieldNull(parentRow.data(), from)) {
            std::vector<uint8_t> data(static_cast<size_t>(source.DataSize()) + 2, 0);
            GetRecordFieldData(from, &parent.FieldDefs(), data.data(), parentRow.data());
            value.SetData(data.data(), source.DataSize(), true, source.DataType());
          }
          referencing.WriteFieldValue(fieldNos[i], value, row.data());
        }
        break;
      }
      // None, NoAction and any code outside the enum end here and raise SInvalidFKAction with the
      // numeric code.
      default:
        QuandraRaiseFmt(QuandraErr::RefApplyActionInvalid, QuandraMsg::SInvalidFKAction,
                        {static_cast<int32_t>(action), parentTable, key.Name(), referencing.Name()});
    }
  }

 private:
  TQuandraTableData& origin_;
};

}  // namespace

TQuandraTableData* TQuandraTableData::TableByName(const std::string& name) {
  // The table's own name is matched without taking the database lock; other names are searched
  // under it, and a table with no database finds only itself.
  if (QuandraSameName(name, name_)) return this;
  if (!database_) return nullptr;
  TQuandraScopedLock<TQuandraDatabaseData> lock(database_);
  TQuandraTableData* found = nullptr;
  for (const auto& table : database_->Tables())
    if (table && QuandraSameName(table->Name(), name)) {
      found = table.get();
      break;
    }
  return found;
}

bool TQuandraTableData::ReferencedRowExists(TQuandraCursor*, const TQuandraConstraintDefForeignKey& foreignKey,
                                            const std::vector<int32_t>& fieldNos, const void* buffer) {
  TQuandraTableData* referenced = TableByName(foreignKey.OtherTableName());
  // The referenced table must exist, have a primary key and have at least as many primary columns
  // as the key; each failure raises with its own code.
  if (!referenced)
    QuandraRaiseFmt(QuandraErr::RefRowExistsNoReferencedTable, QuandraMsg::SFKCannotOpenReferenced,
                    {foreignKey.Name(), name_, "Table not found, table name = " + foreignKey.OtherTableName()});
  const TQuandraIndexDef* primary = referenced->IndexDefs().FindPrimaryIndex();
  if (!primary)
    QuandraRaiseFmt(QuandraErr::RefRowExistsNoPrimaryKey, QuandraMsg::SFKReferencedNoPrimary,
                    {foreignKey.Name(), name_, referenced->Name()});
  if (primary->GetColumnCount() < static_cast<int32_t>(fieldNos.size()))
    QuandraRaiseFmt(QuandraErr::RefRowExistsPrimaryColumns, QuandraMsg::SFKReferencedPrimaryColumns,
                    {foreignKey.Name(), name_, primary->Name(), referenced->Name()});
  const TQuandraKeyImage key = KeyOf(FieldDefs(), fieldNos, static_cast<const uint8_t*>(buffer));
  // A key with a NULL column counts as satisfied and is not looked up.
  if (!key) return true;
  std::vector<int32_t> primaryNos = PrimaryFieldNos(referenced->FieldDefs(), *primary);
  // Trimming the primary fields to the key's length compares a short key against the leading
  // primary columns: one key column against a two-column primary key compares only the first.
  primaryNos.resize(fieldNos.size());
  bool found = false;
  TableLock lock(*referenced);
  // After the first match, found stops further comparisons, but ForEachRow still walks the
  // remaining rows under the referenced table's lock.
  referenced->ForEachRow(QuandraAllSessions, [&](const uint8_t* row, const RecordID&) {
    if (!found) {
      const TQuandraKeyImage k = KeyOf(referenced->FieldDefs(), primaryNos, row);
      found = k && *k == *key;
    }
  });
  return found;
}

void TQuandraTableData::WriteCascadedRow(int32_t sessionID, const RecordID& id, const TQuandraRowImage& oldRow,
                                         TQuandraRowImage& newRow, bool skipForeignKeys) {
  TableLock lock(*this);
  // Constraints are checked before indexes and record change; SkipForeignKeys comes from a CASCADE
  // whose referenced key is written only as part of this same plan.
  CheckConstraints(nullptr, sessionID, skipForeignKeys, id, false, oldRow.data(), newRow.data());
  if (HasIndexes()) UpdateInIndexes(sessionID, oldRow.data(), newRow.data(), id);
  if (!StoreUpdatedRecord(newRow.data(), id, sessionID))
    QuandraRaiseFmt(QuandraErr::RefWriteCascadedRowFailed, QuandraMsg::SCannotLoadRecord,
                    {id.PageNo, id.PageItemNo, name_});
  // Index pages are committed only after the record is stored.
  if (HasIndexes()) CommitPages(sessionID);
}

void TQuandraTableData::DeleteCascadedRow(int32_t sessionID, const RecordID& id) {
  TableLock lock(*this);
  std::vector<uint8_t> row(static_cast<size_t>(RecordSize()));
  // A row that can no longer be read is skipped silently.
  if (!ReadRecord(id, row.data())) return;
  if (HasIndexes()) DeleteFromIndexes(sessionID, id);
  RecordID gone = id;
  // The row is read before deleting so its blob references are still known; blobs are freed only
  // when DeleteRecord reports success.
  if (recordManager_->DeleteRecord(gone, sessionID)) FreeRecordBlobs(row.data());
  // Cursors whose active record bitmap holds the id drop it, so they cannot return the deleted
  // row.
  for (TQuandraCursor* cursor : cursors_)
    if (cursor->RecordBitmap && cursor->RecordBitmap->Active() && cursor->RecordBitmap->PositionOf(id) > 0)
      cursor->RecordBitmap->Remove(id);
  if (HasIndexes()) CommitPages(sessionID);
}

// Used only to roll back: index entries move from the written image back to oldRow. The result of
// StoreUpdatedRecord is not checked.
void TQuandraTableData::RestoreCascadedRow(int32_t sessionID, const RecordID& id, const TQuandraRowImage& written,
                                           const TQuandraRowImage& oldRow) {
  TableLock lock(*this);
  TQuandraRowImage row = oldRow;
  if (HasIndexes()) UpdateInIndexes(sessionID, written.data(), row.data(), id);
  StoreUpdatedRecord(row.data(), id, sessionID);
  if (HasIndexes()) CommitPages(sessionID);
}

TQuandraCascadePlan TQuandraTableData::PlanReferencingActions(bool update,
                                                             const std::vector<TQuandraCascadeOrigin>& origins) {
  // The planner's view is rooted at this table, and the cascade starts from this table's name.
  DatabaseTables tables(*this);
  return PlanReferentialActions(tables, name_, update, origins);
}

void TQuandraTableData::CarryOutReferencingActions(TQuandraCursor* cursor, const TQuandraCascadePlan& plan) {
  DatabaseTables tables(*this);
  // Every update is checked before the first one is written.
  const int32_t sessionID = SessionOf(cursor);
  // Checked first, each against the stored tables: a row the cascade cannot
  // take (SET NULL into a NOT NULL column) refuses the whole operation.
  for (const auto& planned : plan.Updates)
    tables.Table(planned.Table).CheckConstraints(nullptr, sessionID, planned.SkipForeignKeys, planned.ID, false,
                                                 planned.OldRow.data(), planned.NewRow.data());
  size_t written = 0;
  try {
    for (const auto& planned : plan.Updates) {
      // A copy is needed because WriteCascadedRow takes the new row by non-const reference while
      // the plan is const.
      TQuandraRowImage row = planned.NewRow;
      tables.Table(planned.Table).WriteCascadedRow(sessionID, planned.ID, planned.OldRow, row, planned.SkipForeignKeys);
      // written counts only the updates that finished, so the rollback leaves the failing one
      // alone.
      ++written;
    }
  } catch (...) {
    // Restores run in reverse write order: with written = 2, index 1 and then index 0. A failing
    // restore is swallowed so the rest still run, and the original exception is rethrown.
    for (size_t i = written; i-- > 0;) {
      const auto& planned = plan.Updates[i];
      try {
        tables.Table(planned.Table).RestoreCascadedRow(sessionID, planned.ID, planned.NewRow, planned.OldRow);
      } catch (...) {
      }
    }
    throw;
  }
  // Deletes run only after every update has been written, and are outside the rollback.
  for (const auto& planned : plan.Deletes) tables.Table(planned.Table).DeleteCascadedRow(sessionID, planned.ID);
}

std::vector<TQuandraRowImage> TQuandraTableData::ApplyReferencingActions(
    TQuandraCursor* cursor, bool update, const std::vector<TQuandraCascadeOrigin>& origins) {
  // The origin rows are returned for the caller to write, because the plan covers only the other
  // rows.
  TQuandraCascadePlan plan = PlanReferencingActions(update, origins);
  CarryOutReferencingActions(cursor, plan);
  return std::move(plan.OriginRows);
}

void TQuandraTableData::ApplyDeferredReferentialActions(TQuandraCursor* cursor) {
  TableLock lock(*this);
  // Moving the list out and then clearing it leaves the cursor's list empty, so a batch is planned
  // once.
  const std::vector<TQuandraCascadeOrigin> origins = std::move(cursor->DeferredOrigins);
  cursor->DeferredOrigins.clear();
  if (origins.empty()) return;
  // The origins are written already: they hold their new rows (updates) or
  // are gone (deletes).
  const bool update = !origins.front().NewRow.empty();
  TQuandraCascadePlan plan = PlanReferencingActions(update, origins);
  if (update) {
    // A row referencing itself follows its own new key: written once more.
    for (size_t i = 0; i < origins.size() && i < plan.OriginRows.size(); ++i)
      if (plan.OriginRows[i] != origins[i].NewRow)
        plan.Updates.push_back({name_, origins[i].ID, origins[i].NewRow, plan.OriginRows[i], true});
  }
  CarryOutReferencingActions(cursor, plan);
}

// ---------------------------------------------------------------------------
// Foreign keys as table operations

void TQuandraTableData::LinkForeignKeys(TQuandraCursor* cursor) {
  // A table without a constraint manager has no foreign keys to link.
  if (!constraintManager_) return;
  DefinitionChange change(*this);
  TQuandraConstraintDefs& defs = constraintManager_->Definitions();
  std::vector<TQuandraTableData*> linked;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    // Only FOREIGN KEY definitions are linked. Each one must find its referenced table with a
    // constraint manager, pass validation, and gets its action created there; the referenced table
    // may be this one.
    if (defs.GetItem(i).Kind() != CK::ForeignKey) continue;
    auto& key = static_cast<TQuandraConstraintDefForeignKey&>(defs.GetItem(i));
    TQuandraTableData* referenced = TableByName(key.OtherTableName());
    if (!referenced || !referenced->constraintManager_)
      QuandraRaiseFmt(QuandraErr::RefFKReferencedTableMissing, QuandraMsg::SFKReferencedTableMissing,
                      {key.Name(), name_, key.OtherTableName()});
    ValidateForeignKey(key, name_, FieldDefs(), referenced->Name(), referenced->FieldDefs(), referenced->IndexDefs());
    referenced->constraintManager_->CreateActionFor(key, name_);
    if (std::find(linked.begin(), linked.end(), referenced) == linked.end()) linked.push_back(referenced);
  }
  // Each distinct referenced table is hooked to the session once, after all keys have been linked.
  for (TQuandraTableData* table : linked) table->SessionHook(SessionOf(cursor));
}

void TQuandraTableData::AddForeignKey(TQuandraCursor* cursor, const TQuandraConstraintDefForeignKey& def) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  if (!constraintManager_) QuandraRaise(QuandraErr::RefAddForeignKeyNoConstraintManager, QuandraMsg::SNilPointer);
  TQuandraTableData* referenced = TableByName(def.OtherTableName());
  if (!referenced || !referenced->constraintManager_)
    QuandraRaiseFmt(QuandraErr::RefFKReferencedTableMissing, QuandraMsg::SFKReferencedTableMissing,
                    {def.Name(), name_, def.OtherTableName()});
  TQuandraConstraintDefs& defs = constraintManager_->Definitions();
  // An explicit name must be free; an empty name is generated only after the existing rows have
  // passed.
  if (!def.Name().empty() && defs.IndexOfName(def.Name()) >= 0)
    QuandraRaiseFmt(QuandraErr::RefAddForeignKeyNameTaken, QuandraMsg::SFKNameTaken, {def.Name(), name_});
  auto key = std::make_unique<TQuandraConstraintDefForeignKey>();
  key->Assign(def);
  TQuandraConstraintColumns columns;
  // Columns are rebuilt from the current field definitions, so each carries the field's own name
  // and object ID; an unknown column raises.
  for (int32_t i = 0; i < def.Columns().Count(); ++i) {
    const std::string& column = def.Columns().Get(i).Name;
    const TQuandraFieldDef* field = FieldDefs().FindFieldDef(column);
    if (!field)
      QuandraRaiseFmt(QuandraErr::RefAddForeignKeyColumnMissing, QuandraMsg::SFKColumnMissing,
                      {def.Name(), column, name_});
    columns.Add(field->Name(), field->ObjectID());
  }
  key->Columns() = columns;
  ValidateForeignKey(*key, name_, FieldDefs(), referenced->Name(), referenced->FieldDefs(), referenced->IndexDefs());
  // The rows already there must satisfy the key before anything changes.
  const auto fieldNos = KeyFieldNos(FieldDefs(), key->Columns());
  // Every existing row is checked before any definition changes. Violates raises at once, LookUp
  // requires the referenced row, and the other outcomes pass.
  ForEachRow(SessionOf(cursor), [&](const uint8_t* row, const RecordID&) {
    int32_t nulls = 0;
    for (int32_t fieldNo : fieldNos) nulls += IsRecordFieldNull(row, fieldNo) ? 1 : 0;
    const auto outcome =
        ForeignKeyNullOutcome(key->MatchType(), nulls, static_cast<int32_t>(fieldNos.size()), key->Name(), name_);
    if (outcome == TQuandraFKNullOutcome::Violates ||
        (outcome == TQuandraFKNullOutcome::LookUp && !ReferencedRowExists(cursor, *key, fieldNos, row)))
      QuandraRaiseFmt(QuandraErr::RefAddForeignKeyViolated, QuandraMsg::SForeignKeyViolated, {key->Name(), name_});
  });
  while (key->Name().empty() || defs.IndexOfName(key->Name()) >= 0) key->SetName(MakeUniqueName("FOREIGN_KEY_"));
  key->SetObjectID(NewObjectID());
  // The action partner is created in the referenced table before the key is added here.
  referenced->constraintManager_->CreateActionFor(*key, name_);
  // A self-reference is not hooked again to its own table.
  if (referenced != this) referenced->SessionHook(SessionOf(cursor));
  defs.AddItem(std::move(key));
}

void TQuandraTableData::DropConstraint(TQuandraCursor* cursor, const std::string& name, bool keepPartner, bool force) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  if (!constraintManager_)
    QuandraRaiseFmt(QuandraErr::ConstraintNotFound, QuandraMsg::SConstraintNotFound, {name, name_});
  TQuandraConstraintDefs& defs = constraintManager_->Definitions();
  auto* def = static_cast<TQuandraConstraintDef*>(defs.FindByName(name));
  if (!def) QuandraRaiseFmt(QuandraErr::ConstraintNotFound, QuandraMsg::SConstraintNotFound, {name, name_});
  // A referenced primary key is refused unless force is set. With force, every FOREIGN KEY ACTION
  // here is dropped first, with its partner in the referencing table, then the key's index, then
  // the key if it is still defined.
  if (def->Kind() == CK::PrimaryKey) {
    if (!force && defs.IsReferenced())
      QuandraRaiseFmt(QuandraErr::RefDropReferencedPrimary, QuandraMsg::SDropReferencedPrimary, {def->Name(), name_});
    const std::string keyName = def->Name();
    std::vector<std::string> actions;
    // Action names are collected first because each drop changes defs while it would be iterated.
    for (int32_t i = 0; i < defs.GetCount(); ++i)
      if (defs.GetItem(i).Kind() == CK::ForeignKeyAction) actions.push_back(defs.GetItem(i).Name());
    for (const std::string& action : actions) DropConstraint(cursor, action, false, true);
    // The key is looked up again by name after the recursive drops instead of reusing def.
    auto* primary = static_cast<TQuandraConstraintDefReferences*>(defs.FindByName(keyName));
    if (primary && primary->TargetID() >= 0) DeleteIndex(primary->TargetID(), cursor);
    if (defs.FindByName(keyName)) constraintManager_->RemoveConstraint(keyName);
    return;
  }
  // Dropping one end also drops its partner in the other table with keepPartner true, so the
  // partner does not turn back to drop this one. A self-referencing partner is removed directly,
  // unless it has this same name.
  if (IsForeignKind(def->Kind()) && !keepPartner) {
    const auto& key = static_cast<const TQuandraConstraintDefForeignKeyAction&>(*def);
    TQuandraTableData* other = TableByName(key.OtherTableName());
    if (other && other != this && other->constraintManager_ &&
        other->constraintManager_->Definitions().FindByName(key.PartnerName()))
      other->DropConstraint(cursor, key.PartnerName(), true, false);
    else if (other == this && defs.FindByName(key.PartnerName()) && key.PartnerName() != name)
      constraintManager_->RemoveConstraint(key.PartnerName());
  }
  constraintManager_->RemoveConstraint(name);
}

// Renames references held in this table's own constraints, under the table lock.
void TQuandraTableData::RenameReferencedTable(TQuandraCursor*, const std::string& oldName, const std::string& newName) {
  TableLock lock(*this);
  DefinitionChange change(*this);
  if (constraintManager_) constraintManager_->RenameReferencedTable(oldName, newName);
}

void TQuandraTableData::RenameInReferencingTables(TQuandraCursor* cursor, const std::string& oldName,
                                                  const std::string& newName) {
  // Collects each distinct other table at either end of this table's keys and actions, renames the
  // references there, and then renames in this table.
  std::vector<TQuandraTableData*> others;
  const TQuandraConstraintDefs& defs = constraintManager_->Definitions();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    if (!IsForeignKind(defs.GetItem(i).Kind())) continue;
    const auto& key = static_cast<const TQuandraConstraintDefForeignKeyAction&>(defs.GetItem(i));
    TQuandraTableData* other = TableByName(key.OtherTableName());
    if (other && other != this && std::find(others.begin(), others.end(), other) == others.end())
      others.push_back(other);
  }
  for (TQuandraTableData* other : others) other->RenameReferencedTable(cursor, oldName, newName);
  RenameReferencedTable(cursor, oldName, newName);
}

void TQuandraTableData::DeleteTable(TQuandraBaseSession* session, bool cascade, bool force) {
  // Open cursors refuse the delete unless force is set.
  if (!force && !cursors_.empty())
    QuandraRaiseFmt(QuandraErr::TableDataDeleteTableInUse, QuandraMsg::STableOpenByAnother, {name_});
  if (constraintManager_) {
    const TQuandraConstraintDefs& defs = constraintManager_->Definitions();
    // A table with foreign keys or referenced by others is refused unless cascade is set.
    if (!cascade && (defs.HasForeignKeys() || defs.IsReferenced()))
      QuandraRaiseFmt(QuandraErr::TableDataDeleteTableReferenced, QuandraMsg::SDeleteTableFKViolated, {name_});
    // Only with a session are partners dropped. References from this table to itself are skipped
    // because they leave with the table.
    if (session) {
      // Partners of this table's keys and actions leave the other tables.
      std::vector<std::pair<std::string, std::string>> partners;
      for (int32_t i = 0; i < defs.GetCount(); ++i) {
        if (!IsForeignKind(defs.GetItem(i).Kind())) continue;
        const auto& key = static_cast<const TQuandraConstraintDefForeignKeyAction&>(defs.GetItem(i));
        if (!QuandraSameName(key.OtherTableName(), name_))
          partners.emplace_back(key.OtherTableName(), key.PartnerName());
      }
      for (const auto& [table, partner] : partners) {
        TQuandraTableData* other = TableByName(table);
        if (other && other->constraintManager_ && other->constraintManager_->Definitions().FindByName(partner))
          other->DropConstraint(nullptr, partner, true, false);
      }
    }
  }
}
