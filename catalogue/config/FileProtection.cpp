/*
 * Classifies a path before the program reads or replaces it. A failed stat gives Missing or
 * Unreadable, and a non-regular file gives None. Then a real open tests reading, access() tests
 * writing for this process, and the mode bits are checked as well. Example: mode 0444 under a user
 * whom access() lets write still gives ReadOnly, because no write bit is set.
 */
#include "catalogue/config/FileProtection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TFileAccess CheckFileAccess(const std::filesystem::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0)
    return errno == ENOENT ? TFileAccess{TFileProtection::Missing, {}}
                           : TFileAccess{TFileProtection::Unreadable, std::strerror(errno)};
  // Directories and devices are left to the loader to report.
  if (!S_ISREG(st.st_mode)) return {};
  // Non-blocking, so a lock or a mandatory-locking mode cannot hold the start.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {TFileProtection::Unreadable, std::strerror(errno)};
  ::close(fd);
  // Caught even when the open succeeded, e.g. with rights beyond the mode.
  if ((st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0) return {TFileProtection::Unreadable, "no one may read it"};
  if (::access(file.c_str(), W_OK) != 0) return {TFileProtection::ReadOnly, std::strerror(errno)};
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return {TFileProtection::ReadOnly, "no one may write it"};
  return {};
}
