// The note's stored form: RTF, read and written by our own small codec.
//
// The reader takes what editors of rich text write: groups, the font and
// colour tables, \par and \line, \plain, \f, \fs, \b, \i, \ul (and its
// variants), \cf, \tab and the typographic symbols, \'hh escapes in
// Windows-1252, \uN with its \ucN fallback (surrogate pairs joined), \bin.
// Unknown control words are skipped; destinations it does not show (style
// sheet, info, pictures, headers, fields' instructions, any \* group it does
// not know) are skipped whole. Text that does not start with "{\rtf" is plain
// text: UTF-8, or Windows-1252 when it is not valid UTF-8.
//
// Notes come from files and other programs, so the reader is bounded: groups
// nested deeper than kMaxRtfDepth are skipped, the font and colour tables keep
// at most kMaxRtfTableEntries entries, and damaged or truncated input gives
// what was read up to the damage. It never throws (but for std::bad_alloc).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "catalogue/notes/RichText.h"

inline constexpr size_t kMaxRtfDepth = 64;
inline constexpr size_t kMaxRtfTableEntries = 1024;

TRichText ReadRtf(std::string_view bytes);

// RTF of text, every paragraph ended by \par (a reader drops the empty line
// after the last one, as rich-text editors do); characters outside ASCII as
// \uN with a Windows-1252 fallback. An Empty() text gives "".
std::string WriteRtf(const TRichText& text);

// The stored note's plain text (paragraphs joined by CR LF): what the search
// compares with.
inline std::string NotesPlainText(std::string_view stored) { return ReadRtf(stored).PlainText(); }
