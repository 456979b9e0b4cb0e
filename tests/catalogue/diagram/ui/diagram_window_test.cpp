// The relation window offscreen: boxes and lines, depth, "Center", "View",
// and a picture of a diagram.
#include <gtest/gtest.h>

#include <QDir>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "catalogue/diagram/ui/DiagramWindow.h"
#include "catalogue/fields/Fields.h"
#include "tests/catalogue/support/RecordDatabase.h"

namespace {

// A family of coins: 1 is the centre; 2 and 3 are what it was struck from;
// 4, 5 and 6 were struck from it; 7 from 4; 2 from 8.
TDiagramRecords Family() {
  // Eight records with two relation fields, each holding eight empty cells to start.
  TDiagramRecords r;
  const char* names[] = {"Crown 1902", "Die A", "Die B", "Proof", "Restrike", "Pattern", "Trial", "Master"};
  for (int i = 1; i <= 8; ++i) {
    r.Names.push_back("ID" + std::to_string(i));
    r.Captions.push_back(names[i - 1]);
  }
  r.Relations = {std::vector<std::string>(8), std::vector<std::string>(8)};
  // Record 1 points at 2 and 3, so they sit above it; 4, 5 and 6 point at 1, 7 at 4 and 2 at 8.
  r.Relations[0][0] = "ID2";
  r.Relations[1][0] = "ID3";
  r.Relations[0][3] = "ID1";
  r.Relations[0][4] = "ID1";
  r.Relations[1][5] = "ID1";
  r.Relations[0][6] = "ID4";
  r.Relations[0][1] = "ID8";
  return r;
}

int Lines(QGraphicsScene* scene) {
  int lines = 0;
  // The bool adds 1 for each line item, and each drawn link is one line item.
  for (QGraphicsItem* item : scene->items()) lines += dynamic_cast<QGraphicsLineItem*>(item) != nullptr;
  return lines;
}

TEST(DiagramWindowUi, DrawsRecentresAndViews) {
  const TDiagramRecords records = Family();
  cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Stepping(17, 17);
  TDiagramWindow window(records, {"Crown 1902", "ID1"}, random);
  EXPECT_EQ(window.windowTitle(), "Relationship Diagram");
  window.resize(820, 620);
  window.show();
  // The default depth of 3 reaches all eight records and the seven links 1-2, 1-3, 1-4, 1-5, 1-6,
  // 4-7 and 2-8.
  EXPECT_EQ(window.depth()->value(), 3);
  EXPECT_EQ(window.centreLabel()->text(), "Crown 1902");
  EXPECT_EQ(window.diagram().Boxes.size(), 8u);
  EXPECT_EQ(Lines(window.scene()), 7);
  ASSERT_NE(window.boxItem("ID7"), nullptr);
  const TDiagramBox* box7 = window.diagram().Find("ID7");
  // The item's y is the box's Top plus its Level times kLevelGap.
  EXPECT_EQ(window.boxItem("ID7")->pos().y(), box7->Top + box7->Level * TDiagramBoxItem::kLevelGap);

  // Screenshots go under QUANDRA_BINARY_DIR when it is set, otherwise under the current folder.
  const QString folder = qEnvironmentVariable("QUANDRA_BINARY_DIR", ".") + "/screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(window.grab().toImage().save(folder + "/relation_diagram.png"));

  // Changing the depth rebuilds the diagram: at depth 1, 7 and 8 drop out and ID7 no longer has an
  // item.
  window.depth()->setValue(1);
  EXPECT_EQ(window.diagram().Boxes.size(), 6u);
  EXPECT_EQ(window.boxItem("ID7"), nullptr);

  // Nothing selected: "Center" and "View" do nothing.
  window.centerButton()->click();
  // With nothing selected, "View" neither closes the window nor sets a picked record.
  window.viewButton()->click();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.picked());

  window.boxItem("ID4")->setSelected(true);
  // Recentring on 4 rebuilds at the current depth of 1.
  window.centerButton()->click();
  EXPECT_EQ(window.centre().Name, "ID4");
  EXPECT_EQ(window.centreLabel()->text(), "Proof");
  EXPECT_EQ(window.diagram().Boxes.size(), 3u);  // 1 above, 7 below

  window.boxItem("ID7")->setSelected(true);
  // "View" accepts the dialog and reports the selected box's name.
  window.viewButton()->click();
  EXPECT_EQ(window.picked(), std::optional<std::string>("ID7"));
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

// The diagram command reads the open database around the current record; a
// picked record is reached through the record model afterwards.
TEST(DiagramWindowUi, CommandReadsTheDatabaseAroundTheCurrentRecord) {
  cataloguetest::RecordDatabase db;
  const std::string a = db.Add("Alpha");
  // Field 5 of Beta holds a relational value naming Alpha, so Beta points at Alpha.
  db.Add("Beta", {{5, RelationalValue("Alpha", a)}});
  db.Model->GoToRecord(a);
  const TDiagramSetup setup = ReadDiagramSetup(*db.Model, {5});
  cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Stepping(17, 17);
  TDiagramWindow window(setup.Records, setup.Centre, random);
  window.show();
  ASSERT_EQ(window.diagram().Boxes.size(), 2u);
  // Beta points at the centre, so it is a child one level below, on level 6.
  EXPECT_EQ(window.diagram().Find("ID2")->Level, 6);
  window.boxItem("ID2")->setSelected(true);
  window.viewButton()->click();
  ASSERT_TRUE(window.picked());
  // Dropping the "ID" prefix from the picked name gives the record id GoToRecord takes.
  EXPECT_TRUE(db.Model->GoToRecord(window.picked()->substr(2)));
  EXPECT_EQ(db.View.Values.RecordName, "Beta");
}

}  // namespace
