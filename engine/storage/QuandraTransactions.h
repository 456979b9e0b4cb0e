// One session's transaction in one database: the tables it holds locks on,
// the notifications of start, commit and rollback to tables and cursors, and
// the commit or rollback of the session's page versions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/QuandraBaseEngine.h"

class TQuandraTransaction {
 public:
  // Takes over the session's table locks; a lock that forbids a transaction
  // raises QuandraErr::TransStartRemainingLocks.
  TQuandraTransaction(TQuandraBaseSession* session, TQuandraDatabaseData* database);
  // Never throws: a transaction still open is rolled back, errors ignored.
  // Close is the checked end.
  ~TQuandraTransaction();
  TQuandraTransaction(const TQuandraTransaction&) = delete;
  TQuandraTransaction& operator=(const TQuandraTransaction&) = delete;

  // A refused commit lock rolls back first and then raises
  // QuandraErr::TransCommitLockFailed.
  void Commit(bool flush);
  void Rollback();
  // The check of the end of a transaction: QuandraErr::TransCloseNotFinished
  // when it was neither committed nor rolled back.
  void Close();

  bool Finished() const { return finished_; }
  int32_t SessionID() const { return sessionID_; }
  const std::vector<TQuandraTableLockRecord>& Locks() const { return locks_; }

 private:
  void LockForTransaction(const std::string& tableName, bool exclusive);
  // Tables with a cursor of this session, collected under the database lock.
  std::vector<TQuandraTableData*> SessionTables();
  std::vector<TQuandraCursor*> SessionCursors();
  void NotifyTablesStarted();
  void NotifyTablesCommitted();
  void NotifyTablesRolledBack();
  void NotifyCursorsStarted();
  void NotifyCursorsRolledBack();
  void ReleaseLocks();

  TQuandraBaseSession* session_;
  int32_t sessionID_;
  TQuandraDatabaseData* database_;
  bool finished_ = false;
  std::vector<TQuandraTableLockRecord> locks_;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage STransactionRemainingLocks{
    "STransactionRemainingLocks", "Cannot start transaction due to remaining table locks in table '%s'"};
inline constexpr TQuandraMessage SCannotLockTableMode{"SCannotLockTableMode",
                                                      "Error - cannot lock table in '%s' mode, table name = '%s'"};
inline constexpr TQuandraMessage SCommitFailedLocked{
    "SCommitFailedLocked",
    "Commit operation failed - rollback called. Some of modified tables are locked by other sessions"};
inline constexpr TQuandraMessage SCannotUnlockInTransaction{"SCannotUnlockInTransaction",
                                                            "Cannot unlock table '%s' in transaction"};
inline constexpr TQuandraMessage STransactionNotFinished{"STransactionNotFinished", "Transaction is not finished"};
}  // namespace QuandraMsg
