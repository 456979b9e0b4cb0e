/*
 * Builds the modal feature dialog and the checklist page over a TChecklistPart. The page mirrors
 * the part's items in a three-column tree. A tick in column 0 goes straight to the list through
 * SetTicked. "Edit" or a double click finds the selected row, has the part edit it through the
 * editor, then rebuilds the tree from the part. loading_ stays set while Reload rebuilds, so the
 * signals the rebuild raises do not write back.
 */
#include "catalogue/checklist/ui/ChecklistPage.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/ports/ui/QtText.h"

namespace {
// Starting width of the feature column, and the least Reload lets it shrink to after fitting its
// contents.
constexpr int kFeatureColumnWidth = 150;
// Upper bound for Reload's fit to contents; longer captions scroll sideways instead.
constexpr int kMaxFeatureColumnWidth = 420;
}  // namespace

TFeatureDialog::TFeatureDialog(const TFeatureEntry& entry, const std::array<std::string, 3>& captions,
                               IPrompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter), titleText_(entry.Title) {
  setWindowTitle(ChecklistMsg::kEditCaption);
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(Q(entry.Title), this);
  QFont f = title_->font();
  f.setUnderline(true);
  f.setBold(true);
  f.setPointSize(f.pointSize() + 2);
  title_->setFont(f);
  // Routes the label's events through eventFilter, which turns a double click into a rename.
  title_->installEventFilter(this);
  layout->addWidget(title_);
  // The tick box reads as the prefix followed by the first column caption, e.g. "Select " +
  // "Owned" gives "Select Owned".
  tick_ = new QCheckBox(PlainCaption(ChecklistMsg::kSelectPrefix + captions[0]), this);
  tick_->setChecked(entry.Ticked);
  layout->addWidget(tick_);
  auto* form = new QFormLayout;
  text1_ = new QLineEdit(Q(entry.SubItem1), this);
  text2_ = new QLineEdit(Q(entry.SubItem2), this);
  form->addRow(PlainCaption(captions[1]), text1_);
  form->addRow(PlainCaption(captions[2]), text2_);
  layout->addLayout(form);
  auto* note = new QLabel(ChecklistMsg::kTitleNote, this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

bool TFeatureDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == title_ && event->type() == QEvent::MouseButtonDblClick) {
    renameTitle();
    // Consumed, so the label does nothing else with the double click.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFeatureDialog::renameTitle() {
  auto name = prompter_.InputText(ChecklistMsg::kTitleInputCaption, ChecklistMsg::kTitleInputPrompt, titleText_);
  // An empty optional from the prompter leaves both the title text and the label unchanged.
  if (!name) return;
  titleText_ = *name;
  title_->setText(Q(titleText_));
}

TFeatureEntry TFeatureDialog::Entry() const {
  // Reads the widgets at call time, so it reflects edits only while the dialog still exists.
  return {titleText_, tick_->isChecked(), text1_->text().toStdString(), text2_->text().toStdString()};
}

TFeatureEntry TQtFeatureEditor::EditFeature(const TFeatureEntry& entry, const std::array<std::string, 3>& captions) {
  TFeatureDialog dialog(entry, captions, prompter_, parent_);
  // Any result other than Accepted hands back the caller's entry, which is how Cancel keeps the
  // item unchanged.
  return dialog.exec() == QDialog::Accepted ? dialog.Entry() : entry;
}

TChecklistPage::TChecklistPage(TChecklistPart& part, IFeatureEditor& editor, QWidget* parent)
    : QWidget(parent), part_(part), editor_(editor) {
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName("CheckboxList");
  list_->setColumnCount(3);
  list_->setRootIsDecorated(false);
  // Several rows may be selected; editItem then takes the one with the highest index.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setColumnWidth(0, kFeatureColumnWidth);
  list_->setColumnWidth(1, 100);
  list_->setColumnWidth(2, 285);
  layout->addWidget(list_, 1);
  auto* row = new QHBoxLayout;
  edit_ = new QPushButton("Edit", this);
  row->addWidget(edit_);
  row->addStretch();
  layout->addLayout(row);
  connect(edit_, &QPushButton::clicked, this, &TChecklistPage::editItem);
  // The double-clicked item is not passed on; editItem works from the selection, which the click
  // has just set.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, &TChecklistPage::editItem);
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // Reload's setCheckState raises itemChanged for every row, and the guard keeps the rebuild
    // from writing ticks back. Edits in columns 1 and 2 are not stored here.
    if (loading_ || column != 0) return;
    RunGuardedIfPrompter(part_.Prompter(), [&] {
      // The row index is the item index, because Reload adds one top-level row per item in list
      // order.
      part_.List().SetTicked(static_cast<size_t>(list_->indexOfTopLevelItem(item)), item->checkState(0) == Qt::Checked);
    });
  });
  Reload();
}

void TChecklistPage::Reload() {
  loading_ = true;
  const auto captions = part_.Captions();
  list_->setHeaderLabels({Q(captions[0]), Q(captions[1]), Q(captions[2])});
  // Taken before clear() drops the rows. It is restored only if that row still exists after the
  // rebuild.
  const int current = list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
  list_->clear();
  for (const TChecklistItem& i : part_.List().Items()) {
    auto* item = new QTreeWidgetItem(list_, {Q(i.Caption), Q(i.SubItem(0)), Q(i.SubItem(1))});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, i.Ticked ? Qt::Checked : Qt::Unchecked);
  }
  if (current >= 0 && current < list_->topLevelItemCount()) list_->setCurrentItem(list_->topLevelItem(current));
  // Templates name features at length ("Certificate of Authenticity"): the
  // first column widens to its longest, within reason (the list scrolls
  // sideways), and never narrows what the user widened.
  const int was = list_->columnWidth(0);
  // Example: the column was 150 and its contents want 600, so the clamp gives 420 and max(150,
  // 420) sets 420. If the user widened it to 500 and contents want 200, it stays 500.
  list_->resizeColumnToContents(0);
  const int wanted = std::clamp(list_->columnWidth(0), kFeatureColumnWidth, kMaxFeatureColumnWidth);
  list_->setColumnWidth(0, std::max(was, wanted));
  loading_ = false;
}

void TChecklistPage::editItem() {
  std::optional<size_t> selected;
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->topLevelItem(i)->isSelected()) selected = static_cast<size_t>(i);
  RunGuardedIfPrompter(part_.Prompter(), [&] { part_.EditItem(selected, editor_); });
  // Rebuilds even when nothing was selected or the editor returned the entry unchanged.
  Reload();
}
