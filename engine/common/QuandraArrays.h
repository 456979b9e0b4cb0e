// The engine's utility containers: growable integer and record-ID arrays, the
// block directory of the compressed BLOB stream, a bit array with its stream
// form, bit helpers over byte buffers and unique temporary names. None has a
// lock of its own; the owner serialises access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/Classes.h"
#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraRecordID.h"

// Capacity rule shared by the growable arrays: growth doubles its step (up to
// the maximum step) each time it reallocates; a shrink leaving more spare room
// than the shrink step doubles that step and cuts the storage to the count.
template <class Int>
struct TQuandraArrayCapacity {
  Int count = 0;
  Int capacity = 0;
  Int growStep = 0;
  Int shrinkStep = 0;
  Int maxStep = 0;

  // The capacity for a new count n (n >= 0).
  Int Plan(Int n) {
    if (n == 0) return 0;
    if (n > capacity) {
      growStep = growStep * 2 > maxStep ? maxStep : growStep * 2;
      Int grown = capacity + growStep;
      return grown < n ? n : grown;
    }
    if (n < count && capacity - n > shrinkStep) {
      shrinkStep = shrinkStep * 2 > maxStep ? maxStep : shrinkStep * 2;
      return n;
    }
    return capacity;
  }
};

class TQuandraIntegerArray {
 public:
  TQuandraIntegerArray(int32_t initialCount = 0, int32_t maxStep = 100, int32_t step = 10);

  void SetCount(int32_t n);
  void Append(int32_t value);
  bool Contains(int32_t value) const;

  int32_t Count() const { return cap_.count; }
  int32_t Capacity() const { return cap_.capacity; }
  int32_t& operator[](int32_t i) { return items_[static_cast<size_t>(i)]; }
  int32_t operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }

 private:
  TQuandraArrayCapacity<int32_t> cap_;
  std::vector<int32_t> items_;  // sized to the capacity
};

class TQuandraRecordIDArray {
 public:
  TQuandraRecordIDArray(int32_t initialCount = 0, int32_t maxStep = 100, int32_t step = 10);
  ~TQuandraRecordIDArray();
  TQuandraRecordIDArray(const TQuandraRecordIDArray& other);
  TQuandraRecordIDArray& operator=(const TQuandraRecordIDArray& other);
  TQuandraRecordIDArray(TQuandraRecordIDArray&& other) noexcept;
  TQuandraRecordIDArray& operator=(TQuandraRecordIDArray&& other) noexcept;

  void SetCount(int32_t n);
  // SetCount(0), in line while the block is one an emptied array keeps: a
  // look-up empties its set of one record on every run.
  void Clear() {
    if (room_ > kKeptRoom) {
      SetCount(0);
      return;
    }
    cap_.capacity = 0;
    cap_.count = 0;
  }
  // An empty array's steps as the constructor sets them, its block kept;
  // raises when it holds items.
  void ResetSteps(int32_t maxStep, int32_t step);
  void Append(const RecordID& id);
  // Inserts before position; a position at or past the count appends.
  void Insert(int32_t position, const RecordID& id);
  void Delete(int32_t position);
  // Sorts in the configured order and sets the sorted flag.
  void Sort();
  // Binary search when sorted with more than 10 items, else a linear scan for
  // an equal PageNo and PageItemNo; -1 when absent.
  int32_t IndexOf(const RecordID& id) const;

  int32_t Count() const { return cap_.count; }
  int32_t Capacity() const { return cap_.capacity; }
  RecordID& operator[](int32_t i) { return items_[static_cast<size_t>(i)]; }
  const RecordID& operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
  RecordID* begin() { return items_; }
  RecordID* end() { return items_ + cap_.count; }

  // The owner clears Sorted when it appends out of order.
  bool Sorted = true;
  // Order: by PageNo only; or as one 48-bit number (PageItemNo, then PageNo
  // unsigned); otherwise PageNo (signed), then PageItemNo.
  bool CompareByPageNoOnly = false;
  bool CompareAsInt48 = false;

 private:
  int Compare(const RecordID& a, const RecordID& b) const;
  void QuickSort(int32_t lo, int32_t hi);

  // Room for at least n items, keeping the items.
  void Reserve(size_t n);
  // The most room an emptied array keeps.
  static constexpr size_t kKeptRoom = 16;

  TQuandraArrayCapacity<int32_t> cap_;
  // The items, in a block grown with realloc: a growing set extends its block
  // where it can instead of copying into fresh pages at each step.
  RecordID* items_ = nullptr;
  size_t room_ = 0;
};

// The 20-byte header in front of each stored block of a compressed BLOB.
struct CompressedStreamBlockHeader {
  int32_t CompSize = 0;     // stored bytes after the header
  int32_t UncompSize = 0;   // raw bytes the block holds
  uint32_t Crc32 = 0;       // UpdateCrc32 from 0 over the raw bytes
  int64_t NextOffset = 0;   // from this header to the next: 20 + CompSize

  static constexpr int32_t kStoredSize = 20;
  void Store(uint8_t* dest) const;
  static CompressedStreamBlockHeader Load(const uint8_t* src);
};

// The block directory of one compressed BLOB: each block's header and the
// position of that header in the backing stream.
class TQuandraCompressedStreamBlockHeadersArray {
 public:
  TQuandraCompressedStreamBlockHeadersArray();

  void SetCount(int64_t n);
  void Append(const CompressedStreamBlockHeader& header, int64_t position);
  // The index of the last entry whose position is not above the given one;
  // 0 when empty or below the first.
  int64_t FindBlock(int64_t position) const;

  int64_t Count() const { return cap_.count; }
  int64_t Capacity() const { return cap_.capacity; }
  CompressedStreamBlockHeader& Header(int64_t i) { return headers_[static_cast<size_t>(i)]; }
  const CompressedStreamBlockHeader& Header(int64_t i) const { return headers_[static_cast<size_t>(i)]; }
  int64_t& Position(int64_t i) { return positions_[static_cast<size_t>(i)]; }
  int64_t Position(int64_t i) const { return positions_[static_cast<size_t>(i)]; }

 private:
  TQuandraArrayCapacity<int64_t> cap_;
  std::vector<CompressedStreamBlockHeader> headers_;
  std::vector<int64_t> positions_;
};

// Bit i lives in byte i div 8 under the mask 1 << (i mod 8). In line: the
// record managers ask for every record a scan steps over.
inline bool GetBit(int32_t i, const void* buffer) {
  return (static_cast<const uint8_t*>(buffer)[i >> 3] >> (i & 7)) & 1;
}
inline void SetBit(bool value, int32_t i, void* buffer) {
  uint8_t& b = static_cast<uint8_t*>(buffer)[i >> 3];
  const uint8_t mask = static_cast<uint8_t>(1u << (i & 7));
  b = value ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

// A bit array in an engine memory block with a running count of set bits.
class TQuandraBitsArray {
 public:
  TQuandraBitsArray() = default;
  ~TQuandraBitsArray();
  TQuandraBitsArray(const TQuandraBitsArray&) = delete;
  TQuandraBitsArray& operator=(const TQuandraBitsArray&) = delete;

  // Added bits are clear; bits cut off are dropped for good.
  int32_t SetSize(int32_t n);
  bool GetBit(int32_t i) const;
  void SetBit(int32_t i, bool value);
  bool FindFirst(bool value, int32_t& index) const;
  int32_t CountSetBits() const;

  int32_t Size() const { return bits_; }
  int32_t SetBitsCount() const { return setBits_; }
  const void* Buffer() const { return buffer_; }

  // Stream form: bits (int32), set bits (int32), then ceil(bits / 8) bytes.
  void SaveToStream(classlib::TStream& stream) const;
  // Refuses a form whose sizes do not fit the stream or whose set-bit count
  // disagrees with its bits.
  void LoadFromStream(classlib::TStream& stream);

 private:
  static int32_t ByteCount(int32_t bits) { return static_cast<int32_t>((int64_t(bits) + 7) / 8); }
  void ClearTail();

  void* buffer_ = nullptr;
  int32_t bits_ = 0;
  int32_t setBits_ = 0;
};

// prefix + the decimal text of a random number 0 .. 2147483646, from one
// process-wide generator; callers retry while the name is taken.
std::string MakeUniqueName(std::string_view prefix);
// Restarts the generator behind MakeUniqueName (for reproducible runs).
void SeedUniqueNames(uint64_t seed);

// One ORDER BY item.
struct TQuandraSortSpecification {
  std::string Qualifier;
  std::string ColumnName;
  int32_t ColumnNo = -1;  // -1 when a name is given
  bool Descending = false;
  bool CaseInsensitive = false;
};

// Encryption settings of a database. The engine keeps them but reads none.
struct TQuandraCryptoInfo {
  int32_t Algorithm = 0;
  std::string Password;
  // Overwrites the password's bytes before dropping it.
  void Wipe();
};

struct TQuandraConnectParams {
  int32_t Options = 0;
  TQuandraCryptoInfo CryptoInfo;
  std::string Password;
  void Wipe();
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SInvalidBitNo{"SInvalidBitNo", "Invalid bit no = %d, number of bits = %d"};
inline constexpr TQuandraMessage SSortingError{
    "SSortingError",
    "Sorting error in TQuandraRecordIDArray: Hi = %d, Lo = %d, iHi = %d, iLo = %d, ItemCount = %d"};
inline constexpr TQuandraMessage SInvalidItemNo{"SInvalidItemNo",
                                                "Invalid item number - ItemNo = %d, ItemCount = %d"};
inline constexpr TQuandraMessage SInvalidBitsArray{"SInvalidBitsArray",
                                                   "Invalid bits array. Bits = %d, Set bits = %d"};
}  // namespace QuandraMsg
