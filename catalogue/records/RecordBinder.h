// The binder between the main window's record edits and the current row of
// the record table. The window holds plain edits; the record model copies
// their values into the row before every post, move or save, and the row's
// values into them after every load.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/records/RecordTable.h"

class TQuandraTable;

// What the record edits show.
struct TRecordValues {
  std::string RecordName;
  // Shown only: the record ID is the primary key and names the record's
  // picture file, so the binder never writes it back.
  std::string RecordID;
  // Fields 1 to 26 (field_1..field_20, other_1..other_6).
  std::array<std::string, TRecordTable::kFieldCount> Fields;
  // The note's rich text as stored.
  std::string Notes;
  std::string Extra1;
  std::string Extra2;
  std::string ExternalFile;

  bool operator==(const TRecordValues&) const = default;
};

// The window side of the binder: the record edits and the "Search List" box.
class IRecordView {
 public:
  virtual ~IRecordView() = default;
  virtual TRecordValues ReadValues() = 0;
  virtual void ShowValues(const TRecordValues& values) = 0;
  virtual bool SearchListTicked() = 0;
  virtual void SetSearchListTicked(bool ticked) = 0;
};

// The row's bound columns as values (missing values read as empty).
TRecordValues ReadBoundValues(TQuandraTable& data);
// Writes every bound column but the record ID; data must be in edit or
// insert state.
void WriteBoundValues(const TRecordValues& values, TQuandraTable& data);

// The record clipboard: what "Copy Record" takes and "Insert Record" puts into
// a new record.
struct TDataRecord {
  std::array<std::string, TRecordTable::kFieldCount> Fields;
  std::string Notes;
  // The record grids in grid text.
  std::string Grid1;
  std::string Grid2;
  std::string Extra1;
  std::vector<std::string> Extra2Lines;
  std::string ExternalFile;

  bool operator==(const TDataRecord&) const = default;
};

// The current row as the record parts see it.
class TRecordRow {
 public:
  TRecordRow(TQuandraTable& data, const std::filesystem::path& databaseFolder) : data_(data), folder_(databaseFolder) {}
  std::string RecordID() const;
  // Empty when null.
  std::string Get(const std::string& column) const;
  // BLOB columns are cleared first; the row must be in edit or insert state.
  void Set(const std::string& column, const std::string& value);
  const std::filesystem::path& DatabaseFolder() const { return folder_; }

 private:
  TQuandraTable& data_;
  const std::filesystem::path& folder_;
};

// A part of the record that the window keeps outside the bound edits: the
// record grids, the checklist, the pictures. Each part copies between its
// window-side state and the row at the same points as the binder.
class IRecordPart {
 public:
  virtual ~IRecordPart() = default;
  // Before a post, move or save: the window's part into the row.
  virtual void SaveToRow(TRecordRow& row) = 0;
  // After a load: the row's part into the window.
  virtual void LoadFromRow(const TRecordRow& row) = 0;
  // A new record: empties the window's part and writes that into the row.
  virtual void NewRecord(TRecordRow& row) = 0;
  // The window's part into the clipboard, and from it into a new row.
  virtual void CopyTo(TDataRecord&) {}
  virtual void PasteFrom(const TDataRecord&, TRecordRow&) {}
};

// Lines of a memo text (CR LF, LF or CR ends a line), and back with CR LF.
std::vector<std::string> SplitLines(const std::string& text);
std::string JoinLines(const std::vector<std::string>& lines);
