/*
 * Implements the concrete streams over two kinds of storage. TMemoryStream keeps its bytes in a
 * std::string with its own position, and TStringStream adds string-shaped reads and writes on top
 * of it. TFileStream forwards to a POSIX descriptor whose offset serves as the position. Each call
 * moves a 32-bit count, so whole-content transfers loop in pieces of at most INT32_MAX bytes.
 * Memory growth goes through Resize, which turns allocation failures into EOutOfMemory. Opening a
 * file raises EFCreateError or EFOpenError, while reads and writes report short counts instead of
 * raising.
 */
#include "classlib/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include "classlib/FileUtils.h"

namespace classlib {

// ---- TMemoryStream -----------------------------------------------------------

namespace {
// Both allocation failure and a size beyond max_size become EOutOfMemory, so callers see one
// exception type. resize fills new bytes with zeros.
void Resize(std::string& data, int64_t size) {
  try {
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  }
}
}  // namespace

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Stream size cannot be negative");
  Resize(data_, newSize);
  if (position_ > newSize) position_ = newSize;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  const int64_t size = static_cast<int64_t>(data_.size());
  if (count < 1 || position_ < 0 || position_ >= size) return 0;
  // size - position_ is positive here and is capped by count, so narrowing it to int32_t cannot
  // lose bits.
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size - position_));
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  // A write whose end would pass INT64_MAX is refused. Otherwise a position past the end grows the
  // string first, and resize fills the gap with zeros.
  if (count < 1 || position_ < 0 || position_ > INT64_MAX - count) return 0;
  const int64_t end = position_ + count;
  if (end > static_cast<int64_t>(data_.size())) Resize(data_, end);
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = position_; break;
    case TSeekOrigin::soEnd: base = static_cast<int64_t>(data_.size()); break;
    default: return position_;
  }
  int64_t target;
  // On overflow the position is left unchanged. There is no clamping, so a negative or past-end
  // target is kept as it is.
  if (!__builtin_add_overflow(base, offset, &target)) position_ = target;
  return position_;
}

void TMemoryStream::Clear() {
  data_.clear();
  // clear alone keeps the capacity; shrink_to_fit asks the string to release its buffer.
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  if (size < 0) throw EReadError("Stream read error");
  // Read in pieces so that a stream that lies about its size cannot make us
  // allocate more than it delivers.
  std::string data;
  constexpr int32_t kPiece = 1 << 20;
  int64_t left = size;
  while (left > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, kPiece));
    const size_t at = data.size();
    Resize(data, static_cast<int64_t>(at) + n);
    source.ReadBuffer(data.data() + at, n);
    left -= n;
  }
  // The content is built in a local string and moved in only at the end. So an exception while
  // reading leaves the old content and position in place.
  data_ = std::move(data);
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) const {
  size_t done = 0;
  while (done < data_.size()) {
    // Write takes an int32_t count, so content larger than INT32_MAX bytes goes to WriteBuffer in
    // several pieces.
    const int32_t n = static_cast<int32_t>(std::min<size_t>(data_.size() - done, INT32_MAX));
    dest.WriteBuffer(data_.data() + done, n);
    done += static_cast<size_t>(n);
  }
}

void TMemoryStream::LoadFromFile(const std::filesystem::path& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::filesystem::path& fileName) const {
  SaveFileAtomically(fileName, std::string_view(data_));
}

// ---- TStringStream -----------------------------------------------------------

std::string TStringStream::ReadString(int32_t count) {
  std::string out;
  const int64_t size = static_cast<int64_t>(data_.size());
  if (count < 1 || position_ < 0 || position_ >= size) return out;
  // The result is first sized to what lies between the position and the end, then cut to what Read
  // actually delivered.
  out.resize(static_cast<size_t>(std::min<int64_t>(count, size - position_)));
  out.resize(static_cast<size_t>(Read(out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

void TStringStream::WriteString(std::string_view s) {
  size_t done = 0;
  while (done < s.size()) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(s.size() - done, INT32_MAX));
    // A short write ends the loop, and the rest of s is not written. For example, a negative
    // position makes Write return 0.
    if (Write(s.data() + done, n) != n) break;
    done += static_cast<size_t>(n);
  }
}

// ---- TFileStream -------------------------------------------------------------

TFileStream::TFileStream(const std::filesystem::path& fileName, uint16_t mode) : fileName_(fileName) {
  // fmCreate is checked first because its value 0xFFFF has the low nibble 0x0F, which matches no
  // access mode in the switch below.
  if (mode == fmCreate) {
    // O_CLOEXEC keeps the descriptor out of programs started by exec. The permissions 0666 are
    // reduced by the process umask.
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", {fileName.string(), std::strerror(errno)}));
    return;
  }
  int flags;
  // Only the low four bits choose the access mode; the share bits are ignored.
  switch (mode & 0x0F) {
    case fmOpenRead: flags = O_RDONLY; break;
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName.string(), std::strerror(EINVAL)}));
  }
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
  // errno is saved at once because fstat and close below may overwrite it.
  int err = errno;
  if (fd_ >= 0) {
    struct stat st {};
    // open succeeds on a directory opened read-only, so a directory is caught here and reported as
    // EISDIR.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      err = EISDIR;
    }
  }
  if (fd_ < 0) throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName.string(), std::strerror(err)}));
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::GetSize() {
  struct stat st {};
  // If fstat fails, the size is measured the base class's way instead.
  if (::fstat(fd_, &st) != 0) return TStream::GetSize();
  return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t newSize) {
  const int64_t pos = Position();
  // A negative size never reaches ftruncate and is reported as EINVAL. Extending the file makes
  // the new part read as zeros.
  if (newSize < 0 || ::ftruncate(fd_, static_cast<off_t>(newSize)) != 0)
    RaiseLastOSError(newSize < 0 ? EINVAL : errno);
  // ftruncate does not move the descriptor's offset. This seek changes the position only when it
  // lay beyond the new end, putting it at the end.
  Seek(pos < newSize ? pos : newSize, TSeekOrigin::soBeginning);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count < 1) return 0;
  char* p = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // read may deliver fewer bytes than asked, so the loop keeps going until count is met. It
    // retries after a signal interruption and stops at end of file (0) or on an error, returning
    // the bytes read so far.
    ssize_t n = ::read(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count < 1) return 0;
  const char* p = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // This is the same loop as Read: partial writes are continued, EINTR is retried, and an error
    // ends the loop with the count written so far.
    ssize_t n = ::write(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence;
  switch (origin) {
    case TSeekOrigin::soBeginning: whence = SEEK_SET; break;
    case TSeekOrigin::soCurrent: whence = SEEK_CUR; break;
    case TSeekOrigin::soEnd: whence = SEEK_END; break;
    // An unknown origin reports the current offset without moving it.
    default: return ::lseek(fd_, 0, SEEK_CUR);
  }
  // lseek's result is returned as is. On failure it is -1, and POSIX leaves the offset unchanged.
  return ::lseek(fd_, static_cast<off_t>(offset), whence);
}

}  // namespace classlib
