/*
 * Exercises TQuandraRecordBitmap, a set of record ids kept in the order they were placed, through
 * a stub owner table. Add tracks whether the set is still ascending and refuses duplicates only
 * while it is. InsertAt places ids by flag or after a reference id. Fetch and the in-line
 * StepForward move a cursor through the set by position and must answer alike. SetActive,
 * SetWholeTable and TuneGrowth change the set's state without disturbing its items. Positions are
 * 1-based throughout, as Items and PositionOf show.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/QuandraRecordBitmap.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

// Stub owner: the record count comes from total, which TuneGrowth reads in the last test. Ids
// compare by page number only, and there are no BLOB columns, so FreeBLOB has nothing to do.
struct Table : TQuandraRecordOwner {
  int64_t total = 0;
  int64_t GetTotalRecordCount() override { return total; }
  bool CompareRecordIDsByPageNo() const override { return true; }
  bool CompareRecordIDsAsInt48() const override { return false; }
  std::span<const TQuandraBlobColumn> BlobColumns() const override { return {}; }
  void FreeBLOB(void*, int32_t) override {}
};

// Only PageNo is set; because the owner compares by page number, n alone identifies the record.
RecordID Id(int32_t n) { return RecordID{n, 0}; }

// Reads positions 1 to Count, so the vector shows the set's stored order rather than a sorted one.
std::vector<int32_t> Items(const TQuandraRecordBitmap& b) {
  std::vector<int32_t> v;
  for (int32_t i = 1; i <= b.Count(); ++i) v.push_back(b.ItemAt(i).PageNo);
  return v;
}

TEST(RecordBitmap, AddKeepsTrackOfOrder) {
  // Constructing a set without an owner is refused with code 10425.
  EXPECT_EQ(EngineErrorCode([] { TQuandraRecordBitmap b(nullptr); }), 10425);
  Table t;
  TQuandraRecordBitmap b(&t);
  // Ids added in ascending order keep the Sorted mark set.
  for (int32_t n : {2, 5, 9}) b.Add(Id(n));
  EXPECT_TRUE(b.Items().Sorted);
  // While the set is sorted, adding an id it already holds raises 11328.
  EXPECT_EQ(EngineErrorCode([&] { b.Add(Id(9)); }), 11328);
  // A removed id may come back.
  b.Remove(Id(9));
  b.Add(Id(9));
  EXPECT_TRUE(b.Items().Sorted);
  b.Add(Id(4));  // out of order
  EXPECT_FALSE(b.Items().Sorted);
  b.Add(Id(4));  // no duplicate test once unsorted
  EXPECT_EQ(Items(b), (std::vector<int32_t>{2, 5, 9, 4, 4}));
  // Positions are 1-based: in {2, 5, 9, 4, 4}, id 9 is third. An id that is not held gives a
  // negative position.
  EXPECT_EQ(b.PositionOf(Id(9)), 3);
  EXPECT_LT(b.PositionOf(Id(7)), 0);
  // ItemAt accepts 1 to Count. With Count 5, both 0 and 6 raise 11326.
  EXPECT_EQ(EngineErrorCode([&] { b.ItemAt(0); }), 11326);
  EXPECT_EQ(EngineErrorCode([&] { b.ItemAt(6); }), 11326);
  // Removing an id that is not held raises 11327.
  EXPECT_EQ(EngineErrorCode([&] { b.Remove(Id(7)); }), 11327);

  // Deactivating empties the set and restores the Sorted mark.
  b.SetActive(false);
  EXPECT_EQ(b.Count(), 0);
  EXPECT_TRUE(b.Items().Sorted);
}

TEST(RecordBitmap, InsertAtAndWholeTableCollecting) {
  Table t;
  TQuandraRecordBitmap b(&t);
  // Trace: a true third flag appends, giving [1] and then [1, 3]. With both flags false, id 2 goes
  // after id 1, giving [1, 2, 3]. A true fourth flag puts 0 in front, giving [0, 1, 2, 3].
  b.InsertAt(Id(1), Id(0), true, false);
  b.InsertAt(Id(3), Id(0), true, false);
  b.InsertAt(Id(2), Id(1), false, false);
  b.InsertAt(Id(0), Id(0), false, true);
  EXPECT_EQ(Items(b), (std::vector<int32_t>{0, 1, 2, 3}));
  // The items ascend, yet the mark is cleared after these InsertAt calls.
  EXPECT_FALSE(b.Items().Sorted);
  // With neither flag set, a reference id that is not in the set (7) raises 11332.
  EXPECT_EQ(EngineErrorCode([&] { b.InsertAt(Id(8), Id(7), false, false); }), 11332);

  // Outside whole-table mode, ContainsOrCollect only tests membership: 5 is absent and 2 is
  // present.
  EXPECT_FALSE(b.ContainsOrCollect(Id(5)));
  EXPECT_TRUE(b.ContainsOrCollect(Id(2)));
  // Activating here keeps the four items: PositionOf(Id(5)) is 5 below, right after them.
  b.SetActive(true);
  b.SetWholeTable(true);
  // In whole-table mode an id that is not held is collected (appended) and reported as contained.
  EXPECT_TRUE(b.ContainsOrCollect(Id(5)));
  EXPECT_EQ(b.PositionOf(Id(5)), 5);
  b.SetActive(true);  // any activation change drops the whole-table mark
  EXPECT_FALSE(b.WholeTable());
}

TEST(RecordBitmap, FetchMovesThroughTheSet) {
  Table t;
  TQuandraRecordBitmap b(&t);
  using D = TQuandraFetchDirection;
  using R = TQuandraFetchResult;
  // A request carries ID, Direction, the AtStart/AtEnd flags and, after Fetch, Result.
  TQuandraRecordFetchRequest r;
  r.Direction = D::Next;
  r.AtStart = true;
  b.Fetch(r);
  // An inactive set answers NotFound even for a valid start-of-set request.
  EXPECT_EQ(r.Result, R::NotFound);  // not active
  b.SetActive(true);
  b.Fetch(r);
  // Once active, an empty set answers EndReached.
  EXPECT_EQ(r.Result, R::EndReached);  // empty

  for (int32_t n : {7, 3, 12}) b.Add(Id(n));  // index order, not record order
  struct Move {
    int32_t from;
    D direction;
    bool atStart, atEnd;
    R result;
    int32_t reached;
  };
  // From AtStart, Next reaches the first item (7) and Prior reports StartReached. From AtEnd,
  // Prior reaches the last item (12) and Next reports EndReached. Current at either end is
  // NotFound. An id that is not held (5) is NotFound.
  const Move moves[] = {
      {0, D::Next, true, false, R::Found, 7},      {0, D::Prior, true, false, R::StartReached, 0},
      {0, D::Current, true, false, R::NotFound, 0}, {0, D::Prior, false, true, R::Found, 12},
      {0, D::Next, false, true, R::EndReached, 0},  {0, D::Current, false, true, R::NotFound, 0},
      {7, D::Next, false, false, R::Found, 3},      {3, D::Prior, false, false, R::Found, 7},
      {3, D::Current, false, false, R::Found, 3},   {12, D::Next, false, false, R::EndReached, 0},
      {7, D::Prior, false, false, R::StartReached, 0}, {5, D::Next, false, false, R::NotFound, 0},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(std::to_string(m.from) + " dir " + std::to_string(int(m.direction)));
    TQuandraRecordFetchRequest q;
    q.ID = Id(m.from);
    q.Direction = m.direction;
    q.AtStart = m.atStart;
    q.AtEnd = m.atEnd;
    b.Fetch(q);
    EXPECT_EQ(q.Result, m.result);
    if (m.result == R::Found) {
      EXPECT_EQ(q.ID.PageNo, m.reached);
      // A found item clears both end flags, so the next request steps from its ID.
      EXPECT_FALSE(q.AtStart || q.AtEnd);
    }
  }
}

// A table steps through its set with the in-line StepForward first and Fetch
// only where that declines: every answer, and every walk after it, must be
// Fetch's own, whatever the set and the request.
TEST(RecordBitmap, TheInLineStepAnswersAsFetchDoes) {
  using D = TQuandraFetchDirection;
  struct Request {
    int32_t from;
    D direction;
    bool atStart, atEnd;
  };
  const Request requests[] = {
      {0, D::Next, true, false},   {0, D::Next, false, true},   {0, D::Next, true, true},   {0, D::Prior, true, false},
      {0, D::Current, true, false}, {7, D::Next, false, false}, {3, D::Next, false, false}, {12, D::Next, false, false},
      {5, D::Next, false, false},  {12, D::Prior, false, false}, {3, D::Current, false, false},
  };
  // Covers the empty set, single items and sets that are not ascending, each both inactive and
  // active.
  const std::vector<std::vector<int32_t>> sets = {{}, {7}, {12}, {12, 7}, {7, 3, 12}};
  for (const bool active : {false, true}) {
    for (const auto& items : sets) {
      Table t;
      TQuandraRecordBitmap stepped(&t), fetched(&t);
      // Both sets are built identically, so any difference comes from StepForward alone.
      for (TQuandraRecordBitmap* b : {&stepped, &fetched}) {
        for (int32_t n : items) b->Add(Id(n));
        b->SetActive(active);
      }
      // Each request alone, then as a walk that keeps stepping from where it
      // arrived (the set remembers where it last put a cursor).
      for (const Request& r : requests) {
        SCOPED_TRACE(std::to_string(items.size()) + " items, from " + std::to_string(r.from) + " dir " +
                     std::to_string(int(r.direction)) + (active ? "" : " inactive"));
        TQuandraRecordFetchRequest a, b;
        for (TQuandraRecordFetchRequest* q : {&a, &b}) {
          q->ID = Id(r.from);
          q->Direction = r.direction;
          q->AtStart = r.atStart;
          q->AtEnd = r.atEnd;
        }
        // Each step reuses the request as the previous step left it (ID and flags), walking until
        // the first answer other than Found.
        for (int step = 0; step < 5; ++step) {
          // StepForward returns false when it declines. Fetch then answers the same, untouched
          // request.
          if (!stepped.StepForward(a)) stepped.Fetch(a);
          fetched.Fetch(b);
          ASSERT_EQ(a.Result, b.Result) << step;
          ASSERT_EQ(a.ID, b.ID) << step;
          ASSERT_EQ(a.AtStart, b.AtStart) << step;
          ASSERT_EQ(a.AtEnd, b.AtEnd) << step;
          if (a.Result != TQuandraFetchResult::Found) break;
        }
      }
    }
  }
}

TEST(RecordBitmap, FetchFollowsTheSetAsItChanges) {
  // A cursor steps on from the record it stands on, whatever moved in the
  // set since its last step.
  Table t;
  TQuandraRecordBitmap b(&t);
  b.SetActive(true);
  for (int32_t n : {7, 3, 12}) b.Add(Id(n));
  // Steps Next from the given id with no end flags and returns the reached page number, or -1 when
  // nothing is found.
  const auto next = [&](int32_t from) {
    TQuandraRecordFetchRequest q;
    q.ID = Id(from);
    q.Direction = TQuandraFetchDirection::Next;
    b.Fetch(q);
    return q.Result == TQuandraFetchResult::Found ? q.ID.PageNo : -1;
  };
  EXPECT_EQ(next(7), 3);
  // The set is now 1, 7, 3, 12.
  b.InsertAt(Id(1), Id(0), false, true);  // every position moves up
  EXPECT_EQ(next(3), 12);
  EXPECT_EQ(next(7), 3);
  // The set is now 1, 3, 12.
  b.Remove(Id(7));  // and down
  EXPECT_EQ(next(1), 3);
  EXPECT_EQ(next(3), 12);
  EXPECT_EQ(next(12), -1);
  b.Remove(Id(12));  // the item last reached is gone, its position too
  // 12 is no longer held, so stepping from it finds nothing rather than resuming from its old
  // position.
  EXPECT_EQ(next(12), -1);
  EXPECT_EQ(next(1), 3);
}

TEST(RecordBitmap, TuneGrowthKeepsTheSet) {
  Table t;
  TQuandraRecordBitmap b(&t);
  for (int32_t n : {4, 1}) b.Add(Id(n));
  // The owner's record count changes across tunings. The set keeps its items, their order, the
  // Sorted mark and the owner's page-number comparison.
  for (int64_t total : {0, 50000, 5000000}) {
    t.total = total;
    b.TuneGrowth();
    EXPECT_EQ(Items(b), (std::vector<int32_t>{4, 1}));
    EXPECT_FALSE(b.Items().Sorted);
    EXPECT_TRUE(b.Items().CompareByPageNoOnly);
  }
  // 2990 more ids (10 to 2999) on top of 4 and 1 give 2992 items, with 2999 last.
  for (int32_t n = 10; n < 3000; ++n) b.Add(Id(n));
  EXPECT_EQ(b.Count(), 2992);
  EXPECT_EQ(b.PositionOf(Id(2999)), 2992);

  // Emptied, it is tuned in place and grows as a new set tuned alike.
  b.SetActive(false);
  TQuandraRecordBitmap fresh(&t);
  // Both sets are tuned empty against the same owner total (5000000), so their growth must match
  // step by step.
  for (TQuandraRecordBitmap* x : {&b, &fresh}) x->TuneGrowth();
  EXPECT_TRUE(b.Items().Sorted);
  EXPECT_TRUE(b.Items().CompareByPageNoOnly);
  for (int32_t n = 0; n < 20000; ++n) {
    b.Add(Id(n));
    fresh.Add(Id(n));
    // Checked after every Add, so any divergence in growth shows at the first id where it happens.
    ASSERT_EQ(b.Items().Capacity(), fresh.Items().Capacity()) << n;
  }
  EXPECT_EQ(b.PositionOf(Id(19999)), 20000);
}

}  // namespace
