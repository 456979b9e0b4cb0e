// Scanning from SANE's "test" device, compared pixel for pixel with what
// scanimage gives for the same options.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/pictures/SaneScanner.h"
#include "pictureserver/BmpReader.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/support/TempDir.h"

// What SANE's test backend keeps for the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace {

namespace fs = std::filesystem;

// The backend SANE loads for the tests. It stays loaded after SANE lets it go,
// so what it keeps for the process is reported by name and suppressed below.
constexpr const char* kTestBackend = "/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1";

// SANE reads only the project's configuration: the "test" backend. SANE keeps
// the configuration folder for the whole process, so it is one folder of the
// build, not a folder per test.
class SaneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists("/usr/bin/scanimage") || !fs::exists(kTestBackend)) return;
    dlopen(kTestBackend, RTLD_NOW | RTLD_NODELETE);
    const fs::path folder = fs::path(QUANDRA_BINARY_DIR) / "sane-config";
    fs::create_directories(folder);
    // Test processes run side by side and SANE reads this file in each: a
    // whole file renamed into place, never one cut short while another reads.
    const fs::path part = folder / ("dll.conf." + std::to_string(getpid()));
    testsupport::WriteFileBytes(part, "test\n");
    fs::rename(part, folder / "dll.conf");
    setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
  }
  void SetUp() override {
    if (!fs::exists("/usr/bin/scanimage") || !fs::exists(kTestBackend))
      GTEST_SKIP() << "scanimage and SANE's test backend (sane-utils) are not installed";
  }

  testsupport::TempDir out;
  cataloguetest::FakePrompter prompter;
  cataloguetest::FakePickList picker;
};

std::string RunCommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// scanimage's PNM output (P4, P5, P6; 8 or 16 bits) as 0xRRGGBB pixels.
TScannedImage ReadPnm(const std::string& pnm) {
  TScannedImage image;
  size_t pos = 0;
  auto token = [&] {
    while (pos < pnm.size() && (isspace(static_cast<unsigned char>(pnm[pos])) || pnm[pos] == '#')) {
      if (pnm[pos] == '#')
        while (pos < pnm.size() && pnm[pos] != '\n') ++pos;
      else
        ++pos;
    }
    size_t start = pos;
    while (pos < pnm.size() && !isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
    return pnm.substr(start, pos - start);
  };
  const std::string kind = token();
  image.Width = std::stoi(token());
  image.Height = std::stoi(token());
  const int maxval = kind == "P4" ? 1 : std::stoi(token());
  ++pos;  // the one white space before the samples
  const int bytes = maxval > 255 ? 2 : 1;
  auto sample = [&](size_t index) {
    const size_t at = pos + index * bytes;
    return static_cast<uint32_t>(static_cast<uint8_t>(pnm.at(at)));  // the high byte first
  };
  const size_t rowBits = (static_cast<size_t>(image.Width) + 7) / 8;
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) {
      const size_t i = static_cast<size_t>(y) * image.Width + x;
      uint32_t rgb = 0;
      if (kind == "P4") {
        const bool black = static_cast<uint8_t>(pnm.at(pos + y * rowBits + x / 8)) & (0x80 >> (x % 8));
        rgb = black ? 0 : 0xFFFFFF;
      } else if (kind == "P5") {
        rgb = sample(i) * 0x010101;
      } else {
        rgb = (sample(i * 3) << 16) | (sample(i * 3 + 1) << 8) | sample(i * 3 + 2);
      }
      image.Pixels.push_back(rgb);
    }
  return image;
}

TEST_F(SaneTest, ScansWhatScanimageScansForTheSameOptions) {
  const std::vector<std::vector<TScanOption>> cases = {
      {{"mode", "Color"}, {"test-picture", "Color pattern"}, {"resolution", "25"}},
      {{"mode", "Gray"}, {"test-picture", "Color pattern"}, {"resolution", "25"}},
      {{"mode", "Gray"}, {"depth", "1"}, {"test-picture", "Grid"}, {"resolution", "30"}},
      {{"mode", "Color"}, {"depth", "16"}, {"test-picture", "Color pattern"}, {"resolution", "20"}},
      {{"mode", "Color"}, {"three-pass", "yes"}, {"test-picture", "Color pattern"}, {"resolution", "20"}},
      {{"mode", "Color"}, {"hand-scanner", "yes"}, {"test-picture", "Color pattern"}, {"resolution", "20"}},
  };
  for (const auto& options : cases) {
    std::string label;
    std::string command = "scanimage -d test:0 --format=pnm";
    for (const auto& [name, value] : options) {
      label += name + "=" + value + " ";
      command += " --" + name + "='" + value + "'";
    }
    picker.Answer = 0;
    TSaneScanner scanner(&picker, &prompter, options);
    const fs::path file = out / "tempscan.bmp";
    ASSERT_TRUE(scanner.ScanToFile(file)) << label;
    const imagora::TBmpImage ours = imagora::DecodeBmp(testsupport::ReadFileBytes(file));
    const TScannedImage theirs = ReadPnm(RunCommandOutput(command + " 2>/dev/null"));
    ASSERT_GT(theirs.Width, 0) << label;
    EXPECT_EQ(ours.Width, theirs.Width) << label;
    EXPECT_EQ(ours.Height, theirs.Height) << label;
    EXPECT_TRUE(ours.Pixels == theirs.Pixels) << label;
  }
  EXPECT_TRUE(prompter.Shown.empty());
  ASSERT_FALSE(picker.Requests.empty());
  EXPECT_EQ(picker.Requests[0].Caption, "Select Source");
  EXPECT_EQ(picker.Requests[0].Entries.size(), 2u);
}

TEST_F(SaneTest, CancelAndDeviceErrorsWriteNothing) {
  const fs::path file = out / "tempscan.bmp";
  picker.Answer = std::nullopt;
  TSaneScanner cancelled(&picker, &prompter);
  EXPECT_TRUE(cancelled.Available());
  EXPECT_FALSE(cancelled.ScanToFile(file));
  EXPECT_TRUE(prompter.Shown.empty());
  picker.Answer = 1;
  TSaneScanner wrong(&picker, &prompter, {{"no-such-option", "1"}});
  EXPECT_FALSE(wrong.ScanToFile(file));
  TSaneScanner failing(&picker, &prompter, {{"read-return-value", "SANE_STATUS_JAMMED"}});
  EXPECT_FALSE(failing.ScanToFile(file));
  ASSERT_EQ(prompter.Shown.size(), 2u);
  EXPECT_NE(prompter.Shown[0].find("no-such-option"), std::string::npos);
  EXPECT_NE(prompter.Shown[1].find("jammed"), std::string::npos) << prompter.Shown[1];
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
