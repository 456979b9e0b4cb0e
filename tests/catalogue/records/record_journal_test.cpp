// A saved record is on disk without a save of the whole database: the change
// log beside "data.dat", its replay when the database opens, a torn tail, a
// replay over a "data.dat" that already holds the log, pictures of records
// that never reached the table, and one program per database.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <csignal>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "catalogue/records/DatabaseLock.h"
#include "catalogue/records/RecordJournal.h"
#include "catalogue/records/RecordModel.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/JournalFiles.h"
#include "tests/catalogue/support/RecordDatabase.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using cataloguetest::FakeRandom;
using cataloguetest::FakePrompter;
using cataloguetest::FakeRecordView;

// One program's record model; dropping it without SaveFile is what a kill
// leaves on disk.
struct Program {
  Program() {
    TRecordModelPorts ports;
    ports.Prompter = &Prompter;
    ports.Random = &Random;
    ports.View = &View;
    Model = std::make_unique<TRecordModel>(ports);
  }
  // Saves the shown record as a move does, after setting its name and field 1.
  void Edit(const std::string& name, const std::string& field1) {
    View.Values.RecordName = name;
    View.Values.Fields[0] = field1;
    Model->SaveRecordData();
  }
  // Record ID -> "name|field 1", read without moving the record model.
  std::map<std::string, std::string> Records() {
    std::map<std::string, std::string> out;
    auto reader = std::make_unique<TQuandraTable>();
    reader->SetDatabaseName("MEMORY");
    reader->SetTableName(TRecordTable::kTableName);
    reader->Open();
    for (reader->First(); !reader->Eof(); reader->Next()) {
      const TRecordValues v = ReadBoundValues(*reader);
      out[v.RecordID] = v.RecordName + "|" + v.Fields[0];
    }
    reader->Close();
    return out;
  }

  FakePrompter Prompter;
  FakeRandom Random;
  FakeRecordView View;
  std::unique_ptr<TRecordModel> Model;
};

class RecordJournalTest : public ::testing::Test {
 protected:
  RecordJournalTest() {
    Program maker;
    maker.Model->CreateDatabase(Folder());
    maker.Edit("First", "a");
    maker.Model->SaveFile();
  }
  fs::path Folder() const { return dir / "db"; }
  fs::path Log() const { return Folder() / TRecordJournal::kFileName; }
  std::string DataFile() const { return testsupport::ReadFileBytes(Folder() / "data.dat"); }

  testsupport::TempDir dir;
};

TEST_F(RecordJournalTest, EverySavedRecordSurvivesAnEndWithoutSave) {
  std::map<std::string, std::string> saved;
  const std::string dataBefore = DataFile();
  {
    Program p;
    p.Model->OpenDatabase(Folder());
    p.Edit("First", "changed");  // what a move does first
    ASSERT_TRUE(p.Model->AddNewRecord());
    p.Edit("Second", "b");
    ASSERT_TRUE(p.Model->AddNewRecord());
    p.Edit("Third", "c");
    p.Model->FirstRecord();
    p.Prompter.Answers.push_back(TPromptAnswer::Yes);
    ASSERT_TRUE(p.Model->CutRecord());  // record 1 goes
    // Typed but never saved: not expected back.
    p.View.Values.RecordName = "unsaved";
    saved = p.Records();
    EXPECT_EQ(DataFile(), dataBefore) << "a saved record rewrote data.dat";
    EXPECT_GT(fs::file_size(Log()), TRecordJournal::EmptySize(p.Model->Database().FileCode));
  }
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_FALSE(saved.count("1"));
  Program again;
  again.Model->OpenDatabase(Folder());
  EXPECT_EQ(again.Records(), saved);
  // The replayed log went into data.dat, for the picture server, and is empty.
  EXPECT_NE(DataFile(), dataBefore);
  EXPECT_EQ(fs::file_size(Log()), TRecordJournal::EmptySize(again.Model->Database().FileCode));
  // The next ID follows the highest handed out, the cut record's included.
  ASSERT_TRUE(again.Model->AddNewRecord());
  EXPECT_EQ(again.View.Values.RecordID, "4");
}

// Only a last entry shorter than its length says is what a kill leaves: it
// is cut off quietly, and later saves follow the whole entries.
TEST_F(RecordJournalTest, ATornLastEntryIsCutOffQuietlyAndLaterSavesFollowTheWholeEntries) {
  uintmax_t wholeSize = 0;
  {
    Program p;
    p.Model->OpenDatabase(Folder());
    p.Edit("First", "one");
    wholeSize = fs::file_size(Log());
    p.Edit("First", "two");
  }
  const std::string log = testsupport::ReadFileBytes(Log());
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  const Case cases[] = {
      {"cut in the payload", log.substr(0, log.size() - 5)},
      {"cut in the length", log.substr(0, wholeSize + 3)},
      {"length beyond the end",
       log.substr(0, wholeSize) + cataloguetest::JournalEntry("\x01partial", 4096).substr(0, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::WriteFileBytes(Log(), c.Bytes);
    {
      Program p;
      p.Model->OpenDatabase(Folder());
      EXPECT_EQ(p.Records().at("1"), "First|one");
      EXPECT_EQ(fs::file_size(Log()), TRecordJournal::EmptySize(p.Model->Database().FileCode));
      EXPECT_TRUE(p.Prompter.Shown.empty()) << p.Prompter.Shown.front();
      p.Edit("First", "three");
    }
    Program q;
    q.Model->OpenDatabase(Folder());
    EXPECT_EQ(q.Records().at("1"), "First|three");
    q.Edit("First", "one");
    q.Model->SaveFile();
  }
  EXPECT_FALSE(fs::exists(Folder() / TRecordJournal::kKeptFileName));
}

// Every other log the program cannot apply whole: what was read whole before
// the damage is applied, the rest is kept in a file of its own (never over
// one kept before), and the user is told both names.
TEST_F(RecordJournalTest, ALogThatCannotBeAppliedWholeIsKeptAsideAndTheUserTold) {
  using namespace cataloguetest;
  std::string code;
  std::vector<std::string> entries;  // each sets record 1's field 1 to "v<n>"
  {
    Program p;
    p.Model->OpenDatabase(Folder());
    code = p.Model->Database().FileCode;
    uintmax_t at = fs::file_size(Log());
    for (int n = 1; n <= 20; ++n) {
      p.Edit("First", "v" + std::to_string(n));
      const std::string log = testsupport::ReadFileBytes(Log());
      entries.push_back(log.substr(at));
      at = log.size();
    }
  }
  const std::string header = JournalHeader(code);
  auto join = [](const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += part;
    return out;
  };
  auto first = [&](size_t n) { return join({entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n)}); };
  auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    return bytes;
  };
  const std::string all = header + first(20);
  std::string oldLog = "VLTRLOG1";
  for (int n = 1; n <= 3; ++n) oldLog += OldJournalEntry(entries[static_cast<size_t>(n - 1)].substr(12));

  struct Case {
    const char* Name;
    std::string Bytes;
    // Entries applied (field 1 then "v<applied>", or "a" for none), and the
    // offset from which the file is kept; npos when it is read whole.
    int Applied;
    size_t KeptFrom;
  };
  const size_t npos = std::string::npos;
  const Case cases[] = {
      {"whole", all, 20, npos},
      {"first format", oldLog, 3, npos},
      {"damaged first byte", flipped(all, 0), 0, 0},
      {"later version", "VLTRLOG3" + all.substr(8), 0, 0},
      {"damaged header", flipped(all, 10), 0, 0},
      {"another database", JournalHeader("ZZZZZZZZZZ") + first(20), 0, 0},
      {"flipped bit in entry 1 of 20", flipped(all, header.size() + 30), 0, header.size()},
      {"flipped bit in entry 8's length", flipped(all, header.size() + first(7).size() + 1), 7,
       header.size() + first(7).size()},
      {"zero length", header + first(2) + JournalEntry(entries[2].substr(12), 0) + first(20).substr(first(3).size()), 2,
       header.size() + first(2).size()},
      {"4 GB length", header + first(2) + JournalEntry("", 0xFFFFFFFF) + first(5).substr(first(2).size()), 2,
       header.size() + first(2).size()},
      {"first format, zero length", oldLog + OldJournalEntry("", 0) + oldLog.substr(8), 3, oldLog.size()},
      {"first format, 4 GB length", oldLog + OldJournalEntry("", 0xFFFFFFFF) + oldLog.substr(8), 3, oldLog.size()},
      {"unknown entry kind", header + first(1) + JournalEntry("\x09whatever") + entries[1], 1,
       header.size() + first(1).size()},
      {"group in a group", header + first(1) + JournalEntry(NestedGroups(2)) + entries[1], 1,
       header.size() + first(1).size()},
      {"40000 nested groups", header + first(1) + JournalEntry(NestedGroups(40000)) + entries[1], 1,
       header.size() + first(1).size()},
      {"record ID 0", header + first(1) + JournalEntry(RowPayload(0, "zero")) + entries[1], 1,
       header.size() + first(1).size()},
      {"record ID -1",
       header + first(1) + JournalEntry(GroupPayload({RowPayload(2, "two"), RowPayload(-1, "minus")})) + entries[1], 1,
       header.size() + first(1).size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::WriteFileBytes(Log(), c.Bytes);
    const std::string dataBefore = DataFile();
    Program p;
    p.Model->OpenDatabase(Folder());
    const std::map<std::string, std::string> records = p.Records();
    EXPECT_EQ(records.size(), 1u) << "a record was invented";
    EXPECT_EQ(records.at("1"), "First|" + (c.Applied ? "v" + std::to_string(c.Applied) : std::string("a")));
    const fs::path kept = Folder() / TRecordJournal::kKeptFileName;
    if (c.KeptFrom == npos) {
      EXPECT_TRUE(p.Prompter.Shown.empty()) << p.Prompter.Shown.front();
      EXPECT_FALSE(fs::exists(kept));
    } else {
      EXPECT_EQ(testsupport::ReadFileBytes(kept), c.Bytes.substr(c.KeptFrom));
      ASSERT_EQ(p.Prompter.Shown.size(), 1u);
      const std::string& said = p.Prompter.Shown.front();
      EXPECT_NE(said.find(Log().string()), std::string::npos) << said;
      EXPECT_NE(said.find(kept.string()), std::string::npos) << said;
      // Applied or not, nothing of the log is lost and data.dat holds what was.
      if (!c.Applied) {
        EXPECT_EQ(DataFile(), dataBefore);
      }
    }
    // The database goes on with a log of its own.
    EXPECT_EQ(fs::file_size(Log()), TRecordJournal::EmptySize(code));
    p.Edit("First", "a");
    p.Model->SaveFile();
    p.Model.reset();
    // A second damaged log is kept beside the first, never over it.
    if (c.KeptFrom != npos) {
      testsupport::WriteFileBytes(Log(), c.Bytes);
      Program q;
      q.Model->OpenDatabase(Folder());
      EXPECT_EQ(testsupport::ReadFileBytes(kept.string() + ".1"), c.Bytes.substr(c.KeptFrom));
      EXPECT_EQ(testsupport::ReadFileBytes(kept), c.Bytes.substr(c.KeptFrom));
      q.Edit("First", "a");
      q.Model->SaveFile();
    }
    fs::remove(kept);
    fs::remove(kept.string() + ".1");
  }
}

// Without a state file the database's file code is unknown: the log's is
// taken, so a saved record is not lost with the state file.
TEST_F(RecordJournalTest, WithoutAStateFileTheLogsFileCodeIsTheDatabases) {
  using namespace cataloguetest;
  fs::remove(Folder() / "data.dat.nex");
  testsupport::WriteFileBytes(Log(), JournalHeader("LOGGEDCODE") + JournalEntry(RowPayload(1, "Kept")));
  Program p;
  p.Model->OpenDatabase(Folder());
  EXPECT_EQ(p.Records().at("1"), "Kept|a");
  EXPECT_TRUE(p.Prompter.Shown.empty()) << p.Prompter.Shown.front();
  EXPECT_EQ(p.Model->Database().FileCode, "LOGGEDCODE");
  EXPECT_FALSE(fs::exists(Folder() / TRecordJournal::kKeptFileName));
}

// Entries that would take the table past its record limit are not applied.
TEST_F(RecordJournalTest, ALogNeverTakesTheTablePastTheRecordLimit) {
  using namespace cataloguetest;
  std::string code;
  {
    Program p;
    p.Model->OpenDatabase(Folder());
    code = p.Model->Database().FileCode;
  }
  std::vector<std::string> rows;
  for (int id = 2; id <= TRecordTable::kRecordLimit; ++id) rows.push_back(RowPayload(id, "Row"));
  const std::string full = JournalEntry(GroupPayload(rows));
  // Replacing a row and removing one then adding one stay within it.
  const std::string within =
      JournalEntry(RowPayload(5, "Again")) + JournalEntry(GroupPayload({RemovalPayload(6), RowPayload(20000, "New")}));
  const std::string past = JournalEntry(GroupPayload({RowPayload(30000, "One"), RowPayload(30001, "Two")}));
  testsupport::WriteFileBytes(Log(), JournalHeader(code) + full + within + past);
  Program p;
  p.Model->OpenDatabase(Folder());
  EXPECT_EQ(p.Model->RecordCount(), TRecordTable::kRecordLimit);
  const auto records = p.Records();
  EXPECT_EQ(records.at("5"), "Again|");
  EXPECT_TRUE(records.count("20000"));
  EXPECT_FALSE(records.count("30000"));
  EXPECT_EQ(testsupport::ReadFileBytes(Folder() / TRecordJournal::kKeptFileName), past);
  ASSERT_EQ(p.Prompter.Shown.size(), 1u);
  EXPECT_NE(p.Prompter.Shown.front().find(std::to_string(TRecordTable::kRecordLimit)), std::string::npos);
}

TEST_F(RecordJournalTest, ALogReplayedOverTheDataFileThatHoldsItChangesNothing) {
  std::string log;
  std::map<std::string, std::string> saved;
  {
    Program p;
    p.Model->OpenDatabase(Folder());
    p.Edit("First", "x");
    ASSERT_TRUE(p.Model->AddNewRecord());
    p.Edit("Second", "y");
    p.Model->FirstRecord();
    p.Prompter.Answers.push_back(TPromptAnswer::Yes);
    ASSERT_TRUE(p.Model->CutRecord());
    log = testsupport::ReadFileBytes(Log());
    saved = p.Records();
    // A kill between the fold's data.dat and the emptying of the log.
    p.Model->SaveFile();
  }
  testsupport::WriteFileBytes(Log(), log);
  Program p;
  p.Model->OpenDatabase(Folder());
  EXPECT_EQ(p.Records(), saved);
}

// The log is folded into data.dat once it outgrows it (16 MB at least), and
// saves go on into the emptied log.
TEST_F(RecordJournalTest, ALogThatOutgrowsTheDataFileIsFoldedIntoIt) {
  const std::string dataBefore = DataFile();
  std::string last;
  {
    Program p;
    p.Model->OpenDatabase(Folder());
    for (int i = 0; i < 20; ++i) {
      last = std::string(1 << 20, static_cast<char>('a' + i));
      p.View.Values.Notes = last;
      p.Model->SaveRecordData();
    }
    EXPECT_LT(fs::file_size(Log()), 8u << 20);
    EXPECT_NE(DataFile(), dataBefore);
  }
  Program again;
  again.Model->OpenDatabase(Folder());
  EXPECT_EQ(again.View.Values.Notes, last);
}

// A full disk, as the file size limit makes one: the save is refused naming
// the log, nothing torn is left, and the next save writes the change.
TEST_F(RecordJournalTest, AFailedLogWriteIsReportedAndWrittenByTheNextSave) {
  {
    Program p;
    p.Model->OpenDatabase(Folder());
    const uintmax_t before = fs::file_size(Log());
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit full = old;
    full.rlim_cur = before + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    std::string error;
    try {
      p.Edit("First", "kept");
    } catch (const std::exception& e) {
      error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error.find(Log().string()), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(Log()), before);
    // Nothing changed since, yet the save writes what could not be written.
    p.Model->SaveRecordData();
  }
  Program again;
  again.Model->OpenDatabase(Folder());
  EXPECT_EQ(again.Records().at("1"), "First|kept");
}

TEST_F(RecordJournalTest, PicturesOfRecordsNotInTheTableAreMovedAsideAndTheirIDsNotUsedAgain) {
  testsupport::WriteFileBytes(Folder() / "7.img", "pictures of a record never saved");
  testsupport::WriteFileBytes(Folder() / "1.img", "pictures of record 1");
  Program p;
  p.Model->OpenDatabase(Folder());
  EXPECT_FALSE(fs::exists(Folder() / "7.img"));
  EXPECT_EQ(testsupport::ReadFileBytes(Folder() / kPicturesWithoutRecord / "7.img"),
            "pictures of a record never saved");
  EXPECT_TRUE(fs::exists(Folder() / "1.img"));
  ASSERT_TRUE(p.Model->AddNewRecord());
  EXPECT_EQ(p.View.Values.RecordID, "8");
  // One put aside before keeps its file; the second gets a name of its own.
  p.Model->SaveFile();
  p.Model.reset();
  testsupport::WriteFileBytes(Folder() / "7.img", "again");
  Program q;
  q.Model->OpenDatabase(Folder());
  EXPECT_EQ(testsupport::ReadFileBytes(Folder() / kPicturesWithoutRecord / "7.img.1"), "again");
}

// The cut is on disk once it is in the log, so its pictures go then, not at
// the next save of data.dat; a kill right after leaves no picture behind.
TEST_F(RecordJournalTest, ACutRecordsPicturesGoOnceTheCutIsInTheLog) {
  {
    Program p;
    p.Model->OpenDatabase(Folder());
    ASSERT_TRUE(p.Model->AddNewRecord());
    p.Edit("Second", "b");
    testsupport::WriteFileBytes(Folder() / "2.img", "pictures of record 2");
    p.Prompter.Answers.push_back(TPromptAnswer::Yes);
    ASSERT_TRUE(p.Model->CutRecord());
    EXPECT_FALSE(fs::exists(Folder() / "2.img"));
  }
  Program again;
  again.Model->OpenDatabase(Folder());
  EXPECT_EQ(again.Records(), (std::map<std::string, std::string>{{"1", "First|a"}}));
  EXPECT_FALSE(fs::exists(Folder() / kPicturesWithoutRecord / "2.img"));
}

TEST_F(RecordJournalTest, ASecondProgramIsToldTheDatabaseIsOpenAndOpensNothing) {
  Program first;
  first.Model->OpenDatabase(Folder());
  Program second;
  try {
    second.Model->OpenDatabase(Folder());
    FAIL() << "the second program opened the database";
  } catch (const EDatabaseInUse& e) {
    EXPECT_EQ(e.Holder(), ::getpid());
    EXPECT_NE(std::string(e.what()).find("(process " + std::to_string(::getpid()) + ")"), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(second.Model->IsOpen());
  // The first keeps working; once it has let go, the second opens.
  first.Edit("First", "kept");
  first.Model->SaveFile();
  first.Model.reset();
  second.Model->OpenDatabase(Folder());
  EXPECT_EQ(second.Records().at("1"), "First|kept");
}

// Something other than a file in the lock's or the log's place (a pipe would
// hold an open forever, a folder cannot be locked) keeps the database closed
// with the file named, and the program waits for nothing.
TEST_F(RecordJournalTest, ALockOrLogThatIsNotAFileKeepsTheDatabaseClosed) {
  struct Case {
    const char* file;
    bool pipe;
  };
  for (const Case& c : {Case{TDatabaseLock::kFileName, true}, Case{TDatabaseLock::kFileName, false},
                        Case{TRecordJournal::kFileName, true}, Case{TRecordJournal::kFileName, false}}) {
    SCOPED_TRACE(std::string(c.file) + (c.pipe ? " as a pipe" : " as a folder"));
    const fs::path path = Folder() / c.file;
    fs::remove(path);
    if (c.pipe) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0444), 0);
    } else {
      fs::create_directory(path);
    }
    Program program;
    try {
      program.Model->OpenDatabase(Folder());
      ADD_FAILURE() << "opened";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
    }
    EXPECT_FALSE(program.Model->IsOpen());
    fs::remove(path);
  }
  Program program;
  program.Model->OpenDatabase(Folder());
  EXPECT_EQ(program.Records().at("1"), "First|a");
}

// A lock or log with another name elsewhere (a hard link) would have that
// file rewritten too: the database stays closed and the file is named.
TEST_F(RecordJournalTest, ALockOrLogWithAHardLinkKeepsTheDatabaseClosedAndTheOtherFileAsItWas) {
  {
    Program p;
    p.Model->OpenDatabase(Folder());
    p.Edit("First", "in the log");
  }
  for (const char* name : {TDatabaseLock::kFileName, TRecordJournal::kFileName}) {
    SCOPED_TRACE(name);
    const fs::path path = Folder() / name;
    const fs::path elsewhere = dir / (std::string("elsewhere-") + name);
    if (!fs::exists(path)) testsupport::WriteFileBytes(path, "");
    fs::create_hard_link(path, elsewhere);
    const std::string before = testsupport::ReadFileBytes(elsewhere);
    Program program;
    try {
      program.Model->OpenDatabase(Folder());
      ADD_FAILURE() << "opened";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(program.Model->IsOpen());
    EXPECT_EQ(testsupport::ReadFileBytes(elsewhere), before);
    fs::remove(elsewhere);
  }
  Program program;
  program.Model->OpenDatabase(Folder());
  EXPECT_EQ(program.Records().at("1"), "First|in the log");
}

// An import's IDs are used once even when the state file never got the new
// last ID: a kill between the import's log entry and the state file (what
// the program did before it wrote the state file first), or a log write that
// failed for lack of space and was written by a later save.
TEST_F(RecordJournalTest, AnImportsRecordIDsAreNeverHandedOutAgain) {
  const fs::path stateFile = Folder() / "data.dat.nex";
  auto import3 = [](Program& p) {
    return p.Model->AppendRecords(3, [](size_t i, TRecordValues& v) { v.RecordName = "Imported" + std::to_string(i); });
  };
  for (const bool fullDisk : {false, true}) {
    SCOPED_TRACE(fullDisk ? "log write failed first" : "killed after the log entry");
    const std::string stateBefore = testsupport::ReadFileBytes(stateFile);
    {
      Program p;
      p.Model->OpenDatabase(Folder());
      if (!fullDisk) {
        ASSERT_EQ(import3(p), 3);
        testsupport::WriteFileBytes(stateFile, stateBefore);
      } else {
        // Every write past what is on disk fails.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit full = old;
        full.rlim_cur = fs::file_size(Log()) + 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        EXPECT_THROW(import3(p), classlib::Exception);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        // Nothing changed since, yet the save writes the import.
        p.Model->SaveRecordData();
      }
      EXPECT_EQ(p.Records().size(), 4u);
    }
    Program again;
    again.Model->OpenDatabase(Folder());
    ASSERT_EQ(again.Records().size(), 4u);
    // Cut the highest, then add: its ID is not given again.
    again.Model->GoToRecord("4");
    again.Prompter.Answers.push_back(TPromptAnswer::Yes);
    ASSERT_TRUE(again.Model->CutRecord());
    ASSERT_TRUE(again.Model->AddNewRecord());
    EXPECT_EQ(again.View.Values.RecordID, "5");
    // Back to record 1 alone with last ID 1 for the next case.
    for (const char* id : {"2", "3", "5"}) {
      ASSERT_TRUE(again.Model->GoToRecord(id));
      again.Prompter.Answers.push_back(TPromptAnswer::Yes);
      ASSERT_TRUE(again.Model->CutRecord());
    }
    again.Model->Database().LastRecordID = "1";
    again.Model->SaveFile();
  }
}

}  // namespace
