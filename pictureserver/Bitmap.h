// Bitmaps for the GIF reply: Windows bitmap files decoded and encoded as GIF
// through libgd.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "classlib/SysUtils.h"

struct gdImageStruct;

namespace imagora {

class EImagoraError : public classlib::Exception {
 public:
  using Exception::Exception;
};

// GIF stores sizes in 16 bits; the pixel cap keeps one request's memory bounded.
inline constexpr int32_t kMaxBitmapSide = 65535;
inline constexpr int64_t kMaxBitmapPixels = 40'000'000;

class TBitmap {
 public:
  TBitmap() = default;
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Decodes a Windows bitmap file; raises EImagoraError when it is not one, is
  // damaged, or is larger than the caps.
  void LoadFromBmp(std::string_view bytes);
  bool Empty() const { return image_ == nullptr; }
  int Width() const;
  int Height() const;
  // One GIF image of the bitmap; raises EImagoraError when there is none.
  std::string SaveToGif() const;

 private:
  gdImageStruct* image_ = nullptr;
};

}  // namespace imagora
