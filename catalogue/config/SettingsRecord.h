// The program settings kept in "settings.set" in the program folder: a tagged
// value stream of the format version, the database opened last, the search
// display columns and two blocks of values kept for other versions.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "catalogue/config/ConfigMessages.h"
#include "catalogue/config/FileProtection.h"

// The values the file holds.
struct TSettingsValues {
  static constexpr int kDisplayColumnCount = 50;
  static constexpr int kStoredCount = 500;

  std::string LastDatabase;
  std::array<int32_t, kDisplayColumnCount> DisplayColumns{};
  // Kept and written back unchanged.
  std::array<std::string, kStoredCount> Strings;
  std::array<int32_t, kStoredCount> Integers{};

  bool operator==(const TSettingsValues&) const = default;
};

class TSettingsRecord : public TSettingsValues {
 public:
  static constexpr const char* kFileName = "settings.set";
  static constexpr const char* kVersion = "1.57";
  // The file the program writes is below 140 KB (every stored string at 255
  // bytes); anything far larger is not a settings file.
  static constexpr uintmax_t kMaxFileBytes = 1u << 20;

  // Loads the settings file of the program folder, or takes the defaults when
  // it is missing or cannot be used (Damage() then says why). A file the user
  // protected (see FileAccess) is never written: one that cannot be read
  // gives the defaults, a read-only one is read as usual.
  explicit TSettingsRecord(std::filesystem::path programFolder);

  // Reads the file; returns whether it succeeded. On failure nothing held
  // changes, and Damage() names the file and the reason (empty when missing).
  bool Load();
  void SetDefaults();
  // Writes the file (atomically). The database written is the one open now,
  // given by the caller, not LastDatabase. Programs over one folder share the
  // file: it is read again and only the values this program changed since it
  // read or last saved them replace what it holds. A file there that cannot be
  // read as settings is kept aside (renamed), never written over. A failure
  // raises. Does nothing when the user protected the file at start.
  void Save(const std::string& currentDatabase);

  // The settings file as found at start, when the user protected it (the
  // program tells the user); a file that cannot be reached counts as damage.
  const TFileAccess& FileAccess() const { return access_; }
  bool Protected() const {
    return access_.Protection == TFileProtection::Unreadable || access_.Protection == TFileProtection::ReadOnly;
  }
  // Why the file found at the last load could not be used, naming it; empty
  // when it was read or is missing.
  const std::string& Damage() const { return damage_; }

  std::filesystem::path FilePath() const { return programFolder_ / kFileName; }

 private:
  std::filesystem::path programFolder_;
  TFileAccess access_;
  std::string damage_;
  // The values as read or last saved: what this program changed is what
  // differs from them.
  TSettingsValues saved_;
};
