// Bitmaps for the GIF reply: Windows bitmap files decoded by our own reader and
// encoded as GIF through giflib.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pictureserver/BmpReader.h"
#include "pictureserver/ImagoraError.h"

namespace imagora {

class TBitmap {
 public:
  // Takes a Windows bitmap file; raises EImagoraError when it is not one, is
  // damaged, or is larger than the caps. The picture is decoded a row at a
  // time as it is encoded, never held whole.
  void LoadFromBmp(std::string bytes);
  bool Empty() const { return !rows_; }
  int Width() const { return rows_ ? rows_->Width() : 0; }
  int Height() const { return rows_ ? rows_->Height() : 0; }
  // One GIF image of the bitmap: its exact colours when it has at most 256,
  // otherwise a fixed palette with ordered dithering. Raises EImagoraError when
  // there is no bitmap.
  std::string SaveToGif() const;

 private:
  std::string bytes_;
  std::unique_ptr<TBmpRows> rows_;  // over bytes_
};

}  // namespace imagora
