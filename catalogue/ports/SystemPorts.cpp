/*
 * Implements the clock and random ports. Now reads the system clock as local calendar time, and
 * Next draws from a Mersenne Twister seeded once from std::random_device.
 */
#include "catalogue/ports/SystemPorts.h"

#include <chrono>
#include <ctime>

TLocalDateTime TSystemClock::Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r is POSIX. It fills broken-down time whose year counts from 1900 and month from 0,
  // hence the offsets below.
  localtime_r(&seconds, &local);
  TLocalDateTime t;
  t.Date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  t.Hour = local.tm_hour;
  t.Minute = local.tm_min;
  t.Second = local.tm_sec;
  t.Millisecond =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return t;
}

TSystemRandom::TSystemRandom() : engine_(std::random_device{}()) {}

int32_t TSystemRandom::Next(int32_t range) {
  // A range of 1 or less gives 0 without touching the engine, so the distribution never gets
  // reversed bounds.
  if (range <= 1) return 0;
  return std::uniform_int_distribution<int32_t>(0, range - 1)(engine_);
}
