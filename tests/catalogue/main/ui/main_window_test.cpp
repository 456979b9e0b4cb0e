/*
 * Drives the main window through its widgets and actions on a fixture that logs in automatically
 * to a three-record Stamps database in a temporary program folder. Each test builds a TMainWindow
 * on the controller and calls Start, which shows it and waits for activated. It then clicks, types
 * or triggers actions, answering modal windows and pop-ups from timers. Results are checked both
 * on the widgets and in what reaches the record table or template file on disk. The printer and
 * menu ports pass through to a Target a test may set. Some tests save screenshots under the build
 * directory, and two use pdftoppm or xvfb-run, skipping when the tool is missing.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/login/Login.h"
#include "catalogue/login/ui/LoginWindow.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/notes/ui/NotesPage.h"
#include "catalogue/ports/SystemPorts.h"
#include "catalogue/ports/ui/PdfPrinter.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/records/RecordTable.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/RunCommand.h"
#include "tests/catalogue/support/SampleDatabase.h"
#include "tests/catalogue/support/ui/PopupAnswer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using cataloguetest::SampleRecord;

// create_directories does nothing when the folder already exists, so calling this for every
// screenshot is harmless.
fs::path Shots() {
  const fs::path shots = fs::path(QUANDRA_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  return shots;
}

// A program folder with the shipped Stamps template and a database "Stamps"
// of three records, the main window logged in to it.
class MainWindowTest : public ::testing::Test {
 protected:
  // The ports are filled before TCatalogue is built on them. SetAutoLogin comes before Create, so
  // showing the window opens Stamps without the login window.
  MainWindowTest() {
    fs::copy_file(fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates/Stamps.tab", dir / "Stamps.tab");
    cataloguetest::MakeSampleDatabase(dir.path(), "Stamps",
                                      {{"Penny Black", {"Europe", "Penny Black", "1840"}, "Stanley"},
                                       {"Inverted Jenny", {"Americas", "Jenny", "1918"}, "Siegel"},
                                       {"Blue Mauritius", {"Africa", "Post Office", "1847"}, ""}});
    ports.Prompter = &prompter;
    ports.PickList = &pickList;
    ports.Random = &random;
    ports.Printer = &printer;
    ports.Menus = &menus;
    catalogue = std::make_unique<TCatalogue>(dir.path(), ports);
    controller = std::make_unique<TMainController>(*catalogue);
    controller->SetAutoLogin("Stamps");
    controller->Create(std::nullopt);
  }

  // The spy is made before show() so an activated signal sent while showing is not missed. A
  // failed ASSERT in this helper returns only from Start, not from the test.
  void Start(TMainWindow& window) {
    QSignalSpy activated(&window, &TMainWindow::activated);
    window.show();
    ASSERT_TRUE(activated.wait(10000));
    ASSERT_TRUE(controller->DatabaseOpened());
  }

  testsupport::TempDir dir;
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakePickList pickList;
  TSystemRandom random;
  // No printer until a test gives it one.
  struct : IPrinter {
    // With no Target, printing reports failure. A test points Target at a real or capturing
    // printer and resets it afterwards.
    bool PrintImage(const TPrintImage& image) override { return Target && Target->PrintImage(image); }
    IPrinter* Target = nullptr;
  } printer;
  // No pop-up menus until a test gives real ones.
  struct : IMenuChooser {
    std::optional<std::vector<size_t>> PopUp(const std::vector<TMenuItem>& items) override {
      // With no Target, no item is chosen.
      return Target ? Target->PopUp(items) : std::nullopt;
    }
    IMenuChooser* Target = nullptr;
  } menus;
  TCataloguePorts ports;
  // The catalogue and controller are held by pointer so a test can reset the controller, closing
  // its record table before reading data.dat itself.
  std::unique_ptr<TCatalogue> catalogue;
  std::unique_ptr<TMainController> controller;
};

TEST_F(MainWindowTest, ShowsTheTemplateAndTheFirstRecord) {
  TMainWindow window(*controller);
  EXPECT_EQ(window.windowTitle(), "Tessellar");
  Start(window);
  // The streamed message is evaluated only when the expectation fails, that is when Shown is not
  // empty, so indexing its first entry stays in range.
  EXPECT_TRUE(prompter.Shown.empty()) << prompter.Shown[0];

  EXPECT_EQ(window.windowTitle(), "Tessellar for Stamps");
  EXPECT_EQ(window.aboutAction()->text(), "Tessellar for Stamps");
  const QStringList pages = {"Stamp", "Checklist", "Purchases", "Expertise", "Notes", "Dealer", "Pictures"};
  ASSERT_EQ(window.recordBook()->count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(window.recordBook()->tabText(i), pages[i]);
  EXPECT_EQ(window.recordBook()->currentIndex(), 0);
  EXPECT_EQ(window.fieldLabel(1)->text(), "Country");
  EXPECT_EQ(window.fieldLabel(26)->text(), "Variety");
  QAbstractItemModel* grid = window.grid(1)->model();
  // The grid's model carries the column headings as row 0, so "Line ID" and "Price" are read as
  // data.
  ASSERT_EQ(grid->columnCount(), 6);
  EXPECT_EQ(grid->index(0, 0).data().toString(), "Line ID");
  EXPECT_EQ(grid->index(0, 3).data().toString(), "Price");
  EXPECT_EQ(window.checkList()->headerItem()->text(1), "Position");
  EXPECT_EQ(window.extraLabel(0)->text().isEmpty(), false);

  // The record and its box.
  EXPECT_EQ(window.recordNameEdit()->text(), "Penny Black");
  EXPECT_EQ(window.recordIDEdit()->text(), "1");
  EXPECT_TRUE(window.recordIDEdit()->isReadOnly());
  EXPECT_EQ(window.fieldEdit(2)->text(), "Penny Black");
  EXPECT_FALSE(window.searchListBox()->isChecked());
  QComboBox* sort = window.sortOrderBox();
  // 22 choices: record ID, record name, then the template's fields.
  ASSERT_EQ(sort->count(), 22);
  EXPECT_EQ(sort->itemText(0), "Record ID");
  EXPECT_EQ(sort->itemText(1), "Record Name");
  EXPECT_EQ(sort->itemText(2), "Country");

  // Commands: hints on the toolbar, shortcuts, windows not yet there disabled.
  EXPECT_EQ(window.action(TMainCommand::NextRecord)->toolTip(), "Next Record in Database");
  EXPECT_EQ(window.action(TMainCommand::CutRecord)->shortcut(), QKeySequence("Ctrl+C"));
  EXPECT_TRUE(window.action(TMainCommand::AddRecord)->isEnabled());
  // Insert Record stays disabled until a record has been copied, and Copy Record enables it.
  EXPECT_FALSE(window.action(TMainCommand::InsertRecord)->isEnabled());
  EXPECT_FALSE(window.action(TMainCommand::Search)->isEnabled());
  window.action(TMainCommand::CopyRecord)->trigger();
  EXPECT_TRUE(window.action(TMainCommand::InsertRecord)->isEnabled());

  // Every page lays out inside the window (seen in the saved pictures).
  for (int i = 0; i < 7; ++i) {
    window.recordBook()->setCurrentIndex(i);
    QTest::qWait(20);
    // The page pictures are saved for a person to inspect. No assertion checks them.
    window.grab().save(QString::fromStdString((Shots() / ("main-window-page-" + std::to_string(i) + ".png")).string()));
  }

  // The template is changed in memory only. Closing the window must write it to Stamps.tab, where
  // ReadTemplateFile reads it back.
  catalogue->Template().FieldNames[0] = "Land";
  window.close();
  EXPECT_EQ(ReadTemplateFile(dir / "Stamps.tab").FieldNames[0], "Land");
}

// A drop-down field's pop-up offers every level of its choice tree: a
// category is chosen from the first entry of its own sub-menu and written as
// its path. Texts with "&" show as stored, with no access key, in the
// pop-up, on the field's label and on the page's tab.
TEST_F(MainWindowTest, DropDownCategoriesAreChosenAndAmpersandsShowAsStored) {
  TTemplateState t = ReadTemplateFile(dir / "Stamps.tab");
  // Each line of a choice tree is one category, and its leading tabs give its depth: Europe, then
  // France under it, then Paris under France.
  t.ChoiceTrees[0] = "Europe\r\n\tFrance\r\n\t\tParis\r\nGold & Silver\r\n";
  t.FieldNames[1] = "Face & Value";
  for (auto& a : t.Attributes)
    if (a.Key == "tab one name") a.Value = "Stamps & Covers";
  WriteTemplateFile(dir / "Stamps.tab", t);
  TQtMenuChooser qtMenus;
  // A real Qt menu chooser makes the pop-up a QMenu that PopupAnswer can walk level by level.
  menus.Target = &qtMenus;
  TMainWindow window(*controller);
  Start(window);

  QPushButton* label = window.fieldLabel(2);
  // Qt shows a literal "&" as "&&", so undoing the doubling yields the stored text. An empty
  // shortcut means no access key was made from it.
  EXPECT_EQ(label->text().replace("&&", "&"), "Face & Value");
  EXPECT_TRUE(label->shortcut().isEmpty());
  EXPECT_TRUE(QKeySequence::mnemonic(window.recordBook()->tabText(0)).isEmpty());
  EXPECT_EQ(window.recordBook()->tabText(0).replace("&&", "&"), "Stamps & Covers");

  struct Case {
    QStringList path;
    const char* value;
  } cases[] = {{{"Europe", "Europe"}, "Europe"},
               {{"Europe", "France", "France"}, "France : Europe"},
               {{"Europe", "France", "Paris"}, "Paris : France : Europe"},
               {{"Gold & Silver"}, "Gold & Silver"}};
  for (const Case& c : cases) {
    // Clearing the field makes each case's text come from its own choice alone.
    window.fieldEdit(1)->clear();
    cataloguetest::PopupAnswer answer(c.path);
    QTest::mouseClick(window.fieldEdit(1), Qt::LeftButton);
    ASSERT_TRUE(answer.Done()) << c.value;
    EXPECT_EQ(window.fieldEdit(1)->text().toStdString(), c.value);
    EXPECT_FALSE(answer.AnyAccessKey()) << c.value;
    // The first level holds two commands, then the top-level categories. Europe's sub-menu starts
    // with Europe itself, then France.
    EXPECT_EQ(answer.Levels()[0], (QStringList{"ADD NEW COUNTRY CATEGORY", "CLEAR FIELD", "Europe", "Gold & Silver"}));
    if (c.path.size() > 1) { EXPECT_EQ(answer.Levels()[1], (QStringList{"Europe", "France"})); }
  }
  window.close();
}

// Acts on the next modal window of class T once it shows.
template <typename T>
void WhenModal(std::function<void(T&)> act, int triesLeft = 500) {
  // The check retries every 10 ms, up to 500 times, about five seconds, and then gives up without
  // acting. act runs from the timer, so it can work while a modal window's event loop is running.
  QTimer::singleShot(10, [act, triesLeft] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) return act(*w);
    if (triesLeft > 0) WhenModal<T>(act, triesLeft - 1);
  });
}

// "Create Database" in the login window: the new database's type is the one
// its information dialog showed, the template's application name, kept in
// its state file from the start.
TEST_F(MainWindowTest, ANewDatabaseTakesItsTypeFromTheDialog) {
  TMainWindow window(*controller);
  Start(window);
  TRecordModel& records = controller->Records();
  TLogin login(dir.path(), prompter, records);
  QString typeShown;
  // The Create button opens the information dialog modally, so the dialog's answer must be queued
  // before the click.
  WhenModal<TLoginWindow>([&](TLoginWindow& logins) {
    WhenModal<TDatabaseInfoDialog>([&](TDatabaseInfoDialog& info) {
      for (QLineEdit* box : info.findChildren<QLineEdit*>())
        if (box->isReadOnly() && box->text() == "Stamps") typeShown = box->text();
      info.NameBox()->setText("Covers");
      info.OkButton()->click();
    });
    logins.CreateButton()->click();
  });
  // RunLogin shows the login window, which blocks until the queued answers have created and opened
  // "Covers".
  ASSERT_TRUE(window.RunLogin(login, ""));
  EXPECT_EQ(typeShown, "Stamps");
  EXPECT_EQ(records.Database().Type, "Stamps");
  // With the type cleared in memory, LoadNextRecID must read it back from the state file, which
  // shows it was stored there at creation.
  records.Database().Type.clear();
  records.LoadNextRecID();
  EXPECT_EQ(records.Database().Type, "Stamps");
  window.close();
}

TEST_F(MainWindowTest, TypedValuesReachTheRowWhenTheRecordIsLeft) {
 {
  TMainWindow window(*controller);
  Start(window);
  // Field 2 is typed in; the record name too.
  QLineEdit* issue = window.fieldEdit(2);
  ASSERT_FALSE(issue->isReadOnly());
  issue->clear();
  QTest::keyClicks(issue, "One Penny");
  window.recordNameEdit()->setText("The Penny Black");
  // Checking the box puts record 1 on the search list. On record 2 the box shows record 2's state,
  // which is unchecked.
  window.searchListBox()->setChecked(true);
  window.action(TMainCommand::NextRecord)->trigger();
  EXPECT_EQ(window.recordIDEdit()->text(), "2");
  EXPECT_EQ(window.recordNameEdit()->text(), "Inverted Jenny");
  EXPECT_FALSE(window.searchListBox()->isChecked());
  EXPECT_TRUE(controller->Records().OnSearchList("1"));

  // The sort order box moves through the record model: by name, Blue
  // Mauritius comes first.
  window.sortOrderBox()->setCurrentIndex(1);
  EXPECT_EQ(window.recordIDEdit()->text(), "2");
  window.action(TMainCommand::PriorRecord)->trigger();
  EXPECT_EQ(window.recordNameEdit()->text(), "Blue Mauritius");
  window.action(TMainCommand::PriorRecord)->trigger();
  EXPECT_EQ(prompter.Shown.back(), "info: You are already viewing the first record.");

  window.close();
 }
  // One record table is open at a time.
  controller.reset();
  TRecordTable saved;
  saved.Load(dir / "Stamps" / "data.dat");
  TQuandraTable& data = saved.Data();
  data.First();
  // Record 1 holds the name and field 2 typed before it was left.
  EXPECT_EQ(data.FieldByName("recordname").AsString(), "The Penny Black");
  EXPECT_EQ(data.FieldByName("field_2").AsString(), "One Penny");
}

// Ctrl+A is Add Record wherever the focus is in the main window, though a
// text box would take it to select its text; a text box of another window
// keeps it.
TEST_F(MainWindowTest, CtrlAAddsARecordWhileATextBoxHasTheFocus) {
  TMainWindow window(*controller);
  Start(window);
  // The window must be active, or the key events would not reach the focused box.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QLineEdit* issue = window.fieldEdit(2);
  issue->setFocus();
  // Ctrl+A in a field adds record 4, which becomes the one shown. The second Ctrl+A, from the name
  // box, adds record 5.
  QTest::keyClick(issue, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(controller->Records().RecordCount(), 4);
  EXPECT_EQ(window.recordIDEdit()->text(), "4");
  window.recordNameEdit()->setFocus();
  QTest::keyClick(window.recordNameEdit(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(controller->Records().RecordCount(), 5);

  // A QDialog is a window of its own even with the main window as parent. Its box keeps Ctrl+A for
  // selecting text, so no record is added.
  QDialog other(&window);
  auto* box = new QLineEdit("some text", &other);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(box->selectedText(), "some text");
  EXPECT_EQ(controller->Records().RecordCount(), 5);
  window.close();
}

// The boxes bound to a string column take no more than it stores, counted in
// bytes of UTF-8: typing stops at the column's end and a paste is cut on a
// character, so what the record keeps is exactly what the box showed.
TEST_F(MainWindowTest, BoxesTakeNoMoreThanTheirColumnStores) {
  // "é" takes two bytes in UTF-8. The name column holds 80 bytes, which is 40 "é", and field 2
  // holds 80 single-byte "a", so 85 typed become 80.
  const QString e = QString::fromUtf8("\xC3\xA9");
  {
    TMainWindow window(*controller);
    Start(window);
    QLineEdit* issue = window.fieldEdit(2);
    issue->clear();
    QTest::keyClicks(issue, QString(85, 'a'));
    EXPECT_EQ(issue->text(), QString(80, 'a'));

    QLineEdit* name = window.recordNameEdit();
    name->clear();
    QApplication::clipboard()->setText(e.repeated(80));
    name->paste();
    EXPECT_EQ(name->text(), e.repeated(40));
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, e);
    QApplication::sendEvent(name, &typed);
    // A 41st "é" would need 82 bytes. After a backspace frees two bytes, the same key fits again.
    EXPECT_EQ(name->text(), e.repeated(40)) << "the 41st is refused";
    name->backspace();
    QApplication::sendEvent(name, &typed);
    EXPECT_EQ(name->text(), e.repeated(40)) << "one in its place is taken";
    // A paste in the middle is cut, not what follows it.
    name->setText(e.repeated(30));
    name->setCursorPosition(10);
    QApplication::clipboard()->setText("xyzxyzxyzxyzxyzxyzxyzxyz");
    name->paste();
    // 30 "é" take 60 bytes, leaving 20 free, so the 24 pasted letters are cut to 20. The 20 "é"
    // after the cursor stay.
    EXPECT_EQ(name->text(), e.repeated(10) + "xyzxyzxyzxyzxyzxyzxy" + e.repeated(20));

    for (const char* box : {"Extra1", "ExternalFile"}) {
      // The boxes are found by object name, and each takes 80 single-byte characters.
      auto* edit = window.findChild<QLineEdit*>(box);
      ASSERT_NE(edit, nullptr) << box;
      edit->clear();
      QTest::keyClicks(edit, QString(81, 'b'));
      EXPECT_EQ(edit->text(), QString(80, 'b')) << box;
    }
    // The name is set last to 40 "é", so the saved row must hold exactly those 80 bytes.
    name->setText(e.repeated(40));
    window.close();
  }
  controller.reset();
  TRecordTable saved;
  saved.Load(dir / "Stamps" / "data.dat");
  TQuandraTable& data = saved.Data();
  data.First();
  EXPECT_EQ(data.FieldByName("recordname").AsString(), e.repeated(40).toStdString());
  EXPECT_EQ(data.FieldByName("field_2").AsString(), std::string(80, 'a'));
  EXPECT_EQ(data.FieldByName("extra_1").AsString(), std::string(80, 'b'));
}

TEST_F(MainWindowTest, SlotsTakeTheNotesAndPicturesPages) {
  TMainWindow window(*controller);
  auto* notes = new TNotesPage;
  // The pair tells the window how to read the page's RTF and how to show a record's RTF. The
  // window uses it to keep each record's notes.
  window.setNotesPage(notes, {[notes] { return notes->Rtf(); },
                              [notes](const std::string& rtf) { notes->ShowRtf(rtf); }});
  auto* pictures = new QLabel("pictures");
  window.setPicturesPage(pictures);
  Start(window);
  EXPECT_EQ(window.recordBook()->widget(TMainWindow::NotesPage), notes);
  EXPECT_EQ(window.recordBook()->widget(TMainWindow::PicturesPage), pictures);
  EXPECT_EQ(window.recordBook()->tabText(TMainWindow::NotesPage), "Notes");
  window.recordBook()->setCurrentIndex(TMainWindow::NotesPage);
  notes->Editor()->setPlainText("Bought at the spring fair.");
  notes->Editor()->selectAll();
  // Bold text makes the stored RTF contain the "\b" control word, which the check on the notes
  // column looks for.
  notes->setBold(true);
  QTest::qWait(20);
  window.grab().save(QString::fromStdString((Shots() / "main-window-notes.png").string()));
  // Record 2 shows no notes. Returning to record 1 brings its notes back, so they were kept when
  // the record was left.
  window.action(TMainCommand::NextRecord)->trigger();
  EXPECT_EQ(notes->PlainText(), "");
  window.action(TMainCommand::PriorRecord)->trigger();
  EXPECT_EQ(notes->PlainText(), "Bought at the spring fair.");
  EXPECT_NE(controller->Records().Table().Data().FieldByName("notes").AsString().find("\\b"), std::string::npos);
  window.close();
}

// Width / height of the first page's non-white area.
double InkAspect(const QImage& page) {
  // The box starts empty (left past the right edge, right at -1) and grows over each pixel darker
  // than grey 250. With ink from x 10 to 109 and y 20 to 69, the aspect is 100 / 50 = 2.0.
  int left = page.width(), right = -1, top = page.height(), bottom = -1;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 250) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // A page with no ink gives 0 rather than dividing by an empty height.
  if (right < 0) return 0;
  return double(right - left + 1) / double(bottom - top + 1);
}

TEST_F(MainWindowTest, PrintRecordToPdfKeepsTheWindowsAspect) {
  int status = 0;
  cataloguetest::RunCommand("command -v pdftoppm >/dev/null", &status);
  // RunCommand sets status to the command's exit status, which is non-zero when pdftoppm is not
  // found.
  if (status != 0) GTEST_SKIP() << "pdftoppm is not installed";
  TMainWindow window(*controller);
  Start(window);
  // No printer: the user is told it did not print.
  window.action(TMainCommand::PrintRecord)->trigger();
  // With no Target, printing fails and the user is told so.
  EXPECT_EQ(prompter.Shown.back().rfind("error: The form was not printed.", 0), 0u);

  const TPrintImage shown = window.ScreenImage();
  const double windowAspect = double(shown.Width) / shown.Height;
  for (auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
    const bool portrait = orientation == QPageLayout::Portrait;
    const fs::path pdf = Shots() / (portrait ? "form-print-portrait.pdf" : "form-print-landscape.pdf");
    fs::remove(pdf);
    // For each orientation, the page's shape must follow that orientation while the printed form
    // keeps the window's width-to-height ratio.
    TPdfPrinter pdfPrinter(QString::fromStdString(pdf.string()), orientation);
    printer.Target = &pdfPrinter;
    window.action(TMainCommand::PrintRecord)->trigger();
    printer.Target = nullptr;
    EXPECT_EQ(prompter.Shown.back(), "info: Form sent to Printer.");
    ASSERT_TRUE(fs::exists(pdf));
    // With -singlefile, pdftoppm writes the given name plus ".png", so the stem is passed and
    // ".png" is added when reading. Rendering at 40 dpi keeps the pixel scan short.
    const fs::path png = pdf.parent_path() / pdf.stem();
    cataloguetest::RunCommand("pdftoppm -r 40 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'",
                              &status);
    ASSERT_EQ(status, 0);
    QImage page(QString::fromStdString(png.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.width() < page.height(), portrait);
    const double ink = InkAspect(page);
    // Within 5%: a window of aspect 1.5 allows 1.425 to 1.575.
    EXPECT_NEAR(ink, windowAspect, 0.05 * windowAspect) << (portrait ? "portrait" : "landscape");
  }
  window.close();
}

// Print Record chosen from the File menu on a real X display: the screen
// copy is taken once the menu has closed and the window has painted the area
// again, so the menu is not in it. Under the offscreen platform the test
// runs itself again under xvfb-run.
TEST_F(MainWindowTest, PrintRecordFromTheMenuLeavesTheMenuOut) {
  // Under offscreen, the test runs its own binary again with only this test, on the xcb platform
  // inside xvfb-run, with a 120-second timeout. It passes the leak-sanitizer suppressions file and
  // checks both the exit status and gtest's passed line.
  if (QGuiApplication::platformName() == "offscreen") {
    int status = 0;
    cataloguetest::RunCommand("command -v xvfb-run >/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string suppressions = std::string(QUANDRA_SOURCE_DIR) + "/tests/catalogue/support/ui/lsan.supp";
    const std::string output = cataloguetest::RunCommand(
        "QT_QPA_PLATFORM=xcb LSAN_OPTIONS=suppressions=" + suppressions +
            " timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' '" + self +
            "' --gtest_filter=MainWindowTest.PrintRecordFromTheMenuLeavesTheMenuOut 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  // This printer keeps the image it is given and reports success.
  struct : IPrinter {
    bool PrintImage(const TPrintImage& image) override {
      Image = image;
      return true;
    }
    TPrintImage Image;
  } capture;
  printer.Target = &capture;
  TMainWindow window(*controller);
  Start(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The waits give the window and then the menu time to appear and paint before the menu's area is
  // measured.
  QTest::qWait(300);
  QMenu* file = nullptr;
  for (QAction* a : window.menuBar()->actions())
    if (a->text() == "&File") file = a->menu();
  ASSERT_TRUE(file);
  window.menuBar()->setActiveAction(file->menuAction());
  QTest::qWait(300);  // the menu on screen, painted
  ASSERT_TRUE(file->isVisible());
  // The menu's rectangle is mapped into window coordinates and clipped to the window. If it is
  // empty, the menu does not cover the window and nothing could be compared.
  const QRect menuArea = QRect(window.mapFromGlobal(file->geometry().topLeft()), file->size()) & window.rect();
  ASSERT_FALSE(menuArea.isEmpty());
  QAction* print = window.action(TMainCommand::PrintRecord);
  QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(print).center());
  EXPECT_EQ(prompter.Shown.back(), "info: Form sent to Printer.");
  ASSERT_GT(capture.Image.Width, 0);
  // The pixels are read as ARGB32, four bytes each, so a row is Width * 4 bytes.
  const QImage copy(reinterpret_cast<const uchar*>(capture.Image.Pixels.data()), capture.Image.Width,
                    capture.Image.Height, capture.Image.Width * 4, QImage::Format_ARGB32);
  copy.save(QString::fromStdString((Shots() / "print-record-from-menu.png").string()));
  // The copy against the window as it paints itself, where the menu was.
  const QImage painted = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // Window points are shifted by the frame's offset when read from the copy, matching its
  // coordinates to those of the window's own grab.
  const QPoint inner = window.geometry().topLeft() - window.frameGeometry().topLeft();
  int differing = 0;
  for (int y = menuArea.top(); y <= menuArea.bottom(); ++y)
    for (int x = menuArea.left(); x <= menuArea.right(); ++x) {
      const QColor a = copy.pixelColor(x + inner.x(), y + inner.y()), b = painted.pixelColor(x, y);
      // A pixel counts as differing when its red, green and blue differences add up to more than
      // 24. Fewer than one pixel in fifty may differ.
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24)
        ++differing;
    }
  const int area = menuArea.width() * menuArea.height();
  EXPECT_LT(differing, area / 50) << differing << " of " << area << " pixels differ where the menu was";
  window.close();
}

}  // namespace
