#include "engine/common/QuandraCompression.h"

#include <bzlib.h>
#include <sanitizer/asan_interface.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "engine/common/QuandraPpm.h"
#include "engine/common/QuandraRuntimeErrors.h"

namespace {

constexpr int64_t kMaxOutput = INT32_MAX;
static_assert(kQuandraMaxDecompressedBytes == kMaxOutput);

std::atomic<int64_t> gDecompressLimit{kQuandraMaxDecompressedBytes};

// Starting size of a compression buffer: 10 % over the input plus room for
// the stream's framing, in whole 256-byte units.
int64_t InitialCompressSize(int64_t n) { return (n + n / 10 + 267) & ~int64_t(255); }

int64_t Grown(int64_t capacity, int64_t step, int64_t limit) {
  return std::min(limit, std::max(capacity + step, capacity * 2));
}

bool ZlibCompress(uint8_t mode, const uint8_t* input, int32_t n, std::vector<uint8_t>& out) {
  z_stream s{};
  if (deflateInit(&s, mode) != Z_OK) return false;
  int64_t capacity = std::max<int64_t>(InitialCompressSize(n), deflateBound(&s, static_cast<uLong>(n)));
  capacity = std::min(capacity, kMaxOutput);
  out.resize(static_cast<size_t>(capacity));
  s.next_in = const_cast<Bytef*>(input);
  s.avail_in = static_cast<uInt>(n);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(capacity);
  bool ok = false;
  for (;;) {
    int r = deflate(&s, Z_FINISH);
    if (r == Z_STREAM_END) {
      ok = true;
      break;
    }
    if ((r != Z_OK && r != Z_BUF_ERROR) || s.avail_out != 0 || capacity >= kMaxOutput) break;
    int64_t grown = Grown(capacity, 256, kMaxOutput);
    out.resize(static_cast<size_t>(grown));
    s.next_out = out.data() + capacity;
    s.avail_out = static_cast<uInt>(grown - capacity);
    capacity = grown;
  }
  const int64_t produced = static_cast<int64_t>(s.total_out);
  deflateEnd(&s);
  if (!ok) return false;
  out.resize(static_cast<size_t>(produced));
  return true;
}

bool BzipCompress(uint8_t mode, const uint8_t* input, int32_t n, std::vector<uint8_t>& out) {
  bz_stream s{};
  if (BZ2_bzCompressInit(&s, mode, 0, 0) != BZ_OK) return false;
  int64_t capacity = std::max<int64_t>(InitialCompressSize(n), int64_t(n) + n / 100 + 600);
  capacity = std::min(capacity, kMaxOutput);
  out.resize(static_cast<size_t>(capacity));
  s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(input));
  s.avail_in = static_cast<unsigned>(n);
  s.next_out = reinterpret_cast<char*>(out.data());
  s.avail_out = static_cast<unsigned>(capacity);
  bool ok = false;
  for (;;) {
    int r = BZ2_bzCompress(&s, BZ_FINISH);
    if (r == BZ_STREAM_END) {
      ok = true;
      break;
    }
    if (r != BZ_FINISH_OK || s.avail_out != 0 || capacity >= kMaxOutput) break;
    int64_t grown = Grown(capacity, 256, kMaxOutput);
    out.resize(static_cast<size_t>(grown));
    s.next_out = reinterpret_cast<char*>(out.data() + capacity);
    s.avail_out = static_cast<unsigned>(grown - capacity);
    capacity = grown;
  }
  const int64_t produced = (int64_t(s.total_out_hi32) << 32) | s.total_out_lo32;
  BZ2_bzCompressEnd(&s);
  if (!ok || produced > kMaxOutput) return false;
  out.resize(static_cast<size_t>(produced));
  return true;
}

bool PpmCompressBuffer(uint8_t mode, const uint8_t* input, int32_t n, std::vector<uint8_t>& out) {
  int order = 0, memoryMB = 0;
  if (!PpmModeParameters(mode, order, memoryMB)) return false;
  const int64_t capacity = int64_t(n) + n / 20 + 50;
  if (capacity > kMaxOutput) return false;
  out.assign(static_cast<size_t>(capacity), 0);
  const size_t produced = PpmCompress(input, static_cast<size_t>(n), out.data(), out.size(), order, memoryMB);
  if (produced == 0 || produced > out.size()) return false;
  out.resize(produced);
  return true;
}

// The decompressors' output: blocks taken as decoded data arrives, never past
// limit (a known expected size plus one byte to notice longer data), and
// copied into the caller's vector once, when the stream has ended well.
// Growing one vector instead cleared and copied everything decoded so far at
// every step, which cost more than the decoding of highly compressed data.
class OutputBlocks {
 public:
  explicit OutputBlocks(int64_t expected)
      : limit_(expected > 0 ? expected + 1 : QuandraDecompressLimit() + 1) {}

  // A new block for the next bytes, of at most kBlock bytes; false when the
  // limit is reached or there is no memory. Never throws, so the decoder's
  // state is always ended.
  bool Next(uint8_t*& at, int64_t& room) noexcept {
    if (capacity_ >= limit_) return false;
    room = std::min(kBlock, limit_ - capacity_);
    try {
      if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() * 2 + 4);
    } catch (const std::exception&) {
      return false;
    }
    // Left uninitialised: the decoder writes every byte that is copied out.
    uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(room)];
    if (!block) return false;
    blocks_.emplace_back(block);
    at = block;
    capacity_ += room;
    return true;
  }
  // Replaces out with the first produced bytes; false, leaving out alone,
  // when there are none or they reach the limit.
  bool CopyTo(std::vector<uint8_t>& out, int64_t produced) const {
    if (produced <= 0 || produced >= limit_ || produced > capacity_) return false;
    out.clear();
    out.reserve(static_cast<size_t>(produced));
    for (size_t i = 0; produced > 0 && i < blocks_.size(); ++i) {
      const int64_t n = std::min(produced, kBlock);
      out.insert(out.end(), blocks_[i].get(), blocks_[i].get() + n);
      produced -= n;
    }
    return true;
  }

 private:
  // Small enough for the allocators' pools, large enough that a 64 MB value
  // takes a thousand blocks.
  static constexpr int64_t kBlock = int64_t(64) << 10;
  int64_t limit_;
  int64_t capacity_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

bool ZlibDecompress(const uint8_t* input, int32_t n, int64_t expected, std::vector<uint8_t>& out,
                    int64_t& produced) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return false;
  OutputBlocks blocks(expected);
  s.next_in = const_cast<Bytef*>(input);
  s.avail_in = static_cast<uInt>(n);
  bool ok = false;
  for (;;) {
    if (s.avail_out == 0) {
      uint8_t* at = nullptr;
      int64_t room = 0;
      if (!blocks.Next(at, room)) break;
      s.next_out = at;
      s.avail_out = static_cast<uInt>(room);
    }
    int r = inflate(&s, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      ok = true;
      break;
    }
    // Z_OK means progress was made; Z_BUF_ERROR with room left means the
    // input ended before the stream did.
    if (r == Z_OK || (r == Z_BUF_ERROR && s.avail_out == 0)) continue;
    break;
  }
  produced = static_cast<int64_t>(s.total_out);
  inflateEnd(&s);
  return ok && blocks.CopyTo(out, produced);
}

// The bzip2 decoder takes its state and a work buffer of up to 3.6 MB from the
// heap for every stream. The blocks of the last stream are kept for the next
// ones: a page-aligned mapping per stream cost more than the decoding of a
// small value. A kept block serves any request it holds (the smallest that
// does), so streams of other block sizes in turn reuse them too. At most
// kKeptBzipBlocks blocks of at most kMaxKeptBzipBlock bytes are kept; a kept
// block, and the part of a reused one beyond the request, is poisoned for the
// address sanitizer, so a use after the stream ended is still reported.
constexpr int kKeptBzipBlocks = 2;
constexpr size_t kMaxKeptBzipBlock = size_t(4) << 20;
// Each block starts with its capacity and the size asked for, so that bzfree
// knows them.
struct BzipBlockHeader {
  size_t capacity;
  size_t size;
};
constexpr size_t kBzipBlockHeader = alignof(std::max_align_t);
static_assert(sizeof(BzipBlockHeader) <= kBzipBlockHeader);

struct KeptBzipBlock {
  void* block = nullptr;
  size_t capacity = 0;
};
std::mutex gKeptBzipMutex;
std::array<KeptBzipBlock, kKeptBzipBlocks> gKeptBzip;

void* BzipAlloc(void*, int items, int itemSize) {
  if (items <= 0 || itemSize <= 0) return nullptr;
  const size_t size = size_t(items) * size_t(itemSize);
  void* block = nullptr;
  {
    std::lock_guard<std::mutex> lock(gKeptBzipMutex);
    KeptBzipBlock* best = nullptr;
    for (KeptBzipBlock& kept : gKeptBzip) {
      if (kept.block && kept.capacity >= size && (!best || kept.capacity < best->capacity)) best = &kept;
    }
    if (best) {
      block = best->block;
      *best = KeptBzipBlock{};
    }
  }
  if (block) {
    static_cast<BzipBlockHeader*>(block)->size = size;
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(block) + kBzipBlockHeader, size);
  } else {
    block = std::malloc(kBzipBlockHeader + size);
    if (!block) return nullptr;
    *static_cast<BzipBlockHeader*>(block) = BzipBlockHeader{size, size};
  }
  return static_cast<char*>(block) + kBzipBlockHeader;
}

void BzipFree(void*, void* address) {
  if (!address) return;
  void* block = static_cast<char*>(address) - kBzipBlockHeader;
  const BzipBlockHeader header = *static_cast<BzipBlockHeader*>(block);
  if (header.capacity <= kMaxKeptBzipBlock) {
    // Beyond the size asked for, the block is still poisoned from before.
    ASAN_POISON_MEMORY_REGION(address, header.size);
    std::lock_guard<std::mutex> lock(gKeptBzipMutex);
    // An empty slot, else the oldest kept block makes room.
    auto slot = std::find_if(gKeptBzip.begin(), gKeptBzip.end(), [](const KeptBzipBlock& k) { return !k.block; });
    if (slot == gKeptBzip.end()) {
      slot = gKeptBzip.begin();
      std::free(slot->block);
    }
    std::rotate(slot, slot + 1, gKeptBzip.end());
    gKeptBzip.back() = KeptBzipBlock{block, header.capacity};
    return;
  }
  std::free(block);
}

bool BzipDecompress(const uint8_t* input, int32_t n, int64_t expected, std::vector<uint8_t>& out,
                    int64_t& produced) {
  bz_stream s{};
  s.bzalloc = BzipAlloc;
  s.bzfree = BzipFree;
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
  OutputBlocks blocks(expected);
  s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(input));
  s.avail_in = static_cast<unsigned>(n);
  bool ok = false;
  for (;;) {
    if (s.avail_out == 0) {
      uint8_t* at = nullptr;
      int64_t room = 0;
      if (!blocks.Next(at, room)) break;
      s.next_out = reinterpret_cast<char*>(at);
      s.avail_out = static_cast<unsigned>(room);
    }
    const unsigned inBefore = s.avail_in;
    const unsigned outBefore = s.avail_out;
    int r = BZ2_bzDecompress(&s);
    if (r == BZ_STREAM_END) {
      ok = true;
      break;
    }
    if (r != BZ_OK) break;
    // Truncated input: the decoder waits for bytes that will never come.
    if (s.avail_in == inBefore && s.avail_out == outBefore) break;
  }
  produced = (int64_t(s.total_out_hi32) << 32) | s.total_out_lo32;
  BZ2_bzDecompressEnd(&s);
  return ok && blocks.CopyTo(out, produced);
}

bool PpmDecompressBuffer(const uint8_t* input, int32_t n, int64_t expected, std::vector<uint8_t>& out,
                         int64_t& produced) {
  // The compressed form does not store the raw length: the caller's size
  // bounds the output, which grows only as symbols are decoded.
  if (expected <= 0) return false;
  produced = static_cast<int64_t>(PpmDecompress(input, static_cast<size_t>(n), out, static_cast<size_t>(expected)));
  return produced > 0 && produced <= expected;
}

}  // namespace

bool CompressBuffer(TQuandraCompressionAlgorithm algorithm, uint8_t mode, const void* input, int32_t inputSize,
                    std::vector<uint8_t>& output) {
  output.clear();
  if (algorithm == TQuandraCompressionAlgorithm::None || inputSize <= 0 || !input) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  bool ok = false;
  try {
    switch (algorithm) {
      case TQuandraCompressionAlgorithm::Zlib: ok = ZlibCompress(mode, in, inputSize, output); break;
      case TQuandraCompressionAlgorithm::Bzip: ok = BzipCompress(mode, in, inputSize, output); break;
      case TQuandraCompressionAlgorithm::Ppm: ok = PpmCompressBuffer(mode, in, inputSize, output); break;
      default: break;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || output.empty()) {
    output.clear();
    output.shrink_to_fit();
    return false;
  }
  return true;
}

bool DecompressBuffer(TQuandraCompressionAlgorithm algorithm, const void* input, int32_t inputSize,
                      int32_t& expectedSize, std::vector<uint8_t>& output) {
  output.clear();
  const int64_t expected = expectedSize;
  expectedSize = 0;
  if (algorithm == TQuandraCompressionAlgorithm::None || inputSize <= 0 || !input || expected < 0) return false;
  if (expected > QuandraDecompressLimit()) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  int64_t produced = 0;
  bool ok = false;
  try {
    switch (algorithm) {
      case TQuandraCompressionAlgorithm::Zlib: ok = ZlibDecompress(in, inputSize, expected, output, produced); break;
      case TQuandraCompressionAlgorithm::Bzip: ok = BzipDecompress(in, inputSize, expected, output, produced); break;
      case TQuandraCompressionAlgorithm::Ppm:
        ok = PpmDecompressBuffer(in, inputSize, expected, output, produced);
        break;
      default: break;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok && (produced <= 0 || produced > QuandraDecompressLimit() || (expected > 0 && produced > expected)))
    ok = false;
  if (!ok) {
    output.clear();
    output.shrink_to_fit();
    return false;
  }
  output.resize(static_cast<size_t>(produced));
  expectedSize = static_cast<int32_t>(produced);
  return true;
}

int64_t QuandraDecompressLimit() { return gDecompressLimit.load(); }

void SetQuandraDecompressLimit(int64_t bytes) {
  gDecompressLimit.store(std::clamp<int64_t>(bytes, 1, kQuandraMaxDecompressedBytes));
}

TQuandraCompressionAlgorithm CompressionAlgorithmByName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "ZLIB") return TQuandraCompressionAlgorithm::Zlib;
  if (upper == "BZIP") return TQuandraCompressionAlgorithm::Bzip;
  if (upper == "PPM") return TQuandraCompressionAlgorithm::Ppm;
  return TQuandraCompressionAlgorithm::None;
}

std::string CompressionAlgorithmName(uint8_t number) {
  static constexpr const char* kNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};
  if (number > 3) RaiseRangeError();
  return kNames[number];
}

uint8_t EffectiveCompressionMode(TQuandraCompressionAlgorithm algorithm, uint8_t mode) {
  if (mode == 0 && (algorithm == TQuandraCompressionAlgorithm::Bzip || algorithm == TQuandraCompressionAlgorithm::Ppm))
    return 1;
  return mode;
}

uint32_t UpdateCrc32(uint32_t value, const void* data, int32_t length) {
  if (!data || length < 1) return value;
  // zlib's crc32 complements on the way in and out; undo both.
  return ~static_cast<uint32_t>(crc32(~value & 0xFFFFFFFFu, static_cast<const Bytef*>(data), static_cast<uInt>(length)));
}
