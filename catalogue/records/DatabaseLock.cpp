/*
 * Takes and releases the flock on the database's lock file, and writes the holder's process ID
 * into that file for a second program's message.
 */
#include "catalogue/records/DatabaseLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// A holder of 0 adds no process part; for holder 4321 the text is kInUse + " (process 4321)" +
// kInUseAfter.
std::string InUseText(pid_t holder) {
  std::string text = LockMsg::kInUse;
  if (holder > 0) text += " (process " + std::to_string(holder) + ")";
  return text + LockMsg::kInUseAfter;
}

// O_NOFOLLOW refuses a symbolic link. The fstat check refuses anything that is not a regular file,
// and a file with several hard links, which gets errno EMLINK so the constructor can name the
// link.
int OpenLockFile(const std::filesystem::path& file) {
  // Non-blocking, so a pipe or device put in the file's place cannot hold
  // the program up; it is refused below.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  // A folder the user made read-only may still hold the file: a lock needs
  // no write access.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    // If fstat fails, st stays zeroed, so linked is false and errno becomes EINVAL.
    const bool linked = S_ISREG(st.st_mode) && st.st_nlink > 1;
    ::close(fd);
    errno = linked ? EMLINK : EINVAL;
    return -1;
  }
  return fd;
}

// Reads at most 31 bytes from the start of the file. from_chars stops at the newline, so "4321\n"
// gives 4321. Empty text, non-numeric text or values outside 1 to 2^30 - 1 give 0, which means
// unknown.
pid_t ReadHolder(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  long value = 0;
  const auto [end, ec] = std::from_chars(text, text + n, value);
  return ec == std::errc() && value > 0 && value < (1L << 30) ? static_cast<pid_t>(value) : 0;
}

}  // namespace

std::string LinkedFileMessage(const std::filesystem::path& file) {
  return "Cannot open \"" + file.string() +
         "\": the file has another name (a hard link), which writing it would change too";
}

EDatabaseInUse::EDatabaseInUse(pid_t holder) : classlib::Exception(InUseText(holder)), holder_(holder) {}

TDatabaseLock::TDatabaseLock(const std::filesystem::path& folder) : folder_(folder) {
  const std::filesystem::path file = folder / kFileName;
  fd_ = OpenLockFile(file);
  if (fd_ < 0 && errno == EMLINK) throw classlib::Exception(LinkedFileMessage(file));
  if (fd_ < 0)
    throw classlib::Exception("Cannot open \"" + file.string() + "\": " + std::strerror(errno));
  int locked;
  // flock is retried only when a signal interrupts it; LOCK_NB makes a lock already held fail at
  // once instead of waiting.
  do locked = ::flock(fd_, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // errno is saved first, because ReadHolder and close may change it.
    const int err = errno;
    const pid_t holder = ReadHolder(fd_);
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) throw EDatabaseInUse(holder);
    throw classlib::Exception("Cannot lock \"" + file.string() + "\": " + std::strerror(err));
  }
  // The holder's process ID, for the message of a second program.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
  }
}

// The file is emptied so that it no longer names this process; closing the descriptor releases the
// flock.
TDatabaseLock::~TDatabaseLock() {
  if (fd_ < 0) return;
  if (::ftruncate(fd_, 0) != 0) {
  }
  ::close(fd_);
}

bool TDatabaseLock::Held(const std::filesystem::path& folder) {
  const int fd = ::open((folder / kFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  // A shared lock fails with EWOULDBLOCK only while someone holds the exclusive one; if it
  // succeeds, close releases it. A missing lock file counts as not held.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}
