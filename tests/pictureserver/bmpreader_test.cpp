#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pictureserver/BmpReader.h"
#include "tests/pictureserver/BmpFixtures.h"

using bmpfixtures::Put16;
using bmpfixtures::Put32;
using imagora::DecodeBmp;
using imagora::EImagoraError;
using imagora::TBmpImage;

namespace {

// One bitmap file: a header of infoSize bytes (12, 40 or longer), the masks
// after a 40-byte header (longer ones carry them inside), the colour table and
// the pixel bytes.
struct BmpLayout {
  uint32_t infoSize = 40;
  int32_t width = 0;
  int32_t height = 0;  // negative: top row first
  uint32_t bits = 24;
  uint32_t compression = 0;
  uint32_t colourCount = 0;  // written to the header
  std::vector<uint32_t> table;  // 0xRRGGBB
  std::vector<uint32_t> masks;  // red, green, blue
  std::string pixels;
};

std::string Build(const BmpLayout& s) {
  std::string info;
  Put32(info, s.infoSize);
  if (s.infoSize == 12) {
    Put16(info, static_cast<uint32_t>(s.width));
    Put16(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bits);
  } else {
    Put32(info, static_cast<uint32_t>(s.width));
    Put32(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bits);
    Put32(info, s.compression);
    Put32(info, static_cast<uint32_t>(s.pixels.size()));
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, s.colourCount);
    Put32(info, 0);
    std::string masks;
    for (uint32_t m : s.masks) Put32(masks, m);
    if (s.infoSize > 40) {
      masks.resize(s.infoSize - 40, '\0');
      info += masks;
    } else {
      info += masks;  // after the header
    }
  }
  for (uint32_t c : s.table) {
    info += static_cast<char>(c & 0xFF);
    info += static_cast<char>((c >> 8) & 0xFF);
    info += static_cast<char>((c >> 16) & 0xFF);
    if (s.infoSize != 12) info += '\0';
  }
  std::string out = "BM";
  const uint32_t offset = 14 + static_cast<uint32_t>(info.size());
  Put32(out, offset + static_cast<uint32_t>(s.pixels.size()));
  Put32(out, 0);
  Put32(out, offset);
  return out + info + s.pixels;
}

// Rows padded to four bytes, the bottom row first unless topDown; value(x, y)
// is a colour index for up to 8 bits, else the stored pixel value.
std::string PackRows(int width, int height, int bits, bool topDown, const std::function<uint32_t(int, int)>& value) {
  const int stride = (width * bits + 31) / 32 * 4;
  std::string out;
  for (int i = 0; i < height; ++i) {
    const int y = topDown ? i : height - 1 - i;
    std::string row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
      uint32_t v = value(x, y);
      if (bits <= 8) {
        int bit = x * bits;
        row[static_cast<size_t>(bit / 8)] |= static_cast<char>(v << (8 - bits - bit % 8));
      } else {
        for (int b = 0; b < bits / 8; ++b) row[static_cast<size_t>(x * bits / 8 + b)] = static_cast<char>(v >> (8 * b));
      }
    }
    out += row;
  }
  return out;
}

// Eight colours whose channels are 0 or 255: exact in every depth.
uint32_t Colour(int i) { return (i & 4 ? 0xFF0000u : 0) | (i & 2 ? 0x00FF00u : 0) | (i & 1 ? 0x0000FFu : 0); }
const std::vector<uint32_t> kEightColours = {Colour(0), Colour(1), Colour(2), Colour(3),
                                             Colour(4), Colour(5), Colour(6), Colour(7)};
int Pattern(int x, int y) { return (x + 2 * y) % 8; }

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

}  // namespace

TEST(BmpReader, StoredLayouts) {
  const int w = 13, h = 5;  // odd width: every depth pads its rows
  // 16 and 32 bits through masks: each channel all ones or zero.
  auto packed = [](uint32_t rMask, uint32_t gMask, uint32_t bMask) {
    return [=](int x, int y) {
      uint32_t c = Colour(Pattern(x, y));
      return (c & 0xFF0000 ? rMask : 0) | (c & 0x00FF00 ? gMask : 0) | (c & 0x0000FF ? bMask : 0);
    };
  };
  auto index = [](int x, int y) { return static_cast<uint32_t>(Pattern(x, y)); };
  auto bgr = [](int x, int y) { return Colour(Pattern(x, y)); };
  struct Case {
    const char* name;
    BmpLayout layout;
    std::function<uint32_t(int, int)> expected;
  };
  const std::vector<uint32_t> twoColours = {0x102030, 0xF0E0D0};
  const Case cases[] = {
      {"1 bit", {40, w, h, 1, 0, 2, twoColours, {}, PackRows(w, h, 1, false, [](int x, int y) { return (x + y) % 2u; })},
       [&](int x, int y) { return twoColours[(x + y) % 2]; }},
      {"4 bits", {40, w, h, 4, 0, 8, kEightColours, {}, PackRows(w, h, 4, false, index)}, bgr},
      {"8 bits, short table, top-down", {40, w, -h, 8, 0, 8, kEightColours, {}, PackRows(w, h, 8, true, index)}, bgr},
      {"16 bits 5-5-5", {40, w, h, 16, 0, 0, {}, {}, PackRows(w, h, 16, false, packed(0x7C00, 0x03E0, 0x001F))}, bgr},
      {"16 bits 5-6-5 masks", {40, w, h, 16, 3, 0, {}, {0xF800, 0x07E0, 0x001F}, PackRows(w, h, 16, false, packed(0xF800, 0x07E0, 0x001F))}, bgr},
      {"32 bits masks in a long header", {108, w, -h, 32, 3, 0, {}, {0xFF00, 0xFF0000, 0xFF000000}, PackRows(w, h, 32, true, packed(0xFF00, 0xFF0000, 0xFF000000))}, bgr},
      {"old header, 8 bits", {12, w, h, 8, 0, 0, [] { auto t = kEightColours; t.resize(256, 0); return t; }(), {}, PackRows(w, h, 8, false, index)}, bgr},
      {"old header, 24 bits", {12, w, h, 24, 0, 0, {}, {}, PackRows(w, h, 24, false, bgr)}, bgr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBmpImage image = DecodeBmp(Build(c.layout));
    ASSERT_EQ(image.Width, w);
    ASSERT_EQ(image.Height, h);
    ASSERT_EQ(image.Pixels.size(), size_t{w * h});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(image.Pixels[static_cast<size_t>(y * w + x)], c.expected(x, y)) << x << "," << y;
  }
}

TEST(BmpReader, RunLengthEncoded) {
  const std::vector<uint32_t> table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  struct Case {
    const char* name;
    int width, height;
    uint32_t bits, compression;
    std::string stream;
    std::vector<std::vector<int>> rows;  // expected indexes, top row first
  } cases[] = {
      {"8 bits", 6, 4, 8, 1,
       Bytes({3, 1, 0, 3, 2, 3, 1, 0, 0, 0,  // run, absolute run with its pad byte, end of line
              9, 2, 0, 0,                    // a run past the row's end is cut
              0, 2, 2, 1,                    // delta: two right, one up
              2, 3, 0, 1}),                  // end of picture
       {{0, 0, 3, 3, 0, 0}, {0, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2}, {1, 1, 1, 2, 3, 1}}},
      {"4 bits", 5, 2, 4, 2,
       Bytes({5, 0x12, 0, 0,              // alternating run
              0, 3, 0x31, 0x20, 2, 0x33,  // absolute run of three in two bytes, run
              0, 0}),                     // no end mark needed once every row is done
       {{3, 1, 2, 3, 3}, {1, 2, 1, 2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBmpImage image = DecodeBmp(Build({40, c.width, c.height, c.bits, c.compression, 4, table, {}, c.stream}));
    ASSERT_EQ(image.Pixels.size(), static_cast<size_t>(c.width * c.height));
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        EXPECT_EQ(image.Pixels[static_cast<size_t>(y * c.width + x)], table[static_cast<size_t>(c.rows[y][x])])
            << x << "," << y;
  }
}

TEST(BmpReader, DamagedLayoutsRaise) {
  const std::vector<uint32_t> four = {0, 0xFF0000, 0x00FF00, 0x0000FF};
  auto rle8 = [&](std::string stream) { return BmpLayout{40, 4, 2, 8, 1, 4, four, {}, std::move(stream)}; };
  std::string plain = PackRows(4, 2, 24, false, [](int, int) { return 0x123456u; });
  std::string masksCut = Build({40, 4, 2, 16, 3, 0, {}, {}, ""});
  std::string tableCut = Build({40, 4, 2, 8, 0, 0, {}, {}, ""}) + std::string(100, '\0');
  std::string offsetPastEnd = Build({40, 4, 2, 24, 0, 0, {}, {}, plain});
  offsetPastEnd[10] = static_cast<char>(0xFF);
  std::string infoPastEnd = Build({40, 4, 2, 24, 0, 0, {}, {}, ""});
  infoPastEnd[14] = static_cast<char>(0xF0);
  const std::string bad[] = {
      Build({40, 4, 2, 24, 4, 0, {}, {}, plain}),        // embedded JPEG
      Build({40, 4, 2, 2, 0, 0, {}, {}, plain}),         // no such depth
      Build({40, 4, 2, 24, 3, 0, {}, {0xFF, 0xFF00, 0xFF0000}, plain}),  // masks need 16 or 32 bits
      Build({40, 4, 2, 4, 1, 4, four, {}, Bytes({0, 1})}),  // 8-bit runs on 4 bits
      Build({20, 4, 2, 24, 0, 0, {}, {}, plain}),        // no such header
      Build({12, 0, 2, 24, 0, 0, {}, {}, plain}),
      masksCut,
      tableCut,
      offsetPastEnd,
      infoPastEnd,
      Build(rle8(Bytes({4, 1, 0, 0}))),               // ends with a row left
      Build(rle8(Bytes({4, 1, 0, 0, 0, 4, 1, 2}))),   // absolute run cut short
      Build(rle8(Bytes({4, 1, 0, 0, 0, 2, 1}))),      // delta cut short
  };
  for (size_t i = 0; i < std::size(bad); ++i) EXPECT_THROW(DecodeBmp(bad[i]), EImagoraError) << "case " << i;
}

TEST(BmpReader, PixelCapIsCheckedFirst) {
  // Run-length data of a few bytes may announce any size.
  std::string rle = Build({40, 1000, 1000, 8, 1, 2, {0, 0xFFFFFF}, {}, Bytes({0, 1})});
  EXPECT_EQ(DecodeBmp(rle).Pixels.size(), 1'000'000u);
  EXPECT_THROW(DecodeBmp(rle, 999'999), EImagoraError);
}

TEST(BmpReader, ShortPlainFileTakesNoPixelMemory) {
  // 6,000 x 6,000 at 24 and 1 bits (under the pixel cap: 144 MB of pixels)
  // announced by a header with only one row behind it.
  auto peakKilobytes = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  const long before = peakKilobytes();
  for (uint32_t bits : {24u, 1u}) {
    const std::vector<uint32_t> table = bits == 1 ? std::vector<uint32_t>{0, 0xFFFFFF} : std::vector<uint32_t>{};
    const std::string row = PackRows(6000, 1, static_cast<int>(bits), false, [](int, int) { return 1u; });
    EXPECT_THROW(DecodeBmp(Build({40, 6000, 6000, bits, 0, 0, table, {}, row})), EImagoraError) << bits;
  }
  EXPECT_LT(peakKilobytes() - before, 16 * 1024);
}
