/*
 * Exercises TQuandraMemoryRecordManager, which keeps fixed-size records in numbered slots with a
 * deleted-slot bitmap and a lowest/highest live range. The Owner stub logs which BLOB references
 * it is asked to free. Helpers insert and delete by slot and walk every record with FetchRecord in
 * either direction. They also mimic a table stream: SaveToStream's section followed by the live
 * records, read back with LoadFromStream and one AppendLoadedRecord per record. The cases cover
 * slot assignment and reuse, fetching from any position, approximate record numbers, BLOB release
 * on update, refusal of malformed sections, capacity changes and a block large enough to be moved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/QuandraArrays.h"
#include "engine/storage/QuandraRecordManagers.h"
#include "engine/common/QuandraStreams.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

// Records of 12 bytes: a null-bitmap byte, then an int32 tag at offset 4 (or,
// in the BLOB layout, a 4-byte reference at 4 and its marker at 8).
constexpr int32_t kRecordSize = 12;

// Stub owner. FreeBLOB always reads the 4-byte reference at offset 4 of the record buffer, logs it
// in freedRefs and sets the field's null bit, so tests can see exactly which references an
// operation released.
struct Owner : TQuandraRecordOwner {
  std::vector<TQuandraBlobColumn> blobs;
  std::vector<int32_t> freedRefs;
  // total is returned as the record count, and byPageNo as the owner's choice of id comparison.
  int64_t total = 0;
  bool byPageNo = true;

  int64_t GetTotalRecordCount() override { return total; }
  bool CompareRecordIDsByPageNo() const override { return byPageNo; }
  bool CompareRecordIDsAsInt48() const override { return false; }
  std::span<const TQuandraBlobColumn> BlobColumns() const override { return blobs; }
  void FreeBLOB(void* buffer, int32_t fieldNo) override {
    auto* p = static_cast<unsigned char*>(buffer);
    int32_t ref;
    std::memcpy(&ref, p + 4, 4);
    freedRefs.push_back(ref);
    SetBit(true, fieldNo, p);
  }
};

// A zeroed record with the tag at offset 4. The null-bitmap byte at 0 stays clear, so no field is
// marked null.
std::vector<unsigned char> Row(int32_t tag) {
  std::vector<unsigned char> r(kRecordSize, 0);
  std::memcpy(r.data() + 4, &tag, 4);
  return r;
}

int32_t TagOf(const std::vector<unsigned char>& r) {
  int32_t tag;
  std::memcpy(&tag, r.data() + 4, 4);
  return tag;
}

// The id is seeded with junk in both parts to show that InsertRecord overwrites it: the new slot
// comes back in PageNo, with PageItemNo 0.
int32_t Insert(TQuandraMemoryRecordManager& m, int32_t tag) {
  RecordID id{-7, 3};
  auto r = Row(tag);
  EXPECT_TRUE(m.InsertRecord(r.data(), id, -1));
  EXPECT_EQ(id.PageItemNo, 0);
  return id.PageNo;
}

bool Delete(TQuandraMemoryRecordManager& m, int32_t slot) {
  RecordID id{slot, 0};
  return m.DeleteRecord(id, -1);
}

struct Visit {
  std::vector<int32_t> slots;
  std::vector<int32_t> tags;
};

// Starts from AtStart and feeds the same request back each time, so each Fetch steps on from the
// ID it last returned. Each record is copied into buffer, and its tag is read from there.
Visit WalkForward(TQuandraMemoryRecordManager& m) {
  Visit v;
  std::vector<unsigned char> buffer(kRecordSize);
  TQuandraRecordFetchRequest request;
  request.Buffer = buffer.data();
  request.AtStart = true;
  request.Direction = TQuandraFetchDirection::Next;
  for (;;) {
    m.FetchRecord(request);
    if (request.Result != TQuandraFetchResult::Found) break;
    v.slots.push_back(request.ID.PageNo);
    v.tags.push_back(TagOf(buffer));
  }
  EXPECT_EQ(request.Result, TQuandraFetchResult::EndReached);
  return v;
}

// No Buffer is set, so only slots are gathered. Prepending keeps the result ascending so it
// compares directly with the live list.
std::vector<int32_t> WalkBackward(TQuandraMemoryRecordManager& m) {
  std::vector<int32_t> slots;
  TQuandraRecordFetchRequest request;
  request.AtEnd = true;
  request.Direction = TQuandraFetchDirection::Prior;
  for (;;) {
    m.FetchRecord(request);
    if (request.Result != TQuandraFetchResult::Found) break;
    slots.insert(slots.begin(), request.ID.PageNo);
  }
  // A non-empty manager ends a backward walk with StartReached; an empty one answers EndReached.
  EXPECT_EQ(request.Result, m.GetRecordCount() ? TQuandraFetchResult::StartReached : TQuandraFetchResult::EndReached);
  return slots;
}

// The table stream's record part: the section, then every live record in slot order.
void SaveRecords(TQuandraMemoryRecordManager& m, TQuandraMemoryStream& stream) {
  // The records are rewritten through Row, which keeps only the tag. This matches the stored bytes
  // only for records built by Row.
  m.SaveToStream(stream);
  const Visit v = WalkForward(m);
  for (int32_t tag : v.tags) stream.WriteBuffer(Row(tag).data(), kRecordSize);
}

// count must equal the saved live count. The id starts at -1, and each AppendLoadedRecord advances
// it to the next live slot of the section just loaded.
void LoadRecords(TQuandraMemoryRecordManager& m, TQuandraMemoryStream& stream, int64_t count) {
  m.LoadFromStream(stream);
  RecordID id{-1, 0};
  std::vector<unsigned char> r(kRecordSize);
  for (int64_t i = 0; i < count; ++i) {
    stream.ReadBuffer(r.data(), kRecordSize);
    m.AppendLoadedRecord(r.data(), id);
  }
}

// Each case: the operations (a positive number inserts a record with that
// tag, a negative one deletes slot -n-1), then the live slots expected.
struct SlotCase {
  const char* name;
  // Passed to the constructor. capacity is the expected Capacity() after the operations.
  int32_t growStep;
  std::vector<int32_t> ops;
  std::vector<int32_t> live;
  int32_t capacity;
};

// Tags 101 to 100+n, all positive, so each one reads as an insert.
std::vector<int32_t> Inserts(int n) {
  std::vector<int32_t> ops;
  for (int i = 1; i <= n; ++i) ops.push_back(100 + i);
  return ops;
}

std::vector<int32_t> Then(std::vector<int32_t> ops, std::initializer_list<int32_t> more) {
  ops.insert(ops.end(), more);
  return ops;
}

// Slot s becomes -s-1, so slot 0 becomes -1 and never collides with a positive insert. The loop
// inverts it with -op-1.
constexpr int32_t Del(int32_t slot) { return -slot - 1; }

TEST(MemoryRecordManager, SlotsAcrossInsertDeleteAndReload) {
  // Traces: with 0 and 1 deleted from 0 to 3, the next insert takes slot 4, not a freed lower
  // slot. With step 3, seven inserts need capacity 9. Step 0 behaves as 1000.
  const SlotCase cases[] = {
      {"no deletions", 10, Inserts(5), {0, 1, 2, 3, 4}, 10},
      {"middle deleted", 10, Then(Inserts(5), {Del(2)}), {0, 1, 3, 4}, 10},
      {"slot 0 deleted", 10, Then(Inserts(3), {Del(0)}), {1, 2}, 10},
      {"free lower slots are not reused", 10, Then(Inserts(4), {Del(0), Del(1), 7}), {2, 3, 4}, 10},
      {"deleting the highest lets its slot come back", 10, Then(Inserts(3), {Del(2), 7}), {0, 1, 2}, 10},
      {"emptied by deletes starts again at 0", 10, Then(Inserts(3), {Del(1), Del(0), Del(2), 7, 8}), {0, 1}, 10},
      {"both ends move inwards", 10, Then(Inserts(6), {Del(0), Del(5), Del(1)}), {2, 3, 4}, 10},
      {"grows by its step", 3, Inserts(7), {0, 1, 2, 3, 4, 5, 6}, 9},
      {"grow step 0 means 1000", 0, Inserts(2), {0, 1}, 1000},
      {"deletions across bitmap bytes", 4,
       Then(Inserts(20), {Del(0), Del(7), Del(8), Del(9), Del(15), Del(19)}),
       {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 16, 17, 18}, 20},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    Owner owner;
    TQuandraMemoryRecordManager m(&owner, c.growStep, kRecordSize);
    // 64 entries are enough: no case reaches a slot above 20.
    std::vector<int32_t> tagOfSlot(64, 0);
    for (int32_t op : c.ops) {
      if (op > 0) tagOfSlot[static_cast<size_t>(Insert(m, op))] = op;
      else EXPECT_TRUE(Delete(m, -op - 1)) << -op - 1;
    }
    ASSERT_EQ(m.GetRecordCount(), static_cast<int64_t>(c.live.size()));
    EXPECT_EQ(m.Capacity(), c.capacity);
    EXPECT_EQ(m.LowestSlot(), c.live.front());
    EXPECT_EQ(m.HighestSlot(), c.live.back());

    const Visit v = WalkForward(m);
    EXPECT_EQ(v.slots, c.live);
    EXPECT_EQ(WalkBackward(m), c.live);
    for (size_t i = 0; i < c.live.size(); ++i) EXPECT_EQ(v.tags[i], tagOfSlot[static_cast<size_t>(c.live[i])]);

    // Validity: live slots only, not the free room past the highest slot.
    for (int32_t slot = -1; slot <= c.capacity; ++slot) {
      const bool live = std::find(c.live.begin(), c.live.end(), slot) != c.live.end();
      EXPECT_EQ(m.IsRecordValid(RecordID{slot, 0}, -1), live) << slot;
    }
    // Row numbers and slots convert both ways; the count itself is no row.
    for (size_t row = 0; row < c.live.size(); ++row) {
      // RowToRecordID takes a 0-based row, while RecordIDToRow answers 1-based. For live {0, 1, 3,
      // 4}, row 2 is slot 3, and slot 3 is row 3.
      EXPECT_EQ(m.RowToRecordID(static_cast<int64_t>(row)), c.live[row]) << row;
      EXPECT_EQ(m.RecordIDToRow(c.live[row]), static_cast<int64_t>(row) + 1) << row;
    }
    EXPECT_EQ(m.RowToRecordID(static_cast<int64_t>(c.live.size())), -1);
    EXPECT_EQ(m.RowToRecordID(-1), -1);
    EXPECT_EQ(m.RecordIDToRow(c.capacity), -1);

    // Save and load: every record returns to its slot.
    TQuandraMemoryStream stream;
    SaveRecords(m, stream);
    // 13 header bytes (4 capacity, 1 flag, 4 lowest, 4 highest), then one bitmap bit per slot
    // rounded up to whole bytes, then the records. Capacity 10 with 5 live gives 13 + 2 + 60 = 75.
    EXPECT_EQ(stream.Size(), 13 + (c.capacity + 7) / 8 + kRecordSize * static_cast<int64_t>(c.live.size()));
    stream.SetPosition(0);
    // It is built with grow step 1000, yet it must end with the saved capacity, so capacity comes
    // from the section.
    TQuandraMemoryRecordManager loaded(&owner, 1000, kRecordSize);
    LoadRecords(loaded, stream, m.GetRecordCount());
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(loaded.GetRecordCount(), m.GetRecordCount());
    EXPECT_EQ(loaded.Capacity(), m.Capacity());
    const Visit w = WalkForward(loaded);
    EXPECT_EQ(w.slots, v.slots);
    EXPECT_EQ(w.tags, v.tags);
    // And inserting after the load continues where the saved table stopped.
    EXPECT_EQ(Insert(loaded, 999), c.live.back() + 1);
  }
}

TEST(MemoryRecordManager, FetchFromPositions) {
  Owner owner;
  TQuandraMemoryRecordManager m(&owner, 10, kRecordSize);
  TQuandraRecordFetchRequest request;
  request.Direction = TQuandraFetchDirection::Next;
  request.AtStart = true;
  m.FetchRecord(request);
  // An empty manager answers EndReached even for a start-of-table request.
  EXPECT_EQ(request.Result, TQuandraFetchResult::EndReached);  // empty

  for (int i = 1; i <= 6; ++i) Insert(m, i);
  ASSERT_TRUE(Delete(m, 2));
  ASSERT_TRUE(Delete(m, 3));
  // live: 0 1 4 5
  struct Move {
    int32_t from;
    TQuandraFetchDirection direction;
    bool atStart, atEnd;
    TQuandraFetchResult result;
    int32_t reached;
  };
  using D = TQuandraFetchDirection;
  using R = TQuandraFetchResult;
  // Next and Prior from a deleted slot (2 or 3) skip to its live neighbours. From below the range
  // (-5), Next reaches 0. From above it (500), Prior reaches 5. Current on a deleted or
  // out-of-range slot, or with an end flag, is NotFound.
  const Move moves[] = {
      {1, D::Next, false, false, R::Found, 4},        {4, D::Prior, false, false, R::Found, 1},
      {2, D::Next, false, false, R::Found, 4},        {3, D::Prior, false, false, R::Found, 1},
      {5, D::Next, false, false, R::EndReached, -1},  {0, D::Prior, false, false, R::StartReached, -1},
      {2, D::Current, false, false, R::NotFound, -1}, {4, D::Current, false, false, R::Found, 4},
      {9, D::Current, false, false, R::NotFound, -1}, {-5, D::Next, false, false, R::Found, 0},
      {500, D::Prior, false, false, R::Found, 5},     {0, D::Current, true, false, R::NotFound, -1},
      {0, D::Prior, true, false, R::StartReached, -1}, {0, D::Next, false, true, R::EndReached, -1},
      {0, D::Current, false, true, R::NotFound, -1},
  };
  for (const Move& mv : moves) {
    SCOPED_TRACE(std::to_string(mv.from) + " dir " + std::to_string(int(mv.direction)));
    TQuandraRecordFetchRequest r;
    r.ID = RecordID{mv.from, 0};
    r.Direction = mv.direction;
    r.AtStart = mv.atStart;
    r.AtEnd = mv.atEnd;
    m.FetchRecord(r);
    EXPECT_EQ(r.Result, mv.result);
    if (mv.result == R::Found) {
      EXPECT_EQ(r.ID.PageNo, mv.reached);
    }
  }

  // Deleting the highest hands back the new highest; deleting the only record resets the range.
  RecordID id{5, 0};
  // DeleteRecord writes back into id: removing the highest slot 5 leaves 4 as the new highest.
  ASSERT_TRUE(m.DeleteRecord(id, -1));
  EXPECT_EQ(id.PageNo, 4);
  // The assignment expression resets id before each call, because DeleteRecord may change it.
  EXPECT_FALSE(m.DeleteRecord(id = RecordID{5, 0}, -1));   // already deleted
  EXPECT_FALSE(m.DeleteRecord(id = RecordID{-1, 0}, -1));  // outside the range
  for (int32_t slot : {0, 1}) ASSERT_TRUE(Delete(m, slot));
  // Deleting 0 and 1 moves the lowest live slot up to 4.
  EXPECT_EQ(m.LowestSlot(), 4);
  ASSERT_TRUE(Delete(m, 4));
  EXPECT_EQ(m.GetRecordCount(), 0);
  // Emptying the manager resets both range ends to 0.
  EXPECT_EQ(m.LowestSlot(), 0);
  EXPECT_EQ(m.HighestSlot(), 0);
  EXPECT_EQ(m.GetApproxRecNo(RecordID{0, 0}, -1), -1);
  TQuandraRecordFetchRequest last;
  last.AtEnd = true;
  last.Direction = D::Prior;
  m.FetchRecord(last);
  // An emptied manager answers EndReached here, like a fresh empty one.
  EXPECT_EQ(last.Result, R::EndReached);
}

TEST(MemoryRecordManager, ApproxRecNoStaysInRange) {
  Owner owner;
  TQuandraMemoryRecordManager m(&owner, 100, kRecordSize);
  for (int i = 0; i < 40; ++i) Insert(m, i + 1);
  // With no deletions, the number is exactly the 1-based row: slot 17 is record 18.
  EXPECT_EQ(m.GetApproxRecNo(RecordID{17, 0}, -1), 18);  // exact without deletions
  // Deletes slots 0, 3, ..., 39 (14 of them), leaving 26 records from slot 1 to slot 38.
  for (int32_t slot = 0; slot < 40; slot += 3) Delete(m, slot);
  int64_t previous = 0;
  // Every slot in the range, deleted or not, must give a number that never decreases and stays
  // between 1 and the count.
  for (int32_t slot = m.LowestSlot(); slot <= m.HighestSlot(); ++slot) {
    const int64_t n = m.GetApproxRecNo(RecordID{slot, 0}, -1);
    EXPECT_GE(n, std::max<int64_t>(previous, 1));
    EXPECT_LE(n, m.GetRecordCount());
    previous = n;
  }
  EXPECT_EQ(m.GetApproxRecNo(RecordID{m.LowestSlot(), 0}, -1), 1);
  EXPECT_EQ(m.GetApproxRecNo(RecordID{m.HighestSlot(), 0}, -1), m.GetRecordCount());
  EXPECT_EQ(m.GetApproxRecNo(RecordID{m.HighestSlot() + 1, 0}, -1), -1);
}

TEST(MemoryRecordManager, UpdateReleasesReplacedBlobs) {
  // One BLOB column, field 0: reference at 4, marker at 8.
  Owner owner;
  // One BLOB column: field 0, with its reference at offset 4.
  owner.blobs = {{0, 4}};
  TQuandraMemoryRecordManager m(&owner, 10, kRecordSize);
  // Builds a record holding a reference at 4, a 16-bit marker stored low byte first at 8 and 9,
  // and field 0's null bit.
  auto blobRow = [](int32_t ref, uint16_t marker, bool null) {
    std::vector<unsigned char> r(kRecordSize, 0);
    std::memcpy(r.data() + 4, &ref, 4);
    r[8] = static_cast<unsigned char>(marker);
    r[9] = static_cast<unsigned char>(marker >> 8);
    SetBit(null, 0, r.data());
    return r;
  };
  // Reads the slot's stored record back and returns its marker.
  auto storedMarker = [&](int32_t slot) {
    std::vector<unsigned char> r(kRecordSize);
    TQuandraRecordFetchRequest q;
    q.ID = RecordID{slot, 0};
    q.Buffer = r.data();
    m.FetchRecord(q);
    return uint16_t(r[8] | (r[9] << 8));
  };
  struct Case {
    const char* name;
    int32_t storedRef;
    bool storedNull;
    int32_t newRef;
    uint16_t newMarker;
    bool newNull;
    std::vector<int32_t> freed;
  };
  // A reference is freed only when a non-null stored value is replaced by a different reference or
  // by NULL. The same block, whatever its marker, and a first value in a NULL column free nothing.
  const Case cases[] = {
      {"new value replaces the stored one", 11, false, 12, kBlobEditMarker, false, {11}},
      {"set to NULL", 11, false, 0, 0, true, {11}},
      {"unchanged", 11, false, 11, kBlobStoredMarker, false, {}},
      {"marked as edited but the same block", 11, false, 11, kBlobEditMarker, false, {}},
      {"first value of a NULL column", 0, true, 12, kBlobEditMarker, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner.freedRefs.clear();
    // Each case inserts a fresh record, so the cases fill slots 0 to 4 in turn.
    RecordID id;
    auto stored = blobRow(c.storedRef, kBlobStoredMarker, c.storedNull);
    ASSERT_TRUE(m.InsertRecord(stored.data(), id, -1));
    auto update = blobRow(c.newRef, c.newMarker, c.newNull);
    ASSERT_TRUE(m.UpdateRecord(update.data(), id, -1));
    EXPECT_EQ(owner.freedRefs, c.freed);
    if (!c.newNull) {
      // After an update, both the caller's buffer and the stored copy carry kBlobStoredMarker.
      EXPECT_EQ(update[8] | (update[9] << 8), kBlobStoredMarker);
      EXPECT_EQ(storedMarker(id.PageNo), kBlobStoredMarker);
    }
  }
  // A deleted or never used slot takes no update.
  auto row = blobRow(1, kBlobStoredMarker, false);
  RecordID id;
  ASSERT_TRUE(m.InsertRecord(row.data(), id, -1));
  // Slot 0 is the first case's record. Once deleted, it takes no update, and neither does a slot
  // past the highest.
  ASSERT_TRUE(m.DeleteRecord(id = RecordID{0, 0}, -1));
  EXPECT_FALSE(m.UpdateRecord(row.data(), RecordID{0, 0}, -1));
  EXPECT_FALSE(m.UpdateRecord(row.data(), RecordID{m.HighestSlot() + 1, 0}, -1));
}

// A hand-made record-manager section.
struct Section {
  // Written little-endian in this order: capacity, one flag byte, lowest, highest, then the raw
  // bitmap bytes, slot 0 in the lowest bit of the first byte.
  int32_t capacity;
  uint8_t noDeletions;
  int32_t lowest, highest;
  std::vector<uint8_t> bitmap;
  size_t cut = SIZE_MAX;  // truncate the stream to this many bytes

  void WriteTo(TQuandraMemoryStream& s) const {
    std::vector<uint8_t> bytes;
    auto i32 = [&](int32_t v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * i)));
    };
    i32(capacity);
    bytes.push_back(noDeletions);
    i32(lowest);
    i32(highest);
    bytes.insert(bytes.end(), bitmap.begin(), bitmap.end());
    if (cut < bytes.size()) bytes.resize(cut);
    // When the cut leaves no bytes, nothing is written and the stream stays empty.
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Rewinds so LoadFromStream reads the section from its first byte.
    s.SetPosition(0);
  }
};

TEST(MemoryRecordManager, UntrustedSectionIsRefused) {
  struct Case {
    const char* name;
    int32_t recordSize;
    Section section;
    int32_t code;
  };
  // In the sound case, the set bits mark slots 0 and 15, both outside the live range 1 to 14. The
  // block case needs 70000 × 70000 = 4.9e9 bytes, beyond 2^32. A cut at 4 leaves only the
  // capacity, and a cut at 10 ends inside highest.
  const Case cases[] = {
      {"sound", kRecordSize, {16, 0, 1, 14, {0x01, 0x80}}, 0},
      {"negative capacity", kRecordSize, {-8, 0, 0, 0, {}}, 10449},
      {"bitmap not in the stream", kRecordSize, {4000, 0, 0, 3, {0, 0}}, 10449},
      {"block beyond 32 bits", 70000, {70000, 255, 0, 5, std::vector<uint8_t>(8750, 0)}, 10449},
      {"negative lowest", kRecordSize, {8, 0, -1, 3, {0}}, 10451},
      {"lowest above highest", kRecordSize, {8, 0, 5, 3, {0}}, 10452},
      {"highest at capacity", kRecordSize, {8, 0, 0, 8, {0}}, 10452},
      {"empty with a range", kRecordSize, {0, 0, 0, 2, {}}, 10452},
      {"lowest is deleted", kRecordSize, {8, 0, 0, 3, {0x01}}, 10453},
      {"cut in the flag", kRecordSize, {8, 0, 0, 3, {0}, 4}, 10450},
      {"cut in highest", kRecordSize, {8, 0, 0, 3, {0}, 10}, 10452},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Owner owner;
    TQuandraMemoryRecordManager m(&owner, 10, c.recordSize);
    TQuandraMemoryStream stream;
    c.section.WriteTo(stream);
    // A result of 0 means LoadFromStream raised nothing.
    EXPECT_EQ(EngineErrorCode([&] { m.LoadFromStream(stream); }), c.code);
  }
}

TEST(MemoryRecordManager, LoadedRecordsMustFitTheSection) {
  std::vector<unsigned char> r(kRecordSize, 0);
  struct Case {
    const char* name;
    Section section;
    int records;
    int32_t code;
  };
  const Case cases[] = {
      // bitmap 0b00000101: slots 0 and 2 deleted, live 1, 3 .. 7
      {"records land in live slots", {8, 0, 1, 7, {0x05}}, 6, 0},
      {"more records than live slots", {8, 0, 1, 7, {0x05}}, 7, 10454},
      {"more records than the capacity", {3, 255, 0, 2, {0}}, 4, 10847},
      {"a record past the highest slot", {8, 255, 0, 2, {0}}, 4, 10847},
      {"a record with no capacity", {0, 255, 0, 0, {}}, 1, 10847},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Owner owner;
    TQuandraMemoryRecordManager m(&owner, 10, kRecordSize);
    TQuandraMemoryStream stream;
    c.section.WriteTo(stream);
    std::vector<int32_t> slots;
    const int32_t code = EngineErrorCode([&] {
      m.LoadFromStream(stream);
      RecordID id{-1, 0};
      for (int i = 0; i < c.records; ++i) {
        m.AppendLoadedRecord(r.data(), id);
        slots.push_back(id.PageNo);
      }
    });
    EXPECT_EQ(code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(slots, (std::vector<int32_t>{1, 3, 4, 5, 6, 7}));
    }
  }
}

// The capacity a table stream stores moves by the grow step, however far the
// blocks behind it have grown; room added back after a shrink is zeroed in
// both the slots and the deleted-slot bitmap, as a resized block would be.
TEST(MemoryRecordManager, CapacityAndBitmapAcrossResizes) {
  Owner owner;
  TQuandraMemoryRecordManager m(&owner, 4, kRecordSize);
  for (int i = 1; i <= 20; ++i) {
    Insert(m, 100 + i);
    // Capacity rises in steps of 4: the 5th insert takes it from 4 to 8, which (5 + 3) / 4 × 4
    // also gives.
    EXPECT_EQ(m.Capacity(), (i + 3) / 4 * 4) << i;
  }
  // Deleting slots 19 to 12, then slot 5, leaves 11 as the highest live slot.
  for (int32_t slot = 19; slot >= 12; --slot) EXPECT_TRUE(Delete(m, slot));
  EXPECT_TRUE(Delete(m, 5));
  // Shrinking to 12 and growing back to 30 must leave slots 16 to 29 unmarked; slots 13 to 15 keep
  // the bits in the byte the shrink kept.
  m.SetCapacity(12);
  m.SetCapacity(30);
  EXPECT_EQ(m.Capacity(), 30);
  for (int32_t slot = 16; slot < 30; ++slot) EXPECT_FALSE(m.IsSlotDeleted(slot)) << slot;
  // The next insert goes just past the highest live slot, 11.
  EXPECT_EQ(Insert(m, 7), 12);
  // Tag 106 (slot 5) is absent and the new record's tag 7 comes last, at slot 12.
  EXPECT_EQ(WalkForward(m).tags, (std::vector<int32_t>{101, 102, 103, 104, 105, 107, 108, 109, 110, 111, 112, 7}));

  TQuandraMemoryStream stream;
  m.SaveToStream(stream);
  std::vector<unsigned char> bytes(static_cast<size_t>(stream.Size()));
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Capacity 30, deletions, lowest 0, highest 12, then the bitmap: slot 5,
  // and slots 13-15 whose bits stayed in the byte the shrink kept.
  const std::vector<unsigned char> expected{30, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0x20, 0xE0, 0, 0};
  EXPECT_EQ(bytes, expected);
}

// A table that outgrows the heap's share keeps every row as its block moves
// into a room of its own, where later growth leaves it in place.
TEST(MemoryRecordManager, ALargeTableKeepsItsRowsAsItsBlockGrows) {
  Owner owner;
  TQuandraMemoryRecordManager m(&owner, 1000, kRecordSize);
  // 300000 records of 12 bytes each.
  const int32_t rows = 300000;  // 3.6 MB of records
  const uint8_t* firstAtMB = nullptr;
  for (int32_t i = 0; i < rows; ++i) {
    Insert(m, i);
    // Takes slot 0's address the first time the record block reaches 1 MiB (capacity × 12 ≥
    // 1048576).
    if (!firstAtMB && int64_t(m.Capacity()) * kRecordSize >= (1 << 20)) firstAtMB = m.StoredRecord(RecordID{0, 0});
  }
  ASSERT_NE(firstAtMB, nullptr);
  // Growth past that point must leave slot 0 where it was.
  EXPECT_EQ(m.StoredRecord(RecordID{0, 0}), firstAtMB);
  // Samples every 997th slot to check that each row kept its tag through the moves.
  for (int32_t slot = 0; slot < rows; slot += 997) {
    const uint8_t* r = m.StoredRecord(RecordID{slot, 0});
    ASSERT_NE(r, nullptr) << slot;
    int32_t tag;
    std::memcpy(&tag, r + 4, 4);
    EXPECT_EQ(tag, slot);
  }
}

TEST(MemoryRecordManager, ClearAndConstruction) {
  // Constructing a manager without an owner raises 10011.
  EXPECT_EQ(EngineErrorCode([] { TQuandraMemoryRecordManager m(nullptr, 10, 0); }), 10011);
  Owner owner;
  TQuandraMemoryRecordManager m(&owner, 2, kRecordSize);
  for (int i = 1; i <= 5; ++i) Insert(m, i);
  Delete(m, 1);
  // Clear drops the records, the range and the capacity.
  m.Clear(-1);
  EXPECT_EQ(m.GetRecordCount(), 0);
  EXPECT_EQ(m.Capacity(), 0);
  EXPECT_EQ(m.RowToRecordID(0), -1);
  EXPECT_FALSE(m.IsRecordValid(RecordID{0, 0}, -1));
  // Filled again after a clear, the fresh bitmap has no stale deletions.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Insert(m, i), i - 1);
  EXPECT_EQ(WalkForward(m).slots, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(m.RowToRecordID(4), 4);
}

}  // namespace
