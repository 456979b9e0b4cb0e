// Little-endian integers in byte buffers: the byte order of every file, page,
// stream and journal this project stores. Built from byte shifts, so they hold
// on any host byte order and need no alignment.
#pragma once

#include <cstdint>
#include <string>

namespace classlib {

// The low width bytes of v (width 1 to 8), least significant first.
constexpr void PutLE(uint8_t* p, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// width bytes (1 to 8), least significant first, zero-extended.
constexpr uint64_t GetLE(const uint8_t* p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

constexpr void PutLE16(uint8_t* p, uint16_t v) { PutLE(p, v, 2); }
constexpr void PutLE32(uint8_t* p, uint32_t v) { PutLE(p, v, 4); }
constexpr void PutLE64(uint8_t* p, uint64_t v) { PutLE(p, v, 8); }
constexpr uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(GetLE(p, 2)); }
constexpr uint32_t GetLE32(const uint8_t* p) { return static_cast<uint32_t>(GetLE(p, 4)); }
constexpr uint64_t GetLE64(const uint8_t* p) { return GetLE(p, 8); }

// The same for bytes held in a char buffer (a std::string, a stream's block).
inline void PutLE(char* p, uint64_t v, int width) { PutLE(reinterpret_cast<uint8_t*>(p), v, width); }
inline uint64_t GetLE(const char* p, int width) { return GetLE(reinterpret_cast<const uint8_t*>(p), width); }

// Appends the low width bytes of v (width 1 to 8), least significant first.
inline void AppendLE(std::string& out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(static_cast<uint8_t>(v >> (8 * i))));
}

}  // namespace classlib
