/*
 * Keeps the engine's process-wide state: the session list, the default session and the databases
 * each session holds, plus a counter that changes whenever a connection ends. Calling
 * QuandraSessions() or QuandraDefaultSession() starts the engine on first use. Starting registers
 * the in-memory and temporary database data, then builds the session list and its "Default"
 * session. A database joins a session when constructed. On Open it gets a handle from
 * HandleFactory(), or borrows the handle of another connected shared database with the same name.
 * Shutdown runs in the reverse order: datasets are closed, sessions ended, the unit's sessions
 * freed, and the database list freed last.
 */
#include "engine/dataset/QuandraDBComponents.h"

#include <algorithm>
#include <atomic>
#include <random>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/dataset/QuandraDataSet.h"
#include "engine/dataset/QuandraLocalSession.h"
#include "engine/dataset/QuandraQuery.h"
#include "engine/dataset/QuandraSQLDDLServices.h"
#include "engine/dataset/QuandraSQLTableServices.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraLock.h"
#include "engine/storage/QuandraTemporaryEngine.h"

namespace msg = QuandraComponentMsg;

namespace {

// Engine state held by the static inside Unit(); its destructor shuts the engine down at process
// exit.
struct TEngineUnit {
  // At process exit: datasets, sessions, then databases, while the database
  // list (made before this) still stands.
  ~TEngineUnit() { QuandraShutdownEngine(); }
  // Null until QuandraStartEngine and again after shutdown; QuandraSessions() treats null as
  // "start the engine".
  std::unique_ptr<TQuandraSessionList> sessions;
  // Points into sessions->owned_ without owning it; cleared when that session is destroyed.
  TQuandraSession* defaultSession = nullptr;
  // Manager shared by the default session; EndSession only drops its pointer to it, never frees
  // it.
  TQuandraSessionComponentManager defaultHandle;
  // Makes a repeated start or shutdown return at once.
  bool started = false;
};

TEngineUnit& Unit() {
  // Made first, so they are destroyed after the unit's shut-down has used them.
  QuandraDatabases();
  QuandraDataSets();
  static TEngineUnit unit;
  return unit;
}

// Whether two database names are the same by the collation. Names of ASCII
// letters and digits alone are the same exactly when they are equal ignoring
// case, which every statement's table look-up asks without loading it.
bool SameDatabaseName(std::string_view a, std::string_view b) {
  // An empty name counts as plain, since all_of over no characters is true.
  const auto plain = [](std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
  };
  if (a == b) return true;
  // Example: "Main1" and "MAIN1" are both plain and the same length, so SameText decides; "Café"
  // is not plain and goes to the collation.
  if (plain(a) && plain(b)) return a.size() == b.size() && classlib::SameText(a, b);
  return classlib::AnsiSameText(a, b);
}

// Removes only the first occurrence; an item not in the list is ignored.
template <class T>
void Erase(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

std::string RandomDatabaseName() {
  // Seeded once per process; the mutex serialises draws, because one generator is shared by every
  // thread.
  static std::mt19937 engine{std::random_device{}()};
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::uniform_int_distribution<int32_t> pick(0, 2147483646);
  // Gives each new database a name such as "QuandraTableDB_" plus a number from 0 to 2147483646;
  // uniqueness is not checked.
  return "QuandraTableDB_" + std::to_string(pick(engine));
}

}  // namespace

bool QuandraIsMemoryDatabaseName(std::string_view name) {
  // Printable ASCII (the usual name) is told without the collation, which
  // the first statement of a process would otherwise load (ICU's root data,
  // about thirty fresh pages): there each character is one collation element
  // of its own, equal to another only as its other case, as in SameText.
  const bool printable = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (printable) return classlib::SameText(name, TQuandraMemoryDatabaseData::kName);
  return classlib::AnsiSameText(name, TQuandraMemoryDatabaseData::kName);
}

// ---- session list ----

TQuandraSessionList::~TQuandraSessionList() { FreeAll(); }

void TQuandraSessionList::Add(TQuandraSession* session) {
  std::lock_guard guard(lock_);
  // Only the first session ever added becomes default; hadSession_ stays set, so a later session
  // never takes the role even if the first is removed.
  if (!hadSession_) session->default_ = true;
  hadSession_ = true;
  items_.push_back(session);
}

void TQuandraSessionList::Remove(TQuandraSession* session) {
  std::lock_guard guard(lock_);
  Erase(items_, session);
}

TQuandraSession* TQuandraSessionList::FindSession(std::string_view name) {
  std::lock_guard guard(lock_);
  // An empty name asks for the default session.
  if (name.empty()) {
    for (auto* s : items_)
      if (s->IsDefault()) return s;
    return nullptr;
  }
  for (auto* s : items_)
    if (classlib::AnsiSameText(s->SessionName(), name)) return s;
  return nullptr;
}

TQuandraSession& TQuandraSessionList::GetSession(std::string_view name) {
  TQuandraSession* s = FindSession(name);
  // The raising counterpart of FindSession, for callers that need a session.
  if (!s) QuandraRaiseFmt(QuandraErr::DBCompSessionNotFound, QuandraMsg::SInvalidSessionName, {std::string(name)});
  return *s;
}

int32_t TQuandraSessionList::Count() {
  std::lock_guard guard(lock_);
  return static_cast<int32_t>(items_.size());
}

TQuandraSession* TQuandraSessionList::Item(int32_t index) {
  std::lock_guard guard(lock_);
  // at() throws std::out_of_range for an index outside the list.
  return items_.at(static_cast<size_t>(index));
}

void TQuandraSessionList::FreeAll() noexcept {
  // Sessions made by the application are the application's; it frees them.
  // The ones the unit made go here, last first.
  while (!owned_.empty()) {
    // The session leaves owned_ before its destructor runs, so the destructor's Remove call and
    // its checks on the unit see a list without it.
    std::unique_ptr<TQuandraSession> last = std::move(owned_.back());
    owned_.pop_back();
    last.reset();
  }
}

// ---- session ----

TQuandraSession::TQuandraSession() { QuandraSessions().Add(this); }

TQuandraSession::~TQuandraSession() {
  // Closes the session's databases first, so temporaries are freed below without an active handle.
  EndSession();
  // Temporary databases live no longer than their session.
  while (!temporaries_.empty()) FreeTemporary(temporaries_.back().get());
  // Databases made by the application fall back to no session.
  for (auto* db : databases_) db->session_ = nullptr;
  databases_.clear();
  // During shutdown the unit's list may already be gone, so a session destroyed later skips
  // removal.
  if (Unit().sessions) Unit().sessions->Remove(this);
  if (Unit().defaultSession == this) Unit().defaultSession = nullptr;
}

void TQuandraSession::SetActive(bool value) {
  if (value == Active()) return;
  if (value)
    StartSession();
  else
    EndSession();
}

void TQuandraSession::SetSessionName(std::string name) {
  // A session cannot be renamed while active; an empty name is accepted here but refused by
  // StartSession.
  if (Active()) classlib::DatabaseError(msg::SSessionActive, sessionName_);
  if (!name.empty()) {
    TQuandraSession* other = QuandraSessions().FindSession(name);
    if (other && other != this) classlib::DatabaseErrorFmt(msg::SDuplicateSessionName, {name}, sessionName_);
  }
  sessionName_ = std::move(name);
}

void TQuandraSession::StartSession() {
  std::lock_guard guard(QuandraSessions().ProcessLock);
  // OnStartup runs before the name check, so it can still supply a missing name.
  if (OnStartup) OnStartup(*this);
  if (sessionName_.empty()) classlib::DatabaseError(msg::SSessionNameMissing);
  // Starting a non-default session starts the default one first; that nested StartSession takes
  // ProcessLock again while this call holds it.
  if (!default_) QuandraDefaultSession().SetActive(true);
  if (default_) {
    // The default session uses the unit's shared manager; every other session gets its own, which
    // EndSession frees.
    handle_ = &Unit().defaultHandle;
  } else {
    ownHandle_ = std::make_unique<TQuandraSessionComponentManager>();
    handle_ = ownHandle_.get();
  }
}

namespace {
// Counts session ends and database closes; QuandraConnectionEpoch() lets a caller tell whether any
// happened since it last read the value.
std::atomic<uint64_t> connectionEpoch{0};
}  // namespace

uint64_t QuandraConnectionEpoch() noexcept { return connectionEpoch.load(std::memory_order_acquire); }

void TQuandraSession::EndSession() noexcept {
  if (!handle_) return;
  // Raised before anything closes, so a reader that sees the old value saw the connections still
  // open.
  connectionEpoch.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard guard(QuandraSessions().ProcessLock);
  // Walks backwards and rechecks the bound, because freeing a temporary destroys it and its
  // destructor removes it from databases_.
  for (size_t i = databases_.size(); i-- > 0;) {
    if (i >= databases_.size()) continue;
    TQuandraDatabase* db = databases_[i];
    if (db->Temporary())
      FreeTemporary(db);
    else
      db->Close();
  }
  handle_ = nullptr;
  ownHandle_.reset();
}

void TQuandraSession::AddDatabase(TQuandraDatabase* database) { databases_.push_back(database); }

void TQuandraSession::RemoveDatabase(TQuandraDatabase* database) { Erase(databases_, database); }

void TQuandraSession::FreeTemporary(TQuandraDatabase* database) noexcept {
  auto it = std::find_if(temporaries_.begin(), temporaries_.end(),
                         [&](const std::unique_ptr<TQuandraDatabase>& p) { return p.get() == database; });
  // A database not in temporaries_ (one the application made) is left alone.
  if (it == temporaries_.end()) return;
  // Taken out of the list before destruction, so the destructor's RemoveDatabase and Close run
  // against a list that no longer holds it.
  std::unique_ptr<TQuandraDatabase> doomed = std::move(*it);
  temporaries_.erase(it);
  doomed.reset();
}

TQuandraDatabase* TQuandraSession::FindDatabase(std::string_view name) const {
  for (auto* db : databases_)
    if ((!db->DatabaseName().empty() || db->Temporary()) && SameDatabaseName(db->DatabaseName(), name))
      return db;
  return nullptr;
}

void TQuandraSession::CheckDatabaseName(TQuandraDatabase& self, std::string_view name) {
  for (auto* db : databases_) {
    if (db == &self || !classlib::AnsiSameText(db->DatabaseName(), name)) continue;
    // Two databases of one name may coexist only when both share handles.
    if (db->HandleShared && self.HandleShared) continue;
    // An unreferenced temporary with the name gives way and is freed; any other holder raises
    // SDatabaseOpen.
    if (!db->Temporary() || db->RefCount() > 0) classlib::DatabaseError(msg::SDatabaseOpen, self.DatabaseName());
    FreeTemporary(db);
    return;
  }
}

// Finds or makes a temporary database of the name, opens it and adds a reference. Null means the
// file is missing or opening failed; a temporary made here is then freed, but an existing database
// is kept.
TQuandraDatabase* TQuandraSession::DoOpenDatabase(std::string_view name) {
  TQuandraScopedLock lock(*this);
  TQuandraDatabase* db = FindDatabase(name);
  TQuandraDatabase* created = nullptr;
  try {
    if (!db) {
      auto made = std::make_unique<TQuandraDatabase>(this);
      made->temporary_ = true;
      made->databaseName_ = std::string(name);
      made->keepConnection_ = KeepConnections;
      created = db = made.get();
      temporaries_.push_back(std::move(made));
    }
    // A local database without a file name opens without the file check.
    if (db->LocalDatabase && db->DatabaseFileName().empty()) {
      db->Open();
    } else if (db->DatabaseFileExists()) {
      db->Open();
    } else {
      if (created) FreeTemporary(created);
      return nullptr;
    }
    ++db->refCount_;
    return db;
  } catch (...) {
    if (created) FreeTemporary(created);
    return nullptr;
  }
}

void TQuandraSession::CloseDatabase(TQuandraDatabase* database) {
  // A null database is ignored.
  if (!database) return;
  if (database->refCount_ > 0) --database->refCount_;
  // Example: two DoOpenDatabase calls give refCount_ 2; the first CloseDatabase leaves 1, the
  // second reaches 0 and frees or closes the database unless KeepConnection holds it.
  if (database->refCount_ == 0 && !database->KeepConnection()) {
    if (database->Temporary()) {
      // A temporary already inside its destructor is not freed a second time.
      if (!database->destroying_) FreeTemporary(database);
    } else {
      database->Close();
    }
  }
}

// The process lock stays held from Lock() to the matching Unlock(): callers
// hold a session across several calls (TQuandraScopedLock does it for a scope).
void TQuandraSession::Lock() {
  QuandraSessions().ProcessLock.lock();
  // Only the first lock of an inactive session starts it; on failure the count and the process
  // lock are restored before rethrowing.
  if (lockCount_++ == 0 && !Active()) {
    try {
      StartSession();
    } catch (...) {
      --lockCount_;
      QuandraSessions().ProcessLock.unlock();
      throw;
    }
  }
}

void TQuandraSession::Unlock() {
  // The count never drops below zero; each call releases the process lock once, so calls must pair
  // with Lock().
  if (lockCount_ > 0) --lockCount_;
  QuandraSessions().ProcessLock.unlock();
}

// ---- database ----

TQuandraDatabase::THandleFactory& TQuandraDatabase::HandleFactory() {
  // Returned by reference so it can be replaced; an empty factory makes Open raise and
  // DatabaseFileExists return false.
  static THandleFactory factory = [] { return std::make_unique<TQuandraLocalSession>(); };
  return factory;
}

TQuandraDatabase::TQuandraDatabase(TQuandraSession* session) {
  // A null session means the default session.
  session_ = session ? session : &QuandraDefaultSession();
  sessionName_ = session_->SessionName();
  session_->AddDatabase(this);
  databaseName_ = RandomDatabaseName();
}

TQuandraDatabase::~TQuandraDatabase() {
  // Set first, so that CloseDatabase and SetSessionName skip actions that would re-enter this
  // destruction.
  destroying_ = true;
  Close();
  if (session_) session_->RemoveDatabase(this);
}

void TQuandraDatabase::CheckClosed() {
  if (Connected()) classlib::DatabaseError(msg::SDatabaseOpen, databaseName_);
}

void TQuandraDatabase::SetDatabaseName(std::string name) {
  if (name == databaseName_) return;
  CheckClosed();
  // The session may free an idle temporary with the new name, or raise when another database holds
  // it.
  if (session_) session_->CheckDatabaseName(*this, name);
  databaseName_ = std::move(name);
}

void TQuandraDatabase::SetDatabaseFileName(std::string name) {
  if (name == databaseFileName_) return;
  // Changing the file always closes the database.
  Close();
  databaseFileName_ = std::move(name);
}

void TQuandraDatabase::SetSessionName(std::string name) {
  CheckClosed();
  // The closed check comes first, so even setting the same name raises while connected.
  if (name == sessionName_) return;
  sessionName_ = std::move(name);
  // Moves to the named session if it exists; an unknown name leaves the database where it is.
  if (!destroying_) LookupSession(false);
}

void TQuandraDatabase::SetKeepConnection(bool value) {
  if (value == keepConnection_) return;
  keepConnection_ = value;
  // Turning the flag off closes the database at once when no datasets are attached.
  if (!value && dataSets_.empty()) Close();
}

void TQuandraDatabase::MoveToSession(TQuandraSession* session) {
  if (session_) session_->RemoveDatabase(this);
  session_ = session;
  session_->AddDatabase(this);
  try {
    session_->CheckDatabaseName(*this, databaseName_);
  } catch (...) {
    // On a name conflict in the new session, the database stays there with an empty name.
    databaseName_.clear();
    throw;
  }
}

void TQuandraDatabase::LookupSession(bool required) {
  TQuandraSession* found =
      required ? &QuandraSessions().GetSession(sessionName_) : QuandraSessions().FindSession(sessionName_);
  if (!found) return;
  if (found != session_) MoveToSession(found);
  if (required) found->SetActive(true);
}

void TQuandraDatabase::Open() {
  if (handle_) return;
  // Only temporaries may open without a name.
  if (databaseName_.empty() && !temporary_) classlib::DatabaseError(msg::SDatabaseNameMissing);
  LookupSession(true);
  if (HandleShared) {
    for (int32_t i = 0; i < session_->DatabaseCount(); ++i) {
      TQuandraDatabase* other = session_->Databases(i);
      if (other != this && other->Connected() && other->HandleShared &&
          classlib::AnsiSameText(other->databaseName_, databaseName_)) {
        // Borrowed handles are left connected by Close, for the database that owns them.
        handle_ = other->handle_;
        borrowed_ = true;
        return;
      }
    }
  }
  TQuandraScopedLock<TQuandraSession> lock(session_);
  std::unique_ptr<TQuandraBaseSession> handle;
  // Only a LocalDatabase gets a handle; any other raises SDatabaseOpenError.
  if (LocalDatabase && HandleFactory()) handle = HandleFactory()();
  if (!handle) classlib::DatabaseError(msg::SDatabaseOpenError, databaseName_);
  // The process-wide in-memory database answers to its name in any case.
  handle->DatabaseName = QuandraIsMemoryDatabaseName(databaseName_) ? TQuandraMemoryDatabaseData::kName : databaseName_;
  handle->DatabaseFileName = databaseFileName_;
  handle->ReadOnly = ReadOnly;
  handle->Exclusive = Exclusive;
  handle->SetConnected(true);
  // Takes back whatever ReadOnly the handle holds after connecting.
  ReadOnly = handle->ReadOnly;
  ownHandle_ = std::move(handle);
  handle_ = ownHandle_.get();
}

void TQuandraDatabase::DisconnectDataSets() noexcept {
  // Walks backwards and rechecks the bound in case a Disconnect removes datasets from the list.
  for (size_t i = dataSets_.size(); i-- > 0;) {
    if (i >= dataSets_.size()) continue;
    try {
      dataSets_[i]->Disconnect();
    } catch (...) {
      // Failures go to the application's handler, so one dataset cannot stop the rest or break
      // noexcept.
      classlib::ApplicationHandleCurrentException(this);
    }
  }
}

void TQuandraDatabase::Close() noexcept {
  if (!handle_) return;
  connectionEpoch.fetch_add(1, std::memory_order_acq_rel);
  // Datasets let go before the handle they use is dropped.
  DisconnectDataSets();
  if (!borrowed_ && ownHandle_) {
    try {
      if (ownHandle_->IsConnected()) ownHandle_->SetConnected(false);
    } catch (...) {
      classlib::ApplicationHandleCurrentException(this);
    }
    ownHandle_.reset();
  }
  handle_ = nullptr;
  borrowed_ = false;
  // Closing discards every reference DoOpenDatabase counted.
  refCount_ = 0;
}

bool TQuandraDatabase::TableExists(const std::string& name) {
  const bool wasConnected = Connected();
  // A database that was closed is opened only for this question and closed again, also when the
  // look-up throws; failing to open answers false.
  if (!wasConnected) {
    try {
      Open();
    } catch (...) {
      return false;
    }
  }
  bool result = false;
  try {
    result = handle_->TableExists(name);
  } catch (...) {
    if (!wasConnected) Close();
    throw;
  }
  if (!wasConnected) Close();
  return result;
}

bool TQuandraDatabase::DatabaseFileExists() {
  if (handle_) return handle_->DatabaseFileExists();
  if (!HandleFactory()) return false;
  // When closed, a throwaway handle is given the name and file name and asked, without connecting
  // it.
  std::unique_ptr<TQuandraBaseSession> probe = HandleFactory()();
  if (!probe) return false;
  probe->DatabaseName = databaseName_;
  probe->DatabaseFileName = databaseFileName_;
  return probe->DatabaseFileExists();
}

void TQuandraDatabase::AddDataSet(TQuandraDataSet* dataSet) {
  // A dataset is listed once however often it is added.
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}

void TQuandraDatabase::RemoveDataSet(TQuandraDataSet* dataSet) { Erase(dataSets_, dataSet); }

// ---- unit start and end ----

TQuandraSessionList& QuandraSessions() {
  auto& unit = Unit();
  // Also restarts the engine when called after shutdown.
  if (!unit.sessions) QuandraStartEngine();
  return *unit.sessions;
}

TQuandraSession& QuandraDefaultSession() {
  QuandraSessions();
  return *Unit().defaultSession;
}

bool QuandraEngineStarted() { return Unit().started; }

void QuandraStartEngine() {
  auto& unit = Unit();
  if (unit.started) return;
  // Set before the work, so a nested call returns instead of starting twice.
  unit.started = true;
  // Expressions run their subqueries on the query component.
  QuandraRegisterQueryServices();
  auto& databases = QuandraDatabases();
  {
    TQuandraScopedLock lock(databases);
      // The two process-wide databases are added only if not already registered.
      if (!databases.Find(TQuandraMemoryDatabaseData::kName))
      databases.Add(std::make_unique<TQuandraMemoryDatabaseData>());
    if (!databases.Find(TQuandraTemporaryDatabaseData::kName))
      databases.Add(std::make_unique<TQuandraTemporaryDatabaseData>());
  }
  // The list must exist before the default session, whose constructor adds itself through
  // QuandraSessions(); with started already set, that call would not create the list.
  unit.sessions = std::make_unique<TQuandraSessionList>();
  auto session = std::make_unique<TQuandraSession>();
  // Named directly, bypassing SetSessionName's checks; as the first session added, it becomes the
  // default.
  session->sessionName_ = "Default";
  unit.defaultSession = session.get();
  unit.sessions->owned_.push_back(std::move(session));
  QuandraRegisterSQLTableServices();
  QuandraRegisterSQLDDLServices();
}

void QuandraShutdownEngine() noexcept {
  auto& unit = Unit();
  if (!unit.started) return;
  // Datasets first: they hold cursors on tables the databases own.
  for (TQuandraDataSet* dataSet : QuandraDataSets().Snapshot()) {
    try {
      dataSet->Close();
    } catch (...) {
      classlib::ApplicationHandleCurrentException(dataSet);
    }
  }
  if (unit.sessions) {
    // Sessions the application made end (their databases closed) but stay its own.
    for (int32_t i = unit.sessions->Count(); i-- > 0;) unit.sessions->Item(i)->SetActive(false);
    unit.sessions->FreeAll();
    unit.sessions.reset();
  }
  unit.defaultSession = nullptr;
  // Freed last, after every session has closed the databases that use it.
  QuandraDatabases().FreeAll();
  unit.started = false;
}
