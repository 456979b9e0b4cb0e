/*
 * Tests TCatalogue against real template files in a temporary folder, with a fake prompter and
 * pick list as its ports. Each test writes templates with WriteTemplate, calls Create to choose a
 * template name, FirstActivation to load it and SaveConfiguration to write it back, then checks
 * file bytes and what the prompter showed. Create comes before FirstActivation, and only the first
 * activation loads anything. The cases cover a template changed by another program between load
 * and save, and templates that are damaged, missing, read-only, not regular files or outside the
 * program folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/formats/ProgramFile.h"
#include "catalogue/main/Catalogue.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

class CatalogueTest : public ::testing::Test {
 protected:
  // Fresh ports for each catalogue, pointing at the fixture's fakes so a test can read what was
  // prompted.
  TCataloguePorts Ports() {
    TCataloguePorts p;
    p.Prompter = &prompter;
    p.PickList = &pickList;
    return p;
  }
  // Writes a small template: the application name attribute, one field name "Country" and a
  // two-column grid whose first column is "Date"; the application name later shows in the caption
  // and as the database type.
  void WriteTemplate(const std::string& name, const std::string& application) {
    TTemplateState s;
    s.Attributes[0] = {application, "Application Name"};
    s.FieldNames[0] = "Country";
    s.Grids[0].ColCount = 2;
    s.Grids[0].Columns[0].Name = "Date";
    WriteTemplateFile(dir / name, s);
  }

  testsupport::TempDir dir;
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakePickList pickList;
};

// With no argument Create picks the one template in the folder; the caption stays plain until
// FirstActivation loads it and appends the application name.
TEST_F(CatalogueTest, StartUpLoadsTheChosenTemplateOnceAndWritesItBack) {
  WriteTemplate("Coins.tab", "Coins");
  TCatalogue catalogue(dir.path(), Ports());
  catalogue.Create(std::nullopt);
  EXPECT_EQ(catalogue.TemplateName(), "Coins.tab");
  EXPECT_EQ(catalogue.MailSettingsKey(), "TessellarCoin.ini");
  EXPECT_EQ(catalogue.WindowCaption(), "Tessellar");

  EXPECT_TRUE(catalogue.FirstActivation());
  EXPECT_TRUE(catalogue.TemplateLoaded());
  EXPECT_EQ(catalogue.WindowCaption(), "Tessellar for Coins");
  EXPECT_EQ(catalogue.DatabaseType(), "Coins");
  EXPECT_EQ(catalogue.ReturnAttribute("application name"), "Coins");
  // The first grid column's name appears at Cell(1, 0) of the applied grid.
  EXPECT_EQ(catalogue.Applied().Grids[0].Cell(1, 0), "Date");

  // A later activation changes nothing.
  catalogue.Template().FieldNames[0] = "Land";
  EXPECT_FALSE(catalogue.FirstActivation());
  EXPECT_EQ(catalogue.Template().FieldNames[0], "Land");

  // The edit made after the first activation is what reaches the file.
  catalogue.SaveConfiguration();
  EXPECT_EQ(ReadTemplateFile(dir / "Coins.tab").FieldNames[0], "Land");
  EXPECT_TRUE(prompter.Shown.empty());
}

// Two programs over one program folder (each on its own database) share its
// templates: one that changed nothing does not write the template back, and
// one that did keeps what the other wrote meanwhile.
TEST_F(CatalogueTest, ATemplateSaveKeepsWhatAnotherProgramWroteMeanwhile) {
  WriteTemplate("Coins.tab", "Coins");
  // What the other program's close writes: its own field name.
  WriteTemplate("other.tab", "Coins");
  {
    // Makes other.tab as the other program would have saved it, through TConfigTable, with field
    // name 2 changed to "Mint".
    TConfigTable table;
    table.Create();
    table.AppendRow();
    TTemplateState other;
    table.Load(dir / "other.tab", other);
    other.FieldNames[1] = "Mint";
    table.SaveEditable(dir / "other.tab", other);
  }
  {
    // This catalogue loads Coins.tab and changes nothing; when other.tab is copied over Coins.tab
    // before the save, the save must leave the other program's bytes as they are.
    TCatalogue unchanged(dir.path(), Ports());
    unchanged.Create(std::string("Coins.tab"));
    unchanged.FirstActivation();
    fs::copy_file(dir / "other.tab", dir / "Coins.tab", fs::copy_options::overwrite_existing);
    unchanged.SaveConfiguration();
    EXPECT_EQ(ReadFileBytes(dir / "Coins.tab"), ReadFileBytes(dir / "other.tab"));
  }
  // Coins.tab goes back to its first contents before the second catalogue loads it.
  WriteTemplate("Coins.tab", "Coins");
  {
    TCatalogue catalogue(dir.path(), Ports());
    catalogue.Create(std::string("Coins.tab"));
    catalogue.FirstActivation();
    // The other program's file replaces Coins.tab after the load; this program then edits
    // Features[0] and FieldNames[2], and the save must keep Mint from the other program and
    // Country unchanged while adding this program's two edits.
    fs::copy_file(dir / "other.tab", dir / "Coins.tab", fs::copy_options::overwrite_existing);
    catalogue.Template().Features[0] = "Rim";
    catalogue.Template().FieldNames[2] = "Grade";
    catalogue.SaveConfiguration();
  }
  const TTemplateState both = ReadTemplateFile(dir / "Coins.tab");
  EXPECT_EQ(both.FieldNames[0], "Country");
  EXPECT_EQ(both.FieldNames[1], "Mint");
  EXPECT_EQ(both.FieldNames[2], "Grade");
  EXPECT_EQ(both.Features[0], "Rim");
  EXPECT_TRUE(prompter.Shown.empty()) << prompter.Shown[0];
}

TEST_F(CatalogueTest, AMissingOrDamagedTemplateIsReportedAndNeverWrittenBack) {
  // A file that starts like a template but holds nothing it can be read as.
  testsupport::WriteFileBytes(dir / "Damaged.tab", "ACS1 and then nothing useful");
  for (const char* name : {"Damaged.tab", "Blank.tab"}) {
    prompter.Shown.clear();
    TCatalogue catalogue(dir.path(), Ports());
    catalogue.Create(std::string(name));
    // Blank.tab does not exist, so Create falls back to the one template in the folder,
    // Damaged.tab; either way the load fails with one error naming Damaged.tab.
    EXPECT_EQ(catalogue.TemplateName(), std::string(name) == "Blank.tab" ? "Damaged.tab" : name);
    catalogue.FirstActivation();
    EXPECT_FALSE(catalogue.TemplateLoaded());
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].rfind("error: The template \"Damaged.tab\" could not be loaded", 0), 0u)
        << prompter.Shown[0];
    // With no template loaded the caption ends after "for " with no application name.
    EXPECT_EQ(catalogue.WindowCaption(), "Tessellar for ");
    catalogue.Template().FieldNames[0] = "edited";
    // The save after an edit must leave the damaged bytes as they were.
    catalogue.SaveConfiguration();
    EXPECT_EQ(ReadFileBytes(dir / "Damaged.tab"), "ACS1 and then nothing useful");
  }
  // An empty folder falls back to "Blank.tab", which is missing.
  testsupport::TempDir empty;
  TCatalogue catalogue(empty.path(), Ports());
  catalogue.Create(std::nullopt);
  EXPECT_EQ(catalogue.TemplateName(), "Blank.tab");
  prompter.Shown.clear();
  catalogue.FirstActivation();
  ASSERT_EQ(prompter.Shown.size(), 1u);
  catalogue.SaveConfiguration();
  // Nothing is created for the missing template.
  EXPECT_FALSE(fs::exists(empty / "Blank.tab"));
}

// A template that another program left in a form this one cannot read (or
// that was damaged) after it was loaded is never written over at the save:
// the save fails naming it. One that was removed is written again.
TEST_F(CatalogueTest, ATemplateThatCannotBeReadAtTheSaveIsNeverWrittenOver) {
  WriteTemplate("good.tab", "Coins");
  const std::string good = ReadFileBytes(dir / "good.tab");
  // Three unreadable contents: junk with a plausible start, the good file cut in half, and the
  // good file's first 64 bytes followed by as many filler bytes as the whole file holds.
  for (const std::string& found : {std::string("ACS1 and then nothing useful"), good.substr(0, good.size() / 2),
                                   good.substr(0, 64) + std::string(good.size(), '\x7F')}) {
    WriteTemplate("Coins.tab", "Coins");
    TCatalogue catalogue(dir.path(), Ports());
    catalogue.Create(std::string("Coins.tab"));
    catalogue.FirstActivation();
    ASSERT_TRUE(catalogue.TemplateLoaded());
    // The file is spoiled after a successful load, so only the save meets it.
    testsupport::WriteFileBytes(dir / "Coins.tab", found);
    catalogue.Template().FieldNames[0] = "Land";
    // The save must throw EProgramFileError naming the file's path; returning normally counts as a
    // failure.
    try {
      catalogue.SaveConfiguration();
      ADD_FAILURE() << "written over";
    } catch (const EProgramFileError& e) {
      EXPECT_NE(std::string(e.what()).find((dir / "Coins.tab").string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFileBytes(dir / "Coins.tab"), found);
    // Once the file is removed the same save succeeds and writes the template anew with the edit.
    fs::remove(dir / "Coins.tab");
    catalogue.SaveConfiguration();
    EXPECT_EQ(ReadTemplateFile(dir / "Coins.tab").FieldNames[0], "Land");
  }
}

// A template the user made read-only is used, named at start and left as it is.
TEST_F(CatalogueTest, AReadOnlyTemplateIsToldAndNeverWrittenBack) {
  WriteTemplate("Coins.tab", "Coins");
  const std::string before = ReadFileBytes(dir / "Coins.tab");
  // Mode 0444 makes the file read-only for everyone; the catalogue still loads it, tells the user
  // once with an info message and leaves the bytes alone at the save.
  ASSERT_EQ(::chmod((dir / "Coins.tab").c_str(), 0444), 0);
  TCatalogue catalogue(dir.path(), Ports());
  catalogue.Create(std::nullopt);
  catalogue.FirstActivation();
  EXPECT_TRUE(catalogue.TemplateLoaded());
  EXPECT_EQ(catalogue.WindowCaption(), "Tessellar for Coins");
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_EQ(prompter.Shown[0].rfind("info: The template \"Coins.tab\" is read-only (", 0), 0u) << prompter.Shown[0];
  catalogue.Template().FieldNames[0] = "Land";
  catalogue.SaveConfiguration();
  EXPECT_EQ(ReadFileBytes(dir / "Coins.tab"), before);
}

// A template by a name that is no regular file is told at start, naming it,
// and left out of the choice.
TEST_F(CatalogueTest, ATemplateThatIsNoRegularFileIsTold) {
  WriteTemplate("Stamps.tab", "Stamps");
  // A folder named Coins.tab: Create reports it as a folder and picks the remaining template,
  // Stamps.tab.
  fs::create_directory(dir / "Coins.tab");
  TCatalogue catalogue(dir.path(), Ports());
  catalogue.Create(std::string("Coins.tab"));
  EXPECT_EQ(catalogue.TemplateName(), "Stamps.tab");
  EXPECT_EQ(prompter.Shown, std::vector<std::string>{"error: The file \"" + (dir / "Coins.tab").string() +
                                                      "\" cannot be read: it is a folder."});
}

TEST_F(CatalogueTest, AnArgumentOutsideTheFolderIsNeverWrittenTo) {
  WriteTemplate("Coins.tab", "Coins");
  WriteTemplate("outside.tab", "Outside");
  fs::create_directories(dir / "root");
  fs::copy_file(dir / "Coins.tab", dir / "root" / "Coins.tab");
  const std::string before = ReadFileBytes(dir / "outside.tab");
  TCatalogue catalogue(dir / "root", Ports());
  // A relative name that leads out of the root folder is not used; Create falls back to root's
  // Coins.tab and the save writes only there.
  catalogue.Create(std::string("../outside.tab"));
  EXPECT_EQ(catalogue.TemplateName(), "Coins.tab");
  catalogue.FirstActivation();
  catalogue.Template().FieldNames[0] = "changed";
  catalogue.SaveConfiguration();
  EXPECT_EQ(ReadFileBytes(dir / "outside.tab"), before);
  EXPECT_EQ(ReadTemplateFile(dir / "root" / "Coins.tab").FieldNames[0], "changed");
}

}  // namespace
