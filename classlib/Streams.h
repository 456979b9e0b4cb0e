// The class library's concrete streams: memory, file and string streams on top
// of TStream (Classes.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "classlib/Classes.h"

namespace classlib {

// Open modes: access in the low bits, sharing in bits 4-6. POSIX has no
// mandatory sharing, so the share bits are accepted and not enforced.
inline constexpr uint16_t fmCreate = 0xFFFF;  // create, or empty an existing file; read and write
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Bytes in memory. The position may lie past the end (a write there fills the
// gap with zeros) or before the start (reads and writes there move nothing).
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  using TStream::Seek;
  using TStream::SetSize;
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
  // Cuts the position back to the new size when it lies beyond.
  void SetSize(int64_t newSize) override;
  // 0 when the position is outside the data or count < 1.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Another origin than the three leaves the position as it is.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  char* Memory() { return data_.data(); }
  const char* Memory() const { return data_.data(); }
  void Clear();
  // The whole source from its start replaces the content; position 0.
  void LoadFromStream(TStream& source);
  // Writes the whole content at the destination's position.
  void SaveToStream(TStream& dest) const;
  void LoadFromFile(const std::filesystem::path& fileName);
  // Saved atomically (SaveFileAtomically).
  void SaveToFile(const std::filesystem::path& fileName) const;

 protected:
  std::string data_;
  int64_t position_ = 0;
};

// A memory stream whose bytes are a string.
class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(std::string_view data = {}) { data_.assign(data); }
  const std::string& DataString() const { return data_; }
  // Up to count bytes from the position (fewer at the end).
  std::string ReadString(int32_t count);
  void WriteString(std::string_view s);
};

// A file opened through POSIX calls. A failed read or write moves 0 bytes.
class TFileStream : public TStream {
 public:
  // Raises EFCreateError (fmCreate) or EFOpenError.
  TFileStream(const std::filesystem::path& fileName, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  using TStream::Seek;
  using TStream::SetSize;
  int64_t GetSize() override;
  // Truncates or extends the file; the position stays unless it lay beyond the
  // new end. A failure raises EOSError.
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // -1 when the system refuses the position.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  const std::filesystem::path& FileName() const { return fileName_; }
  int Handle() const { return fd_; }

 private:
  std::filesystem::path fileName_;
  int fd_ = -1;
};

}  // namespace classlib
