// Temporary tables: append-only rows kept in memory up to a limit fixed when
// the record manager is made, and continued in an exclusive temporary file
// removed with the table. In memory, the rows lie in blocks of a fixed
// number of rows (the first grows up to it), so that a growing table never
// copies the rows it already has. The blocks after the first are cut from
// large runs (TQuandraMemoryManager::GetLargeRun) while the memory limit
// leaves room for a whole run: a large result then costs a page fault a run
// instead of one every 4 kB. A row's RecordID is its 0-based row number as a
// 48-bit number (PageNo the low 32 bits, PageItemNo the next 16).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraRecordManagers.h"
#include "engine/common/QuandraStreams.h"

class TQuandraTemporaryRecordManager : public TQuandraBaseRecordManager {
 public:
  static constexpr int32_t kDefaultGrowStep = 1000;
  static constexpr int32_t kDefaultWriteBuffer = 10;
  static constexpr int32_t kFirstBlockRows = 64;
  // The most memory ClearKeepingFirstBlock keeps.
  static constexpr int64_t kKeptBlockBytes = 16384;
  // The most bytes the first block grows to in the C heap before it moves
  // into a large run (when the memory limit leaves room for one).
  static constexpr int64_t kFirstBlockHeapBytes = 131072;
  // About the bytes of a full block of rows.
  static constexpr int32_t kBlockBytes = 262144;
  // Row numbers fit 48 bits.
  static constexpr int64_t kMaxRows = int64_t(1) << 48;

  // A memory limit below 0 takes a tenth of the engine's available memory.
  TQuandraTemporaryRecordManager(int32_t recordSize, int32_t growStep = kDefaultGrowStep,
                                 int32_t writeBufferRows = kDefaultWriteBuffer, int64_t memoryLimitRows = -1);
  ~TQuandraTemporaryRecordManager() override;

  void Clear(int32_t session) override;
  bool InsertRecord(const void* buffer, RecordID& id, int32_t session) override;
  bool IsRecordValid(const RecordID& id, int32_t session) override;
  void FetchRecord(TQuandraRecordFetchRequest& request) override;
  int64_t GetApproxRecNo(const RecordID& id, int32_t session) override;
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) override;

  // Drops every row as Clear does, but keeps a first block of memory of at
  // most kKeptBlockBytes (a table used again for a small result needs no new one).
  void ClearKeepingFirstBlock();
  // Reads row n (0 <= n < row count) into buffer; otherwise raises
  // QuandraErr::TempEngineReadRowFailed.
  void ReadRow(int64_t n, void* buffer);
  // Appends a row while every row is in memory and the block has room for
  // it, without a lock (unshared rows only); false, with nothing done, otherwise.
  bool AppendToMemory(const void* buffer, RecordID& id) {
    if (!unshared_ || memoryRows_ >= memoryCapacity_ || recordCount_ != memoryRows_ || recordCount_ >= memoryLimit_)
      return false;
    std::memcpy(MemoryRow(memoryRows_), buffer, size_t(recordSize_));
    id = RowID(recordCount_);
    ++memoryRows_;
    ++recordCount_;
    return true;
  }
  // Row n where it lies in memory; null for a row in the file or past the end.
  // Valid until a row is added. The caller holds the table, so no lock.
  const uint8_t* RowInMemory(int64_t n) const { return n >= 0 && n < memoryRows_ ? MemoryRow(n) : nullptr; }

  static int64_t RowNumber(const RecordID& id) {
    return int64_t(uint32_t(id.PageNo)) | (int64_t(uint16_t(id.PageItemNo)) << 32);
  }
  static RecordID RowID(int64_t row) {
    RecordID id;
    id.PageNo = static_cast<int32_t>(uint32_t(row & 0xFFFFFFFF));
    id.PageItemNo = static_cast<decltype(id.PageItemNo)>(uint16_t((row >> 32) & 0xFFFF));
    return id;
  }

  int32_t RowsInMemory() const { return memoryRows_; }
  int32_t WaitingRows() const { return waiting_; }
  // The row file's name; empty while every row is in memory.
  std::string RowFileName() const { return file_ ? file_->FileName() : std::string(); }
  // For the rows of a table one thread alone uses: no lock from now on.
  void SetUnshared() { unshared_ = true; }

 private:
  // The manager's lock, unless it is unshared.
  class RowsLock {
   public:
    explicit RowsLock(TQuandraTemporaryRecordManager& m) : lock_(m.unshared_ ? nullptr : &m.lock_) {
      if (lock_) lock_->lock();
    }
    ~RowsLock() {
      if (lock_) lock_->unlock();
    }
    RowsLock(const RowsLock&) = delete;
    RowsLock& operator=(const RowsLock&) = delete;

   private:
    std::recursive_mutex* lock_;
  };

  void Flush();
  void FreeMemory();
  // Adds a block of ROWS rows (the first block, or a full one), cut from a
  // large run when it is full and the limit leaves room for a run, else from
  // the guarded allocator.
  uint8_t* AddBlock(int64_t rows);
  // Room for at least one more row in memory (memoryRows_ < memoryLimit_).
  void GrowMemory();
  // Moves the first block, the only one and still growing, to the start of
  // a new large run with room for a full block, while the limit leaves room
  // for a whole run and the system gives one; false, with nothing done,
  // otherwise. Past kFirstBlockHeapBytes each step of a growing block would
  // copy it into fresh pages of the C heap.
  bool MoveFirstBlockToRun();
  // Room in blocks_ for one more block, taken before the block is made.
  void ReserveBlock();
  // Where in-memory row n (below the capacity) lies.
  uint8_t* MemoryRow(int64_t n) const {
    return blocks_[static_cast<size_t>(n >> blockShift_)] + (n & (blockRows_ - 1)) * recordSize_;
  }

  bool unshared_ = false;
  int32_t memoryRows_ = 0;
  int32_t memoryCapacity_ = 0;
  int32_t growStep_;
  int64_t memoryLimit_;
  // Rows of a full block, a power of two, and its logarithm.
  int32_t blockRows_;
  int32_t blockShift_;
  // Every block but the first holds blockRows_ rows (the last at most the
  // rows the memory limit leaves); the first grows up to blockRows_.
  std::vector<uint8_t*> blocks_;
  // Per block: cut from a run (freed with the runs) rather than allocated.
  std::vector<bool> inRun_;
  // The large runs blocks are cut from; the last has runUsed_ bytes cut.
  std::vector<uint8_t*> runs_;
  size_t runUsed_ = 0;
  std::unique_ptr<TQuandraFileStream> file_;
  int32_t writeCapacity_;
  int32_t waiting_ = 0;
  uint8_t* writeBuffer_ = nullptr;
};

class TQuandraKeptTables;

// A table of the "TEMP" database: append-only rows in a temporary record
// manager, index pages in a temporary page manager, BLOB values appended to a
// per-table temporary file. It frees itself when its last cursor closes.
class TQuandraTemporaryTableData : public TQuandraTableData {
 public:
  // Size of the record ahead of each value in the BLOB file: block count
  // (int32), uncompressed size (int64), stored bytes that follow (int64).
  static constexpr int32_t kBlobRecordSize = 20;

  // Limits below 0 are taken from the engine's free memory.
  TQuandraTemporaryTableData(TQuandraDatabaseData* database, std::string name, int64_t memoryLimitRows = -1,
                             int32_t memoryPageLimit = -1);
  ~TQuandraTemporaryTableData() override;

  // Made at first use: most tables (a statement's result) never have an index.
  TQuandraPageManager* GetPageManager() override;
  void CreateRecordManager(int32_t sessionID) override;
  void CreateTable(TQuandraCursor* cursor, const TQuandraFieldDefs& fieldDefs,
                   const TQuandraConstraintDefs& constraintDefs, const TQuandraIndexDefs& indexDefs) override;
  void DeleteTable(TQuandraBaseSession* session, bool cascade, bool force) override;
  void EmptyTable(TQuandraCursor* cursor) override;
  void AddCursor(TQuandraCursor* cursor) override;
  // Frees this object when the last cursor leaves (unless it is loading).
  void RemoveCursor(TQuandraCursor* cursor) override;
  void AddIndex(const TQuandraIndexDef& def, TQuandraCursor* cursor) override;
  // Columns, indexes with their pages, rows, then the BLOB file; loading gives
  // the table a fresh "TEMPORARY_TABLE_<n>" name (the cursor takes it too).
  void LoadFromStream(TQuandraCursor* cursor, classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream, TQuandraCompressionAlgorithm algorithm, int32_t value,
                    uint8_t mode) override;
  int64_t RecordIDToRowNumber(const RecordID& id) override { return TQuandraTemporaryRecordManager::RowNumber(id); }
  void RowNumberToRecordID(RecordID& id, int64_t rowNumber) override;
  int CompareRecordIDs(const RecordID& a, const RecordID& b) override;
  // Walking forward in row order (a result read back) copies the next row
  // straight from memory; every other move goes the general way.
  TQuandraGetRecordResult MoveCursor(TQuandraCursor* cursor, TQuandraGetRecordMode direction) override;
  std::unique_ptr<TQuandraLocalBLOBStream> OpenBLOB(TQuandraCursor* cursor, TQuandraBlobOpenMode mode,
                                                    int32_t fieldNo) override;
  void CloseBLOB(TQuandraCursor* cursor, int32_t fieldNo, TQuandraLocalBLOBStream& stream) override;
  // Values live in the BLOB file: written through a stream only.
  bool StoreBlobValue(TQuandraCursor*, int32_t, const void*, int64_t) override { return false; }
  bool ReadBLOB(TQuandraCursor*, int32_t, std::string&) override { return false; }
  // Values stay in the BLOB file.
  void FreeBLOB(void*, int32_t) override {}
  void CancelRecord(TQuandraCursor*) override {}
  bool InsertRecord(TQuandraCursor* cursor) override;
  bool DeleteRecord(TQuandraCursor*) override { return false; }
  bool UpdateRecord(TQuandraCursor*) override { return false; }
  void DeleteAllRecords(TQuandraCursor* cursor) override;
  void SetRowNumber(TQuandraCursor* cursor, int64_t rowNumber) override;
  int64_t GetRowNumber(TQuandraCursor* cursor) override;
  int64_t GetTotalRecordCount() override;

  // Appends buffer as a row while the table takes no lock, has no index and
  // its rows are in memory with room for one more (a result being written);
  // false, with nothing done, otherwise (InsertRecord then).
  bool AppendToMemory(const uint8_t* buffer, RecordID& id) {
    TQuandraTemporaryRecordManager* rows = TemporaryRecords();
    return rows && Unshared() && !HasIndexes() && rows->AppendToMemory(buffer, id);
  }
  // Made by MakePrivateTable (and not loaded from a stream since): a result
  // table its cursor may give back to be used again.
  const std::weak_ptr<TQuandraKeptTables>& KeptTables() const { return keptTables_; }
  // The projection of every column its last cursor left with it, for the
  // next cursor over the same columns (TQuandraCursor::GiveAllColumnsProjection).
  TQuandraProjectedFieldDefs& KeptProjection() { return keptProjection_; }
  // Empties a private table its cursor has left, or whose cursor is kept
  // for it, so that it can serve a later result of the same columns; false
  // when it cannot (an index, a BLOB column, a constraint, a registered
  // cursor, its rows loaded from a stream, its database gone).
  bool EmptyForReuse() noexcept;
  TQuandraTemporaryRecordManager* TemporaryRecords() const {
    return static_cast<TQuandraTemporaryRecordManager*>(recordManager_.get());
  }
  // The BLOB file's name; empty while the table has none.
  std::string BlobFileName() const { return blobFile_ ? blobFile_->FileName() : std::string(); }

 private:
  friend class TQuandraTemporaryDatabaseData;
  friend class TQuandraKeptTables;
  void CheckBlobColumn(int32_t fieldNo) const;

  int64_t memoryLimitRows_;
  int32_t memoryPageLimit_;
  std::weak_ptr<TQuandraKeptTables> keptTables_;
  std::unique_ptr<TQuandraTemporaryPageManager> pageManager_;
  std::unique_ptr<TQuandraFileStream> blobFile_;
  TQuandraProjectedFieldDefs keptProjection_;
};

// Private tables that closed results gave back, emptied, kept for the next
// result of the same columns: a statement run again makes no new table. Its
// database holds it; the tables it hands out find it gone once the database is.
class TQuandraKeptTables {
 public:
  static constexpr size_t kLimit = 4;
  TQuandraKeptTables() = default;
  ~TQuandraKeptTables();
  TQuandraKeptTables(const TQuandraKeptTables&) = delete;
  TQuandraKeptTables& operator=(const TQuandraKeptTables&) = delete;

  // A kept table whose column definitions MATCHES accepts, made with these
  // memory limits; null when there is none.
  std::unique_ptr<TQuandraTemporaryTableData> Take(const std::function<bool(const TQuandraFieldDefs&)>& matches,
                                                   int64_t memoryLimitRows, int32_t memoryPageLimit);
  // Empties TABLE and keeps it (the oldest goes beyond the limit), or frees
  // it when it cannot be used again.
  void Keep(std::unique_ptr<TQuandraTemporaryTableData> table) noexcept;
  size_t Count();

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<TQuandraTemporaryTableData>> tables_;
};

// "TEMP": where query results and other scratch tables live.
class TQuandraTemporaryDatabaseData : public TQuandraDatabaseData {
 public:
  static constexpr const char* kName = "TEMP";
  TQuandraTemporaryDatabaseData() : TQuandraDatabaseData(kName) {}
  ~TQuandraTemporaryDatabaseData() override;

  TQuandraTableData* CreateTableData(TQuandraCursor* cursor) override;
  // A table of this database that is not registered in it: no other cursor
  // can find it by name, so it takes no lock (one thread uses it) and its
  // owner frees it (a statement's result, private to its cursor), or gives
  // it back to KeptTables.
  std::unique_ptr<TQuandraTemporaryTableData> MakePrivateTable(std::string name);
  // A private table an earlier result gave back, emptied, whose columns
  // MATCHES accepts, renamed NAME; null when none is kept.
  std::unique_ptr<TQuandraTemporaryTableData> TakeKeptTable(
      const std::function<bool(const TQuandraFieldDefs&)>& matches, std::string_view name);
  TQuandraKeptTables& KeptTables() { return *kept_; }

  // Memory limits handed to the tables made from now on; below 0 (the
  // default) they come from the engine's free memory.
  int64_t TableMemoryLimitRows = -1;
  int32_t TableMemoryPageLimit = -1;

 private:
  std::shared_ptr<TQuandraKeptTables> kept_ = std::make_shared<TQuandraKeptTables>();
};

namespace QuandraMsg {
inline constexpr TQuandraMessage STemporaryForeignKeys{"STemporaryForeignKeys",
                                                       "Foreign keys are not supported in temporary tables"};
}  // namespace QuandraMsg
