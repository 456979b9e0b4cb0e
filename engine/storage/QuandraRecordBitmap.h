// The set of records a cursor's filter, range or search condition selected,
// in record order or, for a cursor with an index, in index order.
#pragma once

#include <cstdint>

#include "engine/common/QuandraArrays.h"
#include "engine/storage/index/QuandraIndex.h"
#include "engine/storage/schema/QuandraRecordFetch.h"
#include "engine/storage/QuandraRecordManagers.h"

// The index walks filter and collect through it.
class TQuandraRecordBitmap : public TQuandraIndexRecordFilter {
 public:
  explicit TQuandraRecordBitmap(TQuandraRecordOwner* table);

  // Any change empties the whole-table mark; switching off empties the set.
  void SetActive(bool active);
  bool Active() const { return active_; }
  void SetIndexOrdered(bool value) { indexOrdered_ = value; }
  bool IndexOrdered() const { return indexOrdered_; }
  // While set, every record of the table counts as a member.
  void SetWholeTable(bool value) { wholeTable_ = value; }
  bool WholeTable() const { return wholeTable_; }

  int32_t Count() const { return items_.Count(); }
  // 1-based; negative when absent.
  int32_t PositionOf(const RecordID& id) const;
  // n is 1-based.
  RecordID ItemAt(int32_t n) const;
  // Membership test of the index walks; with the whole-table mark it collects.
  bool ContainsOrCollect(const RecordID& id) override;
  // Appends; the set stays marked sorted while ids come in ascending order.
  void Add(const RecordID& id);
  // After the given id, or at the front, or at the end.
  void InsertAt(const RecordID& id, const RecordID& after, bool append, bool atStart);
  void Remove(const RecordID& id) override;
  void Fetch(TQuandraRecordFetchRequest& request) const;
  // Fetch's commonest answers in line, as Fetch gives them: a cursor stepping
  // forward from the start, or from the item it was last put on, gets the
  // next item or the end. False, with request untouched, where Fetch must
  // answer.
  bool StepForward(TQuandraRecordFetchRequest& request) const {
    if (!active_ || request.AtEnd || request.Direction != TQuandraFetchDirection::Next) return false;
    const int32_t count = items_.Count();
    int32_t at = 0;
    if (request.AtStart) {
      if (count == 0) return false;
      request.AtStart = false;
    } else {
      if (hint_ >= count || items_[hint_] != request.ID) return false;
      at = hint_ + 1;
      if (at >= count) {
        request.Result = TQuandraFetchResult::EndReached;
        return true;
      }
    }
    hint_ = at;
    request.ID = items_[at];
    request.Result = TQuandraFetchResult::Found;
    return true;
  }
  // Sizes the growth for the table's current record count.
  void TuneGrowth();
  // The same for a table of total records, its count read already.
  void TuneGrowth(int64_t total);

  // For the planner, which sorts the set or fills it by position.
  TQuandraRecordIDArray& Items() { return items_; }
  const TQuandraRecordIDArray& Items() const { return items_; }

 private:
  int Compare(const RecordID& a, const RecordID& b) const;

  TQuandraRecordOwner* table_;
  TQuandraRecordIDArray items_;
  bool active_ = false;
  bool indexOrdered_ = false;
  bool wholeTable_ = false;
  // The item Fetch last reached (checked before use: the set may change).
  mutable int32_t hint_ = 0;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SDuplicateRecordInMap{
    "SDuplicateRecordInMap", "Error adding record to record map - duplicate record ID = %d %d"};
inline constexpr TQuandraMessage SRecordDoesNotExist{"SRecordDoesNotExist", "Record does not exist, ID = %d, %d"};
}  // namespace QuandraMsg
