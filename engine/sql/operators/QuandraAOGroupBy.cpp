/*
 * Groups the rows of one input by the GROUP BY columns and gives one row per group. The
 * constructor resolves each grouping column among the copied child columns. CollectAggregates runs
 * at the start of Produce; it decides which columns each group keeps and finds the aggregate
 * nodes. Produce streams the input once, finds each row's group by hashing its keys, stores the
 * group's values and advances that group's aggregate states. It then emits the groups in key
 * order, pointing the aggregate nodes and groupValues_ at each group in turn, so that
 * ReadSourceValue and the computed columns read that group.
 */
#include "engine/sql/operators/QuandraAOGroupBy.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/sql/operators/QuandraAOValues.h"
#include "engine/sql/operators/QuandraRowHashing.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

using namespace QuandraOperators;

namespace {

// Records of WIDTH items of T that never move, in blocks: 16 records, then
// each block twice the last up to 1,024. No allocation per record, and a
// handful of records takes a small block.
template <class T>
class TBlockStore {
 public:
  // A zero width still takes one item per record, so every record has its own address.
  explicit TBlockStore(size_t width) : width_(std::max<size_t>(width, 1)) {}
  size_t Size() const { return size_; }
  // A new record's first item.
  T* Add() {
    if (used_ == blockSize_) {
      // Blocks grow 16, 32, ..., 1,024 and then stay at 1,024; records never move because a new
      // block is added rather than an old one resized.
      blockSize_ = blocks_.empty() ? kFirst : std::min(blockSize_ * 2, kLargest);
      blocks_.push_back(std::make_unique<T[]>(blockSize_ * width_));
      used_ = 0;
    }
    ++size_;
    return &blocks_.back()[width_ * used_++];
  }
  T* At(size_t n) const {
    // The growing blocks hold kGrowing records, the first kFirst.
    if (n < kGrowing) {
      // Adding kFirst makes the block number follow the bit width: n = 20 gives x = 36, bit width
      // 6, block 1 (the 32-record block), offset 36 - 32 = 4; n = 0 gives block 0, offset 0.
      const size_t x = n + kFirst;
      const size_t block = static_cast<size_t>(std::bit_width(x)) - std::bit_width(kFirst);
      return &blocks_[block][width_ * (x - (kFirst << block))];
    }
    // Past the 2,032 records of the seven growing blocks, every block holds 1,024, so n = 2,032 is
    // block 7's first record.
    const size_t m = n - kGrowing;
    return &blocks_[kGrowingBlocks + m / kLargest][width_ * (m % kLargest)];
  }

 private:
  static constexpr size_t kFirst = 16, kLargest = 1024;
  static constexpr size_t kGrowingBlocks = 7;                // 16 ... 1,024
  static constexpr size_t kGrowing = kLargest * 2 - kFirst;  // records in them
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t width_, size_ = 0, used_ = 0, blockSize_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Group by

TQuandraAOGroupBy::TQuandraAOGroupBy(std::unique_ptr<TQuandraAO> child, const TQuandraFields* groupBy) {
  left_ = std::move(child);
  refuseUnhide_ = true;
  // Every child column is copied hidden, so the grouping columns below are found among these
  // copies by number.
  CopyChildColumns(left_.get(), true);
  if (!groupBy) return;
  for (size_t i = 0; i < groupBy->size(); ++i) {
    const TQuandraSelectListItem& item = (*groupBy)[i];
    std::vector<int32_t> found;
    // Each grouping item must name exactly one column; none, or several through an ambiguous name,
    // raises with the count found.
    const int32_t count = TQuandraAO::FindFields(item.FieldName, item.TableName, &found, false);
    if (count != 1)
      QuandraRaiseFmt(QuandraErr::GroupByFieldInvalid, QuandraMsg::SInvalidJoinField,
                      {item.TableName, item.FieldName, static_cast<int32_t>(i), count});
    groupColumns_.push_back(found[0]);
  }
}

void TQuandraAOGroupBy::SetSelectList(TQuandraFields* items, bool /*distinct*/) {
  // Plain columns must be grouped (and are not allowed beside aggregates
  // over the whole input).
  if (items)
    for (const TQuandraSelectListItem& item : *items) {
      if (item.Expression || item.Star) continue;
      std::vector<int32_t> found;
      if (TQuandraAO::FindFields(item.FieldName, item.TableName, &found, false) == 0)
        QuandraRaiseFmt(QuandraErr::GroupBySelectFieldNotFound, QuandraMsg::SCannotFindFieldInTable,
                        {item.FieldName, item.TableName});
      // Only the first match is checked. A plain column outside groupColumns_ raises, and with no
      // GROUP BY columns that means every plain item raises.
      if (std::find(groupColumns_.begin(), groupColumns_.end(), found[0]) == groupColumns_.end()) {
        const TQuandraFieldLink& c = columns_[static_cast<size_t>(found[0])];
        QuandraRaiseFmt(QuandraErr::GroupBySelectFieldNotGrouped, QuandraMsg::SFieldNotInGroupBy,
                        {c.TableName, item.FieldName, found[0], c.Name});
      }
    }
  // The base select list always gets false for DISTINCT here.
  TQuandraAO::SetSelectList(items, false);
}

void TQuandraAOGroupBy::CollectAggregates() {
  aggregates_.clear();
  keptColumns_.clear();
  // slotOf_ maps each column number to its slot in a group's kept values, or -1 when the column is
  // not kept. keep skips out-of-range numbers, computed columns and columns that already have a
  // slot.
  slotOf_.assign(columns_.size(), -1);
  auto keep = [&](int32_t col) {
    if (col < 0 || col >= ColumnCount() || columns_[static_cast<size_t>(col)].Computed) return;
    if (slotOf_[static_cast<size_t>(col)] >= 0) return;
    slotOf_[static_cast<size_t>(col)] = static_cast<int32_t>(keptColumns_.size());
    keptColumns_.push_back(col);
  };
  // Grouping columns are kept first, so their slots come before all others; Produce treats the
  // slots from firstPlain on as plain columns.
  for (int32_t g : groupColumns_) keep(g);
  // Columns outside aggregates are read when the group comes out; those
  // inside are read while the rows come.
  auto walk = [&](auto&& self, TQuandraExprNode* n) -> void {
    // The walk stops at an aggregate: columns read only inside it are consumed by Accumulate while
    // the rows stream, so they need no slot.
    if (auto* a = dynamic_cast<TQuandraExprNodeAggregated*>(n)) {
      aggregates_.push_back(a);
      return;
    }
    if (auto* f = dynamic_cast<TQuandraExprNodeField*>(n); f && f->Operator() == this && f->IsBound())
      keep(f->ColumnNumber());
    for (auto& c : n->Children) self(self, c.get());
  };
  for (TQuandraFieldLink& c : columns_)
    if (c.Computed && c.Expression && c.Expression->Root) walk(walk, c.Expression->Root.get());
  // The filter is walked as well, so the aggregates and columns it reads are collected too.
  if (filter_ && filter_->Root) walk(walk, filter_->Root.get());
  for (int32_t col : projection_) keep(col);
  for (int32_t col : sortColumns_) keep(col);
}

void TQuandraAOGroupBy::OpenInputs() {
  // A streamable input flows straight into Produce; otherwise it is opened first, so that its kept
  // rows have been filtered, sorted and cut by TOP.
  if (!left_->CanStream()) left_->Open();
}

void TQuandraAOGroupBy::ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) {
  // While rows accumulate, groupValues_ is null and values come from the input; while groups are
  // emitted, they come from the current group's kept slots.
  if (!groupValues_) {
    TQuandraAO::ReadSourceValue(value, link);
    return;
  }
  const int32_t slot = slotOf_[static_cast<size_t>(&link - columns_.data())];
  // A column without a slot leaves VALUE as it was.
  if (slot >= 0) value.Assign(groupValues_[slot], true);
}

void TQuandraAOGroupBy::Produce(TQuandraRowCallback emit) {
  CollectAggregates();
  const size_t keyCount = groupColumns_.size();
  const size_t keptCount = keptColumns_.size();
  const size_t aggregateCount = aggregates_.size();
  std::vector<size_t> keySlot;
  size_t firstPlain = 0;  // kept columns from here on are not keys
  for (int32_t g : groupColumns_) {
    keySlot.push_back(static_cast<size_t>(slotOf_[static_cast<size_t>(g)]));
    // Because the keys occupy the first slots, firstPlain ends as the number of distinct key
    // slots; a repeated GROUP BY column shares one slot.
    firstPlain = std::max(firstPlain, keySlot.back() + 1);
  }
  // Each group's kept columns (of its last row) and aggregate states.
  TBlockStore<TQuandraVariant> values(keptCount);
  TBlockStore<TQuandraAggregateState> states(aggregateCount);
  auto useStates = [&](TQuandraAggregateState* states) {
    for (size_t a = 0; a < aggregateCount; ++a) aggregates_[a]->UseState(states ? &states[a] : nullptr);
  };
  // The nodes go back to their own state however this ends.
  struct Restore {
    TQuandraAOGroupBy& op;
    // restore is declared after values and states, so it is destroyed first: on return or
    // exception, the nodes stop pointing into the states before those blocks are freed.
    ~Restore() {
      for (TQuandraExprNodeAggregated* a : op.aggregates_) a->UseState(nullptr);
      op.groupValues_ = nullptr;
    }
  } restore{*this};

  THashSlots groupOf;
  std::vector<TQuandraVariant> keys(keyCount);
  // The group whose states the aggregate nodes point at, so a run of rows in one group re-points
  // them only once.
  size_t current = SIZE_MAX;
  left_->Stream([&] {
    for (size_t k = 0; k < keyCount; ++k) GetFieldValue(keys[k], groupColumns_[k]);
    const TRowKey hash = KeyOf(keys.data(), keyCount);
    // Groups with the same hash are told apart by comparing each key with SameValue; Find gives -1
    // when none matches.
    const int64_t found = groupOf.Find(hash, [&](int64_t g) {
      const TQuandraVariant* kept = values.At(static_cast<size_t>(g));
      for (size_t k = 0; k < keyCount; ++k)
        if (!SameValue(kept[keySlot[k]], keys[k])) return false;
      return true;
    });
    size_t group = found >= 0 ? static_cast<size_t>(found) : SIZE_MAX;
    TQuandraVariant* kept;
    // A new group gets a kept record and a state record at index values.Size(), registered under
    // its hash, and its aggregates start over in the new state.
    if (group == SIZE_MAX) {
      group = values.Size();
      kept = values.Add();
      useStates(states.Add());
      groupOf.Add(hash, static_cast<int64_t>(group));
      current = group;
      for (TQuandraExprNodeAggregated* a : aggregates_) a->StartAggregation();
    } else {
      kept = values.At(group);
      if (group != current) {
        useStates(states.At(group));
        current = group;
      }
    }
    // Every row overwrites the keys and plain columns, so a group ends with its last row's values.
    for (size_t k = 0; k < keyCount; ++k) kept[keySlot[k]].Assign(keys[k], true);
    for (size_t s = firstPlain; s < keptCount; ++s) GetFieldValue(kept[s], keptColumns_[s]);
    for (TQuandraExprNodeAggregated* a : aggregates_) a->Accumulate();
  });
  if (values.Size() == 0) {
    // Aggregates over no rows still give one row; plain columns read NULL.
    if (keyCount > 0 || !hasAggregate_) return;
    // No state record exists, so the nodes start in their own state; aggregateOnly_ makes plain
    // columns read NULL for this one emit.
    for (TQuandraExprNodeAggregated* a : aggregates_) a->StartAggregation();
    aggregateOnly_ = true;
    emit();
    aggregateOnly_ = false;
    return;
  }
  // Groups come out in key order.
  std::vector<size_t> order(values.Size());
  std::iota(order.begin(), order.end(), size_t{0});
  // stable_sort keeps groups that compare equal in their order of first appearance.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const TQuandraVariant* x = values.At(a);
    const TQuandraVariant* y = values.At(b);
    for (size_t k = 0; k < keyCount; ++k) {
      const int c = CompareForOrder(x[keySlot[k]], y[keySlot[k]], false);
      if (c != 0) return c < 0;
    }
    return false;
  });
  // Each emit sees exactly one group, its aggregate states and kept values, which the computed
  // columns and the filter read through the callback.
  for (size_t g : order) {
    useStates(states.At(g));
    groupValues_ = values.At(g);
    emit();
  }
}
