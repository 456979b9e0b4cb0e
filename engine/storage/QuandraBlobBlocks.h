// The BLOB values of an in-memory table. Each value is one engine memory block
// of 12 + n bytes: the number of compressed blocks (int32) and the raw size
// (int64), little-endian, then the n stored bytes, the value's compressed
// blocks each with its own block header. A record buffer names the block by a
// 32-bit reference, which this table of blocks hands out; a reference is never
// 0 and a freed reference is refused until it is handed out again.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/QuandraMessages.h"
#include "engine/storage/QuandraRecordManagers.h"

class TQuandraFieldDefs;

inline constexpr int32_t kQuandraBlobBlockHeaderSize = 12;

// The BLOB columns of a layout (their numbers and data offsets) in column order.
std::vector<TQuandraBlobColumn> QuandraBlobColumns(const TQuandraFieldDefs& fieldDefs);

// The reference and change marker in a BLOB column's data area.
uint32_t GetBlobReference(const void* buffer, const TQuandraBlobColumn& column);
void SetBlobReference(void* buffer, const TQuandraBlobColumn& column, uint32_t reference, uint16_t marker);

class TQuandraBlobBlocks {
 public:
  TQuandraBlobBlocks() = default;
  // Frees every block still held.
  ~TQuandraBlobBlocks();
  TQuandraBlobBlocks(const TQuandraBlobBlocks&) = delete;
  TQuandraBlobBlocks& operator=(const TQuandraBlobBlocks&) = delete;

  // A new engine block for a value of storedSize stored bytes, its header
  // filled; the caller owns it until Adopt. A size the memory manager cannot
  // give raises its error.
  static void* NewBlock(int32_t blockCount, int64_t uncompressedSize, int64_t storedSize);
  static int32_t BlockCountOf(const void* block);
  static int64_t UncompressedSizeOf(const void* block);
  static int64_t StoredSizeOf(const void* block);
  static const uint8_t* StoredBytesOf(const void* block);
  static uint8_t* StoredBytesOf(void* block);

  // Takes over a block from NewBlock; returns its reference. On failure the
  // block is freed and the error passes on.
  uint32_t Adopt(void* block);
  // The block of a live reference; anything else raises "Nil pointer occured"
  // with the caller's code.
  void* Block(uint32_t reference, int32_t code) const;
  // Frees the block of a live reference (as Block, raising with code otherwise).
  void Free(uint32_t reference, int32_t code);
  // Frees every block.
  void Clear();

  int32_t Count() const { return live_; }

 private:
  std::vector<void*> blocks_;     // reference r is blocks_[r - 1]
  std::vector<uint32_t> unused_;  // references free for reuse
  int32_t live_ = 0;
};
