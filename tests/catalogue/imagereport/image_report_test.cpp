/*
 * Tests for the report format's byte stream and the pure calculations behind the report and the
 * album view. The format tests write a format and read it back, compare exact bytes, accept extra
 * font properties and stop at damaged or cut input. The rest check plain functions: choosing
 * records in hundreds, splitting them into page rows, laying out a cell's text and image areas,
 * and paging the album grid.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/formats/TaggedStream.h"
#include "catalogue/imagereport/Album.h"
#include "catalogue/imagereport/ImageReport.h"
#include "catalogue/pictures/PictureTable.h"

namespace {

// Every field is moved off its default, with a 300-character title, non-ASCII band text and fonts
// in several slots, so a field that is not written or read back makes the round trip unequal.
TImageReportFormat Unusual() {
  TImageReportFormat f;
  f.Items = {{"Country", 0}, {"Mint", 20}, {std::string(300, 'x'), 5}, {"Name", kRecordNameItem}};
  f.RecordNameAsTitle = false;
  f.FieldNames = false;
  f.AllRecords = false;
  f.SearchListRecords = true;
  f.Layout = 3;
  f.ReportColumns = 3;
  f.ItemHeight = 3.25L;
  f.CellSpacing = 0.1L;
  f.PageBorder = 1;
  f.CellBorder = 2;
  f.BorderColor = 0x123456;
  f.MarginLeft = 0.7L;
  f.MarginRight = 0.8L;
  f.MarginTop = 1.1L;
  f.MarginBottom = 2.5L;
  f.Header = {0, "Left", "Middle \xE2\x82\xAC", "", true, 0.75L, 3, 1};
  f.Footer = {1, "", "", "Right", false, 0.3L, 2, 3};
  f.Slots = {2, 0, 1, 0, 100, 6};
  f.ImageTitle = true;
  f.Arrange = 1;
  f.ImageSpacePercent = 95;
  f.Fonts[0] = {"Arial", -16, 0x0000FF, true, false, true, false, 0};
  f.Fonts[3] = {"Courier New", -13, kColorWindowText, false, true, false, true, 1};
  f.Fonts[19] = {"Times", -40, 0x00ABCDEF, false, false, false, false, 1};
  return f;
}

TEST(ImageReportFormat, EveryValueSurvivesARoundTrip) {
  const TImageReportFormat f = Unusual();
  TImageReportFormat back;
  ReadImageReportFormat(WriteImageReportFormat(f), back);
  EXPECT_TRUE(back == f);

  // Defaults round-trip too, and loading replaces the item list rather than adding to it.
  TImageReportFormat plain;
  ReadImageReportFormat(WriteImageReportFormat(plain), back);
  EXPECT_TRUE(back == plain);
}

TEST(ImageReportFormat, ExtendedValueAndFontComponentHaveTheFilersBytes) {
  std::string out;
  TTaggedWriter w(out);
  w.WriteFloat(2.5L);
  EXPECT_EQ(out, std::string("\x05\x00\x00\x00\x00\x00\x00\x00\xA0\x00\x40", 11));

  out.clear();
  TStoredFont font;
  font.Name = "Arial";
  font.Bold = true;
  font.Color = 0x0000FF;
  WriteComponent(w, FontDialogComponent(font));
  // The font is written as a named component whose properties follow in name order: color, height,
  // name, style.
  std::string expected = "TPF0\x0BTFontDialog\x08ItemFont";
  expected += std::string("\x0A" "Font.Color\x07\x05" "clRed", 18);
  expected += std::string("\x0B" "Font.Height\x02\xF5", 14);
  expected += std::string("\x09" "Font.Name\x06\x05" "Arial", 17);
  expected += std::string("\x0A" "Font.Style\x0B\x06" "fsBold\x00", 20);
  expected += std::string("\x00\x00", 2);
  EXPECT_EQ(out, expected);
}

TEST(ImageReportFormat, AFontDialogWithOtherPropertiesIsAccepted) {
  // Properties a dialog may publish that the report ignores, of several value kinds.
  TStoredComponent c;
  c.ClassName = "TFontDialog";
  c.Name = "ItemFont";
  c.Set("Font.Charset", TStoredValue::OfIdent("ANSI_CHARSET"));
  c.Set("Font.Color", TStoredValue::OfInteger(0x00FF00));
  c.Set("Font.Height", TStoredValue::OfInteger(-21));
  c.Set("Font.Name", TStoredValue::OfString("Verdana"));
  c.Set("Font.Pitch", TStoredValue::OfIdent("fpVariable"));
  c.Set("Font.Style", TStoredValue::OfSet({"fsItalic", "fsUnderline"}));
  c.Set("MinFontSize", TStoredValue::OfInteger(4));
  c.Set("Options", TStoredValue::OfSet({"fdEffects", "fdForceFontExist"}));
  c.Set("Tag", TStoredValue::OfFloat(1.5L));
  c.Set("HelpKeyword", TStoredValue::OfList({TStoredValue::OfString("a")}));

  TImageReportFormat f;
  std::string bytes = WriteImageReportFormat(f);
  // Replace the first font (right after the margins, bands, slots and switches) by the rich one.
  std::string first;
  TTaggedWriter fw(first);
  WriteComponent(fw, FontDialogComponent(f.Fonts[0]));
  size_t at = bytes.find(first);
  ASSERT_NE(at, std::string::npos);
  std::string rich;
  TTaggedWriter rw(rich);
  WriteComponent(rw, c);
  bytes.replace(at, first.size(), rich);

  TImageReportFormat back;
  ReadImageReportFormat(bytes, back);
  EXPECT_EQ(back.Fonts[0].Name, "Verdana");
  EXPECT_EQ(back.Fonts[0].Height, -21);
  EXPECT_EQ(back.Fonts[0].Color, 0x00FF00);
  EXPECT_TRUE(back.Fonts[0].Italic && back.Fonts[0].Underline && !back.Fonts[0].Bold);
  EXPECT_EQ(back.Fonts[0].PointSize(), 16);
}

TEST(ImageReportFormat, ReadingStopsAtTheFirstErrorKeepingWhatWasRead) {
  const std::string bytes = WriteImageReportFormat(Unusual());
  // Every cut, from empty input to one byte short, must throw rather than return a partial format
  // silently.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{40}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    TImageReportFormat f;
    EXPECT_THROW(ReadImageReportFormat(std::string_view(bytes).substr(0, cut), f), ECatalogueFormatError);
  }
  TImageReportFormat f;
  // Half the stream is enough to read past the items and item height, and these values stay in `f`
  // after the throw.
  EXPECT_THROW(ReadImageReportFormat(std::string_view(bytes).substr(0, bytes.size() / 2), f), ECatalogueFormatError);
  EXPECT_EQ(f.Items, Unusual().Items);
  EXPECT_EQ(f.ItemHeight, 3.25L);

  // A number where a switch belongs is damage, not "false".
  std::string noItems = WriteImageReportFormat(TImageReportFormat{});
  noItems[2] = '\x02';
  EXPECT_THROW(ReadImageReportFormat(noItems, f), ECatalogueFormatError);

  // More items than a cell shows are refused; the limit itself reads.
  TImageReportFormat many;
  many.Items.assign(kMaxReportItems, {"Name", kRecordNameItem});
  ReadImageReportFormat(WriteImageReportFormat(many), f);
  EXPECT_EQ(f.Items.size(), static_cast<size_t>(kMaxReportItems));
  many.Items.push_back({"Name", kRecordNameItem});
  EXPECT_THROW(ReadImageReportFormat(WriteImageReportFormat(many), f), ECatalogueFormatError);
  EXPECT_EQ(f.Items.size(), static_cast<size_t>(kMaxReportItems));
}

TEST(ImageReportChoice, RangesOfAHundred) {
  // Fewer than 100 records offer only "All"; from 100 on there are count / 100 + 1 ranges, so 250
  // gives three.
  EXPECT_EQ(DisplayRanges(0), std::vector<std::string>{"All"});
  EXPECT_EQ(DisplayRanges(99), std::vector<std::string>{"All"});
  EXPECT_EQ(DisplayRanges(100), (std::vector<std::string>{"1 to 100", "101 to 200"}));
  EXPECT_EQ(DisplayRanges(250), (std::vector<std::string>{"1 to 100", "101 to 200", "201 to 300"}));

  std::vector<bool> search(250, false);
  for (int i = 0; i < 250; i += 2) search[i] = true;  // 125 on the list
  EXPECT_EQ(CountChosen(search, true), 250);
  EXPECT_EQ(CountChosen(search, false), 125);
  // Range indexes start at 0, so range 2 covers records 200 to 249, which is 50 records.
  auto second = ChooseRecords(search, true, 2);
  ASSERT_EQ(second.size(), 50u);
  EXPECT_EQ(second.front(), 200);
  // Every second record is on the list, so list positions 100 to 124 are records 200, 202 and on
  // to 248, which is 25 records starting at index 200.
  auto searched = ChooseRecords(search, false, 1);
  ASSERT_EQ(searched.size(), 25u);
  EXPECT_EQ(searched.front(), 200);  // the 101st record on the list
  EXPECT_EQ(ChooseRecords(search, false, 0).size(), 100u);
}

TEST(ImageReportChoice, FiveRecordsInTwoColumnsLeaveOneEmptyCell) {
  // Records fill rows of `columns` cells and the last row is padded with -1, so five records in
  // two columns make three rows.
  auto grid = PageGrid({0, 1, 2, 3, 4}, 2);
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_EQ(grid[2], (std::vector<int>{4, -1}));
  EXPECT_TRUE(PageGrid({}, 3).empty());
}

TEST(ImageReportCell, ItemColumnsAndImageSpace) {
  // Indexes 0 to 19 name field columns, 20 to 25 the other columns, 26 the record name, and
  // anything past that has no column.
  EXPECT_EQ(ReportItemColumn(0), "field_1");
  EXPECT_EQ(ReportItemColumn(19), "field_20");
  EXPECT_EQ(ReportItemColumn(20), "other_1");
  EXPECT_EQ(ReportItemColumn(25), "other_6");
  EXPECT_EQ(ReportItemColumn(26), "recordname");
  EXPECT_EQ(ReportItemColumn(27), "");
  // The percentage is held between 0.2 and 0.8, so 95 and 5 are limited while 50 passes through
  // unchanged.
  EXPECT_DOUBLE_EQ(ImageSpaceFraction(95), 0.8);
  EXPECT_DOUBLE_EQ(ImageSpaceFraction(5), 0.2);
  EXPECT_DOUBLE_EQ(ImageSpaceFraction(50), 0.5);

  struct Case {
    int Layout;
    TFracRect Text, Image;
  } cases[] = {{0, {0, .3, 1, 1}, {0, 0, 1, .3}},
               {1, {0, 0, 1, .7}, {0, .7, 1, 1}},
               {2, {0, 0, .7, 1}, {.7, 0, 1, 1}},
               {3, {.3, 0, 1, 1}, {0, 0, .3, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Layout);
    auto a = CellAreas(c.Layout, 0.3);
    EXPECT_NEAR(a.Text.Left, c.Text.Left, 1e-9);
    EXPECT_NEAR(a.Text.Top, c.Text.Top, 1e-9);
    EXPECT_NEAR(a.Text.Right, c.Text.Right, 1e-9);
    EXPECT_NEAR(a.Image.Bottom, c.Image.Bottom, 1e-9);
    EXPECT_NEAR(a.Image.Left, c.Image.Left, 1e-9);
  }
  // A fractional rect maps into the absolute one: top 200 + 0.5 x (600 - 200) = 400.
  auto placed = Place({100, 200, 300, 600}, {0, 0.5, 1, 1});
  EXPECT_EQ(placed, (TFracRect{100, 400, 300, 600}));
}

TEST(ImageReportCell, SlotsShareTheImageAreaInSlotOrder) {
  auto rects = ImageSlotRects({0, 0, 200, 100}, {2, 0, 1, 0, 0, 0}, 0);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].PictureNumber, 2);
  EXPECT_EQ(rects[0].Rect, (TFracRect{0, 0, 100, 100}));
  EXPECT_EQ(rects[1].PictureNumber, 1);
  EXPECT_EQ(rects[1].Rect, (TFracRect{100, 0, 200, 100}));

  // Arrangement 1 stacks the three used slots, so a 90-high area gives bands 30 high and the third
  // runs from 60 to 90.
  auto stacked = ImageSlotRects({0, 0, 200, 90}, {1, 1, 1, 0, 0, 0}, 1);
  ASSERT_EQ(stacked.size(), 3u);
  EXPECT_EQ(stacked[2].Rect, (TFracRect{0, 60, 200, 90}));
  EXPECT_TRUE(ImageSlotRects({0, 0, 1, 1}, {0, 0, 0, 0, 0, 0}, 0).empty());

  // A landscape picture in a tall slot takes the slot's width (drawn from its top).
  EXPECT_EQ(FitToDisplay({400, 200}, {100, 300}), (TPictureSize{100, 50}));
}

TEST(ImageReportCell, TextBlockLinesAndColumns) {
  // Three items in two columns with a title: rows = 3 / 2 = 1, so lines are a third of the height.
  auto p = TextBlockLayout({0, 0, 200, 90}, 3, 2, true, true);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].Item, -1);
  EXPECT_EQ(p[0].Title, (TFracRect{0, 0, 200, 30}));
  EXPECT_EQ(p[1].Title, (TFracRect{0, 30, 50, 60}));
  EXPECT_EQ(p[1].Value, (TFracRect{50, 30, 100, 60}));
  EXPECT_EQ(p[2].Title.Left, 100);
  EXPECT_EQ(p[3].Title, (TFracRect{0, 60, 50, 90}));

  // With one item and no title or names, the value takes the full width of its line.
  auto bare = TextBlockLayout({0, 0, 100, 100}, 1, 1, false, false);
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].Value, (TFracRect{0, 0, 100, 50}));
}

TEST(Album, PagesOfTheSheet) {
  std::vector<bool> nine(9, false), ten(10, false);
  // Cells hold 1-based record numbers and -1 for empty ones; nine records exactly fill one 3 x 3
  // page.
  auto s = AlbumSheet(nine, true, 3, 3, 1);
  EXPECT_EQ(AlbumPageLabel(s), "Page 1 of 1");
  EXPECT_FALSE(s.NextEnabled);
  EXPECT_FALSE(s.PreviousEnabled);
  EXPECT_EQ(s.Cells[2][2], 9);

  s = AlbumSheet(ten, true, 3, 3, 1);
  EXPECT_EQ(AlbumPageLabel(s), "Page 1 of 2");
  EXPECT_TRUE(s.NextEnabled);
  s = AlbumSheet(ten, true, 3, 3, 2);
  EXPECT_EQ(s.Cells[0][0], 10);
  EXPECT_EQ(s.Cells[0][1], -1);
  EXPECT_TRUE(s.PreviousEnabled);

  // A bigger sheet on the last page goes back as far as needed.
  std::vector<bool> forty(40, false);
  s = AlbumSheet(forty, true, 1, 1, 40);
  EXPECT_EQ(s.Page, 40);
  // Nine by two is 18 a page, so 40 records make three pages; the requested page 40 is pulled back
  // to 3, which holds records 37 to 40.
  s = AlbumSheet(forty, true, 9, 2, s.Page);
  EXPECT_EQ(AlbumPageLabel(s), "Page 3 of 3");
  EXPECT_EQ(s.Cells[0][3], 40);

  // Searched mode with nothing on the list.
  s = AlbumSheet(ten, false, 3, 3, 1);
  EXPECT_EQ(AlbumPageLabel(s), "Page 0 of 0");
  EXPECT_FALSE(s.NextEnabled);
  for (const auto& line : s.Cells) {
    for (int cell : line) EXPECT_EQ(cell, -1);
  }

  // Searched mode keeps record-list positions.
  std::vector<bool> some{false, true, false, true};
  s = AlbumSheet(some, false, 2, 1, 1);
  EXPECT_EQ(s.Cells[0], (std::vector<int>{2, 4}));
}

TEST(Album, LabelsSizesAndPictureNumbers) {
  EXPECT_EQ(AlbumCellLabel(3, "Penny"), "3: Penny");
  EXPECT_EQ(AlbumSizeLabel(3, 3), "3 X 3");
  EXPECT_EQ(AlbumCaption(true), "Album View (All Records)");
  EXPECT_EQ(AlbumCaption(false), "Album View (Searched Records)");
  // 600 / 3 = 200 and 400 / 4 = 100, each less 2, give 198 x 98.
  auto cell = AlbumCellSize(600, 400, 3, 4);
  EXPECT_EQ(cell.Width, 198);
  EXPECT_EQ(cell.Height, 98);
  // A picture number is only present when it is at least 1 and no more than the record's picture
  // count.
  EXPECT_FALSE(AlbumHasPicture(2, 1));
  EXPECT_TRUE(AlbumHasPicture(1, 1));
  EXPECT_FALSE(AlbumHasPicture(1, 0));
}

}  // namespace
