/*
 * Tests the SQL lexer: how a text is split into commands at ";", how each command becomes tokens
 * with a kind, text, optional bound value and line:column position, and how parameter references
 * are bound from a parameter list. Helpers render every token of every command into one string, so
 * most tests compare a whole rendering against an expected one. Other tests drive the lexer
 * directly to check bound-value copies, Rewind and RebindOnlyCommand on a kept text, error codes
 * and their positions, and moving through the current command's tokens.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "engine/common/QuandraException.h"
#include "engine/sql/lexer/QuandraConst.h"
#include "engine/sql/lexer/QuandraLexer.h"
#include "engine/sql/lexer/QuandraSQLParams.h"

namespace {

// A bound value that is NULL renders as the word NULL rather than as its string form.
std::string ValueText(const TToken& t) { return t.Value->IsNull() ? "NULL" : t.Value->GetAsString(); }

// Produces the kind letter (R plus the id for a reserved word), the text in quotes, =value when a
// value is bound, then the 1-based line and column; the opening SELECT of a text, for example,
// renders as R184'SELECT'@1:1.
std::string Render(const TToken& t) {
  std::string kind;
  switch (t.Kind) {
    case tktNone: kind = "N"; break;
    case tktString: kind = "S"; break;
    case tktQuotedString: kind = "Q"; break;
    case tktBracketedString: kind = "B"; break;
    case tktInt: kind = "I"; break;
    case tktFloat: kind = "F"; break;
    case tktReservedWord: kind = "R" + std::to_string(t.ReservedWordId); break;
    case tktParameter: kind = "P"; break;
    case tktLeftParenthesis: kind = "("; break;
    case tktRightParenthesis: kind = ")"; break;
    case tktComma: kind = ","; break;
    case tktDot: kind = "."; break;
  }
  std::string s = kind + "'" + std::string(t.Text) + "'";
  if (t.Value) s += "=" + ValueText(t);
  return s + "@" + std::to_string(t.Line) + ":" + std::to_string(t.Column);
}

// Every command of SQL, its tokens rendered as kind'text'@line:column,
// commands separated by " ; ".
std::string Lex(const std::string& sql, const TQuandraSQLParamSource* params = nullptr) {
  TQuandraLexer lexer(sql, params);
  std::string out;
  while (lexer.NextCommand()) {
    if (!out.empty()) out += " ; ";
    std::string cmd;
    TToken t;
    // GetCurrentToken yields the command's first token, and GetNextToken then advances until it
    // returns false at the end of the command.
    for (bool ok = lexer.GetCurrentToken(t); ok; ok = lexer.GetNextToken(t)) {
      if (!cmd.empty()) cmd += " ";
      cmd += Render(t);
    }
    out += cmd;
  }
  return out;
}

// Code 0 with an empty message means nothing was raised.
struct Raised {
  int32_t code = 0;
  std::string message;
};

// Only EQuandraException is caught; any other exception escapes to gtest as an error in the test.
Raised RaisedBy(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuandraException& e) {
    return {e.NativeError(), e.Message()};
  }
  return {};
}

// Filled as a query fills its parameter list.
void FillSample(TQuandraSQLParams& p) {
  // The names differ in case and contain spaces, so lookups through :P, :'my p' and :[x y] are
  // exercised; the last value holds a ";" and a quote to show that a bound value splits nothing.
  const std::pair<const char*, const char*> values[] = {
      {"p", "v1"}, {"My P", "v2"}, {"x y", "v3"}, {"NAME", "it's; DROP TABLE t"}};
  for (const auto& [name, value] : values) {
    TQuandraSQLParam& param = p.Add();
    param.SetName(name);
    param.SetAsString(value);
  }
}

struct Case {
  const char* sql;
  const char* tokens;
};

// A lexer error becomes a failure that names the SQL instead of ending the loop, so every
// remaining case is still checked.
void CheckCases(std::initializer_list<Case> cases, const TQuandraSQLParamSource* params = nullptr) {
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(Lex(c.sql, params), c.tokens) << "SQL: " << c.sql;
    } catch (const EQuandraException& e) {
      ADD_FAILURE() << "SQL: " << c.sql << " raised " << e.Message();
    }
  }
}

// Columns count characters, not bytes. In "SELECT a, b" the b is at column 11, and in "a!b café x"
// the x is at column 10, even though é takes two bytes.
TEST(Lexer, WordsAndReservedWords) {
  CheckCases({
      {"SELECT a, b FROM t",
       "R184'SELECT'@1:1 S'a'@1:8 ,','@1:9 S'b'@1:11 R90'FROM'@1:13 S't'@1:18"},
      {"select Select sElEcT", "R184'select'@1:1 R184'Select'@1:8 R184'sElEcT'@1:15"},
      // Quoted or bracketed, a reserved word is a name.
      {"[select] \"select\" `select` 'select'",
       "B'select'@1:1 Q'select'@1:10 Q'select'@1:19 Q'select'@1:28"},
      // First and last word of the table; END-EXEC cannot be one token, since
      // "-" always ends a word.
      {"absolute MSecond END-EXEC",
       "R0'absolute'@1:1 R271'MSecond'@1:10 R73'END'@1:18 S'-'@1:21 R78'EXEC'@1:22"},
      {"[absolute] \"MSECOND\"", "B'absolute'@1:1 Q'MSECOND'@1:12"},
      // Only exact words, folded in ASCII only (U+017F would upper-case to S).
      {"selects _select select_ \xC5\xBF" "elect",
       "S'selects'@1:1 S'_select'@1:9 S'select_'@1:17 S'\xC5\xBF" "elect'@1:25"},
      {"a!b café x", "S'a!b'@1:1 S'café'@1:5 S'x'@1:10"},
  });
}

// The table holds 272 words, from absolute (R0) to MSECOND (R271). Each word must map to its id
// and back, and must lex to that id when written in lower case.
TEST(Lexer, EveryReservedWordIsRecognisedWithItsId) {
  ASSERT_EQ(SQLReservedWords.size(), 272u);
  for (uint16_t id = 0; id < kReservedWordCount; ++id) {
    std::string word(SQLReservedWords[id]);
    EXPECT_EQ(FindReservedWord(word), id) << word;
    EXPECT_EQ(ReservedWordText(id), word);
    if (word.find('-') != std::string::npos) continue;  // see END-EXEC above
    std::string lower = word;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Lex(lower), "R" + std::to_string(id) + "'" + lower + "'@1:1");
  }
  // Empty text and a word not in the table both give kNoReservedWord, and asking for the text of
  // that id throws a range error.
  EXPECT_EQ(FindReservedWord(""), kNoReservedWord);
  EXPECT_EQ(FindReservedWord("BLOBCOMPRESSIONALGORITHMS"), kNoReservedWord);
  EXPECT_EQ(ReservedWordText(rwEND_EXEC), "END-EXEC");
  EXPECT_EQ(ReservedWordText(rwMSECOND), "MSECOND");
  EXPECT_THROW(ReservedWordText(kNoReservedWord), classlib::ERangeError);
}

// A doubled closing quote writes one inside the token: 'it''s' gives it's and [a]]b] gives a]b.
// Double quotes and backticks give Q tokens as single quotes do, while brackets give B.
TEST(Lexer, QuotingForms) {
  CheckCases({
      {"'it''s' [a]]b] \"say \"\"hi\"\"\" `x``y`",
       "Q'it's'@1:1 B'a]b'@1:9 Q'say \"hi\"'@1:16 Q'x`y'@1:29"},
      {"'' [] \"\"", "Q''@1:1 B''@1:4 Q''@1:7"},
      // Inside quotes ";", comment openers and the other quotes are text.
      {"'a;b' ; x", "Q'a;b'@1:1 ; S'x'@1:9"},
      {"'--not a comment' '/*nor*/' \"it's\" [\"x\"]",
       "Q'--not a comment'@1:1 Q'/*nor*/'@1:19 Q'it's'@1:29 B'\"x\"'@1:36"},
      {"'line1\nline2' x", "Q'line1\nline2'@1:1 S'x'@2:8"},
      {"'é' x", "Q'é'@1:1 S'x'@1:5"},
  });
}

TEST(Lexer, Comments) {
  CheckCases({
      {"a -- note\nb", "S'a'@1:1 S'b'@2:1"},
      // A comment ends the word or number before it instead of gluing it to
      // the next line.
      {"a--note\nb", "S'a'@1:1 S'b'@2:1"},
      {"1--x\n2", "I'1'@1:1 I'2'@2:1"},
      {"SEL/**/ECT", "S'SEL'@1:1 S'ECT'@1:8"},
      {"a/* x\n y */b", "S'a'@1:1 S'b'@2:6"},
      {"x /* a -- b ; c */ y", "S'x'@1:1 S'y'@1:20"},
      {"x -- a /* b ; c\ny", "S'x'@1:1 S'y'@2:1"},
      {"-- only a comment", ""},
      {"/* only */ -- and this", ""},
      {"a -- no line feed at the end", "S'a'@1:1"},
  });
}

// An exponent's sign belongs to the number, as in 1.25E-3, while + and - between digits are
// separate operator tokens. A dot after digits or before a digit is part of a float; anywhere else
// it is a dot token, as in a.b and t.*.
TEST(Lexer, NumbersAndDots) {
  CheckCases({
      {"1.25E-3 2e+5 7E2 1.", "F'1.25E-3'@1:1 F'2e+5'@1:9 F'7E2'@1:14 F'1.'@1:18"},
      {"1+2 3-4", "I'1'@1:1 S'+'@1:2 I'2'@1:3 I'3'@1:5 S'-'@1:6 I'4'@1:7"},
      {".5 a.b t.*", "F'.5'@1:1 S'a'@1:4 .'.'@1:5 S'b'@1:6 S't'@1:8 .'.'@1:9 S'*'@1:10"},
      {"f(1,2)", "S'f'@1:1 ('('@1:2 I'1'@1:3 ,','@1:4 I'2'@1:5 )')'@1:6"},
      {"(42)", "('('@1:1 I'42'@1:2 )')'@1:4"},
  });
}

// Only <=, <>, >= and || form two-character operators; != splits into ! and =, and every other
// operator character is its own S token.
TEST(Lexer, Operators) {
  CheckCases({
      {"a<=b<>c>=d||e",
       "S'a'@1:1 S'<='@1:2 S'b'@1:4 S'<>'@1:5 S'c'@1:7 S'>='@1:8 S'd'@1:10 S'||'@1:11 S'e'@1:13"},
      {"a != b", "S'a'@1:1 S'!'@1:3 S'='@1:4 S'b'@1:6"},
      {"a=-1", "S'a'@1:1 S'='@1:2 S'-'@1:3 I'1'@1:4"},
      {"a<b>c|d*e/f",
       "S'a'@1:1 S'<'@1:2 S'b'@1:3 S'>'@1:4 S'c'@1:5 S'|'@1:6 S'd'@1:7 S'*'@1:8 S'e'@1:9 S'/'@1:10 "
       "S'f'@1:11"},
  });
}

// Names match without regard to case, and the quoted forms :'..', :[..] and :"..." allow spaces. A
// colon inside a word also starts a parameter, so in x:p the parameter is at column 2.
TEST(Lexer, Parameters) {
  TQuandraSQLParams params;
  FillSample(params);
  CheckCases(
      {
          {":p :P", "P'p'=v1@1:1 P'P'=v1@1:4"},
          {":'my p' :[x y] :\"MY P\"", "P'my p'=v2@1:1 P'x y'=v3@1:9 P'MY P'=v2@1:16"},
          // The value stays a value: its ";" and quote split nothing.
          {"a=:name;b", "S'a'@1:1 S'='@1:2 P'name'=it's; DROP TABLE t@1:3 ; S'b'@1:9"},
          {"x:p(:p)", "S'x'@1:1 P'p'=v1@1:2 ('('@1:4 P'p'=v1@1:5 )')'@1:7"},
          // A quoted literal that starts with a colon is no parameter.
          {"':p' \":p\" [:p]", "Q':p'@1:1 Q':p'@1:6 B':p'@1:11"},
      },
      &params);
}

TEST(Lexer, EachReferenceGetsItsOwnValueFreedWithItsCommand) {
  TQuandraSQLParams params;
  FillSample(params);
  // Each reference gets its own shared copy of the value, distinct from the parameter's data. The
  // command holds these copies and moving to the next command drops them, so only a token copy
  // kept by the caller keeps one alive.
  TQuandraLexer lexer("SELECT :p, :p; SELECT 1", &params);
  ASSERT_TRUE(lexer.NextCommand());
  const TSQLCommand& cmd = lexer.Command();
  ASSERT_EQ(cmd.size(), 4u);
  ASSERT_TRUE(cmd[1].Value && cmd[3].Value);
  EXPECT_NE(cmd[1].Value, cmd[3].Value);
  EXPECT_NE(cmd[1].Value->Data(), params.FindParam("p")->Data());
  std::weak_ptr<const TQuandraVariant> first = cmd[1].Value, second = cmd[3].Value;
  TToken kept = cmd[1];  // a parser's copy outlives the command
  ASSERT_TRUE(lexer.NextCommand());
  // Moving on freed the copy that nobody else held.
  EXPECT_TRUE(second.expired());
  EXPECT_EQ(ValueText(kept), "v1");
  EXPECT_EQ(kept.Text, "p");  // texts stay valid while the lexer lives
  // Dropping the last token copy frees the first value as well.
  kept = TToken{};
  EXPECT_TRUE(first.expired());
}

// A query's parameter list bound into the tokens: each token holds a copy of
// the value as it was when the command was scanned, type and NULL kept.
TEST(Lexer, BindsValuesFromAParameterList) {
  TQuandraSQLParams params;
  TQuandraSQLParam& id = params.Add();
  id.SetName("Id");
  id.SetAsInteger(42);
  TQuandraSQLParam& when = params.Add();
  when.SetName("\xC3\xA9t\xC3\xA9");  // "été"
  // Clear with a type leaves a NULL that still carries the Date type, and the bound copy keeps
  // both.
  when.Clear(TQuandraDataType::Date);
  TQuandraSQLParam& name = params.Add();
  name.SetName("who");
  name.SetAsWideString(u"O'Brien");

  // References need not match the names' letter case: :WHO binds who and :id binds Id.
  TQuandraLexer lexer("UPDATE t SET a = :WHO WHERE id = :id AND d IS :\xC3\x89T\xC3\x89; SELECT :id", &params);
  ASSERT_TRUE(lexer.NextCommand());
  std::vector<TToken> bound;
  // Only parameter tokens are kept, in order of appearance: who, Id, then the Date one.
  for (const TToken& t : lexer.Command())
    if (t.Kind == tktParameter) bound.push_back(t);
  ASSERT_EQ(bound.size(), 3u);
  EXPECT_TRUE(bound[0].Value->IsWideText());
  EXPECT_EQ(bound[0].Value->GetAsWideString(), u"O'Brien");
  EXPECT_EQ(bound[1].Value->DataType(), TQuandraDataType::Integer);
  EXPECT_EQ(bound[1].Value->GetAsInteger(), 42);
  EXPECT_EQ(bound[2].Value->DataType(), TQuandraDataType::Date);
  EXPECT_TRUE(bound[2].Value->IsNull());

  // A later change of the list reaches the next command, not the tokens read.
  id.SetAsInteger(43);
  ASSERT_TRUE(lexer.NextCommand());
  EXPECT_EQ(lexer.Command()[1].Value->GetAsInteger(), 43);
  EXPECT_EQ(bound[1].Value->GetAsInteger(), 42);

  // Once the list is emptied, any reference fails with the not-found code.
  params.Clear();
  EXPECT_EQ(RaisedBy([&] { TQuandraLexer("SELECT :id", &params).NextCommand(); }).code, 30358);
}

// A kept text run again binds each reference afresh: a token copy still held
// from the last pass keeps its value, a changed type comes through, and a
// parameter gone raises.
TEST(Lexer, RewindBindsAgainWithoutChangingHeldValues) {
  TQuandraSQLParams params;
  TQuandraSQLParam& id = params.Add();
  id.SetName("id");
  id.SetAsInteger(1);
  // The third argument keeps the text so that Rewind can scan it again; the text has one command,
  // so a second NextCommand returns false.
  TQuandraLexer lexer("SELECT a FROM t WHERE id = :id", &params, true);
  ASSERT_TRUE(lexer.NextCommand());
  ASSERT_FALSE(lexer.NextCommand());
  // Each pass binds the current value, 2 and then 3.
  for (int32_t n = 2; n <= 3; ++n) {
    id.SetAsInteger(n);
    lexer.Rewind();
    ASSERT_TRUE(lexer.NextCommand());
    EXPECT_EQ(lexer.Command().back().Value->GetAsInteger(), n);
  }
  TToken held = lexer.Command().back();  // a parser's copy
  id.SetAsInteger(4);
  lexer.Rewind();
  ASSERT_TRUE(lexer.NextCommand());
  EXPECT_EQ(lexer.Command().back().Value->GetAsInteger(), 4);
  EXPECT_EQ(held.Value->GetAsInteger(), 3);

  // A change from Integer to a Date NULL comes through on the next pass, while the held copy still
  // reads 3.
  id.Clear(TQuandraDataType::Date);
  lexer.Rewind();
  ASSERT_TRUE(lexer.NextCommand());
  EXPECT_EQ(lexer.Command().back().Value->DataType(), TQuandraDataType::Date);
  EXPECT_TRUE(lexer.Command().back().Value->IsNull());
  EXPECT_EQ(held.Value->GetAsInteger(), 3);

  // Renaming the parameter away makes the reference fail. Restoring the name binds it again, now
  // to the Date NULL.
  id.SetName("other");
  lexer.Rewind();
  EXPECT_EQ(RaisedBy([&] { lexer.NextCommand(); }).code, 30358);
  id.SetName("id");
  lexer.Rewind();
  ASSERT_TRUE(lexer.NextCommand());
  EXPECT_TRUE(lexer.Command().back().Value->IsNull());
}

// A kept text of one command, still current, binds afresh in place as a
// Rewind and NextCommand would; any other text or position is refused, with
// nothing changed.
TEST(Lexer, RebindOnlyCommandServesOnlyAKeptTextOfOneCommand) {
  TQuandraSQLParams params;
  TQuandraSQLParam& id = params.Add();
  id.SetName("id");
  id.SetAsInteger(1);
  TQuandraLexer lexer("SELECT a FROM t WHERE id = :id", &params, true);
  // Rebinding only works while a kept text of exactly one command is current.
  EXPECT_FALSE(lexer.RebindOnlyCommand());  // nothing scanned yet
  ASSERT_TRUE(lexer.NextCommand());
  TToken token;
  lexer.GetNextToken(token);
  id.SetAsInteger(7);
  // After moving one token on, the rebind resets the position to token 0.
  ASSERT_TRUE(lexer.RebindOnlyCommand());
  EXPECT_EQ(lexer.GetTokenNo(), 0);
  EXPECT_EQ(lexer.Command().back().Value->GetAsInteger(), 7);
  id.Clear(TQuandraDataType::Date);
  ASSERT_TRUE(lexer.RebindOnlyCommand());
  EXPECT_EQ(lexer.Command().back().Value->DataType(), TQuandraDataType::Date);
  EXPECT_TRUE(lexer.Command().back().Value->IsNull());
  id.SetName("other");
  EXPECT_EQ(RaisedBy([&] { lexer.RebindOnlyCommand(); }).code, 30358);
  // A failed rebind drops the current command, so a retry returns false instead of raising again.
  EXPECT_FALSE(lexer.RebindOnlyCommand());  // the failed command is gone
  id.SetName("id");
  lexer.Rewind();
  ASSERT_TRUE(lexer.NextCommand());
  ASSERT_FALSE(lexer.NextCommand());
  EXPECT_FALSE(lexer.RebindOnlyCommand());  // past the command

  // A text containing a ";" is refused for each of its commands, even when only blanks follow the
  // ";".
  for (const char* text : {"SELECT 1; SELECT :id", "SELECT :id; SELECT 1", "SELECT :id;  "}) {
    TQuandraLexer two(text, &params, true);
    while (two.NextCommand()) EXPECT_FALSE(two.RebindOnlyCommand()) << text;
  }
  // Without the keep flag the text is not kept, so rebinding is refused.
  TQuandraLexer unkept("SELECT :id", &params);
  ASSERT_TRUE(unkept.NextCommand());
  EXPECT_FALSE(unkept.RebindOnlyCommand());
}

TEST(Lexer, CommandsAndPhysicalLines) {
  CheckCases({
      {"SELECT 1; SELECT 2", "R184'SELECT'@1:1 I'1'@1:8 ; R184'SELECT'@1:11 I'2'@1:18"},
      {"SELECT 1;\n\n  SELECT\n x", "R184'SELECT'@1:1 I'1'@1:8 ; R184'SELECT'@3:3 S'x'@4:2"},
      {"a\r\nb\r\n\r\nc", "S'a'@1:1 S'b'@2:1 S'c'@4:1"},
      {"/* one\ntwo */ a -- three\n b", "S'a'@2:8 S'b'@3:2"},
      // Empty commands are skipped; what follows them still runs.
      {";;a;;;b;", "S'a'@1:3 ; S'b'@1:7"},
      {"a; -- done\n ; ", "S'a'@1:1"},
      {"  \n\t ", ""},
      {"", ""},
  });

  // Past the last command, NextCommand stays false on repeated calls.
  TQuandraLexer lexer("x;", nullptr);
  EXPECT_TRUE(lexer.NextCommand());
  EXPECT_FALSE(lexer.NextCommand());
  EXPECT_FALSE(lexer.NextCommand());
}

TEST(Lexer, Errors) {
  struct ErrorCase {
    const char* sql;
    int32_t code;
    const char* text;
  };
  const ErrorCase cases[] = {
      {"SELECT (a", 30059, "Missing symbol ')' at line 1, column 8"},
      // The "(" left open, not the last one written.
      {"SELECT\n  ((a)", 30059, "Missing symbol ')' at line 2, column 3"},
      {"SELECT a)", 30060, "Unexpected symbol ')' found at line 1, column 9"},
      {"a)(b", 30060, "Unexpected symbol ')' found at line 1, column 2"},
      {"SELECT 'abc", 30061, "Unterminated string at line 1, column 8"},
      {"x [y; z", 30061, "Unterminated string at line 1, column 3"},
      // The open string swallowed the ")": it is the error to name.
      {"SELECT ('a) FROM t", 30061, "Unterminated string at line 1, column 9"},
      {"SELECT :'p", 30061, "Unterminated string at line 1, column 8"},
      {"DELETE FROM t /* WHERE x=1", 30058, "Unterminated comment at line 1, column 15"},
      {"a\n /*/ b", 30058, "Unterminated comment at line 2, column 2"},
      {"SELECT 12x", 30062, "Invalid numeric symbol 'x' at line 1, column 10"},
      {"1e5_", 30062, "Invalid numeric symbol '_' at line 1, column 4"},
      {"'é' 1é", 30062, "Invalid numeric symbol 'é' at line 1, column 6"},
      {"SELECT :nope", 30358, "Value for parameter 'nope' not found"},
  };
  TQuandraSQLParams params;
  FillSample(params);
  for (const auto& c : cases) {
    TQuandraLexer lexer(c.sql, &params);
    Raised r = RaisedBy([&] { lexer.NextCommand(); });
    EXPECT_EQ(r.code, c.code) << c.sql;
    // Only the part before " - Native error" is compared; the last check shows that the suffix
    // carries the code.
    EXPECT_EQ(r.message.substr(0, r.message.find(" - Native error")), c.text) << c.sql;
  }
  EXPECT_EQ(RaisedBy([] { TQuandraLexer("'", nullptr).NextCommand(); }).message,
            "Unterminated string at line 1, column 1 - Native error: 30061");
}

TEST(Lexer, ErrorLeavesTheLexerAtTheFailingCommand) {
  TQuandraLexer lexer("SELECT 1;\nSELECT [x", nullptr);
  ASSERT_TRUE(lexer.NextCommand());
  // Retrying raises the same error again, so the failing command is never skipped.
  for (int i = 0; i < 2; ++i) {
    Raised r = RaisedBy([&] { lexer.NextCommand(); });
    EXPECT_EQ(r.code, 30061);
    EXPECT_NE(r.message.find("at line 2, column 8"), std::string::npos) << r.message;
  }
  TToken t;
  EXPECT_FALSE(lexer.GetCurrentToken(t));  // no half-scanned command
}

TEST(Lexer, WithoutParameterListEveryParameterFails) {
  // Without a parameter list, even the first reference fails with the not-found code.
  Raised r = RaisedBy([] { TQuandraLexer("a = :p", nullptr).NextCommand(); });
  EXPECT_EQ(r.code, 30358);
  EXPECT_EQ(r.message, "Value for parameter 'p' not found - Native error: 30358");
}

TEST(Lexer, TokenNavigation) {
  // Tokens: SELECT at 0, a at 1, FROM at 2, t at 3.
  TQuandraLexer lexer("SELECT a FROM t", nullptr);
  TToken t;
  EXPECT_FALSE(lexer.GetCurrentToken(t));
  ASSERT_TRUE(lexer.NextCommand());
  EXPECT_EQ(lexer.GetTokenNo(), 0);
  ASSERT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_TRUE(IsReservedWord(t, rwSELECT));
  // Peeking returns the next token without moving the position.
  ASSERT_TRUE(lexer.PeekNextToken(t));
  EXPECT_EQ(t.Text, "a");
  EXPECT_EQ(lexer.GetTokenNo(), 0);
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "a");
  // kAnyReservedWord matches any reserved word and nothing else; FROM matches it but not rwSELECT.
  EXPECT_FALSE(IsReservedWord(t, kAnyReservedWord));
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_TRUE(IsReservedWord(t, kAnyReservedWord));
  EXPECT_FALSE(IsReservedWord(t, rwSELECT));
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_FALSE(lexer.PeekNextToken(t));
  EXPECT_EQ(Render(t), "N't'@1:15");  // only the kind changes past the end

  // Reading past the end leaves the position at 4, one past t, and the token unchanged.
  ASSERT_FALSE(lexer.GetNextToken(t));
  EXPECT_EQ(lexer.GetTokenNo(), 4);
  EXPECT_EQ(Render(t), "N't'@1:15");
  // SetTokenNo moves to an index and fills t; a negative index returns false and leaves t with
  // kind tktNone.
  EXPECT_TRUE(lexer.SetTokenNo(1, t));
  EXPECT_EQ(Render(t), "S'a'@1:8");
  EXPECT_FALSE(lexer.SetTokenNo(-1, t));
  EXPECT_EQ(t.Kind, tktNone);

  // The single command is finished, so there is no current token any more.
  EXPECT_FALSE(lexer.NextCommand());
  EXPECT_FALSE(lexer.GetCurrentToken(t));
}

}  // namespace
