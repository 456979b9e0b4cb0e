// The engine's message texts. Each text sits behind a named constant declared
// by the unit that raises it; a language pack may replace any text by key.
#pragma once

#include <string>
#include <string_view>

class TQuandraMessage {
 public:
  constexpr TQuandraMessage(const char* key, const char* text) : key_(key), text_(text) {}
  const char* Key() const { return key_; }
  // The current text: the replacement if one was installed, else the default.
  std::string Text() const;
  // The same, copied into holder only when it is a replacement.
  std::string_view Text(std::string& holder) const;

 private:
  const char* key_;
  const char* text_;
};

// Replaces the text of the message with this key (for another language).
void SetQuandraMessageText(std::string_view key, std::string_view text);
// Drops every replacement.
void ResetQuandraMessageTexts();
