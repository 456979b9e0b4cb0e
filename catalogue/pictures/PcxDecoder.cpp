/*
 * Decodes PCX bytes into RGBA. ReadHeader checks the 128-byte header and derives the picture's
 * extents, plane count and bytes per line. DecodePcx then takes the trailing palette for one-plane
 * pictures, bounds the work by the pixel limit and the encoded length, and expands the run-length
 * data one line at a time into a reused buffer. Each line is converted to RGBA before the next is
 * read.
 */
#include "catalogue/pictures/PcxDecoder.h"

#include <array>
#include <cstddef>

#include "classlib/LittleEndian.h"

namespace {

constexpr size_t kHeaderSize = 128;
// The 256-colour palette: a 0x0C marker and 768 bytes of RGB at the very end.
constexpr size_t kPaletteSize = 769;
constexpr uint8_t kPaletteMarker = 0x0C;

struct THeader {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Planes = 0;
  int32_t BytesPerLine = 0;
};

// Reads a little-endian 16-bit value at offset at; it is only called after ReadHeader has checked
// that all 128 header bytes exist.
uint16_t Word(std::string_view b, size_t at) { return static_cast<uint16_t>(classlib::GetLE(b.data() + at, 2)); }

std::optional<THeader> ReadHeader(std::string_view b) {
  if (b.size() < kHeaderSize) return std::nullopt;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
  const uint8_t version = byte(1);
  // Byte 0 must be 0x0A and byte 2 must be 1 (run-length encoding); versions above 5, and version
  // 1, are refused.
  if (byte(0) != 0x0A || byte(2) != 1 || version > 5 || version == 1) return std::nullopt;
  if (byte(3) != 8) return std::nullopt;
  THeader h;
  h.Planes = byte(65);
  if (h.Planes != 1 && h.Planes != 3 && h.Planes != 4) return std::nullopt;
  const uint16_t xMin = Word(b, 4), yMin = Word(b, 6), xMax = Word(b, 8), yMax = Word(b, 10);
  if (xMax < xMin || yMax < yMin) return std::nullopt;
  // Bounds are inclusive: xMin 0 and xMax 639 give a width of 640.
  h.Width = xMax - xMin + 1;
  h.Height = yMax - yMin + 1;
  h.BytesPerLine = Word(b, 66);
  // The conversion reads line[x] for every x below Width in each plane, so a plane line shorter
  // than Width is refused.
  if (h.BytesPerLine < h.Width) return std::nullopt;
  return h;
}

}  // namespace

bool IsPcxHeader(std::string_view bytes) { return ReadHeader(bytes).has_value(); }

std::optional<TRgbaImage> DecodePcx(std::string_view bytes, int64_t maxPixels) {
  const std::optional<THeader> header = ReadHeader(bytes);
  if (!header) return std::nullopt;
  const THeader& h = *header;
  // Multiplied in 64 bits, since two 16-bit extents can reach 65536 × 65536, which is beyond
  // int32_t.
  if (int64_t{h.Width} * h.Height > maxPixels) return std::nullopt;

  size_t dataEnd = bytes.size();
  std::array<uint8_t, 768> palette{};
  if (h.Planes == 1) {
    if (bytes.size() < kHeaderSize + kPaletteSize) return std::nullopt;
    dataEnd = bytes.size() - kPaletteSize;
    if (static_cast<uint8_t>(bytes[dataEnd]) != kPaletteMarker) return std::nullopt;
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(bytes[dataEnd + 1 + i]);
  }
  // Two encoded bytes give at most 63 decoded ones: a file too short for its
  // announced lines is refused before the picture is allocated.
  const int64_t lineBytes = int64_t{h.Planes} * h.BytesPerLine;
  const int64_t encoded = static_cast<int64_t>(dataEnd - kHeaderSize);
  // Example: 3 planes of 640 bytes over 480 lines need 921600 decoded bytes, so at least 28800
  // encoded bytes must lie between the header and dataEnd.
  if (lineBytes * h.Height > encoded * 32) return std::nullopt;

  TRgbaImage image;
  image.Width = h.Width;
  image.Height = h.Height;
  image.Pixels.resize(static_cast<size_t>(h.Width) * static_cast<size_t>(h.Height) * 4);
  std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
  size_t pos = kHeaderSize;
  // A run may go on into the next line.
  uint8_t runValue = 0;
  int runLeft = 0;
  for (int32_t y = 0; y < h.Height; ++y) {
    for (uint8_t& out : line) {
      // Each turn takes at least one byte; some encoders write empty runs.
      while (runLeft == 0) {
        if (pos >= dataEnd) return std::nullopt;
        const uint8_t c = static_cast<uint8_t>(bytes[pos++]);
        // A byte with both top bits set starts a run whose length is its low six bits: 0xC5
        // repeats the next byte 5 times, and 0xC0 gives an empty run.
        if ((c & 0xC0) == 0xC0) {
          if (pos >= dataEnd) return std::nullopt;
          runLeft = c & 0x3F;
          runValue = static_cast<uint8_t>(bytes[pos++]);
        } else {
          runLeft = 1;
          runValue = c;
        }
      }
      out = runValue;
      --runLeft;
    }
    uint8_t* row = image.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(h.Width) * 4;
    for (int32_t x = 0; x < h.Width; ++x) {
      uint8_t* px = row + static_cast<size_t>(x) * 4;
      if (h.Planes == 1) {
        // The index is at most 255 × 3 = 765, so index + 2 stays inside the 768-byte palette.
        const size_t index = static_cast<size_t>(line[static_cast<size_t>(x)]) * 3;
        px[0] = palette[index];
        px[1] = palette[index + 1];
        px[2] = palette[index + 2];
        px[3] = 255;
      } else {
        // Planes lie one after another in the line, BytesPerLine apart: red, green and blue, then
        // alpha when there are four.
        for (int p = 0; p < 3; ++p) px[p] = line[static_cast<size_t>(p) * h.BytesPerLine + static_cast<size_t>(x)];
        px[3] = h.Planes == 4 ? line[size_t{3} * h.BytesPerLine + static_cast<size_t>(x)] : 255;
      }
    }
  }
  return image;
}
