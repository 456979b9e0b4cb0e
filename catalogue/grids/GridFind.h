// Find in a record grid: the find dialog's "Find Next" over the cells, row by
// row, down or up from a search position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/formats/GridModel.h"
#include "catalogue/grids/GridsMessages.h"

struct TGridFindOptions {
  bool Down = true;
  bool MatchCase = false;
  bool WholeWord = false;
};

struct TGridCellPos {
  int32_t Col = 0;
  int32_t Row = 0;
  bool operator==(const TGridCellPos&) const = default;
};

// Without match case both texts are ASCII lower-cased; whole word means the
// cell equals the text, otherwise it contains it. An empty text matches only
// an empty cell, and only with whole word.
bool GridCellMatches(const std::string& cell, const std::string& text, const TGridFindOptions& options);

// The find dialog's state over one grid.
class TGridFinder {
 public:
  // The search position starts at the grid's current cell.
  TGridFinder(const TGridModel& grid, TGridCellPos start) : grid_(grid), pos_(start) {}
  // The next matching cell from the search position; the position then moves
  // one step past it. Nothing when no cell is left to match.
  std::optional<TGridCellPos> FindNext(const std::string& text, const TGridFindOptions& options);
  TGridCellPos Position() const { return pos_; }

 private:
  const TGridModel& grid_;
  TGridCellPos pos_;
};
