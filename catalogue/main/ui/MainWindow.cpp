#include "catalogue/main/ui/MainWindow.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/ports/CommandGuard.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Record column name of field n: field_1..field_20, other_1..other_6.
QString FieldColumn(int n) { return n <= 20 ? QString("field_%1").arg(n) : QString("other_%1").arg(n - 20); }
// Label name of field n: DC1..DC20, OC1..OC6.
QString FieldLabelName(int n) { return n <= 20 ? QString("DC%1").arg(n) : QString("OC%1").arg(n - 20); }

}  // namespace

TMainWindow::TMainWindow(TCatalogue& catalogue, QWidget* parent) : QMainWindow(parent), catalogue_(catalogue) {
  setObjectName("MainForm");
  setWindowTitle(MainMsg::kCaption);
  buildMenus();
  recordBook_ = new QTabWidget(this);
  recordBook_->setObjectName("RecordBook");
  recordBook_->addTab(buildFieldsPage(), QString());
  recordBook_->addTab(buildChecklistPage(), QString());
  recordBook_->addTab(buildGridPage(1), QString());
  recordBook_->addTab(buildGridPage(2), QString());
  recordBook_->addTab(buildNotesPage(), QString());
  recordBook_->addTab(buildExtraPage(), QString());
  recordBook_->addTab(buildPicturesPage(), QString());
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(recordBook_);
  setCentralWidget(central);
  resize(1000, 680);
}

void TMainWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  closeAction_ = file->addAction("Close");
  closeAction_->setObjectName("CloseAction");
  closeAction_->setToolTip("Exit the Program");
  connect(closeAction_, &QAction::triggered, this, &QWidget::close);
  QMenu* about = menuBar()->addMenu("&About");
  aboutAction_ = about->addAction("Application Name");
  aboutAction_->setObjectName("AboutAction");
}

QWidget* TMainWindow::buildFieldsPage() {
  auto* page = new QWidget;
  auto* columns = new QHBoxLayout(page);
  // Fields 1-13 on the left panel, 14-26 on the right.
  for (int side = 0; side < 2; ++side) {
    auto* panel = new QGroupBox(page);
    panel->setObjectName(side == 0 ? "DPanelLeft" : "DPanelRight");
    auto* form = new QFormLayout(panel);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (int n = side * 13 + 1; n <= side * 13 + 13; ++n) {
      auto* label = new QLabel(panel);
      label->setObjectName(FieldLabelName(n));
      auto* edit = new QLineEdit(panel);
      edit->setObjectName(FieldColumn(n));
      edit->setReadOnly(true);  // no database is open yet
      label->setBuddy(edit);
      form->addRow(label, edit);
      labels_[n - 1] = label;
      edits_[n - 1] = edit;
    }
    columns->addWidget(panel);
  }
  auto* scroll = new QScrollArea;
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  return scroll;
}

QWidget* TMainWindow::buildChecklistPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  checkList_ = new QTreeWidget(page);
  checkList_->setObjectName("CheckboxList");
  checkList_->setColumnCount(3);
  checkList_->setRootIsDecorated(false);
  checkList_->header()->resizeSection(0, 150);
  checkList_->header()->resizeSection(1, 100);
  checkList_->header()->resizeSection(2, 285);
  layout->addWidget(checkList_);
  return page;
}

QWidget* TMainWindow::buildGridPage(int n) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* grid = new QTableWidget(page);
  grid->setObjectName(QString("Grid%1").arg(n));
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->setVisible(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  grids_[n - 1] = grid;
  layout->addWidget(grid);
  return page;
}

QWidget* TMainWindow::buildNotesPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  notes_ = new QTextEdit(page);
  notes_->setObjectName("Notes");
  notes_->setReadOnly(true);
  layout->addWidget(notes_);
  return page;
}

QWidget* TMainWindow::buildExtraPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* form = new QGridLayout;
  const char* names[3] = {"Extra1", "Extra2", "ExternalFile"};
  for (int i = 0; i < 3; ++i) {
    extraLabels_[i] = new QLabel(page);
    extraEdits_[i] = new QLineEdit(page);
    extraEdits_[i]->setObjectName(names[i]);
    extraEdits_[i]->setReadOnly(true);
    extraLabels_[i]->setBuddy(extraEdits_[i]);
    form->addWidget(extraLabels_[i], i, 0);
    form->addWidget(extraEdits_[i], i, 1);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (const char* caption : {"View", "Clear", "Select"}) {
    auto* button = new QPushButton(caption, page);
    button->setEnabled(false);
    buttons->addWidget(button);
  }
  form->addLayout(buttons, 3, 1);
  layout->addLayout(form);
  layout->addStretch();
  return page;
}

QWidget* TMainWindow::buildPicturesPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* image = new QLabel(page);
  image->setObjectName("RecordImage");
  image->setAlignment(Qt::AlignCenter);
  image->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(image);
  return page;
}

void TMainWindow::applyTemplate() {
  const TAppliedTemplate& t = catalogue_.Applied();
  setWindowTitle(Q(catalogue_.WindowCaption()));
  aboutAction_->setText(Q(t.WindowCaption));
  for (int i = 0; i < TTemplateState::kFieldCount; ++i) labels_[i]->setText(Q(t.FieldLabels[i]));
  for (int i = 0; i < TTemplateState::kPageCount; ++i) recordBook_->setTabText(i, Q(t.PageCaptions[i]));
  for (int i = 0; i < 3; ++i) extraLabels_[i]->setText(Q(t.ExtraFieldLabels[i]));
  QStringList checklistColumns;
  for (const auto& caption : t.ChecklistCaptions) checklistColumns << Q(caption);
  checkList_->setHeaderLabels(checklistColumns);
  for (int g = 0; g < 2; ++g) {
    const TGridModel& model = t.Grids[g];
    QTableWidget* grid = grids_[g];
    grid->clear();
    grid->setColumnCount(model.ColCount());
    // Row 0 of the model is the header; the rest are lines (one empty row).
    grid->setRowCount(model.RowCount() - 1);
    QStringList headers;
    for (int c = 0; c < model.ColCount(); ++c) headers << Q(model.Cell(c, 0));
    grid->setHorizontalHeaderLabels(headers);
  }
}

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // Runs once the window is on screen, as the first activation does.
  QTimer::singleShot(0, this, &TMainWindow::firstActivation);
}

void TMainWindow::firstActivation() {
  guarded([this] {
    if (catalogue_.FirstActivation()) applyTemplate();
  });
  emit activated();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (!shutDown_) {
    shutDown_ = true;
    guarded([this] { catalogue_.SaveConfiguration(); });
  }
  event->accept();
}

void TMainWindow::guarded(const std::function<void()>& command) { RunGuarded(*catalogue_.Ports().Prompter, command); }
