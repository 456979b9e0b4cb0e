// A program run as a child process by tests that kill it or end it by a
// signal: its standard output read line by line through a pipe, its standard
// error kept in a file to show when it fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  using Seconds = std::chrono::duration<double>;
  enum class ErrorFile { Truncate, Append };

  // Starts program with arguments (after its own name); standard error goes
  // to errors. Throws std::runtime_error when it cannot start.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& errors, ErrorFile errorFile);
  // A child still running is killed and reaped, so none outlives its test.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's process ID; -1 once it has been reaped.
  pid_t Pid() const { return pid_; }

  // The next complete line, waiting up to timeout; nothing when none came in
  // time or the output ended. A last line without its newline is dropped.
  std::optional<std::string> Line(Seconds timeout);
  // True once the child's output has ended (it ended or closed its standard
  // output) and every complete line of it has been read.
  bool Ended() const { return ended_; }

  // Sends signal to the child while it has not been reaped.
  void Signal(int signal);
  // Waits for the child's end; returns its wait status (again on later calls).
  int Wait();
  // Kills the child (SIGKILL); returns its wait status.
  int Kill();

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  int out_ = -1;
  bool ended_ = false;
  std::string buffer_;
};

}  // namespace testsupport
