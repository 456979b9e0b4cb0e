/*
 * Checks the template table file in three ways. Every template value must survive a write and
 * read. The program's write-back must touch only what it edits. Bad files must raise without
 * changing the state. TConfigTable is created, and given a row in most tests, before Load.
 * SaveEditable writes only the editable values over the file and adds a row when the file had
 * none. Templates are compared both as source text and with operator==.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/config/TemplateSource.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A template using every kind of column, with values at both ends of the ranges.
TTemplateState FullTemplate() {
  TTemplateState s;
  for (int i = 0; i < TTemplateState::kStoredFieldCount; ++i) {
    s.FieldNames[i] = "name " + std::to_string(i + 1);
    // Fields alternate between two types, so each field's type is checked at its own position.
    s.FieldTypes[i] = i % 2 ? "drop down" : "date";
  }
  s.ChoiceTrees[0] = "Europe\r\n\tFrance\r\n\t\tParis\r\n";
  // The explicit length of 10 keeps the embedded NUL and the 0xff byte, so raw bytes are checked
  // too.
  s.ChoiceTrees[39] = std::string("raw\0bytes\xff", 10);
  s.ChoiceTrees[49] = "kept although unused";
  for (int i = 0; i < TTemplateState::kFeatureCount; ++i) s.Features[i] = "feature " + std::to_string(i + 1);
  s.CheckboxCaption = "boxes";
  s.Checkboxes = {"a", "b", "c"};
  s.Grids[0].ColCount = 3;
  s.Grids[0].Columns[0] = {"Date", "date", "", ""};
  s.Grids[0].Columns[2] = {"Price", "money", "Total Paid", "Total"};
  s.Grids[1].ColCount = 10;
  s.Grids[1].Columns[9] = {"Last", "menu=(A,B)", "x", "add"};
  s.Attributes[0] = {"Coins", "Application Name"};
  s.Attributes[99] = {"last value", "last key"};
  // A name at the column's full 80 bytes and one with non-ASCII UTF-8 bytes must both come back
  // unchanged.
  s.FieldNames[2] = std::string(80, 'x');  // the column's full width
  s.FieldNames[3] = "Gr\xc3\xb6\xc3\x9f" "e";
  return s;
}

// Compared as source text, so that a failure shows which value differs.
void ExpectSameTemplate(const TTemplateState& actual, const TTemplateState& expected) {
  EXPECT_EQ(FormatTemplateSource(actual), FormatTemplateSource(expected));
  // Equality also covers anything the source text does not show.
  EXPECT_TRUE(actual == expected);
}

class ConfigTableTest : public ::testing::Test {
 protected:
  // The dataset engine is started before each test, before any table is created.
  void SetUp() override { QuandraStartEngine(); }
  testsupport::TempDir dir;
};

TEST_F(ConfigTableTest, EveryColumnSurvivesWriteAndRead) {
  const TTemplateState s = FullTemplate();
  WriteTemplateFile(dir / "Full.tab", s);
  ExpectSameTemplate(ReadTemplateFile(dir / "Full.tab"), s);
}

TEST_F(ConfigTableTest, WriteBackChangesOnlyWhatTheProgramEdits) {
  const TTemplateState original = FullTemplate();
  WriteTemplateFile(dir / "Coins.tab", original);

  TConfigTable table;
  table.Create();
  table.AppendRow();
  TTemplateState state;
  table.Load(dir / "Coins.tab", state);
  ASSERT_EQ(state, original);

  TTemplateState edited = state;
  edited.FieldNames[0] = "Country";
  edited.FieldTypes[19] = "relational";
  edited.FieldNames[25] = "Variety";
  edited.ChoiceTrees[1] = "Gold\r\nSilver\r\n";
  edited.ChoiceTrees[0].clear();
  edited.Features[99] = "Insured";
  // The program never writes these back: they change only in the file.
  edited.FieldNames[26] = "field 27 changed";
  edited.ChoiceTrees[49] = "tree 50 changed";
  edited.Grids[0].Columns[0].Name = "changed";
  edited.Attributes[0].Value = "changed";
  edited.CheckboxCaption = "changed";
  table.SaveEditable(dir / "Coins.tab", edited);

  // The expected file keeps the original for every value the program does not write.
  TTemplateState expected = edited;
  expected.FieldNames[26] = original.FieldNames[26];
  expected.ChoiceTrees[49] = original.ChoiceTrees[49];
  expected.Grids = original.Grids;
  expected.Attributes = original.Attributes;
  expected.CheckboxCaption = original.CheckboxCaption;
  ExpectSameTemplate(ReadTemplateFile(dir / "Coins.tab"), expected);

  // The save replaced the file whole: nothing else is left in the folder.
  int files = 0;
  // A temporary or backup file left beside the template would make this count more than one.
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(ConfigTableTest, ATemplateWithoutItsRowGetsOneOnWriteBack) {
  {
    TConfigTable table;
    table.Create();
    // Saved with no rows.
    table.Table().Close();
    table.Table().SaveToFile((dir / "Empty.tab").string());
  }
  TConfigTable table;
  table.Create();
  TTemplateState state;
  table.Load(dir / "Empty.tab", state);
  // A file with no row loads as an empty template, and SaveEditable appends a row for it.
  EXPECT_EQ(state, TTemplateState{});
  state.FieldNames[0] = "First";
  table.SaveEditable(dir / "Empty.tab", state);
  EXPECT_EQ(ReadTemplateFile(dir / "Empty.tab").FieldNames[0], "First");
}

TEST_F(ConfigTableTest, MissingDamagedOrForeignFilesRaiseAndLeaveTheStateAlone) {
  WriteTemplateFile(dir / "Good.tab", FullTemplate());
  std::string bytes = ReadFileBytes(dir / "Good.tab");
  // Half a file and plain text; a table of another shape follows.
  WriteFileBytes(dir / "Cut.tab", bytes.substr(0, bytes.size() / 2));
  WriteFileBytes(dir / "Text.tab", "not a table stream at all");
  {
    // A table stream of another table: the load is refused or lacks the columns.
    TConfigTable other;
    other.Table().SetTableName("ConfigTable");
    // Same table name, but only one unrelated string column.
    other.Table().FieldDefs().Add("something", classlib::ftString, 20);
    other.Table().CreateTable();
    other.Table().SaveToFile((dir / "Foreign.tab").string());
  }
  for (const char* name : {"Absent.tab", "Cut.tab", "Text.tab", "Foreign.tab"}) {
    TConfigTable table;
    table.Create();
    table.AppendRow();
    TTemplateState state;
    state.FieldNames[0] = "before";
    EXPECT_ANY_THROW(table.Load(dir / name, state)) << name;
    // A failed Load leaves the state exactly as it was.
    EXPECT_EQ(state.FieldNames[0], "before") << name;
  }
}

}  // namespace
