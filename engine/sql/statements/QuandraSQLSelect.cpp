/*
 * Turns the tokens of a SELECT or of a combined query into parsed parts (select list,
 * table-reference tree, conditions, grouping, sort specifications) and then into a tree of
 * relational operators. TQuandraSQLSelect::Parse reads the clauses in their fixed order, and its
 * table references form a join tree. BuildPlan builds table and join operators from that tree,
 * pushes the WHERE conjuncts down, then adds grouping, TOP, the select list, HAVING and ORDER BY
 * in a fixed order. TQuandraSQLUnion parses set operators with INTERSECT binding tighter than
 * UNION and EXCEPT, parses each block with TQuandraSQLSelect, and joins the blocks' plans with
 * union operators. Planning moves or consumes parsed conditions, so CloneParsed copies the parsed
 * state of a statement for each new plan.
 */
#include "engine/sql/statements/QuandraSQLSelect.h"

#include <algorithm>
#include <charconv>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/sql/expressions/QuandraExpressions.h"

namespace {

// A token kind matches when its bit is set in KINDS. tktNone (the end of the command) never
// matches, and an empty set matches no token.
bool IsKind(const TToken& t, TTokenKinds kinds) { return t.Kind != tktNone && (kinds & (1u << t.Kind)); }

// What the expression parser reads as a column name.
bool IsColumnName(const TToken& t) {
  // A bracketed name is always a column name. A plain string is one unless it is one of the
  // operator spellings below, because the lexer hands operators over as tktString tokens too.
  if (t.Kind == tktBracketedString) return true;
  if (t.Kind != tktString) return false;
  static constexpr std::string_view kOperators[] = {"+", "-", "*", "/", "=", "|", "||", "<", ">", "<=", ">=", "<>"};
  return std::find(std::begin(kOperators), std::end(kOperators), t.Text) == std::end(kOperators);
}

// A token after which a column name is a whole value: no ".", "(" or
// operator continues it.
bool EndsValue(const TToken* t) {
  // A null token means the command ends right after the name, so the value is complete.
  if (!t) return true;
  switch (t->Kind) {
    // Any of these kinds after the name means a qualified name, a function call or a longer value,
    // so the item is left to the expression parser.
    case tktDot: case tktLeftParenthesis: case tktParameter: case tktInt: case tktFloat:
      return false;
    case tktString:
      // Among string tokens, only these arithmetic and concatenation operators continue the value.
      // Any other string, such as a following alias name, ends it.
      return !(t->Text == "+" || t->Text == "-" || t->Text == "*" || t->Text == "/" || t->Text == "||");
    default:
      return true;
  }
}

// Parentheses around query expressions and table references nest the parse
// on the stack: a text nested deeper than any real query is refused.
constexpr int32_t kMaxParenthesisDepth = 100;

// Scoped guard that counts one level of parenthesis nesting on a counter shared by the whole
// parse.
class ParenthesisNesting {
 public:
  // The check runs before the increment. A constructor that throws never runs its destructor, so
  // raising here leaves the counter balanced. With the limit at 100, the guard that would make 101
  // live levels raises.
  ParenthesisNesting(int32_t& depth, const TToken& at) : depth_(depth) {
    if (depth_ >= kMaxParenthesisDepth)
      QuandraRaiseFmt(QuandraErr::ParserTooDeep, QuandraMsg::SExpressionTooComplex, {at.Line, at.Column});
    ++depth_;
  }
  // Runs on every exit from the nested parse, exceptions included, so the counter matches the
  // number of open parentheses.
  ~ParenthesisNesting() { --depth_; }
  ParenthesisNesting(const ParenthesisNesting&) = delete;
  ParenthesisNesting& operator=(const ParenthesisNesting&) = delete;

 private:
  int32_t& depth_;
};

// The message names what was expected and gives the found token's text, line and column.
[[noreturn]] void RaiseTokenExpected(int32_t code, const char* expected, const TToken& t) {
  QuandraRaiseFmt(code, QuandraMsg::STokenExpected, {std::string(expected), t.Text, t.Line, t.Column});
}

}  // namespace

// Defaulted in this file, where the expression definitions are included, so the reference's owned
// ON condition is destroyed as a complete type.
TQuandraTableReference::TQuandraTableReference() = default;
TQuandraTableReference::~TQuandraTableReference() = default;

namespace {

// Copies of parsed parts for CloneParsed; null or false when an expression
// in them is not copied.
bool CloneParsedItems(const TQuandraFields& from, TQuandraFields& to, const TSQLCommand& command) {
  // Each item is copied field by field. Only an item's expression object is cloned, through its
  // CloneParsed bound to COMMAND. On a failed clone, TO is left partly filled, and the caller
  // throws the whole copy away.
  to.reserve(from.size());
  for (const TQuandraSelectListItem& item : from) {
    TQuandraSelectListItem& copy = to.emplace_back();
    copy.TableName = item.TableName;
    copy.Star = item.Star;
    copy.FieldName = item.FieldName;
    copy.Expression = item.Expression;
    copy.Alias = item.Alias;
    // The assignment sits inside the condition: a clone that yields null makes the whole copy
    // fail.
    if (item.ExpressionObject && !(copy.ExpressionObject = item.ExpressionObject->CloneParsed(command))) return false;
  }
  return true;
}

// Copies a reference and, recursively, both sides of a join along with its ON condition. A failed
// clone anywhere in the subtree makes the result null.
std::unique_ptr<TQuandraTableReference> CloneParsedReference(const TQuandraTableReference& ref,
                                                             const TSQLCommand& command) {
  auto copy = std::make_unique<TQuandraTableReference>();
  copy->Join = ref.Join;
  copy->DatabaseName = ref.DatabaseName;
  copy->TableName = ref.TableName;
  copy->Alias = ref.Alias;
  copy->InMemory = ref.InMemory;
  copy->MemoryWritten = ref.MemoryWritten;
  copy->Natural = ref.Natural;
  copy->JoinType = ref.JoinType;
  if (ref.Left && !(copy->Left = CloneParsedReference(*ref.Left, command))) return nullptr;
  if (ref.Right && !(copy->Right = CloneParsedReference(*ref.Right, command))) return nullptr;
  copy->Using = ref.Using;
  copy->HasUsing = ref.HasUsing;
  if (ref.On && !(copy->On = ref.On->CloneParsed(command))) return nullptr;
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// SELECT parsing

TQuandraSQLSelect::TQuandraSQLSelect(TQuandraLexer& lexer, TQuandraSQLProcessor& processor)
    : TQuandraSQLCursorCommand(lexer, processor) {}

TQuandraSQLSelect::~TQuandraSQLSelect() = default;

// A new block on the same lexer and processor that holds only the parsed state. No plan or result
// is copied, so the copy is planned afresh. RequestLive is not copied either;
// TQuandraSQLUnion::Plan sets it on each block before planning.
std::unique_ptr<TQuandraSQLSelect> TQuandraSQLSelect::CloneParsedBlock() const {
  // The lexer's current command: cloned expressions take their parameter values from it.
  const TSQLCommand& command = Lexer().Command();
  auto copy = std::make_unique<TQuandraSQLSelect>(Lexer(), Processor());
  copy->Memory = Memory;
  copy->IntoDatabaseName = IntoDatabaseName;
  copy->IntoTableName = IntoTableName;
  if (!CloneParsedItems(SelectList, copy->SelectList, command)) return nullptr;
  copy->Star = Star;
  copy->Distinct = Distinct;
  copy->TopCount = TopCount;
  copy->TopFirst = TopFirst;
  copy->From.reserve(From.size());
  // A null copy is pushed and then detected, so one failed reference drops the whole block.
  for (const auto& ref : From) {
    copy->From.push_back(CloneParsedReference(*ref, command));
    if (!copy->From.back()) return nullptr;
  }
  if (Where && !(copy->Where = Where->CloneParsed(command))) return nullptr;
  if (Having && !(copy->Having = Having->CloneParsed(command))) return nullptr;
  if (!CloneParsedItems(GroupBy, copy->GroupBy, command)) return nullptr;
  // Sort specifications hold plain values (numbers, names, flags), so they are copied as they are.
  copy->OrderBy = OrderBy;
  copy->OrderByIndex = OrderByIndex;
  return copy;
}

// The expression parser moves the lexer by itself. ReadCurrentToken then brings Token to the first
// token after the condition; without it, Token would still show where the condition began.
std::unique_ptr<TQuandraExpression> TQuandraSQLSelect::ParseCondition() {
  auto e = NewExpression();
  e->ParseSearchCondition(Lexer());
  ReadCurrentToken();
  return e;
}

namespace {

// An integer token's value; false when it does not fit (a number token is
// digits of any length).
template <class T>
bool TokenInteger(const TToken& token, T& value) {
  // from_chars must take the whole text. A number too large for T gives result_out_of_range, so,
  // for example, "3000000000" into an int32_t returns false.
  const char* end = token.Text.data() + token.Text.size();
  const auto [stop, error] = std::from_chars(token.Text.data(), end, value);
  return error == std::errc() && stop == end;
}

}  // namespace

// Parses the clauses in a fixed order, each only if its keyword comes next. Parsing stops at the
// first token that starts none of them, which lets TQuandraSQLUnion read a following UNION, EXCEPT
// or INTERSECT.
void TQuandraSQLSelect::Parse() {
  if (!ReadCurrentToken()) QuandraRaise(QuandraErr::SelectBlank, QuandraMsg::SBlankSQL);
  // 1. SELECT
  if (!TokenIs(rwSELECT)) RaiseAtToken(QuandraErr::SelectKeywordExpected, QuandraMsg::SSQLTokenExpected);
  // From here on, Token is the token after SELECT.
  ReadNextToken();
  // 2. ALL or DISTINCT
  if (TokenIs(rwALL)) {
    // ALL is the default and only skipped.
    ReadNextToken();
  } else if (TokenIs(rwDISTINCT)) {
    Distinct = true;
    ReadNextToken();
  }
  // 3. TOP n [, first]
  if (TokenIs(rwTOP)) {
    // TOP requires an integer token at once. For "TOP 10, 5", TopCount becomes 10 and TopFirst
    // becomes 5.
    if (!ReadNextToken() || Token.Kind != tktInt)
      RaiseAtToken(QuandraErr::SelectTopCountExpected, QuandraMsg::SIntegerExpected);
    // An integer token too long for the field is refused with the same error as a missing number.
    if (!TokenInteger(Token, TopCount)) RaiseAtToken(QuandraErr::SelectTopCountExpected, QuandraMsg::SIntegerExpected);
    ReadNextToken();
    if (Token.Kind == tktComma) {
      if (!ReadNextToken() || Token.Kind != tktInt || !TokenInteger(Token, TopFirst))
        RaiseAtToken(QuandraErr::SelectTopFirstExpected, QuandraMsg::SIntegerExpected);
      ReadNextToken();
    }
  }
  // 4. select list
  ParseSelectList();
  // 5. INTO
  if (TokenIs(rwINTO)) ParseInto();
  // 6. FROM
  if (!TokenIs(rwFROM)) RaiseTokenExpected(QuandraErr::SelectFromExpected, "FROM", Token);
  ParseFrom();
  // 7. WHERE
  if (TokenIs(rwWHERE)) {
    ReadNextToken();
    Where = ParseCondition();
  }
  // INTO is accepted only before FROM. Found after the FROM list or the WHERE condition, it gets
  // its own error instead of being left to the caller.
  if (TokenIs(rwINTO))
    QuandraRaiseFmt(QuandraErr::SelectIntoAfterFrom, QuandraMsg::SIntoBeforeFrom, {Token.Line, Token.Column});
  // 8. GROUP BY
  if (TokenIs(rwGROUP)) {
    // GROUP must be followed directly by BY.
    if (!ReadNextToken() || !TokenIs(rwBY)) RaiseTokenExpected(QuandraErr::SelectGroupByExpected, "BY", Token);
    ReadNextToken();
    ParseFieldList(GroupBy);
  }
  // 9. HAVING
  if (TokenIs(rwHAVING)) {
    ReadNextToken();
    Having = ParseCondition();
  }
  // 10. ORDER BY
  if (TokenIs(rwORDER)) ParseOrderBy();
}

void TQuandraSQLSelect::ParseSelectList() {
  // A list that starts with "*" takes nothing more. A comma after it is not consumed, so "SELECT
  // *, a" then fails at the FROM check.
  if (Token.Kind == tktString && Token.Text == "*") {
    Star = true;
    ReadNextToken();
    return;
  }
  bool first = true;
  SelectList.reserve(8);  // grown item by item, a list moved its items at every doubling
  for (;;) {
    // The end of the command where an item is due gives one code for the first item and another
    // for later ones.
    if (AtEnd())
      RaiseAtToken(first ? QuandraErr::SelectListExpected : QuandraErr::SelectListNextFieldExpected,
                   first ? QuandraMsg::SFieldListExpected : QuandraMsg::SFieldNameExpected);
    TQuandraSelectListItem& item = SelectList.emplace_back();
    // The cheap path handles a bare or qualified column name, and anything else goes through the
    // expression parser.
    if (!ParsePlainColumn(item)) ParseSelectItem(item);
    // After AS, only a name token is accepted as the alias, so a reserved word there raises.
    if (TokenIs(rwAS)) {
      if (!ReadNextToken() || !IsKind(Token, kNameTokens))
        RaiseAtToken(QuandraErr::SelectItemAliasExpected, QuandraMsg::SFieldPseudonymExpected);
      item.Alias = Token.Text;
      ReadNextToken();
    } else if (IsKind(Token, kNameTokens) && !(Token.Kind == tktString && Token.Text == "*")) {
      item.Alias = Token.Text;
      ReadNextToken();
    }
    // A comma continues the list; any other token ends it, with Token already on that token.
    if (Token.Kind != tktComma) return;
    ReadNextToken();
    first = false;
  }
}

// Looks ahead in the command's token vector without moving the lexer. It changes the position only
// when it takes the item, so a false return leaves the parse exactly where ParseSelectItem expects
// it.
bool TQuandraSQLSelect::ParsePlainColumn(TQuandraSelectListItem& item) {
  // The usual item, a column by its name, needs no expression: taken here
  // exactly as the expression parser would read it.
  const TSQLCommand& command = Lexer().Command();
  // GetTokenNo is the index of Token in the command, so token(1) is the token after it.
  const size_t at = static_cast<size_t>(Lexer().GetTokenNo());
  // Returns null past the last token, which EndsValue treats as a complete value.
  auto token = [&](size_t i) { return at + i < command.size() ? &command[at + i] : nullptr; };
  if (!IsColumnName(Token)) return false;
  const TToken* next = token(1);
  // Qualified form, "t.a": three tokens. "t.*" is not taken here, because "*" is not a column
  // name; the expression parser reads it and ParseSelectItem marks Star.
  if (next && next->Kind == tktDot) {
    const TToken* name = token(2);
    if (!name || !IsColumnName(*name) || !EndsValue(token(3))) return false;
    item.TableName = Token.Text;
    item.FieldName = name->Text;
    // Moves the lexer past all three tokens and loads the next one into Token. For "t.a, b", Token
    // becomes the ",".
    Lexer().SetTokenNo(static_cast<int32_t>(at + 3), Token);
    return true;
  }
  // A name followed by "(", an operator or a number is left to the expression parser.
  if (!EndsValue(next)) return false;
  item.FieldName = Token.Text;
  ReadNextToken();
  return true;
}

void TQuandraSQLSelect::ParseSelectItem(TQuandraSelectListItem& item) {
  auto e = NewExpression();
  // Kept so that the error for an empty expression points at the item's first token, not at where
  // the parser stopped.
  const TToken start = Token;
  e->ParseValue(Lexer());
  ReadCurrentToken();
  if (e->IsEmpty()) {
    Token = start;
    RaiseAtToken(QuandraErr::SelectItemExpressionExpected, QuandraMsg::SExpressionExpected);
  }
  // A plain field reference, "t.*" included, is stored as a name and not kept as an expression
  // object.
  if (e->IsFieldReference()) {
    e->GetFieldReference(item.TableName, item.FieldName);
    item.Star = item.FieldName == "*";
  } else {
    item.Expression = true;
    item.ExpressionObject = std::move(e);
  }
}

void TQuandraSQLSelect::ParseInto() {
  // The clause reads "INTO [MEMORY] [db.]name". The names may also be reserved words.
  if (!ReadNextToken()) RaiseAtToken(QuandraErr::SelectIntoTableExpected, QuandraMsg::STableNameExpected);
  if (TokenIs(rwMEMORY)) {
    Memory = true;
    ReadNextToken();
  }
  if (!IsKind(Token, kNameOrReservedTokens))
    RaiseAtToken(QuandraErr::SelectIntoTableExpected, QuandraMsg::STableNameExpected);
  std::string name(Token.Text);
  ReadNextToken();
  // A dot turns the first name into the database name and the second into the table name.
  if (Token.Kind == tktDot) {
    if (!ReadNextToken() || !IsKind(Token, kNameOrReservedTokens))
      RaiseAtToken(QuandraErr::SelectIntoQualifiedTableExpected, QuandraMsg::STableNameExpected);
    IntoDatabaseName = name;
    name = Token.Text;
    ReadNextToken();
  }
  IntoTableName = name;
}

void TQuandraSQLSelect::ParseFrom() {
  // The list is comma-separated, and each reference may start with a name or "(". The first
  // reference and later ones raise different codes.
  if (!ReadNextToken() || !(IsKind(Token, kNameOrReservedTokens) || Token.Kind == tktLeftParenthesis))
    RaiseAtToken(QuandraErr::SelectFromTableExpected, QuandraMsg::STableNameExpected);
  From.push_back(ParseTableReference(QuandraErr::SelectFromTableNameExpected));
  while (Token.Kind == tktComma) {
    if (!ReadNextToken() || !(IsKind(Token, kNameOrReservedTokens) || Token.Kind == tktLeftParenthesis))
      RaiseAtToken(QuandraErr::SelectFromNextTableExpected, QuandraMsg::STableNameExpected);
    From.push_back(ParseTableReference(QuandraErr::SelectFromNextTableNameExpected));
  }
}

std::unique_ptr<TQuandraTableReference> TQuandraSQLSelect::ParseTablePrimary(int32_t code) {
  auto ref = std::make_unique<TQuandraTableReference>();
  // A parenthesised reference is parsed as a whole reference (joins included) under the nesting
  // guard. A closing parenthesis is consumed when present.
  if (Token.Kind == tktLeftParenthesis) {
    ParenthesisNesting nesting(depth_, Token);
    if (!ReadNextToken()) RaiseAtToken(QuandraErr::SelectNestedTableExpected, QuandraMsg::SFieldNameExpected);
    ref = ParseTableReference(QuandraErr::SelectNestedTableExpected);
    if (Token.Kind == tktRightParenthesis) ReadNextToken();
    return ref;
  }
  // Without a qualifier, the table comes from the context's database and its in-memory setting.
  ref->DatabaseName = Context().DatabaseName;
  ref->InMemory = Context().InMemory;
  if (TokenIs(rwMEMORY)) {
    // MemoryWritten records that the keyword set InMemory, so a later qualifier does not change
    // it. For "MEMORY x.t", DatabaseName ends as "x" and InMemory stays true.
    ref->InMemory = ref->MemoryWritten = true;
    ref->DatabaseName = "MEMORY";
    ReadNextToken();
  }
  if (!IsKind(Token, kNameOrReservedTokens)) RaiseAtToken(code, QuandraMsg::STableNameExpected);
  ref->TableName = Token.Text;
  ReadNextToken();
  if (Token.Kind == tktDot) {
    if (!ReadNextToken() || !IsKind(Token, kNameOrReservedTokens)) RaiseAtToken(code, QuandraMsg::STableNameExpected);
    ref->DatabaseName = ref->TableName;
    // Without the keyword, a qualifier spelled "MEMORY" in any case selects the in-memory
    // database.
    if (!ref->MemoryWritten) ref->InMemory = classlib::SameText(ref->DatabaseName, "MEMORY");
    ref->TableName = Token.Text;
    ReadNextToken();
  }
  if (TokenIs(rwAS)) {
    if (!ReadNextToken() || !IsKind(Token, kNameTokens))
      RaiseAtToken(QuandraErr::SelectTableAliasExpected, QuandraMsg::STableNameExpected);
    ref->Alias = Token.Text;
    ReadNextToken();
  } else if (Token.Kind == tktString || Token.Kind == tktBracketedString) {
    ref->Alias = Token.Text;
    ReadNextToken();
  }
  if (TokenIs(rwPASSWORD)) {
    // Accepted for old scripts; there are no protected tables. The password
    // itself never appears in a message.
    if (!ReadNextToken() || Token.Kind != tktQuotedString) {
      // The token is copied so that only its line and column reach the message. The text shown is
      // "...", or empty at the end of the command.
      TToken shown = Token;
      shown.Text = shown.Kind == tktNone ? std::string() : std::string("...");
      QuandraRaiseFmt(QuandraErr::SelectTablePasswordExpected, QuandraMsg::SQuotedPasswordExpected,
                      {shown.Text, shown.Line, shown.Column});
    }
    ReadNextToken();
  }
  return ref;
}

// Builds a join chain that grows to the left: "a JOIN b JOIN c" becomes Join(Join(a, b), c). The
// right side of each join is a single primary, so a join nests on the right only inside
// parentheses.
std::unique_ptr<TQuandraTableReference> TQuandraSQLSelect::ParseTableReference(int32_t code) {
  std::unique_ptr<TQuandraTableReference> ref = ParseTablePrimary(code);
  for (;;) {
    // ANY records that a join keyword was read, after which JOIN is required. A bare JOIN stays an
    // inner join.
    bool natural = false, any = false;
    TQuandraJoinType type = TQuandraJoinType::Inner;
    // CROSS cannot be combined with NATURAL or a side keyword: "NATURAL CROSS JOIN" reads NATURAL,
    // then finds CROSS where JOIN is required.
    if (TokenIs(rwCROSS)) {
      type = TQuandraJoinType::Cross;
      any = true;
      ReadNextToken();
    } else {
      if (TokenIs(rwNATURAL)) {
        natural = any = true;
        ReadNextToken();
      }
      if (TokenIs(rwINNER)) {
        any = true;
        ReadNextToken();
      } else if (TokenIs(rwLEFT) || TokenIs(rwRIGHT) || TokenIs(rwFULL)) {
        type = TokenIs(rwLEFT) ? TQuandraJoinType::Left
                               : (TokenIs(rwRIGHT) ? TQuandraJoinType::Right : TQuandraJoinType::Full);
        any = true;
        ReadNextToken();
        // OUTER is optional and changes nothing.
        if (TokenIs(rwOUTER)) ReadNextToken();
      }
    }
    // With no JOIN keyword the chain ends, unless a join keyword was read, which makes a missing
    // JOIN an error.
    if (!TokenIs(rwJOIN)) {
      if (any) RaiseTokenExpected(QuandraErr::SelectJoinExpected, "JOIN", Token);
      return ref;
    }
    if (!ReadNextToken()) RaiseAtToken(QuandraErr::SelectJoinTableExpected, QuandraMsg::STableNameExpected);
    auto join = std::make_unique<TQuandraTableReference>();
    join->Join = true;
    join->JoinType = type;
    join->Natural = natural;
    join->Left = std::move(ref);
    join->Right = ParseTablePrimary(QuandraErr::SelectJoinTableExpected);
    // ON, USING or neither may follow. With neither, the join keeps no condition of its own, as
    // for CROSS or NATURAL.
    if (TokenIs(rwON)) {
      ReadNextToken();
      join->On = ParseCondition();
    } else if (TokenIs(rwUSING)) {
      if (!ReadNextToken() || Token.Kind != tktLeftParenthesis)
        RaiseTokenExpected(QuandraErr::SelectUsingLeftParenExpected, "(", Token);
      ReadNextToken();
      ParseNameList(join->Using);
      join->HasUsing = true;
      // A closing parenthesis after the USING names is consumed when present.
      if (Token.Kind == tktRightParenthesis) ReadNextToken();
    }
    ref = std::move(join);
  }
}

void TQuandraSQLSelect::ParseOrderBy() {
  // ORDER must be followed directly by BY, and a sort specification must follow.
  if (!ReadNextToken() || !TokenIs(rwBY)) RaiseTokenExpected(QuandraErr::SelectOrderByExpected, "BY", Token);
  if (!ReadNextToken()) RaiseAtToken(QuandraErr::SelectOrderByColumnExpected, QuandraMsg::SSortSpecificationExpected);
  // "ORDER BY INDEX name" stands alone: no column list follows it.
  if (TokenIs(rwINDEX)) {
    if (!ReadNextToken() || !IsKind(Token, kNameTokens))
      QuandraRaiseFmt(QuandraErr::SelectOrderByIndexNameExpected, QuandraMsg::SUnexpectedToken,
                      {Token.Text, Token.Line, Token.Column});
    OrderByIndex = Token.Text;
    ReadNextToken();
    return;
  }
  bool first = true;
  for (;;) {
    TQuandraSortSpecification spec;
    // A column number must fit the field, or it raises.
    if (Token.Kind == tktInt) {
      if (!TokenInteger(Token, spec.ColumnNo))
        RaiseAtToken(QuandraErr::SelectOrderByColumnExpected, QuandraMsg::SIntegerExpected);
      ReadNextToken();
    } else if (IsKind(Token, kNameOrReservedTokens)) {
      spec.ColumnName = Token.Text;
      ReadNextToken();
      // "q.c" sets the qualifier and the column name. A lone name keeps an empty qualifier.
      if (Token.Kind == tktDot) {
        if (!ReadNextToken() || !IsKind(Token, kNameOrReservedTokens))
          RaiseAtToken(QuandraErr::SelectOrderByQualifiedColumnExpected, QuandraMsg::SFieldNameExpected);
        spec.Qualifier = spec.ColumnName;
        spec.ColumnName = Token.Text;
        ReadNextToken();
      }
    } else {
      RaiseAtToken(first ? QuandraErr::SelectOrderByFirstColumnExpected : QuandraErr::SelectOrderBySortSpecExpected,
                   first ? QuandraMsg::SFieldNameExpected : QuandraMsg::SSortSpecificationExpected);
    }
    if (TokenIs(rwASC)) {
      ReadNextToken();
    } else if (TokenIs(rwDESC)) {
      spec.Descending = true;
      ReadNextToken();
    }
    // NOCASE may follow ASC or DESC, or stand alone.
    if (TokenIs(rwNOCASE)) {
      spec.CaseInsensitive = true;
      ReadNextToken();
    }
    OrderBy.push_back(std::move(spec));
    if (Token.Kind != tktComma) return;
    // After a comma, the next specification must start with a number or a name.
    if (!ReadNextToken() || !(Token.Kind == tktInt || IsKind(Token, kNameOrReservedTokens)))
      RaiseAtToken(QuandraErr::SelectOrderByNextColumnExpected, QuandraMsg::SSortSpecificationExpected);
    first = false;
  }
}

// ---------------------------------------------------------------------------
// SELECT planning

void QuandraApplyOrderBy(TQuandraAO& op, const std::vector<TQuandraSortSpecification>& specs, bool unhide) {
  // Three parallel vectors: entry i holds spec i's column, direction and case flag.
  std::vector<int32_t> columns;
  std::vector<bool> descending, noCase;
  for (const TQuandraSortSpecification& spec : specs) {
    int32_t column;
    if (spec.ColumnName.empty()) {
      // A spec with no name was given by position, and the operator maps that position to its
      // column.
      column = op.GetOrderByColumn(spec.ColumnNo);
    } else {
      std::vector<int32_t> found;
      // FindFields returns how many columns match and lists them in FOUND. No match raises, naming
      // the column as it was written, qualifier included.
      if (op.FindFields(spec.ColumnName, spec.Qualifier, &found, unhide) == 0)
        QuandraRaiseFmt(QuandraErr::SelectOrderByColumnNotFound, QuandraMsg::SOrderByColumnNotFound,
                        {spec.Qualifier.empty() ? spec.ColumnName : spec.Qualifier + "." + spec.ColumnName});
      // A name the select list shows wins over a hidden column of that name.
      column = found[0];
      // Falls back to the first match when none of the matches is in the operator's result
      // columns.
      const std::vector<int32_t> shown = op.ResultColumns();
      for (int32_t f : found)
        if (std::find(shown.begin(), shown.end(), f) != shown.end()) {
          column = f;
          break;
        }
    }
    columns.push_back(column);
    descending.push_back(spec.Descending);
    noCase.push_back(spec.CaseInsensitive);
  }
  op.SetSortOrder(std::move(columns), std::move(descending), std::move(noCase));
}

void TQuandraSQLSelect::ResolveAliases(TQuandraExpression* e, TQuandraAO* tree) {
  // A no-op for an empty condition and for "SELECT *", which has no aliases.
  if (!e || e->IsEmpty() || Star) return;
  std::vector<TQuandraExprSelectItem> items;
  for (const TQuandraSelectListItem& item : SelectList) {
    // Only aliases of plain column items are resolved. Expression items are skipped.
    if (item.Expression || item.Alias.empty()) continue;
    // A column of the FROM tables keeps its own name.
    if (tree->FindFields(item.Alias, "", nullptr, false) > 0) continue;
    items.push_back({item.TableName, item.FieldName, item.Alias, false});
  }
  if (!items.empty()) e->ResolveSelectListAliases(items);
}

// A base table becomes a table operator opened through the statement's context, with the
// reference's database and memory setting. A join is planned by recursing into both sides,
// gathering join-key pairs and placing the ON condition.
std::unique_ptr<TQuandraAO> TQuandraSQLSelect::PlanReference(TQuandraTableReference& ref, TQuandraExpression* where) {
  if (!ref.Join) {
    TQuandraSQLTableContext context = Context();
    context.DatabaseName = ref.DatabaseName;
    context.InMemory = ref.InMemory;
    return std::make_unique<TQuandraAOTable>(context, ref.TableName, ref.Alias, RequestLive);
  }
  // WHERE pairs may become join keys only of joins on a preserved side: below
  // the side an outer join extends with NULLs, a pair taken as a key would
  // bring back NULL-extended the row the condition drops.
  const bool leftExtended = ref.JoinType == TQuandraJoinType::Right || ref.JoinType == TQuandraJoinType::Full;
  const bool rightExtended = ref.JoinType == TQuandraJoinType::Left || ref.JoinType == TQuandraJoinType::Full;
  // WHERE reaches a side only if that side is preserved. In a LEFT join the right side gets null,
  // so WHERE conjuncts never become keys below it.
  std::unique_ptr<TQuandraAO> left = PlanReference(*ref.Left, leftExtended ? nullptr : where);
  std::unique_ptr<TQuandraAO> right = PlanReference(*ref.Right, rightExtended ? nullptr : where);
  std::vector<TQuandraExprColumnName> first, second;
  const bool outer = leftExtended || rightExtended;
  // CROSS and NATURAL joins gather no key pairs here; the join operator gets only the NATURAL
  // flag.
  if (ref.JoinType != TQuandraJoinType::Cross && !ref.Natural) {
    if (ref.HasUsing) {
      // Each name is the first column of that name on each side (so a USING
      // over a nested join finds the left subtree's column).
      for (const std::string& name : ref.Using) {
        for (int side = 0; side < 2; ++side) {
          TQuandraAO* op = side == 0 ? left.get() : right.get();
          std::vector<int32_t> found;
          TQuandraExprColumnName column{"", name};
          // A name missing on one side is kept with an empty qualifier. A table alias is preferred
          // over the table name as qualifier.
          if (op->FindFields(name, "", &found, false) > 0) {
            const TQuandraFieldLink& c = op->Column(found[0]);
            column.Qualifier = !c.TableAlias.empty() ? c.TableAlias : c.TableName;
          }
          (side == 0 ? first : second).push_back(column);
        }
      }
    } else {
      if (ref.On) ref.On->ExtractJoinConditions(left.get(), right.get(), first, second);
      // Outer joins pair rows only by ON; WHERE filters above them.
      if (!outer && where) where->ExtractJoinConditions(left.get(), right.get(), first, second);
    }
  }
  // Both key lists are null when no pair was found.
  auto join = std::make_unique<TQuandraAOJoin>(std::move(left), std::move(right), ref.JoinType, ref.Natural,
                                               first.empty() && second.empty() ? nullptr : &first,
                                               first.empty() && second.empty() ? nullptr : &second);
  if (ref.HasUsing) join->KeysByName();
  // After planning, the ON condition is moved into the join or pushed into the tree, so a parsed
  // reference can be planned only once.
  if (ref.On && !ref.On->IsEmpty()) {
    ref.On->CheckUnambiguous(join.get());
    if (outer) {
      // Conjuncts on the side that is not preserved filter that side; all
      // others decide the match.
      ref.On->PushDownOnCondition(join.get());
      if (!ref.On->IsEmpty()) join->SetMatchCondition(std::move(ref.On));
    } else {
      // For an inner join, every part of ON must land in the tree. Anything left over raises.
      ref.On->PushDownCondition(join.get(), false);
      if (!ref.On->IsEmpty())
        QuandraRaise(QuandraErr::SelectConditionNotApplied, QuandraMsg::SSearchConditionNotApplicable);
    }
  }
  return join;
}

std::unique_ptr<TQuandraAO> TQuandraSQLSelect::BuildPlan() {
  // 1. FROM
  std::unique_ptr<TQuandraAO> tree = PlanReference(*From[0], Where.get());
  for (size_t i = 1; i < From.size(); ++i) {
    // Comma-separated tables join left to right. For "FROM a, b WHERE a.x = b.y", the pair a.x/b.y
    // becomes the key of an inner join; with no pair found, the join is a cross join.
    std::unique_ptr<TQuandraAO> next = PlanReference(*From[i], Where.get());
    std::vector<TQuandraExprColumnName> first, second;
    if (Where) Where->ExtractJoinConditions(tree.get(), next.get(), first, second);
    const bool inner = !first.empty();
    tree = std::make_unique<TQuandraAOJoin>(std::move(tree), std::move(next),
                                            inner ? TQuandraJoinType::Inner : TQuandraJoinType::Cross, false,
                                            inner ? &first : nullptr, inner ? &second : nullptr);
  }
  // Aliases are resolved before the ambiguity check and before any push-down, so those steps see
  // real columns.
  ResolveAliases(Where.get(), tree.get());
  ResolveAliases(Having.get(), tree.get());
  if (Where) Where->CheckUnambiguous(tree.get());
  // 2. aggregation
  bool aggregate = !GroupBy.empty();
  // A query aggregates if it has GROUP BY or any select-list expression holds an aggregate.
  // "SELECT *" has no expressions to check.
  if (!Star)
    for (const TQuandraSelectListItem& item : SelectList)
      if (item.Expression && item.ExpressionObject->HasAggregate()) aggregate = true;
  // After this check, WHERE is pushed below any grouping, the group-by wraps the tree, TOP is set
  // when either count is 0 or more, and the select list is applied, with null for "*".
  if (Having && !aggregate) QuandraRaise(QuandraErr::SelectHavingWithoutGrouping, QuandraMsg::SHavingWithoutGrouping);
  // 3. WHERE into the tree
  if (Where) Where->PushDownCondition(tree.get(), false);
  // 4. group-by
  if (aggregate) tree = std::make_unique<TQuandraAOGroupBy>(std::move(tree), &GroupBy);
  // 5. TOP
  if (TopCount >= 0 || TopFirst >= 0) tree->SetTop(TopFirst, TopCount);
  // 6. select list
  tree->SetSelectList(Star ? nullptr : &SelectList, Distinct);
  // 7. HAVING at the group-by
  if (Having) {
    // The true argument places HAVING at the group-by. Any part that cannot be applied there
    // raises.
    Having->PushDownCondition(tree.get(), true);
    if (!Having->IsEmpty())
      QuandraRaise(QuandraErr::SelectConditionNotApplied, QuandraMsg::SSearchConditionNotApplicable);
  }
  // 8. ORDER BY
  if (!OrderBy.empty()) QuandraApplyOrderBy(*tree, OrderBy, !aggregate);
  // 9. what is left of WHERE
  if (Where) {
    // A second push places the WHERE parts that could not go down before grouping and the select
    // list. Anything still left raises.
    Where->PushDownCondition(tree.get(), false);
    if (!Where->IsEmpty())
      QuandraRaise(QuandraErr::SelectConditionNotApplied, QuandraMsg::SSearchConditionNotApplicable);
  }
  return tree;
}

// ---------------------------------------------------------------------------
// Query expressions

TQuandraSQLUnion::TQuandraSQLUnion(TQuandraLexer& lexer, TQuandraSQLProcessor& processor)
    : TQuandraSQLCursorCommand(lexer, processor) {}

TQuandraSQLUnion::~TQuandraSQLUnion() = default;

void TQuandraSQLUnion::Parse() {
  if (!ReadCurrentToken()) QuandraRaise(QuandraErr::SelectBlank, QuandraMsg::SBlankSQL);
  // The block parses leave the lexer on the first token they do not recognise.
  root_ = ParseQueryExpression();
  // A complete query may only be followed by the end of the command.
  ReadCurrentToken();
  if (!AtEnd()) RaiseUnexpectedToken();
  // A lone SELECT passes its INTO target and memory flag up to this statement, whose execution
  // uses them.
  if (root_->NodeKind == TQuandraQueryExprNode::Select) {
    TQuandraSQLSelect& block = *root_->Block;
    IntoTableName = block.IntoTableName;
    IntoDatabaseName = block.IntoDatabaseName;
    Memory = block.Memory;
    return;
  }
  // INTO has no place in a combined query.
  std::vector<TQuandraQueryExprNode*> stack{root_.get()};
  // Walks every block of the combined query with an explicit stack, and raises on the first block
  // that has an INTO target.
  while (!stack.empty()) {
    TQuandraQueryExprNode* n = stack.back();
    stack.pop_back();
    if (n->Block && !n->Block->IntoTableName.empty())
      QuandraRaise(QuandraErr::SelectIntoInCombinedQuery, QuandraMsg::SIntoInCombinedQuery);
    if (n->Left) stack.push_back(n->Left.get());
    if (n->Right) stack.push_back(n->Right.get());
  }
  // ORDER BY after the last block sorts the whole result.
  TQuandraQueryExprNode* last = root_.get();
  while (last->Right) last = last->Right.get();
  // Only the rightmost block's ORDER BY is moved to this statement, to sort the combined result.
  // For "SELECT a FROM t UNION SELECT a FROM u ORDER BY 1", BuildPlan sorts after the union. ORDER
  // BY lists of earlier blocks stay with those blocks.
  if (last->Block && !last->Block->OrderBy.empty()) orderBy_ = std::move(last->Block->OrderBy);
}

namespace {

// Copies a node with its subtrees and block. A failed copy anywhere makes the result null.
std::unique_ptr<TQuandraQueryExprNode> CloneParsedNode(const TQuandraQueryExprNode& node) {
  auto copy = std::make_unique<TQuandraQueryExprNode>();
  copy->NodeKind = node.NodeKind;
  if (node.Left && !(copy->Left = CloneParsedNode(*node.Left))) return nullptr;
  if (node.Right && !(copy->Right = CloneParsedNode(*node.Right))) return nullptr;
  copy->All = node.All;
  copy->Corresponding = node.Corresponding;
  copy->HasColumnNames = node.HasColumnNames;
  copy->ColumnNames = node.ColumnNames;
  if (node.Block && !(copy->Block = node.Block->CloneParsedBlock())) return nullptr;
  return copy;
}

}  // namespace

std::unique_ptr<TQuandraSQLCommand> TQuandraSQLUnion::CloneParsed() const {
  // A statement that has not been parsed cannot be copied.
  if (!root_) return nullptr;
  auto copy = std::make_unique<TQuandraSQLUnion>(Lexer(), Processor());
  if (!(copy->root_ = CloneParsedNode(*root_))) return nullptr;
  copy->orderBy_ = orderBy_;
  copy->Memory = Memory;
  copy->IntoDatabaseName = IntoDatabaseName;
  copy->IntoTableName = IntoTableName;
  return copy;
}

// Reads what may follow the set-operator keyword: ALL, then CORRESPONDING with an optional BY
// (names). Without ALL, the operator removes duplicates (see Plan).
void TQuandraSQLUnion::ParseSetOptions(TQuandraQueryExprNode& node) {
  ReadNextToken();
  if (TokenIs(rwALL)) {
    node.All = true;
    ReadNextToken();
  }
  if (TokenIs(rwCORRESPONDING)) {
    node.Corresponding = true;
    ReadNextToken();
    if (TokenIs(rwBY)) {
      if (!ReadNextToken() || Token.Kind != tktLeftParenthesis)
        RaiseTokenExpected(QuandraErr::SelectCorrespondingLeftParenExpected, "(", Token);
      ReadNextToken();
      ParseNameList(node.ColumnNames);
      node.HasColumnNames = true;
      // A closing parenthesis after the BY names is consumed when present.
      if (Token.Kind == tktRightParenthesis) ReadNextToken();
    }
  }
}

// UNION and EXCEPT (also written MINUS) bind loosest and group from the left. "A EXCEPT B UNION C"
// becomes Union(Except(A, B), C), and "A UNION B INTERSECT C" becomes Union(A, Intersect(B, C)).
std::unique_ptr<TQuandraQueryExprNode> TQuandraSQLUnion::ParseQueryExpression() {
  std::unique_ptr<TQuandraQueryExprNode> node = ParseTerm();
  for (;;) {
    // Resyncs Token after a block or nested parse has moved the lexer.
    ReadCurrentToken();
    TQuandraQueryExprNode::Kind kind;
    if (TokenIs(rwUNION))
      kind = TQuandraQueryExprNode::Union;
    else if (TokenIs(rwEXCEPT) || TokenIs(rwMINUS))
      kind = TQuandraQueryExprNode::Except;
    else
      return node;
    auto combined = std::make_unique<TQuandraQueryExprNode>();
    combined->NodeKind = kind;
    ParseSetOptions(*combined);
    combined->Left = std::move(node);
    combined->Right = ParseTerm();
    node = std::move(combined);
  }
}

// INTERSECT chains over primaries and groups from the left, so it binds tighter than UNION and
// EXCEPT.
std::unique_ptr<TQuandraQueryExprNode> TQuandraSQLUnion::ParseTerm() {
  std::unique_ptr<TQuandraQueryExprNode> node = ParsePrimary();
  for (;;) {
    ReadCurrentToken();
    if (!TokenIs(rwINTERSECT)) return node;
    auto combined = std::make_unique<TQuandraQueryExprNode>();
    combined->NodeKind = TQuandraQueryExprNode::Intersect;
    ParseSetOptions(*combined);
    combined->Left = std::move(node);
    combined->Right = ParsePrimary();
    node = std::move(combined);
  }
}

std::unique_ptr<TQuandraQueryExprNode> TQuandraSQLUnion::ParsePrimary() {
  ReadCurrentToken();
  // A parenthesised query expression is parsed under the nesting guard. A closing parenthesis is
  // consumed when present.
  if (Token.Kind == tktLeftParenthesis) {
    ParenthesisNesting nesting(depth_, Token);
    ReadNextToken();
    std::unique_ptr<TQuandraQueryExprNode> inner = ParseQueryExpression();
    ReadCurrentToken();
    if (Token.Kind == tktRightParenthesis) ReadNextToken();
    return inner;
  }
  if (!TokenIs(rwSELECT)) RaiseTokenExpected(QuandraErr::SelectQueryPrimaryExpected, "SELECT", Token);
  auto node = std::make_unique<TQuandraQueryExprNode>();
  // Each block is its own TQuandraSQLSelect on the shared lexer and processor, and ends at the
  // first token it does not recognise.
  node->Block = std::make_unique<TQuandraSQLSelect>(Lexer(), Processor());
  node->Block->Parse();
  return node;
}

std::unique_ptr<TQuandraAO> TQuandraSQLUnion::Plan(TQuandraQueryExprNode& node) {
  if (node.NodeKind == TQuandraQueryExprNode::Select) {
    // RequestLive reaches a block only when that block is the whole query. Blocks of a combined
    // query are always planned without it.
    node.Block->RequestLive = RequestLive && root_.get() == &node;
    return node.Block->BuildPlan();
  }
  std::unique_ptr<TQuandraAO> left = Plan(*node.Left);
  std::unique_ptr<TQuandraAO> right = Plan(*node.Right);
  const TQuandraSetOperation op = node.NodeKind == TQuandraQueryExprNode::Union
                                      ? TQuandraSetOperation::Union
                                      : (node.NodeKind == TQuandraQueryExprNode::Except ? TQuandraSetOperation::Except
                                                                                         : TQuandraSetOperation::Intersect);
  // Distinct is the inverse of ALL. A column-name list is passed only for CORRESPONDING BY.
  return std::make_unique<TQuandraAOUnion>(std::move(left), std::move(right), op, node.Corresponding, !node.All,
                                           node.HasColumnNames ? &node.ColumnNames : nullptr);
}

std::unique_ptr<TQuandraAO> TQuandraSQLUnion::BuildPlan() {
  std::unique_ptr<TQuandraAO> tree = Plan(*root_);
  // The combined query's sort is applied above the set operators, with unhide false.
  if (!orderBy_.empty()) QuandraApplyOrderBy(*tree, orderBy_, false);
  return tree;
}

void TQuandraSQLUnion::BeforeExecute() {
  // Forwards only when the root is a single block. A combined query runs no block hooks.
  if (root_ && root_->Block) root_->Block->BeforeExecute();
}

void TQuandraSQLUnion::AfterExecute() {
  if (root_ && root_->Block) root_->Block->AfterExecute();
}
