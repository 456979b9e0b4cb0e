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
    EXPECT_GT(fs::file_size(Log()), 8u);
  }
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_FALSE(saved.count("1"));
  Program again;
  again.Model->OpenDatabase(Folder());
  EXPECT_EQ(again.Records(), saved);
  // The replayed log went into data.dat, for the picture server, and is empty.
  EXPECT_NE(DataFile(), dataBefore);
  EXPECT_EQ(fs::file_size(Log()), 8u);
  // The next ID follows the highest handed out, the cut record's included.
  ASSERT_TRUE(again.Model->AddNewRecord());
  EXPECT_EQ(again.View.Values.RecordID, "4");
}

TEST_F(RecordJournalTest, ATornOrDamagedTailIsCutOffAndLaterSavesFollowTheWholeEntries) {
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
      {"cut short", log.substr(0, log.size() - 5)},
      {"checksum broken", log.substr(0, log.size() - 1) + static_cast<char>(log.back() ^ 1)},
      {"length beyond the end", log.substr(0, wholeSize) + std::string("\xff\xff\xff\x0f\0\0\0\0", 8)},
      {"zero length", log.substr(0, wholeSize) + std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::WriteFileBytes(Log(), c.Bytes);
    {
      Program p;
      p.Model->OpenDatabase(Folder());
      EXPECT_EQ(p.Records().at("1"), "First|one");
      EXPECT_EQ(fs::file_size(Log()), 8u);
      p.Edit("First", "three");
    }
    Program q;
    q.Model->OpenDatabase(Folder());
    EXPECT_EQ(q.Records().at("1"), "First|three");
    q.Edit("First", "one");
    q.Model->SaveFile();
  }
  // Whole entries that are not ours: the database does not open, and the
  // message names the log.
  {
    std::string bad = log.substr(0, 8);
    const std::string payload = "\x01short";
    const uint32_t sum = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
    for (uint32_t v : {static_cast<uint32_t>(payload.size()), sum})
      for (int i = 0; i < 4; ++i) bad.push_back(static_cast<char>(v >> (8 * i)));
    testsupport::WriteFileBytes(Log(), bad + payload);
    Program p;
    try {
      p.Model->OpenDatabase(Folder());
      ADD_FAILURE() << "opened over a log that does not apply";
    } catch (const classlib::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(Log().string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(p.Model->IsOpen());
  }
  // Not a log at all: nothing is applied and the file starts afresh.
  testsupport::WriteFileBytes(Log(), "some other file");
  Program p;
  p.Model->OpenDatabase(Folder());
  EXPECT_EQ(p.Records().at("1"), "First|one");
  EXPECT_EQ(testsupport::ReadFileBytes(Log()).size(), 8u);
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

}  // namespace
