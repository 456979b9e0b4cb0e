// SANE's test backend, where it is installed.
#pragma once

#include <filesystem>

namespace e2e {

inline constexpr const char* kSaneTestBackend = "/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1";

inline bool HaveSaneTestBackend() { return std::filesystem::exists(kSaneTestBackend); }

}  // namespace e2e
