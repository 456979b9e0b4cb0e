/*
 * Runs SQL text one command at a time: for each command the lexer yields, the processor picks the
 * statement kind from its first words, creates and parses the statement, executes it, adds its
 * rows affected and keeps only the last command's cursor. With a lexer that keeps commands, each
 * command's parsed statement is stored with the context and parameter types it was parsed under,
 * and is cloned instead of parsed again when those still match. When the text has exactly one
 * command and its statement reports CanRunAgain, the next Execute of the same text runs that
 * statement's existing plan tree again through RunAgain instead of building a new one.
 */
#include "engine/sql/statements/QuandraSQLProcessor.h"

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/sql/expressions/QuandraExpressions.h"
#include "engine/sql/operators/QuandraAO.h"
#include "engine/sql/operators/QuandraOperators.h"

// The base processor runs nothing: it only clears RowsAffected and returns no cursor.
std::unique_ptr<TQuandraCursor> TQuandraSQLProcessor::Execute() {
  RowsAffected = 0;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Command base

TQuandraSQLCommand::TQuandraSQLCommand(TQuandraLexer& lexer, TQuandraSQLProcessor& processor)
    : lexer_(lexer), processor_(processor) {
  // Reading the current token here means Token already holds the statement's first token when
  // Parse begins.
  ReadCurrentToken();
}

TQuandraSQLCommand::~TQuandraSQLCommand() = default;

// Each expression sees the processor's parameter list and the command's Context(), so parameter
// references and table lookups resolve the same way throughout one statement.
std::unique_ptr<TQuandraExpression> TQuandraSQLCommand::NewExpression() const {
  auto e = std::make_unique<TQuandraExpression>();
  e->Params = &processor_.Params;
  e->InMemory = Context().InMemory;
  e->DatabaseName = Context().DatabaseName;
  e->SessionName = Context().SessionName;
  return e;
}

bool TQuandraSQLCommand::ReadCurrentToken() { return lexer_.GetCurrentToken(Token); }

bool TQuandraSQLCommand::ReadNextToken() { return lexer_.GetNextToken(Token); }

void TQuandraSQLCommand::RaiseAtToken(int32_t code, const TQuandraMessage& message) {
  QuandraRaiseFmt(code, message, {Token.Text, Token.Line, Token.Column});
}

void TQuandraSQLCommand::RaiseUnexpectedToken() {
  QuandraRaiseFmt(QuandraErr::ProcUnexpectedToken, QuandraMsg::SUnexpectedToken,
                  {Token.Text, Token.Line, Token.Column});
}

// A code of -1 makes the read soft: running out of input returns false instead of raising, and the
// kind check is skipped. A kinds value of 0 also skips the check. The line and column are saved
// before reading, so an end-of-command error points at the last token that was read.
bool TQuandraSQLCommand::ExpectNextToken(TTokenKinds kinds, int32_t code, const TQuandraMessage& message) {
  const int32_t line = Token.Line, column = Token.Column;
  if (!ReadNextToken()) {
    if (code == -1) return false;
    QuandraRaiseFmt(QuandraErr::ProcUnexpectedEnd, QuandraMsg::SUnexpectedEndOfCommand, {line, column});
  }
  if (kinds != 0 && code != -1 && !(kinds & (1u << Token.Kind))) RaiseAtToken(code, message);
  return true;
}

// Example: for "a, b c" it takes a, skips the comma, takes b, then sees c is not a comma and
// returns with Token on c. A comma must be followed by a name token.
void TQuandraSQLCommand::ParseNameList(std::vector<std::string>& names) {
  if (AtEnd() || !(kNameTokens & (1u << Token.Kind)))
    RaiseAtToken(QuandraErr::ProcNameListFirstNameExpected, QuandraMsg::SFieldNameExpected);
  for (;;) {
    names.emplace_back(Token.Text);
    if (!ReadNextToken() || Token.Kind != tktComma) return;
    if (!ReadNextToken())
      QuandraRaiseFmt(QuandraErr::ProcNameListEndAfterComma, QuandraMsg::SUnexpectedToken,
                      {Token.Text, Token.Line, Token.Column});
    if (!(kNameTokens & (1u << Token.Kind)))
      RaiseAtToken(QuandraErr::ProcNameListNextNameExpected, QuandraMsg::SFieldNameExpected);
  }
}

// Each item is parsed as a full value expression and must turn out to be a plain field reference.
// On any failure Token is set back to where the item began, so the error points at the start of
// that item.
void TQuandraSQLCommand::ParseFieldList(TQuandraFields& fields) {
  if (AtEnd()) RaiseAtToken(QuandraErr::ProcFieldListFirstFieldExpected, QuandraMsg::SFieldNameExpected);
  bool first = true;
  for (;;) {
    auto e = NewExpression();
    const TToken start = Token;
    try {
      e->ParseValue(lexer_);
    } catch (const EQuandraException&) {
      Token = start;
      RaiseAtToken(first ? QuandraErr::ProcFieldListFirstFieldExpected : QuandraErr::ProcFieldListNextFieldExpected,
                   QuandraMsg::SFieldNameExpected);
    }
    if (!e->IsFieldReference()) {
      Token = start;
      RaiseAtToken(QuandraErr::ProcFieldListNotAField, QuandraMsg::SFieldNameExpected);
    }
    TQuandraSelectListItem item;
    e->GetFieldReference(item.TableName, item.FieldName);
    fields.push_back(std::move(item));
    // ParseValue advanced the lexer but not Token, so Token is read again from the lexer before
    // the comma test.
    ReadCurrentToken();
    if (Token.Kind != tktComma) return;
    if (!ReadNextToken()) RaiseAtToken(QuandraErr::ProcFieldListNextFieldExpected, QuandraMsg::SFieldNameExpected);
    // Unlike ParseNameList, reserved words are accepted after a comma here.
    if (!(kNameOrReservedTokens & (1u << Token.Kind)))
      RaiseAtToken(QuandraErr::ProcFieldListNameAfterCommaExpected, QuandraMsg::SFieldNameExpected);
    first = false;
  }
}

// ---------------------------------------------------------------------------
// Cursor command

TQuandraSQLCursorCommand::TQuandraSQLCursorCommand(TQuandraLexer& lexer, TQuandraSQLProcessor& processor)
    : TQuandraSQLCommand(lexer, processor), RequestLive(processor.RequestLive) {}

TQuandraSQLCursorCommand::~TQuandraSQLCursorCommand() = default;

std::unique_ptr<TQuandraCursor> TQuandraSQLCursorCommand::TakeResultCursor() { return std::move(result_); }

// Every run clears the outputs and builds a fresh plan tree between the BeforeExecute and
// AfterExecute hooks.
void TQuandraSQLCursorCommand::Execute(bool openResult, bool& readOnly, bool requestLive) {
  RowsAffected = 0;
  RequestLive = requestLive;
  tree_.reset();
  result_.reset();
  BeforeExecute();
  tree_ = BuildPlan();
  // MEMORY overrides everything else. Otherwise an explicit INTO database switches the target to
  // on-disk storage. With neither, the command's own context is used.
  if (!IntoTableName.empty()) {
    TQuandraSQLTableContext into = Context();
    if (Memory) {
      into.InMemory = true;
      into.DatabaseName = "MEMORY";
    } else if (!IntoDatabaseName.empty()) {
      into.DatabaseName = IntoDatabaseName;
      into.InMemory = false;
    }
    tree_->SetIntoTable(into, IntoTableName);
  }
  // A live cursor is requested only when the caller wants the result opened and live rows were
  // asked for.
  result_ = tree_->TakeResultCursor(openResult && RequestLive);
  const bool live = tree_->ResultIsLive();
  // Read-only status follows whether the tree actually produced a live result, not what was
  // requested.
  readOnly = !live;
  if (result_) result_->ReadOnly = readOnly;
  AfterExecute();
  // With INTO the rows went into the named table; the statement gives no
  // result set of its own then.
  if (!openResult) result_.reset();
}

// A rerun needs a tree from the last run whose cursor has already been taken, with no INTO target
// and no live request.
bool TQuandraSQLCursorCommand::CanRunAgain() const {
  return tree_ && !result_ && IntoTableName.empty() && !RequestLive && tree_->CanRunAgain();
}

bool TQuandraSQLCursorCommand::RunAgain(bool& readOnly) {
  // The processor keeps a statement to run again only when CanRunAgain held
  // after its last run, and nothing has run it since: its tree is as it was.
  if (!tree_ || result_) return false;
  // The plan tree is given the current command tokens and parameter count. When it refuses, the
  // caller falls back to parsing the command again.
  if (!tree_->PrepareToRunAgain(Lexer().Command(), Lexer().ParamPositions().size())) return false;
  RowsAffected = 0;
  BeforeExecute();
  // A rerun always asks for a non-live cursor, so its result is always read-only.
  result_ = tree_->TakeResultCursor(false);
  readOnly = true;
  if (result_) result_->ReadOnly = true;
  AfterExecute();
  return true;
}

// ---------------------------------------------------------------------------
// Processor

TQuandraLocalSQLProcessor::~TQuandraLocalSQLProcessor() = default;

namespace {

// Because this is noreturn, the CREATE and DROP cases that call it cannot fall through into the
// next case.
[[noreturn]] void RaiseObjectTypeExpected(int32_t code, const TToken& token) {
  QuandraRaiseFmt(code, QuandraMsg::SObjectTypeExpected, {token.Text, token.Line, token.Column});
}

// The statement the first words of a command name; the lexer is left where
// the statement's parser starts.
TQuandraStatementKind ChooseStatement(TQuandraLexer& lexer) {
  TToken token;
  lexer.GetCurrentToken(token);
  // An end-of-input error reports the position of the token read before it.
  auto next = [&](int32_t endCode, const TQuandraMessage& endMessage) {
    const int32_t line = token.Line, column = token.Column;
    if (!lexer.GetNextToken(token)) QuandraRaiseFmt(endCode, endMessage, {line, column});
  };
  // A command that starts with a parenthesis is treated as a query.
  if (token.Kind == tktLeftParenthesis) return TQuandraStatementKind::Query;
  if (token.Kind != tktReservedWord)
    QuandraRaiseFmt(QuandraErr::ProcStatementWordExpected, QuandraMsg::SSQLTokenExpected,
                    {token.Text, token.Line, token.Column});
  switch (token.ReservedWordId) {
    case rwALTER:
      next(QuandraErr::ProcAlterUnexpectedEnd, QuandraMsg::SUnexpectedEndOfCommand);
      if (!IsReservedWord(token, rwTABLE)) RaiseObjectTypeExpected(QuandraErr::ProcAlterTableExpected, token);
      return TQuandraStatementKind::AlterTable;
    case rwCOMMIT: return TQuandraStatementKind::Commit;
    case rwCREATE:
      next(QuandraErr::ProcCreateUnexpectedEnd, QuandraMsg::SUnexpectedEndOfCommand);
      if (IsReservedWord(token, rwTABLE)) return TQuandraStatementKind::CreateTable;
      if (IsReservedWord(token, rwUNIQUE) || IsReservedWord(token, rwINDEX)) return TQuandraStatementKind::CreateIndex;
      RaiseObjectTypeExpected(QuandraErr::ProcCreateObjectTypeExpected, token);
    case rwDELETE: return TQuandraStatementKind::Delete;
    case rwDROP:
      next(QuandraErr::ProcDropUnexpectedEnd, QuandraMsg::SUnexpectedEndOfCommand);
      if (IsReservedWord(token, rwTABLE)) return TQuandraStatementKind::DropTable;
      if (IsReservedWord(token, rwINDEX)) return TQuandraStatementKind::DropIndex;
      RaiseObjectTypeExpected(QuandraErr::ProcDropObjectTypeExpected, token);
    case rwINSERT: return TQuandraStatementKind::Insert;
    case rwROLLBACK: return TQuandraStatementKind::Rollback;
    case rwSELECT: return TQuandraStatementKind::Query;
    case rwSTART: return TQuandraStatementKind::StartTransaction;
    case rwUPDATE: return TQuandraStatementKind::Update;
    case rwRENAME:
      next(QuandraErr::ProcRenameUnexpectedEnd, QuandraMsg::SUnexpectedEndOfCommand);
      // The word TABLE is optional here; when it is present it is skipped, so the parser starts at
      // the table name either way.
      if (IsReservedWord(token, rwTABLE))
        next(QuandraErr::ProcRenameUnexpectedEnd, QuandraMsg::SUnexpectedEndOfCommand);
      return TQuandraStatementKind::RenameTable;
    default:
      QuandraRaiseFmt(QuandraErr::ProcUnknownStatement, QuandraMsg::SSQLTokenExpected,
                      {token.Text, token.Line, token.Column});
  }
}

}  // namespace

// The context must be identical, and each parameter's data type and nullness must equal what was
// recorded at parse time. For example, a parameter recorded as a non-null integer that is now null
// fails the match, and so does a parameter with no value.
bool TQuandraLocalSQLProcessor::ParsesAsKept(const ParsedCommand& kept, const TQuandraLexer& lexer) const {
  if (kept.Context.InMemory != Context.InMemory || kept.Context.DatabaseName != Context.DatabaseName ||
      kept.Context.SessionName != Context.SessionName)
    return false;
  const TSQLCommand& command = lexer.Command();
  const std::vector<uint32_t>& params = lexer.ParamPositions();
  if (params.size() != kept.ParamTypes.size()) return false;
  for (size_t n = 0; n < params.size(); ++n) {
    const TToken& t = command[params[n]];
    if (!t.Value || kept.ParamTypes[n] != std::pair(t.Value->DataType(), t.Value->IsNull())) return false;
  }
  return true;
}

// This fast path is tried before the lexer is rewound. It needs the same text and exactly one kept
// command with a stored statement, and the lexer must be able to rebind that command.
bool TQuandraLocalSQLProcessor::RunOnlyCommandAgain(std::unique_ptr<TQuandraSQLCommand>& last,
                                                    std::unique_ptr<TQuandraCursor>& result) {
  if (!lexer_ || parsed_.size() != 1 || !parsed_[0].Statement || lexer_->Text() != SQL ||
      !lexer_->RebindOnlyCommand() || !ParsesAsKept(parsed_[0], *lexer_))
    return false;
  // The caller's statement moves in here. If the rerun fails it is dropped and false is returned,
  // so Execute parses the command again.
  statement_ = std::move(last);
  bool readOnly = true;
  if (!statement_->RunAgain(readOnly)) {
    statement_.reset();
    return false;
  }
  result = statement_->TakeResultCursor();
  ReadOnly = readOnly;
  if (result) result->SetToBegin();
  // The flag is computed again after each rerun, so runs can chain as long as the statement
  // allows.
  runAgain_ = statement_->CanRunAgain();
  return true;
}

std::unique_ptr<TQuandraCursor> TQuandraLocalSQLProcessor::Execute() {
  RowsAffected = 0;
  ReadOnly = true;
  // The last statement, when it may run again as planned, waits for the
  // first command; anything else goes now, as it always did.
  std::unique_ptr<TQuandraSQLCommand> last = std::move(statement_);
  // std::exchange clears runAgain_, so the flag covers only this one call. Live requests never
  // rerun, matching CanRunAgain.
  if (!std::exchange(runAgain_, false) || RequestLive) last.reset();
  std::unique_ptr<TQuandraCursor> result;
  if (last && RunOnlyCommandAgain(last, result)) return result;
  // The same text under a lexer that keeps commands is rewound and its kept parses are reused. Any
  // other text gets a new lexer and loses them.
  if (lexer_ && lexer_->KeepsCommands() && lexer_->Text() == SQL) {
    lexer_->Rewind();
  } else {
    last.reset();  // it reads the lexer
    const bool again = lexer_ && lexer_->Text() == SQL;
    parsed_.clear();  // they read the lexer
    lexer_.emplace(SQL, &Params, again);
  }
  TQuandraLexer& lexer = *lexer_;
  size_t commands = 0;
  while (lexer.NextCommand()) {
    ++commands;
    statement_.reset();
    result.reset();
    TToken first;
    // An empty command raises instead of being skipped.
    if (!lexer.GetCurrentToken(first)) QuandraRaise(QuandraErr::ProcExecuteBlank, QuandraMsg::SBlankSQL);
    // A kept text's command that parsed before with the same parameter types
    // parses the same way again: a copy of that statement is taken instead,
    // or, for the text's one command, the last run's statement runs again.
    ParsedCommand* kept = nullptr;
    if (lexer.KeepsCommands()) {
      const size_t no = lexer.CommandIndex();
      // parsed_ grows on demand so every command index has its own slot.
      if (parsed_.size() <= no) parsed_.resize(no + 1);
      kept = &parsed_[no];
      // Refused marks a command whose CloneParsed returned nothing, so that command is always
      // parsed again.
      if (kept->Refused) {
        kept = nullptr;
      } else if (kept->Statement && ParsesAsKept(*kept, lexer)) {
        // Only the text's first command can reuse the last statement. If its RunAgain fails, a
        // clone of the kept parse is used instead.
        if (last && no == 0) {
          statement_ = std::move(last);
          bool readOnly = true;
          if (statement_->RunAgain(readOnly)) {
            result = statement_->TakeResultCursor();
            ReadOnly = readOnly;
            if (result) result->SetToBegin();
            // On the last command the loop ends with this result. Otherwise it moves on to the
            // next command.
            if (lexer.AtLastCommand()) break;
            continue;
          }
          statement_.reset();
        }
        // The clone skips Parse. Setting kept to nullptr keeps it from being recorded again below.
        statement_ = kept->Statement->CloneParsed();
        kept = nullptr;
      }
    }
    // A last statement that was not reused is released here.
    last.reset();
    if (!statement_) {
      const TQuandraStatementKind kind = ChooseStatement(lexer);
      statement_ = QuandraCreateStatement(kind, lexer, *this);
      if (!statement_)
        QuandraRaiseFmt(QuandraErr::ProcStatementNotSupported, QuandraMsg::SStatementNotSupported, {first.Text});
      statement_->Parse();
      // The parse is recorded with its parameter types, in token order, and the current context;
      // ParsesAsKept checks these later.
      if (kept) {
        kept->Statement = statement_->CloneParsed();
        kept->Refused = !kept->Statement;
        kept->ParamTypes.clear();
        for (const TToken& t : lexer.Command())
          if (t.Kind == tktParameter && t.Value) kept->ParamTypes.emplace_back(t.Value->DataType(), t.Value->IsNull());
        kept->Context = Context;
      }
    }
    bool readOnly = true;
    statement_->Execute(true, readOnly, RequestLive);
    // Rows affected add up over all commands, but result is reset on each pass, so only the last
    // command's cursor is returned.
    RowsAffected += static_cast<int64_t>(statement_->RowsAffected);
    result = statement_->TakeResultCursor();
    ReadOnly = readOnly;
    if (result) result->SetToBegin();
  }
  // A rerun is offered only for text with a single command under a lexer that keeps commands.
  runAgain_ = commands == 1 && lexer.KeepsCommands() && !RequestLive && statement_ && statement_->CanRunAgain();
  return result;
}
