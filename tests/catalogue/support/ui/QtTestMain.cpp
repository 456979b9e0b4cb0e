// The window tests' entry: one application object for every test, on the
// offscreen platform unless another is asked for.
#include <QApplication>
#include <gtest/gtest.h>

// Allocations that the desktop libraries under Qt keep for the whole process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
