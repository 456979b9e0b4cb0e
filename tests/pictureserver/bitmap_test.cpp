#include <gd.h>
#include <gtest/gtest.h>

#include <memory>

#include "pictureserver/Bitmap.h"
#include "tests/pictureserver/BmpFixtures.h"

using bmpfixtures::MakeBmp;
using bmpfixtures::Rgb;
using imagora::EImagoraError;
using imagora::TBitmap;

namespace {

struct GdImageDeleter {
  void operator()(gdImagePtr p) const { gdImageDestroy(p); }
};
using GdImage = std::unique_ptr<gdImage, GdImageDeleter>;

GdImage DecodeGif(const std::string& gif) {
  return GdImage(gdImageCreateFromGifPtr(static_cast<int>(gif.size()), const_cast<char*>(gif.data())));
}

Rgb PixelOf(gdImagePtr im, int x, int y) {
  int c = gdImageGetPixel(im, x, y);
  return {static_cast<uint8_t>(gdImageRed(im, c)), static_cast<uint8_t>(gdImageGreen(im, c)),
          static_cast<uint8_t>(gdImageBlue(im, c))};
}

}  // namespace

TEST(Bitmap, EveryStoredFormBecomesAGifWithSameSizeAndColours) {
  struct Case {
    int bits;
    bool topDown;
  } cases[] = {{24, false}, {24, true}, {8, false}, {32, false}, {32, true}};
  const int w = 37, h = 21;  // odd width: rows carry padding
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, top-down " << c.topDown);
    std::string bmp = MakeBmp(w, h, c.bits, c.topDown, [&](int x, int y) { return bmpfixtures::Quadrants(x, y, w, h); });
    TBitmap bitmap;
    bitmap.LoadFromBmp(bmp);
    EXPECT_EQ(bitmap.Width(), w);
    EXPECT_EQ(bitmap.Height(), h);
    std::string gif = bitmap.SaveToGif();
    ASSERT_EQ(gif.substr(0, 3), "GIF");
    GdImage decoded = DecodeGif(gif);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(gdImageSX(decoded.get()), w);
    EXPECT_EQ(gdImageSY(decoded.get()), h);
    for (int y : {0, h - 1})
      for (int x : {0, w - 1}) EXPECT_EQ(PixelOf(decoded.get(), x, y), bmpfixtures::Quadrants(x, y, w, h)) << x << "," << y;
  }
}

TEST(Bitmap, PhotoWithManyColoursIsQuantized) {
  const int w = 64, h = 40;  // 2560 colours
  std::string bmp = MakeBmp(w, h, 24, false, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6), static_cast<uint8_t>(128)};
  });
  TBitmap bitmap;
  bitmap.LoadFromBmp(bmp);
  GdImage decoded = DecodeGif(bitmap.SaveToGif());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(gdImageSX(decoded.get()), w);
  EXPECT_EQ(gdImageSY(decoded.get()), h);
  EXPECT_LE(gdImageColorsTotal(decoded.get()), 256);
}

TEST(Bitmap, DamagedOrOversizedBitmapsRaise) {
  std::string good = MakeBmp(4, 4, 24, false, [](int, int) { return Rgb{1, 2, 3}; });
  auto withDims = [&](int32_t width, int32_t height) {
    std::string b = good;
    for (int i = 0; i < 4; ++i) {
      b[18 + i] = static_cast<char>((static_cast<uint32_t>(width) >> (8 * i)) & 0xFF);
      b[22 + i] = static_cast<char>((static_cast<uint32_t>(height) >> (8 * i)) & 0xFF);
    }
    return b;
  };
  std::string notBmp = good;
  notBmp[0] = 'X';
  std::string bad[] = {
      "",
      "BM",
      notBmp,
      good.substr(0, 30),                 // header cut short
      good.substr(0, good.size() - 20),   // pixel rows cut short
      withDims(0, 4),
      withDims(-4, 4),
      withDims(70000, 1),                 // wider than GIF can store
      withDims(20000, 20000),             // over the pixel cap, announced by a small file
      withDims(4, INT32_MIN),
  };
  for (size_t i = 0; i < std::size(bad); ++i) {
    TBitmap bitmap;
    EXPECT_THROW(bitmap.LoadFromBmp(bad[i]), EImagoraError) << "case " << i;
  }
  TBitmap empty;
  EXPECT_THROW((void)empty.SaveToGif(), EImagoraError);
}
