// Compares the tagged value stream with an independent filer: a small Pascal
// program (Free Pascal's runtime) writes a table of values and reads ours.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/formats/ComponentStream.h"
#include "catalogue/formats/TaggedStream.h"
#include "tests/catalogue/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

using cataloguetest::RunCommand;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The values straddle the signed 8-, 16- and 32-bit limits (-129/-128, 127/128, -32769/-32768,
// 32767/32768, the int32 extremes) and go beyond 32 bits, so both sides of each width boundary are
// written and read.
const int64_t kInts[] = {-129, -128, -1, 0, 127, 128, 300, -32768, -32769, 32767, 32768,
                         70000, 2147483647, -2147483648LL, 5000000000LL, -5000000000LL};
// 255 and 256 sit either side of the largest count one byte holds; the last string carries the
// non-ASCII bytes C3 A9, and the empty one checks a zero length.
const std::string kStrings[] = {"", std::string(255, 'a'), std::string(256, 'b'), "caf\xC3\xA9"};
// 0.2 has no exact binary form, so the exact long double comparison on reading checks that no bits
// are lost.
const long double kFloats[] = {2.5L, -0.2L, 1e300L, 0.0L};

// Each byte becomes two uppercase digits, high half first; "x" (0x78) gives "78", which is the
// peer's "str 78" line in ExpectedPeerReading.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// One component that uses every value kind, dotted Font.* names, a binary value with a zero byte,
// and one child; both the writer and the comparison after reading build it from here.
TStoredComponent Sample() {
  TStoredComponent c;
  c.ClassName = "TSample";
  c.Name = "ItemFont";
  c.Set("Color", TStoredValue::OfInteger(255));
  c.Set("Kind", TStoredValue::OfIdent("kThree"));
  c.Set("Ratio", TStoredValue::OfFloat(0.2L));
  c.Set("Big", TStoredValue::OfInteger(int64_t{1} << 40));
  c.Set("Flag", TStoredValue::OfBoolean(true));
  c.Set("Caption", TStoredValue::OfString("Hi"));
  c.Set("Long", TStoredValue::OfString(std::string(300, 'L')));
  c.Set("Font.Name", TStoredValue::OfString("Arial"));
  c.Set("Font.Height", TStoredValue::OfInteger(-11));
  c.Set("Font.Style", TStoredValue::OfSet({"siBold", "siUnderline"}));
  // The explicit length keeps the embedded zero byte, which a plain C string would end at.
  c.Set("Data", TStoredValue::OfBinary(std::string("\x01\x00\xFF", 3)));
  TStoredComponent child;
  child.ClassName = "TSampleChild";
  child.Name = "Child1";
  child.Set("Value", TStoredValue::OfInteger(70000));
  c.Children.push_back(child);
  return c;
}

// The order of values must match the peer's own table exactly, since the test compares the bytes
// and then reads the peer's file in this same order.
std::string OurTable() {
  std::string out;
  TTaggedWriter w(out);
  for (int64_t v : kInts) w.WriteInteger(v);
  for (const auto& s : kStrings) w.WriteString(s);
  w.WriteBoolean(true);
  w.WriteBoolean(false);
  w.WriteListBegin();
  w.WriteInteger(1);
  w.WriteString("x");
  // An empty list inside the outer list; on reading, SkipValue consumes it whole.
  w.WriteListBegin();
  w.WriteListEnd();
  w.WriteListEnd();
  for (long double v : kFloats) w.WriteFloat(v);
  w.WriteIdent("clRed");
  w.WriteIdent("nil");
  w.WriteIdent("True");
  // The component comes last, so AtEnd after reading it proves nothing trails.
  WriteComponent(w, Sample());
  return out;
}

std::string ExpectedPeerReading() {
  std::string t;
  for (int64_t v : kInts) t += "int " + std::to_string(v) + "\n";
  for (const auto& s : kStrings) t += "str " + Hex(s) + "\n";
  // The two "list end" lines are the inner and the outer list closing.
  t += "bool TRUE\nbool FALSE\nlist\nint 1\nstr 78\nlist end TRUE\nlist end TRUE\n";
  t += "float 2.5\nfloat -0.2\nfloat 1E300\nfloat 0\n";
  t += "ident clRed\nident nil\nident True\n";
  // The peer prints Kind as 2 rather than the name, Long as its length and first letters, and
  // Font's three sub-properties on one line.
  t += "component TSample ItemFont\nColor 255\nKind 2\nRatio 0.2\nBig 1099511627776\nFlag TRUE\nCaption Hi\n";
  t += "Long 300 LLL\nFont Arial -11 TRUE FALSE TRUE\nData 0100FF\nchild TSampleChild Child1 70000\n";
  return t;
}

class FilerPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = 0;
    // The exit status of "command -v" tells whether fpc is on the PATH.
    RunCommand("command -v fpc >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "fpc not installed";
    std::string source = std::string(QUANDRA_SOURCE_DIR) + "/tests/catalogue/peer/filerpeer.pas";
    // -FE and -FU put the executable and unit files in the temporary folder; the paths are
    // single-quoted for the shell.
    std::string out = RunCommand("fpc -Mdelphi -FE'" + dir_.path().string() + "' -FU'" + dir_.path().string() + "' '" +
                              source + "' 2>&1",
                          &status);
    // The compiler's merged output is shown if the build fails.
    ASSERT_EQ(status, 0) << out;
    // fpc names the executable after the source file's base name.
    peer_ = (dir_ / "filerpeer").string();
  }

  // stderr is merged, so the returned text includes any error the peer prints.
  std::string Peer(const std::string& args, int* status) { return RunCommand("'" + peer_ + "' " + args + " 2>&1", status); }

  testsupport::TempDir dir_;
  std::string peer_;
};

TEST_F(FilerPeer, SameBytesAndEachReadsTheOther) {
  int status = 0;
  std::string theirsPath = (dir_ / "theirs.bin").string();
  Peer("write '" + theirsPath + "'", &status);
  ASSERT_EQ(status, 0);
  std::string theirs = ReadFileBytes(theirsPath);
  std::string ours = OurTable();
  // The loop finds the first differing byte; ADD_FAILURE does not stop the test, so the reading
  // checks below still run.
  if (ours != theirs) {
    size_t i = 0;
    while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
    ADD_FAILURE() << "streams differ from byte " << i << " (sizes " << ours.size() << " and " << theirs.size() << ")";
  }

  // The peer reads our bytes back as the values we meant.
  std::string oursPath = (dir_ / "ours.bin").string();
  WriteFileBytes(oursPath, ours);
  EXPECT_EQ(Peer("read '" + oursPath + "'", &status), ExpectedPeerReading());
  EXPECT_EQ(status, 0);

  // And we read theirs.
  TTaggedReader r(theirs);
  for (int64_t v : kInts) EXPECT_EQ(r.ReadInt64(), v);
  for (const auto& s : kStrings) EXPECT_EQ(r.ReadString(), s);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  r.ReadListBegin();
  EXPECT_EQ(r.ReadInteger(), 1);
  EXPECT_EQ(r.ReadString(), "x");
  r.SkipValue();
  r.ReadListEnd();
  // Exact equality: any float that loses bits fails here.
  for (long double v : kFloats) EXPECT_EQ(r.ReadFloat(), v);
  EXPECT_EQ(r.ReadIdent(), "clRed");
  EXPECT_EQ(r.ReadIdent(), "nil");
  EXPECT_EQ(r.ReadIdent(), "True");
  TStoredComponent c = ReadComponent(r);
  EXPECT_TRUE(r.AtEnd());
  TStoredComponent expected = Sample();
  EXPECT_EQ(c.ClassName, expected.ClassName);
  EXPECT_EQ(c.Name, expected.Name);
  // ASSERT, so the loop below can index both vectors.
  ASSERT_EQ(c.Properties.size(), expected.Properties.size());
  for (size_t i = 0; i < c.Properties.size(); ++i) {
    SCOPED_TRACE(expected.Properties[i].Name);
    EXPECT_EQ(c.Properties[i].Name, expected.Properties[i].Name);
    EXPECT_TRUE(c.Properties[i].Value == expected.Properties[i].Value);
  }
  ASSERT_EQ(c.Children.size(), 1u);
  EXPECT_EQ(c.Children[0].Find("Value")->Integer, 70000);
}

}  // namespace
