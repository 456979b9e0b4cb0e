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
#include <filesystem>

#include "catalogue/grids/ui/GridPage.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/ports/SystemPorts.h"
#include "catalogue/search/ui/SearchHookup.h"
#include "tests/catalogue/support/FakeFieldPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/SampleDatabase.h"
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
