// The export file ("<file code>.hwf" in "Data/Database/HOARD" under the
// program folder): the whole database as one tagged value stream for the
// web service: the template's field layout and choice trees, the database's
// descriptive values and banners, then every record with its fields, grids,
// texts, picture references, checklist and note. Strings are UTF-8.
//
// The export walks the records through a cursor of its own and reads each
// record's pictures through a picture table of its own, so the main
// window's record, position and pictures are never touched.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/config/TemplateState.h"

class TRecordModel;
class TQuandraTable;

inline constexpr const char* kExportExtension = ".hwf";
inline constexpr const char* kExportDateFormat = "YYYY/MM/DD";
// Picture slots and checklist entries of every record item.
inline constexpr int kExportPictureSlots = 6;
inline constexpr int kExportChecklistItems = 100;
// Choice trees written: those of fields 1 to 10.
inline constexpr int kExportChoiceTrees = 10;

// The titles of a record's first pictures, read from its picture table file
// into a picture table of the reader's own (never the main window's).
class TExportPictureReader {
 public:
  TExportPictureReader();
  ~TExportPictureReader();
  TExportPictureReader(const TExportPictureReader&) = delete;
  TExportPictureReader& operator=(const TExportPictureReader&) = delete;

  // The titles of the file's first `most` rows; none when the file does not
  // exist. A damaged file raises.
  std::vector<std::string> Titles(const std::filesystem::path& file, int most);

 private:
  std::unique_ptr<TQuandraTable> table_;
};

struct TExportSource {
  const TTemplateState* Template = nullptr;
  // The template file's name, such as "Blank.tab".
  std::string TemplateName;
  TRecordModel* Records = nullptr;
  // The open database's name; it titles a database without a title.
  std::string DatabaseName;
};

// Writes the export file of the open database and returns its path. The
// window's record is saved first (the export sees what the window shows).
// The folder is created when missing. The file is written whole and
// atomically: on any failure the error passes on and no new file is in
// place (an older one stays as it was). An empty title becomes the
// database name, in the database's values too.
std::filesystem::path WebConvert(const std::filesystem::path& programFolder, const TExportSource& source);

// The export file's path for a file code.
std::filesystem::path ExportFilePath(const std::filesystem::path& programFolder, const std::string& fileCode);
