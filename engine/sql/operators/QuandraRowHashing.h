// Row hashing for DISTINCT, grouping and the set operations: values that
// compare equal hash alike (1 and 1.0 meet), a row's key, and a table of
// entry numbers by key.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "engine/sql/operators/QuandraAOValues.h"

namespace QuandraOperators {

inline uint64_t MixHash(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// An integer hashes as the double it equals, so that 1 and 1.0 meet.
inline uint64_t HashInteger(int64_t i) {
  const double d = static_cast<double>(i);
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return MixHash(bits);
}

// A hash under which values that compare equal meet (the exact compare
// decides); numbers hash by their double value so 1 and 1.0 meet.
inline uint64_t HashValue(const TQuandraVariant& v) {
  if (v.IsNull()) return 0x9e3779b97f4a7c15ull;
  if (int64_t i; PlainInteger(v, i)) return HashInteger(i);
  if (v.IsNumeric() || v.IsDateTime() || v.DataType() == TQuandraDataType::Boolean) {
    double d = v.IsDateTime() ? static_cast<double>(v.GetAsDateTime()) : v.GetAsDouble();
    if (d == 0) d = 0;  // -0 and 0 meet
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return MixHash(bits);
  }
  if (v.IsText() && v.IsWideText()) return std::hash<std::string>{}(v.GetAsString());
  const char* data = static_cast<const char*>(v.Data());
  int32_t size = v.DataSize();
  // Texts hash without their terminating zeros.
  if (v.IsText())
    while (size > 0 && data[size - 1] == 0) --size;
  return std::hash<std::string_view>{}(std::string_view(data, static_cast<size_t>(std::max(size, 0))));
}

// Whether two values are the same row value for DISTINCT, grouping and set
// operations: CompareForOrder's equality, integers compared at once.
inline bool SameValue(const TQuandraVariant& a, const TQuandraVariant& b) {
  const bool an = a.IsNull(), bn = b.IsNull();
  if (an || bn) return an == bn;
  if (int64_t x, y; FastInteger(a, x) && FastInteger(b, y)) return x == y;
  return CompareValuesForOrder(a, b, false) == 0;
}

// What a row is found by: the hash of its values, and its value when it is a
// single integer (most keys are), so that such probes compare no values.
struct TRowKey {
  uint64_t Hash = 0;
  bool IsInteger = false;
  int64_t Integer = 0;
};

// Called for every row: kept in line.
[[gnu::always_inline]] inline TRowKey KeyOf(const TQuandraVariant* values, size_t count) {
  TRowKey key;
  if (count == 1 && !values[0].IsNull() && FastInteger(values[0], key.Integer)) {
    key.IsInteger = true;
    key.Hash = HashInteger(key.Integer);
    return key;
  }
  for (size_t k = 0; k < count; ++k) key.Hash = key.Hash * 1000003u ^ HashValue(values[k]);
  return key;
}

// Entry numbers by row key, open addressing (the caller keeps the entries and
// tells whether one matches); grows at half full. A slot is 16 bytes, so that
// a table of a few thousand keys stays in the first-level cache: a single
// integer key is kept as itself (its hash is made again when the table grows
// or a key of another kind probes it), any other key as its hash.
class THashSlots {
 public:
  THashSlots() : slots_(64) {}
  // The first entry stored under KEY that SAME accepts, or -1. Two single
  // integers are compared here.
  template <class Same>
  int64_t Find(const TRowKey& key, Same&& same) const {
    const size_t mask = slots_.size() - 1;
    size_t at = Start(key.Hash) & mask;
    if (key.IsInteger) {
      for (int64_t tagged; (tagged = slots_[at].Tagged) >= 0; at = (at + 1) & mask) {
        const uint64_t word = slots_[at].Word;
        if ((tagged & kInteger) != 0) {
          if (word == static_cast<uint64_t>(key.Integer)) return tagged & ~kInteger;
        } else if (word == key.Hash && same(tagged)) {
          return tagged;  // another kind of value equal to the integer (1.0 and 1)
        }
      }
      return -1;
    }
    for (int64_t tagged; (tagged = slots_[at].Tagged) >= 0; at = (at + 1) & mask) {
      const int64_t entry = tagged & ~kInteger;
      if (HashOf(slots_[at]) == key.Hash && same(entry)) return entry;
    }
    return -1;
  }
  void Add(const TRowKey& key, int64_t entry) {
    if ((count_ + 1) * 2 > slots_.size()) {
      std::vector<Slot> old(slots_.size() * 2);
      old.swap(slots_);
      for (const Slot& s : old)
        if (s.Tagged >= 0) Place(s);
    }
    Place({key.IsInteger ? static_cast<uint64_t>(key.Integer) : key.Hash, key.IsInteger ? entry | kInteger : entry});
    ++count_;
  }

 private:
  // Entries are row or group numbers, far below this bit.
  static constexpr int64_t kInteger = int64_t{1} << 62;
  struct Slot {
    uint64_t Word = 0;    // the integer key, or the key's hash
    int64_t Tagged = -1;  // the entry, with kInteger for an integer key; -1 when free
  };
  static uint64_t HashOf(const Slot& s) {
    return (s.Tagged & kInteger) != 0 ? HashInteger(static_cast<int64_t>(s.Word)) : s.Word;
  }
  static size_t Start(uint64_t hash) { return static_cast<size_t>(hash ^ (hash >> 29)); }
  void Place(const Slot& s) {
    const size_t mask = slots_.size() - 1;
    size_t at = Start(HashOf(s)) & mask;
    while (slots_[at].Tagged >= 0) at = (at + 1) & mask;
    slots_[at] = s;
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace QuandraOperators
