// The search window plugged into the real main window: the search command,
// View with the sort box, the search-list box after a search, navigation
// along the list and grid one's "Print" button.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QPointer>
#include <QTest>
#include <filesystem>

#include "catalogue/grids/ui/GridPage.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/ports/SystemPorts.h"
#include "catalogue/report/ui/QuickReportForms.h"
#include "catalogue/search/ui/SearchHookup.h"
#include "catalogue/transfer/ui/ImportCommand.h"
#include "catalogue/transfer/ui/ImportForm.h"
#include "tests/catalogue/support/FakeFieldPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/SampleDatabase.h"
#include "tests/catalogue/support/ui/ModalDriver.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace cataloguetest;

class SearchHookupTest : public ::testing::Test {
 protected:
  SearchHookupTest() {
    fs::copy_file(fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates/Stamps.tab", dir / "Stamps.tab");
    MakeSampleDatabase(dir.path(), "Stamps",
                       {{"Penny Black", {"Europe", "Penny Black", "1840"}, ""},
                        {"Inverted Jenny", {"Americas", "Jenny", "1918"}, ""},
                        {"Blue Mauritius", {"Africa", "Post Office", "1847"}, ""}});
    ports.Prompter = &prompter;
    ports.PickList = &pickList;
    ports.Random = &random;
    ports.Menus = &menus;
    ports.Clock = &clock;
    ports.Files = &files;
    catalogue = std::make_unique<TCatalogue>(dir.path(), ports);
    controller = std::make_unique<TMainController>(*catalogue);
    controller->SetAutoLogin("Stamps");
    hookup = std::make_unique<TSearchHookup>(*controller);
    controller->Create(std::nullopt);
  }

  void Start(TMainWindow& window) {
    hookup->Attach(window);
    QSignalSpy activated(&window, &TMainWindow::activated);
    window.show();
    ASSERT_TRUE(activated.wait(10000));
    ASSERT_TRUE(controller->DatabaseOpened());
  }

  testsupport::TempDir dir;
  FakePrompter prompter;
  FakePickList pickList;
  FakeMenus menus;
  FakeClock clock;
  struct : IFileChooser {
    std::optional<fs::path> OpenFile(const std::string&, const std::string&, const fs::path&) override {
      return Answer;
    }
    std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override {
      return std::nullopt;
    }
    std::optional<fs::path> Answer;
  } files;
  TSystemRandom random;
  TCataloguePorts ports;
  std::unique_ptr<TCatalogue> catalogue;
  std::unique_ptr<TMainController> controller;
  std::unique_ptr<TSearchHookup> hookup;
};

TEST_F(SearchHookupTest, SearchViewAndListNavigationThroughTheMainWindow) {
  TMainWindow window(*controller);
  Start(window);
  // Before the first search the list is a header and an empty row.
  EXPECT_EQ(hookup->RowCount(), 2);
  EXPECT_FALSE(hookup->HasWindow());

  controller->Run(TMainCommand::Search);
  ASSERT_TRUE(hookup->HasWindow());
  TSearchForm& form = hookup->Window().Form();
  EXPECT_TRUE(form.isVisible());

  // A search with no terms lists every record; the record shown is ticked.
  form.findChild<QPushButton*>("Search")->click();
  EXPECT_EQ(hookup->RowCount(), 4);
  EXPECT_TRUE(window.searchListBox()->isChecked());

  // View from a list sorted by name: the main window moves and its sort box
  // shows record ID again.
  controller->SetSortOrder(1);
  form.SearchList()->selectRow(3);
  form.findChild<QPushButton*>("View")->click();
  EXPECT_EQ(controller->Records().CurrentRecordID(), "3");
  EXPECT_EQ(window.sortOrderBox()->currentIndex(), 0);

  // Previous on the search list walks the window's list.
  controller->Run(TMainCommand::PriorOnSearchList);
  EXPECT_EQ(hookup->CurrentRow(), 2);
  EXPECT_EQ(controller->Records().CurrentRecordID(), "2");

  // "Clear" unticks the record's box, so no save puts it back.
  form.findChild<QPushButton*>("Clear")->click();
  EXPECT_FALSE(window.searchListBox()->isChecked());
  controller->Run(TMainCommand::NextRecord);
  EXPECT_TRUE(controller->Records().SearchList().Items().empty());

  // Nothing to report: the main window says so.
  controller->Run(TMainCommand::TextReport);
  EXPECT_EQ(prompter.Shown.back().rfind("info: ", 0), 0u);
}

// A record ticked in the main window is on the search list at once, and
// Tools > Generate Text Report reports a list of that one record.
TEST_F(SearchHookupTest, ARecordTickedInTheMainWindowIsReportedAtOnce) {
  TMainWindow window(*controller);
  Start(window);
  controller->Run(TMainCommand::Search);
  controller->Run(TMainCommand::NextRecord);
  ASSERT_EQ(controller->Records().CurrentRecordID(), "2");
  QTest::mouseClick(window.searchListBox(), Qt::LeftButton);
  EXPECT_EQ(controller->Records().SearchList().Items(), std::vector<std::string>{"2"});
  // The search window's list shows it without a move away and back.
  ASSERT_EQ(hookup->RowCount(), 2);
  EXPECT_EQ(hookup->RecordIDAt(1), "2");

  TModalDriver driver;
  TGridModel reported;
  driver.Expect("TQuickReportSetupDialog", [&reported](QWidget* d) {
    auto* setup = static_cast<TQuickReportSetupDialog*>(d);
    setup->Setup().Add(0);
    setup->ShowReport = [&reported](TQuickReportDialog& report) { reported = report.Report().Data(); };
    TModalDriver::Post([target = QPointer<TQuickReportSetupDialog>(setup)] {
      if (target) target->generateReport();
    });
  });
  prompter.Shown.clear();
  window.action(TMainCommand::TextReport)->trigger();
  ASSERT_TRUE(driver.Done()) << driver.Pending().toStdString();
  EXPECT_TRUE(prompter.Shown.empty());
  ASSERT_EQ(reported.RowCount(), 2);
  EXPECT_EQ(reported.Cell(0, 1), "Inverted Jenny");

  // Unticked, it leaves the list at once: nothing to report.
  QTest::mouseClick(window.searchListBox(), Qt::LeftButton);
  EXPECT_TRUE(controller->Records().SearchList().Items().empty());
  window.action(TMainCommand::TextReport)->trigger();
  EXPECT_EQ(prompter.Shown, std::vector<std::string>{"info: Please search for report items first."});
}

// "France" imported into the drop-down field Country is found by a search
// on Country whose term comes from the choice tree: "France : Europe".
TEST_F(SearchHookupTest, AnImportedChoiceIsFoundByItsCategoryTerm) {
  TMainWindow window(*controller);
  Start(window);
  controller->Hooks().Import = [&] { ImportData(*catalogue, controller->Records(), &window, "Record Name", {}); };
  files.Answer = dir / "stamps.csv";
  testsupport::WriteFileBytes(*files.Answer, "Marianne,France\r\n");
  TModalDriver driver;
  driver.Expect("TImportForm", [this](QWidget* d) {
    TModalDriver::Post([this, target = QPointer<TImportForm>(static_cast<TImportForm*>(d))] {
      if (!target) return;
      target->OpenButton()->click();
      menus.Answers = {std::vector<size_t>{27}, std::vector<size_t>{1}};  // the record name, Country
      QTableView* view = target->GridView();
      for (int col = 0; col < 2; ++col)
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, col)).center());
      target->PerformButton()->click();
      target->CloseButton()->click();
    });
  });
  controller->Run(TMainCommand::Import);
  ASSERT_TRUE(driver.Done()) << driver.Pending().toStdString();
  ASSERT_EQ(controller->Records().RecordCount(), 4);

  controller->Run(TMainCommand::Search);
  TSearchForm& form = hookup->Window().Form();
  menus.Answers = {std::vector<size_t>{0}};
  form.processInput(0, 0);
  menus.Answers = {std::vector<size_t>{1, 11}};  // Europe, France (the menu lists them last first)
  form.processInput(0, 2);
  ASSERT_EQ(form.TermGrid()->item(0, 2)->text(), "France : Europe");
  form.findChild<QPushButton*>("Search")->click();
  ASSERT_EQ(hookup->RowCount(), 2);
  EXPECT_EQ(hookup->RecordIDAt(1), "4");
}

TEST_F(SearchHookupTest, GridOneHasAPrintButton) {
  TMainWindow window(*controller);
  Start(window);
  auto* one = qobject_cast<TGridPage*>(window.grid(1)->parentWidget());
  auto* two = qobject_cast<TGridPage*>(window.grid(2)->parentWidget());
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_FALSE(one->Button("Print")->isHidden());
  EXPECT_TRUE(two->Button("Print")->isHidden());
}

}  // namespace
