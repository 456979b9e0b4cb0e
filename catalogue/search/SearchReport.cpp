/*
 * Builds the text report's data grid from the search list. One walk over the record table reads
 * only the listed values, keeps records whose ID is on the list and collects each column's value
 * in order; the grid is then sized once and filled with the captions and those cells.
 */
#include "catalogue/search/SearchReport.h"

#include <algorithm>
#include <string>

#include "catalogue/records/RecordModel.h"
#include "catalogue/search/Search.h"

TGridModel ReportData(TRecordModel& model, const std::vector<TReportColumn>& columns) {
  const int32_t cols = static_cast<int32_t>(columns.size());
  // The listed records' cells, row after row; the grid is sized once at the end.
  std::vector<std::string> cells;
  int32_t rows = 0;
  const TSearchList& list = model.SearchList();
  if (!list.Items().empty())
    ForEachSearchRecord(
        model,
        [&](const TSearchRecordValues& v) {
          if (!list.Contains(v.ID)) return;
          for (const TReportColumn& c : columns) cells.push_back(v.ByCode(c.Code));
          ++rows;
        },
        TSearchRecordRead::Listed);
  // At least two rows, so an empty list still gives the caption row plus one blank row; three
  // listed records give four rows.
  TGridModel grid(cols, std::max(2, rows + 1));
  for (int32_t c = 0; c < cols; ++c) grid.SetCell(c, 0, columns[c].Caption);
  for (size_t i = 0; i < cells.size(); ++i)
    grid.SetCell(static_cast<int32_t>(i % cols), static_cast<int32_t>(i / cols) + 1, std::move(cells[i]));
  return grid;
}
