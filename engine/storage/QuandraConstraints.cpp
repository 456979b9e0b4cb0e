/*
 * Keeps a table's constraint definitions consistent with its columns and indexes, and tests
 * records against them before they are stored. Definitions enter through SetDefinitions, which
 * assigns object IDs and table names, then resolves column and index names to object IDs and names
 * unnamed entries. Check finds columns only through those resolved IDs, so resolution must come
 * first and must be redone when an index is re-created. Foreign keys are linked in pairs:
 * CreateActionFor adds the action here and writes its name and ID back into the key. Free helpers
 * decide foreign-key NULL handling, CHECK bounds and generated names.
 */
#include "engine/storage/QuandraConstraints.h"

#include <charconv>

#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

namespace {

// Wraps a variant in the value-reference form CompareValues takes, so CHECK bounds can be compared
// with a record's stored value.
TQuandraValueRef RefOf(const TQuandraVariant& v) { return {v.Data(), v.DataSize(), v.DataType(), v.IsNull()}; }

// A draw of the process-wide name generator, reduced to 0 .. 65534.
std::string RandomSuffix() {
  const std::string drawn = MakeUniqueName("");
  int64_t n = 0;
  // from_chars reads a leading decimal number from the drawn name and leaves n at 0 when there is
  // none, so the suffix is then "0".
  std::from_chars(drawn.data(), drawn.data() + drawn.size(), n);
  return std::to_string(n % 65535);
}

}  // namespace

TQuandraFKNullOutcome ForeignKeyNullOutcome(uint8_t matchType, int32_t nullColumns, int32_t columns,
                                            std::string_view foreignKey, std::string_view table) {
  // allNull is also true when there are no columns and no NULLs, so a zero-column key passes under
  // FULL and PARTIAL but is looked up under Simple.
  const bool allNull = nullColumns == columns;
  // Worked cases with 3 columns: 0 NULL gives LookUp under every match type; 1 NULL gives Passes
  // under Simple, Violates under Full and LookUp under Partial; 3 NULL gives Passes under all
  // three.
  switch (static_cast<TQuandraFKMatch>(matchType)) {
    case TQuandraFKMatch::Simple:
      return nullColumns > 0 ? TQuandraFKNullOutcome::Passes : TQuandraFKNullOutcome::LookUp;
    case TQuandraFKMatch::Full:
      if (allNull) return TQuandraFKNullOutcome::Passes;
      return nullColumns > 0 ? TQuandraFKNullOutcome::Violates : TQuandraFKNullOutcome::LookUp;
    case TQuandraFKMatch::Partial:
      return allNull ? TQuandraFKNullOutcome::Passes : TQuandraFKNullOutcome::LookUp;
  }
  // Reached only when matchType casts to none of the three cases; the error names the key, its
  // table and the raw number.
  QuandraRaiseFmt(QuandraErr::ConstraintFKInvalidMatchType, QuandraMsg::SFKInvalidMatchType,
                  {foreignKey, table, int(matchType)});
}

void CheckValueInRange(std::string_view constraint, std::string_view field, const TQuandraValueRef& value,
                       const TQuandraVariant& minimum, const TQuandraVariant& maximum) {
  if (value.IsNull) return;
  // The bound is the left operand, so Greater means the value lies below the minimum; a value
  // equal to a bound passes. Example: minimum 10 with value 5 raises, value 10 does not.
  if (!minimum.IsNull() && CompareValues(RefOf(minimum), value, false, -1) == QuandraCmpGreater)
    QuandraRaiseFmt(QuandraErr::ConstraintCheckBelowMinimum, QuandraMsg::SCheckBelowMinimum,
                    {constraint, field, minimum.GetAsString()});
  // Mirror of the minimum test: the maximum comparing Less means the value exceeds it.
  if (!maximum.IsNull() && CompareValues(RefOf(maximum), value, false, -1) == QuandraCmpLess)
    QuandraRaiseFmt(QuandraErr::ConstraintCheckAboveMaximum, QuandraMsg::SCheckAboveMaximum,
                    {constraint, field, maximum.GetAsString()});
}

// Each retry appends a fresh suffix to the original base, never to a previous try, so names do not
// grow; the loop ends only when taken returns false.
std::string FreeName(const std::string& base, const std::function<bool(const std::string&)>& taken) {
  std::string name = base;
  while (taken(name)) name = base + RandomSuffix();
  return name;
}

std::string MakeStemName(std::string_view stem, std::string_view table, std::string_view column,
                         const std::function<bool(const std::string&)>& taken) {
  std::string base = "$";
  // Example: stem "C_Check", table "Orders", column "Qty" give "$C_Check$Orders$Qty", which goes
  // through FreeName in case it is already used.
  base.append(stem).append("$").append(table).append("$").append(column);
  return FreeName(base, taken);
}

std::string MakeActionName(const std::string& foreignKey, const std::function<bool(const std::string&)>& taken) {
  std::string name = foreignKey + "_Action";
  while (taken(name)) name = MakeUniqueName(foreignKey + "_Action_");
  return name;
}

std::string StripFKTempPrefix(const std::string& name) {
  // Example: the prefix followed by "FK_Orders" matches on its first n characters, so "FK_Orders"
  // is returned; a name shorter than the prefix is returned untouched without comparing.
  const size_t n = kQuandraFKTempPrefix.size();
  if (name.size() < n || !QuandraSameName(std::string_view(name).substr(0, n), kQuandraFKTempPrefix)) return name;
  // Stripping would leave an empty name, so it raises instead.
  if (name.size() == n) QuandraRaiseFmt(QuandraErr::ConstraintFKTempNameEmpty, QuandraMsg::SInvalidFKTempName, {name});
  return name.substr(n);
}

// ---------------------------------------------------------------------------
// TQuandraBaseConstraintManager

namespace {

using CK = TQuandraConstraintKind;

// Only these kinds have their table's name set in SetDefinitions; foreign keys and actions carry
// the other table's name instead.
bool NamesTable(CK kind) {
  return kind == CK::PrimaryKey || kind == CK::Unique || kind == CK::NotNull || kind == CK::Check;
}

// Returns the buffer's bit for that field number; every check below reads a set bit as NULL.
bool IsNull(int32_t fieldNo, const void* buffer) { return GetBit(fieldNo, buffer); }

}  // namespace

// The owner is notified before the list is replaced; Assign takes the whole given list.
void TQuandraBaseConstraintManager::SetDefinitions(const TQuandraConstraintDefs& defs) {
  owner_.DefinitionsChanged();
  defs_.Assign(defs);
  for (int32_t i = 0; i < defs_.GetCount(); ++i) {
    TQuandraConstraintDef& def = defs_.GetItem(i);
    def.SetObjectID(owner_.NewObjectID());
    if (NamesTable(def.Kind())) static_cast<TQuandraConstraintDefReferences&>(def).SetTableName(owner_.TableName());
  }
  // The table name is set before naming because NOT NULL and CHECK names embed it; resolving first
  // makes a missing column or index raise before any name is generated.
  ResolveAll();
  NameUnnamed();
}

// Turns the names a definition holds into object IDs from the owner's current field and index
// definitions; a name not found raises, with an error code telling primary, unique, foreign-key
// and column cases apart. Columns keep their positions; only their IDs are written.
void TQuandraBaseConstraintManager::Resolve(TQuandraConstraintDef& def) {
  const TQuandraFieldDefs& fields = owner_.FieldDefs();
  switch (def.Kind()) {
    case CK::PrimaryKey:
    case CK::Unique: {
      auto& unique = static_cast<TQuandraConstraintDefUnique&>(def);
      const bool primary = def.Kind() == CK::PrimaryKey;
      const TQuandraIndexDef* index = owner_.IndexDefs().FindIndexDef(unique.TargetName());
      if (!index)
        QuandraRaiseFmt(primary ? QuandraErr::ConstraintResolvePrimaryIndexMissing
                                : QuandraErr::ConstraintResolveUniqueIndexMissing,
                        QuandraMsg::SIndexNameNotFound, {unique.TargetName()});
      // This index ID is what Unique later hands to the owner's uniqueness tests.
      unique.SetTargetID(index->ObjectID());
      for (int32_t c = 0; c < unique.Columns().Count(); ++c) {
        const TQuandraFieldDef* field = fields.FindFieldDef(unique.Columns().Get(c).Name);
        if (!field)
          QuandraRaiseFmt(primary ? QuandraErr::ConstraintResolvePrimaryFieldMissing
                                  : QuandraErr::ConstraintResolveUniqueFieldMissing,
                          QuandraMsg::SFieldNameNotFound, {unique.Columns().Get(c).Name});
        unique.Columns().SetObjectID(c, field->ObjectID());
      }
      break;
    }
    case CK::ForeignKey: {
      auto& fk = static_cast<TQuandraConstraintDefForeignKey&>(def);
      // Only the key's own columns are resolved here; the referenced table's columns are not
      // looked up.
      for (int32_t c = 0; c < fk.Columns().Count(); ++c) {
        const TQuandraFieldDef* field = fields.FindFieldDef(fk.Columns().Get(c).Name);
        if (!field)
          QuandraRaiseFmt(QuandraErr::ConstraintResolveFKFieldMissing, QuandraMsg::SFieldNameNotFound,
                          {fk.Columns().Get(c).Name});
        fk.Columns().SetObjectID(c, field->ObjectID());
      }
      break;
    }
    case CK::NotNull:
    case CK::Check: {
      auto& column = static_cast<TQuandraConstraintDefReferences&>(def);
      const TQuandraFieldDef* field = fields.FindFieldDef(column.TargetName());
      if (!field)
        QuandraRaiseFmt(QuandraErr::ConstraintResolveColumnFieldMissing, QuandraMsg::SFieldNameNotFound,
                        {column.TargetName()});
      // Check and NOT NULL testing later locate the column only through this ID.
      column.SetTargetID(field->ObjectID());
      break;
    }
    case CK::ForeignKeyAction:
      break;  // its columns belong to the referencing table
  }
}

void TQuandraBaseConstraintManager::ResolveAll() {
  owner_.DefinitionsChanged();
  for (int32_t i = 0; i < defs_.GetCount(); ++i) Resolve(defs_.GetItem(i));
}

// The taken test looks up names already in the list, including names given earlier in this loop,
// so two unnamed constraints on the same column get different names.
void TQuandraBaseConstraintManager::NameUnnamed() {
  owner_.DefinitionsChanged();
  auto taken = [this](const std::string& name) { return defs_.IndexOfName(name) >= 0; };
  for (int32_t i = 0; i < defs_.GetCount(); ++i) {
    TQuandraConstraintDef& def = defs_.GetItem(i);
    if (!def.Name().empty()) continue;
    switch (def.Kind()) {
      case CK::ForeignKey:
      case CK::ForeignKeyAction:
        // The generated name also goes through FreeName, so a clash with an existing definition
        // gets a suffix.
        def.SetName(FreeName(MakeUniqueName("FOREIGN_KEY_"), taken));
        break;
      case CK::NotNull:
      case CK::Check: {
        const auto& column = static_cast<const TQuandraConstraintDefReferences&>(def);
        def.SetName(MakeStemName(def.Kind() == CK::NotNull ? "C_NotNull" : "C_Check", column.TableName(),
                                 column.TargetName(), taken));
        break;
      }
      // Unnamed PRIMARY KEY or UNIQUE definitions are not named here and raise.
      default:
        QuandraRaise(QuandraErr::ConstraintNameUnnamedKindUnsupported, QuandraMsg::SNotImplementedYet);
    }
  }
}

// The index must already be in the owner's index definitions, since Resolve looks it up there and
// raises otherwise. Matching is by name, compared as names are, and every matching definition is
// updated.
void TQuandraBaseConstraintManager::OnIndexAdded(const TQuandraIndexDef& index) {
  owner_.DefinitionsChanged();
  for (int32_t i = 0; i < defs_.GetCount(); ++i) {
    TQuandraConstraintDef& def = defs_.GetItem(i);
    if (def.Kind() != CK::PrimaryKey && def.Kind() != CK::Unique) continue;
    if (!QuandraSameName(static_cast<TQuandraConstraintDefUnique&>(def).TargetName(), index.Name())) continue;
    def.SetObjectID(owner_.NewObjectID());
    Resolve(def);
  }
}

void TQuandraBaseConstraintManager::AddIndexConstraint(const TQuandraIndexDef& index) {
  // Indexes that are neither unique nor primary return before the owner is notified.
  if (!index.Primary() && !index.Unique()) return;
  owner_.DefinitionsChanged();
  for (int32_t i = 0; i < defs_.GetCount(); ++i) {
    const TQuandraConstraintDef& def = defs_.GetItem(i);
    if ((def.Kind() == CK::PrimaryKey || def.Kind() == CK::Unique) &&
        QuandraSameName(static_cast<const TQuandraConstraintDefUnique&>(def).TargetName(), index.Name()))
      return;
  }
  // The new constraint takes the index's name as both its own name and its target, and copies the
  // index's columns by name.
  TQuandraConstraintDefUnique& added = index.Primary() ? defs_.AddPrimary() : defs_.AddUnique();
  try {
    added.SetName(index.Name());
    added.SetTargetName(index.Name());
    added.SetTableName(owner_.TableName());
    for (int32_t c = 0; c < index.GetColumnCount(); ++c) added.Columns().Add(index.GetColumn(c).Name());
    added.SetObjectID(owner_.NewObjectID());
    Resolve(added);
  } catch (...) {
    // Deletes the last position, expecting the add above to have appended there, so a failed
    // resolve leaves the list as it was before the exception is rethrown.
    defs_.Delete(defs_.GetCount() - 1);
    throw;
  }
}

void TQuandraBaseConstraintManager::OnIndexDropped(int32_t indexID) {
  owner_.DefinitionsChanged();
  for (int32_t i = 0; i < defs_.GetCount(); ++i) {
    const TQuandraConstraintDef& def = defs_.GetItem(i);
    if ((def.Kind() == CK::PrimaryKey || def.Kind() == CK::Unique) &&
        static_cast<const TQuandraConstraintDefUnique&>(def).TargetID() == indexID) {
      // Matching is by resolved index ID, not name; returning right after the delete stops at the
      // first match and never steps over the shifted entries.
      defs_.Delete(i);
      return;
    }
  }
}

TQuandraConstraintDefForeignKeyAction& TQuandraBaseConstraintManager::CreateActionFor(
    TQuandraConstraintDefForeignKey& foreignKey, const std::string& referencingTable) {
  owner_.DefinitionsChanged();
  // The name is chosen before the action is added, so the new entry takes no part in the taken
  // test.
  const std::string name = MakeActionName(
      foreignKey.Name(), [this](const std::string& n) { return defs_.IndexOfName(n) >= 0; });
  const int32_t id = owner_.NewObjectID();
  TQuandraConstraintDefForeignKeyAction& action = defs_.AddForeignKeyAction();
  action.SetName(name);
  action.SetObjectID(id);
  action.SetOtherTableName(referencingTable);
  action.SetPartnerName(foreignKey.Name());
  action.SetPartnerID(foreignKey.ObjectID());
  // Column names and IDs are copied from the key, so they refer to the referencing table's
  // columns, which is why Resolve leaves actions alone.
  for (int32_t c = 0; c < foreignKey.Columns().Count(); ++c)
    action.Columns().Add(foreignKey.Columns().Get(c).Name, foreignKey.Columns().Get(c).ObjectID);
  action.SetOnDelete(foreignKey.OnDelete());
  action.SetOnUpdate(foreignKey.OnUpdate());
  action.SetMatchType(foreignKey.MatchType());
  // Completes the two-way link: key and action now name each other by name and ID. The returned
  // reference points into defs_.
  foreignKey.SetPartnerName(name);
  foreignKey.SetPartnerID(id);
  return action;
}

void TQuandraBaseConstraintManager::RenameReferencedTable(std::string_view oldName, std::string_view newName) {
  owner_.DefinitionsChanged();
  for (int32_t i = 0; i < defs_.GetCount(); ++i) {
    TQuandraConstraintDef& def = defs_.GetItem(i);
    if (def.Kind() != CK::ForeignKey && def.Kind() != CK::ForeignKeyAction) continue;
    auto& fk = static_cast<TQuandraConstraintDefForeignKeyAction&>(def);
    if (QuandraSameName(fk.OtherTableName(), oldName)) fk.SetOtherTableName(newName);
    // Prefix stripping applies to every key and action, whether or not its table matched the old
    // name.
    fk.SetName(StripFKTempPrefix(fk.Name()));
    fk.SetPartnerName(StripFKTempPrefix(fk.PartnerName()));
  }
}

void TQuandraBaseConstraintManager::RemoveConstraint(std::string_view name) {
  owner_.DefinitionsChanged();
  const int32_t i = defs_.IndexOfName(name);
  if (i < 0)
    QuandraRaiseFmt(QuandraErr::ConstraintNotFound, QuandraMsg::SConstraintNotFound, {name, owner_.TableName()});
  defs_.Delete(i);
}

std::vector<TQuandraForeignKeyLink> TQuandraBaseConstraintManager::ForeignKeyLinks() const {
  std::vector<TQuandraForeignKeyLink> links;
  for (int32_t i = 0; i < defs_.GetCount(); ++i) {
    const TQuandraConstraintDef& def = defs_.GetItem(i);
    if (def.Kind() != CK::ForeignKeyAction) continue;
    const auto& action = static_cast<const TQuandraConstraintDefForeignKeyAction&>(def);
    // The tag i is the action's position in defs_, meaningful only while the list is not changed.
    links.push_back({action.PartnerName(), action.OtherTableName(), action.OnDelete(), action.OnUpdate(), i});
  }
  return links;
}

bool TQuandraBaseConstraintManager::Unique(const TQuandraConstraintDefUnique& def, int32_t sessionID, bool insert,
                                           const void* oldBuffer, const void* newBuffer) {
  // An empty table cannot hold a duplicate, so the index is not asked.
  if (owner_.GetTotalRecordCount() == 0) return true;
  // An insert tests only the new key; an update gives the owner both buffers for its own update
  // test.
  return insert ? owner_.IsKeyUnique(sessionID, def.TargetID(), newBuffer)
                : owner_.CheckUniqueOnUpdate(sessionID, def.TargetID(), oldBuffer, newBuffer);
}

void TQuandraBaseConstraintManager::CheckReferencing(TQuandraCursor* cursor,
                                                     const TQuandraConstraintDefForeignKey& def, const void* buffer) {
  const TQuandraFieldDefs& fields = owner_.FieldDefs();
  std::vector<int32_t> fieldNos;
  int32_t nulls = 0;
  // Each column is found through its resolved object ID and its NULL bit counted; a missing column
  // raises with its position and ID.
  for (int32_t c = 0; c < def.Columns().Count(); ++c) {
    const int32_t id = def.Columns().Get(c).ObjectID;
    const int32_t fieldNo = fields.IndexOfID(id);
    if (fieldNo < 0)
      QuandraRaiseFmt(QuandraErr::ConstraintFKColumnMissing, QuandraMsg::SFKInvalidColumn,
                      {def.Name(), owner_.TableName(), c, id});
    fieldNos.push_back(fieldNo);
    nulls += IsNull(fieldNo, buffer);
  }
  const TQuandraFKNullOutcome outcome =
      ForeignKeyNullOutcome(def.MatchType(), nulls, def.Columns().Count(), def.Name(), owner_.TableName());
  // The look-up runs only when the NULLs decide nothing. Example: a FULL key over two columns with
  // one NULL violates without any look-up; with no NULL the referenced row is looked up.
  const bool violated = outcome == TQuandraFKNullOutcome::Violates ||
                        (outcome == TQuandraFKNullOutcome::LookUp &&
                         !owner_.ReferencedRowExists(cursor, def, fieldNos, buffer));
  if (violated)
    QuandraRaiseFmt(QuandraErr::ConstraintFKViolated, QuandraMsg::SForeignKeyViolated,
                    {def.Name(), owner_.TableName()});
}

void TQuandraBaseConstraintManager::Check(TQuandraCursor* cursor, int32_t sessionID, bool skipForeignKeys,
                                          const RecordID&, bool insert, const void* oldBuffer,
                                          const void* newBuffer) {
  const TQuandraFieldDefs& fields = owner_.FieldDefs();
  // Definitions are tested in list order and the first failure raises, so later constraints go
  // unchecked for that record.
  for (int32_t i = 0; i < defs_.GetCount(); ++i) {
    const TQuandraConstraintDef& def = defs_.GetItem(i);
    switch (def.Kind()) {
      case CK::PrimaryKey: {
        const auto& pk = static_cast<const TQuandraConstraintDefPrimary&>(def);
        // Every key column must be non-NULL in the new buffer before uniqueness is tested.
        for (int32_t c = 0; c < pk.Columns().Count(); ++c) {
          const int32_t id = pk.Columns().Get(c).ObjectID;
          const int32_t fieldNo = fields.IndexOfID(id);
          if (fieldNo < 0)
            QuandraRaiseFmt(QuandraErr::ConstraintCheckPrimaryFieldMissing, QuandraMsg::SFieldNoNotFound, {id});
          if (IsNull(fieldNo, newBuffer))
            QuandraRaiseFmt(QuandraErr::ConstraintCheckPrimaryNull, QuandraMsg::SConstraintNull,
                            {pk.Name(), fields.GetItem(fieldNo).Name()});
        }
        if (!Unique(pk, sessionID, insert, oldBuffer, newBuffer))
          QuandraRaiseFmt(QuandraErr::ConstraintCheckPrimaryDuplicate, QuandraMsg::SPrimaryKeyDuplicate, {pk.Name()});
        break;
      }
      case CK::ForeignKey:
        // skipForeignKeys turns off only the referencing look-up; FOREIGN KEY ACTION entries are
        // never checked here.
        if (!skipForeignKeys)
          CheckReferencing(cursor, static_cast<const TQuandraConstraintDefForeignKey&>(def), newBuffer);
        break;
      case CK::Unique:
        if (!Unique(static_cast<const TQuandraConstraintDefUnique&>(def), sessionID, insert, oldBuffer, newBuffer))
          QuandraRaiseFmt(QuandraErr::ConstraintCheckUniqueDuplicate, QuandraMsg::SUniqueDuplicate, {def.Name()});
        break;
      case CK::NotNull: {
        const auto& nn = static_cast<const TQuandraConstraintDefNotNull&>(def);
        const int32_t fieldNo = fields.IndexOfID(nn.TargetID());
        if (fieldNo < 0)
          QuandraRaiseFmt(QuandraErr::ConstraintCheckNotNullFieldMissing, QuandraMsg::SFieldNoNotFound,
                          {nn.TargetID()});
        if (IsNull(fieldNo, newBuffer))
          QuandraRaiseFmt(QuandraErr::ConstraintCheckNotNullViolated, QuandraMsg::SConstraintNull,
                          {nn.Name(), fields.GetItem(fieldNo).Name()});
        break;
      }
      case CK::Check: {
        const auto& check = static_cast<const TQuandraConstraintDefCheck&>(def);
        const int32_t fieldNo = fields.IndexOfID(check.TargetID());
        if (fieldNo < 0)
          QuandraRaiseFmt(QuandraErr::ConstraintCheckRangeFieldMissing, QuandraMsg::SFieldNoNotFound,
                          {check.TargetID()});
        // A NULL column passes a CHECK without its value being read.
        if (IsNull(fieldNo, newBuffer)) break;
        CheckValueInRange(check.Name(), fields.GetItem(fieldNo).Name(), owner_.FieldValue(fieldNo, newBuffer),
                          check.Minimum(), check.Maximum());
        break;
      }
      case CK::ForeignKeyAction:
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// ValidateForeignKey

void ValidateForeignKey(const TQuandraConstraintDefForeignKey& foreignKey, std::string_view table,
                        const TQuandraFieldDefs& fields, std::string_view referencedTable,
                        const TQuandraFieldDefs& referencedFields, const TQuandraIndexDefs& referencedIndexes) {
  const std::string& name = foreignKey.Name();
  // The key is checked only against the referenced table's primary index; a table without one
  // cannot be referenced.
  const TQuandraIndexDef* primary = referencedIndexes.FindPrimaryIndex();
  if (!primary)
    QuandraRaiseFmt(QuandraErr::ConstraintValidateFKNoPrimaryKey, QuandraMsg::SFKNoPrimaryKey,
                    {name, table, referencedTable});
  if (primary->GetColumnCount() != foreignKey.Columns().Count())
    QuandraRaiseFmt(QuandraErr::ConstraintValidateFKColumnCount, QuandraMsg::SFKColumnCount,
                    {name, table, referencedTable});
  // Columns pair by position: key column c goes with primary-index column c. Example: a key (A, B)
  // against primary (X, Y) checks A with X and B with Y.
  for (int32_t c = 0; c < foreignKey.Columns().Count(); ++c) {
    const std::string& column = foreignKey.Columns().Get(c).Name;
    const TQuandraFieldDef* field = fields.FindFieldDef(column);
    if (!field)
      QuandraRaiseFmt(QuandraErr::ConstraintValidateFKFieldMissing, QuandraMsg::SFKFieldMissing, {name, table, column});
    const std::string& keyColumn = primary->GetColumn(c).Name();
    const TQuandraFieldDef* key = referencedFields.FindFieldDef(keyColumn);
    if (!key)
      QuandraRaiseFmt(QuandraErr::ConstraintValidateFKPrimaryFieldMissing, QuandraMsg::SFKPrimaryFieldMissing,
                      {name, table, keyColumn, referencedTable});
    // Both must be usable in keys and meet in a common type.
    if (!IsScalarFieldType(field->FieldType()) || !IsScalarFieldType(key->FieldType()) ||
        CommonFieldType(field->FieldType(), key->FieldType()) == TQuandraFieldType::Unknown)
      QuandraRaiseFmt(QuandraErr::ConstraintValidateFKTypeMismatch, QuandraMsg::SFKTypeMismatch,
                      {name, table, column, keyColumn, referencedTable});
  }
}
