/*
 * Saves and loads the state a database keeps beside its records, and makes the random
 * ten-character file code. SaveStateFile writes the fields in a fixed order and LoadStateFile
 * reads them in that same order, so the two must change together. The two dates come last, so
 * files without them still load. Random bytes come through a TRandomBytes function; the system one
 * fills the buffer from getrandom.
 */
#include "catalogue/records/DatabaseState.h"

#include <sys/random.h>

#include <cerrno>
#include <optional>

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/formats/TaggedStream.h"
#include "classlib/FileUtils.h"
#include "classlib/SysUtils.h"

namespace {

constexpr std::string_view kCodeCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// A state file is small; a larger one is not ours.
constexpr uintmax_t kMaxStateFileSize = 16u << 20;

// Writes a count followed by that many strings; ReadLines reads this layout back.
void WriteLines(TTaggedWriter& w, const std::vector<std::string>& lines) {
  w.WriteInteger(static_cast<int64_t>(lines.size()));
  for (const auto& line : lines) w.WriteString(line);
}

std::vector<std::string> ReadLines(TTaggedReader& r) {
  const int32_t count = r.ReadInteger();
  if (count < 0) throw ECatalogueFormatError("Negative line count");
  std::vector<std::string> lines;
  // Every string takes at least its tag byte, so a damaged count runs out of
  // bytes before it can grow the list much.
  for (int32_t i = 0; i < count; ++i) lines.push_back(r.ReadString());
  return lines;
}

}  // namespace

TRandomBytes SystemRandomBytes() {
  return [](uint8_t* data, size_t size) {
    size_t done = 0;
    // getrandom may return fewer bytes than asked, so the loop continues from where the last call
    // stopped. A call interrupted by a signal is retried, and any other failure raises.
    while (done < size) {
      const ssize_t got = getrandom(data + done, size - done, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw classlib::Exception("The system's random source failed");
      }
      done += static_cast<size_t>(got);
    }
  };
}

std::filesystem::path StateFilePath(const std::filesystem::path& folder, const std::string& tableName) {
  // For example, tableName "records" gives folder/records.nex.
  return folder / (tableName + ".nex");
}

std::string ComputeFileID(const TRandomBytes& random) {
  std::string code;
  while (code.size() < 10) {
    uint8_t bytes[16];
    random(bytes, sizeof bytes);
    for (uint8_t b : bytes) {
      // 252 = 7 * 36: bytes above it would favour the first characters.
      if (b < 252 && code.size() < 10) code.push_back(kCodeCharacters[b % 36]);
    }
  }
  return code;
}

void SaveStateFile(const std::filesystem::path& file, TDatabaseState& state, const TRandomBytes& random) {
  // state is taken by reference, so a newly made code is kept by the caller and written to the
  // file.
  if (state.FileCode.empty()) state.FileCode = ComputeFileID(random);
  std::string bytes;
  TTaggedWriter w(bytes);
  w.WriteString(state.LastRecordID);
  w.WriteString(state.FileCode);
  w.WriteString(state.Title);
  w.WriteString(state.Author);
  w.WriteString(state.Type);
  w.WriteString(state.Description);
  WriteLines(w, state.TopBanner);
  WriteLines(w, state.BottomBanner);
  WriteLines(w, state.ThirdList);
  w.WriteBoolean(state.Agree);
  // Trailing, so that files without them still read.
  w.WriteString(state.DateCreated);
  w.WriteString(state.DateUpdated);
  classlib::SaveFileAtomically(file, bytes);
}

bool LoadStateFile(const std::filesystem::path& file, TDatabaseState& state, const TRandomBytes& random,
                   std::string* damage) {
  // What the file does not reach takes the values of a damaged file; the
  // title and type keep what they held.
  TDatabaseState loaded = state;
  // These fields start cleared, so whatever a damaged file does not reach keeps the cleared value.
  // Title, Type, the dates and FileCode keep state's values until they are read.
  loaded.TopBanner.clear();
  loaded.BottomBanner.clear();
  loaded.ThirdList.clear();
  loaded.Agree = false;
  loaded.LastRecordID.clear();
  loaded.Author.clear();
  loaded.Description.clear();
  bool codeRead = false;
  try {
    std::optional<std::string> bytes = ReadProgramFile(file, kMaxStateFileSize);
    // A missing file changes only LastRecordID and FileCode in state itself; every other field
    // stays as the caller had it.
    if (!bytes) {
      state.LastRecordID.clear();
      state.FileCode = ComputeFileID(random);
      return false;
    }
    TTaggedReader r(*bytes);
    try {
      loaded.LastRecordID = r.ReadString();
      loaded.FileCode = r.ReadString();
      // Once the code has been read, it is kept even if later fields turn out to be damaged.
      codeRead = true;
      loaded.Title = r.ReadString();
      loaded.Author = r.ReadString();
      loaded.Type = r.ReadString();
      loaded.Description = r.ReadString();
      loaded.TopBanner = ReadLines(r);
      loaded.BottomBanner = ReadLines(r);
      loaded.ThirdList = ReadLines(r);
      // Running out of bytes here is turned into a format error with its own reason, instead of
      // whatever ReadBoolean would raise.
      if (r.AtEnd()) throw ECatalogueFormatError("it ends before the agree flag");
      loaded.Agree = r.ReadBoolean();
      // Trailing, absent in older files.
      if (!r.AtEnd()) {
        loaded.DateCreated = r.ReadString();
        loaded.DateUpdated = r.ReadString();
      }
    } catch (const ECatalogueFormatError& e) {
      // The format error is wrapped as a program file error, so the outer handler treats it like
      // an unreadable or non-regular file.
      throw EProgramFileError(ProgramFileMessage(file, std::string("it is damaged (") + e.what() + ")"));
    }
    state = std::move(loaded);
    return true;
  } catch (const EProgramFileError& e) {
    if (damage) *damage = e.what();
  }
  // The values read before the damage are kept; only a file code that was never reached is made
  // anew.
  if (!codeRead) loaded.FileCode = ComputeFileID(random);
  state = std::move(loaded);
  return false;
}
