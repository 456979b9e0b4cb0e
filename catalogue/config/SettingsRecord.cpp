#include "catalogue/config/SettingsRecord.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "catalogue/config/FolderLock.h"
#include "catalogue/formats/ProgramFile.h"
#include "catalogue/formats/TaggedStream.h"
#include "classlib/FileUtils.h"

namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file's values, or nothing when there is no file. One that cannot be
// read as settings of this version raises EProgramFileError naming it.
std::optional<TSettingsValues> ReadSettingsFile(const fs::path& file) {
  std::optional<std::string> bytes = ReadProgramFile(file, TSettingsRecord::kMaxFileBytes);
  if (!bytes) return std::nullopt;
  TSettingsValues read;
  try {
    TTaggedReader reader(*bytes);
    if (reader.ReadString() != TSettingsRecord::kVersion)
      throw EProgramFileError(ProgramFileMessage(file, std::string("it is not of version ") + TSettingsRecord::kVersion));
    read.LastDatabase = reader.ReadString();
    for (auto& v : read.DisplayColumns) v = reader.ReadInteger();
    for (auto& v : read.Strings) v = reader.ReadString();
    for (auto& v : read.Integers) v = reader.ReadInteger();
  } catch (const EProgramFileError&) {
    throw;
  } catch (const ECatalogueFormatError& e) {
    throw EProgramFileError(ProgramFileMessage(file, std::string("it is damaged (") + e.what() + ")"));
  }
  return read;
}

// Renames the file to "<name>.damaged", or that with a number when taken.
void KeepAside(const fs::path& file) {
  for (int n = 0; n < 1000; ++n) {
    fs::path aside = file;
    aside += n == 0 ? std::string(".damaged") : ".damaged." + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EEXIST)
      throw classlib::EFileSaveError("Cannot keep \"" + file.string() + "\" aside: " + std::strerror(errno));
  }
  throw classlib::EFileSaveError("Cannot keep \"" + file.string() + "\" aside: every name is taken");
}

}  // namespace

TSettingsRecord::TSettingsRecord(std::filesystem::path programFolder) : programFolder_(std::move(programFolder)) {
  access_ = CheckFileAccess(FilePath());
  // Only a file's mode is the user's protection; a path that cannot be
  // reached is for the loader to report.
  if (Protected() && !IsRegularFile(FilePath())) access_ = {};
  // A missing file fails the load as a damaged one does.
  if (access_.Protection == TFileProtection::Unreadable || !Load()) SetDefaults();
  saved_ = *this;
}

void TSettingsRecord::SetDefaults() {
  LastDatabase.clear();
  // Column 1 off, columns 2 to 27 show fields 1 to 26, the rest unused.
  for (int i = 0; i < kDisplayColumnCount; ++i) DisplayColumns[i] = i <= 26 ? i : -1;
  Strings.fill(std::string());
  Integers.fill(-1);
}

bool TSettingsRecord::Load() {
  damage_.clear();
  try {
    std::optional<TSettingsValues> read = ReadSettingsFile(FilePath());
    if (!read) return false;
    static_cast<TSettingsValues&>(*this) = std::move(*read);
    saved_ = *this;
    return true;
  } catch (const EProgramFileError& e) {
    damage_ = e.what() + std::string(SettingsMsg::kDefaultsTaken);
    if (IsRegularFile(FilePath())) damage_ += SettingsMsg::kKeptAside;
  }
  return false;
}

void TSettingsRecord::Save(const std::string& currentDatabase) {
  // The user protected the file: left as it is (they were told at start).
  if (Protected()) return;
  TSettingsValues mine = *this;
  mine.LastDatabase = currentDatabase;
  TSettingsValues toWrite = mine;
  TFolderLock lock(programFolder_);
  // Another program over this folder may have written its changes since.
  try {
    if (std::optional<TSettingsValues> onDisk = ReadSettingsFile(FilePath())) {
      toWrite = std::move(*onDisk);
      if (mine.LastDatabase != saved_.LastDatabase) toWrite.LastDatabase = mine.LastDatabase;
      TakeChanges(toWrite.DisplayColumns, saved_.DisplayColumns, mine.DisplayColumns);
      TakeChanges(toWrite.Strings, saved_.Strings, mine.Strings);
      TakeChanges(toWrite.Integers, saved_.Integers, mine.Integers);
    }
  } catch (const EProgramFileError&) {
    // A file that cannot be read as settings is never written over. Anything
    // else by that name (a folder, a path that cannot be reached) fails the
    // save below.
    if (IsRegularFile(FilePath())) KeepAside(FilePath());
  }
  std::string bytes;
  TTaggedWriter writer(bytes);
  writer.WriteString(kVersion);
  writer.WriteString(toWrite.LastDatabase);
  for (int32_t v : toWrite.DisplayColumns) writer.WriteInteger(v);
  for (const auto& v : toWrite.Strings) writer.WriteString(v);
  for (int32_t v : toWrite.Integers) writer.WriteInteger(v);
  classlib::SaveFileAtomically(FilePath(), bytes);
  saved_ = mine;
}
