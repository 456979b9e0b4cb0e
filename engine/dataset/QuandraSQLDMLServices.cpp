/*
 * Serves INSERT statements from the SQL layer: OpenInsertTarget opens an existing table and wraps
 * it in an insert target through which the statement appends rows, sets values by field index,
 * posts them, and can undo what it posted. AssignValueToField converts an engine variant into a
 * dataset field according to the field's type. Posted rows are remembered by bookmark so
 * UndoPosted can delete them newest first.
 */
#include "engine/dataset/QuandraSQLDMLServices.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/QuandraTable.h"
#include "engine/sql/QuandraSQLDML.h"
#include "engine/storage/QuandraException.h"

using classlib::TField;

void AssignValueToField(TField& field, const TQuandraVariant& value) {
  // A null value clears the field whatever its type.
  if (value.IsNull()) {
    field.Clear();
    return;
  }
  // A BLOB value (TOBLOB, a copied BLOB) is stored byte for byte, whatever
  // the column's text encoding.
  if (value.IsBLOB() && field.IsBlob()) {
    std::unique_ptr<classlib::TStream> stream = field.DataSet()->CreateBlobStream(&field, classlib::bmWrite);
    // Written through a blob stream; an empty BLOB value writes nothing.
    if (value.DataSize() > 0) stream->WriteBuffer(value.Data(), value.DataSize());
    return;
  }
  switch (field.DataType()) {
    case classlib::ftDate:
    case classlib::ftTime:
    case classlib::ftDateTime:
    case classlib::ftTimeStamp:
      field.SetAsDateTime(value.GetAsDateTime());
      break;
    case classlib::ftBytes:
    case classlib::ftVarBytes:
      // Text values give the bytes of their string; other values give their raw data, DataSize
      // bytes long.
      field.SetValue(classlib::Variant::FromBytes(
          value.IsText() ? value.GetAsString()
                         : std::string(static_cast<const char*>(value.Data()), static_cast<size_t>(value.DataSize()))));
      break;
    case classlib::ftBlob:
    case classlib::ftGraphic:
      // A non-BLOB value goes through its string form.
      if (value.IsBLOB())
        field.SetAsString(std::string(static_cast<const char*>(value.Data()), static_cast<size_t>(value.DataSize())));
      else
        field.SetAsString(value.GetAsString());
      break;
    case classlib::ftMemo:
    case classlib::ftFmtMemo: {
      const std::string text = value.GetAsString();
      // An empty text stores a null rather than an empty memo.
      if (text.empty())
        field.Clear();
      else
        field.SetAsString(text);
      break;
    }
    case classlib::ftLargeint:
      field.SetAsLargeInt(value.GetAsLargeInt());
      break;
    default:
      field.SetValue(value.GetAsVariant());
      break;
  }
}

namespace {

class TTableInsertTarget final : public TQuandraSQLInsertTarget {
 public:
  explicit TTableInsertTarget(std::unique_ptr<TQuandraTable> table) : table_(std::move(table)) {}
  // Errors from closing are swallowed so the destructor does not throw.
  ~TTableInsertTarget() override {
    try {
      table_->Close();
    } catch (...) {
    }
  }

  int32_t FieldCount() override { return table_->Fields().Count(); }
  int32_t FieldIndex(const std::string& name) override {
    TField* field = table_->FindField(name);
    // -1 for a name the table has no field for.
    return field ? field->Index() : -1;
  }
  std::string FieldName(int32_t field) override { return table_->Fields()[field].FieldName(); }
  TQuandraFieldType FieldType(int32_t field) override {
    // The engine type is found by field name; a field with no engine definition reports Unknown.
    const TQuandraAdvFieldDef* def = table_->AdvFieldDefs().Find(FieldName(field));
    return def ? static_cast<TQuandraFieldType>(def->FieldType) : TQuandraFieldType::Unknown;
  }
  void Append() override { table_->Append(); }
  void SetValue(int32_t field, const TQuandraVariant& value) override {
    AssignValueToField(table_->Fields()[field], value);
  }
  void Post() override {
    table_->Post();
    // Each posted row's bookmark is kept for UndoPosted.
    posted_.push_back(table_->GetBookmark());
  }
  void UndoPosted() noexcept override {
    // Deletes posted rows newest first; a row that cannot be reached or deleted is skipped so the
    // rest still go, and the list is emptied afterwards.
    for (auto it = posted_.rbegin(); it != posted_.rend(); ++it) {
      try {
        table_->GotoBookmark(*it);
        table_->Delete();
      } catch (...) {
      }
    }
    posted_.clear();
  }
  void Cancel() noexcept override {
    try {
      table_->Cancel();
    } catch (...) {
    }
  }

 private:
  std::unique_ptr<TQuandraTable> table_;
  std::vector<classlib::TBookmark> posted_;
};

class TQuandraLocalSQLDMLServices final : public TQuandraSQLDMLServices {
 public:
  std::unique_ptr<TQuandraSQLInsertTarget> OpenInsertTarget(const TQuandraSQLTableContext& context,
                                                           const std::string& name) override {
    auto table = std::make_unique<TQuandraTable>();
    table->SetDatabaseName(context.DatabaseName);
    table->SetSessionName(context.SessionName);
    if (context.InMemory) table->SetInMemory(true);
    table->SetTableName(name);
    // Opening a missing in-memory table would create it.
    if (!table->Exists()) QuandraRaiseFmt(11505, QuandraMsg::SDMLTableMissing, {name});
    table->Open();
    return std::make_unique<TTableInsertTarget>(std::move(table));
  }
};

}  // namespace

void QuandraRegisterSQLDMLServices() {
  static TQuandraLocalSQLDMLServices services;
  SetQuandraSQLDMLServices(&services);
}
