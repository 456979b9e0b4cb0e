// Random insert, delete and lookup sequences against std::multimap as the
// model, with the tree's integrity check after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/storage/FakeIndexTable.h"
#include "classlib/Text.h"

namespace {

using testsupport::FakeIndexTable;
using testsupport::IndexedTable;

// Compares the index against the model: the same entries, in the same order,
// both ways.
template <class Model>
void ExpectSameOrder(IndexedTable& t, const Model& model, int32_t session = 0) {
  std::vector<RecordID> expected;
  for (auto& [key, id] : model) expected.push_back(id);
  const std::vector<RecordID> forward = t.Walk(session);
  ASSERT_EQ(forward.size(), expected.size());
  // Equal keys may sit in any order among themselves; compare key by key.
  auto it = model.begin();
  for (size_t i = 0; i < forward.size(); ++i, ++it) {
    const auto range = model.equal_range(it->first);
    bool present = false;
    for (auto r = range.first; r != range.second; ++r) present |= r->second == forward[i];
    ASSERT_TRUE(present) << "position " << i;
  }
  std::vector<RecordID> a = forward, b = expected;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  ASSERT_EQ(a, b);
  std::vector<RecordID> backward = t.Walk(session, true);
  std::reverse(backward.begin(), backward.end());
  ASSERT_EQ(backward, forward);
}

// One step of a random sequence over a model keyed by K.
template <class K, class Cmp>
void RunSequence(IndexedTable& t, std::multimap<K, RecordID, Cmp>& model, std::mt19937& rng, int steps,
                 const std::function<FakeIndexTable::Row(const K&)>& makeRow,
                 const std::function<K(std::mt19937&)>& randomKey, int fullCheckEvery) {
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int op = static_cast<int>(rng() % 10);
    if (op < 5 || model.empty()) {
      const K key = randomKey(rng);
      const RecordID id = t.Insert(makeRow(key));
      model.emplace(key, id);
    } else if (op < 8) {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      t.Delete(it->second);
      model.erase(it);
    } else {
      // Look up an existing row, and a key with a RecordID that has no entry.
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      TQuandraKeyPath path;
      const FakeIndexTable::Row row = t.Table.Get(it->second);
      ASSERT_TRUE(t.Index.FindRecord(0, it->second, path, row.data()));
      ASSERT_EQ(t.Index.RecordAt(0, path), it->second);
      ASSERT_FALSE(t.Index.FindRecord(0, RecordID{-7, 3}, path, row.data()));
    }
    ASSERT_NO_THROW(t.Index.CheckIntegrity(0));
    if (step % fullCheckEvery == 0) ExpectSameOrder(t, model);
  }
  ExpectSameOrder(t, model);
}

std::string WideKey(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%05d", n);
  return text;
}

struct CollatedLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return classlib::CollateCompare(a, b, false) < 0;
  }
};

TEST(BTreeModel, WideKeysBuildDeepTrees) {
  // Char(1000): key size 1002, four entries a leaf and a node.
  IndexedTable t({{"NAME", testsupport::kChar, 1001}}, {{"NAME"}});
  std::multimap<std::string, RecordID, CollatedLess> model;
  std::mt19937 rng(20240611);
  int deepest = 0;
  RunSequence<std::string, CollatedLess>(
      t, model, rng, 1500,
      [&](const std::string& key) {
        FakeIndexTable::Row r = t.Table.NewRow();
        t.Table.SetText(r, 0, key);
        return r;
      },
      [&](std::mt19937& g) {
        deepest = std::max(deepest, t.Depth());
        return WideKey(static_cast<int>(g() % 400));
      },
      25);
  EXPECT_GE(deepest, 5);
  // Emptying the tree leaves an empty root leaf.
  for (auto& [key, id] : model) t.Delete(id);
  EXPECT_EQ(t.Depth(), 0);
  EXPECT_NO_THROW(t.Index.CheckIntegrity(0));
  EXPECT_EQ(t.Table.Pages.GetPageCount(), 1);
}

// (nullable integer, integer descending): NULL first, the second column reversed.
struct PairKey {
  std::optional<int32_t> a;
  int32_t b;
};
struct PairLess {
  bool operator()(const PairKey& x, const PairKey& y) const {
    if (x.a != y.a) return !x.a || (y.a && *x.a < *y.a);
    return x.b > y.b;
  }
};

TEST(BTreeModel, NullableAndDescendingIntegerKeys) {
  IndexedTable t({{"A", testsupport::kInteger, 4}, {"B", testsupport::kInteger, 4}},
                 {{"A"}, {"B", true, false}});
  std::multimap<PairKey, RecordID, PairLess> model;
  std::mt19937 rng(7);
  RunSequence<PairKey, PairLess>(
      t, model, rng, 6000,
      [&](const PairKey& k) {
        FakeIndexTable::Row r = t.Table.NewRow();
        if (k.a) t.Table.SetInt(r, 0, *k.a);
        t.Table.SetInt(r, 1, k.b);
        return r;
      },
      [](std::mt19937& g) {
        PairKey k;
        if (g() % 8 != 0) k.a = static_cast<int32_t>(g() % 50) - 25;
        k.b = static_cast<int32_t>(g() % 100000) - 50000;
        return k;
      },
      500);
  EXPECT_GE(t.Depth(), 2);
}

TEST(BTreeModel, RolledBackBatchesLeaveTheCommittedTree) {
  IndexedTable t({{"NAME", testsupport::kChar, 1001}}, {{"NAME"}});
  std::multimap<std::string, RecordID, CollatedLess> model;
  std::mt19937 rng(99);
  for (int i = 0; i < 60; ++i) model.emplace(WideKey(i * 3), t.Insert([&] {
    FakeIndexTable::Row r = t.Table.NewRow();
    t.Table.SetText(r, 0, WideKey(i * 3));
    return r;
  }()));
  const int32_t pagesBefore = t.Table.Pages.GetPageCount();
  for (int batch = 0; batch < 10; ++batch) {
    // A second session changes the tree without committing, then rolls back.
    const int32_t session = 5;
    std::vector<RecordID> added;
    for (int i = 0; i < 40; ++i) {
      FakeIndexTable::Row r = t.Table.NewRow();
      t.Table.SetText(r, 0, WideKey(static_cast<int>(rng() % 200)));
      added.push_back(t.Insert(r, session, false));
    }
    auto it = model.begin();
    for (int i = 0; i < 10; ++i, ++it) {
      const FakeIndexTable::Row row = t.Table.Get(it->second);
      t.Index.DeleteRecord(TQuandraIndexRow{session, row.data(), nullptr, it->second});
    }
    ASSERT_NO_THROW(t.Index.CheckIntegrity(session));
    EXPECT_EQ(t.Walk(session).size(), model.size() + 40 - 10);
    ExpectSameOrder(t, model, 0);  // the other session still sees the committed tree
    t.Table.Pages.RollbackSessionPages(session);
    t.Index.ClearKeyPaths(-1);
    for (const RecordID& id : added) t.Table.Erase(id);
    ASSERT_NO_THROW(t.Index.CheckIntegrity(0));
    ExpectSameOrder(t, model, session);
    EXPECT_EQ(t.Table.Pages.GetPageCount(), pagesBefore);
  }
}

// Few keys shared by many rows: equal keys fill whole leaves and inner pages,
// rows are deleted in random order and re-keyed (a re-keyed row keeps its
// RecordID, so it goes back among equal keys in the middle). The walk must be
// the model in (key, RecordID) order exactly.
void RunSharedKeys(IndexedTable& t, int keys, int steps, int checkEvery, std::mt19937& rng,
                   const std::function<FakeIndexTable::Row(int)>& makeRow) {
  std::set<std::pair<int, RecordID>> model;
  std::map<RecordID, int> keyOf;
  auto pick = [&] {
    auto it = keyOf.begin();
    std::advance(it, static_cast<long>(rng() % keyOf.size()));
    return *it;
  };
  auto expectWalk = [&] {
    std::vector<RecordID> expected;
    for (auto& [key, id] : model) expected.push_back(id);
    ASSERT_EQ(t.Walk(), expected);
    std::vector<RecordID> backward = t.Walk(0, true);
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, expected);
  };
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int op = static_cast<int>(rng() % 20);
    if (op < 9 || keyOf.empty()) {
      const int key = static_cast<int>(rng() % unsigned(keys));
      const RecordID id = t.Insert(makeRow(key));
      model.emplace(key, id);
      keyOf[id] = key;
    } else if (op < 15) {
      const auto [id, key] = pick();
      t.Delete(id);
      model.erase({key, id});
      keyOf.erase(id);
    } else if (op < 18) {
      const auto [id, key] = pick();
      const int to = static_cast<int>(rng() % unsigned(keys));
      const FakeIndexTable::Row old = t.Table.Get(id);
      const FakeIndexTable::Row row = makeRow(to);
      t.Table.Put(id, row);
      t.Index.UpdateRecord(TQuandraIndexRow{0, row.data(), old.data(), id});
      t.Table.Pages.CommitSessionPages(0);
      model.erase({key, id});
      model.emplace(to, id);
      keyOf[id] = to;
    } else {
      const auto [id, key] = pick();
      TQuandraKeyPath path;
      ASSERT_TRUE(t.Index.FindRecord(0, id, path, t.Table.Get(id).data()));
      ASSERT_EQ(t.Index.RecordAt(0, path), id);
    }
    if (step % checkEvery == 0) {
      ASSERT_NO_THROW(t.Index.CheckIntegrity(0));
      expectWalk();
    }
  }
  expectWalk();
  // The rest go in random order.
  std::vector<RecordID> rest;
  for (auto& [id, key] : keyOf) rest.push_back(id);
  std::shuffle(rest.begin(), rest.end(), rng);
  for (size_t n = 0; n < rest.size(); ++n) {
    t.Delete(rest[n]);
    if (n % size_t(checkEvery) == 0) ASSERT_NO_THROW(t.Index.CheckIntegrity(0));
  }
  EXPECT_EQ(t.Walk().size(), 0u);
  EXPECT_EQ(t.Table.Pages.GetPageCount(), 1);
}

TEST(BTreeModel, SharedWideKeysSpanInnerPages) {
  // Four entries a page: equal keys run through several levels of inner pages.
  IndexedTable t({{"NAME", testsupport::kChar, 1001}}, {{"NAME"}});
  std::mt19937 rng(515);
  int deepest = 0;
  RunSharedKeys(t, 3, 1000, 2, rng, [&](int key) {
    deepest = std::max(deepest, t.Depth());
    FakeIndexTable::Row r = t.Table.NewRow();
    t.Table.SetText(r, 0, WideKey(key));
    return r;
  });
  EXPECT_GE(deepest, 4);
}

TEST(BTreeModel, SharedIntegerKeysOverManyLeaves) {
  IndexedTable t({{"ID", testsupport::kInteger, 4}}, {{"ID"}});
  std::mt19937 rng(1515);
  RunSharedKeys(t, 2, 20000, 2500, rng, [&](int key) { return t.Table.IntRow(key); });
}

}  // namespace
