/*
 * Tests TRelationLayout, which lays out boxes around a centre record by following relation fields.
 * Records the centre points to go up one level per step, and records pointing at it go down one.
 * Each box's top and left come from its level, an alternating offset kept per level and two draws
 * from an IRandom. Records builds TDiagramRecords with one column per field, indexed by record.
 * PlainLayout, a direct recursive walk, is the reference for randomised cases: the layout must
 * match it box for box while drawing each pair once. ReadDiagramSetup is checked for building
 * these records from the record model.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/diagram/RelationDiagram.h"
#include "tests/catalogue/support/RecordDatabase.h"

namespace {

using cataloguetest::FakeRandom;
using cataloguetest::RecordDatabase;

// Records "ID1".. "IDn" captioned "R1".."Rn"; relations[f] maps a record
// number to the record number it points to through field f.
TDiagramRecords Records(int count, const std::vector<std::map<int, int>>& relations) {
  // Record i is named "IDi" and captioned "Ri"; a record left out of a field has an empty cell
  // there.
  TDiagramRecords r;
  for (int i = 1; i <= count; ++i) {
    r.Names.push_back("ID" + std::to_string(i));
    r.Captions.push_back("R" + std::to_string(i));
  }
  for (const auto& field : relations) {
    std::vector<std::string> column(count);
    // Record numbers are 1-based, so record n sits at index n - 1.
    for (const auto& [from, to] : field) column[from - 1] = "ID" + std::to_string(to);
    r.Relations.push_back(column);
  }
  return r;
}

TDiagramCentre Centre(int n) { return {"R" + std::to_string(n), "ID" + std::to_string(n)}; }

constexpr int kWidth = 600;
constexpr int kHeight = 400;

// The lines as unordered pairs.
std::set<std::pair<std::string, std::string>> Pairs(const TDiagram& d) {
  std::set<std::pair<std::string, std::string>> pairs;
  // Ordering each pair makes a line from A to B and one from B to A the same line.
  for (const TDiagramLink& l : d.Links) pairs.insert(l.From < l.To ? std::make_pair(l.From, l.To) : std::make_pair(l.To, l.From));
  return pairs;
}

std::map<std::string, int> Levels(const TDiagram& d) {
  std::map<std::string, int> levels;
  for (const TDiagramBox& b : d.Boxes) levels[b.Name] = b.Level;
  return levels;
}

TEST(RelationLayout, LoneRecordSitsOnLevelFive) {
  const TDiagramRecords records = Records(2, {{}});
  FakeRandom random = FakeRandom::Fixed(7);
  // Trace: Fixed(7) makes every draw 7, so Top = 5 * 70 - 7 = 343 and Left = 300 + 7, since the
  // first box of a level has offset 0. Ranges shows two draws of range 50, and Height grows to the
  // box's bottom, 343 + 50 = 393, past the 300 asked.
  const TDiagram d = TRelationLayout(records).Generate(Centre(2), 3, kWidth, 300, random);
  ASSERT_EQ(d.Boxes.size(), 1u);
  const TDiagramBox& b = d.Boxes[0];
  EXPECT_EQ(b.Caption, "R2");
  EXPECT_EQ(b.Tag, 1);
  EXPECT_EQ(b.Level, 5);
  EXPECT_EQ(b.Top, 5 * 70 - 7);
  EXPECT_EQ(b.Left, kWidth / 2 + 7);
  EXPECT_TRUE(d.Links.empty());
  // The diagram grows to the box's bottom; each box draws its top, then its left.
  EXPECT_EQ(d.Height, 5 * 70 - 7 + 50);
  EXPECT_EQ(random.Ranges, (std::vector<int32_t>{50, 50}));

  // A centre no record has stands alone too.
  FakeRandom again = FakeRandom::Fixed(0);
  // The box's bottom, 5 * 70 + 50, equals kHeight here, so the height stays 400.
  const TDiagram unknown = TRelationLayout(records).Generate({"Gone", "ID9"}, 3, kWidth, kHeight, again);
  ASSERT_EQ(unknown.Boxes.size(), 1u);
  EXPECT_EQ(unknown.Boxes[0].Tag, -1);
  EXPECT_EQ(unknown.Height, kHeight);
}

// 1 -> 2 -> 3 (each points to the next), 4 -> 1, 5 -> 4: around record 1 the
// parents go up a level per step and the children down.
TEST(RelationLayout, DepthLimitsTheStepsFromTheCentre) {
  // Around record 1, depth 1 reaches only direct neighbours; depth 2 adds ID3 above ID2 and ID5
  // below ID4.
  const TDiagramRecords records = Records(5, {{{1, 2}, {2, 3}, {4, 1}, {5, 4}}});
  FakeRandom random = FakeRandom::Fixed(0);
  const TRelationLayout layout(records);
  EXPECT_EQ(Levels(layout.Generate(Centre(1), 1, kWidth, kHeight, random)),
            (std::map<std::string, int>{{"ID1", 5}, {"ID2", 4}, {"ID4", 6}}));
  const TDiagram two = layout.Generate(Centre(1), 2, kWidth, kHeight, random);
  EXPECT_EQ(Levels(two), (std::map<std::string, int>{{"ID1", 5}, {"ID2", 4}, {"ID3", 3}, {"ID4", 6}, {"ID5", 7}}));
  EXPECT_EQ(Pairs(two), (std::set<std::pair<std::string, std::string>>{
                         {"ID2", "ID3"}, {"ID1", "ID2"}, {"ID4", "ID5"}, {"ID1", "ID4"}}));
  EXPECT_EQ(two.Links.size(), 4u);
  // Depth is kept within 1 to 5.
  EXPECT_EQ(layout.Generate(Centre(1), 0, kWidth, kHeight, random).Boxes.size(), 3u);
  EXPECT_EQ(layout.Generate(Centre(1), 9, kWidth, kHeight, random).Boxes.size(), 5u);
}

TEST(RelationLayout, BoxesOfALevelAlternateSidesFurtherOutEachTime) {
  const TDiagramRecords records = Records(5, {{{2, 1}, {3, 1}, {4, 1}, {5, 1}}});
  FakeRandom random = FakeRandom::Fixed(0);
  const TDiagram d = TRelationLayout(records).Generate(Centre(1), 3, kWidth, kHeight, random);
  ASSERT_EQ(d.Boxes.size(), 5u);
  const int middle = kWidth / 2;
  // The first box of a level sits at offset 0; then the side flips and the offset grows by 125:
  // +125, -250, +375.
  const std::vector<int> lefts = {middle, middle + 125, middle - 250, middle + 375};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.Boxes[i + 1].Name, "ID" + std::to_string(i + 2));
    EXPECT_EQ(d.Boxes[i + 1].Left, lefts[i]) << i;
    EXPECT_EQ(d.Boxes[i + 1].Top, 6 * 70);
  }
  // Each level keeps its own place: the centre's level was untouched.
  EXPECT_EQ(d.Boxes[0].Left, middle);
}

TEST(RelationLayout, MissingTargetsAndSelfReferencesDrawNothing) {
  // Two fields are used. Record 1's only relation is replaced by a missing id, record 2 points at
  // a missing id, and record 3 points at itself.
  TDiagramRecords records = Records(3, {{{1, 3}}, {}});
  records.Relations[0][0] = "ID99";  // record 1 points nowhere
  records.Relations[1][1] = "ID99";  // record 2 too
  records.Relations[1][2] = "ID3";   // record 3 points at itself
  FakeRandom random = FakeRandom::Fixed(0);
  const TRelationLayout layout(records);
  const TDiagram d = layout.Generate(Centre(1), 5, kWidth, kHeight, random);
  EXPECT_EQ(d.Boxes.size(), 1u);
  EXPECT_TRUE(d.Links.empty());
  const TDiagram self = layout.Generate(Centre(3), 5, kWidth, kHeight, random);
  EXPECT_EQ(self.Boxes.size(), 1u);
  EXPECT_TRUE(self.Links.empty());
}

TEST(RelationLayout, ChainOfParentsReachesLevelZero) {
  // 1 -> 2 -> 3 -> 4 -> 5 -> 6 -> 7
  const TDiagramRecords records = Records(7, {{{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}});
  FakeRandom random = FakeRandom::Fixed(9);
  // Depth 5 stops at ID6 on level 0, so ID7, six steps away, is left out, and Top = 0 * 70 - 9 =
  // -9 shows tops can be negative.
  const TDiagram d = TRelationLayout(records).Generate(Centre(1), 5, kWidth, kHeight, random);
  EXPECT_EQ(Levels(d),
            (std::map<std::string, int>{{"ID1", 5}, {"ID2", 4}, {"ID3", 3}, {"ID4", 2}, {"ID5", 1}, {"ID6", 0}}));
  const TDiagramBox* top = d.Find("ID6");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->Top, -9);
  EXPECT_EQ(top->Left, kWidth / 2 + 9);
  EXPECT_EQ(d.Links.size(), 5u);
}

TEST(RelationLayout, AnyNumberOfFieldsAndEachRelatedPairLinkedOnce) {
  // Twelve fields: record 1 points to 2 through field 11 and to 3 through
  // field 12; 4 points to 1 through both; 5 and 1 point at each other.
  std::vector<std::map<int, int>> fields(12);
  fields[10] = {{1, 2}, {4, 1}};
  fields[11] = {{1, 3}, {4, 1}};
  fields[0] = {{5, 1}};
  fields[1] = {{1, 5}};
  const TDiagramRecords records = Records(5, fields);
  FakeRandom random = FakeRandom::Fixed(0);
  // Parents come first, so ID5, related both ways, lands on level 4 (first, at the middle). ID2
  // then gets +125 and ID3 -250. Links keep the order first met, and ID4, related through two
  // fields, is linked once.
  const TDiagram d = TRelationLayout(records).Generate(Centre(1), 1, kWidth, kHeight, random);
  EXPECT_EQ(Levels(d), (std::map<std::string, int>{{"ID1", 5}, {"ID2", 4}, {"ID3", 4}, {"ID4", 6}, {"ID5", 4}}));
  EXPECT_EQ(d.Find("ID3")->Left, kWidth / 2 - 250);
  EXPECT_EQ(d.Links, (std::vector<TDiagramLink>{{"ID1", "ID5"}, {"ID1", "ID2"}, {"ID1", "ID3"}, {"ID1", "ID4"}}));
}

// The walk as first written: every relation followed each time it is met,
// every line drawn. Slow on dense relations, and the measure for the boxes.
class PlainLayout {
 public:
  // Only references are held, so the records and the random source must outlive the walk.
  PlainLayout(const TDiagramRecords& records, IRandom& random) : r_(records), random_(random) {}

  // Visiting parents before children decides the level of a record reached both ways and the order
  // of the random draws.
  TDiagram Generate(const TDiagramCentre& centre, int depth) {
    const int c = Find(centre.Name);
    Add(centre.Name, centre.Caption, c, 5);
    if (c >= 0) {
      Parents(c, depth, 4);
      Children(c, depth, 6);
    }
    return d_;
  }

 private:
  // An empty name never matches, so empty relation cells find no record.
  int Find(const std::string& name) {
    for (size_t i = 0; i < r_.Names.size(); ++i)
      if (!name.empty() && r_.Names[i] == name) return static_cast<int>(i);
    return -1;
  }
  void Add(const std::string& name, const std::string& caption, int tag, int v) {
    // The level's next offset and whether its next box goes right; the first box of a level gets
    // offset 0.
    auto& [offset, right] = levels_[v];
    TDiagramBox b{name, caption, tag, v, 0, 0};
    // Two draws per box, top first and then left, as the Ranges check above expects.
    b.Top = v * 70 - random_.Next(50);
    b.Left = kWidth / 2 + random_.Next(50) + (right ? offset : -offset);
    right = !right;
    offset += 125;
    d_.Boxes.push_back(b);
  }
  void AddRecord(int j, int v) {
    // A record that is already placed keeps its first box.
    if (!d_.Find(r_.Names[j])) Add(r_.Names[j], r_.Captions[j], j, v);
  }
  void Link(int a, int b) {
    // A self-reference draws no line, but a pair met again is pushed again, which is why the
    // comparison uses Pairs.
    if (a != b) d_.Links.push_back({r_.Names[a], r_.Names[b]});
  }
  // Every record whose cell in any field names r is a child; each is explored both ways with one
  // less step before its line is added. Placed records are walked again, so the work grows fast on
  // dense relations.
  void Children(int r, int d, int v) {
    if (d <= 0) return;
    for (const auto& relation : r_.Relations)
      for (size_t j = 0; j < relation.size(); ++j)
        if (relation[j] == r_.Names[r]) {
          AddRecord(static_cast<int>(j), v);
          Children(static_cast<int>(j), d - 1, v + 1);
          Parents(static_cast<int>(j), d - 1, v - 1);
          Link(r, static_cast<int>(j));
        }
  }
  void Parents(int r, int d, int v) {
    if (d <= 0) return;
    for (const auto& relation : r_.Relations) {
      // This field's cell for r; an empty or unknown id gives -1 and is skipped.
      const int p = Find(relation[r]);
      if (p < 0) continue;
      AddRecord(p, v);
      Parents(p, d - 1, v - 1);
      Children(p, d - 1, v + 1);
      Link(r, p);
    }
  }

  const TDiagramRecords& r_;
  IRandom& random_;
  TDiagram d_;
  std::map<int, std::pair<int, bool>> levels_;
};

// Small tangled relations (cycles, records pointing at themselves, at missing
// records, twice at one record): the boxes land where the plain walk puts
// them, and the lines join the same pairs.
TEST(RelationLayout, BoxesAsThePlainWalkPlacesThem) {
  // A fixed seed makes the 300 rounds the same on every run.
  std::mt19937 pick(11);
  for (int round = 0; round < 300; ++round) {
    const int count = 2 + static_cast<int>(pick() % 7);
    std::vector<std::map<int, int>> fields(1 + pick() % 3);
    for (auto& field : fields)
      for (int i = 1; i <= count; ++i)
        if (pick() % 5 < 2) field[i] = 1 + static_cast<int>(pick() % (count + 1));  // count + 1 is missing
    const TDiagramRecords records = Records(count, fields);
    const TDiagramCentre centre = Centre(1 + static_cast<int>(pick() % count));
    const int depth = 1 + static_cast<int>(pick() % 5);

    // Identically seeded sources give both walks the same draws, so equal positions also show that
    // the draws came in the same order.
    FakeRandom a = FakeRandom::Seeded(round);
    FakeRandom b = FakeRandom::Seeded(round);
    const TDiagram fast = TRelationLayout(records).Generate(centre, depth, kWidth, kHeight, a);
    const TDiagram plain = PlainLayout(records, b).Generate(centre, depth);
    ASSERT_EQ(fast.Boxes.size(), plain.Boxes.size()) << round;
    for (size_t i = 0; i < fast.Boxes.size(); ++i) {
      const TDiagramBox& f = fast.Boxes[i];
      const TDiagramBox& p = plain.Boxes[i];
      ASSERT_EQ(std::tie(f.Name, f.Level, f.Left, f.Top, f.Tag), std::tie(p.Name, p.Level, p.Left, p.Top, p.Tag))
          << "round " << round << " box " << i;
    }
    ASSERT_EQ(Pairs(fast), Pairs(plain)) << round;
    // The layout draws each pair once: its link count equals its distinct pairs.
    ASSERT_EQ(fast.Links.size(), Pairs(fast).size()) << round;
  }
}

TEST(RelationLayout, DenseRelationsFinish) {
  // 1,000 records point at record 1 and each at the one before it through a
  // second field.
  const int count = 1001;
  // Field 0 gives 1000 links to record 1, and field 1 links each record from 3 on to the one
  // before, 999 more, so 1999 = count - 1 + count - 2.
  std::vector<std::map<int, int>> fields(2);
  for (int i = 2; i <= count; ++i) {
    fields[0][i] = 1;
    if (i > 2) fields[1][i] = i - 1;
  }
  const TDiagramRecords records = Records(count, fields);
  FakeRandom random = FakeRandom::Fixed(3);
  const TDiagram d = TRelationLayout(records).Generate(Centre(1), 5, kWidth, kHeight, random);
  EXPECT_EQ(d.Boxes.size(), static_cast<size_t>(count));
  EXPECT_EQ(d.Links.size(), static_cast<size_t>(count - 1 + count - 2));
  EXPECT_EQ(d.Find("ID2")->Level, 6);

  // Only the pointing at the parent: every child on level 6, one line each.
  const TDiagramRecords star = Records(count, {fields[0]});
  const TDiagram s = TRelationLayout(star).Generate(Centre(1), 5, kWidth, kHeight, random);
  EXPECT_EQ(s.Boxes.size(), static_cast<size_t>(count));
  EXPECT_EQ(s.Links.size(), static_cast<size_t>(count - 1));
  for (size_t i = 1; i < s.Boxes.size(); ++i) ASSERT_EQ(s.Boxes[i].Level, 6) << i;
}

TEST(DiagramRecords, ReadFromTheRecordTableAroundTheCurrentRecord) {
  // Add returns the new record's id, and relational values have the form "caption : id", where the
  // caption itself may hold " : ".
  RecordDatabase db;
  const std::string a = db.Add("Alpha");
  const std::string b = db.Add("Beta : with : colons", {{3, "Alpha : " + a}});
  db.Add("Gamma", {{3, "Beta : with : colons : " + b}, {21, "junk"}});
  db.Model->GoToRecord(a);
  // Record 1 is posted with a relation through field 21, as the main window
  // does before the diagram opens.
  db.View.Values.Fields[20] = "Gamma : 3";
  db.Model->SaveRecordData();

  // Field numbers are 1-based, so field 21 is Fields[20]. Gamma's "junk" names no id and leaves
  // its cell empty, while record 1's posted "Gamma : 3" gives ID3.
  const TDiagramSetup setup = ReadDiagramSetup(*db.Model, {3, 21});
  EXPECT_EQ(setup.Records.Names, (std::vector<std::string>{"ID1", "ID2", "ID3"}));
  EXPECT_EQ(setup.Records.Captions, (std::vector<std::string>{"Alpha", "Beta : with : colons", "Gamma"}));
  ASSERT_EQ(setup.Records.Relations.size(), 2u);
  EXPECT_EQ(setup.Records.Relations[0], (std::vector<std::string>{"", "ID1", "ID2"}));
  EXPECT_EQ(setup.Records.Relations[1], (std::vector<std::string>{"ID3", "", ""}));
  EXPECT_EQ(setup.Centre.Name, "ID1");
  EXPECT_EQ(setup.Centre.Caption, "Alpha");
  // Reading the setup leaves the model on the record it started on.
  EXPECT_EQ(db.Model->CurrentRecordID(), "1");

  // The number after the separator gets an "ID" prefix, and text without one gives "".
  EXPECT_EQ(RelationTarget("x : 12"), "ID12");
  EXPECT_EQ(RelationTarget("no id"), "");
  EXPECT_EQ(RelationTarget(""), "");
}

}  // namespace
