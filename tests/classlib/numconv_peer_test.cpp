// Runs one table of conversions through our runtime and through a small Pascal
// program compiled by Free Pascal in Delphi mode, and compares the answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "classlib/DateTime.h"
#include "tests/support/TempDir.h"

using namespace classlib;

namespace {

// Cuts the line at every '|' and keeps empty fields, so "int|" gives {"int", ""} and a line with
// no bar gives one field; Answer relies on this to pass the empty text through as a[1].
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t bar = line.find('|', start);
    f.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return f;
    start = bar + 1;
  }
}

// Copies the double's 64 bits into an integer and prints them as hex, padded to 16 digits, so a
// value reaches the peer exactly instead of through rounded decimal text.
std::string Bits(double v) {
  uint64_t q;
  std::memcpy(&q, &v, 8);
  return IntToHex(static_cast<int64_t>(q), 16);
}

// Undoes Bits: the "$" prefix makes StrToInt64 read hex, and texts above 7FFFFFFFFFFFFFFF come
// back as negative int64 values, which the cast to uint64 turns back into the same bits.
double FromBits(const std::string& hex) {
  uint64_t q = static_cast<uint64_t>(StrToInt64("$" + hex));
  double v;
  std::memcpy(&v, &q, 8);
  return v;
}

// Parsed date-times are compared as this millisecond text rather than as a float, so both sides
// print the result of a parse in one fixed form.
std::string Stamp(TDateTime v) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v); }

// Our answer to one request, in the peer program's output form.
std::string Answer(const std::string& line) {
  // Field counts are not checked; each op reads as many fields as Requests puts after it, and an
  // op outside the list answers "?".
  auto a = Split(line);
  const std::string& op = a[0];
  if (op == "int") {
    int32_t v;
    return TryStrToInt(a[1], v) ? "ok " + IntToStr(v) : "fail";
  }
  if (op == "int64") {
    int64_t v;
    return TryStrToInt64(a[1], v) ? "ok " + IntToStr(v) : "fail";
  }
  // Requests only sends valid numbers here, so the throwing parsers are used and the answer has no
  // "ok" prefix.
  if (op == "hex") return IntToHex(StrToInt64(a[1]), StrToInt(a[2]));
  if (op == "float") {
    double v;
    return TryStrToFloat(a[1], v) ? "ok " + FloatToStr(v) : "fail";
  }
  // Formats a value given by its bits, with no parse step involved.
  if (op == "fmt") return FloatToStr(FromBits(a[1]));
  if (op == "curr") {
    Currency c;
    return TryStrToCurr(a[1], c) ? "ok " + CurrToStr(c) : "fail";
  }
  if (op == "enc") {
    TDateTime v;
    return TryEncodeDate(StrToInt(a[1]), StrToInt(a[2]), StrToInt(a[3]), v) ? "ok " + FloatToStr(v) : "fail";
  }
  if (op == "enct") {
    TDateTime v;
    if (!TryEncodeTime(StrToInt(a[1]), StrToInt(a[2]), StrToInt(a[3]), StrToInt(a[4]), v)) return "fail";
    // The time is reported as a whole count of milliseconds rather than as a day fraction, e.g.
    // 6:30:15.250 gives 21600000 + 1800000 + 15000 + 250 = 23415250.
    return "ok " + IntToStr(std::llround(v * MSecsPerDay));
  }
  if (op == "dec") {
    double v = FromBits(a[1]);
    int y, m, d, h, n, s, ms;
    DecodeDate(v, y, m, d);
    DecodeTime(v, h, n, s, ms);
    std::ostringstream o;
    // Date parts, time parts and the weekday all go on one space-separated line.
    o << y << ' ' << m << ' ' << d << ' ' << h << ' ' << n << ' ' << s << ' ' << ms << ' ' << DayOfWeek(v);
    return o.str();
  }
  // Here a[1] is the format and a[2] the bits of the instant.
  if (op == "fdt") return FormatDateTime(a[1], FromBits(a[2]));
  // One output variable serves the three parsing ops below.
  TDateTime v;
  if (op == "sdate") return TryStrToDate(a[1], v) ? "ok " + Stamp(v) : "fail";
  if (op == "stime") return TryStrToTime(a[1], v) ? "ok " + Stamp(v) : "fail";
  if (op == "sdt") return TryStrToDateTime(a[1], v) ? "ok " + Stamp(v) : "fail";
  return "?";
}

std::vector<std::string> Requests() {
  std::vector<std::string> r;
  for (const char* s : {"0", "123", " -5", "+7", "$FF", "$ff", "0x10", "0X10", "x1F", "X1f", "-$10", "$FFFFFFFF",
                        "$7FFFFFFF", "2147483647", "-2147483648", "", " ", "12 ", "1a", "$", "0x", "--1", "+-1",
                        "1e3", "007", "\t-3", " \t5", "\t"}) {
    // Every text in this list goes to both the 32-bit and the 64-bit parser.
    r.push_back(std::string("int|") + s);
    r.push_back(std::string("int64|") + s);
  }
  // The peer's 32-bit parser wraps values beyond 32 bits instead of failing;
  // the 64-bit parser is compared for them.
  for (const char* s : {"$1FFFFFFFF", "2147483648", "-2147483649", "9223372036854775807", "-9223372036854775808",
                        "9223372036854775808", "$FFFFFFFFFFFFFFFF"})
    r.push_back(std::string("int64|") + s);
  // Each entry is value|digits, the two arguments that Answer passes to IntToHex.
  for (const char* s : {"255|4", "-1|8", "-1|16", "4096|1", "0|0", "-9223372036854775808|2"})
    r.push_back(std::string("hex|") + s);
  for (const char* s : {"1.5", " 1.5", "1.5 ", "-2.5e3", "1E-2", ".5", "5.", "+3", "1,5", "", "1e",
                        "abc", "1.5x", "0.1", "1e+2", "123456789012345678", "-0", "1e-5", "1e308"})
    r.push_back(std::string("float|") + s);
  // These values travel as bits, so results such as 0.1 + 0.2 or 1.0 / 3 reach both formatters
  // unchanged.
  for (double v : {0.0, 1.0, -1.0, 0.1, 1.5, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 1e14, 999999999999999.0, 1e15, 1e20,
                   1e-5, 1.2e-5, 1e-6, 1.5e-7, 123456.789, -98765.4321, 1e300, -1.25e-300, 100.0, 65536.0,
                   3.14159265358979, 2.5e15, 1234567890123456.0, 0.000123456789012345678})
    r.push_back("fmt|" + Bits(v));
  for (const char* s : {"12", "1.5", "1.23456", "1.2346", "-0.0001", "922337203685477.5807",
                        "922337203685477.5808", "-922337203685477.5808", "1e2", "x", "", "0.00001"})
    r.push_back(std::string("curr|") + s);
  for (const char* s : {"1|1|1", "1899|12|30", "1899|12|29", "1900|1|1", "1900|2|28", "1900|3|1", "1900|2|29",
                        "2000|2|29", "2001|2|29", "2005|12|24", "9999|12|31", "10000|1|1", "0|1|1", "2000|13|1",
                        "2000|4|31", "2000|1|0", "1582|10|10", "1752|9|5"})
    r.push_back(std::string("enc|") + s);
  for (const char* s : {"0|0|0|0", "23|59|59|999", "24|0|0|0", "12|60|0|0", "12|0|60|0", "12|0|0|1000", "6|30|15|250"})
    r.push_back(std::string("enct|") + s);
  for (double v : {0.0, -1.25, -0.75, 1.5, 38710.75, -693593.0, 2958465.999, 36585.5 + 1.0 / 86400,
                   -300000.3, 12345.678})
    r.push_back("dec|" + Bits(v));
  // There are two instants: an afternoon one with 42 ms, and one a few minutes past midnight with
  // single-digit parts, so that padding and am/pm both vary.
  const double when = ComposeDateTime(EncodeDate(2005, 8, 7), EncodeTime(13, 5, 9, 42));
  const double morning = ComposeDateTime(EncodeDate(1999, 1, 30), EncodeTime(0, 7, 3, 5));
  for (const char* f : {"yyyy-mm-dd hh:nn:ss.zzz", "d/m/yy", "dddd mmmm", "ddd mmm", "h:mm am/pm", "hh:nn AM/PM",
                        "h a/p", "hh:mm", "c", "t", "tt", "ddddd", "dddddd", "'yyyy' \"mm\" yyyy", "z zzz",
                        "m", "mm", "y", "yyy", "h:n:s", "hh:nn:ss", "ampm", "hh ampm"}) {
    // Each format is sent once with each instant, with the bits as the third field.
    r.push_back(std::string("fdt|") + f + "|" + Bits(when));
    r.push_back(std::string("fdt|") + f + "|" + Bits(morning));
  }
  for (const char* s : {"2005-12-24", " 2005-1-5 ", "2005-02-30", "2005-12-24 10:00", "2005/12/24", "", "1-1-1",
                        "0001-01-01", "9999-12-31", "2005-12-"})
    r.push_back(std::string("sdate|") + s);
  for (const char* s : {"12:30", "12:30 AM", "12:30 PM", "1:02:03", "7", "13:00 PM", "0:10 AM", "24:00", "12:60",
                        "12:", "11:59:59 pm", " 8:05 "})
    r.push_back(std::string("stime|") + s);
  for (const char* s : {"2005-12-24 13:45:10", "2005-12-24", "13:45", "1899-12-29 06:00", "x",
                        "2005-12-24 12:00 AM", "1850-03-04 23:59:59"})
    r.push_back(std::string("sdt|") + s);
  return r;
}

// The shell's `command -v` exits with 0 only when fpc is found on the PATH.
bool HaveFpc() { return std::system("command -v fpc >/dev/null 2>&1") == 0; }

}  // namespace

TEST(RuntimePeer, ConversionsAgreeWithFreePascal) {
  // Without a compiler the test is skipped, not failed.
  if (!HaveFpc()) GTEST_SKIP() << "fpc not installed";
  testsupport::TempDir dir;
  const std::string src = std::string(QUANDRA_SOURCE_DIR) + "/tests/classlib/peer/numconv_peer.pas";
  const std::string exe = (dir / "numconv_peer").string();
  // Paths are wrapped in single quotes for the shell, and the compiler's output goes to a log that
  // is printed if the build fails.
  std::string compile = "fpc -Mdelphi -FE'" + dir.path().string() + "' -o'" + exe + "' '" + src +
                        "' > '" + (dir / "fpc.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0) << testsupport::ReadFileBytes(dir / "fpc.log");

  const auto requests = Requests();
  std::string input;
  // One request per line; the peer reads them from stdin and writes one answer line for each.
  for (const auto& r : requests) input += r + "\n";
  testsupport::WriteFileBytes(dir / "in.txt", input);
  std::string run = "'" + exe + "' < '" + (dir / "in.txt").string() + "' > '" + (dir / "out.txt").string() + "'";
  ASSERT_EQ(std::system(run.c_str()), 0);

  std::istringstream out(testsupport::ReadFileBytes(dir / "out.txt"));
  std::string peer;
  size_t i = 0;
  // Line i of the peer's output is matched with request i, stopping at whichever runs out first;
  // the count check below catches short output.
  for (; i < requests.size() && std::getline(out, peer); ++i)
    EXPECT_EQ(Answer(requests[i]), peer) << "request: " << requests[i];
  EXPECT_EQ(i, requests.size()) << "peer answered fewer requests";
}
