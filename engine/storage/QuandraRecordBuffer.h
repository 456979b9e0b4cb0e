// Record buffers: the null bitmap, then every column at the data offset its
// definition computes. Cursors, table data and the SQL layer read and write
// single columns through these routines.
#pragma once

#include <cstdint>

#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraRecordID.h"

class TQuandraFieldDef;
class TQuandraFieldDefs;

// Bit n of byte n / 8, lowest bit first; set = column n is NULL. Inline:
// every field read and write asks.
inline bool IsRecordFieldNull(const void* buffer, int32_t fieldNo) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  return (p[fieldNo / 8] & (1u << (fieldNo % 8))) != 0;
}
inline void SetRecordFieldNull(void* buffer, int32_t fieldNo, bool isNull) {
  auto* p = static_cast<unsigned char*>(buffer);
  const auto mask = static_cast<unsigned char>(1u << (fieldNo % 8));
  if (isNull)
    p[fieldNo / 8] |= mask;
  else
    p[fieldNo / 8] &= static_cast<unsigned char>(~mask);
}

// Copies column fieldNo of buffer into data. False when the column is NULL;
// true without copying when data is null or the column is of a BLOB type.
// Texts are copied up to and including their terminator, which is always
// written (a stored text that lost its terminator is cut at the column's
// end); data must hold the column's data size. A column outside the
// definitions raises 10000, missing definitions 10001, a missing buffer 10003.
bool GetRecordFieldData(int32_t fieldNo, const TQuandraFieldDefs* fieldDefs, void* data, const void* buffer);

// Writes data into column fieldNo of buffer; null data sets the null bit.
// Otherwise the null bit is cleared and the value copied: a text up to its
// terminator, cut to the column less the terminator, which is then written
// (an empty text makes the column NULL instead); other types take the
// column's data size. dataSize bounds what is read from data (-1: a text is
// read to its terminator, other types the column's data size); a shorter
// value of a fixed type is padded with zeros. A column outside the
// definitions raises 10004, missing definitions 10001.
void SetRecordFieldData(int32_t fieldNo, const TQuandraFieldDefs* fieldDefs, const void* data, void* buffer,
                        int32_t dataSize = -1);

// Copies column fromNo of from into column toNo of to, two columns of one
// data type and data size that is not a BLOB type (from's definition fromDef,
// to's toDef): what reading the value and writing it back stores, without a
// value in between. A NULL stays NULL; a text is cut as a read cuts it, and an
// empty one becomes NULL.
void CopyRecordField(const TQuandraFieldDef& fromDef, int32_t fromNo, const void* from, const TQuandraFieldDef& toDef,
                     int32_t toNo, void* to);

namespace QuandraMsg {
inline constexpr TQuandraMessage SInvalidFieldNumber{"SInvalidFieldNumber",
                                                     "Invalid field number - FieldNo = %d, FieldCount = %d"};
}  // namespace QuandraMsg
