/*
 * Lays out a BLOB value as one engine memory block: a 12-byte little-endian header, holding a
 * 4-byte block count and an 8-byte raw size, followed by the stored bytes. It also reads and
 * writes the 32-bit reference and 16-bit marker that a record buffer keeps at a BLOB column's data
 * offset. QuandraBlobColumns finds those columns once per layout, and the reference helpers then
 * apply each column's Offset to any record buffer of that layout. No header field holds the stored
 * size; it is taken from the memory manager's size for the block.
 */
#include "engine/storage/QuandraBlobBlocks.h"

#include <cstring>
#include <limits>
#include <string>

#include "classlib/LittleEndian.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

using classlib::GetLE;
using classlib::PutLE;

std::vector<TQuandraBlobColumn> QuandraBlobColumns(const TQuandraFieldDefs& fieldDefs) {
  std::vector<TQuandraBlobColumn> columns;
  for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
    const TQuandraFieldDef& def = fieldDefs.GetItem(i);
    // Only BLOB-typed columns are kept, with their column number and data offset, so a layout
    // without BLOBs gives an empty vector.
    if (IsBLOBDataType(def.DataType())) columns.push_back({i, def.DataOffset()});
  }
  return columns;
}

uint32_t GetBlobReference(const void* buffer, const TQuandraBlobColumn& column) {
  return static_cast<uint32_t>(GetLE(static_cast<const uint8_t*>(buffer) + column.Offset, 4));
}

void SetBlobReference(void* buffer, const TQuandraBlobColumn& column, uint32_t reference, uint16_t marker) {
  uint8_t* p = static_cast<uint8_t*>(buffer) + column.Offset;
  PutLE(p, reference, 4);
  // The marker follows the reference directly, so a BLOB column's data area needs at least 6 bytes
  // from Offset.
  PutLE(p + 4, marker, 2);
}

void* QuandraNewBlobBlock(int32_t blockCount, int64_t rawSize, int64_t storedSize) {
  // Bounding storedSize this way keeps the total, which GetMem receives as uint32, within int32
  // range: storedSize 2147483635 plus 12 gives exactly 2147483647.
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max() - kQuandraBlobBlockHeaderSize;
  if (storedSize < 0 || storedSize > kLimit)
    QuandraRaiseFmt(QuandraErr::BlobNewBlockTooLarge, QuandraMsg::SGetMemError,
                    {std::string("no block for a BLOB of this size")});
  auto* block =
      static_cast<uint8_t*>(MemoryManager().GetMem(static_cast<uint32_t>(storedSize + kQuandraBlobBlockHeaderSize)));
  PutLE(block, static_cast<uint32_t>(blockCount), 4);
  // The raw size fills bytes 4 to 11, completing the 12-byte header; the stored bytes after it are
  // left for the caller to fill.
  PutLE(block + 4, static_cast<uint64_t>(rawSize), 8);
  return block;
}

int32_t QuandraBlobBlockCount(const void* block) {
  return static_cast<int32_t>(GetLE(static_cast<const uint8_t*>(block), 4));
}

int64_t QuandraBlobRawSize(const void* block) {
  return static_cast<int64_t>(GetLE(static_cast<const uint8_t*>(block) + 4, 8));
}

int64_t QuandraBlobStoredSize(const void* block) {
  // The block's memory size less the 12 header bytes; a block smaller than the header would give a
  // negative result.
  return int64_t(MemoryManager().GetMemSize(block)) - kQuandraBlobBlockHeaderSize;
}

const uint8_t* QuandraBlobStoredBytes(const void* block) {
  return static_cast<const uint8_t*>(block) + kQuandraBlobBlockHeaderSize;
}

uint8_t* QuandraBlobStoredBytes(void* block) { return static_cast<uint8_t*>(block) + kQuandraBlobBlockHeaderSize; }
