/*
 * Growable arrays of integers, record IDs and compressed-block headers, plus a bit array, unique
 * names and settings wiping. Each array keeps its count and capacity in a TQuandraArrayCapacity,
 * and every resize goes through its Plan before the count changes, because Plan compares the new
 * count with the old one. The record-ID array keeps its own realloc block and tracks its size in
 * room_, which can be less than the planned capacity. The bit array keeps setBits_ in step with
 * its buffer on each write, resize and load.
 */
#include "engine/common/QuandraArrays.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>
#include <random>

#include "classlib/LittleEndian.h"
#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/common/QuandraRuntimeErrors.h"

// ---------------------------------------------------------------------------
// TQuandraIntegerArray

TQuandraIntegerArray::TQuandraIntegerArray(int32_t initialCount, int32_t maxStep, int32_t step) {
  cap_.growStep = cap_.shrinkStep = step;
  cap_.maxStep = maxStep;
  // SetCount plans the first capacity from the steps just set. With step 10 and maxStep 100,
  // SetCount(1) doubles the grow step to 20 and gives capacity 20.
  SetCount(initialCount);
}

void TQuandraIntegerArray::SetCount(int32_t n) {
  if (n < 0) RaiseRangeError();
  // Plan reads cap_.count as the old count to tell a shrink from a grow, so count is updated only
  // afterwards. With capacity 20 and grow step 20, SetCount(21) doubles the step to 40 and plans
  // 60.
  const int32_t capacity = cap_.Plan(n);
  if (capacity != cap_.capacity) {
    items_.resize(static_cast<size_t>(capacity));
    // resize never returns memory, so an emptied array releases its storage here.
    if (capacity == 0) items_.shrink_to_fit();
    cap_.capacity = capacity;
  }
  cap_.count = n;
}

void TQuandraIntegerArray::Append(int32_t value) {
  SetCount(cap_.count + 1);
  items_[static_cast<size_t>(cap_.count - 1)] = value;
}

bool TQuandraIntegerArray::Contains(int32_t value) const {
  // Only the first count slots are searched. The slots beyond count, up to the capacity, hold
  // stale values.
  return std::find(items_.begin(), items_.begin() + cap_.count, value) != items_.begin() + cap_.count;
}

// ---------------------------------------------------------------------------
// TQuandraRecordIDArray

TQuandraRecordIDArray::TQuandraRecordIDArray(int32_t initialCount, int32_t maxStep, int32_t step) {
  cap_.growStep = cap_.shrinkStep = step;
  cap_.maxStep = maxStep;
  SetCount(initialCount);
}

TQuandraRecordIDArray::~TQuandraRecordIDArray() { std::free(items_); }

TQuandraRecordIDArray::TQuandraRecordIDArray(const TQuandraRecordIDArray& other)
    : Sorted(other.Sorted),
      CompareByPageNoOnly(other.CompareByPageNoOnly),
      CompareAsInt48(other.CompareAsInt48),
      cap_(other.cap_) {
  // count is zeroed before Reserve, and room_ starts at 0 from its initialiser, so the copy
  // allocates exactly the source's item count even though its planned capacity is copied as well.
  cap_.count = 0;
  Reserve(static_cast<size_t>(other.cap_.count));
  if (other.cap_.count > 0) std::memcpy(items_, other.items_, sizeof(RecordID) * static_cast<size_t>(other.cap_.count));
  cap_.count = other.cap_.count;
}

TQuandraRecordIDArray& TQuandraRecordIDArray::operator=(const TQuandraRecordIDArray& other) {
  if (this != &other) {
    // Copy-then-move: if the copy throws, this array is left unchanged.
    TQuandraRecordIDArray copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TQuandraRecordIDArray::TQuandraRecordIDArray(TQuandraRecordIDArray&& other) noexcept
    : Sorted(other.Sorted),
      CompareByPageNoOnly(other.CompareByPageNoOnly),
      CompareAsInt48(other.CompareAsInt48),
      cap_(other.cap_),
      items_(other.items_),
      room_(other.room_) {
  other.items_ = nullptr;
  other.room_ = 0;
  // The source ends up empty with no block, so its destructor frees a null pointer, which
  // std::free ignores.
  other.cap_.count = other.cap_.capacity = 0;
}

TQuandraRecordIDArray& TQuandraRecordIDArray::operator=(TQuandraRecordIDArray&& other) noexcept {
  if (this != &other) {
    std::free(items_);
    Sorted = other.Sorted;
    CompareByPageNoOnly = other.CompareByPageNoOnly;
    CompareAsInt48 = other.CompareAsInt48;
    cap_ = other.cap_;
    items_ = other.items_;
    room_ = other.room_;
    other.items_ = nullptr;
    other.room_ = 0;
    other.cap_.count = other.cap_.capacity = 0;
  }
  return *this;
}

void TQuandraRecordIDArray::Reserve(size_t n) {
  // n counts items, not bytes. A request that fits the current room does nothing.
  if (n <= room_) return;
  // Rejects a byte size that would overflow size_t before the multiplication.
  if (n > SIZE_MAX / sizeof(RecordID)) throw std::bad_alloc();
  // On failure realloc leaves the old block and its items in place, so the array stays valid when
  // bad_alloc is thrown.
  void* grown = std::realloc(items_, n * sizeof(RecordID));
  if (!grown) throw std::bad_alloc();
  items_ = static_cast<RecordID*>(grown);
  room_ = n;
}

void TQuandraRecordIDArray::SetCount(int32_t n) {
  if (n < 0) RaiseRangeError();
  const int32_t capacity = cap_.Plan(n);
  // The storage is reserved to the capacity but holds only the items: a
  // set of one record does not clear room for a hundred. An empty array
  // takes only what it is asked for: most sets hold one record, and a big
  // reservation costs more than the few doublings a growing set goes through.
  // An emptied set keeps a small block: a look-up empties and refills its set
  // of one record on every run.
  if (capacity == 0) {
    if (room_ > kKeptRoom) {
      std::free(items_);
      items_ = nullptr;
      room_ = 0;
    }
  } else if (static_cast<size_t>(n) > room_) {
    // An empty array reserves only n items. A non-empty one reserves the planned capacity.
    // Example: the first Append plans 20 but reserves 1; the second plans 20 again and reserves
    // max(20, 2) = 20.
    Reserve(static_cast<size_t>(cap_.count > 0 ? std::max(capacity, n) : n));
  }
  cap_.capacity = capacity;
  // Slots added by a grow are set to an empty RecordID, so callers never read stale items.
  for (int32_t i = cap_.count; i < n; ++i) items_[static_cast<size_t>(i)] = RecordID{};
  cap_.count = n;
}

void TQuandraRecordIDArray::ResetSteps(int32_t maxStep, int32_t step) {
  // Only an empty array may change its steps; otherwise the capacity reset to 0 would no longer
  // match the items held.
  if (cap_.count != 0) RaiseRangeError();
  cap_.capacity = 0;
  cap_.growStep = cap_.shrinkStep = step;
  cap_.maxStep = maxStep;
}

void TQuandraRecordIDArray::Append(const RecordID& id) {
  // The fast path also requires count < capacity, so Plan still runs whenever the count reaches
  // the capacity and the step doubling stays the same as through SetCount.
  if (static_cast<size_t>(cap_.count) < room_ && cap_.count < cap_.capacity) {
    items_[static_cast<size_t>(cap_.count++)] = id;
    return;
  }
  // SetCount(count + 1) with the new item written at once: a look-up's set
  // of one record starts here on every run.
  const int32_t n = cap_.count + 1;
  const int32_t capacity = cap_.Plan(n);
  if (static_cast<size_t>(n) > room_) Reserve(static_cast<size_t>(cap_.count > 0 ? std::max(capacity, n) : n));
  cap_.capacity = capacity;
  items_[static_cast<size_t>(cap_.count)] = id;
  cap_.count = n;
}

void TQuandraRecordIDArray::Insert(int32_t position, const RecordID& id) {
  if (position < 0) RaiseRangeError();
  if (position >= cap_.count) {
    Append(id);
    return;
  }
  SetCount(cap_.count + 1);
  RecordID* at = items_ + position;
  // After SetCount the old items occupy [0, count-1). Each item from position onward moves up one
  // slot. Example: with 3 items, inserting at 1 moves items 1 and 2 to slots 2 and 3.
  std::move_backward(at, items_ + cap_.count - 1, items_ + cap_.count);
  *at = id;
}

void TQuandraRecordIDArray::Delete(int32_t position) {
  if (position < 0 || position >= cap_.count) RaiseRangeError();
  // The items are shifted down before SetCount lowers the count, because SetCount(0) may free the
  // block.
  std::move(items_ + position + 1, items_ + cap_.count, items_ + position);
  SetCount(cap_.count - 1);
}

int TQuandraRecordIDArray::Compare(const RecordID& a, const RecordID& b) const {
  // The result is always -1, 0 or 1, whichever order is chosen. With CompareByPageNoOnly set,
  // items that differ only in PageItemNo compare equal.
  if (CompareByPageNoOnly) return a.PageNo < b.PageNo ? -1 : a.PageNo > b.PageNo ? 1 : 0;
  if (CompareAsInt48) {
    const uint64_t x = a.AsInt48(), y = b.AsInt48();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  auto c = a <=> b;
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void TQuandraRecordIDArray::QuickSort(int32_t lo, int32_t hi) {
  while (lo < hi) {
    // The pivot is copied, not referenced, because swaps move items around while the partition
    // runs.
    const RecordID pivot = items_[static_cast<size_t>(lo + (hi - lo) / 2)];
    int32_t i = lo, j = hi;
    while (i <= j) {
      while (Compare(items_[static_cast<size_t>(i)], pivot) < 0) ++i;
      while (Compare(items_[static_cast<size_t>(j)], pivot) > 0) --j;
      if (i <= j) {
        std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    }
    // Raises if a partition left one side spanning the whole range, which would otherwise keep the
    // loop from narrowing.
    if (j >= hi || i <= lo)
      QuandraRaiseFmt(QuandraErr::ArraysQuickSortFailed, QuandraMsg::SSortingError, {hi, lo, j, i, cap_.count});
    // Recurse into the smaller part so the depth stays logarithmic.
    if (j - lo < hi - i) {
      QuickSort(lo, j);
      lo = i;
    } else {
      QuickSort(i, hi);
      hi = j;
    }
  }
}

void TQuandraRecordIDArray::Sort() {
  // With 0 or 1 items the sort is skipped, but the array is still marked sorted.
  if (cap_.count > 1) QuickSort(0, cap_.count - 1);
  Sorted = true;
}

int32_t TQuandraRecordIDArray::IndexOf(const RecordID& id) const {
  // The binary search uses Compare, so it follows the configured order and, with
  // CompareByPageNoOnly, may return any item with the same PageNo. It is correct only while Sorted
  // matches the real order.
  if (Sorted && cap_.count > 10) {
    int32_t lo = 0, hi = cap_.count - 1;
    while (lo <= hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      const int c = Compare(items_[static_cast<size_t>(mid)], id);
      if (c == 0) return mid;
      if (c < 0) lo = mid + 1;
      else hi = mid - 1;
    }
    return -1;
  }
  // The linear scan uses operator== rather than Compare, so small or unsorted arrays match on the
  // full ID.
  for (int32_t i = 0; i < cap_.count; ++i)
    if (items_[static_cast<size_t>(i)] == id) return i;
  return -1;
}

// ---------------------------------------------------------------------------
// Block headers

void CompressedStreamBlockHeader::Store(uint8_t* dest) const {
  // The byte layout is CompSize at 0, UncompSize at 4, Crc32 at 8 and NextOffset at 12 (8 bytes),
  // 20 bytes in all, little-endian whatever the host order.
  classlib::PutLE32(dest, static_cast<uint32_t>(CompSize));
  classlib::PutLE32(dest + 4, static_cast<uint32_t>(UncompSize));
  classlib::PutLE32(dest + 8, Crc32);
  classlib::PutLE64(dest + 12, static_cast<uint64_t>(NextOffset));
}

CompressedStreamBlockHeader CompressedStreamBlockHeader::Load(const uint8_t* src) {
  CompressedStreamBlockHeader h;
  h.CompSize = static_cast<int32_t>(classlib::GetLE32(src));
  h.UncompSize = static_cast<int32_t>(classlib::GetLE32(src + 4));
  h.Crc32 = classlib::GetLE32(src + 8);
  h.NextOffset = static_cast<int64_t>(classlib::GetLE64(src + 12));
  return h;
}

TQuandraCompressedStreamBlockHeadersArray::TQuandraCompressedStreamBlockHeadersArray() {
  // A directory starts with no storage. Its steps double from 10 up to 10000 as blocks are
  // appended.
  cap_.growStep = cap_.shrinkStep = 10;
  cap_.maxStep = 10000;
}

void TQuandraCompressedStreamBlockHeadersArray::SetCount(int64_t n) {
  if (n < 0) RaiseRangeError();
  const int64_t capacity = cap_.Plan(n);
  if (capacity != cap_.capacity) {
    // Both vectors are resized together, so Header(i) and Position(i) always describe the same
    // block.
    headers_.resize(static_cast<size_t>(capacity));
    positions_.resize(static_cast<size_t>(capacity));
    if (capacity == 0) {
      headers_.shrink_to_fit();
      positions_.shrink_to_fit();
    }
    cap_.capacity = capacity;
  }
  cap_.count = n;
}

void TQuandraCompressedStreamBlockHeadersArray::Append(const CompressedStreamBlockHeader& header, int64_t position) {
  SetCount(cap_.count + 1);
  headers_[static_cast<size_t>(cap_.count - 1)] = header;
  positions_[static_cast<size_t>(cap_.count - 1)] = position;
}

int64_t TQuandraCompressedStreamBlockHeadersArray::FindBlock(int64_t position) const {
  auto end = positions_.begin() + cap_.count;
  // upper_bound requires positions in ascending order, as Append in stream order gives. Example:
  // positions 0, 120, 260 and position 130 give index 2 for the bound, so block 1 is returned.
  auto after = std::upper_bound(positions_.begin(), end, position);
  return after == positions_.begin() ? 0 : (after - positions_.begin()) - 1;
}

// ---------------------------------------------------------------------------
// Bits

TQuandraBitsArray::~TQuandraBitsArray() {
  // A destructor must not throw, so any failure of the memory manager is swallowed.
  try {
    MemoryManager().FreeAndNillMem(buffer_);
  } catch (...) {
  }
}

// Keeps the bits past the size clear, so growing again brings back no old bits.
void TQuandraBitsArray::ClearTail() {
  if (!buffer_ || (bits_ & 7) == 0) return;
  // Keeps only the low bits_ mod 8 bits of the last byte. Example: with 13 bits, byte 1 is masked
  // with 0x1F, keeping bits 8 to 12.
  static_cast<uint8_t*>(buffer_)[bits_ >> 3] &= static_cast<uint8_t>((1u << (bits_ & 7)) - 1);
}

int32_t TQuandraBitsArray::SetSize(int32_t n) {
  if (n < 0) RaiseRangeError();
  if (n == 0) {
    MemoryManager().FreeAndNillMem(buffer_);
    bits_ = setBits_ = 0;
    return 0;
  }
  const uint32_t bytes = static_cast<uint32_t>(ByteCount(n));
  // A new block is zeroed; an existing one is resized only when the byte count changes. When
  // growing within the same byte, the bits past the old size are already clear from ClearTail.
  if (!buffer_) buffer_ = MemoryManager().GetZeroedMem(bytes);
  else if (bytes != static_cast<uint32_t>(ByteCount(bits_))) MemoryManager().ReallocMemZeroed(buffer_, bytes);
  const bool shrunk = n < bits_;
  bits_ = n;
  // Growing adds only clear bits, so setBits_ stays as it is. Shrinking drops bits, so they are
  // recounted after the tail is cleared.
  if (shrunk) {
    ClearTail();
    setBits_ = CountSetBits();
  }
  return n;
}

bool TQuandraBitsArray::GetBit(int32_t i) const {
  if (i < 0 || i >= bits_) QuandraRaiseFmt(QuandraErr::ArraysGetBitOutOfRange, QuandraMsg::SInvalidBitNo, {i, bits_});
  return ::GetBit(i, buffer_);
}

void TQuandraBitsArray::SetBit(int32_t i, bool value) {
  if (i < 0 || i >= bits_) QuandraRaiseFmt(QuandraErr::ArraysSetBitOutOfRange, QuandraMsg::SInvalidBitNo, {i, bits_});
  // Writing a value the bit already holds returns early, so setBits_ changes only on a real flip.
  if (::GetBit(i, buffer_) == value) return;
  ::SetBit(value, i, buffer_);
  setBits_ += value ? 1 : -1;
}

bool TQuandraBitsArray::FindFirst(bool value, int32_t& index) const {
  const auto* bytes = static_cast<const uint8_t*>(buffer_);
  const uint8_t skip = value ? 0x00 : 0xFF;
  for (int32_t byte = 0; byte < ByteCount(bits_); ++byte) {
    // Whole bytes holding only the unwanted value are skipped. A partial last byte always reads as
    // not 0xFF, because its tail is clear, so it is scanned bit by bit up to bits_.
    if (bytes[byte] == skip) continue;
    for (int32_t i = byte * 8; i < std::min(bits_, byte * 8 + 8); ++i)
      if (::GetBit(i, buffer_) == value) {
        index = i;
        return true;
      }
  }
  return false;
}

int32_t TQuandraBitsArray::CountSetBits() const {
  const auto* bytes = static_cast<const uint8_t*>(buffer_);
  int32_t n = 0;
  // The sum is correct only because ClearTail keeps the bits past the size at zero.
  for (int32_t byte = 0; byte < ByteCount(bits_); ++byte) n += std::popcount(bytes[byte]);
  return n;
}

void TQuandraBitsArray::SaveToStream(classlib::TStream& stream) const {
  CheckedWriteI32(stream, bits_, QuandraErr::ArraysSaveBitsWriteCount);
  CheckedWriteI32(stream, setBits_, QuandraErr::ArraysSaveBitsWriteSetCount);
  if (bits_ > 0) {
    // A non-zero size with no buffer is raised as an error rather than written.
    if (!buffer_) QuandraRaise(QuandraErr::ArraysSaveBitsNoBuffer, QuandraMsg::SNilPointer);
    CheckedWrite(buffer_, ByteCount(bits_), stream, QuandraErr::ArraysSaveBitsWriteBuffer);
  }
}

void TQuandraBitsArray::LoadFromStream(classlib::TStream& stream) {
  const int32_t bits = CheckedReadI32(stream, QuandraErr::ArraysLoadBitsBadCount);
  const int32_t setBits = CheckedReadI32(stream, QuandraErr::ArraysLoadBitsBadSetCount);
  if (bits < 0) QuandraRaiseFmt(QuandraErr::ArraysLoadBitsBadCount, QuandraMsg::SInvalidBitsArray, {bits, setBits});
  if (setBits < 0 || setBits > bits)
    QuandraRaiseFmt(QuandraErr::ArraysLoadBitsBadSetCount, QuandraMsg::SInvalidBitsArray, {bits, setBits});
  const int64_t position = stream.Position();
  const int64_t size = stream.Size();
  // Checked before anything is changed: a count that does not fit the remaining stream is raised
  // without allocating and leaves the current bits intact.
  if (ByteCount(bits) > size - position)
    QuandraRaiseFmt(QuandraErr::ArraysLoadBitsReadBuffer, QuandraMsg::SCannotReadStream,
                    {position, size, ByteCount(bits), 0});
  // Freeing first makes SetSize(bits) take a fresh zeroed block instead of resizing the old
  // contents.
  SetSize(0);
  if (bits == 0) return;
  SetSize(bits);
  try {
    CheckedRead(buffer_, ByteCount(bits), stream, QuandraErr::ArraysLoadBitsReadBuffer);
    // Any stored bits past the size are discarded before counting, so they cannot change the
    // set-bit total.
    ClearTail();
    setBits_ = CountSetBits();
    if (setBits_ != setBits)
      QuandraRaiseFmt(QuandraErr::ArraysLoadBitsBadSetCount, QuandraMsg::SInvalidBitsArray, {bits, setBits});
  } catch (...) {
    // On any failure the array is left empty rather than half-loaded, and the error is passed on.
    SetSize(0);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Unique names

namespace {
struct NameGenerator {
  std::mutex lock;
  std::mt19937_64 engine{std::random_device{}()};
};
NameGenerator& Names() {
  // A function-local static is constructed once, even with concurrent first calls.
  static NameGenerator generator;
  return generator;
}
}  // namespace

std::string MakeUniqueName(std::string_view prefix) {
  NameGenerator& g = Names();
  int64_t n;
  {
    // mt19937_64 is not safe for concurrent use, so each draw holds the lock.
    std::lock_guard<std::mutex> hold(g.lock);
    // The remainder keeps the number in 0 .. 2147483646.
    n = static_cast<int64_t>(g.engine() % 2147483647u);
  }
  return std::string(prefix) + std::to_string(n);
}

void SeedUniqueNames(uint64_t seed) {
  NameGenerator& g = Names();
  std::lock_guard<std::mutex> hold(g.lock);
  // After seeding with the same value, the same sequence of names follows.
  g.engine.seed(seed);
}

// ---------------------------------------------------------------------------
// Settings records

void TQuandraCryptoInfo::Wipe() {
  // explicit_bzero overwrites the characters before clear, and the compiler may not optimise the
  // write away.
  if (!Password.empty()) explicit_bzero(Password.data(), Password.size());
  Password.clear();
  Algorithm = 0;
}

void TQuandraConnectParams::Wipe() {
  CryptoInfo.Wipe();
  if (!Password.empty()) explicit_bzero(Password.data(), Password.size());
  Password.clear();
  Options = 0;
}
