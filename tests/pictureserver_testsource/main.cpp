// Imagora over the test fixture format; built for the web-server tests only.
#include <memory>

#include "pictureserver/Imagora.h"
#include "tests/pictureserver_testsource/TestPictureSource.h"

int main() {
  return imagora::RunImagora([] { return std::make_unique<imagora::testsource::TTestPictureSource>(); });
}
