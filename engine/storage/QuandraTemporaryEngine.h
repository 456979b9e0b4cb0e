// Temporary tables: append-only rows kept in memory up to a limit fixed when
// the record manager is made, and continued in an exclusive temporary file
// removed with the table. A row's RecordID is its 0-based row number as a
// 48-bit number (PageNo the low 32 bits, PageItemNo the next 16).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/QuandraRecordManagers.h"
#include "engine/storage/QuandraStreams.h"

class TQuandraTemporaryRecordManager : public TQuandraBaseRecordManager {
 public:
  static constexpr int32_t kDefaultGrowStep = 1000;
  static constexpr int32_t kDefaultWriteBuffer = 10;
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

  // Reads row n (0 <= n < row count) into buffer; 10127 otherwise.
  void ReadRow(int64_t n, void* buffer);

  static int64_t RowNumber(const RecordID& id);
  static RecordID RowID(int64_t row);

  int64_t MemoryLimitRows() const { return memoryLimit_; }
  int32_t RowsInMemory() const { return memoryRows_; }
  int32_t WaitingRows() const { return waiting_; }
  // The row file's name; empty while every row is in memory.
  std::string RowFileName() const { return file_ ? file_->FileName() : std::string(); }

 private:
  void Flush();
  void FreeMemory();

  int32_t memoryRows_ = 0;
  int32_t memoryCapacity_ = 0;
  int32_t growStep_;
  int64_t memoryLimit_;
  uint8_t* memory_ = nullptr;
  std::unique_ptr<TQuandraFileStream> file_;
  int32_t writeCapacity_;
  int32_t waiting_ = 0;
  uint8_t* writeBuffer_ = nullptr;
};
