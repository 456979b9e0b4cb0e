// The Images page in the real main window: the record's picture file loads
// with the record, and the page follows the record moves.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/pictures/ui/ImagesPage.h"
#include "catalogue/ports/SystemPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/SampleDatabase.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(MainWindowPictures, TheRecordsPicturesOnTheImagesPage) {
  testsupport::TempDir dir;
  // The template comes from the build tree, so the catalogue templates must be built before this
  // test runs.
  fs::copy_file(fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates/Stamps.tab", dir / "Stamps.tab");
  // Two records; only record "1" gets a picture file below, so the second shows an empty list.
  cataloguetest::MakeSampleDatabase(dir.path(), "Stamps",
                                    {{"Penny Black", {"Europe", "Penny Black", "1840"}, ""},
                                     {"Inverted Jenny", {"Americas", "Jenny", "1918"}, ""}});
  const std::string scene = testsupport::ReadFileBytes(fs::path(QUANDRA_SOURCE_DIR) /
                                                       "tests/catalogue/pictures/fixtures/scene.jpg");
  {
    // Each table lives in its own block, so both are gone before the catalogue opens the database.
    TPictureTable file(UniquePictureTableName());
    file.Append({"2026-12-13", "Harbour", ".jpg", ".jpg", std::to_string(scene.size()), true, scene});
    // Files always store the main table's name; this one writes through it.
    EXPECT_ANY_THROW(file.SaveToFile(ImageFilePath(dir / "Stamps", "1")));
  }
  {
    TPictureTable main;
    main.Append({"2026-12-13", "Harbour", ".jpg", ".jpg", std::to_string(scene.size()), true, scene});
    // The same row saved through a default table, which SaveToFile accepts, gives the first record
    // its picture file.
    main.SaveToFile(ImageFilePath(dir / "Stamps", "1"));
  }

  cataloguetest::FakePrompter prompter;
  cataloguetest::FakePickList pickList;
  TSystemRandom random;
  TSystemClock clock;
  TCataloguePorts ports;
  ports.Prompter = &prompter;
  ports.PickList = &pickList;
  ports.Random = &random;
  ports.Clock = &clock;
  TCatalogue catalogue(dir.path(), ports);
  TMainController controller(catalogue);
  // Auto-login is set before Create so the database opens without a login prompt; activated,
  // awaited below, marks when the window is ready.
  controller.SetAutoLogin("Stamps");
  controller.Create(std::nullopt);
  // As the program wires it.
  TQtPictureDecoder decoder;
  TQtAddImageWindow addWindow(prompter);
  TPicturesPart pictures(dir.path(), {&prompter, nullptr, &clock, nullptr, &decoder, &addWindow});
  // Registering the part with the records lets record moves reload the page's list.
  controller.Records().AddPart(&pictures);
  TMainWindow window(controller);
  auto* page = new TImagesPage(pictures, prompter);
  window.setPicturesPage(page);
  // The add-image window gets its parent only once the main window exists.
  addWindow.SetParentWindow(&window);
  QSignalSpy activated(&window, &TMainWindow::activated);
  window.show();
  ASSERT_TRUE(activated.wait(10000));
  ASSERT_TRUE(controller.DatabaseOpened());
  // The page is switched to and given a short wait so its layout settles before pixmap sizes are
  // read.
  window.recordBook()->setCurrentIndex(TMainWindow::PicturesPage);
  QTest::qWait(50);

  ASSERT_EQ(page->List()->topLevelItemCount(), 1);
  EXPECT_EQ(page->List()->topLevelItem(0)->text(0), "Harbour");
  EXPECT_FALSE(page->Image()->pixmap().isNull());
  const QSize shown = page->Image()->pixmap().size();
  EXPECT_GT(shown.width(), 320);  // fitted to the page, larger than the picture
  const fs::path shots = fs::path(QUANDRA_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  ASSERT_TRUE(window.grab().save(QString::fromStdString((shots / "vaultia-images-page.png").string())));

  // The next record has no pictures; coming back shows them again.
  ASSERT_TRUE(controller.Records().NextRecord());
  // The second record has no picture file, so the list empties and the status falls back to its
  // empty text.
  EXPECT_EQ(page->List()->topLevelItemCount(), 0);
  EXPECT_EQ(page->Status()->text(), "No Image File Selected");
  controller.Records().FirstRecord();
  ASSERT_EQ(page->List()->topLevelItemCount(), 1);
  EXPECT_FALSE(page->Image()->pixmap().isNull());
  // Any prompt during loading fails the test, and the first message is printed.
  EXPECT_TRUE(prompter.Shown.empty()) << prompter.Shown.front();
  window.close();
}

}  // namespace
