// Streams of the class library stand-in: the abstract TStream every stream
// class derives from.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/SysUtils.h"

namespace classlib {

enum class TSeekOrigin : uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// A read or write moved fewer bytes than asked (ReadBuffer/WriteBuffer).
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class TStream {
 public:
  virtual ~TStream() = default;

  // What a stream kind implements: its size, reading, writing and seeking
  // (the 32-bit forms forward to the 64-bit ones).
  virtual int64_t GetSize();
  virtual void SetSize(int32_t newSize) { SetSize(static_cast<int64_t>(newSize)); }
  virtual void SetSize(int64_t newSize) = 0;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int32_t Seek(int32_t offset, uint16_t origin) {
    return static_cast<int32_t>(Seek(static_cast<int64_t>(offset), static_cast<TSeekOrigin>(origin)));
  }
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(int64_t(0), TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  int64_t Size() { return GetSize(); }

  // Whole transfers; a short one raises EReadError / EWriteError.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source (count 0: all of source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);
  // The rest of the stream from its position: the size it reports is read
  // straight in up to a bound, then reading goes on until it ends rather
  // than trusting that size (a damaged source may report any).
  std::string ReadRest();
};

}  // namespace classlib
