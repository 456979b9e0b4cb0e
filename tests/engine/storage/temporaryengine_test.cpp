#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/common/QuandraMemory.h"
#include "engine/common/QuandraStreams.h"
#include "engine/storage/QuandraTemporaryEngine.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using R = TQuandraFetchResult;
using D = TQuandraFetchDirection;

constexpr int32_t kRecordSize = 12;

std::vector<uint8_t> RowBytes(int64_t n) {
  std::vector<uint8_t> row(kRecordSize);
  for (int32_t i = 0; i < kRecordSize; ++i) row[size_t(i)] = uint8_t((n * 31 + i * 7) & 0xFF);
  return row;
}

bool FileExists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

R Fetch(TQuandraTemporaryRecordManager& m, D direction, TQuandraRecordFetchRequest& request, void* buffer) {
  request.Direction = direction;
  request.Buffer = buffer;
  m.FetchRecord(request);
  return request.Result;
}

TEST(TemporaryRecordManager, RowsPastTheMemoryLimitSpillAndReadBack) {
  TQuandraTemporaryRecordManager m(kRecordSize, 2, 10, 3);
  std::vector<uint8_t> row(kRecordSize);
  RecordID id;
  for (int64_t n = 0; n < 3; ++n) {
    ASSERT_TRUE(m.InsertRecord(RowBytes(n).data(), id, 0));
    EXPECT_EQ(TQuandraTemporaryRecordManager::RowNumber(id), n);
  }
  EXPECT_EQ(m.RowFileName(), "");
  // Row 3 goes to the file and waits there until read or followed.
  ASSERT_TRUE(m.InsertRecord(RowBytes(3).data(), id, 0));
  EXPECT_EQ(m.RowsInMemory(), 3);
  EXPECT_EQ(m.WaitingRows(), 1);
  const std::string file = m.RowFileName();
  ASSERT_FALSE(file.empty());
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  m.ReadRow(3, row.data());
  EXPECT_EQ(row, RowBytes(3));
  EXPECT_EQ(m.WaitingRows(), 0);
  for (int64_t n = 4; n < 40; ++n) ASSERT_TRUE(m.InsertRecord(RowBytes(n).data(), id, 0));
  EXPECT_EQ(m.GetRecordCount(), 40);

  // Forward and backward over every row, memory and file alike.
  TQuandraRecordFetchRequest request;
  request.AtStart = true;
  for (int64_t n = 0; n < 40; ++n) {
    ASSERT_EQ(Fetch(m, D::Next, request, row.data()), R::Found);
    EXPECT_EQ(TQuandraTemporaryRecordManager::RowNumber(request.ID), n);
    EXPECT_EQ(row, RowBytes(n));
  }
  EXPECT_EQ(Fetch(m, D::Next, request, row.data()), R::EndReached);
  request.AtEnd = true;
  ASSERT_EQ(Fetch(m, D::Prior, request, row.data()), R::Found);
  EXPECT_EQ(row, RowBytes(39));
  request.ID = TQuandraTemporaryRecordManager::RowID(0);
  EXPECT_EQ(Fetch(m, D::Prior, request, row.data()), R::StartReached);

  // Saved and loaded, the rows come back in a new file of their own.
  TQuandraMemoryStream stream;
  m.SaveToStream(stream);
  stream.SetPosition(0);
  TQuandraTemporaryRecordManager copy(kRecordSize, 1000, 10, 1000);
  copy.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), stream.GetSize());
  ASSERT_EQ(copy.GetRecordCount(), 40);
  EXPECT_NE(copy.RowFileName(), file);
  for (int64_t n = 0; n < 40; ++n) {
    copy.ReadRow(n, row.data());
    EXPECT_EQ(row, RowBytes(n)) << n;
  }

  m.Clear(0);
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(m.GetRecordCount(), 0);
  const std::string copyFile = copy.RowFileName();
  copy.Clear(0);
  EXPECT_FALSE(FileExists(copyFile));
}

TEST(TemporaryRecordManager, RowsAcrossBlocksStayInPlaceThroughSaveAndLoad) {
  // Tens of thousands of rows fill more than one block of memory; a row in a
  // full block keeps its place while more rows come.
  constexpr int64_t kRows = 40000;
  TQuandraTemporaryRecordManager m(kRecordSize, 1000, 10, 100000);
  RecordID id;
  const uint8_t* placed = nullptr;
  for (int64_t n = 0; n < kRows; ++n) {
    ASSERT_TRUE(m.InsertRecord(RowBytes(n).data(), id, 0));
    if (n == 20000) placed = m.RowInMemory(n);
  }
  EXPECT_EQ(m.RowsInMemory(), kRows);
  EXPECT_EQ(m.RowInMemory(20000), placed);
  EXPECT_EQ(m.RowInMemory(kRows), nullptr);
  std::vector<uint8_t> row(kRecordSize);
  for (int64_t n = 0; n < kRows; ++n) {
    m.ReadRow(n, row.data());
    ASSERT_EQ(row, RowBytes(n)) << n;
  }

  // Loaded, the table ends in a part-filled block; rows added after it, by
  // both ways in, land after the loaded ones and every row reads back.
  TQuandraMemoryStream stream;
  m.SaveToStream(stream);
  stream.SetPosition(0);
  TQuandraTemporaryRecordManager copy(kRecordSize, 1000, 10, 100000);
  copy.LoadFromStream(stream);
  copy.SetUnshared();
  for (int64_t n = kRows; n < kRows + 15000; ++n) {
    if (!copy.AppendToMemory(RowBytes(n).data(), id)) { ASSERT_TRUE(copy.InsertRecord(RowBytes(n).data(), id, 0)); }
    ASSERT_EQ(TQuandraTemporaryRecordManager::RowNumber(id), n);
  }
  ASSERT_EQ(copy.RowsInMemory(), kRows + 15000);
  for (int64_t n = 0; n < kRows + 15000; ++n) {
    ASSERT_EQ(std::memcmp(copy.RowInMemory(n), RowBytes(n).data(), kRecordSize), 0) << n;
  }

  // Emptied with a first block kept, the table takes rows from the start again.
  copy.ClearKeepingFirstBlock();
  ASSERT_TRUE(copy.InsertRecord(RowBytes(7).data(), id, 0));
  copy.ReadRow(0, row.data());
  EXPECT_EQ(row, RowBytes(7));
}

TEST(TemporaryRecordManager, LargeTablesTakeRunsUpToTheirLimitThenHeapBlocksThenTheFile) {
  // 256-byte rows: blocks of 1,024 rows, eight to a 2 MB run. Under a limit
  // of 11,000 rows the first block grows in the heap up to 128 kB, then moves
  // to the start of a run, the next seven follow it there, the rest of the
  // limit comes from the heap again (no room for a second run), and the rows
  // beyond it go to the file.
  constexpr int32_t kSize = 256;
  constexpr int64_t kLimit = 11000, kRows = 12000, kBlock = 1024;
  std::vector<uint8_t> bytes(kSize), row(kSize);
  auto rowOf = [&](int64_t n) {
    for (int32_t i = 0; i < kSize; ++i) bytes[size_t(i)] = uint8_t((n * 31 + i * 7) & 0xFF);
    return bytes.data();
  };
  auto readsBack = [&](TQuandraTemporaryRecordManager& t, int64_t rows, int64_t shift) {
    for (int64_t n = 0; n < rows; ++n) {
      t.ReadRow(n, row.data());
      if (std::memcmp(row.data(), rowOf(n + shift), kSize) != 0) return n;
    }
    return int64_t(-1);
  };
  TQuandraTemporaryRecordManager m(kSize, 1000, 10, kLimit);
  m.SetUnshared();
  RecordID id;
  // Rows of full blocks (the first moves while it grows) and their places.
  std::vector<std::pair<int64_t, const uint8_t*>> placed;
  for (int64_t n = 0; n < kRows; ++n) {
    if (!m.AppendToMemory(rowOf(n), id)) {
      ASSERT_TRUE(m.InsertRecord(rowOf(n), id, 0));
    }
    ASSERT_EQ(TQuandraTemporaryRecordManager::RowNumber(id), n);
    if (n >= kBlock && n < kLimit && n % 997 == 0) placed.emplace_back(n, m.RowInMemory(n));
  }
  EXPECT_EQ(m.RowsInMemory(), kLimit);
  EXPECT_FALSE(m.RowFileName().empty());
  // The run starts on its own boundary, so the kernel can back it with one page.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.RowInMemory(0)) % TQuandraMemoryManager::kLargeRunBytes, 0u);
  EXPECT_EQ(m.RowInMemory(7 * kBlock), m.RowInMemory(0) + 7 * kBlock * kSize);
  EXPECT_NE(m.RowInMemory(8 * kBlock), m.RowInMemory(0) + 8 * kBlock * kSize);
  for (const auto& [n, at] : placed) EXPECT_EQ(m.RowInMemory(n), at) << n;
  EXPECT_EQ(readsBack(m, kRows, 0), -1);

  // Loaded under a limit with room for runs, the rows land in runs too.
  TQuandraMemoryStream stream;
  m.SaveToStream(stream);
  stream.SetPosition(0);
  TQuandraTemporaryRecordManager copy(kSize, 1000, 10, kLimit);
  copy.LoadFromStream(stream);
  ASSERT_EQ(copy.GetRecordCount(), kRows);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.RowInMemory(kBlock)) % TQuandraMemoryManager::kLargeRunBytes, 0u);
  EXPECT_EQ(readsBack(copy, kRows, 0), -1);

  // Emptied, the table gives its runs back and fills from the start again.
  m.ClearKeepingFirstBlock();
  EXPECT_EQ(m.RowsInMemory(), 0);
  for (int64_t n = 0; n < 3 * kBlock; ++n) ASSERT_TRUE(m.InsertRecord(rowOf(n + 5), id, 0));
  EXPECT_EQ(readsBack(m, 3 * kBlock, 5), -1);
  copy.Clear(0);
  EXPECT_EQ(copy.GetRecordCount(), 0);

  // A first block moved while rows are read between the growth steps, and
  // a limit with no room for a run: the first block grows in the heap to
  // its full size.
  for (const int64_t limit : {int64_t(20000), int64_t(4000)}) {
    TQuandraTemporaryRecordManager t(kSize, 1000, 10, limit);
    for (int64_t n = 0; n < 2 * kBlock; ++n) {
      ASSERT_TRUE(t.InsertRecord(rowOf(n), id, 0));
      if (n % 300 == 0) { ASSERT_EQ(readsBack(t, n + 1, 0), -1) << limit << " " << n; }
    }
    EXPECT_EQ(readsBack(t, 2 * kBlock, 0), -1) << limit;
    const bool inRun = reinterpret_cast<uintptr_t>(t.RowInMemory(0)) % TQuandraMemoryManager::kLargeRunBytes == 0;
    EXPECT_EQ(inRun, limit == 20000) << limit;
  }
}

TEST(TemporaryRecordManager, RowNumbersAreCheckedAndFortyEightBits) {
  TQuandraTemporaryRecordManager m(kRecordSize, 1000, 10, 100);
  std::vector<uint8_t> row(kRecordSize);
  RecordID id;
  ASSERT_TRUE(m.InsertRecord(RowBytes(0).data(), id, 0));
  EXPECT_EQ(id.PageNo, 0);
  EXPECT_EQ(id.PageItemNo, 0);
  EXPECT_TRUE(m.IsRecordValid(id, 0));
  EXPECT_FALSE(m.IsRecordValid(TQuandraTemporaryRecordManager::RowID(1), 0));
  const RecordID far = TQuandraTemporaryRecordManager::RowID((int64_t(5) << 32) | 7);
  EXPECT_EQ(far.PageNo, 7);
  EXPECT_EQ(far.PageItemNo, 5);
  EXPECT_EQ(TQuandraTemporaryRecordManager::RowNumber(far), (int64_t(5) << 32) | 7);
  EXPECT_FALSE(m.IsRecordValid(far, 0));
  EXPECT_EQ(EngineErrorCode([&] { m.ReadRow(1, row.data()); }), 10127);
  EXPECT_EQ(EngineErrorCode([&] { m.ReadRow(-1, row.data()); }), 10127);
  TQuandraRecordFetchRequest request;
  request.ID = far;
  EXPECT_EQ(Fetch(m, D::Current, request, row.data()), R::NotFound);
  // Update and delete leave the row as it was.
  std::vector<uint8_t> other = RowBytes(9);
  EXPECT_FALSE(m.UpdateRecord(other.data(), id, 0));
  EXPECT_FALSE(m.DeleteRecord(id, 0));
  m.ReadRow(0, row.data());
  EXPECT_EQ(row, RowBytes(0));
  EXPECT_EQ(EngineErrorCode([] { TQuandraTemporaryRecordManager bad(0); }), 10124);
}

TEST(TemporaryRecordManager, DamagedStreamFormIsRefused) {
  TQuandraTemporaryRecordManager m(kRecordSize, 2, 10, 2);
  RecordID id;
  for (int64_t n = 0; n < 5; ++n) ASSERT_TRUE(m.InsertRecord(RowBytes(n).data(), id, 0));
  TQuandraMemoryStream stream;
  m.SaveToStream(stream);
  // Row count raised past what the stream holds.
  for (int64_t count : {int64_t(6), int64_t(1) << 40, int64_t(-1)}) {
    TQuandraMemoryStream damaged;
    stream.SetPosition(0);
    damaged.CopyFrom(stream, stream.GetSize());
    damaged.SetPosition(4);
    damaged.WriteBuffer(&count, 8);
    damaged.SetPosition(0);
    TQuandraTemporaryRecordManager loaded(kRecordSize);
    EXPECT_NE(EngineErrorCode([&] { loaded.LoadFromStream(damaged); }), 0) << count;
  }
}

// The stream's header fields: record size, row count, then these.
enum HeaderAt : int64_t { kWriteRows = 12, kWriteBytes = 16, kMemoryCapacity = 24, kMemoryLimit = 28 };

std::string Patched(TQuandraMemoryStream& stream, std::initializer_list<std::pair<HeaderAt, int32_t>> fields) {
  std::string bytes(size_t(stream.GetSize()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), int32_t(bytes.size()));
  for (const auto& [at, value] : fields) std::memcpy(bytes.data() + at, &value, 4);
  return bytes;
}

long PeakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(TemporaryRecordManager, StoredBufferSizesAreNotTakenAsMemory) {
  TQuandraTemporaryRecordManager m(kRecordSize, 2, 10, 1000);
  RecordID id;
  for (int64_t n = 0; n < 5; ++n) ASSERT_TRUE(m.InsertRecord(RowBytes(n).data(), id, 0));
  TQuandraMemoryStream stream;
  m.SaveToStream(stream);
  // A write buffer of a million rows and room for twenty million: consistent,
  // but a few dozen bytes must not make the loader take 250 MB.
  const std::string big = Patched(stream, {{kWriteRows, 1000000},
                                           {kWriteBytes, 1000000 * kRecordSize},
                                           {kMemoryCapacity, 20000000},
                                           {kMemoryLimit, 20000000}});
  TQuandraMemoryStream in;
  in.WriteBuffer(big.data(), int32_t(big.size()));
  in.SetPosition(0);
  const long before = PeakKilobytes();
  TQuandraTemporaryRecordManager loaded(kRecordSize, 2, 10, 1000);
  loaded.LoadFromStream(in);
  EXPECT_LT(PeakKilobytes() - before, 64 * 1024);
  // The rows read back, and more rows still find room.
  std::vector<uint8_t> row(kRecordSize);
  for (int64_t n = 5; n < 300; ++n) ASSERT_TRUE(loaded.InsertRecord(RowBytes(n).data(), id, 0));
  EXPECT_EQ(loaded.RowsInMemory(), 300);
  for (int64_t n = 0; n < 300; ++n) {
    loaded.ReadRow(n, row.data());
    EXPECT_EQ(row, RowBytes(n)) << n;
  }

  // Rows of another size, and a memory limit no block of rows can reach, are refused.
  in.SetPosition(0);
  TQuandraTemporaryRecordManager wider(kRecordSize + 4);
  EXPECT_EQ(EngineErrorCode([&] { wider.LoadFromStream(in); }), 10124);
  const std::string beyond = Patched(stream, {{kMemoryLimit, INT32_MAX / 2 / kRecordSize + 1}});
  TQuandraMemoryStream far;
  far.WriteBuffer(beyond.data(), int32_t(beyond.size()));
  far.SetPosition(0);
  TQuandraTemporaryRecordManager refused(kRecordSize);
  EXPECT_EQ(EngineErrorCode([&] { refused.LoadFromStream(far); }), 11225);
}

}  // namespace
