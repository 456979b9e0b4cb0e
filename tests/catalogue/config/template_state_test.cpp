/*
 * Tests TTemplateState helpers. It checks attribute lookup by key, the grid layout MakeGridLayout
 * builds from a TGridConfig, and ApplyTemplate, which turns a state into a window caption, field
 * labels, page captions, checklist captions, grids and sort-order entries. WithAttributes fills
 * numbered attribute slots for these cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/config/TemplateState.h"

namespace {

// n is 1-based, and each slot is filled as {value, key}.
TTemplateState WithAttributes(std::initializer_list<std::tuple<int, std::string, std::string>> attributes) {
  TTemplateState s;
  for (const auto& [n, key, value] : attributes) s.Attributes[n - 1] = {value, key};
  return s;
}

TEST(TemplateAttributes, LookUpIgnoresCaseAndTheHighestNumberWins) {
  const TTemplateState s = WithAttributes({{1, "Application Name", "Coins"},
                                           {4, "tab one name", "Coin"},
                                           {9, "TAB ONE NAME", "Piece"},
                                           {100, "last", "end"}});
  // The lookup ignores case. When two slots share a key, the higher-numbered one wins (slot 9 over
  // slot 4). An unknown or empty key gives "".
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {
      {"application name", "Coins"}, {"APPLICATION NAME", "Coins"}, {"Tab One Name", "Piece"},
      {"last", "end"},               {"tab two name", ""},          {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(s.ReturnAttribute(c.key), c.expected) << c.key;
}

TEST(TemplateGridLayout, ColumnCountGivesLineIdAndNamedColumns) {
  TGridConfig config;
  config.Columns[0].Name = "Date";
  config.Columns[1].Name = "Seller";
  config.Columns[2].Name = "Price";
  config.Columns[3].Name = "beyond the count";
  struct Case {
    int32_t stored;
    int32_t columns;
  } cases[] = {{3, 4}, {0, 1}, {10, 11}, {-5, 1}, {11, 11}, {2147483647, 11}};
  for (const auto& c : cases) {
    config.ColCount = c.stored;
    const TGridModel grid = MakeGridLayout(config);
    EXPECT_EQ(grid.ColCount(), c.columns) << c.stored;
    // Each layout has a header row and one empty row.
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(0, 0), "Line ID");
    // Cell takes the column first and the row second, and column k shows the name of Columns[k -
    // 1].
    for (int k = 1; k < c.columns; ++k) EXPECT_EQ(grid.Cell(k, 0), config.Columns[k - 1].Name);
    EXPECT_EQ(grid.Cell(0, 1), "");
  }
}

TEST(TemplateApply, CaptionsLabelsAndChecklistColumnsComeFromTheTemplate) {
  TTemplateState s = WithAttributes({{1, "Application Name", "Stamps"},
                                     {2, "tab one name", "Stamp"},
                                     {7, "tab size name", "Dealer"},
                                     {9, "tab five field three", "Certificate File"},
                                     {13, "whatever key", "Feature"},
                                     {14, "", "Position"},
                                     {15, "x", "Note"}});
  s.FieldNames[0] = "Country";
  s.FieldNames[25] = "Variety";
  s.FieldNames[26] = "not shown";
  s.Grids[1].ColCount = 2;
  s.Grids[1].Columns[1].Name = "Expert";
  // Page captions come from attribute keys, such as "tab size name" giving page 6. Checklist
  // captions come from slots 13 to 15 by position, whatever their keys, even an empty one.
  const TAppliedTemplate a = ApplyTemplate(s);
  EXPECT_EQ(a.WindowCaption, "Tessellar for Stamps");
  EXPECT_EQ(a.DatabaseType, "Stamps");
  EXPECT_EQ(a.FieldLabels[0], "Country");
  EXPECT_EQ(a.FieldLabels[25], "Variety");
  EXPECT_EQ(a.PageCaptions[0], "Stamp");
  EXPECT_EQ(a.PageCaptions[5], "Dealer");
  EXPECT_EQ(a.PageCaptions[6], "");
  EXPECT_EQ(a.ExtraFieldLabels[2], "Certificate File");
  EXPECT_EQ(a.ChecklistCaptions[0], "Feature");
  EXPECT_EQ(a.ChecklistCaptions[1], "Position");
  EXPECT_EQ(a.ChecklistCaptions[2], "Note");
  // The untouched first grid has a count of 0 and so shows only "Line ID"; a count of 2 gives 3
  // columns.
  EXPECT_EQ(a.Grids[0].ColCount(), 1);
  EXPECT_EQ(a.Grids[1].ColCount(), 3);
  EXPECT_EQ(a.Grids[1].Cell(2, 0), "Expert");

  // The entries start with "Record ID", then the given name, then the field labels from field 1
  // on.
  const auto order = SortOrderEntries(s, "Name");
  ASSERT_EQ(order.size(), 22u);
  EXPECT_EQ(order[0], "Record ID");
  EXPECT_EQ(order[1], "Name");
  EXPECT_EQ(order[2], "Country");
}

TEST(TemplateApply, AnEmptyTemplateGivesTheBareCaption) {
  const TAppliedTemplate a = ApplyTemplate(TTemplateState{});
  // With no Application Name, the caption keeps its prefix with nothing after it.
  EXPECT_EQ(a.WindowCaption, "Tessellar for ");
  EXPECT_EQ(a.Grids[0].Cell(0, 0), "Line ID");
}

}  // namespace
