/*
 * Checks the catalogue's picture rules and its per-record picture file. FitToDisplay scales a
 * picture into a display keeping its aspect, and IsImageExtension decides which extensions count.
 * TPictureTable holds rows that are appended, swapped and removed, then saved to and loaded from
 * "<id>.img" files, which the picture server's own source must read byte for byte. Tables made
 * with UniquePictureTableName stay apart from the main one, which alone may write files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/pictures/PictureTable.h"
#include "pictureserver/PictureTable.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFileBytes;

// The same extension fills both extension fields; the size field is the data's length in decimal,
// and auto size is on.
TPictureRow Picture(const std::string& title, const std::string& data, const std::string& extension = ".gif") {
  return TPictureRow{"12/12/2026", title, extension, extension, std::to_string(data.size()), true, data};
}

std::vector<std::string> Titles(TPictureTable& t) {
  std::vector<std::string> titles;
  for (int i = 0; i < t.Count(); ++i) titles.push_back(t.Row(i).Title);
  return titles;
}

// 100x300 into 465x417: height bounds it, so the width is 100*417/300 = 139; 300x100 becomes 465
// by 300*... no, 465 by 155. A square grows, so scaling up is allowed; any side zero or below
// gives nullopt.
TEST(PictureFit, ScalesIntoTheDisplayKeepingTheAspect) {
  struct Case {
    TPictureSize Picture, Display;
    std::optional<TPictureSize> Expected;
  };
  const std::vector<Case> cases = {
      {{100, 300}, {465, 417}, TPictureSize{139, 417}},  // tall
      {{300, 100}, {465, 417}, TPictureSize{465, 155}},  // wide
      {{100, 100}, {241, 241}, TPictureSize{241, 241}},  // square
      {{1000, 100}, {465, 40}, TPictureSize{400, 40}},   // wide, height bound
      {{100, 1000}, {40, 465}, TPictureSize{40, 400}},   // tall, width bound
      {{0, 100}, {465, 417}, std::nullopt},
      {{100, -1}, {465, 417}, std::nullopt},
      {{100, 100}, {0, 417}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitToDisplay(c.Picture, c.Display), c.Expected) << c.Picture.Width << "x" << c.Picture.Height;
}

// A dot then 1 to 10 ASCII letters or digits; separators, spaces, non-ASCII and an 11th letter are
// refused.
TEST(PictureExtension, OnlyADotAndUpToTenLettersOrDigits) {
  for (const char* good : {".gif", ".JPG", ".jpeg", ".b", ".abcdefghij"}) EXPECT_TRUE(IsImageExtension(good)) << good;
  for (const char* bad : {"", ".", "gif", ".abcdefghijk", "./x", ".g if", "../../x", ".g\\x", ".é"})
    EXPECT_FALSE(IsImageExtension(bad)) << bad;
}

TEST(PictureTable, SwapAndRemoveAtBothEnds) {
  TPictureTable t;
  for (const char* title : {"a", "b", "c"}) t.Append(Picture(title, std::string("data ") + title));
  t.Swap(0, 1);
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"b", "a", "c"}));
  // Swap works with its indexes in either order.
  t.Swap(2, 1);
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(t.Row(2).Data, "data a");
  // The last row, then the first, are removed.
  t.Remove(2);
  t.Remove(0);
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"c"}));
  t.Clear();
  EXPECT_EQ(t.Count(), 0);
}

// The picture server reads what the catalogue writes, every byte of it.
TEST(PictureTable, FileIsServedByThePictureServerByteForByte) {
  TempDir dir;
  std::string binary;
  // 70000 patterned bytes, more than a 16-bit length could count.
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 31) ^ (i >> 8)));
  const std::filesystem::path file = ImageFilePath(dir.path(), "42");
  EXPECT_EQ(file.filename(), "42.img");
  {
    TPictureTable t;
    t.Append(Picture("first", binary, ".bmp"));
    t.Append(Picture("second", std::string("GIF89a\0\x01", 8), ".gif"));
    t.SaveToFile(file);
    // Loading replaces the rows rather than adding to them, so the count is 2, not 4.
    t.LoadFromFile(file);
    ASSERT_EQ(t.Count(), 2);
    EXPECT_EQ(t.Row(0), Picture("first", binary, ".bmp"));
    // A missing file loads as an empty table without throwing.
    t.LoadFromFile(dir.path() / "7.img");  // a record without pictures
    EXPECT_EQ(t.Count(), 0);
  }
  std::unique_ptr<imagora::IPictureSource> source = imagora::CreatePictureTableSource();
  source->LoadFromFile(file);
  ASSERT_EQ(source->Count(), 2);
  EXPECT_EQ(source->Get(0).ImageType, ".bmp");
  EXPECT_EQ(source->Get(0).ImageData, binary);
  // The 8-byte string keeps its embedded zero byte.
  EXPECT_EQ(source->Get(1).ImageData, std::string("GIF89a\0\x01", 8));
}

// Another record's pictures read while the main window's table is open:
// both files store "ImageTable", yet each table keeps its own rows.
TEST(PictureTable, TwoOpenAtOnceStayApart) {
  TempDir dir;
  const auto fileA = ImageFilePath(dir.path(), "1");
  const auto fileB = ImageFilePath(dir.path(), "2");
  TPictureTable main;
  main.Append(Picture("a1", "A"));
  main.SaveToFile(fileA);
  main.Append(Picture("a2", "AA"));
  main.SaveToFile(fileB);
  main.Clear();
  main.Append(Picture("shown", "S"));

  // Each unique name keeps these tables' rows apart from the main table's.
  TPictureTable other(UniquePictureTableName());
  TPictureTable third(UniquePictureTableName());
  other.LoadFromFile(fileA);
  third.LoadFromFile(fileB);
  EXPECT_EQ(Titles(main), (std::vector<std::string>{"shown"}));
  EXPECT_EQ(Titles(other), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(Titles(third), (std::vector<std::string>{"a1", "a2"}));
  third.Remove(0);
  // Reloading the main table leaves third's edit untouched.
  main.LoadFromFile(fileB);
  EXPECT_EQ(Titles(main), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(Titles(third), (std::vector<std::string>{"a2"}));
  // Only the main table writes files, so every file stores one name.
  EXPECT_ANY_THROW(other.SaveToFile(dir.path() / "3.img"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "3.img"));
  // A second main table would take the same name.
  EXPECT_ANY_THROW(TPictureTable{});
  EXPECT_EQ(Titles(main), (std::vector<std::string>{"a1", "a2"}));
}

TEST(PictureTable, DamagedFileRaisesAndLeavesNoPictures) {
  TempDir dir;
  WriteFileBytes(dir.path() / "1.img", "not a table at all");
  TPictureTable t;
  t.Append(Picture("a", "x"));
  // A damaged file throws and drops the rows held before; the table stays usable after.
  EXPECT_ANY_THROW(t.LoadFromFile(dir.path() / "1.img"));
  EXPECT_EQ(t.Count(), 0);
  t.Append(Picture("b", "y"));
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"b"}));
}

}  // namespace
