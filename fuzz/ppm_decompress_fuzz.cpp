// Feeds arbitrary bytes to the PPM decoder, which must stay inside its input
// and output and end on its own, whatever order and model memory the info
// word names: into a fixed buffer, and into a growing one under a limit.
// The same bytes are also compressed and decoded again, which must give them
// back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/storage/QuandraPpm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kCapacity = 1 << 16;
  // One buffer for every input, left uninitialised: a fresh one per input
  // (cleared, or new pages from the sanitizer's allocator) cost more than
  // most decodes. It is still a heap block, so a write past it is reported.
  static const std::unique_ptr<uint8_t[]> out(new uint8_t[kCapacity]);
  const size_t n = PpmDecompress(data, size, out.get(), kCapacity);
  if (n > kCapacity) std::abort();
  std::vector<uint8_t> grown;
  const size_t m = PpmDecompress(data, size, grown, kCapacity);
  if (m != n || grown.size() != m || (m > 0 && std::memcmp(grown.data(), out.get(), m) != 0)) std::abort();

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
