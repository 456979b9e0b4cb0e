// Starts the real program under a virtual X server against a fresh program
// folder and looks at what its first window shows.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSet>
#include <filesystem>
#include <string>

#include "tests/catalogue/support/RunCommand.h"
#include "tests/catalogue/support/SampleDatabase.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Distinct colours in a grid of sample points: a blank or one-colour picture has few.
int SampledColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
  return colours.size();
}

std::string StartVaultia(const fs::path& folder, const fs::path& shot, const std::string& templateArgument, int* status,
                        const std::string& login = "") {
  const std::string program = std::string(QUANDRA_BINARY_DIR) + "/catalogue/Vaultia";
  // The desktop libraries under Qt keep some allocations for the process.
  const std::string suppressions = std::string(QUANDRA_SOURCE_DIR) + "/tests/catalogue/support/ui/lsan.supp";
  return cataloguetest::RunCommand("env -u QT_QPA_PLATFORM LSAN_OPTIONS=suppressions=" + suppressions +
                                       " timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' " +
                                       program + " --root '" + folder.string() + "' --screenshot '" + shot.string() +
                                       "' " + (login.empty() ? "" : "--login '" + login + "' ") + templateArgument + " 2>&1",
                                   status);
}

TEST(StartUp, TheFirstWindowOnAVirtualScreen) {
  int status = 0;
  cataloguetest::RunCommand("command -v xvfb-run >/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "xvfb-run is not installed";
  testsupport::TempDir dir;
  const fs::path shots = fs::path(QUANDRA_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);

  // The template named on the command line and a database of a few records:
  // the main window shows the first record.
  const fs::path folder = dir / "home";
  cataloguetest::MakeSampleDatabase(folder, "Coins",
                                    {{"Aureus of Nero", {"Italy : Europe", "Aureus", "64", "Rome"}, "Forum Coins"},
                                     {"Morgan Dollar", {"United States : Americas", "Dollar", "1881", "CC"}, ""},
                                     {"Kan'ei Tsuho", {"Japan : Asia", "Mon", "1700", "Edo"}, ""}});
  const fs::path mainShot = shots / "vaultia-main-window.png";
  fs::remove(mainShot);
  std::string output = StartVaultia(folder, mainShot, "Coins.tab", &status, "Coins");
  EXPECT_EQ(status, 0) << output;
  for (const char* name : {"Blank.tab", "Coins.tab", "Stamps.tab", "Comics.tab"})
    EXPECT_TRUE(fs::exists(folder / name)) << name << " not seeded";
  QImage image(QString::fromStdString(mainShot.string()));
  ASSERT_FALSE(image.isNull()) << output;
  EXPECT_GE(image.width(), 800);
  EXPECT_GE(image.height(), 500);
  EXPECT_LE(image.width(), 1280);
  EXPECT_LE(image.height(), 1024);
  EXPECT_GT(SampledColours(image), 8);
  // The shut-down saved the database and remembered it.
  EXPECT_TRUE(fs::exists(folder / "Coins" / "data.dat"));
  EXPECT_TRUE(fs::exists(folder / "settings.set"));

  // Without --login the login window comes first, over the main window.
  const fs::path loginShot = shots / "vaultia-login.png";
  fs::remove(loginShot);
  output = StartVaultia(folder, loginShot, "Coins.tab", &status);
  EXPECT_EQ(status, 0) << output;
  QImage login(QString::fromStdString(loginShot.string()));
  ASSERT_FALSE(login.isNull()) << output;
  EXPECT_LT(login.width(), image.width());

  // No argument and several templates: the pick list comes first.
  const fs::path pickShot = shots / "vaultia-select-template.png";
  fs::remove(pickShot);
  output = StartVaultia(folder, pickShot, "", &status);
  EXPECT_EQ(status, 0) << output;
  QImage pick(QString::fromStdString(pickShot.string()));
  ASSERT_FALSE(pick.isNull()) << output;
  EXPECT_LT(pick.width(), image.width());
  EXPECT_GT(SampledColours(pick), 4);
}

}  // namespace
