#include <gtest/gtest.h>

#include <filesystem>

#include "classlib/FileUtils.h"
#include "tests/support/TempDir.h"

using testsupport::ReadFileBytes;

TEST(SaveFileAtomically, ReplacesOnSuccessKeepsOldOnFailure) {
  testsupport::TempDir dir;
  auto target = dir / "data.dat";
  classlib::SaveFileAtomically(target, "first");
  EXPECT_EQ(ReadFileBytes(target), "first");
  classlib::SaveFileAtomically(target, "second");
  EXPECT_EQ(ReadFileBytes(target), "second");

  EXPECT_THROW(classlib::SaveFileAtomically(target,
                                            [](int fd) {
                                              classlib::WriteAll(fd, "partial", 7);
                                              throw classlib::Exception("disk full");
                                            }),
               classlib::Exception);
  EXPECT_EQ(ReadFileBytes(target), "second");
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 1);

  EXPECT_THROW(classlib::SaveFileAtomically(dir / "missing" / "x.dat", "y"), classlib::EFileSaveError);
}
