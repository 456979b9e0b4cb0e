// A walk through the main window, its pages and the windows it opens, each
// once over a database made from the shipped Stamps template (records, grid
// lines, ticks, a note and a picture). Each window is saved as a picture in
// screenshots/walk/ of the build folder (NAME.png, and NAME-small.png at the
// smaller size) and its layout is checked at its default size and a smaller one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>

#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/login/ui/LoginWindow.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/notes/ui/NotesPage.h"
#include "catalogue/pictures/ui/ImagesPage.h"
#include "catalogue/print/ui/PrintRender.h"
#include "catalogue/program/ui/VaultiaProgram.h"
#include "catalogue/report/ui/QuickReportForms.h"
#include "catalogue/search/ui/SearchHookup.h"
#include "catalogue/tools/ui/ToolWindows.h"
#include "tests/catalogue/support/FakeFieldPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/SampleDatabase.h"
#include "tests/catalogue/support/ui/ModalDriver.h"
#include "tests/catalogue/support/ui/WidgetCheck.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

fs::path WalkFolder() {
  const fs::path shots = fs::path(QUANDRA_BINARY_DIR) / "screenshots" / "walk";
  fs::create_directories(shots);
  return shots;
}

class FixedFiles : public IFileChooser {
 public:
  std::optional<fs::path> OpenFile(const std::string&, const std::string&, const fs::path&) override { return Answer; }
  std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override {
    return std::nullopt;
  }
  fs::path Answer;
};

class WindowWalk : public ::testing::Test {
 protected:
  WindowWalk() {
    fs::copy_file(fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates/Stamps.tab", dir / "Stamps.tab");
    cataloguetest::MakeSampleDatabase(
        dir.path(), "Stamps",
        {{"Penny Black", {"United Kingdom : Europe", "Penny Black", "1840", "1d", "SG 2", "Black"}, "Stanley Gibbons"},
         {"Inverted Jenny", {"United States : Americas", "Jenny", "1918", "24c", "C3a", "Carmine and blue"}, "Siegel"},
         {"Blue Mauritius", {"Mauritius : Africa", "Post Office", "1847", "2d", "SG 3", "Blue"}, ""},
         {"Basel Dove", {"Switzerland : Europe", "Dove", "1845", "2 1/2 Rp", "Basel 1", "Red, black and blue"}, ""}});
    scene = fs::path(QUANDRA_SOURCE_DIR) / "tests/catalogue/pictures/fixtures/scene.jpg";
    {
      // Closed before the program opens its own picture table.
      const std::string bytes = testsupport::ReadFileBytes(scene);
      TPictureTable pictures;
      pictures.Append({"2026/12/13", "Front", ".jpg", ".jpg", std::to_string(bytes.size()), true, bytes});
      pictures.Append({"2026/12/13", "Back", ".jpg", ".jpg", std::to_string(bytes.size()), false, bytes});
      pictures.SaveToFile(ImageFilePath(dir / "Stamps", "1"));
    }

    files.Answer = scene;
    // The program as main.cpp builds it; only the messages, the file chooser,
    // the pick lists, the menus and the date picker answer from the test.
    program = std::make_unique<TVaultiaProgram>(
        dir.path(), TCataloguePorts{.Prompter = &prompter, .Files = &files, .PickList = &pickList, .Menus = &menus,
                                    .Dates = &dates});
  }

  // Saves the window as shown and checks its layout at its size and at
  // smaller (as far as its layout lets it shrink).
  void Look(QWidget& window, const std::string& name, QSize smaller, cataloguetest::TWidgetCheckOptions options = {}) {
    QTest::qWait(30);
    QApplication::processEvents();
    const QString file = QString::fromStdString((WalkFolder() / (name + ".png")).string());
    EXPECT_TRUE(window.grab().save(file)) << name;
    const QString smallFile = QString::fromStdString((WalkFolder() / (name + "-small.png")).string());
    EXPECT_EQ(cataloguetest::LayoutReportAtTwoSizes(window, smaller, options,
                                                    [&](QWidget& w) { EXPECT_TRUE(w.grab().save(smallFile)) << name; }),
              "")
        << name;
    looked.push_back(name);
  }

  QSize Smaller(const QWidget& window) const { return window.size() * 0.6; }

  testsupport::TempDir dir;
  fs::path scene;
  cataloguetest::FakePrompter prompter;
  FixedFiles files;
  cataloguetest::FakePickList pickList;
  cataloguetest::FakeMenus menus;
  cataloguetest::FakeDates dates;
  std::unique_ptr<TVaultiaProgram> program;
  std::vector<std::string> looked;
};

TEST_F(WindowWalk, EveryWindowOnceWithRealData) {
  TMainController* controller = &program->Controller();
  program->Create(std::nullopt);
  // Each dialog in turn gets its step, from the event loop, while whatever
  // opened it waits in its own loop.
  cataloguetest::TModalDriver driver;
  auto OnNextModal = [&driver](std::function<void(QDialog&)> act) {
    driver.Expect("QDialog", [act](QWidget* w) { act(*static_cast<QDialog*>(w)); });
  };

  // The login window, and from it the new database's information.
  OnNextModal([&](QDialog& login) {
    Look(login, "login", Smaller(login));
    OnNextModal([&](QDialog& info) {
      Look(info, "database-info-create", Smaller(info));
      info.reject();
    });
    auto* window = qobject_cast<TLoginWindow*>(&login);
    ASSERT_NE(window, nullptr);
    window->CreateButton()->click();
    window->DatabaseBox()->setText("Stamps");
    window->LoginButton()->click();
  });
  TMainWindow& window = program->ShowMainWindow();
  QSignalSpy activated(&window, &TMainWindow::activated);
  ASSERT_TRUE(activated.wait(20000));
  auto* notes = window.findChild<TNotesPage*>();
  auto* imagesPage = window.findChild<TImagesPage*>();
  ASSERT_TRUE(notes && imagesPage);
  ASSERT_TRUE(controller->DatabaseOpened()) << (prompter.Shown.empty() ? "" : prompter.Shown.back());

  // The first record with grid lines, ticks and a note.
  TGridModel& purchases = controller->Grids().Grid(0);
  purchases.SetRowCount(4);
  const char* lines[3][4] = {{"1", "1998/05/02", "Stanley Gibbons", "450.00"},
                             {"2", "2003/11/19", "Auction lot 212", "1200.00"},
                             {"3", "2011/06/30", "Private sale", "95.50"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) purchases.SetCell(c, r + 1, lines[r][c]);
  TGridModel& expertise = controller->Grids().Grid(1);
  expertise.SetRowCount(2);
  const char* opinion[] = {"1", "2019/02/14", "Royal Philatelic Society", "44120", "Genuine, small thin"};
  for (int c = 0; c < 5; ++c) expertise.SetCell(c, 1, opinion[c]);
  TChecklist& ticks = controller->Checklist().List();
  for (size_t i = 0; i < ticks.Items().size() && i < 8; i += 2) ticks.SetTicked(i, true);
  window.PartsLoaded();
  window.searchListBox()->setChecked(true);
  notes->ShowRtf("{\\rtf1\\ansi {\\b Bought} at the spring fair.\\par Four margins, light cancel, "
                 "no thins.\\par}");

  const char* pages[] = {"main-fields", "main-checklist", "main-grid1", "main-grid2",
                         "main-notes",  "main-extras",    "main-pictures"};
  for (int p = 0; p < 7; ++p) {
    window.recordBook()->setCurrentIndex(p);
    Look(window, pages[p], {760, 520});
  }
  window.recordBook()->setCurrentIndex(TMainWindow::PicturesPage);

  // "Add Image", with a picture chosen.
  OnNextModal([&](QDialog& add) {
    auto* dialog = qobject_cast<TAddImageDialog*>(&add);
    ASSERT_NE(dialog, nullptr);
    dialog->SelectButton()->click();
    Look(add, "add-image", Smaller(add));
    add.reject();
  });
  imagesPage->AddButton()->click();

  OnNextModal([&](QDialog& info) {
    Look(info, "database-information", Smaller(info));
    info.reject();
  });
  controller->Run(TMainCommand::DatabaseInformation);

  // The search window over a search list of every record.
  for (const char* id : {"1", "2", "3", "4"}) controller->Records().SearchList().Add(id);
  controller->Run(TMainCommand::Search);
  ASSERT_TRUE(program->Search().HasWindow());
  TSearchForm& form = program->Search().Window().Form();
  form.refresh();
  Look(form, "search", Smaller(form));

  OnNextModal([&](QDialog& display) {
    Look(display, "search-display", Smaller(display));
    display.reject();
  });
  form.setupDisplay();

  // "Quick Report Setup" with three columns, then "Report and Print" and
  // its preview.
  OnNextModal([&](QDialog& setup) {
    auto* quick = qobject_cast<TQuickReportSetupDialog*>(&setup);
    ASSERT_NE(quick, nullptr);
    // The record name, then the first two fields left in the menu.
    for (int i = 0; i < 3; ++i) {
      menus.Answers.push_back(std::vector<size_t>{0});
      quick->addColumn();
    }
    Look(setup, "quick-report-setup", Smaller(setup));
    quick->ShowReport = [&](TQuickReportDialog& report) {
      report.show();
      QTest::qWait(30);
      const char* tabs[] = {"report-select", "report-setup", "print-preview"};
      for (int t = 0; t < report.Tabs()->count() && t < 3; ++t) {
        report.Tabs()->setCurrentIndex(t);
        // The window is as tall as its preview wants; the settings' page
        // keeps its boxes together at the top.
        cataloguetest::TWidgetCheckOptions options;
        if (t == 1) options.MaxEmptyShare = 0.5;
        Look(report, tabs[t], Smaller(report), options);
      }
      TPrintPreviewDialog preview(report.Preview()->Document(), &report);
      preview.show();
      Look(preview, "print-preview-window", Smaller(preview));
      preview.close();
      report.close();
    };
    quick->generateReport();
    setup.reject();
  });
  form.generateReport();
  form.close();

  controller->Run(TMainCommand::Calculator);
  auto* calculator = window.findChild<TCalculatorWindow*>();
  ASSERT_NE(calculator, nullptr);
  Look(*calculator, "calculator", Smaller(*calculator));
  calculator->close();

  OnNextModal([&](QDialog& calendar) {
    Look(calendar, "calendar", Smaller(calendar));
    calendar.reject();
  });
  controller->Run(TMainCommand::Calendar);

  OnNextModal([&](QDialog& about) {
    Look(about, "about", Smaller(about));
    about.reject();
  });
  controller->Run(TMainCommand::About);

  const std::vector<std::string> expected = {
      "login", "database-info-create", "main-fields", "main-checklist", "main-grid1", "main-grid2", "main-notes",
      "main-extras", "main-pictures", "add-image", "database-information", "search", "search-display",
      "quick-report-setup", "report-select", "report-setup", "print-preview", "print-preview-window", "calculator",
      "calendar", "about"};
  EXPECT_EQ(looked, expected);
  EXPECT_TRUE(driver.Done()) << driver.Pending().toStdString();
  EXPECT_EQ(driver.Unexpected, std::vector<std::string>{});
  window.close();
}

}  // namespace
