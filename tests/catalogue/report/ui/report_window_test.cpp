// The text report's windows offscreen, and a 200-row report read back from
// its PDF.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <fstream>
#include <regex>
#include <sstream>

#include "catalogue/grids/ui/GridPage.h"
#include "catalogue/print/ui/PrintRender.h"
#include "catalogue/report/ui/QuickReportForms.h"
#include "tests/catalogue/support/FakeFieldPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/PdfCheck.h"
#include "tests/catalogue/support/ui/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace {

using namespace cataloguetest;
namespace fs = std::filesystem;

// Returns Answer for both dialogs and ignores the filter; nothing is logged.
class FakeFiles : public IFileChooser {
 public:
  std::optional<fs::path> OpenFile(const std::string&, const std::string&, const fs::path&) override { return Answer; }
  std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override { return Answer; }
  std::optional<fs::path> Answer;
};

// The input box answers from a script.
class ScriptedPrompter : public FakePrompter {
 public:
  // Logs the box by caption in Shown, beside the other prompts, then returns Input; an empty Input
  // acts as a cancelled box.
  std::optional<std::string> InputText(const std::string& caption, const std::string&, const std::string&) override {
    Shown.push_back("input: " + caption);
    return Input;
  }
  std::optional<std::string> Input;
};

// A header and count rows: odd rows are France and even rows Spain; rows whose number is a
// multiple of 3 are dated in July and the rest in March.
TGridModel ReportRows(int count) {
  TGridModel g(3, count + 1);
  g.SetCell(0, 0, "Name");
  g.SetCell(1, 0, "Country");
  g.SetCell(2, 0, "Date Added");
  for (int i = 1; i <= count; ++i) {
    g.SetCell(0, i, "Item " + std::to_string(i));
    g.SetCell(1, i, i % 2 ? "France" : "Spain");
    g.SetCell(2, i, i % 3 ? "2020/03/10" : "2020/07/01");
  }
  return g;
}

// Fakes for every port the report windows take.
struct Fixture {
  ScriptedPrompter prompter;
  FakeFiles files;
  FakeMenus menus;
  FakeClock clock;  // 2026-03-04
  // The ports point at this fixture's members, so the fixture must outlive any dialog built from
  // them.
  TReportWindowPorts Ports() { return {&prompter, &files, &menus, &clock}; }
};

TEST(ReportWindow, FiltersPreviewAndPageLabel) {
  Fixture f;
  TQuickReportDialog dialog(ReportRows(200), f.Ports());
  QTableWidget* select = dialog.SelectGrid();
  // The select grid has one row per report column, the column's header in cell 0.
  ASSERT_EQ(select->rowCount(), 3);
  EXPECT_EQ(select->item(2, 0)->text(), "Date Added");

  dialog.Tabs()->setCurrentIndex(2);  // the preview tab lays the pages out
  // The label reads "current of total" pages.
  const QString all = dialog.PageLabel();
  EXPECT_TRUE(all.startsWith("1 of ")) << all.toStdString();
  const int allPages = dialog.Preview()->Document().PageCount();
  EXPECT_GT(allPages, 3);

  // The scripted answer fills the value box; editFilter shows it in column 1 of that filter's row.
  f.prompter.Input = "spain";
  dialog.editFilter(1);
  EXPECT_EQ(select->item(1, 1)->text(), "spain");
  EXPECT_EQ(f.prompter.Shown.back(), "input: Enter Value");
  dialog.Report().SetDateFilter(2, "07/01", "07/31", "07/01 to 07/31");
  // generatePreview lays the document out again after the filters change, and fewer rows take
  // fewer pages.
  dialog.generatePreview();
  // Even rows whose number is a multiple of 3: 33 of them.
  EXPECT_EQ(dialog.Report().DisplayGrid().RowCount(), 34);
  EXPECT_LT(dialog.Preview()->Document().PageCount(), allPages);
}

TEST(ReportWindow, TwoHundredRowReportPdfHasBandsOnEveryPageAndItsMargins) {
  // The page counts, page text and page images below come from external PDF tools, so the test is
  // skipped without them.
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils missing";
  testsupport::TempDir dir;
  Fixture f;
  TQuickReportDialog dialog(ReportRows(200), f.Ports());
  // The boxes come in the order top, bottom, left, right, in inches.
  auto margins = dialog.Margins();
  margins[0]->setValue(1.0);  // top
  margins[1]->setValue(1.0);  // bottom
  margins[2]->setValue(1.5);  // left
  margins[3]->setValue(0.5);  // right
  dialog.Band(0).Texts[0]->setText("Stamp Report");
  dialog.Band(0).ShowLine->setChecked(true);
  // The combo indices follow the caption positions: 1 left, 2 centre, 3 right.
  dialog.Band(0).PageNumber->setCurrentIndex(3);  // right
  // Band 1 is the footer: its middle text "Page" with the page number after it, which the pattern
  // below finds on every page.
  dialog.Band(1).Texts[1]->setText("Page");
  dialog.Band(1).PageNumber->setCurrentIndex(2);  // centre
  dialog.Band(1).Date->setCurrentIndex(1);        // left
  dialog.Tabs()->setCurrentIndex(2);
  // Screenshots go under the build folder named by the environment, or under the working folder
  // when it is unset.
  const QString folder = qEnvironmentVariable("QUANDRA_BINARY_DIR", ".") + "/screenshots";
  QDir().mkpath(folder);
  dialog.resize(820, 900);
  EXPECT_TRUE(dialog.grab().toImage().save(folder + "/report_preview.png"));
  dialog.Tabs()->setCurrentIndex(1);
  EXPECT_TRUE(dialog.grab().toImage().save(folder + "/report_setup.png"));

  const TPrintDocument& doc = dialog.Preview()->Document();
  const fs::path pdf = dir.path() / "report.pdf";
  // The PDF is drawn from the same document the preview shows, so their page counts must agree.
  RenderToPdf(doc, pdf);
  const int pages = PdfPageCount(pdf);
  EXPECT_GT(pages, 3);
  EXPECT_EQ(pages, doc.PageCount());
  // Every page must carry the header text, its own page number in the footer, the clock's date and
  // the repeated header row.
  for (int page = 1; page <= pages; ++page) {
    const std::string text = PdfPageText(pdf, page);
    EXPECT_NE(text.find("Stamp Report"), std::string::npos) << page;
    // The number must end at whitespace or at the end of the text, so "Page 1" does not pass on a
    // page showing "Page 12".
    const std::regex footer("Page\\s+" + std::to_string(page) + "(\\s|$)");
    EXPECT_TRUE(std::regex_search(text, footer)) << page << "\n" << text;
    EXPECT_NE(text.find("2026/03/04"), std::string::npos) << page;
    EXPECT_NE(text.find("Country"), std::string::npos) << page;  // the header row on every page
  }
  // The last page holds the last row, so no row is lost at a page break.
  EXPECT_NE(PdfPageText(pdf, pages).find("Item 200"), std::string::npos);

  // 20 pixels an inch on letter paper: nothing in the margins.
  const fs::path shots = fs::path(QUANDRA_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  // At 20 pixels an inch a letter page is 170 by 220. The 1.5 inch left margin is 30 pixels, the
  // 0.5 inch right margin 10, top and bottom 20 each, so the strips checked lie inside the margins
  // and the area inside them must hold ink.
  const TGreyPage grey = RenderPdfPage(pdf, 2, 20, shots / "report-page");
  ASSERT_EQ(grey.Width, 170);
  EXPECT_TRUE(grey.Blank(0, 0, 29, grey.Height));
  EXPECT_TRUE(grey.Blank(161, 0, 170, grey.Height));
  EXPECT_TRUE(grey.Blank(0, 0, 170, 19));
  EXPECT_TRUE(grey.Blank(0, 201, 170, 220));
  EXPECT_FALSE(grey.Blank(30, 20, 160, 200));
}

// A report wider than the page cuts no header and no value: the columns take
// what their texts need, the font shrinks, and with more columns the cells
// wrap. Each line of every cell fits its box, and the PDF holds every word.
TEST(ReportWindow, WideReportsCutNoCellOnThePage) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils missing";
  const std::vector<std::string> headers = {"Name", "Denomination", "Mint Mark", "Total Paid",
                                            "Country", "Composition", "Catalogue Number", "Date Purchased",
                                            "Condition", "Dealer", "Insured Value", "Storage Location"};
  const std::vector<std::string> values = {"1967 Canada Centennial Silver Dollar", "One Dollar",
                                           "Royal Canadian Mint Ottawa", "$1,250.00",
                                           "Canada", "80% silver 20% copper",
                                           "KM-76", "2026/12/14",
                                           "Brilliant Uncirculated", "Maple Leaf Coins and Stamps",
                                           "$1,500.00", "Safe deposit box 12"};
  // Six columns, then all twelve.
  for (size_t cols : {size_t{6}, size_t{12}}) {
    SCOPED_TRACE(cols);
    TGridModel data(static_cast<int32_t>(cols), 3);
    for (size_t c = 0; c < cols; ++c) {
      data.SetCell(static_cast<int32_t>(c), 0, headers[c]);
      data.SetCell(static_cast<int32_t>(c), 1, values[c]);
      // A second data row of short values.
      data.SetCell(static_cast<int32_t>(c), 2, c == 0 ? "Penny" : "x");
    }
    Fixture f;
    TQuickReportDialog dialog(data, f.Ports());
    // generatePreview lays the document out without switching to the preview tab.
    dialog.generatePreview();
    const TPrintDocument& doc = dialog.Preview()->Document();
    // Widening columns to fit their texts and shrinking the font keep even twelve columns on one
    // page.
    ASSERT_EQ(doc.PageCount(), 1);
    TQtTextMeasure measure;
    std::string printed;
    for (const TPrintItem& item : doc.Pages[0].Items) {
      const auto* t = std::get_if<TPrintText>(&item);
      if (!t) continue;
      int lines = 0;
      // A text item may hold several lines split on newlines; each line must fit the box width and
      // all lines together its height, with 1e-9 of slack for rounding.
      for (const QString& line : QString::fromStdString(t->Text).split('\n')) {
        ++lines;
        EXPECT_LE(measure.TextWidth(line.toStdString(), t->Font), t->Box.Width + 1e-9) << line.toStdString();
        // Collects every laid-out line, space-separated, for the word check below.
        printed += line.toStdString() + " ";
      }
      EXPECT_LE(lines * measure.LineHeight(t->Font), t->Box.Height + 1e-9) << t->Text;
    }
    const fs::path shots = fs::path(QUANDRA_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    const fs::path pdf = shots / ("report-wide-" + std::to_string(cols) + ".pdf");
    RenderToPdf(doc, pdf);
    const std::string text = PdfPageText(pdf, 1);
    // Every word of each header and value must be found in the laid-out text and in the text taken
    // from the PDF, so wrapping dropped no word.
    for (size_t c = 0; c < cols; ++c)
      for (const std::string& cell : {headers[c], values[c]}) {
        std::istringstream words(cell);
        for (std::string word; words >> word;) {
          EXPECT_NE(printed.find(word), std::string::npos) << word;
          EXPECT_NE(text.find(word), std::string::npos) << word << " not in the PDF\n" << text;
        }
      }
    // Page 1 is saved as an image at 60 pixels an inch to look at; the result is not checked.
    RenderPdfPage(pdf, 1, 60, shots / ("report-wide-" + std::to_string(cols)));
  }
}

// An export saved under a name without an extension gets the format's; a
// name with one keeps it.
TEST(ReportWindow, ExportsAddTheirExtension) {
  testsupport::TempDir dir;
  Fixture f;
  TQuickReportDialog dialog(ReportRows(3), f.Ports());
  struct Case {
    // The export to run, called through a member pointer so the cases can share one loop.
    void (TQuickReportDialog::*exportAs)();
    const char* typed;
    const char* written;
  } cases[] = {{&TQuickReportDialog::exportCSV, "report", "report.csv"},
               {&TQuickReportDialog::exportHTML, "report", "report.htm"},
               {&TQuickReportDialog::exportWorksheet, "report", "report.xlsx"},
               {&TQuickReportDialog::exportCSV, "list.txt", "list.txt"}};
  // One dialog serves all cases; each sets the chooser's answer, then runs the export.
  for (const Case& c : cases) {
    f.files.Answer = dir.path() / c.typed;
    (dialog.*c.exportAs)();
    EXPECT_EQ(f.prompter.Shown.back(), "info: File exported.") << c.written;
    EXPECT_TRUE(fs::exists(dir.path() / c.written)) << c.written;
  }
  // No file is left under the bare name typed.
  EXPECT_FALSE(fs::exists(dir.path() / "report"));
  std::ifstream csv(dir.path() / "report.csv");
  std::string first;
  std::getline(csv, first);
  // rfind at position 0 checks that the first line starts with the headers.
  EXPECT_EQ(first.rfind("Name,Country", 0), 0u) << first;
}

TEST(ReportWindow, DateRangeDialogOkCancelAndClear) {
  // The range text is the two ends joined by " to ".
  TEditDateRangeDialog dialog("03/01", "03/31");
  EXPECT_EQ(dialog.RangeText(), "03/01 to 03/31");
  dialog.accept();
  EXPECT_EQ(dialog.From(), "03/01");
  EXPECT_EQ(dialog.RangeText(), "03/01 to 03/31");

  TEditDateRangeDialog half("03/01", "");
  half.accept();  // one box blank: no range
  // Accepting with one end blank clears From as well, not just the range.
  EXPECT_EQ(half.From(), "");
  EXPECT_EQ(half.RangeText(), "");

  TEditDateRangeDialog cancelled("03/01", "03/31");
  // Rejecting leaves no range even though both ends were given.
  cancelled.reject();
  EXPECT_EQ(cancelled.RangeText(), "");
}

TEST(ReportSetupWindow, ColumnsEnableGenerateAndOpenTheReport) {
  Fixture f;
  std::vector<TReportColumn> asked;
  std::array<std::string, 27> captions;
  captions[0] = "Name";
  // Field 1 reads "Country" and every field past it "User Defined".
  for (int n = 1; n <= 26; ++n) captions[n] = n == 1 ? "Country" : "User Defined";
  TQuickReportSetupDialog setup(
      captions,
      [&](const std::vector<TReportColumn>& columns) {
        asked = columns;
        return ReportRows(3);
      },
      f.Ports());
  int shown = 0;
  // Stands in for showing the report window, so the test counts the calls and checks the grid
  // handed over.
  setup.ShowReport = [&](TQuickReportDialog& report) {
    ++shown;
    EXPECT_EQ(report.SelectGrid()->rowCount(), 3);
  };
  EXPECT_FALSE(setup.GenerateButton()->isEnabled());
  f.menus.Answers.push_back(std::vector<size_t>{1});  // "Country"
  setup.addColumn();
  f.menus.Answers.push_back(std::vector<size_t>{0});  // "Name"
  setup.addColumn();
  EXPECT_TRUE(setup.GenerateButton()->isEnabled());
  EXPECT_EQ(setup.Fields()->count(), 2);
  // Row 1 holds Name; moving it up by one puts it first.
  setup.Fields()->setCurrentRow(1);
  setup.move(-1);
  EXPECT_EQ(setup.Fields()->item(0)->text(), "Name");
  // The columns passed on follow the list order after the move.
  setup.generateReport();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(asked, (std::vector<TReportColumn>{{"Name", 0}, {"Country", 1}}));
  // Generating also accepts the setup dialog.
  EXPECT_EQ(setup.result(), QDialog::Accepted);
}

TEST(ReportWindow, GridPagePrintOpensTheReportOverTheGridLines) {
  Fixture f;
  TTemplateState state;
  state.Grids[0].ColCount = 2;
  state.Grids[0].Columns[0] = {"Country", "", "", ""};
  state.Grids[0].Columns[1] = {"Price", "", "", ""};
  TRecordGrids grids(state);
  grids.Grid(0).SetRowCount(4);
  grids.Grid(0).SetCell(0, 1, "1");
  grids.Grid(0).SetCell(1, 1, "France");
  grids.Grid(0).SetCell(0, 2, "2");
  grids.Grid(0).SetCell(2, 2, "12");
  FakeFieldHost host;
  TGridCommands commands(grids, 0, state, host, TGridCommandPorts{&f.prompter, nullptr, {}}, [] {});
  TGridPage page(commands, grids.Grid(0), f.prompter);
  ASSERT_NE(page.Button("Print"), nullptr);
  // The Print button stays hidden until a print command is set.
  EXPECT_TRUE(page.Button("Print")->isHidden());

  std::unique_ptr<TQuickReportDialog> report;
  // The command builds a report window from GridReportData over grid one.
  page.SetPrintCommand([&] { report = std::make_unique<TQuickReportDialog>(GridReportData(grids.Grid(0)), f.Ports()); });
  EXPECT_FALSE(page.Button("Print")->isHidden());
  page.Button("Print")->click();
  ASSERT_NE(report, nullptr);
  const TGridModel shown = report->Report().DisplayGrid();
  ASSERT_EQ(shown.RowCount(), 3);  // header and two lines; the empty row left out
  // Column 0 is headed "Line ID", before the template's column captions.
  EXPECT_EQ(shown.Cell(0, 0), "Line ID");
  EXPECT_EQ(shown.Cell(1, 0), "Country");
  EXPECT_EQ(shown.Cell(2, 2), "12");
  EXPECT_EQ(report->SelectGrid()->rowCount(), 3);
}

// Grid one's "Print" exports a multi-line cell (its lines joined by TAB in
// the grid) as a quoted CSV value holding its line breaks.
TEST(ReportWindow, GridPrintExportsAMultiLineCellAsItsLines) {
  testsupport::TempDir dir;
  Fixture f;
  TGridModel grid(3, 3);
  grid.SetCell(0, 0, "Line ID");
  grid.SetCell(1, 0, "Notes");
  grid.SetCell(2, 0, "Price");
  grid.SetCell(0, 1, "1");
  grid.SetCell(1, 1, NotesText({"boxed", "with \"papers\""}));
  grid.SetCell(2, 1, "12.50");
  // When a TQuickReportDialog opens modally the driver exports from inside it, then posts a
  // reject, guarded by QPointer, so the modal loop ends and ShowGridReport returns.
  TModalDriver driver;
  driver.Expect("TQuickReportDialog", [&](QWidget* d) {
    auto* report = static_cast<TQuickReportDialog*>(d);
    f.files.Answer = dir.path() / "grid.csv";
    report->exportCSV();
    TModalDriver::Post([report = QPointer<TQuickReportDialog>(report)] {
      if (report) report->reject();
    });
  });
  ShowGridReport(grid, f.Ports(), nullptr);
  // Done fails and names the pending expectation if the dialog never opened.
  ASSERT_TRUE(driver.Done()) << driver.Pending().toStdString();
  EXPECT_EQ(f.prompter.Shown, std::vector<std::string>{"info: File exported."});
  // The TAB-joined lines come out as one quoted value with a bare newline between them and the
  // inner quotes doubled, while each row still ends with CRLF.
  EXPECT_EQ(testsupport::ReadFileBytes(dir.path() / "grid.csv"),
            "Line ID,Notes,Price\r\n1,\"boxed\nwith \"\"papers\"\"\",12.50\r\n");
}

}  // namespace
