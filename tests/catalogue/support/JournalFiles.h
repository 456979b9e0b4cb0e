// Change logs made byte by byte, for the tests of logs the program did not
// write: damaged, of another database, of an older or later format.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cataloguetest {

inline void PutLE(std::string& out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

inline uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline std::string JournalHeader(const std::string& fileCode) {
  std::string header = "VLTRLOG2";
  PutLE(header, fileCode.size(), 1);
  header += fileCode;
  PutLE(header, Crc(header), 4);
  return header;
}

// One entry of the current format (length, its checksum, payload checksum,
// payload); length replaces the true length when given.
inline std::string JournalEntry(const std::string& payload, int64_t length = -1) {
  std::string head;
  PutLE(head, length < 0 ? payload.size() : static_cast<uint64_t>(length), 4);
  std::string entry = head;
  PutLE(entry, Crc(head), 4);
  PutLE(entry, Crc(payload), 4);
  return entry + payload;
}

// The first format: "VLTRLOG1" once, then length, payload checksum, payload.
inline std::string OldJournalEntry(const std::string& payload, int64_t length = -1) {
  std::string entry;
  PutLE(entry, length < 0 ? payload.size() : static_cast<uint64_t>(length), 4);
  PutLE(entry, Crc(payload), 4);
  return entry + payload;
}

// A row holding only its record name.
inline std::string RowPayload(int64_t id, const std::string& name) {
  std::string p;
  PutLE(p, 1, 1);
  PutLE(p, static_cast<uint64_t>(id), 8);
  PutLE(p, 1, 2);
  const std::string column = "recordname";
  PutLE(p, column.size(), 1);
  p += column;
  PutLE(p, 0, 1);
  PutLE(p, name.size(), 4);
  return p + name;
}

inline std::string RemovalPayload(int64_t id) {
  std::string p;
  PutLE(p, 2, 1);
  PutLE(p, static_cast<uint64_t>(id), 8);
  return p;
}

inline std::string GroupPayload(const std::vector<std::string>& payloads) {
  std::string p;
  PutLE(p, 3, 1);
  PutLE(p, payloads.size(), 4);
  for (const std::string& one : payloads) {
    PutLE(p, one.size(), 4);
    p += one;
  }
  return p;
}

// A group holding a group ... levels deep, around one row.
inline std::string NestedGroups(int levels) {
  const std::string row = RowPayload(1, "nested");
  // Each level adds its kind, count and the length of the level inside.
  constexpr size_t kLevel = 9;
  std::string p;
  p.reserve(static_cast<size_t>(levels) * kLevel + row.size());
  for (int level = levels; level >= 1; --level) {
    PutLE(p, 3, 1);
    PutLE(p, 1, 4);
    PutLE(p, row.size() + kLevel * static_cast<size_t>(level - 1), 4);
  }
  return p + row;
}

}  // namespace cataloguetest
