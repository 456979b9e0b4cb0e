// The program settings kept in "settings.set" in the program folder: a tagged
// value stream of the format version, the database opened last, the search
// display columns and two blocks of values kept for other versions.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "catalogue/config/FileProtection.h"

class TSettingsRecord {
 public:
  static constexpr const char* kFileName = "settings.set";
  static constexpr const char* kVersion = "1.57";
  static constexpr int kDisplayColumnCount = 50;
  static constexpr int kStoredCount = 500;

  // Loads the settings file of the program folder, or takes the defaults when
  // it is missing, damaged or of another version. A file the user protected
  // (see FileAccess) is never written: one that cannot be read gives the
  // defaults, a read-only one is read as usual.
  explicit TSettingsRecord(std::filesystem::path programFolder);

  // Reads the file; returns whether it succeeded. On failure nothing held changes.
  bool Load();
  void SetDefaults();
  // Writes the file anew (atomically). The database written is the one open
  // now, given by the caller, not LastDatabase. A failure raises. Does
  // nothing when the file was protected at start.
  void Save(const std::string& currentDatabase);

  // The settings file as found at start; the program tells the user when it
  // was protected.
  const TFileAccess& FileAccess() const { return access_; }
  bool Protected() const {
    return access_.Protection == TFileProtection::Unreadable || access_.Protection == TFileProtection::ReadOnly;
  }

  std::filesystem::path FilePath() const { return programFolder_ / kFileName; }

  std::string LastDatabase;
  std::array<int32_t, kDisplayColumnCount> DisplayColumns{};
  // Kept and written back unchanged.
  std::array<std::string, kStoredCount> Strings;
  std::array<int32_t, kStoredCount> Integers{};

 private:
  std::filesystem::path programFolder_;
  TFileAccess access_;
};
