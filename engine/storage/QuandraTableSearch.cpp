#include "engine/storage/QuandraTableSearch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraRecordBitmap.h"
#include "engine/storage/QuandraRecordManagers.h"

namespace {

using K = TQuandraScanKind;
using TIntersection = TQuandraTableSearch::TIntersection;

bool IsUpper(K k) { return k == K::Less || k == K::LessOrEqual; }
bool IsLower(K k) { return k == K::Greater || k == K::GreaterOrEqual; }

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

using TableGuard = TQuandraScopedLock<TQuandraTableData>;

// Gives the comparisons taken out of expressions back on every way out.
class RestoreGuard {
 public:
  explicit RestoreGuard(TQuandraScanRestoreList& list) : list_(list) {}
  ~RestoreGuard() {
    while (!list_.empty()) {
      try {
        TQuandraScanSearchConditionArray::RestoreConditions(list_);
      } catch (...) {
        // A broken entry is dropped so the rest still go back.
        void* key = list_.front().KeyBuffer;
        list_.pop_front();
        if (key) MemoryManager().FreeAndNillMem(key);
      }
    }
  }
  void Finish() { TQuandraScanSearchConditionArray::RestoreConditions(list_); }
  RestoreGuard(const RestoreGuard&) = delete;
  RestoreGuard& operator=(const RestoreGuard&) = delete;

 private:
  TQuandraScanRestoreList& list_;
};

// Conditions on different column counts: the shorter one (S, key s) acts
// on the key prefix P; the longer one (L) is known on P only away from its
// own prefix lp. rs is s compared with lp.
enum class PrefixOutcome { Empty, Shorter, Longer, Both };

PrefixOutcome IntersectPrefix(K s, K l, int rs) {
  const bool sEq = s == K::Equal, sUp = IsUpper(s), sLow = IsLower(s);
  const bool lEq = l == K::Equal, lUp = IsUpper(l), lLow = IsLower(l);
  if (rs != 0) {
    if (sEq && (lEq || (lUp && rs > 0) || (lLow && rs < 0))) return PrefixOutcome::Empty;
    if (sUp && rs < 0 && (lEq || lLow)) return PrefixOutcome::Empty;
    if (sLow && rs > 0 && (lEq || lUp)) return PrefixOutcome::Empty;
    if ((sEq || sUp) && lUp && rs < 0) return PrefixOutcome::Shorter;
    if ((sEq || sLow) && lLow && rs > 0) return PrefixOutcome::Shorter;
    if ((lEq || lUp) && sUp && rs > 0) return PrefixOutcome::Longer;
    if ((lEq || lLow) && sLow && rs < 0) return PrefixOutcome::Longer;
    return PrefixOutcome::Both;
  }
  // Same prefix: a strict bound on the prefix excludes the whole prefix.
  switch (s) {
    case K::Equal: return lEq ? PrefixOutcome::Longer : PrefixOutcome::Both;
    case K::Less: return lUp ? PrefixOutcome::Shorter : PrefixOutcome::Empty;
    case K::Greater: return lLow ? PrefixOutcome::Shorter : PrefixOutcome::Empty;
    case K::LessOrEqual: return (lEq || lUp) ? PrefixOutcome::Longer : PrefixOutcome::Both;
    case K::GreaterOrEqual: return (lEq || lLow) ? PrefixOutcome::Longer : PrefixOutcome::Both;
    default: return PrefixOutcome::Both;
  }
}

// Same column count: plain intervals. r is a's key compared with b's.
// Returns Merged with keepA telling which of the two stands for both.
TIntersection IntersectSameCount(K a, K b, int r, bool& keepA, bool& makeEqual) {
  keepA = true;
  makeEqual = false;
  const auto pick = [&](bool condition) {
    keepA = condition;
    return TIntersection::Merged;
  };
  if (a == K::Equal) {
    switch (b) {
      case K::Equal: return r == 0 ? pick(true) : TIntersection::Empty;
      case K::Less: return r < 0 ? pick(true) : TIntersection::Empty;
      case K::LessOrEqual: return r <= 0 ? pick(true) : TIntersection::Empty;
      case K::Greater: return r > 0 ? pick(true) : TIntersection::Empty;
      case K::GreaterOrEqual: return r >= 0 ? pick(true) : TIntersection::Empty;
      default: return TIntersection::Both;
    }
  }
  if (b == K::Equal) {
    switch (a) {
      case K::Less: return r > 0 ? pick(false) : TIntersection::Empty;
      case K::LessOrEqual: return r >= 0 ? pick(false) : TIntersection::Empty;
      case K::Greater: return r < 0 ? pick(false) : TIntersection::Empty;
      case K::GreaterOrEqual: return r <= 0 ? pick(false) : TIntersection::Empty;
      default: return TIntersection::Both;
    }
  }
  if (IsUpper(a) && IsUpper(b)) {
    // The tighter bound; on equal keys the strict one.
    if (r != 0) return pick(r < 0);
    return pick(a == K::Less || b == K::LessOrEqual);
  }
  if (IsLower(a) && IsLower(b)) {
    if (r != 0) return pick(r > 0);
    return pick(a == K::Greater || b == K::GreaterOrEqual);
  }
  // One upper and one lower bound; u compared with l.
  const bool aUpper = IsUpper(a);
  const K upper = aUpper ? a : b;
  const K lower = aUpper ? b : a;
  const int ul = aUpper ? r : -r;
  if (ul < 0) return TIntersection::Empty;
  if (ul == 0) {
    if (upper == K::LessOrEqual && lower == K::GreaterOrEqual) {
      makeEqual = true;
      return pick(true);
    }
    return TIntersection::Empty;
  }
  return TIntersection::Both;
}

int32_t SessionOfCursor(const TQuandraCursor* cursor) {
  return cursor && cursor->Session ? cursor->Session->SessionID : QuandraAllSessions;
}

}  // namespace

// ---------------------------------------------------------------------------
// Planning

TIntersection TQuandraTableSearch::IntersectScanConditions(TQuandraIndex& index, TQuandraScanSearchCondition& a,
                                                           const TQuandraScanSearchCondition& b) {
  if (!a.KeyBuffer || !b.KeyBuffer || a.Kind == K::None || b.Kind == K::None) return TIntersection::Both;
  const int32_t minCount = std::min(a.KeyColumnCount, b.KeyColumnCount);
  const int r = Sign(index.CompareRecordKeys(static_cast<const uint8_t*>(a.KeyBuffer),
                                             static_cast<const uint8_t*>(b.KeyBuffer), minCount));
  const auto takeB = [&] {
    a.Kind = b.Kind;
    a.KeyBuffer = b.KeyBuffer;
    a.KeyColumnCount = b.KeyColumnCount;
  };
  if (a.KeyColumnCount == b.KeyColumnCount) {
    bool keepA = true, makeEqual = false;
    const TIntersection result = IntersectSameCount(a.Kind, b.Kind, r, keepA, makeEqual);
    if (result == TIntersection::Merged) {
      if (!keepA) takeB();
      if (makeEqual) a.Kind = K::Equal;
    }
    return result;
  }
  const bool aShorter = a.KeyColumnCount < b.KeyColumnCount;
  const PrefixOutcome outcome =
      aShorter ? IntersectPrefix(a.Kind, b.Kind, r) : IntersectPrefix(b.Kind, a.Kind, -r);
  switch (outcome) {
    case PrefixOutcome::Empty: return TIntersection::Empty;
    case PrefixOutcome::Both: return TIntersection::Both;
    case PrefixOutcome::Shorter:
      if (!aShorter) takeB();
      return TIntersection::Merged;
    case PrefixOutcome::Longer:
      if (aShorter) takeB();
      return TIntersection::Merged;
  }
  return TIntersection::Both;
}

bool TQuandraTableSearch::NormalizeConditions(TQuandraScanSearchConditionArray& conditions) {
  // Any expression that can never be true empties the result.
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    TQuandraScanSearchCondition* c = conditions.Item(i);
    if (c->IndexID == -1 && c->Expression && !c->Expression->IsTriviallyTrue() &&
        c->Expression->HasUnsatisfiableCondition())
      return false;
  }
  // A single condition has nothing to merge with and is in order already;
  // so are conditions on different indexes that no expression the row test
  // would run comes before (an empty one is skipped there).
  if (conditions.Count() <= 1) return true;
  bool inOrder = true;
  bool expressionSeen = false;
  for (int32_t i = 0; i < conditions.Count() && inOrder; ++i) {
    const TQuandraScanSearchCondition* c = conditions.Item(i);
    if (c->IndexID == -1) {
      expressionSeen = expressionSeen || (c->Expression && !c->Expression->IsTriviallyTrue());
      continue;
    }
    inOrder = !expressionSeen;
    for (int32_t j = i + 1; j < conditions.Count() && inOrder; ++j) inOrder = conditions.Item(j)->IndexID != c->IndexID;
  }
  if (inOrder) return true;
  std::vector<int32_t> indexOrder;
  std::vector<TQuandraScanSearchCondition> expressions;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    const TQuandraScanSearchCondition* c = conditions.Item(i);
    if (c->IndexID == -1) {
      expressions.push_back(*c);
    } else if (std::find(indexOrder.begin(), indexOrder.end(), c->IndexID) == indexOrder.end()) {
      indexOrder.push_back(c->IndexID);
    }
  }
  std::vector<TQuandraScanSearchCondition> accepted;
  for (int32_t indexID : indexOrder) {
    TQuandraIndex& index = table_.GetIndex(indexID);
    const size_t first = accepted.size();
    for (int32_t i = 0; i < conditions.Count(); ++i) {
      const TQuandraScanSearchCondition& c = *conditions.Item(i);
      if (c.IndexID != indexID) continue;
      bool merged = false;
      for (size_t j = first; j < accepted.size() && !merged; ++j) {
        switch (IntersectScanConditions(index, accepted[j], c)) {
          case TIntersection::Empty: return false;
          case TIntersection::Merged: merged = true; break;
          case TIntersection::Both: break;
        }
      }
      if (!merged) accepted.push_back(c);
    }
  }
  while (conditions.Count() > 0) conditions.Delete(conditions.Count() - 1);
  for (const auto& c : accepted) conditions.Add(c);
  for (const auto& c : expressions) conditions.Add(c);
  return true;
}

bool TQuandraTableSearch::IsUniqueKeyLookup(const TQuandraScanSearchCondition& condition) {
  if (condition.IndexID == -1 || condition.Kind != K::Equal || !condition.KeyBuffer) return false;
  return CoversUniqueKey(table_.GetIndex(condition.IndexID).Definition(), condition);
}

bool TQuandraTableSearch::CoversUniqueKey(const TQuandraIndexDef& def, const TQuandraScanSearchCondition& condition) {
  // A unique index refuses a second entry with an equal key, NULL included.
  return (def.Unique() || def.Primary()) && def.GetColumnCount() > 0 &&
         condition.KeyColumnCount >= def.GetColumnCount();
}

bool TQuandraTableSearch::IsDrivingIndexUnique(int32_t indexID) {
  const TQuandraIndexDef& def = table_.GetIndex(indexID).Definition();
  if (def.Unique() || def.Primary()) return true;
  if (def.GetColumnCount() == 0) return false;
  const TQuandraFieldDef* field = table_.FieldDefs().FindFieldDef(def.GetColumn(0).Name());
  if (!field) return false;
  const auto type = field->FieldType();
  return type == TQuandraFieldType::AutoInc || type == TQuandraFieldType::AutoIncShortInt ||
         type == TQuandraFieldType::AutoIncSmallInt || type == TQuandraFieldType::AutoIncInteger ||
         type == TQuandraFieldType::AutoIncLargeInt;
}

void TQuandraTableSearch::ChooseIndexConditions(TQuandraCursor* cursor, TQuandraScanSearchConditionArray& conditions,
                                                bool forward, bool fromEdge, int32_t& main, int32_t& second) {
  main = second = -1;
  const int32_t count = conditions.Count();
  // An equality on a unique index drives the search alone.
  for (int32_t i = 0; i < count; ++i) {
    const TQuandraScanSearchCondition* c = conditions.Item(i);
    if (c->IndexID != -1 && c->Kind == K::Equal && IsDrivingIndexUnique(c->IndexID)) {
      main = i;
      return;
    }
  }
  std::vector<int32_t> keyed;
  for (int32_t i = 0; i < count; ++i)
    if (conditions.Item(i)->IndexID != -1) keyed.push_back(i);
  if (keyed.empty()) return;
  const int32_t cursorIndex = cursor ? cursor->CurrentIndexID : -1;
  const int32_t session = SessionOfCursor(cursor);

  // Only a lower bound and an upper bound of one index make a range.
  const auto pairsWith = [&](int32_t i, int32_t j) {
    const TQuandraScanSearchCondition* a = conditions.Item(i);
    const TQuandraScanSearchCondition* b = conditions.Item(j);
    return a->IndexID == b->IndexID &&
           ((IsLower(a->Kind) && IsUpper(b->Kind)) || (IsUpper(a->Kind) && IsLower(b->Kind)));
  };
  const auto partnerOf = [&](size_t k) -> int32_t {
    return k + 1 < keyed.size() && pairsWith(keyed[k], keyed[k + 1]) ? keyed[k + 1] : -1;
  };

  if (keyed.size() == 1 && conditions.Item(keyed[0])->IndexID == cursorIndex) {
    main = keyed[0];
  } else {
    const int64_t total = table_.GetTotalRecordCount();
    int64_t limit = total;
    if (cursorIndex == -1) {
      int64_t from = 0;
      if (!fromEdge && cursor && table_.RecordManager())
        from = table_.RecordManager()->GetApproxRecNo(cursor->CurrentRecordID, session);
      limit = std::max<int64_t>(total - from, 0) / 5;
    }
    int64_t best = total;
    int32_t bestMain = -1, bestSecond = -1;
    for (size_t k = 0; k < keyed.size(); ++k) {
      const int32_t partner = partnerOf(k);
      const TQuandraScanSearchCondition* a = conditions.Item(keyed[k]);
      const TQuandraScanSearchCondition* b = partner >= 0 ? conditions.Item(partner) : nullptr;
      const int64_t estimate = table_.GetIndex(a->IndexID).EstimateRecordCount(session, a, b, total);
      if (estimate < best) {
        best = estimate;
        bestMain = keyed[k];
        bestSecond = partner;
      }
      if (partner >= 0) ++k;
    }
    if (bestMain >= 0 && best * best <= limit) {
      main = bestMain;
      second = bestSecond;
    } else {
      main = keyed[0];
      second = partnerOf(0);
    }
  }
  if (second >= 0) {
    TQuandraIndex& index = table_.GetIndex(conditions.Item(main)->IndexID);
    const bool mainIsLower = index.ConditionSide(conditions.Item(main)) < 0;
    if (mainIsLower != forward) std::swap(main, second);
  }
}

// ---------------------------------------------------------------------------
// Scans

namespace {

// A zeroed record buffer of a scan, on the stack when the record is small.
class ScanRecordBuffer {
 public:
  void Assign(size_t size) {
    if (size <= sizeof small_) {
      large_.clear();
      std::memset(small_, 0, size);
    } else {
      large_.assign(size, 0);
    }
  }
  uint8_t* data() { return large_.empty() ? small_ : large_.data(); }

 private:
  uint8_t small_[512];
  std::vector<uint8_t> large_;
};

// Frees an index scan's handle however the scan ends.
struct ScanHandleGuard {
  TQuandraIndex& index;
  std::unique_ptr<TQuandraIndexScan>& handle;
  ~ScanHandleGuard() {
    try {
      index.FreeScan(handle);
    } catch (...) {
    }
  }
};

// The rows of an index walk, a run at a time where the index hands them out
// so (the rest of a leaf it holds a copy of), else one ScanNext at a time:
// the walks step over thousands of entries.
class IndexWalk {
 public:
  IndexWalk(TQuandraIndex& index, TQuandraIndexScan* handle, int32_t session)
      : index_(index), handle_(handle), session_(session) {}
  // The next row into id; step is the walk's own ScanNext call.
  template <class Step>
  bool Next(RecordID& id, Step&& step) {
    if (at_ < count_) {
      id = run_[static_cast<size_t>(at_++)];
      return true;
    }
    if (started_) {
      at_ = 0;
      count_ = index_.ScanNextRun(session_, handle_, run_.data(), static_cast<int32_t>(run_.size()));
      if (count_ > 0) {
        id = run_[static_cast<size_t>(at_++)];
        return true;
      }
    }
    started_ = true;
    return step();
  }

 private:
  TQuandraIndex& index_;
  TQuandraIndexScan* handle_;
  int32_t session_;
  bool started_ = false;
  int32_t at_ = 0;
  int32_t count_ = 0;
  std::array<RecordID, 64> run_;
};

}  // namespace

struct TQuandraTableSearch::Scan {
  TQuandraCursor* Cursor = nullptr;
  TQuandraScanSearchConditionArray* Conditions = nullptr;
  int32_t Main = -1;
  int32_t Second = -1;
  bool AnyMatch = false;
  bool Forward = true;
  bool FromEdge = true;
  TQuandraRecordBitmap* Bitmap = nullptr;
  RecordID* Found = nullptr;
  int32_t Session = QuandraAllSessions;
  ScanRecordBuffer Buffer;
  // Per condition, the compiled test of its expression (empty when none).
  std::vector<TQuandraCompiledCondition> Compiled;
  std::vector<bool> HasCompiled;
  // The bounds the running index walk starts and ends at: every record it
  // yields meets them by the index's own key order, so they are not tested
  // again (null: none).
  const TQuandraScanSearchCondition* WalkStart = nullptr;
  const TQuandraScanSearchCondition* WalkEnd = nullptr;
  // The conditions each record is tested against, worked out at the first
  // record (the walk's bounds are set by then and stay for the scan).
  mutable std::array<int32_t, 8> Tests{};
  // Per test, its compiled test when it has one (null: TestCondition).
  mutable std::array<const TQuandraCompiledCondition*, 8> TestCompiled{};
  mutable int32_t TestCount = -1;  // -1: not worked out yet
  mutable bool TestAll = false;    // more than Tests holds
};

bool TQuandraTableSearch::TestCondition(const Scan& scan, int32_t i, const uint8_t* buffer) {
  const TQuandraScanSearchCondition& c = *scan.Conditions->Item(i);
  if (c.IndexID == -1) {
    if (!c.Expression || c.Expression->IsTriviallyTrue()) return true;
    const int compiled = scan.HasCompiled[static_cast<size_t>(i)] ? scan.Compiled[static_cast<size_t>(i)].Test(buffer) : -1;
    return compiled == 1 || (compiled < 0 && c.Expression->EvaluateRecord(buffer));
  }
  if (c.Kind == K::None || !c.KeyBuffer) return false;
  if (&c == scan.WalkStart || &c == scan.WalkEnd) return true;
  const int cmp = table_.GetIndex(c.IndexID).CompareRecordKeys(buffer, static_cast<const uint8_t*>(c.KeyBuffer),
                                                               c.KeyColumnCount);
  switch (c.Kind) {
    case K::Equal: return cmp == 0;
    case K::Less: return cmp < 0;
    case K::Greater: return cmp > 0;
    case K::LessOrEqual: return cmp <= 0;
    case K::GreaterOrEqual: return cmp >= 0;
    default: return false;
  }
}

void TQuandraTableSearch::PlanTests(const Scan& scan) {
  const TQuandraScanSearchConditionArray& conditions = *scan.Conditions;
  // Every condition but the bounds the index walk keeps to (an index
  // condition cannot raise, so skipping them changes no error) and the
  // expressions left with nothing to test.
  scan.TestCount = 0;
  for (int32_t i = 0; i < conditions.Count() && !scan.TestAll; ++i) {
    const TQuandraScanSearchCondition& c = *conditions.Item(i);
    const bool skip = c.IndexID == -1 ? !c.Expression || c.Expression->IsTriviallyTrue()
                                      : c.Kind != K::None && c.KeyBuffer &&
                                            (&c == scan.WalkStart || &c == scan.WalkEnd);
    if (skip) continue;
    if (scan.TestCount == static_cast<int32_t>(scan.Tests.size())) {
      scan.TestAll = true;
    } else {
      const auto k = static_cast<size_t>(scan.TestCount++);
      scan.Tests[k] = i;
      const bool compiled = c.IndexID == -1 && !scan.HasCompiled.empty() && scan.HasCompiled[static_cast<size_t>(i)];
      scan.TestCompiled[k] = compiled ? &scan.Compiled[static_cast<size_t>(i)] : nullptr;
    }
  }
}

// In line in the walks: it runs for every record they yield.
inline bool TQuandraTableSearch::TestRecord(const Scan& scan, const uint8_t* buffer) {
  TQuandraCursor* cursor = scan.Cursor;
  const TQuandraScanSearchConditionArray& conditions = *scan.Conditions;
  if (scan.TestCount < 0) PlanTests(scan);
  if (scan.TestAll) {
    for (int32_t i = 0; i < conditions.Count(); ++i)
      if (!TestCondition(scan, i, buffer)) return false;
  } else {
    for (int32_t k = 0; k < scan.TestCount; ++k) {
      const int32_t i = scan.Tests[static_cast<size_t>(k)];
      // A compiled test straight away; a NULL it met goes to the expression,
      // as in TestCondition.
      if (const TQuandraCompiledCondition* compiled = scan.TestCompiled[static_cast<size_t>(k)]) {
        const int result = compiled->Test(buffer);
        if (result == 1) continue;
        if (result == 0 || !conditions.Item(i)->Expression->EvaluateRecord(buffer)) return false;
        continue;
      }
      if (!TestCondition(scan, i, buffer)) return false;
    }
  }
  return !(cursor && cursor->FilterRecordCallback && !cursor->FilterRecordCallback(buffer));
}

// The table's in-memory records when a walk may test each where it lies
// instead of copying it out first: not when the cursor's own filter callback
// reads the record (it may read the cursor's whole buffer, past the stored
// record).
const TQuandraMemoryRecordManager* TQuandraTableSearch::RecordsInPlace(const TQuandraCursor* cursor) const {
  if (cursor && cursor->FilterRecordCallback) return nullptr;
  const TQuandraBaseRecordManager* records = table_.RecordManager();
  return records && records->RecordsInPlace() ? static_cast<const TQuandraMemoryRecordManager*>(records) : nullptr;
}

// The walked record as the row test reads it: where it lies, or copied into
// the buffer; null when it is gone.
inline const uint8_t* TQuandraTableSearch::RecordToTest(
    const Scan& scan, const TQuandraMemoryRecordManager* inPlace, RecordID id, uint8_t* buffer) {
  if (inPlace) return inPlace->StoredRecord(id);
  return table_.FetchRecord(scan.Session, id, buffer) ? buffer : nullptr;
}

bool TQuandraTableSearch::RunScan(Scan& scan) {
  if (scan.Main < 0) return SequentialScan(scan);
  if (scan.Main >= scan.Conditions->Count())
    QuandraRaiseFmt(QuandraErr::SearchRunScanBadMainCondition, QuandraMsg::SInvalidConditionNumber,
                    {scan.Main, scan.Conditions->Count()});
  const int32_t cursorIndex = scan.Cursor ? scan.Cursor->CurrentIndexID : -1;
  if (cursorIndex != -1 && cursorIndex == scan.Conditions->Item(scan.Main)->IndexID) return IndexRangeScan(scan);
  return IndexScanOtherOrder(scan);
}

bool TQuandraTableSearch::SequentialScan(Scan& scan) {
  uint8_t* buffer = scan.Buffer.data();
  TQuandraCursor* cursor = scan.Cursor;
  const bool startAtRecord = !scan.FromEdge && cursor;
  if (cursor && cursor->IsIndexActive()) {
    TQuandraIndex& index = table_.GetIndex(cursor->CurrentIndexID);
    TQuandraIndexRecordRequest request;
    request.Direction = scan.Forward ? 1 : 2;
    request.Buffer = buffer;
    if (startAtRecord) {
      // The index finds the current record by its key.
      request.ID = cursor->CurrentRecordID;
      if (!table_.FetchRecord(scan.Session, request.ID, buffer)) return false;
    } else {
      request.AtStart = scan.Forward;
      request.AtEnd = !scan.Forward;
    }
    for (;;) {
      index.GetRecord(scan.Session, request);
      if (request.Result != 0) return false;
      if (!TestRecord(scan, buffer)) continue;
      if (!scan.Bitmap) {
        *scan.Found = request.ID;
        return true;
      }
      scan.Bitmap->Items().Append(request.ID);
      scan.Bitmap->Items().Sorted = false;
    }
  }
  TQuandraBaseRecordManager* records = table_.RecordManager();
  if (!records) QuandraRaise(QuandraErr::SearchSequentialScanNoRecords, QuandraMsg::SNilPointer);
  TQuandraRecordFetchRequest request;
  request.SessionID = scan.Session;
  request.Direction = scan.Forward ? TQuandraFetchDirection::Next : TQuandraFetchDirection::Prior;
  request.Buffer = buffer;
  if (startAtRecord) {
    request.ID = cursor->CurrentRecordID;
  } else {
    request.AtStart = scan.Forward;
    request.AtEnd = !scan.Forward;
  }
  std::vector<RecordID> collected;
  for (;;) {
    records->FetchContext = table_.FetchContext;
    records->FetchRecord(request);
    if (request.Result != TQuandraFetchResult::Found) break;
    if (!TestRecord(scan, buffer)) continue;
    if (!scan.Bitmap) {
      *scan.Found = request.ID;
      return true;
    }
    collected.push_back(request.ID);
  }
  if (!scan.Forward) std::reverse(collected.begin(), collected.end());
  for (const RecordID& id : collected) scan.Bitmap->Add(id);
  return false;
}

bool TQuandraTableSearch::IndexRangeScan(Scan& scan) {
  TQuandraScanSearchConditionArray& conditions = *scan.Conditions;
  TQuandraScanSearchCondition* main = conditions.Item(scan.Main);
  TQuandraScanSearchCondition* second = scan.Second >= 0 ? conditions.Item(scan.Second) : nullptr;
  TQuandraIndex& index = table_.GetIndex(main->IndexID);
  // The walk starts at the bound on its own side; a bound on the far side
  // only ends it.
  const TQuandraScanSearchCondition* start = main;
  const TQuandraScanSearchCondition* end = second;
  const int side = index.ConditionSide(main);
  if ((side < 0 && !scan.Forward) || (side > 0 && scan.Forward)) {
    start = nullptr;
    end = main;
  }
  uint8_t* buffer = scan.Buffer.data();
  RecordID id;
  if (!scan.FromEdge && scan.Cursor) {
    id = scan.Cursor->CurrentRecordID;
    if (!table_.FetchRecord(scan.Session, id, buffer)) return false;
  }
  std::unique_ptr<TQuandraIndexScan> handle = index.CreateScan();
  ScanHandleGuard freeGuard{index, handle};
  scan.WalkStart = start;
  scan.WalkEnd = end;
  const TQuandraMemoryRecordManager* inPlace = RecordsInPlace(scan.Cursor);
  IndexWalk walk(index, handle.get(), scan.Session);
  bool first = true;
  while (walk.Next(id, [&] {
    return index.ScanNext(scan.Session, first && scan.FromEdge, handle.get(), id, buffer, end, start,
                          scan.Forward ? 1 : 0);
  })) {
    first = false;
    const uint8_t* record = RecordToTest(scan, inPlace, id, buffer);
    if (!record || !TestRecord(scan, record)) continue;
    if (!scan.Bitmap) {
      *scan.Found = id;
      return true;
    }
    scan.Bitmap->Items().Append(id);
    scan.Bitmap->Items().Sorted = false;
  }
  return false;
}

bool TQuandraTableSearch::UniqueKeyScan(Scan& scan) {
  const TQuandraScanSearchCondition* main = scan.Conditions->Item(scan.Main);
  TQuandraIndex& index = table_.GetIndex(main->IndexID);
  RecordID id;
  scan.WalkStart = main;
  // One descent: the first entry at the key is the only one.
  if (!index.FindFirstEqual(scan.Session, *main, id)) return false;
  const uint8_t* record = RecordToTest(scan, RecordsInPlace(scan.Cursor), id, scan.Buffer.data());
  if (!record || !TestRecord(scan, record)) return false;
  return TakeUniqueMatch(scan.Cursor, scan.Bitmap, scan.Forward, id, *scan.Found);
}

bool TQuandraTableSearch::TakeUniqueMatch(TQuandraCursor* cursor, TQuandraRecordBitmap* bitmap, bool forward,
                                          const RecordID& id, RecordID& found) {
  if (!bitmap) {
    found = id;
    return true;
  }
  // As the index walks would have left the set.
  if ((cursor && (cursor->CurrentIndexID != -1 || cursor->KeepUnsorted)) || !forward) {
    bitmap->Items().Append(id);
    bitmap->Items().Sorted = false;
  } else {
    bitmap->Add(id);
  }
  return false;
}

bool TQuandraTableSearch::SingleKeyLookup(TQuandraCursor* cursor, TQuandraScanSearchConditionArray& conditions,
                                          TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool fromEdge,
                                          bool& result) {
  if (!fromEdge && cursor) return false;
  const TQuandraScanSearchCondition* key = nullptr;
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    const TQuandraScanSearchCondition* c = conditions.Item(i);
    if (c->IndexID == -1) {
      if (c->Expression && !c->Expression->IsTriviallyTrue()) return false;
    } else if (key) {
      return false;
    } else {
      key = c;
    }
  }
  return key && LookUpKey(cursor, *key, bitmap, found, forward, result);
}

bool TQuandraTableSearch::LookUpFilterKey(TQuandraCursor* cursor, TQuandraRecordBitmap* bitmap, RecordID& found,
                                          bool forward, bool& result) {
  // One filter, its own or the one set from outside (a statement's WHERE).
  TQuandraConditionExpression* filter = cursor->FilterExpression.get();
  if (TQuandraConditionExpression* external = cursor->ExternalFilterExpression.get()) {
    if (filter) return false;
    filter = external;
  }
  if (!filter || (cursor->HasRange() && cursor->CurrentIndexID != -1)) return false;
  TQuandraScanSearchCondition key;
  return filter->KeyEquality(table_.IndexDefs(), table_.DefinitionsVersion(), key) &&
         LookUpKey(cursor, key, bitmap, found, forward, result);
}

bool TQuandraTableSearch::LookUpKey(TQuandraCursor* cursor, const TQuandraScanSearchCondition& key,
                                    TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool& result) {
  if (key.Kind != K::Equal || !key.KeyBuffer) return false;
  TQuandraIndex& index = table_.GetIndex(key.IndexID);
  if (!CoversUniqueKey(index.Definition(), key)) return false;
  // SearchNonEmpty's plan for these: nothing to merge or reorder, the key
  // drives alone, and a record is tested against the filter callback only.
  const int32_t session = SessionOfCursor(cursor);
  RecordID id;
  result = false;
  const TQuandraMemoryRecordManager* inPlace = RecordsInPlace(cursor);
  // Its one record (or none) is handed on, as the index walks hand theirs.
  const bool stream = inPlace && ReadThroughAtOnce(cursor, bitmap, forward);
  if (!index.FindFirstEqual(session, key, id)) {
    streamed_ = stream;
    return true;
  }
  const uint8_t* record = nullptr;
  ScanRecordBuffer buffer;
  if (inPlace) {
    record = inPlace->StoredRecord(id);
    // Its lines are asked for now: the copy out of it comes a few hundred
    // instructions later, and a look-up's record is seldom in the cache.
    if (record) {
      __builtin_prefetch(record);
      __builtin_prefetch(record + inPlace->RecordSize() - 1);
    }
  } else {
    buffer.Assign(static_cast<size_t>(std::max(table_.RecordSize() + 7, cursor ? cursor->RecordSize : 0)));
    if (table_.FetchRecord(session, id, buffer.data())) record = buffer.data();
  }
  if (stream) {
    streamed_ = true;
    if (record) HandToSink(*cursor, record, static_cast<size_t>(inPlace->RecordSize()), id);
    return true;
  }
  if (!record || (cursor && cursor->FilterRecordCallback && !cursor->FilterRecordCallback(record))) return true;
  result = TakeUniqueMatch(cursor, bitmap, forward, id, found);
  return true;
}

bool TQuandraTableSearch::ReadThroughAtOnce(const TQuandraCursor* cursor, const TQuandraRecordBitmap* bitmap,
                                            bool forward) const {
  return sink_ && bitmap && cursor && cursor->RecordBuffer && forward && cursor->CurrentIndexID == -1 &&
         bitmap->Items().Count() == 0;
}

void TQuandraTableSearch::HandToSink(TQuandraCursor& reader, const uint8_t* record, size_t size, const RecordID& id) {
  // What MoveCursor and the cursor's GetRecord leave for a record of the set.
  std::memcpy(reader.RecordBuffer, record, size);
  reader.CurrentRecordID = id;
  reader.BOF = reader.EOF_ = false;
  reader.SetBufferRecordID(reader.RecordBuffer, id);
  (*sink_)();
}

bool TQuandraTableSearch::IndexScanOtherOrder(Scan& scan) {
  TQuandraScanSearchConditionArray& conditions = *scan.Conditions;
  TQuandraScanSearchCondition* main = conditions.Item(scan.Main);
  TQuandraScanSearchCondition* second = scan.Second >= 0 ? conditions.Item(scan.Second) : nullptr;
  TQuandraIndex& index = table_.GetIndex(main->IndexID);
  // Walked forward from the edge: the nearest match is picked afterwards.
  const TQuandraScanSearchCondition* start = main;
  const TQuandraScanSearchCondition* end = second;
  if (second && index.ConditionSide(main) > 0) std::swap(start, end);
  if (!second && index.ConditionSide(main) > 0) {
    start = nullptr;
    end = main;
  }
  uint8_t* buffer = scan.Buffer.data();
  TQuandraCursor* cursor = scan.Cursor;
  const int32_t cursorIndexID = cursor ? cursor->CurrentIndexID : -1;
  TQuandraIndex* cursorIndex = cursorIndexID != -1 ? &table_.GetIndex(cursorIndexID) : nullptr;

  struct Match {
    RecordID ID;
    std::unique_ptr<TQuandraKeyPath> Position;
  };
  std::vector<Match> matches;
  std::vector<RecordID> ids;
  const bool fromRecord = !scan.FromEdge && cursor;
  std::unique_ptr<TQuandraKeyPath> startPosition;
  if (fromRecord && cursorIndex) {
    const RecordID& current = cursor->CurrentRecordID;
    if (!table_.FetchRecord(scan.Session, current, buffer))
      QuandraRaiseFmt(QuandraErr::SearchStartRecordNotFound, QuandraMsg::SCannotFindRecordPosition,
                      {cursorIndexID, current.PageNo, current.PageItemNo});
    startPosition = cursorIndex->CreatePosition();
    if (!cursorIndex->FindRecord(scan.Session, current, *startPosition, buffer))
      QuandraRaiseFmt(QuandraErr::SearchStartRecordNotInIndex, QuandraMsg::SCannotFindRecordPosition,
                      {cursorIndexID, current.PageNo, current.PageItemNo});
  }

  std::unique_ptr<TQuandraIndexScan> handle = index.CreateScan();
  ScanHandleGuard freeGuard{index, handle};
  scan.WalkStart = start;
  scan.WalkEnd = end;
  // Without a cursor index the set is in record order: the matches go
  // straight into it (no list of their own to grow and copy), noting whether
  // the walk met them in that order already.
  TQuandraRecordIDArray* direct = scan.Bitmap && !cursorIndex ? &scan.Bitmap->Items() : nullptr;
  const int32_t directBase = direct ? direct->Count() : 0;
  bool directInOrder = true;
  // A walk that raises leaves the set as it found it.
  struct DirectGuard {
    TQuandraRecordIDArray* items;
    int32_t base;
    ~DirectGuard() {
      try {
        if (items && std::uncaught_exceptions() > 0) items->SetCount(base);
      } catch (...) {
      }
    }
  } directGuard{direct, directBase};
  // A cursor index finds each match's position from its keys in the buffer.
  const TQuandraMemoryRecordManager* inPlace = cursorIndex ? nullptr : RecordsInPlace(scan.Cursor);
  RecordID id;
  IndexWalk walk(index, handle.get(), scan.Session);
  bool first = true;
  // A new set that is only to be read through at once goes to its reader
  // record by record, when the walk meets the records in the set's order:
  // no set to fill, and each record is read once, while it is at hand.
  if (inPlace && !scan.AnyMatch && ReadThroughAtOnce(cursor, scan.Bitmap, scan.Forward) &&
      WalkRises(index, scan.Session, start, end, buffer)) {
    const size_t size = static_cast<size_t>(inPlace->RecordSize());
    streamed_ = true;
    while (walk.Next(id, [&] { return index.ScanNext(scan.Session, first, handle.get(), id, buffer, end, start, 1); })) {
      first = false;
      const uint8_t* record = inPlace->StoredRecord(id);
      if (!record || !TestRecord(scan, record)) continue;
      HandToSink(*cursor, record, size, id);
    }
    return false;
  }
  while (walk.Next(id, [&] { return index.ScanNext(scan.Session, first, handle.get(), id, buffer, end, start, 1); })) {
    first = false;
    const uint8_t* record = RecordToTest(scan, inPlace, id, buffer);
    if (!record || !TestRecord(scan, record)) continue;
    if (scan.AnyMatch && !scan.Bitmap) {
      *scan.Found = id;
      return true;
    }
    if (direct) {
      const int32_t n = direct->Count();
      if (directInOrder && n > directBase && table_.CompareRecordIDs((*direct)[n - 1], id) >= 0) directInOrder = false;
      direct->Append(id);
      continue;
    }
    if (!cursorIndex) {
      ids.push_back(id);
      continue;
    }
    Match match{id, cursorIndex->CreatePosition()};
    if (!cursorIndex->FindRecord(scan.Session, id, *match.Position, buffer))
      QuandraRaiseFmt(scan.Bitmap ? QuandraErr::SearchMatchNotInIndexBitmap : QuandraErr::SearchMatchNotInIndex,
                      QuandraMsg::SCannotFindRecordPosition, {cursorIndexID, id.PageNo, id.PageItemNo});
    matches.push_back(std::move(match));
  }
  const auto before = [&](const Match& a, const Match& b) {
    if (cursorIndex) return cursorIndex->ComparePositions(a.Position.get(), b.Position.get()) < 0;
    return table_.CompareRecordIDs(a.ID, b.ID) < 0;
  };
  // Sorted into the cursor's order and handed to the set.
  const auto fillSet = [&](auto& list, auto idOf, auto less) {
    const bool keepUnsorted = cursor && cursor->KeepUnsorted;
    // A walk of the table's own key order often finds them sorted already.
    if (!keepUnsorted && !std::is_sorted(list.begin(), list.end(), less)) std::sort(list.begin(), list.end(), less);
    if (!scan.Forward && !keepUnsorted) std::reverse(list.begin(), list.end());
    TQuandraRecordBitmap& set = *scan.Bitmap;
    if (cursorIndex || keepUnsorted || !scan.Forward) {
      for (const auto& m : list) set.Items().Append(idOf(m));
      set.Items().Sorted = false;
    } else {
      for (const auto& m : list) set.Add(idOf(m));
    }
  };
  if (direct) {
    // What fillSet does, in place over the items just appended.
    TQuandraRecordIDArray& items = *direct;
    const int32_t count = items.Count();
    const bool keepUnsorted = cursor && cursor->KeepUnsorted;
    if (count > directBase && !keepUnsorted) {
      RecordID* const from = &items[0] + directBase;
      RecordID* const to = &items[0] + count;
      if (!directInOrder)
        std::sort(from, to, [&](const RecordID& a, const RecordID& b) { return table_.CompareRecordIDs(a, b) < 0; });
      if (!scan.Forward) std::reverse(from, to);
    }
    if (keepUnsorted || !scan.Forward) {
      items.Sorted = false;
      return false;
    }
    // As adding them one by one: while the set is sorted, a duplicate of the
    // item before raises and an item before it leaves the set unsorted. Items
    // the walk met in strictly rising order need only the first checked.
    const int32_t last = directInOrder ? std::min(directBase + 1, count) : count;
    for (int32_t i = std::max(directBase, 1); i < last && items.Sorted; ++i) {
      const int c = table_.CompareRecordIDs(items[i], items[i - 1]);
      if (c == 0)
        QuandraRaiseFmt(QuandraErr::SearchDuplicateMatch, QuandraMsg::SDuplicateRecordInMap,
                        {items[i].PageNo, items[i].PageItemNo});
      if (c < 0) items.Sorted = false;
    }
    return false;
  }
  if (scan.Bitmap) {
    fillSet(matches, [](const Match& m) { return m.ID; }, before);
    return false;
  }
  for (const RecordID& m : ids) matches.push_back({m, nullptr});
  // The match nearest the start, in the cursor's order.
  const Match* best = nullptr;
  for (const Match& m : matches) {
    if (fromRecord) {
      const int order = cursorIndex ? cursorIndex->ComparePositions(m.Position.get(), startPosition.get())
                                    : table_.CompareRecordIDs(m.ID, cursor->CurrentRecordID);
      if (scan.Forward ? order <= 0 : order >= 0) continue;
    }
    if (!best || (scan.Forward ? before(m, *best) : before(*best, m))) best = &m;
  }
  if (!best) return false;
  *scan.Found = best->ID;
  return true;
}

// ---------------------------------------------------------------------------
// Entry points

bool TQuandraTableSearch::SearchConditions(TQuandraCursor* cursor, TQuandraScanSearchConditionArray& conditions,
                                           bool anyMatch, TQuandraRecordBitmap* bitmap, RecordID& found, bool forward,
                                           bool fromEdge) {
  TableGuard lock(table_);
  if (table_.GetTotalRecordCount() == 0) return false;
  return SearchNonEmpty(cursor, conditions, anyMatch, bitmap, found, forward, fromEdge);
}

bool TQuandraTableSearch::SearchNonEmpty(TQuandraCursor* cursor, TQuandraScanSearchConditionArray& conditions,
                                         bool anyMatch, TQuandraRecordBitmap* bitmap, RecordID& found, bool forward,
                                         bool fromEdge) {
  if (bool result; SingleKeyLookup(cursor, conditions, bitmap, found, forward, fromEdge, result)) return result;
  if (!NormalizeConditions(conditions)) return false;
  Scan scan;
  scan.Cursor = cursor;
  scan.Conditions = &conditions;
  scan.AnyMatch = anyMatch;
  scan.Forward = forward;
  scan.FromEdge = fromEdge || !cursor;
  scan.Bitmap = bitmap;
  scan.Found = &found;
  scan.Session = SessionOfCursor(cursor);
  const int32_t size = std::max(table_.RecordSize() + 7, cursor ? cursor->RecordSize : 0);
  scan.Buffer.Assign(static_cast<size_t>(size));
  ChooseIndexConditions(cursor, conditions, forward, scan.FromEdge, scan.Main, scan.Second);
  // The conditions stay as they are for the whole scan, so each expression
  // is compiled once here instead of walked per record. TestRecord reads
  // these only for the conditions that make them exist here (an expression
  // that is not trivially true): a key look-up allocates nothing.
  for (int32_t i = 0; i < conditions.Count(); ++i) {
    const TQuandraScanSearchCondition& c = *conditions.Item(i);
    if (c.IndexID != -1 || !c.Expression || c.Expression->IsTriviallyTrue()) continue;
    if (scan.HasCompiled.empty()) {
      scan.Compiled.resize(static_cast<size_t>(conditions.Count()));
      scan.HasCompiled.assign(static_cast<size_t>(conditions.Count()), false);
    }
    scan.HasCompiled[static_cast<size_t>(i)] = c.Expression->CompileRecordTest(scan.Compiled[static_cast<size_t>(i)]);
  }
  // An equality on a unique key finds at most one record, in any order.
  if (scan.FromEdge && scan.Main >= 0 && scan.Second < 0 && scan.Main < conditions.Count() &&
      IsUniqueKeyLookup(*conditions.Item(scan.Main)))
    return UniqueKeyScan(scan);
  return RunScan(scan);
}

bool TQuandraTableSearch::Search(TQuandraCursor* cursor, TQuandraConditionExpression* expression, bool anyMatch,
                                 TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool fromEdge,
                                 const TQuandraScanSearchCondition* extra) {
  TableGuard lock(table_);
  if (table_.GetTotalRecordCount() == 0) return false;
  return SearchHeld(cursor, expression, anyMatch, bitmap, found, forward, fromEdge, extra);
}

bool TQuandraTableSearch::SearchHeld(TQuandraCursor* cursor, TQuandraConditionExpression* expression, bool anyMatch,
                                     TQuandraRecordBitmap* bitmap, RecordID& found, bool forward, bool fromEdge,
                                     const TQuandraScanSearchCondition* extra) {
  if (bool result; !extra && !expression && cursor && fromEdge && !filterKeyTried_ &&
                    LookUpFilterKey(cursor, bitmap, found, forward, result))
    return result;
  TQuandraScanSearchConditionArray conditions;
  TQuandraScanRestoreList restore;
  RestoreGuard restoreGuard(restore);
  std::vector<uint8_t> positionKey;

  if (extra) conditions.Add(*extra);
  if (expression) conditions.AddExpression(expression);
  if (cursor) {
    if (cursor->FilterExpression) conditions.AddExpression(cursor->FilterExpression.get());
    if (cursor->ExternalFilterExpression) conditions.AddExpression(cursor->ExternalFilterExpression.get());
    if (cursor->HasRange() && cursor->CurrentIndexID != -1) {
      TQuandraScanSearchCondition bound;
      bound.IndexID = cursor->CurrentIndexID;
      if (cursor->RangeStartKey) {
        bound.Kind = cursor->RangeStartExclusive ? K::Greater : K::GreaterOrEqual;
        bound.KeyBuffer = cursor->RangeStartKey;
        bound.KeyColumnCount = cursor->RangeStartKeyFieldCount;
        conditions.Add(bound);
      }
      if (cursor->RangeEndKey) {
        bound.Kind = cursor->RangeEndExclusive ? K::Less : K::LessOrEqual;
        bound.KeyBuffer = cursor->RangeEndKey;
        bound.KeyColumnCount = cursor->RangeEndKeyFieldCount;
        conditions.Add(bound);
      }
    }
    if (cursor->HasSearchKey() && cursor->CurrentIndexID != -1 && !fromEdge) {
      // Past the current record in the position key's order.
      positionKey.assign(static_cast<size_t>(std::max(table_.RecordSize() + 7, cursor->RecordSize)), 0);
      if (table_.FetchRecord(SessionOfCursor(cursor), cursor->CurrentRecordID, positionKey.data())) {
        TQuandraScanSearchCondition bound;
        bound.IndexID = cursor->CurrentIndexID;
        bound.Kind = forward ? K::Greater : K::Less;
        bound.KeyBuffer = positionKey.data();
        bound.KeyColumnCount = cursor->SearchKeyFieldCount;
        conditions.Add(bound);
      }
    }
  }
  // The version is read under the lock, where the definitions cannot change.
  conditions.ExtractIndexConditions(table_.IndexDefs(), restore, table_.DefinitionsVersion());
  // The table stayed locked since its count was read.
  const bool result = SearchNonEmpty(cursor, conditions, anyMatch, bitmap, found, forward, fromEdge);
  restoreGuard.Finish();
  return result;
}

void TQuandraTableSearch::BuildFilteredSet(TQuandraCursor* cursor) { BuildFilteredSet(cursor, nullptr); }

bool TQuandraTableSearch::BuildFilteredSet(TQuandraCursor* cursor, const TQuandraRecordSink* sink) {
  TableGuard lock(table_);
  if (!cursor->RecordBitmap) cursor->RecordBitmap = std::make_unique<TQuandraRecordBitmap>(&table_);
  TQuandraRecordBitmap& set = *cursor->RecordBitmap;
  set.SetActive(false);
  set.SetIndexOrdered(cursor->IsIndexActive());
  // A unique key's row, read where it lies, goes straight to the reader:
  // no set to size, and no count (the caller found rows under this lock).
  sink_ = sink;
  bool searched = false;
  if (sink && RecordsInPlace(cursor) && ReadThroughAtOnce(cursor, &set, true)) {
    filterKeyTried_ = true;
    RecordID unused;
    bool found = false;
    searched = LookUpFilterKey(cursor, &set, unused, true, found);
  }
  if (!searched) {
    const int64_t total = table_.GetTotalRecordCount();
    set.TuneGrowth(total);
    RecordID unused;
    if (total > 0) SearchHeld(cursor, nullptr, false, &set, unused, true, true, nullptr);
  }
  if (streamed_) {
    cursor->SetToEnd();
    return true;
  }
  set.SetActive(true);
  cursor->SetToBegin();
  return false;
}

bool TQuandraTableSearch::WalkRises(TQuandraIndex& index, int32_t session, const TQuandraScanSearchCondition* start,
                                    const TQuandraScanSearchCondition* end, const uint8_t* buffer) {
  std::unique_ptr<TQuandraIndexScan> handle = index.CreateScan();
  ScanHandleGuard freeGuard{index, handle};
  IndexWalk walk(index, handle.get(), session);
  RecordID id, last;
  bool first = true;
  while (walk.Next(id, [&] { return index.ScanNext(session, first, handle.get(), id, buffer, end, start, 1); })) {
    if (!first && table_.CompareRecordIDs(last, id) >= 0) return false;
    first = false;
    last = id;
  }
  return true;
}

bool TQuandraTableSearch::RecordSatisfiesCursor(TQuandraCursor* cursor, const uint8_t* buffer) {
  if (cursor->HasRange() && cursor->CurrentIndexID != -1) {
    TQuandraIndex& index = table_.GetIndex(cursor->CurrentIndexID);
    if (cursor->RangeStartKey) {
      const int c = index.CompareRecordKeys(buffer, cursor->RangeStartKey, cursor->RangeStartKeyFieldCount);
      if (cursor->RangeStartExclusive ? c <= 0 : c < 0) return false;
    }
    if (cursor->RangeEndKey) {
      const int c = index.CompareRecordKeys(buffer, cursor->RangeEndKey, cursor->RangeEndKeyFieldCount);
      if (cursor->RangeEndExclusive ? c >= 0 : c > 0) return false;
    }
  }
  for (TQuandraConditionExpression* e : {static_cast<TQuandraConditionExpression*>(cursor->FilterExpression.get()),
                                         static_cast<TQuandraConditionExpression*>(
                                             cursor->ExternalFilterExpression.get())})
    if (e && !e->IsTriviallyTrue() && !e->EvaluateRecord(buffer)) return false;
  return !(cursor->FilterRecordCallback && !cursor->FilterRecordCallback(buffer));
}

bool TQuandraTableSearch::LocateByExpression(TQuandraCursor* cursor, TQuandraConditionExpression* expression) {
  if (!expression) QuandraRaise(QuandraErr::SearchLocateNoExpression, QuandraMsg::SNilPointer);
  TableGuard lock(table_);
  RecordID id;
  if (!Search(cursor, expression, false, nullptr, id, true, true, nullptr)) return false;
  if (cursor->RecordBuffer && !table_.FetchRecord(SessionOfCursor(cursor), id, cursor->RecordBuffer)) return false;
  cursor->BOF = cursor->EOF_ = false;
  cursor->CurrentRecordID = id;
  return true;
}

bool TQuandraTableSearch::GotoKey(TQuandraCursor* cursor, TQuandraScanKind kind) {
  TableGuard lock(table_);
  TQuandraScanSearchCondition condition;
  condition.Kind = kind;
  condition.KeyBuffer = cursor->KeyBuffer;
  condition.IndexID = cursor->CurrentIndexID;
  condition.KeyColumnCount = cursor->SearchKeyFieldCount;
  if (condition.KeyColumnCount <= 0 && condition.IndexID != -1)
    condition.KeyColumnCount = table_.GetIndex(condition.IndexID).Definition().GetColumnCount();
  RecordID id;
  // With no filter and no range, a key on the cursor's own index plans to a
  // range scan of that index and nothing else; it runs here without the
  // planning, which a look-up would otherwise do on every call.
  const bool keyOnly = condition.IndexID != -1 && condition.IndexID == cursor->CurrentIndexID &&
                       !cursor->FilterExpression && !cursor->ExternalFilterExpression && !cursor->HasRange();
  if (!(keyOnly ? KeyRangeScan(cursor, condition, id)
                : Search(cursor, nullptr, false, nullptr, id, true, true, &condition)))
    return false;
  if (cursor->RecordBuffer && !table_.FetchRecord(SessionOfCursor(cursor), id, cursor->RecordBuffer)) return false;
  cursor->BOF = cursor->EOF_ = false;
  cursor->CurrentRecordID = id;
  return true;
}

bool TQuandraTableSearch::KeyRangeScan(TQuandraCursor* cursor, const TQuandraScanSearchCondition& condition,
                                       RecordID& found) {
  // What Search and SearchConditions set up for this one condition.
  if (table_.GetTotalRecordCount() == 0) return false;
  TQuandraScanSearchConditionArray conditions;
  conditions.Add(condition);
  Scan scan;
  scan.Cursor = cursor;
  scan.Conditions = &conditions;
  scan.Main = 0;
  scan.Second = -1;
  scan.AnyMatch = false;
  scan.Forward = true;
  scan.FromEdge = true;
  scan.Found = &found;
  scan.Session = SessionOfCursor(cursor);
  scan.Buffer.Assign(static_cast<size_t>(std::max(table_.RecordSize() + 7, cursor->RecordSize)));
  return IndexRangeScan(scan);
}
