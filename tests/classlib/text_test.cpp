#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "classlib/Text.h"
#include "classlib/TextKeys.h"

using namespace classlib;

namespace {

// Texts for the collation checks: case and accent variants, punctuation,
// digits, ligatures, ignorable controls, CJK and a supplementary character.
const std::vector<std::string> kCollationTable = {
    "b",  "a",   "A",    "á",     "Á",    "ä",     "Ä",      "ab", "a-b", "a b", "ab-", "B",
    "10", "9",   "z",    "Z",     "",     "é",     "e\xCC\x81", "e", "E",  "ß",   "ss", "SS",
    "st", "co-op", "coop", "Æ",   "ae",   "日本",  "\xF0\x9F\x98\x80", "\xEF\xAC\x81", "fi", "\x01",
    "a\x01", "Ω", "ω", "я", "Я", "ǆ", "ǅ", "Ǆ", "x\xE2\x80\x8By", "xy"};

std::vector<std::string> Sorted(bool caseInsensitive) {
  std::vector<std::string> v = kCollationTable;
  std::stable_sort(v.begin(), v.end(), [&](const std::string& a, const std::string& b) {
    return CollateCompare(a, b, caseInsensitive) < 0;
  });
  return v;
}

std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Both orders, one text a line in hex (followed by "=" when equal to the next).
std::string OrderDump() {
  std::string out;
  for (bool ci : {false, true}) {
    auto v = Sorted(ci);
    for (size_t i = 0; i < v.size(); ++i) {
      out += Hex(v[i]);
      if (i + 1 < v.size() && CollateCompare(v[i], v[i + 1], ci) == 0) out += '=';
      out += '\n';
    }
    out += "--\n";
  }
  return out;
}

// Run as a child with QUANDRA_COLLATION_DUMP set, the test program only prints
// the orders (before any test runs) and exits.
const bool kDumpedAndExited = [] {
  if (std::getenv("QUANDRA_COLLATION_DUMP") == nullptr) return false;
  std::string dump = OrderDump();
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  std::fflush(stdout);
  std::_Exit(0);
}();

std::string DumpUnderLocale(const std::string& locale) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "readlink failed";
  self[n] = 0;
  std::string cmd = "env LANG=" + locale + " LC_ALL=" + locale + " LC_COLLATE=" + locale +
                    " QUANDRA_COLLATION_DUMP=1 '" + std::string(self) + "'";
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return "popen failed";
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
  pclose(f);
  return out;
}

}  // namespace

TEST(Utf8, Validity) {
  struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},                   // é
      {"\xE2\x82\xAC", true},               // €
      {"\xF0\x9F\x98\x80", true},           // U+1F600
      {"\xED\x9F\xBF", true},               // U+D7FF, last before the surrogates
      {"\xEF\xBF\xBF", true},               // U+FFFF
      {"\xF4\x8F\xBF\xBF", true},           // U+10FFFF
      {"\xC0\x80", false},                  // overlong NUL
      {"\xC1\xBF", false},                  // overlong
      {"\xE0\x80\x80", false},              // overlong
      {"\xE0\x9F\xBF", false},              // overlong
      {"\xF0\x80\x80\x80", false},          // overlong
      {"\xED\xA0\x80", false},              // surrogate U+D800
      {"\xED\xBF\xBF", false},              // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},          // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},                      // stray continuation
      {"a\xC3", false},                     // truncated at the end
      {"\xE2\x82", false},
      {"\xF0\x9F\x98", false},
      {"\xC3\x28", false},                  // lead without continuation
      {"caf\xE9", false},                   // Windows-1252 é
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << Hex(c.text);
}

TEST(Utf8, CutAtByteLimitNeverSplitsACodePoint) {
  // a | é (2 bytes) | € (3 bytes) | U+1F600 (4 bytes): boundaries at 0 1 3 6 10.
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
  for (size_t limit = 0; limit < std::size(expected); ++limit) {
    EXPECT_EQ(Utf8CutBytes(s, limit), expected[limit]) << "limit " << limit;
    EXPECT_TRUE(IsValidUtf8(Utf8TruncateBytes(s, limit)));
  }
  // Bytes that form no sequence are units of their own and may be cut after.
  struct {
    std::string text;
    size_t limit, cut;
  } invalid[] = {
      {"a\xC3", 2, 2},          {"\x80\x80\x80\x80", 2, 2}, {"ab\xE2\x82", 3, 3}, {"ab\xE2\x82", 4, 4},
      {"\xF0\x9F\x98x", 2, 2},  {"\xE9t\xE9", 1, 1},        {"\xC3\xA9\xFF", 2, 2}, {"\xC3\xA9\xFF", 1, 0},
  };
  for (const auto& c : invalid) EXPECT_EQ(Utf8CutBytes(c.text, c.limit), c.cut) << Hex(c.text) << " " << c.limit;
}

TEST(Utf8, CountsAndSubstringsInCodePoints) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  EXPECT_EQ(Utf8Length(s), 5u);
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8Length("\xFF\xC3"), 2u);  // each stray byte counts once
  EXPECT_EQ(Utf8Substr(s, 1, 2), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Utf8Substr(s, 3), "\xF0\x9F\x98\x80z");
  EXPECT_EQ(Utf8Substr(s, 9, 2), "");
  EXPECT_EQ(Utf8Left(s, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Left(s, 100), s);
  EXPECT_EQ(Utf8ByteOffset(s, 3), 6u);
}

TEST(LegacyText, InvalidUtf8IsReadAsWindows1252) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                 // valid UTF-8 stays
      {"caf\xE9", "caf\xC3\xA9"},                     // é
      {"\x80 \x9F", "\xE2\x82\xAC \xC5\xB8"},         // € and Ÿ
      {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // unassigned: C1 controls
      {"\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},   // mixed: the whole text is 1252
      {"\xFF", "\xC3\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeText(c.in), c.out) << Hex(c.in);
    EXPECT_TRUE(IsValidUtf8(DecodeText(c.in)));
  }
  EXPECT_EQ(StripUtf8Bom("\xEF\xBB\xBFx"), "x");
  EXPECT_EQ(StripUtf8Bom("x"), "x");
}

TEST(Utf16, ConvertsBothWays) {
  const std::string texts[] = {"", "abc", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "日本語"};
  for (const auto& t : texts) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(t)), t) << Hex(t);
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf8ToUtf16("caf\xE9"), u"café");                  // Windows-1252 fallback
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // unpaired surrogate
  EXPECT_EQ(Utf16ToUtf8(u"a\xDC00" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf16Length(u"a\U0001F600b"), 3u);
  EXPECT_EQ(Utf16Substr(u"a\U0001F600bc", 1, 2), u"\U0001F600b");
}

TEST(CaseMapping, FullUnicodeAndAsciiVariants) {
  EXPECT_EQ(AnsiUpperCase("stra\xC3\x9F" "e \xC3\xA4\xC3\xB6\xC3\xBC i"), "STRASSE \xC3\x84\xC3\x96\xC3\x9C I");
  EXPECT_EQ(AnsiLowerCase("\xC3\x84\xC3\x96\xC3\x9C \xCE\xA9 ABC"), "\xC3\xA4\xC3\xB6\xC3\xBC \xCF\x89 abc");
  EXPECT_EQ(AnsiUpperCase("a\xFF" "b"), "A\xFF" "B");  // ill-formed bytes pass through
  EXPECT_EQ(AnsiUpperCase(""), "");
  EXPECT_EQ(WideUpperCase(u"stra\u00dfe \u00e9"), u"STRASSE \u00c9");
  EXPECT_EQ(WideLowerCase(u"\u0126\U00010400"), u"\u0127\U00010428");  // Deseret: outside the BMP
  EXPECT_EQ(WideUpperCase(u""), u"");
  EXPECT_EQ(UpperCase("abc \xC3\xA4z"), "ABC \xC3\xA4Z");
  EXPECT_EQ(LowerCase("ABC \xC3\x84Z"), "abc \xC3\x84z");
  EXPECT_EQ(CompareText("abc", "ABD"), -1);
  EXPECT_EQ(CompareText("ABC", "abc"), 0);
  EXPECT_EQ(CompareText("abc", "ab"), 1);
  EXPECT_TRUE(SameText("Name", "NAME"));
  EXPECT_FALSE(SameText("\xC3\xA4", "\xC3\x84"));  // ASCII only
  // Same bytes, folded letters, other lengths: as CompareText answers.
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"id", "id"}, {"iD", "Id"}, {"id", "ids"}, {"ids", "id"}, {"", "a"}, {"\xC3\xA4", "\xC3\xA4"},
           {"a\xC3\xA4", "A\xC3\xA4"}, {"[", "{"}, {"@", "`"}, {std::string("a\0b", 3), std::string("A\0B", 3)},
           {std::string("a\0b", 3), std::string("a\0c", 3)}})
    EXPECT_EQ(SameText(a, b), CompareText(a, b) == 0) << a << "|" << b;
  EXPECT_EQ(CompareStr("a", "B"), 1);
}

TEST(CaseMapping, IgnoresTheProcessLocale) {
  const std::string before = uloc_getDefault();
  UErrorCode st = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &st);
  EXPECT_EQ(AnsiUpperCase("i"), "I");  // not the Turkish dotted capital
  EXPECT_EQ(AnsiLowerCase("I"), "i");
  uloc_setDefault(before.c_str(), &st);
}

TEST(Collation, KnownOrder) {
  struct {
    const char* a;
    const char* b;
    int cs, ci;
  } cases[] = {
      {"a", "A", -1, 0},       {"A", "b", -1, -1},       {"A", "\xC3\xA1", -1, -1},  // case < accent < letter
      {"\xC3\xA4", "b", -1, -1},                                                      // ä with a, not after z
      {"a-b", "ab", -1, -1},   {"co-op", "coop", -1, -1},                             // punctuation counts
      {"10", "9", -1, -1},                                                            // no numeric order
      {"", "a", -1, -1},       {"abc", "abc", 0, 0},
      {"\xC3\xA9", "e\xCC\x81", 1, 0},   // composed and decomposed é: collation-equal, identical only ignoring case
      {"e", "\xC3\xA9", -1, -1},         // accents differ also without case
      {"STRASSE", "strasse", 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CollateCompare(c.a, c.b, false), c.cs) << c.a << " / " << c.b;
    EXPECT_EQ(CollateCompare(c.b, c.a, false), -c.cs) << c.b << " / " << c.a;
    EXPECT_EQ(CollateCompare(c.a, c.b, true), c.ci) << c.a << " / " << c.b << " (case-insensitive)";
  }
  EXPECT_EQ(CollateCompare("abcX", "abcY", false, 3), 0);
  EXPECT_EQ(CollateCompare("\xC3\xA4\xC3\xB6X", "\xC3\xA4\xC3\xB6Y", false, 2), 0);  // counts code points
  EXPECT_EQ(CollateCompare(u"abcX", u"abcY", false, 3), 0);
  EXPECT_EQ(AnsiCompareText("Zebra", "apple"), 1);
  EXPECT_TRUE(AnsiSameText("\xC3\x84pfel", "\xC3\xA4PFEL"));
  EXPECT_TRUE(WideSameText(u"\u00c4pfel", u"\u00e4PFEL"));
}

TEST(Collation, IsATotalOrderAndAgreesBetweenUtf8AndUtf16) {
  const auto& t = kCollationTable;
  std::vector<std::u16string> wide;
  for (const auto& s : t) wide.push_back(Utf8ToUtf16(s));
  for (bool ci : {false, true}) {
    for (size_t i = 0; i < t.size(); ++i) {
      for (size_t j = 0; j < t.size(); ++j) {
        const int ij = CollateCompare(t[i], t[j], ci);
        EXPECT_EQ(ij, -CollateCompare(t[j], t[i], ci)) << i << " " << j;
        EXPECT_EQ(ij, CollateCompare(wide[i], wide[j], ci)) << i << " " << j << " ci " << ci;
        if (!ci) {
          EXPECT_EQ(ij == 0, t[i] == t[j]) << i << " " << j;  // only identical texts are equal
        }
        for (size_t k = 0; k < t.size(); ++k) {
          const int jk = CollateCompare(t[j], t[k], ci);
          if (ij <= 0 && jk <= 0) {
            EXPECT_LE(CollateCompare(t[i], t[k], ci), 0) << i << " " << j << " " << k;
          }
        }
      }
    }
  }
}

// Plain ASCII texts are compared without the collator: every pair of
// characters, every pair of two-character texts over letters of both cases,
// digits, punctuation, a space and controls, and random texts, against a
// collator made as the program makes its own.
TEST(Collation, AsciiTextsCompareAsTheCollatorDoes) {
  UErrorCode st = U_ZERO_ERROR;
  UCollator* cs = ucol_open("root", &st);
  ucol_setAttribute(cs, UCOL_NORMALIZATION_MODE, UCOL_ON, &st);
  ucol_setAttribute(cs, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &st);
  UCollator* ci = ucol_clone(cs, &st);
  ucol_setAttribute(ci, UCOL_STRENGTH, UCOL_SECONDARY, &st);
  ASSERT_TRUE(U_SUCCESS(st)) << u_errorName(st);
  auto expected = [&](const std::string& a, const std::string& b, bool caseInsensitive) {
    UErrorCode e = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(caseInsensitive ? ci : cs, a.data(), static_cast<int32_t>(a.size()),
                                                b.data(), static_cast<int32_t>(b.size()), &e);
    const int c = r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    return c == 0 && !caseInsensitive ? (a < b ? -1 : a > b ? 1 : 0) : c;
  };
  int mismatches = 0;
  auto check = [&](const std::string& a, const std::string& b) {
    for (bool caseInsensitive : {false, true}) {
      const int want = expected(a, b, caseInsensitive);
      const int got = CollateCompare(a, b, caseInsensitive);
      const int wide = CollateCompare(Utf8ToUtf16(a), Utf8ToUtf16(b), caseInsensitive);
      if ((got != want || wide != want) && ++mismatches <= 20)
        ADD_FAILURE() << Hex(a) << " / " << Hex(b) << " ci " << caseInsensitive << ": " << got << " and " << wide
                      << ", the collator " << want;
    }
  };
  for (int x = 0; x < 128; ++x)
    for (int y = 0; y < 128; ++y) check(std::string(1, static_cast<char>(x)), std::string(1, static_cast<char>(y)));
  const std::string mixed = "aAbZz09 -_.'[~\x01\t";
  std::vector<std::string> pairs;
  for (char x : mixed)
    for (char y : mixed) pairs.push_back({x, y});
  for (const std::string& a : pairs)
    for (const std::string& b : pairs) check(a, b);
  std::mt19937 random(7);
  auto text = [&](const std::string& from) {
    std::string t(random() % 9, ' ');
    for (char& c : t) c = from[random() % from.size()];
    return t;
  };
  std::string ascii;
  for (int c = 1; c < 128; ++c) ascii += static_cast<char>(c);
  for (int i = 0; i < 20000; ++i) check(text(i % 2 ? ascii : mixed), text(i % 3 ? ascii : mixed));
  ucol_close(ci);
  ucol_close(cs);
}

// Fixed-width fields (a text, a NUL, then whatever the field held before, or
// no NUL when the text fills it) compare as CollateCompare compares their
// texts when both are printable ASCII, and are left to it otherwise: lengths
// across the eight-byte steps, controls, DEL and UTF-8.
TEST(Collation, FixedWidthPrintableTexts) {
  std::mt19937 random(11);
  const std::string from = std::string("aAbZz09 -_.'[~\x01\t\x7F") + "\xC3\xA4";
  auto text = [&] {
    std::string t(random() % 20, ' ');
    for (char& c : t) c = from[random() % from.size()];
    return t;
  };
  auto printable = [](const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  };
  auto field = [&](const std::string& t, size_t width) {
    std::string f = t;
    if (f.size() < width) f += '\0';
    while (f.size() < width) f += static_cast<char>(random() % 256);  // left over, never read
    return f;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string a = text(), b = i % 7 ? text() : a;
    const size_t width = std::max(a.size(), b.size()) + random() % 3;
    const std::string fa = field(a, width), fb = field(b, width);
    for (bool caseInsensitive : {false, true}) {
      const std::optional<int> got = CollatePrintableTexts(fa.data(), width, fb.data(), width, caseInsensitive);
      if (printable(a) && printable(b)) {
        const int want = CollateCompare(a, b, caseInsensitive);
        ASSERT_TRUE(got.has_value()) << a << " / " << b;
        ASSERT_EQ(*got < 0 ? -1 : *got > 0, want < 0 ? -1 : want > 0) << a << " / " << b << " ci " << caseInsensitive;
      } else {
        ASSERT_FALSE(got.has_value()) << a << " / " << b;
      }
    }
  }
}

TEST(Collation, SameOrderWhateverTheLocale) {
  const std::string here = OrderDump();
  for (const char* locale : {"C", "de_DE.UTF-8", "sv_SE.UTF-8", "tr_TR.UTF-8"})
    EXPECT_EQ(DumpUnderLocale(locale), here) << "LANG=" << locale;
  // A changed ICU default in this process does not reach collators made afterwards.
  const std::string before = uloc_getDefault();
  UErrorCode st = U_ZERO_ERROR;
  uloc_setDefault("sv_SE", &st);
  std::string inThread;
  std::thread([&] { inThread = OrderDump(); }).join();
  uloc_setDefault(before.c_str(), &st);
  EXPECT_EQ(inThread, here);
}

TEST(Collation, ThreadsCompareConcurrently) {
  const auto expectedCs = Sorted(false), expectedCi = Sorted(true);
  std::vector<int> ok(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      bool same = true;
      for (int round = 0; round < 20; ++round) same = same && Sorted(false) == expectedCs && Sorted(true) == expectedCi;
      ok[static_cast<size_t>(t)] = same;
    });
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_TRUE(v);
}
