// Writes a picture file ("<record ID>.img") as the catalogue writes it, for
// imagora_bench.sh to run the real Imagora over.
// Usage: bench_picture_file_writer OUTPUT TYPE:FILE [TYPE:FILE ...]
//   TYPE is the stored image type (".jpg", ".gif", ...), FILE the bytes.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "classlib/DBFields.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraTableStream.h"
#include "pictureserver/PictureTable.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT TYPE:FILE [TYPE:FILE ...]\n", argv[0]);
    return 2;
  }
  try {
    using namespace classlib;
    // The engine is started and the stream versions are set before any table is made.
    QuandraStartEngine();
    SetQuandraTableStreamVersions(kQuandraCatalogueTableStreams);
    TQuandraTable t;
    t.SetDatabaseName("MEMORY");
    t.SetTableName(std::string(imagora::kPictureTableName));
    t.SetMemoryTableAllocBy(1000);
    // String and Boolean columns map to their own types, and every other kind becomes a blob.
    for (const auto& column : imagora::kPictureTableColumns) {
      TFieldType type = column.Kind == imagora::TPictureColumnKind::String    ? ftString
                        : column.Kind == imagora::TPictureColumnKind::Boolean ? ftBoolean
                                                                                : ftBlob;
      t.FieldDefs().Add(std::string(column.Name), type, column.Size);
    }
    t.CreateTable();
    t.Open();
    // Each TYPE:FILE argument becomes one record. Titles count from 1, so the first such argument
    // is "picture 1".
    for (int i = 2; i < argc; ++i) {
      std::string arg = argv[i];
      // The split is at the first colon, so the type is everything before it and the path
      // everything after, including any later colons.
      size_t colon = arg.find(':');
      if (colon == std::string::npos) {
        std::fprintf(stderr, "not TYPE:FILE: %s\n", argv[i]);
        return 2;
      }
      std::ifstream in(arg.substr(colon + 1), std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", arg.c_str() + colon + 1);
        return 1;
      }
      // The whole file is read and stored byte for byte in the blob column.
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      t.Append();
      t.FieldByName("imagetitle").SetAsString("picture " + std::to_string(i - 1));
      t.FieldByName("imagetype").SetAsString(arg.substr(0, colon));
      t.FieldByName("autosize").SetAsBoolean(true);
      t.FieldByName("imagedata").SetAsString(bytes);
      t.Post();
    }
    t.Close();
    // The table is saved after it is closed, then its in-memory data is deleted. Bad arguments
    // return 2, and unreadable files or exceptions return 1.
    t.SaveToFile(argv[1]);
    t.DeleteTable();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
