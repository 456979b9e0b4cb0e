/*
 * Holds the record IDs a cursor selected in one growable array and answers position, membership
 * and step-by-step fetch requests over it. Add keeps the array's Sorted flag set only while ids
 * arrive in ascending order under the table's chosen comparison, and InsertAt always clears it.
 * Fetch and StepForward share the mutable hint_, the 0-based item last reached, so a cursor
 * stepping through the set finds its place without a search; each use checks the hint against the
 * set first. SetActive(false) empties the set, and an inactive set answers NotFound.
 */
#include "engine/storage/QuandraRecordBitmap.h"

#include <algorithm>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

// The array starts empty with growth steps of 100 and 10 until TuneGrowth resizes them. The
// comparison flags come from the table, so IndexOf and the Sorted checks order ids as the table
// does.
TQuandraRecordBitmap::TQuandraRecordBitmap(TQuandraRecordOwner* table) : table_(table), items_(0, 100, 10) {
  if (!table) QuandraRaise(QuandraErr::BitmapNoTable, QuandraMsg::SNilPointer);
  items_.CompareByPageNoOnly = table->CompareRecordIDsByPageNo();
  items_.CompareAsInt48 = table->CompareRecordIDsAsInt48();
}

int TQuandraRecordBitmap::Compare(const RecordID& a, const RecordID& b) const {
  // Three orders, chosen by the flags: the page number only (ids on one page compare equal), the
  // packed 48-bit value, or RecordID's own ordering. Each result is reduced to -1, 0 or 1.
  if (items_.CompareByPageNoOnly) return a.PageNo < b.PageNo ? -1 : a.PageNo > b.PageNo ? 1 : 0;
  if (items_.CompareAsInt48) {
    const uint64_t x = a.AsInt48(), y = b.AsInt48();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const auto c = a <=> b;
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void TQuandraRecordBitmap::SetActive(bool active) {
  active_ = active;
  wholeTable_ = false;
  if (!active) {
    // An empty set has nothing to give back (a search switches it off twice).
    if (items_.Count() > 0) items_.Clear();
    items_.Sorted = true;
  }
}

void TQuandraRecordBitmap::TuneGrowth() { TuneGrowth(table_->GetTotalRecordCount()); }

void TQuandraRecordBitmap::TuneGrowth(int64_t total) {
  // Example: 50000 records give a largest step of 5000 and a step of 50. A total of 0 gives 1000
  // and 10, and 500 records give 50 and 10, because the step never falls below 10.
  int64_t n = total / 10;
  if (n <= 0) n = 1000;
  n = std::min<int64_t>(n, INT32_MAX);
  const auto maxStep = static_cast<int32_t>(n);
  const int32_t step = std::max<int32_t>(maxStep / 100, 10);
  // An empty set takes the steps in place, keeping its block.
  if (items_.Count() == 0) {
    items_.ResetSteps(maxStep, step);
    return;
  }
  // The array takes its steps at construction: rebuild it around the items.
  TQuandraRecordIDArray tuned(0, maxStep, step);
  tuned.CompareByPageNoOnly = items_.CompareByPageNoOnly;
  tuned.CompareAsInt48 = items_.CompareAsInt48;
  tuned.Sorted = items_.Sorted;
  // Items are copied in their current order, so the Sorted flag copied above still holds.
  for (int32_t i = 0; i < items_.Count(); ++i) tuned.Append(items_[i]);
  items_ = std::move(tuned);
}

int32_t TQuandraRecordBitmap::PositionOf(const RecordID& id) const {
  const int32_t i = items_.IndexOf(id);
  // IndexOf's 0-based index becomes a 1-based position; an absent id gives -1.
  return i < 0 ? -1 : i + 1;
}

RecordID TQuandraRecordBitmap::ItemAt(int32_t n) const {
  if (n < 1 || n > items_.Count())
    QuandraRaiseFmt(QuandraErr::BitmapItemAtBadItemNo, QuandraMsg::SInvalidItemNo, {n, items_.Count()});
  return items_[n - 1];
}

bool TQuandraRecordBitmap::ContainsOrCollect(const RecordID& id) {
  // With the whole-table mark, every id a walk offers counts as a member and is appended, so a
  // walk over the table fills the set.
  if (wholeTable_) {
    Add(id);
    return true;
  }
  return items_.IndexOf(id) >= 0;
}

void TQuandraRecordBitmap::Add(const RecordID& id) {
  // Compared with the last item rather than a remembered one, so that a
  // removed id can come back and a sorted set stays truly sorted.
  if (items_.Count() > 0 && items_.Sorted) {
    const int c = Compare(id, items_[items_.Count() - 1]);
    if (c == 0)
      QuandraRaiseFmt(QuandraErr::BitmapAddDuplicate, QuandraMsg::SDuplicateRecordInMap, {id.PageNo, id.PageItemNo});
    if (c < 0) items_.Sorted = false;
  }
  items_.Append(id);
}

void TQuandraRecordBitmap::InsertAt(const RecordID& id, const RecordID& after, bool append, bool atStart) {
  // A placement anywhere but in order can break the order, so the flag is cleared up front, even
  // for an append.
  items_.Sorted = false;
  if (append) {
    items_.Append(id);
  } else if (atStart) {
    items_.Insert(0, id);
  } else {
    const int32_t i = items_.IndexOf(after);
    if (i < 0)
      QuandraRaiseFmt(QuandraErr::BitmapInsertAfterMissing, QuandraMsg::SRecordDoesNotExist,
                      {after.PageNo, after.PageItemNo});
    items_.Insert(i + 1, id);
  }
}

void TQuandraRecordBitmap::Remove(const RecordID& id) {
  const int32_t i = items_.IndexOf(id);
  if (i < 0)
    QuandraRaiseFmt(QuandraErr::BitmapRemoveMissing, QuandraMsg::SRecordDoesNotExist, {id.PageNo, id.PageItemNo});
  items_.Delete(i);
}

void TQuandraRecordBitmap::Fetch(TQuandraRecordFetchRequest& request) const {
  using D = TQuandraFetchDirection;
  using R = TQuandraFetchResult;
  const int32_t count = items_.Count();
  // Checked first: an inactive set is NotFound even when empty, while an active empty set is
  // EndReached.
  if (!active_) {
    request.Result = R::NotFound;
    return;
  }
  if (count == 0) {
    request.Result = R::EndReached;
    return;
  }
  int32_t at = -1;  // 0-based item reached
  // From the start, only Next reaches an item (the first); Prior reports StartReached and any
  // other direction NotFound. AtEnd mirrors this, with Prior reaching the last item.
  if (request.AtStart) {
    if (request.Direction == D::Next) at = 0;
    else request.Result = request.Direction == D::Prior ? R::StartReached : R::NotFound;
  } else if (request.AtEnd) {
    if (request.Direction == D::Prior) at = count - 1;
    else request.Result = request.Direction == D::Next ? R::EndReached : R::NotFound;
  } else {
    // A cursor stepping through the set asks from where it was last put.
    const int32_t i = hint_ < count && items_[hint_] == request.ID ? hint_ : items_.IndexOf(request.ID);
    if (i < 0) {
      request.Result = R::NotFound;
    } else if (request.Direction == D::Next) {
      if (i + 1 < count) at = i + 1;
      else request.Result = R::EndReached;
    } else if (request.Direction == D::Prior) {
      if (i > 0) at = i - 1;
      else request.Result = R::StartReached;
    } else {
      // Any other direction stays on the id itself.
      at = i;
    }
  }
  // Requests answered above already hold their result; only a reached item moves the hint and the
  // cursor.
  if (at < 0) return;
  hint_ = at;
  request.ID = items_[at];
  request.AtStart = request.AtEnd = false;
  request.Result = R::Found;
}
