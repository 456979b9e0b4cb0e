// The print kit painted: PDF files read back with poppler's tools, and the
// preview's page navigation offscreen.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPushButton>
#include <filesystem>

#include "catalogue/print/ui/PrintRender.h"
#include "tests/catalogue/support/PdfCheck.h"

namespace {

using namespace cataloguetest;
namespace fs = std::filesystem;

// Each test writes into its own folder under the build tree, emptied first so files left from an
// earlier run cannot satisfy a check.
fs::path TestFolder(const std::string& name) {
  fs::path dir = fs::path(QUANDRA_BINARY_DIR) / "test-output" / "print" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A 1.5-inch left margin, header and footer with page numbers, a 120-row grid.
TPrintDocument GridDocument() {
  TPrintDocument doc;
  doc.Title = "Grid";
  // Setup uses the same order as in the page model: an 8.5 × 11 page with margins of 1.5 left, 1
  // top, 0.5 right and 1 bottom.
  doc.Setup = {8.5, 11, 1.5, 1, 0.5, 1};
  doc.DateText = "2026/12/13";
  doc.Header = {true, 0.4, true, {"Stamps", "", "Page {PAGE}"}, {}};
  doc.Footer = {true, 0.4, true, {"", "Footer {PAGE} of {PAGES}", "{DATE}"}, {}};
  TPrintGrid grid;
  grid.Rows.push_back({"Line", "Name"});
  for (int i = 1; i <= 120; ++i) grid.Rows.push_back({std::to_string(i), "Entry " + std::to_string(i)});
  TQtTextMeasure measure;
  const TPrintRect body = doc.BodyArea();
  // Lays out with the Qt text measure rather than the approximate one.
  LayOutGrid(doc, grid, 0, body.X, body.Y, body.Width, measure);
  return doc;
}

TEST(PrintRender, PdfHasEveryPageWithItsBandsAndKeepsTheMargins) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils missing";
  const fs::path dir = TestFolder("grid");
  const TPrintDocument doc = GridDocument();
  ASSERT_GE(doc.PageCount(), 3);
  const fs::path pdf = dir / "grid.pdf";
  RenderToPdf(doc, pdf);
  // The PDF must have exactly as many pages as the model.
  ASSERT_EQ(PdfPageCount(pdf), doc.PageCount());

  // Poppler numbers pages from 1. Every page needs both bands, showing its own number and the
  // total, and the repeated grid header.
  for (int page = 1; page <= doc.PageCount(); ++page) {
    const std::string text = PdfPageText(pdf, page);
    const std::string n = std::to_string(page);
    EXPECT_NE(text.find("Page " + n), std::string::npos) << text;
    EXPECT_NE(text.find("Footer " + n + " of " + std::to_string(doc.PageCount())), std::string::npos) << page;
    EXPECT_NE(text.find("2026/12/13"), std::string::npos) << page;
    EXPECT_NE(text.find("Line"), std::string::npos) << page;  // the repeated header row
  }
  EXPECT_NE(PdfPageText(pdf, 1).find("Entry 1"), std::string::npos);
  EXPECT_NE(PdfPageText(pdf, doc.PageCount()).find("Entry 120"), std::string::npos);

  // 20 pixels an inch: margins left 1.5 in, top 1, right 0.5, bottom 1.
  const TGreyPage grey = RenderPdfPage(pdf, 1, 20, dir / "look");
  // At 20 pixels an inch, 1.5 in is 30 px, the top 1 in is 20 px, the right margin starts at 160
  // and the bottom one at 200. Each blank check stops a pixel short of its boundary.
  ASSERT_EQ(grey.Width, 170);
  ASSERT_EQ(grey.Height, 220);
  EXPECT_TRUE(grey.Blank(0, 0, 29, 220));      // left margin
  EXPECT_TRUE(grey.Blank(0, 0, 170, 19));      // top margin
  EXPECT_TRUE(grey.Blank(161, 0, 170, 220));   // right margin
  EXPECT_TRUE(grey.Blank(0, 201, 170, 220));   // bottom margin
  EXPECT_FALSE(grey.Blank(30, 20, 160, 200));  // something printed inside
}

TEST(PrintRender, ImagesFromBytesAndPixelsArePainted) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils missing";
  const fs::path dir = TestFolder("images");
  // An 8 × 8 black PNG encoded in memory feeds the Encoded path.
  QImage black(8, 8, QImage::Format_RGB32);
  black.fill(Qt::black);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  black.save(&buffer, "PNG");

  TPrintDocument doc;
  doc.Setup = {4, 4, 0, 0, 0, 0};
  TPrintPage& page = doc.AddPage();
  TPrintImageItem encoded;
  encoded.Box = {0.5, 0.5, 1, 1};
  encoded.Encoded.assign(png.constData(), static_cast<size_t>(png.size()));
  page.Items.emplace_back(encoded);
  TPrintImageItem pixels;
  pixels.Box = {2.5, 2.5, 1, 1};
  // Pixels gives a width, a height and exactly width × height values.
  pixels.Pixels = {2, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}};
  page.Items.emplace_back(pixels);
  TPrintImageItem broken;  // wrong pixel count and bytes that are no picture: nothing painted
  broken.Box = {2.5, 0.5, 1, 1};
  broken.Pixels = {4, 4, {0xFF000000}};
  page.Items.emplace_back(broken);
  TPrintImageItem garbage;
  garbage.Box = {0.5, 2.5, 1, 1};
  garbage.Encoded = "not a picture";
  page.Items.emplace_back(garbage);

  const fs::path pdf = dir / "images.pdf";
  RenderToPdf(doc, pdf);
  // A 4-inch page at 20 px per inch is 80 pixels wide. The encoded image's box spans pixels 10 to
  // 30, so (20, 20) is its centre, and the pixel image spans 50 to 70.
  const TGreyPage grey = RenderPdfPage(pdf, 1, 20);
  ASSERT_EQ(grey.Width, 80);
  EXPECT_LT(grey.At(20, 20), 50);
  EXPECT_LT(grey.At(60, 60), 50);
  // The broken and garbage items sit in these two boxes. Blank means they were skipped and
  // rendering still finished.
  EXPECT_TRUE(grey.Blank(50, 10, 70, 30));
  EXPECT_TRUE(grey.Blank(10, 50, 30, 70));
}

TEST(PrintRender, UnwritableTargetRaisesAndEmptyDocumentGivesOnePage) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils missing";
  const fs::path dir = TestFolder("empty");
  TPrintDocument doc;
  // A document with no pages still renders one page.
  RenderToPdf(doc, dir / "empty.pdf");
  EXPECT_EQ(PdfPageCount(dir / "empty.pdf"), 1);
  // Writing into a folder that does not exist must throw.
  EXPECT_ANY_THROW(RenderToPdf(doc, dir / "missing" / "x.pdf"));
}

TEST(PrintRender, PreviewNavigatesPagesAndLabelsThem) {
  TPrintPreviewPane pane;
  pane.SetDocument(GridDocument());
  const int count = pane.Document().PageCount();
  EXPECT_EQ(pane.CurrentPage(), 1);
  EXPECT_EQ(pane.PageLabelText(), "1 of " + QString::number(count));
  pane.GoToPage(2);
  EXPECT_EQ(pane.CurrentPage(), 2);
  // GoToPage clamps a page past the end to the last one, and the label reads "current of total".
  pane.GoToPage(count + 5);
  EXPECT_EQ(pane.CurrentPage(), count);
  EXPECT_EQ(pane.PageLabelText(), QString::number(count) + " of " + QString::number(count));

  // A dialog built with a document shows the same pages through its pane.
  TPrintPreviewDialog dialog(GridDocument());
  EXPECT_EQ(dialog.Pane()->Document().PageCount(), count);
}

}  // namespace
