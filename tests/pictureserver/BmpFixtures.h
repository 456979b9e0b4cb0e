// Small Windows bitmap files written field by field for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bmpfixtures {

// One pixel colour; the defaulted equality lets the palette lookup in MakeBmp find colours it has
// already seen.
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Writes the low 16 bits of v with the least significant byte first, the byte order of BMP header
// fields.
inline void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A BMP of the given depth (8 with a palette of the colours used, 24 or 32);
// topDown stores the first row first (negative height).
inline std::string MakeBmp(int width, int height, int bits, bool topDown,
                           const std::function<Rgb(int x, int y)>& pixel) {
  std::vector<Rgb> palette;
  // Returns the palette slot of c and appends c on first sight, so slots follow the order in which
  // colours are first met while rows are scanned.
  auto paletteIndex = [&](Rgb c) {
    for (size_t i = 0; i < palette.size(); ++i)
      if (palette[i] == c) return static_cast<uint8_t>(i);
    palette.push_back(c);
    return static_cast<uint8_t>(palette.size() - 1);
  };
  // Each stored row is padded to a multiple of four bytes: width 37 at 24 bits gives (888 + 31) /
  // 32 * 4 = 112 bytes, so one pad byte follows the 111 pixel bytes.
  const int rowBytes = ((width * bits + 31) / 32) * 4;
  std::string rows;
  for (int i = 0; i < height; ++i) {
    // Bottom-up files store the last picture row first, so pixel() is asked for y = height - 1
    // when i = 0.
    int y = topDown ? i : height - 1 - i;
    std::string row;
    for (int x = 0; x < width; ++x) {
      Rgb c = pixel(x, y);
      if (bits == 8) {
        row += static_cast<char>(paletteIndex(c));
      } else {
        row += static_cast<char>(c.b);
        row += static_cast<char>(c.g);
        row += static_cast<char>(c.r);
        if (bits == 32) row += '\0';
      }
    }
    row.resize(static_cast<size_t>(rowBytes), '\0');
    rows += row;
  }
  // An 8-bit file always carries a full 256-entry table of four bytes each; unused slots are
  // filled with black below.
  const uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
  const uint32_t offset = 14 + 40 + paletteBytes;
  std::string out = "BM";
  Put32(out, offset + static_cast<uint32_t>(rows.size()));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  // A negative height in the header marks top-down row order.
  Put32(out, static_cast<uint32_t>(topDown ? -height : height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, 0);  // no compression
  Put32(out, static_cast<uint32_t>(rows.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, bits == 8 ? 256 : 0);
  Put32(out, 0);
  if (bits == 8) {
    palette.resize(256, Rgb{0, 0, 0});
    for (const Rgb& c : palette) {
      out += static_cast<char>(c.b);
      out += static_cast<char>(c.g);
      out += static_cast<char>(c.r);
      out += '\0';
    }
  }
  return out + rows;
}

// Four coloured quadrants: a picture whose orientation and colours can be checked.
inline Rgb Quadrants(int x, int y, int width, int height) {
  bool right = x >= width / 2;
  bool bottom = y >= height / 2;
  if (!right && !bottom) return {255, 0, 0};
  if (right && !bottom) return {0, 255, 0};
  if (!right && bottom) return {0, 0, 255};
  return {255, 255, 255};
}

}  // namespace bmpfixtures
