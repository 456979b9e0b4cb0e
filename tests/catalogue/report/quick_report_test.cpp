// The text report: report formats, report data by field code, filters,
// captions, pages and exports.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "catalogue/formats/FormatError.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/report/QuickReport.h"
#include "catalogue/search/SearchReport.h"
#include "tests/catalogue/support/EnteredRecords.h"
#include "tests/catalogue/support/FakeFieldPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/support/TempDir.h"

namespace {

using namespace cataloguetest;
namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A file chooser that logs the filter string of every open or save dialog and returns the same
// preset Answer for both; an empty Answer acts as the user choosing no name.
class FakeFiles : public IFileChooser {
 public:
  std::optional<fs::path> OpenFile(const std::string&, const std::string& filter, const fs::path&) override {
    Filters.push_back(filter);
    return Answer;
  }
  std::optional<fs::path> SaveFile(const std::string&, const std::string& filter, const fs::path&) override {
    Filters.push_back(filter);
    return Answer;
  }
  // Returned by both OpenFile and SaveFile; reset it to make the next dialog report that no file
  // was chosen.
  std::optional<fs::path> Answer;
  // One entry per dialog, in call order, so back() is the filter of the latest dialog.
  std::vector<std::string> Filters;
};

// Three columns, one with a 300-character caption, are written and compared byte for byte, then
// read back into equal columns and written again to the same bytes.
TEST(ReportFormat, WritesTaggedColumnsAndReadsThemBack) {
  const std::vector<TReportColumn> columns = {{"Name", 0}, {"Country", 26}, {std::string(300, 'x'), 5}};
  const std::string bytes = WriteReportFormat(columns);
  std::string expected = "\x01";
  // The expected bytes use the pointer-and-length string form because the plain char* form would
  // stop at the embedded zero bytes.
  expected += std::string("\x06\x04Name\x02\x00", 8);
  expected += std::string("\x06\x07" "Country\x02\x1a", 11);
  expected += std::string("\x0c\x2c\x01\x00\x00", 5) + std::string(300, 'x') + std::string("\x02\x05", 2);
  // The closing zero byte is appended on its own for the same reason, and it is part of the
  // output.
  expected += std::string(1, '\0');
  EXPECT_EQ(bytes, expected);

  std::vector<TReportColumn> read;
  ReadReportFormat(bytes, read);
  EXPECT_EQ(read, columns);
  EXPECT_EQ(WriteReportFormat(read), bytes);  // byte-exact round trip

  // Empty list.
  read.clear();
  // An empty column list still writes a readable file, which reads back as no columns.
  ReadReportFormat(WriteReportFormat({}), read);
  EXPECT_TRUE(read.empty());
}

TEST(ReportFormat, DamagedFilesRaiseKeepingColumnsReadBefore) {
  const std::string bytes = WriteReportFormat({{"Name", 0}, {"Year", 2}});
  struct Case {
    size_t keep;
    size_t columns;
  } cases[] = {{0, 0}, {1, 0}, {8, 0}, {9, 1}, {bytes.size() - 3, 1}, {bytes.size() - 1, 2}};
  // Each case cuts the two-column file to its first keep bytes; reading must throw, yet read keeps
  // the columns decoded before the cut. Cuts at 0, 1 or 8 bytes leave none, 9 bytes leave one, and
  // dropping only the last byte still throws with both columns read.
  for (const Case& c : cases) {
    std::vector<TReportColumn> read;
    EXPECT_THROW(ReadReportFormat(bytes.substr(0, c.keep), read), ECatalogueFormatError) << c.keep;
    EXPECT_EQ(read.size(), c.columns) << c.keep;
  }
  std::vector<TReportColumn> read;
  EXPECT_THROW(ReadReportFormat("\x01\x06\xff" "abc", read), ECatalogueFormatError);  // length past the end
  // Every field once at most: a file of more columns is refused after them.
  std::vector<TReportColumn> many(kMaxReportColumns + 1, {"Name", 0});
  // A list one longer than kMaxReportColumns throws once the limit is passed, keeping exactly that
  // many; one fewer reads without error. All entries repeat one caption and code, so the reader
  // limits the count and does not refuse duplicates.
  read.clear();
  EXPECT_THROW(ReadReportFormat(WriteReportFormat(many), read), ECatalogueFormatError);
  EXPECT_EQ(read.size(), kMaxReportColumns);
  many.pop_back();
  read.clear();
  ReadReportFormat(WriteReportFormat(many), read);
  EXPECT_EQ(read.size(), kMaxReportColumns);
}

// The 27 captions a setup takes: index 0 is "Name" and 1 to 26 are "Field n", with 4 renamed "User
// Defined" so the test can check that such a field is hidden from the add menu and refused by Add.
std::array<std::string, 27> Captions() {
  std::array<std::string, 27> c;
  c[0] = "Name";
  for (int n = 1; n <= 26; ++n) c[n] = "Field " + std::to_string(n);
  c[4] = "User Defined";
  return c;
}

TEST(ReportSetup, ColumnsMenuSaveAndLoad) {
  testsupport::TempDir dir;
  FakePrompter prompter;
  FakeFiles files;
  TQuickReportSetup setup(Captions(), {&prompter, &files});
  // With no columns yet the setup cannot generate.
  EXPECT_FALSE(setup.CanGenerate());
  const auto menu = setup.AddMenu();
  // One menu entry per caption, codes 0 through 26.
  ASSERT_EQ(menu.size(), 27u);
  EXPECT_FALSE(menu[4].Visible);
  EXPECT_FALSE(setup.Add(4));
  EXPECT_TRUE(setup.Add(2));
  EXPECT_TRUE(setup.Add(0));
  EXPECT_FALSE(setup.Add(2));  // already in the list: its entry is disabled
  EXPECT_FALSE(setup.AddMenu()[2].Enabled);
  EXPECT_TRUE(setup.Add(26));
  // After the adds the list is Field 2, Name, Field 26; moving row 1 up gives Name, Field 2, Field
  // 26, while moving the first row up or the last row down is refused.
  EXPECT_TRUE(setup.MoveUp(1));
  EXPECT_FALSE(setup.MoveUp(0));
  EXPECT_FALSE(setup.MoveDown(2));
  EXPECT_EQ(setup.Columns(), (std::vector<TReportColumn>{{"Name", 0}, {"Field 2", 2}, {"Field 26", 26}}));
  // Removing row 1 drops Field 2 and enables its menu entry again.
  setup.Remove(1);
  EXPECT_TRUE(setup.AddMenu()[2].Enabled);

  // Saving without an extension adds ".qrf".
  files.Answer = dir.path() / "format";
  EXPECT_TRUE(setup.Save());
  EXPECT_EQ(files.Filters.back(), "Quick Report Format|*.qrf");
  EXPECT_EQ(prompter.Shown.back(), "info: Quick Report Format Saved.");
  // The saved file must equal a fresh WriteReportFormat of the two remaining columns.
  const std::string saved = ReadFileBytes(dir.path() / "format.qrf");
  EXPECT_EQ(saved, WriteReportFormat({{"Name", 0}, {"Field 26", 26}}));

  // A second setup loading that file ends with the same columns, and the loaded field 26 is
  // disabled in its menu.
  TQuickReportSetup other(Captions(), {&prompter, &files});
  files.Answer = dir.path() / "format.qrf";
  EXPECT_TRUE(other.Load());
  EXPECT_EQ(other.Columns(), setup.Columns());
  EXPECT_EQ(prompter.Shown.back(), "info: Quick Report Format file loaded.");
  EXPECT_FALSE(other.AddMenu()[26].Enabled);

  // A truncated file: the columns read before the damage stay.
  WriteFileBytes(dir.path() / "bad.qrf", saved.substr(0, saved.size() - 4));
  // Load returns false and shows the invalid-file message, yet the columns decoded before the
  // damage replace the list that was loaded earlier: Name and Field 26 become Name alone.
  files.Answer = dir.path() / "bad.qrf";
  EXPECT_FALSE(other.Load());
  EXPECT_EQ(prompter.Shown.back(), "info: Quick Report Format file is invalid.  No format loaded.");
  EXPECT_EQ(other.Columns(), (std::vector<TReportColumn>{{"Name", 0}}));

  // An empty format loads as an empty list.
  WriteFileBytes(dir.path() / "empty.qrf", WriteReportFormat({}));
  files.Answer = dir.path() / "empty.qrf";
  // Loading an empty format succeeds, and the emptied list leaves Generate unavailable.
  EXPECT_TRUE(other.Load());
  EXPECT_FALSE(other.CanGenerate());

  // No name chosen: nothing happens.
  files.Answer.reset();
  // Counting prompts before the calls shows that a cancelled chooser makes Save and Load return
  // false without any message.
  const size_t shown = prompter.Shown.size();
  EXPECT_FALSE(other.Save());
  EXPECT_FALSE(other.Load());
  EXPECT_EQ(prompter.Shown.size(), shown);
}

// Report data is built from the records on the search list, one column per report column, with
// cells taken by field code.
TEST(ReportData, CellsComeFromTheRecordByFieldCode) {
  testsupport::TempDir dir;
  FakePrompter prompter;
  FakeRandom random = FakeRandom::Stepping(0, 5);
  FakeRecordView view;
  TRecordModelPorts ports{&prompter, &random, &view, nullptr,
                          [](uint8_t* d, size_t n) { std::fill(d, d + n, uint8_t{7}); }};
  TRecordModel model(ports);
  // Records R1 to R3, each with field 1 "a<i>" and field 26 "z<i>".
  ASSERT_TRUE(EnterRecords(model, view.Values, dir.path() / "db", 3, [](int i, TRecordValues& v) {
    v.RecordName = "R" + std::to_string(i);
    v.Fields[0] = "a" + std::to_string(i);
    v.Fields[25] = "z" + std::to_string(i);
  }));
  // IDs go on the list as 3 then 1, yet the rows below come out 1 then 3, in record order rather
  // than the order added.
  model.SearchList().Add("3");
  model.SearchList().Add("1");

  // Two columns with one caption and one the search list does not show:
  // each prints its own field.
  const TGridModel data = ReportData(model, {{"Same", 26}, {"Same", 1}, {"Name", 0}, {"Bad", 99}});
  ASSERT_EQ(data.RowCount(), 3);
  // Row 0 holds the captions as given. Code 0 gives the record name, codes 1 to 26 the fields, and
  // the unknown code 99 gives empty cells under its caption.
  const char* expected[3][4] = {{"Same", "Same", "Name", "Bad"}, {"z1", "a1", "R1", ""}, {"z3", "a3", "R3", ""}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(data.Cell(c, r), expected[r][c]) << r << "," << c;

  // With an empty list the grid still has the caption row and one empty row, not zero data rows.
  model.SearchList().Clear();
  const TGridModel none = ReportData(model, {{"Name", 0}});
  EXPECT_EQ(none.RowCount(), 2);
  EXPECT_EQ(none.Cell(0, 1), "");
}

// Declared ahead so the tests above its definition can build grids from literal rows.
TGridModel Rows(const std::vector<std::vector<std::string>>& rows);

// GridReportData keeps the header and the lines, leaves out a trailing row only when every cell in
// it is empty, and keeps at least one row under the header.
TEST(ReportData, GridPrintTakesHeaderAndLines) {
  struct Case {
    std::vector<std::vector<std::string>> grid;
    int32_t rows;
  } cases[] = {
      {{{"Line ID", "Name"}, {"1", "a"}, {"2", "b"}, {"", ""}}, 3},  // the empty last row left out
      {{{"Line ID", "Name"}, {"1", "a"}, {"", "typed"}}, 3},         // a last row with text kept
      {{{"Line ID", "Name"}, {"", ""}}, 2},                          // no lines: header and an empty row
  };
  for (const Case& c : cases) {
    const TGridModel data = GridReportData(Rows(c.grid));
    EXPECT_EQ(data.RowCount(), c.rows);
    EXPECT_EQ(data.Cell(1, 0), "Name");
    // Only with three rows is there a row 2 to compare with the source grid.
    if (c.rows == 3) {
      EXPECT_EQ(data.Cell(1, 2), c.grid[2][1]);
    }
  }
}

// The first row's width sets the column count, so every row passed in must be that wide.
TGridModel Rows(const std::vector<std::vector<std::string>>& rows) {
  TGridModel g(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) g.SetCell(static_cast<int32_t>(c), static_cast<int32_t>(r), rows[r][c]);
  return g;
}

// First-column values of the rows below the header, used to list which rows a filter let through.
std::vector<std::string> Column0(const TGridModel& g) {
  std::vector<std::string> out;
  for (int32_t r = 1; r < g.RowCount(); ++r) out.push_back(g.Cell(0, r));
  return out;
}

TEST(QuickReport, FiltersCombineTextAndDateRanges) {
  FakePrompter prompter;
  FakeFiles files;
  FakeClock clock;  // 2026-03-04
  // Rows a to e mix the case of the country and hold a date from another year, two dates of the
  // clock's year, an empty date and text that is no date.
  TQuickReport report(Rows({{"Name", "Country", "Date Bought"},
                            {"a", "France", "2019/03/15"},
                            {"b", "france", "2026/04/01"},
                            {"c", "Spain", "2026/03/31"},
                            {"d", "FRANCE", ""},
                            {"e", "France", "junk"}}),
                      {&prompter, &files, &clock});
  // One filter per column: the date column gets a date range and the country column a text filter.
  ASSERT_EQ(report.Filters().size(), 3u);
  EXPECT_EQ(report.Filters()[2].Kind, TReportFilterKind::DateRange);
  EXPECT_EQ(report.Filters()[1].Kind, TReportFilterKind::Text);

  struct Case {
    std::string country;
    std::string from, to, shown;
    std::vector<std::string> rows;
  } cases[] = {
      {"", "", "", "", {"a", "b", "c", "d", "e"}},
      {"France", "", "", "", {"a", "b", "d", "e"}},
      {"", "03/01", "03/31", "03/01 to 03/31", {"a", "c", "d"}},  // any year's March; empty is today
      {"france", "03/01", "03/31", "x", {"a", "d"}},
      {"", "03/31", "03/01", "x", {""}},                         // end before start: none (one empty row)
      {"", "13/01", "03/31", "x", {""}},                         // not a date
      {"", "02/30", "03/31", "x", {""}},
      {"", " 3/01", " 3/31", "x", {"a", "c", "d"}},               // a blank first digit
      {"", "03/01", "03/31", "", {"a", "b", "c", "d", "e"}},     // an empty cell applies nothing
      {"Nowhere", "", "", "", {""}},                             // nothing passes: one empty row
  };
  // The country filter ignores case, so "France" also passes "france" and "FRANCE". The March
  // range ignores the year, so a and c pass, b in April fails, d's empty date reads as the clock's
  // day and passes, and e's junk fails every range.
  for (const Case& c : cases) {
    // Filters are cleared first, so each case starts from none.
    report.ResetFilters();
    if (!c.country.empty()) report.SetTextFilter(1, c.country);
    // SetDateFilter runs in every case; its last argument is the text shown for the filter, and
    // the March case with that text empty lets every row through.
    report.SetDateFilter(2, c.from, c.to, c.shown);
    const TGridModel shown = report.DisplayGrid();
    // Filtering never drops the header row.
    EXPECT_EQ(shown.Cell(2, 0), "Date Bought");
    EXPECT_EQ(Column0(shown), c.rows) << c.country << " " << c.from << "-" << c.to;
  }
  // DateRangeText joins the two ends with " to ", the same text the cases pass as shown.
  EXPECT_EQ(DateRangeText("03/01", "03/31"), "03/01 to 03/31");
}

TEST(QuickReport, CaptionsPlacePageNumberAndDate) {
  FakePrompter prompter;
  FakeFiles files;
  FakeClock clock;
  TQuickReport report(Rows({{"Name"}, {"a"}}), {&prompter, &files, &clock});
  TReportBand band;
  band.Texts = {"Left", "Mid", "Right"};
  struct Case {
    int page, date;
    std::array<std::string, 3> captions;
  } cases[] = {
      {1, 1, {"Left  {PAGE} 2026/03/04", "Mid ", "Right "}},
      {0, 0, {"Left ", "Mid ", "Right "}},
      {3, 2, {"Left ", "Mid  2026/03/04", "Right  {PAGE}"}},
  };
  // Positions 1 to 3 are left, middle and right, and 0 places neither. Each caption is its text
  // and a space; a page number then adds " {PAGE}" and the date a space and the clock's date, page
  // first. With both at 1, "Left" becomes "Left", two spaces, "{PAGE}", a space, then the date.
  for (const Case& c : cases) {
    band.PageNumberAt = c.page;
    band.DateAt = c.date;
    EXPECT_EQ(report.Captions(band), c.captions) << c.page << c.date;
  }
}

TEST(QuickReport, DocumentHasMarginsBandsAndRowsOverPages) {
  FakePrompter prompter;
  FakeFiles files;
  FakeClock clock;
  std::vector<std::vector<std::string>> rows = {{"Number", "Text"}};
  // Two hundred numbered rows, so the body must run over more than two pages.
  for (int i = 1; i <= 200; ++i) rows.push_back({std::to_string(i), "row " + std::to_string(i)});
  TQuickReport report(Rows(rows), {&prompter, &files, &clock});
  report.LeftMargin = 1.2;
  report.TopMargin = 0.8;
  report.Header.Texts = {"Report", "", ""};
  report.Footer.PageNumberAt = 2;
  TApproxTextMeasure measure;
  const TPrintDocument doc = report.BuildDocument(measure);
  EXPECT_GT(doc.PageCount(), 2);
  EXPECT_DOUBLE_EQ(doc.Setup.LeftMargin, 1.2);
  // The footer's middle text is empty, so the page number at position 2 gives its space and "
  // {PAGE}"; ExpandCaption puts the page number in place of the marker.
  EXPECT_EQ(doc.Footer.Captions[1], "  {PAGE}");
  EXPECT_EQ(doc.ExpandCaption(doc.Footer.Captions[1], 2), "  2");
  // The body area begins 0.5 below the 0.8 top margin.
  EXPECT_DOUBLE_EQ(doc.BodyArea().Y, 0.8 + 0.5);
}

// The report's CSV goes through the same writer as every grid's: a value a
// spreadsheet would run is written as text.
TEST(QuickReport, CsvExportWritesFormulasAsText) {
  testsupport::TempDir dir;
  FakePrompter prompter;
  FakeFiles files;
  FakeClock clock;
  TQuickReport report(Rows({{"Name", "Value"},
                            {"=HYPERLINK(\"http://x.example\")", "-5"},
                            {"@SUM(1+1)", "+cmd|' /C calc'!A0"}}),
                      {&prompter, &files, &clock});
  files.Answer = dir.path() / "out.csv";
  ASSERT_TRUE(report.ExportCSV());
  // Values opening with "=", "@" or "+" get a leading apostrophe; the first also holds quotes, so
  // it is then quoted with its quotes doubled, while "-5" stays bare. Every row ends with CRLF.
  EXPECT_EQ(ReadFileBytes(dir.path() / "out.csv"),
            "Name,Value\r\n"
            "\"'=HYPERLINK(\"\"http://x.example\"\")\",-5\r\n"
            "'@SUM(1+1),'+cmd|' /C calc'!A0\r\n");
}

TEST(QuickReport, ExportsWriteTheShownRows) {
  testsupport::TempDir dir;
  FakePrompter prompter;
  FakeFiles files;
  FakeClock clock;
  TQuickReport report(Rows({{"Name", "Note"}, {"a, \"b\"", "<i>x</i>"}, {"c", "y"}}), {&prompter, &files, &clock});
  // The filter differs from the cell only in case, so row a passes and row c is left out, which
  // the CSV and HTML checks rely on.
  report.SetTextFilter(1, "<I>X</I>");

  EXPECT_FALSE(report.ExportCSV());  // no name chosen
  EXPECT_TRUE(prompter.Shown.empty());

  files.Answer = dir.path() / "out.csv";
  EXPECT_TRUE(report.ExportCSV());
  EXPECT_EQ(files.Filters.back(), "Comma Delimited File|*.CSV");
  EXPECT_EQ(prompter.Shown.back(), "info: File exported.");
  const std::string csv = ReadFileBytes(dir.path() / "out.csv");
  // The value holding a comma and quotes is written quoted, with its quotes doubled.
  EXPECT_NE(csv.find("\"a, \"\"b\"\"\""), std::string::npos) << csv;
  EXPECT_EQ(csv.find(",y"), std::string::npos) << csv;  // filtered out

  files.Answer = dir.path() / "out.htm";
  EXPECT_TRUE(report.ExportHTML());
  EXPECT_EQ(files.Filters.back(), "HTML File|*.htm");
  const std::string html = ReadFileBytes(dir.path() / "out.htm");
  // Angle brackets from the cell are escaped, so no tag from the data reaches the page as markup.
  EXPECT_NE(html.find("&lt;i&gt;x&lt;/i&gt;"), std::string::npos) << html;
  EXPECT_EQ(html.find("<i>"), std::string::npos);

  files.Answer = dir.path() / "out.xlsx";
  EXPECT_TRUE(report.ExportWorksheet());
  EXPECT_EQ(files.Filters.back(), "Excel File|*.xlsx");
  // An .xlsx file is a zip archive, so its first two bytes are the zip signature.
  EXPECT_EQ(ReadFileBytes(dir.path() / "out.xlsx").substr(0, 2), "PK");
}

}  // namespace
