/*
 * Connects a session to one database of the process-wide list, found by name, and runs that
 * database's operations for the session. Lookups, connects and most hooks hold the list's lock
 * (ListLock) for the whole call, so the list cannot change while the session searches it or
 * registers. SetConnected(true) finds the database and registers the session, Attach does the same
 * on first use, and WithDatabase only borrows the database for one call without registering. The
 * session owns its transaction, which is rolled back at disconnect.
 */
#include "engine/dataset/QuandraLocalSession.h"

#include <filesystem>
#include <mutex>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraLock.h"
#include "engine/storage/QuandraTransactions.h"

namespace {

// The process's list of databases, held while a session looks in it.
struct ListLock : TQuandraScopedLock<TQuandraDatabaseList> {
  ListLock() : TQuandraScopedLock(QuandraDatabases()) {}
};

// Only ASCII 'a'..'z' are folded, so any other byte must match exactly. "Temp" and "TEMP" match,
// and names of different lengths fail at once.
bool SameNameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

}  // namespace

TQuandraLocalSession::TQuandraLocalSession() = default;

TQuandraLocalSession::~TQuandraLocalSession() {
  try {
    SetConnected(false);
  } catch (...) {
  }
}

TQuandraDatabaseData* TQuandraLocalSession::FindDatabase() {
  ListLock lock;
  // Only the exact names pick the two in-memory databases; any other name
  // (also "memory") goes by the database's file name.
  const std::string& wanted = (DatabaseName == "MEMORY" || DatabaseName == "TEMP") ? DatabaseName : DatabaseFileName;
  TQuandraDatabaseList& list = QuandraDatabases();
  for (int32_t i = 0; i < list.Count(); ++i) {
    TQuandraDatabaseData* db = list.Item(i);
    // Null entries are skipped, and the first case-insensitive match wins. The exact-case test
    // above decides which name is compared: DatabaseName "memory" falls through to
    // DatabaseFileName.
    if (db && SameNameNoCase(db->Name(), wanted)) return db;
  }
  return nullptr;
}

// Never returns null. The error names the same string FindDatabase looked for.
TQuandraDatabaseData* TQuandraLocalSession::GetDatabase() {
  if (TQuandraDatabaseData* db = FindDatabase()) return db;
  QuandraRaiseFmt(QuandraErr::LocalSessionDatabaseNotOpen, QuandraMsg::SDatabaseNotOpen,
                  {DatabaseName == "MEMORY" || DatabaseName == "TEMP" ? DatabaseName : DatabaseFileName});
}

void TQuandraLocalSession::SetConnected(bool connected) {
  ListLock lock;
  if (connected) {
    // Connecting twice is a no-op. A leftover transaction object is dropped before registering.
    if (Database) return;
    Transaction.reset();
    TQuandraDatabaseData* db = GetDatabase();
    Database = db;
    try {
      db->AddSession(this);
    } catch (...) {
      // A failed registration is undone with AfterDisconnect, and the secrets are wiped before the
      // error is rethrown, so the session is left detached.
      db->AfterDisconnect();
      Database = nullptr;
      CryptoInfo.Wipe();
      ConnectParams.Wipe();
      throw;
    }
    // The passwords served the connect; keep no copy in memory.
    CryptoInfo.Wipe();
    ConnectParams.Wipe();
    return;
  }
  if (!Database) return;
  // Moving the transaction out first means the session reports no transaction during the rollback
  // and afterwards. If the rollback throws, the session is still unregistered and detached before
  // the rethrow.
  std::unique_ptr<TQuandraTransaction> open = std::move(Transaction);
  if (open) {
    try {
      open->Rollback();
    } catch (...) {
      open.reset();
      Database->RemoveSession(this);
      Database->AfterDisconnect();
      Database = nullptr;
      throw;
    }
    open.reset();
  }
  Database->RemoveSession(this);
  Database->AfterDisconnect();
  Database = nullptr;
}

void TQuandraLocalSession::CreateDatabase() {
  ListLock lock;
  // Always raises. An already-open name gives its own error, and in that case the secrets are not
  // wiped here.
  if (FindDatabase()) QuandraRaise(QuandraErr::LocalSessionCreateDatabaseOpen, QuandraMsg::SDatabaseAlreadyOpen);
  // The engine cannot make disk databases.
  CryptoInfo.Wipe();
  ConnectParams.Wipe();
  QuandraRaise(QuandraErr::LocalSessionCreateDatabaseUnsupported, QuandraMsg::SOperationNotSupported);
}

TQuandraDatabaseData& TQuandraLocalSession::Attach() {
  // Takes no lock itself; its callers hold ListLock. Database is set only after AddSession
  // succeeds, so a failed registration leaves the session detached.
  if (!Database) {
    TQuandraDatabaseData* db = GetDatabase();
    db->AddSession(this);
    Database = db;
  }
  return *Database;
}

template <class F>
auto TQuandraLocalSession::WithDatabase(F&& hook) {
  ListLock lock;
  // When not connected, the database is used without AddSession, so the session stays
  // unregistered. The return type follows the hook's.
  if (Database) return hook(*Database);
  // No database object is made for the call in this engine: the found one
  // stays in the list afterwards.
  return hook(*GetDatabase());
}

void TQuandraLocalSession::DiskHookA() {
  // Needs a connected session and takes no list lock.
  if (!Database) QuandraRaise(QuandraErr::LocalSessionDiskHookNoDatabase, QuandraMsg::SNilPointer);
  Database->DiskHookA();
}
double TQuandraLocalSession::DiskHookB() {
  ListLock lock;
  return Attach().DiskHookB(this);
}
int32_t TQuandraLocalSession::DiskHookC() {
  ListLock lock;
  return Attach().DiskHookC(this);
}
int32_t TQuandraLocalSession::DiskHookD() {
  ListLock lock;
  return Attach().DiskHookD(this);
}
bool TQuandraLocalSession::DiskHookE() {
  return WithDatabase([this](TQuandraDatabaseData& db) { return db.DiskHookE(this); });
}
bool TQuandraLocalSession::DiskHookF() {
  return WithDatabase([this](TQuandraDatabaseData& db) { return db.DiskHookF(this); });
}
bool TQuandraLocalSession::DiskHookG() {
  return WithDatabase([this](TQuandraDatabaseData& db) { return db.DiskHookG(this); });
}
void TQuandraLocalSession::DiskHookH(void* object, const std::string& name) {
  WithDatabase([&](TQuandraDatabaseData& db) { db.DiskHookH(this, object, name); });
}
void TQuandraLocalSession::DiskHookI() {
  WithDatabase([this](TQuandraDatabaseData& db) { db.DiskHookI(this); });
}
bool TQuandraLocalSession::DiskHookJ() {
  return WithDatabase([this](TQuandraDatabaseData& db) { return db.DiskHookJ(this); });
}

bool TQuandraLocalSession::DatabaseFileExists() {
  std::error_code ec;
  // An empty name gives false. A filesystem failure such as a missing path also gives false,
  // through the error code rather than an exception.
  return !DatabaseFileName.empty() && std::filesystem::is_regular_file(DatabaseFileName, ec);
}

void TQuandraLocalSession::GetTableNames(classlib::TStringList& names) {
  ListLock lock;
  Attach().GetTableNames(names);
}

bool TQuandraLocalSession::TableExists(const std::string& tableName) {
  ListLock lock;
  return Attach().TableExists(tableName);
}

void TQuandraLocalSession::StartTransaction() {
  ListLock lock;
  if (!Database) QuandraRaise(QuandraErr::LocalSessionStartTransactionNoDatabase, QuandraMsg::SNilPointer);
  if (Transaction)
    QuandraRaiseFmt(QuandraErr::LocalSessionStartTransactionStarted, QuandraMsg::STransactionAlreadyStarted,
                    {Database->Name()});
  // Compared with exact case here, unlike the case-insensitive lookup in FindDatabase.
  if (Database->Name() == "MEMORY" || Database->Name() == "TEMP")
    QuandraRaise(QuandraErr::LocalSessionStartTransactionNotDisk, QuandraMsg::STransactionOnlyDisk);
  Transaction = std::make_unique<TQuandraTransaction>(this, Database);
}

void TQuandraLocalSession::Commit(bool flush) {
  if (!Database) QuandraRaise(QuandraErr::LocalSessionCommitNoDatabase, QuandraMsg::SNilPointer);
  if (!Transaction)
    QuandraRaiseFmt(QuandraErr::LocalSessionCommitNotStarted, QuandraMsg::STransactionNotStarted, {Database->Name()});
  // The transaction leaves the session before it commits, so the session is out of its transaction
  // even if Commit throws. Rollback below works the same way.
  std::unique_ptr<TQuandraTransaction> t = std::move(Transaction);
  t->Commit(flush);
}

void TQuandraLocalSession::Rollback() {
  if (!Database) QuandraRaise(QuandraErr::LocalSessionRollbackNoDatabase, QuandraMsg::SNilPointer);
  if (!Transaction)
    QuandraRaiseFmt(QuandraErr::LocalSessionRollbackNotStarted, QuandraMsg::STransactionNotStarted, {Database->Name()});
  std::unique_ptr<TQuandraTransaction> t = std::move(Transaction);
  t->Rollback();
}

void TQuandraLocalSession::ReleaseSessionState() {
  // A no-op when not connected.
  if (Database) Database->ReleaseSession(this);
}
