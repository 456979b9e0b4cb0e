// Helpers of the value units: UTF-8/UTF-16 conversion with the Windows-1252
// fallback for text that is not valid UTF-8, the engine's fixed collation
// (ICU root), simple case folding, code point counting and the portable
// 10-byte extended float form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quandra_values {

bool IsValidUtf8(std::string_view s);
// Text that is not valid UTF-8 is read as Windows-1252.
std::u16string Utf8ToUtf16(std::string_view s);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
std::u32string CodePoints(std::string_view s);
std::u32string CodePoints(std::u16string_view s);

// Byte / unit length of the first `count` code points (all when fewer; count < 0: all).
size_t Utf8PrefixLength(std::string_view s, int32_t count);
size_t Utf16PrefixLength(std::u16string_view s, int32_t count);
int32_t CountCodePoints(std::string_view s);
int32_t CountCodePoints(std::u16string_view s);

// -1, 0 or 1; any other value means the collator failed.
int Collate(std::string_view a, std::string_view b, bool caseInsensitive);
int Collate(std::u16string_view a, std::u16string_view b, bool caseInsensitive);

char32_t FoldCase(char32_t c);

// The 80-bit x87 extended form: 64-bit mantissa with explicit integer bit,
// then sign and 15-bit exponent, little-endian.
void ExtendedToBytes(long double value, unsigned char out[10]);
long double BytesToExtended(const unsigned char in[10]);

}  // namespace quandra_values
