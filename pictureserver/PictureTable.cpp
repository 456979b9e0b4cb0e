#include "pictureserver/PictureTable.h"

#include <string>

#include "classlib/DB.h"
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
    for (const TPictureColumn& column : kPictureTableColumns)
      table_.FieldDefs().Add(std::string(column.Name), FieldTypeOf(column.Kind), column.Size, false);
    table_.CreateTable();
    try {
      table_.Open();
    } catch (...) {
      DropTable();
      throw;
    }
  }

  ~TPictureTableSource() override { DropTable(); }

  void LoadFromFile(const std::filesystem::path& path) override {
    table_.Close();
    try {
      table_.LoadFromFile(path.string());
    } catch (...) {
      // A failed load keeps the previous table; leave it readable.
      try {
        table_.Open();
      } catch (...) {
      }
      throw;
    }
    table_.Open();
  }

  int Count() override { return table_.RecordCount(); }

  TPicture Get(int index) override {
    table_.SetRecNo(index + 1);
    TPicture picture;
    picture.ImageType = table_.FieldByName(kImageTypeField).AsString();
    picture.ImageData = table_.FieldByName(kImageDataField).AsString();
    return picture;
  }

 private:
  // "MEMORY" lives as long as the process: leave no table behind for the next source.
  void DropTable() noexcept {
    try {
      table_.Close();
      table_.DeleteTable();
    } catch (...) {
    }
  }

  TQuandraTable table_;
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
