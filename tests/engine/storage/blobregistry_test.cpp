#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraMemory.h"

namespace {

void* Block(uint32_t tag) {
  auto* p = static_cast<uint32_t*>(MemoryManager().GetMem(sizeof(uint32_t)));
  *p = tag;
  return p;
}

uint32_t Tag(const void* block) { return *static_cast<const uint32_t*>(block); }

// Registers n values tagged with their position; the handles in order.
std::vector<uint32_t> RegisterMany(TQuandraBlobRegistry& registry, uint32_t n, uint32_t firstTag = 0) {
  std::vector<uint32_t> handles;
  for (uint32_t i = 0; i < n; ++i) handles.push_back(registry.Register(Block(firstTag + i)));
  return handles;
}

TEST(BlobRegistryTest, HandlesAreSequentialAndNeverReused) {
  TQuandraBlobRegistry registry;
  const auto first = RegisterMany(registry, 5);
  EXPECT_EQ(first, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(registry.Free(3));
  EXPECT_FALSE(registry.Free(3));  // stale
  EXPECT_EQ(registry.Find(3), nullptr);
  EXPECT_EQ(registry.Find(0), nullptr);
  EXPECT_EQ(registry.Find(99), nullptr);
  EXPECT_FALSE(registry.Free(0));
  EXPECT_EQ(registry.Register(Block(7)), 6u);
  EXPECT_EQ(registry.Count(), 5);
  EXPECT_EQ(Tag(registry.Find(6)), 7u);
}

// Releases in several orders across growth and the wrap of the slot table:
// every remaining handle still finds its own value.
TEST(BlobRegistryTest, ReleasesInAnyOrderKeepTheRestReachable) {
  struct Case {
    const char* name;
    bool backwards;
    bool (*drop)(uint32_t index, uint32_t n);
  } cases[] = {
      {"every other", true, [](uint32_t i, uint32_t) { return i % 2 == 0; }},
      {"first half", false, [](uint32_t i, uint32_t n) { return i < n / 2; }},
      {"all but every 64th", false, [](uint32_t i, uint32_t) { return i % 64 != 0; }},
      {"all", true, [](uint32_t, uint32_t) { return true; }},
  };
  for (const Case& c : cases) {
    TQuandraBlobRegistry registry;
    const uint32_t n = 5000;
    const auto handles = RegisterMany(registry, n);
    std::map<uint32_t, uint32_t> live;  // handle -> tag
    for (uint32_t i = 0; i < n; ++i) live[handles[i]] = i;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t i = c.backwards ? n - 1 - k : k;
      if (!c.drop(i, n)) continue;
      ASSERT_TRUE(registry.Free(handles[i])) << c.name << " " << i;
      live.erase(handles[i]);
    }
    EXPECT_EQ(registry.Count(), static_cast<int64_t>(live.size())) << c.name;
    for (uint32_t h : handles) {
      const void* block = registry.Find(h);
      if (live.count(h)) {
        ASSERT_NE(block, nullptr) << c.name << " " << h;
        EXPECT_EQ(Tag(block), live[h]) << c.name;
      } else {
        EXPECT_EQ(block, nullptr) << c.name << " " << h;
      }
    }
    // New values go on after the highest handle, beside the survivors.
    const auto more = RegisterMany(registry, 300, n);
    EXPECT_EQ(more.front(), n + 1) << c.name;
    for (uint32_t i = 0; i < more.size(); ++i) EXPECT_EQ(Tag(registry.Find(more[i])), n + i) << c.name;
    for (const auto& [h, tag] : live) EXPECT_EQ(Tag(registry.Find(h)), tag) << c.name;
  }
}

// A load reserves room for the values it announces while the old ones are
// still registered; a release in bulk skips what is already gone.
TEST(BlobRegistryTest, ReserveKeepsValuesAndFreeManySkipsStale) {
  TQuandraBlobRegistry registry;
  const auto old = RegisterMany(registry, 100);
  registry.Reserve(5000);
  registry.Reserve(0);
  registry.Reserve(-1);
  for (uint32_t i = 0; i < old.size(); ++i) ASSERT_EQ(Tag(registry.Find(old[i])), i);
  const auto fresh = RegisterMany(registry, 5000, 100);
  EXPECT_EQ(fresh.front(), 101u);
  ASSERT_TRUE(registry.Free(old[10]));
  std::vector<uint32_t> drop = old;
  drop.push_back(0);
  drop.push_back(99999);
  registry.FreeMany(drop);
  EXPECT_EQ(registry.Count(), 5000);
  for (uint32_t h : old) EXPECT_EQ(registry.Find(h), nullptr);
  for (uint32_t i = 0; i < fresh.size(); ++i) ASSERT_EQ(Tag(registry.Find(fresh[i])), 100 + i);
}

// A load registers apart and is joined to the table's values afterwards; a
// load that failed still uses up its handles.
TEST(BlobRegistryTest, FollowOnAndAbsorb) {
  for (const bool loaded : {true, false}) {
    TQuandraBlobRegistry table;
    const auto kept = RegisterMany(table, 300);
    ASSERT_TRUE(table.Free(kept[0]));
    TQuandraBlobRegistry load;
    load.FollowOn(table);
    const auto fresh = RegisterMany(load, 1000, 1000);
    EXPECT_EQ(fresh.front(), 301u);
    if (!loaded) load.FreeAll();
    table.Absorb(load);
    EXPECT_EQ(load.Count(), 0);
    EXPECT_EQ(table.Count(), loaded ? 1299 : 299);
    for (uint32_t i = 1; i < kept.size(); ++i) ASSERT_EQ(Tag(table.Find(kept[i])), i);
    for (uint32_t i = 0; i < fresh.size(); ++i) {
      if (loaded) {
        ASSERT_EQ(Tag(table.Find(fresh[i])), 1000 + i);
      } else {
        ASSERT_EQ(table.Find(fresh[i]), nullptr);
      }
    }
    EXPECT_EQ(table.Register(Block(7)), 1301u);
  }
}

TEST(BlobRegistryTest, FreeAllEmptiesAndKeepsCounting) {
  TQuandraBlobRegistry registry;
  RegisterMany(registry, 100);
  registry.FreeAll();
  EXPECT_EQ(registry.Count(), 0);
  EXPECT_EQ(registry.Find(1), nullptr);
  EXPECT_EQ(registry.Register(Block(1)), 101u);
}

}  // namespace
