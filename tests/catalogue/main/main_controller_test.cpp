// The main window's life cycle and commands with a fake window and fake ports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/config/SettingsRecord.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainController.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/records/RecordTable.h"
#include "classlib/DB.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using cataloguetest::FakePickList;
using cataloguetest::FakePrompter;

// Records each image handed to it and answers with Works, so a test can make printing fail.
class FakePrinter : public IPrinter {
 public:
  bool PrintImage(const TPrintImage& image) override {
    Printed.push_back(image);
    return Works;
  }
  bool Works = true;
  std::vector<TPrintImage> Printed;
};

class FakeFiles : public IFileChooser {
 public:
  // Records the filter of each open dialog and answers with Answer, which is empty unless a test
  // sets a path.
  std::optional<fs::path> OpenFile(const std::string&, const std::string& filter, const fs::path&) override {
    Filters.push_back(filter);
    return Answer;
  }
  // Every save dialog is cancelled.
  std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override {
    return std::nullopt;
  }
  std::optional<fs::path> Answer;
  std::vector<std::string> Filters;
};

class FakeShell : public IShell {
 public:
  // Records every path opened and reports success.
  bool Open(const std::string& what) override {
    Opened.push_back(what);
    return true;
  }
  std::vector<std::string> Opened;
};

// The window: its edits, and a log of what the logic asked of it.
class FakeMainView : public IMainView {
 public:
  TRecordValues ReadValues() override { return Values; }
  void ShowValues(const TRecordValues& values) override { Values = values; }
  bool SearchListTicked() override { return Ticked; }
  void SetSearchListTicked(bool ticked) override { Ticked = ticked; }
  // Field numbers start at 1: field n is Fields[n - 1].
  std::string FieldText(int n) override { return Values.Fields[n - 1]; }
  void SetFieldText(int n, const std::string& text) override { Values.Fields[n - 1] = text; }
  void SetExternalFile(const std::string& path) override { Values.ExternalFile = path; }
  void ShowTemplate() override { Log.push_back("template"); }
  void LabelsChanged() override { Log.push_back("labels"); }
  void ShowSortOrder(int entry) override { Log.push_back("sort " + std::to_string(entry)); }
  void PartsLoaded() override { ++PartLoads; }
  void CommandsChanged() override {}
  void ShowFirstPage() override { Log.push_back("first page"); }
  // Logs the database offered to the login window; with no Login function set the login returns
  // false, which the controller takes as leaving the login.
  bool RunLogin(TLogin& login, const std::string& lastDatabase) override {
    Log.push_back("login " + lastDatabase);
    return Login ? Login(login) : false;
  }
  // Logs the name, the type, the length of fileCode and the count, then answers with the info
  // changed to author Ann, as if the user had edited it.
  TDatabaseInfo EditDatabaseInfo(const TDatabaseInfo& info, const std::string& fileCode, int count) override {
    Log.push_back("info " + info.Name + " " + info.Type + " " + std::to_string(fileCode.size()) + " " +
                  std::to_string(count));
    TDatabaseInfo back = info;
    back.Author = "Ann";
    return back;
  }
  // A 2 by 1 image of two pixel values; the print test checks only the width.
  TPrintImage ScreenImage() override { return {2, 1, {0xFF000000u, 0xFFFFFFFFu}}; }
  void CloseWindow() override { Log.push_back("close"); }

  TRecordValues Values;
  bool Ticked = false;
  std::function<bool(TLogin&)> Login;
  std::vector<std::string> Log;
  int PartLoads = 0;
};

class FakeResults : public ISearchResults {
 public:
  int RowCount() override { return static_cast<int>(IDs.size()); }
  int CurrentRow() override { return Row; }
  void SetCurrentRow(int row) override { Row = row; }
  std::string RecordIDAt(int row) override { return IDs[row]; }
  // The first entry stands for the list's header row, so the record rows begin at 1, where Row
  // starts.
  std::vector<std::string> IDs{"Record ID"};
  int Row = 1;
};

// Runs OnSaveFailed when a failed save is asked about (the user fixes the
// cause while the box is up), then answers as the fake does.
class FixingPrompter : public FakePrompter {
 public:
  // Runs the hook before the base answer, so whatever it fixes is in place when the controller
  // acts on the answer.
  TSaveFailedAnswer SaveFailed(const std::string& text) override {
    if (OnSaveFailed) OnSaveFailed();
    return FakePrompter::SaveFailed(text);
  }
  std::function<void()> OnSaveFailed;
};

class MainControllerTest : public ::testing::Test {
 protected:
  // Writes Coins.tab with a text field Country, a barcode field Code and a one-column grid, wires
  // every fake into the ports, and replaces the controller's hooks with ones that log into steps,
  // so tests can compare the order of start-up and shut-down steps.
  MainControllerTest() {
    TTemplateState s;
    s.Attributes[0] = {"Coins", "Application Name"};
    s.FieldNames[0] = "Country";
    s.FieldTypes[0] = "text";
    s.FieldNames[1] = "Code";
    s.FieldTypes[1] = "barcode";
    s.Grids[0].ColCount = 1;
    s.Grids[0].Columns[0].Name = "Date";
    WriteTemplateFile(dir / "Coins.tab", s);
    ports.Prompter = &prompter;
    ports.PickList = &pickList;
    ports.Random = &random;
    ports.Printer = &printer;
    ports.Files = &files;
    ports.Shell = &shell;
    catalogue = std::make_unique<TCatalogue>(dir.path(), ports);
    controller = std::make_unique<TMainController>(*catalogue);
    controller->AttachView(&view);
    TMainHooks& h = controller->Hooks();
    h.StartLocalServer = [this] { steps.push_back("start server"); };
    h.StopLocalServer = [this] { steps.push_back("stop server"); };
    h.SendStatus = [this](const std::string& status) { steps.push_back("status " + status); };
    h.CloseSearchWindow = [this] { steps.push_back("close search"); };
    h.WebDataSync = [this] { steps.push_back("upload"); };
  }

  // Creates the database "Coins" in the login window.
  void CreateInLogin() {
    // The login creates a database named and typed Coins; the result of login.Create is what
    // RunLogin returns.
    view.Login = [](TLogin& login) {
      TDatabaseInfo info;
      info.Name = "Coins";
      info.Type = "Coins";
      return login.Create(info);
    };
  }

  // Runs Create and the first activation through a login that creates Coins, requires the database
  // to be open, and clears the prompts of start-up.
  void StartAndCreate() {
    CreateInLogin();
    controller->Create(std::string("Coins.tab"));
    ASSERT_TRUE(controller->FirstActivation());
    ASSERT_TRUE(controller->DatabaseOpened());
    prompter.Shown.clear();
  }

  // Field 1 of every record of a saved "data.dat", by record ID. The
  // controller goes first: one record table is open at a time.
  std::vector<std::string> SavedFieldOne(const fs::path& file) {
    controller.reset();
    TRecordTable saved;
    saved.Load(file);
    std::vector<std::string> out;
    TQuandraTable& data = saved.Data();
    // Walks every row from the first, writing each as "recordid=field_1".
    for (data.First(); !data.Eof(); data.Next())
      out.push_back(data.FieldByName("recordid").AsString() + "=" + data.FieldByName("field_1").AsString());
    return out;
  }

  testsupport::TempDir dir;
  FixingPrompter prompter;
  FakePickList pickList;
  // Seeded, so the generated values repeat from run to run.
  cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Seeded(11);
  FakePrinter printer;
  FakeFiles files;
  FakeShell shell;
  TCataloguePorts ports;
  FakeMainView view;
  std::vector<std::string> steps;
  std::unique_ptr<TCatalogue> catalogue;
  std::unique_ptr<TMainController> controller;
};

TEST_F(MainControllerTest, FirstActivationRunsOnceAndHandsOverToTheLogin) {
  // The login window is offered the database of the settings.
  TSettingsRecord(dir.path()).Save("Stamps");
  StartAndCreate();
  // The view is asked to show the template, go to the first page and then run the login offering
  // Stamps, in that order.
  EXPECT_EQ(view.Log, (std::vector<std::string>{"template", "first page", "login Stamps"}));
  EXPECT_EQ(catalogue->WindowCaption(), "Tessellar for Coins");
  EXPECT_EQ(controller->CurrentDatabase(), "Coins");
  // A new database starts with one record named Untitled 1.
  EXPECT_EQ(view.Values.RecordName, "Untitled 1");
  EXPECT_GT(view.PartLoads, 0);
  // Status "on" once the database is open, after the server started.
  EXPECT_EQ(steps, (std::vector<std::string>{"start server", "status on"}));
  // The settings remember the database.
  TSettingsRecord settings(dir.path());
  EXPECT_EQ(settings.LastDatabase, "Coins");

  // A later activation changes nothing.
  EXPECT_FALSE(controller->FirstActivation());
  // Counts unchanged from before show the second activation neither touched the view nor ran a
  // hook.
  EXPECT_EQ(view.Log.size(), 3u);
  EXPECT_EQ(steps.size(), 2u);
}

// No Login function is set, so the login is left: the controller shuts down and asks the window to
// close without ever sending status on.
TEST_F(MainControllerTest, ExitInTheLoginShutsDownOnceWithoutStatusOn) {
  TSettingsRecord(dir.path()).Save("Stamps");
  controller->Create(std::string("Coins.tab"));
  controller->FirstActivation();
  EXPECT_FALSE(controller->DatabaseOpened());
  EXPECT_TRUE(controller->IsShutDown());
  EXPECT_EQ(view.Log.back(), "close");
  // The close event runs the shut-down again: nothing more happens.
  controller->ShutDown();
  // The shut-down steps appear once: status off, closing the search window and stopping the
  // server.
  EXPECT_EQ(steps, (std::vector<std::string>{"start server", "status off", "close search", "stop server"}));
  EXPECT_TRUE(prompter.Shown.empty()) << prompter.Shown[0];
  // No database file was created.
  EXPECT_FALSE(fs::exists(dir / "Coins" / "data.dat"));
  // Nothing was opened: the settings still name the last database.
  EXPECT_EQ(TSettingsRecord(dir.path()).LastDatabase, "Stamps");
}

// Each failing part of the shut-down is reported and passed over, and the database is still
// written before the server stops.
TEST_F(MainControllerTest, ShutDownSavesTheDatabaseWhateverTheUploadAndSettingsDo) {
  StartAndCreate();
  ASSERT_TRUE(controller->Records().AddNewRecord());
  view.Values.Fields[0] = "edited";
  // The upload's export fails, the search window fails to close and the
  // settings file cannot be written.
  controller->Hooks().WebDataSync = [this] {
    steps.push_back("upload");
    throw std::runtime_error("export failed");
  };
  controller->Hooks().CloseSearchWindow = [] { throw std::runtime_error("search window gone"); };
  // A folder in place of settings.set makes the settings save fail.
  fs::remove(dir / "settings.set");
  fs::create_directory(dir / "settings.set");
  // What "data.dat" held when the server stopped.
  const fs::path snapshot = dir / "data.dat.at-stop";
  // Copies data.dat at the moment the server stops, so the snapshot shows what had been saved by
  // then.
  controller->Hooks().StopLocalServer = [&] {
    steps.push_back("stop server");
    fs::copy_file(dir / "Coins" / "data.dat", snapshot);
  };
  steps.clear();
  // Asked about the settings file: quit without saving it.
  prompter.Answers.push_back(TPromptAnswer::No);

  // steps lacks "close search" because that hook throws before it could log anything.
  EXPECT_TRUE(controller->ShutDown());
  EXPECT_EQ(steps, (std::vector<std::string>{"status off", "upload", "stop server"}));
  // The prompts come in order: the search window's error, the upload's error, then the confirm
  // naming settings.set.
  ASSERT_EQ(prompter.Shown.size(), 3u);
  EXPECT_EQ(prompter.Shown[0], "error: search window gone");
  EXPECT_EQ(prompter.Shown[1], "error: export failed");
  EXPECT_EQ(prompter.Shown[2].rfind("confirm: The program could not save", 0), 0u) << prompter.Shown[2];
  EXPECT_NE(prompter.Shown[2].find("settings.set"), std::string::npos) << prompter.Shown[2];
  EXPECT_TRUE(fs::exists(dir / "Coins" / "data.dat.nex"));
  // The snapshot holds both records, record 2 with the edit, so the record shown was saved from
  // the view before the server stopped.
  EXPECT_EQ(SavedFieldOne(snapshot), (std::vector<std::string>{"1=", "2=edited"}));
}

// A template that cannot be read is told; the records keep the grid headers
// and checklist captions they were saved with, rather than being saved back
// blank.
TEST_F(MainControllerTest, WithoutItsTemplateARecordKeepsItsOwnHeadersAndCaptions) {
  // Rewrites the template with the feature "Mint mark", so the records store it in their
  // checklist.
  TTemplateState s = ReadTemplateFile(dir / "Coins.tab");
  s.Features[0] = "Mint mark";
  fs::remove(dir / "Coins.tab");
  WriteTemplateFile(dir / "Coins.tab", s);
  StartAndCreate();
  controller->ShutDown();
  controller.reset();
  // Reads grid_1 and checklist of the first saved row, joined by a bar.
  auto stored = [&] {
    TRecordTable saved;
    saved.Load(dir / "Coins" / "data.dat");
    TQuandraTable& data = saved.Data();
    return data.FieldByName("grid_1").AsString() + "|" + data.FieldByName("checklist").AsString();
  };
  const std::string before = stored();
  ASSERT_NE(before.find("Date"), std::string::npos);
  ASSERT_NE(before.find("Mint mark"), std::string::npos);
  // The template is spoiled before the second run, which opens Coins through the login.
  testsupport::WriteFileBytes(dir / "Coins.tab", "not a template");
  catalogue = std::make_unique<TCatalogue>(dir.path(), ports);
  controller = std::make_unique<TMainController>(*catalogue);
  controller->AttachView(&view);
  view.Login = [](TLogin& login) { return login.Login("Coins", "", ""); };
  prompter.Shown.clear();
  controller->Create(std::string("Coins.tab"));
  ASSERT_TRUE(controller->FirstActivation());
  ASSERT_TRUE(controller->DatabaseOpened());
  ASSERT_FALSE(prompter.Shown.empty());
  EXPECT_NE(prompter.Shown[0].find("Coins.tab"), std::string::npos) << prompter.Shown[0];
  controller->ShutDown();
  controller.reset();
  // After the second shut-down the stored grid headers and checklist are exactly what the first
  // run wrote, and the template's bytes are untouched.
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "Coins.tab"), "not a template");
}

TEST_F(MainControllerTest, AFailedSaveAtCloseKeepsTheProgramOpenUntilASaveSucceedsOrTheUserQuits) {
  StartAndCreate();
  ASSERT_TRUE(controller->Records().AddNewRecord());
  view.Values.Fields[0] = "kept";
  // The database folder is gone: neither the record's pictures nor the table can be written.
  fs::remove_all(dir / "Coins");
  steps.clear();
  // Cancel on the save failure keeps the program running: ShutDown returns false and IsShutDown
  // stays false.
  prompter.Answers.push_back(TPromptAnswer::Cancel);
  EXPECT_FALSE(controller->ShutDown());
  EXPECT_FALSE(controller->IsShutDown());
  // After status off, closing search and the upload, status is sent on again and the server is
  // never stopped.
  EXPECT_EQ(steps, (std::vector<std::string>{"status off", "close search", "upload", "status on"}));
  ASSERT_FALSE(prompter.Shown.empty());
  EXPECT_EQ(prompter.Shown.back().rfind("confirm: The program could not save", 0), 0u) << prompter.Shown.back();
  // The failure message names data.dat in the removed folder.
  EXPECT_NE(prompter.Shown.back().find((dir / "Coins" / "data.dat").string()), std::string::npos)
      << prompter.Shown.back();

  // Closed again and fixed while the box is up: Retry saves the record and the program ends.
  prompter.Shown.clear();
  steps.clear();
  // The hook recreates the folder when the box comes up, so Yes, the retry, can succeed.
  prompter.OnSaveFailed = [this] { fs::create_directory(dir / "Coins"); };
  prompter.Answers.push_back(TPromptAnswer::Yes);
  EXPECT_TRUE(controller->ShutDown());
  // One prompt only: the retry succeeded at once.
  EXPECT_EQ(prompter.Shown.size(), 1u);
  EXPECT_EQ(steps.back(), "stop server");
  EXPECT_EQ(SavedFieldOne(dir / "Coins" / "data.dat"), (std::vector<std::string>{"1=", "2=kept"}));
}

TEST_F(MainControllerTest, QuitWithoutSavingEndsTheProgram) {
  StartAndCreate();
  fs::remove_all(dir / "Coins");
  steps.clear();
  // No quits without saving: ShutDown returns true and the server is stopped.
  prompter.Answers.push_back(TPromptAnswer::No);
  EXPECT_TRUE(controller->ShutDown());
  EXPECT_TRUE(controller->IsShutDown());
  EXPECT_EQ(steps.back(), "stop server");
  EXPECT_EQ(prompter.Shown.back().rfind("confirm: The program could not save", 0), 0u);
}

// A settings file the user protected is named at start and left as it is at
// the end; a read-only one still offers the database opened last.
TEST_F(MainControllerTest, ProtectedSettingsAreReportedAtStartAndLeftAlone) {
  // Per mode: the start of the first prompt, with %s replaced by the settings path, and the last
  // logged login line.
  struct Case {
    mode_t mode;
    const char* said;
    const char* offered;
  };
  const Case cases[] = {
      {0444, "info: The settings file \"%s\" is read-only", "login Stamps"},
      {0000, "error: The settings file \"%s\" cannot be read", "login "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each case starts from a new catalogue and controller, with settings.set saved naming Stamps
    // and then given the case's mode.
    controller.reset();
    catalogue = std::make_unique<TCatalogue>(dir.path(), ports);
    controller = std::make_unique<TMainController>(*catalogue);
    controller->AttachView(&view);
    view.Log.clear();
    prompter.Shown.clear();
    fs::remove(dir / "settings.set");
    TSettingsRecord(dir.path()).Save("Stamps");
    const std::string before = testsupport::ReadFileBytes(dir / "settings.set");
    ASSERT_EQ(::chmod((dir / "settings.set").c_str(), c.mode), 0);
    CreateInLogin();
    controller->Create(std::string("Coins.tab"));
    ASSERT_TRUE(controller->FirstActivation());
    ASSERT_FALSE(prompter.Shown.empty());
    std::string said = c.said;
    said.replace(said.find("%s"), 2, (dir / "settings.set").string());
    EXPECT_EQ(prompter.Shown[0].rfind(said, 0), 0u) << prompter.Shown[0];
    // A read-only file still offers Stamps; an unreadable one offers no database, logged as "login
    // " with nothing after it.
    EXPECT_EQ(view.Log.back(), c.offered);
    controller->ShutDown();
    struct stat st;
    ASSERT_EQ(::stat((dir / "settings.set").c_str(), &st), 0);
    // The shut-down left the mode as it was; it is set back to 0644 afterwards so the bytes can be
    // read and the next case can write.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    ::chmod((dir / "settings.set").c_str(), 0644);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "settings.set"), before);
    // Removes the database, so the next case's login creates it anew.
    fs::remove_all(dir / "Coins");
  }
}

// Two programs over one program folder, each on its own database, share the
// settings: a close writes back only what its program changed, so the later
// close of a program that changed nothing keeps the other's search columns.
// (A process holds one record table: the second program here is the settings
// object its main window keeps, saved at its login and close.)
TEST_F(MainControllerTest, TwoProgramsKeepEachOthersSettings) {
  StartAndCreate();
  TSettingsRecord other(dir.path());
  other.Save("Coins2");
  // This program hides columns 3 to 5; the other settings object sets column 40 and saves after
  // this program's close.
  for (int column : {3, 4, 5}) controller->Settings()->DisplayColumns[column] = -1;
  other.DisplayColumns[40] = 7;
  ASSERT_TRUE(controller->ShutDown());
  other.Save("Coins2");

  TSettingsRecord both(dir.path());
  // The untouched columns 2 and 6 keep their default values, while 3, 5 and 40 show each side's
  // own change.
  EXPECT_EQ(both.DisplayColumns[2], 2);
  EXPECT_EQ(both.DisplayColumns[3], -1);
  EXPECT_EQ(both.DisplayColumns[5], -1);
  EXPECT_EQ(both.DisplayColumns[6], 6);
  EXPECT_EQ(both.DisplayColumns[40], 7);
  // The database opened last.
  EXPECT_EQ(both.LastDatabase, "Coins2");
  EXPECT_TRUE(prompter.Shown.empty()) << prompter.Shown[0];
}

// A settings file the program cannot read is named at start, and kept aside
// rather than written over when the settings are saved.
TEST_F(MainControllerTest, DamagedSettingsAreReportedAndKeptAside) {
  testsupport::WriteFileBytes(dir / "settings.set", "not settings");
  CreateInLogin();
  controller->Create(std::string("Coins.tab"));
  ASSERT_TRUE(controller->FirstActivation());
  ASSERT_FALSE(prompter.Shown.empty());
  // The prompt starts by calling the file unreadable and names settings.set.damaged, where it is
  // kept.
  const std::string said = "error: The file \"" + (dir / "settings.set").string() + "\" cannot be read: it is";
  EXPECT_EQ(prompter.Shown[0].rfind(said, 0), 0u) << prompter.Shown[0];
  EXPECT_NE(prompter.Shown[0].find("settings.set.damaged"), std::string::npos) << prompter.Shown[0];
  // With no readable settings no database is offered.
  EXPECT_EQ(view.Log.back(), "login ");
  // The save after the login put it aside.
  TSettingsRecord again(dir.path());
  // The re-read settings report no damage, the old bytes sit in settings.set.damaged, and the new
  // file names Coins.
  EXPECT_TRUE(again.Damage().empty()) << again.Damage();
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "settings.set.damaged"), "not settings");
  EXPECT_EQ(again.LastDatabase, "Coins");
}

// An editor's value longer than the field's column: the user is told what is kept.
TEST_F(MainControllerTest, EditorValuesLongerThanTheFieldAreShortenedAndTold) {
  StartAndCreate();
  std::string longChoice;
  for (int i = 0; i < 30; ++i) longChoice += "\xC3\xA9 : ";  // 5 bytes each
  // 30 pieces of 5 bytes make 150 bytes; field 1 keeps the first 80, which is 16 whole pieces, and
  // the info prompt gives MainMsg::kValueShortened followed by the text kept.
  controller->SetFieldText(1, longChoice);
  EXPECT_EQ(view.Values.Fields[0], longChoice.substr(0, 80));
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_EQ(prompter.Shown[0], "info: " + std::string(MainMsg::kValueShortened) + longChoice.substr(0, 80));
  // A value of exactly 80 bytes is kept whole and nothing is told.
  controller->SetFieldText(2, std::string(80, 'x'));
  EXPECT_EQ(view.Values.Fields[1], std::string(80, 'x'));
  EXPECT_EQ(prompter.Shown.size(), 1u);
}

TEST_F(MainControllerTest, NavigationInTheDatabaseAndOnTheSearchList) {
  StartAndCreate();
  // With the record made at creation, the three added ones give record IDs 1 to 4.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(controller->Records().AddNewRecord());
  controller->Records().FirstRecord();
  ASSERT_EQ(view.Values.RecordID, "1");
  // A field typed into, then the record left: the row holds it.
  view.Values.Fields[0] = "typed";
  // Leaving record 1 keeps the typed text in its row, so coming back shows it.
  controller->Run(TMainCommand::NextRecord);
  EXPECT_EQ(view.Values.RecordID, "2");
  controller->Run(TMainCommand::PriorRecord);
  EXPECT_EQ(view.Values.Fields[0], "typed");
  // Prior from the first record and, below, Next from the last each give an info message and leave
  // the record shown.
  controller->Run(TMainCommand::PriorRecord);
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"info: You are already viewing the first record."}));
  controller->Records().GoToRecord("4");
  controller->Run(TMainCommand::NextRecord);
  EXPECT_EQ(prompter.Shown.back(), "info: You are already viewing the last record.");
  EXPECT_EQ(view.Values.RecordID, "4");

  // No search window: the search-list commands are not available.
  EXPECT_FALSE(controller->Available(TMainCommand::NextOnSearchList));
  FakeResults results;
  // Rows 1 to 3 name records 2, 4 and 4; row 1 is the first, so Prior there does nothing.
  results.IDs = {"Record ID", "2", "4", "4"};
  controller->Hooks().SearchResults = &results;
  prompter.Shown.clear();
  controller->Run(TMainCommand::PriorOnSearchList);  // row 1: nothing
  EXPECT_EQ(results.Row, 1);
  controller->Run(TMainCommand::NextOnSearchList);  // row 2 names record 4, shown already
  EXPECT_EQ(results.Row, 2);
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"info: You are already viewing the last record on the search list."}));
  // Prior from row 2 goes to row 1 and shows record 2.
  controller->Run(TMainCommand::PriorOnSearchList);
  EXPECT_EQ(view.Values.RecordID, "2");
  EXPECT_EQ(results.Row, 1);
  results.Row = 3;
  controller->Run(TMainCommand::NextOnSearchList);  // the last row: nothing
  EXPECT_EQ(results.Row, 3);
  EXPECT_EQ(view.Values.RecordID, "2");
  // Row 2 now names record 1, so Prior from row 3 moves there and shows it, with no new prompt.
  results.IDs[2] = "1";
  results.Row = 3;
  controller->Run(TMainCommand::PriorOnSearchList);
  EXPECT_EQ(view.Values.RecordID, "1");
  EXPECT_EQ(prompter.Shown.size(), 1u);
  // Clears the pointer so the controller keeps no address of the local results.
  controller->Hooks().SearchResults = nullptr;
}

TEST_F(MainControllerTest, RecordCommandsGoThroughTheRecordModel) {
  StartAndCreate();
  // Insert is unavailable until a record has been copied.
  EXPECT_FALSE(controller->Available(TMainCommand::InsertRecord));
  view.Values.Fields[0] = "Peru";
  controller->Run(TMainCommand::CopyRecord);
  EXPECT_TRUE(controller->Available(TMainCommand::InsertRecord));
  // Add makes Untitled 2; Insert then puts the copied record in as record 3, holding Peru.
  controller->Run(TMainCommand::AddRecord);
  EXPECT_EQ(view.Values.RecordName, "Untitled 2");
  controller->Run(TMainCommand::InsertRecord);
  EXPECT_EQ(view.Values.RecordID, "3");
  EXPECT_EQ(view.Values.Fields[0], "Peru");
  // Yes confirms the cut, leaving two records, and the table saved at shut-down has two rows.
  prompter.Answers = {TPromptAnswer::Yes};
  controller->Run(TMainCommand::CutRecord);
  EXPECT_EQ(controller->Records().RecordCount(), 2);
  controller->ShutDown();
  EXPECT_EQ(SavedFieldOne(dir / "Coins" / "data.dat"), (std::vector<std::string>{"1=Peru", "2="}));
}

TEST_F(MainControllerTest, CommandsOfOtherWindowsWaitForTheirHooks) {
  StartAndCreate();
  // With no hooks set each of these commands is unavailable, and running it shows nothing.
  for (TMainCommand c : {TMainCommand::Search, TMainCommand::TextReport, TMainCommand::ImageReport,
                         TMainCommand::Album, TMainCommand::Graph, TMainCommand::BarcodeScanning,
                         TMainCommand::Import, TMainCommand::EditWebAds, TMainCommand::Calculator,
                         TMainCommand::Calendar, TMainCommand::CDPlayer, TMainCommand::About}) {
    EXPECT_FALSE(controller->Available(c)) << MainCommandInfo(c).Caption;
    controller->Run(c);
  }
  EXPECT_TRUE(prompter.Shown.empty());

  TMainHooks& h = controller->Hooks();
  std::vector<std::string> barcodeFields, quantityFields, graphFields;
  h.BarcodeScanning = [&](const auto& b, const auto& q) {
    barcodeFields = b;
    quantityFields = q;
  };
  h.Graph = [&](const auto& f) { graphFields = f; };
  // The CD player and image report hooks throw; the prompts show each failure turned into its own
  // info message.
  h.CDPlayer = [] { throw std::runtime_error("no device"); };
  h.ImageReport = [] { throw std::runtime_error("no printer"); };
  int albums = 0;
  h.Album = [&] { ++albums; };
  FakeResults results;
  h.SearchResults = &results;
  int reports = 0;
  h.TextReport = [&] { ++reports; };

  controller->Run(TMainCommand::BarcodeScanning);
  controller->Run(TMainCommand::Graph);
  controller->Run(TMainCommand::CDPlayer);
  controller->Run(TMainCommand::ImageReport);
  controller->Run(TMainCommand::TextReport);
  // In order: barcode scanning with no quantity field, the graph with no description field, the CD
  // player's failure, the image report's failure, and the text report over empty search results.
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{
                                "info: Quantity fields are not defined in this database.",
                                "info: Description fields are not defined in this database.",
                                "info: Too many windows are open.  Please close some windows and try again.",
                                "info: Sorry, the report window could not be displayed.  Please make sure that you "
                                "have a valid printer selected on the windows control panel and try again.",
                                "info: Please search for report items first."}));
  // Making field 1 a quantity type gives the barcode window field_2 as barcode field and field_1
  // as quantity field, and the graph field_1.
  catalogue->Template().FieldTypes[0] = "drop down quantity";
  view.Values.Fields[0] = "before the window";
  controller->Run(TMainCommand::BarcodeScanning);
  controller->Run(TMainCommand::Graph);
  EXPECT_EQ(barcodeFields, (std::vector<std::string>{"field_2"}));
  EXPECT_EQ(quantityFields, (std::vector<std::string>{"field_1"}));
  EXPECT_EQ(graphFields, (std::vector<std::string>{"field_1"}));
  // The record was saved before the window saw the table.
  EXPECT_EQ(controller->Records().Table().Data().FieldByName("field_1").AsString(), "before the window");
  // The record shown, ticked, is saved first and is the one record listed.
  view.Ticked = true;
  controller->Run(TMainCommand::TextReport);
  EXPECT_EQ(reports, 1);
  controller->Run(TMainCommand::Album);
  EXPECT_EQ(albums, 1);
  // The text report and the album ran once each, and record 1 is still the one shown.
  EXPECT_EQ(controller->CurrentRecordNumber(), 1);
  h.SearchResults = nullptr;
}

TEST_F(MainControllerTest, PrintReportsWhetherTheFormWentToThePrinter) {
  StartAndCreate();
  controller->Run(TMainCommand::PrintRecord);
  ASSERT_EQ(printer.Printed.size(), 1u);
  EXPECT_EQ(printer.Printed[0].Width, 2);
  // With the printer failing, the second print gives an error instead of the info.
  printer.Works = false;
  controller->Run(TMainCommand::PrintRecord);
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{
                                "info: Form sent to Printer.",
                                "error: The form was not printed.  Please make sure that a printer is available and "
                                "try again."}));
}

TEST_F(MainControllerTest, ExternalFileButtonsAndDatabaseInformation) {
  StartAndCreate();
  // Clearing an empty path asks nothing.
  controller->ClearExternalFile();
  EXPECT_TRUE(prompter.Shown.empty());
  files.Answer = fs::path("/home/ann/coin.pdf");
  controller->SelectExternalFile();
  EXPECT_EQ(view.Values.ExternalFile, "/home/ann/coin.pdf");
  // The open dialog is given this filter string.
  EXPECT_EQ(files.Filters[0], "All Files|*.*|PDF Files|*.pdf|Microsoft Word Files|*.doc|Microsoft Excel Files|*.xls");
  controller->ViewExternalFile();
  EXPECT_EQ(shell.Opened, (std::vector<std::string>{"/home/ann/coin.pdf"}));
  // No keeps it; any other answer clears it.
  prompter.Answers = {TPromptAnswer::No, TPromptAnswer::Cancel};
  controller->ClearExternalFile();
  EXPECT_EQ(view.Values.ExternalFile, "/home/ann/coin.pdf");
  controller->ClearExternalFile();
  EXPECT_EQ(view.Values.ExternalFile, "");
  EXPECT_EQ(prompter.Shown[0], "confirm: Are you sure you want to remove the external file link ?");

  // The information box is given name and type Coins, a file code of 10 characters and a count of
  // 1; the author it answers with goes into the database state and its file.
  controller->Run(TMainCommand::DatabaseInformation);
  EXPECT_EQ(view.Log.back(), "info Coins Coins 10 1");
  EXPECT_EQ(controller->Records().Database().Author, "Ann");
  TDatabaseState stored;
  // Loading the state file back shows the edited author and the type.
  LoadStateFile(dir / "Coins" / "data.dat.nex", stored, SystemRandomBytes());
  EXPECT_EQ(stored.Author, "Ann");
  EXPECT_EQ(stored.Type, "Coins");
}

// Each command appears once in MainCommandTable, the table has kMainCommandCount entries, and a
// few captions, hints and shortcuts are checked.
TEST(MainCommandTable, EveryCommandOnceWithItsHint) {
  std::set<TMainCommand> seen;
  for (const auto& info : MainCommandTable()) EXPECT_TRUE(seen.insert(info.Command).second) << info.Caption;
  EXPECT_EQ(seen.size(), static_cast<size_t>(kMainCommandCount));
  EXPECT_STREQ(MainCommandInfo(TMainCommand::CutRecord).Hint, "Delete Record");
  EXPECT_STREQ(MainCommandInfo(TMainCommand::CutRecord).Shortcut, "Ctrl+C");
  EXPECT_STREQ(MainCommandInfo(TMainCommand::Exit).Caption, "Close");
  EXPECT_STREQ(MainCommandInfo(TMainCommand::InsertRecord).Shortcut, "Ctrl+I");
}

}  // namespace
