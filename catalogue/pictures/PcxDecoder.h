// PCX pictures decoded from memory into RGBA: 8 bits per pixel with the
// 256-colour palette at the end of the file, 24 bits as three 8-bit colour
// planes per line, or 32 bits as those and an alpha plane (what tools write
// for a picture with transparency), all run-length encoded. Picture files come from anywhere,
// so every size is checked before it is used and nothing larger than the
// picture's own pixels is ever allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct TRgbaImage {
  int32_t Width = 0;
  int32_t Height = 0;
  // Four bytes a pixel (red, green, blue, alpha: 255 but from an alpha
  // plane), rows top to bottom.
  std::vector<uint8_t> Pixels;
};

// The most pixels a decoded picture may have (64 MB of RGBA): far beyond any
// picture a record holds, far below what a 16-bit header can announce.
inline constexpr int64_t kPcxMaxPixels = 16 * 1024 * 1024;

// Whether bytes start with a PCX header this decoder reads.
bool IsPcxHeader(std::string_view bytes);

// The picture, or nothing for a file that is not a PCX picture of the
// kinds above, is cut short or has more than maxPixels pixels.
std::optional<TRgbaImage> DecodePcx(std::string_view bytes, int64_t maxPixels = kPcxMaxPixels);
