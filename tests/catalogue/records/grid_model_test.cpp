#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/formats/FormatError.h"
#include "catalogue/formats/GridModel.h"

namespace {

struct CellText {
  int32_t col, row;
  std::string text;
};

TEST(GridText, StoredFormAndReadBack) {
  struct Case {
    const char* name;
    int32_t cols, rows;
    std::vector<CellText> cells;
    std::string stored;
    std::vector<CellText> readBack;  // differs from cells only where the format loses lines
  };
  const Case cases[] = {
      {"header cells only", 4, 3,
       {{0, 0, "Line ID"}, {1, 0, "Name"}, {2, 0, "Value"}},
       "4,3\r\n0,0,Line ID\r\n1,0,Name\r\n2,0,Value\r\n",
       {{0, 0, "Line ID"}, {1, 0, "Name"}, {2, 0, "Value"}}},
      {"two lines keep the first", 3, 2, {{1, 1, "a\r\nb"}}, "3,2\r\n1,1,a\t\bb\r\n", {{1, 1, "a"}}},
      {"commas after the second belong to the text", 3, 6, {{2, 5, "a,b,c"}}, "3,6\r\n2,5,a,b,c\r\n",
       {{2, 5, "a,b,c"}}},
      {"row editor lines joined by TAB", 2, 2, {{1, 1, "x\ty"}}, "2,2\r\n1,1,x\ty\r\n", {{1, 1, "x\ty"}}},
      {"empty grid is the first line alone", 7, 2, {}, "7,2\r\n", {}},
      {"rows before columns, UTF-8 kept", 3, 3,
       {{2, 1, "r1c2"}, {0, 2, "\xE2\x82\xAC"}, {1, 1, "r1c1"}},
       "3,3\r\n1,1,r1c1\r\n2,1,r1c2\r\n0,2,\xE2\x82\xAC\r\n",
       {{1, 1, "r1c1"}, {2, 1, "r1c2"}, {0, 2, "\xE2\x82\xAC"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGridModel grid(c.cols, c.rows);
    for (const auto& cell : c.cells) grid.SetCell(cell.col, cell.row, cell.text);
    EXPECT_EQ(grid.SaveToText(), c.stored);

    TGridModel back(1, 2);
    back.LoadFromText(c.stored);
    EXPECT_EQ(back.ColCount(), c.cols);
    EXPECT_EQ(back.RowCount(), c.rows);
    std::vector<CellText> got;
    back.ForEachCell([&](int32_t col, int32_t row, const std::string& t) { got.push_back({col, row, t}); });
    ASSERT_EQ(got.size(), c.readBack.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].col, c.readBack[i].col);
      EXPECT_EQ(got[i].row, c.readBack[i].row);
      EXPECT_EQ(got[i].text, c.readBack[i].text);
    }
  }
}

TEST(GridText, LoadingFromAStreamPosition) {
  // An empty stream (or one at its end) leaves the counts.
  TGridModel grid(3, 2);
  grid.LoadFromText("");
  EXPECT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(grid.RowCount(), 2);

  // Reads from the position given to the end; the last line may lack CR LF.
  std::string data = "prefix" + std::string("2,2\r\n1,1,last");
  size_t pos = 6;
  grid.LoadFromStream(data, pos);
  EXPECT_EQ(pos, data.size());
  EXPECT_EQ(grid.Cell(1, 1), "last");

  // An empty first line keeps the counts; cells still load.
  TGridModel kept(4, 4);
  kept.LoadFromText("\r\n3,3,x\r\n");
  EXPECT_EQ(kept.ColCount(), 4);
  EXPECT_EQ(kept.RowCount(), 4);
  EXPECT_EQ(kept.Cell(3, 3), "x");

  // A cell beyond the saved counts widens the grid instead of being lost.
  TGridModel wide(1, 1);
  wide.LoadFromText("2,2\r\n4,6,far\r\n");
  EXPECT_EQ(wide.ColCount(), 5);
  EXPECT_EQ(wide.RowCount(), 7);
  EXPECT_EQ(wide.Cell(4, 6), "far");
}

TEST(GridText, BadNumbersFailAndLeaveTheGrid) {
  const char* bad[] = {
      "x,3\r\n",         "4\r\n",           "4,\r\n",          "4,3\r\nz,0,a\r\n",
      "4,3\r\n1\r\n",    "4,3\r\n1,0\r\n",  "4,3\r\n\r\n",     "4,3\r\n-1,0,a\r\n",
      "-4,3\r\n",        "4,3\r\n0,99999999999,a\r\n", "2000000,1\r\n", "4,3\r\n1,2000000,a\r\n",
      "4 ,3\r\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    TGridModel grid(2, 2);
    grid.SetCell(1, 1, "keep");
    EXPECT_THROW(grid.LoadFromText(text), ECatalogueFormatError);
    EXPECT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(1, 1), "keep");
  }
}

// Each side may be within its limit while the grid is not: the exports
// visit every cell, so the total is what is capped.
TEST(GridText, TotalCellCountIsCapped) {
  const char* refused[] = {
      "4226,6018\r\n",
      "1000000,1000000\r\n",
      "2000001,1\r\n",
      // Cells beyond small counts widen the grid past the cap.
      "2,2\r\n999999,0,a\r\n0,999999,b\r\n",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    TGridModel grid(2, 2);
    grid.SetCell(1, 1, "keep");
    EXPECT_THROW(grid.LoadFromText(text), ECatalogueFormatError);
    EXPECT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(1, 1), "keep");
  }
  // At the cap, however the sides are shaped, the grid loads.
  for (const char* text : {"1000,2000\r\n", "2,1000000\r\n", "1,1\r\n1999,999,x\r\n"}) {
    SCOPED_TRACE(text);
    TGridModel grid;
    EXPECT_NO_THROW(grid.LoadFromText(text));
    EXPECT_LE(int64_t(grid.ColCount()) * grid.RowCount(), TGridModel::kMaxCells);
  }
}

TEST(GridModel, ShrinkingDropsCellsOutside) {
  TGridModel grid(3, 3);
  grid.SetCell(2, 2, "corner");
  grid.SetCell(0, 0, "origin");
  grid.SetRowCount(2);
  grid.SetRowCount(3);
  EXPECT_EQ(grid.Cell(2, 2), "");
  EXPECT_EQ(grid.Cell(0, 0), "origin");
  EXPECT_THROW(grid.SetCell(3, 0, "x"), std::out_of_range);
  EXPECT_THROW(grid.SetCell(-1, 0, "x"), std::out_of_range);
}

// A grid built a row at a time, then cut back in rows or columns, keeps every
// cell (and cell style) inside and none outside, also after growing again.
TEST(GridModel, GrowingKeepsAndShrinkingDropsExactlyTheCellsOutside) {
  auto filled = [] {
    TGridCellStyle bold;
    bold.Bold = true;
    TGridModel grid(4, 2);
    for (int32_t row = 0; row < 50; ++row) {
      if (grid.RowCount() <= row) grid.SetRowCount(row + 1);
      for (int32_t col = 0; col < 4; ++col) grid.SetCell(col, row, std::to_string(col) + ":" + std::to_string(row));
      grid.SetCellStyle(row % 4, row, bold);
    }
    return grid;
  };
  struct Case {
    const char* name;
    int32_t cols, rows;  // the shrink; then grown back to 4 x 50
  };
  const Case cases[] = {
      {"rows cut", 4, 17}, {"columns cut", 2, 50}, {"both cut", 3, 1}, {"to nothing", 0, 0}, {"unchanged", 4, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGridModel grid = filled();
    EXPECT_EQ(grid.RowCount(), 50);
    grid.SetRowCount(c.rows);
    grid.SetColCount(c.cols);
    grid.SetColCount(4);
    grid.SetRowCount(50);
    int kept = 0;
    grid.ForEachCell([&](int32_t col, int32_t row, const std::string& text) {
      EXPECT_TRUE(col < c.cols && row < c.rows) << col << "," << row;
      EXPECT_EQ(text, std::to_string(col) + ":" + std::to_string(row));
      ++kept;
    });
    EXPECT_EQ(kept, c.cols * c.rows);
    for (int32_t row = 0; row < 50; ++row)
      EXPECT_EQ(grid.CellStyle(row % 4, row).Bold, row % 4 < c.cols && row < c.rows) << row;
  }
}

}  // namespace
