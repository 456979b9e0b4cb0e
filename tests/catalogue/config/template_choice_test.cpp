/*
 * Checks how ChooseTemplate picks a template file from a folder. An existing bare-named argument
 * wins. Otherwise a lone ".tab" file is taken, several ".tab" files are offered through a pick
 * list, and "Blank.tab" is the fallback. A FakePickList records each request it gets and returns
 * the scripted answer. IsBareFileName is checked on its own for names that carry no path parts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/config/TemplateChoice.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// One row of the table-driven test; files are paths relative to a fresh temporary folder and may
// include a sub-folder.
struct ChoiceCase {
  const char* what;
  std::vector<std::string> files;
  std::optional<std::string> argument;
  std::optional<size_t> pick;  // the user's answer when asked
  std::string expected;
  std::vector<std::string> offered;  // empty: the pick list is not shown
};

TEST(TemplateChoice, ArgumentSingleTemplateOrPick) {
  // Worked case: "Stamps.tab", "Coins.tab" and "Blank.tab" are offered sorted and without
  // extension as Blank, Coins, Stamps, so answer 2 gives "Stamps.tab". A non-bare argument such as
  // "../Coins.tab" is ignored and the choice falls through to the list. Only a lowercase final
  // ".tab" counts, so "x.TAB" and the bare ".tab" are never offered.
  const std::vector<ChoiceCase> cases = {
      {"argument naming a template", {"Coins.tab", "Stamps.tab"}, "Stamps.tab", {}, "Stamps.tab", {}},
      {"argument naming any file of the folder", {"Coins.tab", "Stamps.tab", "other.txt"}, "other.txt", {}, "other.txt", {}},
      {"argument absent from the folder", {"Coins.tab"}, "Stamps.tab", {}, "Coins.tab", {}},
      {"argument reaching outside", {"Coins.tab", "Stamps.tab"}, "../Coins.tab", 1, "Stamps.tab", {"Coins", "Stamps"}},
      {"absolute argument", {"Coins.tab"}, "/etc/passwd", {}, "Coins.tab", {}},
      {"argument into a sub-folder", {"Coins.tab", "sub/x.tab"}, "sub/x.tab", {}, "Coins.tab", {}},
      {"argument naming a folder", {"Coins.tab", "sub/x.tab"}, "sub", {}, "Coins.tab", {}},
      {"no argument, one template", {"Coins.tab", "readme.txt"}, std::nullopt, {}, "Coins.tab", {}},
      {"no argument, no template", {"readme.txt"}, std::nullopt, {}, "Blank.tab", {}},
      {"several templates, picked", {"Stamps.tab", "Coins.tab", "Blank.tab"}, std::nullopt, 2, "Stamps.tab",
       {"Blank", "Coins", "Stamps"}},
      {"several templates, cancelled", {"Stamps.tab", "Coins.tab"}, std::nullopt, std::nullopt, "Blank.tab",
       {"Coins", "Stamps"}},
      {"only the final extension goes", {"My.Coins.tab", "b.tab.tab", "x.TAB", ".tab"}, std::nullopt, 0, "b.tab.tab",
       {"b.tab", "My.Coins"}},
      {"dotted template picked", {"My.Coins.tab", "Stamps.tab"}, std::nullopt, 0, "My.Coins.tab", {"My.Coins", "Stamps"}},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    for (const auto& f : c.files) {
      // Parent folders are made first so that entries such as "sub/x.tab" can be written.
      fs::create_directories((dir / f).parent_path());
      testsupport::WriteFileBytes(dir / f, "x");
    }
    cataloguetest::FakePickList pick;
    pick.Answer = c.pick;
    EXPECT_EQ(ChooseTemplate(dir.path(), c.argument, pick), c.expected) << c.what;
    // An empty offered list means the pick list must not be asked at all.
    if (c.offered.empty()) {
      EXPECT_TRUE(pick.Requests.empty()) << c.what;
    } else {
      // ASSERT stops this case before Requests[0] is read when no request was made.
      ASSERT_EQ(pick.Requests.size(), 1u) << c.what;
      EXPECT_EQ(pick.Requests[0].Caption, "Select Template");
      EXPECT_EQ(pick.Requests[0].Entries, c.offered) << c.what;
    }
  }
}

TEST(TemplateChoice, BareFileNames) {
  // Inner dots as in "..x" and spaces are allowed, while "", ".", ".." and anything holding a
  // slash or a backslash are rejected.
  for (const char* ok : {"Coins.tab", "My.Coins.tab", "..x", "a b.tab"}) EXPECT_TRUE(IsBareFileName(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x.tab", "/x.tab", "a/b", "a\\b"}) EXPECT_FALSE(IsBareFileName(bad)) << bad;
}

}  // namespace
