#include "catalogue/config/SettingsRecord.h"

#include <fstream>
#include <iterator>

#include "catalogue/formats/TaggedStream.h"
#include "classlib/FileUtils.h"

TSettingsRecord::TSettingsRecord(std::filesystem::path programFolder) : programFolder_(std::move(programFolder)) {
  access_ = CheckFileAccess(FilePath());
  // A missing file fails the load as a damaged one does.
  if (access_.Protection == TFileProtection::Unreadable || !Load()) SetDefaults();
}

void TSettingsRecord::SetDefaults() {
  LastDatabase.clear();
  // Column 1 off, columns 2 to 27 show fields 1 to 26, the rest unused.
  for (int i = 0; i < kDisplayColumnCount; ++i) DisplayColumns[i] = i <= 26 ? i : -1;
  Strings.fill(std::string());
  Integers.fill(-1);
}

bool TSettingsRecord::Load() {
  std::string bytes;
  // Only a regular file is read: a folder, a pipe or a device by that name
  // counts as damaged. A read error (the stream library throws one from its
  // buffer) fails the load too, never the caller.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FilePath(), ec)) return false;
  try {
    std::ifstream in(FilePath(), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
  } catch (const std::exception&) {
    return false;
  }
  // Read into a copy so that a damaged file leaves the values held untouched.
  TSettingsRecord loaded = *this;
  try {
    TTaggedReader reader(bytes);
    if (reader.ReadString() != kVersion) return false;
    loaded.LastDatabase = reader.ReadString();
    for (auto& v : loaded.DisplayColumns) v = reader.ReadInteger();
    for (auto& v : loaded.Strings) v = reader.ReadString();
    for (auto& v : loaded.Integers) v = reader.ReadInteger();
  } catch (const ECatalogueFormatError&) {
    return false;
  }
  *this = std::move(loaded);
  return true;
}

void TSettingsRecord::Save(const std::string& currentDatabase) {
  // The user protected the file: left as it is (they were told at start).
  if (Protected()) return;
  std::string bytes;
  TTaggedWriter writer(bytes);
  writer.WriteString(kVersion);
  writer.WriteString(currentDatabase);
  for (int32_t v : DisplayColumns) writer.WriteInteger(v);
  for (const auto& v : Strings) writer.WriteString(v);
  for (int32_t v : Integers) writer.WriteInteger(v);
  classlib::SaveFileAtomically(FilePath(), bytes);
}
