/*
 * Resolves message texts against one process-wide map of replacements, keyed by message key. A
 * single mutex guards every lookup, install and reset.
 */
#include "engine/common/QuandraMessages.h"

#include <map>
#include <mutex>

namespace {
std::mutex& OverrideLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::string, std::less<>>& Overrides() {
  static std::map<std::string, std::string, std::less<>> m;
  return m;
}
}  // namespace

std::string TQuandraMessage::Text() const {
  std::string holder;
  const std::string_view text = Text(holder);
  // A replacement already sits in holder and is returned as is; a default text is copied out of
  // its constant.
  return text.data() == holder.data() ? holder : std::string(text);
}

std::string_view TQuandraMessage::Text(std::string& holder) const {
  std::lock_guard<std::mutex> g(OverrideLock());
  auto& o = Overrides();
  if (!o.empty()) {
    // The transparent comparator lets the key be looked up without building a std::string.
    auto it = o.find(std::string_view(key_));
    if (it != o.end()) {
      holder = it->second;
      // The holder copy keeps the text valid after the lock is released, even if the map changes.
      return holder;
    }
  }
  return text_;
}

void SetQuandraMessageText(std::string_view key, std::string_view text) {
  std::lock_guard<std::mutex> g(OverrideLock());
  Overrides()[std::string(key)] = std::string(text);
}

void ResetQuandraMessageTexts() {
  std::lock_guard<std::mutex> g(OverrideLock());
  Overrides().clear();
}
