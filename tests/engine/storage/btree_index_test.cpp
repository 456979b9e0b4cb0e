// The B-tree index: navigation, range scans, row numbers, estimates,
// uniqueness, key order of text, sessions and the stored form of its pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/storage/FakeIndexTable.h"
#include "engine/common/QuandraStreams.h"

namespace {

using testsupport::FakeIndexTable;
using testsupport::IndexedTable;

int32_t IntAt(const FakeIndexTable& table, const uint8_t* row) {
  int32_t v;
  std::memcpy(&v, row + table.Offset(0), 4);
  return v;
}

struct IntIndex : IndexedTable {
  explicit IntIndex(bool unique = false) : IndexedTable({{"ID", testsupport::kInteger, 4}}, {{"ID"}}, unique) {}
  RecordID Add(int32_t v, int32_t session = 0) { return Insert(Table.IntRow(v), session); }
  int32_t Value(const RecordID& id) { return IntAt(Table, Table.Get(id).data()); }
  std::vector<int32_t> Values(const std::vector<RecordID>& ids) {
    std::vector<int32_t> out;
    for (const RecordID& id : ids) out.push_back(Value(id));
    return out;
  }
};

// A move that reaches an entry whose row cannot be read fails, and the next
// move from the same row still lands on the row after it, not one further.
TEST(BTreeIndex, FailedMoveLeavesNoPositionBehind) {
  IntIndex t;
  std::map<int32_t, RecordID> ids;
  for (int v : {1, 3, 5, 7}) ids[v] = t.Add(v);
  FakeIndexTable::Row buffer(static_cast<size_t>(t.Table.RecordSize()));
  TQuandraIndexRecordRequest r;
  r.Buffer = buffer.data();
  r.AtStart = true;
  t.Index.GetRecord(0, r);
  t.Index.GetRecord(0, r);
  ASSERT_EQ(IntAt(t.Table, buffer.data()), 3);
  const RecordID atThree = r.ID;

  const FakeIndexTable::Row five = t.Table.Get(ids[5]);
  t.Table.Erase(ids[5]);
  t.Index.GetRecord(0, r);
  EXPECT_EQ(r.Result, 3);
  t.Table.Put(ids[5], five);

  r.ID = atThree;
  std::copy(t.Table.Get(atThree).begin(), t.Table.Get(atThree).end(), buffer.begin());
  t.Index.GetRecord(0, r);
  EXPECT_EQ(r.Result, 0);
  EXPECT_EQ(IntAt(t.Table, buffer.data()), 5);
}

TEST(BTreeIndex, GetRecordMovesInIndexOrder) {
  IntIndex t;
  std::vector<RecordID> ids;
  for (int v : {5, 3, 9, 1, 7}) ids.push_back(t.Add(v));
  FakeIndexTable::Row buffer(static_cast<size_t>(t.Table.RecordSize()));
  auto load = [&](const FakeIndexTable::Row& row) { std::copy(row.begin(), row.end(), buffer.begin()); };
  TQuandraIndexRecordRequest r;
  r.Buffer = buffer.data();

  r.AtStart = true;
  t.Index.GetRecord(0, r);
  EXPECT_EQ(r.Result, 0);
  EXPECT_FALSE(r.AtStart);
  EXPECT_EQ(IntAt(t.Table, buffer.data()), 1);
  std::vector<int32_t> seen{1};
  for (;;) {
    t.Index.GetRecord(0, r);
    if (r.Result != 0) break;
    seen.push_back(IntAt(t.Table, buffer.data()));
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 3, 5, 7, 9}));
  EXPECT_EQ(r.Result, 2);
  EXPECT_TRUE(r.AtEnd);

  r.Direction = 2;
  t.Index.GetRecord(0, r);  // from the end back to the last row
  EXPECT_EQ(r.Result, 0);
  EXPECT_EQ(IntAt(t.Table, buffer.data()), 9);

  // A request for another row repositions by its key.
  r.ID = ids[0];
  load(t.Table.Get(ids[0]));
  t.Index.GetRecord(0, r);
  EXPECT_EQ(IntAt(t.Table, buffer.data()), 3);
  r.ID = ids[3];  // the first row
  load(t.Table.Get(ids[3]));
  t.Index.GetRecord(0, r);
  EXPECT_EQ(r.Result, 1);
  EXPECT_TRUE(r.AtStart);

  // A row without an entry, a move to the current row, and an empty index.
  r.AtStart = false;
  r.Direction = 1;
  r.ID = RecordID{77, 0};
  load(t.Table.IntRow(4));
  t.Index.GetRecord(0, r);
  EXPECT_EQ(r.Result, 3);
  r.Direction = 0;
  EXPECT_EQ(EngineErrorCode([&] { t.Index.GetRecord(0, r); }), 20053);
  IntIndex empty;
  TQuandraIndexRecordRequest e;
  e.AtStart = true;
  e.Buffer = buffer.data();
  empty.Index.GetRecord(0, e);
  EXPECT_EQ(e.Result, 2);
  EXPECT_TRUE(e.AtEnd);
}

// A condition on the first column of an integer index.
struct Cond {
  Cond(const IntIndex& t, uint8_t kind, int32_t v) : row(t.Table.IntRow(v)) {
    c.Kind = static_cast<TQuandraScanKind>(kind);
    c.KeyBuffer = row.data();
    c.KeyColumnCount = 1;
    c.IndexID = 0;
  }
  FakeIndexTable::Row row;
  TQuandraScanSearchCondition c;
};

std::vector<int32_t> Scan(IntIndex& t, const TQuandraScanSearchCondition* start, const TQuandraScanSearchCondition* end,
                          uint8_t direction) {
  auto scan = t.Index.CreateScan();
  std::vector<int32_t> out;
  RecordID id;
  for (bool restart = true; t.Index.ScanNext(0, restart, scan.get(), id, nullptr, end, start, direction);
       restart = false)
    out.push_back(t.Value(id));
  t.Index.FreeScan(scan);
  return out;
}

enum : uint8_t { kEq = 1, kLt = 2, kGt = 3, kLe = 4, kGe = 5 };

TEST(BTreeIndex, RangeScans) {
  IntIndex t;
  for (int v = 2; v <= 20; v += 2) t.Add(v);
  t.Add(10);
  struct Case {
    uint8_t startKind;
    int32_t start;
    std::optional<std::pair<uint8_t, int32_t>> end;
    uint8_t direction;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {kGt, 5, {{kLe, 9}}, 1, {6, 8}},
      {kGe, 10, {{kLe, 10}}, 1, {10, 10}},
      {kEq, 10, std::nullopt, 1, {10, 10}},
      {kEq, 10, std::nullopt, 0, {10, 10}},
      {kEq, 11, std::nullopt, 1, {}},
      {kGt, 20, std::nullopt, 1, {}},
      {kGe, 7, {{kLt, 7}}, 1, {}},      // the bounds meet between two keys
      {kGt, 15, {{kLt, 3}}, 1, {}},     // the first row already lies past the end
      {kGe, 1, {{kLe, 0}}, 1, {}},      // an end bound that matches nothing
      {kLt, 7, std::nullopt, 1, {2, 4, 6}},
      {kLe, 6, {{kGe, 3}}, 0, {6, 4}},
      {kLt, 9, {{kGe, 4}}, 0, {8, 6, 4}},
      {kLe, 10, {{kGt, 4}}, 0, {10, 10, 8, 6}},
      {kGe, 19, std::nullopt, 0, {20}},
      {kLt, 2, std::nullopt, 0, {}},
      {kGe, 17, {{kLe, 100}}, 1, {18, 20}},
  };
  for (const Case& c : cases) {
    Cond start(t, c.startKind, c.start);
    std::optional<Cond> end;
    if (c.end) end.emplace(t, c.end->first, c.end->second);
    EXPECT_EQ(Scan(t, &start.c, end ? &end->c : nullptr, c.direction), c.expected)
        << int(c.startKind) << " " << c.start << " dir " << int(c.direction);
  }
  // Without conditions the whole index, both ways.
  EXPECT_EQ(Scan(t, nullptr, nullptr, 1), (std::vector<int32_t>{2, 4, 6, 8, 10, 10, 12, 14, 16, 18, 20}));
  EXPECT_EQ(Scan(t, nullptr, nullptr, 0), (std::vector<int32_t>{20, 18, 16, 14, 12, 10, 10, 8, 6, 4, 2}));
}

// Walks over many leaves end at their bound wherever it falls in a leaf, and
// a scan that has ended stays ended.
TEST(BTreeIndex, RangeScansAcrossLeaves) {
  IntIndex t;
  std::vector<int32_t> sorted;
  for (int i = 0; i < 1200; ++i) {
    const int v = (i * 7) % 600;  // each value twice, not in order
    t.Add(v);
    sorted.push_back(v);
  }
  std::sort(sorted.begin(), sorted.end());
  const auto between = [&](int32_t low, int32_t high, bool forward) {
    std::vector<int32_t> out;
    for (int32_t v : sorted)
      if (v >= low && v <= high) out.push_back(v);
    if (!forward) std::reverse(out.begin(), out.end());
    return out;
  };
  for (int32_t v = 100; v < 420; ++v) {
    Cond low(t, kGe, 90), high(t, kLe, v);
    ASSERT_EQ(Scan(t, &low.c, &high.c, 1), between(90, v, true)) << v;
    Cond from(t, kLe, v), downTo(t, kGe, 90);
    ASSERT_EQ(Scan(t, &from.c, &downTo.c, 0), between(90, v, false)) << v;
  }
  Cond low(t, kGe, 10), high(t, kLt, 300);
  auto scan = t.Index.CreateScan();
  RecordID id;
  int32_t count = 0;
  for (bool restart = true; t.Index.ScanNext(0, restart, scan.get(), id, nullptr, &high.c, &low.c, 1); restart = false)
    ++count;
  EXPECT_EQ(count, 580);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(t.Index.ScanNext(0, false, scan.get(), id, nullptr, &high.c, &low.c, 1));
  t.Index.FreeScan(scan);
}

// Rows taken a run at a time between steps are the rows the steps alone
// yield, in both directions and whatever the end bound; a run stops short of
// the end's own leaf and is refused once the index changed.
TEST(BTreeIndex, RunsOfRowsMatchSingleSteps) {
  IntIndex t;
  for (int i = 0; i < 1200; ++i) t.Add((i * 7) % 600);
  const auto inRuns = [&](const TQuandraScanSearchCondition* start, const TQuandraScanSearchCondition* end,
                          uint8_t direction, int32_t capacity, int32_t& runs) {
    auto scan = t.Index.CreateScan();
    std::vector<int32_t> out;
    std::vector<RecordID> run(static_cast<size_t>(capacity));
    RecordID id;
    for (bool restart = true; t.Index.ScanNext(0, restart, scan.get(), id, nullptr, end, start, direction);
         restart = false) {
      out.push_back(t.Value(id));
      const int32_t n = t.Index.ScanNextRun(0, scan.get(), run.data(), capacity);
      runs += n > 0;
      for (int32_t k = 0; k < n; ++k) out.push_back(t.Value(run[static_cast<size_t>(k)]));
    }
    t.Index.FreeScan(scan);
    return out;
  };
  for (const int32_t capacity : {1, 5, 64}) {
    int32_t runs = 0;
    for (int32_t v = 100; v < 600; v += 37) {
      Cond low(t, kGe, 90), high(t, kLe, v);
      ASSERT_EQ(inRuns(&low.c, &high.c, 1, capacity, runs), Scan(t, &low.c, &high.c, 1)) << v << " " << capacity;
      Cond from(t, kLe, v), downTo(t, kGe, 90);
      ASSERT_EQ(inRuns(&from.c, &downTo.c, 0, capacity, runs), Scan(t, &from.c, &downTo.c, 0)) << v;
    }
    EXPECT_GT(runs, 0);
    EXPECT_EQ(inRuns(nullptr, nullptr, 1, capacity, runs), Scan(t, nullptr, nullptr, 1));
    EXPECT_EQ(inRuns(nullptr, nullptr, 0, capacity, runs), Scan(t, nullptr, nullptr, 0));
  }
  // Not before the first step, and not once the index changed under the scan.
  auto scan = t.Index.CreateScan();
  std::vector<RecordID> run(8);
  EXPECT_EQ(t.Index.ScanNextRun(0, scan.get(), run.data(), 8), 0);
  RecordID id;
  ASSERT_TRUE(t.Index.ScanNext(0, true, scan.get(), id, nullptr, nullptr, nullptr, 1));
  ASSERT_TRUE(t.Index.ScanNext(0, false, scan.get(), id, nullptr, nullptr, nullptr, 1));
  EXPECT_GT(t.Index.ScanNextRun(0, scan.get(), run.data(), 1), 0);
  t.Add(1000);
  EXPECT_EQ(t.Index.ScanNextRun(0, scan.get(), run.data(), 8), 0);
  t.Index.FreeScan(scan);
}

TEST(BTreeIndex, ScanFromTheCurrentRow) {
  IntIndex t;
  std::map<int, RecordID> ids;
  for (int v = 2; v <= 20; v += 2) ids[v] = t.Add(v);
  Cond start(t, kGe, 6);
  auto run = [&](std::optional<int> current, const TQuandraScanSearchCondition* cond) {
    auto scan = t.Index.CreateScan();
    RecordID id = current ? ids[*current] : RecordID{99, 0};
    const FakeIndexTable::Row row = t.Table.IntRow(current.value_or(3));
    std::vector<int32_t> out;
    while (t.Index.ScanNext(0, false, scan.get(), id, row.data(), nullptr, cond, 1)) out.push_back(t.Value(id));
    return out;
  };
  EXPECT_EQ(run(12, &start.c), (std::vector<int32_t>{14, 16, 18, 20}));
  EXPECT_EQ(run(2, &start.c), (std::vector<int32_t>{6, 8, 10, 12, 14, 16, 18, 20}));  // before the start
  EXPECT_EQ(run(16, nullptr), (std::vector<int32_t>{18, 20}));
  EXPECT_EQ(run(std::nullopt, &start.c), std::vector<int32_t>{});  // no such row

  RecordID id;
  EXPECT_EQ(EngineErrorCode([&] { t.Index.ScanNext(0, true, nullptr, id, nullptr, nullptr, nullptr, 1); }), 20077);
  auto scan = t.Index.CreateScan();
  ASSERT_TRUE(t.Index.ScanNext(0, true, scan.get(), id, nullptr, nullptr, &start.c, 1));
  EXPECT_EQ(EngineErrorCode([&] { t.Index.ScanNext(0, true, scan.get(), id, nullptr, nullptr, &start.c, 1); }),
            20078);
}

// A record set for the filter tests.
struct IdFilter : TQuandraIndexRecordFilter {
  bool ContainsOrCollect(const RecordID& id) override { return ids.contains(id); }
  void Remove(const RecordID& id) override { ids.erase(id); }
  std::set<RecordID> ids;
};

TEST(BTreeIndex, RowNumbersAcrossLeaves) {
  IntIndex t;
  std::vector<RecordID> byValue(1200);
  for (int i = 0; i < 1200; ++i) {
    const int v = (i * 7) % 1200;  // not in order
    byValue[size_t(v)] = t.Add(v);
  }
  ASSERT_GE(t.Depth(), 2);
  IdFilter evens;
  for (int v = 0; v < 1200; v += 2) evens.ids.insert(byValue[size_t(v)]);
  for (int v : {0, 1, 184, 185, 186, 600, 1199}) {
    const FakeIndexTable::Row row = t.Table.IntRow(v);
    EXPECT_EQ(t.Index.GetRecNo(0, byValue[size_t(v)], nullptr, row.data()), v + 1) << v;
    EXPECT_EQ(t.Index.GetRecNo(0, byValue[size_t(v)], &evens, row.data()), v / 2 + 1) << v;
    RecordID id;
    t.Index.GetRecordByRecNo(0, nullptr, id, v + 1);
    EXPECT_EQ(id, byValue[size_t(v)]);
    t.Index.GetRecordByRecNo(0, &evens, id, v / 2 + 1);
    EXPECT_EQ(id, byValue[size_t(v - v % 2)]);
  }
  const FakeIndexTable::Row row = t.Table.IntRow(5);
  EXPECT_EQ(t.Index.GetRecNo(0, RecordID{5000, 0}, nullptr, row.data()), -1);
  RecordID id;
  EXPECT_EQ(EngineErrorCode([&] { t.Index.GetRecordByRecNo(0, nullptr, id, 1201); }), 20075);
  EXPECT_EQ(EngineErrorCode([&] { t.Index.GetRecordByRecNo(0, &evens, id, 601); }), 20075);
  IntIndex empty;
  EXPECT_EQ(EngineErrorCode([&] { empty.Index.GetRecordByRecNo(0, nullptr, id, 1); }), 20074);
}

TEST(BTreeIndex, RemoveDuplicatesKeepsTheFirstOfEachKey) {
  IntIndex t;
  IdFilter all;
  std::vector<RecordID> ids;
  for (int v : {4, 1, 4, 2, 1, 4, 9}) ids.push_back(t.Add(v));
  all.ids.insert(ids.begin(), ids.end());
  all.ids.erase(ids[6]);  // outside the set: not a candidate
  t.Index.RemoveDuplicates(0, all);
  std::vector<int32_t> kept;
  for (const RecordID& id : t.Walk())
    if (all.ids.contains(id)) kept.push_back(t.Value(id));
  EXPECT_EQ(kept, (std::vector<int32_t>{1, 2, 4}));
}

TEST(BTreeIndex, EstimatesAndRelativePositions) {
  IntIndex small;
  for (int v = 1; v <= 4; ++v) small.Add(v);
  TQuandraKeyPath path;
  Cond three(small, kEq, 3);
  ASSERT_TRUE(small.Index.FirstPosition(0, path));
  ASSERT_TRUE(small.Index.MoveNext(0, path));
  ASSERT_TRUE(small.Index.MoveNext(0, path));
  EXPECT_DOUBLE_EQ(TQuandraBTreeIndex::RelativePosition(path), 0.5);

  IntIndex t;
  for (int v = 0; v < 2000; ++v) t.Add(v);
  Cond ge(t, kGe, 500), lt(t, kLt, 1500), gt(t, kGt, 5000), le(t, kLe, -1);
  const int64_t estimate = t.Index.EstimateRecordCount(0, &ge.c, &lt.c, 2000);
  EXPECT_GT(estimate, 850);
  EXPECT_LT(estimate, 1150);
  EXPECT_EQ(t.Index.EstimateRecordCount(0, &lt.c, &ge.c, 2000), estimate);  // either order
  EXPECT_EQ(t.Index.EstimateRecordCount(0, &gt.c, &lt.c, 2000), 0);
  EXPECT_EQ(t.Index.EstimateRecordCount(0, &ge.c, &le.c, 2000), 0);
  EXPECT_EQ(t.Index.ConditionSide(&ge.c), -1);
  EXPECT_EQ(t.Index.ConditionSide(&gt.c), -1);
  EXPECT_EQ(t.Index.ConditionSide(&lt.c), 1);
  EXPECT_EQ(t.Index.ConditionSide(&le.c), 1);
  EXPECT_EQ(t.Index.ConditionSide(&three.c), 0);
}

TEST(BTreeIndex, UniquenessTests) {
  IntIndex plain;
  plain.Add(5);
  const FakeIndexTable::Row five = plain.Table.IntRow(5), six = plain.Table.IntRow(6), seven = plain.Table.IntRow(7);
  EXPECT_TRUE(plain.Index.IsKeyUnique(0, five.data()));

  IntIndex unique(true);
  unique.Add(5);
  unique.Add(7);
  EXPECT_FALSE(unique.Index.IsKeyUnique(0, five.data()));
  EXPECT_TRUE(unique.Index.IsKeyUnique(0, six.data()));
  EXPECT_TRUE(unique.Index.CheckUniqueOnUpdate(0, five.data(), five.data()));
  EXPECT_TRUE(unique.Index.CheckUniqueOnUpdate(0, five.data(), six.data()));
  EXPECT_FALSE(unique.Index.CheckUniqueOnUpdate(0, five.data(), seven.data()));
}

// The insert that follows a uniqueness check of the same key goes straight to
// the leaf the check found, unless anything changed in between: a delete from
// that leaf, a check of another key or by another session. Every entry still
// lands in key order.
TEST(BTreeIndex, InsertsAfterUniquenessChecksStayInOrder) {
  IntIndex t(true);
  std::map<int32_t, RecordID> ids;
  int32_t previous = -1;
  for (int i = 0; i < 1500; ++i) {
    const int32_t v = (i * 7) % 1500;
    const FakeIndexTable::Row row = t.Table.IntRow(v);
    ASSERT_TRUE(t.Index.IsKeyUnique(0, row.data())) << v;
    switch (i % 4) {
      case 1:
        t.Delete(ids.at(previous));
        ids.erase(previous);
        break;
      case 2: t.Index.IsKeyUnique(0, t.Table.IntRow(v + 5000).data()); break;
      case 3: t.Index.IsKeyUnique(1, row.data()); break;
    }
    ids[v] = t.Add(v);
    previous = v;
  }
  ASSERT_GE(t.Depth(), 2);
  std::vector<int32_t> expected;
  for (const auto& [v, id] : ids) expected.push_back(v);
  EXPECT_EQ(t.Values(t.Walk()), expected);
  t.Index.CheckIntegrity(0);
  for (const auto& [v, id] : ids) ASSERT_FALSE(t.Index.IsKeyUnique(0, t.Table.IntRow(v).data())) << v;
}

TEST(BTreeIndex, CreateIndexReadsExistingRows) {
  FakeIndexTable table({{"ID", testsupport::kInteger, 4}});
  for (int v : {30, 10, 20, 10}) table.Add(table.IntRow(v));
  TQuandraBTreeIndex index(table);
  TQuandraIndexDef def;
  def.SetName("BYID");
  def.AddColumn("ID");
  index.CreateIndex(0, def);
  table.Pages.CommitSessionPages(0);
  EXPECT_EQ(def.RootPage(), index.RootPageNo());
  std::vector<int32_t> values;
  TQuandraKeyPath path;
  for (bool more = index.FirstPosition(0, path); more; more = index.MoveNext(0, path))
    values.push_back(IntAt(table, table.Get(index.RecordAt(0, path)).data()));
  EXPECT_EQ(values, (std::vector<int32_t>{10, 10, 20, 30}));
  index.DropIndex(0);
  table.Pages.CommitSessionPages(0);
  EXPECT_EQ(table.Pages.GetPageCount(), 0);

  // A unique index over duplicate keys is refused and leaves no pages.
  TQuandraBTreeIndex unique(table);
  def.SetUnique(true);
  def.SetRootPage(-1);
  EXPECT_EQ(EngineErrorCode([&] { unique.CreateIndex(0, def); }), 20041);
  table.Pages.CommitSessionPages(0);
  EXPECT_EQ(def.RootPage(), -1);
  EXPECT_EQ(table.Pages.GetPageCount(), 0);

  def.SetColumnCount(0);
  def.AddColumn("MISSING");
  EXPECT_EQ(EngineErrorCode([&] { index.OpenIndex(def); }), 20043);
}

TEST(BTreeIndex, UpdatesMoveEntriesAndDeletesNeedTheStoredKey) {
  IntIndex t;
  const RecordID a = t.Add(1), b = t.Add(2), c = t.Add(3);
  FakeIndexTable::Row old = t.Table.Get(a), changed = t.Table.IntRow(10);
  t.Index.UpdateRecord(TQuandraIndexRow{0, changed.data(), old.data(), a});
  t.Table.Put(a, changed);
  t.Table.Pages.CommitSessionPages(0);
  EXPECT_EQ(t.Walk(), (std::vector<RecordID>{b, c, a}));
  // The row's values changed without the index hearing of it.
  FakeIndexTable::Row sneaky = t.Table.IntRow(20);
  EXPECT_EQ(EngineErrorCode([&] { t.Index.DeleteRecord(TQuandraIndexRow{0, sneaky.data(), nullptr, b}); }), 20027);
  // An update that keeps the key changes nothing.
  FakeIndexTable::Row same = t.Table.Get(c);
  t.Index.UpdateRecord(TQuandraIndexRow{0, same.data(), same.data(), c});
  EXPECT_EQ(t.Table.Pages.SessionPageObjects(0), 0);
}

TEST(BTreeIndex, PositionsAndKeyPathCache) {
  IntIndex t;
  for (int v = 0; v < 500; ++v) t.Add(v);
  TQuandraKeyPath a, b, shallow;
  ASSERT_TRUE(t.Index.FirstPosition(0, a));
  ASSERT_TRUE(t.Index.LastPosition(0, b));
  EXPECT_EQ(t.Index.ComparePositions(&a, &b), -1);
  EXPECT_EQ(t.Index.ComparePositions(&b, &a), 1);
  EXPECT_EQ(t.Index.ComparePositions(&a, &a), 0);
  EXPECT_EQ(EngineErrorCode([&] { t.Index.ComparePositions(nullptr, &a); }), 10384);
  EXPECT_EQ(EngineErrorCode([&] { t.Index.ComparePositions(&a, nullptr); }), 10385);
  shallow.Push(a.Level(0).PageNo, 0, 1);
  EXPECT_EQ(EngineErrorCode([&] { t.Index.ComparePositions(&a, &shallow); }), 20051);
  TQuandraKeyPath empty;
  EXPECT_EQ(EngineErrorCode([&] { t.Index.MoveNext(0, empty); }), 20069);
  EXPECT_EQ(EngineErrorCode([&] { t.Index.RecordAt(0, empty); }), 20068);

  TQuandraKeyPathCache cache;
  EXPECT_EQ(EngineErrorCode([&] { cache.Store(3, RecordID{1, 0}, a); }), 11630);
  EXPECT_TRUE(cache.Take(3, RecordID{1, 0}, false)->IsEmpty());
  cache.Store(3, RecordID{1, 0}, a);
  EXPECT_EQ(cache.Take(3, RecordID{1, 0}, false)->Depth(), a.Depth());
  EXPECT_TRUE(cache.Take(3, RecordID{2, 0}, false)->IsEmpty());  // another row
  cache.Store(3, RecordID{1, 0}, a);
  EXPECT_TRUE(cache.Take(3, RecordID{1, 0}, true)->IsEmpty());
  cache.Take(4, RecordID{1, 0}, false);
  EXPECT_EQ(cache.Count(), 2);
  cache.Clear(3);
  EXPECT_EQ(cache.Count(), 1);
  cache.Clear(-1);
  EXPECT_EQ(cache.Count(), 0);

  TQuandraKeyPath deep;
  for (int i = 0; i < TQuandraKeyPath::kMaxLevels; ++i) deep.Push(i, 0, 1);
  EXPECT_THROW(deep.Push(99, 0, 1), classlib::Exception);
}

// Two-byte UTF-8 at most: enough for these texts.
std::u16string Widen(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) out += char16_t(c);
    else out += char16_t(((c & 0x1F) << 6) | (static_cast<uint8_t>(s[++i]) & 0x3F));
  }
  return out;
}
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) out += char(c);
    else out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
  }
  return out;
}

std::vector<std::string> TextOrder(bool caseInsensitive, bool wide, const std::vector<std::string>& values) {
  IndexedTable t({{"T", wide ? testsupport::kWideChar : testsupport::kVarchar, 42}}, {{"T", false, caseInsensitive}});
  for (const std::string& v : values) {
    FakeIndexTable::Row r = t.Table.NewRow();
    if (wide) t.Table.SetWide(r, 0, Widen(v));
    else t.Table.SetText(r, 0, v);
    t.Insert(r);
  }
  std::vector<std::string> out;
  for (const RecordID& id : t.Walk()) {
    const uint8_t* p = t.Table.Get(id).data() + t.Table.Offset(0);
    if (!wide) {
      out.emplace_back(reinterpret_cast<const char*>(p));
      continue;
    }
    std::u16string s;
    for (int i = 0; p[i] || p[i + 1]; i += 2) s += char16_t(p[i] | p[i + 1] << 8);
    out.push_back(Narrow(s));
  }
  return out;
}

TEST(BTreeIndex, TextKeysFollowTheFixedCollation) {
  const std::vector<std::string> values = {"b", "B", "f", "\xC3\xA9", "a", "e", "A", "ab"};
  const std::vector<std::string> sensitive = {"a", "A", "ab", "b", "B", "e", "\xC3\xA9", "f"};
  EXPECT_EQ(TextOrder(false, false, values), sensitive);
  EXPECT_EQ(TextOrder(false, true, values), sensitive);
  // Case-insensitive: case variants are equal, so they keep no fixed order.
  const auto ci = TextOrder(true, false, values);
  ASSERT_EQ(ci.size(), values.size());
  EXPECT_TRUE((ci[0] == "a" && ci[1] == "A") || (ci[0] == "A" && ci[1] == "a"));
  EXPECT_EQ(ci[2], "ab");
  EXPECT_EQ(ci[5], "e");
  EXPECT_EQ(ci[6], "\xC3\xA9");

  IndexedTable t({{"T", testsupport::kVarchar, 42}}, {{"T", false, true}});
  FakeIndexTable::Row x = t.Table.NewRow(), y = t.Table.NewRow();
  t.Table.SetText(x, 0, "Gr\xC3\xBC\xC3\x9F" "e");
  t.Table.SetText(y, 0, "GR\xC3\x9C\xC3\x9F" "E");
  EXPECT_EQ(t.Index.CompareRecordKeys(x.data(), y.data(), 0), 0);
  t.Table.SetText(y, 0, "GRUSSE");
  EXPECT_NE(t.Index.CompareRecordKeys(x.data(), y.data(), 0), 0);  // accents still count
}

TEST(BTreeIndex, TemporaryIndexesUseTheTemporaryPageManager) {
  FakeIndexTable table({{"ID", testsupport::kInteger, 4}});
  for (int v = 0; v < 3000; ++v) table.Add(table.IntRow(2999 - v));
  TQuandraBTreeIndex index(table);
  TQuandraIndexDef def;
  def.AddColumn("ID");
  def.SetTemporary(true);
  index.CreateIndex(0, def);
  table.TempPages->CommitSessionPages(0);
  EXPECT_EQ(table.Pages.GetPageCount(), 0);
  EXPECT_GT(table.TempPages->GetPageCount(), 2);
  EXPECT_TRUE(table.TempPages->HasFile());
  EXPECT_NO_THROW(index.CheckIntegrity(0));
  TQuandraKeyPath path;
  ASSERT_TRUE(index.LastPosition(0, path));
  EXPECT_EQ(IntAt(table, table.Get(index.RecordAt(0, path)).data()), 2999);
  index.DropIndex(0);
  table.TempPages->CommitSessionPages(0);
  EXPECT_EQ(table.TempPages->GetPageCount(), 0);
}

TEST(BTreeIndex, ChangesOfASessionAreSeenByOthersOnlyAfterCommit) {
  IntIndex t;
  for (int v = 0; v < 400; v += 2) t.Add(v);
  const size_t before = t.Walk(2).size();
  for (int v = 1; v < 400; v += 2) t.Add(v, /*session*/ 1);  // Add commits session 1 each time
  EXPECT_EQ(t.Walk(2).size(), before + 200);

  for (int v = 1000; v < 1400; ++v) {
    const RecordID id = t.Table.Add(t.Table.IntRow(v));
    const FakeIndexTable::Row row = t.Table.Get(id);
    t.Index.InsertRecord(TQuandraIndexRow{1, row.data(), nullptr, id});
  }
  EXPECT_EQ(t.Walk(1).size(), before + 600);
  EXPECT_EQ(t.Walk(2).size(), before + 200);
  EXPECT_NO_THROW(t.Index.CheckIntegrity(1));
  EXPECT_NO_THROW(t.Index.CheckIntegrity(2));
  t.Table.Pages.RollbackSessionPages(1);
  EXPECT_EQ(t.Walk(1).size(), before + 200);
  EXPECT_NO_THROW(t.Index.CheckIntegrity(1));
}

// Equality look-ups go through copies of the inner nodes once the tree stood
// unchanged for one look-up; each must still see the tree as it is now, in its
// own session: entries added and removed between look-ups, a session's
// uncommitted entries, keys equal to a separator (duplicates across leaves).
// Wide keys make a tree of several levels from few entries.
TEST(BTreeIndex, EqualityLookUpsSeeTheTreeAsItIsNow) {
  IndexedTable t({{"T", testsupport::kChar, 200}}, {{"T"}});
  const auto key = [&](int v) {
    FakeIndexTable::Row row = t.Table.NewRow();
    const std::string text = std::to_string(100000 + v);
    t.Table.SetText(row, 0, text);
    return row;
  };
  std::map<int, std::vector<RecordID>> ids;
  const auto add = [&](int v, int32_t session = 0, bool commit = true) {
    ids[v].push_back(t.Insert(key(v), session, commit));
  };
  // The entries an equality scan finds in a direction, all of them the key's.
  const auto found = [&](int v, uint8_t direction, int32_t session = 0) {
    FakeIndexTable::Row row = key(v);
    TQuandraScanSearchCondition c;
    c.Kind = TQuandraScanKind::Equal;
    c.KeyBuffer = row.data();
    c.KeyColumnCount = 1;
    c.IndexID = 0;
    auto scan = t.Index.CreateScan();
    RecordID id, first;
    size_t n = 0;
    for (bool restart = true; t.Index.ScanNext(session, restart, scan.get(), id, nullptr, nullptr, &c, direction);
         restart = false) {
      const FakeIndexTable::Row stored = t.Table.Get(id);
      EXPECT_EQ(t.Index.CompareRecordKeys(stored.data(), row.data(), 1), 0) << v;
      if (n++ == 0) first = id;
    }
    t.Index.FreeScan(scan);
    // The single descent of a unique look-up finds the forward scan's first row.
    if (direction == 1) {
      RecordID single;
      EXPECT_EQ(t.Index.FindFirstEqual(session, c, single), n > 0) << v;
      if (n > 0) {
        EXPECT_EQ(single, first) << v;
      }
    }
    return n;
  };
  const auto sweep = [&](int from, int to) {
    for (int pass = 0; pass < 2; ++pass)
      for (int v = from; v <= to; ++v)
        for (uint8_t direction : {uint8_t(1), uint8_t(0)}) {
          const auto it = ids.find(v);
          ASSERT_EQ(found(v, direction), it == ids.end() ? 0u : it->second.size()) << v << " pass " << pass;
        }
  };
  for (int i = 0; i < 400; ++i) {
    const int v = (i * 37) % 400;
    add(v);
    if (v % 9 == 0) add(v);
    if (v % 45 == 0) add(v), add(v), add(v);
  }
  TQuandraKeyPath path;
  ASSERT_TRUE(t.Index.FirstPosition(0, path));
  ASSERT_GE(path.Depth(), 3);
  sweep(-1, 400);

  // Between look-ups: new keys, a key's entries all removed, one of several.
  for (int v = 400; v < 440; ++v) add(v);
  for (const RecordID& id : ids[90]) t.Delete(id);
  ids.erase(90);
  t.Delete(ids[45].back());
  ids[45].pop_back();
  sweep(40, 100);
  sweep(395, 441);
  for (int i = 0; i < 50; ++i) {
    add(1000 + i);
    ASSERT_EQ(found(1000 + i, 1), 1u);
    ASSERT_EQ(found(1000 + i, 1), 1u);
    ASSERT_EQ(found(1000 + i + 1, 1), 0u);
  }

  // Another session's entries, not committed: seen there only, until rolled back.
  add(2000, 1, false);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(found(2000, 1, 1), 1u);
    EXPECT_EQ(found(2000, 1, 0), 0u);
    EXPECT_EQ(found(2000, 1, 0), 0u);
  }
  // Enough of them to split its pages: its descents must not follow the
  // inner nodes as the other session sees them.
  for (int v = 3000; v < 3200; ++v) add(v, 1, false);
  for (int v = 3000; v < 3200; v += 7) {
    EXPECT_EQ(found(v, 1, 0), 0u);
    EXPECT_EQ(found(v, 1, 0), 0u);
    EXPECT_EQ(found(v, 1, 1), 1u) << v;
    EXPECT_EQ(found(v, 1, 1), 1u) << v;
  }
  t.Table.Pages.RollbackSessionPages(1);
  EXPECT_EQ(found(2000, 1, 1), 0u);
  EXPECT_EQ(found(2000, 1, 0), 0u);
  EXPECT_EQ(found(3100, 1, 1), 0u);
  EXPECT_NO_THROW(t.Index.CheckIntegrity(0));
}

// A unique look-up on an integer key compared on its first column alone
// reads pages in place; it must find what the general equality scan finds
// first, in every key order and value range, with NULLs, duplicates across
// leaves, keys spread evenly and unevenly, keys compared on more columns (the
// general way), pages in a file, and changes or another session's uncommitted
// entries between look-ups.
TEST(BTreeIndex, IntegerLookUpsFindTheScansFirstEntry) {
  struct Case {
    const char* what;
    bool descending;
    bool composite;        // a second integer key column
    int32_t compared;      // the condition's key column count
    bool temporary;        // the temporary page manager, most pages in its file
  };
  const Case cases[] = {
      {"ascending", false, false, 1, false},     {"descending", true, false, 1, false},
      {"first of two", false, true, 1, false},   {"first of two, descending", true, true, 1, false},
      {"both of two", false, true, 2, false},    {"in a file", false, false, 1, true},
  };
  const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -70000, -1, 0, 1, 2, 70000, INT32_MAX - 1, INT32_MAX};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FakeIndexTable table(k.composite ? std::vector<FakeIndexTable::Column>{{"A", testsupport::kInteger, 4},
                                                                           {"B", testsupport::kInteger, 4}}
                                     : std::vector<FakeIndexTable::Column>{{"A", testsupport::kInteger, 4}});
    TQuandraBTreeIndex index(table);
    TQuandraIndexDef def;
    def.SetName("IDX");
    def.AddColumn("A", k.descending, false);
    if (k.composite) def.AddColumn("B", false, false);
    def.SetTemporary(k.temporary);
    index.CreateIndex(0, def);
    TQuandraPageManager& pages = *table.GetPageManager(k.temporary);
    pages.CommitSessionPages(0);
    const auto row = [&](std::optional<int32_t> a, int32_t b) {
      FakeIndexTable::Row r = table.NewRow();
      if (a) table.SetInt(r, 0, *a);
      if (k.composite) table.SetInt(r, 1, b);
      return r;
    };
    const auto add = [&](std::optional<int32_t> a, int32_t b, int32_t session = 0, bool commit = true) {
      const FakeIndexTable::Row r = row(a, b);
      const RecordID id = table.Add(r);
      index.InsertRecord(TQuandraIndexRow{session, r.data(), nullptr, id});
      if (commit) pages.CommitSessionPages(session);
      return id;
    };
    const auto remove = [&](const RecordID& id) {
      const FakeIndexTable::Row r = table.Get(id);
      index.DeleteRecord(TQuandraIndexRow{0, r.data(), nullptr, id});
      table.Erase(id);
      pages.CommitSessionPages(0);
    };
    // Each look-up three times before the scan: the first after a change
    // descends the general way, the next read the pages in place and then the
    // copies; none may follow copies the change left behind.
    const auto check = [&](std::optional<int32_t> a, int32_t b, int32_t session = 0) {
      FakeIndexTable::Row r = row(a, b);
      TQuandraScanSearchCondition c;
      c.Kind = TQuandraScanKind::Equal;
      c.KeyBuffer = r.data();
      c.KeyColumnCount = k.compared;
      c.IndexID = 0;
      RecordID ids[3];
      bool found[3];
      for (int pass = 0; pass < 3; ++pass) found[pass] = index.FindFirstEqual(session, c, ids[pass]);
      auto scan = index.CreateScan();
      RecordID first;
      const bool any = index.ScanNext(session, true, scan.get(), first, nullptr, nullptr, &c, 1);
      index.FreeScan(scan);
      for (int pass = 0; pass < 3; ++pass) {
        ASSERT_EQ(found[pass], any) << (a ? *a : -999) << " pass " << pass;
        if (any) { ASSERT_EQ(ids[pass], first) << (a ? *a : -999) << " pass " << pass; }
      }
    };
    for (int32_t i = 0; i < 1500; ++i) add((i * 37) % 1500 - 700, i % 3);
    for (int32_t i = 0; i < 300; ++i) add(100, i);  // duplicates across leaves
    // Keys spread unevenly within a leaf: where a key lies between a leaf's
    // first and last is a poor guess of its place there.
    for (int32_t i = 0; i < 600; ++i) add(3000 + i * i, 2);
    for (int32_t v : values) add(v, 5);
    for (int32_t i = 0; i < 3; ++i) add(std::nullopt, i);
    std::vector<std::optional<int32_t>> probes = {std::nullopt, 99, 100, 101, -701, -700, 799, 800};
    for (int32_t v : values) probes.push_back(v), probes.push_back(v / 2 + 1);
    for (int32_t v = -710; v < 810; v += 13) probes.push_back(v);
    for (int32_t i = 0; i < 600; i += 7) probes.push_back(3000 + i * i), probes.push_back(3001 + i * i);
    for (const auto& v : probes) check(v, 1);

    // Between look-ups: leaves split under the copied nodes, a key's entries
    // gone, new ones, another session's.
    for (int32_t i = 0; i < 400; ++i) add(250, i % 7);
    for (int32_t v = 240; v < 262; ++v) check(v, 1);
    const RecordID extra = add(5000, 1);
    check(5000, 1);
    remove(extra);
    check(5000, 1);
    add(6000, 1, 1, false);
    check(6000, 1, 1);
    check(6000, 1, 0);
    check(6000, 1, 1);
    pages.RollbackSessionPages(1);
    check(6000, 1, 1);
    EXPECT_NO_THROW(index.CheckIntegrity(0));
    index.DropIndex(0);
    pages.CommitSessionPages(0);
  }
}

TEST(BTreeIndex, PagesSurviveTheStreamForm) {
  IntIndex t;
  for (int v = 0; v < 2500; ++v) t.Add((v * 37) % 2500);
  TQuandraMemoryStream s;
  t.Table.Pages.SaveToStream(s);
  s.SetPosition(0);

  FakeIndexTable copy({{"ID", testsupport::kInteger, 4}});
  copy.Pages.LoadFromStream(s);
  TQuandraBTreeIndex loaded(copy);
  loaded.OpenIndex(t.Def);
  EXPECT_NO_THROW(loaded.CheckIntegrity(0));
  std::vector<RecordID> walked;
  TQuandraKeyPath path;
  for (bool more = loaded.FirstPosition(0, path); more; more = loaded.MoveNext(0, path))
    walked.push_back(loaded.RecordAt(0, path));
  EXPECT_EQ(walked, t.Walk());
  // The loaded tree takes further rows.
  const FakeIndexTable::Row row = copy.IntRow(-1);
  loaded.InsertRecord(TQuandraIndexRow{0, row.data(), nullptr, RecordID{9999, 0}});
  copy.Pages.CommitSessionPages(0);
  ASSERT_TRUE(loaded.FirstPosition(0, path));
  EXPECT_EQ(loaded.RecordAt(0, path), (RecordID{9999, 0}));
  loaded.DropIndex(0);
  copy.Pages.CommitSessionPages(0);
  EXPECT_EQ(copy.Pages.GetPageCount(), 0);
}

}  // namespace
