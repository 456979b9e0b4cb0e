// The graph window "Graph Function": the category tree of the drop-down
// fields beside a bar chart of the records per child of the chosen node. A
// double click on a node counts and charts it; the first node is counted
// when the window opens.
#pragma once

#include <QDialog>
#include <optional>
#include <vector>

#include "catalogue/graph/Graph.h"

class IPrompter;
class QChart;
class QChartView;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TGraphWindow : public QDialog {
  Q_OBJECT
 public:
  // model and prompter outlive the window.
  TGraphWindow(TGraphModel& model, IPrompter& prompter, QWidget* parent = nullptr);

  QTreeWidget* tree() const { return tree_; }
  QChartView* chartView() const { return chartView_; }
  // What the chart shows; nothing before the first count.
  const std::optional<TGraphCounts>& shown() const { return shown_; }

  // Counts the node of item and charts it; a node without children leaves the
  // chart as it is. Errors go to the prompter.
  void countItem(QTreeWidgetItem* item);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void chart(const TGraphCounts& counts);
  void fitLabels();
  std::vector<size_t> pathOf(QTreeWidgetItem* item) const;

  TGraphModel& model_;
  IPrompter& prompter_;
  QTreeWidget* tree_;
  QChartView* chartView_;
  QPushButton* close_;
  std::optional<TGraphCounts> shown_;
};

// The main window's graph command once it has found the drop-down fields and
// posted the current record: shows the window modally over the record table
// "data.dat", which stays on its record.
void ShowGraphWindow(QWidget* parent, const TTemplateState& state, IPrompter& prompter);
