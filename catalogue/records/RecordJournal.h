// The record table's change log "data.dat.log" in the database folder. Each
// record the program saves is appended to it as one checksummed entry (the
// whole row, or the removal of a record ID) and flushed to disk before the
// save returns, so a saved record survives any end of the process at a cost
// that does not grow with the database. Opening a database replays the log
// over "data.dat"; a fold writes "data.dat" whole (temporary file and rename)
// and then empties the log. Entries are whole rows keyed by record ID, so
// replaying a log over a "data.dat" that already holds it changes nothing.
// A damaged or torn tail (a write cut short) ends the log: it is cut off.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "classlib/DB.h"

class TQuandraTable;

class TRecordJournal {
 public:
  static constexpr const char* kFileName = "data.dat.log";

  // Opens the log in folder, made empty when missing; raises
  // classlib::EFileSaveError naming the file when it cannot be opened for
  // writing. The whole entries are read and kept for Replay; a damaged tail
  // is cut off the file.
  explicit TRecordJournal(const std::filesystem::path& folder);
  ~TRecordJournal();
  TRecordJournal(const TRecordJournal&) = delete;
  TRecordJournal& operator=(const TRecordJournal&) = delete;

  const std::filesystem::path& File() const { return file_; }
  // Applies the entries read at opening to data (open, any index), in order:
  // a row replaces the row of its record ID or is appended, a removal deletes
  // the row. Returns the number applied; the read entries are dropped.
  size_t Replay(TQuandraTable& data);

  // Queue a row (EncodeRecordRow), or the removal of a record ID.
  void AddRow(const std::string& row);
  void AddRemoval(int64_t recordID);
  // Writes the queued entries as one entry (so that a batch, such as an
  // import, is on disk whole or not at all) and flushes it to disk. On
  // failure the file is cut back to its last whole entry, the entries stay
  // queued for the next Flush, and EFileSaveError names the file and the
  // reason.
  void Flush();
  bool Pending() const { return !queued_.empty(); }
  // After "data.dat" was written with every change: empties the log (and the
  // queue). Raises EFileSaveError; the log then still holds its entries,
  // which are already in "data.dat", so a replay changes nothing.
  void Reset();
  // Bytes in the log file.
  uint64_t Size() const { return size_; }

 private:
  void ReadEntries();
  void Apply(std::string_view entry, TQuandraTable& data, std::unordered_map<int64_t, classlib::TBookmark>& rows);

  std::filesystem::path file_;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<std::string> read_;
  std::vector<std::string> queued_;
};

// The current row of data as a log entry: record ID and every column.
std::string EncodeRecordRow(TQuandraTable& data);
