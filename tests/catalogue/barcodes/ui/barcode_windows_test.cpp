// The barcode windows offscreen, and a label sheet printed to PDF and read
// back label by label with pdftoppm and zbarimg.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "catalogue/barcodes/ui/BarcodeWindows.h"
#include "catalogue/print/ui/PrintRender.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/PdfCheck.h"
#include "tests/catalogue/support/RecordDatabase.h"

namespace {

namespace fs = std::filesystem;
using namespace cataloguetest;

// Wipes any earlier contents before recreating the folder, so each run starts empty and a PDF or
// image left by an earlier run can never pass a check.
fs::path TestFolder(const std::string& name) {
  fs::path dir = fs::path(QUANDRA_BINARY_DIR) / "test-output" / "barcodes" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Unlike TestFolder this folder is only created, never cleared, so each screenshot replaces the
// file of the same name from the last run.
fs::path Screenshots() {
  fs::path shots = fs::path(QUANDRA_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  return shots;
}

// Records every value it is asked about in Asked and treats only "taken" as held by another
// record, so a test can reach the duplicate message with that one value.
class NoDuplicates : public IBarcodeDuplicates {
 public:
  bool IsDuplicate(const std::string& value) override {
    Asked.push_back(value);
    return value == "taken";
  }
  std::vector<std::string> Asked;
};

// The form opens on Code128B with checksum "No" even though the value is EAN digits, and it draws
// a picture both then and after switching to EAN-13.
TEST(EditBarcodeForm, DrawsChecksAndTakesTheValueOnOk) {
  FakePrompter prompter;
  NoDuplicates duplicates;
  TEditBarcode edit("400638133393", prompter, &duplicates);
  TEditBarcodeForm form(edit);
  EXPECT_EQ(form.windowTitle(), "Edit Barcode");
  EXPECT_EQ(form.BarcodeType()->count(), 23);
  EXPECT_EQ(form.BarcodeType()->currentText(), "bcCode128B");
  EXPECT_EQ(form.Checksum()->currentText(), "No");
  EXPECT_TRUE(form.EnsureUnique()->isChecked());
  EXPECT_FALSE(form.Image()->Empty());
  form.BarcodeType()->setCurrentText("bcCodeEAN13");
  EXPECT_FALSE(form.Image()->Empty());
  form.resize(480, 520);
  form.show();
  QTest::qWait(20);
  form.grab().save(QString::fromStdString((Screenshots() / "edit-barcode.png").string()));

  // Letters in an EAN-13: the message and an empty picture.
  form.ValueBox()->setText("ABC");
  // Letters cannot encode as EAN-13, so Generate empties the picture and the prompter receives the
  // invalid-barcode text behind an "error: " prefix.
  form.Button("Generate")->click();
  EXPECT_TRUE(form.Image()->Empty());
  EXPECT_EQ(prompter.Shown.back(), "error: The entered barcode is not valid.");

  // A value another record holds: told, and OK keeps the old value.
  form.BarcodeType()->setCurrentText("bcCode128B");
  // Switching back to Code128B first means "taken" encodes without trouble and only the duplicate
  // lookup can reject it.
  form.ValueBox()->setText("taken");
  form.ok();
  EXPECT_EQ(edit.Value(), "400638133393");
  EXPECT_EQ(prompter.Shown.back(), "error: " + std::string(BarcodeMsg::kDuplicate));
  form.ValueBox()->setText("free");
  form.ok();
  EXPECT_EQ(edit.Value(), "free");
  EXPECT_EQ(form.result(), QDialog::Accepted);

  // The value goes back into the field: the box takes no more than it stores.
  form.ValueBox()->clear();
  // Typing 85 characters leaves 80 in the box, because the box limits input to the length the
  // field stores.
  QTest::keyClicks(form.ValueBox(), QString(85, '7'));
  EXPECT_EQ(form.ValueBox()->text(), QString(80, '7'));
}

// A duplicate lookup that fails (the database gone) is shown as an error and
// the window stays open with its value, whichever command met it.
TEST(EditBarcodeForm, AFailingLookupIsShownAndTheWindowGoesOn) {
  // Throws on every lookup. The loop drives both Generate and OK, so each path must catch the
  // error, show it once and keep both the window and the old value "111".
  class FailingDuplicates : public IBarcodeDuplicates {
   public:
    bool IsDuplicate(const std::string&) override { throw std::runtime_error("lookup failed"); }
  };
  const std::vector<std::string> commands = {"Generate", "OK"};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    FakePrompter prompter;
    FailingDuplicates duplicates;
    TEditBarcode edit("111", prompter, &duplicates);
    TEditBarcodeForm form(edit);
    form.show();
    form.ValueBox()->setText("222");
    if (command == "OK")
      form.ok();
    else
      form.Button(QString::fromStdString(command))->click();
    // Comparing the whole vector proves exactly one message was shown, not one error per attempted
    // lookup.
    EXPECT_EQ(prompter.Shown, std::vector<std::string>{"error: lookup failed"});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(edit.Value(), "111");
  }
}

TEST(EditBarcodeForm, PrintSelectedHandsTheChosenLabelOver) {
  FakePrompter prompter;
  TEditBarcode edit("", prompter);
  TEditBarcodeForm form(edit);
  form.Button("Print Selected Barcode")->click();
  // With an empty value the click only reports the error; no label window is built.
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"error: Please enter a barcode value first."}));
  form.ValueBox()->setText("VAULT-0042");
  // Template 0 has 3 columns and 10 rows, which become the spin boxes' maximums. Column 2 and row
  // 3 are then handed to the label window.
  form.Templates()->setCurrentIndex(0);
  EXPECT_EQ(form.Column()->maximum(), 3);
  EXPECT_EQ(form.Row()->maximum(), 10);
  form.Column()->setValue(2);
  form.Row()->setValue(3);
  bool opened = false;
  // The hook receives the label window that the click builds. The test checks its title, position
  // and single-page preview and then closes it, and `opened` proves the hook ran.
  form.OnLabelPrint = [&](TLabelPrintForm& labels) {
    opened = true;
    EXPECT_EQ(labels.windowTitle(), "Print Selected Barcode");
    EXPECT_EQ(labels.Column()->value(), 2);
    EXPECT_EQ(labels.Row()->value(), 3);
    EXPECT_EQ(labels.Preview()->Document().PageCount(), 1);
    labels.close();
  };
  form.Button("Print Selected Barcode")->click();
  EXPECT_TRUE(opened);
  // A template with other columns and rows sets them back to 1.
  form.Templates()->setCurrentIndex(3);
  EXPECT_EQ(form.Column()->value(), 1);
  EXPECT_EQ(form.Column()->maximum(), 4);
  EXPECT_EQ(form.Row()->maximum(), 20);
}

// The codes zbarimg reads in each label's box of page 1 (300 dpi).
std::vector<std::string> DecodeLabels(const fs::path& pdf, const TLabelTemplate& sheet, const fs::path& work) {
  // Renders page 1 in grey at 300 dots per inch, crops each label box into its own PGM file and
  // runs zbarimg on it. A label where nothing is read yields "". For example, a box at X 1.0 with
  // width 2.625 gives x0 = 300 and w = 787 (787.5 truncated).
  const int dpi = 300;
  TGreyPage page = RenderPdfPage(pdf, 1, dpi, work / "sheet");
  std::vector<std::string> codes;
  // A width of 0 means the page did not render; the empty result makes the callers' size
  // assertions fail.
  if (page.Width == 0) return codes;
  for (int i = 0; i < sheet.Layout.LabelsPerPage(); ++i) {
    const TPrintRect box = sheet.Layout.LabelBox(i);
    const int x0 = static_cast<int>(box.X * dpi), y0 = static_cast<int>(box.Y * dpi);
    const int w = static_cast<int>(box.Width * dpi), h = static_cast<int>(box.Height * dpi);
    const fs::path file = work / "label.pgm";
    {
      std::ofstream out(file, std::ios::binary);
      out << "P5\n" << w << " " << h << "\n255\n";
      // Each pixel row of the crop is copied straight from the page buffer at stride page.Width,
      // starting at column x0, so every box must lie inside the rendered page.
      for (int y = y0; y < y0 + h; ++y)
        out.write(reinterpret_cast<const char*>(&page.Pixels[static_cast<size_t>(y) * page.Width + x0]), w);
    }
    int status = 0;
    std::string out = RunCommand("zbarimg -q " + Quoted(file) + " 2>/dev/null", &status);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    codes.push_back(out);
  }
  return codes;
}

// Column 2, row 3 on a 3-column sheet is label (3 - 1) * 3 + 2 = 8, which is index 7 in the
// decoded list.
TEST(LabelPrint, SheetPrintsReadableCodesOnTheChosenLabels) {
  int status = 0;
  RunCommand("command -v zbarimg", &status);
  if (!HavePdfTools() || status != 0) GTEST_SKIP() << "pdftoppm or zbarimg missing";
  const fs::path work = TestFolder("labels");
  const TLabelTemplate& sheet = LabelTemplates().front();
  TBarcodeDrawing code = EncodeBarcode("VAULT-0042", {TBarcodeType::Code128B});
  TLabelPrintForm form("Print Selected Barcode", code, {sheet.Name, 2, 3});
  // One label: number 8 (column 2, row 3) and no other.
  RenderToPdf(form.Sheet(), work / "one.pdf");
  std::vector<std::string> codes = DecodeLabels(work / "one.pdf", sheet, work);
  ASSERT_EQ(codes.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(codes[i], i == 7 ? "CODE-128:VAULT-0042" : "") << "label " << i + 1;

  // "Page": every label, column and row disabled.
  form.WholePage()->setChecked(true);
  // With the whole page chosen the column (and row) no longer apply, so they are disabled.
  EXPECT_FALSE(form.Column()->isEnabled());
  RenderToPdf(form.Sheet(), work / "page.pdf");
  codes = DecodeLabels(work / "page.pdf", sheet, work);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(codes[i], "CODE-128:VAULT-0042") << "label " << i + 1;
  // sheet.png is the last render DecodeLabels left in the work folder, here the full page.
  fs::copy_file(work / "sheet.png", Screenshots() / "barcode-label-sheet.png", fs::copy_options::overwrite_existing);

  // EAN-13 on the small labels of another sheet.
  const TLabelTemplate& small = LabelTemplateByName("A4, 3 x 7 labels of 63.5 x 38.1 mm");
  // The label number 0 does not matter because the whole page is printed. The reader reports the
  // EAN-13 with its computed check digit 1 appended.
  RenderToPdf(BarcodeLabelSheet(small, EncodeBarcode("400638133393", {TBarcodeType::EAN13}), 0, true),
              work / "ean.pdf");
  codes = DecodeLabels(work / "ean.pdf", small, work);
  ASSERT_EQ(codes.size(), 21u);
  for (const std::string& c : codes) EXPECT_EQ(c, "EAN-13:4006381333931");
}

// "Printer Setup" chooses the paper: the sheet and its preview take it, the
// print kit's printer path (a PDF file as the printer here) prints on it with
// the codes still on their labels, and a template chosen brings its own paper
// back.
TEST(LabelPrint, PrinterSetupChoosesThePaperTheLabelsPrintOn) {
  // Covers both the real page set-up dialog and the replaceable ChoosePaper hook on the form.
  int status = 0;
  RunCommand("command -v zbarimg", &status);
  if (!HavePdfTools() || status != 0) GTEST_SKIP() << "pdftoppm or zbarimg missing";
  const fs::path work = TestFolder("paper");
  const TLabelTemplate& sheet = LabelTemplates().front();
  TLabelPrintForm form("Print Selected Barcode", EncodeBarcode("VAULT-0042", {TBarcodeType::Code128B}),
                       {sheet.Name, 2, 3});
  EXPECT_TRUE(form.PaperLabel()->text().startsWith("Paper: Letter")) << form.PaperLabel()->text().toStdString();
  QPushButton* setup = nullptr;
  for (QPushButton* b : form.findChildren<QPushButton*>())
    if (b->text() == "Printer Setup") setup = b;
  ASSERT_TRUE(setup);

  // The page set-up dialog itself opens over the sheet's paper.
  QTimer accept;
  accept.setInterval(10);
  // The dialog runs modally and would block the test, so this timer polls every 10 ms for it and
  // accepts it once, stopping itself first.
  QObject::connect(&accept, &QTimer::timeout, [&accept] {
    if (auto* dialog = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget())) {
      accept.stop();
      dialog->accept();
    }
  });
  accept.start();
  // Accepting without changes returns the sheet's own paper, Letter at 8.5 by 11 inches.
  const auto same = ChoosePaper(form.Sheet().Setup, &form);
  ASSERT_TRUE(same);
  EXPECT_NEAR(same->PaperWidth, 8.5, 0.01);
  EXPECT_NEAR(same->PaperHeight, 11, 0.01);

  TPageSetup asked;
  // The hook records the paper it was offered and answers A4 in inches (210/25.4 ≈ 8.27 by
  // 297/25.4 ≈ 11.69).
  form.ChoosePaper = [&](const TPageSetup& current) -> std::optional<TPageSetup> {
    asked = current;
    TPageSetup a4 = current;
    a4.PaperWidth = 210 / 25.4;
    a4.PaperHeight = 297 / 25.4;
    return a4;
  };
  setup->click();
  EXPECT_DOUBLE_EQ(asked.PaperWidth, 8.5);
  EXPECT_NEAR(form.Preview()->Document().Setup.PaperHeight, 297 / 25.4, 1e-9);
  EXPECT_EQ(form.PaperLabel()->text(), "Paper: A4");
  form.show();
  QTest::qWait(20);
  form.grab().save(QString::fromStdString((Screenshots() / "label-print-window.png").string()));
  // An empty optional stands for a cancelled dialog, after which the chosen paper must stay.
  form.ChoosePaper = [](const TPageSetup&) { return std::optional<TPageSetup>(); };
  setup->click();  // cancelled: the paper stays
  EXPECT_EQ(form.PaperLabel()->text(), "Paper: A4");

  const fs::path pdf = work / "a4.pdf";
  // A QPrinter writing to a PDF file plays the printer, and pdfinfo then reports the A4 page size.
  // The labels are decoded with the Letter template's boxes, so the codes must keep their
  // positions on the new paper.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  ASSERT_TRUE(PrintToPrinter(form.Sheet(), printer));
  const std::string info = RunCommand("pdfinfo " + Quoted(pdf), &status);
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  const std::vector<std::string> codes = DecodeLabels(pdf, sheet, work);
  ASSERT_EQ(codes.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(codes[i], i == 7 ? "CODE-128:VAULT-0042" : "") << "label " << i + 1;
  RenderPdfPage(pdf, 1, 60, Screenshots() / "barcode-label-sheet-a4");

  // Choosing a template brings back that template's own paper, Letter here.
  form.Templates()->setCurrentIndex(1);
  EXPECT_TRUE(form.PaperLabel()->text().startsWith("Paper: Letter"));
  EXPECT_DOUBLE_EQ(form.Sheet().Setup.PaperWidth, 8.5);
}

// A scan host with no records behind it is never asked: the form only
// forwards; here the update-grid list and its side grid.
TEST(BarcodeScanForm, UpdateGridListsTheChosenGridsHeaders) {
  // A host with no records: every lookup fails and no field holds text. Only the form's own lists
  // and grids are exercised.
  class Host : public IScanHost {
   public:
    bool ShowRecord(const std::string&) override { return false; }
    bool JumpToRecord(const std::string&) override { return false; }
    std::string FieldText(int) override { return {}; }
    void SetFieldText(int, const std::string&) override {}
  } host;
  FakePrompter prompter;
  TBarcodeScan scan({{"field_1", "Code"}, {"other_1", "Case"}}, {{"field_2", "Stock"}}, host, prompter);
  // Index 0 of the update-grid box is an entry before the grid names ("Owners" sits at 1). Index 2
  // selects the second grid, whose three headers become the side grid's rows with empty values;
  // index 0 empties it again.
  TBarcodeScanForm form(scan, {"Owners", "Sales"}, {{{"Name", "Email"}, {"Date", "Price", "Buyer"}}});
  EXPECT_EQ(form.windowTitle(), "Scan Barcode");
  EXPECT_TRUE(form.JumpToItem()->isChecked());
  EXPECT_EQ(form.BarcodeDisplay()->count(), 2);
  EXPECT_EQ(form.UpdateGrid()->itemText(1), "Owners");
  form.UpdateGrid()->setCurrentIndex(2);
  ASSERT_EQ(form.SideGrid()->rowCount(), 3);
  EXPECT_EQ(form.SideGrid()->item(1, 0)->text(), "Price");
  EXPECT_EQ(form.SideGrid()->item(1, 1)->text(), "");
  form.UpdateGrid()->setCurrentIndex(0);
  EXPECT_EQ(form.SideGrid()->rowCount(), 0);
  form.BarcodeDisplay()->setCurrentIndex(1);
  // The display box selects which barcode column the scan uses.
  EXPECT_EQ(scan.BarcodeColumn(), "other_1");
  EXPECT_NE(form.ItemBox()->styleSheet().indexOf("#ffff80"), -1);
}

// A scanner types the code and ends it with Enter, item after item: each
// Enter scans, empties the code box and leaves it focused; no Enter, in the
// code box or anywhere else, closes the window.
TEST(BarcodeScanForm, EnterScansAndNeverClosesTheWindow) {
  RecordDatabase db;
  // Field 3 holds each record's code and field 5 its stock count. The host maps a 1-based field
  // number to Fields[n - 1].
  db.Add("Penny Black", {{3, "111"}, {5, "5"}});
  db.Add("Inverted Jenny", {{3, "222"}, {5, "0"}});
  class Host : public IScanHost {
   public:
    explicit Host(RecordDatabase& db) : db_(db) {}
    bool ShowRecord(const std::string& id) override { return db_.Model->GoToRecord(id); }
    bool JumpToRecord(const std::string& id) override { return ShowRecord(id); }
    std::string FieldText(int n) override { return db_.View.Values.Fields[n - 1]; }
    void SetFieldText(int n, const std::string& text) override { db_.View.Values.Fields[n - 1] = text; }

   private:
    RecordDatabase& db_;
  } host(db);
  FakePrompter prompter;
  TBarcodeScan scan({{"field_3", "Code"}}, {{"field_5", "Stock"}}, host, prompter);
  TBarcodeScanForm form(scan, {"Owners", "Sales"}, {});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // In add-to-inventory mode each found code adds 1 to its stock: Penny Black goes 5 to 6 to 7 and
  // Inverted Jenny 0 to 1. The unknown code 999 shows "Not Found" and leaves the stock box at its
  // last value.
  form.AddToInventory()->click();
  EXPECT_TRUE(form.CodeBox()->hasFocus());

  struct Step {
    const char* code;
    int key;
    const char* item;
    const char* stock;
  } steps[] = {{"111", Qt::Key_Return, "Penny Black", "6"},
               {"111", Qt::Key_Enter, "Penny Black", "7"},
               {"222", Qt::Key_Return, "Inverted Jenny", "1"},
               {"999", Qt::Key_Return, "Not Found", "1"}};
  for (const Step& step : steps) {
    QTest::keyClicks(form.CodeBox(), step.code);
    // Both the main Return key and the keypad Enter must scan.
    QTest::keyClick(form.CodeBox(), static_cast<Qt::Key>(step.key));
    EXPECT_TRUE(form.isVisible()) << step.code;
    // A result of 0 means the dialog was neither accepted nor rejected by the key.
    EXPECT_EQ(form.result(), 0) << step.code;
    EXPECT_EQ(form.ItemBox()->text().toStdString(), step.item);
    EXPECT_EQ(form.StockBox()->text().toStdString(), step.stock);
    EXPECT_EQ(form.CodeBox()->text(), "");
    EXPECT_TRUE(form.CodeBox()->hasFocus()) << step.code;
  }
  // Enter on the other controls of the window, the "Close" button included.
  for (QWidget* w : std::initializer_list<QWidget*>{form.AddToInventory(), form.MultipleQuantity(),
                                                    form.findChild<QPushButton*>()}) {
    // Enter on a check box or push button, including the first push button found, must not close
    // the dialog or scan again.
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible()) << w->metaObject()->className();
  }
  // Field 5 of the record shown last is still "1", so none of the extra Enters changed stock.
  EXPECT_EQ(db.View.Values.Fields[4], "1");
  // Only a click on the button closes the window.
  form.findChild<QPushButton*>()->click();
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
