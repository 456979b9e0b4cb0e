// The main window's logic: its life cycle (creation, first activation, the
// login hand-off, shut-down), its command table and what each command does.
// The window shows the state and forwards the user's acts here; it is reached
// only through IMainView, so the whole sequence is tested with fakes.
//
// Windows built elsewhere are reached through hooks (TMainHooks): the program
// fills them when it wires those windows. A command whose hook is empty is
// not available (the window disables it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/checklist/Checklist.h"
#include "catalogue/fields/Fields.h"
#include "catalogue/grids/RecordGrids.h"
#include "catalogue/login/Login.h"
#include "catalogue/records/RecordModel.h"

class TCatalogue;
class TRecordDataQuery;
class TSettingsRecord;

enum class TMainCommand {
  PriorRecord,
  NextRecord,
  PriorOnSearchList,
  NextOnSearchList,
  AddRecord,
  CopyRecord,
  CutRecord,
  InsertRecord,
  PrintRecord,
  Search,
  TextReport,
  ImageReport,
  Album,
  Graph,
  BarcodeScanning,
  Import,
  DatabaseInformation,
  UpdateWebsite,
  EditWebAds,
  Calculator,
  Calendar,
  CDPlayer,
  About,
  Exit,
};

// One command of the menu bar and the toolbar.
struct TMainCommandInfo {
  TMainCommand Command;
  const char* Menu;      // the menu that holds it
  const char* Caption;   // its menu caption
  const char* Hint;      // its toolbar hint; empty when it is not on the toolbar
  const char* Shortcut;  // e.g. "Ctrl+A"; empty when none
};
inline constexpr int kMainCommandCount = static_cast<int>(TMainCommand::Exit) + 1;
// In menu order; every command once.
const std::array<TMainCommandInfo, kMainCommandCount>& MainCommandTable();
const TMainCommandInfo& MainCommandInfo(TMainCommand command);

// The search window's result list as the main window walks it. Row 0 is the
// header; records are rows 1 to RowCount() - 1.
class ISearchResults {
 public:
  virtual ~ISearchResults() = default;
  virtual int RowCount() = 0;
  virtual int CurrentRow() = 0;
  virtual void SetCurrentRow(int row) = 0;
  // The record ID the row names.
  virtual std::string RecordIDAt(int row) = 0;
};

// What other pieces plug in. Each is called inside the command's guard.
struct TMainHooks {
  // ---- life cycle
  // At creation, and as the last step of the shut-down.
  std::function<void()> StartLocalServer;
  std::function<void()> StopLocalServer;
  // "on" after a login that opened a database, "off" first at shut-down.
  std::function<void(const std::string& status)> SendStatus;
  // Asks, exports, uploads and opens the published pages ("Update Website"
  // and the shut-down's upload offer).
  std::function<void()> WebDataSync;
  std::function<void()> CloseSearchWindow;

  // ---- windows of the commands
  std::function<void()> ShowSearch;
  // The search window's result list (search-list navigation, text report).
  ISearchResults* SearchResults = nullptr;
  // The search list changed outside the search window (the main window's box).
  std::function<void()> SearchListChanged;
  std::function<void()> TextReport;
  // Grid one's "Print"; its page shows the button when this is set before the
  // window is built.
  std::function<void()> PrintGridOne;
  // The data query is rebuilt and the current record number set before these.
  std::function<void()> ImageReport;
  std::function<void()> Album;
  // The record columns of the drop-down fields.
  std::function<void(const std::vector<std::string>& fields)> Graph;
  // The record columns of the barcode and the quantity fields.
  std::function<void(const std::vector<std::string>& barcodes, const std::vector<std::string>& quantities)>
      BarcodeScanning;
  std::function<void()> Import;
  std::function<void()> EditWebAds;
  std::function<void()> Calculator;
  std::function<void()> Calendar;
  std::function<void()> CDPlayer;
  std::function<void()> About;
  // The relation diagram over the relational fields; the record ID picked.
  std::function<std::optional<std::string>(const std::vector<int>& fields)> ShowDiagram;
};

// The main window as the logic sees it.
class IMainView : public IRecordView {
 public:
  // Field n's edit (1 to 26).
  virtual std::string FieldText(int n) = 0;
  virtual void SetFieldText(int n, const std::string& text) = 0;
  virtual void SetExternalFile(const std::string& path) = 0;
  // The template was loaded: labels, captions, grid headers, sort order box.
  virtual void ShowTemplate() = 0;
  // Field labels or types changed: labels and the sort order box again.
  virtual void LabelsChanged() = 0;
  virtual void ShowSortOrder(int entry) = 0;
  // The record parts (grids, checklist) hold another record.
  virtual void PartsLoaded() = 0;
  // Whether commands are available may have changed.
  virtual void CommandsChanged() = 0;
  virtual void ShowFirstPage() = 0;
  // Shows the login window modally over login; true when it closed with a
  // database open.
  virtual bool RunLogin(TLogin& login, const std::string& lastDatabase) = 0;
  // The database information dialog; its values however it was closed.
  virtual TDatabaseInfo EditDatabaseInfo(const TDatabaseInfo& info, const std::string& fileCode,
                                         int recordCount) = 0;
  // A copy of the window as the screen shows it.
  virtual TPrintImage ScreenImage() = 0;
  // Closes the window (which runs the shut-down).
  virtual void CloseWindow() = 0;
};

class TMainController : public IFieldHost {
 public:
  // catalogue outlives the controller; the engine is started by it.
  explicit TMainController(TCatalogue& catalogue);
  ~TMainController() override;
  TMainController(const TMainController&) = delete;
  TMainController& operator=(const TMainController&) = delete;

  // The window attaches itself once it is built; the controller never owns it.
  void AttachView(IMainView* view) { view_ = view; }
  // The login hand-off first logs in to database with no user or password,
  // without its information box, and shows the login window only when that
  // fails; for pictures taken unattended.
  void SetAutoLogin(std::string database) { autoLogin_ = std::move(database); }
  TMainHooks& Hooks() { return hooks_; }

  // ---- life cycle
  // Creation: chooses the template and starts the local server.
  void Create(const std::optional<std::string>& templateArgument);
  // The first activation: settings, configuration, the first page, then the
  // login hand-off. Later calls do nothing; returns whether this was the first.
  bool FirstActivation();
  // Saves an open database, runs the login window, saves the settings with
  // the database now open. With a database open: its first record and the
  // status "on". On Exit: the shut-down and the window closes.
  void LoginForm();
  // The shut-down; each step in its own guard, so a failing step never keeps
  // a later one from running. When a save fails (the current record, the
  // database, the template or the settings) the user is told which file and
  // why and chooses: retry, quit without saving, or keep the program open
  // with every record in memory (false is returned; the next close runs the
  // shut-down again). Returns true once the program may end. quietly: an
  // ending the user did not ask for (a signal): nothing is offered (no
  // upload); only a failed save is asked about.
  bool ShutDown(bool quietly = false);
  bool IsShutDown() const { return shutDown_; }
  // The session manager asks the program to save its data: the current
  // record and the database, as at close, and the program goes on.
  void SaveForSession();

  // ---- commands
  bool Available(TMainCommand command) const;
  // Runs the command in the guard: an error is shown and the program goes on.
  void Run(TMainCommand command);
  void SetSortOrder(int entry);
  // The user ticked or unticked the "Search List" box: the record shown joins
  // or leaves the search list at once, not only at its next save.
  void SearchListBoxClicked(bool ticked);
  // The external file's buttons.
  void ViewExternalFile();
  void ClearExternalFile();
  void SelectExternalFile();

  // ---- state other windows read
  TCatalogue& Catalogue() { return catalogue_; }
  TRecordModel& Records() { return *records_; }
  TRecordGrids& Grids() { return *grids_; }
  TChecklistPart& Checklist() { return *checklist_; }
  TRecordDataQuery& DataQuery() { return *query_; }
  // Null before the first activation.
  TSettingsRecord* Settings() { return settings_.get(); }
  // The database open now (its folder name); empty before a login.
  const std::string& CurrentDatabase() const { return currentDatabase_; }
  bool DatabaseOpened() const { return databaseOpened_; }
  // The current record's ID as a number, set when the album or the image
  // report opens.
  int64_t CurrentRecordNumber() const { return currentRecordNumber_; }
  std::vector<std::string> SortOrderEntries() const;

  // ---- IFieldHost
  std::string FieldText(int n) override;
  void SetFieldText(int n, const std::string& text) override;
  std::vector<std::string> RelatedEntries(bool searchListOnly) override;
  bool ViewRecord(const std::string& recordID) override;
  std::optional<std::string> ShowDiagram(const std::vector<int>& fields) override;
  void LabelsChanged() override;

 private:
  class TViewRelay;
  class TPartsLoaded;

  void Execute(TMainCommand command);
  // Tells the user when "settings.set" was found protected (it is then
  // neither trusted to be read nor written).
  void ReportProtectedSettings();
  void SearchListStep(int step);
  void PrintRecord();
  void DatabaseInformation();
  IPrompter& Prompter() const;
  void Guarded(const std::function<void()>& step);

  TCatalogue& catalogue_;
  IMainView* view_ = nullptr;
  TMainHooks hooks_;
  std::unique_ptr<TViewRelay> relay_;
  std::unique_ptr<TRecordDataQuery> query_;
  std::unique_ptr<TRecordModel> records_;
  std::unique_ptr<TRecordGrids> grids_;
  std::unique_ptr<TChecklistPart> checklist_;
  std::unique_ptr<TPartsLoaded> partsLoaded_;
  std::unique_ptr<TSettingsRecord> settings_;
  std::string currentDatabase_;
  std::string autoLogin_;
  bool activated_ = false;
  bool databaseOpened_ = false;
  bool shutDown_ = false;
  int64_t currentRecordNumber_ = 0;
};
