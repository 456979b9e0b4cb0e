// The import of delimited text ("Import Data"): a comma-separated file read
// into a grid whose row 0 assigns a record field to each column, then one new
// record per line of the file. The window shows the grid and forwards the
// user's clicks here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/config/TemplateState.h"
#include "catalogue/formats/GridFiles.h"
#include "catalogue/formats/GridModel.h"
#include "catalogue/ports/Ports.h"
#include "catalogue/records/RecordTable.h"
#include "catalogue/transfer/TransferMessages.h"

class TRecordModel;

// Column codes of the assignment row.
inline constexpr int kImportNotAssigned = 1000;
inline constexpr int kImportRecordName = 500;
// A file larger than this is refused before it is read: no grid the import
// can hold comes near it.
inline constexpr uintmax_t kImportFileLimit = 64u * 1024 * 1024;
// Grids with more rows than this (the assignment row included) are shown
// with the capacity warning; their rows stay.
inline constexpr int kImportRowWarning = TRecordTable::kRecordLimit;

struct TImportAssignment {
  std::string Caption = ImportMsg::kNotAssigned;
  int Code = kImportNotAssigned;
  bool operator==(const TImportAssignment&) const = default;
};

struct TImportPorts {
  IPrompter* Prompter = nullptr;
  IFileChooser* Files = nullptr;
  IMenuChooser* Menus = nullptr;
  // Hides (false) and shows again (true) the main window's record pages
  // around the import; may be empty.
  std::function<void(bool visible)> ShowRecordPages;
  // Told the share of the file read; false cancels the reading. May be empty.
  TParseProgress Progress;
};

// The line of the file (1 onward) where row of grid begins, rows 1 onward
// being the file's lines: a quoted value may span several lines of the file.
int64_t ImportFileLine(const TGridModel& grid, int32_t row);

// What the import tells after its count when values were cut to their
// column: empty when none was, else a paragraph naming how many and where
// (the file's column, 1 onward, and the field assigned to it).
std::string ShortenedReport(const std::vector<int>& shortenedPerColumn,
                            const std::vector<TImportAssignment>& assignments);

class TImport {
 public:
  // fieldNames are the main window's names of fields 1 to 26 and
  // recordNameCaption its record-name label's caption; both caption the
  // field menu and the assignment row. model and ports outlive this.
  TImport(TRecordModel& model, TImportPorts ports, std::array<std::string, TRecordTable::kFieldCount> fieldNames,
          std::string recordNameCaption);

  // ---- what the window shows
  // Row 0 is the assignment row; rows 1 onward are the file's lines.
  const TGridModel& ImportGrid() const { return grid_; }
  // One per column of the grid while a file is loaded; empty otherwise.
  const std::vector<TImportAssignment>& Assignments() const { return assignments_; }
  // Row 0 is a fixed row once a file with at least one line is loaded.
  bool HasFixedRow() const { return fixedRow_; }
  bool PerformEnabled() const { return performEnabled_; }
  // The field menu: "Not Assigned", fields 1 to 26, the record name; items
  // whose code another column holds are disabled.
  const std::vector<TMenuItem>& FieldMenu() const { return menu_; }
  static int MenuCode(size_t item);

  // ---- commands
  // A value imported into a drop-down field that is the text of exactly one
  // choice of the field's tree is stored as picking that choice stores it
  // ("France" as "France : Europe"), so searches and the graph find it.
  void UseChoiceTrees(const TTemplateState& state);

  // Activation: the field menu is built, "Perform Import" disabled.
  void Activate();
  // "Open Import File": the open dialog, then LoadFile. Returns whether a
  // file was loaded.
  bool OpenImportFile();
  // Reads the file (UTF-8, else Windows-1252) under an inserted assignment
  // row. A file that cannot be read raises "Cannot open file <name>", one
  // larger than kImportFileLimit "<name> is too large to import."; the grid
  // keeps its content either way, and when the reading is cancelled.
  void LoadFile(const std::filesystem::path& file);
  // The window's progress box for the reading.
  void SetProgress(TParseProgress progress) { ports_.Progress = std::move(progress); }
  // A click on a cell: on row 0 of a loaded grid the field menu pops up and
  // the picked item assigns its field to the column. Returns whether a
  // field was picked.
  bool ClickCell(int32_t col, int32_t row);
  // Assigns item's field (an index into FieldMenu) to column col.
  void SelectField(int32_t col, size_t item);
  // "Perform Import": one new record per row below the assignment row,
  // stopping at the record limit; tells the user how many were made and
  // returns that number.
  int PerformImport();
  // "Clear": one empty cell, no fixed row, "Perform Import" disabled.
  void ClearImportGrid();

 private:
  void UpdateMenu();

  TRecordModel& model_;
  TImportPorts ports_;
  std::array<std::string, TRecordTable::kFieldCount> fieldNames_;
  std::string recordNameCaption_;
  // Per field 1 to 26, the drop-down values of its choices by their text.
  std::array<std::unordered_map<std::string, std::string>, TRecordTable::kFieldCount> choiceValues_;
  TGridModel grid_{1, 1};
  std::vector<TImportAssignment> assignments_;
  std::vector<TMenuItem> menu_;
  bool fixedRow_ = false;
  bool performEnabled_ = false;
};
