#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/formats/FormatError.h"
#include "catalogue/transfer/Import.h"
#include "tests/catalogue/transfer/TransferFixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WriteFileBytes;
using transfertest::CountingPart;
using transfertest::Database;
using transfertest::DataFile;

class FakeMenus : public IMenuChooser {
 public:
  std::optional<std::vector<size_t>> PopUp(const std::vector<TMenuItem>& items) override {
    Shown.push_back(items);
    if (Answers.empty()) return std::nullopt;
    auto a = Answers.front();
    Answers.pop_front();
    if (!a) return std::nullopt;
    return std::vector<size_t>{*a};
  }
  std::vector<std::vector<TMenuItem>> Shown;
  std::deque<std::optional<size_t>> Answers;
};

class FakeFiles : public IFileChooser {
 public:
  std::optional<fs::path> OpenFile(const std::string& caption, const std::string& filter, const fs::path&) override {
    Asked.push_back(caption + " / " + filter);
    return Answer;
  }
  std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override {
    return std::nullopt;
  }
  std::optional<fs::path> Answer;
  std::vector<std::string> Asked;
};

constexpr size_t kRecordNameItem = 27;

std::array<std::string, TRecordTable::kFieldCount> FieldNames() {
  std::array<std::string, TRecordTable::kFieldCount> names;
  for (int n = 1; n <= TRecordTable::kFieldCount; ++n) names[n - 1] = "Field " + std::to_string(n);
  return names;
}

class ImportTest : public ::testing::Test {
 protected:
  ImportTest() {
    db.Create();
    TImportPorts ports;
    ports.Prompter = &db.Prompter;
    ports.Files = &files;
    ports.Menus = &menus;
    ports.ShowRecordPages = [this](bool visible) { pages.push_back(visible); };
    import = std::make_unique<TImport>(*db.Model, ports, FieldNames(), "Coin Name");
    import->Activate();
  }

  // Picks menu item for column col through a click on its header cell.
  void Assign(int32_t col, size_t item) {
    menus.Answers.push_back(item);
    ASSERT_TRUE(import->ClickCell(col, 0));
  }

  Database db;
  FakeFiles files;
  FakeMenus menus;
  std::vector<bool> pages;
  std::unique_ptr<TImport> import;
};

// Committed files through the whole import: quotes, doubled quotes, line
// breaks inside values, ragged and empty lines, encodings. Each record is its
// name and fields 1 to 3.
TEST_F(ImportTest, FilesBecomeRecords) {
  struct Case {
    const char* file;
    int32_t rows, cols;
    std::vector<size_t> items;  // menu item per column
    std::vector<std::vector<std::string>> records;
  };
  const Case cases[] = {
      {"titles.csv", 4, 3, {kRecordNameItem, 1, 3},
       {{"Name", "Year", "", "Note"}, {"Penny", "1921", "", "Smith, John"}, {"Dime", "1946", "", "said \"hi\""}}},
      {"linebreaks.csv", 3, 3, {0, 2, 0},
       {{"Untitled 5", "", "first line\r\nsecond line", ""}, {"Untitled 6", "", "a\r\nb", ""}}},
      {"ragged.csv", 5, 3, {1, 0, 2},
       {{"Untitled 7", "a", "", ""}, {"Untitled 8", "b", "d", ""}, {"Untitled 9", "", "", ""},
        {"Untitled 10", "e", "", ""}}},
      {"utf8.csv", 2, 2, {3, kRecordNameItem}, {{"\xE6\x97\xA5\xE6\x9C\xAC", "", "", "Caf\xC3\xA9"}}},
      {"latin.txt", 2, 2, {1, 2}, {{"Untitled 12", "Caf\xC3\xA9", "na\xC3\xAFve", ""}}},
      {"oneline.csv", 2, 2, {2, 1}, {{"Untitled 13", "line", "Only", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const size_t before = db.Rows().size();
    files.Answer = DataFile(c.file);
    ASSERT_TRUE(import->OpenImportFile());
    ASSERT_EQ(import->ImportGrid().RowCount(), c.rows);
    ASSERT_EQ(import->ImportGrid().ColCount(), c.cols);
    EXPECT_TRUE(import->HasFixedRow());
    EXPECT_TRUE(import->PerformEnabled());
    for (int32_t col = 0; col < c.cols; ++col) {
      EXPECT_EQ(import->ImportGrid().Cell(col, 0), ImportMsg::kNotAssigned);
      Assign(col, c.items[static_cast<size_t>(col)]);
    }
    db.Prompter.Shown.clear();
    EXPECT_EQ(import->PerformImport(), static_cast<int>(c.records.size()));
    EXPECT_EQ(db.Prompter.Shown,
              std::vector<std::string>{"info: " + std::to_string(c.records.size()) + " records have been imported."});
    const auto rows = db.Rows();
    ASSERT_EQ(rows.size(), before + c.records.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
      const auto& r = rows[before + i];
      EXPECT_EQ((std::vector<std::string>{r.RecordName, r.Fields[0], r.Fields[1], r.Fields[2]}), c.records[i]);
    }
  }
  EXPECT_EQ(files.Asked.front(), "Open Import File / Comma Delimited File|*.csv|Text File|*.txt");
  // The record pages are hidden while each import runs.
  EXPECT_EQ(pages, (std::vector<bool>{false, true, false, true, false, true, false, true, false, true, false, true}));
  // The last record made is the one shown.
  EXPECT_EQ(db.View.Values.Fields[0], "line");
}

TEST_F(ImportTest, AssignmentRules) {
  // Nothing pops up before a file is loaded or off the assignment row.
  EXPECT_FALSE(import->ClickCell(0, 0));
  EXPECT_FALSE(import->PerformEnabled());
  import->LoadFile(DataFile("titles.csv"));
  EXPECT_FALSE(import->ClickCell(0, 1));
  EXPECT_TRUE(menus.Shown.empty());

  const auto& menu = import->FieldMenu();
  ASSERT_EQ(menu.size(), 28u);
  EXPECT_EQ(menu[0].Caption, "Not Assigned");
  EXPECT_EQ(menu[3].Caption, "Field 3");
  EXPECT_EQ(menu[26].Caption, "Field 26");
  EXPECT_EQ(menu[27].Caption, "Coin Name");
  EXPECT_EQ(TImport::MenuCode(0), kImportNotAssigned);
  EXPECT_EQ(TImport::MenuCode(26), 26);
  EXPECT_EQ(TImport::MenuCode(27), kImportRecordName);

  Assign(0, 3);
  EXPECT_EQ(import->Assignments()[0], (TImportAssignment{"Field 3", 3}));
  EXPECT_EQ(import->ImportGrid().Cell(0, 0), "Field 3");
  // Field 3 is taken for every column; "Not Assigned" stays enabled.
  Assign(1, kRecordNameItem);
  const auto& shown = menus.Shown.back();
  EXPECT_FALSE(shown[3].Enabled);
  EXPECT_TRUE(shown[0].Enabled);
  EXPECT_TRUE(shown[kRecordNameItem].Enabled);
  menus.Answers.push_back(kRecordNameItem);
  EXPECT_FALSE(import->ClickCell(2, 0)) << "a taken field cannot be picked";
  EXPECT_FALSE(menus.Shown.back()[kRecordNameItem].Enabled);
  // Giving a column back frees its field.
  Assign(0, 0);
  menus.Answers.push_back(std::nullopt);
  import->ClickCell(2, 0);
  EXPECT_TRUE(menus.Shown.back()[3].Enabled);
  EXPECT_EQ(import->Assignments()[2], TImportAssignment{});

  import->ClearImportGrid();
  EXPECT_EQ(import->ImportGrid().RowCount(), 1);
  EXPECT_EQ(import->ImportGrid().ColCount(), 1);
  EXPECT_EQ(import->ImportGrid().Cell(0, 0), "");
  EXPECT_FALSE(import->HasFixedRow());
  EXPECT_FALSE(import->PerformEnabled());
  EXPECT_TRUE(import->Assignments().empty());
}

TEST_F(ImportTest, UnreadableFileKeepsTheGrid) {
  import->LoadFile(DataFile("titles.csv"));
  const fs::path missing = db.Dir / "absent.csv";
  try {
    import->LoadFile(missing);
    FAIL() << "no error";
  } catch (const ECatalogueFormatError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing.string());
  }
  EXPECT_EQ(import->ImportGrid().RowCount(), 4);
  EXPECT_EQ(import->ImportGrid().Cell(0, 1), "Name");
  EXPECT_TRUE(import->PerformEnabled());
  // A file far beyond any grid is refused before it is read.
  const fs::path huge = db.Dir / "huge.csv";
  WriteFileBytes(huge, "a,b\r\n");
  fs::resize_file(huge, kImportFileLimit + 1);
  try {
    import->LoadFile(huge);
    FAIL() << "no error";
  } catch (const ECatalogueFormatError& e) {
    EXPECT_EQ(std::string(e.what()), huge.string() + " is too large to import.");
  }
  EXPECT_EQ(import->ImportGrid().RowCount(), 4);
  // A pipe or an endless device is refused at once, naming the file.
  const fs::path pipe = db.Dir / "pipe.csv";
  const fs::path zeros = db.Dir / "zeros.csv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", zeros);
  for (const fs::path& file : {pipe, zeros}) {
    try {
      import->LoadFile(file);
      FAIL() << "no error";
    } catch (const ECatalogueFormatError& e) {
      EXPECT_EQ(std::string(e.what()), "The file \"" + file.string() + "\" cannot be read: it is not a regular file.");
    }
  }
  EXPECT_EQ(import->ImportGrid().RowCount(), 4);
  // An empty file leaves only the assignment row: nothing to import.
  WriteFileBytes(db.Dir / "empty.csv", "");
  import->LoadFile(db.Dir / "empty.csv");
  EXPECT_EQ(import->ImportGrid().RowCount(), 1);
  EXPECT_FALSE(import->PerformEnabled());
}

// A long reading tells its progress; Cancel keeps the grid as it was.
TEST_F(ImportTest, CancelledReadingKeepsTheGrid) {
  import->LoadFile(DataFile("titles.csv"));
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "Name " + std::to_string(i) + ",1999,\"a, b\"\r\n";
  WriteFileBytes(db.Dir / "long.csv", lines);
  std::vector<int> told;
  import->SetProgress([&](int percent) {
    told.push_back(percent);
    return false;
  });
  import->LoadFile(db.Dir / "long.csv");
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(import->ImportGrid().RowCount(), 4);
  EXPECT_EQ(import->ImportGrid().Cell(0, 1), "Name");
  import->SetProgress([&](int percent) {
    told.push_back(percent);
    return true;
  });
  import->LoadFile(db.Dir / "long.csv");
  EXPECT_EQ(import->ImportGrid().RowCount(), 100001);
}

// Values are cut to the 80 bytes of a field on a character boundary.
// Values longer than their column are cut on a character, and the user is
// told how many were cut and in which columns.
TEST_F(ImportTest, LongValuesAreCutOnACharacterAndReported) {
  std::string twoByte;
  for (int i = 0; i < 50; ++i) twoByte += "\xC3\xA9";
  const std::string straddling = std::string(79, 'a') + "\xC3\xA9" + "tail";
  WriteFileBytes(db.Dir / "long.csv", twoByte + "," + straddling + ",short\r\nok," + straddling + "," +
                                          std::string(80, 'x') + "\r\n");
  import->LoadFile(db.Dir / "long.csv");
  Assign(0, 1);
  Assign(1, kRecordNameItem);
  Assign(2, 2);
  db.Prompter.Shown.clear();
  ASSERT_EQ(import->PerformImport(), 2);
  const auto rows = db.Rows();
  EXPECT_EQ(rows[rows.size() - 2].Fields[0], twoByte.substr(0, 80));
  EXPECT_EQ(rows[rows.size() - 2].RecordName, std::string(79, 'a'));
  EXPECT_EQ(rows.back().Fields[1], std::string(80, 'x'));
  EXPECT_EQ(db.Prompter.Shown,
            std::vector<std::string>{"info: 2 records have been imported.\n\n3 values were longer than their field "
                                     "can hold (80 bytes) and were shortened: 1 in column 1 (Field 1), 2 in column 2 "
                                     "(Coin Name)."});
  EXPECT_EQ(ShortenedReport({0, 1}, {{}, {"Coin Name", kImportRecordName}}),
            "\n\n1 value was longer than its field can hold (80 bytes) and was shortened: 1 in column 2 (Coin Name).");
}

// The record limit: the file's 10001 rows warn, the import stops when the
// table is full and counts what it made. Made as one batch: no record
// part is saved for the new records (no picture files), and web IDs stay
// unique through the in-memory check.
TEST_F(ImportTest, RecordLimitAndBatch) {
  CountingPart part;
  db.Model->AddPart(&part);
  std::string text;
  for (int i = 1; i <= 10000; ++i) text += "Coin " + std::to_string(i) + "," + std::to_string(1900 + i % 100) + "\r\n";
  WriteFileBytes(db.Dir / "big.csv", text);
  import->LoadFile(db.Dir / "big.csv");
  EXPECT_EQ(db.Prompter.Shown,
            std::vector<std::string>{"info: This database is limited to 10000 records.  If you require additional "
                                     "capacity please contact us for a custom version of the software."});
  EXPECT_EQ(import->ImportGrid().RowCount(), 10001);
  Assign(0, kRecordNameItem);
  Assign(1, 1);
  db.Prompter.Shown.clear();
  // Two web ID candidates in a row are the same: the second record draws again.
  for (int i = 0; i < 16; ++i) db.Random.Script.push_back(0);

  // How long the batch takes is measured in bench/catalogue_bench.cpp.
  EXPECT_EQ(import->PerformImport(), 9999);
  // A new database starts with one record: the last line did not fit, and the
  // user is told which.
  EXPECT_EQ(db.Prompter.Shown,
            std::vector<std::string>{"info: 9999 records have been imported.\n\nThe import stopped at the database's "
                                     "limit of 10000 records: line 10000 of the file and the lines after it were "
                                     "not imported."});
  EXPECT_EQ(db.Model->RecordCount(), 10000);
  EXPECT_EQ(part.News, 9999);
  EXPECT_EQ(part.Saves, 1) << "only the record shown before the import is saved";
  for (const auto& entry : fs::directory_iterator(db.Folder)) EXPECT_NE(entry.path().extension(), ".img");

  const auto rows = db.Rows();
  EXPECT_EQ(rows[1].RecordName, "Coin 1");
  EXPECT_EQ(rows.back().RecordName, "Coin 9999");
  EXPECT_EQ(rows.back().RecordID, "10000");
  EXPECT_EQ(db.View.Values.RecordName, "Coin 9999");
  // The state file holds the last ID handed out.
  EXPECT_EQ(db.Model->Database().LastRecordID, "10000");

  std::set<std::string> webIDs;
  TQuandraTable t;
  t.SetDatabaseName("MEMORY");
  t.SetTableName(TRecordTable::kTableName);
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) webIDs.insert(t.FieldByName("webid").AsString());
  EXPECT_EQ(webIDs.size(), 10000u);
  EXPECT_TRUE(webIDs.count("AAAAAAAA"));

  // The import is spent; a file chosen again meets a full table, which
  // takes no more.
  EXPECT_FALSE(import->PerformEnabled());
  import->LoadFile(DataFile("titles.csv"));
  ASSERT_TRUE(import->PerformEnabled());
  EXPECT_EQ(import->PerformImport(), 0);
  EXPECT_EQ(db.Model->RecordCount(), 10000);
}

TEST_F(ImportTest, ImportIntoNearlyFullTableMakesWhatFits) {
  ASSERT_EQ(db.Model->AppendRecords(9994, [](size_t, TRecordValues&) {}), 9994);
  ASSERT_EQ(db.Model->RecordCount(), 9995);
  import->LoadFile(DataFile("titles.csv"));
  // Eight records over nine lines of the file: the second value spans two.
  std::string text = "x\r\n\"two\nlines\"\r\n";
  for (int i = 0; i < 6; ++i) text += "x\r\n";
  WriteFileBytes(db.Dir / "eight.csv", text);
  import->LoadFile(db.Dir / "eight.csv");
  db.Prompter.Shown.clear();
  EXPECT_EQ(import->PerformImport(), 5);
  EXPECT_EQ(db.Prompter.Shown,
            std::vector<std::string>{"info: 5 records have been imported.\n\nThe import stopped at the database's "
                                     "limit of 10000 records: line 7 of the file and the lines after it were not "
                                     "imported."});
}

// A drop-down field takes an imported choice as picking it stores it, so a
// search on the choice's path finds it; other texts stay as they are.
TEST_F(ImportTest, ChoicesOfADropDownFieldAreStoredAsTheirPath) {
  TTemplateState state;
  state.FieldTypes[0] = "Drop Down";
  state.ChoiceTrees[0] = "Europe\r\n\tFrance\r\n\t\tParis\r\n\tOther\r\nAsia\r\n\tOther\r\n";
  state.FieldTypes[1] = "text";
  import->UseChoiceTrees(state);
  WriteFileBytes(db.Dir / "places.csv", "France,France\r\nParis,x\r\nEurope,x\r\nOther,x\r\nSpain,x\r\n"
                                        "France : Europe,x\r\nfrance,x\r\n");
  import->LoadFile(db.Dir / "places.csv");
  Assign(0, 1);
  Assign(1, 2);
  ASSERT_EQ(import->PerformImport(), 7);
  const auto rows = db.Rows();
  ASSERT_EQ(rows.size(), 8u);
  const std::vector<std::string> stored = {"France : Europe", "Paris : France : Europe", "Europe", "Other", "Spain",
                                           "France : Europe", "france"};
  for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(rows[i + 1].Fields[0], stored[i]) << i;
  EXPECT_EQ(rows[1].Fields[1], "France");
}

}  // namespace
