// PCX files of arbitrary bytes: the decoder must refuse them or give a
// picture of exactly the announced size within the pixel cap.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue/pictures/PcxDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A lower cap keeps each run quick; the cap itself is tested elsewhere.
  constexpr int64_t kCap = 1 << 20;
  auto image = DecodePcx(bytes, kCap);
  if (!image) return 0;
  if (!IsPcxHeader(bytes) || image->Width <= 0 || image->Height <= 0 ||
      int64_t{image->Width} * image->Height > kCap ||
      image->Pixels.size() != size_t(image->Width) * size_t(image->Height) * 4)
    __builtin_trap();
  // Only a picture with an alpha plane (four planes) is not opaque.
  const bool alphaPlane = static_cast<uint8_t>(bytes[65]) == 4;
  for (size_t i = 3; i < image->Pixels.size() && !alphaPlane; i += 4)
    if (image->Pixels[i] != 255) __builtin_trap();
  return 0;
}
