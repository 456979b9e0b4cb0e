// A real web server for the CGI tests: Debian's lighttpd with mod_cgi on
// 127.0.0.1 at a free port, its config written into a test folder, and a small
// HTTP/1.0 client to ask it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webtest {

// The lighttpd program; empty when it is not installed.
std::filesystem::path LighttpdProgram();

class TLighttpd {
 public:
  // Serves documentRoot; files whose names end in one of cgiSuffixes run as CGI
  // programs with the given extra environment. Logs go to work/error.log.
  TLighttpd(const std::filesystem::path& work, const std::filesystem::path& documentRoot,
            const std::vector<std::string>& cgiSuffixes,
            const std::vector<std::pair<std::string, std::string>>& environment);
  ~TLighttpd();
  TLighttpd(const TLighttpd&) = delete;
  TLighttpd& operator=(const TLighttpd&) = delete;

  bool Running() const { return pid_ > 0; }
  // Why it did not start.
  const std::string& Failure() const { return failure_; }
  int Port() const { return port_; }
  std::string ErrorLog() const;

 private:
  bool StartOnce(const std::filesystem::path& config);
  void Stop();

  std::filesystem::path work_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string failure_;
};

struct THttpReply {
  bool Received = false;  // a whole reply with a status line arrived
  int Status = 0;
  std::map<std::string, std::string> Headers;  // names in lower case, first occurrence
  std::string Body;
  std::string Header(const std::string& lowerName) const {
    auto it = Headers.find(lowerName);
    return it == Headers.end() ? std::string() : it->second;
  }
};

// One request to 127.0.0.1:port; target is sent as written (already encoded).
THttpReply HttpRequest(int port, std::string_view method, std::string_view target, std::string_view body = {},
                       std::string_view contentType = {});

}  // namespace webtest
