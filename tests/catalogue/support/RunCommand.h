// Runs a shell command for tests that check files with outside tools.
#pragma once

#include <cstdio>
#include <string>

namespace cataloguetest {

// Runs command through the shell and returns its standard output; *status is
// the wait status (0 on success).
inline std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

}  // namespace cataloguetest
