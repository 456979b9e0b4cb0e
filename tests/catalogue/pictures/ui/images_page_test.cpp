/*
 * Checks picture decoding from memory, the Add Image dialog and the Images page against small
 * fixture pictures. Test doubles stand in for the ports: a clock that always returns the same
 * moment, a file chooser that records each filter and returns a preset answer, and a window that
 * runs a script on the form instead of showing a dialog. AddImageWindowTest builds a TAddImage
 * form over a picture table and wraps it in TAddImageDialog, so clicks sent through QTest reach
 * the form and then the table. The page test adds pictures through the scripted window, then
 * checks fitting, selection, moving and removal on screen.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "catalogue/pictures/ui/ImagesPage.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

// Fixtures are read from the source tree, so QUANDRA_SOURCE_DIR must be defined when the tests are
// built.
fs::path FixturePath(const std::string& name) {
  return fs::path(QUANDRA_SOURCE_DIR) / "tests/catalogue/pictures/fixtures" / name;
}

// A fixed moment makes the New form's date box predictable; the dialog test expects it formatted
// with slashes.
class Clock : public IClock {
 public:
  TLocalDateTime Now() override { return {{2026, 12, 13}, 9, 0, 0}; }
};

// OpenFile records each filter the form passes and returns Answer, which a test sets before
// clicking Select; SaveFile always returns nothing.
class Files : public IFileChooser {
 public:
  std::optional<fs::path> OpenFile(const std::string&, const std::string& filter, const fs::path&) override {
    Filters.push_back(filter);
    return Answer;
  }
  std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override { return {}; }
  std::optional<fs::path> Answer;
  std::vector<std::string> Filters;
};

// Run hands the form to Script, so a test can select a file and press Ok without any window; an
// empty Script leaves the form untouched.
class ScriptedWindow : public IAddImageWindow {
 public:
  void Run(TAddImage& form) override {
    if (Script) Script(form);
  }
  std::function<void(TAddImage&)> Script;
};

// An empty QSize when the label holds no pixmap, so a missing preview compares as empty.
QSize PixmapSize(const QLabel* label) { return label->pixmap().isNull() ? QSize() : label->pixmap().size(); }

// Every format a record may hold decodes from memory to the fixtures' 7 by 5
// pattern; the extension picks the PCX decoder in any letter case.
TEST(PictureDecoding, EachFormatFromMemory) {
  for (const char* name : {"picture.gif", "picture.bmp", "picture.jpg", "picture8.pcx", "picture24.pcx"}) {
    const std::string extension = FixturePath(name).extension().string();
    // PCX is tried both as ".pcx" and ".PCX"; for the other formats the same extension simply runs
    // twice.
    for (const std::string& ext : {extension, std::string(extension == ".pcx" ? ".PCX" : extension)}) {
      const QImage image = DecodePicture(ReadFileBytes(FixturePath(name)), ext);
      ASSERT_FALSE(image.isNull()) << name << " " << ext;
      ASSERT_EQ(image.size(), QSize(7, 5)) << name;
      // JPEG is lossy, the others exact.
      const int tolerance = extension == ".jpg" ? 12 : 0;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
          const QColor c = image.pixelColor(x, y);
          // The fixture pattern: red rises 36 per column, green 60 per row, blue falls from 255,
          // so pixel (6,4) expects 216, 240 and 39.
          EXPECT_LE(std::abs(c.red() - 36 * x), tolerance) << name << " " << x << "," << y;
          EXPECT_LE(std::abs(c.green() - 60 * y), tolerance) << name << " " << x << "," << y;
          EXPECT_LE(std::abs(c.blue() - (255 - 36 * x)), tolerance) << name << " " << x << "," << y;
        }
    }
  }
  TQtPictureDecoder decoder;
  // Measure gives an empty result both for bytes that do not decode and for GIF bytes handed the
  // ".pcx" extension; a good JPEG yields its width and height.
  EXPECT_FALSE(decoder.Measure(ReadFileBytes(FixturePath("not-a-picture.gif")), ".gif"));
  EXPECT_FALSE(decoder.Measure(ReadFileBytes(FixturePath("picture.gif")), ".pcx"));
  EXPECT_EQ(decoder.Measure(ReadFileBytes(FixturePath("scene.jpg")), ".jpg"), (TPictureSize{320, 200}));
}

class AddImageWindowTest : public ::testing::Test {
 protected:
  testsupport::TempDir folder;
  cataloguetest::FakePrompter prompter;
  Clock clock;
  Files files;
  TQtPictureDecoder decoder;
  TPictureTable table;
  TAddImagePorts Ports() { return {&prompter, &files, &clock, &decoder}; }
};

TEST_F(AddImageWindowTest, SelectPreviewsAndOkAddsTheRow) {
  TAddImage form(TAddImageMode::New, table, -1, folder.path(), Ports());
  TAddImageDialog dialog(form, prompter);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Add Image");
  EXPECT_EQ(dialog.DateBox()->text(), "2026/12/13");
  EXPECT_TRUE(dialog.AutoSizeBox()->isChecked());
  EXPECT_TRUE(dialog.TitleBox()->text().isEmpty());

  // An invalid file: the error box, no preview, nothing taken.
  files.Answer = FixturePath("not-a-picture.gif");
  QTest::mouseClick(dialog.SelectButton(), Qt::LeftButton);
  // The fake prompter records the message with an "error: " prefix; the preview and type box stay
  // empty after the failure.
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"error: Selected image file is invalid."}));
  EXPECT_TRUE(PixmapSize(dialog.PreviewLabel()).isEmpty());
  EXPECT_TRUE(dialog.TypeBox()->text().isEmpty());
  EXPECT_EQ(files.Filters.at(0), PictureMsg::kFileFilter);
  // The dialog opens on one filter of every picture the window reads.
  const QString first = QtFileFilter(files.Filters.at(0)).split(";;").front();
  ASSERT_TRUE(first.startsWith("All Pictures (")) << first.toStdString();
  // section('(', 1) keeps everything after the first parenthesis and chopped(1) drops the closing
  // one, leaving only the wildcards.
  const QString patterns = first.section('(', 1).chopped(1);
  QImage png(4, 3, QImage::Format_RGB32);
  png.fill(Qt::red);
  QByteArray pngBytes;
  QBuffer buffer(&pngBytes);
  buffer.open(QIODevice::WriteOnly);
  png.save(&buffer, "PNG");
  // The PNG is built in memory, so DecodePicture is checked on a format read from a buffer rather
  // than a fixture.
  EXPECT_FALSE(DecodePicture(std::string_view(pngBytes.constData(), pngBytes.size()), ".png").isNull());
  // QDir::match ignores letter case, so scene.JPEG can match a lower-case pattern.
  for (const char* name : {"picture.bmp", "picture.gif", "picture.jpg", "scene.JPEG", "picture8.pcx", "shot.png"})
    EXPECT_TRUE(QDir::match(patterns, name)) << name << " not in " << patterns.toStdString();

  // A good one: the fields, and the preview fitted into 241 by 241.
  dialog.TitleBox()->clear();
  files.Answer = FixturePath("picture8.pcx");
  QTest::mouseClick(dialog.SelectButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.TitleBox()->text(), "picture8.pcx");
  EXPECT_EQ(dialog.TypeBox()->text(), ".pcx");
  EXPECT_EQ(dialog.SizeBox()->text(), "932");
  // Fitting 7 by 5 into 241 by 241: the width fills at 241 and the height is 241 times 5/7, about
  // 172.1, shown as 172.
  EXPECT_EQ(PixmapSize(dialog.PreviewLabel()), QSize(241, 172));
  // Without auto size the picture shows as it is.
  QTest::mouseClick(dialog.AutoSizeBox(), Qt::LeftButton);
  EXPECT_EQ(PixmapSize(dialog.PreviewLabel()), QSize(7, 5));
  // A screenshot is saved only when VAULTIA_SCREENSHOT_DIR is set in the environment.
  if (const char* keep = std::getenv("VAULTIA_SCREENSHOT_DIR")) dialog.grab().save(QString(keep) + "/add_image.png");

  dialog.TitleBox()->setText("Palette");
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(table.Count(), 1);
  const TPictureRow row = table.Row(0);
  EXPECT_EQ(row.Title, "Palette");
  EXPECT_FALSE(row.AutoSize);
  EXPECT_EQ(row.Extension, ".pcx");
  // The row holds the file's bytes exactly as read from disk.
  EXPECT_EQ(row.Data, ReadFileBytes(FixturePath("picture8.pcx")));
}

// The text boxes take no more than the picture table's columns store.
TEST_F(AddImageWindowTest, BoxesTakeNoMoreThanTheirColumnsStore) {
  TAddImage form(TAddImageMode::New, table, -1, folder.path(), Ports());
  TAddImageDialog dialog(form, prompter);
  for (QLineEdit* box : {dialog.DateBox(), dialog.TitleBox(), dialog.TypeBox(), dialog.SizeBox()}) {
    box->clear();
    // Ninety characters typed and eighty kept: each box stops at eighty.
    QTest::keyClicks(box, QString(90, 'x'));
    EXPECT_EQ(box->text(), QString(80, 'x')) << box->objectName().toStdString();
  }
  // A three-byte UTF-8 character repeated 30 times is cut to 26, since 26 times 3 is 78 bytes and
  // a 27th would reach 81, past 80; the title's limit counts UTF-8 bytes, not characters.
  dialog.TitleBox()->setText(QString::fromUtf8("\xE6\x97\xA5").repeated(30));
  EXPECT_EQ(dialog.TitleBox()->text(), QString::fromUtf8("\xE6\x97\xA5").repeated(26));
}

TEST_F(AddImageWindowTest, EditShowsThePictureAndCancelKeepsTheRow) {
  table.Append({"2026-01-02", "Old", ".gif", ".gif", "252", true, ReadFileBytes(FixturePath("picture.gif"))});
  TAddImage form(TAddImageMode::Edit, table, 0, folder.path(), Ports());
  TAddImageDialog dialog(form, prompter);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.TitleBox()->text(), "Old");
  EXPECT_EQ(dialog.DateBox()->text(), "2026-01-02");
  // The stored GIF is also 7 by 5, so the Edit preview is fitted to the same 241 by 172 as the
  // PCX.
  EXPECT_EQ(PixmapSize(dialog.PreviewLabel()), QSize(241, 172));
  dialog.TitleBox()->setText("Changed");
  QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // Cancel leaves the table as it was, even though the title box was edited.
  EXPECT_EQ(table.Row(0).Title, "Old");
  EXPECT_TRUE(prompter.Shown.empty());
}

// The page with a real picture: fitted into the room beside the list; the
// screenshot is kept in build-test/screenshots/.
TEST(ImagesPage, ShowsTheFittedPictureAndFollowsTheCommands) {
  testsupport::TempDir folder;
  cataloguetest::FakePrompter prompter;
  Clock clock;
  Files files;
  TQtPictureDecoder decoder;
  ScriptedWindow window;
  TPicturesPart part(folder.path(), {&prompter, &files, &clock, nullptr, &decoder, &window});
  TImagesPage page(part, prompter);
  page.resize(900, 520);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_EQ(page.Status()->text(), "No Image File Selected");

  for (const char* name : {"scene.jpg", "picture24.pcx", "picture.gif"}) {
    // name is captured by value because the loop moves on; the script runs inside the Add click.
    window.Script = [&, name](TAddImage& form) {
      form.SelectFile(FixturePath(name));
      form.Ok();
    };
    QTest::mouseClick(page.AddButton(), Qt::LeftButton);
  }
  ASSERT_EQ(page.List()->topLevelItemCount(), 3);
  EXPECT_EQ(page.List()->topLevelItem(0)->text(0), "scene.jpg");
  // Column 4 shows the row's AutoSize, which stays on because the script never touches the check
  // box.
  EXPECT_EQ(page.List()->topLevelItem(0)->text(4), "True");
  EXPECT_EQ(page.List()->currentIndex().row(), 0);
  // 320 by 200 fitted: one side fills the room, the aspect is kept.
  const QSize shown = PixmapSize(page.Image());
  ASSERT_FALSE(shown.isEmpty());
  // Wider than 320 means the scene was scaled up to fill the room beside the list on the 900 by
  // 520 page.
  EXPECT_GT(shown.width(), 320);
  EXPECT_NEAR(double(shown.height()) / shown.width(), 200.0 / 320.0, 0.01);
  EXPECT_TRUE(page.Image()->isVisible());

  const fs::path shots = fs::path(QUANDRA_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  const QImage grabbed = page.grab().toImage();
  ASSERT_TRUE(grabbed.save(QString::fromStdString((shots / "images_page.png").string())));
  // The picture's own colours are on screen, not only the frame's.
  const QPoint centre = page.Image()->mapTo(&page, page.Image()->rect().center());
  // The centre of the image label must differ from the window background, proving picture pixels
  // were drawn.
  EXPECT_NE(grabbed.pixelColor(centre), page.palette().color(QPalette::Window));

  // Selecting another entry shows it; the buttons move and remove.
  page.List()->setCurrentItem(page.List()->topLevelItem(2));
  EXPECT_EQ(part.Selected(), 2);
  // Up swaps the GIF with the row above it and the selection moves with it.
  QTest::mouseClick(page.UpButton(), Qt::LeftButton);
  EXPECT_EQ(page.List()->topLevelItem(1)->text(0), "picture.gif");
  EXPECT_EQ(page.List()->currentIndex().row(), 1);
  // Remove asks first; the queued Yes lets it go ahead.
  prompter.Answers = {TPromptAnswer::Yes};
  // Row 2 now holds picture24.pcx; removing it leaves the scene and the GIF, with the selection on
  // the GIF.
  page.List()->setCurrentItem(page.List()->topLevelItem(2));
  QTest::mouseClick(page.RemoveButton(), Qt::LeftButton);
  ASSERT_EQ(page.List()->topLevelItemCount(), 2);
  EXPECT_EQ(page.List()->currentIndex().row(), 1);
  // The new last entry, the 7 by 5 GIF, fitted.
  const QSize gif = PixmapSize(page.Image());
  EXPECT_NEAR(double(gif.height()) / gif.width(), 5.0 / 7.0, 0.01);
}

}  // namespace
