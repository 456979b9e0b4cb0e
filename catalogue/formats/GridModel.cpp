/*
 * Holds a grid's text and styles sparsely in two ordered maps keyed by row, then column, and
 * converts the grid to and from a line-based text stream. Setters check that the cell lies inside
 * the counts, while readers answer empty or plain outside them. Saving writes the counts and then
 * each non-empty cell in map order. Loading parses into a copy and replaces the grid only when
 * every line has passed.
 */
#include "catalogue/formats/GridModel.h"

#include <charconv>
#include <limits>
#include <stdexcept>


namespace {

// Cell returns a reference to this for a missing cell; because it is static, the reference stays
// valid after the call.
const std::string kEmpty;

[[noreturn]] void NotANumber(std::string_view text) {
  throw ECatalogueFormatError("'" + std::string(text) + "' is not a valid integer value");
}

// Decimal integer with an optional sign, as the grid writes them.
int32_t ParseNumber(std::string_view text) {
  // std::from_chars takes no leading '+', so it is stripped here. The whole text must be consumed:
  // "+12" gives 12, while "", "12a" and a value beyond int32_t raise, quoting the text as given.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) NotANumber(text);
  return value;
}

int32_t ParseExtent(std::string_view text, int32_t limit) {
  int32_t v = ParseNumber(text);
  if (v < 0 || v > limit) throw ECatalogueFormatError("Grid index out of range: " + std::string(text));
  return v;
}

void CheckCellCount(int64_t cols, int64_t rows) {
  // The product is taken in 64 bits, so two counts of kMaxExtent do not overflow. For example,
  // 2000 x 1000 passes and 2001 x 1000 raises.
  if (cols * rows > TGridModel::kMaxCells)
    throw ECatalogueFormatError("Grid too large: " + std::to_string(cols) + " x " + std::to_string(rows) + " cells");
}

}  // namespace

TGridModel::TGridModel(int32_t colCount, int32_t rowCount) {
  SetColCount(colCount);
  SetRowCount(rowCount);
}

// Growing costs nothing: only a shrink looks at the cells, so a grid built a
// row at a time stays linear.
void TGridModel::SetColCount(int32_t count) {
  if (count < 0) throw std::out_of_range("negative column count");
  const bool shrinks = count < colCount_;
  colCount_ = count;
  if (!shrinks) return;
  // Keys put the row first, so a column's cells are spread over every row and both maps must be
  // scanned entry by entry. Shrinking from 5 to 3 columns erases every key whose column is 3 or 4.
  auto drop = [this](auto& map) {
    for (auto it = map.begin(); it != map.end();) {
      if (it->first.second >= colCount_) it = map.erase(it);
      else ++it;
    }
  };
  drop(cells_);
  drop(styles_);
}

void TGridModel::SetRowCount(int32_t count) {
  if (count < 0) throw std::out_of_range("negative row count");
  const bool shrinks = count < rowCount_;
  rowCount_ = count;
  if (!shrinks) return;
  // Cells are ordered by row: those of the dropped rows are one run at the end.
  const Key first{count, std::numeric_limits<int32_t>::min()};
  // The lower_bound of {count, INT32_MIN} is the first key whose row is count or more. With count
  // 3 it lands on row 3's first entry, and everything from there on is erased.
  cells_.erase(cells_.lower_bound(first), cells_.end());
  styles_.erase(styles_.lower_bound(first), styles_.end());
}

void TGridModel::CheckInside(int32_t col, int32_t row) const {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) throw std::out_of_range("cell outside the grid");
}

const std::string& TGridModel::Cell(int32_t col, int32_t row) const {
  auto it = cells_.find({row, col});
  return it == cells_.end() ? kEmpty : it->second;
}

void TGridModel::SetCell(int32_t col, int32_t row, std::string text) {
  CheckInside(col, row);
  const Key key{row, col};
  if (text.empty()) {
    // An empty value is removed rather than stored, which keeps the map sparse and keeps
    // ForEachCell and SaveToStream to non-empty cells.
    cells_.erase(key);
  } else if (cells_.empty() || cells_.rbegin()->first < key) {
    // Grids are filled row after row: a cell past the last goes in at the end
    // without a search.
    cells_.emplace_hint(cells_.end(), key, std::move(text));
  } else {
    cells_[key] = std::move(text);
  }
}

TGridCellStyle TGridModel::CellStyle(int32_t col, int32_t row) const {
  auto it = styles_.find({row, col});
  return it == styles_.end() ? TGridCellStyle{} : it->second;
}

void TGridModel::SetCellStyle(int32_t col, int32_t row, const TGridCellStyle& style) {
  CheckInside(col, row);
  if (style.IsPlain()) styles_.erase({row, col});
  else styles_[{row, col}] = style;
}

void TGridModel::ClearCells() { cells_.clear(); }

std::string EncodeGridCellText(std::string_view text) {
  std::string s(text);
  // Only text holding a CR is rewritten: "a\r\nb" is stored as "a\t\bb", so the stream line, which
  // readLine ends at a CR, stays whole.
  if (s.find('\r') == std::string::npos) return s;
  for (char& c : s) {
    if (c == '\r') c = '\t';
    else if (c == '\n') c = '\b';
  }
  return s;
}

std::string DecodeGridCellText(std::string_view text) {
  std::string s(text);
  // Tabs turn back into CRs only when a backspace shows the text was encoded. "a\t\bb" becomes
  // "a\r\nb" and is then cut at the CR to "a".
  if (s.find('\b') != std::string::npos) {
    for (char& c : s) {
      if (c == '\t') c = '\r';
      else if (c == '\b') c = '\n';
    }
  }
  // Record grid cells hold one line only.
  auto cr = s.find('\r');
  if (cr != std::string::npos) s.resize(cr);
  return s;
}

void TGridModel::SaveToStream(std::string& out) const {
  // A 3 x 2 grid holding "x" at column 1, row 0 gives "3,2\r\n1,0,x\r\n". Each cell line names the
  // column before the row, the reverse of the key.
  out += std::to_string(colCount_) + "," + std::to_string(rowCount_) + "\r\n";
  for (const auto& [key, text] : cells_) {
    out += std::to_string(key.second) + "," + std::to_string(key.first) + ",";
    out += EncodeGridCellText(text);
    out += "\r\n";
  }
}

std::string TGridModel::SaveToText() const {
  std::string out;
  SaveToStream(out);
  return out;
}

void TGridModel::LoadFromStream(std::string_view data, size_t& position) {
  if (position > data.size()) position = data.size();
  size_t pos = position;
  auto readLine = [&]() {
    size_t cr = data.find('\r', pos);
    std::string_view line;
    if (cr == std::string_view::npos) {
      line = data.substr(pos);
      pos = data.size();
    } else {
      line = data.substr(pos, cr - pos);
      // The byte after the CR (the LF) is skipped whatever it is.
      pos = cr + 2 <= data.size() ? cr + 2 : data.size();
    }
    return line;
  };

  // A line that raises midway leaves this grid and position untouched. The copy starts with the
  // current counts, cells and styles.
  TGridModel loaded = *this;
  if (pos < data.size()) {
    std::string_view first = readLine();
    if (!first.empty()) {
      size_t comma = first.find(',');
      if (comma == std::string_view::npos) NotANumber(first);
      const int32_t cols = ParseExtent(first.substr(0, comma), kMaxExtent);
      const int32_t rows = ParseExtent(first.substr(comma + 1), kMaxExtent);
      CheckCellCount(cols, rows);
      loaded.SetColCount(cols);
      loaded.SetRowCount(rows);
    }
  }
  while (pos < data.size()) {
    std::string_view line = readLine();
    size_t c1 = line.find(',');
    if (c1 == std::string_view::npos) NotANumber(line);
    size_t c2 = line.find(',', c1 + 1);
    if (c2 == std::string_view::npos) NotANumber(line.substr(c1 + 1));
    // Indexes stop at kMaxExtent - 1, so the widened count col + 1 never passes kMaxExtent. The
    // text after the second comma is taken whole, commas included.
    int32_t col = ParseExtent(line.substr(0, c1), kMaxExtent - 1);
    int32_t row = ParseExtent(line.substr(c1 + 1, c2 - c1 - 1), kMaxExtent - 1);
    // A cell beyond the saved counts widens the grid rather than being lost.
    if (col >= loaded.colCount_) loaded.colCount_ = col + 1;
    if (row >= loaded.rowCount_) loaded.rowCount_ = row + 1;
    // Widening the counts directly is a grow and needs no cell scan. The size check still raises
    // before a cell that would exceed kMaxCells is added.
    CheckCellCount(loaded.colCount_, loaded.rowCount_);
    loaded.SetCell(col, row, DecodeGridCellText(line.substr(c2 + 1)));
  }
  *this = std::move(loaded);
  position = pos;
}

void TGridModel::LoadFromText(std::string_view data) {
  size_t pos = 0;
  LoadFromStream(data, pos);
}
