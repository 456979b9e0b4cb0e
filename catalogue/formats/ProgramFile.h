// Reading the files the program keeps in its folders, which anything with
// access to a folder may have replaced: only a regular file is read, it is
// opened without blocking (a pipe or a device by that name must never stall
// the window), and never more than a limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/formats/FormatError.h"

// A file that is there but cannot be read as one of ours; the message names
// the file and says why.
class EProgramFileError : public ECatalogueFormatError {
 public:
  using ECatalogueFormatError::ECatalogueFormatError;
};

// "The file "<file>" cannot be read: <reason>."
std::string ProgramFileMessage(const std::filesystem::path& file, const std::string& reason);

// An open read-only descriptor of a checked file; closed with the object.
class TProgramFile {
 public:
  // Nothing of that name (no entry at all): not open. A dangling link, a
  // folder, pipe or device, a file that cannot be opened or one larger than
  // maxBytes raises EProgramFileError.
  static TProgramFile Open(const std::filesystem::path& file, uintmax_t maxBytes);

  TProgramFile() = default;
  TProgramFile(TProgramFile&& other) noexcept;
  TProgramFile& operator=(TProgramFile&& other) noexcept;
  ~TProgramFile();

  bool IsOpen() const { return fd_ >= 0; }
  uintmax_t Size() const { return size_; }
  // The descriptor passes to the caller, who closes it.
  int Release();
  // The whole file; raises EProgramFileError on a read error or when it has
  // grown past the limit since it was opened.
  std::string ReadAll() { return ReadAll(maxBytes_); }
  // The same with a limit of its own (the size told at opening may be 0 for
  // files whose size the system does not know).
  std::string ReadAll(uintmax_t limit);

 private:
  int fd_ = -1;
  uintmax_t size_ = 0;
  uintmax_t maxBytes_ = 0;
  std::filesystem::path path_;
};

// The whole file, or nothing when it does not exist; raises as TProgramFile.
std::optional<std::string> ReadProgramFile(const std::filesystem::path& file, uintmax_t maxBytes);
