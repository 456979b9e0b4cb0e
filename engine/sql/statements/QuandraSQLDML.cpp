/*
 * Carries out INSERT, UPDATE and DELETE. Each statement parses into a table name, column names,
 * value expressions and an optional WHERE, then runs against a cursor opened through the
 * registered table services. If the services return no row editor (no record events) and the work
 * allows it, the whole table is changed in one cursor pass. Otherwise rows are changed one at a
 * time through a row editor: the services' event editor, or CursorRowEditor. The row-by-row path
 * first collects the record IDs, keeps an undo image of each change and defers referential actions
 * until every row is written; on failure it reverses its changes directly through the cursor.
 */
#include "engine/sql/statements/QuandraSQLDML.h"

#include <algorithm>
#include <cstring>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/sql/expressions/QuandraExpressions.h"
#include "engine/sql/operators/QuandraAO.h"
#include "engine/sql/operators/QuandraOperators.h"
#include "engine/sql/statements/QuandraSQLSelect.h"

namespace {

// A statement that names MEMORY works on the in-memory database whatever the session's.
TQuandraSQLTableContext InMemoryWhenNamed(TQuandraSQLTableContext context, bool memory) {
  // MEMORY overrides the session's database: InMemory is set and the name becomes "MEMORY".
  // Otherwise the context is returned unchanged. It is taken by value, so the caller's copy never
  // changes.
  if (memory) {
    context.InMemory = true;
    context.DatabaseName = "MEMORY";
  }
  return context;
}

// Kinds form a bitmask with one bit per token kind, so kind 3 tests bit 1u<<3. tktNone is excluded
// explicitly, so a token read past the end never matches.
bool IsKind(const TToken& t, TTokenKinds kinds) { return t.Kind != tktNone && (kinds & (1u << t.Kind)); }

// The message carries the expected text, the text found, and the line and column. [[noreturn]]
// lets callers treat a call as the end of their path.
[[noreturn]] void RaiseTokenExpected(int32_t code, const char* expected, const TToken& t) {
  QuandraRaiseFmt(code, QuandraMsg::STokenExpected, {std::string(expected), t.Text, t.Line, t.Column});
}

// A record buffer of CURSOR, lent to it while this lives.
class LentBuffer {
 public:
  // The buffer becomes the cursor's current record buffer as soon as it is allocated.
  explicit LentBuffer(TQuandraCursor& cursor) : cursor_(cursor), buffer_(cursor.AllocRecordBuffer()) {
    cursor_.RecordBuffer = buffer_;
  }
  ~LentBuffer() {
    // The cursor's pointer is cleared only if it still points at this buffer, because other code
    // may have installed its own since then. The buffer is freed either way.
    if (cursor_.RecordBuffer == buffer_) cursor_.RecordBuffer = nullptr;
    cursor_.FreeRecordBuffer(buffer_);
  }
  // A copy would free the same buffer twice.
  LentBuffer(const LentBuffer&) = delete;
  LentBuffer& operator=(const LentBuffer&) = delete;
  uint8_t* Get() const { return buffer_; }

 private:
  TQuandraCursor& cursor_;
  uint8_t* buffer_;
};

// Positions CURSOR on the row ID and reads it into its record buffer.
bool ReadRow(TQuandraCursor& cursor, const RecordID& id) {
  // Setting the ID and clearing BOF/EOF before asking for Current reads exactly that row. Any
  // result other than OK returns false, and callers use that to skip the row.
  cursor.CurrentRecordID = id;
  cursor.BOF = cursor.EOF_ = false;
  return cursor.GetRecord(TQuandraGetRecordMode::Current) == TQuandraGetRecordResult::OK;
}

void RaiseIfNotPosted(TQuandraCursor& cursor, const char* fallback) {
  // LastErrorCode 0 means the cursor's last operation succeeded. Otherwise the cursor's own text
  // is preferred, and FALLBACK is used only when that text is empty.
  if (cursor.LastErrorCode == 0) return;
  QuandraRaiseFmt(QuandraErr::DMLPostFailed, QuandraMsg::SErrorPostingRecord,
                  {cursor.LastErrorText.empty() ? std::string(fallback) : cursor.LastErrorText});
}

// The table a statement changes, which must exist: a missing table is never
// created on the way.
std::unique_ptr<TQuandraCursor> OpenTarget(const TQuandraSQLTableContext& context, const std::string& name) {
  // Existence is checked before OpenTable, so a missing table raises AOTableDoesNotExist instead
  // of being opened.
  TQuandraSQLTableServices& services = RequireQuandraSQLTableServices();
  if (!services.TableExists(context, name))
    QuandraRaiseFmt(QuandraErr::AOTableDoesNotExist, QuandraMsg::STableDoesNotExist, {name});
  return services.OpenTable(context, name, false);
}

int32_t FieldNumber(const TQuandraCursor& cursor, const std::string& name, const std::string& tableName,
                    int32_t code) {
  // An absent column raises CODE, naming the column and the table, so each statement reports its
  // own error code. Otherwise the zero-based column number is returned.
  const int32_t n = cursor.FieldDefs().IndexOfName(name);
  if (n < 0) QuandraRaiseFmt(code, QuandraMsg::SCannotFindFieldInTable, {name, tableName});
  return n;
}

// Changes rows through the cursor itself (no record events to run).
class CursorRowEditor : public TQuandraSQLRowEditor {
 public:
  // Members are initialised in declaration order, so old_ is constructed last and leaves its own
  // buffer current. That is why every method below makes buffer_ current again before using the
  // cursor.
  explicit CursorRowEditor(TQuandraCursor& cursor) : cursor_(cursor), buffer_(cursor), old_(cursor) {}

  bool GotoRow(const RecordID& id) override {
    cursor_.RecordBuffer = buffer_.Get();
    return ReadRow(cursor_, id);
  }
  void GetValue(int32_t fieldNo, TQuandraVariant& value) override {
    cursor_.RecordBuffer = buffer_.Get();
    cursor_.GetFieldValue(fieldNo, value, true);
  }
  void Edit() override {
    // The pre-edit image is copied into old_ before BeginEdit, so that Post can hand the old
    // values to PostRecord through OldRecordBuffer.
    std::memcpy(old_.Get(), buffer_.Get(), static_cast<size_t>(cursor_.RecordSize));
    cursor_.RecordBuffer = buffer_.Get();
    cursor_.BeginEdit();
    RaiseIfNotPosted(cursor_, "Error editing record");
  }
  void SetValue(int32_t fieldNo, const TQuandraVariant& value) override {
    // The value is written straight into buffer_, converted to the field's stored form, without
    // making the buffer current.
    QuandraAssignValueToField(cursor_, fieldNo, &value, buffer_.Get());
  }
  void Post() override {
    cursor_.RecordBuffer = buffer_.Get();
    cursor_.OldRecordBuffer = old_.Get();
    // If posting raises or leaves an error code, OldRecordBuffer is cleared and the edit cancelled
    // before rethrowing, so the cursor does not stay in edit state pointing at this editor's
    // buffer.
    try {
      cursor_.PostRecord(false);
      RaiseIfNotPosted(cursor_, "Error updating record");
    } catch (...) {
      cursor_.OldRecordBuffer = nullptr;
      Cancel();
      throw;
    }
    // OldRecordBuffer is cleared on success too, because old_ is freed together with the editor.
    cursor_.OldRecordBuffer = nullptr;
  }
  void Cancel() override {
    cursor_.RecordBuffer = buffer_.Get();
    cursor_.CancelRecord(false);
  }
  // A failure reported only through LastErrorCode becomes DMLPostFailed. "Error deleting record"
  // is used when the cursor gives no text.
  void Delete() override {
    cursor_.RecordBuffer = buffer_.Get();
    cursor_.DeleteRecord();
    if (cursor_.LastErrorCode != 0)
      QuandraRaiseFmt(QuandraErr::DMLPostFailed, QuandraMsg::SErrorPostingRecord,
                      {cursor_.LastErrorText.empty() ? std::string("Error deleting record") : cursor_.LastErrorText});
  }

 private:
  TQuandraCursor& cursor_;
  LentBuffer buffer_;
  LentBuffer old_;
};

// The current row of an editor, as an operator that value expressions bind
// to (columns by table number).
class RowOperator : public TQuandraExprOperator {
 public:
  RowOperator(TQuandraCursor& cursor, std::string tableName, std::string alias)
      : cursor_(cursor), tableName_(std::move(tableName)), alias_(std::move(alias)) {}

  // Null while the statement only binds expressions; GetColumnValue then returns a NULL of the
  // column's type. Once rows are walked it points at the row editor, so column references read the
  // row that editor is on.
  TQuandraSQLRowEditor* Editor = nullptr;

  // A qualifier must match the table name, or the alias when there is one, case-insensitively; an
  // unqualified name matches any cursor column. The result is 0 or 1. For example, "t.price" with
  // table "orders" and no alias returns 0.
  int32_t FindColumns(std::string_view name, std::string_view qualifier, bool, std::vector<int32_t>* columns) override {
    if (!qualifier.empty() && !classlib::SameText(std::string(qualifier), tableName_) &&
        !(!alias_.empty() && classlib::SameText(std::string(qualifier), alias_)))
      return 0;
    const int32_t n = cursor_.FieldDefs().IndexOfName(name);
    if (n < 0) return 0;
    if (columns) columns->push_back(n);
    return 1;
  }
  TQuandraFieldType GetColumnDataType(int32_t column) override { return cursor_.FieldDefs().GetItem(column).FieldType(); }
  int32_t GetColumnSize(int32_t column) override { return cursor_.FieldDefs().GetItem(column).Size(); }
  void GetColumnValue(int32_t column, TQuandraVariant& value) override {
    if (Editor)
      Editor->GetValue(column, value);
    else
      value.Clear(FieldTypeToDataType(GetColumnDataType(column)));
  }
  // The operator is a leaf with no inputs, join or filter; it only exposes the cursor's columns,
  // and a filter handed to it is dropped.
  TQuandraExprJoinKind JoinKind() const override { return TQuandraExprJoinKind::None; }
  int32_t InputCount() const override { return 0; }
  TQuandraExprOperator* Input(int32_t) const override { return nullptr; }
  TQuandraExpression* FilterExpression() const override { return nullptr; }
  void SetFilterExpression(std::unique_ptr<TQuandraExpression>) override {}

 private:
  TQuandraCursor& cursor_;
  std::string tableName_, alias_;
};

// The live cursor over the rows of TABLENAME that WHERE selects, with its
// filter; raises when the rows could only be reached through a copy.
std::unique_ptr<TQuandraCursor> OpenLiveRows(const TQuandraSQLTableContext& context, const std::string& tableName,
                                             const std::string& alias, TQuandraExpression* where) {
  if (!RequireQuandraSQLTableServices().TableExists(context, tableName))
    QuandraRaiseFmt(QuandraErr::AOTableDoesNotExist, QuandraMsg::STableDoesNotExist, {tableName});
  // PushDownCondition moves what it can into the table operator and leaves the rest in WHERE.
  // Anything left is a condition the cursor cannot apply, so the statement raises before any row
  // changes.
  TQuandraAOTable table(context, tableName, alias, true);
  if (where && !where->IsEmpty()) {
    where->PushDownCondition(&table, false);
    if (!where->IsEmpty())
      QuandraRaise(QuandraErr::SelectConditionNotApplied, QuandraMsg::SSearchConditionNotApplicable);
  }
  std::unique_ptr<TQuandraCursor> cursor = table.TakeResultCursor(true);
  // A result that is not live would take the changes without reaching the stored table, so it is
  // refused.
  if (!table.ResultIsLive() || !cursor)
    QuandraRaiseFmt(QuandraErr::DMLChangedRowsNotLive, QuandraMsg::SChangedRowsNotLive, {tableName});
  // Cleared because the statement writes through this cursor.
  cursor->ReadOnly = false;
  return cursor;
}

// While this lives, the referential actions of CURSOR's deletes and updates
// wait for ApplyDeferredReferentialActions; those still waiting when it goes
// are dropped (the statement put its rows back).
class DeferredActions {
 public:
  // Old origins are cleared on entry. The flag makes deletes and updates record their referential
  // actions instead of applying them at once.
  explicit DeferredActions(TQuandraCursor& cursor) : cursor_(cursor) {
    cursor_.DeferredOrigins.clear();
    cursor_.DeferReferentialActions = true;
  }
  // The flag is reset and unapplied origins are dropped. On success
  // ApplyDeferredReferentialActions has already run; after a failure, the restored rows trigger no
  // cascades.
  ~DeferredActions() {
    cursor_.DeferReferentialActions = false;
    cursor_.DeferredOrigins.clear();
  }
  DeferredActions(const DeferredActions&) = delete;
  DeferredActions& operator=(const DeferredActions&) = delete;

 private:
  TQuandraCursor& cursor_;
};

// The IDs of the rows CURSOR shows, in its order: each row is changed once,
// whatever the change does to its place in the set.
std::vector<RecordID> CollectRows(TQuandraCursor& cursor) {
  // Reading Next from SetToBegin visits every row the cursor's filter passes. Collecting the IDs
  // first keeps an UPDATE that moves a row later in the order from reaching that row twice.
  LentBuffer buffer(cursor);
  std::vector<RecordID> ids;
  cursor.SetToBegin();
  while (cursor.GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK)
    ids.push_back(cursor.CurrentRecordID);
  return ids;
}

}  // namespace

// ---------------------------------------------------------------------------
// INSERT

TQuandraSQLInsert::TQuandraSQLInsert(TQuandraLexer& lexer, TQuandraSQLProcessor& processor)
    : TQuandraSQLCommand(lexer, processor) {}

TQuandraSQLInsert::~TQuandraSQLInsert() = default;

TQuandraSQLTableContext TQuandraSQLInsert::TableContext() const {
  return InMemoryWhenNamed(Context(), Memory);
}

void TQuandraSQLInsert::Parse() {
  // A command with no first token raises DMLInsertBlank.
  if (!ReadCurrentToken()) QuandraRaise(QuandraErr::DMLInsertBlank, QuandraMsg::SBlankSQL);
  // The position of the current token is saved before reading on, so an unexpected end is reported
  // where the command stopped. Each step passes its own error code.
  auto advance = [&](int32_t endCode) {
    const int32_t line = Token.Line, column = Token.Column;
    if (!ReadNextToken()) QuandraRaiseFmt(endCode, QuandraMsg::SUnexpectedEndOfCommand, {line, column});
  };
  advance(QuandraErr::DMLInsertIntoMissing);
  if (!TokenIs(rwINTO)) RaiseTokenExpected(QuandraErr::DMLInsertIntoExpected, "INTO", Token);
  advance(QuandraErr::DMLInsertTableExpected);
  // MEMORY before the name selects the in-memory database, and a name must still follow it.
  if (TokenIs(rwMEMORY)) {
    Memory = true;
    advance(QuandraErr::DMLInsertMemoryTableExpected);
    if (!IsKind(Token, kNameOrReservedTokens))
      RaiseAtToken(QuandraErr::DMLInsertMemoryTableExpected, QuandraMsg::STableNameExpected);
  }
  if (!IsKind(Token, kNameOrReservedTokens))
    RaiseAtToken(QuandraErr::DMLInsertTableExpected, QuandraMsg::STableNameExpected);
  TableName = Token.Text;
  // The end of the command is not checked here. A bare "INSERT INTO t" reaches the AtEnd test, and
  // Execute then appends one row of defaults.
  ReadNextToken();
  if (TokenIs(rwPASSWORD)) {
    // Accepted for old scripts; the password never appears in a message.
    const int32_t line = Token.Line, column = Token.Column;
    if (!ReadNextToken())
      QuandraRaiseFmt(QuandraErr::DMLInsertPasswordMissing, QuandraMsg::SUnexpectedEndOfCommand, {line, column});
    if (Token.Kind != tktQuotedString)
      QuandraRaiseFmt(QuandraErr::DMLInsertPasswordExpected, QuandraMsg::SQuotedPasswordExpected,
                      {std::string("..."), Token.Line, Token.Column});
    ReadNextToken();
  }
  // Names are separated by commas up to ")". Each must be a name, but duplicates are not checked
  // here.
  if (Token.Kind == tktLeftParenthesis) {
    HasColumnList = true;
    for (;;) {
      advance(QuandraErr::DMLInsertColumnNameExpected);
      if (!IsKind(Token, kNameOrReservedTokens))
        RaiseAtToken(QuandraErr::DMLInsertColumnNameExpected, QuandraMsg::SFieldNameExpected);
      ColumnNames.emplace_back(Token.Text);
      advance(QuandraErr::DMLInsertListSeparatorExpected);
      if (Token.Kind == tktRightParenthesis) break;
      if (Token.Kind != tktComma)
        RaiseAtToken(QuandraErr::DMLInsertListSeparatorExpected, QuandraMsg::SRightParenthesisOrCommaExpected);
    }
    ReadNextToken();
  }
  if (TokenIs(rwVALUES)) {
    advance(QuandraErr::DMLInsertValuesLeftParenExpected);
    if (Token.Kind != tktLeftParenthesis)
      RaiseAtToken(QuandraErr::DMLInsertValuesLeftParenExpected, QuandraMsg::SLeftParenthesisExpected);
    for (;;) {
      advance(QuandraErr::DMLInsertValueExpected);
      // The first token is copied so that a value that fails to parse can be reported where it
      // began.
      const TToken start = Token;
      auto e = NewExpression();
      e->ParseValue(Lexer());
      // ParseValue reads from the lexer directly, so Token is resynchronised with where the lexer
      // stopped.
      ReadCurrentToken();
      if (e->IsEmpty())
        QuandraRaiseFmt(QuandraErr::DMLValueParseFailed, QuandraMsg::SErrorParsingParameter,
                        {start.Text, start.Line, start.Column});
      Values.push_back(std::move(e));
      if (Token.Kind == tktRightParenthesis) break;
      if (Token.Kind != tktComma)
        RaiseAtToken(QuandraErr::DMLInsertListSeparatorExpected, QuandraMsg::SRightParenthesisOrCommaExpected);
    }
    ReadNextToken();
  } else if (TokenIs(rwSELECT)) {
    Select = std::make_unique<TQuandraSQLUnion>(Lexer(), Processor());
    Select->Parse();
    if (!Select->IntoTableName.empty()) QuandraRaise(QuandraErr::DMLInsertSelectInto, QuandraMsg::SIntoInCombinedQuery);
    return;
  }
  // Only VALUES, a query or the end may follow the table (and its columns).
  if (!AtEnd()) RaiseUnexpectedToken();
}

void TQuandraSQLInsert::Execute(bool /*openResult*/, bool& readOnly, bool /*requestLive*/) {
  RowsAffected = 0;
  readOnly = true;
  // The target is opened first, so a missing table raises before any query runs.
  std::unique_ptr<TQuandraCursor> cursor = OpenTarget(TableContext(), TableName);
  const TQuandraFieldDefs& defs = cursor->FieldDefs();
  const int32_t fieldCount = defs.GetCount();

  // The rows to append: each a list of values for TARGETS.
  std::unique_ptr<TQuandraCursor> source;
  std::vector<int32_t> targets;
  int32_t valueCount = 0;
  if (Select) {
    bool sourceReadOnly = true;
    // The query runs with openResult true so that its rows come back as a cursor. valueCount is
    // its column count, or zero when no cursor comes back.
    Select->Execute(true, sourceReadOnly, false);
    source = Select->TakeResultCursor();
    valueCount = source ? source->FieldDefs().GetCount() : 0;
  } else {
    valueCount = static_cast<int32_t>(Values.size());
  }
  if (HasColumnList) {
    // Names and values pair one to one: "(a, b)" with three values raises, reporting 2 and 3.
    if (static_cast<int32_t>(ColumnNames.size()) != valueCount)
      QuandraRaiseFmt(QuandraErr::DMLInsertValueCountDiffers, QuandraMsg::SColumnValueCountDiffer,
                      {static_cast<int32_t>(ColumnNames.size()), valueCount, TableName});
    for (const std::string& name : ColumnNames)
      targets.push_back(FieldNumber(*cursor, name, TableName, QuandraErr::DMLInsertColumnNotFound));
  } else {
    // By position; a query must give exactly the table's columns.
    if (valueCount > fieldCount || (Select && valueCount != fieldCount))
      QuandraRaiseFmt(QuandraErr::DMLInsertTooManyValues, QuandraMsg::STooManyValues,
                      {valueCount, TableName, fieldCount});
    for (int32_t i = 0; i < valueCount; ++i) targets.push_back(i);
  }

  // Auto-increment columns: the sequence values the new rows drew (the
  // first tells where the sequence stood) and the extreme value they hold.
  struct Sequence {
    // Down means a negative increment. The Drawn fields record what the cursor put into new rows
    // before the statement's values. Seen and Extreme track the highest value posted rows hold, or
    // the lowest when counting down.
    int32_t Field;
    bool Down;
    bool Drawn = false;
    int64_t FirstDrawn = 0, LastDrawn = 0;
    bool Seen = false;
    int64_t Extreme = 0;
  };
  std::vector<Sequence> sequences;
  // Every auto-increment column gets an entry, whether or not the statement names it.
  for (int32_t i = 0; i < fieldCount; ++i)
    if (IsAutoIncFieldType(defs.GetItem(i).FieldType()))
      sequences.push_back({i, defs.GetItem(i).AutoIncIncrement() < 0});
  std::vector<RecordID> appended;

  LentBuffer buffer(*cursor);
  // With insert events, each row is appended through a dataset that runs them.
  std::unique_ptr<TQuandraSQLRowEditor> events = RequireQuandraSQLTableServices().OpenRowEditor(
      TableContext(), *cursor, TQuandraSQLRowChange::Insert, Processor().Owner);
  auto checkValue = [&](size_t k, const TQuandraVariant* value) {
    // A null pointer means the value evaluated to no variant. It raises, naming the column and its
    // SQL type.
    if (!value)
      QuandraRaiseFmt(QuandraErr::DMLInsertParameterUndefined, QuandraMsg::SParameterValueUndefined,
                      {defs.GetItem(targets[k]).Name(), FieldTypeSQLName(defs.GetItem(targets[k]).FieldType())});
  };
  auto appendEventRow = [&](const std::vector<const TQuandraVariant*>& values) {
    TQuandraVariant v;
    // The event editor draws the row. Sequence values are read before assignment as drawn values,
    // then read again after assignment as the values the row holds. Any error before Post cancels
    // the row.
    events->Append();
    std::vector<int64_t> held(sequences.size());
    std::vector<bool> holds(sequences.size(), false);
    try {
      for (Sequence& q : sequences) {
        events->GetValue(q.Field, v);
        if (v.IsNull()) continue;
        if (!q.Drawn) q.FirstDrawn = v.GetAsLargeInt();
        q.LastDrawn = v.GetAsLargeInt();
        q.Drawn = true;
      }
      for (size_t k = 0; k < targets.size(); ++k) {
        checkValue(k, values[k]);
        events->SetValue(targets[k], *values[k]);
      }
      for (size_t i = 0; i < sequences.size(); ++i) {
        events->GetValue(sequences[i].Field, v);
        holds[i] = !v.IsNull();
        if (holds[i]) held[i] = v.GetAsLargeInt();
      }
    } catch (...) {
      events->Cancel();
      throw;
    }
    // Post runs the events; a veto raises with the row cancelled.
    events->Post();
    // The posted row's ID is kept for the undo, and extremes are updated only for rows that were
    // posted.
    appended.push_back(events->CurrentRowID());
    for (size_t i = 0; i < sequences.size(); ++i) {
      Sequence& q = sequences[i];
      if (!holds[i]) continue;
      // Counting up keeps the maximum: held values 7 then 12 leave 12. Counting down keeps the
      // minimum.
      if (!q.Seen || (q.Down ? held[i] < q.Extreme : held[i] > q.Extreme)) q.Extreme = held[i];
      q.Seen = true;
    }
  };
  auto appendRow = [&](const std::vector<const TQuandraVariant*>& values) {
    if (events) {
      appendEventRow(values);
      return;
    }
    uint8_t* b = buffer.Get();
    // The zeroed buffer is initialised, and the auto-increment values InitRecord fills in are read
    // as drawn values before BeginInsert.
    std::memset(b, 0, static_cast<size_t>(cursor->RecordSize));
    cursor->RecordBuffer = b;
    cursor->InitRecord(b, true);
    TQuandraVariant v;
    for (Sequence& q : sequences) {
      cursor->GetFieldValue(q.Field, v, true);
      if (v.IsNull()) continue;
      if (!q.Drawn) q.FirstDrawn = v.GetAsLargeInt();
      q.LastDrawn = v.GetAsLargeInt();
      q.Drawn = true;
    }
    cursor->BeginInsert();
    // A failed assignment or post cancels the insert, so the cursor does not stay in insert state.
    try {
      for (size_t k = 0; k < targets.size(); ++k) {
        checkValue(k, values[k]);
        QuandraAssignValueToField(*cursor, targets[k], values[k], b);
      }
      cursor->PostRecord(true);
      RaiseIfNotPosted(*cursor, "Error adding record");
    } catch (...) {
      cursor->CancelRecord(true);
      throw;
    }
    // The ID read from the buffer after posting identifies the new row for the all-or-nothing
    // undo.
    appended.push_back(cursor->GetBufferRecordID(b));
    for (Sequence& q : sequences) {
      cursor->GetFieldValue(q.Field, v, true);
      if (v.IsNull()) continue;
      const int64_t n = v.GetAsLargeInt();
      if (!q.Seen || (q.Down ? n < q.Extreme : n > q.Extreme)) q.Extreme = n;
      q.Seen = true;
    }
  };

  try {
    if (source) {
      // The same variants are refilled for every source row, so values keeps pointing at the same
      // storage. If Select gave no cursor, neither branch runs and nothing is appended.
      LentBuffer sourceBuffer(*source);
      std::vector<TQuandraVariant> row(static_cast<size_t>(valueCount));
      std::vector<const TQuandraVariant*> values;
      for (TQuandraVariant& v : row) values.push_back(&v);
      source->SetToBegin();
      while (source->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
        for (int32_t k = 0; k < valueCount; ++k) source->GetFieldValue(k, row[static_cast<size_t>(k)], true);
        appendRow(values);
      }
    } else if (!Select) {
      // Every value is worked out before the row is begun.
      std::vector<TQuandraVariant> row(Values.size());
      std::vector<const TQuandraVariant*> values;
      for (size_t k = 0; k < Values.size(); ++k) {
        // A null result from Evaluate is passed through, so checkValue reports it with the column
        // name.
        TQuandraVariant* v = Values[k]->Evaluate(true);
        if (v) row[k].Assign(*v, true);
        values.push_back(v ? &row[k] : nullptr);
      }
      appendRow(values);
    }
    // The sequence ends at the highest value the rows hold, never below
    // where it stood: values drawn and then replaced by given ones are not
    // used up.
    for (const Sequence& q : sequences) {
      if (!q.Drawn) continue;
      // before is where the sequence stood. With increment 1 and 11 drawn first, before is 10. If
      // the rows hold up to 15, the sequence ends at 15; if given values replaced 11 with 3, it
      // returns to 10.
      const int64_t before = q.FirstDrawn - defs.GetItem(q.Field).AutoIncIncrement();
      const bool beyond = q.Seen && (q.Down ? q.Extreme < before : q.Extreme > before);
      cursor->SetLastAutoIncValue(q.Field, beyond ? q.Extreme : before);
    }
  } catch (const classlib::Exception& e) {
    // All or nothing: the appended rows go (through the cursor: no record
    // event sees the repair), the sequences are put back.
    events.reset();
    // The event editor is released first. Rows go newest first: each ID is set in the lent buffer
    // and deleted through the cursor. A failure on one row is swallowed so the remaining rows are
    // still tried.
    for (auto it = appended.rbegin(); it != appended.rend(); ++it) {
      try {
        cursor->SetBufferRecordID(buffer.Get(), *it);
        cursor->RecordBuffer = buffer.Get();
        cursor->CurrentRecordID = *it;
        cursor->DeleteRecord();
      } catch (...) {
      }
    }
    // Each drawn sequence is set back to first-drawn minus increment, where it stood before the
    // statement.
    for (const Sequence& q : sequences) {
      if (!q.Drawn) continue;
      try {
        cursor->SetLastAutoIncValue(q.Field, q.FirstDrawn - defs.GetItem(q.Field).AutoIncIncrement());
      } catch (...) {
      }
    }
    // A failed INSERT ... SELECT is raised again with the table name and the original message.
    // Other failures are rethrown unchanged.
    if (Select)
      QuandraRaiseFmt(QuandraErr::DMLInsertFromSelectFailed, QuandraMsg::SInsertFromSelectFailed,
                      {TableName, e.Message()});
    throw;
  }
  // RowsAffected is set only after every row and sequence has been written.
  RowsAffected = static_cast<int32_t>(appended.size());
}

// ---------------------------------------------------------------------------
// UPDATE

TQuandraSQLUpdate::TQuandraSQLUpdate(TQuandraLexer& lexer, TQuandraSQLProcessor& processor)
    : TQuandraSQLCommand(lexer, processor) {}

TQuandraSQLUpdate::~TQuandraSQLUpdate() = default;

void TQuandraSQLUpdate::Parse() {
  if (!ReadCurrentToken()) QuandraRaise(QuandraErr::DMLUpdateBlank, QuandraMsg::SBlankSQL);
  auto advance = [&](int32_t endCode) {
    const int32_t line = Token.Line, column = Token.Column;
    if (!ReadNextToken()) QuandraRaiseFmt(endCode, QuandraMsg::SUnexpectedEndOfCommand, {line, column});
  };
  // Unlike INSERT, every step up to SET uses advance, so the command cannot end before SET.
  advance(QuandraErr::DMLUpdateTableExpected);
  if (TokenIs(rwMEMORY)) {
    Memory = true;
    advance(QuandraErr::DMLUpdateMemoryTableExpected);
    if (!IsKind(Token, kNameOrReservedTokens))
      RaiseAtToken(QuandraErr::DMLUpdateMemoryTableExpected, QuandraMsg::STableNameExpected);
  }
  if (!IsKind(Token, kNameOrReservedTokens))
    RaiseAtToken(QuandraErr::DMLUpdateTableExpected, QuandraMsg::STableNameExpected);
  TableName = Token.Text;
  advance(QuandraErr::DMLUpdateSetExpected);
  if (TokenIs(rwPASSWORD)) {
    const int32_t line = Token.Line, column = Token.Column;
    if (!ReadNextToken())
      QuandraRaiseFmt(QuandraErr::DMLUpdatePasswordExpected, QuandraMsg::SUnexpectedEndOfCommand, {line, column});
    if (Token.Kind != tktQuotedString)
      QuandraRaiseFmt(QuandraErr::DMLUpdatePasswordExpected, QuandraMsg::SQuotedPasswordExpected,
                      {std::string("..."), Token.Line, Token.Column});
    advance(QuandraErr::DMLUpdateSetExpected);
  }
  if (!TokenIs(rwSET)) RaiseTokenExpected(QuandraErr::DMLUpdateSetExpected, "SET", Token);
  for (;;) {
    advance(QuandraErr::DMLUpdateAssignmentExpected);
    if (!IsKind(Token, kNameOrReservedTokens))
      RaiseAtToken(QuandraErr::DMLUpdateAssignmentExpected, QuandraMsg::SFieldNameExpected);
    ColumnNames.emplace_back(Token.Text);
    advance(QuandraErr::DMLUpdateEqualsExpected);
    // "=" arrives as a tktString token whose text is "=".
    if (!(Token.Kind == tktString && Token.Text == "="))
      RaiseTokenExpected(QuandraErr::DMLUpdateEqualsExpected, "=", Token);
    advance(QuandraErr::DMLUpdateAssignmentExpected);
    const TToken start = Token;
    auto e = NewExpression();
    e->ParseValue(Lexer());
    ReadCurrentToken();
    if (e->IsEmpty())
      QuandraRaiseFmt(QuandraErr::DMLValueParseFailed, QuandraMsg::SErrorParsingParameter,
                      {start.Text, start.Line, start.Column});
    Values.push_back(std::move(e));
    // The assignment list ends at the end of the command or at WHERE. Between assignments only a
    // comma is accepted.
    if (AtEnd() || TokenIs(rwWHERE)) break;
    if (Token.Kind != tktComma) RaiseTokenExpected(QuandraErr::DMLUpdateCommaExpected, ",", Token);
  }
  if (TokenIs(rwWHERE)) {
    ReadNextToken();
    Where = NewExpression();
    // ParseSearchCondition reads from the lexer, and ReadCurrentToken resynchronises Token
    // afterwards.
    Where->ParseSearchCondition(Lexer());
    ReadCurrentToken();
  }
  // Only the one table and its WHERE: anything after it is refused.
  if (!AtEnd()) RaiseUnexpectedToken();
}

void TQuandraSQLUpdate::Execute(bool /*openResult*/, bool& readOnly, bool /*requestLive*/) {
  RowsAffected = 0;
  readOnly = true;
  const TQuandraSQLTableContext context = InMemoryWhenNamed(Context(), Memory);
  std::unique_ptr<TQuandraCursor> cursor = OpenLiveRows(context, TableName, "", Where.get());
  // The lock is held for the whole statement. The guard releases it on every exit and swallows
  // unlock errors, so they never replace an exception already in flight.
  cursor->LockIRW(QuandraErr::DMLUpdateLockFailed);
  struct Unlock {
    TQuandraCursor& c;
    ~Unlock() {
      try {
        c.UnlockIRW(QuandraErr::DMLUpdateUnlockFailed);
      } catch (...) {
      }
    }
  } unlock{*cursor};

  // Target columns are resolved before any row changes, so an unknown name raises first.
  std::vector<int32_t> fields;
  for (const std::string& name : ColumnNames)
    fields.push_back(FieldNumber(*cursor, name, TableName, QuandraErr::DMLUpdateColumnNotFound));
  // Binding to this operator lets a right-hand side refer to columns of the row being changed.
  RowOperator row(*cursor, TableName, "");
  std::unique_ptr<TQuandraSQLRowEditor> events = RequireQuandraSQLTableServices().OpenRowEditor(
      context, *cursor, TQuandraSQLRowChange::Update, Processor().Owner);
  // Batch mode needs no events, only constant values and no BLOB target. "SET price = 10" goes in
  // one pass, while "SET price = price * 2" goes row by row.
  bool batch = !events;
  for (size_t k = 0; k < Values.size(); ++k) {
    Values[k]->BindToOperator(&row);
    if (!Values[k]->IsConstant() || IsBLOBFieldType(cursor->FieldDefs().GetItem(fields[k]).FieldType())) batch = false;
  }

  if (batch) {
    // One pass of the table: all rows or none.
    std::vector<TQuandraVariant> values(Values.size());
    std::vector<const TQuandraVariant*> pointers;
    for (size_t k = 0; k < Values.size(); ++k) {
      // Constant values are evaluated once. A missing variant raises SValueIsNull.
      TQuandraVariant* v = Values[k]->Evaluate(true);
      if (!v) QuandraRaise(QuandraErr::SQLTablesAssignNoValue, QuandraMsg::SValueIsNull);
      values[k].Assign(*v, true);
      pointers.push_back(&values[k]);
    }
    std::vector<std::string> names;
    for (int32_t f : fields) names.push_back(cursor->FieldDefs().GetItem(f).Name());
    // The count is taken first because UpdateAllRecords changes every row the filtered cursor
    // shows, and that count becomes RowsAffected.
    const int64_t count = cursor->GetRecordCount();
    cursor->SetToBegin();
    cursor->UpdateAllRecords(names, pointers, false);
    RowsAffected = static_cast<int32_t>(count);
    return;
  }

  // Row by row, over the rows chosen before any of them changes.
  const std::vector<RecordID> ids = CollectRows(*cursor);
  cursor->SetFilterExpression(nullptr);
  cursor->InvalidateRecordSet();
  // The services' event editor is used when there is one, and CursorRowEditor otherwise.
  std::unique_ptr<TQuandraSQLRowEditor> editor = events ? std::move(events) : std::make_unique<CursorRowEditor>(*cursor);
  row.Editor = editor.get();
  struct Changed {
    RecordID ID;
    std::vector<TQuandraVariant> OldValues;
  };
  std::vector<Changed> changed;
  std::vector<TQuandraVariant> values(Values.size());
  // The rows that reference a changed key follow once every row is written.
  DeferredActions deferred(*cursor);
  try {
    for (const RecordID& id : ids) {
      // Rows that cannot be read are skipped and not counted.
      if (!editor->GotoRow(id)) continue;
      // Every right-hand side sees the row as it was.
      for (size_t k = 0; k < Values.size(); ++k) {
        TQuandraVariant* v = Values[k]->Evaluate(true);
        if (!v) QuandraRaise(QuandraErr::SQLTablesAssignNoValue, QuandraMsg::SValueIsNull);
        values[k].Assign(*v, true);
      }
      // The old values of the assigned columns are saved before Edit, for the repair.
      Changed undo{id, std::vector<TQuandraVariant>(fields.size())};
      for (size_t k = 0; k < fields.size(); ++k) editor->GetValue(fields[k], undo.OldValues[k]);
      editor->Edit();
      // A failed assignment cancels the edit. CursorRowEditor's Post cancels on its own failure.
      try {
        for (size_t k = 0; k < fields.size(); ++k) editor->SetValue(fields[k], values[k]);
      } catch (...) {
        editor->Cancel();
        throw;
      }
      editor->Post();
      changed.push_back(std::move(undo));
    }
    // Actions for every changed key run after the last row is written. A failure here also undoes
    // the rows.
    cursor->ApplyDeferredReferentialActions();
  } catch (...) {
    // All or nothing: the changed rows take their old values again (through
    // the cursor: no record event sees the repair).
    row.Editor = nullptr;
    // Expressions are detached and the event editor released before the repair runs.
    editor.reset();
    // Rows are restored newest first through the cursor. A failure on one row is swallowed, and
    // the original exception is rethrown at the end.
    CursorRowEditor repair(*cursor);
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
      try {
        if (!repair.GotoRow(it->ID)) continue;
        repair.Edit();
        for (size_t k = 0; k < fields.size(); ++k) repair.SetValue(fields[k], it->OldValues[k]);
        repair.Post();
      } catch (...) {
      }
    }
    throw;
  }
  // Only rows that were actually posted are counted.
  RowsAffected = static_cast<int32_t>(changed.size());
}

// ---------------------------------------------------------------------------
// DELETE

TQuandraSQLDelete::TQuandraSQLDelete(TQuandraLexer& lexer, TQuandraSQLProcessor& processor)
    : TQuandraSQLCommand(lexer, processor) {}

TQuandraSQLDelete::~TQuandraSQLDelete() = default;

void TQuandraSQLDelete::Parse() {
  if (!ReadCurrentToken()) QuandraRaise(QuandraErr::DMLDeleteBlank, QuandraMsg::SBlankSQL);
  // The result is not checked. At the end of the command Token has no kind, so the FROM check
  // raises.
  ReadNextToken();
  if (!TokenIs(rwFROM)) RaiseTokenExpected(QuandraErr::DMLDeleteFromExpected, "FROM", Token);
  if (!ReadNextToken() || !IsKind(Token, kNameOrReservedTokens))
    RaiseAtToken(QuandraErr::DMLDeleteTableExpected, QuandraMsg::STableNameExpected);
  // The database defaults to the session's; MEMORY or a "db." prefix replaces it.
  DatabaseName = Context().DatabaseName;
  if (TokenIs(rwMEMORY)) {
    Memory = true;
    DatabaseName = "MEMORY";
    if (!ReadNextToken() || !IsKind(Token, kNameOrReservedTokens))
      RaiseAtToken(QuandraErr::DMLDeleteQualifiedTableExpected, QuandraMsg::STableNameExpected);
  }
  TableName = Token.Text;
  ReadNextToken();
  // With "sales.orders", DatabaseName becomes "sales" and TableName becomes "orders".
  if (Token.Kind == tktDot) {
    if (!ReadNextToken() || !IsKind(Token, kNameOrReservedTokens))
      RaiseAtToken(QuandraErr::DMLDeleteQualifiedTableExpected, QuandraMsg::STableNameExpected);
    DatabaseName = TableName;
    TableName = Token.Text;
    ReadNextToken();
  }
  // An alias follows AS, or stands bare as a name or bracketed string.
  if (TokenIs(rwAS)) {
    if (!ReadNextToken() || !IsKind(Token, kNameTokens))
      RaiseAtToken(QuandraErr::DMLDeleteAliasExpected, QuandraMsg::STableNameExpected);
    Alias = Token.Text;
    ReadNextToken();
  } else if (Token.Kind == tktString || Token.Kind == tktBracketedString) {
    Alias = Token.Text;
    ReadNextToken();
  }
  if (TokenIs(rwPASSWORD)) {
    // The message shows "..." instead of the password, or an empty string when the command ended.
    if (!ReadNextToken() || Token.Kind != tktQuotedString)
      QuandraRaiseFmt(QuandraErr::DMLDeletePasswordExpected, QuandraMsg::SQuotedPasswordExpected,
                      {std::string(Token.Kind == tktNone ? "" : "..."), Token.Line, Token.Column});
    ReadNextToken();
  }
  if (TokenIs(rwWHERE)) {
    ReadNextToken();
    Where = NewExpression();
    Where->ParseSearchCondition(Lexer());
    ReadCurrentToken();
  }
  // Only the one table and its WHERE: a join, ORDER BY or GROUP BY, or a
  // misspelt WHERE, is refused before any row goes.
  if (!AtEnd()) RaiseUnexpectedToken();
}

void TQuandraSQLDelete::Execute(bool /*openResult*/, bool& readOnly, bool /*requestLive*/) {
  RowsAffected = 0;
  readOnly = true;
  TQuandraSQLTableContext context = InMemoryWhenNamed(Context(), Memory);
  // A named database that differs from the context's replaces it, compared case-insensitively. The
  // name "MEMORY" in any case also sets InMemory.
  if (!Memory && !classlib::SameText(DatabaseName, context.DatabaseName)) {
    context.DatabaseName = DatabaseName;
    context.InMemory = classlib::SameText(DatabaseName, "MEMORY");
  }
  std::unique_ptr<TQuandraCursor> cursor = OpenLiveRows(context, TableName, Alias, Where.get());
  std::unique_ptr<TQuandraSQLRowEditor> editor =
      RequireQuandraSQLTableServices().OpenRowEditor(context, *cursor, TQuandraSQLRowChange::Delete,
                                                       Processor().Owner);
  // With no editor, the filtered cursor is deleted in one pass. The count is taken first because
  // every row it shows goes.
  if (!editor) {
    // One pass of the table: all rows or none.
    const int64_t count = cursor->GetRecordCount();
    LentBuffer buffer(*cursor);
    cursor->SetToBegin();
    cursor->DeleteAllRecords();
    RowsAffected = static_cast<int32_t>(count);
    return;
  }
  // Row by row, so that the record events see each row.
  cursor->LockIRW(QuandraErr::DMLDeleteLockFailed);
  struct Unlock {
    TQuandraCursor& c;
    ~Unlock() {
      try {
        c.UnlockIRW(QuandraErr::DMLDeleteUnlockFailed);
      } catch (...) {
      }
    }
  } unlock{*cursor};
  // IDs are collected under the filter. The filter is then removed so GotoRow can reach each row
  // by ID.
  const std::vector<RecordID> ids = CollectRows(*cursor);
  cursor->SetFilterExpression(nullptr);
  cursor->InvalidateRecordSet();
  const int32_t fieldCount = cursor->FieldDefs().GetCount();
  struct Deleted {
    RecordID ID;
    std::vector<TQuandraVariant> Image;
  };
  std::vector<Deleted> deleted;
  // The rows that reference the deleted ones change once every row is gone.
  DeferredActions deferred(*cursor);
  try {
    for (const RecordID& id : ids) {
      if (!editor->GotoRow(id)) continue;
      // A full image of every column is kept so that the row can be rebuilt exactly.
      std::vector<TQuandraVariant> image(static_cast<size_t>(fieldCount));
      for (int32_t f = 0; f < fieldCount; ++f) editor->GetValue(f, image[static_cast<size_t>(f)]);
      editor->Delete();
      deleted.push_back({id, std::move(image)});
    }
    // The referencing rows change only after every row is gone.
    cursor->ApplyDeferredReferentialActions();
  } catch (...) {
    // All or nothing: the deleted rows come back (through the cursor: no
    // record event sees the repair), with their own values, each in the
    // place it was deleted from, so the order and the record IDs stay.
    editor.reset();
    // A lent buffer is used to rebuild each row: it is zeroed and initialised with false rather
    // than INSERT's true, then every column is assigned from the image.
    LentBuffer buffer(*cursor);
    auto putBack = [&](const Deleted& row) {
      std::memset(buffer.Get(), 0, static_cast<size_t>(cursor->RecordSize));
      cursor->RecordBuffer = buffer.Get();
      cursor->InitRecord(buffer.Get(), false);
      cursor->BeginInsert();
      for (int32_t f = 0; f < fieldCount; ++f)
        QuandraAssignValueToField(*cursor, f, &row.Image[static_cast<size_t>(f)], buffer.Get());
      // ReinstateAt asks the post to put the row back under its old record ID. It is cleared on
      // both exits so later inserts are unaffected.
      cursor->ReinstateAt = row.ID;
      try {
        cursor->PostRecord(true);
      } catch (...) {
        cursor->ReinstateAt.reset();
        throw;
      }
      cursor->ReinstateAt.reset();
      // An error code after posting cancels the insert, leaving that row out.
      if (cursor->LastErrorCode != 0) cursor->CancelRecord(true);
    };
    // Rows are put back in deletion order. A row that fails is cancelled, the rest are still
    // tried, and the original exception is rethrown.
    for (const Deleted& row : deleted) {
      try {
        putBack(row);
      } catch (...) {
        try {
          cursor->CancelRecord(true);
        } catch (...) {
        }
      }
    }
    throw;
  }
  // Only rows the editor actually deleted are counted.
  RowsAffected = static_cast<int32_t>(deleted.size());
}
