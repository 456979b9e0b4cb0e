// Checked transfers: a short read or write or a failed seek becomes the
// engine's error with the caller's own native code.
#pragma once

#include <cstdint>

#include "classlib/Classes.h"
#include "engine/common/QuandraMessages.h"

void CheckedWrite(const void* buffer, int32_t count, classlib::TStream& stream, int32_t code);
void CheckedRead(void* buffer, int32_t count, classlib::TStream& stream, int32_t code);
void CheckedSetPosition(classlib::TStream& stream, int32_t code, int64_t position);

// The low width bytes (1 to 8) of an integer, little-endian, through the checked
// transfers; the read zero-extends.
void CheckedWriteLE(classlib::TStream& stream, uint64_t value, int width, int32_t code);
uint64_t CheckedReadLE(classlib::TStream& stream, int width, int32_t code);

inline void CheckedWriteI32(classlib::TStream& stream, int32_t value, int32_t code) {
  CheckedWriteLE(stream, static_cast<uint32_t>(value), 4, code);
}
inline void CheckedWriteI64(classlib::TStream& stream, int64_t value, int32_t code) {
  CheckedWriteLE(stream, static_cast<uint64_t>(value), 8, code);
}
inline uint16_t CheckedReadU16(classlib::TStream& stream, int32_t code) {
  return static_cast<uint16_t>(CheckedReadLE(stream, 2, code));
}
inline int32_t CheckedReadI32(classlib::TStream& stream, int32_t code) {
  return static_cast<int32_t>(CheckedReadLE(stream, 4, code));
}
inline int64_t CheckedReadI64(classlib::TStream& stream, int32_t code) {
  return static_cast<int64_t>(CheckedReadLE(stream, 8, code));
}

namespace QuandraMsg {
inline constexpr TQuandraMessage SCannotWriteStream{
    "SCannotWriteStream",
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"};
inline constexpr TQuandraMessage SCannotReadStream{
    "SCannotReadStream",
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d"};
inline constexpr TQuandraMessage SCannotSetPosition{
    "SCannotSetPosition", "Cannot set stream position to %d. Position = %d, Size = %d"};
}  // namespace QuandraMsg
