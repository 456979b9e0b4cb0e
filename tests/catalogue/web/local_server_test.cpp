#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "catalogue/web/LocalServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A fake server that writes its arguments and, when asked to end, that it was.
constexpr const char* kPoliteServer =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "trap 'echo terminated > \"$dir/term.txt\"; exit 0' TERM\n"
    "printf '%s\\n' \"$@\" > \"$dir/args.tmp\" && mv \"$dir/args.tmp\" \"$dir/args.txt\"\n"
    "while :; do sleep 0.05; done\n";
// One that notes the request to end, ignores it and notes each turn it lives on.
constexpr const char* kStubbornServer =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "trap 'echo term >> \"$dir/events.txt\"' TERM\n"
    "echo started > \"$dir/args.txt\"\n"
    "while :; do sleep 0.05; echo alive >> \"$dir/events.txt\"; done\n";

bool WaitForFile(const fs::path& file) {
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class LocalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder name a shell would take apart: the arguments must arrive whole.
    folder = dir / "my folder; touch $(echo hacked)";
    fs::create_directories(folder / "Data/Database");
  }
  void Install(const char* script) {
    fs::create_directories(folder / "bin");
    WriteFileBytes(folder / "bin/ostrix", script);
    fs::permissions(folder / "bin/ostrix", fs::perms::owner_all);
  }

  testsupport::TempDir dir;
  fs::path folder;
};

TEST_F(LocalServerTest, StartsByArgumentListAndStopsPolitely) {
  Install(kPoliteServer);
  TLocalServer server;
  ASSERT_TRUE(server.Start(folder));
  EXPECT_TRUE(server.Running());
  const pid_t pid = server.Pid();
  EXPECT_GT(pid, 0);
  ASSERT_TRUE(WaitForFile(folder / "bin/args.txt"));
  EXPECT_EQ(ReadFileBytes(folder / "bin/args.txt"), (folder / "Data").string() + "\n6777\n");
  EXPECT_FALSE(fs::exists(folder / "hacked"));
  EXPECT_TRUE(fs::is_directory(folder / "Data/Database/temp"));

  // The temporary folder's plain files go at the stop; sub-folders stay.
  WriteFileBytes(folder / "Data/Database/temp/a.tmp", "x");
  fs::create_directories(folder / "Data/Database/temp/keep");
  WriteFileBytes(folder / "Data/Database/temp/keep/b.tmp", "y");
  server.Stop();
  EXPECT_FALSE(server.Running());
  EXPECT_EQ(ReadFileBytes(folder / "bin/term.txt"), "terminated\n");
  EXPECT_TRUE(ProcessGone(pid)) << "reaped";
  EXPECT_FALSE(fs::exists(folder / "Data/Database/temp/a.tmp"));
  EXPECT_TRUE(fs::exists(folder / "Data/Database/temp/keep/b.tmp"));
  // A second stop signals nothing.
  server.Stop();
}

TEST_F(LocalServerTest, StubbornServerIsKilledAfterTheGrace) {
  Install(kStubbornServer);
  TLocalServer server;
  ASSERT_TRUE(server.Start(folder));
  const pid_t pid = server.Pid();
  ASSERT_TRUE(WaitForFile(folder / "bin/args.txt"));
  server.Stop(std::chrono::milliseconds(1000));
  EXPECT_TRUE(ProcessGone(pid));
  // Asked to end first, then given the grace (it lived on), then killed.
  const std::string events = ReadFileBytes(folder / "bin/events.txt");
  const size_t term = events.find("term\n");
  ASSERT_NE(term, std::string::npos) << events;
  EXPECT_NE(events.find("alive\n", term), std::string::npos) << events;
}

TEST_F(LocalServerTest, MissingOrEndedProgram) {
  {
    TLocalServer server;
    EXPECT_FALSE(server.Start(folder));
    EXPECT_FALSE(server.Running());
    EXPECT_LE(server.Pid(), 0);
    server.Stop();
  }
  // A server that ended by itself is reaped at the stop, not signalled.
  Install("#!/bin/sh\nexit 0\n");
  TLocalServer server;
  ASSERT_TRUE(server.Start(folder));
  const pid_t pid = server.Pid();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server.Stop(std::chrono::milliseconds(100));
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_FALSE(server.Running());
}

}  // namespace
