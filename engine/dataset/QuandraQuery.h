// The query component: a dataset over the result of SQL text. The text runs
// through a statement processor; parameters (":name") take their values from
// Params, which the component builds from the text, and a master data source
// supplies values for parameters that were not set. A live result over one
// table edits that table; any other result is read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DBDataLinks.h"
#include "classlib/DBDataSet.h"
#include "classlib/DBFields.h"
#include "classlib/DBParams.h"
#include "engine/dataset/QuandraDataSet.h"

class TQuandraSQLProcessor;
class TQuandraQuery;

// The link to a master data source: a master that moves or changes makes the
// query run again with the master's values.
class TQuandraQueryDataLink : public classlib::TDetailDataLink {
 public:
  explicit TQuandraQueryDataLink(TQuandraQuery* query) : query_(query) {}
  classlib::TDataSet* GetDetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(classlib::TField* field) override;

 private:
  TQuandraQuery* query_;
};

class TQuandraQuery : public TQuandraDataSet {
 public:
  TQuandraQuery();
  ~TQuandraQuery() override;

  // ---- the statement
  const std::string& SQL() const { return sql_; }
  // A different text closes and unprepares the query; with ParamCheck the
  // parameters are read from it again and those whose names remain keep
  // their values.
  void SetSQL(std::string text);
  classlib::TParams& Params() { return params_; }
  const classlib::TParams& Params() const { return params_; }
  // Takes the values of the same-named parameters.
  void SetParams(const classlib::TParams& params) { params_.AssignValues(params); }
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value) { paramCheck_ = value; }
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool value) { requestLive_ = value; }

  // ---- master source: parameters not set take the value of the master's
  // field of the same name.
  classlib::TDataSource* DataSource() const { return link_->DataSource(); }
  // Refuses a source whose dataset is this query or follows it.
  void SetDataSource(classlib::TDataSource* source);
  classlib::TDataSource* GetMasterSource() const override { return DataSource(); }
  // The master fields named by parameters, and this query's fields of the
  // same names (where they exist).
  void GetDetailLinkFields(std::vector<classlib::TField*>& masterFields,
                           std::vector<classlib::TField*>& detailFields);

  // ---- running
  bool Prepared() const { return prepared_; }
  // Raises QuandraErr::QueryPrepareNoSQL for a text under two characters; an
  // open query raises QuandraErr::QueryPrepareWhileOpen.
  void Prepare();
  // Closes an open query first.
  void UnPrepare();
  // Runs the text without a result; the query must be closed.
  void ExecSQL();
  // -1 before any run; the rows the last run changed (kept after UnPrepare
  // for a run without result).
  int32_t RowsAffected() const;

  void Disconnect() override;
  void SetDBFlag(int flag, bool value) override;

  // Re-runs the query with the master's current values.
  void RefreshFromMaster();

 protected:
  std::unique_ptr<TQuandraCursor> CreateHandle() override;
  // A prepared query keeps its processor, but not the tables of its last run.
  void DestroyHandle() override;
  // The statement processor for the text (which it receives after).
  virtual std::unique_ptr<TQuandraSQLProcessor> MakeProcessor();

 private:
  void SetPreparedState(bool value);
  // Runs the text; open mode gives the result cursor, exec mode none.
  std::unique_ptr<TQuandraCursor> Execute(bool openMode);
  void BindMasterParams();
  void FillProcessorParams();

  std::string sql_;
  classlib::TParams params_;
  bool paramCheck_ = true;
  bool requestLive_ = false;
  bool prepared_ = false;
  bool noCursor_ = true;
  bool ran_ = false;
  int32_t rowsAffected_ = -1;
  bool destroying_ = false;
  std::unique_ptr<TQuandraSQLProcessor> processor_;
  std::unique_ptr<TQuandraQueryDataLink> link_;
};

// The names of the parameters SQL refers to, in order of first use, each
// once (letter case ignored), found by the SQL lexer's own rules: a colon in
// a literal or a comment is no parameter; ":name", ":\"name\"" and ":[name]"
// are. Scanning stops at the first command the lexer refuses.
std::vector<std::string> QuandraSQLParamNames(const std::string& sql);

// Registers the query and table components as the expressions' subquery and
// LASTAUTOINC services; engine start-up calls it.
void QuandraRegisterQueryServices();

namespace QuandraMsg {
inline constexpr TQuandraMessage SQueryOpen{"SQueryOpen", "Cannot perform this operation on an open dataset"};
inline constexpr TQuandraMessage SNoSQLStatement{"SNoSQLStatement", "No SQL statement available"};
}  // namespace QuandraMsg
