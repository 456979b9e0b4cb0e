// The local HTTP stub (stub_server.py) as a child process of the test, with
// the requests it recorded.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

// Passed to posix_spawnp so the stub inherits this test's environment.
extern char** environ;

namespace webtest {

struct StubRequest {
  std::string Method, Path, ContentType, UserAgent, Body;
};

// True only when a python3 on PATH runs and exits 0.
inline bool HavePython() { return std::system("python3 -c pass >/dev/null 2>&1") == 0; }

class StubServer {
 public:
  // Lives at most lifeSeconds, whatever happens to the test.
  // With a certificate and its key it speaks HTTPS.
  explicit StubServer(int lifeSeconds = 60, const std::string& cert = {}, const std::string& key = {}) {
    const std::string script = std::string(QUANDRA_SOURCE_DIR) + "/tests/catalogue/web/stub_server.py";
    // The stub is told where to write its port and its request log, and how many seconds to live;
    // certificate and key follow only when a certificate is given.
    std::vector<std::string> args = {"python3", script, (dir_ / "port").string(), (dir_ / "log").string(),
                                     std::to_string(lifeSeconds)};
    if (!cert.empty()) {
      args.push_back(cert);
      args.push_back(key);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // On a failed spawn pid_ stays -1, so the wait below and the destructor both do nothing.
    if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // Polls the port file up to 300 times, 50 ms apart (about 15 seconds), until a number can be
    // read from it.
    for (int i = 0; pid_ > 0 && i < 300 && port_ == 0; ++i) {
      std::ifstream in(dir_ / "port");
      if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // SIGTERM then waitpid, so the child is reaped and not left behind.
  ~StubServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  // False when the spawn failed or no port appeared in time.
  bool Started() const { return port_ > 0; }
  // "http://127.0.0.1:<port>/<mode>": the mode picks the stub's answer.
  std::string Base(const std::string& mode, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/" + mode;
  }

  std::vector<StubRequest> Requests() const {
    std::vector<StubRequest> out;
    std::ifstream in(dir_ / "log");
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream s(line);
      std::string field;
      while (std::getline(s, field, '\t')) f.push_back(field);
      // Pads short log lines to five fields, so a missing body or header reads as empty.
      f.resize(5);
      StubRequest r{f[0], f[1], f[2], f[3], {}};
      // The body is logged as hex, two digits per byte: "6869" becomes "hi"; a lone trailing digit
      // is dropped.
      for (size_t i = 0; i + 1 < f[4].size(); i += 2)
        r.Body.push_back(static_cast<char>(std::stoi(f[4].substr(i, 2), nullptr, 16)));
      out.push_back(r);
    }
    return out;
  }

 private:
  testsupport::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace webtest
