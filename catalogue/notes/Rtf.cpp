#include "catalogue/notes/Rtf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <vector>

#include "classlib/Text.h"

using classlib::AppendUtf8;

namespace {

// ---- Windows-1252 ------------------------------------------------------------

char32_t Win1252CodePoint(unsigned char byte) {
  // Built once, on the first call, by decoding each single byte through Win1252ToUtf8; a byte
  // whose result does not decode as one UTF-8 sequence maps to U+FFFD.
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const std::string utf8 = classlib::Win1252ToUtf8(std::string(1, static_cast<char>(b)));
      char32_t cp = 0;
      t[b] = classlib::Utf8SequenceLength(utf8, 0, &cp) ? cp : U'\uFFFD';
    }
    return t;
  }();
  return table[byte];
}

// The Windows-1252 byte of cp, or -1 when the code page has none.
int Win1252Byte(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  // Built from bytes 0x80 to 0xFF only, since ASCII is returned above; emplace keeps the first
  // byte when several bytes give the same code point.
  static const std::map<char32_t, int> reverse = [] {
    std::map<char32_t, int> r;
    for (int b = 0x80; b < 256; ++b) r.emplace(Win1252CodePoint(static_cast<unsigned char>(b)), b);
    return r;
  }();
  auto it = reverse.find(cp);
  return it == reverse.end() ? -1 : it->second;
}

// ---- reader ------------------------------------------------------------------

enum class TDestination { Text, FontTable, ColorTable, Skip };

// Formatting and destination of one open group; a nested group starts as a copy, so whatever it
// changes ends when it closes.
struct TGroupState {
  TDestination Destination = TDestination::Text;
  int Font = -1;  // -1: no font chosen
  // 0 means no size was given.
  int HalfPoints = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int Color = 0;  // index into the colour table; 0 is automatic
  int UnicodeSkip = 1;
};

// Destinations whose content is not part of the note's text.
bool IsSkippedDestination(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "stylesheet", "info",      "pict",      "header",     "headerl",     "headerr",   "headerf",
      "footer",     "footerl",   "footerr",   "footerf",    "footnote",    "annotation", "object",
      "objdata",    "xe",        "tc",        "txe",        "rxe",         "fldinst",   "filetbl",
      "listtable",  "listoverridetable", "revtbl", "rsidtbl", "generator", "themedata", "colorschememapping",
      "latentstyles", "datastore", "xmlnstbl", "mmathPr",   "nonshppict",  "shp",       "shpinst",
      "template",   "bkmkstart", "bkmkend",   "atnid",      "atnauthor",   "company",   "operator",
      "title",      "subject",   "author",    "keywords",   "comment",     "doccomm",   "pgdsctbl"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Symbols some writers give as control words.
char32_t SymbolOf(std::string_view word) {
  if (word == "tab") return U'\t';
  if (word == "emdash") return U'\u2014';
  if (word == "endash") return U'\u2013';
  if (word == "emspace") return U'\u2003';
  if (word == "enspace") return U'\u2002';
  if (word == "qmspace") return U'\u2005';
  if (word == "bullet") return U'\u2022';
  if (word == "lquote") return U'\u2018';
  if (word == "rquote") return U'\u2019';
  if (word == "ldblquote") return U'\u201C';
  if (word == "rdblquote") return U'\u201D';
  return 0;
}

class TRtfReader {
 public:
  explicit TRtfReader(std::string_view in) : in_(in) {}

  // Stops at the end of input or when the outermost group closes; truncated input keeps whatever
  // was read before the end.
  TRichText Read() {
    // "{\rtf" was checked by the caller; the outer group opens the document.
    while (pos_ < in_.size() && !done_) Step();
    // A high surrogate still waiting at the end becomes U+FFFD.
    FlushHighSurrogate();
    // The empty line after a final \par is the document's end, not a line.
    if (!text_.Paragraphs.empty() && text_.Paragraphs.back().Runs.empty() && endedByPar_)
      text_.Paragraphs.pop_back();
    return std::move(text_);
  }

 private:
  TGroupState& State() { return stack_.back(); }

  void Step() {
    const char c = in_[pos_];
    if (c == '{') {
      ++pos_;
      skipCount_ = 0;
      OpenGroup();
    } else if (c == '}') {
      ++pos_;
      skipCount_ = 0;
      CloseGroup();
    } else if (c == '\\') {
      ControlSequence();
    } else {
      ++pos_;
      if (c == '\r' || c == '\n') return;  // line ends in RTF are not text
      if (ConsumeSkip()) return;
      if (c == '\t') {
        Char(U'\t');
      } else if (static_cast<unsigned char>(c) >= 0x20) {
        // Printable raw bytes are Windows-1252; raw=true lets a literal ';' end a table entry.
        // Bytes before the first '{', such as a BOM or blanks, reach Emit with an empty stack and
        // are dropped.
        Char(Win1252CodePoint(static_cast<unsigned char>(c)), true);
      }
    }
  }

  void OpenGroup() {
    // Past the depth limit, overflow_ counts the extra braces so their matching '}' pop nothing.
    if (overflow_ > 0 || stack_.size() >= kMaxRtfDepth) {
      ++overflow_;
      return;
    }
    stack_.push_back(stack_.empty() ? TGroupState{} : stack_.back());
    // A \* before a brace does not carry into the new group.
    starred_ = false;
  }

  void CloseGroup() {
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    if (stack_.empty()) {
      // A '}' with no open group ends reading.
      done_ = true;
      return;
    }
    // A font entry may end with its group instead of a ";".
    if (State().Destination == TDestination::FontTable) CommitFont();
    stack_.pop_back();
    // Closing the outermost group ends the document; bytes after it are ignored.
    if (stack_.empty()) done_ = true;
  }

  // True when the character is a \uN fallback and is dropped.
  bool ConsumeSkip() {
    if (skipCount_ <= 0) return false;
    --skipCount_;
    return true;
  }

  void ControlSequence() {
    ++pos_;  // the backslash
    // A backslash before the first group, or at the very end, is ignored.
    if (pos_ >= in_.size() || stack_.empty()) return;
    const char c = in_[pos_];
    if (IsLetter(c)) {
      ControlWord();
      return;
    }
    ++pos_;
    if (c == '\'') {
      int value = 0;
      int digits = 0;
      // Takes at most two hex digits, so "\'e9" gives 0xE9 and a following digit is text.
      while (digits < 2 && pos_ < in_.size() && HexValue(in_[pos_]) >= 0) {
        value = value * 16 + HexValue(in_[pos_]);
        ++pos_;
        ++digits;
      }
      if (ConsumeSkip() || digits == 0) return;
      Char(Win1252CodePoint(static_cast<unsigned char>(value)));
      return;
    }
    if (c == '*') {
      // Marks only the next control word, which reads and clears it.
      starred_ = true;
      return;
    }
    // Other control symbols also count as one fallback character.
    if (ConsumeSkip()) return;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Char(static_cast<char32_t>(c));
        break;
      case '~':
        Char(U'\u00A0');
        break;
      case '_':
        Char(U'\u2011');
        break;
      case '\r':
      // Backslash followed by a line end is read as a paragraph break.
      case '\n':
        Paragraph();
        break;
      default:
        break;  // \- (optional hyphen), \| and the rest show nothing
    }
  }

  void ControlWord() {
    const size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;
    const std::string_view word = in_.substr(start, pos_ - start);
    bool hasParam = false;
    bool negative = false;
    int64_t param = 0;
    // A '-' is a sign only when a digit follows; otherwise it stays for the next step as text.
    if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    while (pos_ < in_.size() && IsDigit(in_[pos_])) {
      hasParam = true;
      // Clamped, so a run of digits cannot overflow.
      if (param < 100000000000LL) param = param * 10 + (in_[pos_] - '0');
      ++pos_;
    }
    // One space after a control word is its delimiter, not text.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    if (negative) param = -param;
    // For example, \fs99999999999999 stops growing past 10^11, clamps to INT32_MAX here and to
    // 3276 in Word.
    param = std::clamp<int64_t>(param, INT32_MIN, INT32_MAX);
    const bool starred = starred_;
    starred_ = false;

    if (word == "bin") {
      // Binary data follows: skipped as bytes, whatever they look like.
      const size_t count = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
      // Bounded by what remains, so a count beyond the input just ends reading.
      pos_ += std::min(count, in_.size() - pos_);
      return;
    }
    if (word == "u" && hasParam) {
      if (ConsumeSkip()) return;
      UnicodeChar(static_cast<int32_t>(param));
      skipCount_ = State().UnicodeSkip;
      return;
    }
    if (ConsumeSkip()) return;
    Word(word, hasParam, static_cast<int32_t>(param), starred);
  }

  void Word(std::string_view word, bool hasParam, int32_t param, bool starred) {
    if (overflow_ > 0) return;
    TGroupState& s = State();
    // \b and \b1 turn an attribute on, \b0 turns it off.
    const bool on = !hasParam || param != 0;
    // Table and skipped-destination words are tested before the Skip check; in a skipped group
    // every other word returns early.
    if (word == "fonttbl") {
      s.Destination = TDestination::FontTable;
      fontName_.clear();
    } else if (word == "colortbl") {
      s.Destination = TDestination::ColorTable;
      colors_.clear();
      pendingColor_ = TPendingColor{};
    } else if (IsSkippedDestination(word)) {
      s.Destination = TDestination::Skip;
    } else if (s.Destination == TDestination::Skip) {
      return;
    } else if (s.Destination == TDestination::FontTable) {
      // Each \fN starts a new entry and commits the previous one, so an entry may also end without
      // ";".
      if (word == "f" && hasParam) {
        CommitFont();
        fontNumber_ = param;
      } else if (starred) {
        s.Destination = TDestination::Skip;  // \*\panose, \*\falt and the like
      }
    } else if (s.Destination == TDestination::ColorTable) {
      // Components are clamped to 0..255; any one of them marks the entry as given.
      if (word == "red") pendingColor_.Red = std::clamp(param, 0, 255), pendingColor_.Given = true;
      if (word == "green") pendingColor_.Green = std::clamp(param, 0, 255), pendingColor_.Given = true;
      if (word == "blue") pendingColor_.Blue = std::clamp(param, 0, 255), pendingColor_.Given = true;
    } else if (starred) {
      s.Destination = TDestination::Skip;  // an optional destination we do not know
    } else if (word == "par" || word == "line" || word == "sect" || word == "page") {
      Paragraph();
    } else if (word == "plain") {
      // \plain resets to the \deff font, not to no font.
      s.Font = defaultFont_;
      s.HalfPoints = 0;
      s.Bold = s.Italic = s.Underline = false;
      s.Color = 0;
    } else if (word == "deff" && hasParam) {
      defaultFont_ = param;
      // Only a group with no font chosen yet takes the default.
      if (s.Font < 0) s.Font = param;
    } else if (word == "f" && hasParam) {
      s.Font = param;
    } else if (word == "fs" && hasParam) {
      // Half points; 3276 is 1638 points, the same limit the page's size box accepts.
      s.HalfPoints = std::clamp(param, 0, 3276);
    } else if (word == "b") {
      s.Bold = on;
    } else if (word == "i") {
      s.Italic = on;
    } else if (word == "ulnone") {
      s.Underline = false;
    } else if (word == "ul" || word == "uld" || word == "uldash" || word == "uldashd" || word == "uldashdd" ||
               word == "uldb" || word == "ulth" || word == "ulw" || word == "ulwave") {
      s.Underline = on;
    } else if (word == "cf" && hasParam) {
      s.Color = param;
    } else if (word == "uc" && hasParam) {
      s.UnicodeSkip = std::clamp(param, 0, 16);
    } else if (const char32_t symbol = SymbolOf(word)) {
      Char(symbol);
    }
    // Every other control word changes nothing we keep.
  }

  void UnicodeChar(int32_t value) {
    // \uN is a signed 16-bit value; larger code points come as a pair.
    char32_t unit = static_cast<char32_t>(value < 0 ? value + 65536 : value) & 0xFFFF;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      FlushHighSurrogate();
      highSurrogate_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (highSurrogate_) {
        // With 0xD83D then 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        const char32_t cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
        highSurrogate_ = 0;
        Char(cp);
      } else {
        // A low surrogate with no high one before it becomes U+FFFD.
        Char(U'\uFFFD');
      }
      return;
    }
    Char(unit);
  }

  void FlushHighSurrogate() {
    if (!highSurrogate_) return;
    highSurrogate_ = 0;
    Emit(U'\uFFFD');
  }

  // raw: the character stood as itself in the input, so a ";" ends a table
  // entry (an escaped one is part of a name).
  void Char(char32_t cp, bool raw = false) {
    // Any character other than the expected low surrogate first turns a waiting high surrogate
    // into U+FFFD; skipped fallback characters never reach here, so they do not break a pair.
    FlushHighSurrogate();
    Emit(cp, raw);
  }

  void Emit(char32_t cp, bool raw = false) {
    if (stack_.empty() || overflow_ > 0) return;
    TGroupState& s = State();
    switch (s.Destination) {
      case TDestination::Skip:
        return;
      case TDestination::FontTable:
        if (cp == U';' && raw) {
          CommitFont();
        } else if (fontName_.size() < 256 && cp >= 0x20) {
          AppendUtf8(fontName_, cp);
        }
        return;
      case TDestination::ColorTable:
        if (cp == U';' && raw) {
          if (colors_.size() < kMaxRtfTableEntries) {
            // "\red255\green128\blue0;" stores 0xFF8000; a ";" with no components, such as the
            // table's first, stores nullopt, the automatic colour.
            if (pendingColor_.Given)
              colors_.push_back((uint32_t(pendingColor_.Red) << 16) | (uint32_t(pendingColor_.Green) << 8) |
                                uint32_t(pendingColor_.Blue));
            else
              colors_.push_back(std::nullopt);
          }
          pendingColor_ = TPendingColor{};
        }
        return;
      case TDestination::Text:
        break;
    }
    // Control characters other than tab are not note text.
    if (cp < 0x20 && cp != U'\t') return;
    std::string utf8;
    AppendUtf8(utf8, cp);
    text_.Append(CurrentFormat(), utf8);
    endedByPar_ = false;
  }

  void Paragraph() {
    if (stack_.empty() || overflow_ > 0 || State().Destination != TDestination::Text) return;
    FlushHighSurrogate();
    // When nothing has been added yet, an empty first paragraph is created so this \par ends it
    // before the next one starts.
    if (text_.Paragraphs.empty()) text_.AddParagraph();
    text_.AddParagraph();
    // Read uses this to drop the empty paragraph after a final \par.
    endedByPar_ = true;
  }

  void CommitFont() {
    // Trailing blanks are not part of a font's name.
    while (!fontName_.empty() && fontName_.back() == ' ') fontName_.pop_back();
    size_t lead = 0;
    while (lead < fontName_.size() && fontName_[lead] == ' ') ++lead;
    fontName_.erase(0, lead);
    // Needs a number and a non-empty name; new numbers stop at kMaxRtfTableEntries, but an
    // existing number may still be replaced.
    if (fontNumber_ && !fontName_.empty() && (fonts_.size() < kMaxRtfTableEntries || fonts_.count(*fontNumber_)))
      fonts_[*fontNumber_] = fontName_;
    // Cleared even when nothing was stored, so the next entry starts empty.
    fontName_.clear();
    fontNumber_.reset();
  }

  TTextFormat CurrentFormat() {
    const TGroupState& s = State();
    TTextFormat f;
    // A font number absent from the table gives no family.
    if (auto it = fonts_.find(s.Font); it != fonts_.end()) f.Family = it->second;
    f.HalfPoints = s.HalfPoints;
    f.Bold = s.Bold;
    f.Italic = s.Italic;
    f.Underline = s.Underline;
    // Index 0 and indexes beyond the table give no colour; a nullopt entry also leaves the colour
    // unset.
    if (s.Color > 0 && static_cast<size_t>(s.Color) < colors_.size()) f.Color = colors_[s.Color];
    return f;
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  struct TPendingColor {
    int Red = 0;
    int Green = 0;
    int Blue = 0;
    bool Given = false;
  };

  // A view only: the input must stay alive while Read runs.
  std::string_view in_;
  size_t pos_ = 0;
  bool done_ = false;
  std::vector<TGroupState> stack_;
  size_t overflow_ = 0;  // groups opened past the depth limit, skipped
  bool starred_ = false;
  int skipCount_ = 0;
  // 0 when no high surrogate is waiting.
  char32_t highSurrogate_ = 0;
  // Set by \deff and restored by \plain; -1 until one is given.
  int defaultFont_ = -1;
  std::map<int, std::string> fonts_;
  // Number of the font entry being read, set by \fN.
  std::optional<int> fontNumber_;
  std::string fontName_;
  // Indexed by \cf; entry 0 is normally the automatic colour.
  std::vector<std::optional<uint32_t>> colors_;
  TPendingColor pendingColor_;
  TRichText text_;
  // True when nothing was emitted after the last paragraph break.
  bool endedByPar_ = false;
};

bool StartsAsRtf(std::string_view bytes) {
  // A BOM and leading blanks or line ends are allowed before the "{\rtf" mark.
  bytes = classlib::StripUtf8Bom(bytes);
  while (!bytes.empty() && (bytes.front() == ' ' || bytes.front() == '\t' || bytes.front() == '\r' ||
                            bytes.front() == '\n'))
    bytes.remove_prefix(1);
  return bytes.substr(0, 5) == "{\\rtf";
}

// ---- writer --------------------------------------------------------------------

void AppendNumber(std::string& out, long value) {
  char buf[24];
  // 24 characters hold any long, so the result is never truncated.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void AppendUnicode(std::string& out, char32_t cp) {
  const int fallback = Win1252Byte(cp);
  auto unit = [&](char32_t u) {
    out += "\\u";
    // Units above 0x7FFF are written as negative, as RTF readers expect: 0xD83D becomes -10179.
    AppendNumber(out, u > 0x7FFF ? static_cast<long>(u) - 65536 : static_cast<long>(u));
    if (fallback >= 0) {
      static const char* hex = "0123456789abcdef";
      out += "\\'";
      out += hex[fallback >> 4];
      out += hex[fallback & 15];
    } else {
      out += '?';
    }
  };
  // Code points above the BMP are split into a surrogate pair, for example 0x1F600 minus 0x10000
  // is 0xF600, which gives 0xD83D and 0xDE00.
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    unit(0xD800 + (cp >> 10));
    unit(0xDC00 + (cp & 0x3FF));
  } else {
    unit(cp);
  }
}

// Turns UTF-8 text into RTF text, consuming one UTF-8 sequence, or one undecodable byte, per step.
void AppendEscaped(std::string& out, std::string_view text, bool inFontTable) {
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    size_t len = classlib::Utf8SequenceLength(text, i, &cp);
    if (len == 0) {
      // Not UTF-8: the byte is taken as Windows-1252, as stored text is.
      cp = Win1252CodePoint(static_cast<unsigned char>(text[i]));
      len = 1;
    }
    i += len;
    // Braces and backslashes are escaped so they stay text.
    if (cp == U'\\' || cp == U'{' || cp == U'}') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == U';' && inFontTable) {
      out += "\\'3b";  // a literal ";" would end the font's name
    } else if (cp == U'\t') {
      out += "\\tab ";
    } else if (cp == U'\r' || cp == U'\n') {
      // Each CR or LF becomes \line, which the reader reads as a paragraph break.
      out += "\\line ";
    } else if (cp < 0x20) {
      // Other control characters are not text.
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      AppendUnicode(out, cp);
    }
  }
}

}  // namespace

TRichText ReadRtf(std::string_view bytes) {
  // Input without the RTF mark is decoded as plain text, without its BOM, and becomes unformatted
  // rich text.
  if (!StartsAsRtf(bytes)) return PlainRichText(classlib::DecodeText(classlib::StripUtf8Bom(bytes)));
  return TRtfReader(bytes).Read();
}

std::string WriteRtf(const TRichText& text) {
  // An Empty() text is stored as "", not as an RTF skeleton.
  if (text.Empty()) return std::string();
  std::vector<std::string> fonts;
  std::vector<uint32_t> colors;
  for (const TRichParagraph& p : text.Paragraphs) {
    for (const TTextRun& run : p.Runs) {
      const TTextFormat& f = run.Format;
      if (!f.Family.empty() && std::find(fonts.begin(), fonts.end(), f.Family) == fonts.end())
        fonts.push_back(f.Family);
      // Colours are compared and stored as 24-bit RGB, so values differing only in their top byte
      // share an entry.
      if (f.Color && std::find(colors.begin(), colors.end(), *f.Color & 0xFFFFFF) == colors.end())
        colors.push_back(*f.Color & 0xFFFFFF);
    }
  }
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1";
  if (!fonts.empty()) {
    out += "{\\fonttbl";
    for (size_t i = 0; i < fonts.size(); ++i) {
      out += "{\\f";
      AppendNumber(out, static_cast<long>(i));
      out += "\\fnil ";
      AppendEscaped(out, fonts[i], true);
      out += ";}";
    }
    out += "}";
  }
  if (!colors.empty()) {
    // The leading ";" is an empty entry 0, so the first collected colour is \cf1 and index 0 stays
    // automatic.
    out += "{\\colortbl ;";
    for (uint32_t c : colors) {
      out += "\\red";
      AppendNumber(out, (c >> 16) & 0xFF);
      out += "\\green";
      AppendNumber(out, (c >> 8) & 0xFF);
      out += "\\blue";
      AppendNumber(out, c & 0xFF);
      out += ';';
    }
    out += "}";
  }
  out += "\r\n\\pard ";
  for (const TRichParagraph& p : text.Paragraphs) {
    for (const TTextRun& run : p.Runs) {
      if (run.Text.empty()) continue;
      const TTextFormat& f = run.Format;
      // Runs in the default format are written bare, with no group.
      if (f == TTextFormat{}) {
        AppendEscaped(out, run.Text, false);
        continue;
      }
      // Each formatted run gets its own group, so its attributes end with the '}' and need no
      // reset.
      out += '{';
      if (!f.Family.empty()) {
        out += "\\f";
        // The font number is the family's position in the table, matching the \fN written above.
        AppendNumber(out, std::find(fonts.begin(), fonts.end(), f.Family) - fonts.begin());
      }
      if (f.HalfPoints > 0) {
        out += "\\fs";
        AppendNumber(out, f.HalfPoints);
      }
      if (f.Bold) out += "\\b";
      if (f.Italic) out += "\\i";
      if (f.Underline) out += "\\ul";
      if (f.Color) {
        out += "\\cf";
        // Positions are shifted by one to skip the empty entry 0.
        AppendNumber(out, std::find(colors.begin(), colors.end(), *f.Color & 0xFFFFFF) - colors.begin() + 1);
      }
      out += ' ';
      AppendEscaped(out, run.Text, false);
      out += '}';
    }
    // Every paragraph, the last one included, ends with \par; the CR LF after it is ignored by
    // readers as a line end.
    out += "\\par\r\n";
  }
  out += "}";
  return out;
}
