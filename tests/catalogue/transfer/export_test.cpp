#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/checklist/Checklist.h"
#include "catalogue/formats/FormatError.h"
#include "catalogue/formats/TaggedStream.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/transfer/Export.h"
#include "catalogue/transfer/TreeViewStream.h"
#include "tests/catalogue/transfer/ExportFixture.h"
#include "tests/catalogue/transfer/TransferFixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using transfertest::DataFile;

const std::vector<TChoiceNode> kCoinTree = {{"Coins", {{"Penny", {}}, {"Dime", {}}}}};

TEST(TreeViewStream, NodeLayoutAndGoldenComponent) {
  const std::string nodes = EncodeTreeNodes(kCoinTree);
  EXPECT_EQ(DecodeTreeNodes(nodes), kCoinTree);
  EXPECT_EQ(EncodeTreeNodes({}), std::string(4, '\0'));

  // The golden stream was put together by hand from the documented layout.
  std::string out;
  TTaggedWriter w(out);
  WriteComponent(w, TreeViewComponent("Coins\r\n\tPenny\r\n\tDime\r\n"));
  EXPECT_EQ(out, ReadFileBytes(DataFile("descriptiontree.bin")));

  // Damaged node data: short, a count beyond the bytes, a text beyond them,
  // bytes after the tree.
  const std::string damaged[] = {
      nodes.substr(0, 3),
      std::string("\xFF\xFF\xFF\x7F", 4),
      std::string("\x01\0\0\0\xFF\0\0\0ab", 10),
      nodes + "x",
  };
  for (const auto& d : damaged) EXPECT_THROW(DecodeTreeNodes(d), ECatalogueFormatError);
  // Deep nesting is refused, not recursed into without end.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += std::string("\x01\0\0\0\0\0\0\0", 8);
  EXPECT_THROW(DecodeTreeNodes(deep), ECatalogueFormatError);
}

// The small database's export against the golden file (fixed chance and file
// code), and its values read back by position.
TEST(Export, GoldenFileOfASmallDatabase) {
  transfertest::ExportDatabase db;
  const fs::path file = db.Export();
  EXPECT_EQ(file, db.Dir / "Data/Database/HOARD" / (db.Model->Database().FileCode + ".hwf"));
  const std::string bytes = ReadFileBytes(file);
  const fs::path golden = DataFile("small.hwf");
  if (std::getenv("QUANDRA_UPDATE_GOLDEN")) WriteFileBytes(golden, bytes);
  EXPECT_EQ(bytes, ReadFileBytes(golden)) << "the export no longer matches tests/catalogue/transfer/data/small.hwf";

  const transfertest::ParsedExport x = transfertest::ParseExport(bytes);
  EXPECT_EQ(x.TemplateFile, "Coins.tab.tem");
  EXPECT_EQ(x.Title, "Coins");
  EXPECT_EQ(db.Model->Database().Title, "Coins") << "the database name becomes the title";
  EXPECT_EQ(x.RecordCountText, "2");
  EXPECT_EQ(x.TopBanner, (std::vector<std::string>{"<b>Top</b>", "line 2"}));
  EXPECT_TRUE(x.BottomBanner.empty());
  EXPECT_TRUE(x.Agree);
  EXPECT_EQ(x.Trees.size(), 10u);
  EXPECT_EQ(DecodeTreeNodes(x.Trees[0].Find("Items.Data")->Text), kCoinTree);
  EXPECT_TRUE(DecodeTreeNodes(x.Trees[9].Find("Items.Data")->Text).empty());
  ASSERT_EQ(x.Records.size(), 2u);

  const auto& penny = x.Records[0];
  EXPECT_EQ(penny.Name, "Penny");
  EXPECT_EQ(penny.ID, "1");
  EXPECT_EQ(penny.Fields[0], "field 11") << "fields 11 to 20 come first";
  EXPECT_EQ(penny.Fields[10], "field 1");
  EXPECT_EQ(penny.Fields[20], "other 1");
  EXPECT_EQ(penny.Grid1, "3,2\r\n0,0,Line ID\r\n");
  EXPECT_EQ(penny.Lists, (std::vector<std::vector<std::string>>{{"E1"}, {"a\r\nb"}, {"/tmp/x.pdf"}, {}, {}}));
  for (const auto& slot : penny.Pictures) EXPECT_EQ(slot, (transfertest::ParsedSlot{"", "", false}));
  EXPECT_TRUE(penny.Checklist[1].Ticked);
  EXPECT_EQ(penny.Checklist[1].SubItem(0), "v1");
  EXPECT_FALSE(penny.Checklist[99].Ticked);
  EXPECT_EQ(penny.Notes, "{\\rtf1 hi}");

  // Nine digits are cut to eight; seven pictures give the first six.
  const auto& dime = x.Records[1];
  EXPECT_EQ(dime.ID, "12345678");
  EXPECT_EQ(dime.Lists, (std::vector<std::vector<std::string>>{{}, {}, {}, {}, {}}));
  for (int slot = 0; slot < 6; ++slot)
    EXPECT_EQ(dime.Pictures[slot],
              (transfertest::ParsedSlot{dime.WebID + "-" + std::to_string(slot + 1), "P" + std::to_string(slot + 1), true}));
}

TEST(Export, RecordsInTheCurrentSortOrderAndTheWindowUntouched) {
  transfertest::ExportDatabase db;
  db.Model->SetSortOrder(1);
  const TRecordValues shown = db.View.Values;
  const std::string current = db.Model->CurrentRecordID();
  const auto x = transfertest::ParseExport(ReadFileBytes(db.Export()));
  ASSERT_EQ(x.Records.size(), 2u);
  EXPECT_EQ(x.Records[0].Name, "Dime");
  EXPECT_EQ(x.Records[1].Name, "Penny");
  EXPECT_EQ(db.Model->CurrentRecordID(), current);
  EXPECT_EQ(db.View.Values, shown);
}

// The pictures are read through a table of the export's own: the window's
// picture table keeps the shown record's pictures.
TEST(Export, WindowPictureTableKeepsItsRows) {
  transfertest::ExportDatabase db;
  TPictureTable window;
  window.Append({"2026/01/01", "W1", ".bmp", ".bmp", "1", true, "w"});
  window.Append({"2026/01/01", "W2", ".bmp", ".bmp", "1", true, "w"});
  const auto x = transfertest::ParseExport(ReadFileBytes(db.Export()));
  ASSERT_EQ(x.Records.size(), 2u);
  EXPECT_EQ(x.Records[1].Pictures[5].Title, "P6");
  ASSERT_EQ(window.Count(), 2);
  EXPECT_EQ(window.Row(0).Title, "W1");
  EXPECT_EQ(window.Row(1).Title, "W2");
}

// A failure half-way (a damaged picture file) leaves the previous export
// file as it was, no temporary file behind, and the window's record where it
// was.
TEST(Export, FailureKeepsTheOldFileAndTheRecord) {
  transfertest::ExportDatabase db;
  const fs::path file = db.Export();
  const std::string before = ReadFileBytes(file);
  WriteFileBytes(ImageFilePath(db.Folder, "123456789"), "ACS1 damaged");
  db.View.Values.Fields[0] = "changed";
  const std::string current = db.Model->CurrentRecordID();
  EXPECT_ANY_THROW(db.Export());
  EXPECT_EQ(ReadFileBytes(file), before);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    ++files;
    (void)entry;
  }
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(db.Model->CurrentRecordID(), current);
  EXPECT_EQ(db.View.Values.Fields[0], "changed");
}

}  // namespace
