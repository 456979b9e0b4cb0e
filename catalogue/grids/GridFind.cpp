/*
 * Matches cell text and steps a search position through a grid cell by cell and row by row,
 * without wrapping past the first or last row.
 */
#include "catalogue/grids/GridFind.h"

#include "classlib/Text.h"

bool GridCellMatches(const std::string& cell, const std::string& text, const TGridFindOptions& options) {
  std::string c = options.MatchCase ? cell : classlib::LowerCase(cell);
  std::string t = options.MatchCase ? text : classlib::LowerCase(text);
  if (options.WholeWord) return c == t;
  return !t.empty() && c.find(t) != std::string::npos;
}

std::optional<TGridCellPos> TGridFinder::FindNext(const std::string& text, const TGridFindOptions& options) {
  const int32_t cols = grid_.ColCount();
  const int32_t rows = grid_.RowCount();
  const int32_t step = options.Down ? 1 : -1;
  if (cols <= 0) return std::nullopt;
  // Moves a column past the row's end to the start of the next row going down, or a column before
  // the row's start to the end of the previous row going up.
  auto wrap = [&] {
    if (options.Down && pos_.Col >= cols) {
      pos_.Col = 0;
      ++pos_.Row;
    } else if (!options.Down && pos_.Col < 0) {
      pos_.Col = cols - 1;
      --pos_.Row;
    }
  };
  wrap();
  while (pos_.Row >= 0 && pos_.Row < rows) {
    for (int32_t c = pos_.Col; c >= 0 && c < cols; c += step) {
      if (GridCellMatches(grid_.Cell(c, pos_.Row), text, options)) {
        TGridCellPos found{c, pos_.Row};
        // With 3 columns, a hit at (2, 0) going down leaves the position at (3, 0), which wrap
        // turns into (0, 1) on the next call.
        pos_ = {c + step, pos_.Row};
        return found;
      }
    }
    pos_.Col = options.Down ? cols : -1;
    wrap();
  }
  return std::nullopt;
}
