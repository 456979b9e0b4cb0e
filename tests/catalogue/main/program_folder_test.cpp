/*
 * Checks how the program folder is chosen, prepared and named, and how the command line is read.
 * ResolveProgramFolder picks a folder from an optional --root value and environment variables,
 * which it reads through an injected reader, so no case depends on the real environment.
 * PrepareProgramFolder creates the folder, seeds it from a shipped folder and removes leftover
 * picture copies. Each test builds its files in its own temporary directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/main/ProgramFolder.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The lambda captures its own copy of the map, so the reader stays valid after the case that built
// it is gone.
TEnvironmentReader Env(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    // A name not in the map reads as absent. A name mapped to "" comes back as an empty string,
    // and the resolver must treat that as unset, as the "empty variable is unset" case requires.
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ProgramFolder, RootThenVariableThenXdgThenHome) {
  const fs::path cwd = fs::current_path();
  // The expected values fix the order: --root, then VAULTIA_HOME, then an absolute XDG_DATA_HOME
  // plus "vaultia", then HOME plus ".local/share/vaultia". In the "variable" case, "/v/./x/" must
  // come back as "/v/x/": the dot segment is dropped and the trailing slash kept.
  struct Case {
    const char* what;
    std::optional<std::string> root;
    std::map<std::string, std::string> env;
    fs::path expected;
  } cases[] = {
      {"--root wins", "/srv/vaultia", {{"VAULTIA_HOME", "/v"}, {"HOME", "/home/u"}}, "/srv/vaultia"},
      {"relative --root", "here/v", {}, cwd / "here/v"},
      {"variable", std::nullopt, {{"VAULTIA_HOME", "/v/./x/"}, {"XDG_DATA_HOME", "/d"}}, "/v/x/"},
      {"empty variable is unset", std::nullopt, {{"VAULTIA_HOME", ""}, {"XDG_DATA_HOME", "/d"}}, "/d/vaultia"},
      {"XDG data home", std::nullopt, {{"XDG_DATA_HOME", "/d"}, {"HOME", "/home/u"}}, "/d/vaultia"},
      {"relative XDG ignored", std::nullopt, {{"XDG_DATA_HOME", "d"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/vaultia"},
      {"home", std::nullopt, {{"HOME", "/home/u"}}, "/home/u/.local/share/vaultia"},
      {"empty --root is absent", "", {{"HOME", "/home/u"}}, "/home/u/.local/share/vaultia"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveProgramFolder(c.root, Env(c.env)), c.expected) << c.what;
  // With no --root and none of the variables set, there is no folder to choose, so resolving must
  // throw.
  EXPECT_ANY_THROW(ResolveProgramFolder(std::nullopt, Env({})));
}

// Only the .tab files count as templates. The call returns how many it copied: 2 here, with
// notes.txt left behind.
TEST(ProgramFolder, CreatedAndSeededOnlyWhenItHoldsNoTemplate) {
  testsupport::TempDir dir;
  const fs::path shipped = dir / "shipped";
  fs::create_directories(shipped);
  testsupport::WriteFileBytes(shipped / "Coins.tab", "coins");
  testsupport::WriteFileBytes(shipped / "Stamps.tab", "stamps");
  testsupport::WriteFileBytes(shipped / "notes.txt", "not a template");

  // Neither a nor b exists yet, so preparing must create the parent directories as well.
  const fs::path folder = dir / "a" / "b";
  EXPECT_EQ(PrepareProgramFolder(folder, shipped), 2);
  EXPECT_EQ(testsupport::ReadFileBytes(folder / "Coins.tab"), "coins");
  EXPECT_TRUE(fs::exists(folder / "Stamps.tab"));
  EXPECT_FALSE(fs::exists(folder / "notes.txt"));

  // A folder with a template of its own keeps what it has.
  fs::remove(folder / "Stamps.tab");
  // Coins.tab is still there after Stamps.tab goes, so the folder holds a template. The second
  // call copies nothing, restores no Stamps.tab and leaves the edited Coins.tab as it is.
  testsupport::WriteFileBytes(folder / "Coins.tab", "edited");
  EXPECT_EQ(PrepareProgramFolder(folder, shipped), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(folder / "Coins.tab"), "edited");
  EXPECT_FALSE(fs::exists(folder / "Stamps.tab"));

  // No shipped templates: the folder is still made.
  EXPECT_EQ(PrepareProgramFolder(dir / "c", dir / "nothing"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "c"));
  // A file where the folder should be.
  testsupport::WriteFileBytes(dir / "file", "x");
  // A regular file already sits at the folder's path, so it cannot become the folder, and the call
  // must throw instead of returning a count.
  EXPECT_ANY_THROW(PrepareProgramFolder(dir / "file", shipped));
}

// The copies of the picture shown that a program killed last time left go at
// the next start; nothing else of that look-alike kind does.
TEST(ProgramFolder, StartRemovesCopiesOfThePictureShownLastTime) {
  testsupport::TempDir dir;
  const fs::path folder = dir / "p";
  // The name tempimage.d has the same form as the leftover copies but belongs to a directory, and
  // it must survive the cleanup.
  fs::create_directories(folder / "tempimage.d");
  for (const char* name : {"tempimage.jpg", "tempimage.GIF", "tempimage.bmp", "tempscan.bmp", "tempimage",
                           "mytempimage.jpg", "Coins.tab"})
    testsupport::WriteFileBytes(folder / name, "x");
  // The link points at a file that is never created, yet the link itself is expected to go. The
  // removal therefore acts on the entry and does not follow it.
  fs::create_symlink(dir / "elsewhere.jpg", folder / "tempimage.png");
  PrepareProgramFolder(folder, dir / "nothing");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  // directory_iterator gives no set order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Coins.tab", "mytempimage.jpg", "tempimage", "tempimage.d",
                                            "tempscan.bmp"}));
}

TEST(ProgramFolder, CommandLine) {
  auto parse = [](std::vector<std::string> args) { return ParseCommandLine(args); };
  // The first bare argument becomes the template. Later bare arguments such as "extra" are
  // ignored.
  TCommandLine line = parse({"--root", "/r", "Coins.tab", "extra"});
  EXPECT_EQ(line.Root, "/r");
  EXPECT_EQ(line.Template, "Coins.tab");
  EXPECT_FALSE(line.Screenshot);
  EXPECT_FALSE(line.Login);
  // Options take a value either after "=" or as the next argument. In this call "Coins" is taken
  // as --login's value, so no template is set.
  line = parse({"--screenshot=/tmp/s.png", "--root=/x", "--login", "Coins"});
  EXPECT_EQ(line.Screenshot, "/tmp/s.png");
  EXPECT_EQ(line.Login, "Coins");
  EXPECT_EQ(line.Root, "/x");
  EXPECT_FALSE(line.Template);
  // Both an option with no value to follow and an unknown option must throw.
  EXPECT_ANY_THROW(parse({"--root"}));
  EXPECT_ANY_THROW(parse({"--colour", "red"}));
}

TEST(ProgramFolder, PathsInsideIt) {
  // kTempFolder and kExportFolder are relative paths joined under the program folder.
  // ShippedTemplateFolder puts "templates" beside the executable.
  EXPECT_EQ(fs::path("/p") / kTempFolder, fs::path("/p/Data/Database/temp"));
  EXPECT_EQ(fs::path("/p") / kExportFolder, fs::path("/p/Data/Database/HOARD"));
  EXPECT_EQ(ShippedTemplateFolder("/opt/v/bin/Vaultia"), fs::path("/opt/v/bin/templates"));
}

}  // namespace
