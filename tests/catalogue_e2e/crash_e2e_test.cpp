// The real program ended in every way but File > Close: killed (SIGKILL) at
// seeded random moments while a collector edits and moves, adds records with
// pictures and imports lists; ended by SIGTERM and SIGHUP; started twice on
// one database and once each on two; closed while its database folder cannot
// be written. Each program is this test binary started again as a child
// ("--crash-child"), its real windows on the same virtual X server, driven by
// the modal driver; it reports on standard output what it did, and the test
// reads the database back through the catalogue core.
//
// VAULTIA_CRASH_KILLS sets the number of kills (3 by default) and
// VAULTIA_CRASH_SEED the seed (printed, so a failure can be replayed).
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/login/ui/LoginWindow.h"
#include "catalogue/main/ProgramFolder.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/pictures/ui/ImagesPage.h"
#include "catalogue/program/ui/VaultiaProgram.h"
#include "catalogue/records/RecordJournal.h"
#include "catalogue/records/RecordModel.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/RecordDatabase.h"
#include "tests/catalogue_e2e/CrashChild.h"
#include "tests/catalogue_e2e/ProgramWindows.h"
#include "tests/catalogue/support/ui/ModalDriver.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using cataloguetest::TModalDriver;
using cataloguetest::WaitFor;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

QString Q(const std::string& s) { return QString::fromStdString(s); }

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 10);
}

// ---- the child

void Say(const std::string& line) {
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) std::_Exit(4);
    done += static_cast<size_t>(n);
  }
}

// Spaces would split the report's words.
std::string OneWord(std::string text) {
  for (char& c : text)
    if (c == ' ' || c == '\n') c = '_';
  return text;
}

class CrashChild {
 public:
  CrashChild(fs::path folder, std::string database) : folder_(std::move(folder)), database_(std::move(database)) {}

  // Starts the program; true once the database is open.
  bool Start(bool throughLoginWindow) {
    program_ = e2e::MakeCoinsProgram(folder_);
    if (throughLoginWindow) {
      // Login, and Exit once the login was refused.
      driver_.Expect("TLoginWindow", [this](QWidget* w) {
        QPointer<TLoginWindow> login(static_cast<TLoginWindow*>(w));
        TModalDriver::Post([this, login] {
          if (!login) return;
          login->DatabaseBox()->setText(Q(database_));
          login->LoginButton()->click();
          if (login && login->isVisible()) login->ExitButton()->click();
        });
      });
    } else {
      program_->SetAutoLogin(database_);
    }
    program_->ShowMainWindow();
    WaitFor([&] { return program_->Controller().DatabaseOpened() || program_->Controller().IsShutDown(); }, 60000);
    return program_->Controller().DatabaseOpened();
  }

  TMainWindow& Window() { return *program_->Window(); }
  bool Closed() { return program_->Controller().IsShutDown(); }

  // Runs the window loop for a while; reports message boxes shown meanwhile.
  void Idle(int milliseconds) {
    QTest::qWait(milliseconds);
    ReportMessages();
  }
  void ReportMessages() {
    for (; reported_ < driver_.Messages.size(); ++reported_) Say("message " + OneWord(driver_.Messages[reported_]));
  }

  std::string CurrentID() { return Window().recordIDEdit()->text().toStdString(); }

  void Type(QLineEdit* edit, const std::string& text) {
    edit->clear();
    QTest::keyClicks(edit, Q(text));
  }
  void TypeRecord(const std::string& name, const std::string& denomination) {
    Type(Window().recordNameEdit(), name);
    Window().recordBook()->setCurrentIndex(TMainWindow::FieldsPage);
    Type(Window().fieldEdit(2), denomination);
  }

  void Trigger(TMainCommand command) { Window().action(command)->trigger(); }

  void AddPicture(const fs::path& file) {
    Window().recordBook()->setCurrentIndex(TMainWindow::PicturesPage);
    auto* page = Window().recordBook()->currentWidget()->findChild<TImagesPage*>();
    if (!page) page = qobject_cast<TImagesPage*>(Window().recordBook()->currentWidget());
    if (!page) {
      Say("fail no pictures page");
      std::_Exit(3);
    }
    driver_.Expect("TAddImageDialog", [](QWidget* d) {
      QPointer<TAddImageDialog> add(static_cast<TAddImageDialog*>(d));
      TModalDriver::Post([add] {
        if (add) add->SelectButton()->click();
        if (add) add->OkButton()->click();
      });
    });
    e2e::ExpectFileChosen(driver_, file);
    page->AddButton()->click();
    driver_.Clear();
  }

  void Import(const fs::path& file) {
    e2e::ImportList(driver_, Window(), file);
    driver_.Clear();
  }

  TModalDriver& Driver() { return driver_; }
  int RecordCount() { return program_->Controller().Records().RecordCount(); }

 private:
  fs::path folder_;
  std::string database_;
  TModalDriver driver_;
  std::unique_ptr<TVaultiaProgram> program_;
  size_t reported_ = 0;
};

constexpr int kMaxRecords = 12;

}  // namespace

namespace e2e {

// Usage: --crash-child <program folder> <database> <seed> <round> <mode> <steps>
// Modes: "work" makes steps until killed (after <steps> it idles); "end"
// makes <steps> steps, then types a record it does not save, reports it and
// idles until a signal closes it; "second" logs in through the login window
// and reports what it was told.
//
// Reports: "open"; "edit <id> <name> <denomination> <pictures or ->" before a
// move saves the record; "adding" before "Add Record" and "added <id>" after;
// "import <count> <name prefix>" before an import; "cut <id>" before "Cut
// Record" (answered Yes); "saved" once the move, add, cut
// or import has returned ("imported <last ID>" before it for an import);
// "typed <id> <name> <denomination>"; "message <text>"; "closed" once the
// window has closed; "refused" when the login failed. Two modes make one
// step and idle until a signal ends them: "import" imports a list of three
// and reports "imported <last ID>"; "cutadd" moves <steps> records on,
// reports "cut <id>", cuts that record, adds one and reports "added <id>".
int RunCrashChild(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 8) return 2;
  const fs::path folder = argv[2];
  const std::string database = argv[3];
  const uint64_t seed = std::strtoull(argv[4], nullptr, 10);
  const int round = std::atoi(argv[5]);
  const std::string mode = argv[6];
  const int steps = std::atoi(argv[7]);

  CrashChild child(folder, database);
  if (!child.Start(mode == "second")) {
    child.ReportMessages();
    Say("refused");
    return 0;
  }
  Say("open");
  std::mt19937_64 random(seed * 1000003 + static_cast<uint64_t>(round));
  const fs::path picture = fs::path(QUANDRA_SOURCE_DIR) / "tests/catalogue/pictures/fixtures/picture.gif";
  int imports = 0;
  child.Driver().AnswerMessage("Are you sure you want to delete the current record", "Yes");
  if (mode == "import" || mode == "cutadd") {
    if (mode == "import") {
      const fs::path file = folder / "list.csv";
      testsupport::WriteFileBytes(file, "Imported_0,Solidus\nImported_1,Solidus\nImported_2,Solidus\n");
      child.Import(file);
      Say("imported " + child.CurrentID());
    } else {
      for (int i = 0; i < steps; ++i) child.Trigger(TMainCommand::NextRecord);
      Say("cut " + child.CurrentID());
      child.Trigger(TMainCommand::CutRecord);
      child.Trigger(TMainCommand::AddRecord);
      Say("added " + child.CurrentID());
    }
    child.ReportMessages();
    while (!child.Closed()) child.Idle(50);
    Say("closed");
    return 0;
  }
  for (int step = 1; (mode == "work" || step <= steps) && !child.Closed(); ++step) {
    if (steps > 0 && step > steps) break;
    const std::string tag = std::to_string(round) + "-" + std::to_string(step);
    const int kind = static_cast<int>(random() % 10);
    if (kind < 2 && child.Window().action(TMainCommand::AddRecord)->isEnabled()) {
      Say("adding");
      child.Trigger(TMainCommand::AddRecord);
      const std::string id = child.CurrentID();
      Say("added " + id);
      child.TypeRecord("Added" + tag, "Aureus");
      child.AddPicture(picture);
      Say("edit " + id + " Added" + tag + " Aureus 1");
      child.Trigger(TMainCommand::PriorRecord);
    } else if (kind == 2 && imports < 2) {
      ++imports;
      const int count = 3 + static_cast<int>(random() % 4);
      const std::string prefix = "Imported" + tag + "_";
      std::string csv;
      for (int i = 0; i < count; ++i) csv += prefix + std::to_string(i) + ",Solidus\n";
      const fs::path file = folder / ("list" + tag + ".csv");
      testsupport::WriteFileBytes(file, csv);
      Say("import " + std::to_string(count) + " " + prefix);
      child.Import(file);
      // The window shows the last record made.
      Say("imported " + child.CurrentID());
    } else if (kind == 3 && child.RecordCount() > 3) {
      Say("cut " + child.CurrentID());
      child.Trigger(TMainCommand::CutRecord);
    } else {
      const std::string id = child.CurrentID();
      const std::string name = "Edited" + tag;
      const std::string denomination = "D" + tag;
      child.TypeRecord(name, denomination);
      Say("edit " + id + " " + name + " " + denomination + " -");
      child.Trigger(random() % 2 ? TMainCommand::NextRecord : TMainCommand::PriorRecord);
    }
    Say("saved");
    child.ReportMessages();
  }
  if (mode == "end") {
    const std::string name = "Typed" + std::to_string(round);
    child.TypeRecord(name, "Unsaved");
    Say("typed " + child.CurrentID() + " " + name + " Unsaved");
  }
  // Answered so that the program stays open after a failed save.
  child.Driver().AnswerMessage("could not save", "Cancel");
  while (!child.Closed()) child.Idle(50);
  child.ReportMessages();
  Say("closed");
  return 0;
}

}  // namespace e2e

namespace {

// ---- the test's side

// This test program started again as a crash child (see RunCrashChild).
class ChildRun : public testsupport::ChildProcess {
 public:
  ChildRun(const fs::path& folder, const std::string& database, uint64_t seed, int round, const std::string& mode,
           int steps, const fs::path& errors)
      : ChildProcess(fs::read_symlink("/proc/self/exe"),
                     {"--crash-child", folder.string(), database, std::to_string(seed), std::to_string(round), mode,
                      std::to_string(steps)},
                     errors, ErrorFile::Append) {}

  // Lines until one starts with word; that line, or nothing.
  std::optional<std::string> Until(const std::string& word, Seconds timeout, std::vector<std::string>* seen = nullptr) {
    const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    while (Clock::now() < until) {
      std::optional<std::string> line = Line(Seconds(until - Clock::now()));
      if (!line) {
        if (Ended()) return std::nullopt;
        continue;
      }
      if (seen) seen->push_back(*line);
      if (line->rfind(word, 0) == 0) return line;
    }
    return std::nullopt;
  }
};

struct TRecordState {
  std::string Name;
  std::string Denomination;
  int Pictures = 0;
  bool operator==(const TRecordState&) const = default;
};

std::string Show(const TRecordState& r) { return r.Name + "/" + r.Denomination + "/" + std::to_string(r.Pictures); }

struct TReadBack {
  bool Opened = false;
  std::string Problem;
  std::map<std::string, TRecordState> Records;
  size_t Rows = 0;
  std::vector<std::string> Stray;  // files that must not be in the folder after a restart
  uintmax_t LogSize = 0;
  uintmax_t EmptyLogSize = 0;  // of a log of this database that holds no entry
};

// The database as the next start finds it (opening replays the log and puts
// pictures of unsaved records aside).
TReadBack ReadBack(const fs::path& folder, const std::string& database) {
  TReadBack back;
  const fs::path db = folder / database;
  std::error_code ec;
  back.LogSize = fs::file_size(db / TRecordJournal::kFileName, ec);
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakeRandom random;
  cataloguetest::FakeRecordView view;
  TRecordModelPorts ports;
  ports.Prompter = &prompter;
  ports.Random = &random;
  ports.View = &view;
  TRecordModel model(ports);
  try {
    model.OpenDatabase(db);
  } catch (const std::exception& e) {
    back.Problem = e.what();
    return back;
  }
  back.Opened = true;
  back.EmptyLogSize = TRecordJournal::EmptySize(model.Database().FileCode);
  auto& data = model.Table().Data();
  TPictureTable pictures(UniquePictureTableName());
  for (data.First(); !data.Eof(); data.Next()) {
    const TRecordValues v = ReadBoundValues(data);
    ++back.Rows;
    TRecordState state{v.RecordName, v.Fields[1], 0};
    pictures.LoadFromFile(ImageFilePath(db, v.RecordID));
    state.Pictures = pictures.Count();
    back.Records[v.RecordID] = state;
  }
  for (const auto& entry : fs::directory_iterator(db)) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.') back.Stray.push_back(name);
    if (entry.path().extension() == ".img" && !back.Records.count(entry.path().stem().string()))
      back.Stray.push_back(name);
  }
  return back;
}

// A new database made the way "Create Database" makes one.
void MakeDatabase(const fs::path& folder, const std::string& database) {
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakeRandom random;
  cataloguetest::FakeRecordView view;
  TRecordModelPorts ports;
  ports.Prompter = &prompter;
  ports.Random = &random;
  ports.View = &view;
  TRecordModel model(ports);
  model.Database().Title = database;
  model.CreateDatabase(folder / database);
}

// Makes a folder's files impossible to replace (as a full or read-only
// disk does) or possible again: write permission for a user, the immutable
// flag for root. False when neither works here.
bool WriteProtect(const fs::path& dir, bool on) {
  if (::geteuid() != 0) return ::chmod(dir.c_str(), on ? 0555 : 0755) == 0;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

class CatalogueCrash : public ::testing::Test {
 protected:
  CatalogueCrash() {
    folder = dir / "program";
    PrepareProgramFolder(folder, fs::path(QUANDRA_BINARY_DIR) / "catalogue" / "templates");
    MakeDatabase(folder, "Coins");
  }
  std::string Errors() { return testsupport::ReadFileBytes(errors); }

  // Once what failed the save is gone, a close ends the child cleanly and
  // the record it typed is in the database.
  void CloseAndFind(ChildRun& child, const std::string& id, const std::string& name, TReadBack& back) {
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Until("closed", Seconds(60))) << Errors();
    EXPECT_EQ(child.Wait(), 0);
    back = ReadBack(folder, "Coins");
    ASSERT_TRUE(back.Opened) << back.Problem;
    ASSERT_TRUE(back.Records.count(id));
    EXPECT_EQ(back.Records.at(id).Name, name);
  }

  testsupport::TempDir dir;
  fs::path folder;
  fs::path errors = dir / "child-errors.txt";
};

TEST_F(CatalogueCrash, EveryRecordSavedBeforeAKillIsThereWithItsPictures) {
  const uint64_t seed = EnvNumber("VAULTIA_CRASH_SEED", std::random_device{}());
  const int kills = static_cast<int>(EnvNumber("VAULTIA_CRASH_KILLS", 3));
  std::cout << "crash seed " << seed << " (VAULTIA_CRASH_SEED), " << kills << " kills" << std::endl;
  SCOPED_TRACE("VAULTIA_CRASH_SEED=" + std::to_string(seed));
  std::mt19937_64 plan(seed);
  double step = 0.5;

  TReadBack start = ReadBack(folder, "Coins");
  ASSERT_TRUE(start.Opened) << start.Problem;
  std::map<std::string, TRecordState> saved = start.Records;
  int killsInFlight = 0, cuts = 0;

  for (int round = 1; round <= kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::map<std::string, TRecordState> known = saved;
    // What a step under way may leave: a record's new state, a new record,
    // an import's records (all or none).
    std::optional<std::pair<std::string, TRecordState>> editing;
    bool adding = false;
    std::optional<std::pair<int, std::string>> importing;
    std::optional<std::string> cutting;
    std::map<std::string, TRecordState> imports;
    const int waitFor = 1 + static_cast<int>(plan() % 4);
    int savedThisRound = 0;
    {
      ChildRun child(folder, "Coins", seed, round, "work", 0, errors);
      ASSERT_TRUE(child.Until("open", Seconds(90))) << Errors();
      Clock::time_point last = Clock::now();
      std::optional<Clock::time_point> killAt;
      while (!killAt || Clock::now() < *killAt) {
        const Seconds left = killAt ? Seconds(*killAt - Clock::now()) : Seconds(90);
        std::optional<std::string> line = child.Line(left);
        if (!line) {
          ASSERT_FALSE(child.Ended()) << "the child ended:\n" << Errors();
          ASSERT_TRUE(killAt) << "the child made no progress";
          continue;
        }
        std::istringstream in(*line);
        std::string word;
        in >> word;
        if (word == "adding") {
          adding = true;
        } else if (word == "added") {
          std::string id;
          in >> id;
          known[id] = {"Untitled " + id, "", 0};
          adding = false;
        } else if (word == "edit") {
          std::string id, name, denomination, pictures;
          in >> id >> name >> denomination >> pictures;
          TRecordState next{name, denomination, known[id].Pictures};
          if (pictures != "-") next.Pictures = std::stoi(pictures);
          editing = {id, next};
        } else if (word == "imported") {
          // IDs in the order of the list's lines, the last one shown.
          int64_t last;
          in >> last;
          for (int i = 0; i < importing->first; ++i)
            imports[std::to_string(last - importing->first + 1 + i)] = {importing->second + std::to_string(i),
                                                                        "Solidus", 0};
        } else if (word == "import") {
          int count;
          std::string prefix;
          in >> count >> prefix;
          importing = {count, prefix};
        } else if (word == "cut") {
          std::string id;
          in >> id;
          cutting = id;
          ++cuts;
        } else if (word == "saved") {
          if (cutting) known.erase(*cutting);
          cutting.reset();
          if (importing) known.insert(imports.begin(), imports.end());
          imports.clear();
          if (editing) known[editing->first] = editing->second;
          editing.reset();
          importing.reset();
          const double took = Seconds(Clock::now() - last).count();
          step = savedThisRound == 0 ? step : 0.7 * step + 0.3 * took;
          last = Clock::now();
          if (++savedThisRound == waitFor)
            killAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        Seconds(std::uniform_real_distribution<double>(0, step * 1.2)(plan)));
        } else if (word == "fail") {
          FAIL() << *line << "\n" << Errors();
        }
      }
      const int status = child.Kill();
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status << "\n" << Errors();
    }
    if (editing || adding || importing || cutting) ++killsInFlight;

    const TReadBack back = ReadBack(folder, "Coins");
    ASSERT_TRUE(back.Opened) << back.Problem;
    EXPECT_EQ(back.Rows, back.Records.size()) << "a record ID is used twice";
    EXPECT_TRUE(back.Stray.empty()) << ::testing::PrintToString(back.Stray);
    std::vector<std::string> imported;
    for (const auto& [id, found] : back.Records) {
      const auto before = known.find(id);
      if (editing && editing->first == id) {
        // The pictures are written before the row: each old or new.
        const TRecordState& next = editing->second;
        const TRecordState old = before != known.end() ? before->second : TRecordState{};
        const bool row = (found.Name == next.Name && found.Denomination == next.Denomination) ||
                         (found.Name == old.Name && found.Denomination == old.Denomination);
        EXPECT_TRUE(row && (found.Pictures == next.Pictures || found.Pictures == old.Pictures))
            << "record " << id << " is " << Show(found) << ", neither " << Show(old) << " nor " << Show(next);
        continue;
      }
      if (before != known.end()) {
        EXPECT_EQ(Show(found), Show(before->second)) << "record " << id;
        continue;
      }
      // Records nobody was told of: only what a step under way was making.
      const bool newRecord = adding && found == TRecordState{"Untitled " + id, "", 0};
      const bool fromImport =
          importing && found.Name.rfind(importing->second, 0) == 0 && found.Denomination == "Solidus";
      EXPECT_TRUE(newRecord || fromImport) << "record " << id << " " << Show(found) << " was never saved";
      if (fromImport) imported.push_back(id);
    }
    for (const auto& [id, state] : known)
      EXPECT_TRUE(back.Records.count(id) || (cutting && *cutting == id)) << "record " << id << " is lost";
    if (importing && !imported.empty()) {
      EXPECT_EQ(static_cast<int>(imported.size()), importing->first) << "an import is on disk in part";
    }

    if (HasFailure()) {
      std::cout << Errors();
      return;
    }
    saved = back.Records;
  }
  std::cout << "crash: " << kills << " kills, " << killsInFlight << " while a step was under way, " << cuts << " cuts, " << saved.size()
            << " records" << std::endl;
}

// A kill right after an import's log entry, before the state file took the
// new last ID (what the program left before it wrote the state file first):
// the next start counts the imported IDs as handed out, so cutting the
// highest and adding a record never gives its ID again.
TEST_F(CatalogueCrash, AnImportKilledAfterItsLogEntryNeverGivesItsIDsAgain) {
  const fs::path stateFile = folder / "Coins" / "data.dat.nex";
  const std::string stateBefore = testsupport::ReadFileBytes(stateFile);
  {
    ChildRun child(folder, "Coins", 1, 1, "import", 0, errors);
    std::optional<std::string> imported = child.Until("imported", Seconds(120));
    ASSERT_TRUE(imported) << Errors();
    EXPECT_EQ(*imported, "imported 4");
    const int status = child.Kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status << "\n" << Errors();
  }
  testsupport::WriteFileBytes(stateFile, stateBefore);
  ChildRun child(folder, "Coins", 1, 2, "cutadd", 3, errors);
  std::optional<std::string> cut = child.Until("cut", Seconds(120));
  ASSERT_TRUE(cut) << Errors();
  EXPECT_EQ(*cut, "cut 4");
  std::optional<std::string> added = child.Until("added", Seconds(60));
  ASSERT_TRUE(added) << Errors();
  EXPECT_EQ(*added, "added 5") << "a record ID was handed out twice";
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.Until("closed", Seconds(60))) << Errors();
  EXPECT_EQ(child.Wait(), 0);
  const TReadBack back = ReadBack(folder, "Coins");
  ASSERT_TRUE(back.Opened) << back.Problem;
  EXPECT_EQ(back.Rows, 4u);
  EXPECT_FALSE(back.Records.count("4"));
  EXPECT_TRUE(back.Records.count("5"));
}

// SIGTERM, SIGHUP and SIGINT run the save of File > Close: the record typed but not
// yet saved is in "data.dat" and the change log is empty.
TEST_F(CatalogueCrash, TermAndHangUpEndInACompleteSave) {
  int round = 0;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    ChildRun child(folder, "Coins", 7, ++round, "end", 2, errors);
    std::optional<std::string> typed = child.Until("typed", Seconds(120));
    ASSERT_TRUE(typed) << Errors();
    std::istringstream in(*typed);
    std::string word, id, name, denomination;
    in >> word >> id >> name >> denomination;
    child.Signal(signal);
    ASSERT_TRUE(child.Until("closed", Seconds(60))) << Errors();
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << Errors();
    const TReadBack back = ReadBack(folder, "Coins");
    ASSERT_TRUE(back.Opened) << back.Problem;
    EXPECT_EQ(back.LogSize, back.EmptyLogSize) << "the change log was not folded into data.dat";
    ASSERT_TRUE(back.Records.count(id));
    EXPECT_EQ(back.Records.at(id).Name, name);
    EXPECT_EQ(back.Records.at(id).Denomination, denomination);
  }
}

TEST_F(CatalogueCrash, ASecondProgramOnOneDatabaseIsRefusedAndTwoDatabasesBothKeepTheirData) {
  MakeDatabase(folder, "Stamps");
  {
    ChildRun first(folder, "Coins", 1, 1, "end", 0, errors);
    ASSERT_TRUE(first.Until("typed", Seconds(90))) << Errors();
    ChildRun second(folder, "Coins", 1, 2, "second", 0, errors);
    std::vector<std::string> seen;
    ASSERT_TRUE(second.Until("refused", Seconds(90), &seen)) << Errors();
    bool named = false;
    for (const std::string& line : seen)
      named |= line.find("open_in_another_program_(process_" + std::to_string(first.Pid()) + ")") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(seen);
    EXPECT_EQ(second.Wait(), 0);
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.Until("closed", Seconds(60))) << Errors();
    EXPECT_EQ(first.Wait(), 0);
  }
  // Side by side on two databases of one program folder.
  std::map<std::string, std::pair<std::string, std::string>> typed;
  {
    ChildRun coins(folder, "Coins", 3, 1, "end", 2, errors);
    ChildRun stamps(folder, "Stamps", 3, 2, "end", 2, errors);
    for (auto* run : {&coins, &stamps}) {
      std::optional<std::string> line = run->Until("typed", Seconds(120));
      ASSERT_TRUE(line) << Errors();
      std::istringstream in(*line);
      std::string word, id, name;
      in >> word >> id >> name;
      typed[run == &coins ? "Coins" : "Stamps"] = {id, name};
    }
    for (auto* run : {&coins, &stamps}) run->Signal(SIGTERM);
    for (auto* run : {&coins, &stamps}) {
      ASSERT_TRUE(run->Until("closed", Seconds(60))) << Errors();
      EXPECT_EQ(run->Wait(), 0);
    }
  }
  for (const auto& [database, record] : typed) {
    SCOPED_TRACE(database);
    const TReadBack back = ReadBack(folder, database);
    ASSERT_TRUE(back.Opened) << back.Problem;
    ASSERT_TRUE(back.Records.count(record.first));
    EXPECT_EQ(back.Records.at(record.first).Name, record.second);
    EXPECT_EQ(back.LogSize, back.EmptyLogSize);
  }
}

// A close whose saves fail keeps the program open and says which file; once
// the folder can be written again, the next close saves everything.
TEST_F(CatalogueCrash, AFailedSaveAtCloseKeepsTheProgramOpenUntilASaveSucceeds) {
  const fs::path db = folder / "Coins";
  ASSERT_TRUE(fs::exists(db));
  ChildRun child(folder, "Coins", 5, 1, "end", 1, errors);
  std::optional<std::string> typed = child.Until("typed", Seconds(120));
  ASSERT_TRUE(typed) << Errors();
  std::istringstream in(*typed);
  std::string word, id, name;
  in >> word >> id >> name;
  if (!WriteProtect(db, true)) GTEST_SKIP() << "the database folder cannot be write-protected here";
  struct Unprotect {
    fs::path Dir;
    ~Unprotect() { WriteProtect(Dir, false); }
  } unprotect{db};
  if (::close(::open((db / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) == 0) {
    fs::remove(db / "probe");
    GTEST_SKIP() << "a write-protected folder is still written here";
  }
  const std::string dataBefore = testsupport::ReadFileBytes(db / "data.dat");
  child.Signal(SIGTERM);
  std::vector<std::string> seen;
  std::optional<std::string> message = child.Until("message", Seconds(60), &seen);
  ASSERT_TRUE(message) << Errors();
  EXPECT_NE(message->find("could_not_save"), std::string::npos) << *message;
  EXPECT_NE(message->find((db / "data.dat").string()), std::string::npos) << "the file is not named: " << *message;
  // Still running, and the old files are as they were.
  QTest::qWait(300);
  EXPECT_FALSE(child.Ended());
  EXPECT_EQ(testsupport::ReadFileBytes(db / "data.dat"), dataBefore);

  ASSERT_TRUE(WriteProtect(db, false));
  TReadBack back;
  CloseAndFind(child, id, name, back);
  EXPECT_EQ(back.LogSize, back.EmptyLogSize);
}

// A file-size limit makes every write past it fail, as a full disk does: the
// close reports the failed save and the program stays open with the record,
// instead of being ended by the limit's signal.
TEST_F(CatalogueCrash, AFileSizeLimitFailsTheSaveAndTheProgramKeepsTheRecord) {
  const fs::path db = folder / "Coins";
  ChildRun child(folder, "Coins", 6, 1, "end", 1, errors);
  std::optional<std::string> typed = child.Until("typed", Seconds(120));
  ASSERT_TRUE(typed) << Errors();
  std::istringstream in(*typed);
  std::string word, id, name;
  in >> word >> id >> name;
  // No file may grow past the change log's header.
  const rlimit tight{8, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(child.Pid(), RLIMIT_FSIZE, &tight, nullptr), 0);
  child.Signal(SIGTERM);
  std::optional<std::string> message = child.Until("message", Seconds(60));
  ASSERT_TRUE(message) << "no failed save was reported; the child said: " << Errors();
  EXPECT_NE(message->find("could_not_save"), std::string::npos) << *message;
  QTest::qWait(300);
  EXPECT_FALSE(child.Ended());

  const rlimit open{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(child.Pid(), RLIMIT_FSIZE, &open, nullptr), 0);
  TReadBack back;
  CloseAndFind(child, id, name, back);
}

}  // namespace
