// Bitmaps for the GIF reply: Windows bitmap files decoded by our own reader and
// encoded as GIF through giflib.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pictureserver/BmpReader.h"
#include "pictureserver/ImagoraError.h"

namespace imagora {

class TBitmap {
 public:
  // Decodes a Windows bitmap file; raises EImagoraError when it is not one, is
  // damaged, or is larger than the caps.
  void LoadFromBmp(std::string_view bytes);
  bool Empty() const { return image_.Pixels.empty(); }
  int Width() const { return image_.Width; }
  int Height() const { return image_.Height; }
  // One GIF image of the bitmap: its exact colours when it has at most 256,
  // otherwise a fixed palette with ordered dithering. Raises EImagoraError when
  // there is no bitmap.
  std::string SaveToGif() const;

 private:
  TBmpImage image_;
};

}  // namespace imagora
