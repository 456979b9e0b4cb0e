#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/pictures/PcxDecoder.h"
#include "tests/support/TempDir.h"

namespace {

std::string Fixture(const std::string& name) {
  return testsupport::ReadFileBytes(std::string(QUANDRA_SOURCE_DIR) + "/tests/catalogue/pictures/fixtures/" + name);
}

// The fixtures' pixel (x, y) of their 7 by 5 pattern; with alpha, that of
// the 32-bit fixture (make-fixtures.sh).
std::vector<uint8_t> Pattern(bool alpha = false) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const int a = alpha && (x + y) % 3 != 0 ? (40 * x + 5 * y) % 256 : 255;
      for (int v : {36 * x, 60 * y, 255 - 36 * x, a}) rgba.push_back(static_cast<uint8_t>(v));
    }
  return rgba;
}

// A header: 8 bits a pixel, RLE, the window 0..width-1 by 0..height-1.
std::string Header(int width, int height, int planes, int bytesPerLine) {
  std::string h(128, '\0');
  auto word = [&](size_t at, int v) {
    h[at] = static_cast<char>(v & 0xFF);
    h[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = 8;
  word(8, width - 1);
  word(10, height - 1);
  h[65] = static_cast<char>(planes);
  word(66, bytesPerLine);
  return h;
}

// The 256-colour palette, colour i = (i, 255 - i, 7).
std::string Palette() {
  std::string p(1, '\x0C');
  for (int i = 0; i < 256; ++i) p += {static_cast<char>(i), static_cast<char>(255 - i), '\x07'};
  return p;
}

// The 32-bit one, colour planes and an alpha plane with 7 bytes a line, is
// what ImageMagick writes for any picture with transparency.
TEST(PcxDecoder, ReadsEightTwentyFourAndThirtyTwoBitFixtures) {
  for (const char* name : {"picture8.pcx", "picture24.pcx", "picture32.pcx"}) {
    const std::string bytes = Fixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(IsPcxHeader(bytes));
    auto image = DecodePcx(bytes);
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->Width, 7);
    EXPECT_EQ(image->Height, 5);
    EXPECT_EQ(image->Pixels, Pattern(std::string(name) == "picture32.pcx")) << name;
  }
}

// A run may carry on into the next line, and the padding past the width
// (bytes per line beyond it) is not shown.
TEST(PcxDecoder, RunsCrossLinesAndPaddingIsSkipped) {
  // 3 wide, 2 high, 4 bytes a line: one run of 5 index-9 bytes, then 1, 2, 3.
  std::string file = Header(3, 2, 1, 4) + std::string("\xC5\x09\x01\x02\x03", 5) + Palette();
  auto image = DecodePcx(file);
  ASSERT_TRUE(image);
  const std::vector<uint8_t> expected = {9, 246, 7, 255, 9, 246, 7, 255, 9, 246, 7, 255,
                                         9, 246, 7, 255, 1, 254, 7, 255, 2, 253, 7, 255};
  EXPECT_EQ(image->Pixels, expected);
  // Empty runs take no place.
  file = Header(1, 1, 3, 1) + std::string("\xC0\x55\x0A\xC1\x0B\x0C", 6);
  image = DecodePcx(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Pixels, (std::vector<uint8_t>{10, 11, 12, 255}));
}

TEST(PcxDecoder, RefusesWhatItCannotReadWithoutAllocatingForIt) {
  const std::string good = Fixture("picture24.pcx");
  auto patched = [&](size_t at, char value) {
    std::string b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    const char* What;
    std::string Bytes;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"header cut short", good.substr(0, 127)},
      {"lines cut short", good.substr(0, good.size() - 3)},
      {"wrong maker byte", patched(0, 0x0B)},
      {"unknown version", patched(1, 9)},
      {"not run-length encoded", patched(2, 0)},
      {"4 bits a pixel", patched(3, 4)},
      {"2 planes", patched(65, 2)},
      {"5 planes", patched(65, 5)},
      {"alpha plane cut short", Fixture("picture32.pcx").substr(0, Fixture("picture32.pcx").size() - 3)},
      {"right edge left of left edge", patched(4, 9)},
      {"lines shorter than the width", patched(66, 6)},
      {"no palette marker", Header(1, 1, 1, 1) + std::string(1, '\x01') + std::string(769, '\0')},
      {"palette cut short", Header(1, 1, 1, 1) + std::string(1, '\x01') + Palette().substr(0, 700)},
      // 65536 by 65536 announced by a few bytes: refused before any buffer is made.
      {"huge picture, tiny file", Header(65536, 65536, 3, 65535) + std::string(64, '\x01')},
      {"run at the very end", Header(2, 1, 3, 2) + std::string("\xC5", 1)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodePcx(c.Bytes)) << c.What;
  }
  // The pixel limit: the 35-pixel fixture is read under 35 and refused under 34.
  EXPECT_TRUE(DecodePcx(good, 35));
  EXPECT_FALSE(DecodePcx(good, 34));
}

}  // namespace
