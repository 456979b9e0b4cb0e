// The BLOB values of an in-memory table. Each value is one engine memory block
// of 12 + n bytes: the number of compressed blocks (int32) and the raw size
// (int64), little-endian, then the n stored bytes, the value's compressed
// blocks each with its own block header. A record buffer names the block by
// a 32-bit reference in the column's data area, followed by a change marker.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/QuandraRecordManagers.h"

class TQuandraFieldDefs;

inline constexpr int32_t kQuandraBlobBlockHeaderSize = 12;

// The BLOB columns of a layout (their numbers and data offsets) in column order.
std::vector<TQuandraBlobColumn> QuandraBlobColumns(const TQuandraFieldDefs& fieldDefs);

// The reference and change marker in a BLOB column's data area.
uint32_t GetBlobReference(const void* buffer, const TQuandraBlobColumn& column);
void SetBlobReference(void* buffer, const TQuandraBlobColumn& column, uint32_t reference, uint16_t marker);

// A new engine block for a value of storedSize stored bytes, its header
// filled; the caller owns it. A size beyond 2^31-1 bytes in all raises
// QuandraErr::BlobNewBlockTooLarge.
void* QuandraNewBlobBlock(int32_t blockCount, int64_t rawSize, int64_t storedSize);
int32_t QuandraBlobBlockCount(const void* block);
int64_t QuandraBlobRawSize(const void* block);
int64_t QuandraBlobStoredSize(const void* block);
const uint8_t* QuandraBlobStoredBytes(const void* block);
uint8_t* QuandraBlobStoredBytes(void* block);
