// The end-to-end test's entry: the program's own application object (errors
// that escape a window's handler are shown, as in Vaultia), Qt's own file
// dialogs so the test can answer them, and SANE limited to its test backend.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/main/ui/CatalogueApplication.h"
#include "tests/catalogue_e2e/CrashChild.h"
#include "tests/catalogue_e2e/Sane.h"

// Allocations that the desktop libraries under Qt and SANE's test backend keep
// for the whole process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libsane-test.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (e2e::HaveSaneTestBackend()) {
    // The backend stays loaded after SANE lets it go, so its leaks are named.
    dlopen(e2e::kSaneTestBackend, RTLD_NOW | RTLD_NODELETE);
    const std::filesystem::path folder = std::filesystem::path(QUANDRA_BINARY_DIR) / "e2e-sane-config";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "dll.conf") << "test\n";
    setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
  }
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  TCatalogueApplication app(argc, argv);
  app.setApplicationName("Vaultia");
  // The program is quit and started again inside the one test process.
  app.setQuitOnLastWindowClosed(false);
  if (argc > 1 && std::string(argv[1]) == "--crash-child") return e2e::RunCrashChild(argc, argv);
  return RUN_ALL_TESTS();
}
