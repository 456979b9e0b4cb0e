// The expression parser: recursive descent over the lexer's tokens. Every
// alternative that does not parse restores the token position it started
// from, so a failed try consumes nothing; nodes built by an abandoned try are
// only freed, since no node opens or prepares anything while it is built.
#include <charconv>
#include <climits>
#include <optional>
#include <vector>

#include "classlib/Text.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/sql/expressions/QuandraExpressions.h"

using DT = TQuandraDataType;
using FT = TQuandraFieldType;
using NodePtr = std::unique_ptr<TQuandraExprNode>;

namespace {

// Nesting that recursion may reach, and parse steps one expression may take
// (a base plus a share per token): hostile filter texts must fail, not
// exhaust the stack or hang.
constexpr int kMaxDepth = 100;
// Depth of the tree built (left-nested OR and "*" chains add a level a link),
// which evaluation and destruction walk recursively.
constexpr int kMaxTreeDepth = 1000;
// Subqueries nested in one another: each level is a query of its own, parsed
// from its rebuilt text and run on the stack of the level around it.
constexpr int kMaxSubqueryDepth = 32;
// The step budget grows with the command: a base plus kStepsPerToken per token. A 100-token
// command, for example, may enter Nesting 200000 + 6400 = 206400 times before ParserTooManySteps
// is raised.
constexpr int64_t kBaseSteps = 200000;
constexpr int64_t kStepsPerToken = 64;

// Plain string tokens that are operators, not names. FieldReference refuses these, so in "a + b"
// the "+" is never read as a field.
bool IsOperatorText(std::string_view s) {
  return s == "+" || s == "-" || s == "*" || s == "/" || s == "=" || s == "|" || s == "||" || s == "<" ||
         s == ">" || s == "<=" || s == ">=" || s == "<>";
}

// Repeats every C in TEXT, the escape the lexer undoes inside quotes and brackets: Doubled("it's",
// '\'') gives "it''s".
std::string Doubled(std::string_view text, char c) {
  std::string out;
  for (char ch : text) {
    out += ch;
    if (ch == c) out += c;
  }
  return out;
}

// The text of a token as the lexer reads it back.
std::string TokenSource(const TToken& t) {
  // Quoted, bracketed and parameter tokens hold their text without delimiters, so these three are
  // wrapped again with their closing character doubled inside. Every other kind is returned as its
  // text unchanged.
  switch (t.Kind) {
    case tktQuotedString: return "'" + Doubled(t.Text, '\'') + "'";
    case tktBracketedString: return "[" + Doubled(t.Text, ']') + "]";
    case tktParameter: return ":[" + Doubled(t.Text, ']') + "]";
    default: return std::string(t.Text);
  }
}

// The constant node takes its own copy of V, so a caller may pass a local value.
std::unique_ptr<TQuandraExprNode> MakeConst(const TQuandraVariant& v) {
  return std::make_unique<TQuandraExprNodeConst>(v);
}

// Adds CHILDREN to NODE left to right with a fold expression, so the argument order is the child
// order: MakeNode(or, a, b) makes a Child(0) and b Child(1).
template <class... Nodes>
NodePtr MakeNode(std::unique_ptr<TQuandraExprNode> node, Nodes&&... children) {
  (node->AddChild(std::forward<Nodes>(children)), ...);
  return node;
}

}  // namespace

// Holds the state of one parse. The current token lives in the expression's Token field, so each
// Next or Restore changes what the expression sees. depth_, treeDepth_ and steps_ count against
// the limits above.
class TQuandraExpression::Parser {
 public:
  // maxSteps_ is fixed once from the command's token count. context_ is copied from the
  // expression, so every subquery and LASTAUTOINC node built here gets the same context.
  explicit Parser(TQuandraExpression& e)
      : e_(e),
        lexer_(*e.Lexer),
        context_(e.NodeContext()),
        maxSteps_(kBaseSteps + kStepsPerToken * static_cast<int64_t>(lexer_.Command().size())) {}

  // MISSINGCODE is the error code raised when the first condition is absent; conditions after OR,
  // AND or NOT raise codes of their own.
  NodePtr SearchCondition(int32_t missingCode);
  NodePtr Value();

 private:
  // The current parameter token's value, marked with the token's number so
  // that a copy of the parsed statement takes the parameter's next value.
  NodePtr ParamConst() {
    // Callers check that Tok().Value is non-null first. Save() is taken before Next, so ParamToken
    // is the parameter token's own number.
    auto node = std::make_unique<TQuandraExprNodeConst>(*Tok().Value);
    node->ParamToken = Save();
    return node;
  }

  // ---- tokens ----
  const TToken& Tok() const { return e_.Token; }
  // A token of kind tktNone marks the end of the tokens.
  bool Has() const { return e_.Token.Kind != tktNone; }
  void Next() { lexer_.GetNextToken(e_.Token); }
  int32_t Save() const { return lexer_.GetTokenNo(); }
  // Moves the lexer back and reloads e_.Token, which is how a failed alternative consumes nothing.
  void Restore(int32_t pos) { lexer_.SetTokenNo(pos, e_.Token); }
  bool Is(TTokenKind kind) const { return Tok().Kind == kind; }
  bool IsWord(uint16_t id) const { return IsReservedWord(Tok(), id); }
  bool IsSym(std::string_view s) const { return Tok().Kind == tktString && Tok().Text == s; }

  // The message names the token found and its line and column.
  [[noreturn]] void RaiseFound(int32_t code, const TQuandraMessage& msg) {
    QuandraRaiseFmt(code, msg, {Tok().Text, Tok().Line, Tok().Column});
  }
  [[noreturn]] void RaiseExpected(int32_t code, std::string_view expected) {
    QuandraRaiseFmt(code, QuandraMsg::STokenExpected, {expected, Tok().Text, Tok().Line, Tok().Column});
  }
  [[noreturn]] void RaiseArgument(int32_t code, std::string_view function) {
    QuandraRaiseFmt(code, QuandraMsg::SArgumentExpected, {function, Tok().Line, Tok().Column});
  }
  // Raises with CODE unless the current token is of KIND, then consumes it.
  void Expect(TTokenKind kind, int32_t code, std::string_view text) {
    if (!Is(kind)) RaiseExpected(code, text);
    Next();
  }

  // Scope guard entered by each recursive rule (a parenthesized condition, Value, Primary). The
  // destructor gives back both depth counts even while an exception unwinds, but steps_ never goes
  // down, so it bounds the total work of the parse, not just its depth.
  class Nesting {
   public:
    explicit Nesting(Parser& p) : p_(p) {
      ++p_.depth_;
      ++p_.treeDepth_;
      if (p_.depth_ > kMaxDepth || p_.treeDepth_ > kMaxTreeDepth)
        QuandraRaiseFmt(QuandraErr::ParserTooDeep, QuandraMsg::SExpressionTooComplex, {p_.Tok().Line, p_.Tok().Column});
      if (++p_.steps_ > p_.maxSteps_)
        QuandraRaiseFmt(QuandraErr::ParserTooManySteps, QuandraMsg::SExpressionTooComplex,
                        {p_.Tok().Line, p_.Tok().Column});
    }
    ~Nesting() {
      --p_.depth_;
      --p_.treeDepth_;
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& p_;
  };

  // A left-nested chain: each link puts what was built one level deeper.
  class Chain {
   public:
    explicit Chain(Parser& p) : p_(p) {}
    // All links are given back at once when the loop that built the chain returns, since only the
    // finished node stays in the tree.
    ~Chain() { p_.treeDepth_ -= links_; }
    void Link() {
      ++links_;
      // A long OR chain keeps recursion depth low but nests the tree a level per link, ((a OR b)
      // OR c) and so on, so 1000 links at one level fail here.
      if (++p_.treeDepth_ > kMaxTreeDepth)
        QuandraRaiseFmt(QuandraErr::ParserTooDeep, QuandraMsg::SExpressionTooComplex, {p_.Tok().Line, p_.Tok().Column});
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

   private:
    Parser& p_;
    int links_ = 0;
  };

  // ---- conditions ----
  NodePtr AndTerm(int32_t missingCode);
  NodePtr NotTerm(int32_t missingCode);
  NodePtr Test(int32_t missingCode);
  NodePtr BooleanPrimary();
  NodePtr Predicate();
  NodePtr ExistsPredicate();
  NodePtr BooleanLiteral();
  NodePtr MakeComparison(uint8_t op, NodePtr left, NodePtr right);
  bool ContinuesValue() const;

  // ---- values ----
  NodePtr NumericExpression();
  NodePtr Term();
  NodePtr Factor();
  NodePtr NumericPrimary();
  NodePtr Primary(bool numeric);
  NodePtr NumberConstant();
  NodePtr FieldReference();
  std::optional<std::string> SubqueryText();
  NodePtr Aggregate();
  NodePtr Cast();
  NodePtr StringExpression();
  NodePtr StringPrimary();

  // ---- functions ----
  NodePtr PosFunction();
  NodePtr LengthFunction();
  NodePtr LastAutoIncFunction();
  NodePtr IsNullFunction();
  NodePtr CaseFunction();
  NodePtr SubstringFunction();
  NodePtr ToStringFunction();
  NodePtr ToBlobFunction();
  NodePtr DateFunction();
  NodePtr ToDateFunction();
  std::string DateFormatText(int32_t code);

  // e_ supplies Token, Cursor and the flags copied into nodes; lexer_ is the expression's Lexer,
  // which must stay set while the parser runs.
  TQuandraExpression& e_;
  TQuandraLexer& lexer_;
  TQuandraExprNodeContext context_;
  int64_t maxSteps_;
  int depth_ = 0;
  int treeDepth_ = 0;
  int64_t steps_ = 0;
};

// ---- conditions ----

NodePtr TQuandraExpression::Parser::SearchCondition(int32_t missingCode) {
  // OR is built left-nested with two children per node: a OR b OR c becomes Or(Or(a, b), c), and
  // each link is counted by the chain.
  NodePtr left = AndTerm(missingCode);
  Chain chain(*this);
  while (IsWord(rwOR)) {
    chain.Link();
    Next();
    NodePtr right = AndTerm(QuandraErr::ParserConditionAfterOrExpected);
    left = MakeNode(std::make_unique<TQuandraExprNodeBoolean>(QuandraOp::Or), std::move(left), std::move(right));
  }
  return left;
}

// Unlike OR, an AND chain is one node with a child per operand, so a AND b AND c adds one tree
// level however long it is. A lone term is returned as it is, with no node around it.
NodePtr TQuandraExpression::Parser::AndTerm(int32_t missingCode) {
  NodePtr first = NotTerm(missingCode);
  if (!IsWord(rwAND)) return first;
  auto node = std::make_unique<TQuandraExprNodeBoolean>(QuandraOp::And);
  node->AddChild(std::move(first));
  while (IsWord(rwAND)) {
    Next();
    node->AddChild(NotTerm(QuandraErr::ParserConditionAfterAndExpected));
  }
  return node;
}

// EXISTS is tried first, so NOT EXISTS (...) becomes one negated subquery node rather than Not
// over an exists node. Any other NOT applies to the single Test after it, not to a whole AND term.
NodePtr TQuandraExpression::Parser::NotTerm(int32_t missingCode) {
  if (NodePtr exists = ExistsPredicate()) return exists;
  if (IsWord(rwNOT)) {
    Next();
    return MakeNode(std::make_unique<TQuandraExprNodeBoolean>(QuandraOp::Not),
                    Test(QuandraErr::ParserConditionAfterNotExpected));
  }
  return Test(missingCode);
}

// True when the current token would extend a value into a comparison or a longer expression: an
// operator symbol, or NOT, LIKE, BETWEEN or IN.
bool TQuandraExpression::Parser::ContinuesValue() const {
  static constexpr std::string_view kOps[] = {"=", "<>", "<", ">", "<=", ">=", "+", "-", "*", "/", "||"};
  for (std::string_view op : kOps)
    if (IsSym(op)) return true;
  return IsWord(rwNOT) || IsWord(rwLIKE) || IsWord(rwBETWEEN) || IsWord(rwIN);
}

NodePtr TQuandraExpression::Parser::Test(int32_t missingCode) {
  if (IsWord(rwISNULL)) {
    // ISNULL(...) alone is a condition; followed by an operator it is the
    // value of a predicate, read below.
    const int32_t pos = Save();
    NodePtr function = IsNullFunction();
    if (!ContinuesValue()) return function;
    // Backs up over the whole ISNULL call. The node built is freed, and BooleanPrimary parses the
    // call again as the first value of a predicate.
    Restore(pos);
  }
  NodePtr primary = BooleanPrimary();
  // Raised with the caller's code, e.g. ParserConditionAfterNotExpected when NOT is followed by
  // nothing usable.
  if (!primary) RaiseFound(missingCode, QuandraMsg::SBooleanExpressionExpected);
  // Predicate consumes IS NULL after a value itself, so what follows IS here is a truth value. IS
  // TRUE keeps the primary, IS FALSE wraps it in Not, and IS NOT swaps the two.
  if (!IsWord(rwIS)) return primary;
  Next();
  bool negated = false;
  if (IsWord(rwNOT)) {
    negated = true;
    Next();
  }
  auto negation = [](NodePtr p) {
    return MakeNode(std::make_unique<TQuandraExprNodeBoolean>(QuandraOp::Not), std::move(p));
  };
  if (IsWord(rwTRUE)) {
    Next();
    return negated ? negation(std::move(primary)) : std::move(primary);
  }
  if (IsWord(rwFALSE)) {
    Next();
    return negated ? std::move(primary) : negation(std::move(primary));
  }
  // IS UNKNOWN tests the condition's result for NULL with the same IsNull operator that IS NULL
  // uses for a value.
  if (IsWord(rwUNKNOWN)) {
    Next();
    return MakeNode(std::make_unique<TQuandraExprNodeBoolean>(negated ? QuandraOp::IsNotNull : QuandraOp::IsNull),
                    std::move(primary));
  }
  // RaiseExpected never returns, so the function needs no return after it.
  RaiseExpected(QuandraErr::ParserTruthValueExpected, "TRUE, FALSE or UNKNOWN");
}

NodePtr TQuandraExpression::Parser::BooleanPrimary() {
  // A "(" here always opens a nested condition, which must be closed by its ")". The Nesting guard
  // counts the recursion.
  if (Is(tktLeftParenthesis)) {
    Nesting nesting(*this);
    Next();
    NodePtr condition = SearchCondition(QuandraErr::ParserConditionExpected);
    // The nested condition must be closed here; nothing is skipped.
    Expect(tktRightParenthesis, QuandraErr::ParserConditionRightParenExpected, ")");
    return condition;
  }
  return Predicate();
}

// TRUE or FALSE, or a parameter whose value is Boolean; any other parameter is left to the value
// rules. Returns null without consuming anything.
NodePtr TQuandraExpression::Parser::BooleanLiteral() {
  if (IsWord(rwTRUE) || IsWord(rwFALSE)) {
    TQuandraVariant v(DT::Boolean);
    v.SetAsBoolean(IsWord(rwTRUE));
    Next();
    return MakeConst(v);
  }
  if (Is(tktParameter) && Tok().Value && Tok().Value->DataType() == DT::Boolean) {
    NodePtr node = ParamConst();
    Next();
    return node;
  }
  return nullptr;
}

// With PartialCompare set, a text constant on either side that ends in "*" loses the star, and the
// node is built with partialCompare true. For name = 'Sm*' the constant becomes 'Sm'. A constant
// without a trailing star, or a NULL one, is left unchanged.
NodePtr TQuandraExpression::Parser::MakeComparison(uint8_t op, NodePtr left, NodePtr right) {
  bool partial = false;
  if (e_.PartialCompare) {
    for (TQuandraExprNode* side : {left.get(), right.get()}) {
      // Only constant nodes are edited, parameter constants among them; any other side is skipped.
      auto* constant = dynamic_cast<TQuandraExprNodeConst*>(side);
      if (!constant || constant->Value.IsNull() || !constant->Value.IsText()) continue;
      const DT type = constant->Value.DataType();
      if (constant->Value.IsWideText()) {
        std::u16string text = constant->Value.GetAsWideString();
        if (text.empty() || text.back() != u'*') continue;
        text.pop_back();
        // Clear keeps the constant's own text type before the shortened text is stored, so a wide
        // text stays wide.
        constant->Value.Clear(type);
        constant->Value.SetAsWideString(text);
      } else {
        std::string text = constant->Value.GetAsString();
        if (text.empty() || text.back() != '*') continue;
        text.pop_back();
        constant->Value.Clear(type);
        constant->Value.SetAsString(text);
      }
      partial = true;
    }
  }
  // Case-insensitivity and raw NULL comparison are copied from the expression's flags, fixed as
  // the node is parsed.
  return std::make_unique<TQuandraExprNodeComparison>(op, e_.CaseInsensitive, partial, e_.RawNullCompare,
                                                      std::move(left), std::move(right));
}

// The order of tries: a Boolean literal, then a value followed by a comparison, LIKE, BETWEEN, IN
// or IS NULL. When none of these completes, the position goes back to START and EXISTS is tried,
// which also gives null if it is not there.
NodePtr TQuandraExpression::Parser::Predicate() {
  if (NodePtr literal = BooleanLiteral()) return literal;
  const int32_t start = Save();
  // Predicates 2 to 6 all begin with a value; it is read once.
  if (NodePtr left = Value()) {
    static constexpr std::pair<std::string_view, uint8_t> kComparisons[] = {
        {"=", QuandraOp::Equal},  {"<>", QuandraOp::NotEqual},        {">", QuandraOp::Greater},
        {"<", QuandraOp::Less},   {">=", QuandraOp::GreaterOrEqual}, {"<=", QuandraOp::LessOrEqual}};
    // Only a single symbol token matches, so "<=" must come from the lexer as one token. A
    // comparison with no value on its right backs up to START instead of raising.
    for (auto [text, op] : kComparisons) {
      if (!IsSym(text)) continue;
      Next();
      if (NodePtr right = Value()) return MakeComparison(op, std::move(left), std::move(right));
      Restore(start);
      return ExistsPredicate();
    }
    bool negated = false;
    // NOT here negates the LIKE, BETWEEN or IN that follows the value, as in a NOT LIKE 'x%'. The
    // IS branch is taken only without it.
    if (IsWord(rwNOT)) {
      negated = true;
      Next();
    }
    // The LIKE node carries the case-insensitive flag; Child(0) is the value and Child(1) the
    // pattern.
    if (IsWord(rwLIKE)) {
      Next();
      if (NodePtr pattern = Value())
        return MakeNode(std::make_unique<TQuandraExprNodeBoolean>(negated ? QuandraOp::NotLike : QuandraOp::Like,
                                                                  e_.CaseInsensitive),
                        std::move(left), std::move(pattern));
    } else if (IsWord(rwBETWEEN)) {
      Next();
      // BETWEEN's own AND is consumed here, so in a BETWEEN 1 AND 5 AND b = 2 only the second AND
      // reaches AndTerm.
      if (NodePtr low = Value(); low && IsWord(rwAND)) {
        Next();
        if (NodePtr high = Value())
          return MakeNode(
              std::make_unique<TQuandraExprNodeBoolean>(negated ? QuandraOp::NotBetween : QuandraOp::Between),
              std::move(left), std::move(low), std::move(high));
      }
    } else if (IsWord(rwIN)) {
      Next();
      // IN (SELECT ...) becomes a subquery node owning the tested value; the query text is kept
      // for later.
      if (std::optional<std::string> sql = SubqueryText())
        return std::make_unique<TQuandraExprNodeSubQueryIN>(std::move(*sql), negated, context_, std::move(left));
      // For an IN list, Child(0) is the tested value and each item follows in order. A comma is
      // consumed when present. An item that fails to parse, or an end without ")", abandons the IN
      // and falls to the restore below.
      if (Is(tktLeftParenthesis)) {
        Next();
        auto node = std::make_unique<TQuandraExprNodeBoolean>(negated ? QuandraOp::NotIn : QuandraOp::In);
        node->AddChild(std::move(left));
        bool complete = false;
        if (NodePtr item = Value()) {
          node->AddChild(std::move(item));
          while (true) {
            if (Is(tktRightParenthesis)) {
              Next();
              complete = true;
              break;
            }
            if (Is(tktComma)) Next();
            NodePtr next = Value();
            if (!next) break;
            node->AddChild(std::move(next));
          }
        }
        if (complete) return node;
      }
    } else if (!negated && IsWord(rwIS)) {
      Next();
      bool isNot = false;
      if (IsWord(rwNOT)) {
        isNot = true;
        Next();
      }
      if (IsWord(rwNULL)) {
        Next();
        return MakeNode(std::make_unique<TQuandraExprNodeBoolean>(isNot ? QuandraOp::IsNotNull : QuandraOp::IsNull),
                        std::move(left));
      }
    }
  }
  // Every unfinished form ends here; the nodes built so far are freed as the locals go out of
  // scope.
  Restore(start);
  return ExistsPredicate();
}

// [NOT] EXISTS (SELECT ...). Returns null with the position unchanged unless the whole form is
// there.
NodePtr TQuandraExpression::Parser::ExistsPredicate() {
  const int32_t start = Save();
  bool negated = false;
  if (IsWord(rwNOT)) {
    negated = true;
    Next();
  }
  if (IsWord(rwEXISTS)) {
    Next();
    if (std::optional<std::string> sql = SubqueryText())
      return std::make_unique<TQuandraExprNodeSubQueryExists>(std::move(*sql), negated, context_);
  }
  Restore(start);
  return nullptr;
}

// ---- values ----

NodePtr TQuandraExpression::Parser::Value() {
  // Tries the value kinds in order. A numeric expression comes first, so 1 + 2 is arithmetic. A
  // numeric reading followed by || gives back null and the string rule reads the text whole. Then
  // come TOBLOB, date functions, a date-time parameter, a Boolean literal and NULL.
  Nesting nesting(*this);
  if (NodePtr n = NumericExpression()) return n;
  if (NodePtr s = StringExpression()) return s;
  if (IsWord(rwTOBLOB)) return ToBlobFunction();
  if (NodePtr d = DateFunction()) return d;
  if (Is(tktParameter) && Tok().Value && Tok().Value->IsDateTime()) {
    NodePtr node = ParamConst();
    Next();
    return node;
  }
  if (NodePtr b = BooleanLiteral()) return b;
  if (IsWord(rwNULL)) {
    Next();
    return std::make_unique<TQuandraExprNodeConst>();
  }
  return nullptr;
}

// Terms joined by + and - make one Add node with a child per term, and subtraction is an added
// Negate. For a - b the "-" stays and b's factor reads it, giving Add(a, Negate(b)). For a - -1
// the first "-" is consumed and the term wrapped, giving Add(a, Negate(Negate(1))).
NodePtr TQuandraExpression::Parser::NumericExpression() {
  const int32_t start = Save();
  NodePtr first = Term();
  if (!first) return nullptr;
  // A single term, the usual case, needs no list.
  if (!IsSym("+") && !IsSym("-")) {
    // An || after the value means a concatenation starting here, so the numeric reading is dropped
    // and StringExpression reads again from START.
    if (IsSym("||")) {
      Restore(start);
      return nullptr;
    }
    return first;
  }
  std::vector<NodePtr> terms;
  terms.push_back(std::move(first));
  while (IsSym("+") || IsSym("-")) {
    // "-" stays: the next term's factor reads it as its sign, unless that
    // term has a sign of its own (a - -1).
    bool negate = false;
    if (IsSym("+")) {
      Next();
    } else if (TToken next; lexer_.PeekNextToken(next) && next.Kind == tktString &&
                            (next.Text == "+" || next.Text == "-")) {
      negate = true;
      Next();
    }
    NodePtr term = Term();
    // A term missing after + or -, as in a + 'x', fails the whole numeric reading;
    // StringExpression then takes a + 'x' as a concatenation.
    if (!term) {
      Restore(start);
      return nullptr;
    }
    if (negate) term = MakeNode(std::make_unique<TQuandraExprNodeArithmetic>(QuandraOp::Negate), std::move(term));
    terms.push_back(std::move(term));
  }
  if (IsSym("||")) {
    Restore(start);
    return nullptr;
  }
  if (terms.size() == 1) return std::move(terms[0]);
  auto sum = std::make_unique<TQuandraExprNodeArithmetic>(QuandraOp::Add);
  for (auto& t : terms) sum->AddChild(std::move(t));
  return sum;
}

// * and / bind left to right into two-child nodes: a / b * c is Multiply(Divide(a, b), c). A
// factor missing after an operator undoes the whole term.
NodePtr TQuandraExpression::Parser::Term() {
  const int32_t start = Save();
  NodePtr left = Factor();
  if (!left) return nullptr;
  Chain chain(*this);
  while (IsSym("*") || IsSym("/")) {
    chain.Link();
    const uint8_t op = IsSym("*") ? QuandraOp::Multiply : QuandraOp::Divide;
    Next();
    NodePtr right = Factor();
    if (!right) {
      Restore(start);
      return nullptr;
    }
    left = MakeNode(std::make_unique<TQuandraExprNodeArithmetic>(op), std::move(left), std::move(right));
  }
  return left;
}

// A leading + is dropped and a leading - wraps the primary in Negate. A sign with no primary after
// it is given back.
NodePtr TQuandraExpression::Parser::Factor() {
  const int32_t start = Save();
  bool negate = false;
  if (IsSym("+")) {
    Next();
  } else if (IsSym("-")) {
    negate = true;
    Next();
  }
  NodePtr primary = NumericPrimary();
  if (!primary) {
    Restore(start);
    return nullptr;
  }
  if (!negate) return primary;
  return MakeNode(std::make_unique<TQuandraExprNodeArithmetic>(QuandraOp::Negate), std::move(primary));
}

// POS, LENGTH, LASTAUTOINC and ISNULL are the functions tried after Primary in a numeric position;
// any other word leaves null.
NodePtr TQuandraExpression::Parser::NumericPrimary() {
  if (NodePtr p = Primary(true)) return p;
  if (IsWord(rwPOS) || IsWord(rwPOSITION)) return PosFunction();
  if (IsWord(rwLENGTH)) return LengthFunction();
  if (IsWord(rwLASTAUTOINC)) return LastAutoIncFunction();
  if (IsWord(rwISNULL)) return IsNullFunction();
  return nullptr;
}

// An integer token that fits in int64 becomes a LargeInt constant. A float token, or an integer
// past 64 bits such as 9223372036854775808, is read as a Double. Text that from_chars cannot read
// whole raises ParserInvalidNumber.
NodePtr TQuandraExpression::Parser::NumberConstant() {
  const std::string_view text = Tok().Text;
  const char* begin = text.data();
  const char* end = begin + text.size();
  TQuandraVariant v;
  if (Is(tktInt)) {
    int64_t i = 0;
    auto [ptr, ec] = std::from_chars(begin, end, i);
    // ptr == end requires the whole token to be read, so a partial read is never taken as the
    // number.
    if (ec == std::errc() && ptr == end) {
      v.Clear(DT::LargeInt);
      v.SetAsLargeInt(i);
      Next();
      return MakeConst(v);
    }
    // Too many digits for 64 bits: read as a float.
  }
  double d = 0;
  auto [ptr, ec] = std::from_chars(begin, end, d);
  if (ec != std::errc() || ptr != end)
    QuandraRaiseFmt(QuandraErr::ParserInvalidNumber, QuandraMsg::SInvalidNumericSymbol,
                    {text, Tok().Line, Tok().Column});
  v.Clear(DT::Double);
  v.SetAsDouble(d);
  Next();
  return MakeConst(v);
}

// NUMERIC marks a numeric position, where quoted strings and text or BLOB parameters are not
// values. That is how NumericExpression gives way to StringExpression for them.
NodePtr TQuandraExpression::Parser::Primary(bool numeric) {
  Nesting nesting(*this);
  if (Is(tktInt) || Is(tktFloat)) return NumberConstant();
  // NULL reads like a NULL parameter, so "5 + NULL" is NULL rather than 5
  // followed by a stray word.
  if (IsWord(rwNULL)) {
    Next();
    return std::make_unique<TQuandraExprNodeConst>();
  }
  if (Is(tktParameter) && Tok().Value) {
    const TQuandraVariant& v = *Tok().Value;
    // A NULL parameter and a Bytes parameter count as numbers, so they are accepted in either
    // position.
    const bool isNumber = v.IsNull() || v.IsNumeric() || v.DataType() == DT::Bytes;
    const bool isText = v.IsText() || v.IsBLOB();
    if (isNumber || (!numeric && isText)) {
      NodePtr node = ParamConst();
      Next();
      return node;
    }
  }
  if (!numeric && Is(tktQuotedString)) {
    TQuandraVariant v(DT::Varchar);
    v.SetAsString(Tok().Text);
    Next();
    return MakeConst(v);
  }
  if (NodePtr field = FieldReference()) return field;
  if (std::optional<std::string> sql = SubqueryText())
    return std::make_unique<TQuandraExprNodeSubQuery>(std::move(*sql), false, context_);
  if (NodePtr aggregate = Aggregate()) return aggregate;
  // A parenthesized value. It is tried after the subquery text, so (SELECT ...) never reaches
  // here; a "(" that holds no value gives back null.
  if (Is(tktLeftParenthesis)) {
    const int32_t start = Save();
    Next();
    NodePtr value = Value();
    if (!value) {
      Restore(start);
      return nullptr;
    }
    Expect(tktRightParenthesis, QuandraErr::ParserPrimaryRightParenExpected, ")");
    return value;
  }
  // CAST is the last form tried; it returns null without consuming anything when absent.
  return Cast();
}

// A name is a plain string token that is not an operator, a bracketed name, or a reserved word.
// Q.F reads as qualifier Q and field name F.
NodePtr TQuandraExpression::Parser::FieldReference() {
  const TToken& t = Tok();
  const bool name = (t.Kind == tktString && !IsOperatorText(t.Text)) || t.Kind == tktBracketedString ||
                    t.Kind == tktReservedWord;
  if (!name) return nullptr;
  const int32_t start = Save();
  std::string qualifier, fieldName(t.Text);
  bool reserved = t.Kind == tktReservedWord;
  Next();
  if (Is(tktDot)) {
    Next();
    // A dot followed by the end, a parenthesis or a comma is not a qualified name, so the whole
    // reference is given back.
    if (!Has() || Is(tktLeftParenthesis) || Is(tktRightParenthesis) || Is(tktComma)) {
      Restore(start);
      return nullptr;
    }
    qualifier = std::move(fieldName);
    fieldName = Tok().Text;
    // In Q.F, only F being reserved matters to the check below.
    reserved = Is(tktReservedWord);
    Next();
  }
  // A reserved word only qualifies; a name before "(" is a function.
  if (reserved || Is(tktLeftParenthesis)) {
    Restore(start);
    return nullptr;
  }
  // The node gets the expression's Cursor as it is now; the column is looked up only when the node
  // is bound.
  return std::make_unique<TQuandraExprNodeField>(e_.Cursor, std::move(qualifier), std::move(fieldName));
}

// Rebuilds the text of "(SELECT ...)" from its tokens, without the outer parentheses, so the node
// can parse and prepare the query when first needed. Returns nullopt with the position restored
// when no SELECT follows "(" or the tokens end before its ")".
std::optional<std::string> TQuandraExpression::Parser::SubqueryText() {
  if (!Is(tktLeftParenthesis)) return std::nullopt;
  TToken next;
  if (!lexer_.PeekNextToken(next) || !IsReservedWord(next, rwSELECT)) return std::nullopt;
  const int32_t start = Save();
  Next();
  std::string sql;
  // Each open parenthesis, and whether it opens a subquery.
  std::vector<bool> open;
  // Counts the subquery being read as 1. Each inner "(SELECT" raises the count and its ")" lowers
  // it, so a nesting of 33 raises ParserTooDeep.
  int subqueries = 1;
  bool afterDot = false;
  while (Has()) {
    if (Is(tktRightParenthesis)) {
      // The ")" matching the opening one ends the text; it is consumed but not added.
      if (open.empty()) {
        Next();
        return sql;
      }
      subqueries -= open.back() ? 1 : 0;
      open.pop_back();
    } else if (Is(tktLeftParenthesis)) {
      TToken inner;
      const bool subquery = lexer_.PeekNextToken(inner) && IsReservedWord(inner, rwSELECT);
      open.push_back(subquery);
      if (subquery && ++subqueries > kMaxSubqueryDepth)
        QuandraRaiseFmt(QuandraErr::ParserTooDeep, QuandraMsg::SExpressionTooComplex, {Tok().Line, Tok().Column});
    }
    // Joined to a "." without a blank, except a number, which would take the
    // dot into itself.
    if (!afterDot || Is(tktInt) || Is(tktFloat)) sql += ' ';
    // Each token goes in after a blank unless it follows a dot. The tokens SELECT a . b FROM t
    // give " SELECT a .b FROM t", leading blank included.
    sql += TokenSource(Tok());
    afterDot = Is(tktDot);
    Next();
  }
  Restore(start);
  return std::nullopt;
}

// COUNT(*) is checked first and undone unless it is exact, so COUNT(x) falls to the general form
// below. A CountAll node has no argument child.
NodePtr TQuandraExpression::Parser::Aggregate() {
  if (IsWord(rwCOUNT)) {
    const int32_t start = Save();
    Next();
    if (Is(tktLeftParenthesis)) {
      Next();
      if (IsSym("*")) {
        Next();
        // Once COUNT(* has been read, a missing ")" raises instead of backing up.
        Expect(tktRightParenthesis, QuandraErr::ParserCountStarRightParenExpected, ")");
        return std::make_unique<TQuandraExprNodeAggregated>(QuandraOp::CountAll, false, nullptr);
      }
    }
    Restore(start);
  }
  uint8_t op;
  if (IsWord(rwCOUNT))
    op = QuandraOp::Count;
  else if (IsWord(rwAVG))
    op = QuandraOp::Avg;
  else if (IsWord(rwMAX))
    op = QuandraOp::Max;
  else if (IsWord(rwMIN))
    op = QuandraOp::Min;
  else if (IsWord(rwSUM))
    op = QuandraOp::Sum;
  else
    return nullptr;
  // The reserved word's own text names the function in the argument error.
  const std::string name(SQLReservedWords[Tok().ReservedWordId]);
  Next();
  bool distinct = false;
  if (IsWord(rwDISTINCT)) {
    distinct = true;
    Next();
  }
  Expect(tktLeftParenthesis, QuandraErr::ParserAggregateLeftParenExpected, "(");
  // DISTINCT is accepted before or inside the parenthesis, so SUM DISTINCT (x) and SUM(DISTINCT x)
  // make the same node.
  if (IsWord(rwDISTINCT)) {
    distinct = true;
    Next();
  }
  NodePtr argument = Value();
  if (!argument) RaiseArgument(QuandraErr::ParserAggregateArgumentExpected, name);
  Expect(tktRightParenthesis, QuandraErr::ParserAggregateRightParenExpected, ")");
  return std::make_unique<TQuandraExprNodeAggregated>(op, distinct, std::move(argument));
}

// CAST(value AS type) or CAST(value, type). Up to the separator a failure gives back null; after
// it, an unknown or non-scalar type name raises ParserCastUnknownType.
NodePtr TQuandraExpression::Parser::Cast() {
  if (!IsWord(rwCAST)) return nullptr;
  const int32_t start = Save();
  Next();
  if (!Is(tktLeftParenthesis)) {
    Restore(start);
    return nullptr;
  }
  Next();
  NodePtr argument = Value();
  if (!argument || !(Is(tktComma) || IsWord(rwAS))) {
    Restore(start);
    return nullptr;
  }
  Next();
  const TSQLFieldType* row = nullptr;
  // The type name is matched case-insensitively against the SQL names in SQLFieldTypes; at the end
  // of the tokens row stays null.
  if (Has())
    for (const TSQLFieldType& r : SQLFieldTypes)
      if (classlib::SameText(r.SQLName, Tok().Text)) {
        row = &r;
        break;
      }
  if (!row || !IsScalarFieldType(row->FieldType))
    QuandraRaiseFmt(QuandraErr::ParserCastUnknownType, QuandraMsg::SCannotConvertToType,
                    {row ? std::string(row->SQLName) : Tok().Text});
  Next();
  Expect(tktRightParenthesis, QuandraErr::ParserCastRightParenExpected, ")");
  return std::make_unique<TQuandraExprNodeCast>(row->FieldType, std::move(argument));
}

// || and + both join parts into one Concat node with a child per part. A single part is returned
// without the node.
NodePtr TQuandraExpression::Parser::StringExpression() {
  NodePtr first = StringPrimary();
  if (!first) return nullptr;
  if (!IsSym("||") && !IsSym("+")) return first;
  auto concat = std::make_unique<TQuandraExprNodeStringFunction>(QuandraOp::Concat);
  concat->AddChild(std::move(first));
  while (IsSym("||") || IsSym("+")) {
    Next();
    if (NodePtr part = StringPrimary()) concat->AddChild(std::move(part));
  }
  return concat;
}

// Primary(false) also admits quoted strings and text parameters. Reserved words never read as
// fields, so UPPER, the TRIMs, SUBSTRING and TOSTRING reach the function rules below.
NodePtr TQuandraExpression::Parser::StringPrimary() {
  if (NodePtr p = Primary(false)) return p;
  if (IsWord(rwUPPER) || IsWord(rwLOWER) || IsWord(rwTRIM) || IsWord(rwLTRIM) || IsWord(rwRTRIM))
    return CaseFunction();
  if (IsWord(rwSUBSTRING)) return SubstringFunction();
  if (IsWord(rwTOSTRING)) return ToStringFunction();
  return nullptr;
}

// ---- functions ----

NodePtr TQuandraExpression::Parser::PosFunction() {
  // POS(a, b) or POS(a IN b): both arguments must be string expressions, and they become children
  // in written order.
  Next();
  Expect(tktLeftParenthesis, QuandraErr::ParserPosLeftParenExpected, "(");
  NodePtr s1 = StringExpression();
  if (!s1) RaiseArgument(QuandraErr::ParserPosSubstringExpected, "POS");
  if (!Is(tktComma) && !IsWord(rwIN)) RaiseExpected(QuandraErr::ParserPosInExpected, ",' or 'IN");
  Next();
  NodePtr s2 = StringExpression();
  if (!s2) RaiseArgument(QuandraErr::ParserPosStringExpected, "POS");
  Expect(tktRightParenthesis, QuandraErr::ParserPosRightParenExpected, ")");
  return MakeNode(std::make_unique<TQuandraExprNodeStringFunction>(QuandraOp::Pos), std::move(s1), std::move(s2));
}

NodePtr TQuandraExpression::Parser::LengthFunction() {
  Next();
  Expect(tktLeftParenthesis, QuandraErr::ParserLengthLeftParenExpected, "(");
  NodePtr s = StringExpression();
  if (!s) RaiseArgument(QuandraErr::ParserLengthArgumentExpected, "LENGTH");
  Expect(tktRightParenthesis, QuandraErr::ParserLengthRightParenExpected, ")");
  return MakeNode(std::make_unique<TQuandraExprNodeStringFunction>(QuandraOp::Length), std::move(s));
}

// LASTAUTOINC([MEMORY] table, column). Each name is the raw text of one token, whatever its kind;
// the node opens the table only when it is first evaluated.
NodePtr TQuandraExpression::Parser::LastAutoIncFunction() {
  Next();
  Expect(tktLeftParenthesis, QuandraErr::ParserLastAutoIncLeftParenExpected, "(");
  bool memory = false;
  if (IsWord(rwMEMORY)) {
    memory = true;
    Next();
  }
  std::string table(Tok().Text);
  Next();
  Expect(tktComma, QuandraErr::ParserLastAutoIncCommaExpected, ",");
  std::string column(Tok().Text);
  Next();
  Expect(tktRightParenthesis, QuandraErr::ParserLastAutoIncRightParenExpected, ")");
  return std::make_unique<TQuandraExprNodeSystem>(std::move(table), std::move(column), memory, context_);
}

// ISNULL(x) or ISNULL(x, y), called with the current token on ISNULL. The children are x and, when
// given, y.
NodePtr TQuandraExpression::Parser::IsNullFunction() {
  Next();
  if (!Is(tktLeftParenthesis))
    RaiseFound(QuandraErr::ParserIsNullLeftParenExpected, QuandraMsg::SLeftParenthesisExpected);
  Next();
  auto node = std::make_unique<TQuandraExprNodeIsNullFunction>();
  NodePtr x = Value();
  if (!x) RaiseArgument(QuandraErr::ParserIsNullArgumentExpected, "ISNULL");
  node->AddChild(std::move(x));
  if (Is(tktComma)) {
    Next();
    NodePtr y = Value();
    if (!y) RaiseArgument(QuandraErr::ParserIsNullArgumentExpected, "ISNULL");
    node->AddChild(std::move(y));
  }
  if (!Is(tktRightParenthesis))
    QuandraRaiseFmt(QuandraErr::ParserIsNullRightParenMissing, QuandraMsg::SMissingRightParenthesis,
                    {Tok().Line, Tok().Column});
  Next();
  return node;
}

// Called only when the token is one of the five words, so the last branch is RTRIM.
NodePtr TQuandraExpression::Parser::CaseFunction() {
  const uint8_t op = IsWord(rwUPPER)   ? QuandraOp::Upper
                     : IsWord(rwLOWER) ? QuandraOp::Lower
                     : IsWord(rwTRIM)  ? QuandraOp::Trim
                     : IsWord(rwLTRIM) ? QuandraOp::LTrim
                                       : QuandraOp::RTrim;
  const std::string name(SQLReservedWords[Tok().ReservedWordId]);
  Next();
  Expect(tktLeftParenthesis, QuandraErr::ParserCaseLeftParenExpected, "(");
  NodePtr s = StringExpression();
  if (!s)
    QuandraRaiseFmt(QuandraErr::ParserCaseStringExpected, QuandraMsg::SStringArgumentExpected,
                    {name, Tok().Text, Tok().Line, Tok().Column});
  Expect(tktRightParenthesis, QuandraErr::ParserCaseRightParenExpected, ")");
  return MakeNode(std::make_unique<TQuandraExprNodeStringFunction>(op), std::move(s));
}

// SUBSTRING(s, start [, length]) or SUBSTRING(s FROM start [FOR length]); the separators may be
// mixed. The bounds are read as numeric expressions, so a quoted bound raises
// ParserSubstringBoundExpected.
NodePtr TQuandraExpression::Parser::SubstringFunction() {
  Next();
  Expect(tktLeftParenthesis, QuandraErr::ParserSubstringLeftParenExpected, "(");
  NodePtr s = StringExpression();
  if (!s) RaiseArgument(QuandraErr::ParserSubstringStringExpected, "SUBSTRING");
  if (!Is(tktComma) && !IsWord(rwFROM)) RaiseExpected(QuandraErr::ParserSubstringFromExpected, ",' or 'from");
  Next();
  NodePtr start = NumericExpression();
  if (!start) RaiseArgument(QuandraErr::ParserSubstringBoundExpected, "SUBSTRING");
  auto node = MakeNode(std::make_unique<TQuandraExprNodeStringFunction>(QuandraOp::Substring), std::move(s),
                       std::move(start));
  if (Is(tktRightParenthesis)) {
    Next();
    return node;
  }
  if (!Is(tktComma) && !IsWord(rwFOR)) RaiseExpected(QuandraErr::ParserSubstringForExpected, ")' or ',' or 'FOR");
  Next();
  NodePtr length = NumericExpression();
  if (!length) RaiseArgument(QuandraErr::ParserSubstringBoundExpected, "SUBSTRING");
  node->AddChild(std::move(length));
  Expect(tktRightParenthesis, QuandraErr::ParserSubstringRightParenExpected, ")");
  return node;
}

// A format must be a quoted literal, since the date node takes the format text when it is built.
std::string TQuandraExpression::Parser::DateFormatText(int32_t code) {
  if (!Is(tktQuotedString)) RaiseFound(code, QuandraMsg::SConstDateFormatExpected);
  std::string format(Tok().Text);
  Next();
  return format;
}

// TOSTRING(value, 'format'); FROM is also accepted as the separator.
NodePtr TQuandraExpression::Parser::ToStringFunction() {
  Next();
  Expect(tktLeftParenthesis, QuandraErr::ParserToStringLeftParenExpected, "(");
  NodePtr v = Value();
  if (!v) RaiseArgument(QuandraErr::ParserToStringArgumentExpected, "TOSTRING");
  if (!Is(tktComma) && !IsWord(rwFROM)) RaiseExpected(QuandraErr::ParserToStringCommaExpected, ",");
  Next();
  const std::string format = DateFormatText(QuandraErr::ParserToStringFormatExpected);
  Expect(tktRightParenthesis, QuandraErr::ParserToStringRightParenExpected, ")");
  return MakeNode(std::make_unique<TQuandraExprNodeDateFunction>(QuandraOp::ToString, format), std::move(v));
}

NodePtr TQuandraExpression::Parser::ToDateFunction() {
  Next();
  Expect(tktLeftParenthesis, QuandraErr::ParserToDateLeftParenExpected, "(");
  NodePtr s = StringExpression();
  if (!s) RaiseArgument(QuandraErr::ParserToDateStringExpected, "ToDate");
  Expect(tktComma, QuandraErr::ParserToDateCommaExpected, ",");
  const std::string format = DateFormatText(QuandraErr::ParserToDateFormatExpected);
  Expect(tktRightParenthesis, QuandraErr::ParserToDateRightParenExpected, ")");
  return MakeNode(std::make_unique<TQuandraExprNodeDateFunction>(QuandraOp::ToDate, format), std::move(s));
}

// TOBLOB('text' [, HEX | MIME64]): format 1 for HEX, else 0. The node decodes the text as it is
// built, so a bad value fails while parsing.
NodePtr TQuandraExpression::Parser::ToBlobFunction() {
  Next();
  Expect(tktLeftParenthesis, QuandraErr::ParserToBlobLeftParenExpected, "(");
  if (!Is(tktQuotedString)) RaiseFound(QuandraErr::ParserToBlobValueExpected, QuandraMsg::SConstBLOBValueExpected);
  const std::string text(Tok().Text);
  Next();
  int32_t format = 0;
  if (Is(tktComma)) {
    Next();
    if (IsWord(rwHEX))
      format = 1;
    else if (!IsWord(rwMIME64))
      RaiseFound(QuandraErr::ParserToBlobFormatExpected, QuandraMsg::SBLOBFormatExpected);
    Next();
  }
  Expect(tktRightParenthesis, QuandraErr::ParserToBlobRightParenExpected, ")");
  return std::make_unique<TQuandraExprNodeBLOBFunction>(text, format);
}

namespace {

// Returns 0 when the token is not a date-part word; every QuandraOp code is nonzero, so 0 cannot
// clash with one.
uint8_t DatePartCode(const TToken& t) {
  if (t.Kind != tktReservedWord) return 0;
  switch (t.ReservedWordId) {
    case rwYEAR: return QuandraOp::Year;
    case rwQUARTER: return QuandraOp::Quarter;
    case rwMONTH: return QuandraOp::Month;
    case rwDAY: return QuandraOp::Day;
    case rwWEEKDAY: return QuandraOp::WeekDay;
    case rwDAYOFWEEK: return QuandraOp::DayOfWeek;
    case rwDAYNAME: return QuandraOp::DayName;
    case rwMONTHNAME: return QuandraOp::MonthName;
    case rwHOUR: return QuandraOp::Hour;
    case rwMINUTE: return QuandraOp::Minute;
    case rwSECOND: return QuandraOp::Second;
    case rwMSECOND: return QuandraOp::MSecond;
    default: return 0;
  }
}

}  // namespace

// SYSDATE, NOW and CURRENT_TIMESTAMP all make a SysDate node with no children. EXTRACT(part FROM
// value) and part(value) make the same date-part node. A date-part word without "(" after it
// raises.
NodePtr TQuandraExpression::Parser::DateFunction() {
  uint8_t op = 0;
  if (IsWord(rwSYSDATE) || IsWord(rwNOW) || IsWord(rwCURRENT_TIMESTAMP))
    op = QuandraOp::SysDate;
  else if (IsWord(rwCURRENT_DATE))
    op = QuandraOp::CurrentDate;
  else if (IsWord(rwCURRENT_TIME))
    op = QuandraOp::CurrentTime;
  if (op) {
    Next();
    return std::make_unique<TQuandraExprNodeDateFunction>(op);
  }
  if (IsWord(rwTODATE)) return ToDateFunction();
  std::string name;
  if (IsWord(rwEXTRACT)) {
    Next();
    if (!Is(tktLeftParenthesis))
      RaiseFound(QuandraErr::ParserExtractLeftParenExpected, QuandraMsg::SLeftParenthesisExpected);
    Next();
    op = DatePartCode(Tok());
    if (!op) RaiseArgument(QuandraErr::ParserExtractPartExpected, "EXTRACT");
    name = SQLReservedWords[Tok().ReservedWordId];
    Next();
    if (!Is(tktComma) && !IsWord(rwFROM))
      RaiseFound(QuandraErr::ParserExtractFromExpected, QuandraMsg::SFromOrCommaExpected);
    Next();
  } else {
    op = DatePartCode(Tok());
    // A token that starts no date function leaves the position unchanged.
    if (!op) return nullptr;
    name = SQLReservedWords[Tok().ReservedWordId];
    Next();
    if (!Is(tktLeftParenthesis))
      RaiseFound(QuandraErr::ParserDatePartLeftParenExpected, QuandraMsg::SLeftParenthesisExpected);
    Next();
  }
  NodePtr v = Value();
  if (!v) RaiseArgument(QuandraErr::ParserDatePartArgumentExpected, name);
  if (!Is(tktRightParenthesis))
    QuandraRaiseFmt(QuandraErr::ParserDatePartRightParenMissing, QuandraMsg::SMissingRightParenthesis,
                    {Tok().Line, Tok().Column});
  Next();
  return MakeNode(std::make_unique<TQuandraExprNodeDateFunction>(op), std::move(v));
}

// ---- entry points ----

namespace {

// The position an "end of command" error names: after the last token.
void RaiseEndOfCommand(int32_t code, const TQuandraLexer& lexer) {
  // Line and column stay 0 for an empty command.
  int32_t line = 0, column = 0;
  if (!lexer.Command().empty()) {
    line = lexer.Command().back().Line;
    column = lexer.Command().back().Column;
  }
  QuandraRaiseFmt(code, QuandraMsg::SUnexpectedEndOfCommand, {line, column});
}

}  // namespace

// Drops any earlier tree, then parses from the lexer's current token. FlattenAnd runs on the whole
// tree before Prepare, and Prepare is called only when a cursor is set.
void TQuandraExpression::ParseSearchCondition(TQuandraLexer& lexer) {
  Clear();
  Lexer = &lexer;
  // With no token at all, ParserConditionAtEnd is raised at the last token's position.
  if (!lexer.GetCurrentToken(Token)) RaiseEndOfCommand(QuandraErr::ParserConditionAtEnd, lexer);
  Parser parser(*this);
  Root = parser.SearchCondition(QuandraErr::ParserConditionExpected);
  FlattenAnd();
  if (Cursor) Root->Prepare();
}

// Reads one value and neither flattens nor prepares it. Root is null when no value starts at the
// current token.
void TQuandraExpression::ParseValue(TQuandraLexer& lexer) {
  Clear();
  Lexer = &lexer;
  if (!lexer.GetCurrentToken(Token)) RaiseEndOfCommand(QuandraErr::ParserValueAtEnd, lexer);
  Parser parser(*this);
  Root = parser.Value();
}

// Parses TEXT with a lexer of its own that lives only for this call, after storing the cursor and
// the two flags the nodes copy.
void TQuandraExpression::ParseFilter(TQuandraExprCursor* cursor, std::string_view text, bool caseInsensitive,
                                     bool partialCompare) {
  Clear();
  Cursor = cursor;
  CaseInsensitive = caseInsensitive;
  PartialCompare = partialCompare;
  TQuandraLexer lexer{std::string(text), nullptr};
  // Runs when this call returns or throws, so Lexer never points at the local lexer once the call
  // is over.
  struct Detach {
    TQuandraExpression& e;
    ~Detach() {
      e.Lexer = nullptr;
      e.Token = TToken{};  // its text views the lexer's
    }
  } detach{*this};
  // A text with no command in it, such as a blank one, raises ParserFilterBlank before any
  // parsing.
  if (!lexer.NextCommand()) QuandraRaise(QuandraErr::ParserFilterBlank, QuandraMsg::SBlankSQLCommand);
  ParseSearchCondition(lexer);
}
