// What a box bound to a string column may hold: the column stores at most its
// size in bytes of UTF-8, so the box counts those bytes, not characters, and
// stops where the column ends without splitting a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes the text takes as UTF-8 (an unpaired surrogate as the three of its
// replacement character).
size_t Utf8SizeOfUtf16(std::u16string_view text);

// Fits a box's text into maxBytes of UTF-8 after an edit: the characters just
// before cursor (what was typed or pasted) go first, then those at the end; a
// surrogate pair goes whole. Returns the cursor after the cut.
size_t FitToColumn(std::u16string& text, size_t cursor, size_t maxBytes);
