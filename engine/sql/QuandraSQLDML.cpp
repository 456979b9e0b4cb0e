/*
 * Parses and runs INSERT statements. Parse turns the statement into a table name, an optional
 * MEMORY flag, a column list, and either value expressions or a nested SELECT. Execute opens an
 * insert target through the services registered with SetQuandraSQLDMLServices, and raises if none
 * are registered. It then either appends one row from the evaluated values or passes the target to
 * ExecuteQuery, which copies each result row of the query. On failure, the pending row is
 * cancelled; for a query, rows already posted are also undone.
 */
#include "engine/sql/QuandraSQLDML.h"

#include "engine/sql/QuandraExpressions.h"
#include "engine/sql/QuandraSQLSelect.h"
#include "engine/storage/QuandraException.h"
#include "engine/storage/QuandraVariant.h"

namespace {

// One registration shared by every INSERT; it stays null until SetQuandraSQLDMLServices is called.
TQuandraSQLDMLServices* gDMLServices = nullptr;

// Reports the statement ending where a token is still required, at the position of the last token
// read.
[[noreturn]] void RaiseEnd(int32_t code, const TToken& token) {
  QuandraRaiseFmt(code, QuandraMsg::SUnexpectedEndOfCommand, {token.Line, token.Column});
}

}  // namespace

void SetQuandraSQLDMLServices(TQuandraSQLDMLServices* services) { gDMLServices = services; }
TQuandraSQLDMLServices* QuandraSQLDMLServices() { return gDMLServices; }

TQuandraSQLInsert::TQuandraSQLInsert(TQuandraLexer& lexer, TQuandraSQLProcessor& processor)
    : TQuandraSQLCommand(lexer, processor) {}

TQuandraSQLInsert::~TQuandraSQLInsert() = default;

// Each step reads one token ahead, so Token holds the next unconsumed token. The PASSWORD clause
// is only checked for a quoted string; its text is not stored.
void TQuandraSQLInsert::Parse() {
  if (AtEnd()) QuandraRaise(30204, QuandraMsg::SBlankSQL);
  if (!ReadNextToken()) RaiseEnd(30205, Token);
  if (!TokenIs(rwINTO))
    QuandraRaiseFmt(30206, QuandraMsg::SInsertIntoExpected, {"INTO", Token.Text, Token.Line, Token.Column});
  ExpectNextToken(kNameOrReservedTokens, 30207, QuandraMsg::SInsertTableNameExpected);
  if (TokenIs(rwMEMORY)) {
    Memory = true;
    ExpectNextToken(kNameOrReservedTokens, 30208, QuandraMsg::SInsertTableNameExpected);
  }
  TableName = Token.Text;
  // The result is ignored because ending here is allowed: a bare INSERT INTO t inserts one row of
  // defaults.
  ReadNextToken();
  if (TokenIs(rwPASSWORD)) {
    if (!ReadNextToken()) RaiseEnd(30211, Token);
    if (Token.Kind != tktQuotedString) RaiseAtToken(30210, QuandraMsg::SInsertPassword);
    ReadNextToken();
  }
  // For example, "(a, b)" yields Columns {a, b}, while "()" raises, because a name must come
  // first.
  if (!AtEnd() && Token.Kind == tktLeftParenthesis) {
    for (;;) {
      ExpectNextToken(kNameOrReservedTokens, 2156, QuandraMsg::SInsertFieldNameExpected);
      Columns.push_back(Token.Text);
      ExpectNextToken(kRightParenthesisOrCommaTokens, 30212, QuandraMsg::SInsertRightParenthesisOrComma);
      if (Token.Kind == tktRightParenthesis) break;
    }
    ReadNextToken();
  }
  // Nothing more: one row of defaults.
  if (AtEnd()) return;
  // The union parser takes over from the current token and consumes the rest, so no trailing-token
  // check follows.
  if (TokenIs(rwSELECT)) {
    Query = std::make_unique<TQuandraSQLUnion>(Lexer(), Processor());
    Query->Parse();
    return;
  }
  if (!TokenIs(rwVALUES)) RaiseUnexpectedToken();
  ExpectNextToken(kLeftParenthesisTokens, 30214, QuandraMsg::SInsertLeftParenthesis);
  HasValues = true;
  for (;;) {
    // A value may not start with ')' or ',', so VALUES () and VALUES (1,,2) raise 30357.
    if (!ReadNextToken()) RaiseEnd(30203, Token);
    if (Token.Kind == tktRightParenthesis || Token.Kind == tktComma)
      RaiseAtToken(30357, QuandraMsg::SInsertEmptyValue);
    std::unique_ptr<TQuandraExpression> value = NewExpression();
    value->ParseValue(Lexer());
    // The expression parser has advanced the lexer, so Token is refreshed before the separator is
    // checked.
    ReadCurrentToken();
    Values.push_back(std::move(value));
    if (AtEnd()) RaiseEnd(30203, Token);
    if (Token.Kind == tktRightParenthesis) break;
    if (Token.Kind != tktComma) RaiseAtToken(30396, QuandraMsg::SInsertRightParenthesisOrComma);
  }
  ReadNextToken();
  // Anything after the closing parenthesis is rejected.
  if (!AtEnd()) RaiseUnexpectedToken();
}

// The count check runs before the services are used, so INSERT INTO t (a, b) VALUES (1) raises
// 30397 without opening the table.
void TQuandraSQLInsert::Execute(bool, bool&, bool) {
  RowsAffected = 0;
  // Values are matched to the named columns one for one, never by position
  // behind the names' back.
  if (HasValues && !Columns.empty() && Columns.size() != Values.size())
    QuandraRaiseFmt(30397, QuandraMsg::SInsertCountMismatch,
                    {static_cast<int32_t>(Columns.size()), static_cast<int32_t>(Values.size())});
  if (!gDMLServices) QuandraRaise(30398, QuandraMsg::SNoDMLServices);
  TQuandraSQLTableContext context = Context();
  // MEMORY can only force InMemory on, never off.
  if (Memory) context.InMemory = true;
  std::unique_ptr<TQuandraSQLInsertTarget> target = gDMLServices->OpenInsertTarget(context, TableName);
  if (Query) {
    // The query's cursors go before the target's table component, which may
    // hold the last reference to the database they were opened in.
    try {
      ExecuteQuery(*target);
    } catch (...) {
      Query.reset();
      throw;
    }
    Query.reset();
    return;
  }
  // This stays empty without a VALUES clause, so the loop below sets nothing and the posted row
  // keeps the defaults from Append.
  std::vector<int32_t> fields;
  if (HasValues) {
    if (!Columns.empty()) {
      for (const std::string& name : Columns) {
        const int32_t field = target->FieldIndex(name);
        if (field < 0) QuandraRaiseFmt(30399, QuandraMsg::SInsertFieldNotFound, {name});
        fields.push_back(field);
      }
    } else {
      // Positional values fill the first fields in order. Two values into a four-column table set
      // fields 0 and 1, and the rest keep their defaults.
      if (static_cast<int32_t>(Values.size()) > target->FieldCount())
        QuandraRaiseFmt(30389, QuandraMsg::SInsertTooManyValues,
                        {static_cast<int32_t>(Values.size()), target->FieldCount()});
      for (size_t i = 0; i < Values.size(); ++i) fields.push_back(static_cast<int32_t>(i));
    }
  }
  target->Append();
  try {
    for (size_t i = 0; i < fields.size(); ++i) {
      // A null result raises, naming the column and its SQL type; the catch below then cancels the
      // row.
      TQuandraVariant* value = Values[i]->Evaluate(true);
      if (!value)
        QuandraRaiseFmt(30356, QuandraMsg::SInsertValueUndefined,
                        {target->FieldName(fields[i]), FieldTypeSQLName(target->FieldType(fields[i]))});
      target->SetValue(fields[i], *value);
    }
    target->Post();
  } catch (...) {
    target->Cancel();
    throw;
  }
  // Reached only after Post succeeds.
  RowsAffected = 1;
}

void TQuandraSQLInsert::ExecuteQuery(TQuandraSQLInsertTarget& target) {
  bool readOnly = true;
  Query->Execute(true, readOnly, false);
  std::unique_ptr<TQuandraCursor> rows = Query->TakeResultCursor();
  // A query with no result cursor copies nothing, and RowsAffected stays at the 0 set by Execute.
  if (!rows) return;
  // The width is the projected field count when there is one, otherwise every field of the cursor.
  const int32_t count = rows->ProjectedFieldDefs().GetCount() > 0 ? rows->ProjectedFieldDefs().GetCount()
                                                                  : rows->FieldDefs.GetCount();
  // By the column list when given, else by position; never by name behind
  // the statement's back.
  std::vector<int32_t> fields;
  if (!Columns.empty()) {
    if (static_cast<int32_t>(Columns.size()) != count)
      QuandraRaiseFmt(30388, QuandraMsg::SInsertSelectCountMismatch, {static_cast<int32_t>(Columns.size()), count});
    for (const std::string& name : Columns) {
      const int32_t field = target.FieldIndex(name);
      if (field < 0) QuandraRaiseFmt(30399, QuandraMsg::SInsertFieldNotFound, {name});
      fields.push_back(field);
    }
  } else {
    // Without a column list, the query's width must equal the table's exactly, unlike VALUES,
    // which allows fewer.
    if (count != target.FieldCount())
      QuandraRaiseFmt(30388, QuandraMsg::SInsertSelectCountMismatch, {target.FieldCount(), count});
    for (int32_t i = 0; i < count; ++i) fields.push_back(i);
  }
  // Release clears RecordBuffer and frees the buffer when the function exits, whether it returns
  // or throws.
  uint8_t* buffer = rows->AllocRecordBuffer();
  rows->RecordBuffer = buffer;
  struct Release {
    TQuandraCursor& cursor;
    uint8_t* buffer;
    ~Release() {
      cursor.RecordBuffer = nullptr;
      cursor.FreeRecordBuffer(buffer);
    }
  } release{*rows, buffer};
  int32_t copied = 0;
  TQuandraVariant value;
  try {
    rows->SetToBegin();
    while (rows->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
      target.Append();
      for (int32_t i = 0; i < count; ++i) {
        // Result column i goes to table column fields[i]; one variant is reused for every row.
        rows->GetFieldValue(i, value, false);
        target.SetValue(fields[static_cast<size_t>(i)], value);
      }
      target.Post();
      ++copied;
    }
  } catch (...) {
    // Cancel drops the row being built, and UndoPosted removes the rows already copied, so a
    // partial copy does not remain.
    target.Cancel();
    target.UndoPosted();
    throw;
  }
  RowsAffected = copied;
}
