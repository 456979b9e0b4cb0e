/*
 * Shows the relation diagram as a modal dialog: ShowRelationDiagram reads the records and the
 * centre, builds the window, runs it and returns the item name "View" chose. On the first show,
 * and again on each depth change or "Center", generate asks the layout for a new diagram and
 * rebuilds the scene with one box item per box and one line per link, joining box centres. It then
 * fits the scene to the boxes and scrolls to the centre box. Every button command goes through
 * run, so its errors reach the prompter, and both "Center" and "View" act on the selected box.
 */
#include "catalogue/diagram/ui/DiagramWindow.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionGraphicsItem>
#include <QVBoxLayout>
#include <unordered_map>

#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/QtText.h"
#include "catalogue/records/RecordModel.h"

namespace {

// Room around the boxes and the width a diagram starts with before the
// window has its size.
constexpr int kMargin = 20;
// The width handed to the layout when generate runs while the window is not visible; the height
// then passed is 0, so the diagram's height comes from its lowest box.
constexpr int kStartWidth = 760;

}  // namespace

TDiagramBoxItem::TDiagramBoxItem(const TDiagramBox& box, bool centre)
    : QGraphicsRectItem(0, 0, TDiagramBox::kWidth, TDiagramBox::kHeight),
      name_(box.Name),
      caption_(box.Caption),
      centre_(centre) {
  // Levels further apart than the layout's own 70 pixels, so the random
  // shift of a box never lays it over a box of the next level.
  setPos(box.Left, box.Top + box.Level * kLevelGap);
  // Selectable so that selectedBox can find it through the scene's selected items.
  setFlag(QGraphicsItem::ItemIsSelectable);
  setToolTip(Q(box.Caption));
  // Lines get z 0, so each line ends under the boxes it joins.
  setZValue(1);
}

// Draws its own rounded box instead of the plain rectangle: a thick blue pen when selected, a
// yellow fill for the centre box, and the caption word-wrapped inside a 3-pixel inset.
void TDiagramBoxItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  const bool selected = option->state & QStyle::State_Selected;
  painter->setPen(QPen(selected ? QColor(0, 90, 200) : QColor(60, 60, 60), selected ? 3 : 1));
  painter->setBrush(centre_ ? QColor(255, 240, 170) : QColor(225, 238, 255));
  painter->drawRoundedRect(rect(), 6, 6);
  painter->setPen(Qt::black);
  painter->drawText(rect().adjusted(3, 3, -3, -3), Qt::AlignCenter | Qt::TextWordWrap, Q(caption_));
}

TDiagramWindow::TDiagramWindow(const TDiagramRecords& records, const TDiagramCentre& centre, IRandom& random,
                               IPrompter* prompter, QWidget* parent)
    : QDialog(parent), layout_(records), random_(random), prompter_(prompter), centre_(centre) {
  setWindowTitle(DiagramMsg::kCaption);
  scene_ = new QGraphicsScene(this);
  view_ = new QGraphicsView(scene_);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setAlignment(Qt::AlignCenter);
  view_->setBackgroundBrush(Qt::white);

  auto* centreBox = new QGroupBox(DiagramMsg::kCenter);
  centreLabel_ = new QLabel;
  centreLabel_->setMinimumWidth(160);
  auto* centreLayout = new QHBoxLayout(centreBox);
  centreLayout->addWidget(centreLabel_);

  depth_ = new QSpinBox;
  depth_->setRange(TRelationLayout::kMinDepth, TRelationLayout::kMaxDepth);
  depth_->setValue(TRelationLayout::kStartDepth);
  center_ = new QPushButton(DiagramMsg::kCenter);
  viewButton_ = new QPushButton(DiagramMsg::kView);
  close_ = new QPushButton(DiagramMsg::kClose);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(centreBox);
  buttons->addWidget(new QLabel(DiagramMsg::kDepth));
  buttons->addWidget(depth_);
  buttons->addWidget(center_);
  buttons->addWidget(viewButton_);
  buttons->addWidget(close_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addLayout(buttons);
  resize(800, 600);

  // The value is set above before this connection exists, so building the window draws nothing;
  // each later change redraws at once.
  connect(depth_, &QSpinBox::valueChanged, this, [this] { run([this] { generate(); }); });
  connect(center_, &QPushButton::clicked, this, [this] { run([this] { centerOnSelected(); }); });
  connect(viewButton_, &QPushButton::clicked, this, [this] { run([this] { viewSelected(); }); });
  // Close rejects without touching picked_, so ShowRelationDiagram returns nothing.
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

void TDiagramWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show draws; generate sets the flag itself, so a direct call before showing also
  // prevents this draw.
  if (!generated_) run([this] { generate(); });
}

void TDiagramWindow::run(const std::function<void()>& command) { RunGuardedIfPrompter(prompter_, command); }

void TDiagramWindow::generate() {
  generated_ = true;
  centreLabel_->setText(Q(centre_.Caption));
  // Once visible, the layout spreads boxes over the viewport's actual size.
  const int width = isVisible() ? view_->viewport()->width() : kStartWidth;
  const int height = isVisible() ? view_->viewport()->height() : 0;
  diagram_ = layout_.Generate(centre_, depth_->value(), width, height, random_);

  // Clearing deletes the previous items; the map below only knows the new ones.
  scene_->clear();
  std::unordered_map<std::string, TDiagramBoxItem*> items;
  for (size_t i = 0; i < diagram_.Boxes.size(); ++i) {
    // The first box of the diagram is drawn as the centre.
    auto* item = new TDiagramBoxItem(diagram_.Boxes[i], i == 0);
    scene_->addItem(item);
    // With a repeated name, emplace keeps the first item, so links attach to it.
    items.emplace(diagram_.Boxes[i].Name, item);
  }
  const QPen linePen(QColor(90, 90, 90), 1.5);
  for (const TDiagramLink& link : diagram_.Links) {
    auto from = items.find(link.From);
    auto to = items.find(link.To);
    // A link whose end has no drawn box gets no line.
    if (from == items.end() || to == items.end()) continue;
    auto* line = scene_->addLine(QLineF(from->second->sceneBoundingRect().center(), to->second->sceneBoundingRect().center()),
                                 linePen);
    line->setZValue(0);
  }
  // The scene is the boxes' own area: a small diagram sits in the middle of
  // the view, a large one scrolls with its centre box in view.
  scene_->setSceneRect(scene_->itemsBoundingRect().adjusted(-kMargin, -kMargin, kMargin, kMargin));
  // The box was added to the map above, so at finds it.
  if (!diagram_.Boxes.empty()) view_->centerOn(items.at(diagram_.Boxes[0].Name));
}

TDiagramBoxItem* TDiagramWindow::boxItem(const std::string& name) const {
  // Lines are scene items too; the cast skips everything that is not a box.
  for (QGraphicsItem* item : scene_->items())
    if (auto* box = dynamic_cast<TDiagramBoxItem*>(item); box && box->name() == name) return box;
  return nullptr;
}

TDiagramBoxItem* TDiagramWindow::selectedBox() const {
  for (QGraphicsItem* item : scene_->selectedItems())
    if (auto* box = dynamic_cast<TDiagramBoxItem*>(item)) return box;
  return nullptr;
}

void TDiagramWindow::centerOnSelected() {
  TDiagramBoxItem* box = selectedBox();
  if (!box) return;
  // Only the centre changes; the spin box keeps its depth for the redraw.
  centre_ = {box->caption(), box->name()};
  generate();
}

void TDiagramWindow::viewSelected() {
  TDiagramBoxItem* box = selectedBox();
  if (!box) return;
  picked_ = box->name();
  // accept ends exec in ShowRelationDiagram, which then reads picked_.
  accept();
}

std::optional<std::string> ShowRelationDiagram(QWidget* parent, TRecordModel& model, const std::vector<int>& fields,
                                               IRandom& random, IPrompter& prompter) {
  // Without an open database no window is shown.
  if (!model.IsOpen()) return std::nullopt;
  const TDiagramSetup setup = ReadDiagramSetup(model, fields);
  TDiagramWindow window(setup.Records, setup.Centre, random, &prompter, parent);
  window.exec();
  return window.picked();
}
