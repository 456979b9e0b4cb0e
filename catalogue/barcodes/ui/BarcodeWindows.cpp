/*
 * Builds the Qt widgets over the barcode logic classes. Most Edit Barcode slots first copy the
 * boxes into the logic object, run the command inside RunGuarded with the logic's prompter, then
 * show the logic's drawing. Print Selected Barcode hands the drawing and the label choice to a new
 * label print window. That window's preview, paper label and printout all come from one Sheet()
 * call. The Scan Barcode window copies the action radios into the scan before each code and
 * refreshes the item and stock boxes afterwards, while RunEditBarcode and RunBarcodeScan build the
 * logic and show their window modally.
 */
#include "catalogue/barcodes/ui/BarcodeWindows.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

#include "catalogue/config/TemplateState.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/ColumnLimit.h"
#include "catalogue/ports/ui/QtText.h"
#include "catalogue/print/ui/PrintRender.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/records/RecordTable.h"

#include <algorithm>

namespace {

// Entries are added in LabelTemplates() order, so a combo index equals the template's index and
// index 0 is the default.
void FillTemplates(QComboBox* box) {
  for (const TLabelTemplate& t : LabelTemplates()) box->addItem(Q(t.Name));
  box->setCurrentIndex(0);
}

// Column and row back to 1, their maxima the template's columns and rows.
void LoadLabelInfo(const QComboBox* templates, QSpinBox* column, QSpinBox* row) {
  // Looked up by the shown name; LabelTemplateByName falls back to the first template, so the
  // ranges come from a real layout.
  const TLabelTemplate& t = LabelTemplateByName(templates->currentText().toStdString());
  column->setRange(1, t.Layout.Columns);
  row->setRange(1, t.Layout.Rows);
  // In the print window, these setValue calls emit valueChanged once the signals are connected,
  // which reruns labelSetup when Labels is checked.
  column->setValue(1);
  row->setValue(1);
}

}  // namespace

// ---- the picture

TBarcodeView::TBarcodeView(QWidget* parent) : QWidget(parent) {
  setObjectName("BarcodeImage");
  setMinimumSize(260, 110);
  setAutoFillBackground(true);
  // Autofill with a white Window colour gives the bars a white background, since paintEvent paints
  // only the bars.
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
}

void TBarcodeView::SetDrawing(const std::optional<TBarcodeDrawing>& drawing) {
  drawing_ = drawing;
  update();
}

void TBarcodeView::paintEvent(QPaintEvent*) {
  // No drawing, or a zero drawing size that would divide by zero, leaves just the white
  // background.
  if (!drawing_ || drawing_->Width <= 0 || drawing_->Height <= 0) return;
  QPainter painter(this);
  // The bars stretch with the widget: drawing units scale separately in x and y to its pixel size.
  const double sx = width() / drawing_->Width, sy = height() / drawing_->Height;
  for (const TBarRect& bar : drawing_->Bars)
    painter.fillRect(QRectF(bar.X * sx, bar.Y * sy, bar.Width * sx, bar.Height * sy), Qt::black);
}

// ---- the label print window

TLabelPrintForm::TLabelPrintForm(const QString& caption, const TBarcodeDrawing& drawing, const TLabelChoice& choice,
                                 QWidget* parent)
    : QDialog(parent), drawing_(drawing) {
  setObjectName("RTFForm");
  setWindowTitle(caption);
  auto* layout = new QHBoxLayout(this);
  auto* side = new QVBoxLayout;
  auto* form = new QFormLayout;
  templates_ = new QComboBox(this);
  templates_->setObjectName("SelectTemplateList");
  FillTemplates(templates_);
  column_ = new QSpinBox(this);
  row_ = new QSpinBox(this);
  form->addRow("Template", templates_);
  form->addRow("Print Column", column_);
  form->addRow("Print Row", row_);
  side->addLayout(form);
  plainPaper_ = new QCheckBox("Plain Paper", this);
  plainPaper_->setEnabled(false);
  labels_ = new QCheckBox("Labels", this);
  labels_->setChecked(true);
  page_ = new QCheckBox("Page", this);
  page_->setToolTip("Print the barcode on every label of the page");
  side->addWidget(plainPaper_);
  side->addWidget(labels_);
  side->addWidget(page_);
  paperLabel_ = new QLabel(this);
  paperLabel_->setObjectName("PaperLabel");
  side->addWidget(paperLabel_);
  side->addStretch();
  auto* print = new QPushButton("Print", this);
  auto* setup = new QPushButton("Printer Setup", this);
  auto* okButton = new QPushButton("OK", this);
  side->addWidget(print);
  side->addWidget(setup);
  side->addWidget(okButton);
  layout->addLayout(side);
  preview_ = new TPrintPreviewPane(this);
  layout->addWidget(preview_, 1);
  resize(900, 640);

  // The handed choice: its template (the first when it names none), its
  // column and row within the template's.
  const int index = templates_->findText(Q(choice.TemplateName));
  // findText gives -1 for an unknown name, and the first template is taken then.
  templates_->setCurrentIndex(index < 0 ? 0 : index);
  LoadLabelInfo(templates_, column_, row_);
  // The handed column and row apply only when the template was found; QSpinBox clamps them into
  // the ranges LoadLabelInfo set.
  if (index >= 0) {
    column_->setValue(choice.Column);
    row_->setValue(choice.Row);
  }
  // The signals are connected only after the initial setup, so those setValue calls do not rerun
  // labelSetup; it runs once at the end.
  connect(templates_, &QComboBox::currentIndexChanged, this, [this] {
    // A template change drops the paper chosen in Printer Setup, so the new template's own paper
    // is used.
    paper_.reset();
    loadLabelInfo();
    if (labels_->isChecked()) labelSetup();
  });
  connect(column_, &QSpinBox::valueChanged, this, [this] {
    if (labels_->isChecked()) labelSetup();
  });
  connect(row_, &QSpinBox::valueChanged, this, [this] {
    if (labels_->isChecked()) labelSetup();
  });
  // Unlike the column and row boxes, toggling Labels redraws in both states, because labelSetup
  // ignores the toggled flag.
  connect(labels_, &QCheckBox::toggled, this, &TLabelPrintForm::labelSetup);
  connect(page_, &QCheckBox::toggled, this, [this](bool all) {
    // With Page checked every label is printed, so the column and row boxes have no use and are
    // disabled.
    column_->setEnabled(!all);
    row_->setEnabled(!all);
    labelSetup();
  });
  connect(print, &QPushButton::clicked, this, &TLabelPrintForm::printSheet);
  connect(setup, &QPushButton::clicked, this, &TLabelPrintForm::printerSetup);
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  // ::ChoosePaper names the free function, not this member of the same name.
  ChoosePaper = [this](const TPageSetup& current) { return ::ChoosePaper(current, this); };
  labelSetup();
}

void TLabelPrintForm::loadLabelInfo() { LoadLabelInfo(templates_, column_, row_); }

TPrintDocument TLabelPrintForm::Sheet() const {
  const TLabelTemplate& t = LabelTemplateByName(templates_->currentText().toStdString());
  // LabelNumber turns the column and row into the 1-based number that BarcodeLabelSheet expects;
  // column 1, row 2 on a 3-column sheet is label 4.
  TPrintDocument doc = BarcodeLabelSheet(t, drawing_, LabelNumber(column_->value(), row_->value(), t.Layout.Columns),
                                         page_->isChecked());
  // The labels keep their places from the paper's corner.
  if (paper_) {
    // Only the width and height are copied, so the zero margins set by BarcodeLabelSheet stay.
    doc.Setup.PaperWidth = paper_->PaperWidth;
    doc.Setup.PaperHeight = paper_->PaperHeight;
  }
  return doc;
}

void TLabelPrintForm::ShowPaper() {
  // The paper shown is the sheet's as built, so it follows both the template and any Printer Setup
  // choice.
  const TPageSetup setup = Sheet().Setup;
  paperLabel_->setText(QString("Paper: %1").arg(PaperName(setup)));
}

void TLabelPrintForm::labelSetup() {
  // The preview and the paper label are rebuilt from a fresh Sheet() each time; nothing is cached
  // between calls.
  preview_->SetDocument(Sheet());
  ShowPaper();
}

// Prints the same document the preview shows, built again from the current boxes.
void TLabelPrintForm::printSheet() { PrintWithDialog(Sheet(), this); }

void TLabelPrintForm::printerSetup() {
  // An empty ChoosePaper, or a cancelled dialog, leaves the paper as it was.
  if (!ChoosePaper) return;
  const auto chosen = ChoosePaper(Sheet().Setup);
  if (!chosen) return;
  paper_ = *chosen;
  labelSetup();
}

// ---- "Edit Barcode"

TEditBarcodeForm::TEditBarcodeForm(TEditBarcode& edit, QWidget* parent) : QDialog(parent), edit_(edit) {
  setObjectName("EditBarcodeForm");
  setWindowTitle("Edit Barcode");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // The box starts from the logic's box text, which TEditBarcode initialises to the field value.
  value_ = new QLineEdit(Q(edit.BoxText()), this);
  value_->setObjectName("BarcodeValue");
  // The value goes back into the field's column.
  LimitToColumn(value_, TRecordTable::kStringSize);
  type_ = new QComboBox(this);
  type_->setObjectName("BarcodeType");
  // setCurrentText with a name not in the list leaves the selection at the first entry.
  for (const char* name : BarcodeTypeNames()) type_->addItem(name);
  type_->setCurrentText(Q(edit.TypeName));
  checksum_ = new QComboBox(this);
  checksum_->addItems({BarcodeMsg::kYes, BarcodeMsg::kNo});
  checksum_->setCurrentText(Q(edit.Checksum));
  method_ = new QComboBox(this);
  method_->addItems({BarcodeMsg::kModulo10, BarcodeMsg::kNoMethod});
  method_->setCurrentText(Q(edit.ChecksumMethod));
  unique_ = new QCheckBox("Ensure Unique Barcode", this);
  unique_->setChecked(edit.EnsureUnique);
  form->addRow("Barcode", value_);
  form->addRow("Barcode Type", type_);
  form->addRow("Checksum", checksum_);
  form->addRow("Checksum Method", method_);
  form->addRow(QString(), unique_);
  layout->addLayout(form);
  image_ = new TBarcodeView(this);
  layout->addWidget(image_, 1);

  auto* buttons = new QHBoxLayout;
  // Lays out each button in the row and wires its clicked signal to the given member slot.
  auto addButton = [&](const char* text, void (TEditBarcodeForm::*slot)()) {
    auto* b = new QPushButton(text, this);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, slot);
  };
  addButton("Generate", &TEditBarcodeForm::generate);
  addButton("Scan Barcode", &TEditBarcodeForm::scan);
  layout->addLayout(buttons);

  auto* labels = new QGroupBox("Label", this);
  auto* labelForm = new QFormLayout(labels);
  templates_ = new QComboBox(labels);
  templates_->setObjectName("SelectTemplateList");
  FillTemplates(templates_);
  column_ = new QSpinBox(labels);
  row_ = new QSpinBox(labels);
  labelForm->addRow("Template", templates_);
  labelForm->addRow("Print Column", column_);
  labelForm->addRow("Print Row", row_);
  auto* print = new QPushButton("Print Selected Barcode", labels);
  labelForm->addRow(QString(), print);
  connect(print, &QPushButton::clicked, this, &TEditBarcodeForm::printSelected);
  layout->addWidget(labels);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(box, &QDialogButtonBox::accepted, this, &TEditBarcodeForm::ok);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box);

  // Each option box redraws the picture from the current value box, with no duplicate test.
  connect(type_, &QComboBox::currentIndexChanged, this, &TEditBarcodeForm::displayBarcode);
  connect(checksum_, &QComboBox::currentIndexChanged, this, &TEditBarcodeForm::displayBarcode);
  connect(method_, &QComboBox::currentIndexChanged, this, &TEditBarcodeForm::displayBarcode);
  // Template changes reset the column and row to 1 within the new ranges; the call below sets up
  // the first template.
  connect(templates_, &QComboBox::currentIndexChanged, this, &TEditBarcodeForm::loadLabelInfo);
  loadLabelInfo();
  resize(480, 520);
  // The value as it came, drawn (an invalid one says so).
  edit_.DisplayBarcode(edit_.BoxText());
  image_->SetDrawing(edit_.Drawing());
}

QPushButton* TEditBarcodeForm::Button(const QString& text) const {
  // Searches every descendant push button, including those in the Label group, and returns the
  // first one with that exact text.
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

void TEditBarcodeForm::TakeBoxes() {
  // Each command below calls this first, so the logic sees the boxes as they are now.
  edit_.SetBoxText(value_->text().toStdString());
  edit_.TypeName = type_->currentText().toStdString();
  edit_.Checksum = checksum_->currentText().toStdString();
  edit_.ChecksumMethod = method_->currentText().toStdString();
  edit_.EnsureUnique = unique_->isChecked();
}

void TEditBarcodeForm::displayBarcode() {
  TakeBoxes();
  edit_.Redraw();
  image_->SetDrawing(edit_.Drawing());
}

void TEditBarcodeForm::generate() {
  RunGuarded(edit_.Prompter(), [this] {
    TakeBoxes();
    edit_.Generate();
    // The picture is refreshed inside the guarded call, after any duplicate message from Generate.
    image_->SetDrawing(edit_.Drawing());
  });
}

void TEditBarcodeForm::scan() {
  RunGuarded(edit_.Prompter(), [this] {
    TakeBoxes();
    edit_.Scan();
    // The scan answer may have replaced the logic's box, so it is written back to the line edit; a
    // cancelled scan writes back the same text.
    value_->setText(Q(edit_.BoxText()));
  });
}

void TEditBarcodeForm::loadLabelInfo() { LoadLabelInfo(templates_, column_, row_); }

void TEditBarcodeForm::printSelected() {
  // ready starts false, so a guarded call that stops early opens no print window.
  bool ready = false;
  RunGuarded(edit_.Prompter(), [&] {
    TakeBoxes();
    ready = edit_.PrintSelected();
    image_->SetDrawing(edit_.Drawing());
  });
  // Both a true result and a drawing are needed, since the print window copies *Drawing().
  if (!ready || !edit_.Drawing()) return;
  // The label print window starts from this window's template, column and row.
  auto* form = new TLabelPrintForm("Print Selected Barcode", *edit_.Drawing(),
                                   {templates_->currentText().toStdString(), column_->value(), row_->value()}, this);
  // The window is created with new and parented here; WA_DeleteOnClose frees it when it closes.
  form->setAttribute(Qt::WA_DeleteOnClose);
  // With OnLabelPrint set, the window is handed over without exec, and the caller drives it.
  if (OnLabelPrint) {
    OnLabelPrint(*form);
    return;
  }
  form->exec();
}

void TEditBarcodeForm::ok() {
  // An error keeps the window open.
  if (RunGuarded(edit_.Prompter(), [this] {
        TakeBoxes();
        edit_.Ok();
      }))
    accept();
}

std::optional<std::string> RunEditBarcode(QWidget* parent, const std::string& value, IPrompter& prompter,
                                          IBarcodeDuplicates* duplicates) {
  // The logic lives on the stack for the modal run; Value is read after exec, when Ok may have
  // changed it.
  TEditBarcode edit(value, prompter, duplicates);
  TEditBarcodeForm form(edit, parent);
  // Cancel, or closing the window, returns nothing; an accepted window returns the value,
  // unchanged when Ok found a duplicate.
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return edit.Value();
}

// ---- "Scan Barcode"

TBarcodeScanForm::TBarcodeScanForm(TBarcodeScan& scan, const std::array<std::string, 2>& gridNames,
                                   const std::array<std::vector<std::string>, 2>& gridHeaders, QWidget* parent)
    : QDialog(parent), scan_(scan), gridHeaders_(gridHeaders) {
  setObjectName("BarCodeForm");
  setWindowTitle("Scan Barcode");
  auto* layout = new QHBoxLayout(this);
  auto* main = new QVBoxLayout;
  auto* form = new QFormLayout;
  barcodes_ = new QComboBox(this);
  for (const TScanColumn& c : scan.BarcodeColumns()) barcodes_->addItem(Q(c.Label));
  quantities_ = new QComboBox(this);
  for (const TScanColumn& c : scan.QuantityColumns()) quantities_->addItem(Q(c.Label));
  code_ = new QLineEdit(this);
  code_->setObjectName("ScanCode");
  item_ = new QLineEdit(this);
  item_->setReadOnly(true);
  stock_ = new QLineEdit(this);
  stock_->setReadOnly(true);
  form->addRow("Barcode Field", barcodes_);
  form->addRow("Quantity Field", quantities_);
  form->addRow("Scan Code", code_);
  form->addRow("Item", item_);
  form->addRow("Stock", stock_);
  main->addLayout(form);
  auto* actions = new QGroupBox("Action", this);
  auto* actionLayout = new QVBoxLayout(actions);
  jump_ = new QRadioButton("Jump To Item", actions);
  add_ = new QRadioButton("Add to Inventory", actions);
  remove_ = new QRadioButton("Remove From Inventory", actions);
  multiple_ = new QCheckBox("Multiple Quantity", actions);
  jump_->setChecked(true);
  for (QWidget* w : std::initializer_list<QWidget*>{jump_, add_, remove_, multiple_}) actionLayout->addWidget(w);
  main->addWidget(actions);
  auto* close = new QPushButton("Close", this);
  // Not the default button: the Enter that ends a scan must not press it.
  close->setAutoDefault(false);
  close->setDefault(false);
  main->addWidget(close);
  layout->addLayout(main);

  auto* side = new QVBoxLayout;
  updateGrid_ = new QComboBox(this);
  // Index 0 is None; indices 1 and 2 map to gridHeaders_ 0 and 1 in updateGridChanged.
  updateGrid_->addItems({ScanMsg::kNone, Q(gridNames[0]), Q(gridNames[1])});
  sideGrid_ = new QTableWidget(0, 2, this);
  sideGrid_->horizontalHeader()->setVisible(false);
  sideGrid_->verticalHeader()->setVisible(false);
  sideGrid_->horizontalHeader()->setStretchLastSection(true);
  side->addWidget(new QLabel("Update Grid", this));
  side->addWidget(updateGrid_);
  side->addWidget(sideGrid_, 1);
  layout->addLayout(side);

  ShowItem();
  // The combo indices match the scan's column lists, since both were filled from them in order.
  connect(barcodes_, &QComboBox::currentIndexChanged, this, [this](int i) {
    scan_.SelectBarcodeColumn(static_cast<size_t>(i));
  });
  connect(quantities_, &QComboBox::currentIndexChanged, this, [this](int i) {
    scan_.SelectQuantityColumn(static_cast<size_t>(i));
  });
  connect(code_, &QLineEdit::returnPressed, this, &TBarcodeScanForm::scanCode);
  for (QRadioButton* r : {jump_, add_, remove_})
    connect(r, &QRadioButton::clicked, this, [this] { code_->setFocus(); });
  connect(updateGrid_, &QComboBox::currentIndexChanged, this, &TBarcodeScanForm::updateGridChanged);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  code_->setFocus();
  resize(640, 360);
}

void TBarcodeScanForm::ShowItem() {
  const char* colour = scan_.ItemState() == TScanItemState::Found      ? "#80ff80"
                       : scan_.ItemState() == TScanItemState::NotFound ? "#ff8080"
                                                                        : "#ffff80";
  item_->setStyleSheet(QString("background: %1;").arg(colour));
  item_->setText(Q(scan_.ItemText()));
  stock_->setText(Q(scan_.StockText()));
}

void TBarcodeScanForm::scanCode() {
  // The radios and the checkbox are read at each scan, not when they change, so the scan uses what
  // is shown.
  scan_.Action = add_->isChecked()      ? TScanAction::AddToInventory
                 : remove_->isChecked() ? TScanAction::RemoveFromInventory
                                        : TScanAction::JumpToItem;
  scan_.MultipleQuantity = multiple_->isChecked();
  RunGuarded(scan_.Prompter(), [this] { scan_.Scan(code_->text().toStdString()); });
  // The item and stock boxes are refreshed and the code box is cleared after the guarded scan,
  // whatever its outcome.
  ShowItem();
  code_->clear();
  code_->setFocus();
}

void TBarcodeScanForm::keyPressEvent(QKeyEvent* event) {
  // Enter and keypad Enter are swallowed here instead of reaching QDialog, which would press a
  // default button or close the window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TBarcodeScanForm::updateGridChanged(int index) {
  // clearContents deletes the old items but keeps the row count, so the count is set again below.
  sideGrid_->clearContents();
  // Index 0 (None), or -1 when the combo is emptied, leaves the grid with no rows.
  if (index <= 0) {
    sideGrid_->setRowCount(0);
    return;
  }
  // Index 1 or 2 selects the headers of grid 0 or 1.
  const auto& headers = gridHeaders_[static_cast<size_t>(index - 1)];
  sideGrid_->setRowCount(static_cast<int>(headers.size()));
  for (int r = 0; r < static_cast<int>(headers.size()); ++r) {
    sideGrid_->setItem(r, 0, new QTableWidgetItem(Q(headers[static_cast<size_t>(r)])));
    // Each header gets a row, with an empty second cell beside it.
    sideGrid_->setItem(r, 1, new QTableWidgetItem(QString()));
  }
}

void RunBarcodeScan(QWidget* parent, const TTemplateState& state, const std::vector<std::string>& barcodeColumns,
                    const std::vector<std::string>& quantityColumns, TRecordModel& model, IFieldHost& fields,
                    IPrompter& prompter) {
  // The host, the scan and the form live on the stack only for the modal exec below.
  TRecordModelScanHost host(model, fields);
  TBarcodeScan scan(ScanColumnsOf(state, barcodeColumns), ScanColumnsOf(state, quantityColumns), host, prompter);
  std::array<std::vector<std::string>, 2> headers;
  for (size_t g = 0; g < 2; ++g) {
    const TGridConfig& grid = state.Grids[g];
    // ColCount is clamped to 0..kColumnCount, so a stored count never indexes past Columns, and a
    // negative count gives no headers.
    for (int c = 0; c < std::clamp(grid.ColCount, 0, TGridConfig::kColumnCount); ++c)
      headers[g].push_back(grid.Columns[static_cast<size_t>(c)].Name);
  }
  // The two names follow the order of headers, grid 0 then grid 1.
  TBarcodeScanForm form(scan, {state.ReturnAttribute("tab three name"), state.ReturnAttribute("tab four name")},
                        headers, parent);
  form.exec();
}
