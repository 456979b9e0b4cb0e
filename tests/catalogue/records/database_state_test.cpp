/*
 * Tests saving and loading the database's state file. Fields are written as tagged values in a
 * fixed order and read back into a state object. A ten-character file code is made from injected
 * random bytes when the code is empty or lost. Further tests cover how a missing file, a damaged
 * file or a folder path leaves the state. Since the random source is passed in, Counting gives
 * repeatable bytes and a fixed script can pin down how a code is made.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/formats/TaggedStream.h"
#include "catalogue/records/DatabaseState.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Every call continues one shared counter, so bytes run 0, 1, 2 and on across calls, wrapping at
// 256 through the cast. The shared_ptr lets copies of the function share the counter.
TRandomBytes Counting() {
  auto n = std::make_shared<unsigned>(0);
  return [n](uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((*n)++);
  };
}

TDatabaseState Sample() {
  TDatabaseState s;
  s.LastRecordID = "42";
  s.FileCode = "AB12CD34EF";
  s.Title = "Coins";
  s.Author = "Ann";
  s.Type = "Numismatics";
  s.Description = std::string(300, 'd');  // a long string takes the 4-byte length
  s.TopBanner = {"top 1", "top 2"};
  s.ThirdList = {"third"};
  s.Agree = true;
  s.DateCreated = "01/02/2020";
  s.DateUpdated = "03/04/2021";
  return s;
}

TEST(DatabaseState, WrittenInOrderAndReadBack) {
  TempDir dir;
  TDatabaseState s = Sample();
  SaveStateFile(dir / "data.dat.nex", s, Counting());

  // Builds the expected bytes with the same tagged writer. Five strings and the description come
  // first. Each list is a count followed by its strings: the top banner has 2, a list left empty
  // has 0 and the third list has 1. The flag and the two dates follow.
  std::string expected;
  TTaggedWriter w(expected);
  for (const char* v : {"42", "AB12CD34EF", "Coins", "Ann", "Numismatics"}) w.WriteString(v);
  w.WriteString(std::string(300, 'd'));
  w.WriteInteger(2);
  w.WriteString("top 1");
  w.WriteString("top 2");
  w.WriteInteger(0);
  w.WriteInteger(1);
  w.WriteString("third");
  w.WriteBoolean(true);
  // Remembers where the dates begin, to build a file in the older layout below.
  const size_t withoutDates = expected.size();
  w.WriteString("01/02/2020");
  w.WriteString("03/04/2021");
  EXPECT_EQ(ReadFileBytes(dir / "data.dat.nex"), expected);

  TDatabaseState back;
  // Loading must replace this stale entry, not append to it.
  back.BottomBanner = {"stale"};
  EXPECT_TRUE(LoadStateFile(dir / "data.dat.nex", back, Counting()));
  EXPECT_EQ(back, s);

  // Files written before the dates were kept read whole, without dates.
  WriteFileBytes(dir / "old.nex", expected.substr(0, withoutDates));
  TDatabaseState old;
  EXPECT_TRUE(LoadStateFile(dir / "old.nex", old, Counting()));
  EXPECT_EQ(old.DateCreated, "");
  EXPECT_EQ(old.Agree, true);
}

TEST(DatabaseState, EmptyFileCodeIsMadeAtWriting) {
  TempDir dir;
  TDatabaseState s = Sample();
  s.FileCode.clear();
  SaveStateFile(dir / "s.nex", s, Counting());
  // Saving fills the caller's empty code in place, so the state and the file agree.
  EXPECT_EQ(s.FileCode.size(), 10u);
  TDatabaseState back;
  LoadStateFile(dir / "s.nex", back, Counting());
  EXPECT_EQ(back.FileCode, s.FileCode);
}

TEST(DatabaseState, FileCodeDropsBytesThatWouldFavourSomeCharacters) {
  std::vector<uint8_t> script(16, 255);
  for (uint8_t b : {0, 35, 36, 251, 252, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) script.push_back(b);
  size_t at = 0;
  TRandomBytes scripted = [&](uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] = script.at(at++);
  };
  // A fixed byte script gives a fixed code, so any change to which bytes are kept or how they map
  // to characters shows up here.
  EXPECT_EQ(ComputeFileID(scripted), "A9A9BCDEFG");
  EXPECT_EQ(ComputeFileID(SystemRandomBytes()).size(), 10u);
  EXPECT_NE(ComputeFileID(SystemRandomBytes()), ComputeFileID(SystemRandomBytes()));
}

TEST(DatabaseState, MissingFileClearsTheLastIDAndMakesANewCode) {
  TempDir dir;
  TDatabaseState s = Sample();
  // A missing file returns false, clears the last record ID and makes a new code, but leaves the
  // other fields as they were.
  EXPECT_FALSE(LoadStateFile(dir / "none.nex", s, Counting()));
  EXPECT_EQ(s.LastRecordID, "");
  EXPECT_NE(s.FileCode, "AB12CD34EF");
  EXPECT_EQ(s.Author, "Ann");
  EXPECT_EQ(s.TopBanner.size(), 2u);
}

// A damaged file keeps what was read before the damage and says which file;
// what it did not reach is cleared (a lost file code made anew), while the
// title and type keep what they held.
TEST(DatabaseState, DamagedFileKeepsWhatWasReadBeforeTheDamage) {
  TempDir dir;
  TDatabaseState saved = Sample();
  SaveStateFile(dir / "good.nex", saved, Counting());
  const std::string good = ReadFileBytes(dir / "good.nex");
  std::string negative;
  TTaggedWriter w(negative);
  // Six strings, then a count of -1 where a list count belongs.
  for (int i = 0; i < 6; ++i) w.WriteString("v");
  w.WriteInteger(-1);
  std::string huge;
  TTaggedWriter h(huge);
  for (int i = 0; i < 6; ++i) h.WriteString("v");
  // The count claims far more strings than the one that follows it in the file.
  h.WriteInteger(2000000000);
  h.WriteString("only one");

  struct Case {
    const char* Name;
    std::string Bytes;
    std::string LastID, Code, Title, Author;
    bool ListsAndFlag;
    std::string DateUpdated;
  };
  const std::string newCode = "";  // any new code
  // The first 20 bytes reach the ID and code but end inside the title. Cutting the last 8 bytes
  // cuts into the last date, so the lists and flag were already read.
  const std::vector<Case> cases = {
      {"empty", "", "", newCode, "Coins", "", false, "old"},
      {"cut in the title", good.substr(0, 20), "42", "AB12CD34EF", "Coins", "", false, "old"},
      {"last 8 bytes cut", good.substr(0, good.size() - 8), "42", "AB12CD34EF", "Coins", "Ann", true, "old"},
      {"negative count", negative, "v", "v", "v", "v", false, "old"},
      {"count beyond the file", huge, "v", "v", "v", "v", false, "old"},
      {"integer where a string belongs", std::string("\x02\x05", 2), "", newCode, "Coins", "", false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(dir / "bad.nex", c.Bytes);
    // Every case starts from a state of old values, so the checks show which fields the load
    // overwrote, cleared or kept.
    TDatabaseState s;
    s.Title = "Coins";
    s.Type = "Numismatics";
    s.FileCode = "OLDCODE000";
    s.Author = "old";
    s.BottomBanner = {"b"};
    s.DateUpdated = "old";
    std::string damage;
    EXPECT_FALSE(LoadStateFile(dir / "bad.nex", s, Counting(), &damage));
    // rfind at position 0 checks that the message starts with this text, which names the file.
    EXPECT_EQ(damage.rfind("The file \"" + (dir / "bad.nex").string() + "\" cannot be read: it is damaged", 0), 0u)
        << damage;
    EXPECT_EQ(s.Title, c.Title);
    // Type keeps its value unless the load reached it, as in the cases where every string read is
    // "v".
    EXPECT_EQ(s.Type, c.Title == "v" ? "v" : "Numismatics");
    EXPECT_EQ(s.LastRecordID, c.LastID);
    EXPECT_EQ(s.Author, c.Author);
    // Where the case gives no code, any ten-character code other than the old one passes.
    EXPECT_EQ(s.FileCode.size(), c.Code.empty() ? 10u : c.Code.size());
    if (c.Code.empty())
      EXPECT_NE(s.FileCode, "OLDCODE000");
    else
      EXPECT_EQ(s.FileCode, c.Code);
    EXPECT_EQ(!s.TopBanner.empty() && !s.ThirdList.empty() && s.Agree, c.ListsAndFlag);
    // The bottom banner is cleared in every damaged case, whether the load reached it or not.
    EXPECT_TRUE(s.BottomBanner.empty());
    EXPECT_EQ(s.DateUpdated, c.DateUpdated);
  }
  // No regular file: nothing read, and said so; a missing file says nothing.
  std::filesystem::remove(dir / "bad.nex");
  // A folder with the file's name is not a regular file. The load reports it as a folder and
  // clears the last ID.
  std::filesystem::create_directory(dir / "bad.nex");
  TDatabaseState s = Sample();
  std::string damage;
  EXPECT_FALSE(LoadStateFile(dir / "bad.nex", s, Counting(), &damage));
  EXPECT_NE(damage.find("it is a folder"), std::string::npos) << damage;
  EXPECT_EQ(s.LastRecordID, "");
  damage.clear();
  // A missing file is not damage, so the message stays empty.
  EXPECT_FALSE(LoadStateFile(dir / "none.nex", s, Counting(), &damage));
  EXPECT_EQ(damage, "");
}

}  // namespace
