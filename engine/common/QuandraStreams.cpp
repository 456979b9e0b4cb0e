/*
 * Implements the engine streams declared in the header. The base copies between streams in blocks
 * of copyBlockSize_ bytes through a buffer from the engine memory manager. It restores both
 * positions afterwards and reports percentages to a handler that may set the abort flag. The
 * memory stream keeps one engine block with spare capacity and zero-fills any gap that a write or
 * resize opens; the file stream wraps a POSIX descriptor and retries interrupted reads and writes.
 * The temporary stream forwards every call to a memory stream until a write or resize would pass
 * kSpillThreshold, then copies the content into a temporary file that is deleted with it, and
 * stays there.
 */
#include "engine/common/QuandraStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/common/QuandraRuntimeErrors.h"

namespace {

// One copy buffer from the engine memory manager, freed on every path.
class CopyBuffer {
 public:
  explicit CopyBuffer(int32_t size) : p_(MemoryManager().GetMem(static_cast<uint32_t>(size))) {}
  // Runs while a failed copy unwinds, so an exception from the free is swallowed: destructors are
  // noexcept, and one escaping would end the program.
  ~CopyBuffer() {
    try {
      MemoryManager().FreeAndNillMem(p_);
    } catch (...) {
    }
  }
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
  void* get() { return p_; }

 private:
  void* p_;
};

// Puts two streams back where they were when the copy started.
class PositionsRestorer {
 public:
  PositionsRestorer(classlib::TStream& a, classlib::TStream& b)
      : a_(a), b_(b), aPos_(a.Position()), bPos_(b.Position()) {}
  // Swallows failures for the same reason as CopyBuffer's destructor; restoring also runs when the
  // copy succeeded.
  ~PositionsRestorer() {
    try {
      a_.SetPosition(aPos_);
      b_.SetPosition(bPos_);
    } catch (...) {
    }
  }
  PositionsRestorer(const PositionsRestorer&) = delete;
  PositionsRestorer& operator=(const PositionsRestorer&) = delete;

 private:
  classlib::TStream& a_;
  classlib::TStream& b_;
  int64_t aPos_;
  int64_t bPos_;
};

// Only origin values 0, 1 and 2 pass; the file stream's Seek answers any other with the current
// position.
bool ValidOrigin(classlib::TSeekOrigin origin) { return static_cast<uint8_t>(origin) <= 2; }

}  // namespace

// ---------------------------------------------------------------------------
// TQuandraStream

int32_t TQuandraStream::Seek(int32_t offset, uint16_t origin) {
  // A zero-offset seek from the current position returns the position without moving it; the
  // 64-bit result is narrowed for the 32-bit interface.
  if (origin > 2) return static_cast<int32_t>(Seek(int64_t(0), classlib::TSeekOrigin::soCurrent));
  return classlib::TStream::Seek(offset, origin);
}

void TQuandraStream::Report(double percent) {
  // The handler gets aborted_ by reference; setting it ends the copy loop after the current block.
  if (onProgress_) onProgress_(*this, aborted_, percent);
}

void TQuandraStream::SaveToStream(classlib::TStream& destination) {
  // A block size of zero or below raises before either stream is touched.
  if (copyBlockSize_ <= 0) QuandraRaise(QuandraErr::StreamsSaveBlockSizeZero, QuandraMsg::SStreamBlockSizeZero);
  {
    // The inner scope ends before the final report, so the positions are restored and the buffer
    // is freed before the handler sees 100.
    PositionsRestorer restore(*this, destination);
    // The whole stream is copied from its start; the destination is written from its own current
    // position.
    SetPosition(0);
    // Cleared so that an abort from an earlier copy does not stop this one.
    aborted_ = false;
    Report(0);
    CopyBuffer buffer(copyBlockSize_);
    // Size is read once. Example: 250000 bytes with blocks of 102400 go as 102400, 102400 and
    // 45200, reported as 40.96, 81.92 and 100 percent.
    const int64_t size = Size();
    int64_t copied = 0;
    while (!aborted_ && copied < size) {
      int32_t piece = static_cast<int32_t>(std::min<int64_t>(copyBlockSize_, size - copied));
      CheckedRead(buffer.get(), piece, *this, QuandraErr::StreamsSaveReadFailed);
      CheckedWrite(buffer.get(), piece, destination, QuandraErr::StreamsSaveWriteFailed);
      copied += piece;
      Report(double(copied) / double(size) * 100.0);
    }
  }
  // An aborted copy never reports 100; an empty stream reports 0 and then 100.
  if (!aborted_) Report(100);
}

// Copies the whole source, starting at offset 0.
void TQuandraStream::LoadFromStream(classlib::TStream& source) { LoadFromStream(source, source.Size(), 0); }

void TQuandraStream::LoadFromStream(classlib::TStream& source, int64_t count, int64_t start) {
  if (copyBlockSize_ <= 0) QuandraRaise(QuandraErr::StreamsLoadBlockSizeZero, QuandraMsg::SStreamBlockSizeZero);
  {
    PositionsRestorer restore(*this, source);
    CheckedSetPosition(source, QuandraErr::StreamsLoadReadFailed, start);
    // Emptied first, so the old content is replaced rather than partly overwritten.
    SetSize(int64_t(0));
    SetPosition(0);
    aborted_ = false;
    Report(0);
    CopyBuffer buffer(copyBlockSize_);
    // A count of zero or below, or a start + count past INT64_MAX, makes end equal start: nothing
    // is copied and the stream stays empty.
    const int64_t end = count > 0 && start <= INT64_MAX - count ? start + count : start;
    const int64_t sourceSize = source.Size();
    int64_t at = start;
    while (!aborted_ && at < end) {
      int32_t piece = static_cast<int32_t>(std::min<int64_t>(copyBlockSize_, end - at));
      CheckedRead(buffer.get(), piece, source, QuandraErr::StreamsLoadReadFailed);
      CheckedWrite(buffer.get(), piece, *this, QuandraErr::StreamsLoadWriteFailed);
      // Progress is measured against the whole source, from its actual position. Example: start
      // 1000 and count 2000 of a 4000-byte source read one piece, leaving at at 3000 and reporting
      // 75, then 100.
      at = source.Position();
      Report(sourceSize > 0 ? double(at) / double(sourceSize) * 100.0 : 100.0);
    }
  }
  if (!aborted_) Report(100);
}

// ---------------------------------------------------------------------------
// TQuandraMemoryStream

TQuandraMemoryStream::TQuandraMemoryStream(void* block, int32_t size) {
  // A null block leaves an empty stream with no memory.
  if (!block) return;
  const uint32_t blockSize = MemoryManager().GetMemSize(block);  // refuses a foreign block
  // Capped because size and position are 32-bit.
  capacity_ = std::min<int64_t>(blockSize, INT32_MAX);
  data_ = block;
  // Example: with a 4096-byte block, size -1 or 5000 gives 4096, and size 100 gives 100.
  size_ = size < 0 || size > capacity_ ? static_cast<int32_t>(capacity_) : size;
}

// Frees the block, whether allocated here or adopted; failures are swallowed because an exception
// escaping a destructor would end the program.
TQuandraMemoryStream::~TQuandraMemoryStream() {
  try {
    MemoryManager().FreeAndNillMem(data_);
  } catch (...) {
  }
}

void TQuandraMemoryStream::Reserve(int64_t needed) {
  if (needed <= capacity_) return;
  // Room ahead of the size, so a stream filled by many small writes does not
  // copy its whole block on each of them.
  int64_t grown = std::max<int64_t>(needed, capacity_ + capacity_ / 2);
  // Example: capacity 1000 and need 1001 give 1500; an empty stream needing 10 bytes gets 256. The
  // result never passes INT32_MAX.
  grown = std::min<int64_t>(std::max<int64_t>(grown, 256), INT32_MAX);
  MemoryManager().ReallocMem(data_, static_cast<uint32_t>(grown));
  capacity_ = grown;
}

void TQuandraMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0 || newSize > INT32_MAX) RaiseRangeError();
  const int32_t n = static_cast<int32_t>(newSize);
  // An unchanged size returns without setting the modified flag.
  if (n == size_) return;
  // Size zero frees the block outright.
  if (n == 0) {
    MemoryManager().FreeAndNillMem(data_);
    capacity_ = 0;
  } else if (n > size_) {
    Reserve(n);
    // Growth is zero-filled from the old size up to the new one, also over bytes left in the block
    // by an earlier shrink.
    std::memset(static_cast<unsigned char*>(data_) + size_, 0, static_cast<size_t>(n - size_));
  } else if (n <= capacity_ / 2) {
    MemoryManager().ReallocMem(data_, static_cast<uint32_t>(n));
    capacity_ = n;
  }
  size_ = n;
  // The position is pulled back to the new end.
  if (position_ > size_) position_ = size_;
  MarkModified();
}

void* TQuandraMemoryStream::ReleaseMemory() {
  if (size_ == 0) {
    MemoryManager().FreeAndNillMem(data_);
  } else if (MemoryManager().GetMemSize(data_) != uint32_t(size_)) {
    MemoryManager().ReallocMem(data_, static_cast<uint32_t>(size_));
  }
  // The stream keeps nothing; freeing the returned block is now the caller's job.
  void* block = data_;
  data_ = nullptr;
  size_ = position_ = 0;
  capacity_ = 0;
  return block;
}

int32_t TQuandraMemoryStream::Read(void* buffer, int32_t count) {
  // Nothing is read for a non-positive count or for a position at or past the end.
  if (count < 1 || position_ >= size_) return 0;
  int32_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, static_cast<const unsigned char*>(data_) + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TQuandraMemoryStream::Write(const void* buffer, int32_t count) {
  if (count < 1) return 0;
  // Computed in 64 bits so that a write past 2^31-1 is caught: it stores nothing and returns 0.
  const int64_t end = int64_t(position_) + count;
  if (end > INT32_MAX) return 0;
  // Example: size 10, position 20 and count 5 reserve 25 bytes, zero bytes 10..19 and make the
  // size 25.
  if (end > size_) {
    Reserve(end);
    // Bytes skipped by a seek past the end read as zeros.
    if (position_ > size_)
      std::memset(static_cast<unsigned char*>(data_) + size_, 0, static_cast<size_t>(position_ - size_));
    size_ = static_cast<int32_t>(end);
  }
  std::memcpy(static_cast<unsigned char*>(data_) + position_, buffer, static_cast<size_t>(count));
  position_ = static_cast<int32_t>(end);
  MarkModified();
  return count;
}

int32_t TQuandraBytesStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  // Done in 64 bits because size_ and position_ are 64-bit; the result fits in count.
  const auto n = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TQuandraBytesStream::Seek(int64_t offset, classlib::TSeekOrigin origin) {
  // Any origin other than beginning or current is taken as the end.
  const int64_t base = origin == classlib::TSeekOrigin::soBeginning ? 0
                       : origin == classlib::TSeekOrigin::soCurrent ? position_
                                                                     : size_;
  // A base + offset that would overflow leaves the position unchanged.
  if (offset > std::numeric_limits<int64_t>::max() - std::max<int64_t>(base, 0)) return position_;
  // A target before the start is ignored; one past the end is kept, and later reads return 0.
  if (base + offset >= 0) position_ = base + offset;
  return position_;
}

int64_t TQuandraMemoryStream::Seek(int64_t offset, classlib::TSeekOrigin origin) {
  int64_t target;
  switch (origin) {
    case classlib::TSeekOrigin::soBeginning:
      // Only here does an out-of-range offset raise; current- and end-relative targets outside
      // 0..INT32_MAX fall to the check below and leave the position unchanged.
      if (offset < INT32_MIN || offset > INT32_MAX) RaiseRangeError();
      target = offset;
      break;
    case classlib::TSeekOrigin::soCurrent:
      target = position_ + offset;
      break;
    case classlib::TSeekOrigin::soEnd:
      target = size_ + offset;
      break;
    default:
      return position_;
  }
  if (target < 0 || target > INT32_MAX) return position_;
  position_ = static_cast<int32_t>(target);
  return position_;
}

// ---------------------------------------------------------------------------
// TQuandraFileStream

TQuandraFileStream::TQuandraFileStream(const std::string& fileName, uint16_t mode)
    : fileName_(fileName), mode_(mode) {
  // fmCreate opens read-write, creating the file with permissions 0666 less the umask, or
  // truncating it to zero.
  if (mode == fmCreate) {
    handle_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle_ < 0) QuandraRaiseFmt(QuandraErr::StreamsCannotCreateFile, QuandraMsg::SCannotCreateFile, {fileName});
    return;
  }
  int access;
  // Only the low two bits choose access, so the share bits are ignored; the value 3 leaves handle_
  // at -1, which raises below.
  switch (mode & 3) {
    case fmOpenRead: access = O_RDONLY; break;
    case fmOpenWrite: access = O_WRONLY; break;
    case fmOpenReadWrite: access = O_RDWR; break;
    default: access = -1; break;
  }
  if (access >= 0) handle_ = ::open(fileName.c_str(), access | O_CLOEXEC);
  if (handle_ < 0)
    QuandraRaiseFmt(QuandraErr::StreamsCannotOpenFile, QuandraMsg::SCannotOpenFile, {fileName, int(mode)});
}

// Adopts the descriptor without checking it; Mode() reports fmCreate for such streams.
TQuandraFileStream::TQuandraFileStream(int handle, std::string fileName, bool deleteOnClose)
    : handle_(handle), fileName_(std::move(fileName)), mode_(fmCreate), deleteOnClose_(deleteOnClose) {}

TQuandraFileStream::~TQuandraFileStream() {
  // The file is closed before it is unlinked by name.
  if (handle_ >= 0) ::close(handle_);
  if (deleteOnClose_) ::unlink(fileName_.c_str());
}

int64_t TQuandraFileStream::GetSize() {
  struct stat st {};
  // A failing fstat reads as size 0.
  if (::fstat(handle_, &st) != 0) return 0;
  return st.st_size;
}

void TQuandraFileStream::SetSize(int64_t newSize) {
  const int64_t before = GetSize();
  const int64_t position = Seek(int64_t(0), classlib::TSeekOrigin::soCurrent);
  // A negative size raises EINVAL without touching the file; a failing ftruncate raises with its
  // errno.
  if (newSize < 0 || ::ftruncate(handle_, static_cast<off_t>(newSize)) != 0)
    RaiseOSError(newSize < 0 ? EINVAL : errno);
  // ftruncate leaves the file offset alone, so a position past the new end is pulled back to it.
  Seek(std::min(position, newSize), classlib::TSeekOrigin::soBeginning);
  // The modified flag is set only when the size really changed.
  if (newSize != before) MarkModified();
}

int32_t TQuandraFileStream::Read(void* buffer, int32_t count) {
  if (count < 1) return 0;
  int32_t done = 0;
  // read may return fewer bytes than asked: the loop retries after EINTR and stops at end of file
  // or on an error, returning the bytes read so far.
  while (done < count) {
    ssize_t n = ::read(handle_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TQuandraFileStream::Write(const void* buffer, int32_t count) {
  if (count < 1) return 0;
  int32_t done = 0;
  // Loops like Read. A failing write records errno, which a later successful write does not clear,
  // and the bytes written so far are returned.
  while (done < count) {
    ssize_t n = ::write(handle_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lastWriteError_ = errno;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  // A partial write also sets the modified flag.
  if (done > 0) MarkModified();
  return done;
}

int64_t TQuandraFileStream::Seek(int64_t offset, classlib::TSeekOrigin origin) {
  // Taken first, so that an invalid origin or a failed seek returns the unchanged position.
  const off_t current = ::lseek(handle_, 0, SEEK_CUR);
  if (!ValidOrigin(origin)) return current;
  int whence = origin == classlib::TSeekOrigin::soBeginning ? SEEK_SET
               : origin == classlib::TSeekOrigin::soCurrent ? SEEK_CUR
                                                             : SEEK_END;
  off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
  return result < 0 ? current : result;
}

// ---------------------------------------------------------------------------
// Temporary files

const std::string& QuandraTempPath() {
  // Computed on the first call; a function-local static is initialized once, even with concurrent
  // callers.
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; trailing slashes are stripped except a lone
    // one, so /var/tmp// becomes /var/tmp.
    std::string p = dir && *dir ? dir : "/tmp";
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  }();
  return path;
}

std::unique_ptr<TQuandraFileStream> MakeTempFileStream() {
  // mkostemp replaces the XXXXXX in name in place, so name then holds the real path that the
  // stream will delete.
  std::string name = QuandraTempPath() + "/QuandraXXXXXX";
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) QuandraRaiseFmt(QuandraErr::StreamsCannotCreateFile, QuandraMsg::SCannotCreateFile, {name});
  // If building the stream throws, the descriptor is closed and the file removed, so nothing is
  // left behind.
  try {
    return std::make_unique<TQuandraFileStream>(fd, name, true);
  } catch (...) {
    ::close(fd);
    ::unlink(name.c_str());
    throw;
  }
}

// ---------------------------------------------------------------------------
// TQuandraTemporaryStream

TQuandraTemporaryStream::TQuandraTemporaryStream() { memory_.emplace(); }

// Destroying file_ closes and deletes the temporary file.
TQuandraTemporaryStream::~TQuandraTemporaryStream() = default;

void TQuandraTemporaryStream::Spill() {
  // The file is built aside and installed last: if the copy throws, memory_ still holds the data
  // and the unique_ptr deletes the half-written file.
  std::unique_ptr<TQuandraFileStream> file = MakeTempFileStream();
  // LoadFromStream copies from offset 0 and restores the memory stream's position, which is then
  // carried over to the file.
  file->LoadFromStream(*memory_);
  file->SetPosition(memory_->Position());
  // From here on Backing() is the file; memory_ is never recreated.
  memory_.reset();
  file_ = std::move(file);
}

// Null once spilled.
void* TQuandraTemporaryStream::ReleaseMemory() { return memory_ ? memory_->ReleaseMemory() : nullptr; }

void TQuandraTemporaryStream::SetSize(int64_t newSize) {
  // Only a resize above the threshold while in memory spills; a spilled stream stays in its file
  // even when shrunk.
  if (memory_ && newSize > kSpillThreshold) Spill();
  const int64_t before = Backing().GetSize();
  Backing().SetSize(newSize);
  // This stream's own flag is set here, because the backing stream sets only its own.
  if (Backing().GetSize() != before) MarkModified();
}

int32_t TQuandraTemporaryStream::Write(const void* buffer, int32_t count) {
  if (count < 1) return 0;
  // The check uses size plus count, not position plus count: with size 104857500, a 200-byte write
  // spills even if it only overwrites existing bytes.
  if (memory_ && memory_->Size() + count > kSpillThreshold) Spill();
  int32_t written = Backing().Write(buffer, count);
  if (written > 0) MarkModified();
  return written;
}
