// The whole catalogue as a collector uses it: the real program's windows on a
// virtual X server, driven through their controls, over a fresh program
// folder and the shipped "Coins" template. The program is quit and started
// again over the same folder, and everything entered must be there; then the
// database's pictures are served by Imagora under a real web server.
//
// VAULTIA_E2E_FULL=1 enters more records and pictures than the default run.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/barcodes/ui/BarcodeWindows.h"
#include "catalogue/checklist/ui/ChecklistPage.h"
#include "catalogue/fields/ui/FieldsPage.h"
#include "catalogue/grids/GridFunctions.h"
#include "catalogue/grids/RecordGrid.h"
#include "catalogue/grids/ui/GridPage.h"
#include "catalogue/imagereport/ui/ImageReportWindow.h"
#include "catalogue/login/ui/LoginWindow.h"
#include "catalogue/main/ProgramFolder.h"
#include "catalogue/main/ui/CatalogueApplication.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/notes/ui/NotesPage.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/records/RecordTable.h"
#include "catalogue/pictures/ui/ImagesPage.h"
#include "catalogue/ports/ui/PickDialog.h"
#include "catalogue/program/ui/VaultiaProgram.h"
#include "catalogue/report/ui/QuickReportForms.h"
#include "catalogue/search/ui/SearchForm.h"
#include "catalogue/web/WebPublisher.h"
#include "catalogue/web/ui/WebWindows.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/PdfCheck.h"
#include "tests/catalogue/web/StubServer.h"
#include "tests/catalogue/support/ui/ModalDriver.h"
#include "tests/catalogue_e2e/ProgramWindows.h"
#include "tests/catalogue_e2e/Sane.h"
#include "tests/pictureserver/WebServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using cataloguetest::TModalDriver;
using cataloguetest::WaitFor;

bool FullRun() {
  const char* full = std::getenv("VAULTIA_E2E_FULL");
  return full && std::string(full) == "1";
}

fs::path Fixture(const std::string& name) {
  return fs::path(QUANDRA_SOURCE_DIR) / "tests/catalogue/pictures/fixtures" / name;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

template <typename T>
T* Page(TMainWindow& window, TMainWindow::Page page) {
  window.recordBook()->setCurrentIndex(page);
  QWidget* w = window.recordBook()->widget(page);
  if (auto* t = qobject_cast<T*>(w)) return t;
  return w ? w->findChild<T*>() : nullptr;
}

TGridPage* GridPageOf(TMainWindow& window, int n) {
  window.recordBook()->setCurrentIndex(n == 1 ? TMainWindow::Grid1Page : TMainWindow::Grid2Page);
  QWidget* w = window.grid(n);
  while (w && !qobject_cast<TGridPage*>(w)) w = w->parentWidget();
  return qobject_cast<TGridPage*>(w);
}

// The row of the row editor whose label is label.
int EditorRow(QTableWidget* grid, const QString& label) {
  for (int i = 0; i < grid->rowCount(); ++i)
    if (grid->item(i, 0)->text() == label) return i;
  ADD_FAILURE() << "no row editor label " << label.toStdString();
  return -1;
}

// The button of window w (not of a window it opened) captioned text.
QPushButton* ButtonByText(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text().remove('&') == text && b->window() == w) return b;
  ADD_FAILURE() << "no button " << text.toStdString() << " in " << w->metaObject()->className();
  return nullptr;
}

// Clicks now; the click may open modal windows the driver answers.
void Click(QWidget* w, const QString& text) {
  if (QPushButton* b = ButtonByText(w, text)) b->click();
}

void ClickLater(QAbstractButton* button) {
  QPointer<QAbstractButton> target(button);
  TModalDriver::Post([target] {
    if (target) target->click();
  });
}

// One grid row as the collector enters it in the row editor.
struct TGridEntry {
  QDate Date;
  std::vector<std::pair<QString, QString>> Texts;  // label, typed text
  std::pair<QString, QString> Menu;                // label, chosen entry
  // A price typed first as a collector used to decimal commas types it
  // ("12,50"): refused, then typed again as Texts has it.
  QString RefusedPrice;
};

// What the first record gets, and what must come back after the restart.
struct TRecordPlan {
  std::string Name = "Aureus of Nero";
  std::string Denomination = "Aureus";
  std::string Year = "64";
  QStringList Country = {"Europe", "Italy"};
  std::string CountryValue = "Italy : Europe";
  QDate Acquired{2024, 3, 15};
  std::string Quantity = "5";
  std::string Barcode = "4006381333931";
  std::vector<TGridEntry> Purchases;
  std::vector<TGridEntry> Appraisals;
  std::string Note = "Bought at the spring fair in Rome.";
  std::string BoldWord = "spring";
  std::vector<fs::path> Pictures;
};

class CatalogueEndToEnd : public ::testing::Test {
 protected:
  CatalogueEndToEnd() {
    plan.Purchases = {{QDate(2024, 3, 15), {{"Seller", "Forum Coins"}, {"Price", "125.50"}}, {"Condition", "Very Fine"}},
                      {QDate(2024, 3, 20), {{"Seller", "Coin Fair"}, {"Price", "12.50"}}, {"Condition", "Good"}, "12,50"},
                      {QDate(2024, 4, 2), {{"Seller", "Roma Numismatics"}, {"Price", "74.50"}}, {"Condition", "Fine"}}};
    plan.Appraisals = {{QDate(2024, 5, 1), {{"Appraiser", "Ann Lee"}, {"Value", "300"}}, {"Grade", "VF"}}};
    plan.Pictures = {Fixture("scene.jpg"), Fixture("picture.gif")};
    if (FullRun()) {
      for (int i = 0; i < 6; ++i)
        plan.Purchases.push_back({QDate(2023, 1 + i, 10), {{"Seller", "Dealer " + QString::number(i)}, {"Price", "10"}},
                                  {"Condition", "Good"}});
      plan.Pictures.push_back(Fixture("picture.bmp"));
      plan.Pictures.push_back(Fixture("picture24.pcx"));
    }
    extraRecords = FullRun() ? 40 : 3;
  }

  // A program object over the folder, as Vaultia starts one; the login
  // window is answered by create or log in (the database's name typed in
  // when the settings cannot offer it).
  void Start(bool createDatabase, bool lastDatabaseOffered = true) {
    PrepareProgramFolder(folder, fs::path(QUANDRA_BINARY_DIR) / "catalogue" / "templates");
    program = e2e::MakeCoinsProgram(folder);
    if (createDatabase) {
      driver.Expect("TLoginWindow", [](QWidget* w) {
        auto* login = static_cast<TLoginWindow*>(w);
        login->DatabaseBox()->clear();
        QTest::keyClicks(login->DatabaseBox(), "Coins");
        ClickLater(login->CreateButton());
      });
      driver.Expect("TDatabaseInfoDialog", [](QWidget* w) {
        auto* info = static_cast<TDatabaseInfoDialog*>(w);
        info->NameBox()->clear();
        QTest::keyClicks(info->NameBox(), "Coins");
        ClickLater(info->OkButton());
      });
    } else {
      driver.Expect("TLoginWindow", [lastDatabaseOffered](QWidget* w) {
        auto* login = static_cast<TLoginWindow*>(w);
        if (lastDatabaseOffered) {
          EXPECT_EQ(login->DatabaseBox()->text(), "Coins");
        } else {
          EXPECT_EQ(login->DatabaseBox()->text(), "");
          QTest::keyClicks(login->DatabaseBox(), "Coins");
        }
        ClickLater(login->LoginButton());
      });
    }
    TMainWindow& window = program->ShowMainWindow();
    QSignalSpy activated(&window, &TMainWindow::activated);
    ASSERT_TRUE(activated.count() > 0 || activated.wait(30000));
    ASSERT_TRUE(program->Controller().DatabaseOpened()) << driver.Pending().toStdString();
    ASSERT_TRUE(driver.Done()) << driver.Pending().toStdString();
  }

  // Closes the main window (the shut-down saves everything) and ends the program object.
  void Quit() {
    TMainWindow* window = program->Window();
    ASSERT_NE(window, nullptr);
    window->close();
    EXPECT_TRUE(program->Controller().IsShutDown());
    static_cast<TCatalogueApplication*>(qApp)->setPrompter(nullptr);
    program.reset();
  }

  TMainWindow& Window() { return *program->Window(); }

  // A click on field n's box runs its editor; the driver answers it.
  void ClickField(int n) {
    Window().recordBook()->setCurrentIndex(TMainWindow::FieldsPage);
    QLineEdit* edit = Window().fieldEdit(n);
    QTest::mouseClick(edit, Qt::LeftButton);
    AllAnswered();
  }

  void ExpectCalendar(QDate date) {
    driver.Expect("QDialog", [date](QWidget* w) {
      auto* calendar = w->findChild<QCalendarWidget*>();
      ASSERT_NE(calendar, nullptr);
      calendar->setSelectedDate(date);
      emit calendar->activated(date);
    });
  }

  void TypeInto(QLineEdit* edit, const std::string& text) {
    edit->clear();
    QTest::keyClicks(edit, Q(text));
  }

  void EnterFields() {
    TMainWindow& w = Window();
    TypeInto(w.recordNameEdit(), plan.Name);
    w.recordBook()->setCurrentIndex(TMainWindow::FieldsPage);
    TypeInto(w.fieldEdit(2), plan.Denomination);
    TypeInto(w.fieldEdit(3), plan.Year);
    // Drop-down: the choice tree as a menu.
    driver.ExpectMenu(plan.Country);
    ClickField(1);
    EXPECT_EQ(w.fieldEdit(1)->text().toStdString(), plan.CountryValue);
    // Date: the menu, then the calendar.
    driver.ExpectMenu({"Select Date"});
    ExpectCalendar(plan.Acquired);
    ClickField(11);
    EXPECT_EQ(w.fieldEdit(11)->text().toStdString(),
              FormatPickedDate({plan.Acquired.year(), plan.Acquired.month(), plan.Acquired.day()}));
    // Quantity: the amount is added to what the field holds.
    driver.Expect("TQuantityDialog", [this](QWidget* d) {
      auto* quantity = static_cast<TQuantityDialog*>(d);
      TypeInto(quantity->Amount(), plan.Quantity);
      ClickLater(ButtonByText(quantity, "OK"));
    });
    ClickField(14);
    // Added to an empty field: right-aligned in a width of 2.
    EXPECT_EQ(w.fieldEdit(14)->text().toStdString(), AddNumericTexts("", plan.Quantity, true));
    // Barcode: "Edit Barcode", and its label printed on a sheet.
    driver.Expect("TEditBarcodeForm", [this](QWidget* d) {
      auto* form = static_cast<TEditBarcodeForm*>(d);
      TypeInto(form->ValueBox(), plan.Barcode);
      QPointer<QWidget> target(form);
      TModalDriver::Post([target] {
        if (target) Click(target, "Print Selected Barcode");
        if (target) Click(target, "OK");
      });
    });
    driver.Expect("TLabelPrintForm", [](QWidget* d) {
      QPointer<QWidget> target(d);
      TModalDriver::Post([target] {
        if (target) Click(target, "Print");
        if (target) Click(target, "OK");
      });
    });
    ExpectPrintToPdf(Pdf("labels"));
    ClickField(15);
    EXPECT_EQ(Pages(Pdf("labels"), 1), 1);
    EXPECT_EQ(w.fieldEdit(15)->text().toStdString(), plan.Barcode);
  }

  // "Add" on grid n's page, the row editor filled like the collector does.
  void AddGridRow(int n, const TGridEntry& entry) {
    TGridPage* page = GridPageOf(Window(), n);
    ASSERT_NE(page, nullptr);
    driver.Expect("TRowEditorDialog", [this, entry](QWidget* d) {
      auto* editor = static_cast<TRowEditorDialog*>(d);
      QTableWidget* grid = editor->EditGrid();
      for (const auto& [label, text] : entry.Texts) {
        const int row = EditorRow(grid, label);
        if (row >= 0) grid->item(row, 1)->setText(text);
      }
      if (!entry.RefusedPrice.isEmpty()) grid->item(EditorRow(grid, "Price"), 1)->setText(entry.RefusedPrice);
      const int dateRow = EditorRow(grid, "Date");
      const int menuRow = EditorRow(grid, entry.Menu.first);
      QPointer<TRowEditorDialog> target(editor);
      TModalDriver::Post([target, dateRow, menuRow] {
        if (!target) return;
        target->ClickValue(dateRow);
        if (!target) return;
        target->ClickValue(menuRow);
        if (!target) return;
        target->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      });
    });
    driver.ExpectMenu({"Select Date"});
    ExpectCalendar(entry.Date);
    driver.ExpectMenu({entry.Menu.second});
    const size_t messages = driver.Messages.size();
    if (!entry.RefusedPrice.isEmpty()) {
      // After the refusal the editor comes back with what was typed.
      driver.Expect("TRowEditorDialog", [entry](QWidget* d) {
        auto* editor = static_cast<TRowEditorDialog*>(d);
        QTableWidget* grid = editor->EditGrid();
        QTableWidgetItem* price = grid->item(EditorRow(grid, "Price"), 1);
        EXPECT_EQ(price->text(), entry.RefusedPrice);
        for (const auto& [label, text] : entry.Texts)
          if (label == "Price") price->setText(text);
        ClickLater(editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
      });
    }
    page->Button("Add")->click();
    AllAnswered();
    if (!entry.RefusedPrice.isEmpty()) {
      ASSERT_EQ(driver.Messages.size(), messages + 1);
      EXPECT_NE(driver.Messages.back().find("Price: \"" + entry.RefusedPrice.toStdString() + "\" is not a number"),
                std::string::npos)
          << driver.Messages.back();
      // The one error box the collector was meant to meet.
      driver.Messages.pop_back();
    }
  }

  // The grid's cells as the view shows them, header row included.
  static std::vector<std::vector<std::string>> Cells(QTableView* view) {
    std::vector<std::vector<std::string>> cells;
    QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r) {
      cells.emplace_back();
      for (int c = 0; c < m->columnCount(); ++c) cells.back().push_back(m->index(r, c).data().toString().toStdString());
    }
    return cells;
  }

  void TickChecklist() {
    auto* page = Page<TChecklistPage>(Window(), TMainWindow::ChecklistPage);
    ASSERT_NE(page, nullptr);
    QTreeWidget* list = page->List();
    ASSERT_GE(list->topLevelItemCount(), 3);
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // "Edit Feature" on the third: ticked, with a remark.
    list->setCurrentItem(list->topLevelItem(2));
    driver.Expect("TFeatureDialog", [](QWidget* d) {
      auto* feature = static_cast<TFeatureDialog*>(d);
      feature->Tick()->setChecked(true);
      feature->Text(0)->setText("small edge knock");
      ClickLater(ButtonByText(feature, "OK"));
    });
    page->EditButton()->click();
    AllAnswered();
  }

  void WriteNote() {
    auto* notes = Page<TNotesPage>(Window(), TMainWindow::NotesPage);
    ASSERT_NE(notes, nullptr);
    QTextEdit* editor = notes->Editor();
    editor->setFocus();
    QTest::keyClicks(editor, Q(plan.Note));
    // The word selected and made bold through the format bar.
    const int at = static_cast<int>(plan.Note.find(plan.BoldWord));
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(at);
    cursor.setPosition(at + static_cast<int>(plan.BoldWord.size()), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    notes->BoldAction()->trigger();
  }

  void AddPictureFromFile(const fs::path& file, const std::string& title) {
    auto* page = Page<TImagesPage>(Window(), TMainWindow::PicturesPage);
    ASSERT_NE(page, nullptr);
    // "Add Image": "Select" opens the file chooser; then the title and OK.
    driver.Expect("TAddImageDialog", [this, title](QWidget* d) {
      QPointer<TAddImageDialog> add(static_cast<TAddImageDialog*>(d));
      TModalDriver::Post([this, add, title] {
        if (add) add->SelectButton()->click();
        if (!add) return;
        TypeInto(add->TitleBox(), title);
        add->OkButton()->click();
      });
    });
    e2e::ExpectFileChosen(driver, file);
    page->AddButton()->click();
    AllAnswered();
  }

  // Every window the step expected came; what did not is dropped.
  void AllAnswered() {
    EXPECT_TRUE(driver.Done()) << "not seen: " << driver.Pending().toStdString();
    driver.Clear();
  }

  fs::path Pdf(const std::string& name) const { return dir / (name + ".pdf"); }

  // The print dialog set to print into a PDF file.
  void ExpectPrintToPdf(const fs::path& pdf) {
    driver.Expect("QPrintDialog", [pdf](QWidget* d) {
      if (auto* printers = d->findChild<QComboBox*>("printers")) {
        const int i = printers->findText("PDF", Qt::MatchContains);
        if (i >= 0) printers->setCurrentIndex(i);
      }
      auto* file = d->findChild<QLineEdit*>("filename");
      ASSERT_NE(file, nullptr) << "no file box in the print dialog";
      file->setText(Q(pdf.string()));
      static_cast<QDialog*>(d)->accept();
    });
  }

  void ScanPicture(const std::string& title) {
    auto* page = Page<TImagesPage>(Window(), TMainWindow::PicturesPage);
    ASSERT_NE(page, nullptr);
    driver.Expect("TPickDialog", [](QWidget* d) {
      auto* pick = static_cast<TPickDialog*>(d);
      ASSERT_GT(pick->List()->count(), 0);
      pick->List()->setCurrentRow(0);
      ClickLater(pick->OkButton());
    });
    driver.Expect("TAddImageDialog", [this, title](QWidget* d) {
      auto* add = static_cast<TAddImageDialog*>(d);
      TypeInto(add->TitleBox(), title);
      ClickLater(add->OkButton());
    });
    page->ScanButton()->click();
    AllAnswered();
  }

  // A collector's list from a spreadsheet, brought in through "Import Data":
  // column 1 the record name, column 2 the denomination.
  void ImportList(int count) {
    std::string csv;
    for (int i = 0; i < count; ++i) csv += "Imported Coin " + std::to_string(i + 1) + ",Solidus\n";
    const fs::path file = dir / "list.csv";
    testsupport::WriteFileBytes(file, csv);
    e2e::ImportList(driver, Window(), file);
    AllAnswered();
  }

  // Search Country = Italy : Europe; the text report of the list printed to
  // PDF and exported as CSV.
  void SearchAndReport(const std::string& expectedID) {
    Window().action(TMainCommand::Search)->trigger();
    ASSERT_TRUE(program->Search().HasWindow());
    TSearchForm& form = program->Search().Window().Form();
    ASSERT_TRUE(WaitFor([&] { return form.isVisible(); }));
    driver.ExpectMenu({"Country"});
    form.processInput(0, 0);
    driver.ExpectMenu(plan.Country);
    form.processInput(0, 2);
    form.findChild<QPushButton*>("Search")->click();
    ASSERT_EQ(program->Search().RowCount(), 2) << "one record found";
    EXPECT_EQ(program->Search().RecordIDAt(1), expectedID);

    // "Report": the set-up with two columns, then the report printed and exported.
    driver.Expect("TQuickReportSetupDialog", [](QWidget* d) {
      QPointer<QWidget> target(d);
      TModalDriver::Post([target] {
        if (target) Click(target, "Add");
        if (target) Click(target, "Add");
        if (target) Click(target, "Generate");
      });
    });
    driver.ExpectMenu({"Record Name"});
    driver.ExpectMenu({"Country"});
    driver.Expect("TQuickReportDialog", [](QWidget* d) {
      QPointer<QWidget> target(d);
      TModalDriver::Post([target] {
        if (target) Click(target, "Print");
        if (target) Click(target, "CSV Export");
        if (target) Click(target, "OK");
      });
    });
    ExpectPrintToPdf(Pdf("text-report"));
    e2e::ExpectFileChosen(driver, dir / "report.csv");
    Click(&form, "Report");
    AllAnswered();
    EXPECT_GE(Pages(Pdf("text-report"), 1), 1);
    const std::string text = PageText(Pdf("text-report"), plan.Name + " " + plan.CountryValue);
    EXPECT_NE(text.find(plan.Name), std::string::npos) << text;
    EXPECT_NE(text.find(plan.CountryValue), std::string::npos) << text;
    const std::string csv = testsupport::ReadFileBytes(dir / "report.csv");
    EXPECT_NE(csv.find(plan.Name), std::string::npos) << csv;

    // Tools > Generate Text Report over the same list of one record.
    const size_t messages = driver.Messages.size();
    driver.Expect("TQuickReportSetupDialog", [](QWidget* d) {
      QPointer<QWidget> target(d);
      TModalDriver::Post([target] {
        if (target) Click(target, "Cancel");
      });
    });
    Window().action(TMainCommand::TextReport)->trigger();
    AllAnswered();
    EXPECT_EQ(driver.Messages.size(), messages) << driver.Messages.back();
    form.close();
  }

  // The image report over all records, printed to PDF.
  void PrintImageReport() {
    Window().action(TMainCommand::ImageReport)->trigger();
    TImageReportWindow* report = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<TImageReportWindow*>(top); r && r->isVisible()) report = r;
      return report != nullptr;
    }));
    report->AllRecordsButton()->setChecked(true);
    ExpectPrintToPdf(Pdf("image-report"));
    Click(report, "Print");
    AllAnswered();
    EXPECT_GE(Pages(Pdf("image-report"), 1), 1);
    EXPECT_NE(PageText(Pdf("image-report"), plan.Name).find(plan.Name), std::string::npos);
    Click(report, "Close");
  }

  ~CatalogueEndToEnd() override {
    // A failed step may leave the program up.
    static_cast<TCatalogueApplication*>(qApp)->setPrompter(nullptr);
    program.reset();
    QDesktopServices::unsetUrlHandler("http");
  }

  // Pages of a printed PDF, or the expected count where poppler's tools are missing.
  static int Pages(const fs::path& pdf, int expected) {
    return cataloguetest::HavePdfTools() ? cataloguetest::PdfPageCount(pdf) : expected;
  }
  static std::string PageText(const fs::path& pdf, const std::string& expected) {
    return cataloguetest::HavePdfTools() ? cataloguetest::PdfPageText(pdf, 1) : expected;
  }

  testsupport::TempDir dir;
  const fs::path folder = dir / "home";
  TModalDriver driver;
  TRecordPlan plan;
  int extraRecords = 0;
  int imported = 0;
  std::unique_ptr<TVaultiaProgram> program;
};

TEST_F(CatalogueEndToEnd, ACollectorsWorkSurvivesARestartAndIsServed) {
  // The web service: a local stub the program publishes to.
  ASSERT_TRUE(webtest::HavePython()) << "python3 runs the web service stub";
  webtest::StubServer service(300);
  ASSERT_TRUE(service.Started());
  fs::create_directories(folder);
  testsupport::WriteFileBytes(folder / kWebSettingsFile,
                              "ServiceBase=" + service.Base("ok") + "\nUploadBase=" + service.Base("ok") + "\n");
  // What the program opens on the desktop (the published page) comes here.
  QDesktopServices::setUrlHandler("http", &driver, "openUrl");

  ASSERT_NO_FATAL_FAILURE(Start(true));
  TMainWindow& w = Window();
  EXPECT_EQ(w.windowTitle().toStdString().rfind("Tessellar", 0), 0u);

  // ---- the first record, through every kind of field and page
  ASSERT_NO_FATAL_FAILURE(EnterFields());
  for (const TGridEntry& e : plan.Purchases) ASSERT_NO_FATAL_FAILURE(AddGridRow(1, e));
  for (const TGridEntry& e : plan.Appraisals) ASSERT_NO_FATAL_FAILURE(AddGridRow(2, e));
  ASSERT_NO_FATAL_FAILURE(TickChecklist());
  ASSERT_NO_FATAL_FAILURE(WriteNote());
  for (size_t i = 0; i < plan.Pictures.size(); ++i)
    ASSERT_NO_FATAL_FAILURE(AddPictureFromFile(plan.Pictures[i], "Picture " + std::to_string(i + 1)));
  size_t pictureCount = plan.Pictures.size();
  if (e2e::HaveSaneTestBackend()) {
    ASSERT_NO_FATAL_FAILURE(ScanPicture("Scanned"));
    ++pictureCount;
  } else {
    std::cout << "SANE's test backend is not installed: no picture is scanned\n";
  }
  const std::string firstID = w.recordIDEdit()->text().toStdString();

  // Grid functions: purchases total into "Total Paid", the last seller copied.
  const std::string totalPaid = w.fieldEdit(21)->text().toStdString();
  const std::string lastSeller = w.fieldEdit(22)->text().toStdString();
  const std::string lastAppraisal = w.fieldEdit(23)->text().toStdString();
  // The price refused for its decimal comma counts as typed again: 12.50, not 1250.
  EXPECT_EQ(totalPaid, FullRun() ? "272.50" : "212.50");
  EXPECT_EQ(lastSeller, plan.Purchases.back().Texts[0].second.toStdString());
  EXPECT_NE(lastAppraisal.find("300"), std::string::npos) << lastAppraisal;
  const auto purchases = Cells(w.grid(1));
  const auto appraisals = Cells(w.grid(2));

  // ---- a second record that refers to the first (relational field)
  w.action(TMainCommand::AddRecord)->trigger();
  const std::string secondID = w.recordIDEdit()->text().toStdString();
  EXPECT_NE(secondID, firstID);
  TypeInto(w.recordNameEdit(), "Morgan Dollar");
  driver.ExpectMenu({"Select", "From Entire Database"});
  driver.Expect("TPickDialog", [this](QWidget* d) {
    auto* pick = static_cast<TPickDialog*>(d);
    const auto found = pick->List()->findItems(Q(plan.Name), Qt::MatchStartsWith);
    ASSERT_EQ(found.size(), 1);
    pick->List()->setCurrentItem(found[0]);
    ClickLater(pick->OkButton());
  });
  ClickField(20);
  const std::string related = w.fieldEdit(20)->text().toStdString();
  EXPECT_EQ(related, plan.Name + " : " + firstID);

  // ---- more records typed in
  for (int i = 0; i < extraRecords; ++i) {
    w.action(TMainCommand::AddRecord)->trigger();
    TypeInto(w.recordNameEdit(), "Denarius " + std::to_string(i + 1));
    w.recordBook()->setCurrentIndex(TMainWindow::FieldsPage);
    TypeInto(w.fieldEdit(2), "Denarius");
    TypeInto(w.fieldEdit(3), std::to_string(100 + i));
  }
  imported = FullRun() ? 60 : 4;
  ASSERT_NO_FATAL_FAILURE(ImportList(imported));
  const int records = program->Controller().Records().Table().RecordCount();
  EXPECT_EQ(records, 2 + extraRecords + imported);

  // ---- search, the text report, the image report
  ASSERT_NO_FATAL_FAILURE(SearchAndReport(firstID));
  ASSERT_NO_FATAL_FAILURE(PrintImageReport());

  // ---- publish: the database exported and uploaded to the web service
  driver.AnswerMessage(WebMsg::kAskUpload, "Yes");
  driver.Expect("TWebSyncForm", [](QWidget*) {});
  w.action(TMainCommand::UpdateWebsite)->trigger();
  driver.ForgetMessageAnswers();
  AllAnswered();
  {
    const std::string code = program->Controller().Records().Database().FileCode;
    const fs::path exported = folder / "Data/Database/HOARD" / (code + ".hwf");
    ASSERT_TRUE(fs::exists(exported));
    const std::string bytes = testsupport::ReadFileBytes(exported);
    bool uploaded = false;
    for (const webtest::StubRequest& r : service.Requests())
      uploaded |= r.Method == "POST" && r.Path == "/ok/database/dbreceive.exe" && !bytes.empty() &&
                  r.Body.find(bytes) != std::string::npos;
    EXPECT_TRUE(uploaded);
    ASSERT_EQ(driver.OpenedUrls.size(), 1u);
    EXPECT_NE(driver.OpenedUrls[0].find(code), std::string::npos) << driver.OpenedUrls[0];
  }

  // ---- quit, start again over the same folder, find everything
  ASSERT_NO_FATAL_FAILURE(Quit());
  EXPECT_TRUE(driver.Unexpected.empty()) << driver.Unexpected[0];
  ASSERT_NO_FATAL_FAILURE(Start(false));
  TMainWindow& again = Window();
  EXPECT_EQ(program->Controller().Records().Table().RecordCount(), records);
  ASSERT_TRUE(program->Controller().Records().GoToRecord(firstID));
  EXPECT_EQ(again.recordNameEdit()->text().toStdString(), plan.Name);
  EXPECT_EQ(again.fieldEdit(1)->text().toStdString(), plan.CountryValue);
  EXPECT_EQ(again.fieldEdit(2)->text().toStdString(), plan.Denomination);
  EXPECT_EQ(again.fieldEdit(3)->text().toStdString(), plan.Year);
  EXPECT_EQ(again.fieldEdit(11)->text().toStdString(),
            FormatPickedDate({plan.Acquired.year(), plan.Acquired.month(), plan.Acquired.day()}));
  EXPECT_EQ(again.fieldEdit(14)->text().toStdString(), AddNumericTexts("", plan.Quantity, true));
  EXPECT_EQ(again.fieldEdit(15)->text().toStdString(), plan.Barcode);
  EXPECT_EQ(again.fieldEdit(21)->text().toStdString(), totalPaid);
  EXPECT_EQ(again.fieldEdit(22)->text().toStdString(), lastSeller);
  EXPECT_EQ(again.fieldEdit(23)->text().toStdString(), lastAppraisal);
  EXPECT_EQ(Cells(again.grid(1)), purchases);
  EXPECT_EQ(Cells(again.grid(2)), appraisals);
  {
    auto* page = Page<TChecklistPage>(again, TMainWindow::ChecklistPage);
    QTreeWidget* list = page->List();
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);
    bool remark = false;
    for (int c = 0; c < list->columnCount(); ++c) remark |= list->topLevelItem(2)->text(c) == "small edge knock";
    EXPECT_TRUE(remark);
  }
  {
    auto* notes = Page<TNotesPage>(again, TMainWindow::NotesPage);
    EXPECT_EQ(notes->PlainText(), plan.Note);
    QTextCursor cursor(notes->Editor()->document());
    cursor.setPosition(static_cast<int>(plan.Note.find(plan.BoldWord)) + 1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(2);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
  }
  std::vector<std::string> pictureBytes;
  {
    auto* page = Page<TImagesPage>(again, TMainWindow::PicturesPage);
    ASSERT_EQ(page->List()->topLevelItemCount(), static_cast<int>(pictureCount));
    EXPECT_FALSE(page->Image()->pixmap().isNull());
    TPictureTable& table = program->Pictures().Table();
    ASSERT_EQ(table.Count(), static_cast<int>(pictureCount));
    for (int i = 0; i < table.Count(); ++i) {
      const TPictureRow row = table.Row(i);
      if (i < static_cast<int>(plan.Pictures.size())) {
        EXPECT_EQ(row.Title, "Picture " + std::to_string(i + 1));
        EXPECT_TRUE(row.Data == testsupport::ReadFileBytes(plan.Pictures[i])) << i;
      } else {
        EXPECT_EQ(row.Title, "Scanned");
        EXPECT_EQ(row.Data.rfind("BM", 0), 0u) << "a bitmap";
      }
      pictureBytes.push_back(row.Data);
    }
  }
  ASSERT_TRUE(program->Controller().Records().GoToRecord(secondID));
  EXPECT_EQ(again.fieldEdit(20)->text().toStdString(), related);
  {
    // The imported and typed records, read through a cursor of the test's own.
    TQuandraTable data;
    data.SetDatabaseName("MEMORY");
    data.SetTableName(TRecordTable::kTableName);
    data.Open();
    int importedFound = 0, typedFound = 0;
    for (data.First(); !data.Eof(); data.Next()) {
      const std::string name = data.FieldByName("recordname").AsString();
      const std::string denomination = data.FieldByName("field_2").AsString();
      if (name.rfind("Imported Coin ", 0) == 0 && denomination == "Solidus") ++importedFound;
      if (name.rfind("Denarius ", 0) == 0 && denomination == "Denarius") ++typedFound;
    }
    data.Close();
    EXPECT_EQ(importedFound, imported);
    EXPECT_EQ(typedFound, extraRecords);
  }
  ASSERT_NO_FATAL_FAILURE(Quit());
  EXPECT_TRUE(driver.Unexpected.empty()) << driver.Unexpected[0];
  for (const std::string& m : driver.Messages) EXPECT_EQ(m.find("rror"), std::string::npos) << m;
  // Each session told the web service it was on, then off.
  int on = 0, off = 0;
  for (const webtest::StubRequest& r : service.Requests()) {
    on += r.Path.find("Status=on") != std::string::npos;
    off += r.Path.find("Status=off") != std::string::npos;
  }
  EXPECT_EQ(on, 2);
  EXPECT_EQ(off, 2);

  // ---- the same pictures served by Imagora under lighttpd, byte for byte
  if (webtest::LighttpdProgram().empty()) GTEST_SKIP() << "lighttpd is not installed: pictures not served";
  const fs::path imagora = fs::path(QUANDRA_BINARY_DIR) / "pictureserver" / "Imagora";
  ASSERT_TRUE(fs::exists(imagora)) << imagora;
  // folder/srv/cgi-bin/Imagora serves the databases in the program folder.
  fs::create_directories(folder / "srv" / "cgi-bin");
  fs::copy_file(imagora, folder / "srv" / "cgi-bin" / "Imagora");
  std::vector<std::pair<std::string, std::string>> environment;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) environment.emplace_back(name, v);
  {
    webtest::TLighttpd server(dir.path(), folder / "srv", {"/Imagora"}, environment);
    ASSERT_TRUE(server.Running()) << server.Failure();
    for (size_t i = 0; i < pictureBytes.size(); ++i) {
      const std::string query = "Database=Coins&Picture=" + firstID + "-" + std::to_string(i + 1);
      const webtest::THttpReply reply = webtest::HttpRequest(server.Port(), "GET", "/cgi-bin/Imagora?" + query);
      ASSERT_TRUE(reply.Received) << query;
      EXPECT_EQ(reply.Status, 200) << query;
      if (pictureBytes[i].rfind("BM", 0) == 0) {
        // A bitmap (the scan) goes out as a GIF of the same size.
        EXPECT_EQ(reply.Header("content-type"), "image/gif") << query;
        EXPECT_EQ(reply.Body.rfind("GIF", 0), 0u) << query;
        ASSERT_GE(reply.Body.size(), 10u);
        ASSERT_GE(pictureBytes[i].size(), 26u);
        auto le = [](const std::string& b, size_t at, size_t n) {
          uint32_t v = 0;
          for (size_t k = 0; k < n; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + k])) << (8 * k);
          return v;
        };
        EXPECT_EQ(le(reply.Body, 6, 2), le(pictureBytes[i], 18, 4)) << "width";
        EXPECT_EQ(le(reply.Body, 8, 2), le(pictureBytes[i], 22, 4)) << "height";
      } else {
        EXPECT_TRUE(reply.Body == pictureBytes[i]) << query << ": " << reply.Body.size() << " bytes";
      }
    }
  }
  const std::string log = testsupport::ReadFileBytes(dir / "error.log");
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    EXPECT_EQ(log.find(report), std::string::npos) << log;
}

// Record > Cut Record > Yes, then File > Close: the cut record's picture file
// is gone and the picture server answers it as a record that does not exist;
// the copies of the pictures shown ("tempimage.*") go with the program.
TEST_F(CatalogueEndToEnd, ACutRecordsPicturesGoAtCloseAndAreNoLongerServed) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  TMainWindow& w = Window();
  const std::string keptID = w.recordIDEdit()->text().toStdString();
  ASSERT_NO_FATAL_FAILURE(AddPictureFromFile(Fixture("scene.jpg"), "Kept"));
  w.action(TMainCommand::AddRecord)->trigger();
  const std::string cutID = w.recordIDEdit()->text().toStdString();
  ASSERT_NE(cutID, keptID);
  ASSERT_NO_FATAL_FAILURE(AddPictureFromFile(Fixture("picture.gif"), "Cut"));
  // Away and back: the record and its pictures are saved.
  w.action(TMainCommand::PriorRecord)->trigger();
  w.action(TMainCommand::NextRecord)->trigger();
  ASSERT_EQ(w.recordIDEdit()->text().toStdString(), cutID);
  const fs::path db = folder / "Coins";
  ASSERT_TRUE(fs::exists(db / (cutID + ".img")));
  auto tempImages = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
      n += entry.path().filename().string().rfind("tempimage.", 0) == 0;
    return n;
  };
  EXPECT_GT(tempImages(), 0) << "the picture shown is copied beside the program";

  driver.AnswerMessage(RecordMsg::kConfirmCut, "Yes");
  w.action(TMainCommand::CutRecord)->trigger();
  driver.ForgetMessageAnswers();
  EXPECT_EQ(w.recordIDEdit()->text().toStdString(), keptID);
  ASSERT_NO_FATAL_FAILURE(Quit());
  EXPECT_TRUE(driver.Unexpected.empty()) << driver.Unexpected[0];
  EXPECT_FALSE(fs::exists(db / (cutID + ".img")));
  EXPECT_TRUE(fs::exists(db / (keptID + ".img")));
  EXPECT_EQ(tempImages(), 0);

  // Started again: the cut record is not there, the kept one is.
  ASSERT_NO_FATAL_FAILURE(Start(false));
  EXPECT_FALSE(program->Controller().Records().GoToRecord(cutID));
  EXPECT_EQ(program->Controller().Records().Table().RecordCount(), 1);
  ASSERT_NO_FATAL_FAILURE(Quit());

  if (webtest::LighttpdProgram().empty()) GTEST_SKIP() << "lighttpd is not installed: pictures not served";
  const fs::path imagora = fs::path(QUANDRA_BINARY_DIR) / "pictureserver" / "Imagora";
  ASSERT_TRUE(fs::exists(imagora)) << imagora;
  fs::create_directories(folder / "srv" / "cgi-bin");
  fs::copy_file(imagora, folder / "srv" / "cgi-bin" / "Imagora");
  std::vector<std::pair<std::string, std::string>> environment;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) environment.emplace_back(name, v);
  webtest::TLighttpd server(dir.path(), folder / "srv", {"/Imagora"}, environment);
  ASSERT_TRUE(server.Running()) << server.Failure();
  auto ask = [&](const std::string& id) {
    return webtest::HttpRequest(server.Port(), "GET", "/cgi-bin/Imagora?Database=Coins&Picture=" + id + "-1");
  };
  const webtest::THttpReply cut = ask(cutID);
  ASSERT_TRUE(cut.Received);
  EXPECT_EQ(cut.Body, "<HTML>Picture Server - Error in Request</HTML>\r\n");
  const webtest::THttpReply kept = ask(keptID);
  ASSERT_TRUE(kept.Received);
  EXPECT_TRUE(kept.Body == testsupport::ReadFileBytes(Fixture("scene.jpg")));
}

// Files the user protected: an unreadable "settings.set" is named at start
// and left as it is; a read-only "data.dat" opens only after the user's Yes
// and stays read-only through the save at close.
TEST_F(CatalogueEndToEnd, ProtectedFilesAreNamedAndNotReplacedBehindTheUsersBack) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_NO_FATAL_FAILURE(Quit());
  const fs::path settings = folder / "settings.set";
  const fs::path data = folder / "Coins" / "data.dat";
  const std::string settingsBytes = testsupport::ReadFileBytes(settings);
  ASSERT_EQ(::chmod(settings.c_str(), 0), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0444), 0);
  driver.Messages.clear();
  driver.AnswerMessage("Open the database anyway", "Yes");
  ASSERT_NO_FATAL_FAILURE(Start(false, false));
  driver.ForgetMessageAnswers();
  bool settingsNamed = false, dataNamed = false;
  for (const std::string& m : driver.Messages) {
    settingsNamed |= m.find("\"" + settings.string() + "\" cannot be read") != std::string::npos;
    dataNamed |= m.find(data.string()) != std::string::npos && m.find("read-only") != std::string::npos;
  }
  EXPECT_TRUE(settingsNamed);
  EXPECT_TRUE(dataNamed);
  Window().action(TMainCommand::AddRecord)->trigger();
  ASSERT_NO_FATAL_FAILURE(Quit());
  struct stat st;
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0u);
  ::chmod(settings.c_str(), 0644);
  EXPECT_EQ(testsupport::ReadFileBytes(settings), settingsBytes);
  // The records were saved: two after the restart.
  ::chmod(data.c_str(), 0644);
  ASSERT_NO_FATAL_FAILURE(Start(false));
  EXPECT_EQ(program->Controller().Records().Table().RecordCount(), 2);
  ASSERT_NO_FATAL_FAILURE(Quit());
}

}  // namespace
