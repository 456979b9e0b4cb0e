#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/ui/MainWindow.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(MainWindow, FirstActivationShowsTheTemplateAndShutDownWritesItBack) {
  testsupport::TempDir dir;
  fs::copy_file(fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates/Stamps.tab", dir / "Stamps.tab");
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakePickList pickList;
  TCataloguePorts ports;
  ports.Prompter = &prompter;
  ports.PickList = &pickList;
  TCatalogue catalogue(dir.path(), ports);
  catalogue.Create(std::nullopt);

  TMainWindow window(catalogue);
  EXPECT_EQ(window.windowTitle(), "Tessellar");
  QSignalSpy activated(&window, &TMainWindow::activated);
  window.show();
  ASSERT_TRUE(activated.wait(10000));
  EXPECT_TRUE(prompter.Shown.empty());

  EXPECT_EQ(window.windowTitle(), "Tessellar for Stamps");
  EXPECT_EQ(window.aboutAction()->text(), "Tessellar for Stamps");
  const QStringList pages = {"Stamp", "Checklist", "Purchases", "Expertise", "Notes", "Dealer", "Pictures"};
  ASSERT_EQ(window.recordBook()->count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(window.recordBook()->tabText(i), pages[i]);
  EXPECT_EQ(window.fieldLabel(1)->text(), "Country");
  EXPECT_EQ(window.fieldLabel(26)->text(), "Variety");
  QTableWidget* grid = window.grid(1);
  ASSERT_EQ(grid->columnCount(), 6);
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Line ID");
  EXPECT_EQ(grid->horizontalHeaderItem(3)->text(), "Price");
  EXPECT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(window.checkList()->headerItem()->text(1), "Position");

  // Every page lays out inside the window (seen in the saved pictures).
  const fs::path shots = fs::path(QUANDRA_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  for (int i = 0; i < 7; ++i) {
    window.recordBook()->setCurrentIndex(i);
    QTest::qWait(20);
    window.grab().save(QString::fromStdString((shots / ("main-window-page-" + std::to_string(i) + ".png")).string()));
  }

  catalogue.Template().FieldNames[0] = "Land";
  window.close();
  EXPECT_EQ(ReadTemplateFile(dir / "Stamps.tab").FieldNames[0], "Land");
}

TEST(MainWindow, AMissingTemplateIsReportedAndTheWindowStaysUsable) {
  testsupport::TempDir dir;
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakePickList pickList;
  TCataloguePorts ports;
  ports.Prompter = &prompter;
  ports.PickList = &pickList;
  TCatalogue catalogue(dir.path(), ports);
  catalogue.Create(std::nullopt);
  TMainWindow window(catalogue);
  QSignalSpy activated(&window, &TMainWindow::activated);
  window.show();
  ASSERT_TRUE(activated.wait(10000));
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_NE(prompter.Shown[0].find("Blank.tab"), std::string::npos);
  EXPECT_EQ(window.grid(2)->columnCount(), 1);
  window.close();
  EXPECT_FALSE(fs::exists(dir / "Blank.tab"));
}

}  // namespace
