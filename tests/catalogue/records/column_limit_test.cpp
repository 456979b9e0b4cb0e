/*
 * Tests two helpers that keep an edit box within a byte-limited column. One counts the UTF-8 bytes
 * a UTF-16 string needs. The other trims an edited string to a byte limit, cutting only whole
 * characters, and returns the new cursor. It cuts text just before the cursor first, or from the
 * end when the cursor is 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/ports/ColumnLimit.h"

namespace {

// Repeats a unit, which may be a surrogate pair, the given number of times.
std::u16string Repeat(std::u16string_view unit, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(ColumnLimit, CountsBytesOfUtf8) {
  EXPECT_EQ(Utf8SizeOfUtf16(u""), 0u);
  EXPECT_EQ(Utf8SizeOfUtf16(u"abc"), 3u);
  // U+00E9 needs 2 bytes and U+65E5 needs 3; a surrogate pair needs 4 though it is two UTF-16
  // units.
  EXPECT_EQ(Utf8SizeOfUtf16(u"\u00E9"), 2u);
  EXPECT_EQ(Utf8SizeOfUtf16(u"\u65E5"), 3u);
  EXPECT_EQ(Utf8SizeOfUtf16(u"\U0001F600"), 4u);
  // An unpaired surrogate is written as the replacement character.
  EXPECT_EQ(Utf8SizeOfUtf16(std::u16string(1, u'\xD800')), 3u);
}

// What a box of a column of 80 keeps after each edit: the text and the cursor.
TEST(ColumnLimit, EditsPastTheColumnAreCutOnACharacter) {
  const std::u16string e = u"\u00E9";
  const std::u16string emoji = u"\U0001F600";
  struct Case {
    const char* what;
    std::u16string text;
    size_t cursor;
    std::u16string kept;
    size_t keptCursor;
  };
  const Case cases[] = {
      {"80 ASCII fit", Repeat(u"a", 80), 80, Repeat(u"a", 80), 80},
      {"85 typed stop at 80", Repeat(u"a", 85), 85, Repeat(u"a", 80), 80},
      {"80 e-acute pasted keep 40", Repeat(e, 80), 80, Repeat(e, 40), 40},
      {"a 41st e-acute is refused", Repeat(e, 41), 41, Repeat(e, 40), 40},
      {"79 bytes and a 2-byte character", Repeat(u"a", 79) + e, 80, Repeat(u"a", 79), 79},
      {"a pair is cut whole", Repeat(u"a", 78) + emoji, 80, Repeat(u"a", 78), 78},
      {"76 bytes and a pair fit", Repeat(u"a", 76) + emoji, 78, Repeat(u"a", 76) + emoji, 78},
      {"pasted in the middle: the paste is cut", Repeat(u"a", 40) + Repeat(u"b", 50) + Repeat(u"c", 40), 90,
       Repeat(u"a", 40) + Repeat(u"b", 0) + Repeat(u"c", 40), 40},
      {"part of a paste in the middle stays", u"xx" + Repeat(u"b", 10) + Repeat(u"c", 74), 12,
       u"xx" + Repeat(u"b", 4) + Repeat(u"c", 74), 6},
      {"no cursor: the end goes", Repeat(u"a", 81), 0, Repeat(u"a", 80), 0},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    // In the middle paste, 40 a's, 50 b's and 40 c's with the cursor at 90 make 130 bytes. That is
    // 50 over, so the whole paste before the cursor goes, leaving 80 bytes with the cursor at 40.
    // In the "xx" case, 86 bytes need 6 cut, so four b's stay and the cursor moves from 12 to 6.
    const size_t cursor = FitToColumn(text, c.cursor, 80);
    EXPECT_TRUE(text == c.kept) << c.what << ": " << text.size() << " units kept";
    EXPECT_EQ(cursor, c.keptCursor) << c.what;
    EXPECT_LE(Utf8SizeOfUtf16(text), 80u) << c.what;
  }
}

}  // namespace
