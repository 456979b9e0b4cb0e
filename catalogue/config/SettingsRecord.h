// The program settings kept in "settings.set" in the program folder: a tagged
// value stream of the format version, the database opened last, the search
// display columns and two blocks of values kept for other versions.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

class TSettingsRecord {
 public:
  static constexpr const char* kFileName = "settings.set";
  static constexpr const char* kVersion = "1.57";
  static constexpr int kDisplayColumnCount = 50;
  static constexpr int kStoredCount = 500;

  // Loads the settings file of the program folder, or takes the defaults when
  // it is missing, damaged or of another version.
  explicit TSettingsRecord(std::filesystem::path programFolder);

  // Reads the file; returns whether it succeeded. On failure nothing held changes.
  bool Load();
  void SetDefaults();
  // Writes the file anew (atomically). The database written is the one open
  // now, given by the caller, not LastDatabase. A failure raises.
  void Save(const std::string& currentDatabase);

  std::filesystem::path FilePath() const { return programFolder_ / kFileName; }

  std::string LastDatabase;
  std::array<int32_t, kDisplayColumnCount> DisplayColumns{};
  // Kept and written back unchanged.
  std::array<std::string, kStoredCount> Strings;
  std::array<int32_t, kStoredCount> Integers{};

 private:
  std::filesystem::path programFolder_;
};
