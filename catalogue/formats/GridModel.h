// The cells of a string grid without any widget, and the grid text stream in
// which the record grids are stored (record table BLOBs and the record
// clipboard). Cells are kept sparsely: empty cells take no room.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/formats/FormatError.h"

// How a cell looks in the HTML export. Colours are 0xRRGGBB.
struct TGridCellStyle {
  std::optional<uint32_t> Color;
  std::optional<uint32_t> FontColor;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;

  bool IsPlain() const { return !Color && !FontColor && !Bold && !Italic && !Underline; }
};

// Table attributes of the HTML export; Width is in percent.
struct TGridHTMLSettings {
  int Border = 1;
  int CellSpacing = 0;
  int CellPadding = 0;
  int Width = 100;
};

class TGridModel {
 public:
  // Counts and indexes above this are refused when loading, so a damaged
  // stream cannot make the grid unmanageably large.
  static constexpr int32_t kMaxExtent = 1000000;
  // The exports visit every cell, empty or not: a loaded grid holds at most
  // this many (columns times rows), so a few bytes of counts cannot make an
  // export endless.
  static constexpr int64_t kMaxCells = 2000000;

  TGridModel() = default;
  TGridModel(int32_t colCount, int32_t rowCount);

  int32_t ColCount() const { return colCount_; }
  int32_t RowCount() const { return rowCount_; }
  // Shrinking drops the cells outside; growing leaves the cells alone and
  // costs the same whatever the grid holds.
  void SetColCount(int32_t count);
  void SetRowCount(int32_t count);

  // Empty outside the grid or when never set.
  const std::string& Cell(int32_t col, int32_t row) const;
  // Raises std::out_of_range outside the grid.
  void SetCell(int32_t col, int32_t row, std::string text);
  TGridCellStyle CellStyle(int32_t col, int32_t row) const;
  void SetCellStyle(int32_t col, int32_t row, const TGridCellStyle& style);
  void ClearCells();
  // Non-empty cells, rows top to bottom, columns left to right.
  template <class F>
  void ForEachCell(F&& f) const {
    for (const auto& [key, text] : cells_) f(key.second, key.first, text);
  }

  TGridHTMLSettings HTMLSettings;

  // Grid text stream: appends "cols,rows" and one line per non-empty cell.
  void SaveToStream(std::string& out) const;
  std::string SaveToText() const;
  // Reads a grid text stream from position to the end of data; position ends
  // at the end. Raises ECatalogueFormatError on a count or index that is not a
  // number or out of range, or on more cells than kMaxCells; the grid is then
  // unchanged.
  void LoadFromStream(std::string_view data, size_t& position);
  void LoadFromText(std::string_view data);

 private:
  using Key = std::pair<int32_t, int32_t>;  // row, then column: the order cells are written in
  void CheckInside(int32_t col, int32_t row) const;

  int32_t colCount_ = 5;
  int32_t rowCount_ = 5;
  std::map<Key, std::string> cells_;
  std::map<Key, TGridCellStyle> styles_;
};

// Cell text as the grid text stream stores it, and back.
std::string EncodeGridCellText(std::string_view text);
std::string DecodeGridCellText(std::string_view text);
