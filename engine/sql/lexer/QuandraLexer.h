// The SQL lexer: cuts a text into commands separated by ";" and each command
// into tokens, strips comments, reads quoted strings and bracketed names,
// marks reserved words and binds parameter references (":name") to values.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/QuandraMessages.h"
#include "engine/sql/lexer/QuandraConst.h"

class TQuandraVariant;

enum TTokenKind : uint8_t {
  tktNone,
  tktString,  // a plain word: identifier, operator or other unquoted text
  tktQuotedString,
  tktBracketedString,
  tktInt,
  tktFloat,
  tktReservedWord,
  tktParameter,
  tktLeftParenthesis,
  tktRightParenthesis,
  tktComma,
  tktDot,
};

inline constexpr std::array<std::string_view, 12> TokenKindNames = {
    "tktNone", "tktString", "tktQuotedString", "tktBracketedString",
    "tktInt", "tktFloat", "tktReservedWord", "tktParameter",
    "tktLeftParenthesis", "tktRightParenthesis", "tktComma", "tktDot",
};

struct TToken {
  TTokenKind Kind = tktNone;
  uint16_t ReservedWordId = kNoReservedWord;
  // The word as written, a number's digits, a string's content without its
  // quotes (doubled closers reduced to one), a parameter's name without ":".
  // A view into the lexer's text (or, for a string with doubled closers,
  // into text the lexer keeps): valid while the lexer lives.
  std::string_view Text;
  // Only for tktParameter: the bound value, copied when the token was read.
  // Immutable and shared, so a token copy held by a parser stays valid after
  // the lexer has moved on.
  std::shared_ptr<const TQuandraVariant> Value;
  int32_t Line = 0;    // physical line of the text, from 1
  int32_t Column = 0;  // of the token's first character within its line, from 1, in code points
};

// The tokens of one command.
using TSQLCommand = std::vector<TToken>;

// Where the lexer takes parameter values from. The parameter list of a query
// implements it.
class TQuandraSQLParamSource {
 public:
  virtual ~TQuandraSQLParamSource() = default;
  // A new copy of the value of the first parameter named NAME (letter case
  // ignored), or null when there is no such parameter.
  virtual std::shared_ptr<const TQuandraVariant> CopyParamValue(std::string_view name) const = 0;
  // Where a source found a name the last time, kept by the caller with the
  // reference; the source alone reads and sets it.
  struct Slot {
    int32_t Index = -1;
    uint64_t Stamp = 0;
  };
  // Binds VALUE again to the current value of the parameter named NAME; false
  // when there is none. A source may reuse VALUE's own block when VALUE is
  // held nowhere else, and find NAME again through SLOT.
  virtual bool RebindParamValue(std::string_view name, std::shared_ptr<const TQuandraVariant>& value,
                                Slot& /*slot*/) const {
    value = CopyParamValue(name);
    return value != nullptr;
  }
};

class TQuandraLexer {
 public:
  // PARAMS is not owned and may be null (then every parameter reference fails).
  // KEEPCOMMANDS: keep the scanned commands for Rewind.
  TQuandraLexer(std::string sql, const TQuandraSQLParamSource* params, bool keepCommands = false);
  // Tokens view the lexer's own text: it stays where it is.
  TQuandraLexer(const TQuandraLexer&) = delete;
  TQuandraLexer& operator=(const TQuandraLexer&) = delete;

  // Scans the next command that holds a token, skipping empty ones (";;"),
  // and makes its first token current. False when no token is left. On an
  // error the lexer stays at the start of the failing command. Parameter
  // values are copied from the source as each command is reached.
  bool NextCommand();
  // Goes back to the first command. With KEEPCOMMANDS the commands scanned
  // so far are given out again without scanning, their parameters bound
  // afresh from the source: a processor that runs the same text again with
  // other parameter values scans it once.
  void Rewind();
  bool KeepsCommands() const { return keep_; }
  // With KEEPCOMMANDS, on a text of one command scanned to its end and still
  // current: the state Rewind and NextCommand would leave, without going
  // back (its parameters bound afresh). False, with nothing done, otherwise.
  bool RebindOnlyCommand();
  // With KEEPCOMMANDS: the current command is the text's last and the whole
  // text is scanned, so NextCommand would find no other.
  bool AtLastCommand() const { return keep_ && commandNo_ == scanned_.size() && position_ >= sql_.size(); }
  // With KEEPCOMMANDS: the number of the current command in the text (of
  // those that hold a token), from 0.
  size_t CommandIndex() const { return commandNo_ - 1; }
  const std::string& Text() const { return sql_; }

  // Each copies a token into TOKEN and says whether there was one; with none,
  // only TOKEN's kind is set (to tktNone), so its position still names the
  // last token read.
  // Inline: the parsers move through tokens one call at a time.
  bool GetCurrentToken(TToken& token) const {
    if (tokenNo_ >= 0 && static_cast<size_t>(tokenNo_) < command_.size()) {
      token = command_[static_cast<size_t>(tokenNo_)];
      return true;
    }
    token.Kind = tktNone;
    return false;
  }
  bool GetNextToken(TToken& token) {  // advances even past the end
    if (tokenNo_ < INT32_MAX) ++tokenNo_;
    return GetCurrentToken(token);
  }
  bool PeekNextToken(TToken& token) const;
  int32_t GetTokenNo() const { return tokenNo_; }
  bool SetTokenNo(int32_t index, TToken& token) {
    tokenNo_ = index;
    return GetCurrentToken(token);
  }

  // The current command's tokens. Read only: a kept command's tokens serve
  // the next pass again as they are.
  const TSQLCommand& Command() const { return command_; }
  // Where the current command's parameter tokens are in Command(), in order.
  const std::vector<uint32_t>& ParamPositions() const { return *paramPositions_; }

 private:
  class Scanner;
  // Empties the current command, keeping a kept command's tokens as spare_.
  void SetAside();
  struct Scanned;
  // Binds the current command's parameters (those of SCANNED) from the
  // source; raises 30358, the command emptied, for one it does not hold.
  void BindParams(Scanned& scanned);

  std::string sql_;
  const TQuandraSQLParamSource* params_;
  // Strings whose content differs from their source text (doubled closers);
  // kept for the lexer's life, since tokens view them.
  std::vector<std::unique_ptr<std::string>> texts_;
  // Where the next command starts, with its line and column.
  size_t position_ = 0;
  int32_t line_ = 1;
  int32_t column_ = 1;
  TSQLCommand command_;
  // The parameter positions of a command scanned without keeping it.
  std::vector<uint32_t> scannedParams_;
  const std::vector<uint32_t>* paramPositions_ = &scannedParams_;
  // After Rewind: the last pass's tokens of command spareNo_, taken again
  // instead of a copy.
  TSQLCommand spare_;
  size_t spareNo_ = SIZE_MAX;
  int32_t tokenNo_ = 0;
  // Every command scanned, in order, with where the text after it starts.
  struct Scanned {
    TSQLCommand tokens;
    std::vector<uint32_t> params;  // positions of the parameter tokens
    std::vector<TQuandraSQLParamSource::Slot> slots;  // one per parameter token
    size_t position;
    int32_t line, column;
  };
  bool keep_;
  std::vector<Scanned> scanned_;
  size_t commandNo_ = 0;  // the next command's index in scanned_
};

// True when TOKEN is the reserved word ID, or any reserved word for
// kAnyReservedWord.
inline bool IsReservedWord(const TToken& token, uint16_t id) {
  return token.Kind == tktReservedWord && (id == kAnyReservedWord || token.ReservedWordId == id);
}

namespace QuandraMsg {
inline constexpr TQuandraMessage SMissingRightParenthesis{
    "SMissingRightParenthesis", "Missing symbol ')' at line %d, column %d"};
inline constexpr TQuandraMessage SUnexpectedRightParenthesis{
    "SUnexpectedRightParenthesis", "Unexpected symbol ')' found at line %d, column %d"};
inline constexpr TQuandraMessage SUnterminatedString{"SUnterminatedString",
                                                     "Unterminated string at line %d, column %d"};
inline constexpr TQuandraMessage SUnterminatedComment{"SUnterminatedComment",
                                                      "Unterminated comment at line %d, column %d"};
inline constexpr TQuandraMessage SInvalidNumericSymbol{
    "SInvalidNumericSymbol", "Invalid numeric symbol '%s' at line %d, column %d"};
inline constexpr TQuandraMessage SParamValueNotFound{"SParamValueNotFound",
                                                     "Value for parameter '%s' not found"};
}  // namespace QuandraMsg
