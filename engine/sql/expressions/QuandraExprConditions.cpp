// Conditions built without parsing (foreign keys, Locate), and the
// rearranging of conditions for the planner: AND flattening, push-down into
// operator trees, join pairs and index scan conditions.
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>

#include "classlib/Text.h"
#include "engine/common/QuandraConvert.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/sql/expressions/QuandraExpressions.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

using DT = TQuandraDataType;
using NodePtr = std::unique_ptr<TQuandraExprNode>;

namespace {

// Both the opcode and the boolean node class must match before children are treated as conjuncts.
bool IsAnd(const TQuandraExprNode* node) {
  return node && node->OpCode == QuandraOp::And && dynamic_cast<const TQuandraExprNodeBoolean*>(node);
}

// A comparison of a field with a constant, either way round.
struct FieldConstPair {
  TQuandraExprNodeField* Field = nullptr;
  TQuandraExprNodeConst* Const = nullptr;
  bool ConstFirst = false;
};

// Field-operator-constant is tried first, then constant-operator-field with ConstFirst set. For
// example, 5 < A yields Field A, Const 5 and ConstFirst true. Two fields, two constants or other
// child counts give an empty pair.
FieldConstPair SplitComparison(TQuandraExprNodeComparison* cmp) {
  FieldConstPair p;
  if (cmp->ChildCount() != 2) return p;
  p.Field = cmp->Child(0)->AsField();
  p.Const = cmp->Child(1)->AsConst();
  if (p.Field && p.Const) return p;
  p.Field = cmp->Child(1)->AsField();
  p.Const = cmp->Child(0)->AsConst();
  p.ConstFirst = true;
  if (!p.Field || !p.Const) return {};
  return p;
}

// An unassigned value is taken as NULL.
std::unique_ptr<TQuandraExprNodeConst> ConstantOf(const classlib::Variant& v) {
  // A default-constructed constant node is returned for unassigned or NULL variants.
  auto node = std::make_unique<TQuandraExprNodeConst>();
  if (v.IsEmpty() || v.IsNull()) return node;
  node->Value.Clear(DT::Unknown);  // takes the variant's type
  node->Value.SetAsVariant(v);
  return node;
}

}  // namespace

// Lists only the direct children of a top-level AND, or the root itself. Nested ANDs stay whole
// unless FlattenAnd ran first. The pointers remain owned by the tree.
std::vector<TQuandraExprNode*> TQuandraExpression::Conjuncts() const {
  std::vector<TQuandraExprNode*> result;
  if (!Root) return result;
  if (IsAnd(Root.get())) {
    for (auto& c : Root->Children) result.push_back(c.get());
  } else {
    result.push_back(Root.get());
  }
  return result;
}

// Ownership moves to the caller. Removing the last child of the AND leaves the expression empty,
// while an AND with one child left stays an AND. A pointer that is neither the root nor a
// top-level child raises.
NodePtr TQuandraExpression::TakeConjunct(TQuandraExprNode* conjunct) {
  if (Root.get() == conjunct) return std::move(Root);
  if (IsAnd(Root.get())) {
    auto& children = Root->Children;
    auto it = std::find_if(children.begin(), children.end(), [conjunct](auto& c) { return c.get() == conjunct; });
    if (it != children.end()) {
      NodePtr taken = std::move(*it);
      children.erase(it);
      if (children.empty()) Root.reset();
      return taken;
    }
  }
  QuandraRaise(QuandraErr::CondTakeConjunctNotFound, QuandraMsg::SInvalidIndexNoIndexOf);
}

// A null conjunct is ignored. A single non-AND root is wrapped in a new AND, with the old root
// first.
void TQuandraExpression::AddConjunct(NodePtr conjunct) {
  if (!conjunct) return;
  if (!Root) {
    Root = std::move(conjunct);
  } else if (IsAnd(Root.get())) {
    Root->AddChild(std::move(conjunct));
  } else {
    auto node = std::make_unique<TQuandraExprNodeBoolean>(QuandraOp::And);
    node->AddChild(std::move(Root));
    node->AddChild(std::move(conjunct));
    Root = std::move(node);
  }
}

// Takes ownership of the raw pointer passed in.
void TQuandraExpression::AddCondition(TQuandraExprNode* comparison) { AddConjunct(NodePtr(comparison)); }

void TQuandraExpression::FlattenAnd() {
  if (!IsAnd(Root.get())) return;
  auto& children = Root->Children;
  // The index is not advanced after a splice, because the next child slides into position i.
  // Spliced children go to the end, where the loop reaches them again, so deeper nesting flattens
  // too. For example, AND(a, AND(b, c), d) becomes AND(a, d, b, c).
  for (size_t i = 0; i < children.size();) {
    if (!IsAnd(children[i].get())) {
      ++i;
      continue;
    }
    NodePtr nested = std::move(children[i]);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    for (auto& c : nested->Children) children.push_back(std::move(c));
  }
}

// ---- key conditions ----

void TQuandraExpression::AddKeyConjunct(NodePtr comparison, bool last) {
  // A first comparison stands alone as root only when it is also the last column. Otherwise an AND
  // is started so later columns can be appended to it.
  if (Root) {
    Root->AddChild(std::move(comparison));
  } else if (last) {
    Root = std::move(comparison);
  } else {
    Root = std::make_unique<TQuandraExprNodeBoolean>(QuandraOp::And);
    Root->AddChild(std::move(comparison));
  }
}

// Builds equalities on the parent index columns, matched by position, from the foreign-key values
// in the other cursor's current record. NULL key values are skipped, so an all-NULL key leaves the
// expression empty.
void TQuandraExpression::BuildParentKeyCondition(TQuandraExprCursor* cursor, TQuandraExprCursor* other,
                                                 const TQuandraExprIndex& index,
                                                 const TQuandraExprForeignKey& foreignKey) {
  Clear();
  Cursor = cursor;
  // Key conditions always compare exactly, with case and full length respected.
  RawNullCompare = CaseInsensitive = PartialCompare = false;
  if (!other) QuandraRaise(QuandraErr::CondKeyConditionNoCursor, QuandraMsg::SNilPointer);
  const size_t count = foreignKey.ColumnIDs.size();
  for (size_t i = 0; i < count; ++i) {
    TQuandraExprColumn column;
    if (!other->FindColumnByID(foreignKey.ColumnIDs[i], column))
      QuandraRaiseFmt(QuandraErr::CondKeyFieldNotFound, QuandraMsg::SFieldNotFound,
                      {i < foreignKey.ColumnNames.size() ? foreignKey.ColumnNames[i] : std::string()});
    TQuandraVariant value;
    other->GetColumnValue(other->RecordBuffer(), column.Number, value);
    if (value.IsNull()) continue;
    // Position i must also exist in the index. A foreign key with more columns than the index
    // raises.
    if (i >= index.Columns.size()) QuandraRaise(QuandraErr::CondKeyColumnsMismatch, QuandraMsg::SInvalidIndexForSearch);
    auto field = std::make_unique<TQuandraExprNodeField>(cursor, "", index.Columns[i].Name);
    // The last column is marked by position, not by being the last non-NULL one. With key values
    // (NULL, 5) over two columns, only the second comparison is built and it becomes the bare
    // root.
    AddKeyConjunct(std::make_unique<TQuandraExprNodeComparison>(QuandraOp::Equal, false, false, false,
                                                                std::move(field),
                                                                std::make_unique<TQuandraExprNodeConst>(value)),
                   i + 1 == count);
  }
  // Prepare runs only when at least one comparison was built.
  if (Root) Root->Prepare();
}

// The reverse direction: the index columns' values are read from the other cursor, and the fields
// compared are the foreign-key columns of this cursor, matched by position.
void TQuandraExpression::BuildChildKeyCondition(TQuandraExprCursor* cursor, TQuandraExprCursor* other,
                                                const TQuandraExprIndex& index,
                                                const TQuandraExprForeignKey& foreignKey) {
  Clear();
  Cursor = cursor;
  const bool partial = foreignKey.MatchType == TQuandraConstraintDefForeignKeyAction::kMatchPartial;
  // Under MATCH PARTIAL, NULL values are kept as comparisons that use raw NULL comparison.
  // Otherwise NULL values are skipped, as in the parent case.
  RawNullCompare = partial;
  CaseInsensitive = PartialCompare = false;
  if (!other) QuandraRaise(QuandraErr::CondKeyConditionNoCursor, QuandraMsg::SNilPointer);
  const size_t count = index.Columns.size();
  for (size_t i = 0; i < count; ++i) {
    TQuandraExprColumn column;
    if (!other->FindColumn(index.Columns[i].Name, column))
      QuandraRaiseFmt(QuandraErr::CondKeyFieldNotFound, QuandraMsg::SFieldNotFound, {index.Columns[i].Name});
    TQuandraVariant value;
    other->GetColumnValue(other->RecordBuffer(), column.Number, value);
    if (value.IsNull() && !partial) continue;
    if (i >= foreignKey.ColumnNames.size())
      QuandraRaise(QuandraErr::CondKeyColumnsMismatch, QuandraMsg::SInvalidIndexForSearch);
    auto field = std::make_unique<TQuandraExprNodeField>(cursor, "", foreignKey.ColumnNames[i]);
    AddKeyConjunct(std::make_unique<TQuandraExprNodeComparison>(QuandraOp::Equal, false, false, RawNullCompare,
                                                                std::move(field),
                                                                std::make_unique<TQuandraExprNodeConst>(value)),
                   i + 1 == count);
  }
  if (Root) Root->Prepare();
}

void TQuandraExpression::BuildLocateCondition(TQuandraExprCursor* cursor, std::string_view fieldNames,
                                              const classlib::Variant& value, bool caseInsensitive, bool partialKey) {
  // A single value is handled as a one-element list.
  BuildLocateCondition(cursor, fieldNames, std::vector<classlib::Variant>{value}, caseInsensitive, partialKey);
}

void TQuandraExpression::BuildLocateCondition(TQuandraExprCursor* cursor, std::string_view fieldNames,
                                              const std::vector<classlib::Variant>& values, bool caseInsensitive,
                                              bool partialKey) {
  Clear();
  Cursor = cursor;
  RawNullCompare = false;
  std::vector<std::string> names;
  size_t start = 0;
  // The <= bound lets the text after the last ';' be read as a final piece; start then becomes
  // size + 1 and the loop ends. Pieces are trimmed of spaces and control characters, upper-cased,
  // and dropped when empty, so "Name; City;" gives NAME and CITY.
  while (start <= fieldNames.size()) {
    size_t end = fieldNames.find(';', start);
    if (end == std::string_view::npos) end = fieldNames.size();
    std::string_view piece = fieldNames.substr(start, end - start);
    while (!piece.empty() && static_cast<unsigned char>(piece.front()) <= ' ') piece.remove_prefix(1);
    while (!piece.empty() && static_cast<unsigned char>(piece.back()) <= ' ') piece.remove_suffix(1);
    if (!piece.empty()) names.push_back(classlib::UpperCase(piece));
    start = end + 1;
  }
  // The number of names must match the number of values. The error message carries both counts.
  if (names.size() != values.size())
    QuandraRaiseFmt(QuandraErr::CondLocateValueCountMismatch, QuandraMsg::SKeyValueCountMismatch,
                    {static_cast<int>(names.size()), static_cast<int>(values.size())});
  auto comparison = [&](size_t i) {
    return std::make_unique<TQuandraExprNodeComparison>(
        QuandraOp::Equal, caseInsensitive, partialKey, false, std::make_unique<TQuandraExprNodeField>(cursor, "", names[i]),
        ConstantOf(values[i]));
  };
  // One name gives a bare comparison and several give an AND. No names with no values leaves the
  // expression empty.
  if (names.size() == 1) {
    Root = comparison(0);
  } else if (!names.empty()) {
    auto node = std::make_unique<TQuandraExprNodeBoolean>(QuandraOp::And);
    for (size_t i = 0; i < names.size(); ++i) node->AddChild(comparison(i));
    Root = std::move(node);
  }
  // Binding only happens when a cursor was given.
  if (Cursor && Root) Root->Prepare();
}

// ---- push-down and join pairs ----

void TQuandraExpression::TakeEvaluable(TQuandraExprOperator* op) {
  // Moves every conjunct the operator can evaluate into the operator's filter, leaving the rest
  // here. A null root falls into the list branch, finds no conjuncts and returns.
  std::vector<NodePtr> taken;
  NodePtr condition;
  if (Root && !IsAnd(Root.get())) {
    // A single conjunct (a key look-up's) goes whole, without the lists.
    if (!Root->CanEvaluateIn(op)) return;
    // The whole root is moved, so this expression becomes empty.
    condition = std::move(Root);
  } else {
    for (TQuandraExprNode* conjunct : Conjuncts())
      if (conjunct->CanEvaluateIn(op)) taken.push_back(TakeConjunct(conjunct));
    // Nothing evaluable leaves both the expression and the operator unchanged.
    if (taken.empty()) return;
  }
  // An operator that already has a filter keeps it; the new conjuncts join it.
  if (TQuandraExpression* existing = op->FilterExpression(); existing && !existing->IsEmpty()) {
    // Conjuncts are appended to the existing filter and keep that filter's settings.
    if (condition) existing->AddConjunct(std::move(condition));
    for (auto& c : taken) existing->AddConjunct(std::move(c));
    return;
  }
  // A single conjunct becomes the filter as it is. Several are gathered under an AND, and a
  // leading conjunct that is itself an AND serves as the container.
  if (!condition && taken.size() == 1) {
    condition = std::move(taken[0]);
  } else if (!condition) {
    condition = IsAnd(taken[0].get()) ? std::move(taken[0]) : nullptr;
    if (!condition) {
      condition = std::make_unique<TQuandraExprNodeBoolean>(QuandraOp::And);
      condition->AddChild(std::move(taken[0]));
    }
    for (size_t i = 1; i < taken.size(); ++i) condition->AddChild(std::move(taken[i]));
  }
  auto filter = std::make_unique<TQuandraExpression>(std::move(condition));
  // The new filter takes this expression's settings.
  CopySettingsTo(*filter);
  op->SetFilterExpression(std::move(filter));
}

// Recursion goes into the inputs first, so each conjunct lands on the deepest operator that can
// evaluate it. The operator itself then takes what is left. With thisOperatorOnly set, only the
// operator itself is tried.
void TQuandraExpression::PushDownCondition(TQuandraExprOperator* op, bool thisOperatorOnly) {
  if (!Root || !op) return;
  if (!thisOperatorOnly) {
    const int32_t inputs = op->InputCount();
    auto push = [&](int32_t i) {
      if (i < inputs) PushDownCondition(op->Input(i), false);
    };
    // WHERE conditions go only into the preserved input of an outer join. Filtering the
    // NULL-extended side before the join would turn missing matches into kept rows. A full outer
    // join takes nothing into its inputs.
    switch (op->JoinKind()) {
      case TQuandraExprJoinKind::LeftOuter: push(0); break;
      case TQuandraExprJoinKind::RightOuter: push(1); break;
      case TQuandraExprJoinKind::FullOuter: break;
      default:
        for (int32_t i = 0; i < inputs; ++i) push(i);
        break;
    }
  }
  // The recursion may already have emptied the expression.
  if (Root) TakeEvaluable(op);
}

void TQuandraExpression::PushDownOnCondition(TQuandraExprOperator* join) {
  if (!Root || !join) return;
  // ON filters only the side that is not preserved; at the join itself a
  // filter would drop preserved rows instead of extending them with NULLs.
  switch (join->JoinKind()) {
    case TQuandraExprJoinKind::LeftOuter:
      if (join->InputCount() > 1) PushDownCondition(join->Input(1), false);
      return;
    case TQuandraExprJoinKind::RightOuter:
      if (join->InputCount() > 0) PushDownCondition(join->Input(0), false);
      return;
    case TQuandraExprJoinKind::FullOuter:
      return;
    default:
      // For an inner join, the ON conjuncts may go into the join and any of its inputs.
      PushDownCondition(join, false);
      return;
  }
}

int32_t TQuandraExpression::ExtractJoinConditions(TQuandraExprOperator* left, TQuandraExprOperator* right,
                                                  std::vector<TQuandraExprColumnName>& firstList,
                                                  std::vector<TQuandraExprColumnName>& secondList) {
  int32_t pairs = 0;
  for (TQuandraExprNode* conjunct : Conjuncts()) {
    auto* cmp = conjunct->AsComparison();
    // The static casts below depend on IsJoinCondition having accepted only comparisons whose two
    // children are fields.
    if (!cmp || !cmp->IsJoinCondition(left, right)) continue;
    auto* a = static_cast<TQuandraExprNodeField*>(cmp->Child(0));
    auto* b = static_cast<TQuandraExprNodeField*>(cmp->Child(1));
    // The two lists stay parallel: entry k of each names the two sides of the k-th pair.
    firstList.push_back({a->Qualifier(), a->FieldName()});
    secondList.push_back({b->Qualifier(), b->FieldName()});
    // The returned owner is discarded, which destroys the comparison. Its fields are not read
    // after this.
    TakeConjunct(conjunct);
    ++pairs;
  }
  return pairs;
}

// ---- index scan conditions ----

namespace {

// Relies on the integer types lying contiguously in the enumeration from ShortInt to Cardinal.
bool IsIntegerType(DT t) { return t >= DT::ShortInt && t <= DT::Cardinal; }
bool IsAnsiFixedOrVar(DT t) { return t == DT::Char || t == DT::Varchar; }

// On a descending index, the direction of a bound is reversed in key order. For example, A > 5
// becomes a Less scan.
TQuandraScanKind ScanKind(uint8_t op, bool descending) {
  switch (op) {
    case QuandraOp::Equal: return TQuandraScanKind::Equal;
    case QuandraOp::Greater: return descending ? TQuandraScanKind::Less : TQuandraScanKind::Greater;
    case QuandraOp::Less: return descending ? TQuandraScanKind::Greater : TQuandraScanKind::Less;
    case QuandraOp::GreaterOrEqual:
      return descending ? TQuandraScanKind::LessOrEqual : TQuandraScanKind::GreaterOrEqual;
    case QuandraOp::LessOrEqual:
      return descending ? TQuandraScanKind::GreaterOrEqual : TQuandraScanKind::LessOrEqual;
    default: return TQuandraScanKind::None;
  }
}

// Rewrites const-first comparisons as field-first ones, so 5 < A reads as A > 5. Equal and
// NotEqual are unchanged.
uint8_t Mirrored(uint8_t op) {
  switch (op) {
    case QuandraOp::Greater: return QuandraOp::Less;
    case QuandraOp::Less: return QuandraOp::Greater;
    case QuandraOp::GreaterOrEqual: return QuandraOp::LessOrEqual;
    case QuandraOp::LessOrEqual: return QuandraOp::GreaterOrEqual;
    default: return op;
  }
}

// The constant in the column's own type when an index key built from it
// selects exactly the rows the comparison itself would, but for the NULL rows
// when nullRows is set; null otherwise. The result is the constant itself
// when it has the column's integer type already, else a value made in
// converted.
const TQuandraVariant* KeyValue(const TQuandraExprNodeComparison& cmp, const FieldConstPair& p,
                                std::optional<TQuandraVariant>& converted, bool& nullRows) {
  const TQuandraExprColumn& column = p.Field->Column();
  const TQuandraVariant& constant = p.Const->Value;
  nullRows = false;
  // A parsed comparison never holds for NULL; the index sorts NULL first, so
  // an upper bound also takes in the NULL rows.
  if (cmp.RawNullCompare) {
    // The operator is taken in field-first orientation.
    const uint8_t op = p.ConstFirst ? Mirrored(cmp.OpCode) : cmp.OpCode;
    // With raw NULL comparison, a NULL constant yields no key at all.
    if (constant.IsNull()) return nullptr;
    // Less and LessOrEqual bounds reach down into the NULL keys, which is why nullRows is reported
    // for them.
    nullRows = op == QuandraOp::Less || op == QuandraOp::LessOrEqual;
  }
  // Nothing to convert or check (a key look-up by a parameter mostly): no
  // value is made for it.
  if (!constant.IsNull() && constant.DataType() == column.DataType && IsIntegerType(column.DataType))
    return &constant;
  // Past the fast return, the key is always a new value held in converted.
  TQuandraVariant& key = converted.emplace();
  // A NULL constant without raw NULL comparison becomes a NULL key of the column's type.
  if (constant.IsNull()) {
    key.Clear(column.DataType);
    return &key;
  }
  // The comparison runs in the type it brings its operands to; the index in
  // the column's. They agree when that type is the column's, or when the
  // constant converts exactly within the integers or the ANSI texts.
  const DT common = p.ConstFirst ? ComparisonType(constant.DataType(), column.DataType)
                                 : ComparisonType(column.DataType, constant.DataType());
  // The key starts as a copy of the constant and is then converted to the column's type.
  key.Assign(constant, true);
  try {
    key.ConvertTo(column.DataType);
  } catch (const classlib::Exception&) {
    // A constant that cannot be converted to the column's type is left to the row test.
    return nullptr;
  }
  if (key.IsNull()) return nullptr;
  // When the comparison's common type differs from the column's, the key is accepted only within
  // the same family and only if converting back leaves the value equal. A fractional constant
  // against an integer column, for example, is refused.
  if (common != column.DataType) {
    const bool sameFamily = (IsIntegerType(common) && IsIntegerType(column.DataType)) ||
                            (IsAnsiFixedOrVar(common) && IsAnsiFixedOrVar(column.DataType));
    if (!sameFamily || key.Compare(constant, false, false, false) != QuandraCmpEqual) return nullptr;
  }
  // A text longer than the column would be cut in the key.
  if (key.IsText()) {
    // The data size counts one terminating unit, which is subtracted. An ANSI "ABC" of 4 bytes
    // counts as 3 units.
    const int64_t units = key.IsWideText() ? key.DataSize() / 2 - 1 : key.DataSize() - 1;
    // A column without a positive size gives no key for text.
    if (column.Size <= 0 || units > column.Size) return nullptr;
  }
  return &key;
}

}  // namespace

namespace {

// The conjuncts of a condition as they stand now, kept apart from the tree
// while conjuncts are taken out of it; a few live inline.
class ConjunctSnapshot {
 public:
  // The pointers are copied up front, so TakeConjunct can remove children from the AND while the
  // caller iterates. Up to eight entries fit inline, and a larger AND reserves heap space before
  // the first push.
  explicit ConjunctSnapshot(const TQuandraExprNode* root) {
    if (!root) return;
    if (!IsAnd(root)) {
      inline_[count_++] = const_cast<TQuandraExprNode*>(root);
      return;
    }
    const auto& children = root->Children;
    if (children.size() > kInline) heap_.reserve(children.size());
    for (const auto& c : children) {
      // Whether the heap is in use is decided by its reserved capacity, so the inline array and
      // the vector are never mixed.
      if (heap_.capacity() > 0)
        heap_.push_back(c.get());
      else
        inline_[count_] = c.get();
      ++count_;
    }
  }
  // Iteration reads the heap when it holds entries, otherwise the inline array.
  TQuandraExprNode* const* begin() const { return heap_.empty() ? inline_ : heap_.data(); }
  TQuandraExprNode* const* end() const { return begin() + count_; }

 private:
  static constexpr size_t kInline = 8;
  // Only the first count_ are set and read.
  TQuandraExprNode* inline_[kInline];
  std::vector<TQuandraExprNode*> heap_;
  size_t count_ = 0;
};

// A table has few indexes: their leading columns are read in place.
template <class Index>
class ScanIndexes {
 public:
  // Up to eight indexes are built in place in the inline union, each placement-constructed before
  // fill writes it. More indexes go to a value-initialized vector instead.
  template <class Fill>
  ScanIndexes(size_t count, Fill fill) {
    if (count > kInline) heap_.resize(count);
    Index* items = data();
    for (size_t i = 0; i < count; ++i) {
      if (heap_.empty()) ::new (&items[i]) Index();
      fill(i, items[i]);
    }
    count_ = count;
  }
  Index* data() { return heap_.empty() ? inline_.items : heap_.data(); }
  size_t size() const { return count_; }

 private:
  static constexpr size_t kInline = 8;
  // No destructor runs for the inline slots, so only trivially destructible index types are
  // allowed.
  static_assert(std::is_trivially_destructible_v<Index>);
  // Only the slots in use are made (a table has one or two indexes).
  union Slots {
    Slots() {}
    Index items[kInline];
  } inline_;
  std::vector<Index> heap_;
  size_t count_ = 0;
};

}  // namespace

// Only an index's leading column is read, because scan conditions use one key column. An index
// with no columns is kept but marked so it is never chosen.
void TQuandraExpression::ReadScanIndex(const TQuandraIndexDef& def, ScanIndex& index) {
  index.ID = def.ObjectID();
  index.HasColumns = def.GetColumnCount() > 0;
  if (!index.HasColumns) return;
  const TQuandraIndexColumn& lead = def.GetColumn(0);
  index.Column = lead.Name();
  index.Descending = lead.Descending();
  index.CaseInsensitive = lead.CaseInsensitive();
}

void TQuandraExpression::ExtractScanConditions(const TQuandraIndexDefs& indexDefs,
                                               TQuandraScanSearchConditionArray& conditions,
                                               TQuandraScanRestoreList& pending) {
  // The index summaries are rebuilt on every call. The overload taking a version caches them
  // instead.
  ScanIndexes<ScanIndex> indexes(static_cast<size_t>(indexDefs.GetCount()), [&](size_t i, ScanIndex& index) {
    ReadScanIndex(indexDefs.GetItem(static_cast<int32_t>(i)), index);
  });
  ExtractScanConditions(indexes.data(), indexes.size(), conditions, pending);
}

void TQuandraExpression::ExtractScanConditions(const TQuandraIndexDefs& indexDefs, uint64_t version,
                                               TQuandraScanSearchConditionArray& conditions,
                                               TQuandraScanRestoreList& pending) {
  // Version 0 means the index definitions carry no version, so nothing is cached.
  if (version == 0) {
    ExtractScanConditions(indexDefs, conditions, pending);
    return;
  }
  ReadScanIndexes(indexDefs, version);
  ExtractScanConditions(scanIndexes_.data(), scanIndexes_.size(), conditions, pending);
}

// The cache is keyed by the definitions' address and version. It is invalidated before rereading,
// so an exception part-way through cannot leave a half-filled cache marked valid.
void TQuandraExpression::ReadScanIndexes(const TQuandraIndexDefs& indexDefs, uint64_t version) {
  if (scanIndexDefs_ == &indexDefs && scanIndexVersion_ == version) return;
  scanIndexDefs_ = nullptr;
  const auto count = static_cast<size_t>(indexDefs.GetCount());
  scanIndexes_.assign(count, ScanIndex());
  for (size_t i = 0; i < count; ++i) ReadScanIndex(indexDefs.GetItem(static_cast<int32_t>(i)), scanIndexes_[i]);
  scanIndexDefs_ = &indexDefs;
  scanIndexVersion_ = version;
}

bool TQuandraExpression::KeyEquality(const TQuandraIndexDefs& indexDefs, uint64_t version,
                                     TQuandraScanSearchCondition& key) {
  // A fast path for a root that is a single exact equality on an integer column. With version 0
  // there is nothing to cache against, so it reports false.
  auto* cmp = Root && version != 0 ? Root->AsComparison() : nullptr;
  if (!cmp || cmp->PartialCompare || cmp->OpCode != QuandraOp::Equal) return false;
  const FieldConstPair p = SplitComparison(cmp);
  // An integer column's key is written over the last one whole; a NULL
  // finds no row by the index.
  if (!p.Field || !p.Const || !p.Field->Cursor() || p.Const->Value.IsNull() ||
      !IsIntegerType(p.Field->Column().DataType))
    return false;
  // The key as ExtractScanConditions makes it (a value of the column's own
  // type, a parameter's mostly, as it is).
  std::optional<TQuandraVariant> converted;
  const TQuandraVariant* value = &p.Const->Value;
  // A constant already in the column's type is used as it stands. Otherwise KeyValue decides, and
  // a missing key or one that also takes in NULL rows gives up the fast path.
  if (value->DataType() != p.Field->Column().DataType) {
    bool nullRows = false;
    value = KeyValue(*cmp, p, converted, nullRows);
    if (!value || nullRows) return false;
  }
  TQuandraExprCursor& cursor = *p.Field->Cursor();
  KeptKey& kept = keptKey_;
  // The key buffer and the chosen index are reused while the comparison, field, definitions,
  // version and record-buffer size all stay the same. Any change frees the old buffer and chooses
  // again.
  if (kept.Comparison != cmp || kept.Field != p.Field || kept.Defs != &indexDefs || kept.Version != version ||
      kept.Size != cursor.RecordBufferSize()) {
    kept.Comparison = nullptr;
    if (kept.Condition.KeyBuffer) MemoryManager().FreeAndNillMem(kept.Condition.KeyBuffer);
    ReadScanIndexes(indexDefs, version);
    const ScanIndex* chosen = ChooseScanIndex(scanIndexes_.data(), scanIndexes_.size(), *p.Field, cmp->CaseInsensitive);
    // With no suitable index, kept.Comparison stays null, so the next call chooses again.
    if (!chosen) return false;
    kept.Condition = TQuandraScanSearchCondition{};
    kept.Condition.Kind = ScanKind(QuandraOp::Equal, chosen->Descending);
    kept.Condition.KeyColumnCount = 1;
    kept.Condition.IndexID = chosen->ID;
    kept.Condition.KeyBuffer = cursor.NewRecordBuffer();
    kept.Size = cursor.RecordBufferSize();
    kept.Defs = &indexDefs;
    kept.Version = version;
    kept.Field = p.Field;
    kept.Comparison = cmp;
  }
  // Only this column of the buffer is ever written.
  cursor.SetColumnValue(kept.Condition.KeyBuffer, p.Field->ColumnNumber(), *value);
  // The returned condition points at the kept buffer. That buffer stays with this expression and
  // is freed here when the key is next rebuilt.
  key = kept.Condition;
  return true;
}

const TQuandraExpression::ScanIndex* TQuandraExpression::ChooseScanIndex(const ScanIndex* indexes, size_t count,
                                                                         const TQuandraExprNodeField& field,
                                                                         bool caseInsensitive) {
  // The bound column's name is preferred over the name as written. Names are matched without case.
  const std::string& name = field.IsBound() && !field.Column().Name.empty() ? field.Column().Name : field.FieldName();
  const bool text = IsTextDataType(field.Column().DataType);
  for (size_t i = 0; i < count; ++i) {
    const ScanIndex& index = indexes[i];
    if (!index.HasColumns || !classlib::SameText(index.Column, name)) continue;
    // Only for text columns must the index's case-insensitivity match the comparison's. The first
    // matching index in list order wins.
    if (text && index.CaseInsensitive != caseInsensitive) continue;
    return &index;
  }
  return nullptr;
}

void TQuandraExpression::ExtractScanConditions(const TQuandraExprIndexList& list,
                                               TQuandraScanSearchConditionArray& conditions,
                                               TQuandraScanRestoreList& pending) {
  // The same leading-column summary as ReadScanIndex, built from an index list instead of
  // definitions.
  ScanIndexes<ScanIndex> indexes(list.size(), [&](size_t i, ScanIndex& index) {
    index.ID = list[i].ID;
    index.HasColumns = !list[i].Columns.empty();
    if (!index.HasColumns) return;
    index.Column = list[i].Columns[0].Name;
    index.Descending = list[i].Columns[0].Descending;
    index.CaseInsensitive = list[i].Columns[0].CaseInsensitive;
  });
  ExtractScanConditions(indexes.data(), indexes.size(), conditions, pending);
}

void TQuandraExpression::ExtractScanConditions(const ScanIndex* indexes, size_t count,
                                               TQuandraScanSearchConditionArray& conditions,
                                               TQuandraScanRestoreList& pending) {
  // An upper bound stays in the expression only to turn the NULL rows away;
  // a bound of this expression on the same index column that no NULL key
  // meets (=, >, >= a value) turns them away as well, so it goes then too.
  struct NullGuard {
    TQuandraExprNodeComparison* Comparison;
    const ScanIndex* Index;
    size_t Pending;
  };
  // At most four guards and four null-free bounds are tracked. Past that, an upper bound simply
  // stays in the expression as a row test.
  std::array<NullGuard, 4> guards;
  size_t guardCount = 0;
  std::array<const ScanIndex*, 4> nullFree{};
  size_t nullFreeCount = 0;
  // Iterates a snapshot, because matching comparisons are taken out of the tree inside the loop.
  for (TQuandraExprNode* conjunct : ConjunctSnapshot(Root.get())) {
    // Only exact, non-partial comparisons from Equal through LessOrEqual are used, excluding
    // NotEqual. This relies on the order of those operator codes.
    auto* cmp = conjunct->AsComparison();
    if (!cmp || cmp->PartialCompare || cmp->OpCode == QuandraOp::NotEqual || cmp->OpCode < QuandraOp::Equal ||
        cmp->OpCode > QuandraOp::LessOrEqual)
      continue;
    const FieldConstPair p = SplitComparison(cmp);
    if (!p.Field || !p.Const) continue;
    const ScanIndex* chosen = ChooseScanIndex(indexes, count, *p.Field, cmp->CaseInsensitive);
    if (!chosen) continue;
    // A field matched to an index must have a cursor, and the chosen index must have columns. Both
    // raise otherwise.
    if (!p.Field->Cursor()) QuandraRaise(QuandraErr::CondScanFieldNoCursor, QuandraMsg::SPointerIsNil);
    if (!chosen->HasColumns) QuandraRaise(QuandraErr::CondScanIndexNoColumns, QuandraMsg::SInvalidIndexForSearch);
    std::optional<TQuandraVariant> converted;
    bool nullRows = false;
    const TQuandraVariant* value = KeyValue(*cmp, p, converted, nullRows);
    if (!value) continue;  // the comparison stays for the row test
    const TQuandraVariant& key = *value;

    TQuandraScanSearchCondition condition;
    condition.Kind = ScanKind(p.ConstFirst ? Mirrored(cmp->OpCode) : cmp->OpCode, chosen->Descending);
    condition.KeyColumnCount = 1;
    condition.IndexID = chosen->ID;
    TQuandraExprCursor* cursor = p.Field->Cursor();
    uint32_t keySize = 0;
    // Each condition gets its own buffer, reusing the spare one when its size fits.
    void* keyBuffer = TakeKeyBuffer(*cursor, keySize);
    try {
      cursor->SetColumnValue(keyBuffer, p.Field->ColumnNumber(), key);
      // Once the entry is recorded, the buffer belongs to the pending list. If writing the key or
      // recording the entry fails first, the buffer is freed here.
      pending.push_back({keyBuffer, cmp, this, !nullRows, keySize});
    } catch (...) {
      MemoryManager().FreeAndNillMem(keyBuffer);
      throw;
    }
    condition.KeyBuffer = keyBuffer;
    // The bound still ends the index walk; the comparison stays to turn the
    // NULL rows away.
    if (nullRows) {
      // An upper bound's comparison is kept in the tree for now and remembered as a guard. The
      // scan condition is still added so the bound limits the index walk.
      if (guardCount < guards.size()) guards[guardCount++] = {cmp, chosen, pending.size() - 1};
      conditions.Add(condition);
      continue;
    }
    // From here the comparison leaves the tree. TakeConjunct's result is released rather than
    // destroyed, because the pending entry keeps the pointer to put it back.
    const uint8_t op = p.ConstFirst ? Mirrored(cmp->OpCode) : cmp->OpCode;
    // A non-NULL lower bound or equality on an index keeps NULL keys out of that index's walk.
    if ((op == QuandraOp::Equal || op == QuandraOp::Greater || op == QuandraOp::GreaterOrEqual) &&
        !key.IsNull() && nullFreeCount < nullFree.size())
      nullFree[nullFreeCount++] = chosen;
    // Recorded as pending first, so the comparison comes back whatever fails
    // from here on.
    TakeConjunct(cmp).release();
    conditions.Add(condition);
  }
  // A guard goes only when a null-free bound was found on the same index. For example, with A <=
  // 10 AND A >= 3 on index A, both comparisons end up taken out, in either order.
  for (size_t g = 0; g < guardCount; ++g) {
    const NullGuard& guard = guards[g];
    if (std::find(nullFree.begin(), nullFree.begin() + nullFreeCount, guard.Index) == nullFree.begin() + nullFreeCount)
      continue;
    // The entry is marked as taken, matching what the other taken comparisons record.
    pending[guard.Pending].Taken = true;
    TakeConjunct(guard.Comparison).release();
  }
}

void* TQuandraExpression::TakeKeyBuffer(TQuandraExprCursor& cursor, uint32_t& size) {
  const size_t bytes = cursor.RecordBufferSize();
  // A record size of zero, or one too large for 32 bits, is recorded as 0, so that buffer is never
  // kept as a spare.
  size = bytes > 0 && bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0;
  // The spare is reused only when its size matches exactly, and it is cleared before reuse. If
  // clearing fails, the spare is freed instead.
  if (spareKey_ && size != 0 && size == spareKeySize_) {
    void* buffer = spareKey_;
    spareKey_ = nullptr;
    try {
      cursor.ClearRecordBuffer(buffer);
    } catch (...) {
      MemoryManager().FreeAndNillMem(buffer);
      throw;
    }
    return buffer;
  }
  return cursor.NewRecordBuffer();
}

// At most one spare buffer is kept. A second buffer, or one of size 0, is freed.
void TQuandraExpression::ReleaseKeyBuffer(void* keyBuffer, uint32_t size) {
  if (!keyBuffer) return;
  if (!spareKey_ && size != 0) {
    spareKey_ = keyBuffer;
    spareKeySize_ = size;
    return;
  }
  MemoryManager().FreeAndNillMem(keyBuffer);
}

// All or nothing: every conjunct must compare a bound integer column at a known offset with a
// non-NULL integer constant. NotEqual is accepted here. On false, test.Conjuncts may hold the
// comparisons made before the failing one, and an empty expression also gives false.
bool TQuandraExpression::CompileRecordTest(TQuandraCompiledCondition& test) {
  using Op = TQuandraRecordCompareOp;
  test.Conjuncts.clear();
  for (TQuandraExprNode* conjunct : Conjuncts()) {
    auto* cmp = conjunct->AsComparison();
    if (!cmp || cmp->PartialCompare || cmp->OpCode < QuandraOp::Equal || cmp->OpCode > QuandraOp::LessOrEqual)
      return false;
    const FieldConstPair p = SplitComparison(cmp);
    if (!p.Field || !p.Const || !p.Field->Cursor() || !p.Field->IsBound()) return false;
    const TQuandraExprColumn& column = p.Field->Column();
    const TQuandraVariant& constant = p.Const->Value;
    // The null bitmap opens every record buffer, so a column whose data sits
    // at offset 0 has not told where its data is.
    if (!IsIntegerType(column.DataType) || column.Offset <= 0) return false;
    if (constant.IsNull() || !IsIntegerType(constant.DataType())) return false;
    TQuandraRecordComparison c;
    c.Column = column.Number;
    c.Offset = column.Offset;
    c.Type = column.DataType;
    // The constant is kept as a 64-bit value, whatever its integer type.
    c.Constant = constant.GetAsLargeInt();
    // Const-first comparisons are mirrored first. GreaterOrEqual is the only operator code left
    // for the default case.
    switch (p.ConstFirst ? Mirrored(cmp->OpCode) : cmp->OpCode) {
      case QuandraOp::Equal: c.Op = Op::Equal; break;
      case QuandraOp::NotEqual: c.Op = Op::NotEqual; break;
      case QuandraOp::Less: c.Op = Op::Less; break;
      case QuandraOp::Greater: c.Op = Op::Greater; break;
      case QuandraOp::LessOrEqual: c.Op = Op::LessOrEqual; break;
      default: c.Op = Op::GreaterOrEqual; break;
    }
    test.Conjuncts.push_back(c);
  }
  return !test.Conjuncts.empty();
}

// True when an equality compares a sized string column with a text constant having more characters
// than the column's size, which no row can match. For example, 'ABCDEF' (6 characters) against a
// column of size 5. Only equalities are checked.
bool TQuandraExpression::HasUnsatisfiableCondition() {
  for (TQuandraExprNode* conjunct : Conjuncts()) {
    auto* cmp = conjunct->AsComparison();
    if (!cmp || cmp->OpCode != QuandraOp::Equal) continue;
    const FieldConstPair p = SplitComparison(cmp);
    if (!p.Field || !p.Const || !p.Field->IsBound()) continue;
    const TQuandraExprColumn& column = p.Field->Column();
    const TQuandraVariant& constant = p.Const->Value;
    if (!IsStringFieldType(column.FieldType) || column.Size <= 0 || constant.IsNull() || !constant.IsText()) continue;
    // Characters never outnumber the units a column's size counts.
    const int64_t chars = constant.IsWideText() ? static_cast<int64_t>(classlib::Utf16Length(constant.GetAsWideString()))
                                                : static_cast<int64_t>(classlib::Utf8Length(constant.GetAsString()));
    if (chars > column.Size) return true;
  }
  return false;
}
