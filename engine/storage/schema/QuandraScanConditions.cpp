/*
 * Keeps one scan's search conditions: the first eight conditions and their pointers live inside
 * the object, and later ones go to the heap. ExtractIndexConditions lets each expression-carrying
 * condition append index conditions and record what it took in a restore list. RestoreConditions
 * must then be given that list to hand the comparisons back and release their key buffers.
 */
#include "engine/storage/schema/QuandraScanConditions.h"

#include <cstring>

#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

TQuandraScanSearchCondition* TQuandraScanSearchConditionArray::AddExpression(TQuandraConditionExpression* expression) {
  TQuandraScanSearchCondition condition;
  condition.Expression = expression;
  return Add(condition);
}

TQuandraScanSearchCondition* TQuandraScanSearchConditionArray::Add(const TQuandraScanSearchCondition& condition) {
  if (!condition.IsValid())
    QuandraRaiseFmt(QuandraErr::ScanCondAddInvalid, QuandraMsg::SInvalidScanCondition, {condition.IndexID, Count()});
  // When the ninth condition arrives, the eight inline pointers move to heapItems_, and the array
  // stays on the heap until Clear.
  if (!onHeap_ && count_ == kInline) {
    heapItems_.assign(inlineItems_.begin(), inlineItems_.end());
    items_ = heapItems_.data();
    onHeap_ = true;
  }
  // Room in the list first, so a failure below leaves the array as it was.
  if (onHeap_) heapItems_.reserve(static_cast<size_t>(count_) + 1);
  TQuandraScanSearchCondition* item;
  // slotsUsed_, not count_, picks the slot, because a slot freed by Delete is not reused. Eight
  // adds, one delete and one add put the ninth condition in spilled_.
  if (slotsUsed_ < kInline) {
    item = ::new (&slots_.items[slotsUsed_++]) TQuandraScanSearchCondition(condition);
  } else {
    spilled_.push_back(std::make_unique<TQuandraScanSearchCondition>(condition));
    item = spilled_.back().get();
  }
  if (onHeap_) {
    heapItems_.push_back(item);
    items_ = heapItems_.data();
  } else {
    inlineItems_[static_cast<size_t>(count_)] = item;
  }
  ++count_;
  return item;
}

void TQuandraScanSearchConditionArray::Clear() {
  slotsUsed_ = 0;
  spilled_.clear();
  heapItems_.clear();
  items_ = inlineItems_.data();
  onHeap_ = false;
  count_ = 0;
}

TQuandraScanSearchConditionArray& TQuandraScanSearchConditionArray::operator=(
    TQuandraScanSearchConditionArray&& other) {
  // Without this check, Clear would empty the source before it is copied.
  if (this == &other) return *this;
  Clear();
  TakeFrom(other);
  return *this;
}

void TQuandraScanSearchConditionArray::TakeFrom(TQuandraScanSearchConditionArray& other) {
  // Add copies and revalidates each condition, so the new pointers refer to this array's own
  // storage.
  for (int32_t i = 0; i < other.Count(); ++i) Add(*other.Item(i));
  other.Clear();
}

void TQuandraScanSearchConditionArray::Delete(int32_t index) {
  if (index < 0 || index >= Count())
    QuandraRaiseFmt(QuandraErr::ScanCondDeleteBadItemNo, QuandraMsg::SInvalidItemNo, {index, Count()});
  if (!items_[index]) QuandraRaise(QuandraErr::ScanCondDeleteNoItem, QuandraMsg::SNilPointer);
  // Only the pointer list shifts, so the addresses of the other conditions stay the same.
  for (int32_t i = index; i + 1 < count_; ++i) items_[i] = items_[i + 1];
  --count_;
  if (onHeap_) heapItems_.pop_back();
}

void TQuandraScanSearchConditionArray::ExtractIndexConditions(const TQuandraIndexDefs& indexDefs,
                                                              TQuandraScanRestoreList& restore, uint64_t version) {
  // Only the conditions present at the start carry expressions; the ones the
  // expressions append are index conditions.
  const int32_t count = Count();
  // items_ is read again on each pass because the expressions' appends can move the pointer list
  // to the heap.
  for (int32_t i = 0; i < count; ++i) {
    TQuandraConditionExpression* expression = items_[i]->Expression;
    if (!expression) continue;
    if (version != 0)
      expression->ExtractScanConditions(indexDefs, version, *this, restore);
    else
      expression->ExtractScanConditions(indexDefs, *this, restore);
  }
}

void TQuandraScanSearchConditionArray::RestoreConditions(TQuandraScanRestoreList& restore) {
  while (!restore.empty()) {
    TQuandraScanRestoreEntry& entry = restore.front();
    if (!entry.Expression) QuandraRaise(QuandraErr::ScanCondRestoreNoExpression, QuandraMsg::SPointerIsNil);
    if (!entry.Comparison) QuandraRaise(QuandraErr::ScanCondRestoreNoComparison, QuandraMsg::SPointerIsNil);
    if (!entry.KeyBuffer) QuandraRaise(QuandraErr::ScanCondRestoreNoKeyBuffer, QuandraMsg::SPointerIsNil);
    if (entry.Taken) entry.Expression->AddCondition(entry.Comparison);
    TQuandraConditionExpression* expression = entry.Expression;
    void* keyBuffer = entry.KeyBuffer;
    const uint32_t size = entry.KeySize;
    // The fields are copied out and the entry is dropped before its buffer is released. An
    // exception from a check or from AddCondition leaves the entry at the front.
    restore.pop_front();
    expression->ReleaseKeyBuffer(keyBuffer, size);
  }
}

void TQuandraConditionExpression::ReleaseKeyBuffer(void* keyBuffer, uint32_t /*size*/) {
  // The size is ignored here, and the block goes back to the engine's memory manager.
  MemoryManager().FreeAndNillMem(keyBuffer);
}
