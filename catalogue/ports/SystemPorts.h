// Ports that need no window: the clock, chance, and stand-ins for what a
// build or a machine lacks.
#pragma once

#include <random>

#include "catalogue/ports/Ports.h"

class TSystemClock : public IClock {
 public:
  TLocalDateTime Now() override;
};

class TSystemRandom : public IRandom {
 public:
  TSystemRandom();
  int32_t Next(int32_t range) override;

 private:
  std::mt19937 engine_;
};

// No network: every call reports that no reply came.
class TNoHttpClient : public IHttpClient {
 public:
  THttpResponse Get(const std::string&) override { return {}; }
  THttpResponse Post(const std::string&, const std::string&, const std::string&, const std::string&) override {
    return {};
  }
};

// No scanner driver on this platform.
class TNoScanner : public IScanner {
 public:
  bool Available() override { return false; }
  bool ScanToFile(const std::filesystem::path&) override { return false; }
};

class TNoPrinter : public IPrinter {
 public:
  bool PrintImage(const TPrintImage&) override { return false; }
};
