/*
 * Reads, writes and seeks on a TStream that raise the caller's error code, with the stream
 * position and size in the message, when a transfer moves fewer bytes than asked or a seek lands
 * elsewhere. The little-endian helpers pass their bytes through the same checked transfers.
 */
#include "engine/common/QuandraCheckedIO.h"

#include "classlib/LittleEndian.h"
#include "engine/common/QuandraException.h"

void CheckedWrite(const void* buffer, int32_t count, classlib::TStream& stream, int32_t code) {
  int64_t pos = stream.Position();
  // A count of 0 or less skips the stream call and never raises.
  int32_t written = count > 0 ? stream.Write(buffer, count) : 0;
  if (written != count && count > 0)
    QuandraRaiseFmt(code, QuandraMsg::SCannotWriteStream, {pos, stream.Size(), count, written});
}

void CheckedRead(void* buffer, int32_t count, classlib::TStream& stream, int32_t code) {
  int64_t pos = stream.Position();
  int32_t got = count > 0 ? stream.Read(buffer, count) : 0;
  if (got != count && count > 0)
    QuandraRaiseFmt(code, QuandraMsg::SCannotReadStream, {pos, stream.Size(), count, got});
}

void CheckedSetPosition(classlib::TStream& stream, int32_t code, int64_t position) {
  int64_t before = stream.Position();
  int64_t now;
  try {
    // Engine exceptions pass through unchanged. Library exceptions count as a failed seek and are
    // reported with this code.
    now = stream.Seek(position, classlib::TSeekOrigin::soBeginning);
  } catch (const EQuandraException&) {
    throw;
  } catch (const classlib::Exception&) {
    now = before;  // a position the stream cannot represent
  }
  if (now != position)
    QuandraRaiseFmt(code, QuandraMsg::SCannotSetPosition, {position, before, stream.Size()});
}

void CheckedWriteLE(classlib::TStream& stream, uint64_t value, int width, int32_t code) {
  uint8_t b[8];
  // Only the low width bytes of value are written; the higher bytes are dropped.
  classlib::PutLE(b, value, width);
  CheckedWrite(b, width, stream, code);
}

uint64_t CheckedReadLE(classlib::TStream& stream, int width, int32_t code) {
  uint8_t b[8];
  CheckedRead(b, width, stream, code);
  return classlib::GetLE(b, width);
}
