// The search window offscreen: term rows, New Search, the search list and
// the value dialogs' refusals.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/search/ui/SearchForm.h"
#include "catalogue/search/ui/SearchWindow.h"
#include "tests/catalogue/support/EnteredRecords.h"
#include "tests/catalogue/support/FakeFieldPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/catalogue/support/ui/PopupAnswer.h"
#include "tests/support/TempDir.h"

namespace {

using namespace cataloguetest;

class NoDialogs : public ISearchDialogs {
 public:
  std::optional<std::pair<TRangeEntry, bool>> SelectRange(const TRangeEntry&, bool) override {
    return std::make_pair(TRangeEntry{"Beta", "", ""}, true);
  }
  std::optional<TSkillEntry> SelectSkill(const TSkillEntry&, const std::string&, const std::array<std::string, 3>&,
                                         const std::vector<std::string>&) override {
    return std::nullopt;
  }
  std::optional<std::vector<int32_t>> SelectDisplay(const std::vector<std::pair<std::string, int32_t>>&,
                                                    const std::vector<int32_t>&) override {
    return std::nullopt;
  }
};

class SearchFormTest : public ::testing::Test {
 protected:
  SearchFormTest() {
    for (int n = 1; n <= 26; ++n) state.FieldNames[n - 1] = n == 1 ? "Country" : "User Defined";
    TRecordModelPorts ports{&prompter, &random, &view, nullptr,
                            [](uint8_t* d, size_t n) { std::fill(d, d + n, uint8_t{3}); }};
    model = std::make_unique<TRecordModel>(ports);
    const char* names[] = {"Alpha", "Beta", "Gamma"};
    EXPECT_TRUE(EnterRecords(*model, view.Values, dir.path() / "db", 3,
                             [&](int i, TRecordValues& v) { v.RecordName = names[i - 1]; }));
    columns.fill(-1);
    columns[0] = 0;
    search = std::make_unique<TSearch>(*model, columns, TSearch::Ports{&prompter, &menus, &dialogs});
    search->SetSource([this] { return TSearchSource{&state, "Name", {}}; });
    form = std::make_unique<TSearchForm>(*search, prompter);
  }

  QPushButton* Button(const char* name) { return form->findChild<QPushButton*>(name); }

  testsupport::TempDir dir;
  TTemplateState state;
  FakePrompter prompter;
  FakeRandom random = FakeRandom::Stepping(0, 3);
  FakeRecordView view = FakeRecordView::HoldingTick();
  FakeMenus menus;
  NoDialogs dialogs;
  std::array<int32_t, TSearch::kDisplayColumnCount> columns{};
  std::unique_ptr<TRecordModel> model;
  std::unique_ptr<TSearch> search;
  std::unique_ptr<TSearchForm> form;
};

TEST_F(SearchFormTest, EleventhTermIsRefusedAndNewSearchResets) {
  form->show();
  QTableWidget* terms = form->TermGrid();
  EXPECT_EQ(terms->rowCount(), 1);
  for (int i = 0; i < 12; ++i) Button("AddTerm")->click();
  EXPECT_EQ(terms->rowCount(), 10);
  EXPECT_EQ(prompter.Shown.back(), "info: You may add a maximum of 10 search terms per search.");

  // A click on the first Field cell pops the field menu; the record name is
  // the second visible entry.
  menus.Answers.push_back(std::vector<size_t>{1});
  const QRect cell = terms->visualItemRect(terms->item(0, 0));
  QTest::mouseClick(terms->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(terms->item(0, 0)->text(), "Name");
  EXPECT_EQ(terms->item(0, 1)->text(), "Includes");

  prompter.Answers.push_back(TPromptAnswer::No);
  Button("NewSearch")->click();
  EXPECT_EQ(terms->rowCount(), 10);
  prompter.Answers.push_back(TPromptAnswer::Yes);
  Button("NewSearch")->click();
  EXPECT_EQ(terms->rowCount(), 1);
  EXPECT_EQ(terms->item(0, 0)->text(), "");
}

TEST_F(SearchFormTest, SearchFillsTheListAndViewMovesTheMainRecord) {
  form->show();
  menus.Answers.push_back(std::vector<size_t>{1});
  form->processInput(0, 0);
  form->processInput(0, 2);  // the value "Beta"
  EXPECT_EQ(form->TermGrid()->item(0, 2)->text(), "Beta");
  int changes = 0;
  QObject::connect(form.get(), &TSearchForm::searchListChanged, [&] { ++changes; });
  Button("Search")->click();
  EXPECT_EQ(changes, 1);
  const TGridModel& list = form->ListGrid();
  ASSERT_EQ(list.RowCount(), 2);
  EXPECT_EQ(list.Cell(1, 0), "Name");
  EXPECT_EQ(list.Cell(1, 1), "Beta");
  EXPECT_EQ(form->SearchList()->model()->rowCount(), 2);

  // A picture of the window with a term and a listed record.
  const QString folder = qEnvironmentVariable("QUANDRA_BINARY_DIR", ".") + "/screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(form->grab().toImage().save(folder + "/search_window.png"));

  bool viewed = false;
  QObject::connect(form.get(), &TSearchForm::recordViewed, [&] { viewed = true; });
  form->SearchList()->selectRow(1);
  Button("View")->click();
  EXPECT_TRUE(viewed);
  EXPECT_EQ(model->CurrentRecordID(), list.Cell(0, 1));

  Button("Clear")->click();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(prompter.Shown.back(), "info: Search List Cleared");
  EXPECT_EQ(form->ListGrid().RowCount(), 2);
  EXPECT_EQ(form->ListGrid().Cell(0, 1), "");
}

// The value menu of a drop-down field, as the user sees it: a category is
// chosen from the first entry of its own sub-menu, and its term finds the
// values stored under its sub-categories too.
TEST_F(SearchFormTest, ACategoryIsChosenFromThePopUpAndFindsWhatLiesUnderIt) {
  state.FieldTypes[0] = "drop down";
  state.ChoiceTrees[0] = "Europe\r\n\tCoins\r\n\t\tEuro\r\n\t\tFranc\r\n\tStamps\r\nAsia\r\n";
  const char* values[] = {"Euro : Coins : Europe", "Stamps : Europe", "Coins : Europe"};
  model->FirstRecord();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) { ASSERT_TRUE(model->NextRecord()); }
    view.Values.Fields[0] = values[i];
  }
  model->SaveRecordData();

  TQtMenuChooser popups;
  TSearch qtSearch(*model, columns, TSearch::Ports{&prompter, &popups, &dialogs});
  qtSearch.SetSource([this] { return TSearchSource{&state, "Name", {}}; });
  TSearchForm window(qtSearch, prompter);
  window.show();
  {
    PopupAnswer answer({"Country"});
    window.processInput(0, 0);
    ASSERT_TRUE(answer.Done());
  }
  PopupAnswer answer({"Europe", "Coins", "Coins"});
  window.processInput(0, 2);
  ASSERT_TRUE(answer.Done());
  // Each sub-menu opens with its category; siblings come in reverse order.
  EXPECT_EQ(answer.Levels()[1], (QStringList{"Europe", "Stamps", "Coins"}));
  EXPECT_EQ(answer.Levels()[2], (QStringList{"Coins", "Franc", "Euro"}));
  EXPECT_EQ(window.TermGrid()->item(0, 2)->text(), "Coins : Europe");
  window.findChild<QPushButton*>("Search")->click();
  const TGridModel& list = window.ListGrid();
  ASSERT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.Cell(1, 1), "Alpha");
  EXPECT_EQ(list.Cell(1, 2), "Gamma");
}

// The search window's messages are its own: parented to it (not to the main
// window the program's prompter belongs to), so the main window does not
// come up over it, and the search window is active again once they close.
TEST_F(SearchFormTest, MessagesBelongToTheSearchWindow) {
  QWidget main;
  main.setWindowTitle("Main");
  main.resize(400, 300);
  main.show();
  TQtPrompter boxes;
  boxes.SetParentWindow(&main);
  TSearch qtSearch(*model, columns, TSearch::Ports{&boxes, &menus, &dialogs});
  qtSearch.SetSource([this] { return TSearchSource{&state, "Name", {}}; });
  auto* window = new TSearchForm(qtSearch, boxes, &main);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  window->findChild<QPushButton*>("Search")->click();  // every record: no message

  struct Case {
    const char* button;
    const char* message;
  } cases[] = {{"Search", "No new items were found for this search."}, {"Clear", "Search List Cleared"}};
  for (const Case& c : cases) {
    // The window manager gives the window back its activation once a box
    // closes; the offscreen platform does not.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* parent = nullptr;
    QString text;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      poll.stop();
      parent = box->parentWidget();
      text = box->text();
      box->accept();
    });
    poll.start();
    window->findChild<QPushButton*>(c.button)->click();
    EXPECT_EQ(text.toStdString(), c.message);
    EXPECT_EQ(parent, window) << c.button;
    QTest::qWait(20);
    EXPECT_NE(QApplication::activeWindow(), &main) << c.button;
  }
  delete window;
}

// The same through the search window as the program builds it, with the
// main window active as the buttons are pressed (a click that did not
// activate the search window): the messages are still the search window's.
TEST_F(SearchFormTest, MessagesBelongToTheSearchWindowWhicheverWindowIsActive) {
  QWidget main;
  main.setWindowTitle("Main");
  main.resize(400, 300);
  main.show();
  TQtPrompter boxes;
  boxes.SetParentWindow(&main);
  TCataloguePorts ports;
  ports.Prompter = &boxes;
  ports.Menus = &menus;
  TSearchWindow searchWindow(
      *model, columns, ports, [this] { return TSearchSource{&state, "Name", {}}; },
      [](std::string_view stored) { return std::string(stored); }, &main);
  TSearchForm& form = searchWindow.Form();
  form.show();
  form.findChild<QPushButton*>("Search")->click();  // every record: no message
  for (const char* button : {"Search", "Clear"}) {
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QWidget* parent = nullptr;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      poll.stop();
      parent = box->parentWidget();
      box->accept();
    });
    poll.start();
    form.findChild<QPushButton*>(button)->click();
    EXPECT_EQ(parent, &form) << button;
  }
  EXPECT_EQ(boxes.GivenParentWindow(), &main);
}

// Coming back to the window keeps its list while nothing it shows changed;
// a record edited meanwhile shows at the next return.
TEST_F(SearchFormTest, ReturningRebuildsTheListOnlyAfterAChange) {
  model->SearchList().Add("1");
  model->SearchList().Add("2");
  QWidget mainWindow;
  mainWindow.show();
  form->show();
  int rebuilt = 0;
  QObject::connect(form->SearchList()->model(), &QAbstractItemModel::modelReset, [&] { ++rebuilt; });
  auto activate = [](QWidget* w) {
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
  };
  ASSERT_TRUE(activate(form.get()));
  const int atFirst = rebuilt;
  EXPECT_LE(atFirst, 1);
  ASSERT_EQ(form->ListGrid().RowCount(), 3);
  form->SearchList()->selectRow(2);

  // The main window's search command saves its record, then the window is
  // back: nothing changed.
  ASSERT_TRUE(activate(&mainWindow));
  model->SaveRecordData();
  ASSERT_TRUE(activate(form.get()));
  EXPECT_EQ(rebuilt, atFirst);
  EXPECT_EQ(form->CurrentListID(), "2");

  // Record 2 renamed in the main window: rebuilt, the current row kept.
  ASSERT_TRUE(activate(&mainWindow));
  ASSERT_TRUE(model->GoToRecord("2"));
  view.Values.RecordName = "Bravo";
  model->SaveRecordData();
  ASSERT_TRUE(activate(form.get()));
  EXPECT_EQ(rebuilt, atFirst + 1);
  EXPECT_EQ(form->ListGrid().Cell(1, 2), "Bravo");
  EXPECT_EQ(form->CurrentListID(), "2");

  // "Clear" empties the list at once; coming back keeps it empty.
  Button("Clear")->click();
  EXPECT_EQ(rebuilt, atFirst + 2);
  EXPECT_EQ(form->ListGrid().RowCount(), 2);
  ASSERT_TRUE(activate(&mainWindow));
  ASSERT_TRUE(activate(form.get()));
  EXPECT_EQ(rebuilt, atFirst + 2);
}

TEST(SearchDialogs, RefuseEmptyBoxesAndUnknownItems) {
  FakePrompter prompter;
  TSelectRangeDialog range({}, false, prompter, nullptr, nullptr);
  range.accept(true);
  EXPECT_EQ(prompter.Shown.back(), "info: Please enter a value in the search field.");
  range.FromBox()->setText("a");
  range.accept(false);
  EXPECT_EQ(prompter.Shown.back(), "info: Please enter a value in the \"to\" search field.");
  EXPECT_FALSE(range.isVisible());
  range.ToBox()->setText("b");
  range.accept(false);
  EXPECT_EQ(range.result(), QDialog::Accepted);
  EXPECT_FALSE(range.Single());
  EXPECT_EQ(range.Entry().To, "b");

  TSelectRangeDialog dates({}, true, prompter, nullptr, nullptr);
  EXPECT_TRUE(dates.FromBox()->isReadOnly());

  TSelectSkillDialog skill({}, "Select Skills", {"Feature", "Version", "Note"}, {"Sing", "Dance"}, prompter);
  skill.ItemBox()->setCurrentText("Fly");
  skill.accept();
  EXPECT_EQ(prompter.Shown.back(), "info: Please select a valid skill.");
  skill.ItemBox()->setCurrentText("Dance");
  skill.accept();
  EXPECT_EQ(skill.result(), QDialog::Accepted);
  EXPECT_EQ(skill.Entry().Item, "Dance");
}

}  // namespace
