#include "pictureserver/PictureTable.h"

#include <string>

#include "classlib/DBFields.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraTableStream.h"

namespace imagora {
namespace {

classlib::TFieldType FieldTypeOf(TPictureColumnKind kind) {
  switch (kind) {
    case TPictureColumnKind::String: return classlib::ftString;
    case TPictureColumnKind::Boolean: return classlib::ftBoolean;
    case TPictureColumnKind::Blob: return classlib::ftBlob;
  }
  return classlib::ftString;
}

class TPictureTableSource : public IPictureSource {
 public:
  TPictureTableSource() {
    QuandraStartEngine();
    table_.SetDatabaseName("MEMORY");
    table_.SetTableName(std::string(kPictureTableName));
    table_.SetMemoryTableAllocBy(1000);
  }

  ~TPictureTableSource() override { DropTable(); }

  void LoadFromFile(const std::filesystem::path& path) override {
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

  int Count() override {
    OpenTable();
    return table_.RecordCount();
  }

  TPicture Get(int index) override {
    OpenTable();
    table_.SetRecNo(index + 1);
    TPicture picture;
    picture.ImageType = table_.FieldByName(kImageTypeField).AsString();
    picture.ImageData = table_.FieldByName(kImageDataField).AsString();
    return picture;
  }

 private:
  // The empty picture table is made only when it is read before any load:
  // the server loads first, and making it cost as much as the load.
  void OpenTable() {
    if (table_.Active()) return;
    if (!exists_) {
      table_.FieldDefs().Clear();
      for (const TPictureColumn& column : kPictureTableColumns)
        table_.FieldDefs().Add(std::string(column.Name), FieldTypeOf(column.Kind), column.Size, false);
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
};

}  // namespace

void StartPictureServerEngine() {
  QuandraStartEngine();
  SetQuandraTableStreamVersions(kQuandraPictureServerTableStreams);
  // Picture files come from outside this program: a few bytes of header must
  // not make it reserve gigabytes of empty row slots.
  SetQuandraTableStreamSlotLimit(kPictureTableSlotLimit);
  SetQuandraTableStreamRecordLimit(kPictureTableRecordLimit);
  SetQuandraDecompressLimit(kPictureDecompressLimit);
}

std::unique_ptr<IPictureSource> CreatePictureTableSource() { return std::make_unique<TPictureTableSource>(); }

}  // namespace imagora
