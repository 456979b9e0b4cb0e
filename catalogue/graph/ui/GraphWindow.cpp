/*
 * Shows the model's category tree beside a Qt bar chart and charts a node's counts on demand. The
 * tree widget is filled in the model's order, so pathOf can turn an item back into the index path
 * that TGraphModel::Count expects. countItem runs that count under the prompter, and when it
 * yields counts, chart replaces the series and both axes. fitLabels picks the angle of the
 * category labels from the view's width and runs again on every resize.
 */
#include "catalogue/graph/ui/GraphWindow.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/QtText.h"

namespace {

void AddNodes(QTreeWidgetItem* parent, const std::vector<TCategoryNode>& nodes) {
  for (const TCategoryNode& node : nodes) {
    // Each item is owned by its parent item, and the children keep the model's order, which pathOf
    // relies on.
    auto* item = new QTreeWidgetItem(parent, {Q(node.Caption)});
    AddNodes(item, node.Children);
  }
}

// A whole step of 1, 2 or 5 times a power of ten giving at most ten steps up
// to maximum, so every label is a count.
int64_t WholeStep(int64_t maximum) {
  // For maximum 37 the factors 1 and 2 give only 10 and 20, while 5 gives 50, so the step is 5;
  // for 250 the step is 50.
  for (int64_t power = 1;; power *= 10)
    for (int64_t factor : {1, 2, 5})
      if (maximum <= factor * power * 10) return factor * power;
}

}  // namespace

TGraphWindow::TGraphWindow(TGraphModel& model, IPrompter& prompter, QWidget* parent)
    : QDialog(parent), model_(model), prompter_(prompter) {
  setWindowTitle(GraphMsg::kCaption);
  tree_ = new QTreeWidget;
  tree_->setHeaderHidden(true);
  for (const TCategoryNode& top : model_.Tree()) {
    auto* item = new QTreeWidgetItem(tree_, {Q(top.Caption)});
    AddNodes(item, top.Children);
  }
  tree_->expandAll();

  auto* chart = new QChart;
  chart->legend()->hide();
  chartView_ = new QChartView(chart);
  chartView_->setRenderHint(QPainter::Antialiasing);

  auto* splitter = new QSplitter;
  splitter->addWidget(tree_);
  splitter->addWidget(chartView_);
  splitter->setStretchFactor(1, 3);
  splitter->setSizes({200, 560});

  close_ = new QPushButton(GraphMsg::kClose);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);
  resize(800, 500);

  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { countItem(item); });
}

void TGraphWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // This runs only while nothing is current: the first show selects and counts the first top node,
  // and later shows leave the user's choice alone.
  if (!tree_->currentItem() && tree_->topLevelItemCount() > 0) {
    tree_->setCurrentItem(tree_->topLevelItem(0));
    countItem(tree_->topLevelItem(0));
  }
}

std::vector<size_t> TGraphWindow::pathOf(QTreeWidgetItem* item) const {
  std::vector<size_t> path;
  for (; item; item = item->parent()) {
    const int index = item->parent() ? item->parent()->indexOfChild(item) : tree_->indexOfTopLevelItem(item);
    // Inserting at the front puts the top node's index first; the second child of the first top
    // node gives {0, 1}.
    path.insert(path.begin(), static_cast<size_t>(index));
  }
  return path;
}

void TGraphWindow::countItem(QTreeWidgetItem* item) {
  if (!item) return;
  RunGuarded(prompter_, [&] {
    auto counts = model_.Count(pathOf(item));
    if (counts) chart(*counts);
  });
}

void TGraphWindow::chart(const TGraphCounts& counts) {
  QChart* chart = chartView_->chart();
  // removeAllSeries deletes the old series, but removeAxis only hands the axis back, so the axis
  // is deleted here.
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  auto* set = new QBarSet(QString());
  QStringList labels;
  for (const TGraphBar& bar : counts.Bars) {
    *set << static_cast<qreal>(bar.Count);
    labels << Q(bar.Label);
  }
  auto* series = new QBarSeries;
  series->append(set);
  chart->addSeries(series);
  auto* categories = new QBarCategoryAxis;
  categories->append(labels);
  chart->addAxis(categories, Qt::AlignBottom);
  series->attachAxis(categories);
  // This runs once the category axis is attached, since fitLabels looks only at the chart's
  // horizontal axes.
  fitLabels();
  auto* values = new QValueAxis;
  // The maximum is at least 1, so a count over no records still has a range.
  const int64_t maximum = std::max<int64_t>(counts.Maximum, 1);
  values->setRange(0, static_cast<qreal>(maximum));
  values->setLabelFormat("%d");
  values->setTickType(QValueAxis::TicksDynamic);
  // Ticks anchored at 0 and spaced by a whole step fall on counts, which the "%d" format shows.
  values->setTickAnchor(0);
  values->setTickInterval(static_cast<qreal>(WholeStep(maximum)));
  chart->addAxis(values, Qt::AlignLeft);
  series->attachAxis(values);
  shown_ = counts;
}

// Category labels that do not fit side by side are slanted or turned upright
// rather than cut short.
void TGraphWindow::fitLabels() {
  for (QAbstractAxis* axis : chartView_->chart()->axes(Qt::Horizontal)) {
    auto* categories = qobject_cast<QBarCategoryAxis*>(axis);
    if (!categories || categories->count() == 0) continue;
    const QFontMetrics metrics(categories->labelsFont());
    int widest = 0;
    for (const QString& label : categories->categories()) widest = std::max(widest, metrics.horizontalAdvance(label));
    // The plot is the view less the value axis and the chart's margins.
    const int room = std::max(0, chartView_->width() - 90) / static_cast<int>(categories->count());
    categories->setTruncateLabels(false);
    // Slanted labels still need half their width; upright ones only their height.
    categories->setLabelsAngle(widest + 16 <= room ? 0 : widest / 2 + 16 <= room ? -45 : -90);
  }
}

void TGraphWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The room per label depends on the view's width, so the angles are chosen again.
  fitLabels();
}

void ShowGraphWindow(QWidget* parent, const TTemplateState& state, IPrompter& prompter) {
  // These are declared in this order so that the source outlives the model and the model outlives
  // the window; exec blocks until the window closes.
  TRecordColumnQuery source;
  TGraphModel graph(state, source);
  TGraphWindow window(graph, prompter, parent);
  window.exec();
}
