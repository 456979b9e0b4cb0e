// The grids and the checklist as parts of records in a real record table.
#include <gtest/gtest.h>

#include <random>

#include "catalogue/checklist/Checklist.h"
#include "catalogue/fields/Fields.h"
#include "catalogue/fields/RelatedRecords.h"
#include "catalogue/grids/RecordGrids.h"
#include "catalogue/records/RecordModel.h"
#include "classlib/DB.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/support/TempDir.h"

namespace {

// Builds a template whose first grid has two named columns and whose hundred features are F1 to
// F100. It then joins a grid part and a checklist part to a record model and checks that each
// record keeps its own grid lines and ticks.
TEST(RecordParts, GridsAndChecklistFollowTheRecord) {
  testsupport::TempDir dir;
  TTemplateState state;
  state.Grids[0].ColCount = 2;
  state.Grids[0].Columns[0].Name = "Item";
  state.Grids[0].Columns[1].Name = "Price";
  // Features are numbered from 1, so index 4 is captioned F5. The later rename of index 4 shows
  // where a restored record takes its captions from.
  for (int i = 0; i < 100; ++i) state.Features[i] = "F" + std::to_string(i + 1);
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakeRecordView view;
  cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Seeded(3);
  TRecordModelPorts ports;
  ports.Prompter = &prompter;
  ports.Random = &random;
  ports.View = &view;
  TRecordModel model(ports);
  TRecordGrids grids(state);
  TChecklistPart checklist(state, &prompter);
  // The parts are added before the table is created, so the first record of the new table already
  // holds their fresh values, as the two checks below show.
  model.AddPart(&grids);
  model.AddPart(&checklist);
  std::filesystem::create_directories(dir.path() / "db");
  model.CreateNewTable(dir.path() / "db");

  // Reads a column of the current record as text. A null field gives an empty string, so a missing
  // value and an empty one compare the same.
  auto column = [&](const char* name) {
    auto& f = model.Table().Data().FieldByName(name);
    return f.IsNull() ? std::string() : f.AsString();
  };
  TChecklist fresh;
  fresh.Fresh(state);
  EXPECT_EQ(column(TRecordTable::kChecklist), fresh.Value());
  // A fresh grid is stored as "3,2": three columns, with Line ID ahead of Item and Price, and two
  // rows. One line per header cell follows, each written as column, row, text.
  EXPECT_EQ(column(TRecordTable::kGrid1), "3,2\r\n0,0,Line ID\r\n1,0,Item\r\n2,0,Price\r\n");

  // Both edits are made on the first record, so AddNewRecord must store them with that record
  // before it resets the parts for the new one.
  AddGridLine(grids.Grid(0), {"pen", "2"});
  checklist.List().SetTicked(4, true);
  const std::string first = model.CurrentRecordID();
  ASSERT_TRUE(model.AddNewRecord());
  // The new record's grid is back to a fresh grid's two rows, and tick 4 is cleared.
  EXPECT_EQ(grids.Grid(0).RowCount(), 2);
  EXPECT_FALSE(checklist.List().Items()[4].Ticked);

  // The rename comes after the save. GoToRecord brings back the stored tick for position 4 but
  // shows the template's current caption for it.
  state.Features[4] = "Renamed";
  ASSERT_TRUE(model.GoToRecord(first));
  EXPECT_EQ(grids.Grid(0).Cell(1, 1), "pen");
  // Cell takes the column first: column 1 is Item, just after Line ID, and the pen line is row 1.
  // That makes one row more than a fresh grid.
  EXPECT_EQ(grids.Grid(0).RowCount(), 3);
  EXPECT_TRUE(checklist.List().Items()[4].Ticked);
  EXPECT_EQ(checklist.List().Items()[4].Caption, "Renamed");
  // Creating, adding and going to a record prompted nothing.
  EXPECT_TRUE(prompter.Shown.empty());
}

}  // namespace

namespace {

// Three records are saved: the table's first record and two added ones. The first name carries its
// own ": " to test how entries are split.
TEST(RecordParts, RelatedEntriesAndView) {
  testsupport::TempDir dir;
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakeRecordView view;
  cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Seeded(3);
  TRecordModelPorts ports;
  ports.Prompter = &prompter;
  ports.Random = &random;
  ports.View = &view;
  TRecordModel model(ports);
  std::filesystem::create_directories(dir.path() / "db");
  model.CreateNewTable(dir.path() / "db");
  // The view's values are read when a record is saved, so each name set here lands on the record
  // that is current at the next AddNewRecord or SaveRecordData.
  view.Values.RecordName = "Penny: old";
  ASSERT_TRUE(model.AddNewRecord());
  view.Values.RecordName = "Dime";
  ASSERT_TRUE(model.AddNewRecord());
  view.Values.RecordName = "Last";
  model.SaveRecordData();
  const std::string last = model.CurrentRecordID();

  // With false, two of the three records are listed and the current one, "Last", is not. Each
  // entry is the name, " : ", then the ID.
  std::vector<std::string> all = RelatedRecordEntries(model, false);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].substr(0, 13), "Penny: old : ");
  EXPECT_TRUE(RelatedRecordEntries(model, true).empty());

  // RelatedID has to get the ID back from an entry whose name itself contains ": ". The jump to
  // firstID checks that it does.
  const std::string firstID = RelatedID(all[0]);
  ASSERT_TRUE(ViewRelatedRecord(model, firstID));
  EXPECT_EQ(model.CurrentRecordID(), firstID);
  EXPECT_EQ(view.Values.RecordName, "Penny: old");
  // An unknown ID returns false and leaves the current record where it was.
  EXPECT_FALSE(ViewRelatedRecord(model, "999"));
  EXPECT_EQ(model.CurrentRecordID(), firstID);
  // Once the current record is on the search list, the search-list listing with true holds it
  // alone.
  model.SearchList().Add(last);
  EXPECT_EQ(RelatedRecordEntries(model, true), (std::vector<std::string>{"Last : " + last}));
}

}  // namespace
