/*
 * Converts a table's description between the class library's field and index definitions, the
 * component-side advanced field and foreign-key lists, and the engine's field, index and
 * constraint definitions. Most converters clear their output and refill it in source order.
 * ForeignKeyDefsToConstraints and IndexDefToConstraint append instead, and
 * EngineIndexDefsToIndexDefs leaves an already matching list untouched. On the engine side,
 * required flags and min/max bounds travel as NOT NULL and CHECK constraints, and primary and
 * unique indexes become PRIMARY KEY and UNIQUE constraints. Foreign keys are constraints whose
 * columns are ';'-joined names on the component side. Names sent to the engine pass through
 * ShortName, and ';' or ',' separated lists are read by SplitFieldList.
 */
#include "engine/dataset/QuandraDefConverters.h"

#include "classlib/Text.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/storage/index/QuandraBTreeIndex.h"
#include "engine/storage/QuandraConstraints.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraTypes.h"

using classlib::TFieldDefs;
using classlib::TIndexDefs;
using classlib::TIndexOption;
using classlib::TIndexOptions;

namespace {

// Engine definition names are short strings: cut to 255 bytes, never inside
// a code point.
std::string ShortName(std::string_view name) {
  // Names within the limit come back whole; longer ones are cut at the limit and then moved back
  // past any UTF-8 continuation byte (bit pattern 10xxxxxx).
  if (name.size() <= static_cast<size_t>(QuandraMaxNameLength)) return std::string(name);
  // Example: a two-byte character in bytes 254 and 255 makes byte 255 a continuation byte, so cut
  // steps back to 254 and the result keeps 254 bytes, ending before that character rather than
  // inside it.
  size_t cut = static_cast<size_t>(QuandraMaxNameLength);
  while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

// Codes 1 to 3 map straight onto the enum; any other byte, including 0, becomes None, so an
// unknown stored code never reaches the engine.
TQuandraCompressionAlgorithm KnownAlgorithm(uint8_t code) {
  return (code >= 1 && code <= 3) ? static_cast<TQuandraCompressionAlgorithm>(code)
                                  : TQuandraCompressionAlgorithm::None;
}

// The reverse of KnownAlgorithm: enum values outside 1 to 3 are stored as 0.
uint8_t KnownAlgorithmCode(TQuandraCompressionAlgorithm algorithm) {
  const auto code = static_cast<uint8_t>(algorithm);
  return (code >= 1 && code <= 3) ? code : 0;
}

// Case-insensitive membership test, used for the per-column descending and case-insensitive lists.
bool InList(const std::vector<std::string>& list, std::string_view name) {
  for (const auto& item : list)
    if (classlib::AnsiSameText(item, name)) return true;
  return false;
}

// Puts ';' between names and none at the end, so {"A","B"} gives "A;B" and an empty vector gives
// an empty string; SplitFieldList reads this form back.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ';';
    out += names[i];
  }
  return out;
}

}  // namespace

// ---- TQuandraAdvFieldDef(s) ----

void TQuandraAdvFieldDef::Assign(const TQuandraAdvFieldDef& other) {
  if (&other == this) return;
  Name = other.Name;
  FieldType = other.FieldType;
  Required = other.Required;
  Size = other.Size;
  // Every member is copied, the three variants through their own Assign rather than by plain
  // assignment.
  DefaultValue.Assign(other.DefaultValue, true);
  MinValue.Assign(other.MinValue, true);
  MaxValue.Assign(other.MaxValue, true);
  Increment = other.Increment;
  InitialValue = other.InitialValue;
  MinSequenceValue = other.MinSequenceValue;
  MaxSequenceValue = other.MaxSequenceValue;
  Cycled = other.Cycled;
  BlobCompressionAlgorithm = other.BlobCompressionAlgorithm;
  BlobCompressionMode = other.BlobCompressionMode;
  BlobBlockSize = other.BlobBlockSize;
}

// Items are held by unique_ptr, so the returned reference stays valid while later adds grow the
// vector, until the item is deleted or the list cleared.
TQuandraAdvFieldDef& TQuandraAdvFieldDefs::Add() {
  items_.push_back(std::make_unique<TQuandraAdvFieldDef>());
  return *items_.back();
}

// Returns the first match by case-insensitive name, so with duplicate names the later ones are
// never found.
TQuandraAdvFieldDef* TQuandraAdvFieldDefs::Find(std::string_view name) const {
  for (const auto& item : items_)
    if (classlib::AnsiSameText(item->Name, name)) return item.get();
  return nullptr;
}

// Only the first case-insensitive match is erased; when nothing matches it raises instead of
// returning quietly.
void TQuandraAdvFieldDefs::Delete(std::string_view name) {
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (classlib::AnsiSameText((*it)->Name, name)) {
      items_.erase(it);
      return;
    }
  QuandraRaiseFmt(QuandraErr::DefConvAdvFieldDeleteNotFound, QuandraMsg::SAdvFieldNotFound, {std::string(name)});
}

void TQuandraAdvFieldDefs::Assign(const TQuandraAdvFieldDefs& other) {
  // The self check matters: without it Clear would empty the source before the copy loop read it.
  if (&other == this) return;
  Clear();
  Reserve(other.Count());
  // Each item is a fresh Add filled by that item's Assign, so the copies share no storage with
  // other.
  for (const auto& item : other.items_) Add().Assign(*item);
}

// True when any field's stored type byte is Varchar or WideVarchar; false for an empty list.
bool TQuandraAdvFieldDefs::HasVarcharFields() const {
  for (const auto& item : items_) {
    const auto type = static_cast<TQuandraFieldType>(item->FieldType);
    if (type == TQuandraFieldType::Varchar || type == TQuandraFieldType::WideVarchar) return true;
  }
  return false;
}

// ---- TQuandraForeignKeyDefs ----

TQuandraForeignKeyDef* TQuandraForeignKeyDefs::Items(int32_t index) const {
  // The bounds check is what lets Find pass IndexOf's -1 straight through and get null.
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

TQuandraForeignKeyDef& TQuandraForeignKeyDefs::Add() {
  items_.push_back(std::make_unique<TQuandraForeignKeyDef>());
  return *items_.back();
}

// Case is ignored by upper-casing both sides; the first match wins, and -1 means none.
int32_t TQuandraForeignKeyDefs::IndexOf(std::string_view name) const {
  const std::string key = classlib::AnsiUpperCase(name);
  for (size_t i = 0; i < items_.size(); ++i)
    if (classlib::AnsiUpperCase(items_[i]->Name) == key) return static_cast<int32_t>(i);
  return -1;
}

TQuandraForeignKeyDef* TQuandraForeignKeyDefs::Find(std::string_view name) const { return Items(IndexOf(name)); }

void TQuandraForeignKeyDefs::Assign(const TQuandraForeignKeyDefs& other) {
  // Same self-assignment guard as the advanced field list, for the same reason.
  if (&other == this) return;
  Clear();
  items_.reserve(other.items_.size());
  for (const auto& item : other.items_) Add().Assign(*item);
}

// ---- converters ----

void FieldDefsToEngineFieldDefs(const TFieldDefs& fieldDefs, TQuandraFieldDefs& engineFieldDefs) {
  // Only the name and the type with its size reach the engine here; required flags and other
  // settings are not carried.
  engineFieldDefs.Clear();
  engineFieldDefs.Reserve(fieldDefs.Count());
  for (int i = 0; i < fieldDefs.Count(); ++i) {
    const auto& def = fieldDefs[i];
    auto& engineDef = engineFieldDefs.Add();
    engineDef.SetName(ShortName(def.Name()));
    engineDef.SetFieldType(DatasetTypeToFieldType(def.DataType()), def.Size());
  }
}

// Keeps the full name (no ShortName) and fills only type, size and required; the sequence, bound,
// default and blob settings keep the defaults of TQuandraAdvFieldDef.
void FieldDefsToAdvFieldDefs(const TFieldDefs& fieldDefs, TQuandraAdvFieldDefs& advFieldDefs) {
  advFieldDefs.Clear();
  advFieldDefs.Reserve(fieldDefs.Count());
  for (int i = 0; i < fieldDefs.Count(); ++i) {
    const auto& def = fieldDefs[i];
    auto& adv = advFieldDefs.Add();
    adv.Name = def.Name();
    adv.FieldType = static_cast<uint8_t>(DatasetTypeToFieldType(def.DataType()));
    adv.Size = def.Size();
    adv.Required = def.Required();
  }
}

// The reverse of FieldDefsToAdvFieldDefs: only name, type, size and required survive.
void AdvFieldDefsToFieldDefs(const TQuandraAdvFieldDefs& advFieldDefs, TFieldDefs& fieldDefs) {
  fieldDefs.Clear();
  fieldDefs.Reserve(advFieldDefs.Count());
  for (int32_t i = 0; i < advFieldDefs.Count(); ++i) {
    const auto& adv = advFieldDefs.Items(i);
    fieldDefs.Add(adv.Name, FieldTypeToDatasetType(static_cast<TQuandraFieldType>(adv.FieldType)), adv.Size,
                  adv.Required);
  }
}

// Fields are filled first, then constraints from each field's required flag and bounds, then
// constraints from the indexes.
void AdvFieldDefsToEngineDefs(const TQuandraAdvFieldDefs& advFieldDefs, TQuandraFieldDefs& engineFieldDefs,
                              const TQuandraIndexDefs& engineIndexDefs, bool temporary,
                              TQuandraConstraintDefs& engineConstraintDefs) {
  engineFieldDefs.Clear();
  engineConstraintDefs.Clear();
  engineFieldDefs.Reserve(advFieldDefs.Count());
  for (int32_t i = 0; i < advFieldDefs.Count(); ++i) {
    const auto& adv = advFieldDefs.Items(i);
    auto& def = engineFieldDefs.Add();
    // The constraints below target this shortened name, so they refer to the engine column as it
    // is stored.
    def.SetName(ShortName(adv.Name));
    def.SetFieldType(static_cast<TQuandraFieldType>(adv.FieldType), adv.Size);
    def.SetAutoIncIncrement(adv.Increment);
    def.SetAutoIncInitialValue(adv.InitialValue);
    def.SetAutoIncMinimum(adv.MinSequenceValue);
    def.SetAutoIncMaximum(adv.MaxSequenceValue);
    def.SetAutoIncCycled(adv.Cycled);
    def.DefaultValue().Assign(adv.DefaultValue, true);
    def.SetCompressionAlgorithm(KnownAlgorithm(adv.BlobCompressionAlgorithm));
    def.SetCompressionMode(adv.BlobCompressionMode);
    def.SetBlobBlockSize(adv.BlobBlockSize);
    // A temporary table still gets every column setting; only constraint creation is skipped, here
    // and for the indexes below.
    if (temporary) continue;
    if (adv.Required) engineConstraintDefs.AddNotNull().SetTargetName(def.Name());
    // One bound is enough for a CHECK. The other is copied as it is, null included, so only
    // MinValue 0 gives a check with minimum 0 and a null maximum.
    if (!adv.MinValue.IsNull() || !adv.MaxValue.IsNull()) {
      auto& check = engineConstraintDefs.AddCheck();
      check.SetTargetName(def.Name());
      check.Minimum().Assign(adv.MinValue, true);
      check.Maximum().Assign(adv.MaxValue, true);
    }
  }
  if (temporary) return;
  // Primary and unique indexes add PRIMARY KEY or UNIQUE constraints; other indexes add nothing.
  for (int32_t i = 0; i < engineIndexDefs.GetCount(); ++i)
    IndexDefToConstraint(engineIndexDefs.GetItem(i), engineConstraintDefs);
}

// Copies the engine column settings, then lays the NOT NULL and CHECK constraints back onto the
// matching entries as Required and the two bounds.
void EngineDefsToAdvFieldDefs(const TQuandraFieldDefs& engineFieldDefs, const TQuandraFieldDefs& tableFieldDefs,
                              const TQuandraConstraintDefs& engineConstraintDefs, TQuandraAdvFieldDefs& advFieldDefs) {
  advFieldDefs.Clear();
  advFieldDefs.Reserve(engineFieldDefs.GetCount());
  for (int32_t i = 0; i < engineFieldDefs.GetCount(); ++i) {
    const auto& def = engineFieldDefs.GetItem(i);
    auto& adv = advFieldDefs.Add();
    adv.Name = def.Name();
    adv.FieldType = static_cast<uint8_t>(def.FieldType());
    adv.Size = def.Size();
    adv.Increment = def.AutoIncIncrement();
    adv.InitialValue = def.AutoIncInitialValue();
    adv.MinSequenceValue = def.StoredAutoIncMinimum();
    adv.MaxSequenceValue = def.StoredAutoIncMaximum();
    adv.Cycled = def.AutoIncCycled();
    // Unknown algorithm codes come back as 0.
    adv.BlobCompressionAlgorithm = KnownAlgorithmCode(def.CompressionAlgorithm());
    adv.BlobCompressionMode = def.CompressionMode();
    adv.BlobBlockSize = def.BlobBlockSize();
    adv.DefaultValue.Assign(def.DefaultValue(), true);
  }
  using CK = TQuandraConstraintKind;
  for (int32_t i = 0; i < engineConstraintDefs.GetCount(); ++i) {
    const auto& constraint = engineConstraintDefs.GetItem(i);
    switch (constraint.Kind()) {
      case CK::NotNull:
      case CK::Check: {
        const bool notNull = constraint.Kind() == CK::NotNull;
        const auto& ref = static_cast<const TQuandraConstraintDefReferences&>(constraint);
        // The target must be one of the table's columns; an ID the table does not have raises,
        // using the NOT NULL or the CHECK error code.
        const int32_t position = tableFieldDefs.IndexOfID(ref.TargetID());
        if (position < 0)
          QuandraRaiseFmt(notNull ? QuandraErr::DefConvNotNullFieldMissing : QuandraErr::DefConvCheckFieldMissing,
                          QuandraMsg::SFieldNoNotFound, {ref.TargetID()});
        // Through the source column: the converted definitions may be a
        // projection, whose positions are not the table's.
        for (int32_t j = 0; j < engineFieldDefs.GetCount() && j < advFieldDefs.Count(); ++j) {
          // Columns are matched by object ID; a constraint whose column is not in this projection
          // changes nothing, and an ID appearing twice marks each copy.
          if (engineFieldDefs.GetItem(j).ObjectID() != ref.TargetID()) continue;
          auto& adv = advFieldDefs.Items(j);
          if (notNull) {
            adv.Required = true;
          } else {
            const auto& check = static_cast<const TQuandraConstraintDefCheck&>(constraint);
            adv.MinValue.Assign(check.Minimum(), true);
            adv.MaxValue.Assign(check.Maximum(), true);
          }
        }
        break;
      }
      // These kinds are skipped here; any kind not listed raises SNotImplementedYet.
      case CK::ForeignKey:
      case CK::Unique:
      case CK::PrimaryKey:
      case CK::ForeignKeyAction:
        break;
      default:
        QuandraRaise(QuandraErr::DefConvConstraintKindUnsupported, QuandraMsg::SNotImplementedYet);
    }
  }
}

// Required starts false for every field and is then set from NOT NULL constraints; CHECK bounds
// are dropped.
void EngineFieldDefsToFieldDefs(const TQuandraFieldDefs& engineFieldDefs,
                                const TQuandraConstraintDefs& engineConstraintDefs, TFieldDefs& fieldDefs) {
  fieldDefs.Clear();
  fieldDefs.Reserve(engineFieldDefs.GetCount());
  for (int32_t i = 0; i < engineFieldDefs.GetCount(); ++i) {
    const auto& def = engineFieldDefs.GetItem(i);
    fieldDefs.Add(def.Name(), FieldTypeToDatasetType(def.FieldType()), def.Size(), false);
  }
  for (int32_t i = 0; i < engineConstraintDefs.GetCount(); ++i) {
    const auto& constraint = engineConstraintDefs.GetItem(i);
    if (constraint.Kind() != TQuandraConstraintKind::NotNull) continue;
    const auto& ref = static_cast<const TQuandraConstraintDefReferences&>(constraint);
    // Matched by target name; a name not among the fields is skipped without error.
    const int position = fieldDefs.IndexOf(ref.TargetName());
    if (position >= 0) fieldDefs[position].SetRequired(true);
  }
}

// Each index goes through BuildEngineIndexDef, so one bad index raises with engineIndexDefs
// holding the indexes before it plus the entry just added, partly filled.
void IndexDefsToEngineIndexDefs(const TIndexDefs& indexDefs, TQuandraIndexDefs& engineIndexDefs,
                                const TFieldDefs& fieldDefs, const TQuandraAdvFieldDefs& advFieldDefs) {
  engineIndexDefs.Clear();
  engineIndexDefs.Reserve(indexDefs.Count());
  for (int i = 0; i < indexDefs.Count(); ++i) {
    const auto& def = indexDefs[i];
    auto& engineDef = engineIndexDefs.Add();
    BuildEngineIndexDef(engineDef, def.Name(), def.Fields(), advFieldDefs, fieldDefs, def.CaseInsFields(),
                        def.DescFields(), def.Options());
  }
}

void BuildEngineIndexDef(TQuandraIndexDef& engineIndexDef, std::string_view name, std::string_view fields,
                         const TQuandraAdvFieldDefs& advFieldDefs, const TFieldDefs& fieldDefs,
                         std::string_view caseInsFields, std::string_view descFields, TIndexOptions options) {
  // Both checks come before anything is written, so an empty name or field list leaves
  // engineIndexDef untouched.
  if (name.empty()) QuandraRaiseFmt(QuandraErr::DefConvIndexNoName, QuandraMsg::SInvalidIndexNameArg, {std::string()});
  if (fields.empty())
    QuandraRaiseFmt(QuandraErr::DefConvIndexNoFields, QuandraMsg::SCannotFindIndexField, {std::string()});
  engineIndexDef.SetName(ShortName(name));
  engineIndexDef.SetUnique(options.Contains(TIndexOption::ixUnique));
  engineIndexDef.SetPrimary(options.Contains(TIndexOption::ixPrimary));
  // "," and ";" both split these lists; fields "Name;City" with descFields "City" makes Name
  // ascending and City descending.
  const auto fieldList = SplitFieldList(fields);
  const auto caseInsList = SplitFieldList(caseInsFields);
  const auto descList = SplitFieldList(descFields);
  // Columns start from zero, so calling again on the same definition replaces its columns rather
  // than appending.
  engineIndexDef.SetColumnCount(0);
  for (const auto& field : fieldList) {
    // A field counts as known if either list has it, the class library's or the advanced one.
    if (fieldDefs.IndexOf(field) < 0 && !advFieldDefs.Find(field))
      QuandraRaiseFmt(QuandraErr::DefConvIndexFieldNotFound, QuandraMsg::SCannotFindIndexField, {field});
    // The whole-index options override the lists: ixDescending or ixCaseInsensitive applies to
    // every column.
    const bool descending = InList(descList, field) || options.Contains(TIndexOption::ixDescending);
    const bool caseInsensitive = InList(caseInsList, field) || options.Contains(TIndexOption::ixCaseInsensitive);
    engineIndexDef.AddColumn(ShortName(field), descending, caseInsensitive);
  }
}

namespace {

// Each list keeps the index's column order, ";" between names.
void IndexDefLists(const TQuandraIndexDef& def, std::string& names, std::string& desc, std::string& caseIns,
                   TIndexOptions& options) {
  // Each list has its own first flag, so a list that gets no names stays empty rather than
  // starting with ';'.
  auto append = [](std::string& list, bool& first, const std::string& name) {
    if (!first) list += ';';
    first = false;
    list += name;
  };
  bool firstName = true, firstDesc = true, firstCaseIns = true;
  // Example: column A descending and column B case-insensitive give names "A;B", desc "A" and
  // caseIns "B".
  for (int32_t c = 0; c < def.GetColumnCount(); ++c) {
    const auto& column = def.GetColumn(c);
    append(names, firstName, column.Name());
    if (column.Descending()) append(desc, firstDesc, column.Name());
    if (column.CaseInsensitive()) append(caseIns, firstCaseIns, column.Name());
  }
  // Only unique and primary are set here; descending and case-insensitive stay in the per-column
  // lists, so options never gets ixDescending or ixCaseInsensitive. Flags are added to what
  // options already holds, so callers pass a fresh set.
  if (def.Unique()) options.Include(TIndexOption::ixUnique);
  if (def.Primary()) options.Include(TIndexOption::ixPrimary);
}

}  // namespace

void EngineIndexDefsToIndexDefs(const TQuandraIndexDefs& engineIndexDefs, TIndexDefs& indexDefs) {
  // Already what the conversion gives (the same definitions in order, no name
  // twice, which the adds below would refuse): left as it is, so a refresh of
  // unchanged definitions takes no block.
  if (indexDefs.Count() == engineIndexDefs.GetCount()) {
    bool same = true;
    for (int32_t i = 0; i < engineIndexDefs.GetCount() && same; ++i) {
      const auto& def = engineIndexDefs.GetItem(i);
      const classlib::TIndexDef& shown = indexDefs[i];
      std::string names, desc, caseIns;
      TIndexOptions options;
      // Each engine definition is turned into the same lists the rebuild below would add, so the
      // comparison is string against string.
      IndexDefLists(def, names, desc, caseIns, options);
      same = shown.Name() == def.Name() && shown.Fields() == names && shown.DescFields() == desc &&
             shown.CaseInsFields() == caseIns && shown.Options() == options && indexDefs.IndexOf(def.Name()) == i;
    }
    if (same) return;
  }
  // Otherwise the whole list is rebuilt in engine order.
  indexDefs.Clear();
  indexDefs.Reserve(engineIndexDefs.GetCount());
  for (int32_t i = 0; i < engineIndexDefs.GetCount(); ++i) {
    const auto& def = engineIndexDefs.GetItem(i);
    // Joined as they are read: a list of names first took a block a name.
    std::string names, desc, caseIns;
    TIndexOptions options;
    IndexDefLists(def, names, desc, caseIns, options);
    // The options carry only unique and primary, from IndexDefLists.
    auto& added = indexDefs.Add(def.Name(), std::move(names), options);
    added.SetDescFields(std::move(desc));
    added.SetCaseInsFields(std::move(caseIns));
  }
}

TQuandraConstraintDef* IndexDefToConstraint(const TQuandraIndexDef& engineIndexDef,
                                            TQuandraConstraintDefs& engineConstraintDefs) {
  TQuandraConstraintDefUnique* constraint = nullptr;
  // Primary wins when an index is both. The constraint's name and target are both the index name,
  // and its columns follow the index's column order.
  if (engineIndexDef.Primary())
    constraint = &engineConstraintDefs.AddPrimary();
  else if (engineIndexDef.Unique())
    constraint = &engineConstraintDefs.AddUnique();
  else
    return nullptr;
  constraint->SetName(engineIndexDef.Name());
  constraint->SetTargetName(engineIndexDef.Name());
  for (int32_t c = 0; c < engineIndexDef.GetColumnCount(); ++c)
    constraint->Columns().Add(engineIndexDef.GetColumn(c).Name());
  return constraint;
}

void ForeignKeyDefToConstraint(const TQuandraForeignKeyDef& def, TQuandraConstraintDefForeignKey& constraint) {
  // Only names are carried: the referenced table's ID and each column's ID are set to -1.
  constraint.SetName(ShortName(def.Name));
  constraint.SetOtherTableName(ShortName(def.ReferenceTableName));
  constraint.SetOtherTableID(-1);
  constraint.SetMatchType(def.MatchType);
  constraint.SetOnDelete(def.DeleteAction);
  constraint.SetOnUpdate(def.UpdateAction);
  // Cleared first so a reused constraint keeps none of its earlier columns.
  constraint.Columns().Clear();
  // The raise happens only for an empty Columns string: any other text, even ";" or spaces, yields
  // at least one name, possibly empty.
  const auto columns = SplitFieldList(def.Columns);
  if (columns.empty())
    QuandraRaiseFmt(QuandraErr::DefConvForeignKeyNoColumns, QuandraMsg::SNoForeignKeyColumns,
                    {def.Name, def.ReferenceTableName});
  for (const auto& column : columns) constraint.Columns().Add(ShortName(column), -1);
}

void ForeignKeyDefsToConstraints(const TQuandraForeignKeyDefs& defs, TQuandraConstraintDefs& engineConstraintDefs) {
  // Appends to engineConstraintDefs without clearing it, so existing constraints stay.
  for (int32_t i = 0; i < defs.Count(); ++i) {
    // Filled before it joins the list, so a refused key leaves no half item.
    TQuandraConstraintDefForeignKey scratch;
    ForeignKeyDefToConstraint(*defs.Items(i), scratch);
    engineConstraintDefs.AddForeignKey().Assign(scratch);
  }
}

void ConstraintsToForeignKeyDefs(const TQuandraConstraintDefs& engineConstraintDefs, TQuandraForeignKeyDefs& defs) {
  // Clears defs and keeps only ForeignKey constraints, in constraint order.
  defs.Clear();
  for (int32_t i = 0; i < engineConstraintDefs.GetCount(); ++i) {
    const auto& constraint = engineConstraintDefs.GetItem(i);
    if (constraint.Kind() != TQuandraConstraintKind::ForeignKey) continue;
    const auto& fk = static_cast<const TQuandraConstraintDefForeignKey&>(constraint);
    auto& def = defs.Add();
    def.Name = fk.Name();
    def.ReferenceTableName = fk.OtherTableName();
    def.MatchType = fk.MatchType();
    def.DeleteAction = fk.OnDelete();
    def.UpdateAction = fk.OnUpdate();
    std::vector<std::string> names;
    for (int32_t c = 0; c < fk.Columns().Count(); ++c) names.push_back(fk.Columns().Get(c).Name);
    // Joined with ';', the form ForeignKeyDefToConstraint splits again.
    def.Columns = JoinNames(names);
  }
}

// Only the referenced table name changes, compared ignoring case; key names and columns stay as
// they are.
void RenameForeignKeyReferences(std::string_view oldName, std::string_view newName, TQuandraForeignKeyDefs& defs) {
  const std::string key = classlib::AnsiUpperCase(oldName);
  for (int32_t i = 0; i < defs.Count(); ++i) {
    auto* def = defs.Items(i);
    if (classlib::AnsiUpperCase(def->ReferenceTableName) == key) def->ReferenceTableName = std::string(newName);
  }
}

bool FieldDefsHasName(const TFieldDefs& fieldDefs, std::string_view name) {
  // Case is ignored by upper-casing both sides; returns true at the first match.
  const std::string key = classlib::AnsiUpperCase(name);
  for (int i = 0; i < fieldDefs.Count(); ++i)
    if (classlib::AnsiUpperCase(fieldDefs[i].Name()) == key) return true;
  return false;
}

std::vector<std::string> SplitFieldList(std::string_view text) {
  // The field-name extraction: a trimmed part up to the next separator, then
  // past it, while the position lies inside the text.
  std::vector<std::string> out;
  size_t pos = 0;
  // Examples: "A, B" gives "A","B"; "A;;B" gives "A","","B"; a trailing separator as in "A;" adds
  // nothing because pos then equals the size; empty text gives an empty vector.
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != ';' && text[end] != ',') ++end;
    // Bytes up to and including space, which covers tabs and newlines, are trimmed from both ends;
    // a part made only of such bytes is kept as an empty name.
    std::string_view part = text.substr(pos, end - pos);
    while (!part.empty() && static_cast<uint8_t>(part.front()) <= ' ') part.remove_prefix(1);
    while (!part.empty() && static_cast<uint8_t>(part.back()) <= ' ') part.remove_suffix(1);
    out.emplace_back(part);
    pos = end + 1;
  }
  return out;
}

void SplitFieldList(classlib::TStringList& list, std::string_view text) {
  // Appends to list without clearing it.
  for (auto& name : SplitFieldList(text)) list.Add(std::move(name));
}
