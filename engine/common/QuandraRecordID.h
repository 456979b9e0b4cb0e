// The identity of a stored row: page number, then item number on the page.
// Buffers and files hold it as 6 bytes, little-endian, PageNo first.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

struct RecordID {
  int32_t PageNo = 0;
  uint16_t PageItemNo = 0;

  static constexpr size_t kStoredSize = 6;

  // Ordered by PageNo (signed), then PageItemNo.
  friend constexpr auto operator<=>(const RecordID&, const RecordID&) = default;

  // The 48-bit number form used by temporary tables (row number) and by the
  // record-ID array's 48-bit order: PageItemNo is the high part.
  constexpr uint64_t AsInt48() const {
    return (uint64_t(PageItemNo) << 32) | uint64_t(uint32_t(PageNo));
  }
  static constexpr RecordID FromInt48(uint64_t v) {
    return RecordID{int32_t(uint32_t(v & 0xFFFFFFFFu)), uint16_t((v >> 32) & 0xFFFFu)};
  }

  void Store(void* dest) const {
    auto* p = static_cast<unsigned char*>(dest);
    const uint32_t page = uint32_t(PageNo);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(page >> (8 * i));
    p[4] = static_cast<unsigned char>(PageItemNo);
    p[5] = static_cast<unsigned char>(PageItemNo >> 8);
  }
  static RecordID Load(const void* src) {
    const auto* p = static_cast<const unsigned char*>(src);
    uint32_t page = 0;
    for (int i = 0; i < 4; ++i) page |= uint32_t(p[i]) << (8 * i);
    return RecordID{int32_t(page), uint16_t(p[4] | (uint16_t(p[5]) << 8))};
  }
};
