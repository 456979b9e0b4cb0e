// COUNT(*), COUNT, SUM, AVG, MIN and MAX, with DISTINCT.
#include <cstring>

#include "engine/common/QuandraConvert.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraRuntimeErrors.h"
#include "engine/sql/expressions/QuandraExprNodes.h"

using DT = TQuandraDataType;
using FT = TQuandraFieldType;

namespace {

// Currency counts as floating here, so SUM keeps a Currency argument in its own type instead of
// widening it to LargeInt.
bool IsFloatFieldType(FT t) { return t == FT::Single || t == FT::Double || t == FT::Extended || t == FT::Currency; }

// A 32- or 64-bit signed integer value read from its bytes; false otherwise.
bool PlainInteger(const TQuandraVariant& v, int64_t& out) {
  // Only Integer with at least 4 bytes and LargeInt with at least 8 are read directly. Every other
  // type, and NULL, returns false and takes the general path in Accumulate.
  if (v.IsNull()) return false;
  if (v.DataType() == DT::Integer && v.DataSize() >= 4) {
    int32_t x;
    std::memcpy(&x, v.Data(), 4);
    out = x;
    return true;
  }
  if (v.DataType() == DT::LargeInt && v.DataSize() >= 8) {
    std::memcpy(&out, v.Data(), 8);
    return true;
  }
  return false;
}

// An integer of TYPE (Integer or LargeInt, as PlainInteger reads them); a
// total beyond 64 bits raises the range error rather than wrap.
void StoreInteger(TQuandraVariant& v, DT type, __int128 x) {
  // The check is against the 64-bit limits only. It guards the 128-bit total that SUM and AVG keep
  // in the aggregate state.
  if (x < INT64_MIN || x > INT64_MAX) RaiseRangeError();
  v.Clear(type);
  if (type == DT::Integer)
    v.SetAsInteger(static_cast<int32_t>(x));
  else
    v.SetAsLargeInt(x);
}

// How MIN and MAX order VALUE against the best so far: without letter case,
// and texts equal that way by their case, so that the answer does not
// depend on which of them came first.
uint8_t ExtremeOrder(const TQuandraVariant& value, const TQuandraVariant& best) {
  // The first comparison ignores letter case. Only on a tie, as with "abc" against "ABC", does the
  // second, case-sensitive comparison decide.
  const uint8_t order = value.Compare(best, true, true, false);
  return order == QuandraCmpEqual ? value.Compare(best, true, false, false) : order;
}

}  // namespace

bool TQuandraAggregateState::ValueLess::operator()(const std::unique_ptr<TQuandraVariant>& a,
                                                   const std::unique_ptr<TQuandraVariant>& b) const {
  // Strict weak order for the DISTINCT set. Two values that compare neither less nor greater count
  // as one entry.
  return a->Compare(*b, false, false, false) == QuandraCmpLess;
}

TQuandraExprNodeAggregated::TQuandraExprNodeAggregated(uint8_t opCode, bool distinct,
                                                       std::unique_ptr<TQuandraExprNode> argument)
    : TQuandraExprNode(opCode), Distinct(distinct) {
  AddChild(std::move(argument));
}

TQuandraExprNodeAggregated::~TQuandraExprNodeAggregated() = default;

// Resets the per-group state. It must run before the first Accumulate of each group, because the
// fast paths read Count, Total and TotalType as left here.
void TQuandraExprNodeAggregated::StartAggregation() {
  TQuandraAggregateState& s = *state_;
  s.Count = 0;
  s.Total = 0;
  s.TotalType = DT::Unknown;
  s.More.reset();
  sumType_ = DT::Unknown;
  // The accumulation type is chosen once per group. For example, AVG over an Integer column sums
  // in LargeInt, AVG over Single sums in Double, and SUM follows this node's own result type.
  if (OpCode == QuandraOp::Sum || OpCode == QuandraOp::Avg) {
    if (Children.empty()) QuandraRaise(QuandraErr::ExprNodeNoChildren, QuandraMsg::SNoChildrenInNode);
    // Integers add up in 64 bits; floats and currency in their own type
    // (AVG in double precision at least).
    const FT argType = Children[0]->GetDataType();
    if (OpCode == QuandraOp::Sum)
      sumType_ = FieldTypeToDataType(GetDataType());
    else
      sumType_ = argType == FT::Extended ? DT::Extended : IsFloatFieldType(argType) ? DT::Double : DT::LargeInt;
  }
  // DISTINCT needs the extra state, so RunningValue is called to create it before the seen-set is
  // attached. Because More then exists, the MIN/MAX integer fast path is skipped for DISTINCT.
  if (!Distinct) return;
  if (Children.empty()) QuandraRaise(QuandraErr::ExprNodeNoChildren, QuandraMsg::SNoChildrenInNode);
  // Distinct values are keyed in the argument's own type, so equal values that arrive in different
  // types collapse into one entry.
  distinctType_ = FieldTypeToDataType(Children[0]->GetDataType());
  RunningValue();
  s.More->Seen = std::make_unique<std::set<std::unique_ptr<TQuandraVariant>, TQuandraAggregateState::ValueLess>>();
}

// Creates the extra state lazily, typed like the current Value. It also moves any integer total or
// best value kept in Total into the variant, so callers always see a single running value.
TQuandraVariant& TQuandraExprNodeAggregated::RunningValue() {
  TQuandraAggregateState& s = *state_;
  if (!s.More) {
    s.More = std::make_unique<TQuandraAggregateState::Extra>();
    s.More->Value.Clear(Value.DataType());
  }
  // After the move, TotalType is Unknown, marking that Total no longer holds the result.
  if (s.TotalType != DT::Unknown) {
    StoreInteger(s.More->Value, s.TotalType, s.Total);
    s.TotalType = DT::Unknown;
  }
  return s.More->Value;
}

// Always true when the node is not DISTINCT. Otherwise a converted copy is inserted into the
// seen-set, and the result is false when an equal key was already there.
bool TQuandraExprNodeAggregated::IsNewValue(const TQuandraVariant& value) {
  if (!Distinct || !state_->More || !state_->More->Seen) return true;
  auto key = std::make_unique<TQuandraVariant>();
  key->Assign(value, true);
  if (distinctType_ != DT::Unknown && key->DataType() != distinctType_) key->ConvertTo(distinctType_);
  return state_->More->Seen->insert(std::move(key)).second;
}

void TQuandraExprNodeAggregated::Accumulate() {
  TQuandraAggregateState& s = *state_;
  // COUNT(*) counts every row, including rows whose columns are all NULL.
  if (OpCode == QuandraOp::CountAll) {
    ++s.Count;
    return;
  }
  // Every other operator reads its argument from the first child.
  if (Children.empty()) QuandraRaise(QuandraErr::ExprNodeNoChildren, QuandraMsg::SNoChildrenInNode);
  const TQuandraVariant& argument = Children[0]->GetValue();
  const bool sum = OpCode == QuandraOp::Sum || OpCode == QuandraOp::Avg;
  // Integer sums add up in 64 bits without converting each value.
  if (sum && !Distinct && sumType_ == DT::LargeInt) {
    // The integer is added as it stands into the 128-bit total, with no variant made. A NULL or
    // non-integer argument falls through to the general path below.
    if (int64_t x; PlainInteger(argument, x)) {
      s.Total += x;
      s.TotalType = DT::LargeInt;
      if (OpCode == QuandraOp::Avg) ++s.Count;
      return;
    }
  }
  // Plain COUNT only counts non-NULL values. COUNT DISTINCT goes on to the set check in the
  // switch.
  if (OpCode == QuandraOp::Count && !Distinct) {
    if (!argument.IsNull()) ++s.Count;
    return;
  }
  const bool extreme = OpCode == QuandraOp::Min || OpCode == QuandraOp::Max;
  // While no extra state exists, the best integer is held in Total with its type in TotalType. For
  // example, after Integer 7 and Integer 3, MIN holds 3. A later LargeInt or text value falls
  // through, and RunningValue moves 3 into the variant first.
  if (extreme && !s.More) {
    // Integers of one type are compared in place; a NULL changes nothing.
    if (argument.IsNull()) return;
    if (int64_t x; PlainInteger(argument, x) && (s.TotalType == DT::Unknown || s.TotalType == argument.DataType())) {
      if (s.TotalType == DT::Unknown || (OpCode == QuandraOp::Min ? x < s.Total : x > s.Total)) {
        s.Total = x;
        s.TotalType = argument.DataType();
      }
      return;
    }
  }
  // Later conversions work on a copy, so the child's value is left unchanged.
  TQuandraVariant value;
  value.Assign(argument, true);
  switch (OpCode) {
    case QuandraOp::Sum:
    case QuandraOp::Avg: {
      if (value.IsNull()) return;
      // A non-numeric, non-NULL argument raises with the operator's name in the message.
      if (!value.IsNumeric())
        QuandraRaiseFmt(OpCode == QuandraOp::Sum ? QuandraErr::AggSumNotNumeric : QuandraErr::AggAvgNotNumeric,
                        QuandraMsg::SNotNumericArgument, {OpCode == QuandraOp::Sum ? "SUM" : "AVG"});
      // The DISTINCT test runs before conversion to the sum type, and it uses its own key type.
      if (!IsNewValue(value)) return;
      if (sumType_ != DT::Unknown) value.ConvertTo(sumType_);
      if (OpCode == QuandraOp::Avg) ++s.Count;
      // An integer sum keeps adding into the 128-bit total. Overflow is only detected when the
      // total is stored or averaged.
      if (sumType_ == DT::LargeInt) {
        s.Total += value.GetAsLargeInt();
        s.TotalType = DT::LargeInt;
        return;
      }
      // Floating and currency totals live in the running variant. The first value is copied into
      // it and later ones are added.
      TQuandraVariant& total = RunningValue();
      if (total.IsNull())
        total.Assign(value, true);
      else
        total.Add(value);
      return;
    }
    case QuandraOp::Min:
    case QuandraOp::Max: {
      TQuandraVariant& best = RunningValue();
      // The first value becomes the best even when it is NULL. A NULL best is replaced by the next
      // value, so a leading NULL does not stick.
      if (best.IsNull()) {
        best.Assign(value, true);
        return;
      }
      if (value.IsNull()) return;
      if (ExtremeOrder(value, best) == (OpCode == QuandraOp::Min ? QuandraCmpLess : QuandraCmpGreater))
        best.Assign(value, true);
      return;
    }
    // Only COUNT DISTINCT reaches this case, because plain COUNT returned earlier.
    case QuandraOp::Count:
      if (!value.IsNull() && IsNewValue(value)) ++s.Count;
      return;
    // Any other operator code raises with the operator's text.
    default:
      QuandraRaiseFmt(QuandraErr::AggAccumulateUnknownOperator, QuandraMsg::SUnknownOperator, {QuandraOpText(OpCode)});
  }
}

TQuandraVariant& TQuandraExprNodeAggregated::GetValue() {
  const TQuandraAggregateState& s = *state_;
  switch (OpCode) {
    case QuandraOp::Avg:
      // AVG of no rows, or of only NULLs, is a NULL Double.
      if (s.Count == 0 || (s.TotalType == DT::Unknown && (!s.More || s.More->Value.IsNull()))) {
        Value.Clear(DT::Double);
        return Value;
      }
      {
        // Floating-point division, whatever type the sum has.
        TQuandraVariant count(DT::Double);
        count.SetAsDouble(static_cast<double>(s.Count));
        // A 128-bit total is divided in long double precision. For example, two values of
        // INT64_MAX give a total of about 1.8e19 and a mean of about 9.2e18, which fits a double.
        if (s.TotalType != DT::Unknown && (s.Total < INT64_MIN || s.Total > INT64_MAX)) {
          // The mean of a total beyond 64 bits still fits.
          Value.Clear(DT::Double);
          Value.SetAsDouble(static_cast<double>(static_cast<long double>(s.Total) / s.Count));
          return Value;
        }
        // Otherwise the sum is brought to a variant, converted to Double and divided by the count.
        // An integer sum of 10 over 4 rows gives 2.5, not 2.
        if (s.TotalType != DT::Unknown)
          StoreInteger(Value, s.TotalType, s.Total);
        else
          Value.Assign(s.More->Value, true);
        Value.ConvertTo(DT::Double);
        Value.Divide(count);
      }
      return Value;
    case QuandraOp::Count:
    case QuandraOp::CountAll:
      // COUNT results are delivered as a 32-bit Integer.
      Value.Clear(DT::Integer);
      Value.SetAsInteger(static_cast<int32_t>(s.Count));
      return Value;
    default:
      // SUM, MIN and MAX return a pending integer total first, raising if it exceeds 64 bits. Then
      // they return the running variant, and when neither exists they return a NULL of the current
      // type.
      if (s.TotalType != DT::Unknown) {
        StoreInteger(Value, s.TotalType, s.Total);
        return Value;
      }
      if (s.More) return s.More->Value;
      Value.Clear(Value.DataType());
      return Value;
  }
}

// SUM keeps floating and currency argument types and otherwise reports LargeInt. AVG is always
// Double, the counts are Integer, and MIN and MAX defer to the base node.
TQuandraFieldType TQuandraExprNodeAggregated::GetDataType() {
  switch (OpCode) {
    case QuandraOp::Sum: {
      if (Children.empty()) QuandraRaise(QuandraErr::ExprDataTypeUndetermined, QuandraMsg::SCannotDetermineType);
      const FT t = Children[0]->GetDataType();
      return IsFloatFieldType(t) ? t : FT::LargeInt;
    }
    case QuandraOp::Avg:
      return FT::Double;
    case QuandraOp::Count:
    case QuandraOp::CountAll:
      return FT::Integer;
    default:
      return TQuandraExprNode::GetDataType();
  }
}
