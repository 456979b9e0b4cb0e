// The session of the local engine: one connection to one database of the
// process-wide list, and the session's transaction.
#pragma once

#include <memory>
#include <string>

#include "engine/storage/QuandraCursors.h"

class TQuandraDatabaseData;
class TQuandraTransaction;

class TQuandraLocalSession : public TQuandraBaseSession {
 public:
  TQuandraLocalSession();
  // Disconnects; errors are swallowed.
  ~TQuandraLocalSession() override;

  bool IsConnected() override { return Database != nullptr; }
  void SetConnected(bool connected) override;
  void CreateDatabase() override;
  void IgnoredDatabaseOperation() override {}
  void IgnoredNamedDatabaseOperation(const std::string&) override {}
  void DiskHookA() override;
  double DiskHookB() override;
  int32_t DiskHookC() override;
  int32_t DiskHookD() override;
  bool DiskHookE() override;
  bool DiskHookF() override;
  bool DiskHookG() override;
  bool DatabaseFileExists() override;
  // Both attach the session to its database and register it there, so the
  // session ID is the database's afterwards.
  void GetTableNames(classlib::TStringList& names) override;
  bool TableExists(const std::string& tableName) override;
  void DiskHookH(void* object, const std::string& name) override;
  void DiskHookI() override;
  bool DiskHookJ() override;
  bool InTransaction() override { return Transaction != nullptr; }
  void StartTransaction() override;
  void Commit(bool flush) override;
  void Rollback() override;
  void ReleaseSessionState() override;

  // The first open database this session's names match, or null.
  TQuandraDatabaseData* FindDatabase();
  // FindDatabase; the engine has no disk databases, so a name that matches no
  // open database raises QuandraErr::LocalSessionDatabaseNotOpen naming it.
  TQuandraDatabaseData* GetDatabase();

  TQuandraDatabaseData* Database = nullptr;  // owned by the process-wide list
  std::unique_ptr<TQuandraTransaction> Transaction;

 private:
  // Database, found and registered with when not yet attached.
  TQuandraDatabaseData& Attach();
  // Runs a hook on the database, attaching for the call only when not connected.
  template <class F>
  auto WithDatabase(F&& hook);
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SDatabaseAlreadyOpen{"SDatabaseAlreadyOpen",
                                                      "Cannot create database. Database is already open"};
inline constexpr TQuandraMessage SDatabaseNotOpen{"SDatabaseNotOpen", "Database '%s' not found"};
inline constexpr TQuandraMessage STransactionAlreadyStarted{"STransactionAlreadyStarted",
                                                            "Transaction already started in database '%s'"};
inline constexpr TQuandraMessage STransactionOnlyDisk{
    "STransactionOnlyDisk", "Cannot start transaction. Only disk databases are allowed for this"};
inline constexpr TQuandraMessage STransactionNotStarted{"STransactionNotStarted",
                                                        "Transaction is not started in database '%s'"};
}  // namespace QuandraMsg
