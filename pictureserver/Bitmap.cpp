#include "pictureserver/Bitmap.h"

#include <gd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace imagora {
namespace {

uint32_t U16(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t U32(std::string_view b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Checks the declared size before the decoder allocates for it: a few bytes of
// run-length data can announce a huge bitmap.
void CheckBmpHeader(std::string_view bytes) {
  constexpr size_t kFileHeader = 14;
  if (bytes.size() < kFileHeader + 12 || bytes[0] != 'B' || bytes[1] != 'M')
    throw EImagoraError("Bitmap image is not valid");
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw EImagoraError("Bitmap image is too large");
  uint32_t infoSize = U32(bytes, kFileHeader);
  int64_t width = 0;
  int64_t height = 0;
  if (infoSize == 12) {
    width = static_cast<int16_t>(U16(bytes, kFileHeader + 4));
    height = static_cast<int16_t>(U16(bytes, kFileHeader + 6));
  } else if (infoSize >= 40 && bytes.size() >= kFileHeader + 40) {
    width = static_cast<int32_t>(U32(bytes, kFileHeader + 4));
    height = static_cast<int32_t>(U32(bytes, kFileHeader + 8));
  } else {
    throw EImagoraError("Bitmap image is not valid");
  }
  if (height < 0) height = -height;  // rows stored top-down
  if (width <= 0 || height <= 0) throw EImagoraError("Bitmap image is not valid");
  if (width > kMaxBitmapSide || height > kMaxBitmapSide || width * height > kMaxBitmapPixels)
    throw EImagoraError("Bitmap image is too large");
}

struct TGdImageDeleter {
  void operator()(gdImagePtr image) const { gdImageDestroy(image); }
};
using TGdImage = std::unique_ptr<gdImage, TGdImageDeleter>;

// A palette image with exactly the colours of a true-colour image that has at
// most 256 of them; nothing when it has more. libgd's quantizer would shift
// even the colours of a four-colour drawing.
TGdImage ExactPaletteImage(gdImagePtr image) {
  const int width = gdImageSX(image);
  const int height = gdImageSY(image);
  std::vector<int> colours;  // sorted true-colour values
  for (int y = 0; y < height; ++y) {
    int last = -1;
    for (int x = 0; x < width; ++x) {
      int c = gdImageTrueColorPixel(image, x, y) & 0xFFFFFF;
      if (c == last) continue;
      last = c;
      auto at = std::lower_bound(colours.begin(), colours.end(), c);
      if (at != colours.end() && *at == c) continue;
      if (colours.size() == 256) return nullptr;
      colours.insert(at, c);
    }
  }
  TGdImage palette(gdImageCreate(width, height));
  if (!palette) throw EImagoraError("Out of memory for the GIF image");
  for (int c : colours) gdImageColorAllocate(palette.get(), (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int c = gdImageTrueColorPixel(image, x, y) & 0xFFFFFF;
      int index = static_cast<int>(std::lower_bound(colours.begin(), colours.end(), c) - colours.begin());
      gdImageSetPixel(palette.get(), x, y, index);
    }
  return palette;
}

}  // namespace

TBitmap::~TBitmap() {
  if (image_) gdImageDestroy(image_);
}

void TBitmap::LoadFromBmp(std::string_view bytes) {
  CheckBmpHeader(bytes);
  // The decoder only reads the buffer.
  gdImagePtr image = gdImageCreateFromBmpPtr(static_cast<int>(bytes.size()), const_cast<char*>(bytes.data()));
  if (!image) throw EImagoraError("Bitmap image is not valid");
  if (image_) gdImageDestroy(image_);
  image_ = image;
}

int TBitmap::Width() const { return image_ ? gdImageSX(image_) : 0; }
int TBitmap::Height() const { return image_ ? gdImageSY(image_) : 0; }

std::string TBitmap::SaveToGif() const {
  if (!image_) throw EImagoraError("Bitmap image is empty");
  gdImagePtr source = image_;
  TGdImage palette;
  if (gdImageTrueColor(image_)) {
    palette = ExactPaletteImage(image_);
    if (!palette) palette.reset(gdImageCreatePaletteFromTrueColor(image_, 1, 256));
    if (!palette) throw EImagoraError("Bitmap cannot be encoded as GIF");
    source = palette.get();
  }
  int size = 0;
  std::unique_ptr<void, void (*)(void*)> gif(gdImageGifPtr(source, &size), gdFree);
  if (!gif || size <= 0) throw EImagoraError("Bitmap cannot be encoded as GIF");
  return std::string(static_cast<const char*>(gif.get()), static_cast<size_t>(size));
}

}  // namespace imagora
