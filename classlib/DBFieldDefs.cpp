// Field and index definitions.
#include "classlib/DBFieldDefs.h"

#include <memory>
#include <string>

#include "classlib/DBDataSet.h"
#include "classlib/DBFields.h"
#include "classlib/DBShared.h"
#include "classlib/DBTypes.h"
#include "classlib/SysUtils.h"

namespace classlib {

using dbdetail::ListIndexError;
using dbdetail::NameOf;
using dbdetail::SameName;

namespace {

bool HasSize(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftBytes: case ftVarBytes:
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- field definitions ----------------------------------------------------------

int TFieldDef::FieldNo() const {
  // A definition outside any list has no position and gets 0, the same answer as when it is not
  // found in its owner's list. The search compares addresses, so the third definition in the list
  // gives 3.
  if (!owner_) return 0;
  for (int i = 0; i < owner_->Count(); ++i)
    if (&owner_->Items(i) == this) return i + 1;
  return 0;
}

TField* TFieldDef::CreateField(TDataSet& dataSet) const {
  std::unique_ptr<TField> field = NewFieldOfType(dataType_);
  // DatabaseErrorFmt raises here, so the lines below run only when a field class exists for the
  // type.
  if (!field) DatabaseErrorFmt(dbmsg::SUnknownFieldType, {name_}, dataSet.Name());
  field->SetFieldName(name_);
  // Only the types HasSize lists pass their size on to the field; every other field keeps the size
  // its own class gives it.
  if (HasSize(dataType_)) field->SetSize(size_);
  field->SetRequired(required_);
  // Ownership moves into the dataset's field list, which refuses a non-empty name it already
  // holds. The returned pointer belongs to that list.
  return dataSet.Fields().Add(std::move(field));
}

// Copies every setting except owner_, so the target stays in its own list and FieldNo still gives
// its own position.
void TFieldDef::Assign(const TFieldDef& source) {
  name_ = source.name_;
  dataType_ = source.dataType_;
  size_ = source.size_;
  required_ = source.required_;
  precision_ = source.precision_;
}

TFieldDef& TFieldDefs::Items(int index) const {
  // An index outside 0..Count()-1 goes to ListIndexError before the vector is touched.
  if (index < 0 || index >= Count()) ListIndexError(index);
  return *items_[static_cast<size_t>(index)];
}

TFieldDef& TFieldDefs::Add(std::string name, TFieldType type, int32_t size, bool required) {
  // The duplicate check runs before anything is added, so a refused name leaves the list
  // unchanged.
  if (IndexOf(name) >= 0) DatabaseErrorFmt(dbmsg::SDuplicateFieldName, {name}, NameOf(dataSet_));
  TFieldDef& def = AddFieldDef();
  def.SetName(std::move(name));
  def.SetDataType(type);
  def.SetSize(size);
  def.SetRequired(required);
  return def;
}

TFieldDef& TFieldDefs::AddFieldDef() {
  // Each definition lives on the heap, so references returned by Add, Items or Find stay valid
  // when the vector grows. AddFieldDef makes no name check of its own.
  items_.push_back(std::make_unique<TFieldDef>());
  // Setting the owner lets FieldNo and Collection find this list.
  items_.back()->owner_ = this;
  return *items_.back();
}

// Destroys every definition, so references taken earlier must not be used afterwards.
void TFieldDefs::Clear() { items_.clear(); }

int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameName(items_[static_cast<size_t>(i)]->Name(), name)) return i;
  return -1;
}

TFieldDef& TFieldDefs::Find(std::string_view name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseErrorFmt(dbmsg::SFieldNotFound, {name}, NameOf(dataSet_));
  return Items(i);
}

void TFieldDefs::Assign(const TFieldDefs& source) {
  // Without this check, Clear would destroy the source's definitions before they could be copied.
  if (&source == this) return;
  Clear();
  Reserve(source.Count());
  // Goes through AddFieldDef, so the source's names are copied without the duplicate check that
  // Add makes.
  for (const auto& item : source.items_) AddFieldDef().Assign(*item);
}

void TFieldDefs::Update() {
  // Only the first call, or the first after SetUpdated(false), asks the dataset to InitFieldDefs.
  // updated_ becomes true even when there is no dataset.
  if (!updated_ && dataSet_) dataSet_->InitFieldDefs();
  updated_ = true;
}

// ---- index definitions ----------------------------------------------------------

void TIndexDef::Assign(const TIndexDef& source) {
  // As with TFieldDef::Assign, owner_ is left as it is.
  name_ = source.name_;
  fields_ = source.fields_;
  descFields_ = source.descFields_;
  caseInsFields_ = source.caseInsFields_;
  options_ = source.options_;
}

TIndexDef& TIndexDefs::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return *items_[static_cast<size_t>(index)];
}

TIndexDef& TIndexDefs::Add(std::string name, std::string fields, TIndexOptions options) {
  if (IndexOf(name) >= 0) DatabaseErrorFmt(dbmsg::SDuplicateIndexName, {name}, NameOf(dataSet_));
  TIndexDef& def = AddIndexDef();
  def.SetName(std::move(name));
  def.SetFields(std::move(fields));
  def.SetOptions(options);
  return def;
}

TIndexDef& TIndexDefs::AddIndexDef() {
  items_.push_back(std::make_unique<TIndexDef>());
  items_.back()->owner_ = this;
  return *items_.back();
}

void TIndexDefs::Delete(int index) {
  // Called only for its range check, so an index outside the list fails before erase is reached.
  Items(index);
  items_.erase(items_.begin() + index);
}

void TIndexDefs::Clear() { items_.clear(); }

int TIndexDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameName(items_[static_cast<size_t>(i)]->Name(), name)) return i;
  return -1;
}

TIndexDef& TIndexDefs::Find(std::string_view name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseErrorFmt(dbmsg::SIndexNotFound, {name}, NameOf(dataSet_));
  return Items(i);
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool caseInsensitive) const {
  auto usable = [&](const TIndexDef& def) {
    // Expression indexes never qualify. When caseInsensitive is set, only indexes carrying
    // ixCaseInsensitive qualify.
    if (def.Options().Contains(ixExpression)) return false;
    return !caseInsensitive || def.Options().Contains(ixCaseInsensitive);
  };
  // The whole list is searched for an exact match before any prefix test, so an exact match
  // further down wins over a prefix match earlier in the list.
  for (const auto& def : items_)
    if (usable(*def) && SameName(def->Fields(), fields)) return def.get();
  // An empty string has no prefix to look for. Only an index whose Fields is itself empty could
  // have matched above.
  if (fields.empty()) return nullptr;
  for (const auto& def : items_) {
    const std::string& f = def->Fields();
    // The prefix must end exactly at a ';'. For "Name", the index "Name;City" matches because f[4]
    // is ';', while "Names;City" fails because f[4] is 's'.
    if (usable(*def) && f.size() > fields.size() && f[fields.size()] == ';' &&
        SameName(std::string_view(f).substr(0, fields.size()), fields))
      return def.get();
  }
  return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) const {
  // With false, any index that is not an expression index can qualify.
  TIndexDef* def = GetIndexForFields(fields, false);
  if (!def) DatabaseErrorFmt(dbmsg::SNoIndexForFields, {fields}, NameOf(dataSet_));
  return *def;
}

void TIndexDefs::Assign(const TIndexDefs& source) {
  if (&source == this) return;
  // The same number of definitions: each takes the other's fields where it
  // stands (every field but the owner, which stays), so a list refreshed
  // unchanged takes no block.
  if (source.Count() == Count()) {
    // Each definition stays the same object, so references into the list remain valid.
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->Assign(*source.items_[i]);
    return;
  }
  // With a different count, every old definition is destroyed and the list is rebuilt from the
  // source.
  Clear();
  Reserve(source.Count());
  for (const auto& item : source.items_) AddIndexDef().Assign(*item);
}

void TIndexDefs::Update() {
  // Unlike TFieldDefs::Update, this asks the dataset on every call and leaves updated_ untouched.
  if (dataSet_) dataSet_->UpdateIndexDefs();
}

}  // namespace classlib
