#include "engine/dataset/QuandraSQLTableServices.h"

#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraDataSet.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/sql/QuandraSQLTables.h"
#include "engine/storage/QuandraException.h"
#include "engine/storage/QuandraTemporaryEngine.h"

namespace {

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
    return Session(context.DatabaseName, context.SessionName)->TableExists(name);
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

  std::vector<std::string> TableNames(const TQuandraSQLTableContext& context) override {
    classlib::TStringList names;
    Session(context.DatabaseName, context.SessionName)->GetTableNames(names);
    std::vector<std::string> out;
    for (int i = 0; i < names.Count(); ++i) out.push_back(names[i]);
    return out;
  }

  void DropTable(const TQuandraSQLTableContext& context, const std::string& name) override {
    auto cursor = NewCursor(context, name, false);
    cursor->Exclusive = true;
    cursor->DeleteTable(false);
  }

 private:
  // The engine session of the named database; the database stays connected
  // (its reference is kept, as the session components keep connections).
  static TQuandraBaseSession* Session(const std::string& databaseName, const std::string& sessionName) {
    TQuandraSession& session = QuandraSessions().GetSession(sessionName);
    TQuandraDatabase* db = session.FindDatabase(databaseName);
    if (!db || !db->Connected()) {
      db = session.DoOpenDatabase(databaseName);
      if (!db) QuandraRaiseFmt(11245, QuandraMsg::SCannotOpenDatabase, {databaseName});
    }
    if (!db->Handle()) QuandraRaiseFmt(11245, QuandraMsg::SCannotOpenDatabase, {databaseName});
    return db->Handle();
  }

  static std::unique_ptr<TQuandraLocalCursor> NewCursor(const TQuandraSQLTableContext& context,
                                                        const std::string& name, bool temporary) {
    const bool inMemory = context.InMemory || QuandraIsMemoryDatabaseName(context.DatabaseName);
    const std::string database =
        temporary ? std::string(TQuandraTemporaryDatabaseData::kName)
                  : (inMemory ? std::string(TQuandraMemoryDatabaseData::kName) : context.DatabaseName);
    auto cursor = std::make_unique<TQuandraLocalCursor>();
    cursor->Session = Session(database, context.SessionName);
    cursor->TableName = name;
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
