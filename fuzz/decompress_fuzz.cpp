// Decompression of arbitrary bytes: it must end, stay within the expected
// size and report failure cleanly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/QuandraCompression.h"
#include "pictureserver/PictureTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  // The limit of the process that reads outside files, the picture server:
  // output of unknown size stops there, not at the engine's 2 GB default.
  static const bool limited = [] {
    SetQuandraDecompressLimit(imagora::kPictureDecompressLimit);
    return true;
  }();
  (void)limited;
  // Byte 0: algorithm (zlib or bzip2) and whether the raw size is known;
  // bytes 1-3: the expected size.
  const auto algorithm = static_cast<TQuandraCompressionAlgorithm>(1 + (data[0] & 1));
  int32_t expected = (data[0] & 2) ? 0 : int32_t(data[1]) | int32_t(data[2]) << 8 | int32_t(data[3] & 0x3F) << 16;
  const int32_t asked = expected;
  std::vector<uint8_t> out;
  const bool ok = DecompressBuffer(algorithm, data + 4, static_cast<int32_t>(size - 4), expected, out);
  if (ok) {
    if (expected <= 0 || size_t(expected) != out.size()) __builtin_trap();
    if (asked > 0 && expected > asked) __builtin_trap();
  } else if (expected != 0 || !out.empty()) {
    __builtin_trap();
  }
  return 0;
}
