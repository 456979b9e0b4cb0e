#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <deque>
#include <memory>

#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/transfer/ui/ImportForm.h"
#include "tests/catalogue/support/ui/ModalDriver.h"
#include "tests/catalogue/transfer/TransferFixture.h"

namespace {

namespace fs = std::filesystem;

class ScriptedFiles : public IFileChooser {
 public:
  std::optional<fs::path> OpenFile(const std::string&, const std::string&, const fs::path&) override { return Answer; }
  std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override { return {}; }
  std::optional<fs::path> Answer;
};

class ScriptedMenus : public IMenuChooser {
 public:
  std::optional<std::vector<size_t>> PopUp(const std::vector<TMenuItem>& items) override {
    ++Shown;
    LastEnabled.clear();
    for (const auto& item : items) LastEnabled.push_back(item.Enabled);
    if (Answers.empty()) return std::nullopt;
    size_t a = Answers.front();
    Answers.pop_front();
    return std::vector<size_t>{a};
  }
  int Shown = 0;
  std::vector<bool> LastEnabled;
  std::deque<size_t> Answers;
};

void ClickCell(QTableView* view, int row, int col) {
  const QRect rect = view->visualRect(view->model()->index(row, col));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// The import window shown over a fresh database whose fields are named
// PREFIX1 to PREFIX26.
struct TShownImportForm {
  TShownImportForm(IMenuChooser& menus, const std::string& prefix, const std::string& nameCaption) {
    Db.Create();
    std::array<std::string, TRecordTable::kFieldCount> names;
    for (int i = 0; i < TRecordTable::kFieldCount; ++i) names[i] = prefix + std::to_string(i + 1);
    Ports.Prompter = &Db.Prompter;
    Ports.Files = &Files;
    Ports.Menus = &menus;
    Import = std::make_unique<TImport>(*Db.Model, Ports, names, nameCaption);
    Window = std::make_unique<TImportForm>(*Import, Db.Prompter);
    Window->show();
  }
  transfertest::Database Db;
  ScriptedFiles Files;
  TImportPorts Ports;
  std::unique_ptr<TImport> Import;
  std::unique_ptr<TImportForm> Window;
};

TEST(ImportForm, OpenAssignImportAndClear) {
  ScriptedMenus menus;
  TShownImportForm shown(menus, "Field ", "Coin Name");
  transfertest::Database& db = shown.Db;
  ScriptedFiles& files = shown.Files;
  TImport& import = *shown.Import;
  TImportForm& window = *shown.Window;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "Import Data");
  EXPECT_FALSE(window.PerformButton()->isEnabled());

  files.Answer = transfertest::DataFile("titles.csv");
  QTest::mouseClick(window.OpenButton(), Qt::LeftButton);
  QTableView* view = window.GridView();
  ASSERT_EQ(view->model()->rowCount(), 4);
  ASSERT_EQ(view->model()->columnCount(), 3);
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), "Not Assigned");
  EXPECT_EQ(view->model()->index(2, 2).data().toString(), "Smith, John");
  EXPECT_TRUE(view->model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_TRUE(window.PerformButton()->isEnabled());
  if (const char* keep = std::getenv("VAULTIA_SCREENSHOT_DIR")) window.grab().save(QString(keep) + "/import.png");

  // A click off the assignment row pops nothing; on it the picked field is shown.
  ClickCell(view, 1, 0);
  EXPECT_EQ(menus.Shown, 0);
  menus.Answers = {27, 1};
  ClickCell(view, 0, 0);
  ClickCell(view, 0, 1);
  EXPECT_EQ(menus.Shown, 2);
  EXPECT_FALSE(menus.LastEnabled[27]) << "the record name is taken by column 0";
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), "Coin Name");
  EXPECT_EQ(view->model()->index(0, 1).data().toString(), "Field 1");

  db.Prompter.Shown.clear();
  QTest::mouseClick(window.PerformButton(), Qt::LeftButton);
  EXPECT_EQ(db.Prompter.Shown, std::vector<std::string>{"info: 3 records have been imported."});
  const auto rows = db.Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].RecordName, "Penny");
  EXPECT_EQ(rows[2].Fields[0], "1921");
  // The grid stays where it was, its assignments and place kept.
  EXPECT_EQ(view->model()->index(0, 1).data().toString(), "Field 1");
  EXPECT_EQ(view->currentIndex(), view->model()->index(0, 1));
  // Imported once: the button waits for another file, so a second press
  // cannot add the rows again.
  EXPECT_FALSE(window.PerformButton()->isEnabled());
  import.PerformImport();
  EXPECT_EQ(db.Rows().size(), 4u);

  // A file that cannot be opened is reported; the grid stays.
  files.Answer = db.Dir / "absent.csv";
  QTest::mouseClick(window.OpenButton(), Qt::LeftButton);
  EXPECT_EQ(db.Prompter.Shown.back(), "error: Cannot open file " + (db.Dir / "absent.csv").string());
  EXPECT_EQ(view->model()->rowCount(), 4);
  EXPECT_FALSE(window.PerformButton()->isEnabled());
  files.Answer = transfertest::DataFile("titles.csv");
  QTest::mouseClick(window.OpenButton(), Qt::LeftButton);
  EXPECT_TRUE(window.PerformButton()->isEnabled());

  QTest::mouseClick(window.ClearButton(), Qt::LeftButton);
  EXPECT_EQ(view->model()->rowCount(), 1);
  EXPECT_EQ(view->model()->columnCount(), 1);
  EXPECT_FALSE(window.PerformButton()->isEnabled());
  QTest::mouseClick(window.CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
}

// Each column is as wide as its widest text, the bold assignment row's
// included, whether it grows or shrinks with an assignment, and in the view's
// font of the moment: the same widths a plain view of the grid lays out.
TEST(ImportForm, ColumnWidthsFollowTheTextsAndTheFont) {
  ScriptedMenus menus;
  TShownImportForm shown(menus, "F", "The Name Of The Coin");
  transfertest::Database& db = shown.Db;
  ScriptedFiles& files = shown.Files;
  TImportForm& window = *shown.Window;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Repeated texts, a wide one late in a column, a quoted line break.
  std::string csv;
  for (int i = 0; i < 40; ++i)
    csv += "ab,Europe," + std::string(i == 33 ? "a much longer value than the rest" : "x" + std::to_string(i)) +
           (i == 20 ? ",\"two\r\nlines of text\"" : ",y") + "\r\n";
  testsupport::WriteFileBytes(db.Dir / "widths.csv", csv);
  files.Answer = db.Dir / "widths.csv";
  QTest::mouseClick(window.OpenButton(), Qt::LeftButton);
  QTableView* view = window.GridView();
  ASSERT_EQ(view->model()->columnCount(), 4);

  auto expectPlainWidths = [view](const char* when, int onlyCol = -1) {
    QTableView plain;
    plain.setFont(view->font());
    plain.setWordWrap(false);
    plain.setModel(view->model());
    plain.resizeColumnsToContents();
    for (int col = 0; col < view->model()->columnCount(); ++col) {
      if (onlyCol < 0 || col == onlyCol) {
        EXPECT_EQ(view->columnWidth(col), plain.columnWidth(col)) << when << ", column " << col;
      }
    }
  };
  expectPlainWidths("opened");
  // Column 0 grows to the record name's caption; column 1 shrinks to its values.
  menus.Answers = {27, 1};
  ClickCell(view, 0, 0);
  ClickCell(view, 0, 1);
  expectPlainWidths("assigned");
  QFont larger = view->font();
  larger.setPointSize(larger.pointSize() * 2);
  view->setFont(larger);
  menus.Answers = {2};
  ClickCell(view, 0, 3);
  // Only the assigned column is laid out again.
  expectPlainWidths("in a larger font", 3);
}

// Assigning the columns of a wide file keeps the grid where it is, and the
// field menu's arrow keys stop on a field taken by another column, so the
// same keys reach the same field in every column.
TEST(ImportForm, AssigningKeepsThePlaceAndTheKeysReachTheSameField) {
  TQtMenuChooser menus;
  TShownImportForm shown(menus, "Field ", "Coin Name");
  transfertest::Database& db = shown.Db;
  ScriptedFiles& files = shown.Files;
  TImportForm& window = *shown.Window;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::string line;
  for (int c = 0; c < 40; ++c) line += (c > 0 ? ",value " : "value ") + std::to_string(c);
  testsupport::WriteFileBytes(db.Dir / "wide.csv", line + "\r\n");
  files.Answer = db.Dir / "wide.csv";
  QTest::mouseClick(window.OpenButton(), Qt::LeftButton);
  QTableView* view = window.GridView();
  ASSERT_EQ(view->model()->columnCount(), 40);
  view->scrollTo(view->model()->index(0, 30), QAbstractItemView::PositionAtCenter);
  const int scrolled = view->horizontalScrollBar()->value();
  ASSERT_GT(scrolled, 0);

  cataloguetest::TModalDriver driver;
  auto keys = [&driver](int downs) {
    driver.Expect("QMenu", [downs](QWidget* menu) {
      for (int i = 0; i < downs; ++i) QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    });
  };
  // Down twice: "Not Assigned", "Field 1".
  keys(2);
  ClickCell(view, 0, 30);
  ASSERT_TRUE(driver.Done());
  EXPECT_EQ(view->model()->index(0, 30).data().toString(), "Field 1");
  EXPECT_EQ(view->horizontalScrollBar()->value(), scrolled);
  // Down three times passes the taken "Field 1" as it would any field.
  keys(3);
  ClickCell(view, 0, 31);
  ASSERT_TRUE(driver.Done());
  EXPECT_EQ(view->model()->index(0, 31).data().toString(), "Field 2");
  EXPECT_EQ(view->horizontalScrollBar()->value(), scrolled);
}

}  // namespace
