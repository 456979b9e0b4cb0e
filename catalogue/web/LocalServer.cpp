/*
 * Starts one outside server program as a child process from an argument list, keeps its pid while
 * it runs, and on stop ends and reaps it and then clears plain files from the temporary folder.
 * Start records the folder that Stop later cleans. EndChild clears pid_ before it signals, so a
 * second Stop neither signals nor waits again. Reaped is checked before each signal, so a child
 * that has already ended is never signalled.
 */
#include "catalogue/web/LocalServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "catalogue/main/ProgramFolder.h"

extern char** environ;

namespace {

// True once the child has ended and is reaped.
bool Reaped(pid_t pid) {
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child still runs, so the loop then ends with false; only EINTR
    // makes it try again.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    // Not ours any more (reaped elsewhere): nothing may be signalled.
    if (r < 0 && errno == ECHILD) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

TLocalServer::~TLocalServer() {
  try {
    Stop();
  } catch (...) {
  }
}

bool TLocalServer::Start(const std::filesystem::path& programFolder) {
  // When a child is already running, folder_ and the child stay as they are and the new folder is
  // ignored.
  if (Running()) return true;
  folder_ = programFolder;
  std::error_code ec;
  // Failure is ignored through ec; create_directory makes only the last level.
  std::filesystem::create_directory(programFolder / kTempFolder, ec);

  const std::filesystem::path program = programFolder / kLocalServerProgram;
  // Checked before spawning, so a missing or non-executable program returns false and leaves no
  // child.
  if (!std::filesystem::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0) return false;
  std::vector<std::string> arguments = {program.string(), (programFolder / "Data").string(), kLocalServerPort};
  std::vector<char*> argv;
  // argv points into the strings of arguments, which stay alive until posix_spawn has returned.
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn reports failure by its return value, not by errno; environ hands the parent's
  // environment to the child.
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0 || pid <= 0) return false;
  pid_ = pid;
  return true;
}

void TLocalServer::EndChild(std::chrono::milliseconds grace) noexcept {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  // Cleared before the wait, which may last up to grace, so Running() is already false and a
  // repeated call returns at once.
  pid_ = -1;
  if (Reaped(pid)) return;
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // With the default grace of 3000 ms and a 20 ms sleep, this makes about 150 checks before
  // SIGKILL.
  while (std::chrono::steady_clock::now() < deadline) {
    if (Reaped(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (Reaped(pid)) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  // The blocking wait reaps the killed child so that no zombie stays; it retries only on EINTR.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void TLocalServer::Stop(std::chrono::milliseconds grace) {
  EndChild(grace);
  // Start was never called, so there is no folder to clean.
  if (folder_.empty()) return;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder_ / kTempFolder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code fileError;
    // is_regular_file follows links, so the is_symlink test keeps links to files; a per-file error
    // is ignored and the loop goes on.
    if (it->is_regular_file(fileError) && !it->is_symlink(fileError)) std::filesystem::remove(it->path(), fileError);
  }
}
