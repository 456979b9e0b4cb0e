/*
 * Checks TSettingsRecord, which holds settings read from settings.set in a given folder: the last
 * database, 50 display columns, 500 strings and 500 integers. The constructor loads the file
 * without throwing, falling back to defaults and describing any problem in Damage. Save writes
 * every value, moving a damaged file aside first and leaving a file the user protected untouched.
 * Load can be called again later and keeps the held values when it fails. Expected files are built
 * byte by byte or with TTaggedWriter.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "catalogue/config/SettingsRecord.h"
#include "catalogue/formats/TaggedStream.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Columns 0 to 26 show in their own order, the rest are -1, and every string is empty and every
// integer -1.
void ExpectDefaults(const TSettingsRecord& s) {
  EXPECT_EQ(s.LastDatabase, "");
  for (int i = 0; i < 50; ++i) EXPECT_EQ(s.DisplayColumns[i], i <= 26 ? i : -1) << i;
  for (const auto& v : s.Strings) EXPECT_EQ(v, "");
  for (int32_t v : s.Integers) EXPECT_EQ(v, -1);
}

TEST(SettingsRecord, FreshStartSavesTheDefaults) {
  testsupport::TempDir dir;
  TSettingsRecord s(dir.path());
  ExpectDefaults(s);
  s.Save("");

  // The version string, then the last database name passed to Save (here empty), then the columns,
  // strings and integers in that order.
  std::string expected = std::string("\x06\x04" "1.57\x06\x00", 8);
  for (int i = 0; i <= 26; ++i) expected += std::string{'\x02', static_cast<char>(i)};
  for (int i = 27; i < 50; ++i) expected += "\x02\xFF";
  for (int i = 0; i < 500; ++i) expected += std::string("\x06\x00", 2);
  for (int i = 0; i < 500; ++i) expected += "\x02\xFF";
  EXPECT_EQ(ReadFileBytes(dir / "settings.set"), expected);
}

TEST(SettingsRecord, SavedValuesComeBack) {
  testsupport::TempDir dir;
  {
    TSettingsRecord s(dir.path());
    s.LastDatabase = "held value, not written";
    s.DisplayColumns[0] = 5;
    // 300, 70000 and INT32_MIN do not fit one byte, so wider integer forms are exercised.
    s.DisplayColumns[49] = 300;
    s.Strings[0] = "first";
    s.Strings[499] = std::string(256, 's');  // 4-byte length
    s.Integers[0] = 70000;
    s.Integers[499] = INT32_MIN;
    // Save writes its argument as the last database, not the LastDatabase field.
    s.Save("Co\xC3\xAFns");
  }
  TSettingsRecord back(dir.path());
  EXPECT_EQ(back.LastDatabase, "Co\xC3\xAFns");
  EXPECT_EQ(back.DisplayColumns[0], 5);
  // Values not set keep their defaults.
  EXPECT_EQ(back.DisplayColumns[1], 1);
  EXPECT_EQ(back.DisplayColumns[49], 300);
  EXPECT_EQ(back.Strings[0], "first");
  EXPECT_EQ(back.Strings[1], "");
  EXPECT_EQ(back.Strings[499], std::string(256, 's'));
  EXPECT_EQ(back.Integers[0], 70000);
  EXPECT_EQ(back.Integers[1], -1);
  EXPECT_EQ(back.Integers[499], INT32_MIN);
}

TEST(SettingsRecord, ForeignOrDamagedFilesGiveTheDefaults) {
  std::string good;
  {
    testsupport::TempDir dir;
    TSettingsRecord s(dir.path());
    s.Integers[499] = 7;
    s.Save("Stamps");
    good = ReadFileBytes(dir / "settings.set");
  }
  std::string otherVersion;
  {
    TTaggedWriter w(otherVersion);
    w.WriteString("1.56");
  }
  // The first 6 bytes hold the version string; swapping in another version keeps the rest valid.
  otherVersion += good.substr(6);
  // After the version comes a value whose length claims far more bytes than the file holds.
  std::string hugeLength = good.substr(0, 6) + std::string("\x0C\xFF\xFF\xFF\x7F", 5);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"other version", otherVersion},
      {"version only", good.substr(0, 6)},
      {"cut in the last integers", good.substr(0, good.size() - 1)},
      {"string length beyond the file", hugeLength},
      {"integer where a string belongs", std::string("\x02\x01", 2)},
      {"larger than any settings file", good + std::string(TSettingsRecord::kMaxFileBytes, 'x')},
  };
  // Each is named, and kept aside by the save instead of being written over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    WriteFileBytes(dir / "settings.set", c.bytes);
    TSettingsRecord s(dir.path());
    ExpectDefaults(s);
    EXPECT_EQ(s.Damage().rfind("The file \"" + (dir / "settings.set").string() + "\" cannot be read: ", 0), 0u)
        << s.Damage();
    EXPECT_NE(s.Damage().find("settings.set.damaged"), std::string::npos) << s.Damage();
    // Reading never changes the damaged file; only Save does.
    EXPECT_EQ(ReadFileBytes(dir / "settings.set"), c.bytes);
    s.Save("Coins");
    // Save moves the damaged bytes aside before writing, and the new file then reads cleanly.
    EXPECT_EQ(ReadFileBytes(dir / "settings.set.damaged"), c.bytes);
    TSettingsRecord saved(dir.path());
    EXPECT_TRUE(saved.Damage().empty()) << saved.Damage();
    EXPECT_EQ(saved.LastDatabase, "Coins");
  }
  // An earlier one kept aside is never written over.
  {
    testsupport::TempDir dir;
    WriteFileBytes(dir / "settings.set.damaged", "first");
    WriteFileBytes(dir / "settings.set", "second");
    TSettingsRecord(dir.path()).Save("Coins");
    EXPECT_EQ(ReadFileBytes(dir / "settings.set.damaged"), "first");
    // An existing .damaged file is kept, and the new one gets a numbered name.
    EXPECT_EQ(ReadFileBytes(dir / "settings.set.damaged.1"), "second");
  }
  // Trailing bytes after the last value do not matter.
  testsupport::TempDir dir;
  WriteFileBytes(dir / "settings.set", good + "junk");
  TSettingsRecord s(dir.path());
  EXPECT_EQ(s.LastDatabase, "Stamps");
  EXPECT_EQ(s.Integers[499], 7);
}

// The constructor never raises: a settings file that cannot be read at all
// gives the defaults like a damaged one.
TEST(SettingsRecord, UnreadableSettingsFileGivesTheDefaults) {
  testsupport::TempDir dir;
  // A folder where the file should be cannot be read as a file.
  std::filesystem::create_directory(dir / "settings.set");
  std::filesystem::path folder = dir.path();
  EXPECT_NO_THROW({
    TSettingsRecord s(folder);
    ExpectDefaults(s);
    EXPECT_NE(s.Damage().find("it is a folder"), std::string::npos) << s.Damage();
    EXPECT_FALSE(s.Load());
  });
  // Root ignores the mode bits, so the unreadable-file case runs only for other users.
  if (::geteuid() != 0) {
    testsupport::TempDir locked;
    {
      TSettingsRecord s(locked.path());
      s.Save("Coins");
    }
    ASSERT_EQ(::chmod((locked / "settings.set").c_str(), 0), 0);
    EXPECT_NO_THROW({
      TSettingsRecord s(locked.path());
      ExpectDefaults(s);
    });
  }
}

// A settings file the user protected is never replaced: one that cannot be
// read gives the defaults, a read-only one is read; saves leave either alone.
// (The modes count, so this holds when the tests run as root too.)
TEST(SettingsRecord, ProtectedFilesAreReadAsTheyAllowAndNeverReplaced) {
  struct Case {
    mode_t mode;
    TFileProtection protection;
    const char* lastDatabase;
  };
  const Case cases[] = {
      {0644, TFileProtection::None, "Coins"},
      {0000, TFileProtection::Unreadable, ""},
      {0200, TFileProtection::Unreadable, ""},
      {0444, TFileProtection::ReadOnly, "Coins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    testsupport::TempDir dir;
    {
      TSettingsRecord s(dir.path());
      EXPECT_EQ(s.FileAccess().Protection, TFileProtection::Missing);
      s.Save("Coins");
    }
    const std::string before = ReadFileBytes(dir / "settings.set");
    // The mode is set on the file the first record saved, then a new record reads it.
    ASSERT_EQ(::chmod((dir / "settings.set").c_str(), c.mode), 0);
    TSettingsRecord s(dir.path());
    EXPECT_EQ(s.FileAccess().Protection, c.protection);
    // Every mode except 0644 counts as protection, and each protected case gives a reason.
    EXPECT_EQ(s.Protected(), c.protection != TFileProtection::None);
    EXPECT_EQ(s.FileAccess().Reason.empty(), c.protection == TFileProtection::None);
    EXPECT_EQ(s.LastDatabase, c.lastDatabase);
    s.Save("Stamps");
    struct stat st;
    ASSERT_EQ(::stat((dir / "settings.set").c_str(), &st), 0);
    // Save leaves the mode unchanged in every case.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    ::chmod((dir / "settings.set").c_str(), 0644);
    // With the mode put back so the file can be read, only the unprotected file shows the new
    // save.
    EXPECT_EQ(ReadFileBytes(dir / "settings.set") == before, c.protection != TFileProtection::None);
  }
}

TEST(SettingsRecord, FailedLoadKeepsTheValuesHeld) {
  testsupport::TempDir dir;
  TSettingsRecord s(dir.path());
  s.Save("Coins");
  s.Strings[3] = "kept";
  std::string bytes = ReadFileBytes(dir / "settings.set");
  WriteFileBytes(dir / "settings.set", bytes.substr(0, bytes.size() / 2));
  // Half the file fails to load, and the value held in memory survives.
  EXPECT_FALSE(s.Load());
  EXPECT_EQ(s.Strings[3], "kept");
  WriteFileBytes(dir / "settings.set", bytes);
  EXPECT_TRUE(s.Load());
  EXPECT_EQ(s.LastDatabase, "Coins");
  // A successful load replaces every value, so the unsaved string goes back to the file's empty
  // one.
  EXPECT_EQ(s.Strings[3], "");
}

TEST(SettingsRecord, SaveFailureRaisesAndKeepsTheOldFile) {
  testsupport::TempDir dir;
  TSettingsRecord s(dir.path());
  s.Save("Old");
  std::string before = ReadFileBytes(dir / "settings.set");
  if (::geteuid() != 0) {
    // Without write permission on the folder, Save raises and the old file stays as it was; the
    // mode is restored so the folder can be cleaned up.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    EXPECT_THROW(s.Save("New"), classlib::Exception);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadFileBytes(dir / "settings.set"), before);
  }
  // A folder that does not exist also makes Save raise.
  TSettingsRecord elsewhere(dir / "missing");
  EXPECT_THROW(elsewhere.Save("x"), classlib::Exception);
  // A program folder whose path holds a file: nothing there is the user's
  // protection, so the save fails rather than passing without writing.
  WriteFileBytes(dir / "plain", "a file");
  TSettingsRecord blocked(dir / "plain");
  EXPECT_FALSE(blocked.Protected());
  // The damage message names the path that could not be read.
  EXPECT_NE(blocked.Damage().find((dir / "plain" / "settings.set").string()), std::string::npos) << blocked.Damage();
  EXPECT_THROW(blocked.Save("x"), classlib::Exception);
  EXPECT_EQ(ReadFileBytes(dir / "plain"), "a file");
}

}  // namespace
