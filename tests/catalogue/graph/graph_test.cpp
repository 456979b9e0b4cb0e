/*
 * Checks the path from a template to bar counts. GraphColumns picks the drop-down fields,
 * BuildCategoryTree turns each field's choice text into a node tree, and CountCategories tallies
 * stored values against the children of the last node in a chain. TGraphModel does the same from a
 * path of child indices and reads the values itself. The fixture also checks that counting leaves
 * the current record and its bookmark where they were, and that only posted values are counted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/graph/Graph.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/RecordDatabase.h"

namespace {

using cataloguetest::RecordDatabase;

// Field 2 "Origin" and field 22 "Maker" are drop-down fields; both know the
// category "Europe".
TTemplateState GraphTemplate() {
  TTemplateState s;
  s.FieldNames[0] = "Title";
  s.FieldTypes[0] = "text";
  s.FieldNames[1] = "Origin";
  s.FieldTypes[1] = "Drop Down";
  // Each choice ends with \r\n and its leading tabs give its depth. Origin gets Europe (France
  // with Paris, then Spain), Asia (Japan) and Africa, which has no children.
  s.ChoiceTrees[1] = "Europe\r\n\tFrance\r\n\t\tParis\r\n\tSpain\r\nAsia\r\n\tJapan\r\nAfrica\r\n";
  s.FieldNames[21] = "Maker";
  s.FieldTypes[21] = "drop down list";
  // Both spellings, "Drop Down" and "drop down list", make a graph column; the "text" field 0 does
  // not.
  s.ChoiceTrees[21] = "Europe\r\nAmerica\r\n";
  return s;
}

// Flattens the bars to their counts, in bar order, so a whole chart compares against one vector.
std::vector<int64_t> Counts(const TGraphCounts& counts) {
  std::vector<int64_t> v;
  for (const TGraphBar& bar : counts.Bars) v.push_back(bar.Count);
  return v;
}

TEST(GraphTree, TopNodePerDropDownFieldWithItsChoiceTree) {
  const TTemplateState s = GraphTemplate();
  const std::vector<TGraphColumn> columns = GraphColumns(s);
  ASSERT_EQ(columns.size(), 2u);
  // The drop-down at index 1 becomes "field_2" and the one at index 21 becomes "other_2", with its
  // label taken from FieldNames.
  EXPECT_EQ(columns[0].Column, "field_2");
  EXPECT_EQ(columns[1].Column, "other_2");
  EXPECT_EQ(columns[1].Label, "Maker");

  const std::vector<TCategoryNode> tree = BuildCategoryTree(s, columns);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].Caption, "Origin");
  ASSERT_EQ(tree[0].Children.size(), 3u);
  EXPECT_EQ(tree[0].Children[0].Children[0].Children[0].Caption, "Paris");
  // A node's Column is its position in the columns vector, not a field index: Paris under Origin
  // has 0 and America under Maker has 1.
  EXPECT_EQ(tree[0].Children[0].Children[0].Children[0].Column, 0u);
  EXPECT_EQ(tree[1].Children[1].Caption, "America");
  EXPECT_EQ(tree[1].Children[1].Column, 1u);
}

// Values are counted for the children of a chosen node, the way the stored
// drop-down values are written (leaf first, up to the top choice).
TEST(GraphCount, RecordsCountForTheChildOnTheirPath) {
  const TTemplateState s = GraphTemplate();
  const std::vector<TCategoryNode> tree = BuildCategoryTree(s, GraphColumns(s));
  const TCategoryNode& origin = tree[0];
  const TCategoryNode& europe = origin.Children[0];
  const TCategoryNode& france = europe.Children[0];
  struct Case {
    const char* what;
    std::vector<const TCategoryNode*> chain;
    std::vector<std::string> values;
    std::vector<int64_t> counts;  // per child of the last node
  };
  // A value is read from its last " : " part upward, so "Paris : France : Europe" counts for
  // Europe at the top and for France one level down. Second case: two values end in Europe, one in
  // Asia and none in Africa, giving {2, 1, 0}. Fourth case: "Paris" and "Paris : France" end in no
  // top choice, and "Sub Europe" is no exact match.
  const std::vector<Case> cases = {
      {"first-level categories", {&origin}, {"Europe", "Asia", "Africa", "Asia"}, {1, 2, 1}},
      {"sub-category counts for its top ancestor",
       {&origin},
       {"Paris : France : Europe", "Spain : Europe", "Japan : Asia"},
       {2, 1, 0}},
      {"letter case does not matter", {&origin}, {"PARIS : france : EUROPE", "asia"}, {1, 1, 0}},
      {"empty and unmatched values count nowhere",
       {&origin},
       {"", "Oceania", "Paris", "Paris : France", "Sub Europe", "Europe :"},
       {0, 0, 0}},
      {"second level", {&origin, &europe}, {"Paris : France : Europe", "France : Europe", "Spain : Europe", "Asia"}, {2, 1}},
      {"deepest level", {&origin, &europe, &france}, {"Paris : France : Europe", "France : Europe"}, {1}},
  };
  for (const Case& c : cases) {
    auto counts = CountCategories(c.chain, "Origin", c.values);
    ASSERT_TRUE(counts) << c.what;
    EXPECT_EQ(Counts(*counts), c.counts) << c.what;
    // Maximum is the number of values passed in, matched or not, so the six unmatched values of
    // the fourth case still give 6.
    EXPECT_EQ(counts->Maximum, static_cast<int64_t>(c.values.size())) << c.what;
  }
  // The bars carry the children's captions in tree order.
  auto counts = CountCategories({&origin}, "Origin", {});
  EXPECT_EQ(counts->Bars, (std::vector<TGraphBar>{{"Europe", 0}, {"Asia", 0}, {"Africa", 0}}));
  // A node without children leaves the chart as it is.
  EXPECT_FALSE(CountCategories({&origin, &origin.Children[2]}, "Origin", {"Africa"}));
}

TEST(GraphCount, ManyChildrenAreAllCounted) {
  TTemplateState s;
  s.FieldNames[0] = "Code";
  s.FieldTypes[0] = "drop down";
  std::string tree;
  // 1500 top-level choices. Bars follow choice order, so "C1499" lands in bar 1499 and no bar is
  // dropped.
  for (int i = 0; i < 1500; ++i) tree += "C" + std::to_string(i) + "\r\n";
  s.ChoiceTrees[0] = tree;
  const std::vector<TCategoryNode> nodes = BuildCategoryTree(s, GraphColumns(s));
  auto counts = CountCategories({&nodes[0]}, "Code", {"C1499", "C0", "C1499"});
  ASSERT_EQ(counts->Bars.size(), 1500u);
  EXPECT_EQ(counts->Bars[1499].Count, 2);
  EXPECT_EQ(counts->Bars[0].Count, 1);
}

class GraphDatabase : public ::testing::Test {
 protected:
  GraphDatabase() {
    // Keys are field numbers 2 (Origin) and 22 (Maker); record "four" has no Origin.
    db.Add("one", {{2, "Paris : France : Europe"}, {22, "Europe"}});
    db.Add("two", {{2, "Japan : Asia"}, {22, "America"}});
    db.Add("three", {{2, "Europe"}, {22, "Europe"}});
    db.Add("four", {{2, ""}, {22, "Europe"}});
  }
  RecordDatabase db;
  TTemplateState state = GraphTemplate();
  TRecordColumnQuery source;
};

TEST_F(GraphDatabase, CountsThroughItsOwnQueryAndLeavesTheRecordWhereItWas) {
  db.Model->GoToRecord("2");
  const auto before = db.Model->Table().Data().GetBookmark();

  TGraphModel graph(state, source);
  // {0} is the Origin top node. "one" and "three" end in Europe, "two" in Asia and "four" is
  // empty, giving {2, 1, 0}; Maximum 4 still counts the empty record.
  auto origin = graph.Count({0});
  ASSERT_TRUE(origin);
  EXPECT_EQ(Counts(*origin), (std::vector<int64_t>{2, 1, 0}));
  EXPECT_EQ(origin->Maximum, 4);
  // The second field shares "Europe" and counts its own values.
  auto maker = graph.Count({1});
  ASSERT_TRUE(maker);
  EXPECT_EQ(Counts(*maker), (std::vector<int64_t>{3, 1}));
  auto europe = graph.Count({0, 0});
  // Under Europe only "one" names France; "three" stores just "Europe" and counts for no child.
  EXPECT_EQ(Counts(*europe), (std::vector<int64_t>{1, 0}));
  // {0, 2} is Africa, which has no children, and {5} is past both top nodes; neither gives a
  // result.
  EXPECT_FALSE(graph.Count({0, 2}));
  EXPECT_FALSE(graph.Count({5}));

  EXPECT_EQ(db.Model->CurrentRecordID(), "2");
  EXPECT_EQ(db.Model->Table().Data().CompareBookmarks(before, db.Model->Table().Data().GetBookmark()), 0);
  EXPECT_EQ(db.View.Values.RecordName, "two");
}

// The main window posts the current record before the graph opens: what is
// posted counts, what is only in the window does not.
TEST_F(GraphDatabase, CountsWhatIsPosted) {
  db.View.Values.Fields[1] = "Africa";
  TGraphModel graph(state, source);
  EXPECT_EQ(Counts(*graph.Count({0})), (std::vector<int64_t>{2, 1, 0}));
  db.Model->SaveRecordData();
  // Europe and Asia stay at 2 and 1, so the posted Africa is the record whose Origin was empty;
  // the same graph object sees it on its next Count.
  EXPECT_EQ(Counts(*graph.Count({0})), (std::vector<int64_t>{2, 1, 1}));
}

}  // namespace
