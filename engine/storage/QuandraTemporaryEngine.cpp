/*
 * Keeps a temporary table's rows, which are only ever appended: first in memory blocks up to
 * memoryLimit_ rows, then in a temporary file reached through writeBuffer_. Memory row n lies in
 * block n >> blockShift_. Block 0 grows in place and every later block holds a full blockRows_
 * rows, cut from a large run when the limit leaves room for one. A file row n sits at byte (n -
 * memoryLimit_) * recordSize_. The last row bound for the file may still wait in writeBuffer_, so
 * Flush runs before anything reads, saves or adds file rows. SaveToStream and LoadFromStream share
 * one field order: the header, then the memory rows, then the file bytes.
 */
#include "engine/storage/QuandraTemporaryEngine.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

namespace {

// Largest row count whose bytes still fit one engine memory block.
int64_t MaxMemoryRows(int32_t recordSize) {
  // Halving the int32 range keeps the bytes of every memory row inside one engine block; for
  // example, a record size of 100 allows 2147483647 / 2 / 100 = 10737418 rows. The max with 1
  // guards against a zero size.
  return std::numeric_limits<int32_t>::max() / 2 / std::max(recordSize, 1);
}

}  // namespace

// A non-positive grow step becomes kDefaultGrowStep, and a non-positive write buffer becomes one
// row.
TQuandraTemporaryRecordManager::TQuandraTemporaryRecordManager(int32_t recordSize, int32_t growStep,
                                                               int32_t writeBufferRows, int64_t memoryLimitRows)
    : TQuandraBaseRecordManager(recordSize),
      growStep_(growStep > 0 ? growStep : kDefaultGrowStep),
      writeCapacity_(writeBufferRows > 0 ? writeBufferRows : 1) {
  if (recordSize <= 0)
    QuandraRaiseFmt(QuandraErr::TempEngineCreateBadRecordSize, QuandraMsg::SInvalidRecordSize, {recordSize});
  // blockRows_ is the largest power of two not above max(64, 262144 / recordSize). A size of 100
  // gives bit_floor(2621) = 2048 and a shift of 11, while a size of 8000 gives 64. Because it is a
  // power of two, MemoryRow can use a shift and a mask.
  blockRows_ = static_cast<int32_t>(std::bit_floor(uint32_t(std::max(kFirstBlockRows, kBlockBytes / recordSize))));
  blockShift_ = std::countr_zero(uint32_t(blockRows_));
  // For example, with 1000 MB available and 100-byte records, the limit is about 1 million rows.
  if (memoryLimitRows < 0) memoryLimitRows = MemoryManager().GetAvailableMemory() / 10 / uint32_t(recordSize);
  // This cap also lets memoryLimit_ fit the int32 field that SaveToStream writes.
  memoryLimit_ = std::min(memoryLimitRows, MaxMemoryRows(recordSize));
  writeBuffer_ = static_cast<uint8_t*>(MemoryManager().GetZeroedMem(uint32_t(writeCapacity_) * uint32_t(recordSize)));
}

// Errors from freeing are swallowed so that the row file is still removed.
TQuandraTemporaryRecordManager::~TQuandraTemporaryRecordManager() {
  try {
    FreeMemory();
    MemoryManager().FreeAndNil(writeBuffer_);
  } catch (...) {
  }
  file_.reset();  // removes the row file
}

// Blocks cut from a run are not freed one by one; each run goes back whole. A run is unpoisoned
// first because the parts that were never cut stay poisoned.
void TQuandraTemporaryRecordManager::FreeMemory() {
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (!inRun_[i]) MemoryManager().FreeAndNil(blocks_[i]);
  blocks_.clear();
  inRun_.clear();
  for (uint8_t* run : runs_) {
    ASAN_UNPOISON_MEMORY_REGION(run, TQuandraMemoryManager::kLargeRunBytes);
    TQuandraMemoryManager::FreeLargeRun(run, TQuandraMemoryManager::kLargeRunBytes);
  }
  runs_.clear();
  runUsed_ = 0;
  memoryRows_ = memoryCapacity_ = 0;
}

// Reserving before a block is allocated means the push_back calls in AddBlock cannot reallocate,
// so they cannot throw and lose the new block.
void TQuandraTemporaryRecordManager::ReserveBlock() {
  if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() * 2 + 4);
  if (inRun_.size() == inRun_.capacity()) inRun_.reserve(blocks_.capacity());
}

uint8_t* TQuandraTemporaryRecordManager::AddBlock(int64_t rows) {
  constexpr size_t kRun = TQuandraMemoryManager::kLargeRunBytes;
  ReserveBlock();
  const size_t bytes = size_t(rows) * size_t(recordSize_);
  uint8_t* block = nullptr;
  // Never the first block (most results are a few rows) nor a short one,
  // and a new run only where the limit would let the rows fill it.
  if (!blocks_.empty() && rows == blockRows_ && bytes <= kRun) {
    if (runs_.empty() || runUsed_ + bytes > kRun) {
      // A new run is taken only when the remaining row room, in bytes, covers a whole run.
      if ((memoryLimit_ - memoryCapacity_) * int64_t(recordSize_) >= int64_t(kRun)) {
        if (runs_.size() == runs_.capacity()) runs_.reserve(runs_.size() * 2 + 4);
        runs_.push_back(static_cast<uint8_t*>(TQuandraMemoryManager::GetLargeRun(kRun)));
        runUsed_ = 0;
        ASAN_POISON_MEMORY_REGION(runs_.back(), kRun);
      }
    }
    // If no run was taken, or the last run lacks room, the block comes from the heap below.
    if (!runs_.empty() && runUsed_ + bytes <= kRun) {
      block = runs_.back() + runUsed_;
      runUsed_ += bytes;
      ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    }
  }
  const bool inRun = block != nullptr;
  if (!block) block = static_cast<uint8_t*>(MemoryManager().GetMem(uint32_t(bytes)));
  blocks_.push_back(block);
  inRun_.push_back(inRun);
  return block;
}

// Every condition is checked before any state changes, and a failure to get a run returns false,
// so the heap block stays exactly as it was.
bool TQuandraTemporaryRecordManager::MoveFirstBlockToRun() {
  constexpr size_t kRun = TQuandraMemoryManager::kLargeRunBytes;
  const size_t full = size_t(blockRows_) * size_t(recordSize_);
  if (blocks_.size() != 1 || inRun_[0] || !runs_.empty() || full > kRun ||
      (memoryLimit_ - memoryCapacity_) * int64_t(recordSize_) < int64_t(kRun))
    return false;
  if (runs_.size() == runs_.capacity()) runs_.reserve(4);
  uint8_t* run = nullptr;
  try {
    run = static_cast<uint8_t*>(TQuandraMemoryManager::GetLargeRun(kRun));
  } catch (const EQuandraException&) {
    return false;  // the heap block grows as before
  }
  runs_.push_back(run);
  // Only the first full block's bytes are opened; AddBlock cuts later blocks from the rest of the
  // run.
  ASAN_POISON_MEMORY_REGION(run + full, kRun - full);
  // Only the rows already written are copied.
  std::memcpy(run, blocks_[0], size_t(memoryRows_) * size_t(recordSize_));
  MemoryManager().FreeAndNil(blocks_[0]);
  blocks_[0] = run;
  inRun_[0] = true;
  // Block 0 keeps a full block's bytes in the run, so the next AddBlock cuts right after it, and
  // capacity jumps to blockRows_.
  runUsed_ = full;
  memoryCapacity_ = blockRows_;
  return true;
}

void TQuandraTemporaryRecordManager::GrowMemory() {
  if (blocks_.empty()) {
    // A small first block: most results are a few rows.
    const int64_t rows = std::min<int64_t>({growStep_, kFirstBlockRows, memoryLimit_, blockRows_});
    AddBlock(rows);
    memoryCapacity_ = static_cast<int32_t>(rows);
    return;
  }
  // Every block but the last is full; the last (the first while it is the
  // only one, or the short last one of a loaded table) grows up to a full
  // block, by half its size at a time, before another block is made. The
  // rows already in other blocks stay where they are.
  const int64_t last = static_cast<int64_t>(blocks_.size()) - 1;
  const int64_t lastRows = memoryCapacity_ - last * blockRows_;
  const int64_t room = memoryLimit_ - memoryCapacity_;
  if (lastRows < blockRows_) {
    // While lastRows is at most growStep_, the block doubles (64 → 128 → 256). After that it grows
    // by the larger of half its size and growStep_; for example, 2000 rows with a step of 1000
    // grow to 3000. The block never passes blockRows_ or the limit.
    const int64_t step = std::max<int64_t>(lastRows / 2, std::min<int64_t>(growStep_, lastRows));
    const int64_t rows = std::min<int64_t>({lastRows + std::max<int64_t>(step, 1), lastRows + room, blockRows_});
    // Once block 0 would pass 128 kB, it moves into a run with room for a full block, if one can
    // be had.
    if (last == 0 && rows * recordSize_ > kFirstBlockHeapBytes && MoveFirstBlockToRun()) return;
    void* block = blocks_.back();
    MemoryManager().ReallocMem(block, uint32_t(rows * recordSize_));
    blocks_.back() = static_cast<uint8_t*>(block);
    memoryCapacity_ += static_cast<int32_t>(rows - lastRows);
    return;
  }
  // Only the last block can be short, and only when the limit cuts it.
  const int64_t rows = std::min<int64_t>(blockRows_, room);
  AddBlock(rows);
  memoryCapacity_ += static_cast<int32_t>(rows);
}

// This also drops the row file, and the waiting row with it.
void TQuandraTemporaryRecordManager::Clear(int32_t) {
  RowsLock guard(*this);
  recordCount_ = 0;
  waiting_ = 0;
  FreeMemory();
  file_.reset();
}

void TQuandraTemporaryRecordManager::ClearKeepingFirstBlock() {
  RowsLock guard(*this);
  recordCount_ = 0;
  waiting_ = 0;
  memoryRows_ = 0;
  // The blocks survive only when capacity is at most 64 rows and at most 16384 bytes. The next
  // insert then reuses the kept block through the unchanged memoryCapacity_.
  if (memoryCapacity_ > kFirstBlockRows || int64_t(memoryCapacity_) * recordSize_ > kKeptBlockBytes) FreeMemory();
  file_.reset();
}

bool TQuandraTemporaryRecordManager::InsertRecord(const void* buffer, RecordID& id, int32_t) {
  RowsLock guard(*this);
  try {
    // Stopping one short of kMaxRows keeps every row number inside the 48 bits of a RecordID.
    if (recordCount_ >= kMaxRows - 1) return false;
    // Because rows are only appended, every row below the limit lies in memory.
    if (recordCount_ < memoryLimit_) {
      if (memoryRows_ >= memoryCapacity_) GrowMemory();
      std::memcpy(MemoryRow(memoryRows_), buffer, size_t(recordSize_));
      ++memoryRows_;
    } else {
      // The previous waiting row is written before this one is buffered, so the waiting row is
      // always the last one counted, which the position in Flush relies on.
      if (!file_) file_ = MakeTempFileStream();
      Flush();
      std::memcpy(writeBuffer_, buffer, size_t(recordSize_));
      waiting_ = 1;
    }
    id = RowID(recordCount_);
    ++recordCount_;
    return true;
  } catch (...) {
    return false;
  }
}

// For example, with a limit of 100, a count of 105 and one row waiting, the row is written at (105
// - 100 - 1) * recordSize, which is file row 4 (row 104).
void TQuandraTemporaryRecordManager::Flush() {
  if (waiting_ == 0) return;
  if (waiting_ > writeCapacity_)
    QuandraRaiseFmt(QuandraErr::TempEngineFlushTooManyWaiting, QuandraMsg::SInvalidRecordCount,
                    {waiting_, writeCapacity_});
  if (!file_) QuandraRaise(QuandraErr::TempEngineFlushNoFile, QuandraMsg::SNilPointer);
  // The waiting rows are the last ones counted.
  CheckedSetPosition(*file_, QuandraErr::TempEngineFlushSeekFailed,
                     (recordCount_ - memoryLimit_ - waiting_) * recordSize_);
  CheckedWrite(writeBuffer_, waiting_ * recordSize_, *file_, QuandraErr::TempEngineFlushWriteFailed);
  waiting_ = 0;
}

void TQuandraTemporaryRecordManager::ReadRow(int64_t n, void* buffer) {
  RowsLock guard(*this);
  if (n < 0 || n >= recordCount_ || !buffer)
    QuandraRaise(QuandraErr::TempEngineReadRowFailed, QuandraMsg::SErrorRetrievingRecord);
  try {
    if (n >= memoryLimit_) {
      if (!file_) QuandraRaise(QuandraErr::TempEngineReadRowNoFile, QuandraMsg::SNilPointer);
      // The waiting row must reach the file before a file row is read, or reading the last row
      // would find nothing.
      Flush();
      CheckedSetPosition(*file_, QuandraErr::TempEngineReadRowSeekFailed, (n - memoryLimit_) * recordSize_);
      CheckedRead(buffer, recordSize_, *file_, QuandraErr::TempEngineReadRowFileReadFailed);
    } else {
      if (n >= memoryRows_) QuandraRaise(QuandraErr::TempEngineReadRowFailed, QuandraMsg::SErrorRetrievingRecord);
      std::memcpy(buffer, MemoryRow(n), size_t(recordSize_));
    }
  } catch (const EQuandraException&) {
    QuandraRaise(QuandraErr::TempEngineReadRowFailed, QuandraMsg::SErrorRetrievingRecord);
  }
}

bool TQuandraTemporaryRecordManager::IsRecordValid(const RecordID& id, int32_t) {
  const int64_t n = RowNumber(id);
  return n >= 0 && n < recordCount_;
}

// The result is a 1-based row number: row 0 gives 1, and an ID outside the rows gives -1.
int64_t TQuandraTemporaryRecordManager::GetApproxRecNo(const RecordID& id, int32_t) {
  const int64_t n = RowNumber(id);
  return n >= 0 && n < recordCount_ ? n + 1 : -1;
}

void TQuandraTemporaryRecordManager::FetchRecord(TQuandraRecordFetchRequest& request) {
  RowsLock guard(*this);
  using R = TQuandraFetchResult;
  using D = TQuandraFetchDirection;
  // An empty table answers EndReached in every direction.
  if (recordCount_ == 0) {
    request.Result = R::EndReached;
    return;
  }
  int64_t row = -1;
  R result = R::Found;
  if (request.AtStart) {
    if (request.Direction == D::Next)
      row = 0;
    else
      result = request.Direction == D::Prior ? R::StartReached : R::NotFound;
    // The start and end flags are cleared only when a row is found.
    if (result == R::Found) request.AtStart = false;
  } else if (request.AtEnd) {
    if (request.Direction == D::Prior)
      row = recordCount_ - 1;
    else
      result = request.Direction == D::Next ? R::EndReached : R::NotFound;
    if (result == R::Found) request.AtEnd = false;
  } else {
    const int64_t current = RowNumber(request.ID);
    switch (request.Direction) {
      case D::Next:
        if (current + 1 >= recordCount_) result = R::EndReached;
        else row = current + 1;
        break;
      case D::Prior:
        if (current <= 0) result = R::StartReached;
        else row = std::min(current - 1, recordCount_ - 1);
        break;
      case D::Current:
        if (current < recordCount_) row = current;
        else result = R::NotFound;
        break;
    }
  }
  if (result == R::Found) {
    // A null Buffer moves the position without reading. A failed read gives NotFound and leaves ID
    // unchanged.
    try {
      if (request.Buffer) ReadRow(row, request.Buffer);
      request.ID = RowID(row);
    } catch (const EQuandraException&) {
      result = R::NotFound;
    }
  }
  request.Result = result;
}

void TQuandraTemporaryRecordManager::SaveToStream(classlib::TStream& stream) {
  RowsLock guard(*this);
  // The waiting row is written out first so the copied file holds every row that does not fit in
  // memory.
  Flush();
  CheckedWriteI32(stream, recordSize_, QuandraErr::TempEngineWriteRecordSize);
  CheckedWriteI64(stream, recordCount_, QuandraErr::TempEngineWriteRecordCount);
  CheckedWriteI32(stream, writeCapacity_, QuandraErr::TempEngineWriteWriteCapacity);
  CheckedWriteI32(stream, writeCapacity_ * recordSize_, QuandraErr::TempEngineWriteWriteBytes);
  CheckedWriteI32(stream, memoryRows_, QuandraErr::TempEngineWriteMemoryRows);
  CheckedWriteI32(stream, memoryCapacity_, QuandraErr::TempEngineWriteMemoryCapacity);
  // MaxMemoryRows keeps memoryLimit_ within int32, so this cast loses nothing.
  CheckedWriteI32(stream, static_cast<int32_t>(memoryLimit_), QuandraErr::TempEngineWriteMemoryLimit);
  CheckedWriteI32(stream, growStep_, QuandraErr::TempEngineWriteGrowStep);
  // The blocks are not contiguous, so each is written on its own, with the last one only up to
  // memoryRows_.
  for (int32_t first = 0; first < memoryRows_; first += blockRows_)
    CheckedWrite(MemoryRow(first), std::min(blockRows_, memoryRows_ - first) * recordSize_, stream,
                 QuandraErr::TempEngineWriteMemoryBlocks);
  const int64_t fileSize = recordCount_ > memoryLimit_ && file_ ? file_->GetSize() : 0;
  CheckedWriteI64(stream, fileSize, QuandraErr::TempEngineWriteFileSize);
  if (fileSize > 0) {
    file_->SetPosition(0);
    stream.CopyFrom(*file_, fileSize);
  }
}

// Every field is read before any check, and nothing is changed until the whole header passes.
void TQuandraTemporaryRecordManager::LoadFromStream(classlib::TStream& stream) {
  RowsLock guard(*this);
  const auto left = [&] { return stream.GetSize() - stream.Position(); };
  const int32_t recordSize = CheckedReadI32(stream, QuandraErr::TempEngineReadRecordSize);
  const int64_t count = CheckedReadI64(stream, QuandraErr::TempEngineReadRecordCount);
  const int32_t writeCapacity = CheckedReadI32(stream, QuandraErr::TempEngineReadWriteCapacity);
  const int32_t writeBytes = CheckedReadI32(stream, QuandraErr::TempEngineReadWriteBytes);
  const int32_t memoryRows = CheckedReadI32(stream, QuandraErr::TempEngineReadMemoryRows);
  const int32_t memoryCapacity = CheckedReadI32(stream, QuandraErr::TempEngineReadMemoryCapacity);
  const int32_t memoryLimit = CheckedReadI32(stream, QuandraErr::TempEngineReadMemoryLimit);
  const int32_t growStep = CheckedReadI32(stream, QuandraErr::TempEngineReadGrowStep);
  // Untrusted: every size must agree with the others and with what is left,
  // and the rows must be this table's (its buffers are already made).
  if (recordSize <= 0 || recordSize != recordSize_)
    QuandraRaiseFmt(QuandraErr::TempEngineLoadBadRecordSize, QuandraMsg::SInvalidRecordSize, {recordSize});
  // The memory rows must equal min(count, limit); for example, a count of 150 with a limit of 100
  // needs 100 memory rows and 50 file rows.
  const bool consistent = count >= 0 && count < kMaxRows && writeCapacity > 0 &&
                          int64_t(writeBytes) == int64_t(writeCapacity) * recordSize && writeCapacity <= 1000000 &&
                          memoryRows >= 0 && memoryCapacity >= memoryRows && memoryLimit >= 0 &&
                          memoryCapacity <= memoryLimit && int64_t(memoryLimit) <= MaxMemoryRows(recordSize) &&
                          memoryRows == std::min<int64_t>(count, memoryLimit) && growStep > 0 &&
                          int64_t(memoryRows) * recordSize <= left();
  if (!consistent)
    QuandraRaiseFmt(QuandraErr::TempEngineLoadBadMemoryRows, QuandraMsg::SInvalidRecordCount,
                    {memoryRows, memoryCapacity});
  Clear(0);
  // The stored write buffer and spare room were the saving process's; this
  // one keeps its own buffer and takes room for the stored rows alone (more
  // grows as rows come), so a header cannot make it allocate beyond the data.
  memoryLimit_ = memoryLimit;
  growStep_ = growStep;
  // Blocks are rebuilt with this process's blockRows_ so that MemoryRow's shift applies. Capacity
  // ends up equal to the stored rows, not the stored capacity.
  for (int32_t first = 0; first < memoryRows; first += blockRows_) {
    const int32_t rows = std::min(blockRows_, memoryRows - first);
    AddBlock(rows);
    memoryCapacity_ += rows;
    CheckedRead(blocks_.back(), rows * recordSize, stream, QuandraErr::TempEngineLoadBadMemoryRows);
    memoryRows_ += rows;
  }
  const int64_t fileSize = CheckedReadI64(stream, QuandraErr::TempEngineLoadBadFileSize);
  const int64_t fileRows = count - memoryRows;
  // The file part must hold exactly the rows beyond memory, and those bytes must be present in the
  // stream.
  if (fileSize < 0 || fileSize > left() || fileSize != fileRows * recordSize)
    QuandraRaiseFmt(QuandraErr::TempEngineLoadBadFileSize, QuandraMsg::SInvalidRecordCount,
                    {static_cast<int32_t>(fileRows), memoryLimit});
  if (fileSize > 0) {
    file_ = MakeTempFileStream();
    file_->CopyFrom(stream, fileSize);
  }
  // The count is set only after every memory row and the file have been read.
  recordCount_ = count;
}
