/*
 * Tests that turn records into printed pages and read each record's pictures, and the dialogs that
 * save and load report formats. The helpers build five-field records and search the built document
 * for a piece of text, returning its page. The report is built through an input that points at the
 * format and the records, and it asks a callback for each picture. A scripted file chooser and a
 * fake prompter drive the save and load dialogs without showing a window.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "catalogue/imagereport/ImageReportDocument.h"
#include "catalogue/imagereport/RecordPictures.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/imagereport/ReportFormatFiles.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace {

// Stands in for a stored picture row; the size column is the data's length, so it always agrees
// with the bytes it holds.
TPictureRow Picture(const std::string& title, const std::string& data) {
  return TPictureRow{"2026/12/13", title, ".png", ".png", std::to_string(data.size()), true, data};
}

// Record i (0-based) gets ID i+1, a name "Coin i+1", item 0 "Country i+1" and item 20 "Mint i+1",
// so every cell's text points back to its record.
std::vector<TReportRecord> Records(int n) {
  std::vector<TReportRecord> records(n);
  for (int i = 0; i < n; ++i) {
    records[i].RecordID = std::to_string(i + 1);
    records[i].Values[kRecordNameItem] = "Coin " + std::to_string(i + 1);
    records[i].Values[0] = "Country " + std::to_string(i + 1);
    records[i].Values[20] = "Mint " + std::to_string(i + 1);
  }
  return records;
}

std::vector<const TPrintText*> Texts(const TPrintPage& page) {
  std::vector<const TPrintText*> out;
  for (const auto& item : page.Items) {
    if (const auto* t = std::get_if<TPrintText>(&item)) out.push_back(t);
  }
  return out;
}

// Scans pages in order and returns the first exact match, so with duplicate text the earliest page
// wins; pageOut is only written on a match.
const TPrintText* FindText(const TPrintDocument& doc, const std::string& text, int* pageOut = nullptr) {
  for (int p = 0; p < doc.PageCount(); ++p) {
    for (const auto* t : Texts(doc.Pages[p])) {
      if (t->Text == text) {
        if (pageOut) *pageOut = p;
        return t;
      }
    }
  }
  return nullptr;
}

TEST(ImageReportDocument, CellsFlowRowByRowOverPages) {
  TImageReportFormat f;
  f.Items = {{"Country", 0}, {"Mint", 20}};
  f.ReportColumns = 2;
  // Printable width is 8.5 - 1 = 7.5 inches, so each of the two columns is 3.75 wide; with two
  // rows a page, four of the five records fill page 0.
  f.ItemHeight = 4.5L;  // two rows a page on letter paper with half-inch margins and no bands
  f.CellSpacing = 0.2L;
  f.Header.VisibleIndex = 0;
  f.Footer.VisibleIndex = 0;
  auto records = Records(5);
  TImageReportInput in;
  in.Format = &f;
  for (const auto& r : records) in.Records.push_back(&r);
  in.ItemTitles[0] = "Country";
  in.ItemTitles[20] = "Mint Mark";

  // Record 5 is the fifth cell in row-by-row order, so it starts page 1 in the left column, and
  // record 2 is the right cell of page 0's first row.
  TPrintDocument doc = BuildImageReport(in);
  ASSERT_EQ(doc.PageCount(), 2);
  int page = -1;
  const TPrintText* fifth = FindText(doc, "Coin 5", &page);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(page, 1);
  EXPECT_NEAR(fifth->Box.X, 0.5 + 0.1, 1e-9);  // left column, shrunk by half the spacing
  const TPrintText* second = FindText(doc, "Coin 2", &page);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(page, 0);
  EXPECT_NEAR(second->Box.X, 0.5 + 3.75 + 0.1, 1e-9);
  // Field 21 reads other_1; titles come from the main window's labels.
  EXPECT_NE(FindText(doc, "Mint 3"), nullptr);
  EXPECT_NE(FindText(doc, "Mint Mark:"), nullptr);

  // Without field names only values print.
  f.FieldNames = false;
  doc = BuildImageReport(in);
  EXPECT_EQ(FindText(doc, "Mint Mark:"), nullptr);
  EXPECT_NE(FindText(doc, "Country 4"), nullptr);
}

TEST(ImageReportDocument, PicturesFillTheirSlotsFromTheTopLeft) {
  TImageReportFormat f;
  f.Layout = 0;  // image on top
  f.ImageSpacePercent = 50;
  // Slots 1 and 3 are used (picture 2, then picture 1), so the image area splits into two halves
  // and the callback is asked in slot order.
  f.Slots = {2, 0, 1, 0, 0, 0};
  f.ReportColumns = 1;
  f.ItemHeight = 2.2L;
  f.CellSpacing = 0.2L;
  f.ImageTitle = true;
  auto records = Records(1);
  TImageReportInput in;
  in.Format = &f;
  in.Records.push_back(&records[0]);
  std::vector<int> asked;
  in.Pictures = [&](const std::string& id, int number, double w, double h) -> std::optional<TReportPicture> {
    EXPECT_EQ(id, "1");
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    asked.push_back(number);
    // An empty answer leaves its slot blank and is not drawn, so only one image item should
    // appear.
    if (number == 2) return std::nullopt;  // the record has one picture
    return TReportPicture{"bytes", 200, 100, "Obverse"};
  };
  TPrintDocument doc = BuildImageReport(in);
  EXPECT_EQ(asked, (std::vector<int>{2, 1}));
  ASSERT_EQ(doc.PageCount(), 1);
  std::vector<const TPrintImageItem*> images;
  for (const auto& item : doc.Pages[0].Items) {
    if (const auto* i = std::get_if<TPrintImageItem>(&item)) images.push_back(i);
  }
  ASSERT_EQ(images.size(), 1u);
  // Cell: 7.5 x 2.3 inches less 0.1 a side; image area its top half; slot 3 the right half.
  const TPrintImageItem& image = *images[0];
  EXPECT_NEAR(image.Box.X, 0.6 + 7.3 / 2, 1e-3);
  EXPECT_NEAR(image.Box.Y, 0.6 + (doc.Header.Visible ? doc.Header.Height : 0), 1e-3);
  // The 200 x 100 picture keeps its 2:1 ratio, and its height is capped by half of the 2.1-inch
  // inner cell height.
  EXPECT_NEAR(image.Box.Width, 2 * image.Box.Height, 2e-3);  // aspect kept
  EXPECT_LE(image.Box.Height, 2.1 / 2 + 1e-3);
  EXPECT_NE(FindText(doc, "Obverse"), nullptr);
}

TEST(ImageReportDocument, BandCaptionsCarryPageAndDate) {
  TImageReportBand band;
  band.Left = "Coins";
  band.Right = "Printed";
  // Position 2 appends the page token to the middle caption, which has no text, so it keeps its
  // leading space; position 3 appends the date to the right one.
  band.PageNumberPosition = 2;
  band.DatePosition = 3;
  EXPECT_EQ(BandCaptions(band), (std::array<std::string, 3>{"Coins", " {PAGE}", "Printed {DATE}"}));
}

// The reader opens each record's saved picture file from disk, so the in-memory table, cleared and
// refilled below, must keep its unsaved row.
TEST(RecordPictures, ReadsOtherRecordsWithoutTouchingTheShownOnes) {
  testsupport::TempDir dir;
  {
    TPictureTable main;
    main.Append(Picture("one", "first bytes"));
    main.Append(Picture("two", "second bytes"));
    main.SaveToFile(ImageFilePath(dir.path(), "7"));
    std::filesystem::create_directories(dir.path());
    {
      // Record 8's file holds bytes that are not a table, so reading it must fail quietly instead
      // of throwing.
      std::ofstream damaged(ImageFilePath(dir.path(), "8"), std::ios::binary);
      damaged << "not a table";
    }
    // The shown record's picture, added and not saved yet.
    main.Clear();
    main.Append(Picture("unsaved", "new bytes"));

    TRecordPictures reader(dir.path());
    auto second = reader.Picture("7", 2);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->Title, "two");
    EXPECT_EQ(second->Data, "second bytes");
    // Picture numbers count from 1, so 0 and one past the count both return nothing.
    EXPECT_FALSE(reader.Picture("7", 3).has_value());
    EXPECT_FALSE(reader.Picture("7", 0).has_value());
    EXPECT_FALSE(reader.Picture("9", 1).has_value());  // no file
    EXPECT_FALSE(reader.Picture("8", 1).has_value());  // damaged file
    EXPECT_EQ(reader.Count("7"), 2);

    ASSERT_EQ(main.Count(), 1);
    EXPECT_EQ(main.Row(0).Title, "unsaved");
  }
}

}  // namespace

namespace {

// Both dialogs share one queue of answers, taken front first; an empty queue answers nothing, as a
// cancelled dialog would.
class ScriptedFiles : public IFileChooser {
 public:
  std::optional<std::filesystem::path> OpenFile(const std::string&, const std::string&,
                                                const std::filesystem::path&) override {
    return Next();
  }
  std::optional<std::filesystem::path> SaveFile(const std::string&, const std::string&,
                                                const std::filesystem::path&) override {
    return Next();
  }
  std::optional<std::filesystem::path> Next() {
    if (Answers.empty()) return std::nullopt;
    auto a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
  }
  std::vector<std::optional<std::filesystem::path>> Answers;
};

TEST(ReportFormatFiles, SaveAsksBeforeOverwritingAndLoadSaysWhenInvalid) {
  testsupport::TempDir dir;
  cataloguetest::FakePrompter prompter;
  ScriptedFiles files;
  TImageReportFormat f;
  f.Items = {{"Country", 0}};
  f.ReportColumns = 3;
  {
    std::ofstream taken(dir.path() / "taken.irp");
    taken << "old";
  }
  // "taken" exists: No asks again; the second name has no extension and gets ".irp".
  files.Answers = {dir.path() / "taken.irp", dir.path() / "fresh"};
  prompter.Answers = {TPromptAnswer::No};
  auto saved = SaveReportFormatAs(files, prompter, f);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, dir.path() / "fresh.irp");
  EXPECT_EQ(prompter.Shown.back(), "info: Report Format Saved as " + (dir.path() / "fresh.irp").string() + ".");

  TImageReportFormat back;
  files.Answers = {dir.path() / "fresh.irp"};
  EXPECT_TRUE(LoadReportFormatFrom(files, prompter, dir.path(), back));
  EXPECT_EQ(back.Items, f.Items);
  EXPECT_EQ(back.ReportColumns, 3);
  EXPECT_EQ(prompter.Shown.back(), "info: Report Format file loaded.");

  // "taken.irp" holds only "old", so loading it must fail and report the error.
  files.Answers = {dir.path() / "taken.irp"};
  EXPECT_FALSE(LoadReportFormatFrom(files, prompter, dir.path(), back));
  EXPECT_EQ(prompter.Shown.back(), "error: Report Format file is invalid.  No format loaded.");

  // The last report's file: silent both ways, a damaged one leaves defaults.
  TImageReportFormat last;
  // A damaged last-report file is read without a message and leaves the target equal to a default
  // format.
  LoadLastReport(dir.path() / "taken.irp", last);
  EXPECT_TRUE(last == TImageReportFormat{});
  // The sub folder does not exist yet; the load right after it reads back three columns, so saving
  // there succeeds.
  SaveLastReport(dir.path() / "sub" / kLastReportFile, f);
  LoadLastReport(dir.path() / "sub" / kLastReportFile, last);
  EXPECT_EQ(last.ReportColumns, 3);

  // The fake environment answers only HOME; every other variable reads as unset.
  auto env = [](const char* name) -> const char* {
    return std::string(name) == "HOME" ? "/home/collector" : nullptr;
  };
  EXPECT_EQ(LastReportPath(dir.path(), env), dir.path() / kLastReportFile);
  // When the given folder can't be used, the path falls back to a folder under HOME.
  EXPECT_EQ(LastReportPath("/proc/no-such-folder", env),
            std::filesystem::path("/home/collector/.config/vaultia") / kLastReportFile);
}

}  // namespace
