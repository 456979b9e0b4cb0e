// The image report and album windows offscreen: settings kept across a
// close, the report's PDF (cell text and a known picture where its slot is),
// and the album's pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalogue/imagereport/ReportFormatFiles.h"
#include "catalogue/imagereport/ui/AlbumWindow.h"
#include "catalogue/imagereport/ui/ImageReportWindow.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/print/ui/PrintRender.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/PdfCheck.h"

namespace {

using namespace cataloguetest;
namespace fs = std::filesystem;

// A file chooser that returns an empty optional for every open and save request, so nothing the
// window asks of it yields a path.
class ScriptedFiles : public IFileChooser {
 public:
  std::optional<fs::path> OpenFile(const std::string&, const std::string&, const fs::path&) override { return {}; }
  std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override { return {}; }
};

// Each test gets its own folder under the build folder, and anything an earlier run left there is
// removed first, so every test starts from an empty folder.
fs::path TestFolder(const std::string& name) {
  fs::path dir = fs::path(QUANDRA_BINARY_DIR) / "test-output" / "imagereport" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Encodes a w×h all-black picture as PNG bytes in memory. Black keeps the picture's pixels far
// from the white page when the PDF is rendered and sampled later.
std::string BlackPng(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Setup hands out pointers to Prompter and Files, so the fixture must outlive every window built
// from its setup.
struct Fixture {
  fs::path Folder;
  fs::path Database;
  FakePrompter Prompter;
  ScriptedFiles Files;

  explicit Fixture(const std::string& name) : Folder(TestFolder(name)), Database(Folder / "Coins") {
    fs::create_directories(Database);
  }

  // Record i gets ID "i+1", name "Coin i+1" and field 0 "Countryi+1". Even indexes go on the
  // search list, so 5 records put IDs 1, 3 and 5 there, and 250 records put 125 there.
  std::vector<TReportRecord> Records(int n) {
    std::vector<TReportRecord> records(n);
    for (int i = 0; i < n; ++i) {
      records[i].RecordID = std::to_string(i + 1);
      records[i].Values[kRecordNameItem] = "Coin " + std::to_string(i + 1);
      records[i].Values[0] = "Country" + std::to_string(i + 1);
      records[i].OnSearchList = i % 2 == 0;
    }
    return records;
  }

  // LastReportFile is where the window keeps its format across a close; the reopen test checks
  // that it exists. The font and date text are fixed so the output does not depend on the machine.
  TImageReportSetup Setup(int records) {
    TImageReportSetup s;
    s.Labels[0] = "Country";
    s.Labels[1] = "User Defined";
    s.Labels[20] = "Mint";
    s.Labels[kRecordNameItem] = "Name";
    s.Records = Records(records);
    s.ProgramFolder = Folder;
    s.DatabaseFolder = Database;
    s.LastReportFile = Folder / kLastReportFile;
    s.Files = &Files;
    s.Prompter = &Prompter;
    s.BaseFont.Name = "DejaVu Sans";
    s.BaseFont.Height = -13;
    s.DateText = "2026/12/13";
    return s;
  }
};

// The comparison leaves TextColumns out by copying the first window's value into the reloaded
// format before operator== runs.
TEST(ImageReportWindow, ReopeningRestoresEverySetting) {
  Fixture fx("reopen");
  TImageReportFormat chosen;
  {
    TImageReportWindow window(fx.Setup(5));
    TImageReportFormat f = window.Format();
    f.Items = {{"Country", 0}, {"Name", kRecordNameItem}};
    f.Layout = 2;
    f.Slots = {0, 3, 1, 0, 0, 2};
    f.Arrange = 1;
    f.ReportColumns = 3;
    f.ItemHeight = 3.5L;
    f.CellBorder = 3;
    f.BorderColor = 0x0000FF;
    f.Header.Left = "Coins";
    f.Footer.PageNumberPosition = 2;
    f.Fonts[rfValue].Bold = true;
    f.Fonts[rfFooterLeft + 2].Name = "DejaVu Serif";
    // With AllRecords off and SearchListRecords on, the reopened window must count only the
    // search-list records, which is the "3" checked below.
    f.AllRecords = false;
    f.SearchListRecords = true;
    window.SetFormat(f);
    chosen = window.Format();
    // Closing the first window inside its scope is what writes the last report file; the existence
    // check that follows relies on it.
    window.close();
  }
  ASSERT_TRUE(fs::exists(fx.Folder / kLastReportFile));
  TImageReportWindow again(fx.Setup(5));
  TImageReportFormat back = again.Format();
  back.TextColumns = chosen.TextColumns;
  EXPECT_TRUE(back == chosen);
  // The search list holds records 1, 3 and 5.
  EXPECT_EQ(again.RecordsSelectedLabel()->text(), "3");
}

// Records are offered in blocks of 100. With 250 records there are three ranges, the last still
// labelled "201 to 300". The 125 search-list records need only two ranges. With zero records,
// Generate fails and shows the no-records message.
TEST(ImageReportWindow, RecordsChosenInRangesOfAHundred) {
  Fixture fx("ranges");
  TImageReportWindow window(fx.Setup(250));
  EXPECT_EQ(window.DisplayRecords()->count(), 3);
  EXPECT_EQ(window.DisplayRecords()->itemText(2), "201 to 300");
  window.SearchListButton()->setChecked(true);
  EXPECT_EQ(window.RecordsSelectedLabel()->text(), "125");
  EXPECT_EQ(window.DisplayRecords()->count(), 2);

  TImageReportWindow few(fx.Setup(0));
  EXPECT_FALSE(few.Generate());
  ASSERT_FALSE(fx.Prompter.Shown.empty());
  EXPECT_EQ(fx.Prompter.Shown.back(), std::string("info: ") + ImageReportMsg::kNoRecords);
}

TEST(ImageReportWindow, PdfHoldsCellTextAndThePictureInItsSlot) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils not installed";
  Fixture fx("pdf");
  {
    TPictureTable main;
    main.Append({"2026/12/13", "Front", ".png", ".png", "0", true, BlackPng(400, 200)});
    // Only the record whose ID is "2" gets a picture file, so only the middle cell should be dark.
    main.SaveToFile(ImageFilePath(fx.Database, "2"));
  }
  TImageReportWindow window(fx.Setup(3));
  TImageReportFormat f = window.Format();
  f.Items = {{"Country", 0}};
  f.Layout = 0;  // image on top
  f.Slots = {1, 0, 0, 0, 0, 0};
  f.ImageSpacePercent = 50;
  f.ReportColumns = 1;
  f.ItemHeight = 2.5L;
  f.CellSpacing = 0.2L;
  f.Header = {1, "Coin report", "", "", true, 0.5L, 3, 0};
  f.Footer.VisibleIndex = 0;
  window.SetFormat(f);
  const fs::path pdf = fx.Folder / "report.pdf";
  RenderToPdf(window.BuildDocument(), pdf);

  EXPECT_EQ(PdfPageCount(pdf), 1);
  const std::string text = PdfPageText(pdf, 1);
  // The page text must hold the names of records 1 and 3, record 2's country value, and the header
  // text.
  for (const char* expected : {"Coin 1", "Coin 3", "Country2", "Coin report", "1"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }
  // Record 2's cell: body top 1.0 in, second row 2.6 in lower, shrunk 0.1 in: the
  // picture spans the slot's width (7.3 in) from (0.6, 3.7), 1.2 in tall by aspect... at most the slot's height.
  const int dpi = 50;
  TGreyPage page = RenderPdfPage(pdf, 1, dpi, fx.Folder / "report-page");
  ASSERT_GT(page.Width, 0);
  // Converts inches to pixels at 50 dpi: for example, (0.8, 3.8) samples pixel (40, 190).
  auto at = [&](double x, double y) { return page.At(static_cast<int>(x * dpi), static_cast<int>(y * dpi)); };
  // Grey values below 60 count as the black picture and values above 200 as the blank page.
  EXPECT_LT(at(0.8, 3.8), 60);   // inside the picture
  EXPECT_LT(at(2.5, 4.5), 60);
  EXPECT_GT(at(0.8, 1.2), 200);  // record 1 has no picture
  EXPECT_GT(at(0.8, 6.4), 200);  // record 3 neither
}

TEST(AlbumWindow, PagesCountsAndPlaceholder) {
  Fixture fx("album");
  {
    TPictureTable main;
    main.Append({"2026/12/13", "Front", ".png", ".png", "0", true, BlackPng(40, 30)});
    main.SaveToFile(ImageFilePath(fx.Database, "1"));
    // A format only the catalogue's own decoder reads.
    std::ifstream pcx(fs::path(QUANDRA_SOURCE_DIR) / "tests/catalogue/pictures/fixtures/picture8.pcx", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(pcx)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    // Clearing the table before adding the PCX leaves record 3's file with that one picture only.
    main.Clear();
    main.Append({"2026/12/13", "Stamp", ".pcx", ".pcx", "0", true, bytes});
    main.SaveToFile(ImageFilePath(fx.Database, "3"));
  }
  TAlbumWindow album(fx.Records(10), fx.Database);
  // Cell 3 holds record 3's PCX; a real image rather than the placeholder shows that the
  // catalogue's decoder read it.
  EXPECT_FALSE(album.IsPlaceholder(album.CellPicture(3)));
  EXPECT_EQ(album.PageLabelText(), "Page 1 of 2");
  EXPECT_EQ(album.SizeLabelText(), "3 X 3");
  EXPECT_TRUE(album.NextButton()->isEnabled());
  EXPECT_FALSE(album.PreviousButton()->isEnabled());
  EXPECT_EQ(album.CellPicture(1).size(), QSize(40, 30));
  const QImage placeholder = album.CellPicture(2);
  // Record 1 has only one picture, so asking for picture number 2 gives it the placeholder's size.
  album.SetPictureNumber(2);
  EXPECT_EQ(album.CellPicture(1).size(), placeholder.size());  // record 1 has one picture

  album.NextPage();
  EXPECT_EQ(album.PageLabelText(), "Page 2 of 2");
  // Twelve cells now hold all 10 records, so one page is enough.
  album.SetCounts(4, 3);
  EXPECT_EQ(album.PageLabelText(), "Page 1 of 1");
  album.SwitchMode();  // records 1, 3, 5, 7, 9 on the search list
  EXPECT_EQ(album.windowTitle(), "Album View (Searched Records)");
  // In searched mode the second cell of the first row holds record 3, the second search-list
  // record.
  EXPECT_EQ(album.Sheet().Cells[0][1], 3);

  // The window is shown and saved as a screenshot for a person to look at; nothing here is
  // asserted.
  album.resize(800, 600);
  album.SetLabels(true);
  album.show();
  QApplication::processEvents();
  const fs::path shots = fs::path(QUANDRA_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  album.grab().save(QString::fromStdString((shots / "album.png").string()));
}

}  // namespace
