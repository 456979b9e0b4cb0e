/*
 * Compares classlib::Format with the Free Pascal runtime. It compiles a Pascal peer, runs it on a
 * shared tab-separated case table and checks its output line by line against Format's, with
 * EConvertError shown as "!EConvertError". A second table covers rules where Format differs:
 * rejected directives, texts for infinity and NaN, unsigned values, and widths counted in code
 * points. The last tests check that long double arguments keep their precision and that FormatTo
 * appends to existing output.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "tests/support/TempDir.h"

using classlib::EConvertError;
using classlib::Format;
using classlib::TVarRec;

namespace {

// QUANDRA_SOURCE_DIR is a macro the build must define. The peer source and the case table are
// found under it.
const std::string kPeerDir = std::string(QUANDRA_SOURCE_DIR) + "/tests/classlib/peer";

// Keeps empty fields and always returns at least one: "" gives one empty field, and a trailing
// separator gives an empty last field.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// line keeps the raw table text so that failure messages can show it.
struct Case {
  std::string line;
  std::string format;
  std::vector<TVarRec> args;
};

// The case table shared with the Pascal peer (see format_peer.pas for its form).
std::vector<Case> LoadCases() {
  // A missing file gives an empty table, which the size check in the peer test then catches.
  std::ifstream in(kPeerDir + "/format_cases.txt");
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto fields = Split(line, '\t');
    // fields[0] is the format. Each later field is a kind letter, one skipped character, and the
    // value starting at index 2.
    Case c{line, fields[0], {}};
    for (size_t i = 1; i < fields.size(); ++i) {
      const char kind = fields[i][0];
      const std::string value = fields[i].substr(2);
      switch (kind) {
        case 'i': c.args.emplace_back(std::stoi(value)); break;
        case 'I': c.args.emplace_back(std::stoll(value)); break;
        case 'd': {
          double d = 0;
          // from_chars ignores the global locale. If parsing fails, d stays 0.
          std::from_chars(value.data(), value.data() + value.size(), d);
          c.args.emplace_back(d);
          break;
        }
        case 's': c.args.emplace_back(value); break;
        case 'c': c.args.emplace_back(value[0]); break;
        // Only "1" is true. Any other text is false.
        case 'b': c.args.emplace_back(value == "1"); break;
        // The value text of a 'p' argument is ignored, and a null pointer is always passed.
        case 'p': c.args.emplace_back(nullptr); break;
        default: ADD_FAILURE() << "bad argument in case table: " << line;
      }
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::string Ours(const std::string& format, const std::vector<TVarRec>& args) {
  try {
    // Only EConvertError is turned into the marker text. Any other exception fails the test.
    return Format(format, std::span<const TVarRec>(args));
  } catch (const EConvertError&) {
    return "!EConvertError";
  }
}

// Returns the command's whole standard output, or an empty string if popen fails. The exit status
// is discarded.
std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

}  // namespace

// The same table through the Free Pascal runtime in Delphi mode.
TEST(FormatPeer, MatchesFreePascal) {
  if (std::system("command -v fpc >/dev/null 2>&1") != 0) GTEST_SKIP() << "fpc not installed";
  testsupport::TempDir dir;
  const std::string d = dir.path().string();
  const std::string exe = d + "/format_peer";
  // -Mdelphi selects Delphi mode, and -FE and -FU put the executable and unit files in the
  // temporary folder. Compiler output goes to fpc.log, which is shown if compilation fails.
  const std::string compile = "fpc -Mdelphi -FE" + d + " -FU" + d + " -o" + exe + " " + kPeerDir +
                              "/format_peer.pas > " + d + "/fpc.log 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0) << testsupport::ReadFileBytes(dir / "fpc.log");
  const auto peer = Split(RunCommand(exe + " " + kPeerDir + "/format_cases.txt"), '\n');
  const auto cases = LoadCases();
  // Stops an empty or truncated table from letting the comparison pass with nothing to check.
  ASSERT_GT(cases.size(), 100u);
  // A trailing newline makes Split return one extra empty element, so the peer may have more
  // entries than there are cases, but never fewer.
  ASSERT_GE(peer.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(Ours(cases[i].format, cases[i].args), peer[i]) << "case: " << cases[i].line;
}

// Where we deliberately differ from the peer: it accepts broken directives
// silently and uses its own words for infinities; we raise and use the class
// library's documented texts. Widths and precisions count code points.
TEST(Format, OwnRules) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In "%5s|" with "äö", the text is four bytes but two code points, so three spaces pad it to
  // width five.
  struct {
    std::string format;
    std::vector<TVarRec> args;
    std::string expected;
  } cases[] = {
      {"%", {}, "!EConvertError"},
      {"abc%", {}, "!EConvertError"},
      {"%z", {1}, "!EConvertError"},
      {"% d", {1}, "!EConvertError"},
      {"%+d", {1}, "!EConvertError"},
      {"%:d", {1}, "!EConvertError"},
      {"%5%", {}, "!EConvertError"},
      {"%.-1f", {1.0}, "!EConvertError"},
      {"%999999999d", {1}, "!EConvertError"},
      {"%*d", {1000000, 1}, "!EConvertError"},
      {"%f", {inf}, "INF"},
      {"%e", {-inf}, "-INF"},
      {"%g", {nan}, "NAN"},
      {"%5f|", {inf}, "  INF|"},
      // Default precision 15 for e and g.
      {"%e", {1.0}, "1.00000000000000E+000"},
      {"%g", {0.1}, "0.1"},
      {"%g", {1e15}, "1E15"},
      // Unsigned 32- and 64-bit values keep their value.
      {"%d", {4000000000u}, "4000000000"},
      {"%d", {18446744073709551615ull}, "18446744073709551615"},
      {"%x", {18446744073709551615ull}, "FFFFFFFFFFFFFFFF"},
      {"%u", {-1L}, "18446744073709551615"},
      // Text widths and precisions count code points, never split one.
      {"%5s|", {"äö"}, "   äö|"},
      {"%-4s|", {"日本"}, "日本  |"},
      {"%.1s", {"€uro"}, "€"},
      {"%.2s", {"a\xF0\x9F\x98\x80z"}, "a\xF0\x9F\x98\x80"},
      {"%s", {u"wide \u00e9"}, "wide é"},
      {"%s", {std::u16string(u"\U0001F600")}, "\xF0\x9F\x98\x80"},
      // Precision beyond 18 shows 18.
      {"%.25e", {1.0}, "1.00000000000000000E+000"},
  };
  // Uses the same "!EConvertError" mapping as the peer comparison.
  for (const auto& c : cases) EXPECT_EQ(Ours(c.format, c.args), c.expected) << "format: " << c.format;
}

TEST(Format, LongDoubleArgumentsKeepTheirDigits) {
  // The double nearest 0.1 is 0.10000000000000000555…, so 18 decimals end in 006. The long double
  // is formatted from its own value, not narrowed to double first.
  EXPECT_EQ(Format("%.18f", {0.1L}), "0.100000000000000000");
  EXPECT_EQ(Format("%.18f", {0.1}), "0.100000000000000006");
}

TEST(Format, AppendsToWhatTheOutputHolds) {
  const std::string longText(40, 'x');
  const TVarRec args[] = {longText, 7, "ab", longText};
  std::string out = "head ";
  // FormatTo appends rather than replaces, so "head " stays in front, and the args array mixes
  // strings and an int.
  FormatTo(out, "%s|%3d|%-3s|%s", args);
  EXPECT_EQ(out, "head " + longText + "|  7|ab |" + longText);
}
