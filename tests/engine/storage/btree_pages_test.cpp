// Page layout, splits, merges, key layout and the integrity check of B-tree pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/storage/FakeIndexTable.h"
#include "engine/common/QuandraStreams.h"

namespace {

using testsupport::FakeIndexTable;
using testsupport::IndexedTable;

int32_t Get32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A committed page's header as stored.
struct PageView {
  explicit PageView(const uint8_t* b)
      : bytes(b), root(b[0]), leaf(b[1]), left(Get32(b + 2)), right(Get32(b + 6)), keySize(Get16(b + 12)),
        count(Get16(b + 14)) {}
  int32_t EntrySize() const { return keySize + (leaf ? 6 : 4); }
  const uint8_t* Key(int i) const { return bytes + 18 + i * EntrySize(); }
  int32_t Child(int i) const { return Get32(Key(i) + keySize); }
  const uint8_t* bytes;
  int root, leaf, left, right, keySize, count;
};

PageView View(IndexedTable& t, int32_t pageNo) { return PageView(t.Table.Pages.StoredBuffer(pageNo)); }

// The leaves from left to right, as (page number, count), following the links.
std::vector<std::pair<int32_t, int>> Leaves(IndexedTable& t) {
  int32_t no = t.Index.RootPageNo();
  while (!View(t, no).leaf) no = View(t, no).Child(0);
  std::vector<std::pair<int32_t, int>> out;
  for (; no != -1; no = View(t, no).right) out.emplace_back(no, View(t, no).count);
  return out;
}

std::vector<int> LeafCounts(IndexedTable& t) {
  std::vector<int> counts;
  for (auto& [no, n] : Leaves(t)) counts.push_back(n);
  return counts;
}

TEST(BTreePages, FullIntegerLeafSplitsIntoHalvesUnderANewRootNode) {
  IndexedTable t({{"ID", testsupport::kInteger, 4}}, {{"ID"}});
  const int32_t root = t.Index.RootPageNo();
  for (int i = 0; i < 370; ++i) t.Insert(t.Table.IntRow(i));
  PageView r = View(t, root);
  EXPECT_EQ(r.root, 1);
  EXPECT_EQ(r.leaf, 1);
  EXPECT_EQ(r.keySize, 5);
  EXPECT_EQ(r.count, 370);
  EXPECT_EQ(r.left, -1);
  EXPECT_EQ(r.right, -1);

  t.Insert(t.Table.IntRow(370));
  r = View(t, root);
  EXPECT_EQ(t.Index.RootPageNo(), root);  // the root keeps its number
  EXPECT_EQ(r.leaf, 0);
  ASSERT_EQ(r.count, 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.Key(0)[i], 0) << "entry 0 key is written as zeros";
  const PageView left = View(t, r.Child(0)), right = View(t, r.Child(1));
  EXPECT_EQ(left.count, 185);
  EXPECT_EQ(right.count, 186);
  EXPECT_EQ(left.root, 0);
  EXPECT_EQ(left.left, -1);
  EXPECT_EQ(left.right, r.Child(1));
  EXPECT_EQ(right.left, r.Child(0));
  EXPECT_EQ(right.right, -1);
  EXPECT_EQ(std::memcmp(r.Key(1), right.Key(0), 5), 0);
  // Bytes after the last entry are clear, in the root and in the halves.
  for (const PageView& p : {r, left})
    for (int i = 18 + p.count * p.EntrySize(); i < 4096; ++i) ASSERT_EQ(p.bytes[i], 0) << i;
}

TEST(BTreePages, EqualKeysLieInRecordIDOrderAndDeleteFindsTheRow) {
  IndexedTable t({{"ID", testsupport::kInteger, 4}}, {{"ID"}});
  const RecordID a = t.Insert(t.Table.IntRow(5));
  const RecordID b = t.Insert(t.Table.IntRow(5));
  t.Insert(t.Table.IntRow(9));
  const RecordID c = t.Insert(t.Table.IntRow(1));
  // A row given back a lower RecordID goes in front of the equal keys.
  const RecordID low{-3, 0};
  t.Table.Put(low, t.Table.IntRow(5));
  t.Index.InsertRecord(TQuandraIndexRow{0, t.Table.Get(low).data(), nullptr, low});
  t.Table.Pages.CommitSessionPages(0);
  EXPECT_EQ(t.Walk(), (std::vector<RecordID>{c, low, a, b, RecordID{2, 0}}));
  t.Delete(low);
  t.Delete(b);
  EXPECT_EQ(t.Walk(), (std::vector<RecordID>{c, a, RecordID{2, 0}}));
  // The freed entry's bytes are cleared.
  const PageView r = View(t, t.Index.RootPageNo());
  for (int i = 18 + 3 * 11; i < 4096; ++i) ASSERT_EQ(r.bytes[i], 0);
}

// A tree saved with its equal keys in another order than by RecordID (as
// older files hold them) still finds and deletes every row.
TEST(BTreePages, EqualKeysInAnyStoredOrderAreFoundAndDeleted) {
  IndexedTable t({{"ID", testsupport::kInteger, 4}}, {{"ID"}});
  std::vector<RecordID> ids;
  for (int i = 0; i < 1500; ++i) ids.push_back(t.Insert(t.Table.IntRow(i % 3 == 0 ? 4 : 5)));
  TQuandraMemoryStream s;
  t.Table.Pages.SaveToStream(s);
  std::string bytes(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  const int32_t capacity = Get32(reinterpret_cast<const uint8_t*>(bytes.data()));
  // Reverse the RecordIDs of each run of equal keys across all leaves.
  std::map<int32_t, std::vector<uint8_t*>> payloads;
  for (auto& [no, n] : Leaves(t)) {
    uint8_t* page = reinterpret_cast<uint8_t*>(bytes.data()) + 28 + size_t((capacity + 7) / 8) + size_t(no) * 4096;
    for (int i = 0; i < n; ++i) payloads[Get32(page + 18 + i * 11 + 1)].push_back(page + 18 + i * 11 + 5);
  }
  ASSERT_EQ(payloads.size(), 2u);
  for (auto& [key, run] : payloads)
    for (size_t i = 0, j = run.size() - 1; i < j; ++i, --j) std::swap_ranges(run[i], run[i] + 6, run[j]);

  FakeIndexTable table({{"ID", testsupport::kInteger, 4}});
  TQuandraMemoryStream loaded;
  loaded.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  loaded.SetPosition(0);
  table.Pages.LoadFromStream(loaded);
  TQuandraBTreeIndex index(table);
  index.OpenIndex(t.Def);
  std::mt19937 rng(3);
  std::shuffle(ids.begin(), ids.end(), rng);
  for (size_t n = 0; n < ids.size(); ++n) {
    const FakeIndexTable::Row& row = t.Table.Get(ids[n]);
    TQuandraKeyPath path;
    ASSERT_TRUE(index.FindRecord(0, ids[n], path, row.data())) << n;
    ASSERT_EQ(index.RecordAt(0, path), ids[n]);
    index.DeleteRecord(TQuandraIndexRow{0, row.data(), nullptr, ids[n]});
    table.Pages.CommitSessionPages(0);
    if (n % 100 == 0) ASSERT_NO_THROW(index.CheckIntegrity(0));
  }
  EXPECT_EQ(table.Pages.GetPageCount(), 1);
  index.DropIndex(0);
  table.Pages.CommitSessionPages(0);
}

// Char(1000) keys: four entries a leaf, a leaf underflows at two entries.
struct WideTable : IndexedTable {
  WideTable() : IndexedTable({{"NAME", testsupport::kChar, 1001}}, {{"NAME"}}) {}
  RecordID Add(int n) {
    FakeIndexTable::Row r = Table.NewRow();
    Table.SetText(r, 0, std::to_string(100 + n));
    const RecordID id = Insert(r);
    ids[n] = id;
    return id;
  }
  void Remove(int n) { Delete(ids.at(n)); }
  std::map<int, RecordID> ids;
};

TEST(BTreePages, UnderflowMergesLeftThenRightOtherwiseStays) {
  WideTable t;
  for (int i = 1; i <= 7; ++i) t.Add(i);
  ASSERT_EQ(LeafCounts(t), (std::vector<int>{2, 2, 3}));  // [1 2] [3 4] [5 6 7]

  t.Remove(3);  // [4] merges into the left sibling
  EXPECT_EQ(LeafCounts(t), (std::vector<int>{3, 3}));
  t.Add(3);  // [1 2 3 4] [5 6 7]
  ASSERT_EQ(LeafCounts(t), (std::vector<int>{4, 3}));

  t.Remove(5);  // [6 7] underflows; the left sibling is full and there is no right one
  EXPECT_EQ(LeafCounts(t), (std::vector<int>{4, 2}));

  t.Add(8);
  t.Add(9);
  t.Add(10);  // [1 2 3 4] [6 7] [8 9 10]
  ASSERT_EQ(LeafCounts(t), (std::vector<int>{4, 2, 3}));
  t.Remove(6);  // [7] cannot join the full left sibling, so it joins the right one
  EXPECT_EQ(LeafCounts(t), (std::vector<int>{4, 4}));
  EXPECT_NO_THROW(t.Index.CheckIntegrity(0));

  // Emptying the tree leaves a root that is a leaf again.
  for (int n : {1, 2, 3, 4, 7, 8, 9, 10}) t.Remove(n);
  const PageView root = View(t, t.Index.RootPageNo());
  EXPECT_EQ(root.root, 1);
  EXPECT_EQ(root.leaf, 1);
  EXPECT_EQ(root.count, 0);
  EXPECT_EQ(t.Table.Pages.GetPageCount(), 1);
}

TEST(BTreePages, NullsSortFirstAndDescendingReversesOnlyItsColumn) {
  IndexedTable t({{"A", testsupport::kInteger, 4}, {"B", testsupport::kVarchar, 11}}, {{"A"}, {"B", true, false}});
  auto row = [&](std::optional<int> a, std::optional<std::string> b) {
    FakeIndexTable::Row r = t.Table.NewRow();
    if (a) t.Table.SetInt(r, 0, *a);
    if (b) t.Table.SetText(r, 1, *b);
    return t.Insert(r);
  };
  const RecordID r1 = row(2, "b"), r2 = row(std::nullopt, "x"), r3 = row(1, std::nullopt), r4 = row(1, "a"),
                 r5 = row(2, "c"), r6 = row(-5, "q");
  // A: NULL, -5, 1, 1, 2, 2; B descending, NULL last there.
  EXPECT_EQ(t.Walk(), (std::vector<RecordID>{r2, r6, r4, r3, r5, r1}));
}

// A page search for the first of equal keys on one integer column gives the
// entry a walk through the page gives: the first at or after LOWEST that is
// not below the key, found when it equals it; in a leaf and in an inner node,
// with NULLs, duplicates, keys outside the page and every other mode agreeing.
TEST(BTreePages, SearchForTheFirstEqualKeyMatchesAWalk) {
  IndexedTable t({{"ID", testsupport::kInteger, 4}}, {{"ID"}});
  const auto check = [&](int32_t pageNo, int32_t lowest, const char* what) {
    const uint8_t* b = t.Table.Pages.StoredBuffer(pageNo);
    const PageView page(b);
    const auto below = [&](int i, int32_t v) { return page.Key(i)[0] != 0 || Get32(page.Key(i) + 1) < v; };
    for (int32_t v = -3; v <= 1200; v += (v < 20 || v > 1180) ? 1 : 37) {
      FakeIndexTable::Row row = t.Table.IntRow(v);
      std::vector<uint8_t> key(5);
      t.Index.KeyRef().BuildKey(row.data(), key.data());
      int at = lowest;
      while (at < page.count && below(at, v)) ++at;
      const bool equal = at < page.count && page.Key(at)[0] == 0 && Get32(page.Key(at) + 1) == v;
      int32_t index = -1;
      const uint8_t found = QuandraBTreeSearchBuffer(b, t.Index.KeyRef(), key.data(), lowest, kQuandraSearchFirst, index);
      ASSERT_EQ(found, equal ? kQuandraSearchFound : kQuandraSearchNotFound) << what << " key " << v;
      ASSERT_EQ(index, at) << what << " key " << v;
      for (uint8_t mode : {kQuandraSearchLast, kQuandraSearchAny}) {
        int32_t other = -1;
        ASSERT_EQ(QuandraBTreeSearchBuffer(b, t.Index.KeyRef(), key.data(), lowest, mode, other), found) << what;
        if (!equal) {
          EXPECT_EQ(other, at) << what << " key " << v;
        }
      }
    }
  };
  for (int n = 0; n < 3; ++n) t.Insert(t.Table.NewRow());  // NULL keys, first
  for (int v = 0; v < 60; v += 3) {
    t.Insert(t.Table.IntRow(v));
    if (v % 9 == 0) t.Insert(t.Table.IntRow(v));
  }
  const int32_t root = t.Index.RootPageNo();
  ASSERT_TRUE(View(t, root).leaf);
  check(root, 0, "leaf");
  check(root, 5, "leaf from entry 5");
  for (int v = 60; v < 1200; ++v) t.Insert(t.Table.IntRow(v));
  ASSERT_FALSE(View(t, root).leaf);
  check(root, 1, "inner node");
  check(View(t, root).Child(1), 0, "second leaf");
}

TEST(BTreePages, KeyBytesOfNullsAndAfterTextAreZero) {
  IndexedTable t({{"A", testsupport::kChar, 9}, {"B", testsupport::kInteger, 4}}, {{"A"}, {"B"}});
  FakeIndexTable::Row r = t.Table.NewRow();
  std::memset(r.data(), 0xEE, r.size());  // stale bytes everywhere
  t.Table.SetText(r, 0, "ab");
  t.Table.SetNull(r, 1);
  const std::vector<uint8_t> key = t.Index.KeyRef().MakeKey(r.data());
  EXPECT_EQ(key, (std::vector<uint8_t>{0, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(BTreePages, KeysUpToHalfAPageWork) {
  // Data size 2031: key 2032, two entries a leaf.
  IndexedTable t({{"NAME", testsupport::kChar, 2031}}, {{"NAME"}});
  std::vector<RecordID> ids;
  for (int i = 0; i < 40; ++i) {
    FakeIndexTable::Row r = t.Table.NewRow();
    t.Table.SetText(r, 0, std::to_string(1000 + (i * 17) % 40));
    ids.push_back(t.Insert(r));
    ASSERT_NO_THROW(t.Index.CheckIntegrity(0));
  }
  EXPECT_GE(t.Depth(), 4);
  for (size_t i = 0; i < ids.size(); i += 2) {
    t.Delete(ids[i]);
    ASSERT_NO_THROW(t.Index.CheckIntegrity(0));
  }
  EXPECT_EQ(t.Walk().size(), 20u);
}

TEST(BTreePages, KeysLargerThanHalfAPageAreRefused) {
  FakeIndexTable table({{"NAME", testsupport::kChar, 2032}});
  TQuandraBTreeIndex index(table);
  TQuandraIndexDef def;
  def.AddColumn("NAME");
  EXPECT_EQ(EngineErrorCode([&] { index.CreateIndex(0, def); }), 20026);
  EXPECT_EQ(def.RootPage(), -1);
  EXPECT_EQ(EngineErrorCode([&] { index.OpenIndex(def); }), 20026);
  EXPECT_EQ(table.Pages.GetPageCount(), 0);
}

// Saves an index's pages, damages the saved bytes and opens the index over
// them in a fresh table.
class DamagedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 800; ++i) t.Insert(t.Table.IntRow(i * 2));
    TQuandraMemoryStream s;
    t.Table.Pages.SaveToStream(s);
    saved.assign(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    capacity = Get32(reinterpret_cast<const uint8_t*>(saved.data()));
  }
  // Offset of a page's bytes in the saved form.
  size_t PageOffset(int32_t pageNo) const { return 20 + 8 + size_t((capacity + 7) / 8) + size_t(pageNo) * 4096; }
  uint8_t* Page(std::string& bytes, int32_t pageNo) { return reinterpret_cast<uint8_t*>(bytes.data()) + PageOffset(pageNo); }
  static void Put32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(uint32_t(v) >> (8 * i));
  }
  // A damage done to the saved bytes and the code it must raise.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    int32_t code;
  };

  // The error code of ACT (the integrity check when none) on the damaged tree.
  int32_t CheckDamaged(const std::function<void(std::string&)>& damage,
                       const std::function<void(TQuandraBTreeIndex&)>& act = nullptr) {
    std::string bytes = saved;
    damage(bytes);
    FakeIndexTable table({{"ID", testsupport::kInteger, 4}});
    TQuandraMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    table.Pages.LoadFromStream(s);
    TQuandraBTreeIndex index(table);
    index.OpenIndex(t.Def);
    return EngineErrorCode([&] {
      if (act)
        act(index);
      else
        index.CheckIntegrity(0);
    });
  }

  IndexedTable t{{{"ID", testsupport::kInteger, 4}}, {{"ID"}}};
  std::string saved;
  int32_t capacity = 0;
};

TEST_F(DamagedTree, IntegrityCheckFindsDamage) {
  const int32_t root = t.Index.RootPageNo();
  const PageView r = View(t, root);
  ASSERT_EQ(r.leaf, 0);
  ASSERT_GE(r.count, 3);
  const int32_t first = r.Child(0), second = r.Child(1), third = r.Child(2);
  const Case cases[] = {
      {"intact", [](std::string&) {}, 0},
      {"left link", [&](std::string& b) { Put32(Page(b, second) + 2, third); }, 20033},
      {"right link", [&](std::string& b) { Put32(Page(b, second) + 6, first); }, 20034},
      {"child is the node", [&](std::string& b) { Put32(Page(b, root) + 18 + 5, root); }, 20032},
      {"leaf order", [&](std::string& b) { Page(b, first)[18 + 11 + 1] = 0x7F; }, 20028},
      {"separator order", [&](std::string& b) { Page(b, root)[18 + 9 + 4] = 0x7F; }, 20029},
      {"separator above the left child", [&](std::string& b) { Page(b, root)[18 + 9 + 1] = 0; }, 20030},
      {"separator below the right child", [&](std::string& b) { Page(b, root)[18 + 9 + 1] = 0x7F; }, 20031},
      {"count past the page", [&](std::string& b) { Page(b, first)[15] = 0x7F; }, 20035},
      {"key size", [&](std::string& b) { Page(b, first)[12] = 6; }, 20035},
      {"leaf flag", [&](std::string& b) { Page(b, first)[1] = 7; }, 20035},
      {"child not allocated", [&](std::string& b) { Put32(Page(b, root) + 18 + 5, capacity - 1); }, 10392},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckDamaged(c.damage), c.code) << c.what;
}

// A look-up raises on a damaged page as taking it does, also once the inner
// nodes are copied and the pages read in place.
TEST_F(DamagedTree, LookUpsRaiseOnDamagedPages) {
  const int32_t root = t.Index.RootPageNo();
  const PageView r = View(t, root);
  ASSERT_EQ(r.leaf, 0);
  const int32_t first = r.Child(0);
  std::vector<int32_t> codes;
  const auto lookUps = [&](TQuandraBTreeIndex& index) {
    FakeIndexTable::Row row = t.Table.IntRow(0);
    TQuandraScanSearchCondition c;
    c.Kind = TQuandraScanKind::Equal;
    c.KeyBuffer = row.data();
    c.KeyColumnCount = 1;
    c.IndexID = 0;
    RecordID id;
    for (int pass = 0; pass < 3; ++pass) codes.push_back(EngineErrorCode([&] { index.FindFirstEqual(0, c, id); }));
  };
  const Case cases[] = {
      {"intact", [](std::string&) {}, 0},
      {"count past the page", [&](std::string& b) { Page(b, first)[15] = 0x7F; }, 20035},
      {"key size", [&](std::string& b) { Page(b, first)[12] = 6; }, 20035},
      {"leaf flag", [&](std::string& b) { Page(b, first)[1] = 7; }, 20035},
      {"child not allocated", [&](std::string& b) { Put32(Page(b, root) + 18 + 5, capacity - 1); }, 10392},
  };
  for (const Case& c : cases) {
    codes.clear();
    EXPECT_EQ(CheckDamaged(c.damage, lookUps), 0) << c.what;
    EXPECT_EQ(codes, std::vector<int32_t>(3, c.code)) << c.what;
  }
}

}  // namespace
