// The record note as rich text: paragraphs of runs, each run one stretch of
// text with one character format. The note is stored in the record's "notes"
// column as RTF (catalogue/notes/Rtf.h); the notes page shows it through
// Qt's text document (catalogue/notes/ui/), and the search reads its plain text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a run looks like. Empty or zero members mean "the editor's default".
struct TTextFormat {
  // Font family name (UTF-8); empty: the default font.
  std::string Family;
  // Font size in half points, as RTF counts it; 0: the default size.
  int HalfPoints = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  // 0xRRGGBB; none: the automatic (default) colour.
  std::optional<uint32_t> Color;

  bool operator==(const TTextFormat&) const = default;
};

struct TTextRun {
  TTextFormat Format;
  // UTF-8; never holds a line or paragraph break (a tab is text).
  std::string Text;

  bool operator==(const TTextRun&) const = default;
};

struct TRichParagraph {
  std::vector<TTextRun> Runs;

  std::string PlainText() const;
  bool operator==(const TRichParagraph&) const = default;
};

class TRichText {
 public:
  std::vector<TRichParagraph> Paragraphs;

  // Starts a new, empty paragraph.
  void AddParagraph() { Paragraphs.emplace_back(); }
  // Appends text to the last paragraph (one is started when there is none),
  // joining it to the last run when the format is the same. CR and LF in
  // text start new paragraphs (CR LF counts once); empty text adds nothing.
  void Append(const TTextFormat& format, std::string_view text);

  // No text at all and at most one paragraph: what an empty editor holds.
  bool Empty() const;
  // Paragraphs joined by CR LF, as a memo gives its text.
  std::string PlainText() const;

  bool operator==(const TRichText&) const = default;
};

// A note that holds only plain text: one paragraph per line (CR LF, LF or CR
// ends a line, a final one ends the last line), default format; control
// characters other than tab are dropped.
TRichText PlainRichText(std::string_view text);
