// The engine's own streams: the base with block-wise copying, a lock and the
// modified flag; a stream over an engine memory block; a file stream; and a
// temporary stream that stays in memory until it outgrows 100 MB and then
// continues in a private temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "classlib/Classes.h"
#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraMessages.h"

class TQuandraStream;

// Progress of SaveToStream/LoadFromStream: setting abort stops the copy.
using TQuandraStreamProgress = std::function<void(TQuandraStream& sender, bool& abort, double percent)>;

class TQuandraStream : public classlib::TStream {
 public:
  static constexpr int32_t kDefaultCopyBlockSize = 102400;

  TQuandraStream() = default;
  ~TQuandraStream() override = default;
  TQuandraStream(const TQuandraStream&) = delete;
  TQuandraStream& operator=(const TQuandraStream&) = delete;

  using classlib::TStream::Seek;
  using classlib::TStream::SetSize;
  // An origin other than 0, 1 or 2 leaves the position where it is.
  int32_t Seek(int32_t offset, uint16_t origin) override;

  virtual void Lock() { lock_.lock(); }
  virtual void Unlock() { lock_.unlock(); }

  // Writes all of this stream at the destination's position. Both positions
  // are restored afterwards, also when the copy fails.
  void SaveToStream(classlib::TStream& destination);
  // Replaces the content with all of source.
  void LoadFromStream(classlib::TStream& source);
  // Replaces the content with count bytes of source taken from start.
  void LoadFromStream(classlib::TStream& source, int64_t count, int64_t start);

  int32_t CopyBlockSize() const { return copyBlockSize_; }
  void SetCopyBlockSize(int32_t size) { copyBlockSize_ = size; }
  void SetOnProgress(TQuandraStreamProgress handler) { onProgress_ = std::move(handler); }
  bool Aborted() const { return aborted_; }
  // All Size() bytes where they lie, when the stream holds them in one piece,
  // so a reader may take them without a copy; null otherwise.
  virtual const uint8_t* Contents() { return nullptr; }

  // Set by every write that stores at least one byte and every size change;
  // the owner clears it.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }

 protected:
  void MarkModified() { modified_ = true; }

 private:
  void Report(double percent);

  std::recursive_mutex lock_;
  int32_t copyBlockSize_ = kDefaultCopyBlockSize;
  TQuandraStreamProgress onProgress_;
  bool aborted_ = false;
  bool modified_ = false;
};

// Bytes held elsewhere, read in place: the caller keeps them alive. Read-only:
// a write stores nothing (returns 0) and size changes are ignored.
class TQuandraBytesStream : public TQuandraStream {
 public:
  TQuandraBytesStream(const uint8_t* data, int64_t size) : data_(data), size_(size) {}

  using TQuandraStream::Seek;
  using TQuandraStream::SetSize;
  const uint8_t* Contents() override { return data_; }
  int64_t GetSize() override { return size_; }
  void SetSize(int64_t) override {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  // Past the end is allowed, before the start is not (the position stays).
  int64_t Seek(int64_t offset, classlib::TSeekOrigin origin) override;

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
};

// A stream over one block of the engine memory manager, which it owns.
class TQuandraMemoryStream : public TQuandraStream {
 public:
  // With a block the stream adopts it (it must come from MemoryManager());
  // a negative size, or one larger than the block, means the whole block.
  explicit TQuandraMemoryStream(void* block = nullptr, int32_t size = -1);
  ~TQuandraMemoryStream() override;

  using TQuandraStream::Seek;
  using TQuandraStream::SetSize;
  int64_t GetSize() override { return size_; }
  // Sizes outside 0 .. 2^31-1 raise the range error. Growth is zero-filled.
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // The position may lie past the end (a later write fills the gap with
  // zeros) but never before the start: such a seek leaves it unchanged. A
  // beginning-relative offset beyond 32 bits raises the range error.
  int64_t Seek(int64_t offset, classlib::TSeekOrigin origin) override;

  // The data; the block may be larger than Size().
  void* Memory() { return data_; }
  const void* Memory() const { return data_; }
  const uint8_t* Contents() override { return static_cast<const uint8_t*>(data_); }
  // Hands the block over, cut to exactly Size() bytes (null when empty),
  // and leaves the stream empty.
  void* ReleaseMemory();

 private:
  void Reserve(int64_t needed);

  void* data_ = nullptr;
  int32_t size_ = 0;
  int32_t position_ = 0;
  int64_t capacity_ = 0;
};

// A stream over an operating-system file.
class TQuandraFileStream : public TQuandraStream {
 public:
  // Open modes: fmCreate creates or empties the file for reading and writing;
  // otherwise the low bits are the access (read, write, read-write). The share
  // bits (4-6) have no equivalent here and are accepted and ignored.
  static constexpr uint16_t fmCreate = 0xFFFF;
  static constexpr uint16_t fmOpenRead = 0x0000;
  static constexpr uint16_t fmOpenWrite = 0x0001;
  static constexpr uint16_t fmOpenReadWrite = 0x0002;

  TQuandraFileStream(const std::string& fileName, uint16_t mode);
  // Takes over an open descriptor; with deleteOnClose the file is removed by
  // name when the stream is destroyed.
  TQuandraFileStream(int handle, std::string fileName, bool deleteOnClose);
  ~TQuandraFileStream() override;

  using TQuandraStream::Seek;
  using TQuandraStream::SetSize;
  int64_t GetSize() override;
  // Marks the end of file there; a system failure raises the class
  // library's operating-system error.
  void SetSize(int64_t newSize) override;
  // A failed system call counts as 0 bytes transferred.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // The system's error number of the last write that failed, 0 for none.
  int LastWriteError() const { return lastWriteError_; }
  int64_t Seek(int64_t offset, classlib::TSeekOrigin origin) override;

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return handle_; }
  uint16_t Mode() const { return mode_; }

 private:
  int handle_ = -1;
  std::string fileName_;
  uint16_t mode_ = 0;
  bool deleteOnClose_ = false;
  int lastWriteError_ = 0;
};

// Makes a new empty file "Quandra..." in the temporary folder, created
// exclusively with mode 0600 and kept open; the file is deleted with the stream.
std::unique_ptr<TQuandraFileStream> MakeTempFileStream();
// The process's temporary folder ($TMPDIR, else /tmp), fetched once.
const std::string& QuandraTempPath();

// Holds its data in memory up to kSpillThreshold bytes; the write that would
// pass it moves everything into a temporary file, for good.
class TQuandraTemporaryStream : public TQuandraStream {
 public:
  static constexpr int32_t kSpillThreshold = 104857600;

  TQuandraTemporaryStream();
  ~TQuandraTemporaryStream() override;

  using TQuandraStream::Seek;
  using TQuandraStream::SetSize;
  int64_t GetSize() override { return Backing().GetSize(); }
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override { return Backing().Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, classlib::TSeekOrigin origin) override {
    return Backing().Seek(offset, origin);
  }

  bool InMemory() const { return memory_.has_value(); }
  // While in memory: the block holding the data, exactly Size() bytes and
  // now the caller's, the stream left empty. Null when spilled or empty.
  void* ReleaseMemory();
  // The temporary file's name; empty while in memory.
  std::string FileName() const { return file_ ? file_->FileName() : std::string(); }

 private:
  TQuandraStream& Backing() {
    return memory_ ? static_cast<TQuandraStream&>(*memory_) : static_cast<TQuandraStream&>(*file_);
  }
  void Spill();

  // Held in place: BLOB values open one of these for every write.
  std::optional<TQuandraMemoryStream> memory_;
  std::unique_ptr<TQuandraFileStream> file_;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SStreamBlockSizeZero{"SStreamBlockSizeZero",
                                                      "Stream block size = 0 is not allowed"};
inline constexpr TQuandraMessage SCannotCreateFile{"SCannotCreateFile", "Cannot create file. FileName = %s"};
inline constexpr TQuandraMessage SCannotOpenFile{"SCannotOpenFile",
                                                 "Cannot open file. FileName = %s, Mode = %d"};
}  // namespace QuandraMsg
