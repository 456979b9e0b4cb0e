// Checked transfers: a short read or write or a failed seek becomes the
// engine's error with the caller's own native code.
#pragma once

#include <cstdint>

#include "classlib/Classes.h"
#include "engine/common/QuandraMessages.h"

void CheckedWrite(const void* buffer, int32_t count, classlib::TStream& stream, int32_t code);
void CheckedRead(void* buffer, int32_t count, classlib::TStream& stream, int32_t code);
void CheckedSetPosition(classlib::TStream& stream, int32_t code, int64_t position);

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
