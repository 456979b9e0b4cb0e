/*
 * Tests the engine's streams: a growable in-memory stream, a read-only view over caller bytes,
 * block-wise copies between streams with progress reports and abort, the checked read, write and
 * seek helpers that raise with a code chosen by the caller, file streams, and a temporary stream
 * that moves from memory into a private file past a size threshold. The helpers at the top read a
 * whole stream, write text while asserting that every byte was taken, and build a repeatable byte
 * pattern. Each test builds its own streams, and no state is shared between tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/QuandraMemory.h"
#include "engine/common/QuandraStreams.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/support/TempDir.h"

namespace {

using classlib::TSeekOrigin;

// Sizes the result from Size(), rewinds to 0 and reads everything in one call, so the stream is
// left at its end. Tests that check a position do so before calling this. An empty stream skips
// Read entirely.
std::string ReadAll(classlib::TStream& s) {
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  if (!out.empty()) {
    EXPECT_EQ(s.Read(out.data(), static_cast<int32_t>(out.size())), int32_t(out.size()));
  }
  return out;
}

// A failing ASSERT_EQ here returns only from this helper, as gtest does for fatal assertions in
// void functions, so the calling test goes on running.
void WriteText(classlib::TStream& s, const std::string& text) {
  ASSERT_EQ(s.Write(text.data(), static_cast<int32_t>(text.size())), int32_t(text.size()));
}

// Byte i is (i * 131 + i / 977) mod 256. For example, byte 1 is 131 and byte 977 is (127987 + 1)
// mod 256 = 244. The i / 977 term keeps the sequence from repeating every 256 bytes. The output is
// deterministic, so separate calls compare equal.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

TEST(MemoryStream, ReadWriteAndPositionRules) {
  TQuandraMemoryStream s;
  // A fresh stream is unmodified, and the first write sets the flag.
  EXPECT_FALSE(s.Modified());
  WriteText(s, "hello");
  EXPECT_TRUE(s.Modified());
  EXPECT_EQ(s.Size(), 5);

  // A read at or past the end gives 0 and leaves the position.
  char c = 'x';
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.Position(), 5);
  // Positioning past the end is allowed and is not clamped.
  s.SetPosition(9);
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.Position(), 9);

  // 10 past the end, then one byte: size grows by 11 and the gap reads as zeros.
  s.Seek(int64_t(10), TSeekOrigin::soEnd);
  // The seek puts the position at 5 + 10 = 15, so a one-byte write ends at 16.
  WriteText(s, "!");
  EXPECT_EQ(s.Size(), 16);
  EXPECT_EQ(ReadAll(s), std::string("hello") + std::string(10, '\0') + "!");

  // Never before the start; an unknown origin changes nothing.
  s.SetPosition(3);
  // 3 - 4 would be -1, so the seek is refused and Seek returns the unchanged position.
  EXPECT_EQ(s.Seek(int64_t(-4), TSeekOrigin::soCurrent), 3);
  EXPECT_EQ(s.Seek(int64_t(-1), TSeekOrigin::soBeginning), 3);
  // These calls use the 32-bit overload with a raw origin code. Code 5 is not an origin, while
  // code 1 moves relative to the current position: 3 + 2 = 5.
  EXPECT_EQ(s.Seek(int32_t(1), uint16_t(5)), 3);
  EXPECT_EQ(s.Seek(int32_t(2), uint16_t(1)), 5);
  // A position of 2^32 is out of range for this stream and raises rather than being ignored.
  EXPECT_THROW(s.Seek(int64_t(1) << 32, TSeekOrigin::soBeginning), classlib::ERangeError);

  // Cutting the size pulls the position back.
  s.SetPosition(14);
  // The position is 14, beyond the new size of 4, so it is pulled back to 4.
  s.SetSize(int64_t(4));
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(ReadAll(s), "hell");

  // Regrowing after a cut shows zeros, not the old bytes.
  s.SetSize(int64_t(8));
  EXPECT_EQ(ReadAll(s), std::string("hell") + std::string(4, '\0'));
  EXPECT_THROW(s.SetSize(int64_t(-1)), classlib::ERangeError);
  s.SetSize(int64_t(0));
  // Shrinking to zero leaves no memory block behind.
  EXPECT_EQ(s.Memory(), nullptr);
}

TEST(MemoryStream, AdoptsAnEngineBlock) {
  void* block = MemoryManager().GetMem(6);
  std::memcpy(block, "abcdef", 6);
  // Built from an engine block without a size, the stream takes the whole block, which here is 6
  // bytes.
  TQuandraMemoryStream whole(block);
  EXPECT_EQ(ReadAll(whole), "abcdef");

  void* block2 = MemoryManager().GetMem(6);
  std::memcpy(block2, "abcdef", 6);
  // An explicit size of 3 makes only the first three bytes of the block visible.
  TQuandraMemoryStream part(block2, 3);
  EXPECT_EQ(ReadAll(part), "abc");

  alignas(16) unsigned char foreign[64] = {};
  // An address inside a stack array did not come from MemoryManager, and constructing from it
  // fails with engine code 30005.
  EXPECT_EQ(EngineErrorCode([&] { TQuandraMemoryStream bad(foreign + 32); }), 30005);
}

TEST(BytesStream, ReadsInPlaceAndStoresNothing) {
  const uint8_t bytes[] = {'a', 'b', 'c', 'd', 'e'};
  TQuandraBytesStream s(bytes, sizeof bytes);
  // Contents() returns the caller's own pointer, so the bytes are read where they lie.
  EXPECT_EQ(s.Contents(), bytes);
  EXPECT_EQ(ReadAll(s), "abcde");
  // Each seek from position 2: where it lands (past the end allowed; before
  // the start or overflowing leaves the position).
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    int64_t at;
  } cases[] = {{1, TSeekOrigin::soCurrent, 3},  {-1, TSeekOrigin::soEnd, 4},
               {9, TSeekOrigin::soBeginning, 9}, {-3, TSeekOrigin::soCurrent, 2},
               {INT64_MAX, TSeekOrigin::soEnd, 2}, {-6, TSeekOrigin::soEnd, 2}};
  // Each case first resets the position to 2. Landing at -1 (from -3 or -6) and overflowing past
  // INT64_MAX both leave the position at 2, while 9 past a 5-byte end is accepted.
  for (const Case& c : cases) {
    s.Seek(int64_t{2}, TSeekOrigin::soBeginning);
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.at) << c.offset;
  }
  char out[4] = {};
  s.Seek(int64_t{3}, TSeekOrigin::soBeginning);
  // From position 3 only two of the five bytes remain, so a request for 4 returns 2.
  EXPECT_EQ(s.Read(out, 4), 2);
  EXPECT_EQ(std::string(out, 2), "de");
  EXPECT_EQ(s.Read(out, 4), 0);
  // Writing and resizing are both refused. Write returns 0, and the size stays at 5.
  EXPECT_EQ(s.Write("x", 1), 0);
  s.SetSize(int64_t{1});
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(ReadAll(s), "abcde");
}

TEST(StreamCopy, SaveToStreamRestoresBothPositions) {
  const std::string data = Pattern(250000);
  TQuandraMemoryStream src;
  WriteText(src, data);
  src.SetPosition(1234);
  TQuandraMemoryStream dst;
  WriteText(dst, "0123456789");
  dst.SetPosition(4);

  std::vector<double> seen;
  src.SetOnProgress([&](TQuandraStream& sender, bool&, double percent) {
    EXPECT_EQ(&sender, &src);
    seen.push_back(percent);
  });
  // The whole source is copied from offset 0, whatever its position, into dst at dst's position 4.
  // That overwrites "456789" and grows dst. Both positions are then restored.
  src.SaveToStream(dst);
  EXPECT_EQ(src.Position(), 1234);
  EXPECT_EQ(dst.Position(), 4);
  EXPECT_EQ(ReadAll(dst), "0123" + data);
  // 0, three pieces of 102400, then the closing 100.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);

  // An abort after the first piece stops the copy and skips the final report.
  src.SetOnProgress([&](TQuandraStream&, bool& abort, double percent) {
    seen.push_back(percent);
    if (percent > 0) abort = true;
  });
  seen.clear();
  TQuandraMemoryStream partial;
  src.SaveToStream(partial);
  EXPECT_TRUE(src.Aborted());
  // The first report (0) does not abort, but the one after the first piece does. The target
  // therefore holds exactly one default-sized block, and two reports were seen.
  EXPECT_EQ(partial.Size(), TQuandraStream::kDefaultCopyBlockSize);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(StreamCopy, LoadFromStreamSliceAndErrors) {
  TQuandraMemoryStream src;
  WriteText(src, Pattern(1000));
  src.SetPosition(7);
  TQuandraMemoryStream dst;
  WriteText(dst, "old content");
  dst.SetCopyBlockSize(64);
  // The arguments are count 300 and start 100, matching substr(100, 300). The previous "old
  // content" is replaced, not appended to. With 64-byte blocks the copy runs in 4 × 64 + 44
  // pieces, and the source position of 7 is restored afterwards.
  dst.LoadFromStream(src, 300, 100);
  EXPECT_EQ(ReadAll(dst), Pattern(1000).substr(100, 300));
  EXPECT_EQ(src.Position(), 7);

  dst.LoadFromStream(src);
  EXPECT_EQ(ReadAll(dst), Pattern(1000));

  // start + count past the source's end: the short read.
  EXPECT_EQ(EngineErrorCode([&] { dst.LoadFromStream(src, 100, 950); }), 10148);
  // The source position is restored even when the load fails.
  EXPECT_EQ(src.Position(), 7);

  dst.SetCopyBlockSize(0);
  // A block size of 0 makes both directions fail, each with its own code.
  EXPECT_EQ(EngineErrorCode([&] { dst.SaveToStream(src); }), 10418);
  EXPECT_EQ(EngineErrorCode([&] { dst.LoadFromStream(src); }), 10419);
}

TEST(CheckedIO, ShortTransfersAndSeeksRaiseWithTheCallersCode) {
  TQuandraMemoryStream s;
  WriteText(s, "abc");
  s.SetPosition(1);
  char buf[8];
  try {
    // Starting at position 1 of a 3-byte stream, a request for 5 bytes gets 2. The message reports
    // all four numbers.
    CheckedRead(buf, 5, s, 12345);
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 12345);
    EXPECT_NE(e.Message().find("Position = 1, Stream size = 3, Block size = 5, Bytes Read = 2"), std::string::npos)
        << e.Message();
  }
  try {
    // Here the caller's code comes before the position, unlike CheckedRead, where it comes last.
    // The message shows position 3 because the short read above moved to the end.
    CheckedSetPosition(s, 777, -5);
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 777);
    EXPECT_NE(e.Message().find("Cannot set stream position to -5. Position = 3, Size = 3"), std::string::npos)
        << e.Message();
  }
  // A position the memory stream cannot represent is the same failure, not a range error.
  EXPECT_EQ(EngineErrorCode([&] { CheckedSetPosition(s, 778, int64_t(1) << 33); }), 778);
}

TEST(FileStream, CreateOpenSizeAndErrors) {
  testsupport::TempDir dir;
  const std::string name = (dir / "f.bin").string();
  {
    TQuandraFileStream f(name, TQuandraFileStream::fmCreate);
    WriteText(f, "0123456789");
    EXPECT_TRUE(f.Modified());
    // Past the end is allowed for a file.
    CheckedSetPosition(f, 1, 20);
    EXPECT_EQ(f.Position(), 20);
    f.SetPosition(8);
    f.SetSize(int64_t(5));  // position beyond the new size stays at the size
    EXPECT_EQ(f.Position(), 5);
    f.SetPosition(2);
    f.SetSize(int64_t(4));  // position below it is kept
    EXPECT_EQ(f.Position(), 2);
    char c;
    // Origin code 7 is not an origin and leaves the position at 2. The file now holds "0123", so
    // the next byte read is '2'.
    EXPECT_EQ(f.Seek(int32_t(1), uint16_t(7)), 2);
    EXPECT_EQ(f.Read(&c, 1), 1);
    EXPECT_EQ(c, '2');
  }
  {
    // The first block has closed, and the file keeps the 4 bytes left by the last cut.
    TQuandraFileStream f(name, TQuandraFileStream::fmOpenRead);
    EXPECT_EQ(ReadAll(f), "0123");
    // A failed system write counts as nothing written.
    EXPECT_EQ(f.Write("x", 1), 0);
    EXPECT_FALSE(f.Modified());
    // CheckedWrite turns the refused write into an exception carrying the caller's code.
    EXPECT_EQ(EngineErrorCode([&] { CheckedWrite("x", 1, f, 4242); }), 4242);
    // The system's refusal comes back with its errno.
    try {
      f.SetSize(int64_t(2));
      ADD_FAILURE() << "a read-only file was cut";
    } catch (const classlib::EOSError& e) {
      EXPECT_NE(e.ErrorCode(), 0);
      // The message starts with the errno-based prefix, followed by a newline.
      EXPECT_EQ(e.Message().rfind("System Error.  Code: " + std::to_string(e.ErrorCode()) + ".\n", 0), 0u);
    }
  }
  // Creating empties an existing file.
  { TQuandraFileStream f(name, TQuandraFileStream::fmCreate); }
  EXPECT_EQ(std::filesystem::file_size(name), 0u);

  EXPECT_EQ(EngineErrorCode([&] { TQuandraFileStream f((dir / "none").string(), TQuandraFileStream::fmOpenRead); }),
            10105);
  EXPECT_EQ(EngineErrorCode([&] { TQuandraFileStream f((dir / "no/such").string(), TQuandraFileStream::fmCreate); }),
            10104);
  // Access bits 3 are no mode.
  EXPECT_EQ(EngineErrorCode([&] { TQuandraFileStream f(name, 3); }), 10105);
}

TEST(TemporaryStream, SpillsPastOneHundredMegabytesIntoAPrivateFile) {
  const int32_t limit = TQuandraTemporaryStream::kSpillThreshold;
  std::string path;
  {
    TQuandraTemporaryStream t;
    // Filling exactly kSpillThreshold bytes in two writes leaves the stream in memory. Each
    // 4096-byte page carries its index in its first byte, and the char cast wraps, so any
    // misplaced page shows up in the final comparison.
    std::vector<char> big(static_cast<size_t>(limit));
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
    ASSERT_EQ(t.Write(big.data(), limit - 10), limit - 10);
    ASSERT_EQ(t.Write(big.data() + limit - 10, 10), 10);
    EXPECT_TRUE(t.InMemory());  // exactly at the threshold
    t.SetPosition(4096 * 3);
    // The flag is cleared first, so Modified() afterwards proves that the spilling write set it
    // again.
    t.SetModified(false);
    ASSERT_EQ(t.Write("Z", 1), 1);  // writes over, but memory size + count is past the threshold
    EXPECT_FALSE(t.InMemory());
    EXPECT_TRUE(t.Modified());
    EXPECT_EQ(t.Position(), 4096 * 3 + 1);
    // The spill keeps both the position (12289) and the size, since the write overwrote one byte
    // and did not grow the data.
    EXPECT_EQ(t.Size(), limit);
    path = t.FileName();
    EXPECT_EQ(path.rfind(QuandraTempPath() + "/Quandra", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write the spill file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    big[4096 * 3] = 'Z';
    t.SetPosition(0);
    std::vector<char> back(big.size());
    ASSERT_EQ(t.Read(back.data(), limit), limit);
    // Everything, including the overwritten byte, reads back from the file.
    EXPECT_TRUE(back == big);
  }
  // Destroying the stream removes its spill file.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TemporaryStream, SmallDataStaysInMemory) {
  TQuandraTemporaryStream t;
  WriteText(t, "abc");
  // Two bytes past the 3-byte end, the write lands at offset 5, and the gap reads back as zeros.
  // FileName() stays empty while the stream is in memory.
  t.Seek(int64_t(2), TSeekOrigin::soEnd);
  WriteText(t, "d");
  EXPECT_TRUE(t.InMemory());
  EXPECT_EQ(t.FileName(), "");
  EXPECT_EQ(ReadAll(t), std::string("abc\0\0d", 6));
}

}  // namespace
