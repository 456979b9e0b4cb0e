#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

namespace {

int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuandraException& e) {
    return e.NativeError();
  }
  return 0;
}

TEST(MemoryManager, MethodTableBoundaries) {
  struct Case { uint64_t total; TQuandraAllocMethod method; };
  const Case cases[] = {
      {1, TQuandraAllocMethod::ProcessHeap},      {726, TQuandraAllocMethod::ProcessHeap},
      {727, TQuandraAllocMethod::GlobalMemory},   {64500, TQuandraAllocMethod::GlobalMemory},
      {64501, TQuandraAllocMethod::ProcessHeap},  {1048576, TQuandraAllocMethod::ProcessHeap},
      {1048577, TQuandraAllocMethod::GlobalMemory}, {4294967295ULL, TQuandraAllocMethod::GlobalMemory},
  };
  for (const auto& c : cases) EXPECT_EQ(TQuandraMemoryManager::MethodForTotal(c.total), c.method) << c.total;

  // Real blocks record the method their total size picks.
  const uint32_t overhead = TQuandraMemoryManager::kHeaderSize + TQuandraMemoryManager::kTailSize;
  for (uint64_t total : {726ULL, 727ULL, 64500ULL, 64501ULL, 1048576ULL, 1048577ULL}) {
    void* p = MemoryManager().GetMem(static_cast<uint32_t>(total - overhead));
    EXPECT_EQ(TQuandraMemoryManager::BlockMethod(p), TQuandraMemoryManager::MethodForTotal(total));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    MemoryManager().FreeAndNillMem(p);
    EXPECT_EQ(p, nullptr);
  }
}

TEST(MemoryManager, OverrunFoundAtReleaseAndBlockStillFreed) {
  void* p = MemoryManager().GetMem(1);
  static_cast<unsigned char*>(p)[1] = 0x55;  // one byte past the end: the tail marker
  EXPECT_EQ(CodeOf([&] { MemoryManager().FreeAndNillMem(p); }), 30137);
  EXPECT_EQ(p, nullptr);  // released all the same (the leak checker would tell otherwise)
}

TEST(MemoryManager, ErrorsAndNil) {
  auto& mm = MemoryManager();
  EXPECT_EQ(CodeOf([&] { mm.GetMem(0); }), 30286);
  EXPECT_EQ(mm.GetMemSize(nullptr), 0u);
  void* nil = nullptr;
  mm.FreeAndNillMem(nil);  // nothing to do

  alignas(16) unsigned char fake[64] = {};
  void* bogus = fake + 32;
  EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(bogus); }), 30001);
  EXPECT_EQ(bogus, fake + 32);
  EXPECT_EQ(CodeOf([&] { mm.GetMemSize(bogus); }), 30005);
  try {
    mm.ReallocMem(bogus, 10);
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 30014);
    EXPECT_NE(e.Message().find("30002"), std::string::npos);
  }
  EXPECT_EQ(bogus, fake + 32);
  // A total that does not fit 32 bits is an allocation failure, not a wrap.
  EXPECT_EQ(CodeOf([&] { mm.GetMem(0xFFFFFFFFu); }), 30015);
}

TEST(MemoryManager, ReallocKeepsAndClears) {
  auto& mm = MemoryManager();
  void* p = mm.GetMem(8);
  std::memcpy(p, "abcdefgh", 8);
  mm.ReallocMem(p, 4);
  EXPECT_EQ(mm.GetMemSize(p), 4u);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  mm.ReallocMemZeroed(p, 12);
  EXPECT_EQ(std::memcmp(p, "abcd\0\0\0\0\0\0\0\0", 12), 0);
  mm.FreeAndNillMem(p);

  void* z = mm.GetZeroedMem(100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<unsigned char*>(z)[i], 0);
  mm.FreeAndNillMem(z);
  EXPECT_GT(mm.GetAvailableMemory(), 0u);
}

// A block resized through every size class keeps its bytes and records the
// method its new size picks; an overrun is caught at a resize as at a release.
TEST(MemoryManager, ReallocAcrossMethods) {
  auto& mm = MemoryManager();
  const uint32_t overhead = TQuandraMemoryManager::kHeaderSize + TQuandraMemoryManager::kTailSize;
  void* p = mm.GetMem(100);
  for (int i = 0; i < 100; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(i);
  for (uint32_t size : {700u, 5000u, 70000u, 2000000u, 300u}) {
    mm.ReallocMemZeroed(p, size);
    ASSERT_EQ(mm.GetMemSize(p), size);
    EXPECT_EQ(TQuandraMemoryManager::BlockMethod(p), TQuandraMemoryManager::MethodForTotal(uint64_t(size) + overhead));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (uint32_t i = 0; i < std::min(size, 100u); ++i) ASSERT_EQ(bytes[i], i) << size;
    for (uint32_t i = 100; i < size; ++i) ASSERT_EQ(bytes[i], 0) << size << " " << i;
  }
  static_cast<unsigned char*>(p)[300] = 0x55;
  EXPECT_EQ(CodeOf([&] { mm.ReallocMem(p, 400); }), 30014);
  EXPECT_EQ(p, nullptr);  // given up, as a release gives it up

  // From nothing, a resize allocates; to nothing, it refuses and keeps the block.
  mm.ReallocMemZeroed(p, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  void* kept = p;
  EXPECT_EQ(CodeOf([&] { mm.ReallocMem(p, 0); }), 30014);
  EXPECT_EQ(p, kept);
  mm.FreeAndNillMem(p);
}

TEST(MemoryManager, ZeroedBlocksOfEverySourceComeBackZeroedAfterDirtyOnes) {
  // Small blocks are cleared by hand, large ones come from calloc: both after
  // blocks of the same size were written and freed, which the heap hands on.
  auto& mm = MemoryManager();
  const uint32_t overhead = TQuandraMemoryManager::kHeaderSize + TQuandraMemoryManager::kTailSize;
  for (uint32_t size : {1u, 100u, 1024u - overhead, 1025u - overhead, 2000u, 70000u}) {
    for (int round = 0; round < 3; ++round) {
      void* dirty = mm.GetMem(size);
      std::memset(dirty, 0xAB, size);
      mm.FreeAndNillMem(dirty);
    }
    void* z = mm.GetZeroedMem(size);
    ASSERT_EQ(mm.GetMemSize(z), size);
    const auto* bytes = static_cast<const unsigned char*>(z);
    EXPECT_EQ(std::count(bytes, bytes + size, 0), static_cast<std::ptrdiff_t>(size)) << size;
    EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(z); }), 0) << size;  // header and tail intact
  }
}

// Large runs: whole huge-page-sized pieces, aligned to their size, zeroed
// and writable end to end; any other size is refused.
TEST(MemoryManager, LargeRunsAreAlignedZeroedAndSized) {
  constexpr size_t kRun = TQuandraMemoryManager::kLargeRunBytes;
  for (size_t bytes : {kRun, 2 * kRun}) {
    auto* run = static_cast<unsigned char*>(TQuandraMemoryManager::GetLargeRun(bytes));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(run) % kRun, 0u);
    for (size_t at : {size_t(0), kRun / 2, bytes - 1}) {
      EXPECT_EQ(run[at], 0) << at;
      run[at] = 0x5A;
    }
    TQuandraMemoryManager::FreeLargeRun(run, bytes);
  }
  for (size_t bytes : {size_t(0), size_t(4096), kRun + 4096})
    EXPECT_EQ(CodeOf([&] { TQuandraMemoryManager::GetLargeRun(bytes); }), 30015) << bytes;
  TQuandraMemoryManager::FreeLargeRun(nullptr, kRun);
}

// A large growable block lies in a reserved range: it grows where it lies
// while its room lasts, moves once past it, keeps its bytes either way and is
// checked as any block; a small one, or one that outgrows the heap later,
// ends in the same place.
TEST(MemoryManager, GrowableBlocksGrowWhereTheyLie) {
  auto& mm = MemoryManager();
  constexpr uint32_t kMB = 1u << 20;
  auto pattern = [](void* p, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; i += 4096)
      static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(i / 4096 + 1);
  };
  auto keeps = [](const void* p, uint32_t to) {
    for (uint32_t i = 0; i < to; i += 4096)
      if (static_cast<const unsigned char*>(p)[i] != static_cast<unsigned char>(i / 4096 + 1)) return false;
    return true;
  };

  void* small = mm.GetGrowableMem(1000);
  EXPECT_FALSE(TQuandraMemoryManager::IsReservedBlock(small));
  mm.FreeAndNillMem(small);

  void* p = mm.GetGrowableMem(2 * kMB);
  ASSERT_TRUE(TQuandraMemoryManager::IsReservedBlock(p));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  const auto* bytes = static_cast<const unsigned char*>(p);
  EXPECT_EQ(std::count(bytes, bytes + 2 * kMB, 0), std::ptrdiff_t(2 * kMB));
  pattern(p, 0, 2 * kMB);
  void* const first = p;
  for (uint32_t size : {3 * kMB, 6 * kMB, 12 * kMB, 40 * kMB}) {
    mm.ReallocMem(p, size);
    EXPECT_EQ(p, first) << size;
    ASSERT_EQ(mm.GetMemSize(p), size);
  }
  EXPECT_TRUE(keeps(p, 2 * kMB));
  // Shrunk and grown again with zeroing: the room it gave back reads as zero.
  mm.ReallocMem(p, kMB);
  mm.ReallocMemZeroed(p, 2 * kMB);
  EXPECT_TRUE(keeps(p, kMB));
  bytes = static_cast<const unsigned char*>(p);
  EXPECT_EQ(std::count(bytes + kMB, bytes + 2 * kMB, 0), std::ptrdiff_t(kMB));
  // Past its room (64 MB for this size) it moves, bytes and all.
  pattern(p, 0, 2 * kMB);
  mm.ReallocMem(p, 100 * kMB);
  EXPECT_NE(p, first);
  EXPECT_TRUE(TQuandraMemoryManager::IsReservedBlock(p));
  EXPECT_TRUE(keeps(p, 2 * kMB));
  // An overrun is still caught at the release, and the block given up.
  static_cast<unsigned char*>(p)[100 * kMB] = 0x55;
  EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(p); }), 30137);
  EXPECT_EQ(p, nullptr);

  // From the heap into a room once it outgrows the heap's share.
  void* h = mm.GetGrowableMem(100000);
  pattern(h, 0, 100000);
  mm.ReallocGrowable(h, 500000);
  EXPECT_FALSE(TQuandraMemoryManager::IsReservedBlock(h));
  mm.ReallocGrowable(h, 3 * kMB);
  EXPECT_TRUE(TQuandraMemoryManager::IsReservedBlock(h));
  EXPECT_TRUE(keeps(h, 100000));
  void* const grown = h;
  mm.ReallocGrowable(h, 5 * kMB);
  EXPECT_EQ(h, grown);
  mm.FreeAndNillMem(h);
}

TEST(QuandraException, Suffixes) {
  EXPECT_EQ(EQuandraException(7, "x").Message(), "x - Native error: 00007");
  EXPECT_EQ(EQuandraException::CreateFmt(7, "x", {}).Message(), "x - Native error:     7");
  EXPECT_EQ(EQuandraException(30016, "Value is Null").Message(), "Value is Null - Native error: 30016");
  EXPECT_EQ(EQuandraException::CreateFmt(2156, "y %d", {3}).Message(), "y 3 - Native error:  2156");
  EXPECT_EQ(EQuandraException::CreateFmt(7, "bad %d", {"text"}).Message(),
            "bad %d Arguments are invalid! - Native error:     7");
  EXPECT_EQ(EQuandraException::CreateFmt(7, "missing %s", {}).NativeError(), 7);
}

TEST(QuandraException, MessagesCanBeReplaced) {
  SetQuandraMessageText("SInvalidPointer", "Ungültiger Zeiger");
  EXPECT_EQ(QuandraMsg::SInvalidPointer.Text(), "Ungültiger Zeiger");
  // The raises take the replacement too, with and without arguments.
  static constexpr TQuandraMessage kNamed{"SInvalidPointer", "Invalid pointer %s"};
  auto message = [](const std::function<void()>& raise) {
    try {
      raise();
    } catch (const EQuandraException& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([] { QuandraRaise(5, QuandraMsg::SInvalidPointer); }), "Ungültiger Zeiger - Native error: 00005");
  EXPECT_EQ(message([] { QuandraRaiseFmt(5, kNamed, {"p"}); }), "Ungültiger Zeiger - Native error:     5");
  ResetQuandraMessageTexts();
  EXPECT_EQ(QuandraMsg::SInvalidPointer.Text(), "Invalid pointer");
  EXPECT_EQ(message([] { QuandraRaise(5, QuandraMsg::SInvalidPointer); }), "Invalid pointer - Native error: 00005");
  // An argument longer than the room taken ahead.
  const std::string longName(300, 'n');
  EXPECT_EQ(message([&] { QuandraRaiseFmt(12345, kNamed, {longName}); }),
            "Invalid pointer " + longName + " - Native error: 12345");
}

}  // namespace
