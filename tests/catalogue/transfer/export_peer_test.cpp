// The export file read by an independent filer: a small Pascal program (Free
// Pascal's runtime) reads its values with a TReader and turns its tree view
// components into their text form. It must find the same values we meant.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/fields/Fields.h"
#include "catalogue/transfer/TreeViewStream.h"
#include "tests/catalogue/support/RunCommand.h"
#include "tests/catalogue/transfer/ExportFixture.h"

namespace {

using cataloguetest::RunCommand;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Each byte becomes two uppercase hex digits, high nibble first: byte 0x1F gives "1F".
std::string Hex(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The values as the peer prints them; count receives how many there were.
std::string DumpValues(std::string_view bytes, int& count) {
  // A list start prints "(" and the null end marker prints ")", so nesting shows as it would in
  // the peer's output. Any other tag fails the test and returns what was printed so far.
  TTaggedReader r(bytes);
  std::string out;
  count = 0;
  while (!r.AtEnd()) {
    ++count;
    switch (r.NextValue()) {
      case TValueType::vaInt8:
      case TValueType::vaInt16:
      case TValueType::vaInt32: out += "i " + std::to_string(r.ReadInteger()) + "\n"; break;
      case TValueType::vaString:
      case TValueType::vaLString: out += "s " + Hex(r.ReadString()) + "\n"; break;
      case TValueType::vaFalse:
      case TValueType::vaTrue: out += std::string("b ") + (r.ReadBoolean() ? "TRUE" : "FALSE") + "\n"; break;
      case TValueType::vaList:
        r.ReadListBegin();
        out += "(\n";
        break;
      case TValueType::vaNull:
        r.ReadValue();
        out += ")\n";
        break;
      default: ADD_FAILURE() << "unexpected tag"; return out;
    }
  }
  return out;
}

// A tree view component in the filer's text form.
std::string TreeText(const std::string& choiceTree) {
  // The tree's node bytes, as hex, are laid out in lines of 64 digits (32 bytes) inside the object
  // text.
  const std::string hex = Hex(EncodeTreeNodes(ParseChoiceTree(choiceTree)));
  std::string t = "object DescriptionTree: TTreeView\n  Items.Data = {\n";
  for (size_t i = 0; i < hex.size(); i += 64) t += "    " + hex.substr(i, 64) + "\n";
  return t + "  }\nend\n";
}

TEST(ExportPeer, FreePascalFilerReadsTheExportFile) {
  // The test is skipped when fpc is not on the path. The peer program is compiled with its output
  // and unit files in the peer folder.
  int status = 0;
  RunCommand("command -v fpc >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "fpc not installed";
  transfertest::ExportDatabase db;
  const std::string dir = (db.Dir / "peer").string();
  std::filesystem::create_directories(dir);
  const std::string source = std::string(QUANDRA_SOURCE_DIR) + "/tests/catalogue/transfer/hwfpeer.pas";
  std::string out = RunCommand("fpc -Mdelphi -FE'" + dir + "' -FU'" + dir + "' '" + source + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string peer = dir + "/hwfpeer";

  const std::string bytes = ReadFileBytes(db.Export());
  const auto parsed = transfertest::ParseExport(bytes);
  // The export is cut at the tree offsets into a header, the ten tree components and the records,
  // and each part is written to its own file for the peer.
  const std::string parts[] = {bytes.substr(0, parsed.TreesBegin),
                               bytes.substr(parsed.TreesBegin, parsed.TreesEnd - parsed.TreesBegin),
                               bytes.substr(parsed.TreesEnd)};
  for (int i = 0; i < 3; ++i) WriteFileBytes(dir + "/part" + std::to_string(i), parts[i]);

  for (int i : {0, 2}) {
    SCOPED_TRACE(i == 0 ? "header" : "records");
    int count = 0;
    // The count is passed to the peer so that it reads exactly that many values. More than 100
    // values shows that the part was really read.
    const std::string ours = DumpValues(parts[i], count);
    EXPECT_GT(count, 100);
    EXPECT_EQ(RunCommand("'" + peer + "' values '" + dir + "/part" + std::to_string(i) + "' " + std::to_string(count) +
                             " 2>&1",
                         &status),
              ours);
    EXPECT_EQ(status, 0);
  }

  std::string trees;
  // The peer must print the ten trees in text form, followed by "left 0".
  for (int n = 0; n < 10; ++n) trees += TreeText(db.Template.ChoiceTrees[n]);
  EXPECT_EQ(RunCommand("'" + peer + "' components '" + dir + "/part1' 10 2>&1", &status), trees + "left 0\n");
  EXPECT_EQ(status, 0);
}

}  // namespace
