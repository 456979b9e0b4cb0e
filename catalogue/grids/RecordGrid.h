// A record grid's rows: row 0 the header, rows 1..R-2 the lines, row R-1
// always empty; column 0 the line ID. Its row operations, the row editor's
// logic and the cell kinds of the template's data types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/config/TemplateState.h"
#include "catalogue/formats/GridModel.h"
#include "catalogue/grids/GridsMessages.h"
#include "catalogue/ports/Ports.h"
#include "catalogue/records/FieldTexts.h"

// The number of lines: rows between the header and the empty last row.
int32_t RecordGridLineCount(const TGridModel& grid);
// 1 + the largest whole-number line ID of rows 1..R-1 (others skipped).
int64_t NextLineID(const TGridModel& grid);

// Writes values into cells 1.. of a new line in the empty last row, adds a
// fresh empty row and gives the line the next line ID when it has none.
// Returns the new line's row.
int32_t AddGridLine(TGridModel& grid, const std::vector<std::string>& values);
// Writes values into line row; the empty last row (or a row outside the
// lines) gets a new line instead. Returns the row written.
int32_t EditGridLine(TGridModel& grid, int32_t row, const std::vector<std::string>& values);
// Removes line row; false for the header, the empty last row or outside.
bool RemoveGridLine(TGridModel& grid, int32_t row);
// Exchange line row with the one above or below; false when it would leave
// the lines.
bool MoveGridLineUp(TGridModel& grid, int32_t row);
bool MoveGridLineDown(TGridModel& grid, int32_t row);

enum class TCellKind { Text, Date, Menu, MultiLine };
// "date" and "multi-line" exactly, "menu=" anywhere (ignoring case).
TCellKind CellKindOf(std::string_view dataType);
// "menu=(Mint,Used,Fine)" offers Mint, Used and Fine (spaces kept).
std::vector<std::string> MenuChoices(std::string_view dataType);

// The multi-line editor's lines of a cell (CR and TAB end lines) and the cell
// text of lines (each followed by a TAB).
std::vector<std::string> NotesLines(std::string_view text);
std::string NotesText(const std::vector<std::string>& lines);

// The multi-line editor: the lines edited under caption, or nothing when
// closed without "OK".
class INotesEditor {
 public:
  virtual ~INotesEditor() = default;
  virtual std::optional<std::vector<std::string>> EditNotes(const std::string& caption,
                                                            const std::vector<std::string>& lines) = 0;
};

// The row editor "Edit": one value per data column.
class TRowEditor {
 public:
  struct Ports {
    IMenuChooser* Menus = nullptr;
    IDatePicker* Dates = nullptr;
    IClock* Clock = nullptr;
    INotesEditor* Notes = nullptr;
  };
  // row < 0 edits a new line; otherwise the cells of that row are shown.
  TRowEditor(const TGridModel& grid, const TGridConfig& config, int32_t row, Ports ports);

  size_t Count() const { return labels_.size(); }
  const std::string& Label(size_t i) const { return labels_[i]; }
  const std::string& Value(size_t i) const { return values_[i]; }
  void SetValue(size_t i, std::string text) { values_[i] = std::move(text); }
  const std::vector<std::string>& Values() const { return values_; }
  TCellKind Kind(size_t i) const { return kinds_[i]; }
  // The click on value i: date menu, choice menu or multi-line editor by the
  // column's data type; typed-in cells do nothing. Returns whether it changed.
  bool ClickValue(size_t i);
  // The first value that a column holding numbers (data type "money" or
  // "numeric", or totalled or added into a field) cannot read: "12,50" would
  // otherwise count as 1250.
  std::optional<size_t> FirstMisreadNumber() const;
  // What the user is told about value i.
  std::string NotANumberMessage(size_t i) const;

 private:
  Ports ports_;
  std::vector<std::string> labels_;
  std::vector<std::string> values_;
  std::vector<TCellKind> kinds_;
  std::vector<std::string> types_;
  std::vector<bool> numeric_;
};
