/*
 * Copies a TTemplateState to and from the single row of an engine table named kTableName in the
 * "MEMORY" database. ForEachColumn is the one list of column names, kinds and state members.
 * Create walks it to define the columns, Load walks it to read them and SaveAll walks it to write
 * them, so the table layout and the copies always line up. Create must come before Load, or before
 * AppendRow and SaveAll, and the destructor drops the table again.
 */
#include "catalogue/config/ConfigTable.h"

#include <string>

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/formats/TableFile.h"
#include "classlib/DB.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"

namespace {

// Example: N("fieldname_", 3) gives "fieldname_3".
std::string N(const char* stem, int n) { return stem + std::to_string(n); }
// Example: GridColumn(2, 5, "name") gives "grid2_Col5_name".
std::string GridColumn(int grid, int column, const char* part) {
  return "grid" + std::to_string(grid) + "_Col" + std::to_string(column) + "_" + part;
}
std::string GridCount(int grid) { return "grid" + std::to_string(grid) + "_ColCount"; }

constexpr const char* kGridParts[4] = {"name", "datatype", "updatefield", "updatetype"};

// Parts 0 to 2 map as kGridParts lists them; any other value, in practice 3, gives UpdateType.
std::string* GridPart(TGridColumnConfig& c, int part) {
  switch (part) {
    case 0: return &c.Name;
    case 1: return &c.DataType;
    case 2: return &c.UpdateField;
    default: return &c.UpdateType;
  }
}

// Calls visit(name, kind, value) for every column in table order; kind is
// 's' string, 'b' BLOB, 'i' integer (value then points at an int32_t).
template <class State, class Visit>
void ForEachColumn(State& state, Visit&& visit) {
  // Each stored field contributes three consecutive columns: name, type, then choice-tree BLOB.
  for (int n = 1; n <= TTemplateState::kStoredFieldCount; ++n) {
    visit(N("fieldname_", n), 's', &state.FieldNames[n - 1]);
    visit(N("fieldtype_", n), 's', &state.FieldTypes[n - 1]);
    visit(N("fielddata_", n), 'b', &state.ChoiceTrees[n - 1]);
  }
  for (int n = 1; n <= TTemplateState::kFeatureCount; ++n) visit(N("feature_", n), 's', &state.Features[n - 1]);
  visit(std::string("checkbox_caption"), 's', &state.CheckboxCaption);
  for (int n = 1; n <= TTemplateState::kCheckboxCount; ++n) visit(N("checkbox_", n), 's', &state.Checkboxes[n - 1]);
  for (int g = 1; g <= TTemplateState::kGridCount; ++g) {
    auto& grid = state.Grids[g - 1];
    // A grid's column count comes before its columns. Each column's four parts follow in
    // kGridParts order.
    visit(GridCount(g), 'i', &grid.ColCount);
    for (int k = 1; k <= TGridConfig::kColumnCount; ++k)
      for (int p = 0; p < 4; ++p) visit(GridColumn(g, k, kGridParts[p]), 's', GridPart(grid.Columns[k - 1], p));
  }
  for (int n = 1; n <= TTemplateState::kAttributeCount; ++n) {
    visit(N("attributename", n), 's', &state.Attributes[n - 1].Value);
    visit(N("attributekey", n), 's', &state.Attributes[n - 1].Key);
  }
}

void ReadColumn(TQuandraTable& t, const std::string& name, char kind, void* value) {
  classlib::TField& field = t.FieldByName(name);
  if (kind == 'i')
    *static_cast<int32_t*>(value) = field.IsNull() ? 0 : field.AsInteger();
  else
    *static_cast<std::string*>(value) = field.IsNull() ? std::string() : field.AsString();
}

// A choice tree is cleared, then filled from its stream.
void WriteTree(TQuandraTable& t, const std::string& name, const std::string& tree) {
  classlib::TField& field = t.FieldByName(name);
  // Clearing first means an empty tree leaves the field NULL instead of holding an empty string.
  field.Clear();
  if (!tree.empty()) field.SetAsString(tree);
}

void WriteColumn(TQuandraTable& t, const std::string& name, char kind, const void* value) {
  if (kind == 'i')
    t.FieldByName(name).SetAsInteger(*static_cast<const int32_t*>(value));
  else if (kind == 'b')
    WriteTree(t, name, *static_cast<const std::string*>(value));
  else
    t.FieldByName(name).SetAsString(*static_cast<const std::string*>(value));
}

}  // namespace

TConfigTable::TConfigTable() {
  QuandraStartEngine();
  table_ = std::make_unique<TQuandraTable>();
  table_->SetDatabaseName("MEMORY");
  table_->SetTableName(kTableName);
}

TConfigTable::~TConfigTable() { DropTable(); }

void TConfigTable::DropTable() noexcept {
  // Errors are swallowed because the destructor calls this and it is marked noexcept.
  try {
    table_->Close();
    if (table_->Exists()) table_->DeleteTable();
  } catch (...) {
  }
}

void TConfigTable::Create() {
  // Dropping first lets Create run again on the same object, or after a table of this name was
  // left behind.
  DropTable();
  auto& defs = table_->FieldDefs();
  defs.Clear();
  // Only the layout is used here. The visitor ignores the member pointers, so a default state
  // supplies the names and kinds.
  TTemplateState layout;
  ForEachColumn(layout, [&](const std::string& name, char kind, void*) {
    switch (kind) {
      case 's': defs.Add(name, classlib::ftString, kStringSize); break;
      case 'b': defs.Add(name, classlib::ftBlob, kStringSize); break;
      default: defs.Add(name, classlib::ftInteger); break;
    }
  });
  table_->CreateTable();
  table_->Open();
}

void TConfigTable::AppendRow() {
  table_->Append();
  table_->Post();
}

void TConfigTable::Load(const std::filesystem::path& file, TTemplateState& state) {
  table_->Close();
  // The table is closed before the file replaces its contents. A false return is reported as a
  // missing file.
  if (!LoadTableFile(*table_, file, kTemplateFileLimits))
    throw EProgramFileError(ProgramFileMessage(file, "it does not exist"));
  // Values go into a separate state and are moved into the caller's only after every column has
  // been read, so a failure leaves state untouched.
  TTemplateState loaded;
  try {
    table_->Open();
    table_->First();
    ForEachColumn(loaded, [&](const std::string& name, char kind, void* value) { ReadColumn(*table_, name, kind, value); });
  } catch (const classlib::Exception& e) {
    // A table of another kind (a column missing or of another type).
    throw EProgramFileError(ProgramFileMessage(file, e.what()));
  }
  state = std::move(loaded);
}

void TConfigTable::EditFirstRow() {
  // PostAndSave and Load can leave the table closed, so it is reopened here if needed.
  if (!table_->Active()) table_->Open();
  table_->First();
  // A template file without its row gets one.
  if (table_->IsEmpty())
    table_->Append();
  else
    table_->Edit();
}

void TConfigTable::PostAndSave(const std::filesystem::path& file) {
  table_->Post();
  table_->Close();
  // The table is closed before saving, so any later edit goes through EditFirstRow again.
  table_->SaveToFile(file.string());
}

void TConfigTable::SaveEditable(const std::filesystem::path& file, const TTemplateState& state) {
  EditFirstRow();
  auto& t = *table_;
  for (int n = 1; n <= 20; ++n) {
    t.FieldByName(N("fieldname_", n)).SetAsString(state.FieldNames[n - 1]);
    t.FieldByName(N("fieldtype_", n)).SetAsString(state.FieldTypes[n - 1]);
  }
  for (int n = 1; n <= TTemplateState::kChoiceTreeCount; ++n)
    WriteTree(t, N("fielddata_", n), state.ChoiceTrees[n - 1]);
  // Fields 21 onward carry only names and types here, and no trees.
  for (int n = 21; n <= TTemplateState::kFieldCount; ++n) {
    t.FieldByName(N("fieldname_", n)).SetAsString(state.FieldNames[n - 1]);
    t.FieldByName(N("fieldtype_", n)).SetAsString(state.FieldTypes[n - 1]);
  }
  for (int n = 1; n <= TTemplateState::kFeatureCount; ++n)
    t.FieldByName(N("feature_", n)).SetAsString(state.Features[n - 1]);
  PostAndSave(file);
}

void TConfigTable::SaveAll(const std::filesystem::path& file, const TTemplateState& state) {
  EditFirstRow();
  TTemplateState values = state;
  ForEachColumn(values, [&](const std::string& name, char kind, const void* value) {
    WriteColumn(*table_, name, kind, value);
  });
  PostAndSave(file);
}

void WriteTemplateFile(const std::filesystem::path& file, const TTemplateState& state) {
  TConfigTable table;
  table.Create();
  // The row that EditFirstRow then edits; without it, EditFirstRow would append one.
  table.AppendRow();
  table.SaveAll(file, state);
}

TTemplateState ReadTemplateFile(const std::filesystem::path& file) {
  TConfigTable table;
  // Create makes an empty table for Load to fill from the file.
  table.Create();
  TTemplateState state;
  table.Load(file, state);
  return state;
}
