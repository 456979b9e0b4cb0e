/*
 * Reads, writes and copies single columns of a record buffer, taking each column's offset, size
 * and type from its definition and its NULL state from the bitmap at the buffer's start. Narrow
 * texts are measured in bytes and wide texts in two-byte units, up to their terminator. CutNarrow
 * and CutWide then cut a text so that it keeps room for a terminator and never ends inside a
 * character. Other types move as raw bytes of the column's size.
 */
#include "engine/storage/QuandraRecordBuffer.h"

#include <cstring>

#include "classlib/LittleEndian.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

namespace {

using DT = TQuandraDataType;

bool IsNarrowText(DT t) { return t == DT::Char || t == DT::Varchar; }
bool IsWideText(DT t) { return t == DT::WideChar || t == DT::WideVarchar; }

// Bytes of a narrow text before its terminator, at most limit.
int32_t NarrowLength(const unsigned char* p, int32_t limit) {
  int32_t n = 0;
  while (n < limit && p[n] != 0) ++n;
  return n;
}

// Bytes of a wide text before its terminator, at most limit (even).
int32_t WideLength(const unsigned char* p, int32_t limit) {
  int32_t n = 0;
  while (n + 1 < limit && (p[n] != 0 || p[n + 1] != 0)) n += 2;
  return n;
}

// The longest prefix of at most room bytes that ends on a code point.
int32_t CutNarrow(const unsigned char* p, int32_t length, int32_t room) {
  if (length <= room) return length;
  int32_t n = room;
  while (n > 0 && (p[n] & 0xC0) == 0x80) --n;
  return n;
}

int32_t CutWide(const unsigned char* p, int32_t length, int32_t room) {
  if (length <= room) return length;
  // Rounds room down to whole units. A last unit that is a high surrogate is dropped too, so a
  // pair is never split. Example: room 6 with units A, B, D83D: n starts at 6, the last unit is
  // D83D, and n becomes 4.
  int32_t n = room & ~1;
  if (n >= 2) {
    const uint16_t last = classlib::GetLE16(p + n - 2);
    if (last >= 0xD800 && last <= 0xDBFF) n -= 2;  // keep a surrogate pair whole
  }
  return n;
}

// Out of line, so the checks on every field access stay cheap.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseFieldNumber(int32_t code, int32_t fieldNo, int32_t count) {
  QuandraRaiseFmt(code, QuandraMsg::SInvalidFieldNumber, {fieldNo, count});
}

inline const TQuandraFieldDef& CheckedField(int32_t fieldNo, const TQuandraFieldDefs* fieldDefs, int32_t code) {
  // Missing definitions raise before the range check; a field number outside 0 .. count-1 raises
  // with the caller's code.
  if (!fieldDefs) QuandraRaise(QuandraErr::RecBufNoFieldDefs, QuandraMsg::SNilPointer);
  if (fieldNo < 0 || fieldNo >= fieldDefs->GetCount()) RaiseFieldNumber(code, fieldNo, fieldDefs->GetCount());
  return fieldDefs->GetItem(fieldNo);
}

}  // namespace

bool GetRecordFieldData(int32_t fieldNo, const TQuandraFieldDefs* fieldDefs, void* data, const void* buffer) {
  const TQuandraFieldDef& def = CheckedField(fieldNo, fieldDefs, QuandraErr::RecBufGetFieldDataBadFieldNo);
  if (!buffer) QuandraRaise(QuandraErr::RecBufNoBuffer, QuandraMsg::SNilPointer);
  // A NULL column reports false before data or the type are looked at.
  if (IsRecordFieldNull(buffer, fieldNo)) return false;
  // For BLOB columns, or when data is null, the call only reports that the column holds a value.
  if (!data || IsBLOBDataType(def.DataType())) return true;
  const auto* src = static_cast<const unsigned char*>(buffer) + def.DataOffset();
  auto* dst = static_cast<unsigned char*>(data);
  const int32_t size = def.DataSize();
  if (IsNarrowText(def.DataType())) {
    // The room of size - 1 keeps one byte for the terminator written below, so data must hold the
    // column's full data size.
    const int32_t n = CutNarrow(src, NarrowLength(src, size), size - 1);
    std::memcpy(dst, src, static_cast<size_t>(n));
    dst[n] = 0;
  } else if (IsWideText(def.DataType())) {
    const int32_t n = CutWide(src, WideLength(src, size), size - 2);
    std::memcpy(dst, src, static_cast<size_t>(n));
    // Wide texts end in two zero bytes.
    dst[n] = dst[n + 1] = 0;
  } else {
    std::memcpy(dst, src, static_cast<size_t>(size));
  }
  return true;
}

void SetRecordFieldData(int32_t fieldNo, const TQuandraFieldDefs* fieldDefs, const void* data, void* buffer,
                        int32_t dataSize) {
  const TQuandraFieldDef& def = CheckedField(fieldNo, fieldDefs, QuandraErr::RecBufSetFieldDataBadFieldNo);
  if (!buffer) QuandraRaise(QuandraErr::RecBufNoBuffer, QuandraMsg::SNilPointer);
  if (!data) {
    // Null data only sets the null bit; the stored bytes are left as they were.
    SetRecordFieldNull(buffer, fieldNo, true);
    return;
  }
  auto* dst = static_cast<unsigned char*>(buffer) + def.DataOffset();
  const auto* src = static_cast<const unsigned char*>(data);
  const int32_t size = def.DataSize();
  if (IsNarrowText(def.DataType()) || IsWideText(def.DataType())) {
    const bool wide = IsWideText(def.DataType());
    const int32_t terminator = wide ? 2 : 1;
    // A negative dataSize lets the length scan run until it finds the terminator.
    const int32_t limit = dataSize < 0 ? INT32_MAX : dataSize;
    const int32_t length = wide ? WideLength(src, limit) : NarrowLength(src, limit);
    if (length == 0) {
      SetRecordFieldNull(buffer, fieldNo, true);
      return;
    }
    // The cut keeps room for the terminator, and the memset below writes it and zeroes the rest of
    // the column. Example: a narrow column of size 5 and the text "abcdef": room 4, so four bytes
    // are copied and one zero byte follows.
    const int32_t n = wide ? CutWide(src, length, size - terminator) : CutNarrow(src, length, size - terminator);
    // memmove rather than memcpy, so data may overlap the buffer.
    std::memmove(dst, src, static_cast<size_t>(n));
    std::memset(dst + n, 0, static_cast<size_t>(size - n));
  } else {
    // A negative dataSize, or one beyond the column, takes the column's size; a shorter value is
    // zero-padded below.
    const int32_t n = dataSize < 0 || dataSize > size ? size : dataSize;
    std::memmove(dst, src, static_cast<size_t>(n));
    if (n < size) std::memset(dst + n, 0, static_cast<size_t>(size - n));
  }
  // The null bit is cleared only once a value is stored; the early returns leave the column NULL.
  SetRecordFieldNull(buffer, fieldNo, false);
}

void CopyRecordField(const TQuandraFieldDef& fromDef, int32_t fromNo, const void* from, const TQuandraFieldDef& toDef,
                     int32_t toNo, void* to) {
  if (IsRecordFieldNull(from, fromNo)) {
    SetRecordFieldNull(to, toNo, true);
    return;
  }
  const auto* src = static_cast<const unsigned char*>(from) + fromDef.DataOffset();
  auto* dst = static_cast<unsigned char*>(to) + toDef.DataOffset();
  const DT type = toDef.DataType();
  const int32_t size = toDef.DataSize();
  // Types outside the range Char through WideVarchar in the enumeration's order are copied as raw
  // bytes of to's size, with fixed-size copies for 4 and 8 bytes.
  if (type < DT::Char || type > DT::WideVarchar) {
    // Not a text: the bytes as they stand (most are 4 or 8 of them).
    if (size == 4)
      std::memcpy(dst, src, 4);
    else if (size == 8)
      std::memcpy(dst, src, 8);
    else
      std::memcpy(dst, src, static_cast<size_t>(size));
  } else {
    const bool wide = IsWideText(type);
    // The text is read at from's offset but measured against to's size, then cut and zero-filled
    // as SetRecordFieldData does.
    const int32_t length = wide ? WideLength(src, size) : NarrowLength(src, size);
    if (length == 0) {
      SetRecordFieldNull(to, toNo, true);
      return;
    }
    const int32_t n = wide ? CutWide(src, length, size - 2) : CutNarrow(src, length, size - 1);
    std::memcpy(dst, src, static_cast<size_t>(n));
    std::memset(dst + n, 0, static_cast<size_t>(size - n));
  }
  SetRecordFieldNull(to, toNo, false);
}
