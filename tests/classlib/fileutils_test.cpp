#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

namespace {
std::vector<std::string> FileNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

// A save killed while writing leaves its temporary file; the next save of the
// same target removes it, but not a save still running nor other files.
TEST(SaveFileAtomically, NextSaveRemovesWhatAKilledSaveLeft) {
  testsupport::TempDir dir;
  auto target = dir / "data.dat";
  classlib::SaveFileAtomically(target, "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    classlib::SaveFileAtomically(target, [](int fd) {
      classlib::WriteAll(fd, "partial", 7);
      ::kill(::getpid(), SIGKILL);
    });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadFileBytes(target), "old");
  std::vector<std::string> left = FileNames(dir.path());
  ASSERT_EQ(left.size(), 2u);
  const std::string leftover = left[0];
  EXPECT_EQ(leftover.rfind(".data.dat.", 0), 0u) << leftover;

  // Beside it: a save of this target still running (it holds its lock), the
  // leftover of another target and files that only look alike.
  const std::string running = ".data.dat.Run123";
  testsupport::WriteFileBytes(dir / running, "in progress");
  const int held = ::open((dir / running).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  for (const char* other : {".other.dat.abc123", ".data.dat.bak", ".data.dat.backup1", "data.dat.abc123"})
    testsupport::WriteFileBytes(dir / other, "keep");
  std::filesystem::create_directory(dir / ".data.dat.folder");

  classlib::SaveFileAtomically(target, "new");
  EXPECT_EQ(ReadFileBytes(target), "new");
  const std::vector<std::string> expected = {".data.dat.Run123", ".data.dat.backup1", ".data.dat.bak",
                                             ".data.dat.folder", ".other.dat.abc123", "data.dat",
                                             "data.dat.abc123"};
  EXPECT_EQ(FileNames(dir.path()), expected);
  ::close(held);
  // Once its save is gone, the last one goes too.
  classlib::SaveFileAtomically(target, "newer");
  EXPECT_FALSE(std::filesystem::exists(dir / running));
}

// A failed save names the file and the system's reason.
TEST(SaveFileAtomically, ErrorsNameTheFileAndTheReason) {
  testsupport::TempDir dir;
  try {
    classlib::SaveFileAtomically(dir / "missing" / "x.dat", "y");
    FAIL();
  } catch (const classlib::EFileSaveError& e) {
    EXPECT_NE(std::string(e.what()).find("x.dat"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
  // The file-size limit stops the write part way.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    classlib::SaveFileAtomically(dir / "big.dat", std::string(10000, 'x'));
  } catch (const classlib::EFileSaveError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(message.find("big.dat"), std::string::npos) << message;
  EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
  EXPECT_EQ(FileNames(dir.path()).size(), 0u);
}

// At a start, the leftovers of every target the caller names go at once,
// also of targets no save will write again; running saves and other files stay.
TEST(SaveFileAtomically, FolderSweepRemovesLeftoversOfNamedTargets) {
  testsupport::TempDir dir;
  for (const char* name : {".7.img.aB3dE9", ".data.dat.nex.Qw12Er", ".data.dat.Zx98Cv", ".notes.txt.Aa11Bb",
                           ".7.img.bak", ".7.img.backup1", "7.img.aB3dE9", ".img.aB3dE9", ".8.img.Held01", "7.img"})
    testsupport::WriteFileBytes(dir / name, "x");
  std::filesystem::create_directory(dir / ".9.img.Fold01");
  const int held = ::open((dir / ".8.img.Held01").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  classlib::RemoveStaleTemporaryFiles(dir.path(), [](std::string_view target) {
    return target == "data.dat" || target == "data.dat.nex" || target.ends_with(".img");
  });
  const std::vector<std::string> expected = {".7.img.backup1", ".7.img.bak", ".8.img.Held01", ".9.img.Fold01",
                                             ".img.aB3dE9",    ".notes.txt.Aa11Bb", "7.img", "7.img.aB3dE9"};
  EXPECT_EQ(FileNames(dir.path()), expected);
  ::close(held);
  // A folder that cannot be read is no error.
  classlib::RemoveStaleTemporaryFiles(dir / "missing", [](std::string_view) { return true; });
}
