/*
 * Tests the text form of templates. ParseTemplateSource reads sectioned "key = value" text into a
 * TTemplateState, FormatTemplateSource writes it back, and WriteTemplateFile and ReadTemplateFile
 * store it as a ".tab" file. Every shipped ".template" source must survive that round trip byte
 * for byte and must equal the ".tab" the build puts under the binary folder. Malformed text throws
 * ETemplateSourceError with a message naming its line. The vaultia-template tool is run as a
 * process to exercise its build and source commands.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/config/TemplateSource.h"
#include "catalogue/formats/TaggedStream.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "tests/catalogue/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

// Collects the ".template" files of the source tree in directory order, which the standard leaves
// unspecified.
std::vector<fs::path> ShippedSources() {
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(fs::path(QUANDRA_SOURCE_DIR) / "catalogue/config/templates"))
    if (e.path().extension() == ".template") sources.push_back(e.path());
  return sources;
}

TEST(TemplateSource, EveryShippedTemplateRoundTripsAndIsBuilt) {
  // The engine is started before any template file is written or read.
  QuandraStartEngine();
  const auto sources = ShippedSources();
  // At least four sources are required, so the loop below cannot pass by running zero times.
  ASSERT_GE(sources.size(), 4u);
  testsupport::TempDir dir;
  for (const auto& source : sources) {
    const std::string text = ReadFileBytes(source);
    const TTemplateState state = ParseTemplateSource(text);
    // Every source reuses the same "t.tab", overwriting the previous one.
    WriteTemplateFile(dir / "t.tab", state);
    // Parse, write, read and format must give back the exact source text, so the shipped sources
    // are already in the formatter's layout.
    EXPECT_EQ(FormatTemplateSource(ReadTemplateFile(dir / "t.tab")), text) << source;
    // The build put the same template beside the program.
    const fs::path built = fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates" / (source.stem().string() + ".tab");
    ASSERT_TRUE(fs::exists(built)) << built;
    EXPECT_EQ(ReadTemplateFile(built), state) << built;
  }
}

// What a collector of each kind expects to find in the shipped templates.
TEST(TemplateSource, ShippedCollectionsUseEveryKindOfField) {
  QuandraStartEngine();
  // The Application Name attribute of each collection must equal its file stem.
  for (const char* name : {"Coins", "Stamps", "Comics"}) {
    const fs::path built = fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates" / (std::string(name) + ".tab");
    const TTemplateState s = ReadTemplateFile(built);
    EXPECT_EQ(s.ReturnAttribute("Application Name"), name);
    std::string types;
    // Every one of the kFieldCount fields needs a name, and a "drop down" field also needs a
    // choice tree.
    for (int i = 0; i < TTemplateState::kFieldCount; ++i) {
      EXPECT_FALSE(s.FieldNames[i].empty()) << name << " field " << i + 1;
      // Types are joined with ";" into one string, so each find below checks that the kind appears
      // in at least one field.
      types += s.FieldTypes[i] + ";";
      if (s.FieldTypes[i] == "drop down") {
        EXPECT_FALSE(s.ChoiceTrees[i].empty()) << name << " field " << i + 1;
      }
    }
    for (const char* word : {"date", "drop down", "relational", "quantity", "barcode", "money", "numeric", "text"})
      EXPECT_NE(types.find(word), std::string::npos) << name << " lacks " << word;
    for (const char* key : {"tab one name", "tab two name", "tab three name", "tab four name", "tab five name",
                            "tab size name", "tab seven name", "tab five field one"})
      EXPECT_FALSE(s.ReturnAttribute(key).empty()) << name << " " << key;
    // Attributes numbered 13 to 15 live at indices 12 to 14.
    for (int n = 13; n <= 15; ++n) EXPECT_FALSE(s.Attributes[n - 1].Value.empty()) << name << " attribute " << n;
    EXPECT_FALSE(s.Features[0].empty()) << name;
    for (const auto& grid : s.Grids) {
      EXPECT_GT(grid.ColCount, 0) << name;
      // Grid functions name an "other" field (21-26) by its label.
      for (const auto& column : grid.Columns) {
        if (column.UpdateField.empty()) continue;
        bool found = false;
        // Indices 20 to 25 are fields 21 to 26.
        for (int i = 20; i < 26; ++i) found = found || s.FieldNames[i] == column.UpdateField;
        EXPECT_TRUE(found) << name << " " << column.UpdateField;
      }
    }
  }
}

// Each value stresses the escaping: spaces at both edges, a backslash, "=" and "#", control bytes,
// CR LF and lone LF lines, and a NUL byte.
TEST(TemplateSource, OddValuesSurviveFormatAndParse) {
  TTemplateState s;
  s.FieldNames[0] = " leading and trailing ";
  s.FieldNames[1] = "back\\slash = equals # hash";
  // The explicit length of 6 keeps both control bytes, 0x01 and 0x7f, after "ctrl".
  s.FieldTypes[1] = std::string("ctrl\x01\x7f", 6);
  s.ChoiceTrees[0] = "A\r\n \tB\r\n\r\n";          // plain lines, an empty one included
  s.ChoiceTrees[1] = "no final line break";     // kept whole
  s.ChoiceTrees[2] = "lone\nLF\r\n";
  // A single NUL byte needs an explicit length, since the literal would otherwise end at it.
  s.ChoiceTrees[3] = std::string("\0", 1);
  s.Grids[1].ColCount = 0;
  s.Grids[1].Columns[4].UpdateType = "add";
  // The first member is the value and the second the key, as in WithAttributes, so here a key has
  // an empty value.
  s.Attributes[6] = {"", "key without value"};
  s.Features[99] = "last";
  s.Checkboxes[2] = "third";
  const std::string text = FormatTemplateSource(s);
  EXPECT_EQ(ParseTemplateSource(text), s) << text;
  // Formatting the parsed text again must give the same text, so the format is stable and not only
  // reversible.
  EXPECT_EQ(FormatTemplateSource(ParseTemplateSource(text)), text);
  // A choice line that starts with a space and a tab is written as "\x20\t", so the leading
  // whitespace survives the parser trimming values.
  EXPECT_NE(text.find("choice = \\x20\\tB"), std::string::npos) << text;
}

TEST(TemplateSource, HandWrittenSourcesAreForgiving) {
  // The parser accepts "#" comments, blank lines, CR LF endings and spaces around headers, keys
  // and "=". Each choice becomes one CR LF-terminated line, and "\t" is expanded only after
  // trimming, so the tab is kept.
  const TTemplateState s = ParseTemplateSource(
      "# a comment\r\n"
      "\n"
      "  [field 3]  \r\n"
      "name=Grade\n"
      "   type   =   drop down   \n"
      "choice = Fine\n"
      "choice = \\tVery Fine\n");
  EXPECT_EQ(s.FieldNames[2], "Grade");
  EXPECT_EQ(s.FieldTypes[2], "drop down");
  EXPECT_EQ(s.ChoiceTrees[2], "Fine\r\n\tVery Fine\r\n");
}

TEST(TemplateSource, FaultsNameTheirLine) {
  // 81 bytes is one more than the 80-byte limit a value may have.
  const std::string tooLong = "[field 1]\nname = " + std::string(81, 'x') + "\n";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"name = x\n", "line 1: a value outside any section"},
      {"[field 0]\n", "line 1: \"0\" is not a number from 1 to 50"},
      {"[field 51]\n", "line 1: \"51\" is not a number from 1 to 50"},
      {"[field x]\n", "line 1: \"x\" is not a number from 1 to 50"},
      {"[fields 1]\n", "line 1: unknown section [fields 1]"},
      {"[field 1\n", "line 1: a section header must end with \"]\""},
      {"[field 1]\nname = a\nname = b\n", "line 3: \"name\" given twice"},
      {"[field 1]\n[field 1]\n", "line 2: section [field 1] given twice"},
      {"[field 1]\ncolour = red\n", "line 2: unknown key \"colour\" here"},
      {"[field 1]\njust text\n", "line 2: expected \"key = value\""},
      {"[field 1]\nchoice = a\nchoicedata = b\n", "line 3: \"choice\" and \"choicedata\" in one field"},
      {"[grid 1]\ncolumns = 11\n", "line 2: \"11\" is not a number from 0 to 10"},
      {"[grid 3]\n", "line 1: \"3\" is not a number from 1 to 2"},
      {"[grid 1 column 11]\n", "line 1: \"11\" is not a number from 1 to 10"},
      {"[features]\n101 = x\n", "line 2: \"101\" is not a number from 1 to 100"},
      {"[checkboxes]\n4 = x\n", "line 2: \"4\" is not a number from 1 to 3"},
      {"[attribute 1]\nkey = a\\q\n", "line 2: unknown escape \"\\q\""},
      {"[attribute 1]\nkey = a\\\n", "line 2: a value ends with a lone \"\\\""},
      {"[attribute 1]\nkey = \\x4\n", "line 2: \"\\x\" needs two hex digits"},
      {"[attribute 1]\nkey = \\xZZ\n", "line 2: \"\\x\" needs two hex digits"},
      {tooLong, "line 2: value longer than 80 bytes"},
  };
  // Every case must throw; ADD_FAILURE marks an accepted text without ending the loop.
  for (const auto& c : cases) {
    try {
      ParseTemplateSource(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ETemplateSourceError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.text;
    }
  }
}

TEST(TemplateTool, BuildsAndWritesBackFromTheCommandLine) {
  const std::string tool = std::string(QUANDRA_BINARY_DIR) + "/catalogue/vaultia-template";
  ASSERT_TRUE(fs::exists(tool));
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir / "In.template", "[field 1]\nname = Country\ntype = drop down\nchoice = Europe\n");
  int status = 0;
  // "build" turns a source into a ".tab" file, and "source" prints that file back as source text
  // on standard output.
  cataloguetest::RunCommand(tool + " build " + (dir / "In.template").string() + " " + (dir / "Out.tab").string(), &status);
  EXPECT_EQ(status, 0);
  const std::string text = cataloguetest::RunCommand(tool + " source " + (dir / "Out.tab").string(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, "[field 1]\nname = Country\ntype = drop down\nchoice = Europe\n");

  // On a fault the tool exits non-zero, prefixes the message with the source path and writes no
  // output file.
  testsupport::WriteFileBytes(dir / "Bad.template", "[field 1]\nname = a\nname = b\n");
  const std::string err = cataloguetest::RunCommand(
      tool + " build " + (dir / "Bad.template").string() + " " + (dir / "Bad.tab").string() + " 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("Bad.template: line 3: \"name\" given twice"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir / "Bad.tab"));
  // Run with no arguments, the tool must fail.
  cataloguetest::RunCommand(tool + " 2>/dev/null", &status);
  EXPECT_NE(status, 0);
}

}  // namespace
