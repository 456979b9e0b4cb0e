// Record managers: the rows of one table as fixed-size record buffers named
// by RecordID. The in-memory manager keeps them in slots of one block with a
// bitmap of deleted slots; a deleted slot is never reused until the table is
// saved and loaded again, so a RecordID names the same row for the table's life.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <span>

#include "classlib/Classes.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraMessages.h"
#include "engine/storage/schema/QuandraRecordFetch.h"
#include "engine/common/QuandraRecordID.h"

// Change marker in the 16 bits after a BLOB column's reference.
inline constexpr uint16_t kBlobEditMarker = 0x0F0F;    // set by the current edit
inline constexpr uint16_t kBlobStoredMarker = 0xF0F0;  // the stored value

// A BLOB column of the record layout: its number (its null bit) and the offset
// of its data area (the 32-bit reference, then the change marker).
struct TQuandraBlobColumn {
  int32_t FieldNo = 0;
  int32_t Offset = 0;
};

// What record managers and record bitmaps ask of the table that owns them.
// Table data implements it.
class TQuandraRecordOwner {
 public:
  virtual ~TQuandraRecordOwner() = default;
  virtual int64_t GetTotalRecordCount() = 0;
  // The record-ID order of the table's record bitmaps: PageNo only, or the
  // 6 bytes as one number; neither means PageNo, then PageItemNo.
  virtual bool CompareRecordIDsByPageNo() const = 0;
  virtual bool CompareRecordIDsAsInt48() const = 0;
  // Empty when the table has no BLOB columns.
  virtual std::span<const TQuandraBlobColumn> BlobColumns() const = 0;
  // Frees the value a BLOB column of the buffer refers to and sets the
  // column's null bit.
  virtual void FreeBLOB(void* buffer, int32_t fieldNo) = 0;
};

class TQuandraBaseRecordManager {
 public:
  explicit TQuandraBaseRecordManager(int32_t recordSize) : recordSize_(recordSize) {}
  virtual ~TQuandraBaseRecordManager() = default;
  TQuandraBaseRecordManager(const TQuandraBaseRecordManager&) = delete;
  TQuandraBaseRecordManager& operator=(const TQuandraBaseRecordManager&) = delete;

  int64_t GetRecordCount() const { return recordCount_; }
  virtual void Clear(int32_t session) = 0;
  // Insert, update and delete report failure by result, never by exception.
  virtual bool InsertRecord(const void* buffer, RecordID& id, int32_t session) = 0;
  // May reset the BLOB change markers in buffer.
  virtual bool UpdateRecord(void* buffer, const RecordID& id, int32_t session);
  // May move id to the record that now ends the table.
  virtual bool DeleteRecord(RecordID& id, int32_t session);
  virtual bool IsRecordValid(const RecordID& id, int32_t session) = 0;
  virtual void FetchRecord(TQuandraRecordFetchRequest& request) = 0;
  // 1-based position among the records, -1 when there is none.
  virtual int64_t GetApproxRecNo(const RecordID& id, int32_t session) = 0;
  virtual void LoadFromStream(classlib::TStream& stream);
  virtual void SaveToStream(classlib::TStream& stream);
  // Places the next record read from a table stream; id starts at PageNo -1.
  virtual void AppendLoadedRecord(const void* buffer, RecordID& id);
  // Puts a record back in the place id it was deleted from; false when that
  // place is not a deleted one (or the manager cannot).
  virtual bool ReinstateRecord(const void* /*buffer*/, const RecordID& /*id*/) { return false; }

  int32_t RecordSize() const { return recordSize_; }

  // Callers hold the owning table's lock; the temporary manager also takes this.
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  // Set by table data before each fetch; only the temporary manager reads it.
  int32_t FetchContext = 0;

  // True for the in-memory manager, whose StoredRecord reads a record where
  // it lies.
  bool RecordsInPlace() const { return recordsInPlace_; }

 protected:
  bool recordsInPlace_ = false;
  std::recursive_mutex lock_;
  int32_t recordSize_;
  int64_t recordCount_ = 0;
};

class TQuandraMemoryRecordManager : public TQuandraBaseRecordManager {
 public:
  static constexpr int32_t kDefaultGrowStep = 1000;

  // A grow step of 0 or less takes the default.
  TQuandraMemoryRecordManager(TQuandraRecordOwner* table, int32_t growStep, int32_t recordSize);
  ~TQuandraMemoryRecordManager() override;

  void Clear(int32_t session) override;
  bool InsertRecord(const void* buffer, RecordID& id, int32_t session) override;
  bool UpdateRecord(void* buffer, const RecordID& id, int32_t session) override;
  bool DeleteRecord(RecordID& id, int32_t session) override;
  bool IsRecordValid(const RecordID& id, int32_t session) override;
  void FetchRecord(TQuandraRecordFetchRequest& request) override;
  int64_t GetApproxRecNo(const RecordID& id, int32_t session) override;
  // The record-manager section of the table stream.
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) override;
  void AppendLoadedRecord(const void* buffer, RecordID& id) override;
  bool ReinstateRecord(const void* buffer, const RecordID& id) override;

  // Sets the capacity, keeping the slots' contents; added room is zeroed.
  void SetCapacity(int32_t n);
  // Slot of the 0-based row n, or -1.
  int32_t RowToRecordID(int64_t n) const;
  // 1-based row of a slot (of the last live slot up to it), or -1.
  int64_t RecordIDToRow(int32_t slot) const;

  int32_t Capacity() const { return capacity_; }
  int32_t LowestSlot() const { return lowest_; }
  int32_t HighestSlot() const { return highest_; }
  bool IsSlotDeleted(int32_t slot) const;
  // The stored record of a live slot where it lies, laid out as a fetched
  // buffer (RecordSize bytes); null when the slot holds none. Valid while the
  // owning table's lock is held and the table does not change. In line: the
  // index walks test every record they step on through it.
  const uint8_t* StoredRecord(const RecordID& id) const {
    const int32_t slot = id.PageNo;
    if (recordCount_ == 0 || slot < 0 || slot < lowest_ || slot > highest_ || slot >= capacity_ ||
        GetBit(slot, deleted_))
      return nullptr;
    return static_cast<const uint8_t*>(data_) + int64_t(slot) * recordSize_;
  }
  // Calls visit(row) for each live slot in slot order, without copying it.
  template <class Visit>
  void ForEachLiveSlot(Visit&& visit) const {
    if (recordCount_ == 0) return;
    const int64_t last = std::min<int64_t>(highest_, int64_t(capacity_) - 1);
    for (int64_t s = lowest_; s <= last; ++s)
      if (!GetBit(static_cast<int32_t>(s), deleted_)) visit(static_cast<const uint8_t*>(Slot(static_cast<int32_t>(s))));
  }

 private:
  bool Live(int64_t slot) const;
  unsigned char* Slot(int32_t slot) const;
  // The next live slot after p (or the last before it), -1 when none.
  int32_t NextLive(int64_t p) const;
  int32_t PriorLive(int64_t p) const;
  void ReleaseReplacedBlobs(unsigned char* stored, unsigned char* buffer);
  void AdvanceLoadCursor();
  void FreeBlocks();
  // SetCapacity; without zeroSlots the added slots are left as they come.
  // True when the block behind the slots was obtained afresh, already zeroed.
  bool Resize(int32_t n, bool zeroSlots);
  void ZeroSlots(int64_t from, int64_t to);

  TQuandraRecordOwner* table_;
  void* data_ = nullptr;
  void* deleted_ = nullptr;
  int32_t capacity_ = 0;
  int32_t allocated_ = 0;  // slots both blocks have room for, at least capacity_
  int32_t growStep_;
  int32_t lowest_ = 0;
  int32_t highest_ = 0;
  uint8_t noDeletions_ = 255;
  int32_t loadByte_ = 0;  // bitmap cursor of AppendLoadedRecord
  int32_t loadBit_ = 0;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SInvalidRecordSize{"SInvalidRecordSize", "Invalid record size = %d"};
inline constexpr TQuandraMessage SErrorRetrievingRecord{"SErrorRetrievingRecord", "Error retreiving record"};
inline constexpr TQuandraMessage SInvalidRecordNo{"SInvalidRecordNo", "Invalid record No = %d"};
inline constexpr TQuandraMessage SInvalidRecordCount{"SInvalidRecordCount", "Invalid record count = %d. Limit is %d"};
}  // namespace QuandraMsg
