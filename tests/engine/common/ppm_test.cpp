#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/QuandraPpm.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sentences from a small vocabulary with a skewed word frequency: repetitive
// at every order the way prose is, without needing a corpus.
Bytes MakeText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the", "of", "and", "a", "to", "in", "is", "that", "it", "was", "for", "on", "are", "with",
      "as", "his", "they", "be", "at", "one", "have", "this", "from", "by", "hot", "word", "but",
      "what", "some", "we", "can", "out", "other", "were", "all", "there", "when", "up", "use",
      "your", "how", "said", "each", "she", "which", "do", "their", "time", "if", "will", "way",
      "about", "many", "then", "them", "write", "would", "like", "so", "these", "her", "long",
      "make", "thing", "see", "him", "two", "has", "look", "more", "day", "could", "go", "come",
      "did", "number", "sound", "no", "most", "people", "my", "over", "know", "water", "than",
      "call", "first", "who", "may", "down", "side", "been", "now", "find", "table", "record",
      "index", "catalogue", "picture", "stream", "block", "value", "column", "memory", "order"};
  constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size + 32);
  bool capital = true;
  while (out.size() < size) {
    // Zipf-like: small indices far more often.
    double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    size_t w = size_t(double(kCount) * u * u * u);
    std::string word = kWords[w < kCount ? w : kCount - 1];
    if (capital) word[0] = char(word[0] - 'a' + 'A');
    capital = false;
    out.insert(out.end(), word.begin(), word.end());
    uint32_t r = rng() % 100;
    if (r < 8) {
      out.push_back('.');
      capital = true;
      out.push_back(rng() % 6 == 0 ? '\n' : ' ');
    } else if (r < 14) {
      out.insert(out.end(), {',', ' '});
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// Fixed-size records of counters, small integers, floats and padded names,
// the shape of a table's pages.
Bytes MakeBinary(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size + 64);
  uint32_t id = 1000;
  while (out.size() < size) {
    auto put = [&](const void* p, size_t n) {
      const auto* b = static_cast<const uint8_t*>(p);
      out.insert(out.end(), b, b + n);
    };
    id += 1 + rng() % 3;
    put(&id, 4);
    uint16_t small = uint16_t(rng() % 40);
    put(&small, 2);
    float f = float(rng() % 10000) / 100.0f;
    put(&f, 4);
    char name[22] = {};
    std::snprintf(name, sizeof(name), "item-%u", unsigned(rng() % 500));
    put(name, sizeof(name));
  }
  out.resize(size);
  return out;
}

Bytes MakeRandom(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// The output size the engine gives the compressor.
size_t EngineBound(size_t n) { return n + n / 20 + 50; }

Bytes Compress(const Bytes& in, int mode, TPpmCounters* counters = nullptr) {
  int order = 0, memory = 0;
  if (!PpmModeParameters(mode, order, memory)) return {};
  Bytes out(EngineBound(in.size()));
  size_t n = PpmCompress(in.data(), in.size(), out.data(), out.size(), order, memory, counters);
  out.resize(n);
  return out;
}

// Decodes into a buffer of exactly `capacity` bytes followed by a guard that
// must stay untouched.
Bytes Decompress(const Bytes& packed, size_t capacity, size_t* produced = nullptr) {
  constexpr size_t kGuard = 64;
  Bytes out(capacity + kGuard, 0xA5);
  size_t n = PpmDecompress(packed.data(), packed.size(), out.data(), capacity);
  for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "written past the end at " << i;
  if (produced) *produced = n;
  out.resize(n);
  return out;
}

TEST(Ppm, ModeTable) {
  struct Case { int mode, order, memory; };
  const Case cases[] = {{1, 2, 2},  {2, 3, 3},  {3, 4, 7},   {4, 5, 16},  {5, 7, 30},
                        {6, 8, 30}, {7, 10, 45}, {8, 13, 100}, {9, 16, 100}};
  for (const auto& c : cases) {
    int order = 0, memory = 0;
    ASSERT_TRUE(PpmModeParameters(c.mode, order, memory)) << c.mode;
    EXPECT_EQ(order, c.order) << c.mode;
    EXPECT_EQ(memory, c.memory) << c.mode;
  }
  int order = -1, memory = -1;
  EXPECT_FALSE(PpmModeParameters(0, order, memory));
  EXPECT_FALSE(PpmModeParameters(10, order, memory));
}

TEST(Ppm, InfoWordLeadsTheOutput) {
  struct Case { int mode; uint8_t head[4]; };
  const Case cases[] = {
      {1, {0x11, 0x60, 0x00, 0x00}},
      {5, {0xD6, 0x61, 0x00, 0x00}},
      {9, {0x3F, 0x66, 0x00, 0x00}},
  };
  const Bytes one = {'x'};
  for (const auto& c : cases) {
    Bytes packed = Compress(one, c.mode);
    ASSERT_GT(packed.size(), 5u) << "info word and the coder's flush at least";
    EXPECT_EQ(0, std::memcmp(packed.data(), c.head, 4)) << "mode " << c.mode;
    EXPECT_EQ(Decompress(packed, 1), one);
  }
  EXPECT_EQ(PpmInfoWord(7, 30), 0x61D6u);
  EXPECT_EQ(PpmInfoWord(16, 100), 0x663Fu);
}

TEST(Ppm, RoundTripsAtEveryMode) {
  struct Input { const char* name; Bytes data; };
  std::vector<Input> inputs;
  inputs.push_back({"text", MakeText(120000, 1)});
  inputs.push_back({"binary", MakeBinary(80000, 2)});
  inputs.push_back({"random", MakeRandom(40000, 3)});
  inputs.push_back({"zeros", Bytes(50000, 0)});
  Bytes all(256 * 3);
  for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i * 7);
  inputs.push_back({"every byte", all});
  inputs.push_back({"one byte", Bytes{0xFF}});

  for (int mode = 1; mode <= 9; ++mode) {
    for (const auto& in : inputs) {
      SCOPED_TRACE(std::string(in.name) + " at mode " + std::to_string(mode));
      Bytes packed = Compress(in.data, mode);
      ASSERT_GT(packed.size(), 4u);
      // Decoding needs no mode: it comes from the info word.
      EXPECT_EQ(Decompress(packed, in.data.size()), in.data);
      if (std::string(in.name) == "text") {
        EXPECT_LT(packed.size(), in.data.size() / 3);
      } else if (std::string(in.name) == "zeros") {
        EXPECT_LT(packed.size(), 200u);
      }
    }
  }
}

TEST(Ppm, IncompressibleDataFitsTheEngineBound) {
  // The engine gives n + n/20 + 50 bytes; random data must not need more,
  // down to the smallest inputs where the fixed overhead dominates.
  for (size_t n : {size_t(1), size_t(17), size_t(300), size_t(5000), size_t(70000)}) {
    Bytes in = MakeRandom(n, uint32_t(n));
    for (int mode : {1, 5, 9}) {
      Bytes packed = Compress(in, mode);
      ASSERT_GT(packed.size(), 0u) << n << " bytes at mode " << mode;
      EXPECT_EQ(Decompress(packed, n), in) << n << " bytes at mode " << mode;
    }
  }
}

TEST(Ppm, ModelRestartsWhenMemoryRunsOut) {
  // Mode 1 keeps 2 MB of model: a few hundred kB of text use it up, and so
  // does high-order modelling in the least memory (order 16 in 1 MB), where
  // contexts and tables run out before the text area does.
  struct Case { const char* name; int order; int memory; Bytes data; };
  std::vector<Case> cases;
  int order = 0, memory = 0;
  PpmModeParameters(1, order, memory);
  cases.push_back({"mode 1 text", order, memory, MakeText(900000, 11)});
  cases.push_back({"mode 1 mixed", order, memory, MakeRandom(700000, 12)});
  Bytes mixed = MakeText(200000, 13);
  Bytes bin = MakeBinary(200000, 14);
  mixed.insert(mixed.end(), bin.begin(), bin.end());
  cases.push_back({"order 16 in 1 MB", 16, 1, mixed});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPpmCounters counters;
    Bytes packed(EngineBound(c.data.size()));
    size_t n = PpmCompress(c.data.data(), c.data.size(), packed.data(), packed.size(), c.order, c.memory,
                           &counters);
    ASSERT_GT(n, 0u);
    packed.resize(n);
    EXPECT_GE(counters.restarts, 1u);
    EXPECT_EQ(Decompress(packed, c.data.size()), c.data);
  }
}

TEST(Ppm, DecoderStaysInsideItsBuffers) {
  Bytes text = MakeText(30000, 21);
  Bytes packed = Compress(text, 5);
  ASSERT_FALSE(packed.empty());

  size_t produced = 1;
  // Exactly the raw size decodes; one byte less is refused, not overrun.
  EXPECT_EQ(Decompress(packed, text.size()), text);
  Decompress(packed, text.size() - 1, &produced);
  EXPECT_EQ(produced, 0u);
  // A larger buffer gets the raw size back.
  Decompress(packed, text.size() + 100, &produced);
  EXPECT_EQ(produced, text.size());

  // Cut anywhere, the data would have to be read past its end.
  for (size_t keep : {packed.size() - 1, packed.size() - 4, packed.size() / 2, size_t(9), size_t(8)}) {
    Bytes cut(packed.begin(), packed.begin() + long(keep));
    Decompress(cut, text.size(), &produced);
    EXPECT_EQ(produced, 0u) << "kept " << keep;
  }
  // Too short to hold the info word and the coder's start.
  for (size_t keep : {size_t(0), size_t(4), size_t(7)}) {
    Bytes cut(packed.begin(), packed.begin() + long(keep));
    EXPECT_EQ(PpmDecompress(cut.data(), cut.size(), text.data(), text.size()), 0u);
  }
  EXPECT_EQ(PpmDecompress(nullptr, 100, text.data(), text.size()), 0u);
  EXPECT_EQ(PpmDecompress(packed.data(), packed.size(), text.data(), 0), 0u);
}

// The model memory the info word names is taken only as the model fills it,
// and the growing output never passes its limit.
TEST(Ppm, DecoderMemoryFollowsTheData) {
  Bytes text = MakeText(30000, 23);
  Bytes packed = Compress(text, 2);
  ASSERT_FALSE(packed.empty());
  // The largest model a stream can name: 256 MB.
  packed[0] = uint8_t(packed[0] | 0xF0);
  packed[1] = uint8_t(packed[1] | 0x0F);
  std::vector<uint8_t> out;
  EXPECT_EQ(PpmDecompress(packed.data(), packed.size(), out, size_t(1) << 31), text.size());
  EXPECT_EQ(out, text);
  EXPECT_LT(out.capacity(), size_t(1) << 20);
  EXPECT_EQ(PpmDecompress(packed.data(), packed.size(), out, text.size() - 1), 0u);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(PpmDecompress(packed.data(), packed.size(), out, text.size()), text.size());
  EXPECT_EQ(PpmDecompress(packed.data(), packed.size(), out, 0), 0u);
}

// The growing output decodes its first 4 kB apart and joins the rest to
// them: sizes beside that edge come back whole, and one byte of limit short
// refuses.
TEST(Ppm, GrowingOutputAroundItsFirstPart) {
  for (size_t n : {size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(8193), size_t(20000)}) {
    SCOPED_TRACE(n);
    const Bytes data = MakeBinary(n, 43);
    const Bytes packed = Compress(data, 3);
    ASSERT_FALSE(packed.empty());
    std::vector<uint8_t> out;
    EXPECT_EQ(PpmDecompress(packed.data(), packed.size(), out, n), n);
    EXPECT_TRUE(out == data);
    EXPECT_EQ(PpmDecompress(packed.data(), packed.size(), out, n + 5000), n);
    EXPECT_TRUE(out == data);
    EXPECT_EQ(PpmDecompress(packed.data(), packed.size(), out, n - 1), 0u);
    EXPECT_TRUE(out.empty());
  }
}

TEST(Ppm, DecoderRefusesForeignOrDamagedData) {
  Bytes text = MakeText(20000, 31);
  Bytes packed = Compress(text, 3);
  ASSERT_FALSE(packed.empty());

  // Another variant number in bits 12-15.
  for (uint8_t variant : {0, 5, 7, 15}) {
    Bytes other = packed;
    other[1] = uint8_t((other[1] & 0x0F) | variant << 4);
    size_t produced = 1;
    Decompress(other, text.size(), &produced);
    EXPECT_EQ(produced, 0u) << int(variant);
  }

  // Damaged coder bytes: never a crash or a write past the buffer (the
  // guard check inside Decompress).
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    Bytes bad = packed;
    size_t at = 4 + rng() % (bad.size() - 4);
    bad[at] ^= uint8_t(1 + rng() % 255);
    size_t produced = 0;
    Decompress(bad, text.size(), &produced);
    EXPECT_LE(produced, text.size());
  }
}

TEST(Ppm, CompressRefusesWhatItCannotDo) {
  Bytes text = MakeText(5000, 41);
  Bytes out(EngineBound(text.size()));
  EXPECT_EQ(PpmCompress(text.data(), text.size(), out.data(), out.size(), 0, 10), 0u);
  EXPECT_EQ(PpmCompress(text.data(), text.size(), out.data(), out.size(), 17, 10), 0u);
  EXPECT_EQ(PpmCompress(text.data(), text.size(), out.data(), out.size(), 4, 0), 0u);
  EXPECT_EQ(PpmCompress(text.data(), text.size(), out.data(), out.size(), 4, 257), 0u);
  EXPECT_EQ(PpmCompress(nullptr, text.size(), out.data(), out.size(), 4, 7), 0u);

  // An output too small for the result is reported, not overrun.
  Bytes small(200 + 16, 0x5A);
  EXPECT_EQ(PpmCompress(text.data(), text.size(), small.data(), 200, 4, 7), 0u);
  for (size_t i = 200; i < small.size(); ++i) EXPECT_EQ(small[i], 0x5A);
}

TEST(Ppm, AllocatorKeepsABlockOfTheSameSize) {
  TPpmAllocator a;
  ASSERT_TRUE(StartPpmAllocator(a, 2));
  EXPECT_EQ(a.Size(), size_t(2) << 20);
  uint8_t* first = a.Data();
  first[12345] = 7;
  ASSERT_TRUE(StartPpmAllocator(a, 2));
  EXPECT_EQ(a.Data(), first);
  EXPECT_EQ(a.Data()[12345], 0) << "cleared again";
  ASSERT_TRUE(StartPpmAllocator(a, 3));
  EXPECT_EQ(a.Size(), size_t(3) << 20);
  EXPECT_FALSE(StartPpmAllocator(a, 0));
  EXPECT_FALSE(StartPpmAllocator(a, 257));
  StopPpmAllocator(a);
  EXPECT_EQ(a.Data(), nullptr);
  EXPECT_EQ(a.Size(), 0u);
  StopPpmAllocator(a);  // nothing held: nothing to do
}

TEST(Ppm, ModelMemoryReadsAsZeroForTheNextCall) {
  // A call's model block may serve the next call of the same size, so it must
  // come back cleared: after a model that filled its memory and restarted,
  // after a decode cut short, and after a small one.
  Bytes mixed = MakeText(200000, 61);
  const Bytes bin = MakeBinary(200000, 62);
  mixed.insert(mixed.end(), bin.begin(), bin.end());
  TPpmCounters counters;
  Bytes packed(EngineBound(mixed.size()));
  const size_t n = PpmCompress(mixed.data(), mixed.size(), packed.data(), packed.size(), 16, 1, &counters);
  ASSERT_GT(n, 0u);
  packed.resize(n);
  ASSERT_GE(counters.restarts, 1u);
  const auto expectZero = [](const char* after) {
    TPpmAllocator a;
    ASSERT_TRUE(StartPpmAllocator(a, 1));
    size_t nonZero = 0;
    for (size_t i = 0; i < a.Size(); ++i) nonZero += a.Data()[i] != 0;
    EXPECT_EQ(nonZero, 0u) << after;
  };
  expectZero("a compression that restarted");
  EXPECT_EQ(Decompress(packed, mixed.size()), mixed);
  expectZero("a whole decode");
  size_t produced = 1;
  Decompress(packed, mixed.size() / 2, &produced);
  EXPECT_EQ(produced, 0u);
  expectZero("a decode out of room");

  // The same bytes give the same result whatever ran before.
  Bytes again(EngineBound(mixed.size()));
  again.resize(PpmCompress(mixed.data(), mixed.size(), again.data(), again.size(), 16, 1));
  EXPECT_EQ(again, packed);
}

TEST(Ppm, CallsMayOverlap) {
  // Each call owns its model, so threads need no lock and get the same bytes
  // as a lone call.
  const Bytes a = MakeText(60000, 51);
  const Bytes b = MakeBinary(60000, 52);
  const Bytes expectA = Compress(a, 4);
  const Bytes expectB = Compress(b, 6);
  Bytes gotA, gotB, backA, backB;
  std::thread t1([&] {
    gotA = Compress(a, 4);
    backA = Decompress(gotA, a.size());
  });
  std::thread t2([&] {
    gotB = Compress(b, 6);
    backB = Decompress(gotB, b.size());
  });
  t1.join();
  t2.join();
  EXPECT_EQ(gotA, expectA);
  EXPECT_EQ(gotB, expectB);
  EXPECT_EQ(backA, a);
  EXPECT_EQ(backB, b);
}

}  // namespace
