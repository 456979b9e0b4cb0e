// The field, grid and checklist pages offscreen, and a picture of a record's
// pages with filled grids and checklist.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "catalogue/checklist/ui/ChecklistPage.h"
#include "catalogue/fields/ui/FieldsPage.h"
#include "catalogue/grids/ui/GridPage.h"
#include "tests/catalogue/support/FakeFieldPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/ui/ModalDriver.h"

namespace {

using namespace cataloguetest;

// FieldNames is indexed from 0, so FieldNames[n - 1] is field n. Field 21, "Total Cost", and field
// 22, "Lines", are the targets of grid 0's column totals. Fields 23 to 26 are captioned "Other 3"
// to "Other 6". Attributes 12 to 14 give the checklist's captions; the second column header reads
// "Version".
TTemplateState DemoTemplate() {
  TTemplateState s;
  const char* names[] = {"Country", "Year", "Grade", "Bought", "Related", "Stock"};
  const char* types[] = {"drop down", "numeric", "text", "date", "relational", "quantity"};
  for (int i = 0; i < 6; ++i) {
    s.FieldNames[i] = names[i];
    s.FieldTypes[i] = types[i];
  }
  for (int n = 7; n <= 20; ++n) s.FieldNames[n - 1] = "User Defined";
  s.FieldNames[20] = "Total Cost";
  s.FieldNames[21] = "Lines";
  for (int n = 23; n <= 26; ++n) s.FieldNames[n - 1] = "Other " + std::to_string(n - 20);
  // The tree puts one tab per level before each entry and CRLF between lines. A path picked from
  // it is shown leaf first, joined by " : ", as the drop-down test checks.
  s.ChoiceTrees[0] = "Europe\r\n\tFrance\r\n\t\tParis\r\nAsia\r\n";
  s.Grids[0].ColCount = 4;
  s.Grids[0].Columns[0] = {"Date", "date", "", ""};
  s.Grids[0].Columns[1] = {"Grade", "menu=(Mint,Used,Fine)", "", ""};
  // Price totals into field 21 and Notes into field 22. The grid tests below trace both sums.
  s.Grids[0].Columns[2] = {"Price", "", "Total Cost", "Total"};
  s.Grids[0].Columns[3] = {"Notes", "multi-line", "Lines", "line total"};
  s.Grids[1].ColCount = 2;
  s.Grids[1].Columns[0] = {"Dealer", "", "", ""};
  s.Grids[1].Columns[1] = {"Email", "", "", ""};
  for (int i = 0; i < 100; ++i) s.Features[i] = "Feature " + std::to_string(i + 1);
  s.Attributes[12].Value = "Feature";
  s.Attributes[13].Value = "Version";
  s.Attributes[14].Value = "Note";
  return s;
}

// Field texts live in the page, as in the main window.
class PageHost : public FakeFieldHost {
 public:
  // Routes the controller's reads and writes of field text to the page's edit boxes, so a check
  // reads exactly what the page shows.
  std::string FieldText(int n) override { return Page->FieldText(n); }
  void SetFieldText(int n, const std::string& text) override { Page->SetFieldText(n, text); }
  TFieldsPage* Page = nullptr;
};

// Stands in for the row editor window. Each call fills the editor from the first queued row, skips
// values past the editor's count, and removes that row. With no rows queued it returns false.
class ScriptedRowEditor : public IRowEditorPort {
 public:
  bool RunRowEditor(TRowEditor& editor) override {
    if (Rows.empty()) return false;
    for (size_t i = 0; i < editor.Count() && i < Rows.front().size(); ++i) editor.SetValue(i, Rows.front()[i]);
    Rows.erase(Rows.begin());
    return true;
  }
  std::vector<std::vector<std::string>> Rows;
};

// Field 1 is a drop down, so its edit is read-only and a click opens its menu through the
// FakeMenus port. Field 2 is typed into directly.
TEST(FieldsPageUi, DropDownPickedThroughThePortAndReadOnlyEdits) {
  TTemplateState state = DemoTemplate();
  TFieldsPage page(state);
  PageHost host;
  host.Page = &page;
  FakeMenus menus;
  FakePrompter prompter;
  TFieldController controller(state, host, {&prompter, &menus, nullptr, nullptr, nullptr, nullptr});
  page.SetController(&controller);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_EQ(page.Label(1)->text(), "Country");
  EXPECT_TRUE(page.Edit(1)->isReadOnly());
  EXPECT_FALSE(page.Edit(2)->isReadOnly());
  // The object name does not follow the caption: field 21 is captioned "Total Cost" yet is named
  // other_1.
  EXPECT_EQ(page.Edit(21)->objectName(), "other_1");

  // One queued answer: the index picked at each level of the menu.
  menus.Answers = {std::vector<size_t>{2, 0, 0}};
  QTest::mouseClick(page.Edit(1), Qt::LeftButton);
  ASSERT_EQ(menus.Shown.size(), 1u);
  EXPECT_EQ(menus.Shown[0][0].Caption, "ADD NEW COUNTRY CATEGORY");
  EXPECT_EQ(page.Edit(1)->text(), "Paris : France : Europe");
  // A typed-in field opens nothing.
  QTest::mouseClick(page.Edit(2), Qt::LeftButton);
  // Still one menu shown, so the click on field 2 opened nothing.
  EXPECT_EQ(menus.Shown.size(), 1u);
}

// Opens the row editor for grid 0 with no existing row (-1). The date and menu cells take their
// values from the ports when clicked, and Return accepts with the typed cells.
TEST(RowEditorUi, CellsByKindAndOkTakesTypedValues) {
  TTemplateState state = DemoTemplate();
  TGridModel grid = MakeGridLayout(state.Grids[0]);
  FakeMenus menus;
  FakeDates dates;
  FakeClock clock;
  TRowEditor editor(grid, state.Grids[0], -1, {&menus, &dates, &clock, nullptr});
  TRowEditorDialog dialog(editor);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTableWidget* cells = dialog.EditGrid();
  // One row per template column; column 0 of the table holds the captions and column 1 the values.
  ASSERT_EQ(cells->rowCount(), 4);
  EXPECT_EQ(cells->item(2, 0)->text(), "Price");

  dates.Answer = TCalendarDate{2024, 5, 6};
  menus.Answers = {std::vector<size_t>{0}, std::vector<size_t>{1}};
  dialog.ClickValue(0);
  dialog.ClickValue(1);
  // The FakeDates answer comes back as year/month/day with a two-digit month and day.
  EXPECT_EQ(cells->item(0, 1)->text(), "2024/05/06");
  EXPECT_EQ(cells->item(1, 1)->text(), "Used");
  EXPECT_TRUE(cells->isEnabled());
  cells->item(2, 1)->setText("12.50");
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Values come in column order, and the Notes cell left untouched stays empty.
  EXPECT_EQ(editor.Values(), (std::vector<std::string>{"2024/05/06", "Used", "12.50", ""}));
}

// The quantity editor as the catalogue has always stored its results: the
// whole number right-aligned in two places (" 3"), a removal below zero
// written as it comes out, and the caption "Edit " without the field's name.
TEST(FieldsPageUi, QuantityEditorAddsAndRemovesThroughItsWindow) {
  // Field 6 is the quantity field. Its edit is read-only, and a click opens the quantity window,
  // which the modal driver fills in while the window runs.
  TTemplateState state = DemoTemplate();
  TFieldsPage page(state);
  PageHost host;
  host.Page = &page;
  FakePrompter prompter;
  TQtFieldEditors editors(&page);
  TFieldController controller(state, host, {&prompter, nullptr, nullptr, nullptr, nullptr, &editors});
  page.SetController(&controller);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  ASSERT_TRUE(page.Edit(6)->isReadOnly());

  TModalDriver driver;
  std::vector<std::string> captions;
  // Queues one expected TQuantityDialog, records its title, types the amount, sets Remove, and
  // posts the OK click so it runs inside the dialog's own event loop. QPointer skips the click if
  // the button is already gone. The field text is read back after the window closes.
  auto enter = [&](const char* amount, bool remove) {
    driver.Expect("TQuantityDialog", [&captions, amount, remove](QWidget* d) {
      auto* dialog = static_cast<TQuantityDialog*>(d);
      captions.push_back(dialog->windowTitle().toStdString());
      dialog->Amount()->setText(amount);
      dialog->RemoveChoice()->setChecked(remove);
      QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      TModalDriver::Post([ok = QPointer<QPushButton>(ok)] {
        if (ok) ok->click();
      });
    });
    QTest::mouseClick(page.Edit(6), Qt::LeftButton);
    EXPECT_TRUE(driver.Done()) << amount;
    return page.FieldText(6);
  };
  // Worked through: empty plus 3 gives " 3"; removing 5 gives 3 - 5 = "-2"; adding 12 gives "10";
  // "x" leaves 10.
  EXPECT_EQ(enter("3", false), " 3");
  EXPECT_EQ(enter("5", true), "-2");
  EXPECT_EQ(enter("12", false), "10");
  EXPECT_EQ(enter("x", false), "10") << "an amount that is no whole number changes nothing";
  EXPECT_EQ(captions, std::vector<std::string>(4, "Edit "));
  EXPECT_TRUE(prompter.Shown.empty());
}

// A price typed with a decimal comma would total as 1250: the row editor
// refuses it naming the cell and comes back with what was typed; Cancel then
// adds nothing, and the corrected price is what the total takes.
TEST(GridPageUi, APriceWithADecimalCommaIsRefusedNotMisread) {
  // Grid 0's Price column totals into field 21, so a misread price would show up there.
  TTemplateState state = DemoTemplate();
  TRecordGrids grids(state);
  // Both pages are handed to the tab widget below, which then owns them, so neither is deleted
  // here.
  auto* fieldsPage = new TFieldsPage(state);
  PageHost host;
  host.Page = fieldsPage;
  FakePrompter prompter;
  QTabWidget window;
  TQtGridEditors editors(&window);
  TGridCommandPorts ports;
  ports.Prompter = &prompter;
  ports.RowEditor = &editors;
  // Grid 0 with an empty save callback.
  TGridCommands commands(grids, 0, state, host, ports, {});
  auto* page = new TGridPage(commands, grids.Grid(0), prompter);
  window.addTab(fieldsPage, "Fields");
  window.addTab(page, "Grid One");
  window.setCurrentIndex(1);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  TModalDriver driver;
  std::vector<std::string> shownPrices;
  // Answers the row editor: the price cell as it opened, then typed and OK
  // (or Cancel without a price).
  auto answer = [&](std::optional<QString> price) {
    // Each call queues one expected window, so two calls answer the first editor and the one
    // reopened after the refusal, in that order.
    driver.Expect("TRowEditorDialog", [&shownPrices, price](QWidget* d) {
      auto* editor = static_cast<TRowEditorDialog*>(d);
      QTableWidget* cells = editor->EditGrid();
      shownPrices.push_back(cells->item(2, 1)->text().toStdString());
      if (price) cells->item(2, 1)->setText(*price);
      QPushButton* button =
          editor->findChild<QDialogButtonBox*>()->button(price ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
      TModalDriver::Post([target = QPointer<QPushButton>(button)] {
        if (target) target->click();
      });
    });
  };
  // The refusal names the column caption and the typed value, after the prompter's "error: "
  // prefix.
  const std::string refused = "error: Price: \"12,50\" is not a number.  Write decimals with a point and group "
                              "thousands with commas, as in 1,234.50.";
  // The first attempt is refused; the editor then reopens holding "12,50" and is cancelled.
  answer(QString("12,50"));
  answer(std::nullopt);
  QTest::mouseClick(page->Button("Add"), Qt::LeftButton);
  ASSERT_TRUE(driver.Done()) << driver.Pending().toStdString();
  EXPECT_EQ(prompter.Shown, std::vector<std::string>{refused});
  // The first opening shows an empty price; the reopened one keeps what was typed.
  EXPECT_EQ(shownPrices, (std::vector<std::string>{"", "12,50"}));
  // Still two rows and no total: the cancel added nothing.
  EXPECT_EQ(grids.Grid(0).RowCount(), 2);
  EXPECT_EQ(fieldsPage->FieldText(21), "");

  prompter.Shown.clear();
  shownPrices.clear();
  // "1.234,50" is refused like "12,50". "1,234.50" is then accepted: the cell keeps it as typed,
  // and the total gets 1234.50 with the grouping comma dropped.
  answer(QString("1.234,50"));
  answer(QString("1,234.50"));
  QTest::mouseClick(page->Button("Add"), Qt::LeftButton);
  ASSERT_TRUE(driver.Done()) << driver.Pending().toStdString();
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_NE(prompter.Shown[0].find("Price: \"1.234,50\""), std::string::npos);
  EXPECT_EQ(shownPrices, (std::vector<std::string>{"", "1.234,50"}));
  // Column 3 is Price, counting Line ID as column 0, and row 1 is the added line.
  EXPECT_EQ(grids.Grid(0).Cell(3, 1), "1,234.50");
  EXPECT_EQ(fieldsPage->FieldText(21), "1234.50");
}

// The page lists all 100 features, takes its second header from Attributes[13], starts the first
// column at 150 pixels, and edits only a selected item.
TEST(ChecklistPageUi, TicksEditAndNoSelection) {
  TTemplateState state = DemoTemplate();
  FakePrompter prompter;
  TChecklistPart part(state, &prompter);
  struct Editor : IFeatureEditor {
    TFeatureEntry EditFeature(const TFeatureEntry&, const std::array<std::string, 3>&) override {
      ++Calls;
      return {"Renamed", true, "2", "ok"};
    }
    int Calls = 0;
  } editor;
  TChecklistPage page(part, editor);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QTreeWidget* list = page.List();
  ASSERT_EQ(list->topLevelItemCount(), 100);
  EXPECT_EQ(list->headerItem()->text(1), "Version");
  EXPECT_EQ(list->columnWidth(0), 150);

  // With nothing selected, Edit does not call the editor.
  QTest::mouseClick(page.EditButton(), Qt::LeftButton);
  EXPECT_EQ(editor.Calls, 0);
  // A tick set in the tree is written to the part at once.
  list->topLevelItem(3)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(part.List().Items()[3].Ticked);
  // Editing the selected item 6 takes the editor's reply: the item is renamed and ticked, and the
  // new name is written into the template's features.
  list->topLevelItem(6)->setSelected(true);
  QTest::mouseClick(page.EditButton(), Qt::LeftButton);
  EXPECT_EQ(editor.Calls, 1);
  EXPECT_EQ(list->topLevelItem(6)->text(0), "Renamed");
  EXPECT_EQ(list->topLevelItem(6)->checkState(0), Qt::Checked);
  EXPECT_EQ(state.Features[6], "Renamed");
}

// Long feature names widen the first column to fit, up to a limit past which
// the list scrolls sideways; a reload never narrows it again.
TEST(ChecklistPageUi, FeatureColumnFitsTheLongestName) {
  TTemplateState state = DemoTemplate();
  // A name wider than the 150-pixel starting width.
  state.Features[4] = "Certificate of Authenticity";
  FakePrompter prompter;
  TChecklistPart part(state, &prompter);
  struct : IFeatureEditor {
    TFeatureEntry EditFeature(const TFeatureEntry& e, const std::array<std::string, 3>&) override { return e; }
  } editor;
  TChecklistPage page(part, editor);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QTreeWidget* list = page.List();
  const int text = list->fontMetrics().horizontalAdvance("Certificate of Authenticity");
  const int fitted = list->columnWidth(0);
  EXPECT_GT(fitted, 150);
  EXPECT_GE(fitted, text);
  // The fitted width is at least the text's width and less than 120 pixels more.
  EXPECT_LT(fitted, text + 120);

  // A 300-character name shows the cap: the column grows, but to less than half the text's width.
  state.Features[4] = std::string(300, 'W');
  part.List().Fresh(state);
  page.Reload();
  const int capped = list->columnWidth(0);
  EXPECT_GT(capped, fitted);
  EXPECT_LT(capped, list->fontMetrics().horizontalAdvance(QString(300, 'W')) / 2);

  // A short name after a reload keeps the capped width.
  state.Features[4] = "Thin";
  part.List().Fresh(state);
  page.Reload();
  EXPECT_EQ(list->columnWidth(0), capped);
}

TEST(FeatureDialogUi, CaptionsAndTitleRename) {
  FakePrompter prompter;
  // The second list gives the captions; the tick box reads "Select " plus the first one.
  TFeatureDialog dialog({"Paint", true, "1", "x"}, {"Skill", "Version", "Note"}, prompter);
  EXPECT_EQ(dialog.windowTitle(), "Edit Feature");
  EXPECT_EQ(dialog.Tick()->text(), "Select Skill");
  // renameTitle asks through the prompter's input box. When the input is cancelled, the entry
  // stays as it was.
  dialog.renameTitle();  // the fake input box cancels
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"input: Feature Name:"}));
  EXPECT_EQ(dialog.Entry(), (TFeatureEntry{"Paint", true, "1", "x"}));
}

// Fills both grids and the checklist through their pages, then checks the totals, a move, find and
// the save count, and saves a picture of each tab.
TEST(GridPageUi, ButtonsFindAndScreenshot) {
  TTemplateState state = DemoTemplate();
  TRecordGrids grids(state);
  // The pages belong to the notebook.
  auto* fieldsPage = new TFieldsPage(state);
  TFieldsPage& fields = *fieldsPage;
  PageHost host;
  host.Page = fieldsPage;
  FakePrompter prompter;
  ScriptedRowEditor rows;
  TGridCommandPorts ports;
  ports.Prompter = &prompter;
  ports.RowEditor = &rows;
  int saves = 0;
  // Each command set calls its callback after a change: three adds and one move in grid 0 give 4.
  // The final check comes before grid 2's adds.
  TGridCommands one(grids, 0, state, host, ports, [&] { ++saves; });
  TGridCommands two(grids, 1, state, host, ports, [&] { ++saves; });

  QTabWidget window;
  auto* gridOne = new TGridPage(one, grids.Grid(0), prompter);
  auto* gridTwo = new TGridPage(two, grids.Grid(1), prompter);
  TChecklistPart part(state, &prompter);
  struct NoEditor : IFeatureEditor {
    TFeatureEntry EditFeature(const TFeatureEntry& e, const std::array<std::string, 3>&) override { return e; }
  } noEditor;
  part.List().SetTicked(0, true);
  part.List().SetItem(1, {"Feature 2", {"1.2", "boxed"}, true});
  auto* checklist = new TChecklistPage(part, noEditor);
  window.addTab(fieldsPage, "Fields");
  window.addTab(gridOne, "Grid One");
  window.addTab(gridTwo, "Grid Two");
  window.addTab(checklist, "CheckList");
  window.resize(900, 420);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Worked totals: the prices 10 + 2.50 + 7 give 19.50 in field 21. Counting tab-ended pieces of
  // Notes, 2 + 0 + 1 gives 3 in field 22.
  rows.Rows = {{"2024/01/02", "Mint", "10", "first\tline\t"}, {"2024/02/03", "Used", "2.50", ""},
               {"2024/03/04", "Fine", "7", "oak box\t"}};
  window.setCurrentIndex(1);
  // A fresh grid has 2 rows, so three adds give 5. The lines sit in rows 1 to 3, and the last one
  // added, row 3, is current.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(gridOne->Button("Add"), Qt::LeftButton);
  EXPECT_EQ(grids.Grid(0).RowCount(), 5);
  EXPECT_EQ(fields.FieldText(21), "19.50");
  EXPECT_EQ(fields.FieldText(22), "3");
  EXPECT_EQ(gridOne->CurrentRow(), 3);
  QTest::mouseClick(gridOne->Button("Move Up"), Qt::LeftButton);
  EXPECT_EQ(gridOne->CurrentRow(), 2);
  // Column 2 is Grade: the "Fine" line has moved up from row 3 to row 2.
  EXPECT_EQ(grids.Grid(0).Cell(2, 2), "Fine");
  EXPECT_EQ(saves, 4);

  // Find from the first cell, then nothing more: the box says so and the dialog closes.
  gridOne->View()->setCurrentIndex(gridOne->View()->model()->index(0, 0));
  // Find starts from cell (0, 0) and matches "OAK" against "oak box", so letter case is ignored.
  // It lands on Notes, column 4, of row 2. A second search finds nothing more and says so through
  // the prompter.
  TGridFindDialog find(grids.Grid(0), {0, 0}, prompter);
  QObject::connect(&find, &TGridFindDialog::Found, gridOne, [&](int col, int row) {
    gridOne->View()->setCurrentIndex(gridOne->View()->model()->index(row, col));
  });
  find.FindText()->setText("OAK");
  find.findNext();
  EXPECT_EQ(gridOne->View()->currentIndex().row(), 2);
  EXPECT_EQ(gridOne->View()->currentIndex().column(), 4);
  find.findNext();
  EXPECT_EQ(prompter.Shown.back(), "info: OAK not found.");

  // Two dealer rows for grid 2. The field texts are set directly so the fields picture shows
  // values.
  rows.Rows = {{"Coin Shop", "shop@example.org"}, {"A. Dealer", "dealer@example.org"}};
  QTest::mouseClick(gridTwo->Button("Add"), Qt::LeftButton);
  QTest::mouseClick(gridTwo->Button("Add"), Qt::LeftButton);
  fields.SetFieldText(1, "Paris : France : Europe");
  fields.SetFieldText(2, "1921");
  fields.SetFieldText(4, "2024/01/02");

  // Pictures of each page; each must show more than a blank.
  const QString folder = qEnvironmentVariable("QUANDRA_BINARY_DIR", ".") + "/screenshots";
  QDir().mkpath(folder);
  const char* names[] = {"fields", "grid_one", "grid_two", "checklist"};
  for (int i = 0; i < 4; ++i) {
    window.setCurrentIndex(i);
    QApplication::processEvents();
    QImage image = window.grab().toImage();
    // Samples every fifth pixel in both directions. More than 8 distinct colours means the page
    // drew more than a plain background.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 5)
      for (int x = 0; x < image.width(); x += 5) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << names[i];
    EXPECT_TRUE(image.save(folder + "/record_" + names[i] + ".png")) << names[i];
  }
}

}  // namespace
