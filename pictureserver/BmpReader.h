// Windows bitmap files decoded into plain RGB pixels. The bytes come from
// picture files anyone may have written, so every count and size is checked
// against the caps and the bytes left before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pictureserver/ImagoraError.h"

namespace imagora {

// GIF stores sizes in 16 bits; the pixel cap keeps one request's memory bounded.
inline constexpr int32_t kMaxBitmapSide = 65535;
inline constexpr int64_t kMaxBitmapPixels = 40'000'000;

struct TBmpImage {
  int32_t Width = 0;
  int32_t Height = 0;
  // 0xRRGGBB, Width * Height of them, the top row first.
  std::vector<uint32_t> Pixels;
};

// A Windows bitmap file read a row at a time, without the whole picture in
// memory. Making it checks the file as DecodeBmp does (a run-length stream is
// walked whole) and raises likewise. The bytes stay the caller's and must
// outlive it.
class TBmpRows {
 public:
  explicit TBmpRows(std::string_view bytes, int64_t maxPixels = kMaxBitmapPixels);
  ~TBmpRows();
  TBmpRows(const TBmpRows&) = delete;
  TBmpRows& operator=(const TBmpRows&) = delete;
  int32_t Width() const;
  int32_t Height() const;
  // Picture row y (0 = the top) as 0xRRGGBB into row[0 .. Width()).
  void ReadRow(int32_t y, uint32_t* row) const;

 private:
  class TDecoder;
  std::unique_ptr<const TDecoder> decoder_;
};

// Reads the stored forms in use: 1, 4 and 8 bits through a colour table
// (8 and 4 also run-length encoded), 16 and 32 bits plain or with bit masks,
// 24 bits; the 12-byte old header and the 40-byte and longer ones. Raises
// EImagoraError when the bytes are not such a file, are damaged, or announce
// more than maxPixels (or a side above kMaxBitmapSide).
TBmpImage DecodeBmp(std::string_view bytes, int64_t maxPixels = kMaxBitmapPixels);

}  // namespace imagora
