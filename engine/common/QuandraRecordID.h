// The identity of a stored row: page number, then item number on the page.
// Buffers and files hold it as 6 bytes, little-endian, PageNo first.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

#include "classlib/LittleEndian.h"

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
    auto* p = static_cast<uint8_t*>(dest);
    classlib::PutLE32(p, uint32_t(PageNo));
    classlib::PutLE16(p + 4, PageItemNo);
  }
  static RecordID Load(const void* src) {
    const auto* p = static_cast<const uint8_t*>(src);
    return RecordID{int32_t(classlib::GetLE32(p)), classlib::GetLE16(p + 4)};
  }
};
