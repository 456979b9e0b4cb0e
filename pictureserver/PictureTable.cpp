#include "pictureserver/PictureTable.h"

#include <string>

#include "classlib/DBFields.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraSettings.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/dataset/QuandraTableFileRows.h"

namespace imagora {
namespace {

class TPictureTableSource : public IPictureSource {
 public:
  TPictureTableSource() {
    QuandraStartEngine();
    table_.SetDatabaseName("MEMORY");
    table_.SetTableName(std::string(kPictureTableName));
    table_.SetMemoryTableAllocBy(1000);
  }

  ~TPictureTableSource() override { DropTable(); }

  // A plain picture file is read a row at a time: only the picture asked
  // for is read from it. Other files are loaded whole, as before.
  void LoadFromFile(const std::filesystem::path& path) override {
    auto rows = std::make_unique<TQuandraTableFileRows>();
    if (rows->Open(path.string()) && FindPictureColumns(*rows)) {
      rows_ = std::move(rows);
      return;
    }
    LoadTable(path);
    rows_.reset();
  }

  int Count() override {
    if (rows_) return rows_->RowCount();
    OpenTable();
    return table_.RecordCount();
  }

  TPicture Get(int index) override {
    if (rows_) return {rows_->Text(index, typeNo_), rows_->Blob(index, dataNo_)};
    OpenTable();
    table_.SetRecNo(index + 1);
    TPicture picture;
    picture.ImageType = table_.FieldByName(kImageTypeField).AsString();
    picture.ImageData = table_.FieldByName(kImageDataField).AsString();
    return picture;
  }

 private:
  // A file of the picture table's own form (its columns, in order, with
  // their types and sizes) opens as a table as any such file does; any other
  // form takes the whole load, which answers for it as before.
  bool FindPictureColumns(const TQuandraTableFileRows& rows) {
    if (rows.FieldCount() != static_cast<int32_t>(kPictureTableColumns.size())) return false;
    for (int32_t i = 0; i < rows.FieldCount(); ++i) {
      const TPictureColumn& column = kPictureTableColumns[static_cast<size_t>(i)];
      const int32_t size = rows.FieldSize(i);
      if (rows.FieldName(i) != column.Name || !rows.FieldHasType(i, PictureColumnFieldType(column.Kind)) ||
          (column.Kind == TPictureColumnKind::String ? size != column.Size : size < 0))
        return false;
    }
    typeNo_ = rows.FieldIndex(kImageTypeField);
    dataNo_ = rows.FieldIndex(kImageDataField);
    return typeNo_ >= 0 && dataNo_ >= 0;
  }

  void LoadTable(const std::filesystem::path& path) {
    table_.Close();
    try {
      // A table that does not exist yet comes from the file alone.
      table_.LoadFromFile(path.string());
    } catch (...) {
      // A failed load keeps the previous table; leave it readable (the empty
      // one before the first load is made when it is read).
      try {
        if (exists_) table_.Open();
      } catch (...) {
      }
      throw;
    }
    exists_ = true;
    table_.Open();
  }

  // The empty picture table is made only when it is read before any load:
  // the server loads first, and making it cost as much as the load.
  void OpenTable() {
    if (table_.Active()) return;
    if (!exists_) {
      table_.FieldDefs().Clear();
      for (const TPictureColumn& column : kPictureTableColumns)
        table_.FieldDefs().Add(std::string(column.Name), PictureColumnFieldType(column.Kind), column.Size, false);
      table_.CreateTable();
      exists_ = true;
    }
    table_.Open();
  }

  // "MEMORY" lives as long as the process: leave no table behind for the next source.
  void DropTable() noexcept {
    if (!exists_) return;
    try {
      table_.Close();
      table_.DeleteTable();
    } catch (...) {
    }
  }

  TQuandraTable table_;
  bool exists_ = false;  // the table is in "MEMORY"
  // The rows of the last file read a row at a time (none: the table serves).
  std::unique_ptr<TQuandraTableFileRows> rows_;
  int32_t typeNo_ = -1;
  int32_t dataNo_ = -1;
};

}  // namespace

void StartPictureServerEngine() {
  QuandraStartEngine();
  SetQuandraStreamVersions(TQuandraStreamVersions::PictureServer);
  // Picture files come from outside this program: a few bytes of header must
  // not make it reserve gigabytes of empty row slots.
  SetQuandraLoadLimits(kPictureFileLimits);
}

std::unique_ptr<IPictureSource> CreatePictureTableSource() { return std::make_unique<TPictureTableSource>(); }

}  // namespace imagora
