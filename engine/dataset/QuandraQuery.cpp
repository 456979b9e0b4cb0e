/*
 * Implements the SQL query dataset: SetSQL stores the text and, with ParamCheck on, rebuilds
 * Params from the names the lexer reports. Preparing creates a statement processor through
 * MakeProcessor, and both opening and ExecSQL go through Execute, which binds master values,
 * copies Params into the processor and runs it. The processor, the result cursor and prepared_
 * form one state: the cursor must go before the processor's statement is released and before the
 * processor itself, and DestroyHandle, UnPrepare and the destructor keep that order. A detail data
 * link re-runs the query when its master changes. The classes at the end serve expressions with
 * subqueries as query components and LASTAUTOINC lookups as table components.
 */
#include "engine/dataset/QuandraQuery.h"

#include <algorithm>
#include <limits>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/sql/expressions/QuandraExprInterfaces.h"
#include "engine/sql/lexer/QuandraLexer.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraTypes.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/storage/QuandraCursors.h"

using namespace classlib;

// ---- parameter names ----

namespace {

// Takes every name the lexer asks for, so that a scan finds all references.
class ParamNameRecorder : public TQuandraSQLParamSource {
 public:
  // Records each name once, comparing upper-cased forms, so ':a' and ':A' count as one and the
  // first spelling seen is kept; an empty variant is returned so the lexer carries on as if the
  // parameter had a value.
  std::shared_ptr<const TQuandraVariant> CopyParamValue(std::string_view name) const override {
    const std::string wanted = AnsiUpperCase(name);
    const bool known =
        std::any_of(names.begin(), names.end(), [&](const std::string& n) { return AnsiUpperCase(n) == wanted; });
    if (!known) names.emplace_back(name);
    return std::make_shared<const TQuandraVariant>();
  }
  // mutable because CopyParamValue is const in the interface; grows in order of first use.
  mutable std::vector<std::string> names;
};

}  // namespace

// Drives the lexer through every command only for its parameter callbacks; the commands themselves
// are thrown away.
std::vector<std::string> QuandraSQLParamNames(const std::string& sql) {
  ParamNameRecorder recorder;
  TQuandraLexer lexer(sql, &recorder);
  // Nothing is rethrown, so SetSQL accepts a text the lexer cannot fully read and keeps only the
  // names before the failing command.
  try {
    while (lexer.NextCommand()) {
    }
  } catch (const EQuandraException&) {
    // The run reports the error; the names found so far stand.
  }
  return std::move(recorder.names);
}

// ---- data link ----

TDataSet* TQuandraQueryDataLink::GetDetailDataSet() const { return query_; }

// RefreshFromMaster re-runs only while the master is active and not setting a key, so a change to
// an inactive master leaves this result unchanged.
void TQuandraQueryDataLink::ActiveChanged() {
  if (query_->Active()) query_->RefreshFromMaster();
}

void TQuandraQueryDataLink::CheckBrowseMode() {
  if (query_->Active()) query_->CheckBrowseMode();
}

// Only a call without a field re-runs the query; a change to a single master field does not.
void TQuandraQueryDataLink::RecordChanged(TField* field) {
  if (!field && query_->Active()) query_->RefreshFromMaster();
}

// ---- construction ----

TQuandraQuery::TQuandraQuery() : link_(std::make_unique<TQuandraQueryDataLink>(this)) {}

TQuandraQuery::~TQuandraQuery() {
  destroying_ = true;
  // The result cursor reads tables the processor's statement holds: it goes
  // first.
  CloseOnDestroy();
  // Each later teardown step swallows its errors so the processor and the link are still released.
  try {
    SetPreparedState(false);
  } catch (...) {
  }
  processor_.reset();
  try {
    link_->SetDataSource(nullptr);
  } catch (...) {
  }
}

// An unchanged text returns early, keeping the prepared processor and any open result.
void TQuandraQuery::SetSQL(std::string text) {
  if (text == sql_) return;
  Disconnect();
  sql_ = std::move(text);
  if (!paramCheck_) return;
  TParams fresh;
  // Each name becomes an untyped parameter; AssignValues then copies values from the old list by
  // name, so ':id' surviving an edit keeps its value while names no longer in the text are
  // dropped.
  for (const std::string& name : QuandraSQLParamNames(sql_)) fresh.CreateParam(ftUnknown, name, ptUnknown);
  fresh.AssignValues(params_);
  params_.Assign(fresh);
  DataEvent(dePropertyChange);
}

void TQuandraQuery::SetDataSource(TDataSource* source) {
  if (source) CheckMasterSource(source);
  link_->SetDataSource(source);
}

// Both lists are rebuilt from scratch; a parameter the master lacks is skipped, and one the master
// has but this query lacks adds only to masterFields, so the lists can differ in length.
void TQuandraQuery::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
  if (!master) return;
  for (int i = 0; i < params_.Count(); ++i) {
    TField* m = master->FindField(params_[i].Name());
    if (!m) continue;
    masterFields.push_back(m);
    if (TField* d = FindField(params_[i].Name())) detailFields.push_back(d);
  }
}

// ---- preparing ----

void TQuandraQuery::Prepare() {
  // The flag is set first so the database is held while the processor is made; on failure the flag
  // is cleared again and the error passes on.
  SetDBFlag(kFlagPrepared, true);
  try {
    SetPreparedState(true);
  } catch (...) {
    SetDBFlag(kFlagPrepared, false);
    throw;
  }
}

void TQuandraQuery::UnPrepare() {
  // The result cursor belongs to the run the processor made: close before
  // the processor goes.
  Close();
  SetPreparedState(false);
  SetDBFlag(kFlagPrepared, false);
}

void TQuandraQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TQuandraQuery::SetDBFlag(int flag, bool value) {
  // Only flag numbers 0 to 15 are tested against the bit set; any other number counts as absent
  // and never triggers the release below.
  const bool present = flag >= 0 && flag <= 15 && (DBFlags() & (1u << flag));
  // The last flag going releases the database: the processor goes before it.
  if (!value && present && (DBFlags() & ~(1u << flag)) == 0) SetPreparedState(false);
  TQuandraDataSet::SetDBFlag(flag, value);
}

void TQuandraQuery::SetPreparedState(bool value) {
  // With a cursor present, preparing raises; unpreparing first destroys the cursor, and
  // DestroyHandle releases the statement.
  if (cursor_) {
    if (value) QuandraRaise(QuandraErr::QueryPrepareWhileOpen, QuandraMsg::SQueryOpen);
    DestroyHandle();
  }
  if (value == prepared_) return;
  if (value) {
    // A fresh prepare forgets the last count and assumes no cursor until Execute reports one.
    rowsAffected_ = -1;
    noCursor_ = true;
    // Texts of zero or one character are refused here, while Execute refuses only an empty text.
    if (sql_.size() < 2) QuandraRaise(QuandraErr::QueryPrepareNoSQL, QuandraMsg::SNoSQLStatement);
    auto processor = MakeProcessor();
    processor->SetSQL(sql_);
    // The processor is installed only after SetSQL succeeds, so a text it rejects leaves the query
    // unprepared.
    processor_ = std::move(processor);
    // ran_ tells RowsAffected whether the processor's count has any meaning yet.
    ran_ = false;
  } else {
    // Only a run that produced no cursor keeps its count past unprepare; a count outside int32 is
    // stored as -1 rather than raising as RowsAffected() does.
    if (noCursor_ && processor_ && ran_) {
      const int64_t count = processor_->RowsAffected;
      rowsAffected_ = count < INT32_MIN || count > INT32_MAX ? -1 : static_cast<int32_t>(count);
    }
    processor_.reset();
  }
  prepared_ = value;
}

// Override point: the default copies the database, session and in-memory settings into a local
// processor's context; SetPreparedState gives it the text afterwards.
std::unique_ptr<TQuandraSQLProcessor> TQuandraQuery::MakeProcessor() {
  auto processor = std::make_unique<TQuandraLocalSQLProcessor>(this);
  processor->Context.DatabaseName = DatabaseName();
  processor->Context.SessionName = SessionName();
  processor->Context.InMemory = InMemory();
  return processor;
}

int32_t TQuandraQuery::RowsAffected() const {
  // Until the processor has run, the count it holds means nothing.
  if (!prepared_ || !processor_ || !ran_) return rowsAffected_;
  const int64_t count = processor_->RowsAffected;
  // A count outside int32 raises ERangeError here, whereas SetPreparedState stores -1 for it.
  if (count < INT32_MIN || count > INT32_MAX) throw ERangeError();
  return static_cast<int32_t>(count);
}

// ---- running ----

void TQuandraQuery::BindMasterParams() {
  TDataSource* source = DataSource();
  TDataSet* master = source ? source->DataSet() : nullptr;
  if (!master) return;
  // Refreshes the master's field definitions before FieldByName looks fields up.
  master->FieldDefs().Update();
  for (int i = 0; i < params_.Count(); ++i) {
    TParam& p = params_[i];
    // Parameters set by the user are left alone; only unbound ones take the master's value.
    if (p.Bound()) continue;
    const TField& field = master->FieldByName(p.Name());
    p.AssignFieldValue(field, field.Value());
    // Marked unbound again so the next run takes the master's current value instead of keeping
    // this one.
    p.SetBound(false);
  }
}

void TQuandraQuery::FillProcessorParams() {
  TQuandraSQLParams& target = processor_->Params;
  // The processor's list is rebuilt on each run in Params order, so positions match.
  target.Clear();
  for (int i = 0; i < params_.Count(); ++i) {
    const TParam& p = params_[i];
    TQuandraSQLParam& q = target.Add();
    q.SetName(p.Name());
    TQuandraDataType type = TQuandraDataType::Unknown;
    // An ftUnknown parameter stays Unknown; others map through the field type to the engine type.
    if (p.DataType() != ftUnknown) {
      try {
        type = FieldTypeToDataType(DatasetTypeToFieldType(p.DataType()));
      } catch (const EQuandraException&) {
        // A type the engine has no column for passes the value as it is.
        type = TQuandraDataType::Unknown;
      }
    }
    q.Clear(type);
    if (p.IsNull()) continue;
    // Blob and graphic parameters go as raw bytes typed BLOB; every other type passes through its
    // variant.
    if (p.DataType() == ftBlob || p.DataType() == ftGraphic) {
      const std::string bytes = p.AsBlob();
      q.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, TQuandraDataType::BLOB);
    } else {
      q.SetAsVariant(p.Value());
    }
  }
}

std::unique_ptr<TQuandraCursor> TQuandraQuery::Execute(bool openMode) {
  if (sql_.empty()) QuandraRaise(QuandraErr::QueryExecuteNoSQL, QuandraMsg::SNoSQLStatement);
  TQuandraDatabase* db = Database();
  // A BeforeExecuteSQL handler may set abort, which raises a database error before anything is
  // prepared.
  if (db && db->BeforeExecuteSQL) {
    bool abort = false;
    db->BeforeExecuteSQL(this, abort);
    if (abort) DatabaseError("Execute SQL script is blocked by database event", Name());
  }
  // Prepares on demand, so an unprepared query can still be opened or run; a query already
  // prepared keeps its processor.
  SetPreparedState(true);
  BindMasterParams();
  if (params_.Count() > 0) FillProcessorParams();
  processor_->RequestLive = requestLive_;
  // Set before ExecuteSQL, so RowsAffected reads the processor's count from here on.
  ran_ = true;
  std::unique_ptr<TQuandraCursor> cursor = processor_->ExecuteSQL();
  if (openMode) {
    // The result is read-only when the processor says so or the database is read-only.
    SetReadOnly(processor_->ReadOnly || (db && db->ReadOnly));
    // The processor's cursor comes set up: its definitions stand as they are.
    SetDefsFromCursor(cursor != nullptr);
  } else {
    // Exec mode drops any cursor the processor returned; noCursor_ then becomes true, so the count
    // survives UnPrepare.
    cursor.reset();
  }
  db = Database();
  if (db && db->AfterExecuteSQL) db->AfterExecuteSQL(this);
  noCursor_ = !cursor;
  return cursor;
}

std::unique_ptr<TQuandraCursor> TQuandraQuery::CreateHandle() { return Execute(true); }

// The statement is released only if a cursor was actually destroyed and a processor exists; the
// processor itself stays for the next run.
void TQuandraQuery::DestroyHandle() {
  const bool had = cursor_ != nullptr;
  TQuandraDataSet::DestroyHandle();
  // The result cursor went first: it may read what the statement holds.
  if (had && processor_) processor_->ReleaseStatement();
}

void TQuandraQuery::ExecSQL() {
  // An open query is refused; the ExecSQL flag holds the database for the run and is cleared
  // whether the run succeeds or throws.
  CheckInactive();
  SetDBFlag(kFlagExecSQL, true);
  try {
    Execute(false);
  } catch (...) {
    SetDBFlag(kFlagExecSQL, false);
    throw;
  }
  SetDBFlag(kFlagExecSQL, false);
}

void TQuandraQuery::RefreshFromMaster() {
  // Controls are disabled around the close and reopen and re-enabled on both the normal and the
  // error path.
  DisableControls();
  try {
    TDataSet* master = DataSource() ? DataSource()->DataSet() : nullptr;
    if (master && master->Active() && master->State() != dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

// ---- services for expressions ----

namespace {

// A subquery: a prepared query over the text, opened on first use.
class QuerySubquery : public TQuandraExprSubquery {
 public:
  // Owns the prepared query; destroying the subquery destroys it.
  explicit QuerySubquery(std::unique_ptr<TQuandraQuery> query) : query_(std::move(query)) {}

  // Type and size open the query first so its column definitions are available.
  TQuandraFieldType GetColumnType() override {
    Open();
    return static_cast<TQuandraFieldType>(FirstColumn().FieldType);
  }
  int32_t GetColumnSize() override {
    Open();
    return FirstColumn().Size;
  }
  void Open() override {
    if (!query_->Active()) query_->Open();
  }
  // RecordCount, First and GetColumnValue do not open the query themselves; Open must have run.
  int64_t RecordCount() override { return query_->RecordCount64(); }
  void First() override { query_->First(); }
  // Reads the first column, index 0, of the current record.
  void GetColumnValue(TQuandraVariant& value) override { query_->GetFieldValue(value, 0); }
  bool Locate(const TQuandraVariant& value) override {
    Open();
    // An engine null becomes a classlib null for Locate, which searches the first column with no
    // options.
    const Variant key = value.IsNull() ? Variant::Null() : value.GetAsVariant();
    return query_->Locate(FirstColumn().Name, key, {});
  }

 private:
  const TQuandraAdvFieldDef& FirstColumn() {
    // A result without columns raises instead of indexing an empty list.
    if (query_->AdvFieldDefs().Count() == 0) QuandraRaise(QuandraErr::QuerySubqueryNoColumns, QuandraMsg::SNilPointer);
    return query_->AdvFieldDefs().Items(0);
  }
  std::unique_ptr<TQuandraQuery> query_;
};

class AutoIncTable : public TQuandraExprAutoIncTable {
 public:
  explicit AutoIncTable(std::unique_ptr<TQuandraTable> table) : table_(std::move(table)) {}
  // Names match case-insensitively; the first match wins, and its position is the column number
  // later passed to GetLastAutoIncValue.
  bool FindColumn(std::string_view name, TQuandraFieldType& type, int32_t& column) override {
    TQuandraAdvFieldDefs& defs = table_->AdvFieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      if (!SameText(defs.Items(i).Name, name)) continue;
      type = static_cast<TQuandraFieldType>(defs.Items(i).FieldType);
      column = i;
      return true;
    }
    return false;
  }
  int64_t GetLastAutoIncValue(int32_t column) override { return table_->GetLastAutoIncValue(column); }

 private:
  std::unique_ptr<TQuandraTable> table_;
};

class QueryServices : public TQuandraExprServices {
 public:
  // Builds a fresh query for each subquery from the outer context; an empty database name leaves
  // the query's own default.
  std::unique_ptr<TQuandraExprSubquery> PrepareSubquery(const std::string& sql,
                                                        const TQuandraExprQueryContext& context) override {
    auto query = std::make_unique<TQuandraQuery>();
    if (!context.DatabaseName.empty()) query->SetDatabaseName(context.DatabaseName);
    if (context.InMemory) query->SetInMemory(true);
    query->SetSessionName(context.SessionName);
    query->SetSQL(sql);
    query->Prepare();
    // Each subquery parameter takes the outer parameter of the same name; a name the outer source
    // returns no variant for is left unset.
    if (context.Params) {
      TParams& params = query->Params();
      for (int i = 0; i < params.Count(); ++i) {
        std::shared_ptr<const TQuandraVariant> outer = context.Params->CopyParamValue(params[i].Name());
        if (!outer) continue;
        params[i].SetValue(outer->IsNull() ? Variant::Null() : outer->GetAsVariant());
      }
    }
    return std::make_unique<QuerySubquery>(std::move(query));
  }

  std::unique_ptr<TQuandraExprAutoIncTable> OpenAutoIncTable(const std::string& tableName,
                                                             const TQuandraExprQueryContext& context) override {
    auto table = std::make_unique<TQuandraTable>();
    if (!context.DatabaseName.empty()) table->SetDatabaseName(context.DatabaseName);
    if (context.InMemory) table->SetInMemory(true);
    table->SetSessionName(context.SessionName);
    table->SetTableName(tableName);
    // Read-only, since the table is only read for its last auto-increment values.
    table->SetReadOnly(true);
    // Opening would make a missing in-memory table; a look-up must not.
    if (!table->Exists())
      QuandraRaiseFmt(QuandraErr::QueryAutoIncTableNotFound, QuandraMsg::STableNotFoundByName, {tableName});
    table->Open();
    return std::make_unique<AutoIncTable>(std::move(table));
  }
};

}  // namespace

// A function-local static gives one services object for the life of the program; a second call
// registers the same object again.
void QuandraRegisterQueryServices() {
  static QueryServices services;
  SetQuandraExprServices(&services);
}
