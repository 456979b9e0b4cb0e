// The graph window offscreen: the tree, the first count on opening, a double
// click, and a picture of the chart.
#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QImage>
#include <QTreeWidget>
#include <QValueAxis>
#include <map>

#include "catalogue/graph/ui/GraphWindow.h"
#include "tests/catalogue/support/FakePorts.h"

namespace {

class FakeColumns : public IColumnValues {
 public:
  // Logs each column asked for, so the test can check which reads a tree action makes. An unknown
  // column gives an empty list, because operator[] inserts one.
  std::vector<std::string> Values(const std::string& column) override {
    Read.push_back(column);
    return Columns[column];
  }
  std::map<std::string, std::vector<std::string>> Columns;
  std::vector<std::string> Read;
};

// The window reads Country as "field_1" and Condition as "field_4", as the canned columns below
// show.
TTemplateState StampTemplate() {
  TTemplateState s;
  s.FieldNames[0] = "Country";
  s.FieldTypes[0] = "drop down";
  s.ChoiceTrees[0] =
      "Europe\r\n\tFrance\r\n\t\tParis\r\n\tGermany\r\n\tItaly\r\nAsia\r\n\tJapan\r\n\tChina\r\nAmericas\r\n\tCanada\r\n"
      "\tUSA\r\nAfrica\r\nOceania\r\n";
  s.FieldNames[3] = "Condition";
  s.FieldTypes[3] = "drop down";
  s.ChoiceTrees[3] = "Mint\r\nUsed\r\n";
  return s;
}

// Returns nullptr unless the chart holds exactly one bar series with one set, so a wrong chart
// fails an assertion instead of crashing.
QBarSet* OnlySet(QChartView* view) {
  auto series = view->chart()->series();
  if (series.size() != 1) return nullptr;
  auto* bars = qobject_cast<QBarSeries*>(series[0]);
  return bars && bars->count() == 1 ? bars->barSets()[0] : nullptr;
}

TEST(GraphWindowUi, CountsTheFirstNodeOnOpeningAndANodeDoubleClicked) {
  const TTemplateState state = StampTemplate();
  FakeColumns columns;
  columns.Columns["field_1"] = {"Paris : France : Europe", "Germany : Europe", "Italy : Europe", "Japan : Asia",
                                "China : Asia", "Canada : Americas", "Europe", "", "Oceania", "Paris : France : Europe"};
  columns.Columns["field_4"] = {"Mint", "Used", "Used"};
  TGraphModel model(state, columns);
  cataloguetest::FakePrompter prompter;
  TGraphWindow window(model, prompter);
  EXPECT_EQ(window.windowTitle(), "Graph Function");
  ASSERT_EQ(window.tree()->topLevelItemCount(), 2);
  EXPECT_EQ(window.tree()->topLevelItem(0)->text(0), "Country");
  EXPECT_EQ(window.tree()->topLevelItem(0)->child(0)->child(0)->child(0)->text(0), "Paris");

  window.show();
  ASSERT_TRUE(window.shown());
  QBarSet* set = OnlySet(window.chartView());
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->count(), 5);
  // Over the ten values, Europe gets the two Paris values, Germany, Italy and plain Europe (5),
  // Asia 2, Americas 1, Africa 0 and Oceania 1. The empty value counts nowhere.
  const std::vector<qreal> expected = {5, 2, 1, 0, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(set->at(i), expected[i]) << i;
  auto* categories = qobject_cast<QBarCategoryAxis*>(window.chartView()->chart()->axes(Qt::Horizontal).value(0));
  ASSERT_NE(categories, nullptr);
  EXPECT_EQ(categories->categories(), (QStringList{"Europe", "Asia", "Americas", "Africa", "Oceania"}));
  auto* values = qobject_cast<QValueAxis*>(window.chartView()->chart()->axes(Qt::Vertical).value(0));
  ASSERT_NE(values, nullptr);
  // The axis top is the number of values read, 10, with the empty one included.
  EXPECT_EQ(values->max(), 10);

  // The picture goes under QUANDRA_BINARY_DIR, or under the working directory when that variable
  // is unset.
  const QString folder = qEnvironmentVariable("QUANDRA_BINARY_DIR", ".") + "/screenshots";
  QDir().mkpath(folder);
  window.resize(900, 520);
  EXPECT_TRUE(window.grab().toImage().save(folder + "/graph_window.png"));

  // A double click on "Europe" counts its countries; one on a leaf changes nothing.
  QTreeWidgetItem* europe = window.tree()->topLevelItem(0)->child(0);
  // Emitting the tree's signal acts as a double click without mouse input.
  emit window.tree()->itemDoubleClicked(europe, 0);
  set = OnlySet(window.chartView());
  ASSERT_NE(set, nullptr);
  // Europe's three countries: France 2 from the two Paris values, then Germany 1.
  ASSERT_EQ(set->count(), 3);
  EXPECT_EQ(set->at(0), 2);
  EXPECT_EQ(set->at(1), 1);
  // Mint, under Condition, is a leaf, so the chart keeps its three bars and no column is read.
  emit window.tree()->itemDoubleClicked(window.tree()->topLevelItem(1)->child(0), 0);
  EXPECT_EQ(OnlySet(window.chartView())->count(), 3);

  emit window.tree()->itemDoubleClicked(window.tree()->topLevelItem(1), 0);
  // A double click on the Condition top node counts its own column.
  EXPECT_EQ(window.shown()->Bars, (std::vector<TGraphBar>{{"Mint", 1}, {"Used", 2}}));
  // field_1 is read for the opening count and again for Europe, and field_4 once; the leaf adds no
  // read.
  EXPECT_EQ(columns.Read, (std::vector<std::string>{"field_1", "field_1", "field_4"}));
  EXPECT_TRUE(prompter.Shown.empty());
}

// A failing read is shown as an error and the window stays.
TEST(GraphWindowUi, ReadErrorGoesToTheErrorBox) {
  class Failing : public IColumnValues {
   public:
    // Every read throws, so the opening count fails.
    std::vector<std::string> Values(const std::string&) override { throw std::runtime_error("no table"); }
  } failing;
  const TTemplateState state = StampTemplate();
  TGraphModel model(state, failing);
  cataloguetest::FakePrompter prompter;
  TGraphWindow window(model, prompter);
  window.show();
  // No chart is held and the single message starts with "error: ".
  EXPECT_FALSE(window.shown());
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_EQ(prompter.Shown[0].rfind("error: ", 0), 0u);
}

}  // namespace
