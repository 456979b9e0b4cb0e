// Planned search over one table: the conditions of a search (an extra key
// condition, a WHERE-like expression, the cursor's filters, range and
// position key) are merged per index, at most one index condition or a
// lower/upper pair drives the scan, and every record the scan yields is
// tested against every condition but the bounds the index walk itself
// starts and ends at.
#pragma once

#include <cstdint>

#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/schema/QuandraScanConditions.h"

class TQuandraMemoryRecordManager;

class TQuandraTableSearch {
 public:
  explicit TQuandraTableSearch(TQuandraTableData& table) : table_(table) {}

  // The first match (or any match) from the cursor's record or from an edge,
  // in the cursor's order; with a bitmap every match is collected into it
  // and the result is false.
  bool Search(TQuandraCursor* cursor, TQuandraConditionExpression* expression, bool anyMatch,
              TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool fromEdge,
              const TQuandraScanSearchCondition* extra);
  // The same over a ready condition array (which the planner rearranges).
  bool SearchConditions(TQuandraCursor* cursor, TQuandraScanSearchConditionArray& conditions, bool anyMatch,
                        TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool fromEdge);

  // The cursor's filtered set: every record that satisfies it, in its order.
  void BuildFilteredSet(TQuandraCursor* cursor);
  // The same, or, with sink, where the search can (an index walk that meets
  // the records in the set's order), what MoveCursor's reads of the new set
  // from its start would give (each record in the cursor's buffer, in its
  // order) handed to sink one by one instead, without the set: true then,
  // with the cursor past its end and its set left inactive. The table stays
  // locked while sink runs.
  bool BuildFilteredSet(TQuandraCursor* cursor, const TQuandraRecordSink* sink);
  // Range, filter expressions and callback, for the record in buffer.
  bool RecordSatisfiesCursor(TQuandraCursor* cursor, const uint8_t* buffer);
  // Moves the cursor onto the first record satisfying the expression; the
  // cursor stays where it was when there is none.
  bool LocateByExpression(TQuandraCursor* cursor, TQuandraConditionExpression* expression);
  // Moves the cursor onto the first record whose key in the cursor's index
  // passes the given comparison with the cursor's key buffer and reads that
  // record into the cursor's buffer; the cursor stays where it was when
  // there is none.
  bool GotoKey(TQuandraCursor* cursor, TQuandraScanKind kind);

  // ---- Planning steps (exposed for tests) ----
  enum class TIntersection : uint8_t {
    Empty,  // no record satisfies both
    Merged, // a now stands for both; b is dropped
    Both    // both stay
  };
  // Both conditions on one index; a may take b's key, count or kind.
  static TIntersection IntersectScanConditions(TQuandraIndex& index, TQuandraScanSearchCondition& a,
                                               const TQuandraScanSearchCondition& b);
  // Merges the index conditions per index and puts the expression
  // conditions last; false when no record can satisfy them all.
  bool NormalizeConditions(TQuandraScanSearchConditionArray& conditions);
  // The driving condition and its optional opposite bound (-1 when none).
  void ChooseIndexConditions(TQuandraCursor* cursor, TQuandraScanSearchConditionArray& conditions, bool forward,
                             bool fromEdge, int32_t& main, int32_t& second);

 private:
  struct Scan;
  // Search with the table locked and holding records.
  bool SearchHeld(TQuandraCursor* cursor, TQuandraConditionExpression* expression, bool anyMatch,
                  TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool fromEdge,
                  const TQuandraScanSearchCondition* extra);
  // SearchConditions with the table locked and holding records.
  bool SearchNonEmpty(TQuandraCursor* cursor, TQuandraScanSearchConditionArray& conditions, bool anyMatch,
                      TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool fromEdge);
  bool TestRecord(const Scan& scan, const uint8_t* buffer);
  // Works out, at the first record, which conditions TestRecord tests.
  void PlanTests(const Scan& scan);
  // One condition of the scan for the record; true for one left untested.
  bool TestCondition(const Scan& scan, int32_t i, const uint8_t* buffer);
  bool RunScan(Scan& scan);
  // The records a walk may test where they lie (null: each is copied out).
  const TQuandraMemoryRecordManager* RecordsInPlace(const TQuandraCursor* cursor) const;
  const uint8_t* RecordToTest(const Scan& scan, const TQuandraMemoryRecordManager* inPlace, RecordID id,
                              uint8_t* buffer);
  bool SequentialScan(Scan& scan);
  bool IndexRangeScan(Scan& scan);
  // GotoKey's search when the key condition is all there is to meet.
  bool KeyRangeScan(TQuandraCursor* cursor, const TQuandraScanSearchCondition& condition, RecordID& found);
  bool IndexScanOtherOrder(Scan& scan);
  // The driving condition is an equality on every column of a unique index.
  bool IsUniqueKeyLookup(const TQuandraScanSearchCondition& condition);
  // The condition's key fills every column of the unique index.
  static bool CoversUniqueKey(const TQuandraIndexDef& def, const TQuandraScanSearchCondition& condition);
  bool UniqueKeyScan(Scan& scan);
  // UniqueKeyScan's outcome for the record it found.
  static bool TakeUniqueMatch(TQuandraCursor* cursor, TQuandraRecordBitmap* bitmap, bool forward, const RecordID& id,
                              RecordID& found);
  // When the conditions are one such equality and expressions left with
  // nothing to test, the search's outcome into result, found as
  // UniqueKeyScan finds it; false, with nothing done, otherwise.
  bool SingleKeyLookup(TQuandraCursor* cursor, TQuandraScanSearchConditionArray& conditions,
                       TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool fromEdge, bool& result);
  // The same for the equality KEY alone.
  bool LookUpKey(TQuandraCursor* cursor, const TQuandraScanSearchCondition& key, TQuandraRecordBitmap* bitmap,
                 RecordID& found, bool forward, bool& result);
  // When one filter of the cursor alone restricts a search from the edge and is
  // one equality on a unique key (TQuandraConditionExpression::KeyEquality),
  // the search's outcome as SingleKeyLookup gives it, without taking the
  // comparison out of the filter and putting it back.
  bool LookUpFilterKey(TQuandraCursor* cursor, TQuandraRecordBitmap* bitmap, RecordID& found, bool forward,
                       bool& result);
  bool IsDrivingIndexUnique(int32_t indexID);
  // Whether the matches go to BuildFilteredSet's sink as they are found: a
  // new set, in record order, that its reader reads through at once.
  bool ReadThroughAtOnce(const TQuandraCursor* cursor, const TQuandraRecordBitmap* bitmap, bool forward) const;
  // Puts READER on the record (SIZE bytes where it lies) and calls the sink.
  void HandToSink(TQuandraCursor& reader, const uint8_t* record, size_t size, const RecordID& id);

  // Whether the walk from start to end meets the records in rising record
  // order, each once (the index alone is read).
  bool WalkRises(TQuandraIndex& index, int32_t session, const TQuandraScanSearchCondition* start,
                 const TQuandraScanSearchCondition* end, const uint8_t* buffer);

  TQuandraTableData& table_;
  // BuildFilteredSet's sink (null: none), and whether the scan handed the
  // records to it.
  const TQuandraRecordSink* sink_ = nullptr;
  bool streamed_ = false;
  // BuildFilteredSet asked LookUpFilterKey already: the search does not again.
  bool filterKeyTried_ = false;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SInvalidConditionNumber{"SInvalidConditionNumber",
                                                         "Invalid condition number = %d, count = %d"};
inline constexpr TQuandraMessage SCannotFindRecordPosition{"SCannotFindRecordPosition",
                                                           "Cannot find record position in index %d, RecordID = %d %d"};
}  // namespace QuandraMsg
