#include "classlib/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace classlib {
namespace {
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& p, int err) {
  throw EFileSaveError(what + " \"" + p.string() + "\": " + std::strerror(err));
}
}  // namespace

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
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) Fail("Cannot create temporary file for", target, errno);
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  try {
    ::fchmod(fd, mode);
    write(fd);
    if (::fsync(fd) != 0) Fail("Cannot flush", tmpl, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    Fail("Cannot close", tmpl, err);
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    Fail("Cannot replace", target, err);
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void SaveFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  SaveFileAtomically(target, [&](int fd) { WriteAll(fd, bytes.data(), bytes.size()); });
}

}  // namespace classlib
