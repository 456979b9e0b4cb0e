/*
 * Tests the compressed BLOB stream against two references: an independent reader of the stored
 * block chain and a plain byte-vector model. The reader walks the chain of 20-byte block headers.
 * It decodes each block straight through zlib, bzip2 or the PPM decoder and checks its CRC, so the
 * stored format is verified without the stream's own decoder. RunModel mixes random appends, gap
 * writes, refused mid-value writes, resizes and reads, then reopens the value from its descriptor
 * as the table layer does. The fixture tests on a 250000-byte value cover block sizes, appends and
 * cuts, and the error codes raised for damaged chains and refused opens.
 */
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/QuandraBlobStream.h"
#include "engine/common/QuandraPpm.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using Bytes = std::vector<uint8_t>;
using classlib::TSeekOrigin;

// --- An independent reader of the stored chain ------------------------------

uint32_t BitwiseCrc(const uint8_t* p, size_t n) {
  // Computes the CRC bit by bit with no lookup table, so the check shares no code with the stream
  // under test.
  uint32_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c;
}

template <class T>
T Le(const uint8_t* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(p[i]) << (8 * i);
  return static_cast<T>(v);
}

struct ChainBlock {
  int32_t comp, uncomp;
  int64_t next;
};

// Walks count blocks from start, inflating each with the library directly and
// checking its CRC; fails the test on anything out of place.
Bytes ReadChainIndependently(const Bytes& backing, int64_t start, int64_t count, uint8_t algorithm,
                             int32_t blockSize, std::vector<ChainBlock>* blocks = nullptr) {
  Bytes out;
  size_t at = static_cast<size_t>(start);
  for (int64_t i = 0; i < count; ++i) {
    // Each block starts with a 20-byte header holding, in order: stored size, raw size, the CRC of
    // the raw bytes and the distance to the next header.
    EXPECT_LE(at + 20, backing.size());
    if (at + 20 > backing.size()) return {};
    const auto comp = Le<int32_t>(&backing[at]);
    const auto uncomp = Le<int32_t>(&backing[at + 4]);
    const auto crc = Le<uint32_t>(&backing[at + 8]);
    const auto next = Le<int64_t>(&backing[at + 12]);
    // next must equal header plus stored bytes, so blocks sit back to back: 3000 compressed bytes
    // give next 3020.
    EXPECT_EQ(next, 20 + comp);
    // Every block but the last is full: 250000 bytes in 102400-byte blocks give 102400, 102400 and
    // 45200.
    if (i + 1 < count) {
      EXPECT_EQ(uncomp, blockSize) << "block " << i;
    } else {
      EXPECT_LE(uncomp, blockSize);
    }
    if (blocks) blocks->push_back({comp, uncomp, next});
    Bytes raw(static_cast<size_t>(uncomp));
    // Algorithm 1 is zlib, 3 the PPM decoder and any other value bzip2; each must yield exactly
    // the announced raw size.
    if (algorithm == 1) {
      uLongf len = raw.size();
      EXPECT_EQ(uncompress(raw.data(), &len, &backing[at + 20], static_cast<uLong>(comp)), Z_OK);
      EXPECT_EQ(len, raw.size());
    } else if (algorithm == 3) {
      EXPECT_EQ(PpmDecompress(&backing[at + 20], static_cast<size_t>(comp), raw.data(), raw.size()), raw.size());
    } else {
      unsigned len = static_cast<unsigned>(raw.size());
      EXPECT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(raw.data()), &len,
                                           reinterpret_cast<char*>(const_cast<uint8_t*>(&backing[at + 20])),
                                           static_cast<unsigned>(comp), 0, 0),
                BZ_OK);
      EXPECT_EQ(len, raw.size());
    }
    EXPECT_EQ(BitwiseCrc(raw.data(), raw.size()), crc) << "block " << i;
    out.insert(out.end(), raw.begin(), raw.end());
    at += static_cast<size_t>(next);
  }
  // Nothing lingers after the chain.
  EXPECT_EQ(at, backing.size());
  return out;
}

Bytes AllBytes(TQuandraMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return Bytes(p, p + s.Size());
}

Bytes ReadFrom(classlib::TStream& s, int64_t position, int32_t count) {
  // A negative count reads nothing, and the result is cut to what Read returned, so a read past
  // the end shows as a shorter vector.
  Bytes out(static_cast<size_t>(std::max(count, 0)));
  s.Seek(position, TSeekOrigin::soBeginning);
  const int32_t got = count > 0 ? s.Read(out.data(), count) : 0;
  out.resize(static_cast<size_t>(got));
  return out;
}

void WriteBytes(classlib::TStream& s, const Bytes& b) {
  ASSERT_EQ(s.Write(b.data(), static_cast<int32_t>(b.size())), int32_t(b.size()));
}

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  std::mt19937 rng(seed);
  // Compressible but not trivial: runs of a few symbols.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>('a' + (rng() % 4) + ((i / 300) % 3) * 4);
  return b;
}

BlobDescriptor Desc(uint8_t algorithm, uint8_t mode, int32_t blockSize) {
  BlobDescriptor d;
  d.Algorithm = algorithm;
  d.Mode = mode;
  d.BlockSize = blockSize;
  return d;
}

// --- Model-based run ---------------------------------------------------------

void RunModel(uint8_t algorithm, uint8_t mode, int32_t blockSize, int64_t start, uint32_t seed) {
  SCOPED_TRACE("algorithm " + std::to_string(algorithm) + " mode " + std::to_string(mode) + " seed " +
               std::to_string(seed));
  std::mt19937 rng(seed);
  TQuandraMemoryStream backing;
  // start bytes of 0xEE sit before the value; every check makes sure they are never overwritten.
  const Bytes prefix(static_cast<size_t>(start), 0xEE);
  if (start > 0) WriteBytes(backing, prefix);
  BlobDescriptor d = Desc(algorithm, mode, blockSize);
  d.StartPosition = start;
  auto blob = std::make_unique<TQuandraCompressedBLOBStream>(backing, true, d);
  Bytes model;
  int64_t pos = 0;

  // Compares the stream's size with the model and the stored bytes with the model, read either raw
  // or through the independent reader. When reopen is set, it also rebuilds the stream from its
  // descriptor and reads the value back.
  auto check = [&](bool reopen) {
    ASSERT_EQ(blob->Size(), int64_t(model.size()));
    const Bytes stored = AllBytes(backing);
    ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), stored.begin()));
    if (algorithm == 0) {
      EXPECT_TRUE(Bytes(stored.begin() + start, stored.end()) == model);
    } else {
      // The block count is the size rounded up to whole blocks: 2500 bytes in 1000-byte blocks
      // give (2500 + 999) / 1000 = 3.
      EXPECT_EQ(blob->Descriptor().BlockCount, (int64_t(model.size()) + blockSize - 1) / blockSize);
      EXPECT_TRUE(ReadChainIndependently(stored, start, blob->Descriptor().BlockCount, algorithm, blockSize) == model);
    }
    if (reopen) {
      // Open the stored value afresh, as the table layer does.
      const BlobDescriptor kept = blob->Descriptor();
      blob = std::make_unique<TQuandraCompressedBLOBStream>(backing, false, kept);
      pos = 0;
      EXPECT_TRUE(ReadFrom(*blob, 0, static_cast<int32_t>(model.size()) + 5) == model);
      blob->Seek(int64_t(0), TSeekOrigin::soBeginning);
    }
  };

  for (int step = 0; step < 60; ++step) {
    // Of the eight choices, 0–2 append, 3 writes after a gap, 4 tries a write inside the value, 5
    // resizes and the rest read; op 4 on an empty or raw value falls through to the reads.
    const int op = static_cast<int>(rng() % 8);
    if (op <= 2) {  // append at the end
      pos = blob->Seek(int64_t(0), TSeekOrigin::soEnd);
      const Bytes data = Pattern(rng() % (3 * blockSize), rng());
      WriteBytes(*blob, data);
      model.insert(model.end(), data.begin(), data.end());
      pos = int64_t(model.size());
    } else if (op == 3) {  // seek past the end and write
      const int64_t gap = rng() % (2 * blockSize);
      pos = blob->Seek(int64_t(model.size()) + gap, TSeekOrigin::soBeginning);
      const Bytes data = Pattern(1 + rng() % 50, rng());
      WriteBytes(*blob, data);
      model.resize(model.size() + static_cast<size_t>(gap), 0);
      model.insert(model.end(), data.begin(), data.end());
      pos = int64_t(model.size());
    } else if (op == 4 && !model.empty() && algorithm != 0) {  // a write before the end stores nothing
      blob->Seek(int64_t(rng() % model.size()), TSeekOrigin::soBeginning);
      uint8_t x = 1;
      // A write before the end of a compressed value must report 0 bytes written.
      EXPECT_EQ(blob->Write(&x, 1), 0);
    } else if (op == 5) {  // cut or grow
      int64_t n;
      switch (rng() % 3) {
        case 0: n = rng() % (model.size() + 1); break;
        // Cuts to a multiple of blockSize no larger than the size: 2500 bytes with 1000-byte
        // blocks give 0, 1000 or 2000.
        case 1: n = (rng() % (model.size() / blockSize + 1)) * blockSize; break;  // a block boundary
        default: n = model.size() + rng() % blockSize; break;
      }
      blob->SetSize(n);
      model.resize(static_cast<size_t>(n), 0);
      pos = std::min<int64_t>(pos, n);
    } else {  // random reads, some running past the end
      for (int r = 0; r < 4; ++r) {
        // Reads may start up to nine bytes past the end; the expected bytes are the model slice
        // clipped to the model's size.
        const int64_t at = model.empty() ? 0 : rng() % (model.size() + 10);
        const int32_t len = static_cast<int32_t>(rng() % (2 * blockSize + 10));
        const Bytes got = ReadFrom(*blob, at, len);
        const size_t from = std::min<size_t>(static_cast<size_t>(at), model.size());
        const size_t to = std::min<size_t>(from + static_cast<size_t>(len), model.size());
        ASSERT_TRUE(got == Bytes(model.begin() + static_cast<long>(from), model.begin() + static_cast<long>(to)))
            << "read " << len << " at " << at;
      }
    }
    // Checks after steps 9, 19, 29 and so on, reopening at 19, 39 and 59, then once more at the
    // end.
    if (step % 10 == 9) check(step % 20 == 19);
  }
  check(true);
}

TEST(CompressedBLOBStream, AgreesWithAByteVectorModel) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    // zlib at modes 2, 4, 6 and 8 with 1000-byte blocks, and at mode 6 with a 777-byte block
    // behind a 33-byte prefix.
    RunModel(1, static_cast<uint8_t>(seed * 2), 1000, 0, seed);
    RunModel(1, 6, 777, 33, seed + 10);
  }
  // One run each for bzip2 and PPM, then algorithm 0, stored raw, with and without a prefix.
  RunModel(2, 1, 1500, 0, 21);
  RunModel(3, 2, 1200, 9, 41);
  RunModel(0, 0, 1000, 0, 31);
  RunModel(0, 0, 1000, 17, 32);
}

// --- The documented cases -------------------------------------------------------

class BlobValue : public testing::Test {
 protected:
  // A 250000-byte zlib value in blocks of 102400.
  void SetUp() override {
    // Written in one call; the tests below rely on the three-block chain this gives.
    data = Pattern(250000, 5);
    blob = std::make_unique<TQuandraCompressedBLOBStream>(backing, true, Desc(1, 6, 102400));
    WriteBytes(*blob, data);
  }
  std::vector<ChainBlock> Chain() {
    std::vector<ChainBlock> blocks;
    ReadChainIndependently(AllBytes(backing), 0, blob->Descriptor().BlockCount, 1, 102400, &blocks);
    return blocks;
  }
  void Reopen() { blob = std::make_unique<TQuandraCompressedBLOBStream>(backing, false, blob->Descriptor()); }

  Bytes data;
  TQuandraMemoryStream backing;
  std::unique_ptr<TQuandraCompressedBLOBStream> blob;
};

TEST_F(BlobValue, ThreeBlocksAndAnAppendRewritesOnlyTheLast) {
  auto blocks = Chain();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].uncomp, 102400);
  EXPECT_EQ(blocks[1].uncomp, 102400);
  EXPECT_EQ(blocks[2].uncomp, 45200);
  EXPECT_TRUE(blob->Modified());
  EXPECT_EQ(blob->Descriptor().UncompressedSize, 250000);
  EXPECT_EQ(blob->CompressedSize(), blocks[0].comp + blocks[1].comp + blocks[2].comp);
  EXPECT_GT(blob->CompressionRate(), 0);
  EXPECT_LT(blob->CompressionRate(), 100);

  const Bytes before = AllBytes(backing);
  // Position of the third header: every byte before it must be unchanged after the append, so only
  // the last block is rewritten.
  const int64_t third = blob->Headers().Position(2);
  const Bytes tail = Pattern(10, 9);
  WriteBytes(*blob, tail);
  const Bytes after = AllBytes(backing);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + third, after.begin()));
  blocks = Chain();
  ASSERT_EQ(blocks.size(), 3u);
  // 45200 plus the 10 appended bytes: the last block grows in place rather than a fourth block
  // starting.
  EXPECT_EQ(blocks[2].uncomp, 45210);
  data.insert(data.end(), tail.begin(), tail.end());
  Reopen();
  EXPECT_TRUE(ReadFrom(*blob, 0, 300000) == data);
}

TEST_F(BlobValue, WritesBeforeTheEndAndReadsAtTheEnd) {
  blob->Seek(int64_t(5), TSeekOrigin::soBeginning);
  uint8_t x = 1;
  EXPECT_EQ(blob->Write(&x, 1), 0);
  EXPECT_EQ(blob->Size(), 250000);
  blob->Seek(int64_t(0), TSeekOrigin::soEnd);
  EXPECT_EQ(blob->Read(&x, 1), 0);
  // Seeks: below zero becomes zero, unknown origins change nothing.
  EXPECT_EQ(blob->Seek(int64_t(-10), TSeekOrigin::soCurrent), 249990);
  EXPECT_EQ(blob->Seek(int64_t(-300000), TSeekOrigin::soEnd), 0);
  EXPECT_EQ(blob->Seek(int32_t(7), uint16_t(3)), 0);
}

TEST_F(BlobValue, WritePastTheEndFillsWithZeros) {
  blob->Seek(int64_t(300000), TSeekOrigin::soBeginning);
  uint8_t x = 0x5A;
  // Writing at 300000 on a 250000-byte value counts the one byte, and the 50000 bytes between read
  // back as zeros.
  EXPECT_EQ(blob->Write(&x, 1), 1);
  EXPECT_EQ(blob->Size(), 300001);
  data.resize(300000, 0);
  data.push_back(0x5A);
  Reopen();
  EXPECT_TRUE(ReadFrom(*blob, 0, 400000) == data);
}

TEST_F(BlobValue, CutsRewriteTheLastBlockAndTruncateTheBackingStream) {
  blob->SetSize(int64_t(204800));  // two full blocks: the third goes from the backing stream too
  EXPECT_EQ(blob->Descriptor().BlockCount, 2);
  // After the cut the backing stream ends right after block 1, at its header position plus its
  // next distance.
  EXPECT_EQ(backing.Size(), blob->Headers().Position(1) + blob->Headers().Header(1).NextOffset);
  EXPECT_EQ(Chain().size(), 2u);

  blob->SetSize(int64_t(150000));
  auto blocks = Chain();
  ASSERT_EQ(blocks.size(), 2u);
  // 150000 - 102400 leaves 47600 bytes in the rewritten last block.
  EXPECT_EQ(blocks[1].uncomp, 47600);
  data.resize(150000);
  Reopen();
  EXPECT_TRUE(ReadFrom(*blob, 0, 400000) == data);

  blob->SetSize(int64_t(0));
  EXPECT_EQ(backing.Size(), 0);
  EXPECT_EQ(blob->Descriptor().BlockCount, 0);
  EXPECT_EQ(blob->CompressionRate(), 0);
}

TEST_F(BlobValue, DamageIsReportedWithItsOwnCode) {
  const Bytes good = AllBytes(backing);
  const BlobDescriptor d = blob->Descriptor();
  blob.reset();
  // Copies the good bytes, patches them at offset, and returns the error code raised while opening
  // and reading the whole value.
  auto damaged = [&](size_t offset, const Bytes& patch) {
    Bytes b = good;
    std::copy(patch.begin(), patch.end(), b.begin() + static_cast<long>(offset));
    TQuandraMemoryStream s;
    WriteBytes(s, b);
    return EngineErrorCode([&] {
      TQuandraCompressedBLOBStream reopened(s, false, d);
      Bytes all(300000);
      reopened.Read(all.data(), 300000);
    });
  };
  auto le = [](int64_t v, int width) {
    Bytes b(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(uint64_t(v) >> (8 * i));
    return b;
  };
  const int32_t comp0 = Le<int32_t>(&good[0]);
  // Block 1's header starts after block 0's 20-byte header and comp0 stored bytes; last adds block
  // 1's header and stored size to reach block 2.
  const size_t second = static_cast<size_t>(20 + comp0);
  const size_t last = second + 20 + static_cast<size_t>(Le<int32_t>(&good[second]));

  // Stored bytes of block 0: the stream checksum or the block CRC catches it.
  const int32_t code = damaged(120, {static_cast<uint8_t>(good[120] ^ 0x10)});
  EXPECT_TRUE(code == 10089 || code == 10087) << code;
  // A CRC that does not match the bytes.
  EXPECT_EQ(damaged(8, le(Le<uint32_t>(&good[8]) ^ 1, 4)), 10089);
  // A last block whose raw size grew no longer matches what it holds.
  {
    Bytes b = good;
    const Bytes grown = le(46000, 4);
    // Raises block 2's raw size from 45200 to 46000, so the value announces 204800 + 46000 =
    // 250800 bytes.
    std::copy(grown.begin(), grown.end(), b.begin() + static_cast<long>(last + 4));
    TQuandraMemoryStream s;
    WriteBytes(s, b);
    TQuandraCompressedBLOBStream reopened(s, false, d);
    EXPECT_EQ(reopened.Size(), 250800);
    uint8_t x;
    reopened.Seek(int64_t(250000), TSeekOrigin::soBeginning);
    EXPECT_EQ(EngineErrorCode([&] { reopened.Read(&x, 1); }), 10088);
    // The blocks before it still read.
    EXPECT_TRUE(ReadFrom(reopened, 0, 1000) == Bytes(data.begin(), data.begin() + 1000));
  }
  struct Case {
    size_t offset;
    Bytes patch;
  };
  // Offset 0 patches block 0's stored size, 4 its raw size and 12 its next distance; second + 4
  // and last + 4 patch the raw sizes of blocks 1 and 2. Each case must be refused with 10082.
  const Case openFailures[] = {
      {4, le(102400 * 2, 4)},         // more raw bytes than a block holds
      {second + 4, le(102399, 4)},    // a block before the last that is not full
      {last + 4, le(0, 4)},           // an empty block
      {0, le(-1, 4)},                 // negative stored size
      {0, le(int64_t(good.size()), 4)},  // stored bytes past the end of the stream
      {12, le(19, 8)},                // the next header inside this block
      {12, le(-40, 8)},
      {12, le(int64_t(1) << 40, 8)},  // or far beyond it
      {12, le(20 + comp0 + 1, 8)},
  };
  for (const Case& c : openFailures) EXPECT_EQ(damaged(c.offset, c.patch), 10082) << c.offset;
  // A chain that runs off the end of the stream.
  {
    TQuandraMemoryStream s;
    WriteBytes(s, Bytes(good.begin(), good.end() - 1));
    EXPECT_EQ(EngineErrorCode([&] { TQuandraCompressedBLOBStream reopened(s, false, d); }), 10082);
  }
  // More blocks than the stream holds.
  {
    TQuandraMemoryStream s;
    WriteBytes(s, good);
    BlobDescriptor more = d;
    more.BlockCount = 4;
    EXPECT_EQ(EngineErrorCode([&] { TQuandraCompressedBLOBStream reopened(s, false, more); }), 10082);
  }
}

TEST(CompressedBLOBStream, BlockSizeByMode) {
  struct Case {
    uint8_t mode;
    int32_t size;
  };
  // Modes 1 and 3 give 524288, 4 and 6 give 1048576, and 7 to 9 give 1572864, while mode 0 gives
  // 102400; a requested size of 0 is replaced by the one the mode picks.
  for (Case c : {Case{0, 102400}, Case{1, 524288}, Case{3, 524288}, Case{4, 1048576}, Case{6, 1048576},
                 Case{7, 1572864}, Case{8, 1572864}, Case{9, 1572864}}) {
    TQuandraMemoryStream backing;
    TQuandraCompressedBLOBStream blob(backing, true, Desc(1, c.mode, 0));
    EXPECT_EQ(blob.Descriptor().BlockSize, c.size) << int(c.mode);
    EXPECT_EQ(blob.CopyBlockSize(), c.size);
  }
}

TEST(CompressedBLOBStream, BzipAtModeZeroWorksAsModeOne) {
  TQuandraMemoryStream backing;
  TQuandraCompressedBLOBStream blob(backing, true, Desc(2, 0, 0));
  // For bzip2, mode 0 is stored as mode 1, with mode 1's block size.
  EXPECT_EQ(blob.Descriptor().Mode, 1);
  EXPECT_EQ(blob.Descriptor().BlockSize, 524288);
  const Bytes data = Pattern(5000, 1);
  WriteBytes(blob, data);
  EXPECT_TRUE(ReadChainIndependently(AllBytes(backing), 0, 1, 2, 524288) == data);
}

TEST(CompressedBLOBStream, PpmValueRoundTrips) {
  TQuandraMemoryStream backing;
  auto blob = std::make_unique<TQuandraCompressedBLOBStream>(backing, true, Desc(3, 0, 4096));
  // PPM likewise moves mode 0 to 1, but the explicit 4096-byte block size is kept, so 10000 bytes
  // make three blocks.
  EXPECT_EQ(blob->Descriptor().Mode, 1);
  const Bytes data = Pattern(10000, 4);
  WriteBytes(*blob, data);
  EXPECT_LT(blob->CompressedSize(), int64_t(data.size()));
  EXPECT_TRUE(ReadChainIndependently(AllBytes(backing), 0, 3, 3, 4096) == data);
  const BlobDescriptor kept = blob->Descriptor();
  blob = std::make_unique<TQuandraCompressedBLOBStream>(backing, false, kept);
  EXPECT_TRUE(ReadFrom(*blob, 5000, 3000) == Bytes(data.begin() + 5000, data.begin() + 8000));
}

// A column whose block size is the largest there is, and a block header
// announcing as much: reading decodes what is there and finds the mismatch
// without making room for the announced size; under a decompression limit
// the block is refused unread.
TEST(CompressedBLOBStream, BlockAnnouncingTheLargestSize) {
  for (uint8_t alg : {1, 2, 3}) {
    SCOPED_TRACE(int(alg));
    TQuandraMemoryStream backing;
    auto blob = std::make_unique<TQuandraCompressedBLOBStream>(backing, true, Desc(alg, 1, 4096));
    WriteBytes(*blob, Pattern(1000, 5));
    blob.reset();
    Bytes stored = AllBytes(backing);
    // The raw-size field of block 0 becomes 0xFF, 0xFF, 0xFF, 0x7F, which read little-endian is
    // INT32_MAX.
    for (int i = 0; i < 4; ++i) stored[4 + static_cast<size_t>(i)] = i == 3 ? 0x7F : 0xFF;
    TQuandraMemoryStream s;
    WriteBytes(s, stored);
    BlobDescriptor d = Desc(alg, 1, INT32_MAX);
    d.BlockCount = 1;
    TQuandraCompressedBLOBStream reopened(s, false, d);
    EXPECT_EQ(reopened.Size(), INT32_MAX);
    uint8_t x;
    // With no limit, the decoded bytes fall short of the announced size and give 10088; under a 1
    // MiB limit the block is refused unread with 10087.
    EXPECT_EQ(EngineErrorCode([&] { reopened.Read(&x, 1); }), 10088);
    SetQuandraDecompressLimit(1 << 20);
    EXPECT_EQ(EngineErrorCode([&] { reopened.Read(&x, 1); }), 10087);
    SetQuandraDecompressLimit(kQuandraMaxDecompressedBytes);
  }
}

TEST(CompressedBLOBStream, OpenRefusals) {
  TQuandraMemoryStream backing;
  WriteBytes(backing, Bytes(100, 7));
  // An existing compressed value with no block size could not be addressed.
  BlobDescriptor d = Desc(1, 5, 0);
  d.BlockCount = 1;
  EXPECT_EQ(EngineErrorCode([&] { TQuandraCompressedBLOBStream b(backing, false, d); }), 10418);
  // A raw value longer than its backing stream.
  d = Desc(0, 0, 0);
  d.StartPosition = 10;
  // Start 10 plus 91 bytes needs 101 of the 100 backing bytes; 90 fits exactly, and a 200-byte
  // read then returns those 90.
  d.UncompressedSize = 91;
  EXPECT_EQ(EngineErrorCode([&] { TQuandraCompressedBLOBStream b(backing, false, d); }), 10081);
  d.UncompressedSize = 90;
  TQuandraCompressedBLOBStream raw(backing, false, d);
  EXPECT_TRUE(ReadFrom(raw, 0, 200) == Bytes(90, 7));
  // A start the backing stream cannot reach.
  d.StartPosition = -1;
  EXPECT_EQ(EngineErrorCode([&] { TQuandraCompressedBLOBStream b(backing, false, d); }), 10103);
}

TEST(CompressedBLOBStream, CopiesThroughTheBaseStream) {
  TQuandraTemporaryStream backing;
  // SaveToStream writes the decoded bytes rather than the stored chain, and LoadFromStream fills a
  // second value that reads back the same.
  TQuandraCompressedBLOBStream blob(backing, true, Desc(1, 1, 4096));
  const Bytes data = Pattern(20000, 3);
  WriteBytes(blob, data);
  TQuandraMemoryStream copy;
  blob.SaveToStream(copy);
  EXPECT_TRUE(AllBytes(copy) == data);

  TQuandraMemoryStream backing2;
  TQuandraCompressedBLOBStream blob2(backing2, true, Desc(1, 1, 4096));
  blob2.LoadFromStream(copy);
  EXPECT_TRUE(ReadFrom(blob2, 0, 30000) == data);
}

}  // namespace
