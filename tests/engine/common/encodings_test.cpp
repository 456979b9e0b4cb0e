/*
 * Checks the engine's text encodings (hexadecimal in two digit cases, MIME Base64, UU and XX
 * coding and a copy format), which EncodeToFormat and DecodeFromFormat pick by numeric format id.
 * It also covers how ids resolve through FindStringFormat, how RegisterFormatClasses swaps an
 * entry, and how wide-string case mapping behaves. Two tests compare against the base64 tool and
 * Python's binascii through a shell and skip themselves when the tool is absent. Helpers give
 * seeded random bytes, run shell commands and capture the EStringFormat message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "engine/common/QuandraEncodings.h"
#include "tests/support/TempDir.h"

namespace {

// Ids of the built-in formats; GuardsAndLookups pairs each with its registered name.
constexpr int32_t kHex = 16, kHexLower = 1016, kMime64 = 4196, kUU = 21845, kXX = 22616;

// A fixed seed gives the same bytes on every run, so a failing size reproduces; each byte is the
// low 8 bits of one generator draw.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Runs a shell command and returns its standard output; ok is false when it
// could not run or failed.
std::string RunCommand(const std::string& cmd, bool& ok) {
  std::string out;
  // Only standard output is captured; standard error still reaches the console.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    ok = false;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A nonzero exit status sets ok to false, yet the output read so far is still returned.
  ok = pclose(p) == 0;
  return out;
}

bool HaveTool(const char* name) {
  bool ok;
  // command -v succeeds only when the name resolves to something runnable; its output is thrown
  // away.
  RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1", ok);
  return ok;
}

// Exceptions of any other type propagate, and a call that returns normally yields the sentinel
// text.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EStringFormat& e) {
    return e.Message();
  }
  return "(no EStringFormat)";
}

TEST(StringFormats, HexDecodeSkipsSeparatorsAndRestartsAtPrefix) {
  struct Case { const char* text; int32_t id; std::string bytes; };
  const Case cases[] = {
      {"4142", kHex, "AB"},         {"41 42", kHex, "AB"},       {"41:42", kHex, "AB"},
      {"414", kHex, "A"},           {"0x41", kHex, "A"},         {"$41", kHex, "A"},
      {"{4a,4B}\r\n", kHex, "JK"},  {"41 0x42", kHex, "B"},      {"0x41x42$43", kHex, "ABC"},
      {"41h 42H", kHex, "AB"},      {"4a 4B", kHexLower, "JK"},  {"0x00ff", kHexLower, std::string("\0\xff", 2)},
  };
  // The -1 length reads to the zero byte; "414" shows that a lone trailing digit makes no byte.
  for (const auto& c : cases) EXPECT_EQ(DecodeFromFormat(c.text, -1, c.id), c.bytes) << c.text;

  // One non-hex character fails the whole decode, and the message names the format by its
  // registered name.
  EXPECT_EQ(MessageOf([] { DecodeFromFormat("41G2", kHex); }), "Input is not an valid Hexadecimal Format.");
  EXPECT_EQ(MessageOf([] { DecodeFromFormat("41 g2", kHexLower); }),
            "Input is not an valid Hexadecimal lowercase Format.");
}

TEST(StringFormats, HexEncodeUsesTheFormatsDigitCase) {
  const std::string bytes("\x4a\xff\x00\x10", 4);
  EXPECT_EQ(EncodeToFormat(bytes, kHex), "4AFF0010");
  EXPECT_EQ(EncodeToFormat(bytes, kHexLower), "4aff0010");
  for (int32_t id : {kHex, kHexLower}) {
    const std::string all = RandomBytes(256, 7);
    // Each format must decode its own output back to the same 256 bytes.
    EXPECT_EQ(DecodeFromFormat(EncodeToFormat(all, id), id), all) << id;
  }
}

TEST(StringFormats, Mime64Groups) {
  struct Case { const char* text; std::string bytes; };
  const Case cases[] = {
      {"QUJD", "ABC"},       {"QUI=", "AB"},          {"QQ==", "A"},        {"QUJD\r\nQUJD", "ABCABC"},
      {"QUI", "AB"},         {"QQ", "A"},             {"Q", ""},            {" QU JD ", "ABC"},
      {"QQ==QUJD", "AABC"},  {"\"QUJD\";", "ABC"},
  };
  // Missing padding is tolerated ("QUI" gives "AB"), a lone "Q" carries only 6 bits and yields
  // nothing, and decoding goes on past padding in the middle.
  for (const auto& c : cases) EXPECT_EQ(DecodeFromFormat(c.text, kMime64), c.bytes) << c.text;
  EXPECT_EQ(EncodeToFormat("ABC", kMime64), "QUJD");
  EXPECT_EQ(EncodeToFormat("AB", kMime64), "QUI=");
  EXPECT_EQ(EncodeToFormat("A", kMime64), "QQ==");
  EXPECT_EQ(MessageOf([] { DecodeFromFormat("QU!D", kMime64); }), "Input is not an valid MIME Base 64 Format.");
}

TEST(StringFormats, GuardsAndLookups) {
  EXPECT_EQ(MessageOf([] { DecodeFromFormat("4142", 7); }), "String Format \"7\" not exists.");
  EXPECT_EQ(MessageOf([] { EncodeToFormat("AB", 7); }), "String Format \"7\" not exists.");
  // Empty input and format 0 give the empty text before the id is looked up.
  EXPECT_EQ(DecodeFromFormat("", 7), "");
  // A null pointer with a nonzero length still gives the empty text, since the id 7 is never
  // checked.
  EXPECT_EQ(EncodeToFormat(nullptr, 5, 7), "");
  EXPECT_EQ(EncodeToFormat("AB", 0), "");
  // A negative length reads up to the zero byte; -1 is the Base64 default.
  EXPECT_EQ(EncodeToFormat("AB\0CD", -1, -1), "QUI=");
  EXPECT_EQ(EncodeToFormat("AB\0CD", 5, kHex), "4142004344");
  // Id 1 returns its input unchanged, whatever the characters.
  EXPECT_EQ(DecodeFromFormat("41", -1, 1), "41");  // the copy format
  EXPECT_EQ(DecodeFromFormat("any ~ text!", 1), "any ~ text!");

  struct Row { int32_t id; const char* name; };
  const Row rows[] = {{1, "copy Input to Output"}, {16, "Hexadecimal"}, {1016, "Hexadecimal lowercase"},
                      {4196, "MIME Base 64"},      {21845, "UU Coding"},  {22616, "XX Coding"}};
  for (const auto& r : rows) {
    TStringFormatClass cls = FindStringFormat(r.id);
    ASSERT_NE(cls, nullptr) << r.id;
    EXPECT_EQ(cls->FormatId(), r.id);
    EXPECT_EQ(cls->Name(), r.name);
  }
  EXPECT_EQ(FindStringFormat(-1), &TStringFormat_MIME64::Class());
  EXPECT_EQ(FindStringFormat(0), nullptr);
  // The hex table starts with the sixteen upper-case digits, followed by the prefix characters X
  // and $.
  EXPECT_EQ(TStringFormat_HEX::Class().CharTable().substr(0, 18), "0123456789ABCDEFX$");
  EXPECT_EQ(TStringFormat_UU::Class().CharTable().substr(0, 3), "`!\"");
}

// Reports whatever id it is given, so it can take the place of a registered format; encoding
// "\x12" gives "12", which reversed is "21".
class ReversedHex : public TStringFormat_HEX {
 public:
  explicit ReversedHex(int32_t id) : id_(id) {}
  int32_t FormatId() const override { return id_; }
  std::string Encode(std::string_view bytes) const override {
    std::string s = TStringFormat_HEX::Encode(bytes);
    return std::string(s.rbegin(), s.rend());
  }

 private:
  int32_t id_;
};

TEST(StringFormats, RegisteringReplacesByIdInPlace) {
  static const ReversedHex replacement(16), unregistered(-1);
  // The entry with id 16 replaces the built-in hex format in the table.
  RegisterFormatClasses({&replacement, &unregistered});
  EXPECT_EQ(FindStringFormat(16), &replacement);
  EXPECT_EQ(EncodeToFormat("\x12", 16), "21");
  // Restores the built-in class; without this, later tests in the same process would get reversed
  // hex.
  RegisterFormatClasses({&TStringFormat_HEX::Class()});
  EXPECT_EQ(FindStringFormat(16), &TStringFormat_HEX::Class());
  EXPECT_EQ(EncodeToFormat("\x12", 16), "12");
}

TEST(StringFormats, Mime64AgreesWithCoreutils) {
  if (!HaveTool("base64")) GTEST_SKIP() << "base64 not installed";
  testsupport::TempDir dir;
  const auto file = dir / "in.bin";
  // Sizes sit on both sides of the 3-byte group and of 57 bytes, which encode to exactly one
  // 76-column line; 4097 spans many lines.
  for (size_t n : {1u, 2u, 3u, 4u, 5u, 57u, 58u, 59u, 100u, 4097u}) {
    const std::string bytes = RandomBytes(n, static_cast<uint32_t>(n));
    testsupport::WriteFileBytes(file, bytes);
    bool ok;
    // -w0 turns wrapping off, so the output can be compared directly with the unbroken
    // EncodeToFormat text.
    std::string unwrapped = RunCommand("base64 -w0 '" + file.string() + "'", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(EncodeToFormat(bytes, kMime64), unwrapped) << n;
    // coreutils wraps at 76 columns by default; the breaks are tolerated.
    std::string wrapped = RunCommand("base64 '" + file.string() + "'", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(DecodeFromFormat(wrapped, kMime64), bytes) << n;

    // And the other way: what this side encodes, coreutils decodes.
    testsupport::WriteFileBytes(file, EncodeToFormat(bytes, kMime64));
    EXPECT_EQ(RunCommand("base64 -d '" + file.string() + "'", ok), bytes) << n;
    EXPECT_TRUE(ok);
  }
}

// Python's binascii writes the classic UU lines (45 bytes each); mapping every
// symbol value to the XX alphabet gives the XX form of the same lines.
TEST(StringFormats, UUAndXXAgreeWithPythonBinascii) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not installed";
  testsupport::TempDir dir;
  const auto file = dir / "in.bin";
  // XX symbols, indexed by 6-bit value.
  const std::string xxSymbols = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Sizes around the 45-byte line that b2a_uu writes.
  for (size_t n : {1u, 2u, 3u, 44u, 45u, 46u, 90u, 200u}) {
    const std::string bytes = RandomBytes(n, static_cast<uint32_t>(n) + 100);
    testsupport::WriteFileBytes(file, bytes);
    bool ok;
    const std::string py =
        "import binascii,sys; d=open(sys.argv[1],'rb').read(); "
        "sys.stdout.write(''.join(binascii.b2a_uu(d[i:i+45], backtick=%s).decode() for i in range(0,len(d),45)))";
    // Format puts True in place of %s, so zero values come out as a backtick rather than a space.
    std::string uu = RunCommand("python3 -c \"" + classlib::Format(py, {"True"}) + "\" '" + file.string() + "'", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(EncodeToFormat(bytes, kUU), uu) << n;
    std::string xx;
    // A UU symbol is its value plus 32, and &63 maps the backtick (96) back to 0; '!' (33) becomes
    // value 1, which is '-'. Newlines are kept.
    for (char c : uu) xx.push_back(c == '\n' ? c : xxSymbols[(c - 32) & 63]);
    EXPECT_EQ(EncodeToFormat(bytes, kXX), xx) << n;
    EXPECT_EQ(DecodeFromFormat(xx, kXX), bytes) << n;

    // Old encoders write a space for zero and may drop trailing blanks.
    std::string old = RunCommand("python3 -c \"" + classlib::Format(py, {"False"}) + "\" '" + file.string() + "'", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(DecodeFromFormat(old, kUU), bytes) << n;
  }
  // '#' is 35, so the line holds 3 bytes; both the four blanks and the missing ones read as zeros.
  EXPECT_EQ(DecodeFromFormat("#    \r\n", kUU), std::string(3, '\0'));
  EXPECT_EQ(DecodeFromFormat("#\r\n", kUU), std::string(3, '\0'));
  // '~' is 126, which gives a value of 94, beyond the 6-bit range.
  EXPECT_EQ(MessageOf([] { DecodeFromFormat("#0V%T~", kUU); }), "Input is not an valid UU Coding Format.");
  // '#' is not in the XX alphabet.
  EXPECT_EQ(MessageOf([] { DecodeFromFormat("1#0V", kXX); }), "Input is not an valid XX Coding Format.");
}

TEST(WideCase, SimpleMappingKeepsLength) {
  EXPECT_EQ(WideUpperCase(u""), u"");
  EXPECT_EQ(WideLowerCase(u""), u"");
  // ß has no single-character upper case here, so it stays and the length is kept.
  EXPECT_EQ(WideUpperCase(u"abc äöü ß 1?"), u"ABC ÄÖÜ ß 1?");
  EXPECT_EQ(WideLowerCase(u"ABC ÄÖÜ ΣΑΣ"), u"abc äöü σασ");
  // A character outside the basic plane, and a lone surrogate that stays as it is.
  EXPECT_EQ(WideUpperCase(u"\U00010428x"), u"\U00010400X");
  // A high surrogate with no low one following passes through, while the letters around it are
  // still mapped.
  const std::u16string lone{u'a', char16_t(0xD800), u'b'};
  EXPECT_EQ(WideUpperCase(lone), (std::u16string{u'A', char16_t(0xD800), u'B'}));
}

}  // namespace
