// Decompression of arbitrary bytes: it must end, stay within the expected
// size and the decompression limit, and report failure cleanly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/common/QuandraCompression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  // Output of unknown size stops at the limit, as in a process that reads
  // outside files, but at 256 kB rather than the picture server's 64 MB: the
  // corpus soon holds streams that expand to the limit, and decoding 64 MB
  // took a tenth of a second an input. 256 kB still takes several steps of
  // output growth. The seeds "*_over_limit" expand past it, so every run sees
  // the limit reached and the stream refused (checked below).
  constexpr int64_t kLimit = int64_t(256) << 10;
  static const bool limited = [] {
    SetQuandraDecompressLimit(kLimit);
    return true;
  }();
  (void)limited;
  // Byte 0: algorithm (zlib or bzip2) and whether the raw size is known;
  // bytes 1-3: the expected size, up to twice the limit.
  const auto algorithm = static_cast<TQuandraCompressionAlgorithm>(1 + (data[0] & 1));
  int32_t expected = (data[0] & 2) ? 0 : int32_t(data[1]) | int32_t(data[2]) << 8 | int32_t(data[3] & 0x07) << 16;
  const int32_t asked = expected;
  std::vector<uint8_t> out;
  const bool ok = DecompressBuffer(algorithm, data + 4, static_cast<int32_t>(size - 4), expected, out);
  if (ok) {
    if (expected <= 0 || size_t(expected) != out.size()) __builtin_trap();
    if (asked > 0 && expected > asked) __builtin_trap();
    if (expected > kLimit) __builtin_trap();
  } else if (expected != 0 || !out.empty()) {
    __builtin_trap();
  }
  return 0;
}
