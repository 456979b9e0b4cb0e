#include "engine/dataset/QuandraSQLTableServices.h"

#include <atomic>
#include <new>
#include <string_view>
#include <utility>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraDataSet.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/dataset/QuandraQuery.h"
#include "engine/common/QuandraException.h"
#include "engine/sql/tables/QuandraSQLTables.h"
#include "engine/storage/QuandraTemporaryEngine.h"

namespace {

// A dataset over a cursor lent by a statement: its rows change through the
// dataset's post and delete, which run the database component's record
// events.
class LentCursorDataSet : public TQuandraDataSet {
 public:
  LentCursorDataSet(TQuandraCursor& cursor, const TQuandraSQLTableContext& context) : lent_(&cursor) {
    SetSessionName(context.SessionName);
    SetDatabaseName(context.InMemory ? std::string("MEMORY") : context.DatabaseName);
  }
  ~LentCursorDataSet() override { CloseOnDestroy(); }
  classlib::TRecordBuffer Buffer() const { return GetStateRecordBuffer(); }

 protected:
  std::unique_ptr<TQuandraCursor> CreateHandle() override {
    // Closing hands the cursor back to the statement.
    externalCursor_ = true;
    return std::unique_ptr<TQuandraCursor>(lent_);
  }

 private:
  TQuandraCursor* lent_;
};

class DataSetRowEditor : public TQuandraSQLRowEditor {
 public:
  DataSetRowEditor(TQuandraCursor& cursor, const TQuandraSQLTableContext& context, TQuandraQuery* sender)
      : cursor_(cursor), dataSet_(cursor, context) {
    // The events name the statement's query, not this inner dataset.
    if (sender) dataSet_.SetEventSender(sender);
    dataSet_.Open();
  }
  ~DataSetRowEditor() override {
    try {
      dataSet_.Close();
    } catch (...) {
    }
  }

  bool GotoRow(const RecordID& id) override {
    classlib::TBookmark bookmark(TQuandraDataSet::kBookmarkSize, 0);
    id.Store(bookmark.data());
    if (!dataSet_.BookmarkValid(bookmark)) return false;
    dataSet_.GotoBookmark(bookmark);
    return true;
  }
  void GetValue(int32_t fieldNo, TQuandraVariant& value) override { dataSet_.GetFieldValue(value, fieldNo); }
  void Edit() override { dataSet_.Edit(); }
  void SetValue(int32_t fieldNo, const TQuandraVariant& value) override {
    uint8_t* buffer = dataSet_.Buffer();
    uint8_t* own = cursor_.RecordBuffer;
    cursor_.RecordBuffer = buffer;
    try {
      QuandraAssignValueToField(cursor_, fieldNo, &value, buffer);
    } catch (...) {
      cursor_.RecordBuffer = own;
      throw;
    }
    cursor_.RecordBuffer = own;
  }
  void Post() override {
    try {
      dataSet_.Post();
    } catch (...) {
      if (dataSet_.State() == classlib::dsEdit || dataSet_.State() == classlib::dsInsert) dataSet_.Cancel();
      throw;
    }
  }
  void Cancel() override { dataSet_.Cancel(); }
  void Delete() override { dataSet_.Delete(); }
  void Append() override { dataSet_.Append(); }
  // From the active row's buffer: the resync after a post may have moved
  // the cursor to fill the other buffers.
  RecordID CurrentRowID() override { return cursor_.GetBufferRecordID(dataSet_.Buffer()); }

 private:
  TQuandraCursor& cursor_;
  LentCursorDataSet dataSet_;
};

// A use of a database component that would close without users: the
// reference DoOpenDatabase took goes back when the use ends. Components kept
// connected need none, so a statement on them takes no lock for it.
class DatabaseUse {
 public:
  DatabaseUse() = default;
  DatabaseUse(TQuandraSession* session, TQuandraDatabase* database) : session_(session), database_(database) {}
  ~DatabaseUse() { Release(); }
  DatabaseUse(DatabaseUse&& other) noexcept
      : session_(other.session_), database_(std::exchange(other.database_, nullptr)) {}
  DatabaseUse& operator=(DatabaseUse&& other) noexcept {
    if (this != &other) {
      Release();
      session_ = other.session_;
      database_ = std::exchange(other.database_, nullptr);
    }
    return *this;
  }

  bool Held() const { return database_ != nullptr; }
  void Release() noexcept {
    TQuandraDatabase* database = std::exchange(database_, nullptr);
    if (!database || !QuandraEngineStarted()) return;
    try {
      // The session or the database may have gone (the session ended, the
      // engine shut down): only a component still listed is given back.
      TQuandraSessionList& sessions = QuandraSessions();
      for (int32_t i = 0; i < sessions.Count(); ++i) {
        if (sessions.Item(i) != session_) continue;
        for (int32_t k = 0; k < session_->DatabaseCount(); ++k)
          if (session_->Databases(k) == database) {
            session_->CloseDatabase(database);
            return;
          }
        return;
      }
    } catch (...) {
    }
  }

 private:
  TQuandraSession* session_ = nullptr;
  TQuandraDatabase* database_ = nullptr;
};

// The engine session of a database and the use that keeps it open.
struct DatabaseConnection {
  TQuandraBaseSession* Handle = nullptr;
  DatabaseUse Use;
};

// A statement's cursor: gives back its database when it goes.
class StatementCursor : public TQuandraLocalCursor {
 public:
  StatementCursor() : epoch_(QuandraConnectionEpoch()) {}
  ~StatementCursor() override {
    if (!Use.Held()) return;
    // The table closes while its database is still there.
    try {
      CloseTable();
    } catch (...) {
    }
    Use.Release();
  }
  // Its engine session is the one it was made with while no connection
  // closed since.
  bool StillAsOpened() const override {
    return epoch_ == QuandraConnectionEpoch() && TQuandraLocalCursor::StillAsOpened();
  }
  // A result cursor on the temporary database's kept session may serve a
  // later result while no connection closed since.
  bool ServesAgain() const noexcept {
    return !Use.Held() && epoch_ == QuandraConnectionEpoch() && OwnedTableStands();
  }
  // Let go of by its caller, a result cursor of a plan that may run again
  // waits, emptied, for the plan's next run while the plan stands and it can
  // serve; any other cursor is freed.
  void operator delete(StatementCursor* cursor, std::destroying_delete_t) {
    const std::shared_ptr<TQuandraResultReturn> to = std::exchange(cursor->ReturnTo, {}).lock();
    if (to && cursor->ServesAgain() && cursor->EmptyForNextResult() && to->Keep(cursor)) return;
    cursor->~StatementCursor();
    ::operator delete(cursor);
  }
  DatabaseUse Use;
  // Where it goes when let go of (a result of a plan that may run again).
  std::weak_ptr<TQuandraResultReturn> ReturnTo;

 private:
  uint64_t epoch_;
};

class LocalTableServices : public TQuandraSQLTableServices {
 public:
  std::unique_ptr<TQuandraCursor> OpenTable(const TQuandraSQLTableContext& context, const std::string& name,
                                            bool readOnly) override {
    auto cursor = NewCursor(context, name, false);
    cursor->ReadOnly = readOnly;
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    return cursor;
  }

  bool TableExists(const TQuandraSQLTableContext& context, const std::string& name) override {
    return Connect(context.DatabaseName, context.SessionName).Handle->TableExists(name);
  }

  std::unique_ptr<TQuandraCursor> CreateTable(const TQuandraSQLTableContext& context, const std::string& name,
                                              bool temporary, const TQuandraFieldDefs& fieldDefs,
                                              const TQuandraIndexDefs& indexDefs) override {
    auto cursor = NewCursor(context, name, temporary);
    cursor->Exclusive = false;
    TQuandraConstraintDefs constraints;
    cursor->CreateTable(fieldDefs, indexDefs, constraints);
    cursor->OpenTable(nullptr, nullptr, nullptr);
    cursor->InitFieldDefs();
    return cursor;
  }

  std::unique_ptr<TQuandraCursor> CreateResultTable(const TQuandraFieldDefs& fieldDefs) override {
    auto cursor = NewResultCursor();
    cursor->CreatePrivateTable(fieldDefs);
    return cursor;
  }

  std::unique_ptr<TQuandraCursor> CreateResultTable(const std::function<bool(const TQuandraFieldDefs&)>& matches,
                                                    const std::function<void(TQuandraFieldDefs&)>& make) override {
    auto cursor = NewResultCursor();
    if (!cursor->OpenKeptPrivateTable(matches)) {
      TQuandraFieldDefs defs;
      make(defs);
      cursor->CreatePrivateTable(defs);
    }
    return cursor;
  }

  std::unique_ptr<TQuandraCursor> CreateResultTable(const std::function<bool(const TQuandraFieldDefs&)>& matches,
                                                    const std::function<void(TQuandraFieldDefs&)>& make,
                                                    const std::shared_ptr<TQuandraResultReturn>& returnTo) override {
    if (!returnTo) return CreateResultTable(matches, make);
    if (std::unique_ptr<TQuandraCursor> waiting = TakeReturnedResult(returnTo)) return waiting;
    std::unique_ptr<StatementCursor> cursor = NewResultCursor();
    if (!cursor->OpenKeptPrivateTable(matches)) {
      TQuandraFieldDefs defs;
      make(defs);
      cursor->CreatePrivateTable(defs);
    }
    cursor->ReturnTo = returnTo;
    return cursor;
  }

  std::unique_ptr<TQuandraCursor> TakeReturnedResult(const std::shared_ptr<TQuandraResultReturn>& returnTo) override {
    if (!returnTo) return nullptr;
    // Only this class's cursors wait there. The plan's columns stay as they
    // are while it runs again, so its last table still matches.
    if (std::unique_ptr<TQuandraCursor> waiting = returnTo->Take()) {
      auto& last = static_cast<StatementCursor&>(*waiting);
      if (last.ServesAgain()) {
        last.ReturnTo = returnTo;
        return waiting;
      }
    }
    return nullptr;
  }

  std::vector<std::string> TableNames(const TQuandraSQLTableContext& context) override {
    classlib::TStringList names;
    Connect(context.DatabaseName, context.SessionName).Handle->GetTableNames(names);
    std::vector<std::string> out;
    for (int i = 0; i < names.Count(); ++i) out.push_back(names[i]);
    return out;
  }

  void DropTable(const TQuandraSQLTableContext& context, const std::string& name) override {
    auto cursor = NewCursor(context, name, false);
    cursor->Exclusive = true;
    cursor->DeleteTable(false);
  }

  std::unique_ptr<TQuandraSQLRowEditor> OpenRowEditor(const TQuandraSQLTableContext& context, TQuandraCursor& cursor,
                                                      TQuandraSQLRowChange change, TQuandraQuery* sender) override {
    const std::string name = context.InMemory ? std::string("MEMORY") : context.DatabaseName;
    TQuandraDatabase* db = QuandraSessions().GetSession(context.SessionName).FindDatabase(name);
    if (!db) return nullptr;
    bool events = false;
    switch (change) {
      case TQuandraSQLRowChange::Insert: events = db->BeforeInsertRecord || db->AfterInsertRecord; break;
      case TQuandraSQLRowChange::Update: events = db->BeforeUpdateRecord || db->AfterUpdateRecord; break;
      case TQuandraSQLRowChange::Delete: events = db->BeforeDeleteRecord || db->AfterDeleteRecord; break;
    }
    if (!events) return nullptr;
    return std::make_unique<DataSetRowEditor>(cursor, context, sender);
  }

 private:
  // The engine session of the named database, opened when needed. A
  // database that keeps its connection stays open without users; any other
  // is held by the returned use until it ends.
  static DatabaseConnection Connect(std::string_view databaseName, std::string_view sessionName) {
    TQuandraSession& session = QuandraSessions().GetSession(sessionName);
    TQuandraDatabase* db = session.FindDatabase(databaseName);
    DatabaseConnection connection;
    if (!db || !db->Connected() || !db->KeepConnection()) {
      db = session.DoOpenDatabase(databaseName);
      if (!db)
        QuandraRaiseFmt(QuandraErr::TableSvcCannotOpenDatabase, QuandraMsg::SCannotOpenDatabase,
                        {std::string(databaseName)});
      connection.Use = DatabaseUse(&session, db);
    }
    if (!db->Handle())
      QuandraRaiseFmt(QuandraErr::TableSvcCannotOpenDatabase, QuandraMsg::SCannotOpenDatabase,
                      {std::string(databaseName)});
    connection.Handle = db->Handle();
    return connection;
  }

  // A cursor for a result table: private to it, so no name to search for
  // and nothing to register.
  static std::unique_ptr<StatementCursor> NewResultCursor() {
    static std::atomic<uint64_t> counter{0};
    std::string name = "TEMPORARY_TABLE_";
    name += std::to_string(++counter);
    // The temporary database's session, found by name once while no
    // connection closes: it stays connected without users, so it needs no use.
    thread_local TQuandraBaseSession* kept = nullptr;
    thread_local uint64_t keptEpoch = 0;
    const uint64_t epoch = QuandraConnectionEpoch();
    auto cursor = std::make_unique<StatementCursor>();
    if (kept && keptEpoch == epoch) {
      cursor->Session = kept;
    } else {
      kept = nullptr;
      DatabaseConnection connection =
          Connect(TQuandraTemporaryDatabaseData::kName, TQuandraSQLTableContext{}.SessionName);
      cursor->Session = connection.Handle;
      if (!connection.Use.Held() && epoch == QuandraConnectionEpoch()) {
        kept = connection.Handle;
        keptEpoch = epoch;
      }
      cursor->Use = std::move(connection.Use);
    }
    cursor->TableName = std::move(name);
    cursor->Temporary = true;
    cursor->InMemory = false;
    cursor->Exclusive = false;
    return cursor;
  }

  static std::unique_ptr<TQuandraLocalCursor> NewCursor(const TQuandraSQLTableContext& context, std::string name,
                                                        bool temporary) {
    const bool inMemory = context.InMemory || QuandraIsMemoryDatabaseName(context.DatabaseName);
    std::string_view database = context.DatabaseName;
    if (temporary)
      database = TQuandraTemporaryDatabaseData::kName;
    else if (inMemory)
      database = TQuandraMemoryDatabaseData::kName;
    auto cursor = std::make_unique<StatementCursor>();
    DatabaseConnection connection = Connect(database, context.SessionName);
    cursor->Session = connection.Handle;
    cursor->Use = std::move(connection.Use);
    cursor->TableName = std::move(name);
    cursor->Temporary = temporary;
    cursor->InMemory = temporary ? false : inMemory;
    return cursor;
  }
};

}  // namespace

void QuandraRegisterSQLTableServices() {
  static LocalTableServices services;
  SetQuandraSQLTableServices(&services);
}
