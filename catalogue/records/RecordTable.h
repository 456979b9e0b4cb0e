// The record table: the engine table "data.dat" in "MEMORY" that holds a
// database's records while it is open, saved whole as the file "data.dat" in
// the database folder. Its columns and indexes, its limit, the column names
// of the 26 user-defined fields and the sort orders are fixed here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

class TQuandraTable;

class TRecordTable {
 public:
  static constexpr const char* kTableName = "data.dat";
  static constexpr int kRecordLimit = 10000;
  // Size of every string column.
  static constexpr int kStringSize = 80;
  static constexpr int kFieldCount = 26;
  // Sort orders: record ID, record name, then fields 1 to 20.
  static constexpr int kSortOrderCount = 22;

  static constexpr const char* kRecordName = "recordname";
  static constexpr const char* kRecordID = "recordid";
  static constexpr const char* kWebID = "webid";
  static constexpr const char* kNotes = "notes";
  static constexpr const char* kExtra1 = "extra_1";
  static constexpr const char* kExtra2 = "extra_2";
  static constexpr const char* kExternalFile = "external_file";
  static constexpr const char* kGrid1 = "grid_1";
  static constexpr const char* kGrid2 = "grid_2";
  static constexpr const char* kChecklist = "checklist";
  static constexpr const char* kImageTable = "imagetable";

  // Field n (1 to 26): "field_1".."field_20", then "other_1".."other_6".
  static std::string FieldColumn(int n);
  // The index of sort order entry (0 to 21): "recordid_key", "recordname_key",
  // then "field_" + (entry - 1) + "_key".
  static std::string SortIndexName(int entry);

  // The engine must be started. Nothing is created yet.
  TRecordTable();
  // Drops the table from "MEMORY"; never throws.
  ~TRecordTable();
  TRecordTable(const TRecordTable&) = delete;
  TRecordTable& operator=(const TRecordTable&) = delete;

  // Defines and creates the empty table (an existing one of the name is
  // dropped first) and opens it, sorted by record ID.
  void Create();
  // Loads a saved record table and opens it at its first record, sorted by
  // record ID. Indexes that are not the program's own or do not lead to
  // every record once, in order, are rebuilt from the records: the return is
  // then a message naming the file. Raises EProgramFileError when the file is
  // missing or damaged beyond that (columns other than the program's own); the table held before stays (closed)
  // then, unless its indexes could not be rebuilt (nothing is held then).
  std::optional<std::string> Load(const std::filesystem::path& file);
  // Posts pending edits and saves the table uncompressed and atomically: a
  // failed save raises and leaves the old file as it was. Either way the table
  // is open afterwards on the record that was current.
  void Save(const std::filesystem::path& file);

  bool Active() const;
  int RecordCount();
  // The component the main window moves; only the record model moves it.
  TQuandraTable& Data() { return *data_; }

  // Selects the index of a sort order entry; entries outside 0..21 are refused
  // with classlib::Exception.
  void SetSortOrder(int entry);
  int SortOrder() const { return sortOrder_; }

  // Read through a cursor of their own, so Data stays where it is; a row
  // being edited in Data is not seen until posted.
  // The highest record ID in the table; 0 when it holds none.
  int64_t HighestRecordID();
  bool WebIDInUse(const std::string& webID);
  // Every web ID in the table, read once (batches check candidates in memory).
  std::unordered_set<std::string> WebIDs();

 private:
  void DropTable() noexcept;
  // Why the loaded table's indexes cannot be trusted; empty when they can.
  // Columns other than the program's own raise EProgramFileError (its
  // message the reason alone).
  std::string IndexProblem();
  void RebuildIndexes();
  template <class Visit>
  void ScanColumn(const char* column, Visit&& visit);

  std::unique_ptr<TQuandraTable> data_;
  int sortOrder_ = 0;
};
