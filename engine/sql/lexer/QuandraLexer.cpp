#include "engine/sql/lexer/QuandraLexer.h"

#include <climits>
#include <optional>
#include <utility>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

namespace {

bool IsBlank(char c) {
  return c == SQLTab[0] || c == SQLCarriageReturn[0] || c == SQLLineFeed[0] || c == ' ';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`' || c == '['; }

// What ends a word: a blank, ";" or a delimiter (comments start with one).
constexpr std::array<bool, 256> MakeWordBreaks() {
  std::array<bool, 256> breaks{};
  for (unsigned char c : std::string_view("\t\r\n ;><=(),/*:|.+-")) breaks[c] = true;
  return breaks;
}
constexpr std::array<bool, 256> kWordBreaks = MakeWordBreaks();

struct Position {
  int32_t line;
  int32_t column;
};

}  // namespace

// Scans one command from a start position. Works on its own copy of the
// position so that a failing command leaves the lexer where it was.
class TQuandraLexer::Scanner {
 public:
  Scanner(std::string_view sql, size_t pos, int32_t line, int32_t column, const TQuandraSQLParamSource* params,
          TSQLCommand& tokens, std::vector<std::unique_ptr<std::string>>& texts)
      : pos_(pos), line_(line), column_(column), tokens_(tokens), sql_(sql), params_(params), texts_(texts) {}

  void Scan();

  size_t pos_;
  int32_t line_;
  int32_t column_;
  TSQLCommand& tokens_;

 private:
  char At(size_t i) const { return i < sql_.size() ? sql_[i] : '\0'; }
  bool AtEnd() const { return pos_ >= sql_.size(); }
  TToken& Current() { return tokens_.back(); }

  // Consumes one byte and counts it: a line feed starts a new line, a carriage
  // return and UTF-8 continuation bytes do not move the column.
  void Step();
  bool IsDelimiter(char c, bool blank);
  void StartToken();
  // The rest of a word the open token starts.
  void ReadWord();
  void ReadQuoted(char quote);
  void AppendToToken(char c);
  // QUOTED: a string whose text ReadQuoted has set.
  void EndToken(bool quoted = false);
  void SkipLineComment();
  void SkipBlockComment();

  std::string_view sql_;
  const TQuandraSQLParamSource* params_;
  std::vector<std::unique_ptr<std::string>>& texts_;
  // The open token's text in sql_ (quoted strings set their text themselves).
  size_t textStart_ = 0;
  size_t textEnd_ = 0;
  char prev_ = ' ';
  bool open_ = false;       // the last token may still grow
  bool parameter_ = false;  // the open token began with ":"
  std::vector<Position> openParens_;
  std::optional<Position> strayClose_;
};

void TQuandraLexer::Scanner::Step() {
  const auto c = static_cast<unsigned char>(sql_[pos_++]);
  prev_ = static_cast<char>(c);
  if (c == '\n') {
    if (line_ < INT32_MAX) ++line_;
    column_ = 1;
  } else if (c != '\r' && (c & 0xC0) != 0x80) {
    if (column_ < INT32_MAX) ++column_;
  }
}

void TQuandraLexer::Scanner::Scan() {
  while (!AtEnd()) {
    const char c = sql_[pos_];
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
    if (open_ && (blank || delimiter)) EndToken();
    if (delimiter) {
      StartToken();
      continue;
    }
    if (!blank) AppendToToken(c);
    Step();
  }
  EndToken();
  // A stray ")" always lies before any "(" left open, so it is named first.
  if (strayClose_)
    QuandraRaiseFmt(QuandraErr::LexerUnexpectedRightParenthesis, QuandraMsg::SUnexpectedRightParenthesis,
                    {strayClose_->line, strayClose_->column});
  if (!openParens_.empty())
    QuandraRaiseFmt(QuandraErr::LexerMissingRightParenthesis, QuandraMsg::SMissingRightParenthesis,
                    {openParens_.back().line, openParens_.back().column});
}

bool TQuandraLexer::Scanner::IsDelimiter(char c, bool blank) {
  if (!open_) return !blank;
  const TTokenKind kind = Current().Kind;
  switch (c) {
    case '>': case '<': case '=': case '(': case ')': case ',':
    case '/': case '*': case ':': case '|':
      return true;
    case '.':
      return kind != tktInt;
    case '+': case '-':
      // The sign of an exponent stays in its number.
      if (kind == tktString || kind == tktDot) return true;
      return kind == tktInt && prev_ != 'e' && prev_ != 'E';
    default:
      return kind == tktDot && !IsDigit(c);
  }
}

void TQuandraLexer::Scanner::AppendToToken(char c) {
  TToken& t = Current();
  if (t.Kind == tktInt || t.Kind == tktFloat) {
    if (!IsDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
      // Name the whole character, not the first byte of it.
      size_t end = pos_ + 1;
      while (end < sql_.size() && end - pos_ < 4 && (static_cast<unsigned char>(sql_[end]) & 0xC0) == 0x80)
        ++end;
      QuandraRaiseFmt(QuandraErr::LexerInvalidNumericSymbol, QuandraMsg::SInvalidNumericSymbol,
                      {std::string(sql_.substr(pos_, end - pos_)), line_, column_});
    }
  } else if (t.Kind == tktDot && IsDigit(c)) {
    t.Kind = tktInt;  // ".5" is a number
  }
  // A token's characters follow each other in the text: anything between
  // two tokens ends the first.
  textEnd_ = pos_ + 1;
}

void TQuandraLexer::Scanner::StartToken() {
  TToken& tok = tokens_.emplace_back();
  tok.Line = line_;
  tok.Column = column_;
  textStart_ = pos_;
  char c = sql_[pos_];
  Step();
  parameter_ = false;
  if (c == ':' && !AtEnd()) {
    parameter_ = true;
    c = sql_[pos_];
    Step();
  }
  textEnd_ = pos_;
  open_ = true;

  if (IsQuote(c)) {
    ReadQuoted(c);
    return;
  }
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
    // Digits always continue a number; the rest goes the general way.
    while (pos_ < sql_.size() && IsDigit(sql_[pos_])) {
      prev_ = sql_[pos_++];
      if (column_ < INT32_MAX) ++column_;
    }
    textEnd_ = pos_;
    return;
  }
  tok.Kind = tktString;
  switch (c) {
    case '-': case '+': case '*': case '/': case '=':
      EndToken();
      return;
    case '|':
      if (At(pos_) == '|') Step();
      textEnd_ = pos_;
      EndToken();
      return;
    case '<':
      if (At(pos_) == '=' || At(pos_) == '>') Step();
      textEnd_ = pos_;
      EndToken();
      return;
    case '>':
      if (At(pos_) == '=') Step();
      textEnd_ = pos_;
      EndToken();
      return;
    default:
      ReadWord();  // a word: what follows up to a delimiter joins it
      return;
  }
}

void TQuandraLexer::Scanner::ReadWord() {
  // No line feed can be inside a word: only the column moves.
  while (pos_ < sql_.size()) {
    const char c = sql_[pos_];
    if (kWordBreaks[static_cast<unsigned char>(c)]) break;
    ++pos_;
    prev_ = c;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && column_ < INT32_MAX) ++column_;
  }
  textEnd_ = pos_;
}

void TQuandraLexer::Scanner::ReadQuoted(char quote) {
  TToken& t = Current();
  t.Kind = quote == '[' ? tktBracketedString : tktQuotedString;
  const char close = quote == '[' ? ']' : quote;
  const size_t start = pos_;
  // Only a doubled closer makes the content differ from the text.
  std::string* reduced = nullptr;
  while (!AtEnd()) {
    const char c = sql_[pos_];
    if (c == close) {
      if (pos_ + 1 < sql_.size() && sql_[pos_ + 1] == close) {
        if (!reduced) reduced = texts_.emplace_back(std::make_unique<std::string>(sql_.substr(start, pos_ - start))).get();
        *reduced += close;
        Step();
        Step();
        continue;
      }
      t.Text = reduced ? std::string_view(*reduced) : sql_.substr(start, pos_ - start);
      Step();
      open_ = false;
      EndToken(true);
      return;
    }
    if (reduced) *reduced += c;
    Step();
  }
  // Running to the end would swallow every command after it.
  QuandraRaiseFmt(QuandraErr::LexerUnterminatedString, QuandraMsg::SUnterminatedString, {t.Line, t.Column});
}

void TQuandraLexer::Scanner::EndToken(bool quoted) {
  if (!open_ && !quoted) return;
  open_ = false;
  TToken& t = Current();
  if (!quoted) t.Text = sql_.substr(textStart_, textEnd_ - textStart_);
  if (t.Kind == tktInt && t.Text.find_first_of(".eE") != std::string_view::npos) t.Kind = tktFloat;
  if (parameter_ && (t.Kind == tktString || t.Kind == tktQuotedString || t.Kind == tktBracketedString)) {
    parameter_ = false;
    t.Kind = tktParameter;
    if (!quoted) t.Text.remove_prefix(1);  // the ":"
    if (params_) t.Value = params_->CopyParamValue(t.Text);
    if (!t.Value) QuandraRaiseFmt(QuandraErr::LexerParamValueNotFound, QuandraMsg::SParamValueNotFound, {t.Text});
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
  prev_ = ' ';
}

void TQuandraLexer::Scanner::SkipBlockComment() {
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
  QuandraRaiseFmt(QuandraErr::LexerUnterminatedComment, QuandraMsg::SUnterminatedComment, {start.line, start.column});
}

TQuandraLexer::TQuandraLexer(std::string sql, const TQuandraSQLParamSource* params, bool keepCommands)
    : sql_(std::move(sql)), params_(params), keep_(keepCommands) {}

namespace {

void FindParams(const TSQLCommand& tokens, std::vector<uint32_t>& params) {
  params.clear();
  for (size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].Kind == tktParameter) params.push_back(static_cast<uint32_t>(i));
}

}  // namespace

bool TQuandraLexer::NextCommand() {
  SetAside();
  tokenNo_ = 0;
  if (commandNo_ < scanned_.size()) {
    Scanned& scanned = scanned_[commandNo_];
    // Only the lexer changes its tokens: the last pass's are the kept ones
    // with the values they were bound to.
    if (spareNo_ == commandNo_) {
      command_.swap(spare_);
    } else {
      command_ = scanned.tokens;
    }
    spare_.clear();
    spareNo_ = SIZE_MAX;
    paramPositions_ = &scanned.params;
    BindParams(scanned);
    ++commandNo_;
    position_ = scanned.position;
    line_ = scanned.line;
    column_ = scanned.column;
    return true;
  }
  if (command_.capacity() == 0) command_.reserve(16);  // small enough for the allocator's fast path
  while (position_ < sql_.size()) {
    Scanner scanner(sql_, position_, line_, column_, params_, command_, texts_);
    try {
      scanner.Scan();
    } catch (...) {
      command_.clear();  // no half-scanned command
      throw;
    }
    position_ = scanner.pos_;
    line_ = scanner.line_;
    column_ = scanner.column_;
    // An empty command (";;") is skipped, not taken for the end of the text.
    if (!command_.empty()) {
      if (!keep_) {
        FindParams(command_, scannedParams_);
        paramPositions_ = &scannedParams_;
        return true;
      }
      // Kept without values: they are bound again on every pass.
      Scanned& kept = scanned_.emplace_back(Scanned{command_, {}, {}, position_, line_, column_});
      for (TToken& t : kept.tokens) t.Value.reset();
      FindParams(kept.tokens, kept.params);
      kept.slots.resize(kept.params.size());
      paramPositions_ = &kept.params;
      commandNo_ = scanned_.size();
      return true;
    }
  }
  return false;
}

void TQuandraLexer::BindParams(Scanned& scanned) {
  try {
    for (size_t k = 0; k < scanned.params.size(); ++k) {
      TToken& t = command_[scanned.params[k]];
      if (!params_ || !params_->RebindParamValue(t.Text, t.Value, scanned.slots[k])) t.Value.reset();
      if (!t.Value) QuandraRaiseFmt(QuandraErr::LexerParamValueNotFound, QuandraMsg::SParamValueNotFound, {t.Text});
    }
  } catch (...) {
    command_.clear();
    paramPositions_ = &scannedParams_;
    throw;
  }
}

bool TQuandraLexer::RebindOnlyCommand() {
  if (scanned_.size() != 1 || !AtLastCommand() || command_.empty() || paramPositions_ != &scanned_[0].params)
    return false;
  tokenNo_ = 0;
  BindParams(scanned_[0]);
  return true;
}

void TQuandraLexer::SetAside() {
  if (keep_ && !command_.empty() && commandNo_ > 0) {
    spare_.swap(command_);
    spareNo_ = commandNo_ - 1;
  }
  command_.clear();
  scannedParams_.clear();
  paramPositions_ = &scannedParams_;
}

void TQuandraLexer::Rewind() {
  SetAside();
  tokenNo_ = 0;
  commandNo_ = 0;
  position_ = 0;
  line_ = 1;
  column_ = 1;
}

bool TQuandraLexer::PeekNextToken(TToken& token) const {
  const int64_t next = int64_t{tokenNo_} + 1;
  if (next >= 0 && static_cast<uint64_t>(next) < command_.size()) {
    token = command_[static_cast<size_t>(next)];
    return true;
  }
  token.Kind = tktNone;
  return false;
}
