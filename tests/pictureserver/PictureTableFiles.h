// Picture table files written through the engine's table component, as the
// catalogue writes them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "classlib/DBFields.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraTableStream.h"
#include "pictureserver/PictureTable.h"

namespace picturefiles {

// Rows are (imagetype, imagedata); the other columns get a title and autosize.
// compression 1-3 (zlib, bzip2, PPM) at mode compresses the table body.
// The table lives in "MEMORY" for the call: write files before making a
// picture source, which holds "ImageTable" there.
inline void WritePictureTableFile(const std::filesystem::path& file, const std::vector<imagora::TPicture>& rows,
                                  const std::string& tableName = "ImageTable", int32_t allocBy = 1000,
                                  uint8_t compression = 0, uint8_t mode = 0) {
  using namespace classlib;
  QuandraStartEngine();
  TQuandraTable t;
  t.SetDatabaseName("MEMORY");
  t.SetTableName(tableName);
  t.SetMemoryTableAllocBy(allocBy);
  for (const auto& column : imagora::kPictureTableColumns) {
    TFieldType type = column.Kind == imagora::TPictureColumnKind::String    ? ftString
                      : column.Kind == imagora::TPictureColumnKind::Boolean ? ftBoolean
                                                                              : ftBlob;
    t.FieldDefs().Add(std::string(column.Name), type, column.Size);
  }
  t.CreateTable();
  t.Open();
  int n = 0;
  for (const auto& row : rows) {
    t.Append();
    t.FieldByName("imagetitle").SetAsString("picture " + std::to_string(++n));
    if (!row.ImageType.empty()) t.FieldByName("imagetype").SetAsString(row.ImageType);
    t.FieldByName("autosize").SetAsBoolean(true);
    t.FieldByName("imagedata").SetAsString(row.ImageData);
    t.Post();
  }
  t.Close();
  // Written in the catalogue's stream version, whatever this process reads.
  struct Restore {
    TQuandraTableStreamVersions old = QuandraTableStreamVersions();
    ~Restore() { SetQuandraTableStreamVersions(old); }
  } restore;
  SetQuandraTableStreamVersions(kQuandraCatalogueTableStreams);
  t.SaveToFile(file.string(), compression, 0, mode);
  t.DeleteTable();
}

}  // namespace picturefiles
