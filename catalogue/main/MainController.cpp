/*
 * Connects the main window (IMainView, which may be absent), the catalogue and the record model.
 * It runs the program's life cycle and its menu and toolbar commands. The constructor wires the
 * record model to the window through a relay that reads view_ on every call, so a window attached
 * later is used at once. FirstActivation loads the settings record and the template, resets the
 * grids and checklist, and then asks for a login. ShutDown saves the record, file, template and
 * settings in a loop the user can retry. Commands pass through Available, which depends on hooks_
 * being set. Run then executes them under the guard and asks the window to refresh its commands.
 */
#include "catalogue/main/MainController.h"

#include <charconv>
#include <cstdio>

#include "catalogue/config/SettingsRecord.h"
#include "catalogue/fields/RelatedRecords.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/login/UserList.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/records/DataQuery.h"
#include "classlib/Text.h"

namespace {

using C = TMainCommand;

// The message with its two "%s" replaced in order.
std::string WithTwo(std::string text, const std::string& first, const std::string& second) {
  // Example: "File %s: %s" with "a.ini" and "locked" gives "File a.ini: locked".
  size_t at = text.find("%s");
  // Text without a placeholder comes back unchanged, and both arguments are ignored.
  if (at == std::string::npos) return text;
  text.replace(at, 2, first);
  // The search resumes after the inserted text, so a "%s" inside first is never replaced.
  at = text.find("%s", at + first.size());
  if (at != std::string::npos) text.replace(at, 2, second);
  return text;
}

// Toolbar order first (the commands with a hint), then the menus' own.
constexpr std::array<TMainCommandInfo, kMainCommandCount> kCommands = {{
    {C::PriorRecord, "Record", "Previous Record", "Previous Record in Database", ""},
    {C::NextRecord, "Record", "Next Record", "Next Record in Database", ""},
    {C::PriorOnSearchList, "Record", "Previous on Search List", "Previous Record On Search List", ""},
    {C::NextOnSearchList, "Record", "Next on Search List", "Next Record on Search List", ""},
    {C::BarcodeScanning, "Tools", "Barcode Scanning", "Barcode Scanning", ""},
    {C::AddRecord, "Record", "Add Record", "Add New Record", "Ctrl+A"},
    {C::CopyRecord, "Record", "Copy Record", "Copy Record", "Ctrl+O"},
    {C::CutRecord, "Record", "Cut Record", "Delete Record", "Ctrl+C"},
    {C::InsertRecord, "Record", "Insert Record", "Insert Record", "Ctrl+I"},
    {C::PrintRecord, "File", "Print Record", "Print Record", ""},
    {C::Search, "Tools", "Search Database", "Perform Search", ""},
    {C::Graph, "Tools", "Graph", "Generate Graph", ""},
    {C::Calculator, "Tools", "Calculator", "Display Calculator", ""},
    {C::Exit, "File", "Close", "Exit the Program", ""},
    {C::Calendar, "Tools", "Calendar", "Display Calendar", ""},
    {C::CDPlayer, "Tools", "CD Player", "Display CD Player", ""},
    {C::Import, "File", "Import Data", "", ""},
    {C::DatabaseInformation, "File", "Database Information", "", ""},
    {C::Album, "Tools", "Album", "", ""},
    {C::TextReport, "Tools", "Generate Text Report", "", ""},
    {C::ImageReport, "Tools", "Generate Image Report", "", ""},
    {C::UpdateWebsite, "Web", "Update Website", "", ""},
    {C::EditWebAds, "Web", "Edit Web Ads", "", ""},
    {C::About, "About", "Application Name", "", ""},
}};

// Without a clock the date is empty. Otherwise it is the year in four digits and the month and day
// in two, joined by slashes.
std::string Today(IClock* clock) {
  if (!clock) return {};
  const TCalendarDate d = clock->Now().Date;
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", d.Year, d.Month, d.Day);
  return text;
}

// A protected database refuses the unattended login without a box: the login
// window follows and asks. Anything else that failed (a damaged file) is told.
class TQuietPrompter : public IPrompter {
 public:
  // The wrapped prompter must outlive this object, which keeps only a reference.
  explicit TQuietPrompter(IPrompter& inner) : inner_(inner) {}
  // Information boxes are dropped entirely during the unattended login.
  void Information(const std::string&) override {}
  void Error(const std::string& text) override {
    // Only the two login refusals are silenced, and every other error still reaches the inner
    // prompter.
    if (text != LoginMsg::kIncorrectLogin && text != LoginMsg::kPasswordNotHashed) inner_.Error(text);
  }
  // Questions still reach the user, because the login cannot answer them itself.
  TPromptAnswer Confirm(const std::string& text, bool withCancel) override { return inner_.Confirm(text, withCancel); }
  std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial) override {
    return inner_.InputText(caption, prompt, initial);
  }

 private:
  IPrompter& inner_;
};

}  // namespace

// The table is in toolbar order first and then menu order, and the window builds both from it.
const std::array<TMainCommandInfo, kMainCommandCount>& MainCommandTable() { return kCommands; }

// A linear search through the table. A command missing from it gets the first entry.
const TMainCommandInfo& MainCommandInfo(TMainCommand command) {
  for (const auto& info : kCommands)
    if (info.Command == command) return info;
  return kCommands[0];
}

// The record model's view: the window once attached, else nothing shown.
class TMainController::TViewRelay : public IRecordView {
 public:
  // The relay holds a reference to the controller's view_ pointer, not a copy. A window set after
  // construction, or cleared, is seen on the next call.
  explicit TViewRelay(IMainView*& view) : view_(view) {}
  // With no window, the model reads empty values and its displays go nowhere.
  TRecordValues ReadValues() override { return view_ ? view_->ReadValues() : TRecordValues{}; }
  void ShowValues(const TRecordValues& values) override {
    if (view_) view_->ShowValues(values);
  }
  bool SearchListTicked() override { return view_ && view_->SearchListTicked(); }
  void SetSearchListTicked(bool ticked) override {
    if (view_) view_->SetSearchListTicked(ticked);
  }

 private:
  IMainView*& view_;
};

// The last record part: after the others loaded, the window shows them.
class TMainController::TPartsLoaded : public IRecordPart {
 public:
  // This part saves and creates nothing, so its only job is the PartsLoaded signal.
  explicit TPartsLoaded(IMainView*& view) : view_(view) {}
  void SaveToRow(TRecordRow&) override {}
  // The model calls parts in the order added. Added last, this part signals the window after every
  // other part has loaded the row.
  void LoadFromRow(const TRecordRow&) override {
    if (view_) view_->PartsLoaded();
  }
  void NewRecord(TRecordRow&) override {}

 private:
  IMainView*& view_;
};

TMainController::TMainController(TCatalogue& catalogue) : catalogue_(catalogue) {
  // The relay and query must exist before the model, whose ports point at them.
  relay_ = std::make_unique<TViewRelay>(view_);
  query_ = std::make_unique<TRecordDataQuery>();
  TRecordModelPorts ports;
  ports.Prompter = catalogue.Ports().Prompter;
  ports.Random = catalogue.Ports().Random;
  ports.View = relay_.get();
  ports.Query = query_.get();
  records_ = std::make_unique<TRecordModel>(ports);
  // The grids and checklist keep a reference to the catalogue's template and follow later changes
  // to it.
  grids_ = std::make_unique<TRecordGrids>(catalogue.Template());
  checklist_ = std::make_unique<TChecklistPart>(catalogue.Template(), catalogue.Ports().Prompter);
  partsLoaded_ = std::make_unique<TPartsLoaded>(view_);
  // The grids load before the checklist. partsLoaded_ is added only at first activation, after any
  // parts other code adds.
  records_->AddPart(grids_.get());
  records_->AddPart(checklist_.get());
}

TMainController::~TMainController() = default;

// Assumes the catalogue's ports carry a prompter, and every guarded step reports through it.
IPrompter& TMainController::Prompter() const { return *catalogue_.Ports().Prompter; }

void TMainController::Guarded(const std::function<void()>& step) { RunGuarded(Prompter(), step); }

// ---- life cycle

void TMainController::Create(const std::optional<std::string>& templateArgument) {
  // A failing catalogue creation is reported, and the local server hook still runs.
  Guarded([&] { catalogue_.Create(templateArgument); });
  if (hooks_.StartLocalServer) Guarded(hooks_.StartLocalServer);
}

// Only the first call does work, and later calls return false at once.
bool TMainController::FirstActivation() {
  if (activated_) return false;
  activated_ = true;
  // If the settings record cannot be built, settings_ stays null. Everything below then works
  // without remembered settings.
  Guarded([&] { settings_ = std::make_unique<TSettingsRecord>(catalogue_.ProgramFolder()); });
  if (settings_) ReportProtectedSettings();
  // This loads the template into the catalogue, which the grids, checklist and window below then
  // take up.
  Guarded([&] { catalogue_.FirstActivation(); });
  // Grids and checklist take the template's layout.
  grids_->Reset();
  checklist_->List().Fresh(catalogue_.Template());
  if (view_) {
    view_->ShowTemplate();
    view_->ShowFirstPage();
  }
  // Parts other pieces added come before this one, so the window shows the
  // record once every part has loaded it.
  records_->AddPart(partsLoaded_.get());
  LoginForm();
  return true;
}

// An unreadable file is an error and a read-only one is only information. The messages name the
// file and the reason.
void TMainController::ReportProtectedSettings() {
  const TFileAccess& access = settings_->FileAccess();
  const std::string file = settings_->FilePath().string();
  if (access.Protection == TFileProtection::Unreadable)
    Prompter().Error(WithTwo(MainMsg::kSettingsUnreadable, file, access.Reason));
  else if (access.Protection == TFileProtection::ReadOnly)
    Prompter().Information(WithTwo(MainMsg::kSettingsReadOnly, file, access.Reason));
  // Damage found while reading is reported on its own, whatever the file's protection.
  if (!settings_->Damage().empty()) Prompter().Error(settings_->Damage());
}

// The open database is saved first, because a login may open another one through the same model.
void TMainController::LoginForm() {
  bool opened = false;
  Guarded([&] {
    if (records_->IsOpen()) records_->SaveFile();
    if (!autoLogin_.empty()) {
      // The unattended login uses the quiet prompter, so a protected database falls through
      // silently to the login window.
      TQuietPrompter quiet(Prompter());
      TLogin login(catalogue_.ProgramFolder(), quiet, *records_);
      // The user and password are empty, so only databases that accept that open here.
      opened = login.Login(autoLogin_, "", "");
      if (opened) currentDatabase_ = login.Database();
    }
    if (!opened) {
      TLogin login(catalogue_.ProgramFolder(), Prompter(), *records_);
      const std::string last = settings_ ? settings_->LastDatabase : std::string();
      // Without a window there is no login form, and the login counts as failed.
      opened = view_ && view_->RunLogin(login, last);
      if (opened) currentDatabase_ = login.Database();
    }
  });
  // The last database is saved even after a failed login, keeping the previous name when nothing
  // opened.
  Guarded([&] {
    if (!settings_) return;
    // A login that opened nothing (a damaged database among them) leaves the
    // database named for the next start.
    if (!currentDatabase_.empty()) settings_->LastDatabase = currentDatabase_;
    settings_->Save(settings_->LastDatabase);
  });
  // A failed login shuts down quietly and closes the window, so the program never runs without a
  // database.
  if (!opened) {
    ShutDown();
    if (view_) view_->CloseWindow();
    return;
  }
  databaseOpened_ = true;
  // Status ON is sent only once the first record is shown and the commands are refreshed.
  Guarded([&] { records_->FirstRecord(); });
  if (view_) view_->CommandsChanged();
  if (hooks_.SendStatus) Guarded([&] { hooks_.SendStatus(MainMsg::kStatusOn); });
}

bool TMainController::ShutDown(bool quietly) {
  // After one finished shutdown, later calls return true without saving again.
  if (shutDown_) return true;
  if (hooks_.SendStatus) Guarded([&] { hooks_.SendStatus(MainMsg::kStatusOff); });
  // The record first, so that the upload offer sends it.
  std::string recordFailure;
  try {
    // A failed record save is remembered here and retried in the save loop below, after the search
    // window has closed.
    if (records_->IsOpen() && records_->RecordCount() > 0) records_->SaveRecordData();
  } catch (...) {
    recordFailure = CurrentErrorText();
  }
  if (hooks_.CloseSearchWindow) Guarded(hooks_.CloseSearchWindow);
  // The upload offer is skipped on a quiet shutdown or when the database has no file code.
  if (!quietly && hooks_.WebDataSync && records_->IsOpen() && !records_->Database().FileCode.empty())
    Guarded(hooks_.WebDataSync);
  // Each pass tries every save in this order and collects every failure. Example: if the file and
  // settings saves both fail, the box lists two lines.
  for (;;) {
    std::vector<std::string> failures;
    if (!recordFailure.empty()) failures.push_back(recordFailure);
    auto save = [&](const std::function<void()>& step) {
      try {
        step();
      } catch (...) {
        failures.push_back(CurrentErrorText());
      }
    };
    if (!recordFailure.empty()) save([&] { records_->SaveRecordData(); });
    recordFailure.clear();
    save([&] { records_->SaveFile(); });
    save([&] { catalogue_.SaveConfiguration(); });
    save([&] {
      if (settings_) settings_->Save(currentDatabase_.empty() ? settings_->LastDatabase : currentDatabase_);
    });
    if (failures.empty()) break;
    std::string text = MainMsg::kSaveFailedBefore;
    for (const std::string& failure : failures) text += failure + "\n";
    text += MainMsg::kSaveFailedAfter;
    // If showing the box throws, the answer stays KeepOpen and the program does not quit.
    TSaveFailedAnswer answer = TSaveFailedAnswer::KeepOpen;
    Guarded([&] { answer = Prompter().SaveFailed(text); });
    // Retry runs every save again, not only the ones that failed.
    if (answer == TSaveFailedAnswer::Retry) continue;
    if (answer == TSaveFailedAnswer::QuitWithoutSaving) break;
    // Keeping the program open undoes the OFF status and returns false, so the caller must cancel
    // the close.
    if (hooks_.SendStatus) Guarded([&] { hooks_.SendStatus(MainMsg::kStatusOn); });
    return false;
  }
  // Quitting without saving still marks the shutdown as done and stops the local server.
  shutDown_ = true;
  if (hooks_.StopLocalServer) Guarded(hooks_.StopLocalServer);
  return true;
}

// Saves the record and file without closing them. It does nothing after shutdown or with no
// database open.
void TMainController::SaveForSession() {
  if (shutDown_ || !records_->IsOpen()) return;
  Guarded([&] {
    if (records_->RecordCount() > 0) records_->SaveRecordData();
    records_->SaveFile();
  });
}

// ---- commands

bool TMainController::Available(TMainCommand command) const {
  // Each command depends on its hook being set. Search-list steps need a results window, and the
  // text report also needs one.
  switch (command) {
    case C::PriorOnSearchList:
    case C::NextOnSearchList: return hooks_.SearchResults != nullptr;
    case C::InsertRecord: return records_->InsertEnabled();
    case C::Search: return static_cast<bool>(hooks_.ShowSearch);
    case C::TextReport: return hooks_.TextReport && hooks_.SearchResults;
    case C::ImageReport: return static_cast<bool>(hooks_.ImageReport);
    case C::Album: return static_cast<bool>(hooks_.Album);
    case C::Graph: return static_cast<bool>(hooks_.Graph);
    case C::BarcodeScanning: return static_cast<bool>(hooks_.BarcodeScanning);
    case C::Import: return static_cast<bool>(hooks_.Import);
    case C::UpdateWebsite: return static_cast<bool>(hooks_.WebDataSync);
    case C::EditWebAds: return static_cast<bool>(hooks_.EditWebAds);
    case C::Calculator: return static_cast<bool>(hooks_.Calculator);
    case C::Calendar: return static_cast<bool>(hooks_.Calendar);
    case C::CDPlayer: return static_cast<bool>(hooks_.CDPlayer);
    case C::About: return static_cast<bool>(hooks_.About);
    // Record movement, record editing, printing, database information and Exit have no hook and
    // are always available.
    default: return true;
  }
}

// Unavailable commands are ignored silently. The window refreshes its commands even when the step
// failed.
void TMainController::Run(TMainCommand command) {
  if (!Available(command)) return;
  Guarded([&] { Execute(command); });
  if (view_) view_->CommandsChanged();
}

void TMainController::Execute(TMainCommand command) {
  const TTemplateState& state = catalogue_.Template();
  switch (command) {
    case C::PriorRecord: records_->PriorRecord(); break;
    case C::NextRecord: records_->NextRecord(); break;
    case C::PriorOnSearchList: SearchListStep(-1); break;
    case C::NextOnSearchList: SearchListStep(1); break;
    case C::AddRecord: records_->AddNewRecord(); break;
    case C::CopyRecord: records_->CopyRecord(); break;
    case C::CutRecord: records_->CutRecord(); break;
    case C::InsertRecord: records_->InsertRecord(); break;
    case C::PrintRecord: PrintRecord(); break;
    // The shown record is saved before the search window and reloaded after, since the search may
    // change or move the current record.
    case C::Search:
      records_->SaveRecordData();
      hooks_.ShowSearch();
      records_->LoadRecordData();
      break;
    case C::TextReport:
      // The report reads the stored records: the one shown is saved first,
      // so its values and its "Search List" box count.
      records_->SaveRecordData();
      // An empty search list gets a message instead of a report.
      if (records_->SearchList().Items().empty())
        Prompter().Information(MainMsg::kSearchFirst);
      else
        hooks_.TextReport();
      break;
    case C::ImageReport:
    case C::Album: {
      records_->SaveRecordData();
      // A non-numeric ID leaves the number at 0. For example, "42" gives 42 and "A7" gives 0.
      const std::string id = records_->CurrentRecordID();
      int64_t number = 0;
      std::from_chars(id.data(), id.data() + id.size(), number);
      currentRecordNumber_ = number;
      // The query is refilled from the template before either hook reads it.
      records_->LoadDataQuery(state);
      if (command == C::Album) {
        hooks_.Album();
        break;
      }
      // A failing image report is shown as a notice, not as a guarded error.
      try {
        hooks_.ImageReport();
      } catch (...) {
        Prompter().Information(MainMsg::kReportNotShown);
      }
      break;
    }
    case C::Graph: {
      // No "drop down" field means nothing to graph, so the record is not saved either.
      const auto fields = FindFields(state, "drop down");
      if (fields.empty()) {
        Prompter().Information(MainMsg::kNoDescriptionFields);
        break;
      }
      records_->SaveRecordData();
      hooks_.Graph(fields);
      break;
    }
    case C::BarcodeScanning: {
      // Scanning needs both a barcode field and a quantity field. The barcode field is checked
      // first, so a template without either is told about the barcodes.
      const auto barcodes = FindFields(state, "barcode");
      const auto quantities = FindFields(state, "quantity");
      if (barcodes.empty()) {
        Prompter().Information(MainMsg::kNoBarcodeFields);
        break;
      }
      if (quantities.empty()) {
        Prompter().Information(MainMsg::kNoQuantityFields);
        break;
      }
      records_->SaveRecordData();
      hooks_.BarcodeScanning(barcodes, quantities);
      break;
    }
    case C::Import:
      // The import adds records to the table; the window shows its record after.
      records_->SaveRecordData();
      hooks_.Import();
      records_->LoadRecordData();
      break;
    case C::DatabaseInformation: DatabaseInformation(); break;
    case C::UpdateWebsite: hooks_.WebDataSync(); break;
    case C::EditWebAds: hooks_.EditWebAds(); break;
    case C::Calculator: hooks_.Calculator(); break;
    case C::Calendar: hooks_.Calendar(); break;
    case C::CDPlayer:
      try {
        hooks_.CDPlayer();
      } catch (...) {
        Prompter().Information(MainMsg::kTooManyWindows);
      }
      break;
    case C::About: hooks_.About(); break;
    // Exit only closes the window. Saving happens in the shutdown the closing starts.
    case C::Exit:
      if (view_) view_->CloseWindow();
      break;
  }
}

// Assumes the results hook is set, which Available ensures for both step commands.
void TMainController::SearchListStep(int step) {
  ISearchResults& results = *hooks_.SearchResults;
  const int row = results.CurrentRow();
  // Backward stops at row 1 or below, and forward stops at RowCount() - 1. For example, with 5
  // rows at row 4, Next does nothing.
  if (step < 0 ? row <= 1 : row >= results.RowCount() - 1) return;
  const std::string before = records_->CurrentRecordID();
  records_->SaveRecordData();
  // The current record is saved before the grid row moves and the record follows it.
  results.SetCurrentRow(row + step);
  records_->GoToRecord(results.RecordIDAt(row + step));
  // An unchanged ID means the row's record could not be shown, and the user is told they reached
  // the end.
  if (records_->CurrentRecordID() == before)
    Prompter().Information(step < 0 ? MainMsg::kFirstOnSearchList : MainMsg::kLastOnSearchList);
}

// An empty screen image, a missing printer and a failed print all end in the same error message.
void TMainController::PrintRecord() {
  const TPrintImage image = view_ ? view_->ScreenImage() : TPrintImage{};
  IPrinter* printer = catalogue_.Ports().Printer;
  // No printer, a cancelled job or a failed one: the user is told it did not print.
  if (printer && image.Width > 0 && image.Height > 0 && printer->PrintImage(image))
    Prompter().Information(MainMsg::kFormPrinted);
  else
    Prompter().Error(MainMsg::kFormNotPrinted);
}

void TMainController::DatabaseInformation() {
  if (!records_->IsOpen()) return;
  // The stored database record is read first, so the title, author and dates below are current.
  records_->LoadNextRecID();
  TDatabaseState& db = records_->Database();
  // An untitled database takes the name it was opened under.
  if (db.Title.empty()) db.Title = currentDatabase_;
  TDatabaseInfo info;
  info.Name = db.Title;
  info.Author = db.Author;
  info.Description = db.Description;
  info.Type = catalogue_.DatabaseType();
  info.DateCreated = db.DateCreated;
  info.DateUpdated = db.DateUpdated;
  // A database with no creation date shows today as both its creation and update dates.
  if (info.DateCreated.empty()) info.DateCreated = info.DateUpdated = Today(catalogue_.Ports().Clock);
  // The window edits the name, author, description and type. The dates shown are not written back.
  const TDatabaseInfo back = view_->EditDatabaseInfo(info, db.FileCode, records_->RecordCount());
  db.Title = back.Name;
  db.Author = back.Author;
  db.Description = back.Description;
  db.Type = back.Type;
  // The edited fields are stored with the database's record-ID data.
  records_->SaveNextRecID();
}

void TMainController::SetSortOrder(int entry) {
  Guarded([&] { records_->SetSortOrder(entry); });
}

void TMainController::SearchListBoxClicked(bool ticked) {
  Guarded([&] {
    const std::string id = records_->CurrentRecordID();
    // With no current record the click changes nothing, and the search-list hook is not called.
    if (id.empty()) return;
    if (ticked)
      records_->SearchList().Add(id);
    else
      records_->SearchList().Remove(id);
    if (hooks_.SearchListChanged) hooks_.SearchListChanged();
  });
}

// The shell opens the path only when one is set and a shell port exists.
void TMainController::ViewExternalFile() {
  Guarded([&] {
    const std::string path = view_->ReadValues().ExternalFile;
    if (!path.empty() && catalogue_.Ports().Shell) catalogue_.Ports().Shell->Open(path);
  });
}

void TMainController::ClearExternalFile() {
  Guarded([&] {
    if (view_->ReadValues().ExternalFile.empty()) return;
    // Only an explicit No keeps the file. Any other answer clears it.
    if (Prompter().Confirm(MainMsg::kConfirmRemoveExternalFile) != TPromptAnswer::No) view_->SetExternalFile("");
  });
}

void TMainController::SelectExternalFile() {
  Guarded([&] {
    IFileChooser* files = catalogue_.Ports().Files;
    if (!files) return;
    // The chooser opens in the program folder, and a cancelled choice leaves the field unchanged.
    if (auto chosen = files->OpenFile("", MainMsg::kExternalFileFilter, catalogue_.ProgramFolder()))
      view_->SetExternalFile(chosen->string());
  });
}

std::vector<std::string> TMainController::SortOrderEntries() const {
  return ::SortOrderEntries(catalogue_.Template(), MainMsg::kRecordNameCaption);
}

// ---- IFieldHost

std::string TMainController::FieldText(int n) { return view_ ? view_->FieldText(n) : std::string(); }

void TMainController::SetFieldText(int n, const std::string& text) {
  // An editor's value (a choice path, a related record) may be longer than
  // the column: the user is told what is kept.
  const std::string fitted(classlib::Utf8TruncateBytes(text, TRecordTable::kStringSize));
  // Truncation is by UTF-8 bytes without splitting a character. The notice shows the kept text
  // after the message.
  if (fitted.size() < text.size()) Prompter().Information(MainMsg::kValueShortened + fitted);
  if (view_) view_->SetFieldText(n, fitted);
}

std::vector<std::string> TMainController::RelatedEntries(bool searchListOnly) {
  return RelatedRecordEntries(*records_, searchListOnly);
}

// Showing a related record may change the sort order, so the window's sort box is updated after.
bool TMainController::ViewRecord(const std::string& recordID) {
  const bool found = ViewRelatedRecord(*records_, recordID);
  if (view_) view_->ShowSortOrder(records_->SortOrder());
  return found;
}

// Without the hook there is no diagram. Otherwise the record is saved first, and the hook's choice
// is returned.
std::optional<std::string> TMainController::ShowDiagram(const std::vector<int>& fields) {
  if (!hooks_.ShowDiagram) return std::nullopt;
  records_->SaveRecordData();
  return hooks_.ShowDiagram(fields);
}

// Forwarded only when a window is attached.
void TMainController::LabelsChanged() {
  if (view_) view_->LabelsChanged();
}
