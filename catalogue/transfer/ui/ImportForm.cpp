#include "catalogue/transfer/ui/ImportForm.h"

#include <QBrush>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QCoreApplication>
#include <QPalette>
#include <QProgressDialog>
#include <QPushButton>
#include <QHash>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/QtText.h"

namespace {

// The grid's widths come from up to 1,000 rows of each column, and every
// assignment lays its column out again; laying out a text costs far more than
// finding it. Below the assignment row a cell's size depends only on its
// text, so sizes are kept by text until the grid or the view's look changes.
class TImportCellSizes : public QStyledItemDelegate {
 public:
  explicit TImportCellSizes(QAbstractItemModel* model) : QStyledItemDelegate(model) {
    connect(model, &QAbstractItemModel::modelReset, this, [this] { sizes_.clear(); });
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.row() == 0) return QStyledItemDelegate::sizeHint(option, index);
    if (option.font != font_ || option.decorationSize != decorationSize_ || option.widget != widget_ ||
        (option.widget && option.widget->style() != style_)) {
      sizes_.clear();
      font_ = option.font;
      decorationSize_ = option.decorationSize;
      widget_ = option.widget;
      style_ = widget_ ? widget_->style() : nullptr;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    auto known = sizes_.constFind(text);
    if (known != sizes_.constEnd()) return *known;
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    sizes_.insert(text, size);
    return size;
  }

 private:
  mutable QHash<QString, QSize> sizes_;
  mutable QFont font_;
  mutable QSize decorationSize_;
  mutable const QWidget* widget_ = nullptr;
  mutable const QStyle* style_ = nullptr;
};

}  // namespace

int TImportGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : import_.ImportGrid().RowCount();
}

int TImportGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : import_.ImportGrid().ColCount();
}

QVariant TImportGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const bool fixed = index.row() == 0 && import_.HasFixedRow();
  switch (role) {
    case Qt::DisplayRole: return Q(import_.ImportGrid().Cell(index.column(), index.row()));
    case Qt::FontRole:
      if (fixed) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::BackgroundRole:
      if (fixed) return QBrush(QPalette().color(QPalette::Button));
      return {};
    default: return {};
  }
}

void TImportGridModel::refresh() {
  beginResetModel();
  endResetModel();
}

void TImportGridModel::assignmentsChanged() {
  if (columnCount() > 0) emit dataChanged(index(0, 0), index(0, columnCount() - 1));
}

TImportForm::TImportForm(TImport& import, IPrompter& prompter, QWidget* parent)
    : QDialog(parent), import_(import), prompter_(prompter) {
  setWindowTitle(ImportMsg::kCaption);
  model_ = new TImportGridModel(import_, this);
  grid_ = new QTableView;
  grid_->setModel(model_);
  grid_->setItemDelegate(new TImportCellSizes(model_));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setWordWrap(false);
  connect(grid_, &QTableView::clicked, this, &TImportForm::clickCell);

  open_ = new QPushButton(ImportMsg::kOpenCaption);
  perform_ = new QPushButton(ImportMsg::kPerformImport);
  clear_ = new QPushButton(ImportMsg::kClear);
  close_ = new QPushButton(ImportMsg::kClose);
  connect(open_, &QPushButton::clicked, this, &TImportForm::openImportFile);
  connect(perform_, &QPushButton::clicked, this, &TImportForm::performImport);
  connect(clear_, &QPushButton::clicked, this, &TImportForm::clearGrid);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {open_, perform_, clear_, close_}) buttons->addWidget(b);
  buttons->addStretch();

  auto* title = new QLabel(ImportMsg::kDirectionsTitle);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* directions = new QVBoxLayout;
  directions->addWidget(title);
  for (const char* step : {ImportMsg::kStep1, ImportMsg::kStep2, ImportMsg::kStep3})
    directions->addWidget(new QLabel(step));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);
  layout->addLayout(directions);
  resize(640, 480);

  RunGuarded(prompter_, [&] { import_.Activate(); });
  refresh();
}

void TImportForm::refresh() {
  model_->refresh();
  // Each column as wide as its values (the header looks at the first rows only).
  grid_->resizeColumnsToContents();
  perform_->setEnabled(import_.PerformEnabled());
}

void TImportForm::openImportFile() {
  // Shown once reading takes a while; Cancel leaves the grid as it was.
  std::unique_ptr<QProgressDialog> progress;
  import_.SetProgress([&](int percent) {
    if (!progress) {
      progress = std::make_unique<QProgressDialog>(Q(ImportMsg::kReading), Q(ImportMsg::kCancel), 0, 100, this);
      progress->setWindowModality(Qt::WindowModal);
      progress->setMinimumDuration(0);
    }
    progress->setValue(percent);
    QCoreApplication::processEvents();
    return !progress->wasCanceled();
  });
  RunGuarded(prompter_, [&] { import_.OpenImportFile(); });
  import_.SetProgress({});
  progress.reset();
  refresh();
}

void TImportForm::clickCell(const QModelIndex& index) {
  if (!index.isValid()) return;
  bool picked = false;
  RunGuarded(prompter_, [&] { picked = import_.ClickCell(index.column(), index.row()); });
  if (!picked) return;
  // The next column to assign is beside this one: the grid stays where it is.
  model_->assignmentsChanged();
  grid_->resizeColumnToContents(index.column());
}

void TImportForm::performImport() {
  RunGuarded(prompter_, [&] { import_.PerformImport(); });
  // The grid is as it was: only the button changes. Laying out 10,000 rows
  // again cost as much as making a few thousand records.
  perform_->setEnabled(import_.PerformEnabled());
}

void TImportForm::clearGrid() {
  RunGuarded(prompter_, [&] { import_.ClearImportGrid(); });
  refresh();
}
