// Bitmap files of arbitrary bytes: the reader must raise its own error or
// give a picture of exactly the announced size; small pictures also go
// through the GIF encoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pictureserver/Bitmap.h"
#include "pictureserver/BmpReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A lower cap keeps each run quick: a picture's pixels stay in a block the
  // sanitizer's allocator reuses (a 4 MB one was fresh pages at every run).
  // The caps themselves are tested elsewhere.
  constexpr int64_t kCap = 1 << 14;
  imagora::TBmpImage image;
  try {
    image = imagora::DecodeBmp(bytes, kCap);
  } catch (const imagora::EImagoraError&) {
    return 0;
  }
  if (image.Width <= 0 || image.Height <= 0 || int64_t{image.Width} * image.Height > kCap ||
      image.Pixels.size() != size_t(image.Width) * size_t(image.Height))
    __builtin_trap();
  for (uint32_t c : image.Pixels)
    if (c > 0xFFFFFF) __builtin_trap();
  if (image.Pixels.size() <= 4096) {
    imagora::TBitmap bitmap;
    bitmap.LoadFromBmp(std::string(bytes));
    std::string gif = bitmap.SaveToGif();
    if (gif.compare(0, 3, "GIF") != 0) __builtin_trap();
  }
  return 0;
}
