// The statement processor a query component runs its SQL text through, the
// base of every statement (the command base with its token helpers) and the
// base of statements that give a result set.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/lexer/QuandraLexer.h"
#include "engine/sql/lexer/QuandraSQLParams.h"
#include "engine/sql/expressions/QuandraSelectList.h"
#include "engine/sql/tables/QuandraSQLTables.h"
#include "engine/storage/QuandraCursors.h"
#include "engine/common/QuandraMessages.h"

class TQuandraQuery;
class TQuandraAO;
class TQuandraExpression;

// ---------------------------------------------------------------------------
// Statement processor

class TQuandraSQLProcessor {
 public:
  explicit TQuandraSQLProcessor(TQuandraQuery* owner) : Owner(owner) {}
  virtual ~TQuandraSQLProcessor() = default;
  TQuandraSQLProcessor(const TQuandraSQLProcessor&) = delete;
  TQuandraSQLProcessor& operator=(const TQuandraSQLProcessor&) = delete;

  void SetSQL(std::string text) { SQL = std::move(text); }
  std::unique_ptr<TQuandraCursor> ExecuteSQL() { return Execute(); }
  // Base: no rows affected, no cursor.
  virtual std::unique_ptr<TQuandraCursor> Execute();
  // Frees what the last run's statement holds (its tables stay open until
  // then); the caller has closed that run's result cursor first.
  virtual void ReleaseStatement() {}

  TQuandraQuery* Owner;  // not owned
  std::string SQL;
  TQuandraSQLParams Params;
  int64_t RowsAffected = 0;
  int32_t Counter = 0;
  // Where the statements find their tables (the query component's database,
  // session and in-memory setting).
  TQuandraSQLTableContext Context;
  // In: the query asks for an editable result. Out: the last result is
  // read-only.
  bool RequestLive = false;
  bool ReadOnly = true;
};

// ---------------------------------------------------------------------------
// Command base

// Token kinds as a set (bit n = kind n).
using TTokenKinds = uint32_t;
constexpr TTokenKinds TokenKindSet(std::initializer_list<TTokenKind> kinds) {
  TTokenKinds set = 0;
  for (TTokenKind k : kinds) set |= 1u << k;
  return set;
}
inline constexpr TTokenKinds kNameTokens = TokenKindSet({tktString, tktQuotedString, tktBracketedString});
inline constexpr TTokenKinds kNameOrReservedTokens =
    TokenKindSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord});
inline constexpr TTokenKinds kReservedTokens = TokenKindSet({tktReservedWord});
inline constexpr TTokenKinds kQuotedTokens = TokenKindSet({tktQuotedString});
inline constexpr TTokenKinds kIntegerTokens = TokenKindSet({tktInt});
inline constexpr TTokenKinds kLeftParenthesisTokens = TokenKindSet({tktLeftParenthesis});
inline constexpr TTokenKinds kRightParenthesisTokens = TokenKindSet({tktRightParenthesis});
inline constexpr TTokenKinds kRightParenthesisOrCommaTokens = TokenKindSet({tktRightParenthesis, tktComma});
inline constexpr TTokenKinds kAnyTokens = 0;

class TQuandraSQLCommand {
 public:
  // The statement reads LEXER (not owned) from its current token; PROCESSOR
  // gives the tables' context and the parameters.
  TQuandraSQLCommand(TQuandraLexer& lexer, TQuandraSQLProcessor& processor);
  virtual ~TQuandraSQLCommand();
  TQuandraSQLCommand(const TQuandraSQLCommand&) = delete;
  TQuandraSQLCommand& operator=(const TQuandraSQLCommand&) = delete;

  // Reads the statement from the lexer; the processor calls it right after
  // construction.
  virtual void Parse() {}
  // READONLY receives whether the result is read-only.
  virtual void Execute(bool openResult, bool& readOnly, bool requestLive) = 0;
  // The result cursor, handed over to the caller (none for statements
  // without a result set).
  virtual std::unique_ptr<TQuandraCursor> TakeResultCursor() { return nullptr; }
  // A new statement equal to this one as Parse left it (before Execute), with
  // the parameter values of the lexer's current command; null for a
  // statement that is not copied (it is parsed again on every run).
  virtual std::unique_ptr<TQuandraSQLCommand> CloneParsed() const { return nullptr; }
  // Whether the last Execute left a plan that RunAgain can use, its result
  // cursor already taken.
  virtual bool CanRunAgain() const { return false; }
  // Runs the last Execute's plan again (tables kept open, nothing parsed or
  // planned) with the parameter values of the lexer's current command, which
  // must be the one this statement parsed from, with parameters of the same
  // types and NULL-ness; the rows are read as they are now, into a new
  // result. False (nothing run) when the plan cannot serve: a table changed,
  // went or is reached through a closed connection. Asked only of a statement
  // whose CanRunAgain held after its last run.
  virtual bool RunAgain(bool& /*readOnly*/) { return false; }

  int32_t RowsAffected = 0;
  bool Memory = false;  // the statement named its table with MEMORY

  const TQuandraSQLTableContext& Context() const { return processor_.Context; }
  const TQuandraSQLParams& Params() const { return processor_.Params; }
  TQuandraSQLProcessor& Processor() const { return processor_; }
  TQuandraLexer& Lexer() const { return lexer_; }
  // A new expression with the statement's parameters and table context.
  std::unique_ptr<TQuandraExpression> NewExpression() const;

 protected:
  // Copies the lexer's current token into Token.
  bool ReadCurrentToken();
  // Advances the lexer into Token.
  bool ReadNextToken();
  // Advances. At the end of the command raises 30161 (unless CODE is -1:
  // then false). A token outside KINDS (when not empty, and CODE is not -1)
  // raises MESSAGE with the token's text, line and column.
  bool ExpectNextToken(TTokenKinds kinds, int32_t code, const TQuandraMessage& message);
  // Names separated by ","; stops at the first token after a name that is
  // not ",".
  void ParseNameList(std::vector<std::string>& names);
  // Column references separated by ",".
  void ParseFieldList(TQuandraFields& fields);

  [[noreturn]] void RaiseAtToken(int32_t code, const TQuandraMessage& message);
  [[noreturn]] void RaiseUnexpectedToken();
  bool TokenIs(uint16_t reservedWordId) const { return IsReservedWord(Token, reservedWordId); }
  bool AtEnd() const { return Token.Kind == tktNone; }

  TToken Token;

 private:
  TQuandraLexer& lexer_;
  TQuandraSQLProcessor& processor_;
};

// A statement whose result comes from a tree of relational operators.
class TQuandraSQLCursorCommand : public TQuandraSQLCommand {
 public:
  TQuandraSQLCursorCommand(TQuandraLexer& lexer, TQuandraSQLProcessor& processor);
  ~TQuandraSQLCursorCommand() override;

  void Execute(bool openResult, bool& readOnly, bool requestLive) override;
  std::unique_ptr<TQuandraCursor> TakeResultCursor() override;
  bool CanRunAgain() const override;
  bool RunAgain(bool& readOnly) override;

  virtual void BeforeExecute() {}
  virtual void AfterExecute() {}
  virtual std::unique_ptr<TQuandraAO> BuildPlan() = 0;

  std::string IntoDatabaseName;
  std::string IntoTableName;
  bool RequestLive = false;

 protected:
  std::unique_ptr<TQuandraAO> tree_;
  std::unique_ptr<TQuandraCursor> result_;
};

// ---------------------------------------------------------------------------
// The statements the processor dispatches to, in one table
// (QuandraSQLStatements.cpp).

enum class TQuandraStatementKind : uint8_t {
  AlterTable,
  Commit,
  CreateTable,
  CreateIndex,
  Delete,
  DropTable,
  DropIndex,
  Insert,
  Rollback,
  Query,
  StartTransaction,
  Update,
  RenameTable,
};

// The statement of KIND over the lexer's current token; null for a statement
// this engine does not run yet.
std::unique_ptr<TQuandraSQLCommand> QuandraCreateStatement(TQuandraStatementKind kind, TQuandraLexer& lexer,
                                                           TQuandraSQLProcessor& processor);

class TQuandraLocalSQLProcessor : public TQuandraSQLProcessor {
 public:
  explicit TQuandraLocalSQLProcessor(TQuandraQuery* owner) : TQuandraSQLProcessor(owner) {}
  ~TQuandraLocalSQLProcessor() override;

  // Runs the text command by command; the result is the last command's
  // cursor (none when that command has no result set), handed over to the
  // caller. An error stops the text there; RowsAffected keeps the sum of the
  // commands that completed.
  std::unique_ptr<TQuandraCursor> Execute() override;
  void ReleaseStatement() override {
    runAgain_ = false;
    statement_.reset();
  }

 private:
  // The last text's lexer. Run a second time, the text is scanned once more
  // and its commands kept; from then on every run reuses them with the
  // parameters' current values.
  std::optional<TQuandraLexer> lexer_;
  // Per command of the kept text: the statement as it parsed, copied instead
  // of parsing when a run's parameters have the types (and NULL-ness) it was
  // parsed with and the table context is the same. The copies are planned
  // afresh, so tables, columns and "*" still resolve on every run.
  struct ParsedCommand {
    std::unique_ptr<TQuandraSQLCommand> Statement;
    std::vector<std::pair<TQuandraDataType, bool>> ParamTypes;
    TQuandraSQLTableContext Context;
    bool Refused = false;  // the statement is not copied
  };
  // Whether the parameters of LEXER's current command and the context are
  // what KEPT parsed with.
  bool ParsesAsKept(const ParsedCommand& kept, const TQuandraLexer& lexer) const;
  // LAST, the kept text's one command, run again as planned without going
  // back to the text's start: true with its RESULT; false when it cannot
  // serve so (LAST then gone if it was tried).
  bool RunOnlyCommandAgain(std::unique_ptr<TQuandraSQLCommand>& last, std::unique_ptr<TQuandraCursor>& result);
  std::vector<ParsedCommand> parsed_;
  std::unique_ptr<TQuandraSQLCommand> statement_;
  // statement_ ran alone in the kept text, without RequestLive, and may run
  // again as it is planned (its tables stay open while it is kept, as any
  // last statement's do) when the next run's parameters parse as it did.
  bool runAgain_ = false;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SBlankSQL{"SBlankSQL", "Blank SQL command"};
inline constexpr TQuandraMessage SObjectTypeExpected{
    "SObjectTypeExpected", "Object type keyword expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SSQLTokenExpected{"SSQLTokenExpected",
                                                   "SQL token expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SFieldNameExpected{"SFieldNameExpected",
                                                    "Field name expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SStatementNotSupported{"SStatementNotSupported",
                                                        "SQL statement '%s' is not supported"};
}  // namespace QuandraMsg
