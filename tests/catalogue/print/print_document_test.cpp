// The print kit's page model: areas, captions, grid pagination and labels.
#include <gtest/gtest.h>

#include "catalogue/print/PrintDocument.h"

namespace {

// Keeps only a page's text items, in placement order, skipping lines and other items, so tests can
// index header and cell texts directly.
std::vector<const TPrintText*> Texts(const TPrintPage& page) {
  std::vector<const TPrintText*> out;
  for (const TPrintItem& item : page.Items)
    if (const auto* t = std::get_if<TPrintText>(&item)) out.push_back(t);
  return out;
}

TEST(PrintDocument, BandsTakeTheirHeightFromTheBody) {
  TPrintDocument doc;
  // Judging by the expected body, the fields are page width and height, then the left, top, right
  // and bottom margins. The body is 8.5 - 1 - 0.5 = 7 wide and 11 - 0.75 - 0.5 = 9.75 high.
  doc.Setup = {8.5, 11, 1, 0.75, 0.5, 0.5};
  EXPECT_EQ(doc.BodyArea(), (TPrintRect{1, 0.75, 7, 9.75}));
  doc.Header.Visible = true;
  doc.Header.Height = 0.5;
  doc.Footer.Visible = true;
  doc.Footer.Height = 0.25;
  EXPECT_EQ(doc.HeaderArea(), (TPrintRect{1, 0.75, 7, 0.5}));
  // The footer ends at the body's old bottom edge: 0.75 + 9.75 - 0.25 = 10.25.
  EXPECT_EQ(doc.FooterArea(), (TPrintRect{1, 10.25, 7, 0.25}));
  // Visible bands take their height out of the body: 9.75 - 0.5 - 0.25 = 9, starting below the
  // header at 0.75 + 0.5 = 1.25.
  EXPECT_EQ(doc.BodyArea(), (TPrintRect{1, 1.25, 7, 9}));
}

TEST(PrintDocument, CaptionTokensExpandPerPage) {
  TPrintDocument doc;
  doc.DateText = "2026/12/13";
  // Two pages make {PAGES} expand to 2.
  doc.AddPage();
  doc.AddPage();
  struct Case {
    const char* caption;
    int page;
    const char* expected;
  } cases[] = {
      {"Page {PAGE}", 2, "Page 2"},
      {"{PAGE} of {PAGES}", 1, "1 of 2"},
      {"Printed {DATE}", 1, "Printed 2026/12/13"},
      {"{PAGE}{PAGE}", 2, "22"},
      {"{page} {PAGE", 1, "{page} {PAGE"},
      {"", 1, ""},
  };
  // Only the exact upper-case tokens in braces are replaced, each time they occur. Lower-case or
  // unclosed tokens stay as written, and an empty caption stays empty.
  for (const Case& c : cases) EXPECT_EQ(doc.ExpandCaption(c.caption, c.page), c.expected) << c.caption;
}

TEST(PrintDocument, BandItemsOnlyForVisibleBandsWithLines) {
  TPrintDocument doc;
  // The header is visible with a rule line and has left and right captions. The footer has text
  // but is hidden, so it adds nothing.
  doc.Header = {true, 0.5, true, {"Left {PAGE}", "", "Right"}, {}};
  doc.Footer = {false, 0.5, true, {"hidden", "", ""}, {}};
  const auto items = doc.BandItems(3);
  // Empty caption slots produce no item.
  ASSERT_EQ(items.size(), 3u);  // two captions and the header's line
  EXPECT_EQ(std::get<TPrintText>(items[0]).Text, "Left 3");
  EXPECT_EQ(std::get<TPrintText>(items[1]).Align, TPrintAlign::Right);
  const auto& line = std::get<TPrintLine>(items[2]);
  // The header's rule is drawn along the bottom edge of the header area.
  EXPECT_DOUBLE_EQ(line.Y1, doc.HeaderArea().Bottom());
}

// A header row plus bodyRows numbered rows, so the first cell of row i is "row i" and the second
// is i.
TPrintGrid NumberedGrid(int bodyRows) {
  TPrintGrid grid;
  grid.Rows.push_back({"Name", "Value"});
  for (int i = 1; i <= bodyRows; ++i) grid.Rows.push_back({"row " + std::to_string(i), std::to_string(i)});
  return grid;
}

TEST(PrintDocument, GridRepeatsItsHeaderOnEveryPageAndKeepsRowsInOrder) {
  TPrintDocument doc;
  doc.Header.Visible = true;
  doc.Footer.Visible = true;
  TApproxTextMeasure measure;
  const TPrintRect body = doc.BodyArea();
  // 200 rows cannot fit on one page, so LayOutGrid adds pages to doc itself and reports the first
  // and last page it used.
  const TGridPlacement placed = LayOutGrid(doc, NumberedGrid(200), 0, body.X, body.Y, body.Width, measure);
  ASSERT_GT(doc.PageCount(), 2);
  EXPECT_EQ(placed.FirstPage, 0);
  EXPECT_EQ(placed.LastPage, doc.PageCount() - 1);

  int next = 1;
  for (const TPrintPage& page : doc.Pages) {
    // Each page must open with the repeated header pair at the body's top, then row texts in pairs
    // that continue the count from the previous page.
    const auto texts = Texts(page);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0]->Text, "Name");
    EXPECT_EQ(texts[1]->Text, "Value");
    EXPECT_DOUBLE_EQ(texts[0]->Box.Y, body.Y);
    for (size_t i = 2; i < texts.size(); i += 2) {
      EXPECT_EQ(texts[i]->Text, "row " + std::to_string(next));
      ++next;
    }
    for (const TPrintText* t : texts) {
      // The 1e-9 allowance covers floating-point rounding in the summed row heights.
      EXPECT_GE(t->Box.Y, body.Y - 1e-9);
      EXPECT_LE(t->Box.Bottom(), body.Bottom() + 1e-9);
      EXPECT_LE(t->Box.Right(), body.Right() + 1e-9);
    }
  }
  // next ends one past the last row, which shows all 200 rows appeared in order with none skipped
  // or repeated.
  EXPECT_EQ(next, 201);
}

TEST(PrintDocument, GridStartsBelowGivenTopAndEmptyGridPlacesNothing) {
  TPrintDocument doc;
  TApproxTextMeasure measure;
  // An empty grid adds no page and leaves EndY at the given top of 2.
  const TGridPlacement none = LayOutGrid(doc, TPrintGrid{}, 0, 0.5, 2, 7.5, measure);
  EXPECT_EQ(doc.PageCount(), 0);
  EXPECT_DOUBLE_EQ(none.EndY, 2);

  const TGridPlacement placed = LayOutGrid(doc, NumberedGrid(3), 0, 0.5, 2, 7.5, measure);
  EXPECT_EQ(doc.PageCount(), 1);
  EXPECT_EQ(placed.LastPage, 0);
  EXPECT_GT(placed.EndY, 2);
  // The first cell starts at the given top, not at the body's top.
  EXPECT_DOUBLE_EQ(Texts(doc.Pages[0])[0]->Box.Y, 2);
}

TEST(PrintDocument, GridColumnsFillTheWidthByContentOrGivenWidths) {
  TPrintDocument doc;
  TApproxTextMeasure measure;
  TPrintGrid grid;
  grid.Rows = {{"a", "a much longer header"}, {"1", "2"}};
  grid.GridLines = false;
  grid.HeaderFill = 0xFFFFFF;
  LayOutGrid(doc, grid, 0, 1, 1, 6, measure);
  auto texts = Texts(doc.Pages[0]);
  // Finds the second column's left edge relative to the grid's X of 1: the text box X minus the
  // padding, minus 1.
  const double second = texts[1]->Box.X - grid.CellPadding - 1;
  // The total width is 6, so the column sized by the longer content gets more than half.
  EXPECT_GT(6 - second, second);  // the long column is wider
  // The last column's right edge plus its padding lands at 1 + 6 = 7, so the columns fill the
  // width exactly.
  EXPECT_NEAR(texts[1]->Box.Right() + grid.CellPadding, 7, 1e-9);

  TPrintDocument fixed;
  // ColumnWidths act as proportions of the width, not absolute sizes.
  grid.ColumnWidths = {1, 2};
  LayOutGrid(fixed, grid, 0, 1, 1, 6, measure);
  texts = Texts(fixed.Pages[0]);
  EXPECT_NEAR(texts[1]->Box.X - grid.CellPadding, 3, 1e-9);  // 1 + 6 * 1/3
}

// Texts wider than the page: the font shrinks as far as it needs (no further
// than its least), then cells wrap; a word wider than its column alone breaks
// between characters. Every line fits its box, no character is lost, and the
// columns fill the width exactly.
TEST(PrintDocument, GridTooWideShrinksItsFontThenWraps) {
  struct Case {
    double width;
    std::vector<std::string> cells;
    // A value of -1 marks the case that is checked only as shrunk, strictly between the least size
    // of 6 and the full 10.
    double pointSize;  // expected: 10 when it fits, less when shrunk
    bool wrapped;
  } cases[] = {{6, {"Name", "Denomination"}, 10, false},
               {3, {"1967 Canada Centennial Dollar", "Royal Mint"}, -1, false},
               {1.5, {"1967 Canada Centennial Silver Dollar", "Royal Canadian Mint Ottawa"}, 6, true},
               {0.6, {"Supercalifragilistic", "x"}, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cells[0] + " in " + std::to_string(c.width));
    TPrintDocument doc;
    TApproxTextMeasure measure;
    TPrintGrid grid;
    grid.Rows = {{"Header", "Other"}, c.cells};
    // The grid starts at X 1 with the case's width, so its right edge must land at 1 + width.
    LayOutGrid(doc, grid, 0, 1, 1, c.width, measure);
    const auto texts = Texts(doc.Pages[0]);
    ASSERT_EQ(texts.size(), 4u);
    const TPrintText& body = *texts[2];
    if (c.pointSize > 0) {
      EXPECT_DOUBLE_EQ(body.Font.PointSize, c.pointSize);
    } else {
      EXPECT_LT(body.Font.PointSize, 10);
      EXPECT_GT(body.Font.PointSize, 6);
    }
    EXPECT_EQ(body.Text.find('\n') != std::string::npos, c.wrapped) << body.Text;
    for (size_t i = 2; i < 4; ++i) {
      const TPrintText& t = *texts[i];
      std::string joined;
      size_t start = 0;
      int lines = 0;
      for (;;) {
        const size_t end = t.Text.find('\n', start);
        const std::string line = t.Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Each wrapped line must fit its box, measured with the same approximate measure the
        // layout used.
        EXPECT_LE(measure.TextWidth(line, t.Font), t.Box.Width + 1e-9) << line;
        joined += line;
        ++lines;
        if (end == std::string::npos) break;
        start = end + 1;
      }
      // All the lines together must fit the box height: the line count times the line height.
      EXPECT_LE(lines * measure.LineHeight(t.Font), t.Box.Height + 1e-9);
      std::string whole = c.cells[i - 2];
      // Spaces are removed on both sides because a break may drop the space where it falls. Every
      // other character must survive, in order.
      std::erase(whole, ' ');
      std::erase(joined, ' ');
      EXPECT_EQ(joined, whole);
    }
    EXPECT_NEAR(texts[3]->Box.Right() + grid.CellPadding, 1 + c.width, 1e-9);
  }
}

// When the longest words do not all fit even at the least font, a column of
// short words ("Mint Mark") keeps them whole: only the long words break.
TEST(PrintDocument, GridTooNarrowForItsLongestWordsBreaksOnlyTheLongOnes) {
  TPrintDocument doc;
  TApproxTextMeasure measure;
  TPrintGrid grid;
  // 160 characters with no spaces cannot fit a 3-inch grid even at the least font, so the value
  // must break between characters.
  const std::string longValue(160, 'x');
  grid.Rows = {{"Denomination", "Mint Mark", "Weight (g)"}, {longValue, "P", "3.1"}};
  LayOutGrid(doc, grid, 0, 1, 1, 3, measure);
  const auto texts = Texts(doc.Pages[0]);
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_NE(texts[3]->Text.find('\n'), std::string::npos);  // the long value is broken
  std::string joined = texts[3]->Text;
  std::erase(joined, '\n');
  EXPECT_EQ(joined, longValue);
  // Putting "\n" around the joined header texts means a short word is found only if no line break
  // splits it.
  for (const std::string& whole : {std::string("Mint"), std::string("Mark"), std::string("Weight")})
    EXPECT_TRUE(("\n" + texts[1]->Text + texts[2]->Text + "\n").find(whole) != std::string::npos)
        << whole << " broken: " << texts[1]->Text << " / " << texts[2]->Text;
  for (const TPrintText* t : texts) {
    size_t start = 0;
    for (;;) {
      const size_t end = t->Text.find('\n', start);
      const std::string line = t->Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      EXPECT_LE(measure.TextWidth(line, t->Font), t->Box.Width + 1e-9) << line;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // Three columns from X 1 over a width of 3 end at 4.
  EXPECT_NEAR(texts[2]->Box.Right() + grid.CellPadding, 4, 1e-9);
}

TEST(PrintDocument, LabelsFillSheetsRowByRowAfterSkippedOnes) {
  TLabelLayout layout;
  // Two rows of three labels per sheet. The pitch is the step from one label's origin to the next,
  // leaving a 0.25 gap each way.
  layout.Rows = 2;
  layout.Columns = 3;
  layout.TopMargin = 0.5;
  layout.LeftMargin = 0.25;
  layout.LabelWidth = 2.5;
  layout.LabelHeight = 1;
  layout.HorizontalPitch = 2.75;
  layout.VerticalPitch = 1.25;
  struct Case {
    int index, page;
    TPrintRect box;
  } cases[] = {
      {0, 0, {0.25, 0.5, 2.5, 1}},
      {2, 0, {5.75, 0.5, 2.5, 1}},
      {3, 0, {0.25, 1.75, 2.5, 1}},
      {6, 1, {0.25, 0.5, 2.5, 1}},
      {11, 1, {5.75, 1.75, 2.5, 1}},
  };
  // Index 2 is the third column: 0.25 + 2 × 2.75 = 5.75. Index 3 wraps to row 1 at 0.5 + 1.25 =
  // 1.75. Index 6 starts sheet 2 at the first slot.
  for (const Case& c : cases) {
    EXPECT_EQ(layout.PageOf(c.index), c.page) << c.index;
    EXPECT_EQ(layout.LabelBox(c.index), c.box) << c.index;
  }

  TPrintDocument doc;
  std::vector<std::pair<int, TPrintRect>> placed;
  // Five labels after four skipped slots: the first takes slot 4 on sheet 0, and the third (slot
  // 6) starts sheet 1 at box 0. The callback's index counts placed labels from 0, not slots.
  PlaceLabels(doc, layout, 5, 4, [&](int index, TPrintPage& page, const TPrintRect& box) {
    placed.emplace_back(static_cast<int>(&page - doc.Pages.data()), box);
    EXPECT_EQ(index, static_cast<int>(placed.size()) - 1);
  });
  ASSERT_EQ(placed.size(), 5u);
  EXPECT_EQ(doc.PageCount(), 2);
  EXPECT_EQ(placed[0].second, layout.LabelBox(4));
  EXPECT_EQ(placed[2].first, 1);
  EXPECT_EQ(placed[2].second, layout.LabelBox(0));

  TLabelLayout empty;
  empty.Rows = 0;
  // A layout with no rows has no slots on a sheet, and PageOf refuses it with invalid_argument.
  EXPECT_THROW(empty.PageOf(0), std::invalid_argument);
}

}  // namespace
