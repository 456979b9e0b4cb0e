// Decodes a GIF reply for the tests (first image, its colours as RGB).
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/pictureserver/BmpFixtures.h"

namespace giftest {

// The decoded first frame: Width and Height of that frame, TableSize the colour count of the map
// used, and Pixels one RGB per pixel, row by row.
struct TGifPicture {
  int Width = 0;
  int Height = 0;
  int TableSize = 0;
  std::vector<bmpfixtures::Rgb> Pixels;  // top row first
  bmpfixtures::Rgb At(int x, int y) const { return Pixels[static_cast<size_t>(y * Width + x)]; }
};

inline std::optional<TGifPicture> DecodeGif(const std::string& bytes) {
  struct Source {
    const std::string* bytes;
    size_t pos;
  } source{&bytes, 0};
  // giflib input callback: copies up to count bytes from the string at pos and returns fewer at
  // the end, so giflib sees a short read.
  auto read = [](GifFileType* gif, GifByteType* to, int count) -> int {
    auto* s = static_cast<Source*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(count), s->bytes->size() - s->pos);
    std::memcpy(to, s->bytes->data() + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
  };
  int error = 0;
  GifFileType* gif = DGifOpen(&source, read, &error);
  if (!gif) return std::nullopt;
  std::optional<TGifPicture> out;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) {
    const SavedImage& image = gif->SavedImages[0];
    // A local colour map wins over the global one; with neither, the result stays empty.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const int w = image.ImageDesc.Width, h = image.ImageDesc.Height;
    // Only a frame covering the whole screen is accepted, so At() can index by the screen width.
    if (map && w == gif->SWidth && h == gif->SHeight) {
      TGifPicture p{w, h, map->ColorCount, {}};
      bool ok = true;
      for (int i = 0; i < w * h && ok; ++i) {
        int index = image.RasterBits[i];
        // An index outside the colour map stops the loop and leaves the result empty.
        ok = index < map->ColorCount;
        if (ok) p.Pixels.push_back({map->Colors[index].Red, map->Colors[index].Green, map->Colors[index].Blue});
      }
      if (ok) out = std::move(p);
    }
  }
  DGifCloseFile(gif, &error);
  return out;
}

}  // namespace giftest
