/*
 * Checks the notes' RTF reader and writer against a readable one-line description of the rich text
 * they produce. Describe flattens a TRichText into paragraphs split by "|", with formatted runs
 * wrapped in angle brackets, so each expectation is one string. The F helper builds the formats
 * that the writing and round-trip cases use. The reading cases feed ReadRtf editor output,
 * malformed and truncated input, plain text and oversized parameters. The other tests bound
 * nesting depth and run time, fix the exact bytes WriteRtf emits, require WriteRtf then ReadRtf to
 * give back an equal text, and pin how empty notes and NotesPlainText behave.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/notes/Rtf.h"

namespace {

// A format built attribute by attribute.
struct F : TTextFormat {
  // Each setter returns the same object, so a chain such as F().B().I() builds one format with
  // both attributes set.
  F& B() { Bold = true; return *this; }
  F& I() { Italic = true; return *this; }
  F& U() { Underline = true; return *this; }
  F& Fam(std::string family) { Family = std::move(family); return *this; }
  F& Size(int halfPoints) { HalfPoints = halfPoints; return *this; }
  F& Col(uint32_t rgb) { Color = rgb; return *this; }
};

// A rich text as one line: paragraphs joined by "|", a run in the default
// format as its text, any other as "<attributes:text>" (b i u, f=family,
// s=half points, c=rrggbb).
std::string Describe(const TRichText& text) {
  std::string out;
  for (size_t p = 0; p < text.Paragraphs.size(); ++p) {
    if (p) out += "|";
    for (const TTextRun& run : text.Paragraphs[p].Runs) {
      const TTextFormat& f = run.Format;
      // A run equal to a default-built format prints as bare text, so "a" followed by a bold "b"
      // reads "a<b:b>".
      if (f == TTextFormat{}) {
        out += run.Text;
        continue;
      }
      std::string attrs;
      // Joins attributes with commas in a fixed order (b, i, u, f, s, c), so one run in Arial at
      // 20 half points that is bold prints as "<b,f=Arial,s=20:bold>".
      auto add = [&](const std::string& a) { attrs += (attrs.empty() ? "" : ",") + a; };
      if (f.Bold) add("b");
      if (f.Italic) add("i");
      if (f.Underline) add("u");
      if (!f.Family.empty()) add("f=" + f.Family);
      // A HalfPoints value of 0 counts as no size and prints nothing, which is why "\fs0" in a
      // case below reads back as a plain run.
      if (f.HalfPoints) add("s=" + std::to_string(f.HalfPoints));
      // Color is tested for presence, not for value, so explicit black still prints "c=000000" and
      // stays apart from the automatic colour.
      if (f.Color) {
        char hex[8];
        // Pads to six hex digits, so 0x80 prints as "000080".
        std::snprintf(hex, sizeof hex, "%06x", *f.Color);
        add(std::string("c=") + hex);
      }
      out += "<" + attrs + ":" + run.Text + ">";
    }
  }
  return out;
}

struct TReadCase {
  const char* Name;
  std::string Input;
  std::string Expected;
};

TEST(Rtf, ReadsWhatEditorsWrite) {
  const std::vector<TReadCase> cases = {
      {"rich edit document",
       "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
       "{\\f1\\froman\\fprq2\\fcharset0 Times New Roman;}}\r\n"
       "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
       "\\viewkind4\\uc1\\pard\\f0\\fs20 Plain \\b bold\\b0  \\i it\\i0  \\ul un\\ulnone  \\cf1 red\\cf0\\par\r\n"
       "\\f1\\fs28 Big\\par\r\n}\r\n",
       "<f=Arial,s=20:Plain ><b,f=Arial,s=20:bold><f=Arial,s=20: ><i,f=Arial,s=20:it><f=Arial,s=20: >"
       "<u,f=Arial,s=20:un><f=Arial,s=20: ><f=Arial,s=20,c=ff0000:red>|<f=Times New Roman,s=28:Big>"},
      {"groups restore the format", "{\\rtf1 a{\\b b{\\i c}d}e}", "a<b:b><b,i:c><b:d>e"},
      {"switches off and plain", "{\\rtf1\\b\\i\\ul x\\b0 y\\i0\\ulnone z\\uldb\\b w\\plain v}",
       "<b,i,u:x><i,u:y>z<b,u:w>v"},
      {"underline switched off with ul0", "{\\rtf1\\ul a\\ul0 b}", "<u:a>b"},
      {"hex escapes in Windows-1252", "{\\rtf1 caf\\'e9 \\'80 \\'E4}", "caf\xC3\xA9 \xE2\x82\xAC \xC3\xA4"},
      {"unicode with fallback", "{\\rtf1 \\u233?t\\uc0\\u233 t\\uc2\\u233xyt}",
       "\xC3\xA9t\xC3\xA9t\xC3\xA9t"},
      {"unicode fallback as hex escape", "{\\rtf1\\uc1 \\u8364\\'80!}", "\xE2\x82\xAC!"},
      {"negative unicode and surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?\\u-3?}",
       "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"lone surrogates", "{\\rtf1 \\u55357?x\\u56832?}", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
      {"escaped characters", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"symbols", "{\\rtf1 a\\tab b\\emdash c\\~d\\lquote e\\rquote\\bullet }",
       "a\tb\xE2\x80\x94" "c\xC2\xA0" "d\xE2\x80\x98" "e\xE2\x80\x99\xE2\x80\xA2"},
      {"unknown control words are skipped", "{\\rtf1\\madeup12 a\\other-5 b\\x c}", "abc"},
      {"unknown starred groups are skipped", "{\\rtf1 a{\\*\\unknownthing {x}y}b}", "ab"},
      {"unknown plain groups show their text", "{\\rtf1 a{\\unknownthing x}b}", "axb"},
      {"hidden destinations", "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}"
       "{\\*\\generator G;}{\\pict\\pngblip 89504e47}a{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt link}}}",
       "alink"},
      {"binary data skipped by count", "{\\rtf1 a\\bin4 {}\\bc}", "ac"},
      {"line ends in the source are not text", "{\\rtf1 a\r\nb\nc}", "abc"},
      {"paragraphs and lines", "{\\rtf1 one\\par two\\line three\\par\\par}", "one|two|three|"},
      {"text after the last par", "{\\rtf1 one\\par two}", "one|two"},
      {"only a par", "{\\rtf1\\par}", ""},
      {"empty document", "{\\rtf1}", ""},
      {"flat font table, escaped name, default font", "{\\rtf1\\deff1{\\fonttbl\\f0 Arial;\\f1 Caf\\'e9 Sans;}x\\f0 y}",
       "<f=Caf\xC3\xA9 Sans:x><f=Arial:y>"},
      {"font entry without a semicolon, alternate name skipped",
       "{\\rtf1{\\fonttbl{\\f3{\\*\\falt Helv}Courier New}}\\f3 x}", "<f=Courier New:x>"},
      {"auto colour and a colour past the table", "{\\rtf1{\\colortbl;\\red0\\green0\\blue128;}\\cf0 a\\cf1 b\\cf9 c}",
       "a<c=000080:b>c"},
      {"font size", "{\\rtf1\\fs24 a\\fs0 b}", "<s=24:a>b"},
      {"plain text", "line one\r\nline two\nthree\r", "line one|line two|three"},
      {"plain text in Windows-1252", "caf\xE9", "caf\xC3\xA9"},
      {"plain text in UTF-8 with its mark", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
      {"plain text that mentions rtf later", "see {\\rtf1 b}", "see {\\rtf1 b}"},
      {"truncated inside a group", "{\\rtf1 abc{\\b def", "abc<b:def>"},
      {"truncated escapes", "{\\rtf1 a\\'e", "a"},
      {"truncated after backslash", "{\\rtf1 a\\", "a"},
      {"truncated font table", "{\\rtf1\\ansi{\\fonttbl{\\f0 Ari", ""},
      {"text after the document ends", "{\\rtf1 a}b}c", "a"},
      {"huge parameters", "{\\rtf1\\fs99999999999999999999 a\\uc99999999 \\u99999999999?b}", "<s=3276:a\xEF\xBF\xBF>"},
  };
  // Each case is read and described on its own, and the case name goes with any failure so one
  // failing input doesn't hide the others.
  for (const TReadCase& c : cases) EXPECT_EQ(Describe(ReadRtf(c.Input)), c.Expected) << c.Name;
}

TEST(Rtf, DeepGroupsAreSkippedAndBoundedInput) {
  // Text nested past the limit is dropped; the document goes on after it.
  std::string deep = "{\\rtf1 a";
  // The 200 open groups with "\b" reach past the depth limit, so "hidden" is dropped, while the
  // closing braces bring the reader back to the outer group for "b".
  for (int i = 0; i < 200; ++i) deep += "{\\b ";
  deep += "hidden";
  for (int i = 0; i < 200; ++i) deep += "}";
  deep += "b}";
  EXPECT_EQ(Describe(ReadRtf(deep)), "ab");

  // Text at the deepest group kept is still read.
  std::string kept = "{\\rtf1";
  // The loop starts at 1, so these braces plus the outer "{\rtf1" make exactly kMaxRtfDepth open
  // groups. The input is left unclosed, which the truncated cases show is accepted.
  for (size_t i = 1; i < kMaxRtfDepth; ++i) kept += "{";
  kept += "x";
  EXPECT_EQ(Describe(ReadRtf(kept)), "x");

  // A million open groups, or a million table entries, read quickly and
  // without growing a stack per group.
  const auto start = std::chrono::steady_clock::now();
  // A million braces go far past the limit, so the "x" is dropped and the description is empty.
  EXPECT_EQ(Describe(ReadRtf("{\\rtf1 " + std::string(1'000'000, '{') + "x")), "");
  std::string colours = "{\\rtf1{\\colortbl";
  // Every entry is "\red1;", so whichever entry "\cf1" picks, the colour is red 1, green 0, blue
  // 0, which prints as "010000".
  for (int i = 0; i < 200'000; ++i) colours += "\\red1;";
  colours += "}\\cf1 a}";
  EXPECT_EQ(Describe(ReadRtf(colours)), "<c=010000:a>");
  // One five-second bound covers both large inputs together.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Rtf, WritesWhatRichEditorsRead) {
  TRichText text;
  text.Append(TTextFormat{}, "Plain {x} ");
  text.Append(TTextFormat{"Arial", 24, true, false, false, 0xFF0000}, "caf\xC3\xA9");
  text.AddParagraph();
  text.Append(TTextFormat{"Arial", 0, false, true, true, std::nullopt}, "\xE2\x82\xAC\t1");
  EXPECT_EQ(WriteRtf(text),
            "{\\rtf1\\ansi\\ansicpg1252\\uc1{\\fonttbl{\\f0\\fnil Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
            "\\pard Plain \\{x\\} {\\f0\\fs24\\b\\cf1 caf\\u233\\'e9}\\par\r\n"
            "{\\f0\\i\\ul \\u8364\\'80\\tab 1}\\par\r\n}");
}

TEST(Rtf, RoundTripsEveryAttribute) {
  auto one = [](TTextFormat f, std::string s) {
    TRichText t;
    t.Append(f, s);
    return t;
  };
  std::vector<std::pair<const char*, TRichText>> cases;
  cases.push_back({"plain", one({}, "just text")});
  cases.push_back({"bold", one(F().B(), "b")});
  cases.push_back({"italic", one(F().I(), "i")});
  cases.push_back({"underline", one(F().U(), "u")});
  cases.push_back({"family", one(F().Fam("DejaVu Sans"), "f")});
  // A family holding RTF's own delimiters and a non-ASCII character has to be escaped in the font
  // table and still read back as the same name.
  cases.push_back({"family with ; { } \\ and accents", one(F().Fam("A;B{C}\\D \xC3\xA9"), "f")});
  cases.push_back({"size", one(F().Size(21), "s")});
  cases.push_back({"colour", one(F().Col(0x0080FF), "c")});
  // Colour 0 is set explicitly, so after the round trip it must still be present rather than
  // turning into the automatic colour.
  cases.push_back({"black is not automatic", one(F().Col(0x000000), "k")});
  cases.push_back({"everything", one({"Serif", 72, true, true, true, 0x123456}, "all")});
  cases.push_back({"astral and escapes", one({}, "\xF0\x9F\x98\x80 \\ { } ; \t \xE4\xB8\xAD")});
  {
    TRichText t;
    t.Append({}, "a");
    t.Append(F().B(), "b");
    t.Append(F().B().I(), "c");
    t.AddParagraph();
    t.AddParagraph();
    // Runs d and f share a family and colour, with e in between, so both table indexes have to
    // resolve to the right entries after the round trip.
    t.Append(F().Fam("Mono").Col(0xFF), "d");
    t.Append(F().Fam("Serif").Col(0xFF00), "e");
    t.Append(F().Fam("Mono").Col(0xFF), "f");
    t.AddParagraph();
    cases.push_back({"paragraphs, empty ones inside and at the end, shared tables", t});
  }
  {
    TRichText t;
    // Two empty paragraphs must survive, even though a single empty paragraph writes as "" (see
    // the next test).
    t.AddParagraph();
    t.AddParagraph();
    cases.push_back({"two empty paragraphs", t});
  }
  for (const auto& [name, text] : cases) {
    const std::string rtf = WriteRtf(text);
    // Comparing descriptions gives a readable failure. The direct comparison below also catches
    // what Describe merges, such as two adjacent plain runs "a" and "b" both printing as "ab".
    EXPECT_EQ(Describe(ReadRtf(rtf)), Describe(text)) << name << "\n" << rtf;
    EXPECT_EQ(ReadRtf(rtf), text) << name;
  }
}

TEST(Rtf, EmptyNotesAndPlainText) {
  // An empty note and a note with one empty paragraph both store as an empty string, so clearing a
  // note leaves the field empty.
  EXPECT_EQ(WriteRtf(TRichText{}), "");
  TRichText oneEmpty;
  oneEmpty.AddParagraph();
  EXPECT_EQ(WriteRtf(oneEmpty), "");
  EXPECT_TRUE(ReadRtf("").Paragraphs.empty());

  // The space after "\b0" only ends the control word, so one space reaches "coin". Paragraphs are
  // joined with "\r\n", and the final "\par" adds no trailing line end.
  EXPECT_EQ(NotesPlainText("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\b Gold\\b0  coin\\par second line\\par}"),
            "Gold coin\r\nsecond line");
  // A plain-text note goes through the same path, and its "\n" comes out as "\r\n".
  EXPECT_EQ(NotesPlainText("plain\nnote"), "plain\r\nnote");
  EXPECT_EQ(NotesPlainText(""), "");
}

}  // namespace
