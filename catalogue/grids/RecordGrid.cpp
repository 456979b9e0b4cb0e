/*
 * Keeps a record grid shaped as header row, lines and one empty trailing row, with line IDs in
 * column 0. Each line operation checks its row with IsLine, moves rows with SwapRows and fills
 * them with WriteLine. It also reads the template's data type texts into cell kinds and menu
 * choices, and converts multi-line cell text to and from editor lines. TRowEditor copies one row's
 * labels and values, changes them only through its ports, and leaves the caller to write Values
 * back with AddGridLine or EditGridLine.
 */
#include "catalogue/grids/RecordGrid.h"

#include <algorithm>
#include <charconv>

#include "catalogue/grids/GridFunctions.h"
#include "classlib/Text.h"

namespace {

// Accepts only text that parses whole as a base-10 int64: "7" gives 7, while "", "7a", " 7" or an
// overflowing number give nothing.
std::optional<int64_t> WholeNumber(const std::string& text) {
  int64_t v = 0;
  const char* last = text.data() + text.size();
  auto r = std::from_chars(text.data(), last, v);
  if (text.empty() || r.ec != std::errc() || r.ptr != last) return std::nullopt;
  return v;
}

// Column 0 is swapped too, so a line keeps its ID wherever it moves.
void SwapRows(TGridModel& grid, int32_t a, int32_t b) {
  for (int32_t c = 0; c < grid.ColCount(); ++c) {
    std::string x = grid.Cell(c, a);
    std::string y = grid.Cell(c, b);
    grid.SetCell(c, a, std::move(y));
    grid.SetCell(c, b, std::move(x));
  }
}

// values[i] goes to column i + 1, past the ID column. Values beyond the last column are dropped,
// and columns past the values keep their cells. An ID is given only when the cell is empty, so an
// edited line keeps its own.
void WriteLine(TGridModel& grid, int32_t row, const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size() && static_cast<int32_t>(i) + 1 < grid.ColCount(); ++i)
    grid.SetCell(static_cast<int32_t>(i) + 1, row, values[i]);
  if (grid.Cell(0, row).empty()) grid.SetCell(0, row, std::to_string(NextLineID(grid)));
}

bool IsLine(const TGridModel& grid, int32_t row) { return row >= 1 && row <= RecordGridLineCount(grid); }

}  // namespace

int32_t RecordGridLineCount(const TGridModel& grid) { return std::max<int32_t>(0, grid.RowCount() - 2); }

// Rows whose ID is not a whole number do not count: IDs 3, "x" and 7 give 8, and a grid with no
// IDs gives 1.
int64_t NextLineID(const TGridModel& grid) {
  int64_t largest = 0;
  for (int32_t r = 1; r < grid.RowCount(); ++r)
    if (auto v = WholeNumber(grid.Cell(0, r)); v && *v > largest) largest = *v;
  return largest + 1;
}

// After growing by one row, the old empty last row (RowCount - 2) becomes the line and the new
// last row is cleared. With rows 0..2 (one line), the grid grows to 4 rows and the new line is row
// 2.
int32_t AddGridLine(TGridModel& grid, const std::vector<std::string>& values) {
  if (grid.RowCount() < 2) grid.SetRowCount(2);
  grid.SetRowCount(grid.RowCount() + 1);
  const int32_t row = grid.RowCount() - 2;
  for (int32_t c = 0; c < grid.ColCount(); ++c) grid.SetCell(c, row + 1, std::string());
  WriteLine(grid, row, values);
  return row;
}

int32_t EditGridLine(TGridModel& grid, int32_t row, const std::vector<std::string>& values) {
  if (!IsLine(grid, row)) return AddGridLine(grid, values);
  WriteLine(grid, row, values);
  return row;
}

bool RemoveGridLine(TGridModel& grid, int32_t row) {
  if (!IsLine(grid, row)) return false;
  // The removed row is swapped down to the end and the last row is dropped. With 5 rows, removing
  // row 2 swaps 2 with 3, then 3 with 4; row 4 is dropped and the old empty row, now row 3, is
  // still last.
  for (int32_t r = row; r + 1 < grid.RowCount(); ++r) SwapRows(grid, r, r + 1);
  grid.SetRowCount(grid.RowCount() - 1);
  return true;
}

bool MoveGridLineUp(TGridModel& grid, int32_t row) {
  if (!IsLine(grid, row) || row <= 1) return false;
  SwapRows(grid, row, row - 1);
  return true;
}

bool MoveGridLineDown(TGridModel& grid, int32_t row) {
  if (!IsLine(grid, row) || row >= RecordGridLineCount(grid)) return false;
  SwapRows(grid, row, row + 1);
  return true;
}

TCellKind CellKindOf(std::string_view dataType) {
  std::string t = classlib::AnsiLowerCase(dataType);
  if (t == "date") return TCellKind::Date;
  if (t.find("menu=") != std::string::npos) return TCellKind::Menu;
  if (t == "multi-line") return TCellKind::MultiLine;
  return TCellKind::Text;
}

std::vector<std::string> MenuChoices(std::string_view dataType) {
  std::vector<std::string> choices;
  // The first six characters ("menu=(") and the last one are cut off: "menu=(A,,B)" gives A, an
  // empty choice and B, and seven characters or fewer give none.
  if (dataType.size() <= 7) return choices;
  std::string_view list = dataType.substr(6, dataType.size() - 7);
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    choices.emplace_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return choices;
}

// A CR LF pair ends one line, a lone LF stays in the line, and a trailing unterminated part is
// kept: "a\tb\t" and "a\r\nb" both give a and b.
std::vector<std::string> NotesLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\t') {
      lines.push_back(std::move(current));
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CR LF ends one line
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

// The last line also gets a TAB, so NotesLines reads the text back: a and b give "a\tb\t".
std::string NotesText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\t';
  }
  return text;
}

TRowEditor::TRowEditor(const TGridModel& grid, const TGridConfig& config, int32_t row, Ports ports)
    : ports_(ports) {
  // One entry per grid column after the ID column; columns beyond the config get an empty type, so
  // they are Text and not numeric.
  for (int32_t k = 1; k < grid.ColCount(); ++k) {
    labels_.push_back(grid.Cell(k, 0));
    values_.push_back(row >= 0 ? grid.Cell(k, row) : std::string());
    std::string type = k <= TGridConfig::kColumnCount ? config.Columns[k - 1].DataType : std::string();
    kinds_.push_back(CellKindOf(type));
    const std::string lower = classlib::AnsiLowerCase(type);
    const TGridFunction function =
        k <= TGridConfig::kColumnCount ? GridFunctionOf(config.Columns[k - 1].UpdateType) : TGridFunction::None;
    // A column counts as numeric by its type, or because Total or Add reads its numbers; Copy and
    // Line Total columns do not.
    numeric_.push_back(lower.find("money") != std::string::npos || lower.find("numeric") != std::string::npos ||
                       function == TGridFunction::Total || function == TGridFunction::Add);
    types_.push_back(type);
  }
}

std::optional<size_t> TRowEditor::FirstMisreadNumber() const {
  for (size_t i = 0; i < values_.size(); ++i)
    if (numeric_[i] && HasStrayComma(values_[i])) return i;
  return std::nullopt;
}

std::string TRowEditor::NotANumberMessage(size_t i) const {
  return labels_[i] + GridMsg::kNotANumberBefore + values_[i] + GridMsg::kNotANumberAfter;
}

bool TRowEditor::ClickValue(size_t i) {
  if (i >= values_.size()) return false;
  switch (kinds_[i]) {
    case TCellKind::Date: {
      if (!ports_.Menus) return false;
      auto picked = ports_.Menus->PopUp({{GridMsg::kSelectDate, {}}, {GridMsg::kClearDate, {}}});
      if (!picked || picked->empty()) return false;
      // Index 1 is the second item, Clear Date.
      if ((*picked)[0] == 1) {
        values_[i].clear();
        return true;
      }
      if (!ports_.Dates) return false;
      // Without a clock the calendar opens on a default TCalendarDate.
      TCalendarDate today = ports_.Clock ? ports_.Clock->Now().Date : TCalendarDate{};
      auto date = ports_.Dates->PickDate(today);
      if (!date) return false;  // a cancelled calendar writes nothing
      values_[i] = FormatPickedDate(*date);
      return true;
    }
    case TCellKind::Menu: {
      if (!ports_.Menus) return false;
      std::vector<std::string> choices = MenuChoices(types_[i]);
      std::vector<TMenuItem> items;
      for (const std::string& c : choices) items.push_back({c, {}});
      auto picked = ports_.Menus->PopUp(items);
      if (!picked || picked->empty() || (*picked)[0] >= choices.size()) return false;
      values_[i] = choices[(*picked)[0]];
      return true;
    }
    case TCellKind::MultiLine: {
      if (!ports_.Notes) return false;
      auto lines = ports_.Notes->EditNotes(labels_[i], NotesLines(values_[i]));
      if (!lines) return false;
      values_[i] = NotesText(*lines);
      return true;
    }
    case TCellKind::Text:
      return false;
  }
  return false;
}
