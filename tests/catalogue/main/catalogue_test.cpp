#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/main/Catalogue.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

class CatalogueTest : public ::testing::Test {
 protected:
  TCataloguePorts Ports() {
    TCataloguePorts p;
    p.Prompter = &prompter;
    p.PickList = &pickList;
    return p;
  }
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
  EXPECT_EQ(catalogue.Applied().Grids[0].Cell(1, 0), "Date");

  // A later activation changes nothing.
  catalogue.Template().FieldNames[0] = "Land";
  EXPECT_FALSE(catalogue.FirstActivation());
  EXPECT_EQ(catalogue.Template().FieldNames[0], "Land");

  catalogue.SaveConfiguration();
  EXPECT_EQ(ReadTemplateFile(dir / "Coins.tab").FieldNames[0], "Land");
  EXPECT_TRUE(prompter.Shown.empty());
}

// Two programs over one program folder (each on its own database): one that
// changed nothing of the template does not write back over the other's change.
TEST_F(CatalogueTest, AnUnchangedTemplateIsNotWrittenBack) {
  WriteTemplate("Coins.tab", "Coins");
  TCatalogue first(dir.path(), Ports());
  TCatalogue second(dir.path(), Ports());
  for (TCatalogue* c : {&first, &second}) {
    c->Create(std::string("Coins.tab"));
    c->FirstActivation();
  }
  first.Template().FieldNames[1] = "Mint";
  first.SaveConfiguration();
  const std::string written = ReadFileBytes(dir / "Coins.tab");
  second.SaveConfiguration();
  EXPECT_EQ(ReadFileBytes(dir / "Coins.tab"), written);
  EXPECT_EQ(ReadTemplateFile(dir / "Coins.tab").FieldNames[1], "Mint");
  // Saved once, not again until changed again.
  first.SaveConfiguration();
  EXPECT_EQ(ReadFileBytes(dir / "Coins.tab"), written);
}

TEST_F(CatalogueTest, AMissingOrDamagedTemplateIsReportedAndNeverWrittenBack) {
  testsupport::WriteFileBytes(dir / "Damaged.tab", "ACS1 and then nothing useful");
  for (const char* name : {"Damaged.tab", "Blank.tab"}) {
    prompter.Shown.clear();
    TCatalogue catalogue(dir.path(), Ports());
    catalogue.Create(std::string(name));
    EXPECT_EQ(catalogue.TemplateName(), std::string(name) == "Blank.tab" ? "Damaged.tab" : name);
    catalogue.FirstActivation();
    EXPECT_FALSE(catalogue.TemplateLoaded());
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].rfind("error: The template \"Damaged.tab\" could not be loaded", 0), 0u)
        << prompter.Shown[0];
    EXPECT_EQ(catalogue.WindowCaption(), "Tessellar for ");
    catalogue.Template().FieldNames[0] = "edited";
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
  EXPECT_FALSE(fs::exists(empty / "Blank.tab"));
}

TEST_F(CatalogueTest, AnArgumentOutsideTheFolderIsNeverWrittenTo) {
  WriteTemplate("Coins.tab", "Coins");
  WriteTemplate("outside.tab", "Outside");
  fs::create_directories(dir / "root");
  fs::copy_file(dir / "Coins.tab", dir / "root" / "Coins.tab");
  const std::string before = ReadFileBytes(dir / "outside.tab");
  TCatalogue catalogue(dir / "root", Ports());
  catalogue.Create(std::string("../outside.tab"));
  EXPECT_EQ(catalogue.TemplateName(), "Coins.tab");
  catalogue.FirstActivation();
  catalogue.Template().FieldNames[0] = "changed";
  catalogue.SaveConfiguration();
  EXPECT_EQ(ReadFileBytes(dir / "outside.tab"), before);
  EXPECT_EQ(ReadTemplateFile(dir / "root" / "Coins.tab").FieldNames[0], "changed");
}

}  // namespace
