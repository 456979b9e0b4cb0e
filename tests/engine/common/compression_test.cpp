/*
 * Tests the compression layer: the CRC-32 update without complements, algorithm names and default
 * modes, and round trips for zlib, bzip and PPM at several modes. They also cover refusal of bad
 * parameters, truncated or damaged input, and the bounds on decompressed output. Calls go through
 * the Compress and Decompress helpers or straight to CompressBuffer and DecompressBuffer, whose
 * size argument carries the expected length in and the produced length out, with 0 meaning
 * unknown. The limit set by SetQuandraDecompressLimit persists between calls, so each test that
 * lowers it restores kQuandraMaxDecompressedBytes. The interop tests pass files to python3 and the
 * bzip2 command through the shell and skip when those tools are missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraCompression.h"
#include "tests/support/TempDir.h"

namespace {

using Alg = TQuandraCompressionAlgorithm;
using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Text-like, binary and incompressible samples.
std::vector<Bytes> Samples() {
  // Four samples, indexed 0 to 3 by the tests: a single byte, 3000 text rows, 70000 bytes from (i
  // * i) >> 3, and 50000 bytes from a fixed-seed generator that compress poorly.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "Row " + std::to_string(i) + ": the quick brown fox; ";
  Bytes binary(70000);
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>((i * i) >> 3);
  Bytes noise(50000);
  std::mt19937 rng(7);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  return {FromText("x"), FromText(text), binary, noise};
}

Bytes Compress(Alg alg, uint8_t mode, const Bytes& in) {
  Bytes out;
  // Success is checked here so that a failed compression names the algorithm and mode; the output
  // is returned either way.
  EXPECT_TRUE(CompressBuffer(alg, mode, in.data(), static_cast<int32_t>(in.size()), out))
      << int(alg) << "/" << int(mode);
  return out;
}

bool Decompress(Alg alg, const Bytes& in, int32_t expected, Bytes& out, int32_t* produced = nullptr) {
  int32_t size = expected;
  // DecompressBuffer takes the expected size in and hands back the produced size in the same
  // variable.
  bool ok = DecompressBuffer(alg, in.data(), static_cast<int32_t>(in.size()), size, out);
  if (produced) *produced = size;
  // Every failure must leave the size at 0 and the output empty, so callers never see partial
  // data.
  if (!ok) {
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(out.empty());
  }
  return ok;
}

TEST(Crc32, NoComplementsStartingFromZero) {
  // The CRC starts from the given value with no complement on entry or exit. A null buffer or a
  // zero length leaves the value untouched, and feeding the data in pieces gives the same result
  // as one call.
  EXPECT_EQ(UpdateCrc32(0, "abc", 3), 0xCA6598D0u);
  EXPECT_EQ(UpdateCrc32(0x1234, nullptr, 5), 0x1234u);
  EXPECT_EQ(UpdateCrc32(0x1234, "abc", 0), 0x1234u);
  EXPECT_EQ(UpdateCrc32(UpdateCrc32(0, "ab", 2), "c", 1), 0xCA6598D0u);
  // Same table as the usual CRC-32: complementing in and out gives that one.
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, "abc", 3), 0x352441C2u);
}

TEST(CompressionNames, ByNameAndByNumber) {
  struct Case {
    const char* name;
    Alg alg;
  };
  // Names match case-insensitively but otherwise exactly, so a trailing space, an unknown name or
  // the empty string all give None.
  for (const Case& c : {Case{"zlib", Alg::Zlib}, Case{"ZLib", Alg::Zlib}, Case{"BZIP", Alg::Bzip},
                        Case{"ppm", Alg::Ppm}, Case{"None", Alg::None}, Case{"ZIP", Alg::None}, Case{"", Alg::None},
                        Case{"ZLIB ", Alg::None}})
    EXPECT_EQ(CompressionAlgorithmByName(c.name), c.alg) << c.name;
  // Numbers 0 to 3 map to upper-case names, and anything beyond is a range error.
  EXPECT_EQ(CompressionAlgorithmName(0), "NONE");
  EXPECT_EQ(CompressionAlgorithmName(1), "ZLIB");
  EXPECT_EQ(CompressionAlgorithmName(2), "BZIP");
  EXPECT_EQ(CompressionAlgorithmName(3), "PPM");
  EXPECT_THROW(CompressionAlgorithmName(4), classlib::ERangeError);
  // Mode 0 becomes 1 for bzip and PPM while zlib keeps it, and a nonzero mode is kept as given.
  EXPECT_EQ(EffectiveCompressionMode(Alg::Bzip, 0), 1);
  EXPECT_EQ(EffectiveCompressionMode(Alg::Ppm, 0), 1);
  EXPECT_EQ(EffectiveCompressionMode(Alg::Zlib, 0), 0);
  EXPECT_EQ(EffectiveCompressionMode(Alg::Bzip, 7), 7);
}

TEST(Compression, RoundTripsEveryZlibAndBzipMode) {
  for (const Bytes& sample : Samples()) {
    // zlib is tried at all ten modes from 0 to 9, and bzip at 1, 5 and 9.
    for (uint8_t mode = 0; mode <= 9; ++mode) {
      Bytes packed = Compress(Alg::Zlib, mode, sample), back;
      ASSERT_TRUE(Decompress(Alg::Zlib, packed, static_cast<int32_t>(sample.size()), back));
      EXPECT_EQ(back, sample);
    }
    for (uint8_t mode = 1; mode <= 9; mode += 4) {
      Bytes packed = Compress(Alg::Bzip, mode, sample), back;
      ASSERT_TRUE(Decompress(Alg::Bzip, packed, static_cast<int32_t>(sample.size()), back));
      EXPECT_EQ(back, sample);
    }
  }
}

TEST(Compression, PpmThroughTheDispatch) {
  // Mixed-case lookup must still resolve to PPM before the dispatch is used.
  const Alg ppm = CompressionAlgorithmByName("Ppm");
  ASSERT_EQ(ppm, Alg::Ppm);
  // The info word names order and memory of the mode: 0x61D6 is order 7 in 30 MB.
  struct Case {
    uint8_t mode;
    uint32_t info;
  };
  for (const Case c : {Case{1, 0x6011}, Case{5, 0x61D6}, Case{9, 0x663F}}) {
    for (const Bytes& sample : Samples()) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + " size " + std::to_string(sample.size()));
      const Bytes packed = Compress(ppm, c.mode, sample);
      // The packed form starts with a 4-byte little-endian info word for the mode, so even the
      // one-byte sample packs to at least 5 bytes.
      ASSERT_GE(packed.size(), 5u);
      // Input may grow by at most a twentieth plus 50 bytes; for the 50000-byte noise sample that
      // is 52550.
      EXPECT_LE(packed.size(), sample.size() + sample.size() / 20 + 50);
      EXPECT_EQ(uint32_t(packed[0]) | uint32_t(packed[1]) << 8 | uint32_t(packed[2]) << 16 | uint32_t(packed[3]) << 24,
                c.info);
      Bytes back;
      int32_t produced = 0;
      ASSERT_TRUE(Decompress(ppm, packed, static_cast<int32_t>(sample.size()), back, &produced));
      // produced must report the real length, not the expected size passed in.
      EXPECT_EQ(produced, int32_t(sample.size()));
      EXPECT_EQ(back, sample);
    }
  }
}

TEST(Decompression, PpmNeedsRoomForTheWholeValue) {
  const Bytes sample = Samples()[1];
  const Bytes packed = Compress(Alg::Ppm, 3, sample);
  Bytes out;
  int32_t produced = 0;
  // The raw length is not stored: a larger window is fine, a smaller one fails.
  ASSERT_TRUE(Decompress(Alg::Ppm, packed, int32_t(sample.size()) + 1000, out, &produced));
  EXPECT_EQ(produced, int32_t(sample.size()));
  EXPECT_EQ(out, sample);
  EXPECT_FALSE(Decompress(Alg::Ppm, packed, int32_t(sample.size()) - 1, out));
  // Cut short: the end marker is never reached.
  const Bytes part(packed.begin(), packed.end() - 4);
  EXPECT_FALSE(Decompress(Alg::Ppm, part, int32_t(sample.size()), out));
}

// A damaged header may announce any size: the output follows what is
// decoded, and a size beyond the limit is refused unread.
TEST(Decompression, AnnouncedSizeAllocatesNothingAhead) {
  const Bytes sample = Samples()[1];
  for (Alg alg : {Alg::Zlib, Alg::Bzip, Alg::Ppm}) {
    SCOPED_TRACE(int(alg));
    const Bytes packed = Compress(alg, 3, sample);
    Bytes out;
    int32_t produced = 0;
    // INT32_MAX as the expected size must not be allocated up front: the output buffer must stay
    // under 8 MB for this text sample.
    ASSERT_TRUE(Decompress(alg, packed, INT32_MAX, out, &produced));
    EXPECT_EQ(out, sample);
    EXPECT_LT(out.capacity(), size_t(8) << 20);

    // A limit one byte below the real length must refuse the value when the size is passed in and,
    // for zlib and bzip, when it is left unknown as 0. PPM is not tried with 0 because it refuses
    // an unknown size.
    SetQuandraDecompressLimit(int64_t(sample.size()) - 1);
    EXPECT_FALSE(Decompress(alg, packed, int32_t(sample.size()), out));
    if (alg != Alg::Ppm) { EXPECT_FALSE(Decompress(alg, packed, 0, out)) << "unknown size stops at the limit"; }
    SetQuandraDecompressLimit(int64_t(sample.size()));
    EXPECT_TRUE(Decompress(alg, packed, int32_t(sample.size()), out));
    if (alg != Alg::Ppm) { EXPECT_TRUE(Decompress(alg, packed, 0, out)); }
    // The limit persists between calls, so it is restored to the default before the next algorithm
    // and the next test.
    SetQuandraDecompressLimit(kQuandraMaxDecompressedBytes);
  }
}

TEST(Decompression, BzipStreamsInTurnAndAtOnce) {
  // The decoder's buffers pass from one stream to the next: streams of other
  // block sizes in turn, damaged ones between them, and threads at once must
  // each get their own bytes.
  const std::vector<Bytes> samples = Samples();
  std::vector<std::pair<Bytes, Bytes>> cases;  // packed, raw
  // Nine cases: modes 1, 9 and 5 for each sample except the one-byte one, so the decoder meets
  // different block sizes one after another.
  for (uint8_t mode : {1, 9, 5})
    for (size_t i = 1; i < samples.size(); ++i) cases.emplace_back(Compress(Alg::Bzip, mode, samples[i]), samples[i]);
  const auto decodeAll = [&](int rounds) {
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
      for (const auto& [packed, raw] : cases) {
        Bytes out;
        // The first half of each stream must fail before the whole stream decodes, so a damaged
        // stream always sits between good ones.
        Bytes cut(packed.begin(), packed.begin() + packed.size() / 2);
        same = same && !Decompress(Alg::Bzip, cut, int32_t(raw.size()), out);
        same = same && Decompress(Alg::Bzip, packed, int32_t(raw.size()), out) && out == raw;
      }
    }
    return same;
  };
  EXPECT_TRUE(decodeAll(2));
  bool first = false, second = false;
  // Two threads run three rounds each at the same time; their results go to separate flags that
  // are read only after both joins.
  std::thread a([&] { first = decodeAll(3); });
  std::thread b([&] { second = decodeAll(3); });
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

TEST(Compression, RefusedInputs) {
  const Bytes data = FromText("some data");
  Bytes out = {1, 2, 3};
  for (Alg alg : {Alg::None, Alg::Zlib, Alg::Bzip, Alg::Ppm}) {
    // An empty input is refused by every algorithm, and the output that held three bytes is
    // cleared.
    EXPECT_FALSE(CompressBuffer(alg, 5, data.data(), 0, out));
    EXPECT_TRUE(out.empty());
  }
  // None cannot compress, bzip and PPM refuse mode 0 here, mode 10 is out of range for PPM and
  // zlib, and algorithm number 4 is unknown.
  EXPECT_FALSE(CompressBuffer(Alg::None, 5, data.data(), 9, out));
  EXPECT_FALSE(CompressBuffer(Alg::Bzip, 0, data.data(), 9, out));
  EXPECT_FALSE(CompressBuffer(Alg::Ppm, 0, data.data(), 9, out));
  EXPECT_FALSE(CompressBuffer(Alg::Ppm, 10, data.data(), 9, out));
  EXPECT_FALSE(CompressBuffer(Alg::Zlib, 10, data.data(), 9, out));
  EXPECT_FALSE(CompressBuffer(static_cast<Alg>(4), 1, data.data(), 9, out));
  EXPECT_TRUE(out.empty());

  int32_t size = 9;
  // None cannot decompress, and an empty input fails with the size set to 0.
  EXPECT_FALSE(DecompressBuffer(Alg::None, data.data(), 9, size, out));
  size = 9;
  EXPECT_FALSE(DecompressBuffer(Alg::Zlib, data.data(), 0, size, out));
  EXPECT_EQ(size, 0);
  // PPM needs to know the raw size.
  size = 0;
  EXPECT_FALSE(DecompressBuffer(Alg::Ppm, data.data(), 9, size, out));
}

TEST(Decompression, ExpectedSizeBoundsTheOutput) {
  // 8 MB of zeros packs into a few kB: with no expected size the buffer grows
  // in steps until the stream ends.
  const Bytes zeros(8 << 20, 0);
  for (Alg alg : {Alg::Zlib, Alg::Bzip}) {
    SCOPED_TRACE(int(alg));
    Bytes packed = Compress(alg, 9, zeros), out;
    int32_t produced = 0;
    ASSERT_TRUE(Decompress(alg, packed, 0, out, &produced));
    EXPECT_EQ(produced, int32_t(zeros.size()));
    EXPECT_EQ(out, zeros);
    // An expected size larger than the data: fine, the real size comes back.
    ASSERT_TRUE(Decompress(alg, packed, int32_t(zeros.size()) + 100, out, &produced));
    EXPECT_EQ(produced, int32_t(zeros.size()));
    // One byte less than the data: refused rather than written past.
    EXPECT_FALSE(Decompress(alg, packed, int32_t(zeros.size()) - 1, out));
    // An expected size of 1 is far too small and fails as well.
    EXPECT_FALSE(Decompress(alg, packed, 1, out));
  }
}

TEST(Decompression, OutputSizesAroundTheStepsOfGrowth) {
  // The output grows in steps of 64 kB: sizes at and beside the steps come
  // back whole and in order, with the size unknown, exact or larger, and a
  // limit at the size itself is enough while one byte less refuses.
  const int32_t step = 64 << 10;
  // The sizes 65535, 65536, 65537, 196608 and 196609 sit just before, at and just after the 64 kB
  // steps.
  for (int32_t size : {step - 1, step, step + 1, 3 * step, 3 * step + 1}) {
    Bytes raw(static_cast<size_t>(size));
    // The content depends on the position, so a block copied to the wrong offset would not compare
    // equal.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>((i / 7) ^ (i >> 16) ^ (i % 5));
    for (Alg alg : {Alg::Zlib, Alg::Bzip}) {
      SCOPED_TRACE(std::to_string(int(alg)) + " size " + std::to_string(size));
      const Bytes packed = Compress(alg, 6, raw);
      // The expected sizes are unknown, exact, one more, and a full step more.
      for (int32_t expected : {0, size, size + 1, size + step}) {
        Bytes out;
        int32_t produced = 0;
        ASSERT_TRUE(Decompress(alg, packed, expected, out, &produced)) << expected;
        EXPECT_EQ(produced, size);
        EXPECT_TRUE(out == raw) << expected;
      }
      Bytes out;
      EXPECT_FALSE(Decompress(alg, packed, size - 1, out));
      SetQuandraDecompressLimit(size);
      EXPECT_TRUE(Decompress(alg, packed, 0, out));
      EXPECT_TRUE(out == raw);
      SetQuandraDecompressLimit(size - 1);
      EXPECT_FALSE(Decompress(alg, packed, 0, out));
      SetQuandraDecompressLimit(kQuandraMaxDecompressedBytes);
    }
  }
}

TEST(Decompression, TruncatedAndDamagedInputFails) {
  const Bytes sample = Samples()[1];
  for (Alg alg : {Alg::Zlib, Alg::Bzip}) {
    SCOPED_TRACE(int(alg));
    const Bytes packed = Compress(alg, 6, sample);
    Bytes out;
    // Cut points go 1 to 8, then 10, 12, 14, 16, 19 and so on, growing by an eighth, so short
    // prefixes are tried densely and long ones sparsely.
    for (size_t cut = 1; cut < packed.size(); cut += 1 + cut / 8) {
      Bytes part(packed.begin(), packed.begin() + static_cast<long>(cut));
      EXPECT_FALSE(Decompress(alg, part, static_cast<int32_t>(sample.size()), out)) << cut;
      EXPECT_FALSE(Decompress(alg, part, 0, out)) << cut;
    }
    std::mt19937 rng(11);
    // The fixed seed repeats the same 200 single-bit flips on every run.
    for (int round = 0; round < 200; ++round) {
      Bytes bad = packed;
      bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      // The stream checksums make a silent wrong result practically impossible.
      if (Decompress(alg, bad, 0, out)) {
        EXPECT_EQ(out, sample) << round;
      }
    }
    // Bytes that are no stream at all.
    Bytes junk = FromText("this is not compressed data at all");
    // Plain text is not a valid zlib or bzip stream and must be refused, not passed through.
    EXPECT_FALSE(Decompress(alg, junk, 0, out));
  }
}

// --- Interop with independent implementations -------------------------------

bool HavePythonCodecs() { return std::system("python3 -c 'import zlib, bz2' >/dev/null 2>&1") == 0; }
// std::system gives 0 only when the command exits with status 0, so any other value counts as the
// tool being unavailable.
bool HaveBzip2Command() { return std::system("bzip2 --help >/dev/null 2>&1") == 0; }

Bytes FileBytes(const std::filesystem::path& p) {
  std::string s = testsupport::ReadFileBytes(p);
  return Bytes(s.begin(), s.end());
}
void PutFile(const std::filesystem::path& p, const Bytes& b) {
  testsupport::WriteFileBytes(p, std::string(b.begin(), b.end()));
}
// Returns the raw std::system status; callers require 0.
int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

TEST(CompressionInterop, PythonZlibAndBz2) {
  if (!HavePythonCodecs()) GTEST_SKIP() << "python3 with zlib and bz2 not available";
  testsupport::TempDir dir;
  const auto raw = dir / "raw", packed = dir / "packed", back = dir / "back";
  for (const Bytes& sample : Samples()) {
    PutFile(raw, sample);
    for (const char* module : {"zlib", "bz2"}) {
      SCOPED_TRACE(module);
      const Alg alg = std::string(module) == "zlib" ? Alg::Zlib : Alg::Bzip;
      // Ours -> Python.
      PutFile(packed, Compress(alg, 9, sample));
      // The script reads argv[1] and writes argv[2], so the temporary paths are passed as
      // arguments rather than written into the Python text.
      ASSERT_EQ(Shell(std::string("python3 -c \"import sys, ") + module + "; open(sys.argv[2], 'wb').write(" + module +
                    ".decompress(open(sys.argv[1], 'rb').read()))\" " + packed.string() + " " + back.string()),
                0);
      EXPECT_EQ(FileBytes(back), sample);
      // Python -> ours.
      ASSERT_EQ(Shell(std::string("python3 -c \"import sys, ") + module + "; open(sys.argv[2], 'wb').write(" + module +
                    ".compress(open(sys.argv[1], 'rb').read(), 9))\" " + raw.string() + " " + packed.string()),
                0);
      Bytes out;
      // Our decoder gets size 0 because nothing tells it the raw length of Python's output.
      ASSERT_TRUE(Decompress(alg, FileBytes(packed), 0, out));
      EXPECT_EQ(out, sample);
    }
  }
}

TEST(CompressionInterop, Bzip2Command) {
  if (!HaveBzip2Command()) GTEST_SKIP() << "bzip2 command not available";
  testsupport::TempDir dir;
  const auto raw = dir / "raw", packed = dir / "packed.bz2", back = dir / "back";
  const Bytes sample = Samples()[2];
  // Mode 3 output from the 70000-byte binary sample must decode with the stock bzip2 tool writing
  // to stdout.
  PutFile(packed, Compress(Alg::Bzip, 3, sample));
  ASSERT_EQ(Shell("bzip2 -dc " + packed.string() + " > " + back.string()), 0);
  EXPECT_EQ(FileBytes(back), sample);

  PutFile(raw, sample);
  // -1 asks bzip2 for its smallest block size, a different setting from the mode 3 used above.
  ASSERT_EQ(Shell("bzip2 -c -1 " + raw.string() + " > " + packed.string()), 0);
  Bytes out;
  ASSERT_TRUE(Decompress(Alg::Bzip, FileBytes(packed), static_cast<int32_t>(sample.size()), out));
  EXPECT_EQ(out, sample);
}

}  // namespace
