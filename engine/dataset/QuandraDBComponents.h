// Database and session components: a session holds database components, a
// database component holds an engine session while connected, datasets reach
// stored data through them. Also the engine's start-up (the process-wide
// databases, the session list with "Default") and its explicit shut-down.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/QuandraMessages.h"

class TQuandraBaseSession;
class TQuandraSessionComponentManager;
class TQuandraVariant;
class TQuandraDataSet;
class TQuandraDatabase;

using TQuandraArrayOfTQuandraVariant = std::vector<std::unique_ptr<TQuandraVariant>>;

using TQuandraOnError = std::function<void(void* sender, int32_t errorCode, int32_t nativeError,
                                           const std::string& errorMessage)>;
using TQuandraBeforeInsertRecord = std::function<void(TQuandraDataSet& sender, const std::string& tableName,
                                                      TQuandraArrayOfTQuandraVariant& fieldValues, bool& abort)>;
using TQuandraAfterInsertRecord = std::function<void(TQuandraDataSet& sender, const std::string& tableName,
                                                     TQuandraArrayOfTQuandraVariant& fieldValues)>;
using TQuandraBeforeUpdateRecord =
    std::function<void(TQuandraDataSet& sender, const std::string& tableName,
                       TQuandraArrayOfTQuandraVariant& oldFieldValues, TQuandraArrayOfTQuandraVariant& newFieldValues,
                       bool& abort)>;
using TQuandraAfterUpdateRecord =
    std::function<void(TQuandraDataSet& sender, const std::string& tableName,
                       TQuandraArrayOfTQuandraVariant& oldFieldValues, TQuandraArrayOfTQuandraVariant& newFieldValues)>;
using TQuandraBeforeDeleteRecord = TQuandraBeforeInsertRecord;
using TQuandraAfterDeleteRecord = TQuandraAfterInsertRecord;

class TQuandraSession {
 public:
  TQuandraSession();
  // Ends the session (freeing its temporary databases) and leaves the list.
  ~TQuandraSession();
  TQuandraSession(const TQuandraSession&) = delete;
  TQuandraSession& operator=(const TQuandraSession&) = delete;

  bool Active() const { return handle_ != nullptr; }
  void SetActive(bool value);
  const std::string& SessionName() const { return sessionName_; }
  // An active session, or a name another session holds (ignoring case),
  // is refused.
  void SetSessionName(std::string name);
  bool IsDefault() const { return default_; }

  // Ignoring case; temporary databases match even without a name.
  TQuandraDatabase* FindDatabase(std::string_view name) const;
  // The database of that name, made (temporary) when none; connected, its
  // reference count raised. Null when it cannot be opened.
  TQuandraDatabase* DoOpenDatabase(std::string_view name);
  // Releases one reference; at none, unless the database keeps its
  // connection, a temporary one is freed and any other closed.
  void CloseDatabase(TQuandraDatabase* database);
  int32_t DatabaseCount() const { return static_cast<int32_t>(databases_.size()); }
  TQuandraDatabase* Databases(int32_t index) const { return databases_.at(static_cast<size_t>(index)); }

  // The first lock enters the process-wide lock and starts the session.
  void Lock();
  void Unlock();

  bool KeepConnections = true;
  std::function<void(TQuandraSession&)> OnStartup;

 private:
  friend class TQuandraDatabase;
  friend class TQuandraSessionList;
  friend void QuandraStartEngine();
  void StartSession();
  void EndSession() noexcept;
  void AddDatabase(TQuandraDatabase* database);
  void RemoveDatabase(TQuandraDatabase* database);
  void FreeTemporary(TQuandraDatabase* database) noexcept;
  // A database of the session other than self holding the name: refused
  // when not both share handles and the other is in use or not temporary;
  // an unused temporary one is freed.
  void CheckDatabaseName(TQuandraDatabase& self, std::string_view name);

  std::string sessionName_;
  bool default_ = false;
  int32_t lockCount_ = 0;
  TQuandraSessionComponentManager* handle_ = nullptr;
  std::unique_ptr<TQuandraSessionComponentManager> ownHandle_;
  std::vector<TQuandraDatabase*> databases_;
  std::vector<std::unique_ptr<TQuandraDatabase>> temporaries_;
};

// The process-wide list of sessions; the first one added is the default.
class TQuandraSessionList {
 public:
  TQuandraSessionList() = default;
  ~TQuandraSessionList();
  TQuandraSessionList(const TQuandraSessionList&) = delete;
  TQuandraSessionList& operator=(const TQuandraSessionList&) = delete;

  // Empty: the default session; else the first of that name, ignoring case.
  TQuandraSession* FindSession(std::string_view name);
  // Raises QuandraErr::DBCompSessionNotFound when none.
  TQuandraSession& GetSession(std::string_view name);
  int32_t Count();
  TQuandraSession* Item(int32_t index);
  // Frees every session the list owns, last first.
  void FreeAll() noexcept;

  // Serialises session start and end and the open path of databases.
  std::recursive_mutex ProcessLock;

 private:
  friend class TQuandraSession;
  friend void QuandraStartEngine();
  void Add(TQuandraSession* session);
  void Remove(TQuandraSession* session);

  std::recursive_mutex lock_;
  std::vector<TQuandraSession*> items_;
  std::vector<std::unique_ptr<TQuandraSession>> owned_;
  bool hadSession_ = false;
};

class TQuandraDatabase {
 public:
  // session null: the default session.
  explicit TQuandraDatabase(TQuandraSession* session = nullptr);
  ~TQuandraDatabase();
  TQuandraDatabase(const TQuandraDatabase&) = delete;
  TQuandraDatabase& operator=(const TQuandraDatabase&) = delete;

  bool Connected() const { return handle_ != nullptr; }
  void SetConnected(bool value) { value ? Open() : Close(); }
  void Open();
  // Disconnects every dataset (last first), then the handle.
  void Close() noexcept;
  bool TableExists(const std::string& name);
  bool DatabaseFileExists();
  int32_t DataSetCount() const { return static_cast<int32_t>(dataSets_.size()); }
  TQuandraDataSet* DataSets(int32_t index) const { return dataSets_.at(static_cast<size_t>(index)); }

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(std::string name);
  const std::string& DatabaseFileName() const { return databaseFileName_; }
  void SetDatabaseFileName(std::string name);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(std::string name);
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool value);
  TQuandraSession* Session() const { return session_; }
  bool Temporary() const { return temporary_; }
  int32_t RefCount() const { return refCount_; }
  TQuandraBaseSession* Handle() const { return handle_; }

  bool LocalDatabase = true;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool HandleShared = false;

  TQuandraOnError OnError;
  TQuandraBeforeInsertRecord BeforeInsertRecord;
  TQuandraBeforeUpdateRecord BeforeUpdateRecord;
  TQuandraBeforeDeleteRecord BeforeDeleteRecord;
  std::function<void(void* sender, bool& abort)> BeforeExecuteSQL;
  TQuandraAfterInsertRecord AfterInsertRecord;
  TQuandraAfterUpdateRecord AfterUpdateRecord;
  TQuandraAfterDeleteRecord AfterDeleteRecord;
  std::function<void(void* sender)> AfterExecuteSQL;

  // Makes the engine session a database connects through; replaceable so
  // that a build or test can supply its own.
  using THandleFactory = std::function<std::unique_ptr<TQuandraBaseSession>()>;
  static THandleFactory& HandleFactory();

 private:
  friend class TQuandraSession;
  friend class TQuandraDataSet;
  void CheckClosed();
  // Disconnects every dataset, last first; the handle stays.
  void DisconnectDataSets() noexcept;
  // By SessionName; moves to a different session found; required raises.
  void LookupSession(bool required);
  void MoveToSession(TQuandraSession* session);
  void AddDataSet(TQuandraDataSet* dataSet);
  void RemoveDataSet(TQuandraDataSet* dataSet);

  TQuandraSession* session_ = nullptr;
  std::string sessionName_;
  std::string databaseName_;
  std::string databaseFileName_;
  bool keepConnection_ = true;
  bool temporary_ = false;
  bool destroying_ = false;
  bool borrowed_ = false;
  int32_t refCount_ = 0;
  TQuandraBaseSession* handle_ = nullptr;
  std::unique_ptr<TQuandraBaseSession> ownHandle_;
  std::vector<TQuandraDataSet*> dataSets_;
};

// ---- the engine's component unit ----

// Makes the process-wide lists, "MEMORY" and the default session; a second
// call does nothing.
void QuandraStartEngine();
// Closes every dataset, then frees the sessions, then the engine databases.
// Never throws.
void QuandraShutdownEngine() noexcept;
bool QuandraEngineStarted();
// Changes whenever a database component closes its connection or a session
// ends, so whoever keeps an engine session handle between uses (a statement
// kept to run again) knows it may have gone.
uint64_t QuandraConnectionEpoch() noexcept;
TQuandraSessionList& QuandraSessions();
TQuandraSession& QuandraDefaultSession();

// True when name is "MEMORY" in any letter case.
bool QuandraIsMemoryDatabaseName(std::string_view name);

namespace QuandraMsg {
inline constexpr TQuandraMessage SInvalidSessionName{"SInvalidSessionName", "Invalid session name '%s'"};
}  // namespace QuandraMsg

namespace QuandraComponentMsg {
inline constexpr std::string_view SDuplicateSessionName = "Duplicate session name '%s'";
inline constexpr std::string_view SSessionActive = "Cannot perform this operation on an active session";
inline constexpr std::string_view SSessionNameMissing = "Session name missing";
inline constexpr std::string_view SDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr std::string_view SDatabaseNameMissing = "Database name missing";
inline constexpr std::string_view SDatabaseOpenError = "Database open error";
}  // namespace QuandraComponentMsg
