/*
 * Opens a file only after checking that it is a regular file within a size limit, then reads it
 * whole in chunks under the same limit. Each refusal becomes an EProgramFileError with a
 * one-sentence message. TProgramFile owns the descriptor; a move hands it over and leaves the
 * source at -1, so exactly one object closes it.
 */
#include "catalogue/formats/ProgramFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>

std::string ProgramFileMessage(const std::filesystem::path& file, const std::string& reason) {
  std::string text = "The file \"" + file.string() + "\" cannot be read: " + reason;
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text + ".";
}

namespace {

[[noreturn]] void Refuse(const std::filesystem::path& file, const std::string& reason) {
  throw EProgramFileError(ProgramFileMessage(file, reason));
}

std::string SizeText(uintmax_t bytes) {
  // Whole megabytes or kilobytes are named as such: 1u << 30 reads "1024 MB", 2048 reads "2 KB"
  // and 1536 reads "1536 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

TProgramFile TProgramFile::Open(const std::filesystem::path& file, uintmax_t maxBytes) {
  TProgramFile opened;
  // Without O_NONBLOCK opening a pipe waits for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    // Only no entry at all is a missing file; a link to nothing is damage.
    if (error == ENOENT && ::lstat(file.c_str(), &st) != 0 && errno == ENOENT) return opened;
    // Open failed with ENOENT, yet lstat found the name, so the entry is a symbolic link whose
    // target is missing.
    if (error == ENOENT) Refuse(file, "it is a link to nothing");
    Refuse(file, std::strerror(error));
  }
  // The descriptor goes into opened before the checks, so its destructor closes it when a Refuse
  // below throws.
  opened.fd_ = fd;
  opened.path_ = file;
  opened.maxBytes_ = maxBytes;
  struct stat st {};
  if (::fstat(fd, &st) != 0) Refuse(file, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) Refuse(file, S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
  if (st.st_size < 0 || static_cast<uintmax_t>(st.st_size) > maxBytes)
    Refuse(file, "it is larger than " + SizeText(maxBytes));
  // Reads of a regular file never block; the flag goes so reads behave plainly.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  opened.size_ = static_cast<uintmax_t>(st.st_size);
  return opened;
}

TProgramFile::TProgramFile(TProgramFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      maxBytes_(other.maxBytes_),
      path_(std::move(other.path_)) {}

TProgramFile& TProgramFile::operator=(TProgramFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    maxBytes_ = other.maxBytes_;
    path_ = std::move(other.path_);
  }
  return *this;
}

TProgramFile::~TProgramFile() {
  if (fd_ >= 0) ::close(fd_);
}

// After this call the destructor no longer closes the descriptor.
int TProgramFile::Release() { return std::exchange(fd_, -1); }

std::string TProgramFile::ReadAll(uintmax_t limit) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(std::min(size_, limit)));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      Refuse(path_, std::strerror(errno));
    }
    if (got == 0) break;
    // The limit is checked before each append, so the string never holds more than limit bytes.
    // Reads interrupted by a signal are retried above.
    if (bytes.size() + static_cast<size_t>(got) > limit) Refuse(path_, "it is larger than " + SizeText(limit));
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

std::optional<std::string> ReadProgramFile(const std::filesystem::path& file, uintmax_t maxBytes) {
  TProgramFile opened = TProgramFile::Open(file, maxBytes);
  // Only a name with no entry gives nothing; every other failure raises.
  if (!opened.IsOpen()) return std::nullopt;
  return opened.ReadAll();
}
