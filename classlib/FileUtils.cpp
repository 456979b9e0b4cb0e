#include "classlib/FileUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace classlib {
namespace {

constexpr int kRandomPartLength = 6;  // the X's of the mkstemp template

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& p, int err) {
  throw EFileSaveError(what + " \"" + p.string() + "\": " + std::strerror(err));
}

// A temporary file's name is "." + the target's name + "." + the random part.
bool IsTemporaryNameOf(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + kRandomPartLength || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The target's name in a temporary file's name; empty when it is none.
std::string TargetOfTemporaryName(const std::string& name) {
  if (name.size() < 2 + 1 + kRandomPartLength || name.front() != '.') return {};
  const size_t dot = name.size() - kRandomPartLength - 1;
  if (name[dot] != '.') return {};
  std::string target = name.substr(1, dot - 1);
  return IsTemporaryNameOf(name, "." + target + ".") ? target : std::string();
}

// The same file as the open descriptor, not one put in its place since.
bool SameFile(int fd, const std::filesystem::path& p) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(p.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a temporary file that no save holds any more. A save in progress
// holds a lock on its file, so only abandoned files are taken; anything that
// fails here is left for the next save.
void RemoveIfAbandoned(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path))
    ::unlink(path.c_str());
  ::close(fd);
}

// Visits the temporary files in dir whose names match: the files that saves of
// matching targets left behind when they were killed.
template <class Match>
void RemoveAbandoned(const std::filesystem::path& dir, Match&& match) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::filesystem::path path = it->path();
    if (match(path.filename().string())) RemoveIfAbandoned(path);
  }
}

void RemoveStaleTemporaryFiles(const std::filesystem::path& dir, const std::string& prefix) {
  RemoveAbandoned(dir, [&](const std::string& name) { return IsTemporaryNameOf(name, prefix); });
}

// A fresh temporary file beside the target, locked for as long as it is
// open so that no other save takes it for an abandoned one.
int CreateLockedTemporaryFile(const std::filesystem::path& target, std::string& name) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = "." + target.filename().string() + ".";
  RemoveStaleTemporaryFiles(dir, prefix);
  for (int attempt = 0;; ++attempt) {
    name = (dir / (prefix + std::string(kRandomPartLength, 'X'))).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) Fail("Cannot create temporary file for", target, errno);
    // Another save's clean-up may have taken the file between its creation
    // and the lock: then it is gone from the folder and a new one is made.
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 || SameFile(fd, name)) return fd;
    ::close(fd);
    if (attempt == 8) Fail("Cannot create temporary file for", target, EEXIST);
  }
}

}  // namespace

void RemoveStaleTemporaryFiles(const std::filesystem::path& dir,
                               const std::function<bool(std::string_view targetName)>& isOurs) {
  try {
    RemoveAbandoned(dir, [&](const std::string& name) {
      const std::string target = TargetOfTemporaryName(name);
      return !target.empty() && isOurs(target);
    });
  } catch (...) {
  }
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFileSaveError(std::string("Cannot write file: ") + std::strerror(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void SaveFileAtomically(const std::filesystem::path& target, const std::function<void(int fd)>& write) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl;
  const int fd = CreateLockedTemporaryFile(target, tmpl);
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  try {
    ::fchmod(fd, mode);
    write(fd);
    // The data reaches the disk before the rename, so a power cut leaves
    // the old file or the new one, never an empty one.
    if (::fsync(fd) != 0) Fail("Cannot flush", target, errno);
  } catch (...) {
    ::unlink(tmpl.c_str());
    ::close(fd);
    throw;
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    ::close(fd);
    Fail("Cannot replace", target, err);
  }
  // The lock is held until the file has its new name. The data was flushed
  // above, so closing has nothing left to report.
  ::close(fd);
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void SaveFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  SaveFileAtomically(target, [&](int fd) {
    const char* p = bytes.data();
    size_t size = bytes.size();
    while (size > 0) {
      const ssize_t n = ::write(fd, p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("Cannot write", target, errno);
      }
      p += n;
      size -= static_cast<size_t>(n);
    }
  });
}

}  // namespace classlib
