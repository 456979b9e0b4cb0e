#include "engine/storage/QuandraBlobBlocks.h"

#include <cstring>
#include <limits>

#include "engine/storage/QuandraException.h"
#include "engine/storage/QuandraMemory.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/storage/QuandraSchemaDefs.h"

namespace {

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

void PutLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<TQuandraBlobColumn> QuandraBlobColumns(const TQuandraFieldDefs& fieldDefs) {
  std::vector<TQuandraBlobColumn> columns;
  for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
    const TQuandraFieldDef& def = fieldDefs.GetItem(i);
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
  PutLE(p + 4, marker, 2);
}

// ---------------------------------------------------------------------------
// TQuandraBlobBlocks

TQuandraBlobBlocks::~TQuandraBlobBlocks() {
  try {
    Clear();
  } catch (...) {
  }
}

void* TQuandraBlobBlocks::NewBlock(int32_t blockCount, int64_t uncompressedSize, int64_t storedSize) {
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max() - kQuandraBlobBlockHeaderSize;
  if (storedSize < 0 || storedSize > kLimit)
    QuandraRaiseFmt(30015, QuandraMsg::SGetMemError, {std::string("no block for a BLOB of this size")});
  auto* block =
      static_cast<uint8_t*>(MemoryManager().GetMem(static_cast<uint32_t>(storedSize + kQuandraBlobBlockHeaderSize)));
  PutLE(block, static_cast<uint32_t>(blockCount), 4);
  PutLE(block + 4, static_cast<uint64_t>(uncompressedSize), 8);
  return block;
}

int32_t TQuandraBlobBlocks::BlockCountOf(const void* block) {
  return static_cast<int32_t>(GetLE(static_cast<const uint8_t*>(block), 4));
}

int64_t TQuandraBlobBlocks::UncompressedSizeOf(const void* block) {
  return static_cast<int64_t>(GetLE(static_cast<const uint8_t*>(block) + 4, 8));
}

int64_t TQuandraBlobBlocks::StoredSizeOf(const void* block) {
  return int64_t(MemoryManager().GetMemSize(block)) - kQuandraBlobBlockHeaderSize;
}

const uint8_t* TQuandraBlobBlocks::StoredBytesOf(const void* block) {
  return static_cast<const uint8_t*>(block) + kQuandraBlobBlockHeaderSize;
}

uint8_t* TQuandraBlobBlocks::StoredBytesOf(void* block) {
  return static_cast<uint8_t*>(block) + kQuandraBlobBlockHeaderSize;
}

uint32_t TQuandraBlobBlocks::Adopt(void* block) {
  try {
    if (!block) QuandraRaise(10112, QuandraMsg::SNilPointer);
    uint32_t reference;
    if (!unused_.empty()) {
      reference = unused_.back();
      unused_.pop_back();
    } else {
      if (blocks_.size() >= std::numeric_limits<uint32_t>::max())
        QuandraRaiseFmt(30015, QuandraMsg::SGetMemError, {std::string("no BLOB reference left")});
      blocks_.push_back(nullptr);
      reference = static_cast<uint32_t>(blocks_.size());
    }
    blocks_[reference - 1] = block;
    ++live_;
    return reference;
  } catch (...) {
    MemoryManager().FreeAndNillMem(block);
    throw;
  }
}

void* TQuandraBlobBlocks::Block(uint32_t reference, int32_t code) const {
  if (reference == 0 || reference > blocks_.size() || !blocks_[reference - 1]) QuandraRaise(code, QuandraMsg::SNilPointer);
  return blocks_[reference - 1];
}

void TQuandraBlobBlocks::Free(uint32_t reference, int32_t code) {
  void* block = Block(reference, code);
  // The reference is out of the table before the block goes, so a failing
  // free can never leave a second way to the same block.
  unused_.push_back(reference);
  blocks_[reference - 1] = nullptr;
  --live_;
  MemoryManager().FreeAndNillMem(block);
}

void TQuandraBlobBlocks::Clear() {
  for (void*& block : blocks_) {
    if (!block) continue;
    void* p = block;
    block = nullptr;
    try {
      MemoryManager().FreeAndNillMem(p);
    } catch (...) {
    }
  }
  blocks_.clear();
  unused_.clear();
  live_ = 0;
}
