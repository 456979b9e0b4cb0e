// Reads other records' pictures through a picture table of its own, so the
// main window's table (and the shown record's unsaved pictures) is never
// touched. The last record read stays loaded for its further slots.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/pictures/PictureTable.h"

class TRecordPictures {
 public:
  explicit TRecordPictures(std::filesystem::path databaseFolder);
  ~TRecordPictures();

  // Picture `number` (from 1) of the record; nothing when the record has no
  // picture file, fewer pictures, or a file that cannot be read.
  std::optional<TPictureRow> Picture(const std::string& recordID, int number);
  // The record's picture count (0 when it has none or its file is damaged).
  int Count(const std::string& recordID);

 private:
  bool Load(const std::string& recordID);

  std::filesystem::path folder_;
  std::unique_ptr<TPictureTable> table_;
  std::string loaded_;
  bool valid_ = false;
};
