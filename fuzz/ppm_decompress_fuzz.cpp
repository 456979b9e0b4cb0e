// Feeds arbitrary bytes to the PPM decoder, which must stay inside its input
// and output buffers and end on its own. The memory field of the info word is
// folded to 1-4 MB so each run stays quick; the order field is kept.
// The same bytes are also compressed and decoded again, which must give them
// back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/storage/QuandraPpm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> in(data, data + size);
  if (in.size() >= 2) {
    in[0] &= 0x3F;  // order bits, low two memory bits
    in[1] &= 0xF0;  // variant bits only
  }
  constexpr size_t kCapacity = 1 << 16;
  std::vector<uint8_t> out(kCapacity);
  size_t n = PpmDecompress(in.data(), in.size(), out.data(), out.size());
  if (n > kCapacity) std::abort();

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
