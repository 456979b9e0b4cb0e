/*
 * Starts a program with posix_spawn, with its standard output on a pipe read by the parent and its
 * standard error sent to a file. Line keeps raw reads in buffer_ until a newline arrives, polling
 * up to a deadline. Wait reaps the child once and keeps its status, and the destructor kills and
 * reaps any child not yet reaped.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& errors, ErrorFile errorFile) {
  int fds[2];
  // Both ends are close-on-exec, so the child keeps only the copy that dup2 makes as its standard
  // output.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  const int mode = O_WRONLY | O_CREAT | (errorFile == ErrorFile::Append ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), mode, 0644);
  std::vector<std::string> args = {program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn returns an error number rather than setting errno. argv points into args, so args
  // must live until this call.
  const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  out_ = fds[0];
  if (spawned != 0) {
    pid_ = -1;
    ::close(out_);
    throw std::runtime_error("cannot start " + program.string());
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

std::optional<std::string> ChildProcess::Line(Seconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
  for (;;) {
    if (const size_t at = buffer_.find('\n'); at != std::string::npos) {
      std::string line = buffer_.substr(0, at);
      buffer_.erase(0, at + 1);
      return line;
    }
    if (ended_) return std::nullopt;
    // A 0.5-second timeout gives 500 ms here on the first pass, and each later pass waits only for
    // what is left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A poll timeout or failure just loops, and the deadline check above then ends the wait.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of file, or a read error other than EINTR, marks the output ended. Bytes still buffered
    // without a newline are never returned.
    if (n <= 0)
      ended_ = true;
    else
      buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void ChildProcess::Signal(int signal) {
  // Never -1: that would signal every process the user may.
  if (pid_ > 0) ::kill(pid_, signal);
}

int ChildProcess::Wait() {
  if (pid_ > 0) {
    ::waitpid(pid_, &status_, 0);
    // Marking the child reaped makes later calls return the stored status, and keeps Signal and
    // the destructor from acting on an ID that may have been reused.
    pid_ = -1;
  }
  return status_;
}

int ChildProcess::Kill() {
  Signal(SIGKILL);
  return Wait();
}

}  // namespace testsupport
