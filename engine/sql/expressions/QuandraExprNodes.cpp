/*
 * Implements the nodes of an expression tree: a base node that passes preparation, binding,
 * aggregation and alias resolution down to its children, plus constant, field, arithmetic,
 * comparison, boolean, ISNULL and subquery nodes. Each node computes its result in GetValue into
 * its own Value member, and a parent reads each child's value by reference while it evaluates. A
 * field node reads from a cursor's record buffer after BindToCursor, or from an operator's current
 * row after BindToOperator, and each bind clears the other source. CloneParsed copies a parsed
 * tree for a command and returns null if any node in it cannot be copied. Subquery nodes prepare
 * their query on first need through the services in their context.
 */
#include "engine/sql/expressions/QuandraExprNodes.h"

#include <algorithm>
#include <climits>
#include <typeinfo>

#include "classlib/Text.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraConvert.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

using DT = TQuandraDataType;
using FT = TQuandraFieldType;

// Gives the SQL text of an operator code for error messages; a code with no case here gives
// "unknown".
std::string QuandraOpText(uint8_t opCode) {
  switch (opCode) {
    case QuandraOp::Equal: return "=";
    case QuandraOp::NotEqual: return "<>";
    case QuandraOp::Greater: return ">";
    case QuandraOp::Less: return "<";
    case QuandraOp::GreaterOrEqual: return ">=";
    case QuandraOp::LessOrEqual: return "<=";
    case QuandraOp::Not: return "NOT";
    case QuandraOp::And: return "AND";
    case QuandraOp::Or: return "OR";
    case QuandraOp::Like: return "LIKE";
    case QuandraOp::NotLike: return "NOT LIKE";
    case QuandraOp::IsNullFunction: return "ISNULL";
    case QuandraOp::IsNull: return "IS NULL";
    case QuandraOp::IsNotNull: return "IS NOT NULL";
    case QuandraOp::Add: return "+";
    case QuandraOp::Negate: return "-";
    case QuandraOp::Multiply: return "*";
    case QuandraOp::Divide: return "/";
    case QuandraOp::Concat: return "||";
    case QuandraOp::Upper: return "UPPER";
    case QuandraOp::Lower: return "LOWER";
    case QuandraOp::Trim: return "TRIM";
    case QuandraOp::LTrim: return "LTRIM";
    case QuandraOp::RTrim: return "RTRIM";
    case QuandraOp::Sum: return "SUM";
    case QuandraOp::Avg: return "AVG";
    case QuandraOp::Min: return "MIN";
    case QuandraOp::Max: return "MAX";
    case QuandraOp::Count: return "COUNT";
    case QuandraOp::CountAll: return "COUNT(*)";
    default: return "unknown";
  }
}

// The longest text a value of TYPE can take, used to size string results; signed integer lengths
// include the minus sign. Types not listed use SIZE, or 255 when SIZE is 0 or less, so a Varchar
// of size 0 counts as 255.
int32_t QuandraTextFormLength(TQuandraFieldType type, int32_t size) {
  constexpr int32_t kUnsized = 255;
  switch (FieldTypeToDataType(type)) {
    case DT::ShortInt: return 4;   // -128
    case DT::SmallInt: return 6;   // -32768
    case DT::Integer: return 11;   // -2147483648
    case DT::LargeInt: return 20;  // -9223372036854775808
    case DT::Byte: return 3;
    case DT::Word: return 5;
    case DT::Cardinal: return 10;
    // 15 significant digits, sign, point and a four-digit exponent.
    case DT::Single:
    case DT::Double:
    case DT::Extended: return 24;
    case DT::Currency: return 32;
    case DT::Date: return 20;
    case DT::Time: return 20;
    case DT::DateTime: return 40;
    case DT::Boolean: return 5;
    default: return size > 0 ? size : kUnsized;
  }
}

// ---- base ----

TQuandraExprNode::TQuandraExprNode(uint8_t opCode, bool caseInsensitive, bool partialCompare)
    : OpCode(opCode), CaseInsensitive(caseInsensitive), PartialCompare(partialCompare) {}

TQuandraExprNode::~TQuandraExprNode() = default;

// A null child is dropped, so Children never holds null and the nodes below dereference children
// without checking.
void TQuandraExprNode::AddChild(std::unique_ptr<TQuandraExprNode> child) {
  if (child) Children.push_back(std::move(child));
}

void TQuandraExprNode::Prepare() {
  for (auto& c : Children) c->Prepare();
}

// Null here means "cannot be copied"; CloneChildren then fails the whole copy, so a tree
// containing any node kind without its own override is never cloned.
std::unique_ptr<TQuandraExprNode> TQuandraExprNode::CloneParsed(const TSQLCommand&) const { return nullptr; }

namespace {

// Copies FROM's children into TO; false when one of them is not copied.
bool CloneChildren(const TQuandraExprNode& from, TQuandraExprNode& to, const TSQLCommand& command) {
  // Stops at the first child that cannot be copied; the caller then discards TO along with the
  // children already added.
  to.Children.reserve(from.Children.size());
  for (const auto& child : from.Children) {
    std::unique_ptr<TQuandraExprNode> copy = child->CloneParsed(command);
    if (!copy) return false;
    to.Children.push_back(std::move(copy));
  }
  return true;
}

// Only a node of exactly class NODE is copied: a subclass may keep state of
// its own.
template <class Node>
std::unique_ptr<TQuandraExprNode> CloneAs(const Node& from, std::unique_ptr<Node> to, const TSQLCommand& command) {
  // typeid must match exactly because a subclass instance is still a Node, and copying only the
  // base part would lose what the subclass holds.
  if (typeid(from) != typeid(Node) || !CloneChildren(from, *to, command)) return nullptr;
  return to;
}

}  // namespace

// True if any descendant reports an aggregate; a leaf with no children gives false.
bool TQuandraExprNode::HasAggregate() {
  return std::any_of(Children.begin(), Children.end(), [](auto& c) { return c->HasAggregate(); });
}

bool TQuandraExprNode::IsCountAll() {
  return std::any_of(Children.begin(), Children.end(), [](auto& c) { return c->IsCountAll(); });
}

void TQuandraExprNode::StartAggregation() {
  for (auto& c : Children) c->StartAggregation();
}

void TQuandraExprNode::Accumulate() {
  for (auto& c : Children) c->Accumulate();
}

void TQuandraExprNode::BindToOperator(TQuandraExprOperator* op) {
  for (auto& c : Children) c->BindToOperator(op);
}

void TQuandraExprNode::BindToCursor(TQuandraExprCursor* cursor) {
  for (auto& c : Children) c->BindToCursor(cursor);
}

void TQuandraExprNode::SetRecordBuffer(const void* buffer) {
  for (auto& c : Children) c->SetRecordBuffer(buffer);
}

// Folds the children's types left to right with CommonFieldType, so (Integer, Double, Integer)
// resolves pairwise. It raises when there are no children or the fold ends at Unknown.
TQuandraFieldType TQuandraExprNode::GetDataType() {
  if (Children.empty()) QuandraRaise(QuandraErr::ExprDataTypeUndetermined, QuandraMsg::SCannotDetermineType);
  FT type = Children[0]->GetDataType();
  for (size_t i = 1; i < Children.size(); ++i) type = CommonFieldType(type, Children[i]->GetDataType());
  if (type == FT::Unknown) QuandraRaise(QuandraErr::ExprDataTypeUndetermined, QuandraMsg::SCannotDetermineType);
  return type;
}

// Only Add, Concat, Min, Max and Cast with a string result have a size. Example: Concat of an
// Integer and a Varchar of size 10 gives 11 + 10 = 21. The sum is kept in 64 bits and clamped so
// that many 255-length parts cannot overflow.
int32_t TQuandraExprNode::GetDataSize() {
  switch (OpCode) {
    case QuandraOp::Add:
    case QuandraOp::Concat:
    case QuandraOp::Min:
    case QuandraOp::Max:
    case QuandraOp::Cast:
      break;
    default:
      return 0;
  }
  if (!IsStringFieldType(GetDataType())) return 0;
  // Each part counts with its longest text form, so no result is cut.
  int64_t sum = 0;
  for (auto& c : Children) sum += QuandraTextFormLength(c->GetDataType(), c->GetDataSize());
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

// No node in this file has a secondary size other than 0.
int32_t TQuandraExprNode::GetSecondarySize() { return 0; }

// Requires every child to be evaluable in OP; a node without children, such as a constant, always
// passes.
bool TQuandraExprNode::CanEvaluateIn(TQuandraExprOperator* op) {
  return std::all_of(Children.begin(), Children.end(), [op](auto& c) { return c->CanEvaluateIn(op); });
}

// Only an equality comparison overrides this; every other node is never a join condition.
bool TQuandraExprNode::IsJoinCondition(TQuandraExprOperator*, TQuandraExprOperator*) { return false; }

void TQuandraExprNode::ResolveSelectListAliases(const std::vector<TQuandraExprSelectItem>& selectList) {
  for (auto& c : Children) c->ResolveSelectListAliases(selectList);
}

// ---- constant ----

TQuandraExprNodeConst::TQuandraExprNodeConst() : TQuandraExprNode(0) { Value.Clear(DT::Integer); }

// Keeps its own copy of VALUE in Value, which GetValue from the base returns.
TQuandraExprNodeConst::TQuandraExprNodeConst(const TQuandraVariant& value) : TQuandraExprNode(0) {
  Value.Assign(value, true);
}

// A constant that came from a parameter token takes that token's current value from COMMAND, so
// the copy sees the value bound for this command. It returns null if the node has children, the
// token index is outside the command, or the token is not a parameter carrying a value.
std::unique_ptr<TQuandraExprNode> TQuandraExprNodeConst::CloneParsed(const TSQLCommand& command) const {
  if (typeid(*this) != typeid(TQuandraExprNodeConst) || !Children.empty()) return nullptr;
  if (ParamToken < 0) return std::make_unique<TQuandraExprNodeConst>(Value);
  if (static_cast<size_t>(ParamToken) >= command.size()) return nullptr;
  const TToken& token = command[static_cast<size_t>(ParamToken)];
  if (token.Kind != tktParameter || !token.Value) return nullptr;
  auto copy = std::make_unique<TQuandraExprNodeConst>(*token.Value);
  copy->ParamToken = ParamToken;
  return copy;
}

// The type follows the value it holds, so a parameter constant changes type when its value does.
TQuandraFieldType TQuandraExprNodeConst::GetDataType() { return DataTypeToFieldType(Value.DataType()); }

// Text size is DataSize less 2 bytes for wide text or 1 byte for narrow text, never below 0;
// narrow text with DataSize 6 gives 5. NULL and non-text values give 0.
int32_t TQuandraExprNodeConst::GetDataSize() {
  if (Value.IsNull() || !Value.IsText()) return 0;
  return std::max(0, Value.DataSize() - (Value.IsWideText() ? 2 : 1));
}

// ---- field ----

TQuandraExprNodeField::TQuandraExprNodeField(TQuandraExprCursor* cursor, std::string qualifier,
                                             std::string fieldName)
    : TQuandraExprNode(0), qualifier_(std::move(qualifier)), fieldName_(std::move(fieldName)) {
  // A field built with a cursor is bound at once and raises if the cursor has no column of that
  // name.
  if (cursor) BindToCursor(cursor);
}

// Only an unbound field with no children is copied, and the copy starts unbound with the same
// qualifier and name.
std::unique_ptr<TQuandraExprNode> TQuandraExprNodeField::CloneParsed(const TSQLCommand&) const {
  if (typeid(*this) != typeid(TQuandraExprNodeField) || cursor_ || operator_ || IsBound() || !Children.empty())
    return nullptr;
  return std::make_unique<TQuandraExprNodeField>(nullptr, qualifier_, fieldName_);
}

// Raises on a null cursor or an unknown name. The record buffer is taken from the cursor at bind
// time, and clearing operator_ makes GetValue read that buffer.
void TQuandraExprNodeField::BindToCursor(TQuandraExprCursor* cursor) {
  if (!cursor) QuandraRaise(QuandraErr::ExprBindCursorNoCursor, QuandraMsg::SValueIsNull);
  TQuandraExprColumn column;
  if (!cursor->FindColumn(fieldName_, column))
    QuandraRaiseFmt(QuandraErr::ExprBindCursorFieldNotFound, QuandraMsg::SFieldNotFound, {fieldName_});
  column_ = column;
  cursor_ = cursor;
  operator_ = nullptr;
  recordBuffer_ = cursor->RecordBuffer();
}

// The operator must report exactly one matching column, searched with unhide set; otherwise it
// raises, naming "qualifier.name" when there is a qualifier. Clearing recordBuffer_ sends GetValue
// to the operator. ObjectID and Offset keep their default values.
void TQuandraExprNodeField::BindToOperator(TQuandraExprOperator* op) {
  cursor_ = nullptr;
  recordBuffer_ = nullptr;
  std::vector<int32_t> columns;
  const int32_t found = op ? op->FindColumns(fieldName_, qualifier_, true, &columns) : 0;
  if (found != 1 || columns.size() != 1)
    QuandraRaiseFmt(QuandraErr::ExprBindOperatorFieldNotFound, QuandraMsg::SFieldNotFound,
                    {qualifier_.empty() ? fieldName_ : qualifier_ + "." + fieldName_});
  TQuandraExprColumn column;
  column.Number = columns[0];
  column.Name = fieldName_;
  column.FieldType = op->GetColumnDataType(column.Number);
  column.DataType = FieldTypeToDataType(column.FieldType);
  column.Size = op->GetColumnSize(column.Number);
  column_ = column;
  operator_ = op;
}

// Value is first cleared to a NULL of the column's type, so when the column's null bit is set the
// buffer is not read and NULL is returned. Example: column 10 is bit 2 of byte 1 of the bitmap.
TQuandraVariant& TQuandraExprNodeField::GetValue() {
  Value.Clear(column_.DataType);
  if (recordBuffer_) {
    if (!cursor_ || column_.Number < 0) QuandraRaise(QuandraErr::ExprFieldValueNoCursor, QuandraMsg::SNilPointer);
    if (!GetBit(column_.Number, recordBuffer_)) cursor_->GetColumnValue(recordBuffer_, column_.Number, Value);
    return Value;
  }
  if (!operator_) QuandraRaise(QuandraErr::ExprFieldValueNoSource, QuandraMsg::SDatasetAndAONotAssigned);
  operator_->GetColumnValue(column_.Number, Value);
  return Value;
}

// The type is recorded at bind time; asking before any bind raises.
TQuandraFieldType TQuandraExprNodeField::GetDataType() {
  if (!cursor_ && !operator_) QuandraRaise(QuandraErr::ExprFieldTypeNoSource, QuandraMsg::SCannotDetermineType);
  return column_.FieldType;
}

int32_t TQuandraExprNodeField::GetDataSize() { return column_.Size; }

// Unlike binding, the lookup does not unhide columns and needs exactly one match, so an ambiguous
// or hidden name cannot be evaluated in OP.
bool TQuandraExprNodeField::CanEvaluateIn(TQuandraExprOperator* op) {
  return op && op->FindColumns(fieldName_, qualifier_, false, nullptr) == 1;
}

// Only an unqualified name is resolved, against the first non-expression item whose alias matches
// ignoring case. The field then takes that item's TableName and FieldName, so a WHERE on alias N
// of t.Name becomes t.Name. A name that matches no alias is left unchanged.
void TQuandraExprNodeField::ResolveSelectListAliases(const std::vector<TQuandraExprSelectItem>& selectList) {
  if (!qualifier_.empty()) return;
  for (const auto& item : selectList) {
    if (!item.IsExpression && !item.Alias.empty() && classlib::SameText(item.Alias, fieldName_)) {
      qualifier_ = item.TableName;
      fieldName_ = item.FieldName;
      return;
    }
  }
}

// ---- arithmetic ----

std::unique_ptr<TQuandraExprNode> TQuandraExprNodeArithmetic::CloneParsed(const TSQLCommand& command) const {
  return CloneAs(*this, std::make_unique<TQuandraExprNodeArithmetic>(OpCode, CaseInsensitive, PartialCompare), command);
}

namespace {

// The operand of a negation node, or null for any other node.
TQuandraExprNode* Subtrahend(TQuandraExprNode& node) {
  // Only an arithmetic Negate node with exactly one operand qualifies; anything else returns null
  // and is added as it stands.
  if (node.OpCode != QuandraOp::Negate || node.Children.size() != 1 ||
      !dynamic_cast<TQuandraExprNodeArithmetic*>(&node))
    return nullptr;
  return node.Children[0].get();
}

}  // namespace

// Negating an unsigned value needs a signed type wide enough for its range: Byte 255 becomes -255,
// which fits in SmallInt, and Word and Cardinal widen the same way.
TQuandraFieldType TQuandraExprNodeArithmetic::GetDataType() {
  const FT type = TQuandraExprNode::GetDataType();
  if (OpCode != QuandraOp::Negate) return type;
  switch (FieldTypeToDataType(type)) {
    case DT::Byte: return FT::SmallInt;
    case DT::Word: return FT::Integer;
    case DT::Cardinal: return FT::LargeInt;
    default: return type;
  }
}

// With no operands the result is a NULL of unknown type.
TQuandraVariant& TQuandraExprNodeArithmetic::GetValue() {
  if (Children.empty()) {
    Value.Clear(DT::Unknown);
    return Value;
  }
  switch (OpCode) {
    case QuandraOp::Add:
    case QuandraOp::Multiply:
    case QuandraOp::Divide: {
      Value.Assign(Children[0]->GetValue(), true);
      // Division uses only the first two operands, while Add and Multiply fold over all of them
      // from left to right.
      const size_t last = OpCode == QuandraOp::Divide ? std::min<size_t>(Children.size(), 2) : Children.size();
      for (size_t i = 1; i < last; ++i) {
        // "a - b" is a sum with b negated: subtracted at once.
        TQuandraExprNode* subtrahend = OpCode == QuandraOp::Add ? Subtrahend(*Children[i]) : nullptr;
        const TQuandraVariant& other = subtrahend ? subtrahend->GetValue() : Children[i]->GetValue();
        // A NULL on either side makes the result NULL.
        if (Value.IsNull() || other.IsNull()) {
          // The NULL keeps the type built up so far, and the loop stops, so the remaining operands
          // are not evaluated.
          Value.Clear(Value.DataType());
          break;
        }
        if (subtrahend)
          Value.Subtract(other);
        else if (OpCode == QuandraOp::Add)
          Value.Add(other);
        else if (OpCode == QuandraOp::Multiply)
          Value.Multiply(other);
        else
          Value.Divide(other);
      }
      return Value;
    }
    // Only the first operand is negated.
    case QuandraOp::Negate:
      Value.Assign(Children[0]->GetValue(), true);
      Value.Negate();
      return Value;
    default:
      QuandraRaiseFmt(QuandraErr::ExprArithmeticUnknownOperator, QuandraMsg::SUnknownOperator, {QuandraOpText(OpCode)});
  }
}

// ---- comparison ----

TQuandraExprNodeComparison::TQuandraExprNodeComparison(uint8_t opCode, bool caseInsensitive, bool partialCompare,
                                                       bool rawNullCompare, std::unique_ptr<TQuandraExprNode> left,
                                                       std::unique_ptr<TQuandraExprNode> right)
    : TQuandraExprNode(opCode, caseInsensitive, partialCompare), RawNullCompare(rawNullCompare) {
  // AddChild drops a null operand, so the clone constructor called with two nulls starts with no
  // children until CloneChildren fills them.
  AddChild(std::move(left));
  AddChild(std::move(right));
}

std::unique_ptr<TQuandraExprNode> TQuandraExprNodeComparison::CloneParsed(const TSQLCommand& command) const {
  // The copy is built with no operands and keeps the comparison's case, partial and raw-NULL
  // flags.
  return CloneAs(*this,
                 std::make_unique<TQuandraExprNodeComparison>(OpCode, CaseInsensitive, PartialCompare, RawNullCompare,
                                                              nullptr, nullptr),
                 command);
}

// Looks for a bound field compared with a constant, in either order. When the field's column is
// narrow text and the constant is wide text, the constant is rewritten as Varchar so that both
// sides compare as narrow text. Children are not prepared here.
void TQuandraExprNodeComparison::Prepare() {
  if (Children.size() != 2) return;
  auto* field = Children[0]->AsField();
  auto* constant = Children[1]->AsConst();
  if (!field || !constant) {
    field = Children[1]->AsField();
    constant = Children[0]->AsConst();
  }
  if (!field || !constant || !field->IsBound()) return;
  const DT columnType = field->Column().DataType;
  if (!IsTextDataType(columnType) || IsWideTextDataType(columnType)) return;
  if (constant->Value.IsNull() || !constant->Value.IsWideText()) return;
  // Only a conversion that loses nothing may change how the texts compare.
  const std::u16string wide = constant->Value.GetAsWideString();
  std::string narrow = classlib::Utf16ToUtf8(wide);
  // The text must survive UTF-16 to UTF-8 and back unchanged; otherwise the constant stays wide.
  if (classlib::Utf8ToUtf16(narrow) != wide) return;
  constant->Value.Clear(DT::Varchar);
  constant->Value.SetAsString(narrow);
}

namespace {

// Characters of a non-NULL text value; -1 for anything else.
int64_t TextCharacters(const TQuandraVariant& v) {
  // Length in characters as the text helper functions count them, not in bytes.
  if (v.IsNull() || !v.IsText()) return -1;
  if (v.IsWideText()) return static_cast<int64_t>(classlib::Utf16Length(v.GetAsWideString()));
  return static_cast<int64_t>(classlib::Utf8Length(v.GetAsString()));
}

// A view of the variant's data, size, type and null flag for CompareValues.
TQuandraValueRef Ref(const TQuandraVariant& v) { return {v.Data(), v.DataSize(), v.DataType(), v.IsNull()}; }

}  // namespace

// Without partial compare, the variants are compared whole; a side that is NULL or not text still
// uses Compare, with partial set. Otherwise the right side is the prefix unless only the left is a
// constant. Example: prefix 'ab' against 'abc' compares 2 characters, while against 'a' the count
// is -1 and the values compare whole. The raw result is kept only when RawNullCompare is set.
uint8_t TQuandraExprNodeComparison::CompareChildren() {
  const TQuandraVariant& left = Children[0]->GetValue();
  const TQuandraVariant& right = Children[1]->GetValue();
  if (!PartialCompare) return left.Compare(right, RawNullCompare, CaseInsensitive, false);
  const int64_t leftChars = TextCharacters(left);
  const int64_t rightChars = TextCharacters(right);
  if (leftChars < 0 || rightChars < 0) return left.Compare(right, RawNullCompare, CaseInsensitive, true);
  // The constant is the prefix; a value shorter than it cannot start with it,
  // so it compares whole.
  const bool leftIsPattern = dynamic_cast<TQuandraExprNodeConst*>(Children[0].get()) &&
                             !dynamic_cast<TQuandraExprNodeConst*>(Children[1].get());
  const int64_t patternChars = leftIsPattern ? leftChars : rightChars;
  const int64_t otherChars = leftIsPattern ? rightChars : leftChars;
  const int32_t count = otherChars < patternChars ? -1 : static_cast<int32_t>(std::min<int64_t>(patternChars, INT32_MAX));
  const uint8_t result = CompareValues(Ref(left), Ref(right), CaseInsensitive, count);
  return RawNullCompare ? result : FoldCompareResult(result);
}

// Maps the compare code to the operator. The node always yields a boolean and never NULL, so how
// NULLs order is left to CompareChildren and RawNullCompare.
TQuandraVariant& TQuandraExprNodeComparison::GetValue() {
  const uint8_t r = CompareChildren();
  bool result;
  switch (OpCode) {
    case QuandraOp::Equal: result = r == QuandraCmpEqual; break;
    case QuandraOp::NotEqual: result = r != QuandraCmpEqual; break;
    case QuandraOp::Greater: result = r == QuandraCmpGreater; break;
    case QuandraOp::Less: result = r == QuandraCmpLess; break;
    case QuandraOp::GreaterOrEqual: result = r == QuandraCmpEqual || r == QuandraCmpGreater; break;
    case QuandraOp::LessOrEqual: result = r == QuandraCmpEqual || r == QuandraCmpLess; break;
    default:
      QuandraRaiseFmt(QuandraErr::ExprComparisonUnknownOperator, QuandraMsg::SUnknownOperator, {QuandraOpText(OpCode)});
  }
  Value.Clear(DT::Boolean);
  Value.SetAsBoolean(result);
  return Value;
}

// An equality between two field nodes is a join condition when each field resolves to exactly one
// column over both operators and the two fields come from different sides. A field found more than
// once across both raises as ambiguous; a field found nowhere gives false.
bool TQuandraExprNodeComparison::IsJoinCondition(TQuandraExprOperator* left, TQuandraExprOperator* right) {
  if (OpCode != QuandraOp::Equal || Children.size() != 2) return false;
  auto* a = dynamic_cast<TQuandraExprNodeField*>(Children[0].get());
  auto* b = dynamic_cast<TQuandraExprNodeField*>(Children[1].get());
  if (!a || !b) return false;
  auto matches = [](TQuandraExprOperator* op, TQuandraExprNodeField* f) {
    return op ? op->FindColumns(f->FieldName(), f->Qualifier(), false, nullptr) : 0;
  };
  auto name = [](TQuandraExprNodeField* f) {
    return f->Qualifier().empty() ? f->FieldName() : f->Qualifier() + "." + f->FieldName();
  };
  const int32_t aLeft = matches(left, a), aRight = matches(right, a);
  if (aLeft + aRight > 1)
    QuandraRaiseFmt(QuandraErr::ExprAmbiguousColumn, QuandraMsg::SAmbiguousFieldReference, {name(a)});
  const int32_t bLeft = matches(left, b), bRight = matches(right, b);
  if (bLeft + bRight > 1)
    QuandraRaiseFmt(QuandraErr::ExprJoinRightAmbiguous, QuandraMsg::SAmbiguousFieldReference, {name(b)});
  if (aLeft + aRight != 1 || bLeft + bRight != 1) return false;
  // Both totals are 1 here, so the left counts differ exactly when the fields sit on opposite
  // sides: a in left and b in right gives 1 != 0, which is true.
  return aLeft != bLeft;
}

// ---- boolean ----

namespace {

// -1 NULL, 0 false, 1 true.
int Truth(TQuandraExprNode& node) {
  // Folds a child's value into three-valued truth for the boolean operators.
  const TQuandraVariant& v = node.GetValue();
  if (v.IsNull()) return -1;
  return v.GetAsBoolean() ? 1 : 0;
}

}  // namespace

std::unique_ptr<TQuandraExprNode> TQuandraExprNodeBoolean::CloneParsed(const TSQLCommand& command) const {
  return CloneAs(*this, std::make_unique<TQuandraExprNodeBoolean>(OpCode, CaseInsensitive, PartialCompare), command);
}

// Three-valued logic with -1 for NULL. AND stops at the first false and OR at the first true, so
// later children are not evaluated; a NULL decides the result only when nothing else does, making
// TRUE AND NULL give NULL. Missing required children raise through the child helper.
TQuandraVariant& TQuandraExprNodeBoolean::GetValue() {
  int result = -1;  // NULL
  auto child = [this](size_t i) -> TQuandraExprNode& {
    if (i >= Children.size()) QuandraRaise(QuandraErr::ExprNodeNoChildren, QuandraMsg::SNoChildrenInNode);
    return *Children[i];
  };
  switch (OpCode) {
    case QuandraOp::Not: {
      const int t = Truth(child(0));
      result = t < 0 ? -1 : 1 - t;
      break;
    }
    case QuandraOp::And: {
      bool sawNull = false;
      result = 1;
      for (auto& c : Children) {
        const int t = Truth(*c);
        if (t == 0) {
          result = 0;
          break;
        }
        if (t < 0) sawNull = true;
      }
      if (result == 1 && sawNull) result = -1;
      break;
    }
    case QuandraOp::Or: {
      bool sawNull = false;
      result = 0;
      for (auto& c : Children) {
        const int t = Truth(*c);
        if (t == 1) {
          result = 1;
          break;
        }
        if (t < 0) sawNull = true;
      }
      if (result == 0 && sawNull) result = -1;
      break;
    }
    case QuandraOp::In:
    case QuandraOp::NotIn: {
      const TQuandraVariant& value = child(0).GetValue();
      // A NULL operand makes IN and NOT IN NULL. Otherwise each item is compared with raw NULL
      // comparison and case ignored, so the result is only true or false.
      if (value.IsNull()) break;
      result = 0;
      for (size_t i = 1; i < Children.size(); ++i) {
        if (value.Compare(Children[i]->GetValue(), true, true, false) == QuandraCmpEqual) {
          result = 1;
          break;
        }
      }
      if (OpCode == QuandraOp::NotIn) result = 1 - result;
      break;
    }
    case QuandraOp::Between:
    case QuandraOp::NotBetween: {
      const TQuandraVariant& value = child(0).GetValue();
      const TQuandraVariant& low = child(1).GetValue();
      const TQuandraVariant& high = child(2).GetValue();
      // Any NULL bound or operand gives NULL. Both ends are inclusive: 5 BETWEEN 1 AND 5 sees
      // Greater and then Equal, which is true.
      if (value.IsNull() || low.IsNull() || high.IsNull()) break;
      const uint8_t lo = value.Compare(low, false, true, false);
      const uint8_t hi = value.Compare(high, false, true, false);
      result = (lo == QuandraCmpEqual || lo == QuandraCmpGreater) && (hi == QuandraCmpEqual || hi == QuandraCmpLess);
      if (OpCode == QuandraOp::NotBetween) result = 1 - result;
      break;
    }
    case QuandraOp::Like:
    case QuandraOp::NotLike: {
      const TQuandraVariant& value = child(0).GetValue();
      const TQuandraVariant& pattern = child(1).GetValue();
      if (value.IsNull() || pattern.IsNull()) break;
      // Both sides must share a text type; the wide matcher runs when the common type is wide
      // text.
      const DT common = CommonType(value.DataType(), pattern.DataType());
      if (!IsTextDataType(common))
        QuandraRaiseFmt(QuandraErr::ExprLikeNotText, QuandraMsg::SNotStringArgument, {"LIKE"});
      bool match;
      if (IsWideTextDataType(common))
        match = MatchLikeWide(value.GetAsWideString(), pattern.GetAsWideString(), CaseInsensitive);
      else
        match = MatchLike(value.GetAsString(), pattern.GetAsString(), CaseInsensitive);
      result = match ? 1 : 0;
      if (OpCode == QuandraOp::NotLike) result = 1 - result;
      break;
    }
    case QuandraOp::IsNull:
      // IS NULL and IS NOT NULL are never NULL themselves.
      result = child(0).GetValue().IsNull() ? 1 : 0;
      break;
    case QuandraOp::IsNotNull:
      result = child(0).GetValue().IsNull() ? 0 : 1;
      break;
    default:
      QuandraRaiseFmt(QuandraErr::ExprBooleanUnknownOperator, QuandraMsg::SUnknownOperator, {QuandraOpText(OpCode)});
  }
  Value.Clear(DT::Boolean);
  // Result -1 leaves a NULL of Boolean type.
  if (result >= 0) Value.SetAsBoolean(result == 1);
  return Value;
}

// ---- ISNULL ----

TQuandraVariant& TQuandraExprNodeIsNullFunction::GetValue() {
  // With one argument ISNULL tests it for NULL. With two it returns the first value if it is not
  // NULL, or else the second value converted to the first argument's type.
  if (Children.empty())
    QuandraRaiseFmt(QuandraErr::FuncArgumentMissing, QuandraMsg::SArgumentExpectedInFunction, {"ISNULL"});
  if (Children.size() == 1) {
    const bool isNull = Children[0]->GetValue().IsNull();
    Value.Clear(DT::Boolean);
    Value.SetAsBoolean(isNull);
    return Value;
  }
  Value.Assign(Children[0]->GetValue(), true);
  if (!Value.IsNull()) return Value;
  // The argument types are read once and kept. They are checked only when the first value is NULL,
  // and a mismatch raises unless both types are scalar.
  if (!typesKnown_) {
    firstType_ = Children[0]->GetDataType();
    secondType_ = Children[1]->GetDataType();
    typesKnown_ = true;
  }
  if (firstType_ != secondType_ && !(IsScalarFieldType(firstType_) && IsScalarFieldType(secondType_)))
    QuandraRaiseFmt(QuandraErr::ExprIsNullTypesMismatch, QuandraMsg::STypesMismatchInFunction,
                    {"ISNULL", static_cast<int>(firstType_), static_cast<int>(secondType_)});
  Value.Assign(Children[1]->GetValue(), true);
  Value.ConvertTo(FieldTypeToDataType(firstType_));
  return Value;
}

// The one-argument form is a test; the two-argument form takes the common type of its arguments.
TQuandraFieldType TQuandraExprNodeIsNullFunction::GetDataType() {
  if (Children.size() == 1) return FT::Boolean;
  return TQuandraExprNode::GetDataType();
}

// The result may be either argument, so it is sized by the larger of the two.
int32_t TQuandraExprNodeIsNullFunction::GetDataSize() {
  if (Children.size() < 2) return 0;
  return std::max(Children[0]->GetDataSize(), Children[1]->GetDataSize());
}

// ---- subqueries ----

TQuandraExprNodeSubQuery::TQuandraExprNodeSubQuery(std::string sql, bool notFlag,
                                                   const TQuandraExprNodeContext& context)
    : TQuandraExprNode(0), sql_(std::move(sql)), not_(notFlag), context_(context) {}

TQuandraExprNodeSubQuery::~TQuandraExprNodeSubQuery() = default;

// Prepares the query on first use and raises when no services are set or preparing gives no query.
// The column's type and size are recorded then, so they stay known after the query is freed.
TQuandraExprSubquery& TQuandraExprNodeSubQuery::Query() {
  if (!query_) {
    if (!context_.Services) QuandraRaise(QuandraErr::ExprSubqueryNoServices, QuandraMsg::SNilPointer);
    query_ = context_.Services->PrepareSubquery(sql_, context_.Query);
    if (!query_) QuandraRaise(QuandraErr::ExprSubqueryNoQuery, QuandraMsg::SNilPointer);
    NoteColumn();
  }
  return *query_;
}

// Records the column only once; later calls keep the first type and size.
void TQuandraExprNodeSubQuery::NoteColumn() {
  if (columnKnown_ || !query_) return;
  columnType_ = query_->GetColumnType();
  columnSize_ = query_->GetColumnSize();
  columnKnown_ = true;
}

// A scalar subquery runs once and the result is cached in Value, so later calls return it without
// running the query again. It must yield exactly one row; zero or several raise. The query is
// freed on both the failing and the succeeding path.
TQuandraVariant& TQuandraExprNodeSubQuery::GetValue() {
  if (evaluated_) return Value;
  try {
    TQuandraExprSubquery& query = Query();
    query.Open();
    const int64_t count = query.RecordCount();
    if (count <= 0) QuandraRaise(QuandraErr::ExprSubqueryNoRows, QuandraMsg::SSubqueryNoRows);
    if (count > 1) QuandraRaise(QuandraErr::ExprSubqueryManyRows, QuandraMsg::SSubqueryMultipleRows);
    query.First();
    Value.Clear(FieldTypeToDataType(columnType_));
    query.GetColumnValue(Value);
  } catch (...) {
    FreeQuery();
    throw;
  }
  FreeQuery();
  evaluated_ = true;
  return Value;
}

// Asking for the type prepares the query if needed, without running it.
TQuandraFieldType TQuandraExprNodeSubQuery::GetDataType() {
  if (!columnKnown_) Query();
  return columnType_;
}

int32_t TQuandraExprNodeSubQuery::GetDataSize() {
  if (!columnKnown_) Query();
  return columnSize_;
}

// The operand tested against the subquery's rows is child 0.
TQuandraExprNodeSubQueryIN::TQuandraExprNodeSubQueryIN(std::string sql, bool notFlag,
                                                       const TQuandraExprNodeContext& context,
                                                       std::unique_ptr<TQuandraExprNode> operand)
    : TQuandraExprNodeSubQuery(std::move(sql), notFlag, context) {
  AddChild(std::move(operand));
}

// The query is opened once and kept open across calls. Whether it has rows, and whether one of
// them is NULL, is found at that first open, and each call then runs Locate for the operand. A
// failure frees the query and clears opened_, so the next call prepares and opens again.
TQuandraVariant& TQuandraExprNodeSubQueryIN::GetValue() {
  if (Children.empty()) QuandraRaise(QuandraErr::ExprSubqueryInNoArgument, QuandraMsg::SSubqueryINNoArgument);
  const TQuandraVariant& operand = Children[0]->GetValue();
  // As "x = y1 OR x = y2 ...": true on a match; else unknown when x or some
  // y is NULL; false over no rows at all.
  int result;  // -1 NULL, 0 false, 1 true
  try {
    TQuandraExprSubquery& query = Query();
    if (!opened_) {
      query.Open();
      opened_ = true;
      hasRows_ = query.RecordCount() > 0;
      hasNull_ = hasRows_ && query.Locate(TQuandraVariant());
    }
    if (!hasRows_)
      result = 0;
    else if (operand.IsNull())
      result = -1;
    else if (query.Locate(operand))
      result = 1;
    else
      result = hasNull_ ? -1 : 0;
  } catch (...) {
    FreeQuery();
    opened_ = false;
    throw;
  }
  Value.Clear(DT::Boolean);
  // NOT flips true and false, but NULL stays NULL.
  if (result >= 0) Value.SetAsBoolean((result == 1) != not_);
  return Value;
}

// EXISTS runs once and caches its boolean; NOT flips it. The query is freed on both paths.
TQuandraVariant& TQuandraExprNodeSubQueryExists::GetValue() {
  if (evaluated_) return Value;
  bool hasRows;
  try {
    TQuandraExprSubquery& query = Query();
    query.Open();
    hasRows = query.RecordCount() > 0;
  } catch (...) {
    FreeQuery();
    throw;
  }
  FreeQuery();
  Value.Clear(DT::Boolean);
  Value.SetAsBoolean(hasRows != not_);
  evaluated_ = true;
  return Value;
}
