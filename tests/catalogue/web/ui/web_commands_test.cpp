#include <gtest/gtest.h>

#include "catalogue/main/Catalogue.h"
#include "catalogue/web/ui/WebCommands.h"
#include "tests/catalogue/transfer/TransferFixture.h"

namespace {

// The one web hook of the main window serves "Update Website" and the
// shut-down's offer: after the status "off" it no longer tells the user
// that web publishing is not configured.
TEST(WebCommands, ShutDownOfferIsSilentWithoutSettings) {
  transfertest::Database db;
  db.Create();
  TCataloguePorts ports;
  ports.Prompter = &db.Prompter;
  TCatalogue catalogue(db.Dir.path(), ports);
  {
    TWebCommands web(catalogue, *db.Model);
    web.StartLocalServer();
    web.WebDataSync();
    EXPECT_EQ(db.Prompter.Shown, std::vector<std::string>{std::string("info: ") + WebMsg::kNotConfigured});
    web.SendStatus("on");
    web.SendStatus("off");
    web.WebDataSync();
    EXPECT_EQ(db.Prompter.Shown.size(), 1u);
    web.StopLocalServer();
  }
  EXPECT_FALSE(std::filesystem::exists(db.Dir / "Data/Database/HOARD"));
}

}  // namespace
