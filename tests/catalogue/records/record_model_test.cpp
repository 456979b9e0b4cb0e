/*
 * Tests of the record model: a fixture builds a TRecordModel on a fake prompter, random source,
 * record view, query and byte source, and adds a grid part. Tests change the fake view's values
 * and move between records, since a move writes the shown values into the table row. They then
 * read the table back through a cursor of their own, the state file beside data.dat, or the
 * prompts shown. Covered here are creating and reopening a database, record IDs and web IDs, sort
 * orders, cut, copy and insert, the record limit, failed saves and the read-only data query.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalogue/config/TemplateState.h"
#include "catalogue/formats/TaggedStream.h"
#include "catalogue/records/DataQuery.h"
#include "catalogue/records/RecordModel.h"
#include "classlib/DB.h"
#include "engine/dataset/QuandraQuery.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using cataloguetest::FakePrompter;
using cataloguetest::FakeRandom;
using cataloguetest::FakeRecordView;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Keeps each SQL string given to Open, so a test can compare the text LoadDataQuery builds without
// running it.
class FakeQuery : public IDataQuery {
 public:
  void Open(const std::string& sql) override { Opened.push_back(sql); }
  void Close() override {}
  std::vector<std::string> Opened;
};

// A record grid kept by the window: saved into grid_1, copied through the
// clipboard.
class FakeGridPart : public IRecordPart {
 public:
  // Each hook keeps Grid and the row's grid_1 column in step, so a test can check either the
  // window's copy or the stored column.
  void SaveToRow(TRecordRow& row) override { row.Set(TRecordTable::kGrid1, Grid); }
  void LoadFromRow(const TRecordRow& row) override { Grid = row.Get(TRecordTable::kGrid1); }
  // A new record's grid is always "new grid", the exact value the creation test expects.
  void NewRecord(TRecordRow& row) override {
    Grid = "new grid";
    row.Set(TRecordTable::kGrid1, Grid);
  }
  void CopyTo(TDataRecord& r) override { r.Grid1 = Grid; }
  // Called when a record is inserted from the clipboard: the clipboard's Grid1 becomes both the
  // grid and grid_1.
  void PasteFrom(const TDataRecord& r, TRecordRow& row) override {
    Grid = r.Grid1;
    row.Set(TRecordTable::kGrid1, Grid);
  }
  std::string Grid;
};

class RecordModelTest : public ::testing::Test {
 protected:
  // The ports hold pointers to members of this fixture; model is declared last, so it is destroyed
  // before the fakes it points at.
  RecordModelTest() {
    TRecordModelPorts ports;
    ports.Prompter = &prompter;
    ports.Random = &random;
    ports.View = &view;
    ports.Query = &query;
    // Deterministic bytes: byte i of the whole run is i*37+11 cut to 8 bits, so the first three
    // are 11, 48 and 85. counter keeps running across calls, so a later request never gets the
    // same bytes again.
    ports.RandomBytes = [this](uint8_t* data, size_t size) {
      for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(counter++ * 37 + 11);
    };
    model = std::make_unique<TRecordModel>(ports);
    model->AddPart(&grid);
  }

  fs::path NewFolder(const std::string& name) {
    fs::path p = dir / name;
    fs::create_directories(p);
    return p;
  }

  // Adds records until the table holds count, each with field 1 = "f<id>".
  void AddRecords(int count) {
    // Field 1 of the shown record is set before each add, because the add writes the shown values
    // before it moves on. The last record is written by the SaveRecordData below, since nothing
    // moves away from it. If the table already holds count records, only the shown record's field
    // 1 is set and saved. An ASSERT failing here ends only this helper, not the test.
    view.Values.Fields[0] = "f" + view.Values.RecordID;
    while (model->RecordCount() < count) {
      ASSERT_TRUE(model->AddNewRecord());
      view.Values.Fields[0] = "f" + view.Values.RecordID;
    }
    model->SaveRecordData();
  }

  // Record IDs in the table, in the current order, read through a cursor of its
  // own.
  std::vector<std::string> IDs() {
    // A second cursor on the in-memory table with the recordid_key index, so the model's own
    // position and sort order are left alone.
    TQuandraTable t;
    t.SetDatabaseName("MEMORY");
    t.SetTableName(TRecordTable::kTableName);
    t.SetIndexName("recordid_key");
    t.Open();
    std::vector<std::string> ids;
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("recordid").AsString());
    return ids;
  }

  std::string Column(const std::string& column) {
    auto& f = model->Table().Data().FieldByName(column);
    // A null column reads as "", so a column never set compares equal to the empty string.
    return f.IsNull() ? std::string() : f.AsString();
  }

  TempDir dir;
  FakePrompter prompter;
  FakeRandom random = FakeRandom::Seeded(7);
  FakeRecordView view = FakeRecordView::HoldingTick();
  FakeQuery query;
  FakeGridPart grid;
  unsigned counter = 0;
  std::unique_ptr<TRecordModel> model;
};

TEST_F(RecordModelTest, NewDatabaseHoldsRecordOneWithItsStateFileBesideIt) {
  const fs::path db = NewFolder("Coins");
  model->CreateNewTable(db);

  EXPECT_EQ(model->RecordCount(), 1);
  EXPECT_EQ(view.Values.RecordID, "1");
  EXPECT_EQ(view.Values.RecordName, "Untitled 1");
  EXPECT_EQ(grid.Grid, "new grid");
  EXPECT_EQ(model->Database().LastRecordID, "1");
  const std::string code = model->Database().FileCode;
  // The file code has 10 characters, each an upper-case letter or a digit.
  ASSERT_EQ(code.size(), 10u);
  EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
  const std::string web = Column("webid");
  // The first record gets a web ID of 8 characters as soon as it is created.
  ASSERT_EQ(web.size(), 8u);

  // The state file is in the database's folder, never in the program folder.
  EXPECT_FALSE(fs::exists(dir / "data.dat.nex"));
  const std::string bytes = ReadFileBytes(db / "data.dat.nex");
  TTaggedReader r(bytes);
  // The state file's first tagged string is the last record ID handed out, the second is the file
  // code.
  EXPECT_EQ(r.ReadString(), "1");
  EXPECT_EQ(r.ReadString(), code);
}

TEST_F(RecordModelTest, RecordTableHasItsColumnsAndSortIndexes) {
  model->CreateNewTable(NewFolder("db"));
  auto& data = model->Table().Data();
  const std::vector<std::pair<std::string, classlib::TFieldType>> expected = {
      {"recordname", classlib::ftString}, {"recordid", classlib::ftLargeint},    {"webid", classlib::ftString},
      {"field_1", classlib::ftString},    {"field_20", classlib::ftString},      {"other_1", classlib::ftString},
      {"other_6", classlib::ftString},    {"notes", classlib::ftBlob},           {"extra_1", classlib::ftString},
      {"extra_2", classlib::ftMemo},      {"external_file", classlib::ftString}, {"grid_1", classlib::ftBlob},
      {"grid_2", classlib::ftBlob},       {"checklist", classlib::ftBlob},       {"imagetable", classlib::ftString}};
  // 37 columns: recordname, recordid and webid, then field_1..20 and other_1..6, then the 8 from
  // notes to imagetable. The list above checks the types of only a sample of them.
  EXPECT_EQ(data.FieldCount(), 3 + 26 + 8);
  for (const auto& [name, type] : expected) EXPECT_EQ(data.FieldByName(name).DataType(), type) << name;
  // The index definitions are refreshed before Find and IndexOf read them.
  data.IndexDefs().Update();
  EXPECT_TRUE(data.IndexDefs().Find("recordid_key").Options().Contains(classlib::ixPrimary));
  // Entry 0 needs no index of its own: it is record-ID order, as the sort-order test further down
  // shows.
  for (int entry = 1; entry < TRecordTable::kSortOrderCount; ++entry)
    EXPECT_GE(data.IndexDefs().IndexOf(TRecordTable::SortIndexName(entry)), 0) << entry;
  // Entry 21 maps to field_20_key, one above the field's number.
  EXPECT_EQ(TRecordTable::SortIndexName(21), "field_20_key");
}

TEST_F(RecordModelTest, FieldEditedThenNavigatedAwayFromIsInTheRow) {
  model->CreateNewTable(NewFolder("db"));
  AddRecords(2);
  model->FirstRecord();
  view.Values.RecordName = "Half crown";
  view.Values.Fields[2] = "silver";
  view.Values.Fields[25] = "other six";
  view.Values.Notes = "{\\rtf1 note}";
  view.Values.Extra2 = "line 1\r\nline 2";
  // If the 99 were written, IDs() below would no longer be 1 and 2.
  view.Values.RecordID = "99";  // the box is read-only; a value slipped in is not written
  grid.Grid = "edited grid";
  // Moving on writes every edited value of record 1, the grid included, into its row before record
  // 2 is loaded.
  ASSERT_TRUE(model->NextRecord());
  EXPECT_EQ(view.Values.RecordID, "2");

  model->PriorRecord();
  EXPECT_EQ(view.Values.RecordID, "1");
  EXPECT_EQ(view.Values.RecordName, "Half crown");
  EXPECT_EQ(view.Values.Fields[2], "silver");
  EXPECT_EQ(view.Values.Fields[25], "other six");
  EXPECT_EQ(view.Values.Notes, "{\\rtf1 note}");
  EXPECT_EQ(view.Values.Extra2, "line 1\r\nline 2");
  EXPECT_EQ(grid.Grid, "edited grid");
  EXPECT_EQ(IDs(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(RecordModelTest, NavigationAtBothEndsKeepsTheRecordAndSaysSo) {
  model->CreateNewTable(NewFolder("db"));
  prompter.Shown.clear();
  // With one record both moves fail and say so, in the order they were made.
  EXPECT_FALSE(model->NextRecord());
  EXPECT_FALSE(model->PriorRecord());
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"info: You are already viewing the last record.",
                                                      "info: You are already viewing the first record."}));
  AddRecords(3);
  prompter.Shown.clear();
  model->FirstRecord();
  EXPECT_TRUE(model->NextRecord());
  EXPECT_TRUE(model->NextRecord());
  EXPECT_EQ(view.Values.RecordID, "3");
  EXPECT_FALSE(model->NextRecord());
  EXPECT_EQ(view.Values.RecordID, "3");
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"info: You are already viewing the last record."}));
}

TEST_F(RecordModelTest, SearchListFollowsTheBoxWhenMovingAway) {
  model->CreateNewTable(NewFolder("db"));
  AddRecords(2);
  model->FirstRecord();
  view.Ticked = true;
  // Moving away adds the record to the search list because its box was ticked. Record 2 is not on
  // the list, so its box shows unticked.
  model->NextRecord();
  EXPECT_TRUE(model->OnSearchList("1"));
  EXPECT_FALSE(view.Ticked);
  model->PriorRecord();
  EXPECT_TRUE(view.Ticked);
  view.Ticked = false;
  // Unticking and moving away removes record 1 again, leaving the list empty.
  model->NextRecord();
  EXPECT_FALSE(model->OnSearchList("1"));
  EXPECT_TRUE(model->SearchList().Items().empty());
}

TEST_F(RecordModelTest, RecordIDsAreKeptApartAcrossTwoDatabases) {
  const fs::path a = NewFolder("A");
  const fs::path b = NewFolder("B");
  model->CreateNewTable(a);
  AddRecords(3);
  const std::string codeA = model->Database().FileCode;
  model->SaveFile();

  // The second database starts again from record 1 with a file code of its own.
  model->CreateNewTable(b);
  EXPECT_EQ(view.Values.RecordID, "1");
  EXPECT_NE(model->Database().FileCode, codeA);
  model->SaveFile();

  // Each state file keeps its own last ID, so reopening A goes on from 3 and reopening B from 1.
  model->OpenDatabase(a);
  EXPECT_EQ(model->Database().FileCode, codeA);
  EXPECT_EQ(model->Database().LastRecordID, "3");
  EXPECT_EQ(view.Values.RecordID, "1");
  EXPECT_EQ(view.Values.Fields[0], "f1");
  model->AddNewRecord();
  EXPECT_EQ(view.Values.RecordID, "4");
  model->SaveFile();

  model->OpenDatabase(b);
  model->AddNewRecord();
  EXPECT_EQ(view.Values.RecordID, "2");
}

// Next ID = 1 + the highest of the stored last ID, the table's highest ID and
// the highest numeric picture file name.
TEST_F(RecordModelTest, NextIDIsAboveStoredIDTableAndPictureFiles) {
  struct Case {
    const char* name;
    bool keepStateFile;
    std::vector<std::string> files;
    const char* expected;
  };
  // Each case adds records 1 to 5 and cuts 4 and 5: the table's highest ID is then 3 and the
  // stored last ID is 5. Kept state file: 1 + max(5, 3) = 6. Lost state file: 3 + 1 = 4. With
  // 12.img present: 13. 9.img gives 10, while 20.jpg, notes.img and x7.img count for nothing.
  // Names like -30 and 1e9 are not taken as numbers either.
  const std::vector<Case> cases = {
      {"state file says 5", true, {}, "6"},
      {"state file lost: table's highest", false, {}, "4"},
      {"state file lost: picture file above the table", false, {"12.img"}, "13"},
      {"picture file above the stored ID", true, {"9.img", "notes.img", "20.jpg", "x7.img"}, "10"},
      {"non-numeric names ignored", false, {"abc.img", "-30.img", "1e9.img"}, "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path db = NewFolder(std::string("db ") + c.name);
    model->CreateNewTable(db);
    AddRecords(5);
    // Records 4 and 5 are cut, their pictures deleted by hand.
    model->Table().Data().Last();
    model->LoadRecordData();
    // One Yes for each of the two cuts' confirm prompts.
    prompter.Answers = {TPromptAnswer::Yes, TPromptAnswer::Yes};
    ASSERT_TRUE(model->CutRecord());
    model->Table().Data().Last();
    model->LoadRecordData();
    ASSERT_TRUE(model->CutRecord());
    model->SaveFile();
    if (!c.keepStateFile) fs::remove(db / "data.dat.nex");
    for (const auto& f : c.files) WriteFileBytes(db / f, "x");

    model->OpenDatabase(db);
    model->AddNewRecord();
    EXPECT_EQ(view.Values.RecordID, c.expected);
    EXPECT_EQ(view.Values.RecordName, std::string("Untitled ") + c.expected);
  }
}

TEST_F(RecordModelTest, CutDeletesTheRecordShownUnderEverySortOrder) {
  for (int entry = 0; entry < TRecordTable::kSortOrderCount; ++entry) {
    SCOPED_TRACE(entry);
    model->CreateNewTable(NewFolder("db" + std::to_string(entry)));
    AddRecords(4);
    // Names and fields run against the record ID order.
    for (int id = 1; id <= 4; ++id) {
      ASSERT_TRUE(model->GoToRecord(std::to_string(id)));
      // Record 1 gets name "d" and fields "y", record 4 gets "a" and "v", so every order other
      // than the ID order runs backwards.
      view.Values.RecordName = std::string(1, static_cast<char>('e' - id));
      for (auto& f : view.Values.Fields) f = std::string(1, static_cast<char>('z' - id));
    }
    model->SetSortOrder(entry);
    // Changing the sort order keeps record 4, the last one visited, on screen.
    EXPECT_EQ(view.Values.RecordID, "4");  // the record shown stays shown
    model->FirstRecord();
    model->NextRecord();
    const std::string cut = view.Values.RecordID;
    // The second record is ID 2 in ID order and ID 3 in every reversed order, so the cut must
    // remove the shown record, not a row picked by position.
    EXPECT_EQ(cut, entry == 0 ? "2" : "3");
    const TRecordValues cutValues = view.Values;
    prompter.Answers = {TPromptAnswer::Yes};
    ASSERT_TRUE(model->CutRecord());

    std::vector<std::string> left = IDs();
    EXPECT_EQ(left.size(), 3u);
    EXPECT_EQ(std::count(left.begin(), left.end(), cut), 0);
    EXPECT_NE(view.Values.RecordID, cut);
    // The cut record's fields go to the clipboard, which enables Insert.
    EXPECT_EQ(model->Clipboard()->Fields, cutValues.Fields);
    EXPECT_TRUE(model->InsertEnabled());
  }
}

TEST_F(RecordModelTest, CutNeedsYesAndTheOnlyRecordMakesWayForANewOne) {
  const fs::path db = NewFolder("db");
  model->CreateNewTable(db);
  view.Values.Fields[0] = "only one";
  WriteFileBytes(db / "1.img", "pictures");
  // A No answer leaves the record, the count and the disabled Insert as they were.
  prompter.Answers = {TPromptAnswer::No};
  EXPECT_FALSE(model->CutRecord());
  EXPECT_EQ(prompter.Shown.back(), "confirm: Are you sure you want to delete the current record ?");
  EXPECT_EQ(model->RecordCount(), 1);
  EXPECT_FALSE(model->InsertEnabled());

  prompter.Answers = {TPromptAnswer::Yes};
  // Cutting the only record puts a fresh record 2 in its place, with empty fields and its own
  // default name. The clipboard holds the old values and 1.img is expected to stay.
  ASSERT_TRUE(model->CutRecord());
  EXPECT_EQ(IDs(), (std::vector<std::string>{"2"}));
  EXPECT_EQ(view.Values.RecordName, "Untitled 2");
  EXPECT_EQ(view.Values.Fields[0], "");
  EXPECT_EQ(model->Clipboard()->Fields[0], "only one");
  EXPECT_TRUE(fs::exists(db / "1.img"));
}

TEST_F(RecordModelTest, CopyThenInsertMakesANewRecordFromTheClipboard) {
  model->CreateNewTable(NewFolder("db"));
  AddRecords(2);
  model->FirstRecord();
  view.Values.RecordName = "Florin";
  view.Values.Fields[4] = "1849";
  view.Values.Notes = "{\\rtf1 godless}";
  view.Values.Extra1 = "dealer";
  view.Values.Extra2 = "first\r\nsecond";
  view.Values.ExternalFile = "/home/u/florin.pdf";
  grid.Grid = "grid text";
  model->CopyRecord();
  // The clipboard keeps Extra2 split at CRLF into lines; insert joins them back with CRLF.
  EXPECT_EQ(model->Clipboard()->Extra2Lines, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(model->Clipboard()->Grid1, "grid text");
  EXPECT_TRUE(model->InsertEnabled());

  model->NextRecord();
  ASSERT_TRUE(model->InsertRecord());
  EXPECT_EQ(model->RecordCount(), 3);
  // The inserted record takes the next ID and its own "Untitled" name, not the source's name, and
  // it gets a fresh web ID.
  EXPECT_EQ(view.Values.RecordID, "3");
  EXPECT_EQ(view.Values.RecordName, "Untitled 3");
  EXPECT_EQ(view.Values.Fields[4], "1849");
  EXPECT_EQ(view.Values.Notes, "{\\rtf1 godless}");
  EXPECT_EQ(view.Values.Extra1, "dealer");
  EXPECT_EQ(view.Values.Extra2, "first\r\nsecond");
  EXPECT_EQ(view.Values.ExternalFile, "/home/u/florin.pdf");
  EXPECT_EQ(grid.Grid, "grid text");
  EXPECT_EQ(Column("grid_1"), "grid text");
  EXPECT_NE(Column("webid"), "");

  // The source record is untouched.
  ASSERT_TRUE(model->GoToRecord("1"));
  EXPECT_EQ(view.Values.RecordName, "Florin");
}

TEST_F(RecordModelTest, TheTableHoldsAtMostTenThousandRecords) {
  model->CreateNewTable(NewFolder("db"));
  auto& data = model->Table().Data();
  // IDs 2 to 9999 are appended straight into the table, 9999 rows in all; the one AddNewRecord
  // that follows reaches the 10000 limit.
  for (int id = 2; id < TRecordTable::kRecordLimit; ++id) {
    data.Append();
    data.FieldByName("recordid").SetAsLargeInt(id);
    data.Post();
  }
  model->FirstRecord();
  EXPECT_TRUE(model->AddNewRecord());
  EXPECT_EQ(model->RecordCount(), 10000);
  prompter.Shown.clear();
  // Both the refused add and the refused insert show the limit message, hence it appears twice.
  EXPECT_FALSE(model->AddNewRecord());
  model->CopyRecord();
  EXPECT_FALSE(model->InsertRecord());
  EXPECT_EQ(model->RecordCount(), 10000);
  const std::string limit =
      "info: This database is limited to 10000 records.  If you require "
      "additional capacity please contact us "
      "for a custom version of the software.";
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{limit, limit}));
}

TEST_F(RecordModelTest, WebIDsNeverStartWithZAndNeverRepeat) {
  model->CreateNewTable(NewFolder("db"));
  const std::string first = Column("webid");
  // The next record draws the first record's web ID first, then "ZZZZZZZZ"
  // can't come.
  for (char c : first)
    random.Script.push_back(static_cast<int32_t>(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").find(c)));
  random.Ranges.clear();
  model->AddNewRecord();
  const std::string second = Column("webid");
  EXPECT_NE(second, first);
  // Two candidates of 8 draws each make 16 ranges.
  EXPECT_EQ(random.Ranges.size(), 16u);  // one candidate drawn again
  // Entries 0 and 8 are the first draws of the two candidates. Both have range 25, which is Z's
  // index in the alphabet string used above.
  EXPECT_EQ(random.Ranges[0], 25);
  EXPECT_EQ(random.Ranges[8], 25);

  FakeRandom top = FakeRandom::Seeded(7);
  // Index 24 is 'Y' and 35 is '9', so "Y9999999" is the highest candidate the script can make.
  top.Script = {24, 35, 35, 35, 35, 35, 35, 35};
  EXPECT_EQ(NewWebIDCandidate(top), "Y9999999");
}

TEST_F(RecordModelTest, SavedDatabaseComesBackWhole) {
  const fs::path db = NewFolder("db");
  model->CreateNewTable(db);
  // The column holds 80 characters, so a reopen gives back the first 80 of these 100.
  view.Values.Fields[19] = std::string(100, 'x');  // beyond the column's 80
  view.Values.Notes = std::string(5000, 'n');
  view.Values.Extra2 = std::string(3000, 'e');
  model->Database().Title = "Coins";
  model->Database().TopBanner = {"top"};
  model->Database().Agree = true;
  model->SaveFile();
  EXPECT_TRUE(model->IsOpen());
  EXPECT_TRUE(fs::exists(db / "data.dat"));
  // A save through CreateNewTable leaves only data.dat and its state file in the folder.
  for (const auto& e : fs::directory_iterator(db))
    EXPECT_TRUE(e.path().filename() == "data.dat" || e.path().filename() == "data.dat.nex") << e.path();

  // The view and the title are cleared first, so what is seen after reopening can only come from
  // disk.
  view.Values = {};
  model->Database().Title = "other";
  model->OpenDatabase(db);
  EXPECT_EQ(view.Values.Fields[19], std::string(80, 'x'));
  EXPECT_EQ(view.Values.Notes, std::string(5000, 'n'));
  EXPECT_EQ(view.Values.Extra2, std::string(3000, 'e'));
  EXPECT_EQ(model->Database().Title, "Coins");
  // Opening clears the lists and the flag; the state file fills them again.
  EXPECT_EQ(model->Database().TopBanner, (std::vector<std::string>{"top"}));
  EXPECT_TRUE(model->Database().Agree);
}

// Which file a name holds: a save writes a new file and renames it over the
// old, so a rewrite changes it.
ino_t FileIdentity(const fs::path& file) {
  struct stat st {};
  // Returns the inode number, or 0 when stat fails, so a missing file never matches an existing
  // one.
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A save with nothing new since the last fold leaves "data.dat" as it is
// (the state file is still written); any change of the records since writes it.
TEST_F(RecordModelTest, ASaveWithNothingNewLeavesTheDataFile) {
  const fs::path db = dir / "db";
  model->CreateDatabase(db);
  AddRecords(3);
  model->SaveFile();
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"edit", [&] { view.Values.Fields[2] = "edited"; }},
      {"new record", [&] { ASSERT_TRUE(model->AddNewRecord()); }},
      {"cut", [&] {
         prompter.Answers.push_back(TPromptAnswer::Yes);
         ASSERT_TRUE(model->CutRecord());
       }},
      {"import", [&] { EXPECT_EQ(model->AppendRecords(2, [](size_t, TRecordValues&) {}), 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ino_t folded = FileIdentity(db / "data.dat");
    const ino_t state = FileIdentity(db / "data.dat.nex");
    // First and then Next: a move that writes the shown record with nothing changed.
    model->FirstRecord();
    model->NextRecord();
    model->SaveFile();
    // With nothing new, data.dat keeps its inode, while the state file is rewritten and gets a new
    // one.
    EXPECT_EQ(FileIdentity(db / "data.dat"), folded);
    EXPECT_NE(FileIdentity(db / "data.dat.nex"), state);
    c.change();
    model->SaveFile();
    // After any of the four changes, the save writes a new data.dat.
    EXPECT_NE(FileIdentity(db / "data.dat"), folded);
  }
  const int count = model->RecordCount();
  // Reopening after all four changes finds the same number of records.
  model->OpenDatabase(db);
  EXPECT_EQ(model->RecordCount(), count);
}

TEST_F(RecordModelTest, FailedSavesLoseNothing) {
  const fs::path db = NewFolder("db");
  model->CreateNewTable(db);
  AddRecords(3);
  model->GoToRecord("2");
  view.Values.Fields[1] = "unsaved";

  // data.dat cannot be written: the database stays open on its record.
  fs::remove_all(db);
  // With the folder gone, SaveFile throws. The model stays open on record 2, and the unsaved edit
  // is already in that record's row.
  EXPECT_ANY_THROW(model->SaveFile());
  EXPECT_TRUE(model->IsOpen());
  EXPECT_EQ(model->CurrentRecordID(), "2");
  EXPECT_EQ(Column("field_2"), "unsaved");
  fs::create_directories(db);
  model->SaveFile();
  model->OpenDatabase(db);
  EXPECT_EQ(IDs(), (std::vector<std::string>{"1", "2", "3"}));
  model->GoToRecord("2");
  EXPECT_EQ(view.Values.Fields[1], "unsaved");

  // The state file cannot be written: no half-made record is left.
  fs::remove(db / "data.dat.nex");
  // A folder in the state file's place makes its write fail.
  fs::create_directories(db / "data.dat.nex" / "in the way");
  // The add throws before the new record stays: the count is unchanged and the table is left out
  // of edit or insert state.
  EXPECT_ANY_THROW(model->AddNewRecord());
  EXPECT_EQ(model->RecordCount(), 3);
  EXPECT_FALSE(classlib::IsWriteState(model->Table().Data().State()));
  model->NextRecord();
  EXPECT_EQ(IDs(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(RecordModelTest, NoRecordIDBeyondTheLargest) {
  model->CreateNewTable(NewFolder("db"));
  auto& data = model->Table().Data();
  data.Append();
  data.FieldByName("recordid").SetAsLargeInt(INT64_MAX);
  data.Post();
  // A record with ID INT64_MAX leaves no next ID, so the add throws and the count stays 2.
  EXPECT_ANY_THROW(model->AddNewRecord());
  EXPECT_EQ(model->RecordCount(), 2);
}

TEST_F(RecordModelTest, OpeningAMissingDatabaseRaisesAndOpensNothing) {
  // An empty folder, with no data.dat at all, is refused just like a data.dat that is not a table.
  EXPECT_ANY_THROW(model->OpenDatabase(NewFolder("empty")));
  EXPECT_FALSE(model->IsOpen());
  const fs::path bad = NewFolder("bad");
  WriteFileBytes(bad / "data.dat", "not a table");
  EXPECT_ANY_THROW(model->OpenDatabase(bad));
  EXPECT_FALSE(model->IsOpen());
}

TEST_F(RecordModelTest, SortOrderZeroOrdersByRecordIDAndJumpsLandOnTheRecord) {
  model->CreateNewTable(NewFolder("db"));
  AddRecords(3);
  model->GoToRecord("3");
  view.Values.RecordName = "a";
  model->GoToRecord("1");
  view.Values.RecordName = "c";
  // Sort order 1 puts record 3 first, the one renamed "a"; order 0 then puts record 1 first again.
  model->SetSortOrder(1);
  model->FirstRecord();
  EXPECT_EQ(view.Values.RecordID, "3");
  model->SetSortOrder(0);
  model->FirstRecord();
  EXPECT_EQ(view.Values.RecordID, "1");
  // A missing ID and a non-numeric one both return false and leave record 1 shown.
  EXPECT_FALSE(model->GoToRecord("77"));
  EXPECT_FALSE(model->GoToRecord("x"));
  EXPECT_EQ(view.Values.RecordID, "1");
  // 22 lies past entry 21, the highest entry the column test checks.
  EXPECT_ANY_THROW(model->SetSortOrder(22));
}

TEST_F(RecordModelTest, DataQueryLeavesOutUserDefinedFields) {
  TTemplateState state;
  for (auto& n : state.FieldNames) n = "User Defined";
  state.FieldNames[0] = "Country";
  state.FieldNames[19] = "Grade";
  state.FieldNames[20] = "Mint";
  // FieldNames[0] is field_1, [19] is field_20, [20] is other_1 and [25] is other_6. Only an exact
  // "User Defined" is left out, so other_6 stays in.
  state.FieldNames[25] = "user defined";  // compared exactly
  EXPECT_EQ(model->LoadDataQuery(state),
            "SELECT recordid,recordname,field_1,field_20,other_1,other_6\r\nFROM "
            "\"data.dat\"");
  // The built text is handed to the query's Open exactly once.
  EXPECT_EQ(query.Opened.size(), 1u);
}

TEST_F(RecordModelTest, DataQueryRunsOverTheRecordTable) {
  model->CreateNewTable(NewFolder("db"));
  AddRecords(3);
  model->GoToRecord("2");
  view.Values.RecordName = "Sovereign";
  view.Values.Fields[0] = "UK";
  view.Values.Fields[20] = "Royal Mint";
  model->SaveRecordData();

  TTemplateState state;
  for (auto& n : state.FieldNames) n = "User Defined";
  state.FieldNames[0] = "Country";
  state.FieldNames[20] = "Mint";
  TRecordDataQuery real;
  TRecordModelPorts ports;
  ports.Prompter = &prompter;
  ports.Random = &random;
  ports.View = &view;
  ports.Query = &real;
  // A second model sees the rows the first one saved, because both use the in-memory table.
  TRecordModel user(ports);
  user.LoadDataQuery(state);

  TQuandraQuery& q = real.Query();
  ASSERT_TRUE(q.Active());
  EXPECT_TRUE(q.ReadOnly());
  // Four columns: recordid, recordname, and the two named fields field_1 and other_1.
  ASSERT_EQ(q.FieldCount(), 4);
  EXPECT_EQ(q.Fields()[2].FieldName(), "field_1");
  EXPECT_EQ(q.Fields()[3].FieldName(), "other_1");
  EXPECT_EQ(q.RecordCount(), 3);
  bool seen = false;
  for (q.First(); !q.Eof(); q.Next()) {
    if (q.FieldByName("recordid").AsString() != "2") continue;
    seen = true;
    EXPECT_EQ(q.FieldByName("recordname").AsString(), "Sovereign");
    EXPECT_EQ(q.FieldByName("field_1").AsString(), "UK");
    EXPECT_EQ(q.FieldByName("other_1").AsString(), "Royal Mint");
  }
  EXPECT_TRUE(seen);
  // The record table stays where it was.
  EXPECT_EQ(model->CurrentRecordID(), "2");
  // Opening new SQL on the same query replaces its columns.
  real.Open("SELECT recordid,webid\r\nFROM \"data.dat\"");
  EXPECT_EQ(q.FieldCount(), 2);
}

// The image report leaves the read-only query open over the record table;
// the shut-down's save must still write every record.
TEST_F(RecordModelTest, SaveFileWhileTheReadOnlyQueryIsOpen) {
  TRecordDataQuery real;
  TRecordModelPorts ports;
  ports.Prompter = &prompter;
  ports.Random = &random;
  ports.View = &view;
  ports.Query = &real;
  model = std::make_unique<TRecordModel>(ports);
  const fs::path db = NewFolder("db");
  model->CreateNewTable(db);
  AddRecords(3);
  TTemplateState state;
  model->LoadDataQuery(state);
  ASSERT_TRUE(real.Query().Active());
  model->SaveFile();
  // The save closes the query that was left open over the table.
  EXPECT_FALSE(real.Query().Active());

  model.reset();
  // A fresh table loaded from data.dat after the model is gone shows what the save wrote.
  TRecordTable saved;
  saved.Load(db / "data.dat");
  EXPECT_EQ(saved.RecordCount(), 3);
}

TEST(SearchList, SortedAndEachOnce) {
  TSearchList list;
  for (const char* id : {"20", "3", "100", "3"}) list.Add(id);
  // IDs sort as strings, so "100" < "20" < "3", and the second "3" is dropped.
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"100", "20", "3"}));
  list.Remove("20");
  // Removing an ID that is not on the list changes nothing.
  list.Remove("21");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"100", "3"}));
}

}  // namespace
