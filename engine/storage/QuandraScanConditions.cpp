/*
 * Keeps a list of scan search conditions whose items are built in the array's own memory resource
 * and reached through a vector of pointers. Conditions are added by value and copied into that
 * resource. A move copies the other array's items into this array's resource and empties the
 * other's list. Index extraction lets each expression that is present at the start append index
 * conditions to this same array, and records what it took in a restore list. Restoring hands those
 * comparisons back to their expressions and frees their key buffers.
 */
#include "engine/storage/QuandraScanConditions.h"

#include "engine/storage/QuandraArrays.h"
#include "engine/storage/QuandraException.h"
#include "engine/storage/QuandraMemory.h"

TQuandraScanSearchCondition* TQuandraScanSearchConditionArray::AddExpression(TQuandraConditionExpression* expression) {
  TQuandraScanSearchCondition condition;
  condition.Expression = expression;
  return Add(condition);
}

TQuandraScanSearchCondition* TQuandraScanSearchConditionArray::Add(const TQuandraScanSearchCondition& condition) {
  // A condition that fails IsValid raises, reporting its index ID and the count before the add.
  if (!condition.IsValid())
    QuandraRaiseFmt(10388, QuandraMsg::SInvalidScanCondition, {condition.IndexID, Count()});
  // new_object copies the condition into memory_, so the returned pointer is only as long-lived as
  // that resource.
  auto* item = std::pmr::polymorphic_allocator<TQuandraScanSearchCondition>(&memory_)
                   .new_object<TQuandraScanSearchCondition>(condition);
  items_.push_back(item);
  return item;
}

TQuandraScanSearchConditionArray& TQuandraScanSearchConditionArray::operator=(
    TQuandraScanSearchConditionArray&& other) {
  // The self check matters: without it, release() would free the items TakeFrom is about to copy.
  if (this == &other) return *this;
  // Swapping with an empty vector drops the old pointers and their buffer before release() gives
  // back the memory the items were built in.
  std::pmr::vector<TQuandraScanSearchCondition*>(&memory_).swap(items_);
  memory_.release();
  TakeFrom(other);
  return *this;
}

void TQuandraScanSearchConditionArray::TakeFrom(TQuandraScanSearchConditionArray& other) {
  items_.reserve(other.items_.size());
  std::pmr::polymorphic_allocator<TQuandraScanSearchCondition> allocator(&memory_);
  for (const TQuandraScanSearchCondition* item : other.items_)
    items_.push_back(allocator.new_object<TQuandraScanSearchCondition>(*item));
  // Only the other array's pointer list is cleared; its resource is left to its own owner.
  other.items_.clear();
}

void TQuandraScanSearchConditionArray::Delete(int32_t index) {
  if (index < 0 || index >= Count()) QuandraRaiseFmt(10413, QuandraMsg::SInvalidItemNo, {index, Count()});
  if (!items_[static_cast<size_t>(index)]) QuandraRaise(10414, QuandraMsg::SNilPointer);
  // Only the pointer is unlinked; the item's storage stays in memory_ until the resource is
  // released.
  items_.erase(items_.begin() + index);
}

void TQuandraScanSearchConditionArray::ExtractIndexConditions(const TQuandraIndexDefs& indexDefs,
                                                              TQuandraScanRestoreList& restore) {
  // Only the conditions present at the start carry expressions; the ones the
  // expressions append are index conditions.
  const int32_t count = Count();
  // The loop takes items_ by index on each pass because appends can reallocate the vector.
  for (int32_t i = 0; i < count; ++i) {
    TQuandraConditionExpression* expression = items_[static_cast<size_t>(i)]->Expression;
    if (expression) expression->ExtractScanConditions(indexDefs, *this, restore);
  }
}

void TQuandraScanSearchConditionArray::RestoreConditions(TQuandraScanRestoreList& restore) {
  // The key buffer pointer is saved before erase because erase invalidates entry; it is freed only
  // after the comparison has gone back to its expression.
  while (!restore.empty()) {
    TQuandraScanRestoreEntry& entry = restore.front();
    if (!entry.Expression) QuandraRaise(20060, QuandraMsg::SPointerIsNil);
    if (!entry.Comparison) QuandraRaise(20061, QuandraMsg::SPointerIsNil);
    if (!entry.KeyBuffer) QuandraRaise(20062, QuandraMsg::SPointerIsNil);
    entry.Expression->AddCondition(entry.Comparison);
    void* keyBuffer = entry.KeyBuffer;
    restore.erase(restore.begin());
    MemoryManager().FreeAndNillMem(keyBuffer);
  }
}
