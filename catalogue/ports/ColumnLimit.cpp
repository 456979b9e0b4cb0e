#include "catalogue/ports/ColumnLimit.h"

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Length in UTF-16 units of the character that ends at end (end > 0).
size_t CharBefore(std::u16string_view text, size_t end) {
  return end >= 2 && IsLowSurrogate(text[end - 1]) && IsHighSurrogate(text[end - 2]) ? 2 : 1;
}

size_t Utf8SizeOfChar(std::u16string_view text, size_t at, size_t units) {
  if (units == 2) return 4;
  const char16_t u = text[at];
  return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

}  // namespace

size_t Utf8SizeOfUtf16(std::u16string_view text) {
  size_t bytes = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t units = i + 1 < text.size() && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? 2 : 1;
    bytes += Utf8SizeOfChar(text, i, units);
    i += units;
  }
  return bytes;
}

size_t FitToColumn(std::u16string& text, size_t cursor, size_t maxBytes) {
  if (cursor > text.size()) cursor = text.size();
  size_t bytes = Utf8SizeOfUtf16(text);
  while (bytes > maxBytes && !text.empty()) {
    // What was just typed or pasted sits before the cursor; without one, the end.
    const size_t end = cursor > 0 ? cursor : text.size();
    const size_t units = CharBefore(text, end);
    bytes -= Utf8SizeOfChar(text, end - units, units);
    text.erase(end - units, units);
    if (cursor > 0) cursor -= units;
  }
  return cursor;
}
