/*
 * Turns a Windows bitmap into one GIF image. LoadFromBmp keeps the file bytes and a row reader
 * over them. SaveToGif reads every row twice: once to collect the exact colours and once to write
 * pixels through giflib into a string. A picture with at most 256 distinct colours is written with
 * exactly those colours. Any other picture is mapped onto a fixed 252-colour palette with ordered
 * dithering.
 */
#include "pictureserver/Bitmap.h"

#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace imagora {
namespace {

// The colours of the picture, sorted, when there are at most 256 of them.
std::optional<std::vector<uint32_t>> ExactColours(const TBmpRows& rows, std::vector<uint32_t>& row) {
  // Kept sorted, so both the lookup here and the index search in SaveToGif can use lower_bound.
  std::vector<uint32_t> colours;
  uint32_t last = 0;
  bool haveLast = false;
  for (int32_t y = 0; y < rows.Height(); ++y) {
    rows.ReadRow(y, row.data());
    for (uint32_t c : row) {
      // A run of equal neighbouring pixels costs one comparison instead of a binary search.
      if (haveLast && c == last) continue;
      last = c;
      haveLast = true;
      auto at = std::lower_bound(colours.begin(), colours.end(), c);
      if (at != colours.end() && *at == c) continue;
      // The 257th distinct colour gives up, so at most 256 ever get stored.
      if (colours.size() == 256) return std::nullopt;
      colours.insert(at, c);
    }
  }
  return colours;
}

// Pictures with more colours get a fixed palette of 6 red, 7 green and 6 blue
// levels (252 colours) and an 8x8 ordered dither: deterministic, no pass over
// the picture, and pure colours stay exact.
constexpr uint32_t kRedLevels = 6, kGreenLevels = 7, kBlueLevels = 6;

constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// The level (0 .. levels-1) of one channel value: floor(v * (levels-1) / 255 + t)
// with the threshold t = (b + 0.5) / 64 in (0, 1).
uint32_t DitherLevel(uint32_t value, uint32_t levels, uint32_t b) {
  // Integer form of the formula, scaled by 255 * 128. For value 255 with 6 levels and b 0: (163200
  // + 255) / 32640 = 5. For value 0 with b 63: 32385 / 32640 = 0. The largest threshold stays
  // below one level, so pure 0 and 255 never dither.
  return (value * (levels - 1) * 128 + (2 * b + 1) * 255) / (255 * 128);
}

// Rounds level * 255 / (levels - 1) to nearest. For 7 levels, level 1 gives (255 + 3) / 6 = 43 and
// level 6 gives 255.
uint32_t LevelValue(uint32_t level, uint32_t levels) { return (level * 255 + (levels - 1) / 2) / (levels - 1); }

// Entry order is (r * 7 + g) * 6 + b, the same index the dither loop computes, so no search is
// needed. 6 * 7 * 6 gives 252 entries.
std::vector<uint32_t> FixedPalette() {
  std::vector<uint32_t> palette;
  for (uint32_t r = 0; r < kRedLevels; ++r)
    for (uint32_t g = 0; g < kGreenLevels; ++g)
      for (uint32_t b = 0; b < kBlueLevels; ++b)
        palette.push_back(LevelValue(r, kRedLevels) << 16 | LevelValue(g, kGreenLevels) << 8 |
                          LevelValue(b, kBlueLevels));
  return palette;
}

// giflib's write callback: UserData is the string given to EGifOpen. Returning count reports every
// byte as written.
int AppendToString(GifFileType* gif, const GifByteType* bytes, int count) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
  return count;
}

struct TGifCloser {
  // Only runs when encoding stops early; the normal path closes explicitly to learn the result.
  void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};
struct TColourMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

[[noreturn]] void EncodeFailed() { throw EImagoraError("Bitmap cannot be encoded as GIF"); }

}  // namespace

void TBitmap::LoadFromBmp(std::string bytes) {
  // rows_ reads from bytes_, so it is dropped before bytes_ is replaced and its contents may move.
  rows_.reset();
  bytes_ = std::move(bytes);
  try {
    rows_ = std::make_unique<TBmpRows>(bytes_);
  } catch (...) {
    // After a failed load rows_ is null and bytes_ empty, so Empty() is true.
    bytes_.clear();
    throw;
  }
}

std::string TBitmap::SaveToGif() const {
  if (Empty()) throw EImagoraError("Bitmap image is empty");
  const TBmpRows& rows = *rows_;
  const int width = rows.Width();
  const int height = rows.Height();
  // One row buffer of width pixels, shared by the colour scan and the encoding loop.
  std::vector<uint32_t> rgb(static_cast<size_t>(width));
  std::optional<std::vector<uint32_t>> colours = ExactColours(rows, rgb);
  const bool exact = colours.has_value();
  const std::vector<uint32_t> palette = exact ? std::move(*colours) : FixedPalette();

  // GIF colour tables hold a power of two entries, at least two.
  int tableSize = 2;
  while (tableSize < static_cast<int>(palette.size())) tableSize *= 2;
  std::unique_ptr<ColorMapObject, TColourMapDeleter> map(GifMakeMapObject(tableSize, nullptr));
  if (!map) EncodeFailed();
  for (int i = 0; i < tableSize; ++i) {
    // Entries beyond the palette, such as 252 to 255 of the fixed one, are black and never
    // indexed.
    uint32_t c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : 0;
    map->Colors[i] = GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                  static_cast<GifByteType>(c)};
  }

  std::string out;
  int error = 0;
  std::unique_ptr<GifFileType, TGifCloser> gif(EGifOpen(&out, AppendToString, &error));
  if (!gif) EncodeFailed();
  if (EGifPutScreenDesc(gif.get(), width, height, map->BitsPerPixel, 0, map.get()) != GIF_OK ||
      EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) != GIF_OK)
    EncodeFailed();

  std::vector<GifPixelType> line(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    rows.ReadRow(y, rgb.data());
    const uint32_t* row = rgb.data();
    if (exact) {
      uint32_t last = row[0];
      // In exact mode every pixel colour is in the sorted palette, so lower_bound lands on it. The
      // search is redone only when the colour changes along the row.
      auto index = static_cast<GifPixelType>(std::lower_bound(palette.begin(), palette.end(), last) - palette.begin());
      for (int x = 0; x < width; ++x) {
        if (row[x] != last) {
          last = row[x];
          index = static_cast<GifPixelType>(std::lower_bound(palette.begin(), palette.end(), last) - palette.begin());
        }
        line[static_cast<size_t>(x)] = index;
      }
    } else {
      for (int x = 0; x < width; ++x) {
        const uint32_t b = kBayer8[y & 7][x & 7];
        const uint32_t c = row[x];
        const uint32_t r = DitherLevel(c >> 16, kRedLevels, b);
        const uint32_t g = DitherLevel((c >> 8) & 0xFF, kGreenLevels, b);
        const uint32_t bl = DitherLevel(c & 0xFF, kBlueLevels, b);
        line[static_cast<size_t>(x)] = static_cast<GifPixelType>((r * kGreenLevels + g) * kBlueLevels + bl);
      }
    }
    if (EGifPutLine(gif.get(), line.data(), width) != GIF_OK) EncodeFailed();
  }
  // Closing writes the trailer; the file is freed whatever the outcome.
  if (EGifCloseFile(gif.release(), &error) != GIF_OK) EncodeFailed();
  return out;
}

}  // namespace imagora
