// The record model behind the main window: the open database's record table,
// its state values, the record position, new records with their IDs and web
// IDs, the record clipboard, the search list, the sort order and saving.
//
// Only the record model moves the record table, through MoveRecord: the
// current record is saved first (bound edits and record parts into the row,
// posted) and the new current record is loaded after. Other windows that walk
// records use a query or a cursor of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/ports/Ports.h"
#include "catalogue/records/DatabaseLock.h"
#include "catalogue/records/DatabaseState.h"
#include "catalogue/records/RecordBinder.h"
#include "catalogue/records/RecordJournal.h"
#include "catalogue/records/RecordTable.h"
#include "catalogue/records/RecordsMessages.h"

class TQuandraTable;
class TTemplateState;

// The main window's read-only query over the record table.
class IDataQuery {
 public:
  virtual ~IDataQuery() = default;
  // Replaces the query's text and opens it; raises when it cannot.
  virtual void Open(const std::string& sql) = 0;
  // Closes it (its rows are gone until the next Open); never raises.
  virtual void Close() = 0;
};

// The record-ID texts the user put on the search list: sorted, each once.
class TSearchList {
 public:
  bool Contains(const std::string& recordID) const;
  void Add(const std::string& recordID);
  void Remove(const std::string& recordID);
  void Clear() { items_.clear(); }
  const std::vector<std::string>& Items() const { return items_; }

 private:
  std::vector<std::string> items_;
};

// The main window's query text: record ID, record name and every field whose
// name is not "User Defined", from the record table.
std::string DataQueryText(const TTemplateState& state, const std::string& tableName = TRecordTable::kTableName);

// A web ID: 8 characters, the first "A".."Y", the others "A".."Z", "0".."9".
std::string NewWebIDCandidate(IRandom& random);

struct TRecordModelPorts {
  IPrompter* Prompter = nullptr;
  // Web ID candidates; one generator for the whole run.
  IRandom* Random = nullptr;
  IRecordView* View = nullptr;
  // The main window's query (TRecordDataQuery); without one LoadDataQuery
  // only forms the text.
  IDataQuery* Query = nullptr;
  // File codes; the system's random source unless a test replaces it.
  TRandomBytes RandomBytes = SystemRandomBytes();
};

// Where the pictures of records that are not in the record table go when a
// database opens (a new record's pictures written just before a crash): a
// folder inside the database folder, which the picture server never serves.
inline constexpr const char* kPicturesWithoutRecord = "pictures without a record";

class TRecordModel {
 public:
  // The engine is started here; ports must outlive the model.
  explicit TRecordModel(TRecordModelPorts ports);
  ~TRecordModel();
  TRecordModel(const TRecordModel&) = delete;
  TRecordModel& operator=(const TRecordModel&) = delete;

  // Parts are called in the order added; they must outlive the model.
  void AddPart(IRecordPart* part) { parts_.push_back(part); }

  // ---- databases
  // Creates a new database's record table in folder (which must exist): the
  // last record ID starts at "0", the database gets a new file code, record 1
  // is created and loaded.
  void CreateNewTable(const std::filesystem::path& folder);
  // Creates a new database as the folder folder (which must not exist yet):
  // CreateNewTable and SaveFile in a folder of a temporary name beside it,
  // which is renamed to folder only once both files are written, so a
  // database folder always opens. Raises when folder exists or a step fails;
  // no database is open then and nothing is left behind.
  void CreateDatabase(const std::filesystem::path& folder);
  // Opens the database in folder: clears the three lists and the agree flag,
  // loads its "data.dat", reads its state file, replays its change log over
  // it and loads the first record. The last record ID follows every ID the
  // log names. What of the log cannot be applied is kept aside and the user
  // told. Raises when "data.dat" cannot be read, or the log cannot be opened
  // or written; no database is open then. What
  // saves killed while they ran left in the folder is removed first, and
  // pictures of records that are not in the table are moved into the folder
  // kPicturesWithoutRecord. A replayed log is folded into "data.dat" at once.
  // The database's lock is taken first: EDatabaseInUse when another program
  // has it open, and the database open before stays open then.
  void OpenDatabase(const std::filesystem::path& folder);
  // Takes the window's bound values into the row, posts it and saves the
  // record table as "data.dat" in the database folder, then writes the state
  // file and empties the change log; the files are replaced atomically. With
  // nothing new since the last fold only the state file is written. Then
  // the picture files of the records cut since the last save are removed. The
  // database stays open on the same record, also when a save fails (which
  // raises naming the file and the reason), so a later save can still write
  // it. Does nothing when no database is open.
  void SaveFile();
  bool IsOpen() const { return table_.Active() && !folder_.empty(); }
  const std::filesystem::path& DatabaseFolder() const { return folder_; }
  TDatabaseState& Database() { return state_; }
  TRecordTable& Table() { return table_; }
  int RecordCount() { return table_.RecordCount(); }
  // Moves whenever a record's bound values may have changed, a record was
  // added or removed, or another table was loaded or created; saving a record
  // whose values are as stored leaves it. Shown copies (the search list) are
  // rebuilt only when it moved.
  uint64_t ChangeCount() const { return changes_; }

  // ---- the state file, in the database folder
  void SaveNextRecID();
  // Reads the state file; for a damaged one, a message naming it (what could
  // be read is taken).
  std::optional<std::string> LoadNextRecID();
  // The next record ID: one more than the highest of the stored last ID, the
  // highest record ID in the table and the highest numeric "<id>.img" in the
  // database folder. It becomes the last ID at once.
  int64_t NextID();

  // ---- the record position
  // Saves the current record, runs move on the record table, loads the record
  // then current. Every move of the record table goes through here.
  void MoveRecord(const std::function<void(TQuandraTable&)>& move);
  // Next and previous in the current sort order; at either end the record
  // stays and the user is told. Return whether the record changed.
  bool NextRecord();
  bool PriorRecord();
  void FirstRecord();
  // Moves to the record with this ID (the search window's jump); false when
  // none has it (the current record stays).
  bool GoToRecord(const std::string& recordID);
  // Entry of the sort-order box: 0 record ID, 1 record name, k field k - 1.
  void SetSortOrder(int entry);
  int SortOrder() const { return table_.SortOrder(); }
  // The current record's ID; empty when there is none.
  std::string CurrentRecordID();

  // Window to row: bound edits and record parts, the search list follows the
  // "Search List" box, and the row is posted. A row that changed is on disk
  // (in the change log) when this returns; raises when it cannot be written,
  // and the change stays queued for the next save.
  void SaveRecordData();
  // Row to window: bound edits, record parts and the "Search List" box.
  void LoadRecordData();

  // ---- commands
  // Saves the current record and creates a new one, unless the table is full
  // (the user is told). Returns whether a record was created.
  bool AddNewRecord();
  // The window's record into the record clipboard; enables insert.
  void CopyRecord();
  // After the user's Yes: copies the record, deletes it (found by its
  // bookmark, whatever the sort order) and loads the record then current.
  // Cutting the only record leaves a new one. Its picture file goes once the
  // removal is on disk (the next SaveFile that succeeds), so a failed save
  // keeps the pictures of the records it still holds.
  bool CutRecord();
  // A new record filled from the clipboard (not its name, checklist or
  // pictures); the table's limit holds here too.
  bool InsertRecord();
  // The import: up to count new records, each made as "Add New Record" makes
  // one, then given its values by fill (record name and fields as typed)
  // and posted. Stops without a message at the record limit. The window's
  // record is saved first and the last record made is loaded after, also
  // when a step raises. Made as one batch: no picture file is written for
  // the new records, web IDs are checked against those in use read once, and
  // the state file is written once after the last record, before the records
  // go into the change log. Returns the number made.
  int AppendRecords(size_t count, const std::function<void(size_t index, TRecordValues& values)>& fill);
  bool InsertEnabled() const { return clipboard_.has_value(); }
  const std::optional<TDataRecord>& Clipboard() const { return clipboard_; }

  // ---- search list and query
  bool OnSearchList(const std::string& recordID) const { return searchList_.Contains(recordID); }
  TSearchList& SearchList() { return searchList_; }
  // Forms the main window's query text and opens the query; returns the text.
  std::string LoadDataQuery(const TTemplateState& state);

 private:
  bool HasCurrentRecord();
  bool AtLimit();
  // The window's values into the row, which is in write state.
  void WriteViewValues(TQuandraTable& data);
  // Appends or inserts a row, fills it as a new record; leaves it unposted.
  void AllocateNewRecord();
  // Allocates the appended or inserted row, runs fill and posts; the row is
  // cancelled when any step raises.
  void FillNewRow(const std::function<void()>& fill);
  void CreateNewRecord();
  std::string NewWebID();
  int64_t HighestPictureFileID() const;
  // Removes the picture files of the records cut since the last save; for
  // after their removal is on disk.
  void RemoveCutPictures() noexcept;
  std::filesystem::path StateFile() const;
  // The current row was posted: into the change log, flushed unless a batch
  // runs (always when force, even when it did not change since it loaded).
  void RowSaved(bool force = true);
  void RecordRemoved(int64_t recordID);
  // Flushes the change log; folds it into "data.dat" once it outgrows it.
  void MakeDurable();
  // Writes "data.dat" and the state file, then empties the log.
  void Fold();
  void MovePicturesWithoutRecord();

  // A batch of new records (AppendRecords): the next ID and the web IDs in use.
  struct TNewRecordBatch {
    int64_t NextID = 0;
    std::unordered_set<std::string> WebIDs;
  };

  TRecordModelPorts ports_;
  TNewRecordBatch* batch_ = nullptr;
  std::unique_ptr<TDatabaseLock> lock_;
  std::unique_ptr<TRecordJournal> journal_;
  // The current row as loaded or last written to the log: a save that
  // changed nothing writes no entry.
  std::string loadedRow_;
  // The log is folded into "data.dat" once it is larger than this.
  uint64_t foldAt_ = 0;
  // The table holds what "data.dat" does not: a record saved, added or
  // removed since the last fold, a log replayed or indexes rebuilt at opening.
  bool unfolded_ = false;
  TRecordTable table_;
  std::filesystem::path folder_;
  TDatabaseState state_;
  TSearchList searchList_;
  uint64_t changes_ = 0;
  std::optional<TDataRecord> clipboard_;
  // IDs of the records cut whose removal is not on disk yet.
  std::vector<std::string> cutPictures_;
  std::vector<IRecordPart*> parts_;
};
