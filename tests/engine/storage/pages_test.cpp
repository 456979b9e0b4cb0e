/*
 * Tests the page managers under the indexes: a memory manager that keeps committed page buffers
 * and gives each session private copies of the pages it changes until commit or rollback, and a
 * temporary manager that keeps pages past a limit in a file. Helpers stamp whole pages with a byte
 * through TQuandraPageController, read byte 100 back through GetPage and ReleasePage, and add or
 * delete runs of pages and commit. Every page taken must be released, and each test deletes and
 * commits its pages before the manager goes, since Destroy refuses a manager that still holds
 * pages. The last cases save managers to streams, load them into new ones, and check that damaged
 * streams are refused with no pages kept.
 */
#include "engine/storage/index/QuandraPages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/common/EngineErrorCode.h"
#include "engine/common/QuandraStreams.h"

namespace {

// Writes a marker byte pattern into a page as a session's change.
void Stamp(TQuandraPage* page, uint8_t value) {
  // WritableBuffer gives the session a buffer it may change; the dirty mark makes the page that
  // session's change once released, so commit publishes it and rollback drops it.
  TQuandraPageController c(page);
  std::memset(c.WritableBuffer(), value, c.PageSize());
  c.SetDirty();
}

uint8_t FirstByte(TQuandraPageManager& m, int32_t session, int32_t pageNo) {
  TQuandraPage* page = m.GetPage(session, pageNo);
  // Stamp fills every byte, so byte 100 stands for the whole page.
  uint8_t b = page->Buffer[100];
  m.ReleasePage(page);
  return b;
}

// Adds n pages for a session, stamps each with its number + 1, releases them.
std::vector<int32_t> AddStamped(TQuandraPageManager& m, int32_t session, int n) {
  std::vector<int32_t> numbers;
  for (int i = 0; i < n; ++i) {
    TQuandraPage* page = m.AddPage(session);
    // Stamping number + 1 makes page 0 read 1, so a zero byte means a page never stamped or one
    // that was cleared.
    Stamp(page, static_cast<uint8_t>(page->PageNo + 1));
    numbers.push_back(page->PageNo);
    m.ReleasePage(page);
  }
  return numbers;
}

void DropAll(TQuandraPageManager& m, int32_t session, const std::vector<int32_t>& numbers) {
  for (int32_t n : numbers) m.DeletePage(session, n);
  // Deletes take effect, and their numbers become free, only at this commit.
  m.CommitSessionPages(session);
}

TEST(MemoryPageManager, NumbersAreReusedOnlyAfterTheDeleteIsCommitted) {
  TQuandraMemoryPageManager m;
  auto pages = AddStamped(m, 1, 2);
  // Pages 0 and 1 are added, then page 0 is deleted without commit, so the next add gets 2.
  EXPECT_EQ(pages, (std::vector<int32_t>{0, 1}));
  m.CommitSessionPages(1);
  m.DeletePage(1, 0);
  EXPECT_EQ(AddStamped(m, 1, 1), std::vector<int32_t>{2});  // 0 is still taken
  m.CommitSessionPages(1);
  EXPECT_EQ(AddStamped(m, 1, 1), std::vector<int32_t>{0});
  m.CommitSessionPages(1);
  EXPECT_EQ(m.GetPageCount(), 3);
  DropAll(m, 1, {0, 1, 2});
  EXPECT_NO_THROW(m.Destroy());
}

// Capacity and the buffer count start at 50 and grow by 50, so page 50 raises both to 100.
TEST(MemoryPageManager, GrowsCapacityAndBuffersByFifty) {
  TQuandraMemoryPageManager m;
  auto pages = AddStamped(m, 0, 50);
  EXPECT_EQ(m.Capacity(), 50);
  EXPECT_EQ(m.BufferCount(), 50);
  auto more = AddStamped(m, 0, 1);
  EXPECT_EQ(more[0], 50);
  EXPECT_EQ(m.Capacity(), 100);
  EXPECT_EQ(m.BufferCount(), 100);
  m.CommitSessionPages(0);
  pages.push_back(50);
  DropAll(m, 0, pages);
}

TEST(MemoryPageManager, SessionChangesStayPrivateUntilCommit) {
  TQuandraMemoryPageManager m;
  AddStamped(m, 1, 1);
  m.CommitSessionPages(1);
  ASSERT_EQ(FirstByte(m, 2, 0), 1);

  TQuandraPage* page = m.GetPage(1, 0);
  Stamp(page, 0x77);
  m.ReleasePage(page);
  // SessionPageObjects counts the private copies a session holds, here the one stamped 0x77.
  EXPECT_EQ(m.SessionPageObjects(1), 1);
  EXPECT_EQ(FirstByte(m, 1, 0), 0x77);
  EXPECT_EQ(FirstByte(m, 2, 0), 1);
  // The stored buffer and session 2 still see the committed stamp 1 until session 1 commits.
  EXPECT_EQ(m.StoredBuffer(0)[100], 1);

  m.CommitSessionPages(1);
  EXPECT_EQ(m.SessionPageObjects(1), 0);
  EXPECT_EQ(FirstByte(m, 2, 0), 0x77);
  EXPECT_EQ(m.StoredBuffer(0)[100], 0x77);
  DropAll(m, 1, {0});
}

TEST(MemoryPageManager, RollbackDropsChangesAndReturnsCreatedNumbers) {
  TQuandraMemoryPageManager m;
  AddStamped(m, 1, 1);
  m.CommitSessionPages(1);

  TQuandraPage* page = m.GetPage(1, 0);
  Stamp(page, 0x55);
  m.ReleasePage(page);
  auto created = AddStamped(m, 1, 2);
  EXPECT_EQ(created, (std::vector<int32_t>{1, 2}));
  m.DeletePage(1, 0);
  // Rollback drops the 0x55 change, frees the two added pages and undoes the delete of page 0.
  m.RollbackSessionPages(1);

  EXPECT_EQ(m.GetPageCount(), 1);
  EXPECT_FALSE(m.IsAllocated(1));
  // A page added in a rolled-back session never reaches the stored buffer, so its byte stays 0.
  EXPECT_EQ(m.StoredBuffer(1)[100], 0);  // never written
  EXPECT_EQ(FirstByte(m, 1, 0), 1);
  // Number 1, freed by the rollback, is handed out again at once.
  EXPECT_EQ(AddStamped(m, 1, 1), std::vector<int32_t>{1});
  m.CommitSessionPages(1);
  EXPECT_TRUE(m.IsAllocated(0));  // the rolled-back delete did not happen
  DropAll(m, 1, {0, 1});
}

TEST(MemoryPageManager, FreedPagesAreCleared) {
  TQuandraMemoryPageManager m;
  AddStamped(m, 0, 2);
  m.CommitSessionPages(0);
  ASSERT_EQ(m.StoredBuffer(1)[100], 2);
  DropAll(m, 0, {1});
  // A committed delete zeroes the page's stored buffer.
  EXPECT_EQ(m.StoredBuffer(1)[100], 0);
  DropAll(m, 0, {0});
}

TEST(MemoryPageManager, RefusedOperations) {
  TQuandraMemoryPageManager m;
  AddStamped(m, 1, 1);
  m.CommitSessionPages(1);

  TQuandraPage* held = m.GetPage(1, 0);
  // A page held by session 1 is refused to session 2.
  EXPECT_EQ(EngineErrorCode([&] { m.GetPage(2, 0); }), 20090);
  TQuandraPage* again = m.GetPage(1, 0);  // the same session may take it twice
  EXPECT_EQ(again, held);
  EXPECT_EQ(held->UseCount, 2);
  m.ReleasePage(again);
  m.ReleasePage(held);
  // Two takes need two releases, so a third release raises an error.
  EXPECT_EQ(EngineErrorCode([&] { m.ReleasePage(held); }), 10665);

  TQuandraPage* page = m.GetPage(1, 0);
  Stamp(page, 9);
  // The stamped page is still held and joins the session's list only on release, so this commit
  // has nothing to check and succeeds.
  EXPECT_EQ(EngineErrorCode([&] { m.CommitSessionPages(1); }), 0);  // not yet in the session list
  m.ReleasePage(page);
  page = m.GetPage(1, 0);
  // Once released, the changed page is in the session's list, and while it is held again both
  // commit and rollback are refused.
  EXPECT_EQ(EngineErrorCode([&] { m.CommitSessionPages(1); }), 10823);
  EXPECT_EQ(EngineErrorCode([&] { m.RollbackSessionPages(1); }), 10821);
  EXPECT_EQ(m.GetPageCount(), 1);
  m.ReleasePage(page);

  // Destroy is refused while a session change is pending, and after the commit, with a page still
  // allocated, with a different code.
  EXPECT_EQ(EngineErrorCode([&] { m.Destroy(); }), 20097);
  m.CommitSessionPages(1);
  EXPECT_EQ(EngineErrorCode([&] { m.Destroy(); }), 20023);

  // Numbers beyond the highest page, negative numbers and deleted pages all raise the same code.
  EXPECT_EQ(EngineErrorCode([&] { m.GetPage(1, 7); }), 10392);
  EXPECT_EQ(EngineErrorCode([&] { m.GetPage(1, -5); }), 10392);
  DropAll(m, 1, {0});
  EXPECT_EQ(EngineErrorCode([&] { m.GetPage(1, 0); }), 10392);
}

TEST(MemoryPageManager, ReleaseOfAFreedPageObjectIsRefused) {
  TQuandraMemoryPageManager m;
  auto pages = AddStamped(m, 0, 40);
  m.CommitSessionPages(0);
  TQuandraPage* first = m.GetPage(0, 0);
  m.ReleasePage(first);
  // Taking 30 more pages pushes the first out of the committed list.
  for (int i = 1; i <= 31; ++i) m.ReleasePage(m.GetPage(0, i));
  // Page 0's object was pushed out of the committed list and freed, so a release through the old
  // pointer is refused.
  EXPECT_LE(m.CommittedPageObjects(), TQuandraPageManager::kListCapacity);
  EXPECT_EQ(EngineErrorCode([&] { m.ReleasePage(first); }), 20040);
  DropAll(m, 0, pages);
}

// Page objects freed from the committed list are reused: with many pages
// going through it, a reused object starts clean.
TEST(MemoryPageManager, ReusedPageObjectsStartClean) {
  // 400 pages are read in three rounds by sessions 1 and 2 in turn, so freed page objects are
  // reused many times.
  TQuandraMemoryPageManager m;
  auto pages = AddStamped(m, 0, 400);
  m.CommitSessionPages(0);
  for (int round = 0; round < 3; ++round) {
    for (int32_t n = 1; n < 400; ++n) {
      TQuandraPage* page = m.GetPage(1 + n % 2, n);
      EXPECT_EQ(page->PageNo, n);
      EXPECT_EQ(page->UseCount, 1);
      EXPECT_FALSE(page->Dirty);
      // A fresh read of a committed page does not own its buffer, is not dirty and has one user.
      EXPECT_FALSE(page->OwnsBuffer);
      // The cast wraps stamps above 255; page 300, stamped 301, reads 45.
      EXPECT_EQ(page->Buffer[100], static_cast<uint8_t>(n + 1));
      m.ReleasePage(page);
    }
  }
  // A changed page is a session's own until committed, and reads back after.
  TQuandraPage* page = m.GetPage(1, 7);
  Stamp(page, 0xAB);
  m.ReleasePage(page);
  // Session 2 still reads page 7's committed stamp 8 while session 1's change is uncommitted.
  EXPECT_EQ(FirstByte(m, 2, 7), 8);
  m.CommitSessionPages(1);
  EXPECT_EQ(FirstByte(m, 2, 7), 0xAB);
  EXPECT_LE(m.CommittedPageObjects(), TQuandraPageManager::kListCapacity);
  DropAll(m, 0, pages);
}

// A long transaction's copies go into the buffers earlier commits replaced:
// each copy still starts as the whole committed page, stays the session's
// own, and a rollback leaves the committed pages as they were.
TEST(MemoryPageManager, CopiesReuseReplacedBuffersAndStayPrivate) {
  TQuandraMemoryPageManager m;
  auto pages = AddStamped(m, 1, 200);
  m.CommitSessionPages(1);
  auto change = [&](uint8_t add) {
    for (int32_t n : pages) {
      TQuandraPage* page = m.GetPage(1, n);
      TQuandraPageController c(page);
      uint8_t* b = c.WritableBuffer();
      // The copy must differ from the stored buffer yet match it byte for byte, even when it
      // reuses a buffer replaced by an earlier commit.
      EXPECT_NE(b, m.StoredBuffer(n));
      EXPECT_EQ(std::memcmp(b, m.StoredBuffer(n), c.PageSize()), 0) << "page " << n;
      b[100] = static_cast<uint8_t>(n + add);
      // Byte 4000, far from byte 100, shows that a copy carries the whole page and not only the
      // bytes changed last.
      b[4000] = add;
      c.SetDirty();
      m.ReleasePage(page);
    }
  };
  for (uint8_t add : {2, 3}) {
    change(add);
    m.CommitSessionPages(1);
  }
  change(4);
  // Session 2 sees 153 from the second committed round (150 + 3) and not session 1's uncommitted
  // 154.
  EXPECT_EQ(FirstByte(m, 2, 150), 150 + 3);
  m.RollbackSessionPages(1);
  // The rollback of round 4 must leave the committed buffers as round 3 left them for round 5's
  // copies to start from.
  change(5);
  m.CommitSessionPages(1);
  for (int32_t n : pages) {
    EXPECT_EQ(FirstByte(m, 2, n), static_cast<uint8_t>(n + 5));
    EXPECT_EQ(m.StoredBuffer(n)[4000], 5);
  }
  DropAll(m, 1, pages);
}

TEST(MemoryPageManager, CommittedListKeepsPagesInUse) {
  TQuandraMemoryPageManager m;
  auto pages = AddStamped(m, 0, 40);
  m.CommitSessionPages(0);
  EXPECT_EQ(m.CommittedPageObjects(), 30);  // pages 10 .. 39
  std::vector<TQuandraPage*> held;
  // Held pages stay in the committed list beyond its usual size: 35 held ones raise it to 40, and
  // releasing them brings it back to 30.
  for (int i = 0; i < 35; ++i) held.push_back(m.GetPage(0, i));
  EXPECT_EQ(m.CommittedPageObjects(), 40);
  for (TQuandraPage* p : held) m.ReleasePage(p);
  EXPECT_EQ(m.CommittedPageObjects(), 30);
  DropAll(m, 0, pages);
}

TEST(MemoryPageManager, CommittedPagesAskTheRefreshHook) {
  struct Hook : TQuandraPageRefreshHook {
    bool PageNeedsRefresh(uint32_t version, int32_t pageNo) override {
      asked.emplace_back(version, pageNo);
      return true;
    }
    std::vector<std::pair<uint32_t, int32_t>> asked;
  } hook;
  TQuandraMemoryPageManager m;
  AddStamped(m, 0, 2);
  m.CommitSessionPages(0);
  // GetPage passes the cached page's version and page number to the hook.
  m.ReleasePage(m.GetPage(0, 1, &hook));  // a cached committed page: asked, versions agree, not read again
  EXPECT_EQ(hook.asked, (std::vector<std::pair<uint32_t, int32_t>>{{0, 1}}));
  EXPECT_EQ(FirstByte(m, 0, 1), 2);
  DropAll(m, 0, {0, 1});
}

TEST(PageObject, MakeWritable) {
  TQuandraMemoryPageManager m;
  TQuandraPage page(m);
  // A page object without a buffer cannot be made writable.
  EXPECT_EQ(EngineErrorCode([&] { page.MakeWritable(4096); }), 20038);
  page.AllocateBuffer();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page.Buffer), 4), "ACSP");
  EXPECT_EQ(page.Buffer[10], 0xFF);  // int32 -1 at 10
  EXPECT_EQ(page.Buffer[21], 0);
  EXPECT_EQ(page.Buffer[22], 0xFF);
  // A size below the 4096-byte page is refused.
  EXPECT_EQ(EngineErrorCode([&] { page.MakeWritable(100); }), 20039);
  // Growing to 4107 bytes keeps the existing bytes, so the header written by AllocateBuffer stays
  // in place.
  page.MakeWritable(4096 + 11);
  EXPECT_EQ(page.BufferSize, 4096u + 11);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page.Buffer), 4), "ACSP");
}

TEST(TemporaryPageManager, PagesPastTheLimitLiveInTheFile) {
  // With a limit of 3, pages 0 to 2 stay in memory and later pages go to the file.
  TQuandraTemporaryPageManager m(3);
  auto pages = AddStamped(m, 0, 5);
  EXPECT_EQ(pages, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  m.CommitSessionPages(0);
  ASSERT_TRUE(m.HasFile());
  // The file covers every page number, so page n sits at offset n * 4096: pages 3 and 4 at 12288
  // and 16384, stamped 4 and 5.
  EXPECT_EQ(m.FileSize(), 5 * 4096);
  std::string bytes;
  {
    TQuandraFileStream f(m.FileName(), TQuandraFileStream::fmOpenRead);
    bytes.resize(static_cast<size_t>(f.GetSize()));
    f.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  EXPECT_EQ(static_cast<uint8_t>(bytes[12288 + 100]), 4);
  EXPECT_EQ(static_cast<uint8_t>(bytes[16384 + 100]), 5);
  EXPECT_EQ(bytes[100], 0);  // page 0 is in memory

  // A change to a file page is read back through a fresh page object.
  TQuandraPage* p = m.GetPage(1, 4);
  Stamp(p, 0x42);
  m.ReleasePage(p);
  // Session 1's change to the file page stays private until its commit.
  EXPECT_EQ(FirstByte(m, 2, 4), 5);
  m.CommitSessionPages(1);
  EXPECT_EQ(FirstByte(m, 2, 4), 0x42);

  // File pages are not reused.
  DropAll(m, 0, {3});
  EXPECT_EQ(AddStamped(m, 0, 1), std::vector<int32_t>{5});
  m.CommitSessionPages(0);
  DropAll(m, 0, {0, 1, 2, 4, 5});
  EXPECT_NO_THROW(m.Destroy());
}

TEST(TemporaryPageManager, DestroyChecks) {
  TQuandraTemporaryPageManager m(1);
  auto pages = AddStamped(m, 0, 2);
  // A limit of 1 puts page 1 in the file; Destroy is refused while the pages are uncommitted and
  // again while they exist.
  EXPECT_EQ(EngineErrorCode([&] { m.Destroy(); }), 20097);
  m.CommitSessionPages(0);
  EXPECT_EQ(EngineErrorCode([&] { m.Destroy(); }), 20036);
  DropAll(m, 0, pages);
  EXPECT_EQ(EngineErrorCode([&] { m.Destroy(); }), 0);
}

std::string Saved(TQuandraPageManager& m) {
  TQuandraMemoryStream s;
  m.SaveToStream(s);
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

void LoadBytes(TQuandraPageManager& m, const std::string& bytes) {
  TQuandraMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  m.LoadFromStream(s);
}

TEST(PageManagerStream, MemoryFormRoundTrip) {
  TQuandraMemoryPageManager m;
  AddStamped(m, 0, 3);
  m.CommitSessionPages(0);
  DropAll(m, 0, {1});
  // With page 1 deleted, the highest number is 2 and the count is also 2.
  const std::string bytes = Saved(m);
  // 20 bytes of fields, 8 + 7 bytes of bitmap, 50 pages.
  ASSERT_EQ(bytes.size(), 20u + 8u + 7u + 50u * 4096u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 50);   // capacity
  EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 2);    // highest
  // Each field is a little-endian integer; the page size at offset 12 takes two bytes, the next
  // being the header reserve.
  EXPECT_EQ(static_cast<uint8_t>(bytes[12]), 0);   // page size 4096 = 00 10
  EXPECT_EQ(static_cast<uint8_t>(bytes[13]), 0x10);
  EXPECT_EQ(static_cast<uint8_t>(bytes[16]), 2);   // count

  TQuandraMemoryPageManager n;
  LoadBytes(n, bytes);
  EXPECT_EQ(n.GetPageCount(), 2);
  EXPECT_EQ(FirstByte(n, 0, 0), 1);
  EXPECT_EQ(FirstByte(n, 0, 2), 3);
  EXPECT_EQ(EngineErrorCode([&] { n.GetPage(0, 1); }), 10392);
  // After the load, the free number 1 is reused first.
  EXPECT_EQ(AddStamped(n, 0, 1), std::vector<int32_t>{1});
  n.CommitSessionPages(0);
  EXPECT_EQ(Saved(n).size(), bytes.size());
  DropAll(m, 0, {0, 2});
  DropAll(n, 0, {0, 1, 2});
}

TEST(PageManagerStream, TemporaryFormRoundTrip) {
  TQuandraTemporaryPageManager m(2);
  AddStamped(m, 0, 4);
  m.CommitSessionPages(0);
  const std::string bytes = Saved(m);
  TQuandraTemporaryPageManager n(100);
  LoadBytes(n, bytes);
  // The loaded stream's memory limit replaces the 100 that n was built with, and saving n again
  // gives the same bytes.
  EXPECT_EQ(n.MemoryPageLimit(), 2);
  EXPECT_EQ(n.GetPageCount(), 4);
  EXPECT_EQ(n.FileSize(), 4 * 4096);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FirstByte(n, 0, i), i + 1);
  EXPECT_EQ(Saved(n), bytes);
  DropAll(m, 0, {0, 1, 2, 3});
  DropAll(n, 0, {0, 1, 2, 3});
}

// Offsets into the memory form of a manager with capacity 50.
void PutI32(std::string& b, size_t at, int32_t v) {
  // Writes v low byte first, the order the stream's integer fields use.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

TEST(PageManagerStream, DamagedMemoryFormsAreRefused) {
  TQuandraMemoryPageManager m;
  AddStamped(m, 0, 2);
  m.CommitSessionPages(0);
  const std::string good = Saved(m);
  DropAll(m, 0, {0, 1});

  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    int32_t code;
  };
  const Case cases[] = {
      {"negative capacity", [](std::string& b) { PutI32(b, 0, -1); }, 10369},
      {"huge capacity", [](std::string& b) { PutI32(b, 0, 0x7FFFFFFF); }, 10374},
      {"highest beyond capacity", [](std::string& b) { PutI32(b, 4, 50); }, 10370},
      {"zero growth step", [](std::string& b) { PutI32(b, 8, 0); }, 10371},
      {"page size", [](std::string& b) { b[13] = 0x20; }, 10372},
      {"header reserve", [](std::string& b) { b[14] = 1; }, 10373},
      {"count above capacity", [](std::string& b) { PutI32(b, 16, 51); }, 10374},
      {"count disagrees with bits", [](std::string& b) { PutI32(b, 16, 3); }, 10374},
      {"bitmap size", [](std::string& b) { PutI32(b, 20, 49); }, 10374},
      {"truncated pages", [](std::string& b) { b.resize(b.size() - 1); }, 10375},
      {"truncated header", [](std::string& b) { b.resize(10); }, 10371},
  };
  // Each case damages one field of a good stream; the load must raise that case's code and leave n
  // with no pages.
  for (const Case& c : cases) {
    std::string bad = good;
    c.damage(bad);
    TQuandraMemoryPageManager n;
    EXPECT_EQ(EngineErrorCode([&] { LoadBytes(n, bad); }), c.code) << c.what;
    EXPECT_EQ(n.GetPageCount(), 0) << c.what;
  }
}

TEST(PageManagerStream, DamagedTemporaryFormsAreRefused) {
  TQuandraTemporaryPageManager m(1);
  AddStamped(m, 0, 2);
  m.CommitSessionPages(0);
  const std::string good = Saved(m);
  DropAll(m, 0, {0, 1});
  // The temporary manager's own 24 bytes of fields come before the file's bytes.
  const size_t fields = good.size() - 2 * 4096 - 24;

  struct Case {
    const char* what;
    size_t at;
    int32_t value;
    int32_t code;
  };
  const Case cases[] = {
      {"capacity", fields, 7, 11202},
      {"limit", fields + 4, -1, 11203},
      {"count", fields + 12, 1, 11206},
      {"file size", fields + 16, 3 * 4096, 11207},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    PutI32(bad, c.at, c.value);
    // n starts with limit 5, and a refused load must keep that limit as well as hold no pages.
    TQuandraTemporaryPageManager n(5);
    EXPECT_EQ(EngineErrorCode([&] { LoadBytes(n, bad); }), c.code) << c.what;
    EXPECT_EQ(n.GetPageCount(), 0) << c.what;
    EXPECT_EQ(n.MemoryPageLimit(), 5) << c.what;
  }
}

}  // namespace
