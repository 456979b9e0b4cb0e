// Text helpers of the class library stand-in. Narrow strings hold UTF-8, wide
// strings UTF-16. Sizes count bytes; every function here that takes or returns
// a position or length in characters counts code points, and no cut splits one.
//
// Comparing "by locale" always uses one fixed collation, whatever the process
// locale or LANG says, because index order is stored in files:
//   ICU root collation, normalisation on, punctuation not ignored
//   (non-ignorable), no numeric ordering;
//   case-sensitive: tertiary strength, ties (strings the collation calls
//     equal) broken by code point order, so only identical texts are equal;
//   case-insensitive: secondary strength (case and width variants are equal,
//     accents are not).
// Collators are cloned per thread; every function here is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace classlib {

// ---- UTF-8 -----------------------------------------------------------------

// Byte length of the well-formed UTF-8 sequence starting at s[pos] (1 to 4), or
// 0 when the bytes there are not one (stray continuation byte, overlong form,
// surrogate, beyond U+10FFFF, truncated). The code point goes to *cp if given.
size_t Utf8SequenceLength(std::string_view s, size_t pos, char32_t* cp = nullptr);

bool IsValidUtf8(std::string_view s);

// Code points in s; each byte that is not part of a well-formed sequence counts
// as one character.
size_t Utf8Length(std::string_view s);

// The longest prefix of s of at most maxBytes bytes that does not end inside a
// well-formed sequence (returns its length in bytes).
size_t Utf8CutBytes(std::string_view s, size_t maxBytes);
inline std::string_view Utf8TruncateBytes(std::string_view s, size_t maxBytes) {
  return s.substr(0, Utf8CutBytes(s, maxBytes));
}

// Byte offset of the character with the 0-based index `chars` (s.size() when
// s has fewer characters).
size_t Utf8ByteOffset(std::string_view s, size_t chars);

// `count` characters from the 0-based character index `start` (clamped).
std::string_view Utf8Substr(std::string_view s, size_t start, size_t count = std::string_view::npos);
inline std::string_view Utf8Left(std::string_view s, size_t count) { return s.substr(0, Utf8ByteOffset(s, count)); }

// Appends the UTF-8 form of one code point (a surrogate or a value beyond
// U+10FFFF is written as U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

// ---- Legacy text -------------------------------------------------------------

// Windows-1252 bytes as UTF-8. The five unassigned bytes map to the C1 controls
// of the same value, as the system converter did.
std::string Win1252ToUtf8(std::string_view bytes);

// Text read from outside (files, old tables, the network): valid UTF-8 stays as
// it is; anything else is taken as Windows-1252, the code page the older files
// were written in. A leading byte-order mark is kept (see StripUtf8Bom).
std::string DecodeText(std::string_view bytes);

// s without a leading UTF-8 byte-order mark.
std::string_view StripUtf8Bom(std::string_view s);

// ---- UTF-16 ------------------------------------------------------------------

// Narrow to wide; text that is not valid UTF-8 is decoded as Windows-1252 first.
std::u16string Utf8ToUtf16(std::string_view s);
// Wide to narrow; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

// Code points in a wide text (an unpaired surrogate counts as one).
size_t Utf16Length(std::u16string_view s);
// `count` code points from the 0-based code point index `start` (clamped).
std::u16string_view Utf16Substr(std::u16string_view s, size_t start, size_t count = std::u16string_view::npos);

// ---- Case mapping ------------------------------------------------------------

// ASCII letters only, other bytes unchanged (the class library's UpperCase and
// LowerCase, used for identifiers).
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Full Unicode case mapping with the root locale's rules (no Turkish dotless i;
// "ß" upper-cases to "SS"). Ill-formed bytes pass through unchanged.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
std::u16string WideUpperCase(std::u16string_view s);
std::u16string WideLowerCase(std::u16string_view s);

// ---- Comparison --------------------------------------------------------------
// All comparisons return -1, 0 or +1.

// Byte order (= code point order for valid UTF-8).
int CompareStr(std::string_view a, std::string_view b);
// Byte order with ASCII letters folded to upper case.
int CompareText(std::string_view a, std::string_view b);
// Texts of different lengths never match; the same bytes always do.
inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a == b || CompareText(a, b) == 0);
}

// The fixed collation (see top of file). maxChars >= 0 compares only the first
// maxChars code points of each text.
int CollateCompare(std::string_view a, std::string_view b, bool caseInsensitive, int64_t maxChars = -1);
int CollateCompare(std::u16string_view a, std::u16string_view b, bool caseInsensitive, int64_t maxChars = -1);

inline int AnsiCompareStr(std::string_view a, std::string_view b) { return CollateCompare(a, b, false); }
inline int AnsiCompareText(std::string_view a, std::string_view b) { return CollateCompare(a, b, true); }
inline bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }
inline int WideCompareStr(std::u16string_view a, std::u16string_view b) { return CollateCompare(a, b, false); }
inline int WideCompareText(std::u16string_view a, std::u16string_view b) { return CollateCompare(a, b, true); }
inline bool WideSameText(std::u16string_view a, std::u16string_view b) { return WideCompareText(a, b) == 0; }

}  // namespace classlib
