#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/QuandraException.h"
#include "pictureserver/PictureTable.h"
#include "engine/common/QuandraStreams.h"
#include "engine/storage/QuandraTableStream.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/storage/StreamTable.h"
#include "tests/pictureserver/PictureTableFiles.h"
#include "tests/support/TempDir.h"

using imagora::TPicture;
using picturefiles::WritePictureTableFile;
namespace fs = std::filesystem;

namespace {

std::string Bytes(int seed, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((seed * 31 + static_cast<int>(i) * 7 + (i >> 8)) & 0xFF);
  return out;
}

class PictureTableSource : public testing::Test {
 protected:
  void SetUp() override { imagora::StartPictureServerEngine(); }
  fs::path File(const std::string& name) const { return dir.path() / name; }
  testsupport::TempDir dir;
};

TEST_F(PictureTableSource, ReadsEveryRowsTypeAndWholeBlob) {
  const std::vector<TPicture> rows = {
      {".jpg", "\xFF\xD8\xFF\xE0" + Bytes(1, 1000)},
      {".gif", "GIF89a" + std::string(5, '\0') + Bytes(2, 50)},
      {"C:\\pics\\coin.bmp", "BM" + Bytes(3, 300000)},  // spans many BLOB blocks
      {"", ""},                                          // NULL type, empty BLOB
  };
  WritePictureTableFile(File("R1.img"), rows);
  WritePictureTableFile(File("R2.img"), {{".gif", "GIF87a"}});
  auto source = imagora::CreatePictureTableSource();
  source->LoadFromFile(File("R1.img"));
  ASSERT_EQ(source->Count(), 4);
  // Read out of order: Get positions by index, not by the previous call.
  for (int i : {2, 0, 3, 1}) {
    TPicture p = source->Get(i);
    EXPECT_EQ(p.ImageType, rows[i].ImageType) << i;
    EXPECT_TRUE(p.ImageData == rows[i].ImageData) << i << ": " << p.ImageData.size() << " bytes";
  }

  // A second load replaces the first table.
  source->LoadFromFile(File("R2.img"));
  ASSERT_EQ(source->Count(), 1);
  EXPECT_EQ(source->Get(0).ImageData, "GIF87a");
}

TEST_F(PictureTableSource, EmptyTables) {
  WritePictureTableFile(File("Empty.img"), {});
  auto source = imagora::CreatePictureTableSource();
  EXPECT_EQ(source->Count(), 0);
  source->LoadFromFile(File("Empty.img"));
  EXPECT_EQ(source->Count(), 0);
}

TEST_F(PictureTableSource, TableStoredUnderAnotherNameLoads) {
  WritePictureTableFile(File("Other.img"), {{".jpg", "abc"}}, "Pictures");
  for (int round = 0; round < 2; ++round) {  // the next source starts clean
    auto source = imagora::CreatePictureTableSource();
    source->LoadFromFile(File("Other.img"));
    ASSERT_EQ(source->Count(), 1);
    EXPECT_EQ(source->Get(0).ImageData, "abc");
  }
}

TEST_F(PictureTableSource, DamagedOrForeignFilesRaiseEngineErrors) {
  WritePictureTableFile(File("Good.img"), {{".jpg", Bytes(7, 5000)}, {".gif", Bytes(8, 700)}});
  const std::string good = testsupport::ReadFileBytes(File("Good.img"));
  ASSERT_GT(good.size(), 100u);
  std::vector<std::pair<std::string, std::string>> bad = {
      {"empty file", ""},
      {"text", "<HTML>not a table</HTML>\r\n"},
      {"signature only", good.substr(0, 4)},
      {"header cut", good.substr(0, 40)},
      {"half", good.substr(0, good.size() / 2)},
      {"last byte missing", good.substr(0, good.size() - 1)},
  };
  std::string bigCount = good;
  for (int i = 12; i < 20; ++i) bigCount[i] = '\x7F';  // a row count no file could hold
  bad.emplace_back("huge row count", bigCount);

  auto source = imagora::CreatePictureTableSource();
  for (const auto& [what, bytes] : bad) {
    testsupport::WriteFileBytes(File("Bad.img"), bytes);
    EXPECT_THROW(source->LoadFromFile(File("Bad.img")), EQuandraException) << what;
  }
  EXPECT_THROW(source->LoadFromFile(File("Missing.img")), EQuandraException);

  // The source stays usable after failed loads.
  source->LoadFromFile(File("Good.img"));
  EXPECT_EQ(source->Count(), 2);
  EXPECT_EQ(source->Get(1).ImageData, Bytes(8, 700));
}

TEST_F(PictureTableSource, FileAnnouncingHugeRowSlotsIsRefused) {
  // One row, but room reserved for 100000: far past what a picture file needs.
  WritePictureTableFile(File("Slots.img"), {{".jpg", "abc"}}, "ImageTable", 100000);
  ASSERT_LT(fs::file_size(File("Slots.img")), 64u * 1024);
  auto source = imagora::CreatePictureTableSource();
  EXPECT_EQ(EngineErrorCode([&] { source->LoadFromFile(File("Slots.img")); }), 10449);
  EXPECT_EQ(source->Count(), 0);  // the previous (empty) table stays
}

// A few hundred bytes must not make the program reserve gigabytes: an empty
// picture table declaring a huge title column, and a compressed body
// announcing the largest size with the largest PPM model, are refused.
TEST_F(PictureTableSource, HostileSizesAreRefusedBeforeAnyAllocation) {
  {
    StreamTable t(std::string(imagora::kPictureTableName));
    t.AddField("imagedate", TQuandraFieldType::Varchar, 80);
    t.AddField("imagetitle", TQuandraFieldType::Varchar, 1073741822);
    t.AddField("imagedata", TQuandraFieldType::BLOB);
    t.Layout();
    TQuandraMemoryStream out;
    SaveTableStream(out, t, TQuandraCompressionAlgorithm::None, 0, 1);
    ASSERT_LT(out.Size(), 400);
    testsupport::WriteFileBytes(File("Title.img"),
                                std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size())));
  }
  // Compressed bodies as the engine writes them load, even at the largest model.
  WritePictureTableFile(File("Packed.img"), {{".jpg", Bytes(9, 3000)}}, "ImageTable", 1000, 3, 9);
  WritePictureTableFile(File("Zipped.img"), {{".jpg", Bytes(9, 3000)}}, "ImageTable", 1000, 1, 6);
  std::string huge = testsupport::ReadFileBytes(File("Packed.img"));
  const size_t body = 43 + static_cast<unsigned char>(huge[42]) + 8;
  huge.replace(20, 8, std::string("\xFF\xFF\xFF\x7F\0\0\0\0", 8));
  huge[body] = static_cast<char>(huge[body] | 0xF0);
  huge[body + 1] = static_cast<char>(huge[body + 1] | 0x0F);
  testsupport::WriteFileBytes(File("Huge.img"), huge);

  auto source = imagora::CreatePictureTableSource();
  EXPECT_EQ(EngineErrorCode([&] { source->LoadFromFile(File("Title.img")); }), 10449);
  EXPECT_EQ(EngineErrorCode([&] { source->LoadFromFile(File("Huge.img")); }), 10431);
  for (const char* name : {"Packed.img", "Zipped.img"}) {
    source->LoadFromFile(File(name));
    ASSERT_EQ(source->Count(), 1) << name;
    EXPECT_EQ(source->Get(0).ImageData, Bytes(9, 3000)) << name;
  }
}

TEST_F(PictureTableSource, TableWithoutPictureColumnsCannotBeRead) {
  {
    QuandraStartEngine();
    TQuandraTable t;
    t.SetDatabaseName("MEMORY");
    t.SetTableName("Customers");
    t.FieldDefs().Add("name", classlib::ftString, 20);
    t.CreateTable();
    t.Open();
    t.Append();
    t.FieldByName("name").SetAsString("Ann");
    t.Post();
    t.Close();
    t.SaveToFile(File("Foreign.img").string());
    t.DeleteTable();
  }
  auto source = imagora::CreatePictureTableSource();
  source->LoadFromFile(File("Foreign.img"));
  ASSERT_EQ(source->Count(), 1);
  EXPECT_ANY_THROW(source->Get(0));
}

// What reading a file gives: whether the load failed, and each row's picture
// (none where reading the row raised).
struct TReadOutcome {
  bool LoadFailed = false;
  std::vector<std::optional<TPicture>> Rows;
  bool operator==(const TReadOutcome& o) const {
    if (LoadFailed != o.LoadFailed || Rows.size() != o.Rows.size()) return false;
    for (size_t i = 0; i < Rows.size(); ++i) {
      if (Rows[i].has_value() != o.Rows[i].has_value()) return false;
      if (Rows[i] && (Rows[i]->ImageType != o.Rows[i]->ImageType || Rows[i]->ImageData != o.Rows[i]->ImageData))
        return false;
    }
    return true;
  }
};

std::string Describe(const TReadOutcome& o) {
  if (o.LoadFailed) return "refused";
  std::string text = std::to_string(o.Rows.size()) + " rows:";
  for (const auto& row : o.Rows)
    text += row ? " '" + row->ImageType + "'/" + std::to_string(row->ImageData.size()) : " raised";
  return text;
}

template <class Read>
std::optional<TPicture> Row(Read read) {
  try {
    return read();
  } catch (const classlib::Exception&) {
    return std::nullopt;
  }
}

// The file loaded whole into a table and read through its fields.
TReadOutcome ReadWhole(const fs::path& file) {
  TReadOutcome outcome;
  TQuandraTable t;
  t.SetDatabaseName("MEMORY");
  t.SetTableName("WholeLoad");
  try {
    t.LoadFromFile(file.string());
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
      outcome.Rows.push_back(Row([&] {
        return TPicture{t.FieldByName("ImageType").AsString(), t.FieldByName("imagedata").AsString()};
      }));
  } catch (const classlib::Exception&) {
    outcome.LoadFailed = true;
    outcome.Rows.clear();
  }
  try {
    t.Close();
    t.DeleteTable();
  } catch (const classlib::Exception&) {
  }
  return outcome;
}

TReadOutcome ReadThroughSource(const fs::path& file) {
  TReadOutcome outcome;
  auto source = imagora::CreatePictureTableSource();
  try {
    source->LoadFromFile(file);
  } catch (const classlib::Exception&) {
    outcome.LoadFailed = true;
    return outcome;
  }
  const int count = source->Count();
  for (int i = 0; i < count; ++i) outcome.Rows.push_back(Row([&] { return source->Get(i); }));
  return outcome;
}

// The picture source reads plain files a row at a time, without loading the
// other rows' pictures: every damaged form of a file must still give what
// loading it whole gives, refusals included.
TEST_F(PictureTableSource, RowAtATimeReadingAgreesWithTheWholeLoadOnDamagedFiles) {
  WritePictureTableFile(File("Good.img"), {{".jpg", Bytes(1, 100)}, {"", ""}, {"x.bmp", "BM" + Bytes(2, 40)}});
  const std::string good = testsupport::ReadFileBytes(File("Good.img"));
  ASSERT_LT(good.size(), 4000u);
  const TReadOutcome whole = ReadWhole(File("Good.img"));
  ASSERT_FALSE(whole.LoadFailed);
  ASSERT_EQ(whole.Rows.size(), 3u);
  ASSERT_TRUE(ReadThroughSource(File("Good.img")) == whole);

  std::vector<std::string> damaged;
  // Every byte changed once, its lowest bit, its highest or all of them.
  const int flips[] = {0x01, 0x80, 0xFF};
  for (size_t at = 0; at < good.size(); ++at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ flips[at % 3]);
    damaged.push_back(std::move(bytes));
  }
  for (size_t size = 0; size < good.size(); size += 7) damaged.push_back(good.substr(0, size));
  int refused = 0;
  for (size_t i = 0; i < damaged.size(); ++i) {
    testsupport::WriteFileBytes(File("Bad.img"), damaged[i]);
    const TReadOutcome expected = ReadWhole(File("Bad.img"));
    const TReadOutcome got = ReadThroughSource(File("Bad.img"));
    ASSERT_TRUE(got == expected) << "damage " << i << ": " << Describe(got) << ", whole: " << Describe(expected);
    refused += expected.LoadFailed;
  }
  EXPECT_GT(refused, 300);  // the damage reached the checks
}

}  // namespace
