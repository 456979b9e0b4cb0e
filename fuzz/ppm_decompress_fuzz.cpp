// Feeds arbitrary bytes to the PPM decoder, which must stay inside its input
// and output and end on its own, whatever order and model memory the info
// word names: into a growing buffer under a limit (the engine's path), and,
// when that decodes, into a fixed buffer of exactly the decoded size, which
// must give the same bytes, and of one byte less, which must refuse. The
// same bytes are also compressed and decoded again, which must give them back
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/common/QuandraPpm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kCapacity = 1 << 16;
  std::vector<uint8_t> grown;
  const size_t m = PpmDecompress(data, size, grown, kCapacity);
  if (m > kCapacity || grown.size() != m) std::abort();
  // Most inputs do not decode, and the fixed buffer decodes them no
  // differently: the model refuses whatever holds its output. Decoding those
  // twice cost half of every input.
  if (m > 0) {
    // Both buffers end where their heap block ends, so a write past either
    // is reported.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[m]);
    if (PpmDecompress(data, size, exact.get(), m) != m) std::abort();
    if (std::memcmp(exact.get(), grown.data(), m) != 0) std::abort();
    if (PpmDecompress(data, size, exact.get() + 1, m - 1) != 0) std::abort();
  }

  if (size > 0 && size <= 4096) {
    int order = 1 + data[0] % kPpmMaxOrder;
    std::vector<uint8_t> packed(size + size / 20 + 50);
    size_t p = PpmCompress(data, size, packed.data(), packed.size(), order, 1);
    if (p == 0) std::abort();
    std::vector<uint8_t> back(size);
    if (PpmDecompress(packed.data(), p, back.data(), back.size()) != size) std::abort();
    if (std::memcmp(back.data(), data, size) != 0) std::abort();
  }
  return 0;
}
