/*
 * Builds the Qt windows of the text report over the report model in QuickReport.h. The setup
 * window edits a TQuickReportSetup column list and, on Generate, turns the columns into report
 * data through the caller's generate function, then opens the report window over that data. The
 * report window owns a TQuickReport: clicks on the selection grid set its filters, the page-setup
 * boxes are copied into it before each layout, and prints and exports go through it. The date
 * range dialog hands back the From, To and range text that SetDateFilter takes. The calls that
 * read or write files, lay out pages or export run inside RunGuarded over the prompter.
 */
#include "catalogue/report/ui/QuickReportForms.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/ports/ui/QtText.h"
#include "catalogue/print/ui/PrintRender.h"

namespace {

// A box of the edit mask "90/00": blank when only its literal is left.
bool BlankDate(const QString& text) { return text.trimmed().remove('/').remove('_').trimmed().isEmpty(); }

// Used for the margins and the band heights: 0.1 to 2.5 inches in tenths, starting at 0.5, the
// same default as the report's margins and a band's height.
QDoubleSpinBox* InchBox(QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setRange(0.1, 2.5);
  box->setSingleStep(0.1);
  box->setDecimals(1);
  box->setValue(0.5);
  return box;
}

// The combo index is stored as PageNumberAt or DateAt, so this order must stay none, left, centre,
// right to match TReportBand's codes 0 to 3.
const QStringList kPositions = {"None", "Left", "Center", "Right"};
}  // namespace

// ---- "Edit Date Range"

TEditDateRangeDialog::TEditDateRangeDialog(const std::string& from, const std::string& to, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(ReportMsg::kDateRangeCaption);
  fromBox_ = new QLineEdit(this);
  toBox_ = new QLineEdit(this);
  // The mask leaves its '/' and '_' characters in a box the user never filled, which is why
  // BlankDate strips both before testing for emptiness.
  for (QLineEdit* box : {fromBox_, toBox_}) box->setInputMask("90/00;_");
  fromBox_->setText(Q(from));
  toBox_->setText(Q(to));
  // Until OK or Cancel runs, RangeText shows the range the dialog opened with; either button
  // overwrites it.
  range_ = DateRangeText(from, to);
  auto* form = new QFormLayout;
  form->addRow(tr("From Date"), fromBox_);
  form->addRow(tr("To Date"), toBox_);
  auto* ok = new QPushButton(tr("OK"), this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  auto* clear = new QPushButton(tr("Clear"), this);
  connect(ok, &QPushButton::clicked, this, &TEditDateRangeDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &TEditDateRangeDialog::reject);
  // Clear only empties the boxes and leaves the dialog open; OK afterwards finds both boxes blank
  // and returns an empty range.
  connect(clear, &QPushButton::clicked, this, [this] {
    fromBox_->clear();
    toBox_->clear();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(clear);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

void TEditDateRangeDialog::accept() {
  // Both boxes must hold more than the mask's literals. With either one blank, for example From
  // "03/01" and To left untouched, OK returns empty From, To and range text, so the filter applies
  // nothing.
  if (!BlankDate(fromBox_->text()) && !BlankDate(toBox_->text())) {
    from_ = S(fromBox_->text());
    to_ = S(toBox_->text());
    range_ = DateRangeText(from_, to_);
  } else {
    from_.clear();
    to_.clear();
    range_.clear();
  }
  QDialog::accept();
}

// From and To are never set by the constructor, so after Cancel all three values are empty and the
// column's date filter stops applying.
void TEditDateRangeDialog::reject() {
  range_.clear();
  QDialog::reject();
}

// ---- "Report and Print"

TQuickReportDialog::TQuickReportDialog(TGridModel data, TReportWindowPorts ports, QWidget* parent)
    : QDialog(parent), ports_(ports) {
  setWindowTitle(ReportMsg::kReportCaption);
  // The report model gets only the prompter, file chooser and clock; the menu chooser stays with
  // the dialog for the font menu.
  report_ = std::make_unique<TQuickReport>(std::move(data),
                                           TQuickReport::Ports{ports.Prompter, ports.Files, ports.Clock});
  // Caption and report fonts start as the program's font.
  TPrintFont base;
  base.Family = S(font().family());
  // A size Qt reports as not positive, as when the font is sized in pixels, leaves TPrintFont's
  // own point size in place.
  if (font().pointSizeF() > 0) base.PointSize = font().pointSizeF();
  report_->ReportFont = base;
  report_->Header.Fonts = {base, base, base};
  report_->Footer.Fonts = {base, base, base};

  tabs_ = new QTabWidget(this);
  tabs_->addTab(BuildSelectTab(), tr("Select Data"));
  tabs_->addTab(BuildSetupTab(), tr("Page Setup"));
  tabs_->addTab(BuildPreviewTab(), tr("Print Preview"));
  // Opening the third tab, Print Preview, lays the pages out again, so the preview follows the
  // current boxes and filters.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == 2) generatePreview();
  });

  auto* buttons = new QHBoxLayout;
  struct Button {
    const char* caption;
    void (TQuickReportDialog::*slot)();
  } list[] = {{"Excel Export", &TQuickReportDialog::exportWorksheet},
              {"CSV Export", &TQuickReportDialog::exportCSV},
              {"HTML Export", &TQuickReportDialog::exportHTML}};
  // Each export button is bound to its slot through the member pointer in the table above.
  for (const Button& b : list) {
    auto* button = new QPushButton(tr(b.caption), this);
    connect(button, &QPushButton::clicked, this, b.slot);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* ok = new QPushButton(tr("OK"), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addLayout(buttons);
  ResizeWithinScreen(*this, {820, 720});
}

TQuickReportDialog::~TQuickReportDialog() = default;

QWidget* TQuickReportDialog::BuildSelectTab() {
  auto* page = new QWidget(this);
  const TGridModel& data = report_->Data();
  // Row c of the selection grid stands for data column c and shows that column's caption from data
  // row 0; editFilter takes the row as the filter index.
  select_ = new QTableWidget(data.ColCount(), 2, page);
  select_->setObjectName("SelectGrid");
  select_->setHorizontalHeaderLabels({tr("Field"), tr("Selection")});
  select_->horizontalHeader()->setStretchLastSection(true);
  select_->verticalHeader()->hide();
  // The selection cells are not edited in place: a click opens the filter's prompt or date range
  // dialog instead.
  select_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int32_t c = 0; c < data.ColCount(); ++c) {
    select_->setItem(c, 0, new QTableWidgetItem(Q(data.Cell(c, 0))));
    select_->setItem(c, 1, new QTableWidgetItem());
  }
  connect(select_, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column == 1) editFilter(row);
  });
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(tr("Click a selection to choose the rows that are printed."), page));
  layout->addWidget(select_);
  return page;
}

QWidget* TQuickReportDialog::BuildSetupTab() {
  auto* page = new QWidget(this);
  // The margins in one row, header and footer side by side: the page fits
  // a laptop's screen and no box is stretched far past its value.
  auto* marginBox = new QGroupBox(tr("Margins (inches)"), page);
  auto* marginRow = new QHBoxLayout(marginBox);
  const char* names[] = {"Top", "Bottom", "Left", "Right"};
  for (int i = 0; i < 4; ++i) {
    // The boxes are made in the order top, bottom, left, right, the order in which ReadSettings
    // reads margins_[0] to margins_[3].
    margins_[i] = InchBox(marginBox);
    auto* label = new QLabel(tr(names[i]), marginBox);
    label->setBuddy(margins_[i]);
    marginRow->addWidget(label);
    marginRow->addWidget(margins_[i]);
    marginRow->addSpacing(12);
  }
  marginRow->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(marginBox);
  auto* bands = new QHBoxLayout;
  layout->addLayout(bands);
  for (int which = 0; which < 2; ++which) {
    auto* group = new QGroupBox(which == 0 ? tr("Header") : tr("Footer"), page);
    auto* form = new QFormLayout(group);
    TBandBoxes& b = bands_[which];
    b.Visible = new QComboBox(group);
    // "Yes" must stay at index 0, because ReadSettings reads index 0 as visible.
    b.Visible->addItems({"Yes", "No"});
    b.ShowLine = new QCheckBox(tr("Show Line"), group);
    b.Height = InchBox(group);
    b.PageNumber = new QComboBox(group);
    b.PageNumber->addItems(kPositions);
    b.Date = new QComboBox(group);
    b.Date->addItems(kPositions);
    form->addRow(tr("Visible"), b.Visible);
    form->addRow(b.ShowLine);
    form->addRow(tr("Height"), b.Height);
    const char* positions[] = {"Left Text", "Center Text", "Right Text"};
    for (int i = 0; i < 3; ++i) {
      b.Texts[i] = new QLineEdit(group);
      form->addRow(tr(positions[i]), b.Texts[i]);
    }
    form->addRow(tr("Page Number"), b.PageNumber);
    form->addRow(tr("Today's Date"), b.Date);
    auto* fontButton = new QPushButton(which == 0 ? tr("Header Font") : tr("Footer Font"), group);
    // which is captured by value, so each font button edits the fonts of its own band.
    connect(fontButton, &QPushButton::clicked, this, [this, which] { FontMenu(which); });
    form->addRow(fontButton);
    bands->addWidget(group);
  }
  layout->addStretch();
  return page;
}

QWidget* TQuickReportDialog::BuildPreviewTab() {
  auto* page = new QWidget(this);
  preview_ = new TPrintPreviewPane(page);
  auto* generate = new QPushButton(tr("Generate"), page);
  auto* print = new QPushButton(tr("Print"), page);
  auto* setup = new QPushButton(tr("Printer Setup"), page);
  connect(generate, &QPushButton::clicked, this, &TQuickReportDialog::generatePreview);
  connect(print, &QPushButton::clicked, this, &TQuickReportDialog::printReport);
  connect(setup, &QPushButton::clicked, this, &TQuickReportDialog::printerSetup);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(generate);
  buttons->addWidget(print);
  buttons->addWidget(setup);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(buttons);
  layout->addWidget(preview_, 1);
  return page;
}

void TQuickReportDialog::editFilter(int row) {
  const auto& filters = report_->Filters();
  // Clicks on rows past the filter list are ignored.
  if (row < 0 || row >= static_cast<int>(filters.size())) return;
  RunGuarded(*ports_.Prompter, [&] {
    const TReportFilter& f = filters[row];
    if (f.Kind == TReportFilterKind::Text) {
      // The prompt starts from the filter's current text; a cancelled prompt returns from the
      // lambda and leaves both the filter and its cell unchanged.
      const auto text = ports_.Prompter->InputText(ReportMsg::kEnterValue, ReportMsg::kEnterValue, f.Shown);
      if (!text) return;
      report_->SetTextFilter(row, *text);
    } else {
      TEditDateRangeDialog dialog(f.From, f.To, this);
      // The dialog's answer is applied whichever button closed it: OK gives the new range or an
      // empty one, and Cancel gives an empty range, which clears the column's date filter.
      dialog.exec();
      report_->SetDateFilter(row, dialog.From(), dialog.To(), dialog.RangeText());
    }
    // The cell shows the filter's Shown text as the report stored it, not the raw input.
    select_->item(row, 1)->setText(Q(report_->Filters()[row].Shown));
  });
}

// Fonts are not read here, because EditFont writes the chosen font straight into the report's
// bands.
void TQuickReportDialog::ReadSettings() {
  TQuickReport& r = *report_;
  r.TopMargin = margins_[0]->value();
  r.BottomMargin = margins_[1]->value();
  r.LeftMargin = margins_[2]->value();
  r.RightMargin = margins_[3]->value();
  for (int which = 0; which < 2; ++which) {
    const TBandBoxes& b = bands_[which];
    TReportBand& band = which == 0 ? r.Header : r.Footer;
    band.Visible = b.Visible->currentIndex() == 0;
    band.ShowLine = b.ShowLine->isChecked();
    band.Height = b.Height->value();
    for (int i = 0; i < 3; ++i) band.Texts[i] = S(b.Texts[i]->text());
    // The combo index is the band's position code directly: 0 none, 1 left, 2 centre, 3 right.
    band.PageNumberAt = b.PageNumber->currentIndex();
    band.DateAt = b.Date->currentIndex();
  }
}

void TQuickReportDialog::generatePreview() {
  RunGuarded(*ports_.Prompter, [&] {
    ReadSettings();
    TQtTextMeasure measure;
    // paper_ supplies the page size; it stays a default TPageSetup until Printer Setup picks one,
    // and the report's margins take precedence over the paper's.
    preview_->SetDocument(report_->BuildDocument(measure, paper_));
  });
}

QString TQuickReportDialog::PageLabel() const { return preview_->PageLabelText(); }

void TQuickReportDialog::printReport() {
  // The pages are laid out first, so the print matches the current boxes and filters even when the
  // preview tab was never opened.
  generatePreview();
  PrintWithDialog(preview_->Document(), this);
}

void TQuickReportDialog::printerSetup() {
  const auto chosen = ChoosePaper(paper_, this);
  // Cancelling the paper dialog keeps the earlier paper and the current preview.
  if (!chosen) return;
  paper_ = *chosen;
  generatePreview();
}

void TQuickReportDialog::EditFont(TPrintFont& font) {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, ToQFont(font), this);
  if (!ok) return;
  font.Family = S(chosen.family());
  // A chosen size Qt reports as not positive keeps the font's earlier point size.
  font.PointSize = chosen.pointSizeF() > 0 ? chosen.pointSizeF() : font.PointSize;
  font.Bold = chosen.bold();
  font.Italic = chosen.italic();
  font.Underline = chosen.underline();
}

void TQuickReportDialog::FontMenu(int band) {
  // The popup returns a path of indexes; only a single top-level pick of Left, Center or Right (0
  // to 2) chooses a caption font.
  const auto chosen = ports_.Menus->PopUp({{"Left", {}}, {"Center", {}}, {"Right", {}}});
  if (!chosen || chosen->size() != 1 || chosen->front() > 2) return;
  // The font is edited in place in the report's band and takes effect at the next layout.
  EditFont((band == 0 ? report_->Header : report_->Footer).Fonts[chosen->front()]);
}

void TQuickReportDialog::exportWorksheet() {
  RunGuarded(*ports_.Prompter, [&] { report_->ExportWorksheet(); });
}
void TQuickReportDialog::exportCSV() {
  RunGuarded(*ports_.Prompter, [&] { report_->ExportCSV(); });
}
void TQuickReportDialog::exportHTML() {
  RunGuarded(*ports_.Prompter, [&] { report_->ExportHTML(); });
}

// ---- "Quick Report Setup"

TQuickReportSetupDialog::TQuickReportSetupDialog(std::array<std::string, 27> captions, TGenerate generate,
                                                 TReportWindowPorts ports, QWidget* parent)
    : QDialog(parent),
      setup_(std::move(captions), {ports.Prompter, ports.Files}),
      generateData_(std::move(generate)),
      ports_(ports) {
  setWindowTitle(ReportMsg::kSetupCaption);
  list_ = new QListWidget(this);
  list_->setObjectName("Fields");
  auto* add = new QPushButton(tr("Add"), this);
  remove_ = new QPushButton(tr("Remove"), this);
  auto* up = new QPushButton(tr("Move Up"), this);
  auto* down = new QPushButton(tr("Move Down"), this);
  save_ = new QPushButton(tr("Save"), this);
  auto* load = new QPushButton(tr("Load"), this);
  generate_ = new QPushButton(tr("Generate"), this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  connect(add, &QPushButton::clicked, this, &TQuickReportSetupDialog::addColumn);
  connect(remove_, &QPushButton::clicked, this, &TQuickReportSetupDialog::removeColumn);
  connect(up, &QPushButton::clicked, this, [this] { move(-1); });
  connect(down, &QPushButton::clicked, this, [this] { move(1); });
  connect(save_, &QPushButton::clicked, this, &TQuickReportSetupDialog::saveFormat);
  connect(load, &QPushButton::clicked, this, &TQuickReportSetupDialog::loadFormat);
  connect(generate_, &QPushButton::clicked, this, &TQuickReportSetupDialog::generateReport);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {add, remove_, up, down, save_, load, generate_, cancel}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  // generateReport calls ShowReport and then closes this window; by default the report window is
  // shown modally.
  ShowReport = [](TQuickReportDialog& dialog) { dialog.exec(); };
  // With -1 no row is selected; an empty column list also disables Remove, Save and Generate.
  Refill(-1);
}

void TQuickReportSetupDialog::Refill(int select) {
  list_->clear();
  for (const TReportColumn& c : setup_.Columns()) list_->addItem(Q(c.Caption));
  if (select >= 0 && select < list_->count()) list_->setCurrentRow(select);
  const bool any = setup_.CanGenerate();
  remove_->setEnabled(any);
  save_->setEnabled(any);
  generate_->setEnabled(any);
}

void TQuickReportSetupDialog::addColumn() {
  std::vector<TMenuItem> items;
  std::vector<int32_t> codes;
  for (const auto& e : setup_.AddMenu()) {
    // Hidden and disabled entries are left out, so codes maps a popup position back to a column
    // code. For example, with code 0 already listed and no hidden caption before it, position 0
    // stands for code 1.
    if (!e.Visible || !e.Enabled) continue;
    items.push_back({e.Caption, {}});
    codes.push_back(e.Code);
  }
  const auto chosen = ports_.Menus->PopUp(items);
  if (!chosen || chosen->size() != 1 || chosen->front() >= codes.size()) return;
  setup_.Add(codes[chosen->front()]);
  // Selects the column just appended, which Add puts at the end.
  Refill(static_cast<int>(setup_.Columns().size()) - 1);
}

void TQuickReportSetupDialog::removeColumn() {
  // With no row selected, Remove takes the last column.
  const int row = list_->currentRow() >= 0 ? list_->currentRow() : list_->count() - 1;
  if (row < 0) return;
  setup_.Remove(static_cast<size_t>(row));
  // list_ still holds the old rows here, so count() - 2 is the new last index. Removing row 4 of 5
  // selects row 3; removing row 2 of 5 selects the row that moved up into place; removing the only
  // row gives -1 and selects nothing.
  Refill(std::min(row, list_->count() - 2));
}

void TQuickReportSetupDialog::move(int by) {
  const int row = list_->currentRow();
  if (row < 0) return;
  const bool moved = by < 0 ? setup_.MoveUp(row) : setup_.MoveDown(row);
  // The selection follows the moved column; at either end nothing moves and the same row stays
  // selected.
  Refill(moved ? row + by : row);
}

void TQuickReportSetupDialog::saveFormat() {
  RunGuarded(*ports_.Prompter, [&] { setup_.Save(); });
}

void TQuickReportSetupDialog::loadFormat() {
  RunGuarded(*ports_.Prompter, [&] { setup_.Load(); });
  // Refill runs even when loading fails, because a damaged file still leaves the columns read
  // before the damage.
  Refill(-1);
}

void TQuickReportSetupDialog::generateReport() {
  if (!setup_.CanGenerate()) return;
  std::unique_ptr<TQuickReportDialog> report;
  // The report window is built under the guard; if generating the data raises, report stays null
  // and the setup window stays open.
  RunGuarded(*ports_.Prompter,
             [&] { report = std::make_unique<TQuickReportDialog>(generateData_(setup_.Columns()), ports_, this); });
  if (!report) return;
  ShowReport(*report);
  // The report window is this dialog's child, so it is destroyed before accept closes the setup
  // window.
  report.reset();
  accept();
}

void ShowGridReport(const TGridModel& grid, TReportWindowPorts ports, QWidget* parent) {
  // Grid prints skip the setup window and go straight to the report window over the grid's header
  // and lines.
  TQuickReportDialog report(GridReportData(grid), ports, parent);
  report.exec();
}
