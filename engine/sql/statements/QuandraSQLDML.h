// The data-changing statements: INSERT, UPDATE and DELETE. Each works on one
// live base table through its cursor, and each is all or nothing: when it
// fails, the rows it appended are deleted again and the rows it changed get
// their old values back before the error propagates. Rows affected is set
// only on success.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/QuandraSQLProcessor.h"

class TQuandraSQLUnion;

// INSERT INTO [MEMORY] t [PASSWORD 's'] [(cols)] VALUES (...) | SELECT ... |
// nothing (one row of defaults).
class TQuandraSQLInsert : public TQuandraSQLCommand {
 public:
  TQuandraSQLInsert(TQuandraLexer& lexer, TQuandraSQLProcessor& processor);
  ~TQuandraSQLInsert() override;

  void Parse() override;
  void Execute(bool openResult, bool& readOnly, bool requestLive) override;

  std::string TableName;
  std::vector<std::string> ColumnNames;
  bool HasColumnList = false;
  std::vector<std::unique_ptr<TQuandraExpression>> Values;
  std::unique_ptr<TQuandraSQLUnion> Select;

 private:
  TQuandraSQLTableContext TableContext() const;
};

// UPDATE [MEMORY] t [PASSWORD 's'] SET c = e, ... [WHERE ...]
class TQuandraSQLUpdate : public TQuandraSQLCommand {
 public:
  TQuandraSQLUpdate(TQuandraLexer& lexer, TQuandraSQLProcessor& processor);
  ~TQuandraSQLUpdate() override;

  void Parse() override;
  void Execute(bool openResult, bool& readOnly, bool requestLive) override;

  std::string TableName;
  std::vector<std::string> ColumnNames;
  std::vector<std::unique_ptr<TQuandraExpression>> Values;
  std::unique_ptr<TQuandraExpression> Where;
};

// DELETE FROM [MEMORY] t [alias] [PASSWORD 's'] [WHERE ...]
class TQuandraSQLDelete : public TQuandraSQLCommand {
 public:
  TQuandraSQLDelete(TQuandraLexer& lexer, TQuandraSQLProcessor& processor);
  ~TQuandraSQLDelete() override;

  void Parse() override;
  void Execute(bool openResult, bool& readOnly, bool requestLive) override;

  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  std::unique_ptr<TQuandraExpression> Where;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SParameterValueUndefined{"SParameterValueUndefined",
                                                          "Parameter Value undefined (FieldName='%s', Type='%s')"};
inline constexpr TQuandraMessage SErrorParsingParameter{"SErrorParsingParameter",
                                                        "Error parsing parameter '%s' at line %d, column %d"};
inline constexpr TQuandraMessage SRightParenthesisOrCommaExpected{
    "SRightParenthesisOrCommaExpected", "')' or ',' symbol expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SInsertFromSelectFailed{"SInsertFromSelectFailed",
                                                         "Error - INSERT from SELECT failed, table name = %s, error log: %s"};
inline constexpr TQuandraMessage SColumnValueCountDiffer{
    "SColumnValueCountDiffer", "Error - %d columns are named, but %d values are given, table name = %s"};
inline constexpr TQuandraMessage STooManyValues{"STooManyValues",
                                                "Error - %d values are given, but table %s has %d columns"};
inline constexpr TQuandraMessage SChangedRowsNotLive{
    "SChangedRowsNotLive", "Error - rows of table '%s' cannot be changed: the statement does not reach the table itself"};
inline constexpr TQuandraMessage SErrorPostingRecord{"SErrorPostingRecord", "Error posting record: %s"};
}  // namespace QuandraMsg
