// COUNT(*), COUNT, SUM, AVG, MIN and MAX, with DISTINCT.
#include <cstring>

#include "engine/sql/QuandraExprNodes.h"
#include "engine/storage/QuandraConvert.h"
#include "engine/storage/QuandraException.h"

using DT = TQuandraDataType;
using FT = TQuandraFieldType;

namespace {

// Types whose sums and averages stay in floating point, currency included.
bool IsFloatFieldType(FT t) { return t == FT::Single || t == FT::Double || t == FT::Extended || t == FT::Currency; }

// A 32- or 64-bit signed integer value read from its bytes; false otherwise.
bool PlainInteger(const TQuandraVariant& v, int64_t& out) {
  if (v.IsNull()) return false;
  // Only Integer and LargeInt qualify, and reading them raw needs at least 4 or 8 bytes.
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

}  // namespace

bool TQuandraAggregateState::ValueLess::operator()(const std::unique_ptr<TQuandraVariant>& a,
                                                   const std::unique_ptr<TQuandraVariant>& b) const {
  // Two values are the same DISTINCT key when neither one is less than the other.
  return a->Compare(*b, false, false, false) == QuandraCmpLess;
}

TQuandraExprNodeAggregated::TQuandraExprNodeAggregated(uint8_t opCode, bool distinct,
                                                       std::unique_ptr<TQuandraExprNode> argument)
    : TQuandraExprNode(opCode), Distinct(distinct) {
  AddChild(std::move(argument));
}

TQuandraExprNodeAggregated::~TQuandraExprNodeAggregated() = default;

// Resets the state before a group (count, result, running sum and seen-set) and picks the type the
// sums add up in.
void TQuandraExprNodeAggregated::StartAggregation() {
  TQuandraAggregateState& s = *state_;
  s.Count = 0;
  s.Value.Clear(Value.DataType());
  s.Sum.Clear(DT::Unknown);
  s.Seen.reset();
  sumType_ = DT::Unknown;
  if (OpCode == QuandraOp::Sum || OpCode == QuandraOp::Avg) {
    if (Children.empty()) QuandraRaise(11338, QuandraMsg::SNoChildrenInNode);
    // Integers add up in 64 bits; floats and currency in their own type
    // (AVG in double precision at least).
    const FT argType = Children[0]->GetDataType();
    // SUM adds in its result type, which is the argument's float type or LargeInt; AVG adds in
    // Extended, Double or LargeInt.
    if (OpCode == QuandraOp::Sum)
      sumType_ = FieldTypeToDataType(GetDataType());
    else
      sumType_ = argType == FT::Extended ? DT::Extended : IsFloatFieldType(argType) ? DT::Double : DT::LargeInt;
  }
  if (!Distinct) return;
  if (Children.empty()) QuandraRaise(11338, QuandraMsg::SNoChildrenInNode);
  // Keys are converted to the argument's type, so equal values held in different types count as
  // one key.
  distinctType_ = FieldTypeToDataType(Children[0]->GetDataType());
  s.Seen = std::make_unique<std::set<std::unique_ptr<TQuandraVariant>, TQuandraAggregateState::ValueLess>>();
}

// True when the value is new to this group; without DISTINCT every value is new. The set owns a
// copy of each key.
bool TQuandraExprNodeAggregated::IsNewValue(const TQuandraVariant& value) {
  if (!Distinct || !state_->Seen) return true;
  auto key = std::make_unique<TQuandraVariant>();
  key->Assign(value, true);
  if (distinctType_ != DT::Unknown && key->DataType() != distinctType_) key->ConvertTo(distinctType_);
  return state_->Seen->insert(std::move(key)).second;
}

void TQuandraExprNodeAggregated::Accumulate() {
  TQuandraAggregateState& s = *state_;
  if (OpCode == QuandraOp::CountAll) {
    ++s.Count;
    return;
  }
  if (Children.empty()) QuandraRaise(11338, QuandraMsg::SNoChildrenInNode);
  const TQuandraVariant& argument = Children[0]->GetValue();
  // Integer sums add up in 64 bits without converting each value (and wrap
  // around as the value type's addition does).
  if ((OpCode == QuandraOp::Sum || OpCode == QuandraOp::Avg) && !Distinct && sumType_ == DT::LargeInt) {
    int64_t x, total;
    TQuandraVariant& target = OpCode == QuandraOp::Sum ? s.Value : s.Sum;
    if (PlainInteger(argument, x) && (target.IsNull() || PlainInteger(target, total))) {
      if (target.IsNull()) {
        target.Clear(DT::LargeInt);
        total = 0;
      }
      // Adding as unsigned gives a defined wrap-around: INT64_MAX + 1 gives INT64_MIN.
      target.SetAsLargeInt(static_cast<int64_t>(static_cast<uint64_t>(total) + static_cast<uint64_t>(x)));
      if (OpCode == QuandraOp::Avg) ++s.Count;
      return;
    }
  }
  // Plain COUNT only tests for null and never copies the value.
  if (OpCode == QuandraOp::Count && !Distinct) {
    if (!argument.IsNull()) ++s.Count;
    return;
  }
  TQuandraVariant value;
  value.Assign(argument, true);
  switch (OpCode) {
    case QuandraOp::Sum:
      if (value.IsNull()) return;
      if (!value.IsNumeric()) QuandraRaiseFmt(30132, QuandraMsg::SNotNumericArgument, {"SUM"});
      // With DISTINCT, a repeated value is skipped before it is added.
      if (!IsNewValue(value)) return;
      if (sumType_ != DT::Unknown) value.ConvertTo(sumType_);
      if (s.Value.IsNull())
        s.Value.Assign(value, true);
      else
        s.Value.Add(value);
      return;
    case QuandraOp::Avg:
      if (value.IsNull()) return;
      if (!value.IsNumeric()) QuandraRaiseFmt(30133, QuandraMsg::SNotNumericArgument, {"AVG"});
      if (!IsNewValue(value)) return;
      if (sumType_ != DT::Unknown) value.ConvertTo(sumType_);
      if (s.Sum.IsNull())
        s.Sum.Assign(value, true);
      else
        s.Sum.Add(value);
      ++s.Count;
      return;
    case QuandraOp::Min:
    case QuandraOp::Max:
      // While the result is null, any value replaces it, so a null never wins over a later
      // non-null value.
      if (s.Value.IsNull()) {
        s.Value.Assign(value, true);
        return;
      }
      if (value.IsNull()) return;
      // Only a strictly smaller (MIN) or greater (MAX) value replaces the result; an equal value
      // keeps the first one.
      if (value.Compare(s.Value, true, true, false) == (OpCode == QuandraOp::Min ? QuandraCmpLess : QuandraCmpGreater))
        s.Value.Assign(value, true);
      return;
    case QuandraOp::Count:
      if (!value.IsNull() && IsNewValue(value)) ++s.Count;
      return;
    default:
      QuandraRaiseFmt(30134, QuandraMsg::SUnknownOperator, {QuandraOpText(OpCode)});
  }
}

TQuandraVariant& TQuandraExprNodeAggregated::GetValue() {
  const TQuandraAggregateState& s = *state_;
  switch (OpCode) {
    case QuandraOp::Avg:
      Value.Clear(DT::Double);
      // An empty group, or one holding only nulls, leaves the Double result cleared.
      if (s.Sum.IsNull() || s.Count == 0) return Value;
      {
        // Floating-point division, whatever type the sum has.
        TQuandraVariant count(DT::Double);
        // For example, a LargeInt sum of 7 over 2 rows gives 3.5, not 3.
        count.SetAsDouble(static_cast<double>(s.Count));
        Value.Assign(s.Sum, true);
        Value.ConvertTo(DT::Double);
        Value.Divide(count);
      }
      return Value;
    case QuandraOp::Count:
    case QuandraOp::CountAll:
      Value.Clear(DT::Integer);
      // The count is narrowed to 32 bits for the Integer result type.
      Value.SetAsInteger(static_cast<int32_t>(s.Count));
      return Value;
    default:
      return state_->Value;
  }
}

TQuandraFieldType TQuandraExprNodeAggregated::GetDataType() {
  switch (OpCode) {
    case QuandraOp::Sum: {
      if (Children.empty()) QuandraRaise(30283, QuandraMsg::SCannotDetermineType);
      const FT t = Children[0]->GetDataType();
      // Float and currency sums keep their type; any other argument sums to LargeInt, matching the
      // sum type chosen in StartAggregation.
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
