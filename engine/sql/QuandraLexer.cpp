/*
 * Splits SQL text into commands at semicolons, and each command into tokens that the parser walks
 * by index. NextCommand runs a Scanner from the saved position, line and column, and copies its
 * end state back only after Scan returns. The Scanner keeps one open token that later characters
 * may extend, decides for each character whether it ends that token or joins it, and tracks
 * parentheses, comments, quoted strings and parameters. It raises on unbalanced parentheses,
 * unterminated strings or comments, and invalid characters in numbers.
 */
#include "engine/sql/QuandraLexer.h"

#include <climits>
#include <optional>
#include <utility>

#include "engine/storage/QuandraException.h"

namespace {

// A blank ends a token without becoming one.
bool IsBlank(char c) {
  return c == SQLTab[0] || c == SQLCarriageReturn[0] || c == SQLLineFeed[0] || c == ' ';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that open a quoted string or name; '[' is closed by ']'.
bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`' || c == '['; }

struct Position {
  int32_t line;
  int32_t column;
};

}  // namespace

// Scans one command from a start position. Works on its own copy of the
// position so that a failing command leaves the lexer where it was.
class TQuandraLexer::Scanner {
 public:
  Scanner(std::string_view sql, size_t pos, int32_t line, int32_t column,
          const TQuandraSQLParamSource* params)
      : pos_(pos), line_(line), column_(column), sql_(sql), params_(params) {}

  void Scan();

  // End state that NextCommand reads back after Scan.
  size_t pos_;
  int32_t line_;
  int32_t column_;
  TSQLCommand tokens_;

 private:
  // Past the end it reads '\0', so look-ahead needs no bounds check.
  char At(size_t i) const { return i < sql_.size() ? sql_[i] : '\0'; }
  bool AtEnd() const { return pos_ >= sql_.size(); }
  TToken& Current() { return tokens_.back(); }

  // Consumes one byte and counts it: a line feed starts a new line, a carriage
  // return and UTF-8 continuation bytes do not move the column.
  void Step();
  bool IsDelimiter(char c, bool blank);
  void StartToken();
  void ReadQuoted(char quote);
  void AppendToToken(char c);
  void EndToken();
  void SkipLineComment();
  void SkipBlockComment();

  std::string_view sql_;
  const TQuandraSQLParamSource* params_;
  // Last byte consumed, used to keep an exponent's sign in its number.
  char prev_ = ' ';
  bool open_ = false;       // the last token may still grow
  bool parameter_ = false;  // the open token began with ":"
  // Positions of each '(' not yet closed, innermost last.
  std::vector<Position> openParens_;
  // Only the first unmatched ')' is kept.
  std::optional<Position> strayClose_;
};

void TQuandraLexer::Scanner::Step() {
  const auto c = static_cast<unsigned char>(sql_[pos_++]);
  prev_ = static_cast<char>(c);
  if (c == '\n') {
    // The counters stop at INT32_MAX instead of overflowing.
    if (line_ < INT32_MAX) ++line_;
    column_ = 1;
  } else if (c != '\r' && (c & 0xC0) != 0x80) {
    if (column_ < INT32_MAX) ++column_;
  }
}

void TQuandraLexer::Scanner::Scan() {
  while (!AtEnd()) {
    const char c = sql_[pos_];
    // The ';' is consumed, so the next Scan starts after it.
    if (c == ';') {
      EndToken();
      Step();
      break;
    }
    // A comment separates tokens like a blank.
    if (c == '-' && At(pos_ + 1) == '-') {
      EndToken();
      SkipLineComment();
      continue;
    }
    if (c == '/' && At(pos_ + 1) == '*') {
      EndToken();
      SkipBlockComment();
      continue;
    }
    const bool blank = IsBlank(c);
    const bool delimiter = IsDelimiter(c, blank);
    // A delimiter ends the open token and starts a new one; a blank only ends it.
    if (open_ && (blank || delimiter)) EndToken();
    if (delimiter) {
      StartToken();
      continue;
    }
    if (!blank) AppendToToken(c);
    Step();
  }
  // The last token is also closed when the text ends without ';'.
  EndToken();
  // A stray ")" always lies before any "(" left open, so it is named first.
  if (strayClose_)
    QuandraRaiseFmt(30060, QuandraMsg::SUnexpectedRightParenthesis,
                    {strayClose_->line, strayClose_->column});
  // The innermost '(' left open is the one named.
  if (!openParens_.empty())
    QuandraRaiseFmt(30059, QuandraMsg::SMissingRightParenthesis,
                    {openParens_.back().line, openParens_.back().column});
}

bool TQuandraLexer::Scanner::IsDelimiter(char c, bool blank) {
  // With no open token, every non-blank character starts a new token.
  if (!open_) return !blank;
  const TTokenKind kind = Current().Kind;
  switch (c) {
    case '>': case '<': case '=': case '(': case ')': case ',':
    case '/': case '*': case ':': case '|':
      return true;
    case '.':
      // A dot continues an integer, as in 1.5, but splits a word, as in t.col.
      return kind != tktInt;
    case '+': case '-':
      // The sign of an exponent stays in its number.
      if (kind == tktString || kind == tktDot) return true;
      // In 1e-5 the '-' follows 'e' and stays in the number, while in 1-5 it splits; after a word
      // or a dot a sign always splits.
      return kind == tktInt && prev_ != 'e' && prev_ != 'E';
    default:
      // After a lone '.', anything but a digit splits, so ".5" can still become a number.
      return kind == tktDot && !IsDigit(c);
  }
}

void TQuandraLexer::Scanner::AppendToToken(char c) {
  TToken& t = Current();
  if (t.Kind == tktInt || t.Kind == tktFloat) {
    // Letters other than e and E inside a number raise, so 12abc is an error, not two tokens.
    if (!IsDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
      // Name the whole character, not the first byte of it.
      size_t end = pos_ + 1;
      // The message takes the lead byte and the continuation bytes after it, at most 4 bytes in
      // all.
      while (end < sql_.size() && end - pos_ < 4 && (static_cast<unsigned char>(sql_[end]) & 0xC0) == 0x80)
        ++end;
      QuandraRaiseFmt(30062, QuandraMsg::SInvalidNumericSymbol,
                      {std::string(sql_.substr(pos_, end - pos_)), line_, column_});
    }
  } else if (t.Kind == tktDot && IsDigit(c)) {
    t.Kind = tktInt;  // ".5" is a number
  }
  t.Text += c;
}

// Opens a token at the current character; a leading ':' also takes the next character and marks
// the token as a parameter.
void TQuandraLexer::Scanner::StartToken() {
  TToken t;
  t.Line = line_;
  t.Column = column_;
  char c = sql_[pos_];
  t.Text.assign(1, c);
  Step();
  parameter_ = false;
  // A ':' at the very end of the text stays a token of its own.
  if (c == ':' && !AtEnd()) {
    parameter_ = true;
    c = sql_[pos_];
    t.Text += c;
    Step();
  }
  tokens_.push_back(std::move(t));
  open_ = true;

  // A quoted token is read whole and closed here.
  if (IsQuote(c)) {
    ReadQuoted(c);
    return;
  }
  TToken& tok = Current();
  switch (c) {
    case '(':
      tok.Kind = tktLeftParenthesis;
      openParens_.push_back({tok.Line, tok.Column});
      EndToken();
      return;
    case ')':
      tok.Kind = tktRightParenthesis;
      if (!openParens_.empty())
        openParens_.pop_back();
      else if (!strayClose_)
        strayClose_ = Position{tok.Line, tok.Column};
      EndToken();
      return;
    case ',':
      tok.Kind = tktComma;
      EndToken();
      return;
    case '.':
      tok.Kind = tktDot;  // left open: a digit makes it a number
      return;
    default:
      break;
  }
  if (IsDigit(c)) {
    tok.Kind = tktInt;
    return;
  }
  // Operators and words both start as strings; EndToken later turns words into reserved words.
  tok.Kind = tktString;
  switch (c) {
    case '-': case '+': case '*': case '/': case '=':
      EndToken();
      return;
    case '|':
      // Two-character operators are taken whole: ||, <=, <> and >=.
      if (At(pos_) == '|') {
        tok.Text += '|';
        Step();
      }
      EndToken();
      return;
    case '<':
      if (At(pos_) == '=' || At(pos_) == '>') {
        tok.Text += sql_[pos_];
        Step();
      }
      EndToken();
      return;
    case '>':
      if (At(pos_) == '=') {
        tok.Text += '=';
        Step();
      }
      EndToken();
      return;
    default:
      return;  // a word: what follows up to a delimiter joins it
  }
}

// A doubled closing character stands for itself: 'it''s' reads as it's. For a parameter the ':'
// stays in front until EndToken strips it.
void TQuandraLexer::Scanner::ReadQuoted(char quote) {
  TToken& t = Current();
  t.Kind = quote == '[' ? tktBracketedString : tktQuotedString;
  const char close = quote == '[' ? ']' : quote;
  t.Text.clear();
  if (parameter_) t.Text.push_back(':');
  while (!AtEnd()) {
    const char c = sql_[pos_];
    if (c == close) {
      if (pos_ + 1 < sql_.size() && sql_[pos_ + 1] == close) {
        t.Text += close;
        Step();
        Step();
        continue;
      }
      Step();
      EndToken();
      return;
    }
    t.Text += c;
    Step();
  }
  // Running to the end would swallow every command after it.
  QuandraRaiseFmt(30061, QuandraMsg::SUnterminatedString, {t.Line, t.Column});
}

// Closes the open token and fixes its final kind: an integer holding '.', 'e' or 'E' becomes a
// float, a parameter gets its value looked up, and a word may become a reserved word.
void TQuandraLexer::Scanner::EndToken() {
  if (!open_) return;
  open_ = false;
  TToken& t = Current();
  if (t.Kind == tktInt && t.Text.find_first_of(".eE") != std::string::npos) t.Kind = tktFloat;
  if (parameter_ && (t.Kind == tktString || t.Kind == tktQuotedString || t.Kind == tktBracketedString)) {
    parameter_ = false;
    t.Kind = tktParameter;
    // Drops the ':' so the parameter is looked up by its bare name.
    t.Text.erase(0, 1);
    if (params_) t.Value = params_->CopyParamValue(t.Text);
    if (!t.Value) QuandraRaiseFmt(30358, QuandraMsg::SParamValueNotFound, {t.Text});
    return;
  }
  parameter_ = false;
  if (t.Kind == tktString) {
    t.ReservedWordId = FindReservedWord(t.Text);
    if (t.ReservedWordId != kNoReservedWord) t.Kind = tktReservedWord;
  }
}

void TQuandraLexer::Scanner::SkipLineComment() {
  while (!AtEnd()) {
    const char c = sql_[pos_];
    Step();
    if (c == '\n') break;
  }
  // Reset so that a sign right after the comment is not taken for an exponent's sign.
  prev_ = ' ';
}

void TQuandraLexer::Scanner::SkipBlockComment() {
  // The comment's start is kept for the error message.
  const Position start{line_, column_};
  Step();
  Step();
  while (!AtEnd()) {
    if (sql_[pos_] == '*' && At(pos_ + 1) == '/') {
      Step();
      Step();
      prev_ = ' ';
      return;
    }
    Step();
  }
  // Left open it would hide the rest of the text ("DELETE FROM t /* WHERE ...").
  QuandraRaiseFmt(30058, QuandraMsg::SUnterminatedComment, {start.line, start.column});
}

TQuandraLexer::TQuandraLexer(std::string sql, const TQuandraSQLParamSource* params)
    : sql_(std::move(sql)), params_(params) {}

bool TQuandraLexer::NextCommand() {
  command_.clear();
  // The token index is reset to 0, so the command's first token is current at once.
  tokenNo_ = 0;
  while (position_ < sql_.size()) {
    Scanner scanner(sql_, position_, line_, column_, params_);
    scanner.Scan();
    // Position state moves only after Scan returns; when Scan raises, the lexer stays at the start
    // of that command.
    position_ = scanner.pos_;
    line_ = scanner.line_;
    column_ = scanner.column_;
    // An empty command (";;") is skipped, not taken for the end of the text.
    if (!scanner.tokens_.empty()) {
      command_ = std::move(scanner.tokens_);
      return true;
    }
  }
  return false;
}

// When the index lies outside the command, the token kind becomes tktNone and the result is false.
bool TQuandraLexer::GetCurrentToken(TToken& token) const {
  if (tokenNo_ >= 0 && static_cast<size_t>(tokenNo_) < command_.size()) {
    token = command_[static_cast<size_t>(tokenNo_)];
    return true;
  }
  token.Kind = tktNone;
  return false;
}

bool TQuandraLexer::GetNextToken(TToken& token) {
  if (tokenNo_ < INT32_MAX) ++tokenNo_;
  return GetCurrentToken(token);
}

bool TQuandraLexer::PeekNextToken(TToken& token) const {
  // Computed in 64 bits, so a tokenNo_ of INT32_MAX does not overflow.
  const int64_t next = int64_t{tokenNo_} + 1;
  if (next >= 0 && static_cast<uint64_t>(next) < command_.size()) {
    token = command_[static_cast<size_t>(next)];
    return true;
  }
  token.Kind = tktNone;
  return false;
}

bool TQuandraLexer::SetTokenNo(int32_t index, TToken& token) {
  // Any index is accepted; one out of range just yields tktNone.
  tokenNo_ = index;
  return GetCurrentToken(token);
}

bool IsReservedWord(const TToken& token, uint16_t id) {
  // kAnyReservedWord matches every reserved word.
  return token.Kind == tktReservedWord && (id == kAnyReservedWord || token.ReservedWordId == id);
}
