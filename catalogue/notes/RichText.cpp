/*
 * Turns the note's text into paragraphs of formatted runs and back. Append splits incoming text at
 * line ends into new paragraphs and merges it into the last run when formats match; PlainText
 * rejoins paragraphs with CR LF; PlainRichText drops control characters before appending.
 */
#include "catalogue/notes/RichText.h"

std::string TRichParagraph::PlainText() const {
  std::string text;
  for (const TTextRun& run : Runs) text += run.Text;
  return text;
}

void TRichText::Append(const TTextFormat& format, std::string_view text) {
  // A paragraph starts only for non-empty text, so appending "" to an empty note leaves no
  // paragraphs.
  if (Paragraphs.empty() && !text.empty()) AddParagraph();
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    const std::string_view piece = text.substr(0, end);
    if (!piece.empty()) {
      std::vector<TTextRun>& runs = Paragraphs.back().Runs;
      if (!runs.empty() && runs.back().Format == format)
        runs.back().Text += piece;
      else
        runs.push_back(TTextRun{format, std::string(piece)});
    }
    if (end == std::string_view::npos) break;
    // For "a\r\nb", end is 1 and CR is followed by LF, so next is 3 and the pair makes one break.
    const size_t next = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    AddParagraph();
    text.remove_prefix(next);
  }
}

bool TRichText::Empty() const {
  // Two paragraphs mean a line break, so the note is not empty even without any text.
  if (Paragraphs.size() > 1) return false;
  for (const TRichParagraph& p : Paragraphs)
    for (const TTextRun& run : p.Runs)
      if (!run.Text.empty()) return false;
  return true;
}

std::string TRichText::PlainText() const {
  std::string text;
  for (size_t i = 0; i < Paragraphs.size(); ++i) {
    if (i) text += "\r\n";
    text += Paragraphs[i].PlainText();
  }
  return text;
}

TRichText PlainRichText(std::string_view text) {
  TRichText rich;
  if (text.empty()) return rich;
  // Control characters but tab and the line ends are not text.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\r' || c == '\n') clean += c;
  rich.Append(TTextFormat{}, clean);
  // A final line break ends the last line rather than starting an empty one.
  if (rich.Paragraphs.size() > 1 && rich.Paragraphs.back().Runs.empty()) rich.Paragraphs.pop_back();
  return rich;
}
