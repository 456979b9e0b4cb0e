// The local server: the outside program "bin/ostrix" of the program folder,
// started when the main window is made and stopped at the end of the
// shut-down. It is started by argument list, never through a shell, and only
// when the program is there; only the child started here, while it has not
// been reaped, is ever signalled.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

inline constexpr const char* kLocalServerProgram = "bin/ostrix";
inline constexpr const char* kLocalServerPort = "6777";

class TLocalServer {
 public:
  TLocalServer() = default;
  // Stops the server (see Stop); never throws.
  ~TLocalServer();
  TLocalServer(const TLocalServer&) = delete;
  TLocalServer& operator=(const TLocalServer&) = delete;

  // Creates the temporary folder "Data/Database/temp" (one level; a failure
  // is ignored) and starts the program with the arguments "<program
  // folder>/Data" and "6777". Returns whether it started; a missing program
  // starts nothing. A server already running is left as it is.
  bool Start(const std::filesystem::path& programFolder);
  // Ends the child started here: SIGTERM, then SIGKILL when it has not ended
  // after grace; it is reaped either way. Then deletes every plain file in
  // the temporary folder (sub-folders stay). Without a running child only
  // the files are deleted.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

 private:
  void EndChild(std::chrono::milliseconds grace) noexcept;

  std::filesystem::path folder_;
  pid_t pid_ = -1;
};
