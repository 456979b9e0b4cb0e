#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

#include "pictureserver/Bitmap.h"
#include "tests/pictureserver/BmpFixtures.h"
#include "tests/pictureserver/GifDecode.h"

using bmpfixtures::MakeBmp;
using bmpfixtures::Rgb;
using giftest::DecodeGif;
using imagora::EImagoraError;
using imagora::TBitmap;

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
    auto decoded = DecodeGif(gif);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Width, w);
    EXPECT_EQ(decoded->Height, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(decoded->At(x, y), bmpfixtures::Quadrants(x, y, w, h)) << x << "," << y;
  }
}

TEST(Bitmap, PhotoWithManyColoursIsQuantized) {
  const int w = 64, h = 40;  // 2560 colours
  auto source = [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6), static_cast<uint8_t>(128)};
  };
  std::string bmp = MakeBmp(w, h, 24, false, source);
  TBitmap bitmap;
  bitmap.LoadFromBmp(bmp);
  std::string gif = bitmap.SaveToGif();
  auto decoded = DecodeGif(gif);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->Width, w);
  EXPECT_EQ(decoded->Height, h);
  EXPECT_LE(decoded->TableSize, 256);
  // Dithering picks one of the two palette levels around each value: never
  // more than one level step (255/5 for red and blue, 255/6 for green) away.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb want = source(x, y), got = decoded->At(x, y);
      ASSERT_LE(std::abs(want.r - got.r), 51) << x << "," << y;
      ASSERT_LE(std::abs(want.g - got.g), 43) << x << "," << y;
      ASSERT_LE(std::abs(want.b - got.b), 51) << x << "," << y;
    }
  EXPECT_EQ(bitmap.SaveToGif(), gif);  // the same picture gives the same bytes
}

TEST(Bitmap, UpTo256ColoursStayExact) {
  for (int colours : {1, 2, 3, 256, 257}) {
    SCOPED_TRACE(testing::Message() << colours << " colours");
    const int w = 32, h = 9;  // 288 pixels: every colour appears
    auto source = [&](int x, int y) {
      int i = (y * w + x) % colours;
      return Rgb{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13 + 1), static_cast<uint8_t>(i * 251 / 257)};
    };
    TBitmap bitmap;
    bitmap.LoadFromBmp(MakeBmp(w, h, 24, false, source));
    auto decoded = DecodeGif(bitmap.SaveToGif());
    ASSERT_TRUE(decoded);
    int differing = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) differing += decoded->At(x, y) == source(x, y) ? 0 : 1;
    if (colours <= 256)
      EXPECT_EQ(differing, 0);
    else
      EXPECT_GT(differing, 0);  // quantised: a fixed palette cannot hold these
  }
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

// A few bytes of run-length data stand for millions of pixels: the GIF is
// made a row at a time, never from the whole picture (36 MB here).
TEST(Bitmap, LargeRunLengthPictureIsConvertedWithoutHoldingIt) {
  const int side = 3000;
  const std::string stream = {10, 1, 0, 0,            // bottom row: ten pixels of colour 1, end of line
                              0,  2, 5, static_cast<char>(200),  // delta: five right, 200 up
                              3,  1, 0, 1};           // three of colour 1, end of picture
  std::string bmp = "BM";
  bmpfixtures::Put32(bmp, static_cast<uint32_t>(14 + 40 + 8 + stream.size()));
  bmpfixtures::Put32(bmp, 0);
  bmpfixtures::Put32(bmp, 14 + 40 + 8);
  for (uint32_t v : {40u, uint32_t(side), uint32_t(side)}) bmpfixtures::Put32(bmp, v);
  bmpfixtures::Put16(bmp, 1);
  bmpfixtures::Put16(bmp, 8);
  for (uint32_t v : {1u, uint32_t(stream.size()), 0u, 0u, 2u, 0u}) bmpfixtures::Put32(bmp, v);
  for (uint32_t c : {0x204060u, 0xE0C0A0u}) bmpfixtures::Put32(bmp, c);
  bmp += stream;

  auto peakKilobytes = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  const long before = peakKilobytes();
  TBitmap bitmap;
  bitmap.LoadFromBmp(bmp);
  const std::string gif = bitmap.SaveToGif();
  EXPECT_LT(peakKilobytes() - before, 12 * 1024);

  auto decoded = DecodeGif(gif);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->Width, side);
  ASSERT_EQ(decoded->Height, side);
  const Rgb back{0x20, 0x40, 0x60}, ink{0xE0, 0xC0, 0xA0};
  const struct {
    int x, y;
    Rgb colour;
  } probes[] = {{0, side - 1, ink},   {9, side - 1, ink},   {10, side - 1, back}, {5, side - 202, ink},
                {7, side - 202, ink}, {8, side - 202, back}, {4, side - 202, back}, {0, 0, back}};
  for (const auto& p : probes) EXPECT_EQ(decoded->At(p.x, p.y), p.colour) << p.x << "," << p.y;
}
