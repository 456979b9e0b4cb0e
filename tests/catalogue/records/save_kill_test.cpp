// The catalogue killed (SIGKILL) at random moments while it saves: its
// database must open afterwards with every record as of its last completed
// save. The record whose save was under way may be old or new, file by file
// (its row in "data.dat", its pictures in "<record ID>.img"), never a torn
// file. The child program (tests/savekill) runs the catalogue's own save
// calls; each round starts it on the database the last one left, kills it
// after a seeded random delay and reads the database back through the
// catalogue core. QUANDRA_SAVE_KILLS sets the number of kills and
// QUANDRA_SAVE_KILL_SEED the seed (printed, so a failure can be replayed).
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/login/Login.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/ProgramFolder.h"
#include "catalogue/pictures/Pictures.h"
#include "catalogue/records/DatabaseState.h"
#include "catalogue/records/RecordModel.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/RecordDatabase.h"
#include "tests/catalogue/support/SaveKill.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using savekill::TRecordDigest;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 10);
}

std::string Hex(uint64_t v) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

std::string Show(const TRecordDigest& d) { return Hex(d.Row) + "/" + Hex(d.Pictures); }

// The record a step was saving: its ID and its new state.
struct TInFlight {
  std::string ID;
  TRecordDigest New;
};

// The child's command line after its name. steps: how many steps it makes
// before it ends (0: none once open); -1 for as many as it can until killed.
std::vector<std::string> ChildArguments(const fs::path& programFolder, uint64_t seed, int round, int steps = -1) {
  std::vector<std::string> args = {programFolder.string(), std::to_string(seed), std::to_string(round)};
  if (steps >= 0) args.push_back(std::to_string(steps));
  return args;
}

const fs::path kChildProgram = fs::path(QUANDRA_BINARY_DIR) / "tests" / "savekill_child";

// The database as the catalogue reads it back.
struct TReadBack {
  bool Exists = false;
  bool Opened = false;
  std::map<std::string, TRecordDigest> Records;
  // A new database's record 1, as the catalogue makes it.
  TRecordDigest Fresh;
  // The pictures of records that are in no saved row ("<ID>.img" written by a
  // save cut short before its "data.dat").
  std::map<std::string, TRecordDigest> Orphans;
  TDatabaseState State;
  bool StateRead = false;
  std::vector<std::string> Problems;
  std::vector<std::string> LeftOver;
};

TReadBack ReadCollection(const fs::path& programFolder) {
  TReadBack back;
  const fs::path folder = programFolder / savekill::kDatabase;
  std::error_code ec;
  back.Exists = fs::exists(folder, ec);
  if (!back.Exists) return back;

  cataloguetest::FakePrompter prompter;
  cataloguetest::FakePickList pickList;
  cataloguetest::FakeRandom random;
  TCataloguePorts ports;
  ports.Prompter = &prompter;
  ports.PickList = &pickList;
  ports.Random = &random;
  TCatalogue catalogue(programFolder, ports);
  catalogue.Create(std::string(savekill::kTemplate));
  catalogue.FirstActivation();

  cataloguetest::FakeRecordView view;
  TRecordModelPorts recordPorts;
  recordPorts.Prompter = &prompter;
  recordPorts.Random = &random;
  recordPorts.View = &view;
  TRecordModel model(recordPorts);
  TRecordGrids grids(catalogue.Template());
  TChecklistPart checklist(catalogue.Template(), &prompter);
  TPicturesPart pictures(programFolder, {&prompter});
  model.AddPart(&grids);
  model.AddPart(&checklist);
  model.AddPart(&pictures);

  // The way the program opens it.
  TLogin login(programFolder, prompter, model);
  back.Opened = login.Login(savekill::kDatabase, "", "");
  if (!back.Opened) {
    back.Problems = prompter.Shown;
    return back;
  }
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().front() == '.') back.LeftOver.push_back(entry.path().filename().string());
  // Nor a half-made database beside it.
  for (const auto& entry : fs::directory_iterator(programFolder))
    if (entry.path().filename().string().rfind("." + std::string(savekill::kDatabase) + ".", 0) == 0)
      back.LeftOver.push_back(entry.path().filename().string());

  // Row by row without the record model's moves, which would save.
  auto& data = model.Table().Data();
  for (data.First(); !data.Eof(); data.Next()) {
    const TRecordValues values = ReadBoundValues(data);
    TRecordRow row(data, folder);
    grids.LoadFromRow(row);
    checklist.LoadFromRow(row);
    pictures.LoadFromRow(row);
    back.Records[values.RecordID] = {savekill::RowDigest(values, grids, checklist),
                                     savekill::PicturesDigest(pictures.Table())};
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::path& p = entry.path();
    if (p.extension() != ".img" || back.Records.count(p.stem().string())) continue;
    pictures.Table().LoadFromFile(p);
    back.Orphans[p.stem().string()] = {0, savekill::PicturesDigest(pictures.Table())};
  }
  for (const std::string& shown : prompter.Shown)
    if (shown.rfind("error: ", 0) == 0 || shown.find("could not be read") != std::string::npos)
      back.Problems.push_back(shown);

  back.StateRead = LoadStateFile(StateFilePath(folder, TRecordTable::kTableName), back.State, SystemRandomBytes());

  grids.Reset();
  checklist.List().Fresh(catalogue.Template());
  pictures.Table().Clear();
  TRecordValues fresh;
  fresh.RecordName = "Untitled 1";
  fresh.RecordID = "1";
  back.Fresh = {savekill::RowDigest(fresh, grids, checklist), savekill::PicturesDigest(pictures.Table())};
  return back;
}

TEST(SaveKill, EveryKillLeavesTheLastCompletedSave) {
  const uint64_t seed = EnvNumber("QUANDRA_SAVE_KILL_SEED", std::random_device{}());
  const int kills = static_cast<int>(EnvNumber("QUANDRA_SAVE_KILLS", 10));
  std::cout << "save-kill seed " << seed << " (QUANDRA_SAVE_KILL_SEED), " << kills << " kills" << std::endl;
  SCOPED_TRACE("QUANDRA_SAVE_KILL_SEED=" + std::to_string(seed));

  testsupport::TempDir dir;
  const fs::path programFolder = dir / "program";
  PrepareProgramFolder(programFolder, fs::path(QUANDRA_BINARY_DIR) / "catalogue" / "templates");
  ASSERT_TRUE(fs::exists(programFolder / savekill::kTemplate));

  std::mt19937_64 plan(seed);
  auto uniform = [&](double high) { return std::uniform_real_distribution<double>(0, high)(plan); };
  // How long a child takes to its first completed save and from one to the
  // next; learnt as the rounds go.
  double startup = 1.0, step = 0.1;

  // Every record as of the last completed save; unknown until the database
  // first exists.
  std::optional<std::map<std::string, TRecordDigest>> saved;
  // Pictures of new records whose row never reached a save; their IDs are
  // never handed out again.
  std::map<std::string, TRecordDigest> orphans;
  std::string fileCode;
  int killsDuringSave = 0, savesSeen = 0;

  for (int round = 1; round <= kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Until the database is there, a round lets at least one save finish
    // (kills while it is made are the next test's).
    const int waitFor = static_cast<int>(plan() % 4) + (saved ? 0 : 1);
    std::optional<TInFlight> inFlight;
    // A record being added: it is on disk as soon as it is made, before its
    // "edit" line names it.
    bool adding = false;
    std::map<std::string, TRecordDigest> completed = saved.value_or(std::map<std::string, TRecordDigest>{});
    bool anySaved = false;
    int status = 0;
    {
      testsupport::ChildProcess child(kChildProgram, ChildArguments(programFolder, seed, round),
                                      dir / "child-errors.txt", testsupport::ChildProcess::ErrorFile::Truncate);
      const Clock::time_point started = Clock::now();
      Clock::time_point deadline =
          waitFor == 0 ? started + std::chrono::duration_cast<Clock::duration>(Seconds(uniform(startup + step)))
                       : Clock::time_point::max();
      Clock::time_point lastSaved = started;
      int savedThisRound = 0;
      auto take = [&](const std::string& line) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "adding") {
          adding = true;
        } else if (word == "made") {
          adding = false;
          std::string id, row, pics;
          in >> id >> row >> pics;
          completed[id] = {std::stoull(row, nullptr, 16), std::stoull(pics, nullptr, 16)};
        } else if (word == "edit") {
          adding = false;
          int stepNo;
          std::string id, row, pics;
          in >> stepNo >> id >> row >> pics;
          inFlight = TInFlight{id, {std::stoull(row, nullptr, 16), std::stoull(pics, nullptr, 16)}};
        } else if (word == "saved") {
          ASSERT_TRUE(inFlight) << "a save reported without its record";
          completed[inFlight->ID] = inFlight->New;
          inFlight.reset();
          anySaved = true;
          ++savesSeen;
          const Clock::time_point now = Clock::now();
          const double took = Seconds(now - lastSaved).count();
          if (savedThisRound++ == 0)
            startup = 0.5 * startup + 0.5 * took;
          else
            step = 0.7 * step + 0.3 * took;
          lastSaved = now;
          if (savedThisRound == waitFor)
            deadline = now + std::chrono::duration_cast<Clock::duration>(Seconds(uniform(step * 1.2)));
        }
      };
      const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
      while (!child.Ended()) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        ASSERT_LT(now, giveUp) << "the child made no progress";
        const Clock::time_point until = std::min(deadline, giveUp);
        if (const std::optional<std::string> line = child.Line(Seconds(until - now))) take(*line);
      }
      if (child.Ended()) {
        status = child.Kill();
        ADD_FAILURE() << "the child ended by itself (status " << status << "):\n"
                      << testsupport::ReadFileBytes(dir / "child-errors.txt");
        return;
      }
      status = child.Kill();
      // What it wrote before it died is still in the pipe.
      while (!child.Ended())
        if (const std::optional<std::string> line = child.Line(Seconds(5))) take(*line);
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "status " << status << "\n" << testsupport::ReadFileBytes(dir / "child-errors.txt");
    if (inFlight) ++killsDuringSave;

    const TReadBack back = ReadCollection(programFolder);
    if (!back.Exists) {
      // Killed before the database was made: nothing of it may be there.
      ASSERT_FALSE(saved) << "the database went missing";
      ASSERT_FALSE(anySaved) << "the database is missing after a completed save";
      continue;
    }
    ASSERT_TRUE(back.Opened) << "the database does not open:\n"
                             << ::testing::PrintToString(back.Problems);
    EXPECT_TRUE(back.Problems.empty()) << ::testing::PrintToString(back.Problems);
    EXPECT_TRUE(back.LeftOver.empty()) << "left after opening: " << ::testing::PrintToString(back.LeftOver);
    ASSERT_TRUE(back.StateRead) << "the state file is damaged";
    if (fileCode.empty()) fileCode = back.State.FileCode;
    EXPECT_EQ(back.State.FileCode, fileCode) << "the database lost its file code";

    // A database made this round holds record 1 as the catalogue makes it.
    if (!saved && !anySaved) completed = {{"1", back.Fresh}};
    if (!saved && anySaved && !completed.count("1")) completed["1"] = back.Fresh;

    for (const auto& [id, found] : back.Records) {
      const auto before = completed.find(id);
      if (inFlight && inFlight->ID == id) {
        const TRecordDigest old = before != completed.end() ? before->second : TRecordDigest{0, back.Fresh.Pictures};
        EXPECT_TRUE(found.Row == inFlight->New.Row || (before != completed.end() && found.Row == old.Row))
            << "record " << id << " row is neither its old nor its new state";
        EXPECT_TRUE(found.Pictures == inFlight->New.Pictures || found.Pictures == old.Pictures)
            << "record " << id << " pictures are neither the old nor the new ones";
        continue;
      }
      if (before == completed.end() && adding) {
        // The new record, killed before its edit: as the catalogue makes one.
        int64_t highest = 0;
        for (const auto& [known, digest] : completed) highest = std::max<int64_t>(highest, std::stoll(known));
        EXPECT_GT(std::stoll(id), highest) << "record " << id << " was never saved";
        EXPECT_EQ(found.Pictures, back.Fresh.Pictures) << "record " << id << " is not as made";
        adding = false;
        completed[id] = found;
        continue;
      }
      ASSERT_NE(before, completed.end()) << "record " << id << " was never saved";
      EXPECT_EQ(Show(found), Show(before->second)) << "record " << id << " is not as last saved";
    }
    for (const auto& [id, digest] : completed)
      EXPECT_TRUE(back.Records.count(id)) << "record " << id << " is lost";
    for (const auto& [id, orphan] : back.Orphans) {
      // Only the pictures of a new record whose row was not saved yet.
      if (const auto known = orphans.find(id); known != orphans.end()) {
        EXPECT_EQ(Show(orphan), Show(known->second)) << "pictures " << id << ".img changed";
        continue;
      }
      ASSERT_TRUE(inFlight && inFlight->ID == id) << "pictures " << id << ".img belong to no record";
      EXPECT_TRUE(orphan.Pictures == inFlight->New.Pictures || orphan.Pictures == back.Fresh.Pictures);
    }
    orphans = back.Orphans;
    int64_t highest = 0;
    for (const auto& [id, found] : back.Records) highest = std::max<int64_t>(highest, std::stoll(id));
    EXPECT_GE(std::stoll(back.State.LastRecordID.empty() ? "0" : back.State.LastRecordID), highest);
    if (HasFailure()) return;
    // The next round starts from what is there.
    saved = back.Records;
  }
  std::cout << "save-kill: " << kills << " kills, " << killsDuringSave << " of them inside a record's save, "
            << savesSeen << " saves completed, " << (saved ? saved->size() : 0) << " records" << std::endl;
}

// Killed while it makes the database: then there is no database, or one
// that opens with its first record, and the next start makes it and leaves
// nothing of the killed attempt beside it.
TEST(SaveKill, KilledWhileMakingTheDatabase) {
  const uint64_t seed = EnvNumber("QUANDRA_SAVE_KILL_SEED", std::random_device{}());
  const int kills = std::max<int>(1, static_cast<int>(EnvNumber("QUANDRA_SAVE_KILLS", 10)) / 3);
  std::cout << "save-kill seed " << seed << " (QUANDRA_SAVE_KILL_SEED), " << kills << " kills" << std::endl;
  SCOPED_TRACE("QUANDRA_SAVE_KILL_SEED=" + std::to_string(seed));
  testsupport::TempDir dir;
  std::mt19937_64 plan(seed);
  const fs::path errors = dir / "child-errors.txt";

  // Runs a child that ends once the database is open, killed at killAt
  // after its start unless it is done by then; returns the seconds it took
  // to open, or nothing when it was killed first.
  auto run = [&](const fs::path& programFolder, double killAt) -> std::optional<double> {
    testsupport::ChildProcess child(kChildProgram, ChildArguments(programFolder, seed, 0, 0), errors,
                                    testsupport::ChildProcess::ErrorFile::Truncate);
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + std::chrono::duration_cast<Clock::duration>(Seconds(killAt));
    std::optional<double> opened;
    while (!child.Ended() && Clock::now() < deadline)
      if (const std::optional<std::string> line = child.Line(Seconds(deadline - Clock::now())); line && *line == "open")
        opened = Seconds(Clock::now() - started).count();
    const int status = child.Kill();
    if (child.Ended()) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::ReadFileBytes(errors);
    }
    return opened;
  };
  auto opensFresh = [&](const fs::path& programFolder) {
    const TReadBack back = ReadCollection(programFolder);
    ASSERT_TRUE(back.Exists);
    ASSERT_TRUE(back.Opened) << ::testing::PrintToString(back.Problems);
    EXPECT_TRUE(back.Problems.empty()) << ::testing::PrintToString(back.Problems);
    EXPECT_TRUE(back.LeftOver.empty()) << ::testing::PrintToString(back.LeftOver);
    ASSERT_EQ(back.Records.size(), 1u);
    EXPECT_EQ(Show(back.Records.begin()->second), Show(back.Fresh));
  };

  // How long a start takes, measured on one that is let finish.
  const fs::path first = dir / "program0";
  PrepareProgramFolder(first, fs::path(QUANDRA_BINARY_DIR) / "catalogue" / "templates");
  const std::optional<double> open = run(first, 60);
  ASSERT_TRUE(open) << testsupport::ReadFileBytes(errors);
  opensFresh(first);

  int made = 0;
  for (int round = 1; round <= kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path programFolder = dir / ("program" + std::to_string(round));
    PrepareProgramFolder(programFolder, fs::path(QUANDRA_BINARY_DIR) / "catalogue" / "templates");
    // The database is made in the last fifth or so of the start.
    run(programFolder, *open * std::uniform_real_distribution<double>(0.75, 1.02)(plan));
    const bool exists = fs::exists(programFolder / savekill::kDatabase);
    if (exists) {
      ++made;
      opensFresh(programFolder);
    }
    // The next start opens it or makes it anew.
    ASSERT_TRUE(run(programFolder, 60)) << testsupport::ReadFileBytes(errors);
    opensFresh(programFolder);
    if (HasFailure()) return;
  }
  std::cout << "save-kill: " << kills << " kills while starting, " << made << " left a database" << std::endl;
}

}  // namespace
