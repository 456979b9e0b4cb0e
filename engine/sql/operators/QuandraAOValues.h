// Value helpers the operators share: name matching, integers read straight
// from their bytes, the sort order's compare, new kept rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "classlib/Text.h"
#include "engine/sql/operators/QuandraAO.h"

namespace QuandraOperators {

// Called for every column a name is looked for among: kept in line, so that
// names of other lengths cost no call.
[[gnu::always_inline]] inline bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && classlib::SameText(a, b);
}

inline bool IsBinary(const TQuandraVariant& v) {
  return v.IsBLOB() || v.DataType() == TQuandraDataType::Bytes || v.DataType() == TQuandraDataType::VarBytes;
}

// An integer value read straight from its bytes (the general accessors
// convert through a block); false for other types.
inline bool PlainInteger(const TQuandraVariant& v, int64_t& out) {
  const void* p = v.Data();
  const int32_t n = v.DataSize();
  switch (v.DataType()) {
    case TQuandraDataType::ShortInt: if (n < 1) return false; out = *static_cast<const int8_t*>(p); return true;
    case TQuandraDataType::Byte: if (n < 1) return false; out = *static_cast<const uint8_t*>(p); return true;
    case TQuandraDataType::SmallInt: {
      int16_t x;
      if (n < 2) return false;
      std::memcpy(&x, p, 2);
      out = x;
      return true;
    }
    case TQuandraDataType::Word: {
      uint16_t x;
      if (n < 2) return false;
      std::memcpy(&x, p, 2);
      out = x;
      return true;
    }
    case TQuandraDataType::Integer: {
      int32_t x;
      if (n < 4) return false;
      std::memcpy(&x, p, 4);
      out = x;
      return true;
    }
    case TQuandraDataType::Cardinal: {
      uint32_t x;
      if (n < 4) return false;
      std::memcpy(&x, p, 4);
      out = x;
      return true;
    }
    case TQuandraDataType::LargeInt: {
      if (n < 8) return false;
      std::memcpy(&out, p, 8);
      return true;
    }
    default: return false;
  }
}

// A 32- or 64-bit integer (the usual column types), in line.
[[gnu::always_inline]] inline bool WideInteger(const TQuandraVariant& v, int64_t& out) {
  if (v.DataType() == TQuandraDataType::Integer && v.DataSize() >= 4) {
    int32_t x;
    std::memcpy(&x, v.Data(), 4);
    out = x;
    return true;
  }
  if (v.DataType() == TQuandraDataType::LargeInt && v.DataSize() >= 8) {
    std::memcpy(&out, v.Data(), 8);
    return true;
  }
  return false;
}

// PlainInteger with the usual column types in line.
[[gnu::always_inline]] inline bool FastInteger(const TQuandraVariant& v, int64_t& out) {
  return WideInteger(v, out) || PlainInteger(v, out);
}

// -1, 0, +1; NULL first and equal to NULL. BLOB and byte values compare by
// their bytes.
inline int CompareValuesForOrder(const TQuandraVariant& a, const TQuandraVariant& b, bool noCase) {
  const bool an = a.IsNull(), bn = b.IsNull();
  if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
  if (int64_t x, y; PlainInteger(a, x) && PlainInteger(b, y)) return x == y ? 0 : (x < y ? -1 : 1);
  if (IsBinary(a) || IsBinary(b)) {
    const int32_t n = std::min(a.DataSize(), b.DataSize());
    const int c = n > 0 ? std::memcmp(a.Data(), b.Data(), static_cast<size_t>(n)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.DataSize() == b.DataSize() ? 0 : (a.DataSize() < b.DataSize() ? -1 : 1);
  }
  switch (a.Compare(b, false, noCase, false)) {
    case 0: return 0;
    case 1: return -1;
    default: return 1;
  }
}

// CompareValuesForOrder with two 32- or 64-bit integers (what sorts mostly
// compare) in line.
[[gnu::always_inline]] inline int CompareForOrder(const TQuandraVariant& a, const TQuandraVariant& b, bool noCase) {
  if (int64_t x, y; !a.IsNull() && !b.IsNull() && WideInteger(a, x) && WideInteger(b, y))
    return x == y ? 0 : (x < y ? -1 : 1);
  return CompareValuesForOrder(a, b, noCase);
}

inline TQuandraAORow NewRow(int32_t width) { return TQuandraAORow(new TQuandraVariant[static_cast<size_t>(std::max(width, 1))]); }

inline TQuandraFieldType PlainType(TQuandraFieldType t) {
  switch (t) {
    case TQuandraFieldType::AutoInc: return TQuandraFieldType::Integer;
    case TQuandraFieldType::AutoIncShortInt: return TQuandraFieldType::ShortInt;
    case TQuandraFieldType::AutoIncSmallInt: return TQuandraFieldType::SmallInt;
    case TQuandraFieldType::AutoIncInteger: return TQuandraFieldType::Integer;
    case TQuandraFieldType::AutoIncLargeInt: return TQuandraFieldType::LargeInt;
    case TQuandraFieldType::AutoIncByte: return TQuandraFieldType::Byte;
    case TQuandraFieldType::AutoIncWord: return TQuandraFieldType::Word;
    case TQuandraFieldType::AutoIncCardinal: return TQuandraFieldType::Cardinal;
    default: return t;
  }
}

}  // namespace QuandraOperators
