// The record table's change log "data.dat.log" in the database folder. Each
// record the program saves is appended to it as one checksummed entry (the
// whole row, or the removal of a record ID) and flushed to disk before the
// save returns, so a saved record survives any end of the process at a cost
// that does not grow with the database. Opening a database replays the log
// over "data.dat"; a fold writes "data.dat" whole (temporary file and rename)
// and then empties the log. Entries are whole rows keyed by record ID, so
// replaying a log over a "data.dat" that already holds it changes nothing.
//
// The log starts with its format's version and the file code of the database
// it belongs to. Only a torn last entry (a write cut short by a crash) is cut
// off quietly. Anything else the program cannot apply (damage, a version or
// entry it does not know, another database's log, a record ID below 1, more
// records than the limit, a log larger than kMaxBytes) is never emptied: what
// was read whole before it is applied, the rest is kept in a file of its own
// beside the log, and the user is told.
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
  // Where what a log could not apply is kept: this name, or with ".1", ".2",
  // ... appended when it is taken.
  static constexpr const char* kKeptFileName = "data.dat.log.unread";
  static constexpr uintmax_t kMaxBytes = uintmax_t{2} << 30;

  // Opens the log in folder of the database whose file code is databaseCode,
  // made when missing. Raises classlib::Exception naming the file when it
  // cannot be opened for writing, is no regular file or has another name (a
  // hard link: writing it would change the file elsewhere). A log that
  // cannot be used at all is kept aside whole and a new one started (see
  // Replay); one of another database too, unless takeLoggedCode (the
  // database's own code is unknown): then its code is the database's.
  TRecordJournal(const std::filesystem::path& folder, const std::string& databaseCode, bool takeLoggedCode = false);
  ~TRecordJournal();
  TRecordJournal(const TRecordJournal&) = delete;
  TRecordJournal& operator=(const TRecordJournal&) = delete;

  const std::filesystem::path& File() const { return file_; }
  // The file code the log is written for.
  const std::string& DatabaseCode() const { return code_; }

  struct TReplay {
    // Entries applied.
    size_t Applied = 0;
    // The highest record ID an applied entry names (a removed one too): it
    // was handed out.
    int64_t HighestID = 0;
    // For the user when part of the log was kept aside: names the log and
    // the file that keeps it; empty otherwise.
    std::string Problem;
  };
  // Applies the log's entries to data (open, any index), in order: a row
  // replaces the row of its record ID or is appended, a removal deletes the
  // row. Each entry is checked whole before any of it is applied. At the
  // first that cannot be applied the rest of the log is kept aside and the
  // log cut back to what was applied; raises EFileSaveError (nothing cut)
  // when that cannot be written.
  TReplay Replay(TQuandraTable& data);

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
  // Bytes of a log of this database that holds no entry.
  static uint64_t EmptySize(const std::string& databaseCode);

 private:
  void ReadHeader(bool takeLoggedCode);
  // Starts the log afresh (for a file without a whole header).
  void WriteHeader();
  // Puts the whole file aside and starts a new log; message says why.
  void KeepWholeAside(const std::string& message);
  // Copies the file from offset on into a new kept file; returns its name.
  std::filesystem::path KeepTailAside(uint64_t offset);

  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::string code_;
  int fd_ = -1;
  int version_ = 0;
  // Where the entries start and where the file ends.
  uint64_t start_ = 0;
  uint64_t size_ = 0;
  std::string problem_;
  std::vector<std::string> queued_;
};

// The current row of data as a log entry: record ID and every column.
std::string EncodeRecordRow(TQuandraTable& data);
