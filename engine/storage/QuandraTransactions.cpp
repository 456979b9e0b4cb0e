/*
 * Turns one session's existing table locks into a transaction's locks, then carries out its commit
 * or rollback. The constructor reads the session's table locks from the database and refuses to
 * start if any lock record has a nonzero Counters[2], Counters[3] or Counters[4], or a set Flag.
 * It then takes each table again into locks_ and tells the session's tables and cursors that the
 * transaction started. Commit and Rollback each set finished_ and release every lock in locks_.
 * The destructor rolls back only a transaction that neither of them finished.
 */
#include "engine/storage/QuandraTransactions.h"

#include <algorithm>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

namespace {

// Lock modes handed to the database.
constexpr int32_t kLockIS = 0;
constexpr int32_t kLockS = 1;
constexpr int32_t kLockCommit = 3;
constexpr int32_t kLockX = 5;

}  // namespace

TQuandraTransaction::TQuandraTransaction(TQuandraBaseSession* session, TQuandraDatabaseData* database)
    : session_(session), sessionID_(session ? session->SessionID : QuandraAllSessions), database_(database) {
  if (!database_) QuandraRaise(QuandraErr::TransStartNoDatabase, QuandraMsg::SNilPointer);
  std::vector<TQuandraTableLockRecord> held;
  database_->GetSessionTableLocks(session_, held);
  for (const TQuandraTableLockRecord& lock : held) {
    const TQuandraTableLockState& s = lock.State;
    // Raises at the first table whose record has one of these set; earlier tables in the loop have
    // already been locked into locks_.
    if (s.Counters[2] || s.Counters[3] || s.Counters[4] || s.Flag)
      QuandraRaiseFmt(QuandraErr::TransStartRemainingLocks, QuandraMsg::STransactionRemainingLocks, {lock.TableName});
    // Counters[0] > 0 asks for the X lock; any other record gets IS followed by S.
    LockForTransaction(lock.TableName, s.Counters[0] > 0);
  }
  // Tables are told before cursors.
  NotifyTablesStarted();
  NotifyCursorsStarted();
}

TQuandraTransaction::~TQuandraTransaction() {
  // Commit and Rollback both set finished_, so a finished transaction is left alone here.
  if (finished_) return;
  try {
    Rollback();
  } catch (...) {
  }
}

void TQuandraTransaction::LockForTransaction(const std::string& tableName, bool exclusive) {
  const std::string key = QuandraNameKey(tableName);
  // The lookup uses the key form of the name, so a second call for the same key reuses its record
  // and its State.
  auto it = std::find_if(locks_.begin(), locks_.end(), [&](const auto& r) { return r.TableName == key; });
  if (it == locks_.end()) {
    locks_.push_back(TQuandraTableLockRecord{key, {}});
    // The record is appended before LockTable runs, so the State that LockTable updates by
    // reference is the one kept in locks_, even when the lock is refused.
    it = locks_.end() - 1;
  }
  if (exclusive) {
    if (!database_->LockTable(key, session_, it->State, kLockX))
      QuandraRaiseFmt(QuandraErr::TransLockExclusiveFailed, QuandraMsg::SCannotLockTableMode, {"X", key});
    return;
  }
  // IS is taken before S; if S is refused, the IS lock stays recorded in State.
  if (!database_->LockTable(key, session_, it->State, kLockIS))
    QuandraRaiseFmt(QuandraErr::TransLockIntentSharedFailed, QuandraMsg::SCannotLockTableMode, {"IS", key});
  if (!database_->LockTable(key, session_, it->State, kLockS))
    QuandraRaiseFmt(QuandraErr::TransLockSharedFailed, QuandraMsg::SCannotLockTableMode, {"S", key});
}

std::vector<TQuandraTableData*> TQuandraTransaction::SessionTables() {
  std::vector<TQuandraTableData*> tables;
  // The database lock is held while tables and cursors are walked, and is released on return.
  TQuandraScopedLock<TQuandraDatabaseData> lock(database_);
  for (const auto& table : database_->Tables()) {
    if (!table) continue;
    for (TQuandraCursor* cursor : table->Cursors())
      if (cursor->Session && cursor->Session->SessionID == sessionID_) {
        tables.push_back(table.get());
        // The break lists a table with several cursors of this session only once.
        break;
      }
  }
  return tables;
}

std::vector<TQuandraCursor*> TQuandraTransaction::SessionCursors() {
  std::vector<TQuandraCursor*> cursors;
  TQuandraScopedLock<TQuandraDatabaseData> lock(database_);
  for (const auto& table : database_->Tables())
    if (table)
      for (TQuandraCursor* cursor : table->Cursors())
        if (cursor->Session && cursor->Session->SessionID == sessionID_) cursors.push_back(cursor);
  return cursors;
}

void TQuandraTransaction::NotifyTablesStarted() {
  for (TQuandraTableData* table : SessionTables()) {
    // Errors from each table are swallowed, so one failing table does not keep the rest from being
    // told.
    try {
      table->TransactionStarted(sessionID_);
    } catch (...) {
    }
  }
}

void TQuandraTransaction::NotifyTablesCommitted() {
  for (TQuandraTableData* table : SessionTables()) {
    try {
      table->TransactionCommitted(sessionID_);
    } catch (...) {
    }
  }
}

void TQuandraTransaction::NotifyTablesRolledBack() {
  for (TQuandraTableData* table : SessionTables()) {
    try {
      table->TransactionRolledBack(sessionID_);
    } catch (...) {
    }
  }
}

void TQuandraTransaction::NotifyCursorsStarted() {
  // Cursor notifications are not guarded; an exception ends the loop and propagates.
  for (TQuandraCursor* cursor : SessionCursors()) cursor->TransactionStarted();
}

void TQuandraTransaction::NotifyCursorsRolledBack() {
  for (TQuandraCursor* cursor : SessionCursors()) cursor->TransactionRolledBack();
}

void TQuandraTransaction::Commit(bool flush) {
  for (TQuandraTableLockRecord& lock : locks_) {
    // Only records with a positive Counters[3] need the commit-mode lock.
    if (lock.State.Counters[3] <= 0) continue;
    if (!database_->LockTable(lock.TableName, session_, lock.State, kLockCommit)) {
      // Rolling back first leaves pages rolled back, locks released and finished_ set before the
      // error is raised.
      Rollback();
      QuandraRaise(QuandraErr::TransCommitLockFailed, QuandraMsg::SCommitFailedLocked);
    }
  }
  // The order is: tables are told, then the session's pages are committed, then they are flushed
  // if asked. Pages are committed and flushed only when a page manager exists.
  NotifyTablesCommitted();
  if (TQuandraPageManager* pages = database_->GetPageManager()) {
    pages->CommitSessionPages(sessionID_);
    if (flush) pages->Flush();
  }
  // finished_ is set before ReleaseLocks, so an unlock failure, swallowed below, still keeps the
  // destructor from rolling back.
  finished_ = true;
  try {
    ReleaseLocks();
  } catch (...) {
  }
}

void TQuandraTransaction::Rollback() {
  try {
    if (TQuandraPageManager* pages = database_->GetPageManager()) pages->RollbackSessionPages(sessionID_);
    NotifyTablesRolledBack();
  } catch (...) {
    NotifyCursorsRolledBack();
    finished_ = true;
    ReleaseLocks();
    throw;
  }
  NotifyCursorsRolledBack();
  finished_ = true;
  ReleaseLocks();
}

void TQuandraTransaction::ReleaseLocks() {
  // Stops at the first refused unlock; locks_ is then not cleared.
  for (TQuandraTableLockRecord& lock : locks_)
    if (!database_->UnlockTable(lock.TableName, session_, lock.State))
      QuandraRaiseFmt(QuandraErr::TransReleaseLocksFailed, QuandraMsg::SCannotUnlockInTransaction, {lock.TableName});
  locks_.clear();
}

void TQuandraTransaction::Close() {
  // Close only checks the state and changes nothing.
  if (!finished_) QuandraRaise(QuandraErr::TransCloseNotFinished, QuandraMsg::STransactionNotFinished);
}
