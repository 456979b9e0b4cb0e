#include "engine/sql/lexer/QuandraConst.h"

#include <array>

#include "classlib/SysUtils.h"

namespace {

constexpr size_t LongestReservedWord() {
  size_t n = 0;
  for (auto w : SQLReservedWords) n = w.size() > n ? w.size() : n;
  return n;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Every word of a command is looked up, so the table is an open-addressed
// hash over the upper-cased bytes, built once: no allocation, no string.
constexpr size_t kWordSlots = 1024;  // a power of two, about four times the words
static_assert(kWordSlots >= 2 * kReservedWordCount);

constexpr uint32_t WordHash(const char* upper, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(upper[i])) * 16777619u;
  return h;
}

// Built by the compiler: no guard on the look-up path.
constexpr std::array<uint16_t, kWordSlots> MakeWordTable() {
  std::array<uint16_t, kWordSlots> slots{};
  for (auto& s : slots) s = kNoReservedWord;
  for (uint16_t id = 0; id < kReservedWordCount; ++id) {
    const std::string_view w = SQLReservedWords[id];
    size_t i = WordHash(w.data(), w.size()) & (kWordSlots - 1);
    // The first id stays should a word ever appear twice.
    while (slots[i] != kNoReservedWord && SQLReservedWords[slots[i]] != w) i = (i + 1) & (kWordSlots - 1);
    if (slots[i] == kNoReservedWord) slots[i] = id;
  }
  return slots;
}

constexpr std::array<uint16_t, kWordSlots> kWordTable = MakeWordTable();

}  // namespace

std::string_view ReservedWordText(uint16_t id) {
  if (id >= kReservedWordCount) throw classlib::ERangeError();
  return SQLReservedWords[id];
}

uint16_t FindReservedWord(std::string_view word) {
  const size_t size = word.size();
  if (size == 0 || size > LongestReservedWord()) return kNoReservedWord;
  char upper[LongestReservedWord()];
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    upper[i] = UpperAscii(word[i]);
    h = (h ^ static_cast<unsigned char>(upper[i])) * 16777619u;
  }
  for (size_t i = h & (kWordSlots - 1);; i = (i + 1) & (kWordSlots - 1)) {
    const uint16_t id = kWordTable[i];
    if (id == kNoReservedWord) return id;
    const std::string_view w = SQLReservedWords[id];
    if (w.size() != size) continue;
    size_t k = 0;
    while (k < size && w[k] == upper[k]) ++k;
    if (k == size) return id;
  }
}
