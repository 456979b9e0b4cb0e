/*
 * Maps reserved-word ids to their text and back. ReservedWordText indexes SQLReservedWords
 * directly, while FindReservedWord upper-cases ASCII letters into a stack buffer and looks the
 * result up in a hash index built once, on first use. Words longer than the longest reserved word
 * are rejected before the copy, which keeps the copy inside the buffer.
 */
#include "engine/sql/QuandraConst.h"

#include <unordered_map>

#include "classlib/SysUtils.h"

namespace {

using WordIndex = std::unordered_map<std::string_view, uint16_t>;

const WordIndex& ReservedWordIndex() {
  static const WordIndex index = [] {
    WordIndex m;
    m.reserve(kReservedWordCount);
    // emplace keeps the first id should a word ever appear twice.
    for (uint16_t id = 0; id < kReservedWordCount; ++id) m.emplace(SQLReservedWords[id], id);
    return m;
  }();
  return index;
}

constexpr size_t LongestReservedWord() {
  size_t n = 0;
  for (auto w : SQLReservedWords) n = w.size() > n ? w.size() : n;
  return n;
}

}  // namespace

std::string_view ReservedWordText(uint16_t id) {
  if (id >= kReservedWordCount) throw classlib::ERangeError();
  return SQLReservedWords[id];
}

uint16_t FindReservedWord(std::string_view word) {
  if (word.empty() || word.size() > LongestReservedWord()) return kNoReservedWord;
  // The buffer is sized at compile time from the word table, which is why LongestReservedWord is
  // constexpr.
  char upper[LongestReservedWord()];
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const auto& index = ReservedWordIndex();
  auto it = index.find(std::string_view(upper, word.size()));
  return it == index.end() ? kNoReservedWord : it->second;
}
