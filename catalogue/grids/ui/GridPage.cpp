/*
 * Qt front end for the grid pages. TGridTableModel shows a TGridModel read-only in a QTableView.
 * TGridPage's buttons call TGridCommands, then reload the model and select the row the command
 * returned. TRowEditorDialog shows a TRowEditor as label and value pairs and hands typed text back
 * on OK. TQtGridEditors opens that dialog and the notes dialog as editor ports, and
 * TGridFindDialog searches the grid and reports each hit through Found.
 */
#include "catalogue/grids/ui/GridPage.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>

#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/QtText.h"

// The grid is changed directly rather than through the model, so this empty reset is what makes
// attached views read everything again.
void TGridTableModel::Reload() {
  beginResetModel();
  endResetModel();
}

// A valid parent has no children, which keeps the model a flat table.
int TGridTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_->RowCount(); }
int TGridTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_->ColCount(); }

QVariant TGridTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) {
    QString text = Q(grid_->Cell(index.column(), index.row()));
    // A multi-line cell's lines end with TAB: show them one after another.
    text.replace('\t', "  ");
    // Trimming drops the spaces left by the final TAB: "a\tb\t" shows as "a  b".
    return text.trimmed();
  }
  if (role == Qt::FontRole && index.row() == 0) {
    QFont f;
    f.setBold(true);
    return f;
  }
  // The header row and the ID column are shaded grey.
  if (role == Qt::BackgroundRole && (index.row() == 0 || index.column() == 0)) return QColor(0xe8, 0xe8, 0xe8);
  return {};
}

TNotesDialog::TNotesDialog(const std::string& caption, const std::vector<std::string>& lines, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Q(caption.empty() ? GridMsg::kNotesCaption : caption));
  auto* layout = new QVBoxLayout(this);
  memo_ = new QPlainTextEdit(this);
  QStringList text;
  for (const std::string& l : lines) text << Q(l);
  // Lines are joined with newlines for the memo, and Lines splits the text on newlines again.
  memo_->setPlainText(text.join('\n'));
  layout->addWidget(memo_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(360, 260);
}

std::vector<std::string> TNotesDialog::Lines() const {
  std::vector<std::string> lines;
  const QString text = memo_->toPlainText();
  // An empty memo gives no lines rather than one empty line.
  if (text.isEmpty()) return lines;
  for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
  return lines;
}

TRowEditorDialog::TRowEditorDialog(TRowEditor& editor, QWidget* parent) : QDialog(parent), editor_(editor) {
  setWindowTitle(GridMsg::kEditCaption);
  auto* layout = new QVBoxLayout(this);
  grid_ = new QTableWidget(static_cast<int>(editor.Count()), 2, this);
  grid_->setObjectName("EditGrid");
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setColumnWidth(0, 140);
  for (size_t i = 0; i < editor.Count(); ++i) {
    auto* label = new QTableWidgetItem(Q(editor.Label(i)));
    label->setFlags(Qt::ItemIsEnabled);
    grid_->setItem(static_cast<int>(i), 0, label);
    auto* value = new QTableWidgetItem(Q(editor.Value(i)));
    // Only typed-in values stay editable; dates, menus and notes change through ClickValue.
    if (editor.Kind(i) != TCellKind::Text) value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid_->setItem(static_cast<int>(i), 1, value);
  }
  connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int col) {
    if (col == 1) ClickValue(row);
  });
  layout->addWidget(grid_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // Typed values are copied into the editor before accept, so the caller sees them once exec
    // returns.
    TakeValues();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(420, 320);
}

// Only Text values are read back; ClickValue has already set the other kinds in the editor.
void TRowEditorDialog::TakeValues() {
  for (int i = 0; i < grid_->rowCount(); ++i)
    if (editor_.Kind(static_cast<size_t>(i)) == TCellKind::Text)
      editor_.SetValue(static_cast<size_t>(i), grid_->item(i, 1)->text().toStdString());
}

void TRowEditorDialog::ClickValue(int i) {
  if (i < 0 || i >= grid_->rowCount() || editor_.Kind(static_cast<size_t>(i)) == TCellKind::Text) return;
  // The table is disabled while a popup or editor is open; the cell shows the new value only when
  // the click changed it.
  grid_->setEnabled(false);
  if (editor_.ClickValue(static_cast<size_t>(i))) grid_->item(i, 1)->setText(Q(editor_.Value(static_cast<size_t>(i))));
  grid_->setEnabled(true);
}

bool TQtGridEditors::RunRowEditor(TRowEditor& editor) {
  TRowEditorDialog dialog(editor, parent_);
  // Accepted comes only from OK, after TakeValues.
  return dialog.exec() == QDialog::Accepted;
}

std::optional<std::vector<std::string>> TQtGridEditors::EditNotes(const std::string& caption,
                                                                  const std::vector<std::string>& lines) {
  TNotesDialog dialog(caption, lines, parent_);
  // exec blocks until the notes dialog closes; its memo text is then returned as lines.
  dialog.exec();
  return dialog.Lines();
}

TGridFindDialog::TGridFindDialog(const TGridModel& grid, TGridCellPos start, IPrompter& prompter, QWidget* parent)
    : QDialog(parent), finder_(grid, start), prompter_(prompter) {
  setWindowTitle("Find");
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Find what:", this));
  text_ = new QLineEdit(this);
  row->addWidget(text_);
  left->addLayout(row);
  auto* options = new QHBoxLayout;
  auto* checks = new QVBoxLayout;
  wholeWord_ = new QCheckBox("Match whole word only", this);
  matchCase_ = new QCheckBox("Match case", this);
  checks->addWidget(wholeWord_);
  checks->addWidget(matchCase_);
  options->addLayout(checks);
  auto* direction = new QGroupBox("Direction", this);
  auto* dirLayout = new QHBoxLayout(direction);
  up_ = new QRadioButton("Up", direction);
  auto* down = new QRadioButton("Down", direction);
  down->setChecked(true);
  dirLayout->addWidget(up_);
  dirLayout->addWidget(down);
  options->addWidget(direction);
  left->addLayout(options);
  layout->addLayout(left);
  auto* buttons = new QVBoxLayout;
  findNext_ = new QPushButton("Find Next", this);
  findNext_->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addWidget(findNext_);
  buttons->addWidget(cancel);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(findNext_, &QPushButton::clicked, this, &TGridFindDialog::findNext);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TGridFindDialog::findNext() {
  // Down means "not Up", so the search runs downward unless Up is chosen.
  TGridFindOptions options{!up_->isChecked(), matchCase_->isChecked(), wholeWord_->isChecked()};
  const std::string text = text_->text().toStdString();
  if (auto found = finder_.FindNext(text, options)) {
    emit Found(found->Col, found->Row);
    return;
  }
  prompter_.Information(text + GridFindMsg::kNotFound);
  // When nothing is found the user is told and the dialog closes.
  reject();
}

TGridPage::TGridPage(TGridCommands& commands, TGridModel& grid, IPrompter& prompter, QWidget* parent)
    : QWidget(parent), commands_(commands), grid_(grid), prompter_(prompter) {
  auto* layout = new QHBoxLayout(this);
  model_ = new TGridTableModel(grid, this);
  view_ = new QTableView(this);
  view_->setModel(model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->horizontalHeader()->hide();
  view_->verticalHeader()->hide();
  view_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(view_, 1);
  auto* buttons = new QVBoxLayout;
  // Buttons are stacked in the order they are created; the lambda is used only inside the
  // constructor, so capturing by reference is enough.
  auto add = [&](const char* text, void (TGridPage::*slot)()) {
    auto* b = new QPushButton(text, this);
    connect(b, &QPushButton::clicked, this, slot);
    buttons->addWidget(b);
  };
  add("Add", &TGridPage::addLine);
  add("Edit", &TGridPage::editLine);
  add("Remove", &TGridPage::removeLine);
  add("Move Up", &TGridPage::moveUp);
  add("Move Down", &TGridPage::moveDown);
  add("Find", &TGridPage::find);
  print_ = new QPushButton("Print", this);
  // Print stays hidden until SetPrintCommand gives it a command.
  print_->hide();
  connect(print_, &QPushButton::clicked, this, [this] {
    if (printCommand_) RunGuarded(prompter_, printCommand_);
  });
  buttons->addWidget(print_);
  buttons->addStretch();
  buttons_ = buttons;
  layout->addLayout(buttons);
  connect(view_, &QTableView::doubleClicked, this, &TGridPage::editLine);
  // Row 1 is the first line, or the empty last row when there are no lines.
  SetCurrentRow(1);
}

void TGridPage::SetPrintCommand(std::function<void()> print) {
  printCommand_ = std::move(print);
  print_->setVisible(static_cast<bool>(printCommand_));
}

QPushButton* TGridPage::AddButton(const QString& text, std::function<void()> action) {
  auto* b = new QPushButton(text, this);
  connect(b, &QPushButton::clicked, this, std::move(action));
  // Inserted before the trailing stretch, so added buttons stay packed under the others.
  buttons_->insertWidget(buttons_->count() - 1, b);
  return b;
}

QPushButton* TGridPage::Button(const QString& text) const {
  // Every child push button is searched, and the first with this exact caption wins.
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

void TGridPage::Reload() {
  const int row = CurrentRow();
  model_->Reload();
  view_->resizeColumnsToContents();
  // The old row is kept but clamped to 1..RowCount - 1: row 7 in a 5-row grid becomes 4, and the
  // header is never selected.
  SetCurrentRow(std::max(1, std::min(row, grid_.RowCount() - 1)));
}

// With no current cell, row 1 is taken.
int TGridPage::CurrentRow() const { return view_->currentIndex().isValid() ? view_->currentIndex().row() : 1; }

void TGridPage::SetCurrentRow(int row) { view_->selectRow(row); }

void TGridPage::addLine() {
  // Reload keeps the old selection in range; the row the command returned is then selected.
  int row = commands_.Add(CurrentRow());
  Reload();
  SetCurrentRow(row);
}

void TGridPage::editLine() {
  int row = commands_.Edit(CurrentRow());
  Reload();
  SetCurrentRow(row);
}

void TGridPage::removeLine() {
  int row = commands_.Remove(CurrentRow());
  Reload();
  SetCurrentRow(row);
}

void TGridPage::moveUp() {
  int row = commands_.MoveUp(CurrentRow());
  Reload();
  SetCurrentRow(row);
}

void TGridPage::moveDown() {
  int row = commands_.MoveDown(CurrentRow());
  Reload();
  SetCurrentRow(row);
}

void TGridPage::find() {
  QModelIndex current = view_->currentIndex();
  // Without a current cell the search starts at column 0, row 0.
  TGridCellPos start{current.isValid() ? current.column() : 0, current.isValid() ? current.row() : 0};
  auto* dialog = new TGridFindDialog(grid_, start, prompter_, this);
  // The dialog is modeless and deletes itself when closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &TGridFindDialog::Found, this, [this](int col, int row) {
    // Each hit makes the found cell current, so the view follows the search.
    view_->setCurrentIndex(model_->index(row, col));
  });
  // Repaints the table once the dialog is done.
  connect(dialog, &QDialog::finished, view_, [this] { view_->viewport()->update(); });
  dialog->show();
}
