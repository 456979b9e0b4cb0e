// Feeds arbitrary text to the SQL lexer: it must either split it into
// well-formed tokens or raise the engine's error, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/common/QuandraException.h"
#include "engine/sql/lexer/QuandraConst.h"
#include "engine/sql/lexer/QuandraLexer.h"
#include "engine/sql/lexer/QuandraSQLParams.h"

namespace {

// A parameter list as a query fills it: a few names, values of several types.
const TQuandraSQLParams& Params() {
  static const TQuandraSQLParams params = [] {
    TQuandraSQLParams p;
    p.Add().SetName("p");
    p.Items(0).SetAsInteger(1);
    p.Add().SetName("Name");
    p.Items(1).SetAsString("it's; x");
    p.Add().SetName("x y");
    p.Items(2).SetAsWideString(u"w");
    p.Add().SetName("n");  // NULL
    return p;
  }();
  return params;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckToken(const TToken& t) {
  Check(t.Kind > tktNone && t.Kind <= tktDot);
  Check(t.Line >= 1 && t.Column >= 1);
  Check((t.Kind == tktReservedWord) == (t.ReservedWordId != kNoReservedWord));
  if (t.Kind == tktReservedWord) Check(FindReservedWord(t.Text) == t.ReservedWordId);
  Check((t.Kind == tktParameter) == (t.Value != nullptr));
  if (t.Value) Check(Params().FindParam(t.Text) != nullptr);
  if (t.Kind == tktLeftParenthesis || t.Kind == tktRightParenthesis || t.Kind == tktComma ||
      t.Kind == tktDot)
    Check(!t.Text.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TQuandraLexer lexer(std::string(reinterpret_cast<const char*>(data), size), &Params());
  try {
    while (lexer.NextCommand()) {
      const TSQLCommand& cmd = lexer.Command();
      Check(!cmd.empty());
      for (size_t i = 0; i < cmd.size(); ++i) {
        CheckToken(cmd[i]);
        if (i > 0)
          Check(cmd[i - 1].Line < cmd[i].Line ||
                (cmd[i - 1].Line == cmd[i].Line && cmd[i - 1].Column <= cmd[i].Column));
      }
      TToken t;
      size_t walked = 0;
      for (bool ok = lexer.GetCurrentToken(t); ok; ok = lexer.GetNextToken(t)) ++walked;
      Check(walked == cmd.size() && t.Kind == tktNone);
      Check(!lexer.PeekNextToken(t));
      Check(lexer.SetTokenNo(0, t) && !lexer.SetTokenNo(static_cast<int32_t>(cmd.size()), t));
    }
  } catch (const EQuandraException&) {
    // Rejected text: the lexer must say so again, not move on.
    bool again = false;
    try {
      lexer.NextCommand();
    } catch (const EQuandraException&) {
      again = true;
    }
    Check(again);
  }
  return 0;
}
