// The values a database keeps beside its records: the last record ID handed
// out, the file code that names it on the web service, and its descriptive
// values. They are stored in the state file, a tagged value stream in the
// database's own folder, so that no database ever reads another's last ID or
// file code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Fills size bytes with chance; raises classlib::Exception when it cannot.
using TRandomBytes = std::function<void(uint8_t* data, size_t size)>;
// The operating system's random source (getrandom).
TRandomBytes SystemRandomBytes();

struct TDatabaseState {
  // Decimal text of the highest record ID handed out; empty when unknown.
  std::string LastRecordID;
  std::string FileCode;
  std::string Title;
  std::string Author;
  std::string Type;
  std::string Description;
  // As the user entered them; trailing in the state file, absent in older ones.
  std::string DateCreated;
  std::string DateUpdated;
  std::vector<std::string> TopBanner;
  std::vector<std::string> BottomBanner;
  std::vector<std::string> ThirdList;
  bool Agree = false;

  bool operator==(const TDatabaseState&) const = default;
};

// The state file of the record table tableName in folder: tableName + ".nex".
std::filesystem::path StateFilePath(const std::filesystem::path& folder, const std::string& tableName);

// 10 characters, each one of "A".."Z", "0".."9" with equal chance.
std::string ComputeFileID(const TRandomBytes& random);

// Writes the state file whole and atomically; an empty file code is first
// replaced by a new one (kept in state). Raises classlib::EFileSaveError.
void SaveStateFile(const std::filesystem::path& file, TDatabaseState& state, const TRandomBytes& random);

// Reads the state file into state. A missing file (no entry of that name)
// clears the last ID and makes a new file code. A damaged one (also one that
// is no regular file or cannot be read) keeps every value read before the
// damage; of the rest the three lists, the agree flag, the last ID, the author
// and the description are cleared, and a file code not reached is made anew;
// the title, type and dates not reached stay. Returns whether the file was
// read whole; for a damaged file damage receives a message naming it.
bool LoadStateFile(const std::filesystem::path& file, TDatabaseState& state, const TRandomBytes& random,
                   std::string* damage = nullptr);
