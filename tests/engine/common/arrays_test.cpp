/*
 * Unit tests for the engine's array containers, the RecordID stored and compared forms, the
 * compressed-block header array, the bit array and its stream form, unique name generation and
 * wiping of connection parameters. The integer and RecordID arrays are checked against the
 * capacities their growth and shrink steps should give, so any change to the step arithmetic shows
 * up as a changed capacity sequence. Several tests drive two arrays in different ways, Append
 * against SetCount or a reused array against a fresh one, and require the same capacity at every
 * step. Expected engine errors are read through EngineErrorCode, and range errors are caught as
 * classlib exceptions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraMemory.h"
#include "engine/common/QuandraStreams.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

// The array is built with initial 0, maximum step 100 and step 10. The expected capacities 20, 60,
// 140, 240 and 340 mean growth by 20, 40 and 80, after which the doubling step is held at the
// maximum of 100.
TEST(IntegerArray, GrowthStepDoublesUpToTheMaximum) {
  TQuandraIntegerArray a(0, 100, 10);
  a.Append(7);
  EXPECT_EQ(a.Capacity(), 20);
  struct Step {
    int32_t count, capacity;
  };
  for (Step s : {Step{20, 20}, Step{21, 60}, Step{61, 140}, Step{141, 240}, Step{241, 340}}) {
    a.SetCount(s.count);
    EXPECT_EQ(a.Capacity(), s.capacity) << s.count;
  }
  EXPECT_EQ(a[0], 7);
  // Index 200 lies within the count of 241 left by the loop, so Contains finds it; after the cut
  // to 150 that slot is outside the count and is not searched.
  a[200] = -3;
  EXPECT_TRUE(a.Contains(-3));
  a.SetCount(150);
  EXPECT_FALSE(a.Contains(-3));  // beyond the count
  a.SetCount(0);
  // Capacity reports 0 once the count is 0, and a negative count is refused with a range error.
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_THROW(a.SetCount(-1), classlib::ERangeError);
}

TEST(RecordIDArray, ShrinkStepAndInsertDelete) {
  TQuandraRecordIDArray a(1000, 10000, 10);
  EXPECT_EQ(a.Capacity(), 1000);
  a.SetCount(990);  // spare room 10 is not above the shrink step
  EXPECT_EQ(a.Capacity(), 1000);
  a.SetCount(900);  // now it is: the step doubles and the storage fits the count
  EXPECT_EQ(a.Capacity(), 900);
  // With the step now 20, a spare room of 10 is again too small to shrink, so the capacity stays
  // 900.
  a.SetCount(890);
  EXPECT_EQ(a.Capacity(), 900);

  TQuandraRecordIDArray b;
  const RecordID x{1, 0}, y{2, 0}, z{3, 0}, w{4, 0}, v{5, 0};
  b.Append(x);
  b.Append(y);
  b.Append(z);
  // x, y, z becomes x, y, w, z. Inserting at index 4, the count, then gives x, y, w, z, v, and
  // inserting at 0 puts {0, 9} first.
  b.Insert(2, w);  // before the last item, not after it
  b.Insert(4, v);  // at the count: appends
  b.Insert(0, RecordID{0, 9});
  ASSERT_EQ(b.Count(), 6);
  const RecordID expected[] = {{0, 9}, x, y, w, z, v};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i], expected[i]) << i;
  // Deleting index 1 removes x, and then index 4 removes v from the five left, leaving {0, 9}, y,
  // w, z; the later Delete(4) is past the last index, 3.
  b.Delete(1);
  b.Delete(4);
  ASSERT_EQ(b.Count(), 4);
  EXPECT_EQ(b[1], y);
  EXPECT_EQ(b[3], z);
  EXPECT_THROW(b.Delete(4), classlib::ERangeError);
  EXPECT_THROW(b.Insert(-1, x), classlib::ERangeError);
}

// Copy, move and both assignments must carry the items along with the CompareAsInt48 and Sorted
// flags. With a maximum step of 1000, the 5000 appends go through several regrowths first.
TEST(RecordIDArray, GrowsCopiesAndMovesWithItsItems) {
  TQuandraRecordIDArray a(0, 1000, 10);
  a.CompareAsInt48 = true;
  a.Sorted = false;
  for (int32_t i = 0; i < 5000; ++i) a.Append(RecordID{i, static_cast<uint16_t>(i % 7)});
  a.SetCount(5003);  // new items start cleared
  EXPECT_EQ(a[5002], (RecordID{0, 0}));
  a.SetCount(5000);
  const auto check = [](const TQuandraRecordIDArray& x, const char* what) {
    ASSERT_EQ(x.Count(), 5000) << what;
    EXPECT_TRUE(x.CompareAsInt48) << what;
    EXPECT_FALSE(x.Sorted) << what;
    for (int32_t i = 0; i < 5000; i += 499) EXPECT_EQ(x[i], (RecordID{i, static_cast<uint16_t>(i % 7)})) << what;
  };
  TQuandraRecordIDArray copy(a);
  check(copy, "copy");
  copy.Append(RecordID{-1, 0});  // the copy has its own items
  EXPECT_EQ(a.Count(), 5000);
  // The moved-to array must keep the item appended to the copy, so its count is 5001 before it is
  // trimmed back for the check.
  TQuandraRecordIDArray moved(std::move(copy));
  EXPECT_EQ(moved.Count(), 5001);
  moved.SetCount(5000);
  check(moved, "moved");
  // The target starts with an item of its own, which copy assignment must replace rather than
  // keep.
  TQuandraRecordIDArray assigned;
  assigned.Append(RecordID{9, 9});
  assigned = a;
  check(assigned, "assigned");
  assigned = std::move(moved);
  check(assigned, "move-assigned");
  // After emptying, the array must still accept a new item at index 0.
  a.SetCount(0);
  EXPECT_EQ(a.Capacity(), 0);
  a.Append(RecordID{3, 0});
  EXPECT_EQ(a[0], (RecordID{3, 0}));
}

// An emptied array keeps a small block; with its steps reset it must grow as
// a new array does, and items it grows by start cleared, not as they were.
TEST(RecordIDArray, AnEmptiedArrayRefillsAsANewOne) {
  // Fill sizes from none to 500 leave behind blocks of different sizes when the array is emptied.
  for (const int32_t before : {0, 1, 3, 16, 17, 500}) {
    TQuandraRecordIDArray reused(0, 100, 10);
    for (int32_t i = 0; i < before; ++i) reused.Append(RecordID{i + 1, 7});
    // Changing the steps is refused while the array holds items, so it is only tried once the
    // array is empty.
    if (before > 0) { EXPECT_THROW(reused.ResetSteps(1000, 10), classlib::ERangeError); }
    // Clear is SetCount(0), whether the block is kept or freed.
    if (before % 2)
      reused.Clear();
    else
      reused.SetCount(0);
    // Odd fill sizes go through Clear and even ones through SetCount(0); both must leave count and
    // capacity at 0.
    EXPECT_EQ(reused.Capacity(), 0);
    EXPECT_EQ(reused.Count(), 0);
    reused.ResetSteps(1000, 10);
    TQuandraRecordIDArray fresh(0, 1000, 10);
    reused.SetCount(3);
    fresh.SetCount(3);
    // These three slots may come from a block that held {i + 1, 7} items, yet they must read as
    // default RecordIDs.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(reused[i], (RecordID{})) << before;
    for (int32_t i = 0; i < 3000; ++i) {
      reused.Append(RecordID{i, 1});
      fresh.Append(RecordID{i, 1});
      // Capacity must match a new array with the same steps after every single append, not just at
      // the end.
      ASSERT_EQ(reused.Capacity(), fresh.Capacity()) << before << " at " << i;
    }
    for (int32_t i = 0; i < 3003; i += 97) EXPECT_EQ(reused[i], fresh[i]) << before;
  }
}

// Append writes its item as the array grows; it must grow exactly as
// SetCount(count + 1) does, from new, refilled and shrunk arrays alike.
TEST(RecordIDArray, AppendGrowsAsSetCountDoes) {
  struct Start {
    int32_t initial, maxStep, step, emptiedFrom;
  };
  // The cases cover zero and nonzero initial sizes, a step of 1 and a small maximum step. They
  // also cover arrays emptied from 1 or 40 items, whose steps are reset before refilling.
  for (const Start& s : {Start{0, 100, 10, 0}, Start{0, 1000, 1, 0}, Start{5, 20, 3, 0}, Start{0, 100, 10, 1},
                         Start{0, 100, 10, 40}, Start{1000, 10000, 10, 0}}) {
    SCOPED_TRACE(std::to_string(s.initial) + "/" + std::to_string(s.maxStep) + "/" + std::to_string(s.step) + "/" +
                 std::to_string(s.emptiedFrom));
    TQuandraRecordIDArray appended(s.initial, s.maxStep, s.step), set(s.initial, s.maxStep, s.step);
    for (TQuandraRecordIDArray* a : {&appended, &set}) {
      a->SetCount(s.emptiedFrom);
      a->SetCount(0);
      // Steps are reset only when items were actually added, so the arrays with emptiedFrom 0 keep
      // the steps they were built with.
      if (s.emptiedFrom > 0) a->ResetSteps(s.maxStep, s.step);
    }
    for (int32_t i = 0; i < 700; ++i) {
      const RecordID id{i * 3, static_cast<uint16_t>(i % 5)};
      appended.Append(id);
      // The reference array grows through SetCount one slot at a time, and then the new item is
      // written in.
      set.SetCount(set.Count() + 1);
      set[set.Count() - 1] = id;
      ASSERT_EQ(appended.Count(), set.Count()) << i;
      ASSERT_EQ(appended.Capacity(), set.Capacity()) << i;
      ASSERT_EQ(appended[i], id) << i;
    }
    // Cutting from 700 to 650 may shrink the block; the next 100 appends then regrow it, and both
    // arrays must move in step.
    appended.SetCount(650);  // a shrink then a regrowth, both ways
    set.SetCount(650);
    for (int32_t i = 0; i < 100; ++i) {
      appended.Append(RecordID{i, 1});
      set.SetCount(set.Count() + 1);
      set[set.Count() - 1] = RecordID{i, 1};
      ASSERT_EQ(appended.Capacity(), set.Capacity()) << i;
    }
    for (int32_t i = 0; i < appended.Count(); ++i) ASSERT_EQ(appended[i], set[i]) << i;
  }
}

TEST(RecordIDArray, SortAndIndexOfInEachOrder) {
  // The fixed seed makes the 50 distinct (page, item) pairs and the shuffles repeat on every run.
  // Pages span -20 to 19, and about one item number in five is 65535, so the unsigned and 48-bit
  // orders are exercised.
  std::mt19937 rng(3);
  std::set<std::pair<int32_t, uint16_t>> unique;
  while (unique.size() < 50)
    unique.insert({static_cast<int32_t>(rng() % 40) - 20, static_cast<uint16_t>(rng() % 5 == 0 ? 65535 : rng() % 4)});

  struct Order {
    bool pageOnly, int48;
  };
  for (Order order : {Order{false, false}, Order{false, true}, Order{true, false}}) {
    SCOPED_TRACE(std::to_string(order.pageOnly) + std::to_string(order.int48));
    TQuandraRecordIDArray a;
    a.CompareByPageNoOnly = order.pageOnly;
    a.CompareAsInt48 = order.int48;
    std::vector<RecordID> ids;
    for (const auto& entry : unique) {
      const int32_t page = entry.first;
      // PageNo-only order needs unique page numbers.
      if (order.pageOnly && std::any_of(ids.begin(), ids.end(), [&](const RecordID& r) { return r.PageNo == page; }))
        continue;
      ids.push_back({page, entry.second});
    }
    std::shuffle(ids.begin(), ids.end(), rng);
    for (const RecordID& id : ids) a.Append(id);
    // Clearing the flag makes IndexOf scan, and since the ids are distinct each one is found at
    // the index where it was appended.
    a.Sorted = false;
    for (size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(a.IndexOf(ids[k]), int32_t(k));  // linear scan

    a.Sort();
    EXPECT_TRUE(a.Sorted);
    auto less = [&](const RecordID& l, const RecordID& r) {
      if (order.pageOnly) return l.PageNo < r.PageNo;
      if (order.int48) return l.AsInt48() < r.AsInt48();
      return l < r;
    };
    // The expected order is rebuilt with std::sort, using the same rule the array is set to
    // follow.
    std::sort(ids.begin(), ids.end(), less);
    ASSERT_EQ(a.Count(), int32_t(ids.size()));
    for (size_t k = 0; k < ids.size(); ++k) {
      EXPECT_EQ(a[int32_t(k)], ids[k]) << k;
      EXPECT_EQ(a.IndexOf(ids[k]), int32_t(k));  // binary search
    }
    // Page 1000 lies outside the -20 to 19 range used, so the search must report -1.
    EXPECT_EQ(a.IndexOf(RecordID{1000, 0}), -1);
  }
  // Plain order: PageNo signed first, then PageItemNo unsigned.
  EXPECT_LT((RecordID{-1, 65535}), (RecordID{0, 0}));
  EXPECT_LT((RecordID{0, 1}), (RecordID{0, 65535}));
  // 48-bit order: PageItemNo first, PageNo as unsigned.
  EXPECT_LT((RecordID{-1, 0}).AsInt48(), (RecordID{0, 1}).AsInt48());
  EXPECT_EQ(RecordID::FromInt48((RecordID{-7, 3}).AsInt48()), (RecordID{-7, 3}));

  // Many equal items sort without complaint.
  TQuandraRecordIDArray same;
  // One hundred equal items ahead of a smaller one check that the sort handles long runs of ties
  // and still moves the smaller item to the front.
  for (int i = 0; i < 100; ++i) same.Append(RecordID{5, 5});
  same.Append(RecordID{1, 1});
  same.Sort();
  EXPECT_EQ(same[0], (RecordID{1, 1}));
}

TEST(RecordID, StoredFormIsSixBytesLittleEndian) {
  uint8_t b[6];
  // 0x01020304 is written lowest byte first into bytes 0 to 3, and 0x0506 the same way into bytes
  // 4 and 5.
  RecordID{0x01020304, 0x0506}.Store(b);
  const uint8_t expected[6] = {4, 3, 2, 1, 6, 5};
  EXPECT_TRUE(std::equal(b, b + 6, expected));
  EXPECT_EQ(RecordID::Load(b), (RecordID{0x01020304, 0x0506}));
}

// FindBlock returns the index of the last block whose start is not after the position, and 0 for
// positions before the first block or when the array is empty. For example, 250 falls in the block
// starting at 200, which is index 2.
TEST(BlockHeadersArray, FindBlockAndStoredHeader) {
  TQuandraCompressedStreamBlockHeadersArray d;
  EXPECT_EQ(d.FindBlock(123), 0);
  for (int64_t p : {0, 100, 200, 300, 400}) d.Append(CompressedStreamBlockHeader{}, p);
  struct Case {
    int64_t position, block;
  };
  for (Case c : {Case{99, 0}, Case{100, 1}, Case{250, 2}, Case{10000, 4}, Case{-5, 0}})
    EXPECT_EQ(d.FindBlock(c.position), c.block) << c.position;
  TQuandraCompressedStreamBlockHeadersArray one;
  one.Append(CompressedStreamBlockHeader{}, 50);
  EXPECT_EQ(one.FindBlock(10), 0);
  EXPECT_EQ(one.FindBlock(60), 0);
  one.SetCount(0);
  EXPECT_EQ(one.Capacity(), 0);

  // Each field is written little-endian at its own width, in the order of the initializer: three
  // 4-byte fields, then the 8-byte one, 20 bytes in all.
  CompressedStreamBlockHeader h{0x11223344, 0x55, 0xCA6598D0u, 0x0102030405060708LL};
  uint8_t b[20];
  h.Store(b);
  const uint8_t expected[20] = {0x44, 0x33, 0x22, 0x11, 0x55, 0, 0, 0, 0xD0, 0x98,
                                0x65, 0xCA, 8,    7,    6,    5, 4, 3, 2, 1};
  EXPECT_TRUE(std::equal(b, b + 20, expected));
  const auto back = CompressedStreamBlockHeader::Load(b);
  EXPECT_EQ(back.CompSize, h.CompSize);
  EXPECT_EQ(back.UncompSize, h.UncompSize);
  EXPECT_EQ(back.Crc32, h.Crc32);
  EXPECT_EQ(back.NextOffset, h.NextOffset);
}

TEST(BitsArray, BitsCountsAndSizes) {
  TQuandraBitsArray a;
  a.SetSize(10);
  // Ten bits need two bytes, since 10 rounds up to two whole bytes of 8.
  EXPECT_EQ(MemoryManager().GetMemSize(a.Buffer()), 2u);
  a.SetBit(9, true);
  // Setting an already set bit again must not raise the count.
  a.SetBit(9, true);
  EXPECT_EQ(a.SetBitsCount(), 1);
  // Index 10 is one past the last bit and -1 is below the first; each raises its own native error
  // code.
  EXPECT_EQ(EngineErrorCode([&] { a.GetBit(10); }), 10394);
  EXPECT_EQ(EngineErrorCode([&] { a.SetBit(-1, true); }), 10395);
  int32_t at = -1;
  // Bit 9 is the only set bit, and bit 0 is the first clear one.
  EXPECT_TRUE(a.FindFirst(true, at));
  EXPECT_EQ(at, 9);
  EXPECT_TRUE(a.FindFirst(false, at));
  EXPECT_EQ(at, 0);

  // Cutting drops the bits for good: growing again brings none back.
  for (int i = 0; i < 10; ++i) a.SetBit(i, true);
  a.SetSize(20);
  EXPECT_EQ(a.SetBitsCount(), 10);
  a.SetSize(4);
  EXPECT_EQ(a.SetBitsCount(), 4);
  // After the regrowth, SetBitsCount and CountSetBits must both give 4, so bits 4 to 9 came back
  // clear.
  a.SetSize(16);
  EXPECT_EQ(a.SetBitsCount(), 4);
  EXPECT_EQ(a.CountSetBits(), 4);
  EXPECT_FALSE(a.GetBit(5));
  EXPECT_FALSE(a.FindFirst(true, at) && at >= 4);
  // At size 0 the buffer is released, and no bit, set or clear, can be found.
  a.SetSize(0);
  EXPECT_EQ(a.Buffer(), nullptr);
  EXPECT_FALSE(a.FindFirst(false, at));

  uint8_t raw[2] = {0, 0};
  // Bit 9 lives in byte 1 at bit 1, so that byte becomes 2: bits are numbered from the low end of
  // each byte.
  SetBit(true, 9, raw);
  EXPECT_EQ(raw[1], 2);
  EXPECT_TRUE(GetBit(9, raw));
  SetBit(false, 9, raw);
  EXPECT_EQ(raw[1], 0);
}

// Copies the stream's whole content, from its memory block at its full size, whatever the current
// position.
std::string StreamBytes(TQuandraMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

TEST(BitsArray, StreamFormAndItsChecks) {
  TQuandraBitsArray a;
  a.SetSize(12);
  a.SetBit(0, true);
  a.SetBit(11, true);
  TQuandraMemoryStream s;
  a.SaveToStream(s);
  // Twelve bits with bits 0 and 11 set save as 10 bytes: two 32-bit counts, the size and the
  // number of set bits, then two bytes of bits.
  EXPECT_EQ(StreamBytes(s), std::string("\x0c\0\0\0\x02\0\0\0\x01\x08", 10));

  // Saving left the position at the end, so the stream must be rewound before loading.
  s.SetPosition(0);
  TQuandraBitsArray b;
  b.LoadFromStream(s);
  EXPECT_EQ(b.Size(), 12);
  EXPECT_EQ(b.SetBitsCount(), 2);
  EXPECT_TRUE(b.GetBit(11));

  // Loads a byte string into a fresh array and returns the native error code, 0 on success; on
  // failure the array must be left empty, not half filled.
  auto load = [](const std::string& bytes) {
    TQuandraMemoryStream in;
    in.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.SetPosition(0);
    TQuandraBitsArray c;
    int32_t code = EngineErrorCode([&] { c.LoadFromStream(in); });
    if (code) {
      EXPECT_EQ(c.Size(), 0);
    }
    return code;
  };
  struct Case {
    std::string bytes;
    int32_t code;
  };
  const Case cases[] = {
      {std::string("\x0c\0\0\0\x02\0\0\0\x01\x08", 10), 0},
      {std::string("\x0c\0\0\0\x02\0\0\0\x01\xf8", 10), 0},       // stray bits past the size are dropped
      {std::string("\x0c\0\0", 3), 10401},                         // cut in the bit count
      {std::string("\x0c\0\0\0\x02\0", 6), 10426},                 // cut in the set-bit count
      {std::string("\xff\xff\xff\xff\0\0\0\0", 8), 10401},         // negative size
      {std::string("\xff\xff\xff\x7f\0\0\0\0\0", 9), 10402},       // far more bits than bytes left
      {std::string("\x0c\0\0\0\x02\0\0\0\x01", 9), 10402},         // one byte short
      {std::string("\x0c\0\0\0\x03\0\0\0\x01\x08", 10), 10426},    // count disagrees with the bits
      {std::string("\x0c\0\0\0\x0d\0\0\0\xff\x0f", 10), 10426},    // more set bits than bits
      {std::string("\0\0\0\0\0\0\0\0", 8), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.bytes), c.code) << testing::PrintToString(c.bytes);

  TQuandraBitsArray empty;
  TQuandraMemoryStream out;
  empty.SaveToStream(out);
  // An empty array still writes both counts, 8 bytes, and no bytes of bits.
  EXPECT_EQ(out.Size(), 8);
}

TEST(UniqueNames, PrefixAndNumberFromOneSeedableGenerator) {
  for (int i = 0; i < 200; ++i) {
    const std::string name = MakeUniqueName("TEMPORARY_TABLE_");
    ASSERT_EQ(name.rfind("TEMPORARY_TABLE_", 0), 0u);
    // substr(16) skips the 16-character prefix; what remains must be 1 to 10 decimal digits.
    const std::string digits = name.substr(16);
    ASSERT_FALSE(digits.empty());
    ASSERT_LE(digits.size(), 10u);
    ASSERT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }));
    EXPECT_LE(std::stoll(digits), 2147483646LL);
  }
  // Reseeding with 42 must reproduce the same two names that followed the earlier seeding with 42.
  SeedUniqueNames(42);
  const std::string first = MakeUniqueName("X"), second = MakeUniqueName("X");
  SeedUniqueNames(42);
  EXPECT_EQ(MakeUniqueName("X"), first);
  EXPECT_EQ(MakeUniqueName("X"), second);
}

TEST(ConnectParams, WipeClearsThePasswords) {
  TQuandraConnectParams p;
  p.Password = "secret";
  // This password is longer than the small-string buffer of common string implementations, so a
  // heap-held value is wiped too.
  p.CryptoInfo.Password = "another secret that is longer than small-string storage";
  p.Options = 5;
  p.Wipe();
  EXPECT_TRUE(p.Password.empty());
  EXPECT_TRUE(p.CryptoInfo.Password.empty());
  EXPECT_EQ(p.Options, 0);
}

}  // namespace
