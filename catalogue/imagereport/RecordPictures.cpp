/*
 * Reads one record's picture file into a private table on demand and answers picture counts and
 * numbered pictures from it. Count and Picture both go through Load.
 */
#include "catalogue/imagereport/RecordPictures.h"

#include "classlib/SysUtils.h"

TRecordPictures::TRecordPictures(std::filesystem::path databaseFolder)
    : folder_(std::move(databaseFolder)), table_(std::make_unique<TPictureTable>(UniquePictureTableName())) {}

TRecordPictures::~TRecordPictures() = default;

bool TRecordPictures::Load(const std::string& recordID) {
  // Only a successful read is reused, so Count followed by Picture for one record reads the file
  // once. A failed ID is read again on every call.
  if (valid_ && loaded_ == recordID) return true;
  loaded_ = recordID;
  valid_ = false;
  if (recordID.empty()) return false;
  try {
    table_->LoadFromFile(ImageFilePath(folder_, recordID));
    valid_ = true;
  } catch (const classlib::Exception&) {
    // A damaged file shows no pictures; the report goes on.
    table_->Clear();
  }
  return valid_;
}

int TRecordPictures::Count(const std::string& recordID) { return Load(recordID) ? table_->Count() : 0; }

std::optional<TPictureRow> TRecordPictures::Picture(const std::string& recordID, int number) {
  if (number < 1 || number > Count(recordID)) return std::nullopt;
  return table_->Row(number - 1);
}
