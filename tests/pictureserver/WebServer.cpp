/*
 * Runs lighttpd as a child process for the CGI tests and talks to it over loopback TCP. The
 * constructor picks a free port and writes a config into the work folder naming that port, the
 * document root, the CGI suffixes and the extra environment. StartOnce then forks and execs
 * lighttpd and polls until it accepts a connection; the constructor retries with a new port up to
 * five times. Stop, also run by the destructor, ends the child with SIGTERM and then SIGKILL.
 * HttpRequest sends one HTTP/1.0 request, reads until the server closes, and splits the reply into
 * status, headers and body.
 */
#include "tests/pictureserver/WebServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace webtest {
namespace {

// Upper bound on the bytes read for one reply, 64 MiB; anything beyond it is left unread.
constexpr size_t kMaxReplyBytes = 64u << 20;

// Wraps s in double quotes for the config file and puts a backslash before each quote or
// backslash, so a"b becomes "a\"b".
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A port nobody listens on right now; the server binds it a moment later.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  // Binding port 0 lets the kernel choose a port, which getsockname reads back; the result is 0
  // when the socket cannot be made or bound.
  sockaddr_in a = Loopback(0);
  int port = 0;
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval timeout{60, 0};  // a sanitizer build of a CGI program starts slowly
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in a = Loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::filesystem::path LighttpdProgram() {
  for (const char* p : {"/usr/sbin/lighttpd", "/usr/local/sbin/lighttpd"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

// pid_ stays -1 until a start succeeds, which ends the retry loop; after five failed attempts
// failure_ holds the last reason.
TLighttpd::TLighttpd(const std::filesystem::path& work, const std::filesystem::path& documentRoot,
                     const std::vector<std::string>& cgiSuffixes,
                     const std::vector<std::pair<std::string, std::string>>& environment)
    : work_(work) {
  if (LighttpdProgram().empty()) {
    failure_ = "lighttpd is not installed";
    return;
  }
  // The port may be taken between choosing and binding it: try a few.
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
    port_ = FreePort();
    std::string conf;
    conf += "server.modules = (\"mod_cgi\", \"mod_setenv\")\n";
    conf += "server.document-root = " + Quoted(documentRoot.string()) + "\n";
    conf += "server.bind = \"127.0.0.1\"\n";
    conf += "server.port = " + std::to_string(port_) + "\n";
    conf += "server.errorlog = " + Quoted((work / "error.log").string()) + "\n";
    conf += "server.upload-dirs = (" + Quoted(work.string()) + ")\n";
    conf += "cgi.assign = (";
    for (size_t i = 0; i < cgiSuffixes.size(); ++i) conf += (i ? ", " : "") + Quoted(cgiSuffixes[i]) + " => \"\"";
    conf += ")\n";
    if (!environment.empty()) {
      conf += "setenv.add-environment = (";
      for (size_t i = 0; i < environment.size(); ++i)
        conf += (i ? ", " : "") + Quoted(environment[i].first) + " => " + Quoted(environment[i].second);
      conf += ")\n";
    }
    std::filesystem::path config = work / "lighttpd.conf";
    // Truncates the config from any earlier attempt, so lighttpd reads the new port.
    std::ofstream(config, std::ios::trunc) << conf;
    StartOnce(config);
  }
}

bool TLighttpd::StartOnce(const std::filesystem::path& config) {
  std::string program = LighttpdProgram().string();
  std::string configText = config.string();
  pid_t pid = ::fork();
  if (pid < 0) {
    failure_ = "fork failed";
    return false;
  }
  // In the child, -D keeps lighttpd in the foreground, so this pid is the server itself; the exit
  // code is 127 if exec fails.
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), "-D", "-f", configText.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until it accepts connections, or gives up.
  for (int i = 0; i < 400; ++i) {
    int status = 0;
    // Polls up to 400 times at 25 ms, about ten seconds; a child that has already exited is reaped
    // here and its error log becomes the reason.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      failure_ = "lighttpd ended at start: " + ErrorLog();
      return false;
    }
    int fd = Connect(port_);
    if (fd >= 0) {
      ::close(fd);
      pid_ = pid;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Records the pid so that Stop can kill and reap the unresponsive child and reset pid_ to -1.
  pid_ = pid;
  Stop();
  failure_ = "lighttpd did not accept connections";
  return false;
}

void TLighttpd::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Gives the child up to 200 polls of 25 ms, about five seconds, to exit after SIGTERM before
  // SIGKILL and a blocking wait.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

TLighttpd::~TLighttpd() { Stop(); }

// The whole error log as text; empty when the file is missing.
std::string TLighttpd::ErrorLog() const {
  std::ifstream in(work_ / "error.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

THttpReply HttpRequest(int port, std::string_view method, std::string_view target, std::string_view body,
                       std::string_view contentType) {
  THttpReply reply;
  int fd = Connect(port);
  if (fd < 0) return reply;
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  if (!contentType.empty()) request += "Content-Type: " + std::string(contentType) + "\r\n";
  // A Content-Length is sent whenever there is a body, and always for POST and PUT even when the
  // body is empty.
  if (!body.empty() || method == "POST" || method == "PUT")
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n";
  request += body;
  std::string_view out = request;
  while (!out.empty()) {
    ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    out.remove_prefix(static_cast<size_t>(n));
  }
  std::string raw;
  char buffer[65536];
  // With HTTP/1.0 and no keep-alive, the reply ends when the server closes the connection or when
  // the 60 s receive timeout expires.
  while (raw.size() < kMaxReplyBytes) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;  // end, error or timeout
    raw.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);

  size_t headEnd = raw.find("\r\n\r\n");
  // Without a blank line ending the head, or without a leading "HTTP/", Received stays false and
  // nothing else is filled.
  if (headEnd == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) return reply;
  std::string_view head(raw.data(), headEnd);
  size_t lineEnd = head.find("\r\n");
  std::string_view statusLine = head.substr(0, lineEnd);
  size_t sp = statusLine.find(' ');
  if (sp == std::string_view::npos) return reply;
  // The status is the three characters after the first space: "HTTP/1.0 200 OK" gives 200.
  reply.Status = std::atoi(std::string(statusLine.substr(sp + 1, 3)).c_str());
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    size_t e = rest.find("\r\n");
    std::string_view line = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string value(line.substr(colon + 1));
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // emplace leaves an existing key alone, so a repeated header keeps its first value.
    reply.Headers.emplace(Lower(std::string(line.substr(0, colon))), value);
  }
  reply.Body = raw.substr(headEnd + 4);
  reply.Received = true;
  return reply;
}

}  // namespace webtest
