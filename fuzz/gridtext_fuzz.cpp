// Grid text streams and delimited text from arbitrary bytes: a load either
// succeeds within the grid's cell cap or raises the format error and leaves
// the grid as it was. A loaded grid saves, and once reloaded its saved form
// stays the same; small grids also go through the exports.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/formats/GridFiles.h"
#include "catalogue/formats/GridModel.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The exports visit every cell; the cap keeps that bounded, and this keeps a
// single input quick.
constexpr int64_t kExportCells = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  TGridModel grid(3, 2);
  grid.SetCell(2, 1, "keep");
  try {
    if (data[0] & 1)
      ParseDelimitedText(grid, text, (data[0] & 2) ? ';' : ',');
    else
      grid.LoadFromText(text);
  } catch (const ECatalogueFormatError&) {
    Check(grid.ColCount() == 3 && grid.RowCount() == 2 && grid.Cell(2, 1) == "keep");
    return 0;
  }
  const int64_t cells = int64_t(grid.ColCount()) * grid.RowCount();
  Check(cells <= TGridModel::kMaxCells);
  // A saved grid keeps one line per cell (imported text may hold more), so
  // its form is stable from the first reload on.
  TGridModel again;
  again.LoadFromText(grid.SaveToText());
  const std::string saved = again.SaveToText();
  TGridModel third;
  third.LoadFromText(saved);
  Check(third.SaveToText() == saved);
  if (cells <= kExportCells) {
    const std::string csv = FormatDelimitedText(grid);
    TGridModel back;
    try {
      ParseDelimitedText(back, csv);
      Check(back.RowCount() == grid.RowCount());
    } catch (const ECatalogueFormatError&) {
      // A grid of no columns exports its rows as empty lines; read back, they
      // take the fresh grid's columns and may pass the cell limit.
      Check(int64_t(grid.RowCount()) * std::max(grid.ColCount(), TGridModel().ColCount()) > TGridModel::kMaxCells);
    }
    Check(FormatGridHTML(grid).find("</table>") != std::string::npos);
  }
  return 0;
}
