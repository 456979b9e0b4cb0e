/*
 * Keeps a table's rows in memory as fixed-size slots in one data block, beside a bitmap whose set
 * bits mark deleted slots. Inserts always take the slot after highest_, so deleted slots inside
 * the live range lowest_..highest_ stay as holes. recordCount_ counts the live rows, and
 * noDeletions_ marks a table with no holes, which lets row numbers equal slot numbers. Resize
 * grows both blocks together; SaveToStream writes only the header and the bitmap. A LoadFromStream
 * followed by one AppendLoadedRecord per row, in slot order, puts the records back into the saved
 * live slots.
 */
#include "engine/storage/QuandraRecordManagers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "classlib/LittleEndian.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

namespace {

// Entry b: the zero bits of byte value b, i.e. the live slots it describes.
constexpr std::array<uint8_t, 256> kZeroBits = [] {
  // Example: b = 5 has bits 0 and 2 set, so six slots of that byte are live and the entry is 6; 0
  // gives 8 and 255 gives 0.
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    for (int i = 0; i < 8; ++i) n += ((b >> i) & 1) == 0;
    t[static_cast<size_t>(b)] = static_cast<uint8_t>(n);
  }
  return t;
}();

// One bit per slot, rounded up: 9 slots need 2 bytes.
int32_t BitmapBytes(int64_t slots) { return static_cast<int32_t>((slots + 7) / 8); }

}  // namespace

// ---------------------------------------------------------------------------
// TQuandraBaseRecordManager

bool TQuandraBaseRecordManager::UpdateRecord(void*, const RecordID&, int32_t) { return false; }
// The base manager updates and deletes nothing and reads and writes no stream; the memory manager
// below overrides these.
bool TQuandraBaseRecordManager::DeleteRecord(RecordID&, int32_t) { return false; }
void TQuandraBaseRecordManager::LoadFromStream(classlib::TStream&) {}
void TQuandraBaseRecordManager::SaveToStream(classlib::TStream&) {}
void TQuandraBaseRecordManager::AppendLoadedRecord(const void*, RecordID&) {}

// ---------------------------------------------------------------------------
// TQuandraMemoryRecordManager

TQuandraMemoryRecordManager::TQuandraMemoryRecordManager(TQuandraRecordOwner* table, int32_t growStep,
                                                         int32_t recordSize)
    : TQuandraBaseRecordManager(recordSize),
      table_(table),
      growStep_(growStep > 0 ? growStep : kDefaultGrowStep) {
  // The size must be positive because Resize and LoadFromStream multiply and divide by it.
  if (recordSize <= 0)
    QuandraRaiseFmt(QuandraErr::RecMgrCreateBadRecordSize, QuandraMsg::SInvalidRecordSize, {recordSize});
  recordsInPlace_ = true;
}

TQuandraMemoryRecordManager::~TQuandraMemoryRecordManager() {
  try {
    // Clear ignores its argument. Exceptions are swallowed so that destruction never throws.
    Clear(-1);
  } catch (...) {
  }
}

void TQuandraMemoryRecordManager::FreeBlocks() {
  // Both blocks are freed, and capacity and room drop to zero, so the next Resize starts from new
  // blocks.
  MemoryManager().FreeAndNillMem(data_);
  MemoryManager().FreeAndNillMem(deleted_);
  capacity_ = 0;
  allocated_ = 0;
}

void TQuandraMemoryRecordManager::Clear(int32_t) {
  // Resets the count and the live range before the blocks are freed.
  recordCount_ = 0;
  lowest_ = highest_ = 0;
  FreeBlocks();
}

// The added slots are zeroed, so new room reads as zero.
void TQuandraMemoryRecordManager::SetCapacity(int32_t n) { Resize(n, true); }

bool TQuandraMemoryRecordManager::Resize(int32_t n, bool zeroSlots) {
  // Raises for a negative n, or for a block larger than uint32_t bytes, before anything changes. n
  // of 0 frees both blocks. The return value tells whether the data block came freshly zeroed,
  // which lets LoadFromStream skip zeroing.
  const uint64_t dataBytes = uint64_t(n < 0 ? 0 : n) * uint64_t(recordSize_);
  if (n < 0 || dataBytes > std::numeric_limits<uint32_t>::max())
    QuandraRaiseFmt(QuandraErr::RecMgrResizeTooLarge, QuandraMsg::SGetMemError,
                    {std::string("no block for ") + std::to_string(n) + " records"});
  if (n == 0) {
    FreeBlocks();
    return false;
  }
  bool freshZeroed = false;
  // allocated_ is the room the blocks hold and capacity_ is the number of slots in use. Only a
  // capacity beyond the room reallocates; shrinking keeps the blocks.
  if (n > allocated_) {
    // The capacity (stored in table streams) grows by its step; the blocks
    // behind it at least double, so appending does not copy the whole table
    // on every step.
    int64_t room = n;
    if (data_) {
      const int64_t limit = int64_t(std::numeric_limits<uint32_t>::max() / uint32_t(recordSize_));
      // Example: with room for 1000 slots and n of 1100, the room becomes 2000. It is capped by
      // the largest block uint32_t can size and by int32_t slots.
      room = std::max<int64_t>(room, std::min<int64_t>(int64_t(allocated_) * 2, limit));
      room = std::min<int64_t>(room, std::numeric_limits<int32_t>::max());
    }
    const auto roomBytes = static_cast<uint32_t>(room * recordSize_);
    const auto roomMapBytes = static_cast<uint32_t>(BitmapBytes(room));
    // A large block lies where it can grow without moving: pages a resize
    // moves cost a fault each at the next read on some virtual machines.
    const bool growable =
        uint64_t(roomBytes) + TQuandraMemoryManager::kHeaderSize + TQuandraMemoryManager::kTailSize >=
        TQuandraMemoryManager::kReservedBlockMin;
    if (data_) {
      MemoryManager().ReallocGrowable(data_, roomBytes);
    } else if (growable) {
      data_ = MemoryManager().GetGrowableMem(roomBytes);
      freshZeroed = true;
    } else if (TQuandraMemoryManager::ZeroingIsCheap(roomBytes)) {
      // A small table (a picture file reserves its whole step) pays no writes
      // for the room it never uses.
      data_ = MemoryManager().GetZeroedMem(roomBytes);
      freshZeroed = true;
    } else {
      data_ = MemoryManager().GetMem(roomBytes);
    }
    try {
      // The bitmap is sized to the same room, after the data block.
      if (deleted_) MemoryManager().ReallocMem(deleted_, roomMapBytes);
      else deleted_ = MemoryManager().GetMem(roomMapBytes);
    } catch (...) {
      // The data block is larger now; the bitmap still covers the old room.
      allocated_ = std::min(allocated_, static_cast<int32_t>(room));
      throw;
    }
    allocated_ = static_cast<int32_t>(room);
  }
  if (n > capacity_) {
    // Added room reads as zero, as a freshly zeroed block would.
    if (zeroSlots && !freshZeroed) ZeroSlots(capacity_, n);
    const int32_t oldMap = BitmapBytes(capacity_);
    // Bitmap bytes past those of the old capacity are cleared for the added slots.
    std::memset(static_cast<unsigned char*>(deleted_) + oldMap, 0, size_t(BitmapBytes(n) - oldMap));
  }
  capacity_ = n;
  return freshZeroed;
}

void TQuandraMemoryRecordManager::ZeroSlots(int64_t from, int64_t to) {
  if (to <= from) return;
  // The byte count is multiplied in size_t, so a large range cannot overflow int.
  std::memset(Slot(static_cast<int32_t>(from)), 0, size_t(to - from) * size_t(recordSize_));
}

bool TQuandraMemoryRecordManager::IsSlotDeleted(int32_t slot) const {
  // A slot outside the capacity counts as deleted.
  return slot < 0 || slot >= capacity_ || GetBit(slot, deleted_);
}

bool TQuandraMemoryRecordManager::Live(int64_t slot) const {
  // A slot is live only inside the capacity, inside the live range and unmarked in the bitmap.
  return slot >= 0 && slot >= lowest_ && slot <= highest_ && slot < capacity_ &&
         !GetBit(static_cast<int32_t>(slot), deleted_);
}

unsigned char* TQuandraMemoryRecordManager::Slot(int32_t slot) const {
  // The product is 64-bit, so slot times record size cannot overflow int32_t.
  return static_cast<unsigned char*>(data_) + int64_t(slot) * recordSize_;
}

int32_t TQuandraMemoryRecordManager::NextLive(int64_t p) const {
  // Scans only within the live range and the capacity, and gives -1 when no live slot follows p.
  // Example: with live slots 3 and 7, NextLive(3) skips 4..6 and gives 7.
  const int64_t last = std::min<int64_t>(highest_, int64_t(capacity_) - 1);
  for (int64_t s = std::max<int64_t>(p + 1, lowest_); s <= last; ++s)
    if (!GetBit(static_cast<int32_t>(s), deleted_)) return static_cast<int32_t>(s);
  return -1;
}

int32_t TQuandraMemoryRecordManager::PriorLive(int64_t p) const {
  const int64_t last = std::min<int64_t>(highest_, int64_t(capacity_) - 1);
  // Mirrors NextLive, starting below p and clamped to the top of the range.
  for (int64_t s = std::min<int64_t>(p - 1, last); s >= lowest_ && s >= 0; --s)
    if (!GetBit(static_cast<int32_t>(s), deleted_)) return static_cast<int32_t>(s);
  return -1;
}

bool TQuandraMemoryRecordManager::InsertRecord(const void* buffer, RecordID& id, int32_t) {
  try {
    // An empty manager starts again at slot 0; otherwise the record goes to the slot after
    // highest_, never into a hole.
    const int64_t slot = recordCount_ > 0 ? int64_t(highest_) + 1 : 0;
    if (slot >= capacity_) {
      // Grows by growStep_, and at least far enough for the new slot. Example: capacity 100, step
      // 50 and slot 100 give 150.
      const int64_t grown = std::max<int64_t>(int64_t(capacity_) + growStep_, slot + 1);
      if (grown > std::numeric_limits<int32_t>::max())
        QuandraRaiseFmt(QuandraErr::RecMgrInsertSlotLimit, QuandraMsg::SGetMemError,
                        {std::string("slot limit reached")});
      SetCapacity(static_cast<int32_t>(grown));
    }
    const auto s = static_cast<int32_t>(slot);
    std::memcpy(Slot(s), buffer, static_cast<size_t>(recordSize_));
    SetBit(false, s, deleted_);
    if (recordCount_ == 0 || s < lowest_) lowest_ = s;
    if (recordCount_ == 0 || s > highest_) highest_ = s;
    ++recordCount_;
    id.PageNo = s;
    id.PageItemNo = 0;
    return true;
  } catch (...) {
    // Any exception, including a failed allocation, is reported as false.
    return false;
  }
}

void TQuandraMemoryRecordManager::ReleaseReplacedBlobs(unsigned char* stored, unsigned char* buffer) {
  for (const TQuandraBlobColumn& column : table_->BlobColumns()) {
    // The null bits sit at the start of both record images. Each BLOB column holds a 4-byte block
    // reference at its offset and a 16-bit marker after it.
    const bool storedNull = GetBit(column.FieldNo, stored);
    const bool newNull = GetBit(column.FieldNo, buffer);
    unsigned char* marker = buffer + column.Offset + 4;
    const bool edited = !newNull && classlib::GetLE16(marker) == kBlobEditMarker;
    // A buffer still naming the stored block must not lose it.
    const bool sameBlock = !newNull && std::memcmp(stored + column.Offset, buffer + column.Offset, 4) == 0;
    // The stored block is freed when the new value is NULL, or when the value was edited and no
    // longer names the same block; an unedited value keeps it.
    if (!storedNull && (newNull || (edited && !sameBlock))) table_->FreeBLOB(stored, column.FieldNo);
    // The buffer's marker is set back to stored before the buffer is copied into the slot.
    if (edited) classlib::PutLE16(marker, kBlobStoredMarker);
  }
}

bool TQuandraMemoryRecordManager::UpdateRecord(void* buffer, const RecordID& id, int32_t) {
  try {
    // A deleted slot takes no update: the row would stay invisible.
    if (recordCount_ == 0 || !Live(id.PageNo)) return false;
    unsigned char* stored = Slot(id.PageNo);
    // BLOBs are released from the stored image before the copy overwrites their references.
    if (table_ && !table_->BlobColumns().empty())
      ReleaseReplacedBlobs(stored, static_cast<unsigned char*>(buffer));
    std::memcpy(stored, buffer, static_cast<size_t>(recordSize_));
    return true;
  } catch (...) {
    return false;
  }
}

bool TQuandraMemoryRecordManager::DeleteRecord(RecordID& id, int32_t) {
  try {
    const int32_t slot = id.PageNo;
    if (recordCount_ == 0 || !Live(slot)) return false;
    SetBit(true, slot, deleted_);
    --recordCount_;
    // Any deletion ends the fast path in which slot numbers are row numbers.
    noDeletions_ = 0;
    if (recordCount_ == 0) {
      lowest_ = highest_ = 0;
      return true;
    }
    // The live range always ends in live slots while records remain.
    if (slot == lowest_) {
      const int32_t next = NextLive(slot);
      // Example: with live slots 2, 5 and 9, deleting 2 makes lowest_ 5.
      lowest_ = next >= 0 ? next : highest_;
    }
    if (slot == highest_) {
      const int32_t prior = PriorLive(slot);
      // In the same example, deleting 9 makes highest_ 5, and id moves to that new highest slot.
      highest_ = prior >= 0 ? prior : lowest_;
      id.PageNo = highest_;
      id.PageItemNo = 0;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool TQuandraMemoryRecordManager::ReinstateRecord(const void* buffer, const RecordID& id) {
  // A slot taken again since the delete is live and refused.
  const int32_t s = id.PageNo;
  // Only a slot still marked deleted takes the record back. The live range widens to include it,
  // and noDeletions_ stays as it was.
  if (s < 0 || s >= capacity_ || !GetBit(s, deleted_)) return false;
  std::memcpy(Slot(s), buffer, static_cast<size_t>(recordSize_));
  SetBit(false, s, deleted_);
  if (recordCount_ == 0 || s < lowest_) lowest_ = s;
  if (recordCount_ == 0 || s > highest_) highest_ = s;
  ++recordCount_;
  return true;
}

bool TQuandraMemoryRecordManager::IsRecordValid(const RecordID& id, int32_t) {
  return recordCount_ > 0 && Live(id.PageNo);
}

void TQuandraMemoryRecordManager::FetchRecord(TQuandraRecordFetchRequest& request) {
  using D = TQuandraFetchDirection;
  using R = TQuandraFetchResult;
  // Memory IDs use only PageNo; PageItemNo is always 0 here.
  request.ID.PageItemNo = 0;
  if (recordCount_ == 0) {
    request.Result = R::EndReached;
    return;
  }
  int32_t slot = -1;
  if (request.AtStart) {
    if (request.Direction == D::Next) {
      // From the start, Next finds the first live slot and clears AtStart, while Prior gives
      // StartReached. AtEnd below mirrors this.
      slot = NextLive(int64_t(lowest_) - 1);
      request.Result = slot < 0 ? R::EndReached : R::Found;
      if (slot >= 0) request.AtStart = false;
    } else {
      request.Result = request.Direction == D::Prior ? R::StartReached : R::NotFound;
    }
  } else if (request.AtEnd) {
    if (request.Direction == D::Prior) {
      slot = PriorLive(int64_t(highest_) + 1);
      request.Result = slot < 0 ? R::StartReached : R::Found;
      if (slot >= 0) request.AtEnd = false;
    } else {
      request.Result = request.Direction == D::Next ? R::EndReached : R::NotFound;
    }
  } else {
    // Otherwise the walk moves from the slot in request.ID, which need not be live itself.
    const int32_t p = request.ID.PageNo;
    switch (request.Direction) {
      case D::Next:
        slot = NextLive(p);
        request.Result = slot < 0 ? R::EndReached : R::Found;
        break;
      case D::Prior:
        slot = PriorLive(p);
        request.Result = slot < 0 ? R::StartReached : R::Found;
        break;
      default:
        slot = Live(p) ? p : -1;
        request.Result = slot < 0 ? R::NotFound : R::Found;
        break;
    }
  }
  if (request.Result != R::Found) return;
  request.ID.PageNo = slot;
  // A null Buffer only positions the request.
  if (request.Buffer) {
    try {
      std::memcpy(request.Buffer, Slot(slot), static_cast<size_t>(recordSize_));
    } catch (...) {
      QuandraRaise(QuandraErr::RecMgrFetchRecordCopyFailed, QuandraMsg::SErrorRetrievingRecord);
    }
  }
}

int64_t TQuandraMemoryRecordManager::GetApproxRecNo(const RecordID& id, int32_t) {
  const int32_t slot = id.PageNo;
  // A slot outside the live range gives -1.
  if (recordCount_ == 0 || slot < lowest_ || slot > highest_) return -1;
  if (recordCount_ == 1) return 1;
  if (noDeletions_) return int64_t(slot) + 1;
  // Live records spread evenly over lowest .. highest.
  return 1 + (int64_t(slot) - lowest_) * (recordCount_ - 1) / (int64_t(highest_) - lowest_);
}

void TQuandraMemoryRecordManager::SaveToStream(classlib::TStream& stream) {
  // The fields are written in the order LoadFromStream reads them: capacity, one noDeletions byte,
  // lowest, highest, then the bitmap for capacity slots. No row data is written here.
  CheckedWriteI32(stream, capacity_, QuandraErr::RecMgrWriteCapacity);
  CheckedWrite(&noDeletions_, 1, stream, QuandraErr::RecMgrWriteNoDeletions);
  CheckedWriteI32(stream, lowest_, QuandraErr::RecMgrWriteLowest);
  CheckedWriteI32(stream, highest_, QuandraErr::RecMgrWriteHighest);
  if (capacity_ > 0) CheckedWrite(deleted_, BitmapBytes(capacity_), stream, QuandraErr::RecMgrWriteBitmap);
}

void TQuandraMemoryRecordManager::LoadFromStream(classlib::TStream& stream) {
  const int32_t capacity = CheckedReadI32(stream, QuandraErr::RecMgrLoadBadCapacity);
  uint8_t noDeletions = 0;
  CheckedRead(&noDeletions, 1, stream, QuandraErr::RecMgrReadNoDeletions);
  const int32_t lowest = CheckedReadI32(stream, QuandraErr::RecMgrLoadBadLowest);
  const int32_t highest = CheckedReadI32(stream, QuandraErr::RecMgrLoadBadHighest);

  // Untrusted: the bitmap must be in the stream and the block addressable
  // before anything is allocated.
  const int64_t left = std::max<int64_t>(stream.Size() - stream.Position(), 0);
  // Each remaining byte can cover at most 8 slots, so a capacity over eight times what is left in
  // the stream cannot have its bitmap there. Example: 100 bytes left allow 800 slots.
  const int64_t limit = std::min<int64_t>({int64_t(std::numeric_limits<int32_t>::max()), left * 8,
                                           int64_t(std::numeric_limits<uint32_t>::max() / uint32_t(recordSize_))});
  if (capacity < 0 || capacity > limit)
    QuandraRaiseFmt(QuandraErr::RecMgrLoadBadCapacity, QuandraMsg::SInvalidRecordCount, {capacity, limit});
  const bool empty = capacity == 0;
  // An empty manager must store 0 for both ends; otherwise both ends lie in 0 .. capacity - 1,
  // with lowest not above highest.
  if (lowest < 0 || (empty ? lowest != 0 : lowest >= capacity))
    QuandraRaiseFmt(QuandraErr::RecMgrLoadBadLowest, QuandraMsg::SInvalidRecordNo, {lowest});
  if (highest < lowest || (empty ? highest != 0 : highest >= capacity))
    QuandraRaiseFmt(QuandraErr::RecMgrLoadBadHighest, QuandraMsg::SInvalidRecordNo, {highest});

  // Every check above comes before this Clear, so a rejected header leaves the manager as it was.
  Clear(-1);
  // The loaded records fill the live range; only the slots outside it, and
  // the deleted ones AppendLoadedRecord steps over, are zeroed.
  const bool zeroed = Resize(capacity, false);
  // A freshly zeroed block needs no zeroing.
  if (capacity > 0 && !zeroed) {
    ZeroSlots(0, lowest);
    ZeroSlots(int64_t(highest) + 1, capacity);
  }
  // The saved bitmap overwrites the bytes Resize cleared.
  if (capacity > 0) CheckedRead(deleted_, BitmapBytes(capacity), stream, QuandraErr::RecMgrLoadBadBitmap);
  // Both ends of the live range hold records.
  if (capacity > 0 && noDeletions == 0) {
    // When holes are allowed, the bitmap must mark both ends live; a stream saved without
    // deletions skips this check.
    if (GetBit(lowest, deleted_))
      QuandraRaiseFmt(QuandraErr::RecMgrLoadBadBitmap, QuandraMsg::SInvalidRecordNo, {lowest});
    if (GetBit(highest, deleted_))
      QuandraRaiseFmt(QuandraErr::RecMgrLoadBadBitmap, QuandraMsg::SInvalidRecordNo, {highest});
  }
  noDeletions_ = noDeletions;
  lowest_ = lowest;
  highest_ = highest;
  // The load cursor goes back to bit 0 of the bitmap for AppendLoadedRecord.
  loadByte_ = loadBit_ = 0;
}

void TQuandraMemoryRecordManager::AdvanceLoadCursor() {
  // Moves one bit, and raises once the cursor passes the bitmap's last byte.
  if (++loadBit_ == 8) {
    loadBit_ = 0;
    ++loadByte_;
  }
  if (loadByte_ >= BitmapBytes(capacity_))
    QuandraRaiseFmt(QuandraErr::RecMgrLoadBitmapOverrun, QuandraMsg::SInvalidRecordNo, {loadByte_});
}

void TQuandraMemoryRecordManager::AppendLoadedRecord(const void* buffer, RecordID& id) {
  int64_t slot = id.PageNo;
  const bool followBitmap = noDeletions_ == 0;
  // A negative PageNo starts the load at slot 0. After that, the caller passes back the id of the
  // record just placed, and the next record goes after it.
  if (slot < 0) {
    slot = 0;
    loadByte_ = loadBit_ = 0;
    if (capacity_ == 0)
      QuandraRaiseFmt(QuandraErr::RecMgrLoadRecordOutsideRange, QuandraMsg::SInvalidRecordNo, {capacity_});
  } else {
    ++slot;
    // The bit cursor moves with slot, so loadByte_ * 8 + loadBit_ names the slot being tried.
    if (followBitmap) AdvanceLoadCursor();
    if (slot >= capacity_)
      QuandraRaiseFmt(QuandraErr::RecMgrLoadRecordOutsideRange, QuandraMsg::SInvalidRecordNo, {capacity_});
  }
  // Records return to the live slots of the saved bitmap, slot 0 included.
  if (followBitmap) {
    // Deleted slots are stepped over until a live one is found. Example: with slots 1 and 2
    // deleted, the record after slot 0 lands in slot 3.
    while (GetBit(loadByte_ * 8 + loadBit_, deleted_)) {
      // A skipped slot inside the live range was not zeroed by the load.
      if (slot >= lowest_ && slot <= highest_) ZeroSlots(slot, slot + 1);
      ++slot;
      AdvanceLoadCursor();
      if (slot >= capacity_)
        QuandraRaiseFmt(QuandraErr::RecMgrLoadRecordOutsideRange, QuandraMsg::SInvalidRecordNo, {capacity_});
    }
  }
  // Outside the saved live range a record could never be reached.
  if (slot < lowest_ || slot > highest_)
    QuandraRaiseFmt(QuandraErr::RecMgrLoadRecordOutsideRange, QuandraMsg::SInvalidRecordNo, {slot});
  std::memcpy(Slot(static_cast<int32_t>(slot)), buffer, static_cast<size_t>(recordSize_));
  SetBit(false, static_cast<int32_t>(slot), deleted_);
  // recordCount_ counts up from zero after the Clear in LoadFromStream.
  ++recordCount_;
  id.PageNo = static_cast<int32_t>(slot);
  id.PageItemNo = 0;
}

int32_t TQuandraMemoryRecordManager::RowToRecordID(int64_t n) const {
  // n is a 0-based row and the result is its slot; a row outside the count gives -1.
  if (n < 0 || n >= recordCount_) return -1;
  if (noDeletions_) return static_cast<int32_t>(n);
  const auto* map = static_cast<const unsigned char*>(deleted_);
  int64_t sum = 0;
  for (int32_t byte = 0;; ++byte) {
    const int64_t first = int64_t(byte) * 8;
    if (first >= capacity_)
      QuandraRaiseFmt(QuandraErr::RecMgrRowToRecordIDBeyondCapacity, QuandraMsg::SInvalidBitNo, {n, capacity_});
    const bool whole = first + 8 <= capacity_;
    // A whole byte whose live slots all lie before row n is skipped in one step. A partial last
    // byte is scanned bit by bit, so bits past the capacity do not count.
    if (whole && sum + kZeroBits[map[byte]] <= n) {
      sum += kZeroBits[map[byte]];
      continue;
    }
    for (int bit = 0; bit < 8 && first + bit < capacity_; ++bit) {
      if (map[byte] & (1u << bit)) continue;
      // Example: with a first byte of 2 (slot 1 deleted) and n of 2, the byte holds 7 live slots,
      // too many to skip. The scan counts slots 0 and 2 and returns slot 3.
      if (sum == n) return static_cast<int32_t>(first + bit);
      ++sum;
    }
  }
}

int64_t TQuandraMemoryRecordManager::RecordIDToRow(int32_t slot) const {
  // Gives the 1-based row of a slot by counting the live slots up to and including it, so a
  // deleted slot gets the row of the live slot before it. Example: a first byte of 2 and slot 3
  // give row 3.
  if (slot < 0 || slot >= capacity_) return -1;
  // With no holes, the row is the slot plus one.
  if (noDeletions_) return int64_t(slot) + 1;
  const auto* map = static_cast<const unsigned char*>(deleted_);
  int64_t row = 0;
  for (int32_t byte = 0; byte < slot / 8; ++byte) row += kZeroBits[map[byte]];
  for (int bit = 0; bit <= slot % 8; ++bit)
    if (!(map[slot / 8] & (1u << bit))) ++row;
  return row;
}
