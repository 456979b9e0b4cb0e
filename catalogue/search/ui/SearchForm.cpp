/*
 * Qt side of the record search: three modal dialogs that collect a value or range, a checklist
 * item with bounds and notes, and the ordered list of display columns. An adapter runs each dialog
 * for TSearch as its dialog port and returns the entry, or nothing on Cancel. The search window
 * shows TSearch's term rows above its result list. Clicks and keys on a term cell go through
 * processInput to TSearch::ProcessInput. After each command the form refills the term grid from
 * TSearch, and rebuilds the result list only when TSearch's list basis has moved since the last
 * build.
 */
#include "catalogue/search/ui/SearchForm.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTableView>
#include <QTableWidget>

#include "catalogue/grids/RecordGrid.h"
#include "catalogue/grids/ui/GridPage.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/ports/ui/QtText.h"

// ---- "Select Range"

TSelectRangeDialog::TSelectRangeDialog(const TRangeEntry& initial, bool dateMode, IPrompter& prompter,
                                       IDatePicker* dates, IClock* clock, QWidget* parent)
    : QDialog(parent), prompter_(prompter), dates_(dates), clock_(clock), dateMode_(dateMode) {
  setWindowTitle(SearchMsg::kRangeCaption);
  // The value box is prefilled only when From and To are equal, so a single value reopens in the
  // top box; for From 3 and To 7 it starts empty while From and To show 3 and 7.
  value_ = new QLineEdit(Q(initial.From == initial.To ? initial.Value : std::string()), this);
  from_ = new QLineEdit(Q(initial.From), this);
  to_ = new QLineEdit(Q(initial.To), this);
  auto* okValue = new QPushButton(tr("OK"), this);
  auto* okRange = new QPushButton(tr("OK"), this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  okValue->setObjectName("okValue");
  okRange->setObjectName("okRange");
  // Both OK buttons go through accept(bool), so the button pressed decides whether the entry is
  // checked and reported as one value or as a range.
  connect(okValue, &QPushButton::clicked, this, [this] { accept(true); });
  connect(okRange, &QPushButton::clicked, this, [this] { accept(false); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* single = new QGroupBox(tr("Specific Value"), this);
  auto* singleLayout = new QHBoxLayout(single);
  singleLayout->addWidget(value_, 1);
  singleLayout->addWidget(okValue);
  auto* range = new QGroupBox(tr("Range"), this);
  auto* rangeLayout = new QFormLayout(range);
  rangeLayout->addRow(tr("From"), from_);
  rangeLayout->addRow(tr("To"), to_);
  rangeLayout->addRow(okRange);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(single);
  layout->addWidget(range);
  layout->addWidget(cancel, 0, Qt::AlignRight);

  // In date mode the boxes take no typing, and the filter installed here turns a mouse press on
  // any of them into the date menu, so a box only ever holds a picked date or nothing.
  for (QLineEdit* box : {value_, from_, to_}) {
    box->setReadOnly(dateMode_);
    if (dateMode_) box->installEventFilter(this);
  }
}

TRangeEntry TSelectRangeDialog::Entry() const { return {S(value_->text()), S(from_->text()), S(to_->text())}; }

void TSelectRangeDialog::accept(bool single) {
  // RangeEntryError checks the entry for the pressed button. On an error the message shows and the
  // dialog stays open. Focus goes to the value box for single; otherwise it goes to From when From
  // is empty, else to To.
  if (const auto error = RangeEntryError(Entry(), single)) {
    prompter_.Information(*error);
    (single ? value_ : Entry().From.empty() ? from_ : to_)->setFocus();
    return;
  }
  // single_ is stored only once the entry has passed, just before the dialog closes as accepted.
  single_ = single;
  QDialog::accept();
}

bool TSelectRangeDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  // Only the three boxes are watched, and only in date mode. The press is consumed whatever is
  // chosen, so the box's own mouse handling does not run.
  if (box != nullptr && event->type() == QEvent::MouseButtonPress) {
    QMenu menu(this);
    QAction* select = menu.addAction(SearchMsg::kSelectDate);
    QAction* clear = menu.addAction(SearchMsg::kClearDate);
    // exec blocks until the menu closes; clicking outside it returns null, which matches neither
    // action and leaves the box as it was.
    QAction* chosen = menu.exec(QCursor::pos());
    if (chosen == clear) box->clear();
    if (chosen == select && dates_ != nullptr) {
      // With no clock the picker opens on this fixed date, and with one it opens on today's date;
      // a cancelled pick leaves the text unchanged.
      TCalendarDate today{2000, 1, 1};
      if (clock_ != nullptr) today = clock_->Now().Date;
      if (const auto date = dates_->PickDate(today)) box->setText(Q(FormatPickedDate(*date)));
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// ---- "Select Skill"

TSelectSkillDialog::TSelectSkillDialog(const TSkillEntry& initial, const std::string& caption,
                                       const std::array<std::string, 3>& labels,
                                       const std::vector<std::string>& items, IPrompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
  setWindowTitle(Q(caption));
  // Copies the items in order into the fixed-size items_ that validation gets, stopping when
  // either runs out; items beyond its size still appear in the combo box but are not passed to
  // SkillEntryError.
  for (size_t i = 0; i < items_.size() && i < items.size(); ++i) items_[i] = items[i];
  item_ = new QComboBox(this);
  // Editable, so the current text can be a name not in the list; Entry reads that text and
  // SkillEntryError judges it.
  item_->setEditable(true);
  for (const std::string& item : items) item_->addItem(Q(item));
  item_->setCurrentText(Q(initial.Item));
  low_ = new QLineEdit(Q(initial.Low), this);
  high_ = new QLineEdit(Q(initial.High), this);
  notes_ = new QLineEdit(Q(initial.Notes), this);
  full_ = new QRadioButton(tr("Full Match"), this);
  auto* partial = new QRadioButton(tr("Partial Match"), this);
  (initial.PartialMatch ? partial : full_)->setChecked(true);
  auto* bounds = new QHBoxLayout;
  bounds->addWidget(low_);
  bounds->addWidget(new QLabel(tr("to"), this));
  bounds->addWidget(high_);
  auto* match = new QHBoxLayout;
  match->addWidget(full_);
  match->addWidget(partial);
  auto* form = new QFormLayout;
  form->addRow(PlainCaption(labels[0]), item_);
  form->addRow(PlainCaption(labels[1]), bounds);
  form->addRow(PlainCaption(labels[2]), notes_);
  form->addRow(match);
  auto* ok = new QPushButton(tr("OK"), this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  connect(ok, &QPushButton::clicked, this, &TSelectSkillDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

TSkillEntry TSelectSkillDialog::Entry() const {
  // PartialMatch is the inverse of Full Match, since the two radio buttons share a parent and one
  // of them is checked from the constructor on.
  return {S(item_->currentText()), S(low_->text()), S(high_->text()), S(notes_->text()), !full_->isChecked()};
}

void TSelectSkillDialog::accept() {
  // Whatever field the error concerns, the dialog stays open and focus returns to the item box.
  if (const auto error = SkillEntryError(Entry(), items_)) {
    prompter_.Information(*error);
    item_->setFocus();
    return;
  }
  QDialog::accept();
}

// ---- "Set Search Display"

TSelectDisplayDialog::TSelectDisplayDialog(const std::vector<std::pair<std::string, int32_t>>& menu,
                                           const std::vector<int32_t>& current, IMenuChooser& menus, QWidget* parent)
    : QDialog(parent), menu_(menu), menus_(menus), codes_(current) {
  setWindowTitle(SearchMsg::kDisplayCaption);
  list_ = new QListWidget(this);
  auto* add = new QPushButton(tr("Add"), this);
  remove_ = new QPushButton(tr("Remove"), this);
  auto* up = new QPushButton(tr("Move Up"), this);
  auto* down = new QPushButton(tr("Move Down"), this);
  auto* ok = new QPushButton(tr("OK"), this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  connect(add, &QPushButton::clicked, this, &TSelectDisplayDialog::addColumn);
  connect(remove_, &QPushButton::clicked, this, &TSelectDisplayDialog::removeColumn);
  connect(up, &QPushButton::clicked, this, [this] { move(-1); });
  connect(down, &QPushButton::clicked, this, [this] { move(1); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {add, remove_, up, down, ok, cancel}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  // Room for a good part of the 27 columns without scrolling.
  resize(sizeHint().width() + fontMetrics().averageCharWidth() * 10, fontMetrics().height() * 26);
  Refill(0);
}

// Rebuilds the rows in the order of codes_, each under its caption from menu_. removeColumn and
// move take list row i as codes_[i], which holds while each code in codes_ has exactly one entry
// in menu_.
void TSelectDisplayDialog::Refill(int select) {
  list_->clear();
  for (int32_t code : codes_)
    for (const auto& [caption, c] : menu_)
      if (c == code) list_->addItem(Q(caption));
  // An out-of-range select, such as -1 after the last column is removed, leaves no row selected.
  if (select >= 0 && select < list_->count()) list_->setCurrentRow(select);
  remove_->setEnabled(!codes_.empty());
}

void TSelectDisplayDialog::addColumn() {
  // items and codes are built in step, so the index the pop-up returns picks the code of the
  // caption shown; codes already in codes_ are left out, so a column cannot be added twice.
  std::vector<TMenuItem> items;
  std::vector<int32_t> codes;
  for (const auto& [caption, code] : menu_) {
    if (std::find(codes_.begin(), codes_.end(), code) != codes_.end()) continue;
    items.push_back({caption, {}});
    codes.push_back(code);
  }
  const auto chosen = menus_.PopUp(items);
  // Nothing is added when the pop-up is dismissed, returns other than one index, or returns an
  // index past the offered list. With menu codes 0, 1, 2 and codes_ holding 1, the menu offers 0
  // and 2; picking index 1 appends 2 and selects the new last row.
  if (!chosen || chosen->size() != 1 || chosen->front() >= codes.size()) return;
  codes_.push_back(codes[chosen->front()]);
  Refill(static_cast<int>(codes_.size()) - 1);
}

void TSelectDisplayDialog::removeColumn() {
  // After the erase the selection stays at the same row index, or moves to the new last row;
  // removing row 2 of 3 leaves 2 columns and selects row min(2, 1) = 1.
  const int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(codes_.size())) return;
  codes_.erase(codes_.begin() + row);
  Refill(std::min(row, static_cast<int>(codes_.size()) - 1));
}

void TSelectDisplayDialog::move(int by) {
  const int row = list_->currentRow();
  const int to = row + by;
  // Up on the first row, down on the last, or no current row does nothing; otherwise the two codes
  // swap and the selection follows the moved column.
  if (row < 0 || to < 0 || to >= static_cast<int>(codes_.size())) return;
  std::swap(codes_[row], codes_[to]);
  Refill(to);
}

// ---- dialogs as the port

std::optional<std::pair<TRangeEntry, bool>> TQtSearchDialogs::SelectRange(const TRangeEntry& initial, bool dateMode) {
  // Each call builds a new modal dialog on the stack; the pair's bool is true when the value's OK
  // closed it and false for the range's OK.
  TSelectRangeDialog dialog(initial, dateMode, prompter_, dates_, clock_, parent_);
  // Cancel or closing the window gives no value, so an entry is only ever read from a dialog whose
  // accept passed validation.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return std::make_pair(dialog.Entry(), dialog.Single());
}

std::optional<TSkillEntry> TQtSearchDialogs::SelectSkill(const TSkillEntry& initial, const std::string& caption,
                                                         const std::array<std::string, 3>& labels,
                                                         const std::vector<std::string>& items) {
  TSelectSkillDialog dialog(initial, caption, labels, items, prompter_, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Entry();
}

std::optional<std::vector<int32_t>> TQtSearchDialogs::SelectDisplay(
    const std::vector<std::pair<std::string, int32_t>>& menu, const std::vector<int32_t>& current) {
  TSelectDisplayDialog dialog(menu, current, menus_, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Codes returns a copy of the edited order, whether or not it differs from current.
  return dialog.Codes();
}

// ---- the search window

TSearchForm::TSearchForm(TSearch& search, IPrompter& prompter, QWidget* parent)
    : QWidget(parent, Qt::Window), search_(search), prompter_(prompter) {
  // Qt::Window makes the form its own top-level window though it has a parent, so it can be shown
  // modeless beside the main window.
  setWindowTitle(SearchMsg::kCaption);
  terms_ = new QTableWidget(0, 3, this);
  terms_->setObjectName("SearchGrid");
  terms_->setHorizontalHeaderLabels({tr("Field"), tr("Type"), tr("Value")});
  terms_->horizontalHeader()->setStretchLastSection(true);
  // Cells are never edited in place; the filters on the viewport (mouse) and on the table (keys)
  // catch input and hand the cell to processInput.
  terms_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  terms_->setSelectionMode(QAbstractItemView::SingleSelection);
  terms_->viewport()->installEventFilter(this);
  terms_->installEventFilter(this);

  list_ = new QTableView(this);
  list_->setObjectName("SearchList");
  // The model is given listGrid_, the form's own copy of the list; RefreshList replaces that grid
  // and then calls Reload so the view picks up the change.
  listModel_ = new TGridTableModel(listGrid_, this);
  list_->setModel(listModel_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->horizontalHeader()->hide();
  list_->verticalHeader()->hide();
  // Values stay on one line in columns as wide as they need.
  list_->setWordWrap(false);
  // A double click runs View on the list's current row.
  connect(list_, &QTableView::doubleClicked, this, &TSearchForm::viewRecord);

  // Each caption also becomes the button's object name with spaces removed, such as AddTerm for
  // Add Term. The first three slots go under the term grid and the rest under the list.
  struct Button {
    const char* caption;
    void (TSearchForm::*slot)();
  } buttons[] = {
      {"Search", &TSearchForm::searchRecords}, {"Add Term", &TSearchForm::addTerm},
      {"New Search", &TSearchForm::newSearch}, {"Clear", &TSearchForm::clearList},
      {"View", &TSearchForm::viewRecord},      {"Setup", &TSearchForm::setupDisplay},
      {"Report", &TSearchForm::generateReport},
  };
  auto* termButtons = new QHBoxLayout;
  auto* listButtons = new QHBoxLayout;
  for (const Button& b : buttons) {
    auto* button = new QPushButton(tr(b.caption), this);
    button->setObjectName(QString(b.caption).remove(' '));
    connect(button, &QPushButton::clicked, this, b.slot);
    (b.slot == &TSearchForm::searchRecords || b.slot == &TSearchForm::addTerm || b.slot == &TSearchForm::newSearch
         ? termButtons
         : listButtons)
        ->addWidget(button);
  }
  termButtons->addStretch();
  listButtons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(terms_, 1);
  layout->addLayout(termButtons);
  layout->addWidget(list_, 2);
  layout->addLayout(listButtons);
  // Wide enough for several of the list's columns.
  ResizeWithinScreen(*this, {880, 600});
  // Fills both grids at construction; showEvent fills them again each time the window is shown.
  refresh();
}

void TSearchForm::RefreshTerms() {
  // Every cell is rebuilt from TSearch's rows on each call; setRowCount drops rows beyond the new
  // count and setItem replaces and deletes the earlier items.
  terms_->setRowCount(search_.TermRowCount());
  for (int row = 0; row < search_.TermRowCount(); ++row)
    for (int col = 0; col < 3; ++col) terms_->setItem(row, col, new QTableWidgetItem(Q(search_.RowCells(row)[col])));
}

void TSearchForm::RefreshList() {
  TSearch::TListBasis basis = search_.ListBasis();
  // With an unchanged basis the list is left alone, keeping its selection and scroll position.
  if (listBasis_ == basis) return;
  // Unset first: a failed build leaves the list to be built at the next chance.
  listBasis_.reset();
  // The current record's ID is read before listGrid_ is replaced, since CurrentListID reads the
  // grid.
  const std::string current = CurrentListID();
  listGrid_ = search_.SearchListGrid();
  listBasis_ = std::move(basis);
  listModel_->Reload();
  list_->resizeColumnsToContents();
  // Row 0 is the header, so the scan starts at 1. Each row whose column 0 equals the old ID is
  // selected, and with several matches the last one stays selected; an empty old ID selects
  // nothing.
  for (int32_t row = 1; row < listGrid_.RowCount(); ++row)
    if (!current.empty() && listGrid_.Cell(0, row) == current) list_->selectRow(row);
}

void TSearchForm::refresh() {
  RefreshTerms();
  RefreshList();
}

void TSearchForm::showEvent(QShowEvent* event) {
  // Records added or changed elsewhere show when the window comes back.
  refresh();
  QWidget::showEvent(event);
}

void TSearchForm::changeEvent(QEvent* event) {
  // Only the list is checked, and only when the window becomes active, not when it loses
  // activation; the term grid is not refilled here.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) RefreshList();
  QWidget::changeEvent(event);
}

bool TSearchForm::eventFilter(QObject* watched, QEvent* event) {
  // A left press on a cell makes it current and enters it, and is consumed so the view's own click
  // handling does not run; other buttons and presses outside a cell go on as usual.
  if (watched == terms_->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QModelIndex index = terms_->indexAt(mouse->position().toPoint());
    if (index.isValid() && mouse->button() == Qt::LeftButton) {
      terms_->setCurrentCell(index.row(), index.column());
      processInput(index.row(), index.column());
      return true;
    }
  }
  if (watched == terms_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys still move between cells and modifiers alone do nothing;
    // any other key enters the cell.
    static const QSet<int> kPassed = {Qt::Key_Up,    Qt::Key_Down,    Qt::Key_Left, Qt::Key_Right, Qt::Key_Tab,
                                      Qt::Key_Backtab, Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta};
    // A current cell is needed; the key only starts input and is not itself passed to the cell.
    if (!kPassed.contains(key->key()) && terms_->currentRow() >= 0) {
      processInput(terms_->currentRow(), terms_->currentColumn());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TSearchForm::processInput(int row, int column) {
  RunGuarded(prompter_, [&] {
    // The term grid is disabled while the search handles the cell, so it takes no more clicks or
    // keys meanwhile.
    terms_->setEnabled(false);
    search_.ProcessInput(row, column);
    terms_->setEnabled(true);
  });
  // Enabled again outside the guard, since an error thrown inside the lambda skips its own enable
  // and would leave the grid dead.
  terms_->setEnabled(true);
  // Only the term grid is refilled; the result list changes through Search and Clear.
  RefreshTerms();
}

void TSearchForm::searchRecords() {
  // Records added before an error stay on the list, so the list changed either way.
  RunGuarded(prompter_, [&] { search_.PerformSearch(); });
  RefreshList();
  // Emitted whether or not the search ran to the end.
  emit searchListChanged();
}

void TSearchForm::addTerm() {
  RunGuarded(prompter_, [&] { search_.AddTerm(); });
  RefreshTerms();
}

void TSearchForm::newSearch() {
  RunGuarded(prompter_, [&] { search_.NewSearch(); });
  RefreshTerms();
}

void TSearchForm::clearList() {
  RunGuarded(prompter_, [&] {
    search_.ClearList();
    // RefreshList runs inside the guard, so after a failed ClearList the list stays as shown until
    // the next refresh; the signal still goes out either way.
    RefreshList();
  });
  emit searchListChanged();
}

std::string TSearchForm::CurrentListID() const {
  const QModelIndex index = list_->currentIndex();
  // No current index, or the header row, gives an empty ID.
  if (!index.isValid() || index.row() < 1) return {};
  return listGrid_.Cell(0, index.row());
}

void TSearchForm::viewRecord() {
  // An empty ID still goes to JumpToRecord; recordViewed goes out only when it reports that the
  // main window moved.
  const std::string id = CurrentListID();
  bool moved = false;
  RunGuarded(prompter_, [&] { moved = search_.JumpToRecord(id); });
  if (moved) emit recordViewed();
}

void TSearchForm::setupDisplay() {
  RunGuarded(prompter_, [&] { search_.SetupDisplay(); });
  // The setup can change the display columns; RefreshList rebuilds the list when that moves its
  // basis.
  RefreshList();
}

void TSearchForm::generateReport() {
  // Does nothing until SetReportCommand has given a command; the command runs guarded like the
  // buttons.
  if (report_) RunGuarded(prompter_, report_);
}
