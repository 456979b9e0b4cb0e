/*
 * Tests database-name checking, salted password hashes and the saved user list, including lists
 * whose row count or bytes are damaged. The LoginTest fixture builds a record model and a TLogin
 * over a temporary folder, and Restart rebuilds both to act as a new program start. Each login
 * case checks both the result and the exact messages the fake prompter recorded. Other tests cover
 * file permissions, damaged state files and indexes, database creation, and the separate user-list
 * command-line tool.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/formats/TaggedStream.h"
#include "catalogue/login/Login.h"
#include "catalogue/login/UserList.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/records/RecordTable.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/catalogue/support/HostileFiles.h"
#include "tests/catalogue/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using cataloguetest::FakePrompter;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Surrounding spaces are trimmed ("  Coins " gives "Coins"). Separators, dot names, an embedded
// NUL (the six-byte string) and blank input all give nullopt.
TEST(DatabaseName, OnlyOneFolderNameIsAccepted) {
  struct Case {
    std::string Typed;
    std::optional<std::string> Expected;
  };
  const std::vector<Case> cases = {
      {"Coins", "Coins"},  {"  Coins ", "Coins"}, {"My Coins", "My Coins"}, {"Coins/", std::nullopt},
      {"./Coins", std::nullopt}, {"..", std::nullopt}, {" . ", std::nullopt}, {"a\\b", std::nullopt},
      {std::string("Co\0ins", 6), std::nullopt}, {"   ", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalDatabaseName(c.Typed), c.Expected) << c.Typed;
}

// Two hashes of the same password differ, and neither contains the password's text. The check that
// follows is case-sensitive in the password.
TEST(UserList, PasswordsAreHashedSaltedAndVerified) {
  std::string a = HashPassword("secret");
  std::string b = HashPassword("secret");
  EXPECT_TRUE(IsPasswordHash(a));
  EXPECT_NE(a, b);  // salted
  EXPECT_EQ(a.find("secret"), std::string::npos);
  std::vector<TUserRow> rows = {{"Ann", a, "Coins"}};
  EXPECT_EQ(CheckLogin(rows, "Coins", "Ann", "secret"), TLoginCheck::Granted);
  EXPECT_EQ(CheckLogin(rows, "Coins", "Ann", "SECRET"), TLoginCheck::Denied);
}

// The damaged list declares 2000000000 rows but holds only one row's strings. Loading must throw
// EProgramFileError with the path in its text.
TEST(UserList, SavedListReadsBackAndACountItsRowsDoNotMatchIsDamage) {
  TempDir dir;
  std::vector<TUserRow> rows = {{"Ann", HashPassword("x"), "Coins"}, {"Bob", HashPassword("y"), "Stamps"}};
  SaveUserList(dir.path() / "userlist.dat", rows);
  EXPECT_EQ(LoadUserList(dir.path() / "userlist.dat"), rows);
  EXPECT_TRUE(LoadUserList(dir.path() / "missing.dat").empty());

  // A count of two billion with one row behind it: refused, naming the file,
  // without a huge allocation.
  std::string bytes;
  TTaggedWriter w(bytes);
  w.WriteInteger(2000000000);
  for (const char* s : {"", "Ann", "h", "", "Coins"}) w.WriteString(s);
  WriteFileBytes(dir.path() / "big.dat", bytes);
  try {
    LoadUserList(dir.path() / "big.dat");
    ADD_FAILURE() << "a damaged list was read";
  } catch (const EProgramFileError& e) {
    EXPECT_NE(std::string(e.what()).find((dir.path() / "big.dat").string()), std::string::npos) << e.what();
  }
}

class LoginTest : public ::testing::Test {
 protected:
  LoginTest() {
    TRecordModelPorts ports;
    ports.Prompter = &prompter;
    ports.Random = &random;
    ports.View = &view;
    // The random bytes follow a fixed pattern, i*13+5, so they are the same on every run; the
    // model that Restart builds does not set this port.
    ports.RandomBytes = [](uint8_t* data, size_t size) {
      for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    };
    records = std::make_unique<TRecordModel>(ports);
    login = std::make_unique<TLogin>(dir.path(), prompter, *records);
  }

  // A new program over the same folder: a record model that has opened nothing yet.
  void Restart() {
    login = nullptr;
    records = nullptr;
    TRecordModelPorts ports;
    ports.Prompter = &prompter;
    ports.Random = &random;
    ports.View = &view;
    records = std::make_unique<TRecordModel>(ports);
    login = std::make_unique<TLogin>(dir.path(), prompter, *records);
  }

  // A database "Coins" on disk, protected for Ann, and an open one "Stamps".
  void MakeDatabases() {
    // Coins is created with dates and Stamps without. The user-list row names "coins" in lower
    // case, yet it protects Coins, and Stamps has no row at all. Clearing Shown keeps Create's
    // messages out of the tests.
    ASSERT_TRUE(login->Create(TDatabaseInfo{"Coins", "", "", "Coins", "01/02/2020", "03/04/2021"}));
    ASSERT_TRUE(login->Create(TDatabaseInfo{"Stamps", "", "", "Stamps", "", ""}));
    SaveUserList(dir.path() / kUserListFile, {{"Ann", HashPassword("pw"), "coins"}});
    prompter.Shown.clear();
  }

  TempDir dir;
  FakePrompter prompter;
  cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Stepping(0, 7);
  cataloguetest::FakeRecordView view;
  std::unique_ptr<TRecordModel> records;
  std::unique_ptr<TLogin> login;
};

TEST_F(LoginTest, LoginCases) {
  MakeDatabases();
  struct Case {
    std::string Database, User, Password;
    bool Opens;
    std::string Message;
  };
  // User names match in any case, but passwords must match exactly. "Coins " is trimmed to an
  // existing, protected database, so empty credentials are denied. Path-like names are invalid,
  // and Stamps opens for any user.
  const std::vector<Case> cases = {
      {"Coins", "Ann", "pw", true, "info: Database Opened !"},
      {"Coins", "ann", "pw", true, "info: Database Opened !"},
      {"Coins", "Ann", "PW", false, "error: The entered user name or password is incorrect."},
      {"Coins", "Bob", "pw", false, "error: The entered user name or password is incorrect."},
      {"Coins ", "", "", false, "error: The entered user name or password is incorrect."},
      {"Coins/", "", "", false, std::string("error: ") + LoginMsg::kDatabaseNameInvalid},
      {"./Coins", "", "", false, std::string("error: ") + LoginMsg::kDatabaseNameInvalid},
      {"../Coins", "", "", false, std::string("error: ") + LoginMsg::kDatabaseNameInvalid},
      {"Stamps", "", "", true, "info: Database Opened !"},
      {"Stamps", "anyone", "anything", true, "info: Database Opened !"},
      {"Nothing", "", "", false, "error: The selected database could not be found."},
      {"", "Ann", "pw", false, "error: Please enter database name."},
  };
  // Every case starts with an empty prompter and must leave exactly one message.
  for (const Case& c : cases) {
    prompter.Shown.clear();
    EXPECT_EQ(login->Login(c.Database, c.User, c.Password), c.Opens) << c.Database << "/" << c.User;
    EXPECT_EQ(prompter.Shown, std::vector<std::string>{c.Message}) << c.Database << "/" << c.User;
  }
}

// "data.dat" and its state file as the user protected them: one that cannot
// be read is named and the database not opened; a read-only one opens only
// when the user says so, and the save keeps it read-only. (The modes count,
// so this holds for root too.)
TEST_F(LoginTest, ProtectedDatabaseFilesAreNamedAndOpenedOnlyWhenTheUserSays) {
  MakeDatabases();
  const fs::path data = dir.path() / "Stamps" / "data.dat";
  // The expected message continues with ":\n\n", the path and "\n(". The checks below use rfind(x,
  // 0) == 0, which tests for that prefix.
  const std::string named = ":\n\n" + data.string() + "\n(";
  const fs::path state = dir.path() / "Stamps" / "data.dat.nex";
  ASSERT_EQ(::chmod(data.c_str(), 0), 0);
  EXPECT_FALSE(login->Login("Stamps", "", ""));
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_EQ(prompter.Shown[0].rfind(std::string("error: ") + LoginMsg::kDataUnreadable + named, 0), 0u)
      << prompter.Shown[0];

  ASSERT_EQ(::chmod(data.c_str(), 0444), 0);
  prompter.Shown.clear();
  // Answering No to the read-only question leaves the database closed.
  prompter.Answers = {TPromptAnswer::No};
  EXPECT_FALSE(login->Login("Stamps", "", ""));
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_EQ(prompter.Shown[0].rfind(std::string("confirm: ") + LoginMsg::kDataReadOnly + named, 0), 0u)
      << prompter.Shown[0];
  EXPECT_NE(prompter.Shown[0].find(LoginMsg::kDataReadOnlyAsk), std::string::npos);
  EXPECT_EQ(prompter.Shown[0].find(state.string()), std::string::npos) << "the state file is not protected";
  // With data.dat still read-only, an unreadable state file is reported as an error and is the
  // only message shown.
  ASSERT_EQ(::chmod(state.c_str(), 0), 0);
  prompter.Shown.clear();
  EXPECT_FALSE(login->Login("Stamps", "", ""));
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_EQ(prompter.Shown[0].rfind(std::string("error: ") + LoginMsg::kDataUnreadable + ":\n\n" + state.string() +
                                        "\n(",
                                    0),
            0u)
      << prompter.Shown[0];
  ASSERT_EQ(::chmod(state.c_str(), 0644), 0);

  prompter.Shown.clear();
  prompter.Answers = {TPromptAnswer::Yes};
  EXPECT_TRUE(login->Login("Stamps", "", ""));
  EXPECT_EQ(prompter.Shown.back(), "info: Database Opened !");
  records->SaveFile();
  struct stat st;
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  // Masking with 07777 keeps just the permission bits, so the file must still be 0444 after the
  // save.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// Only a missing list leaves every database open: any list that is there but
// cannot be read whole opens nothing, protected or not, and says which file.
TEST_F(LoginTest, DamagedUserListOpensNothing) {
  MakeDatabases();
  Restart();
  const fs::path list = dir.path() / kUserListFile;
  const std::string good = testsupport::ReadFileBytes(list);
  // Reads the original leading count to find where the rows start, then puts a new count in front
  // of those rows. Counts of 3 and 1 disagree with the two rows; 0 and -5 are damage too.
  auto withCount = [&](int64_t count) {
    std::string bytes;
    TTaggedWriter w(bytes);
    w.WriteInteger(count);
    TTaggedReader r(good);
    r.ReadInt64();
    return bytes + good.substr(r.Position());
  };
  std::vector<cataloguetest::THostileCase> cases = cataloguetest::CommonDamage(good);
  cases.push_back(cataloguetest::BytesCase("count_up", withCount(3)));
  cases.push_back(cataloguetest::BytesCase("count_down", withCount(1)));
  cases.push_back(cataloguetest::BytesCase("count_zero", withCount(0)));
  cases.push_back(cataloguetest::BytesCase("count_negative", withCount(-5)));
  // The first string's length made huge.
  std::string huge = withCount(2);
  huge.resize(2);
  huge += std::string("\x0c\xff\xff\xff\x7f", 5) + good.substr(4);
  cases.push_back(cataloguetest::BytesCase("huge_string", huge));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(list);
    // Each case writes its damaged list fresh in place of the list file.
    c.Make(list);
    // The unprotected Stamps is refused as well, and the record model must stay closed.
    for (const char* database : {"Coins", "Stamps"}) {
      prompter.Shown.clear();
      EXPECT_FALSE(login->Login(database, "Ann", "pw")) << database;
      EXPECT_FALSE(records->IsOpen());
      ASSERT_EQ(prompter.Shown.size(), 1u);
      EXPECT_EQ(prompter.Shown[0].rfind("error: The file \"" + list.string() + "\" cannot be read: ", 0), 0u)
          << prompter.Shown[0];
    }
  }
  fs::remove_all(list);
  // Once the list is gone, Coins opens without any credentials.
  EXPECT_TRUE(login->Login("Coins", "", ""));
}

TEST_F(LoginTest, ClearTextPasswordRowIsRefused) {
  MakeDatabases();
  // The stored password is not a hash, so even the matching typed password is refused, with its
  // own message.
  SaveUserList(dir.path() / kUserListFile, {{"Ann", "pw", "Coins"}});
  EXPECT_FALSE(login->Login("Coins", "Ann", "pw"));
  EXPECT_EQ(prompter.Shown, std::vector<std::string>{std::string("error: ") + LoginMsg::kPasswordNotHashed});
}

TEST_F(LoginTest, CreateCancelledOrExistingCreatesNothing) {
  // A cancelled creation (nullopt) and an empty info create no files and show no message.
  EXPECT_FALSE(login->Create(std::nullopt));
  EXPECT_FALSE(login->Create(TDatabaseInfo{}));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_TRUE(prompter.Shown.empty());

  ASSERT_TRUE(login->Create(TDatabaseInfo{"Coins", "Me", "", "Coins", "d1", "d2"}));
  EXPECT_EQ(prompter.Shown.back(), std::string("info: ") + LoginMsg::kDatabaseCreated);
  EXPECT_TRUE(fs::exists(dir.path() / "Coins" / "data.dat"));
  EXPECT_TRUE(fs::exists(dir.path() / "Coins" / "data.dat.nex"));
  // It was made under a name of its own and renamed: nothing stays beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Coins"});
  // The record model works in the folder's own name from here on.
  EXPECT_EQ(records->DatabaseFolder(), dir.path() / "Coins");
  // A leading space is trimmed, so " Coins" names the database that already exists. "a/b" is
  // refused without making any folder.
  EXPECT_FALSE(login->Create(TDatabaseInfo{" Coins", "", "", "Coins", "", ""}));
  EXPECT_EQ(prompter.Shown.back(), std::string("error: ") + LoginMsg::kDatabaseExists);
  EXPECT_FALSE(login->Create(TDatabaseInfo{"a/b", "", "", "x", "", ""}));
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
}

TEST_F(LoginTest, DatesAndAuthorSurviveAReopen) {
  MakeDatabases();
  Restart();
  // The name " Coins" and user "ANN" are accepted, and the folder name is reported without the
  // space.
  ASSERT_TRUE(login->Login(" Coins", "ANN", "pw"));
  EXPECT_EQ(login->Database(), "Coins");
  EXPECT_EQ(records->Database().DateCreated, "01/02/2020");
  EXPECT_EQ(records->Database().DateUpdated, "03/04/2021");
}

// A state file cut short is told at login, naming it; what it still held
// (the file code that names the published pages, the dates) is kept and
// written back.
TEST_F(LoginTest, DamagedStateFileIsToldAndWhatItHeldIsKept) {
  MakeDatabases();
  const fs::path state = dir.path() / "Coins" / "data.dat.nex";
  const std::string good = testsupport::ReadFileBytes(state);
  const std::string code = records->Database().FileCode;
  // Cuts 8 bytes off the end of the state file. After that, login gives two messages: the damage
  // naming the file, then the opening. The dates and file code still read are written back by
  // SaveFile.
  WriteFileBytes(state, good.substr(0, good.size() - 8));
  Restart();
  ASSERT_TRUE(login->Login("Coins", "Ann", "pw"));
  ASSERT_EQ(prompter.Shown.size(), 2u);
  EXPECT_EQ(prompter.Shown[0].rfind("error: The file \"" + state.string() + "\" cannot be read: it is damaged", 0), 0u)
      << prompter.Shown[0];
  EXPECT_EQ(prompter.Shown[1], "info: Database Opened !");
  EXPECT_EQ(records->Database().DateCreated, "01/02/2020");
  records->SaveFile();
  TDatabaseState back;
  ASSERT_TRUE(LoadStateFile(state, back, SystemRandomBytes()));
  EXPECT_EQ(back.FileCode, code);
  EXPECT_EQ(back.Title, "Coins");
  EXPECT_EQ(back.DateCreated, "01/02/2020");
}

// Indexes that are not the program's own, or that do not lead to every
// record in order, are rebuilt from the records at login and said so; an
// edit then reaches the file, and the next login finds nothing to rebuild.
TEST_F(LoginTest, DamagedIndexesAreRebuiltFromTheRecords) {
  MakeDatabases();
  ASSERT_TRUE(login->Login("Coins", "Ann", "pw"));
  view.Values.Fields[0] = "Europe";
  ASSERT_TRUE(records->AddNewRecord());
  view.Values.Fields[0] = "France";
  records->SaveFile();
  const fs::path data = dir.path() / "Coins" / "data.dat";
  const std::string good = testsupport::ReadFileBytes(data);
  // The index over field 18 made to name a column that does not exist.
  std::string definition = good;
  size_t at = std::string::npos;
  // Keeps the last "field_18" that is not followed by "_key" and changes one letter of it, so it
  // names a column that does not exist.
  for (size_t p = good.find("field_18"); p != std::string::npos; p = good.find("field_18", p + 1))
    if (good.compare(p + 8, 4, "_key") != 0) at = p;
  ASSERT_NE(at, std::string::npos);
  definition[at + 4] = 't';
  // A record's value changed behind its index: "zurope" after "France".
  std::string value = good;
  // The first letter of the last "Europe" becomes 'z', so that record now sorts after "France" and
  // no longer matches the order stored in its index.
  const size_t europe = value.rfind("Europe");
  ASSERT_NE(europe, std::string::npos);
  value[europe] = 'z';
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{{"definition", definition},
                                                                                     {"value", value}}) {
    SCOPED_TRACE(name);
    WriteFileBytes(data, bytes);
    Restart();
    prompter.Shown.clear();
    ASSERT_TRUE(login->Login("Coins", "Ann", "pw")) << (prompter.Shown.empty() ? "" : prompter.Shown.back());
    ASSERT_EQ(prompter.Shown.size(), 2u);
    EXPECT_EQ(prompter.Shown[0].rfind("error: The indexes of the file \"" + data.string() + "\" are damaged (", 0), 0u)
        << prompter.Shown[0];
    // Every sort order works, and an edit is kept.
    for (int entry = 0; entry < TRecordTable::kSortOrderCount; ++entry) records->SetSortOrder(entry);
    records->SetSortOrder(0);
    view.Values.RecordName = "Edited " + name;
    records->SaveFile();
    Restart();
    prompter.Shown.clear();
    ASSERT_TRUE(login->Login("Coins", "Ann", "pw"));
    EXPECT_EQ(prompter.Shown, std::vector<std::string>{"info: Database Opened !"});
    EXPECT_EQ(view.Values.RecordName, "Edited " + name);
  }
  // A column renamed is not rebuilt away with its values: the file is refused.
  std::string column = good;
  // Renaming the first "field_18" renames the column itself. Login must refuse the file and leave
  // its bytes unchanged, as the last check shows.
  column[good.find("field_18") + 4] = 't';
  WriteFileBytes(data, column);
  Restart();
  prompter.Shown.clear();
  EXPECT_FALSE(login->Login("Coins", "Ann", "pw"));
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_EQ(prompter.Shown[0], "error: The selected database could not be opened.\n\nThe file \"" + data.string() +
                                   "\" cannot be read: it has no column field_18.");
  EXPECT_EQ(testsupport::ReadFileBytes(data), column);
}

// The name is checked before the type, and an empty description takes the database name.
TEST(DatabaseInfo, OkChecks) {
  TDatabaseInfo info{"", "", "", "Coins", "", ""};
  EXPECT_EQ(CheckDatabaseInfo(info), std::string(LoginMsg::kEnterName));
  info = {"Coins", "", "", "", "", ""};
  EXPECT_EQ(CheckDatabaseInfo(info), std::string(LoginMsg::kEnterType));
  info = {"Coins", "", "", "Type", "", ""};
  EXPECT_EQ(CheckDatabaseInfo(info), std::nullopt);
  EXPECT_EQ(info.Description, "Coins");
}

}  // namespace

namespace {

// SetUser matches user and database in any case and replaces the password. RemoveUser returns true
// only when a row was removed.
TEST(PasswordManager, SetsChangesAndRemovesUsers) {
  std::vector<TUserRow> rows;
  SetUser(rows, "Ann", "Coins", "one");
  SetUser(rows, "Bob", "Coins", "two");
  SetUser(rows, "ann", "coins", "three");  // the same user: a new password
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(CheckLogin(rows, "Coins", "Ann", "three"), TLoginCheck::Granted);
  EXPECT_EQ(CheckLogin(rows, "Coins", "Ann", "one"), TLoginCheck::Denied);
  EXPECT_TRUE(RemoveUser(rows, "BOB", "Coins"));
  EXPECT_FALSE(RemoveUser(rows, "Bob", "Coins"));
  EXPECT_EQ(CheckLogin(rows, "Coins", "Bob", "two"), TLoginCheck::Denied);
}

TEST(PasswordManager, ToolTakesThePasswordFromStandardInput) {
  TempDir dir;
  const std::string tool = std::string(QUANDRA_BINARY_DIR) + "/catalogue/vaultia-users";
  const fs::path list = dir.path() / "userlist.dat";
  int status = 0;
  // The tool reads the password from standard input and trims the database name " Coins" to
  // "Coins".
  cataloguetest::RunCommand("printf 'pw\\n' | " + tool + " " + list.string() + " set Ann ' Coins'", &status);
  ASSERT_EQ(status, 0);
  std::vector<TUserRow> rows = LoadUserList(list);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Database, "Coins");
  EXPECT_EQ(CheckLogin(rows, "Coins", "Ann", "pw"), TLoginCheck::Granted);
  // "../x" is refused with a nonzero status even though standard input is empty.
  cataloguetest::RunCommand(tool + " " + list.string() + " set Ann ../x </dev/null 2>/dev/null", &status);
  EXPECT_NE(status, 0);
  cataloguetest::RunCommand(tool + " " + list.string() + " remove ann coins", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(LoadUserList(list).empty());
  // A damaged list is refused, never written over with what could be read.
  SaveUserList(list, {{"Ann", HashPassword("pw"), "Coins"}, {"Bob", HashPassword("pw"), "Stamps"}});
  // Cuts the list at 150 bytes. The tool must then fail, name the file, and leave the cut bytes as
  // they were.
  const std::string cut = testsupport::ReadFileBytes(list).substr(0, 150);
  WriteFileBytes(list, cut);
  const std::string out =
      cataloguetest::RunCommand("printf 'pw\\n' | " + tool + " " + list.string() + " set Cid Coins 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find(list.string()), std::string::npos) << out;
  EXPECT_EQ(testsupport::ReadFileBytes(list), cut);
}

}  // namespace
