/*
 * Checks the expression parser through the trees it builds, the native codes and messages of its
 * syntax errors, its limits on nesting and reparsing, and its filter mode. ConditionTree and
 * ValueTree parse a text into a standalone TQuandraExpression and print its root with Describe, so
 * most cases compare printed trees. Other tests bind parameters, a fake table or fake services to
 * show when values are substituted and columns bound, and that parsing opens nothing. A parse that
 * fails must leave the expression empty.
 */
#include <gtest/gtest.h>

#include "tests/engine/sql/ExprFakes.h"

using namespace exprtest;
using FT = TQuandraFieldType;
using DT = TQuandraDataType;

namespace {

// PartialCompare is set before parsing; with it, a trailing star in a compared literal is stripped
// and the comparison prints as =~.
std::string ConditionTree(std::string_view sql, bool partial = false) {
  TQuandraExpression e;
  e.PartialCompare = partial;
  ParseCondition(e, sql);
  return Describe(e.Root.get());
}

// This parses a value, not a condition, so a bare column is accepted here, though the same text as
// a condition fails with 30066.
std::string ValueTree(std::string_view sql) {
  TQuandraExpression e;
  auto lexer = Lex(sql);
  e.ParseValue(*lexer);
  return Describe(e.Root.get());
}

}  // namespace

// AND becomes a single n-ary node even across parentheses, while OR stays binary and nests left,
// and AND binds tighter than OR. IS TRUE and IS NOT FALSE vanish, IS FALSE becomes NOT, and IS
// UNKNOWN becomes IS NULL over the comparison. Commas in an IN list are optional, as in '2 3'.
// Subqueries print with empty parentheses, and NOT EXISTS prints exactly like EXISTS.
TEST(ExprParser, ConditionShapes) {
  struct Case {
    const char* sql;
    const char* tree;
  } cases[] = {
      // AND chains are one node, OR nests to the left.
      {"a = 1 AND b = 2 AND c = 3", "AND(=(a,1),=(b,2),=(c,3))"},
      {"a = 1 OR b = 2 OR c = 3", "OR(OR(=(a,1),=(b,2)),=(c,3))"},
      {"a = 1 OR b = 2 AND c = 3", "OR(=(a,1),AND(=(b,2),=(c,3)))"},
      // Nested ANDs are merged into the root, wherever they stood.
      {"a = 1 AND (b = 2 AND c = 3)", "AND(=(a,1),=(b,2),=(c,3))"},
      {"(b = 2 AND c = 3) AND a = 1", "AND(=(a,1),=(b,2),=(c,3))"},
      {"(a = 1 OR b = 2) AND c = 3", "AND(OR(=(a,1),=(b,2)),=(c,3))"},
      // IS suffixes.
      {"a = 1 IS UNKNOWN", "IS NULL(=(a,1))"},
      {"a = 1 IS NOT UNKNOWN", "IS NOT NULL(=(a,1))"},
      {"a = 1 IS TRUE", "=(a,1)"},
      {"a = 1 IS NOT FALSE", "=(a,1)"},
      {"a = 1 IS FALSE", "NOT(=(a,1))"},
      {"NOT a = 1", "NOT(=(a,1))"},
      // Predicates.
      {"a <> 1", "<>(a,1)"},
      {"1 >= a", ">=(1,a)"},
      {"a <= b", "<=(a,b)"},
      {"a NOT LIKE 'x%'", "NOT LIKE(a,'x%')"},
      {"a IS NOT NULL", "IS NOT NULL(a)"},
      {"a NOT BETWEEN 1 AND 2 AND b = 3", "AND(NOTBETWEEN(a,1,2),=(b,3))"},
      {"a IN (1, 2 3)", "IN(a,1,2,3)"},
      {"a NOT IN ('x')", "NOTIN(a,'x')"},
      {"TRUE", "TRUE"},
      {"NULL = a", "=(NULL,a)"},
      {"t.a = [my col]", "=(t.a,my col)"},
      {"ISNULL(a)", "ISNULL(a)"},
      {"ISNULL(a, 0) = 5", "=(ISNULL(a,0),5)"},
      {"EXISTS (SELECT 1 FROM t)", "EXISTS()"},
      {"NOT EXISTS (SELECT 1 FROM t)", "EXISTS()"},
      {"a IN (SELECT x FROM t)", "INSELECT(a)"},
      {"a = (SELECT x FROM t)", "=(a,SELECT())"},
      {"COUNT(*) > 1", ">(COUNT(*)(),1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConditionTree(c.sql), c.tree) << c.sql;
}

// A minus becomes a negated term, so a + b - c is one + node over three terms, while * and / nest
// left. A '+' with a text literal on either side becomes ||. DISTINCT aggregates print with a D
// suffix. Date functions print under a numbered DATE name with only their first argument, and
// parentheses around a lone term disappear.
TEST(ExprParser, ValueShapes) {
  struct Case {
    const char* sql;
    const char* tree;
  } cases[] = {
      // A minus is the sign of the next term: one addition over all terms.
      {"x - 2 * y", "+(x,*(-(2),y))"},
      {"a + b - c", "+(a,b,-(c))"},
      {"a * b / c", "/(*(a,b),c)"},
      {"-(a + 1)", "-(+(a,1))"},
      {"1.5", "1.5"},
      {"'a' || b || 1", "||('a',b,1)"},
      {"'a' + b", "||('a',b)"},
      {"a + 'b'", "||(a,'b')"},
      {"a || b", "||(a,b)"},
      {"UPPER(a) || LOWER(b)", "||(UPPER(a),LOWER(b))"},
      {"SUBSTRING(a FROM 2 FOR 3)", "SUBSTRING(a,2,3)"},
      {"SUBSTRING(a, 2)", "SUBSTRING(a,2)"},
      {"POS('x' IN a) + LENGTH(a)", "+(POS('x',a),LENGTH(a))"},
      {"CAST(a AS VARCHAR)", "CAST(a)"},
      {"CAST(NULL, INTEGER)", "CAST(NULL)"},
      {"SUM(DISTINCT a) + COUNT(b) + MAX DISTINCT (c)", "+(SUMD(a),COUNT(b),MAXD(c))"},
      {"YEAR(d)", "DATE45(d)"},
      {"EXTRACT(MONTH FROM d)", "DATE47(d)"},
      {"TOSTRING(d, 'YYYY')", "DATE44(d)"},
      {"TODATE('1.2.2000', 'D.M.YYYY')", "DATE43('1.2.2000')"},
      {"NOW", "DATE40()"},
      {"TOBLOB('4142', HEX)", "TOBLOB()"},
      {"LASTAUTOINC(MEMORY t, id)", "LASTAUTOINC()"},
      {"NULL", "NULL"},
      {"(a)", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueTree(c.sql), c.tree) << c.sql;
}

// Each malformed text must raise its own native code. A fresh expression per case is checked to be
// empty afterwards, so no partial tree survives a failed parse.
TEST(ExprParser, SyntaxErrorsCarryTheirCodes) {
  struct Case {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"(a = 1 b)", 30072},  // the nested condition must be closed
      {"(a + 1) = 2", 30066},
      {"a IN ()", 30066},
      {"a", 30066},
      {"a = 1 OR", 30070},
      {"a = 1 AND", 30069},
      {"NOT", 30068},
      {"a = 1 IS MAYBE", 30067},
      {"a = (b", 30059},  // the lexer's own check
      {"COUNT(*, 1) = 1", 30073},
      {"SUM a = 1", 30074},
      {"SUM() = 1", 30102},
      {"SUM(1 2) = 1", 30075},
      {"a = (1 2)", 30071},
      {"CAST(a AS BLOB) = 1", 30077},
      {"CAST(a AS NOTYPE) = 1", 30077},
      {"CAST(a AS INTEGER 5) = 1", 30076},
      {"POS 'a' = 1", 30078},
      {"POS() = 1", 30079},
      {"POS('a' 'b') = 1", 30080},
      {"POS('a', ) = 1", 30081},
      {"POS('a', 'b' 'c') = 1", 30082},
      {"LENGTH 'a' = 1", 30083},
      {"LENGTH() = 1", 30085},
      {"LENGTH('a' 'b') = 1", 30084},
      {"LASTAUTOINC t = 1", 30086},
      {"LASTAUTOINC(t id) = 1", 30334},
      {"LASTAUTOINC(t, id x) = 1", 30089},
      {"ISNULL a", 11597},
      {"ISNULL()", 11598},
      {"ISNULL(a b)", 11599},
      {"UPPER 'a' = 'A'", 30090},
      {"UPPER() = 'A'", 30092},
      {"UPPER('a' 'b') = 'A'", 30091},
      {"SUBSTRING 'a' = 'a'", 30098},
      {"SUBSTRING() = 'a'", 30099},
      {"SUBSTRING('a' 1) = 'a'", 30100},
      {"SUBSTRING('a' FROM) = 'a'", 30101},
      {"SUBSTRING('a' FROM 1 'x') = 'a'", 30103},
      {"SUBSTRING('a' FROM 1 FOR 2 3) = 'a'", 30104},
      {"TOSTRING d = 'x'", 30093},
      {"TOSTRING() = 'x'", 30094},
      {"TOSTRING(d 'YYYY') = 'x'", 30095},
      {"TOSTRING(d, YYYY) = 'x'", 30096},
      {"TOSTRING(d, 'YYYY' 1) = 'x'", 30097},
      {"b = TOBLOB 'x'", 11345},
      {"b = TOBLOB(x)", 11346},
      {"b = TOBLOB('41', OCT)", 11347},
      {"b = TOBLOB('41' 1)", 11348},
      {"b = TOBLOB('!!', HEX)", 11344},
      {"d = TODATE 'x'", 30105},
      {"d = TODATE()", 30107},
      {"d = TODATE('x' 'y')", 30108},
      {"d = TODATE('x', y)", 30109},
      {"d = TODATE('x', 'y' 1)", 30106},
      {"EXTRACT YEAR = 1", 11601},
      {"EXTRACT(YEAR d) = 1", 11602},
      {"EXTRACT(FOO FROM d) = 1", 11608},
      {"YEAR d = 1", 11603},
      {"YEAR() = 1", 11604},
      {"YEAR(d 1) = 1", 11605},
      {"a = 1.2.3", 30111},
  };
  for (const Case& c : cases) {
    TQuandraExpression e;
    EXPECT_EQ(ErrorCode([&] { ParseCondition(e, c.sql); }), c.code) << c.sql;
    EXPECT_TRUE(e.IsEmpty()) << c.sql;
  }
}

TEST(ExprParser, ErrorMessagesNameTheTokenFoundAndItsPosition) {
  TQuandraExpression e;
  try {
    ParseCondition(e, "(a = 1\n  b)");
    FAIL();
  } catch (const EQuandraException& ex) {
    EXPECT_STREQ(ex.what(), "Token ')' expected, but 'b' found at line 2, column 3 - Native error: 30072");
  }
  try {
    ParseCondition(e, "SUBSTRING() = 'a'");
    FAIL();
  } catch (const EQuandraException& ex) {
    EXPECT_STREQ(ex.what(), "Argument expected for function 'SUBSTRING' at line 1, column 11 - Native error: 30099");
  }
}

// Placing the lexer at token 3, beyond the three tokens of 'a = 1', leaves both entry points
// nothing to parse, and each has its own code. A filter holding only blanks and a comment fails
// likewise.
TEST(ExprParser, EndOfCommandAndBlankFilter) {
  TQuandraExpression e;
  auto lexer = Lex("a = 1");
  TToken t;
  lexer->SetTokenNo(3, t);
  EXPECT_EQ(ErrorCode([&] { e.ParseSearchCondition(*lexer); }), 30118);
  EXPECT_EQ(ErrorCode([&] { e.ParseValue(*lexer); }), 30136);
  EXPECT_EQ(ErrorCode([&] { e.ParseFilter(nullptr, "  -- nothing\n", false, false); }), 30119);
}

// 500 parentheses exceed the nesting limit whether they wrap the condition or only the value, and
// the parse fails with a code rather than running out of stack. ErrorCode returns 0 when nothing
// is thrown, so 20 plus 4 levels must parse.
TEST(ExprParser, NestingDeeperThanTheLimitFailsCleanly) {
  std::string deep(500, '(');
  deep += "a = 1";
  deep += std::string(500, ')');
  TQuandraExpression e;
  EXPECT_EQ(ErrorCode([&] { ParseCondition(e, deep); }), 30065);
  std::string value = "a = " + std::string(500, '(') + "1" + std::string(500, ')');
  EXPECT_EQ(ErrorCode([&] { ParseCondition(e, value); }), 30065);
  // Ordinary nesting is fine.
  std::string ok = std::string(20, '(') + "a = ((((1))))" + std::string(20, ')');
  EXPECT_EQ(ErrorCode([&] { ParseCondition(e, ok); }), 0);
}

TEST(ExprParser, ReparsingHeavyTextIsBounded) {
  // Each level is read once as a number and once as a text: without a bound
  // this would take 2^40 steps.
  std::string sql = "a";
  // Each pass wraps the text in one more pair of parentheses, giving 40 levels.
  for (int i = 0; i < 40; ++i) sql = "(" + sql + " || 'x')";
  TQuandraExpression e;
  const int32_t code = ErrorCode([&] { ParseCondition(e, "'y' = " + sql); });
  // Either the step bound or the nesting limit may stop this first, so both codes are accepted.
  EXPECT_TRUE(code == 30122 || code == 30065) << code;
}

// ParseValue stops on the first token that cannot continue the value, here the comma. It leaves
// both the expression's Token and the lexer's current token on it, so a caller parsing a list can
// go on from there.
TEST(ExprParser, ValueLeavesTheLexerOnTheNextToken) {
  TQuandraExpression e;
  auto lexer = Lex("a + 1, b");
  e.ParseValue(*lexer);
  EXPECT_EQ(Describe(e.Root.get()), "+(a,1)");
  EXPECT_EQ(e.Token.Kind, tktComma);
  TToken t;
  ASSERT_TRUE(lexer->GetCurrentToken(t));
  EXPECT_EQ(t.Kind, tktComma);
}

// Parameters are replaced by their values while parsing, so the tree shows 7, 'txt' and the date
// rather than names. The NULL Double becomes NULL, and the Boolean stands alone as a condition.
TEST(ExprParser, ParametersByTheirValueType) {
  FakeParams params;
  params.Set("n", DT::Integer, "7");
  params.Set("s", DT::Varchar, "txt");
  params.Set("b", DT::Boolean, "TRUE");
  params.Set("d", DT::Date, "2005-12-25");
  params.Set("z", DT::Double, Null);
  TQuandraExpression e;
  e.Params = &params;
  ParseCondition(e, ":n + 1 = :z AND :s || 'x' = 'y' AND :b AND YEAR(:d) = 2005 AND :d = :d");
  EXPECT_EQ(Describe(e.Root.get()), "AND(=(+(7,1),NULL),=(||('txt','x'),'y'),TRUE,=(DATE45(2005-12-25),2005),=(2005-12-25,2005-12-25))");
}

// The star is stripped and the node marked on whichever side of the comparison the literal stands,
// while other comparisons in the same AND are untouched.
TEST(ExprParser, PartialCompareStripsTheStarAndMarksTheComparison) {
  EXPECT_EQ(ConditionTree("s = 'ab*' AND t = 'x'", true), "AND(=~(s,'ab'),=(t,'x'))");
  EXPECT_EQ(ConditionTree("'ab*' = s", true), "=~('ab',s)");
  // Without the filter flag the star is an ordinary character.
  EXPECT_EQ(ConditionTree("s = 'ab*'", false), "=(s,'ab*')");
}

// The last ParseFilter argument enables prefix matching, and the case flag lets ABX match 'ab*'.
// Matching counts characters, so 'hél*' takes héllo but not hé. With '>', values starting with the
// prefix (abc, ab, abd) are left out, though abc and abd sort above ab.
TEST(ExprParser, FilterMatchesOnlyValuesStartingWithThePrefix) {
  FakeTable table({{"s", FT::Varchar, 10}});
  for (const char* v : {"abc", "ab", "a", "abd", "xab", "ABX", "héllo", "hé"}) table.AddRow({v});
  // Each call reparses the filter and evaluates it on every row in turn by switching the record
  // buffer, collecting matches in row order.
  auto matches = [&](const char* filter, bool ci) {
    TQuandraExpression e;
    e.ParseFilter(&table, filter, ci, true);
    std::string out;
    for (int r = 0; r < table.RowCount(); ++r) {
      e.SetRecordBuffer(table.RowBuffer(r));
      if (e.EvaluateBoolean()) out += Render(&table.Value(r, 0)) + " ";
    }
    return out;
  };
  EXPECT_EQ(matches("s = 'ab*'", false), "abc ab abd ");
  EXPECT_EQ(matches("s = 'ab*'", true), "abc ab abd ABX ");
  EXPECT_EQ(matches("s = 'hél*'", false), "héllo ");
  // Ordering operators compare the prefix too.
  EXPECT_EQ(matches("s > 'ab*'", false), "xab ABX héllo hé ");
}

// A filter stops after its condition and ignores what follows. Columns are bound during the parse,
// so the unknown b fails there with 30115, and the lexer is released once parsing ends. A failed
// reparse empties an expression that held a valid filter.
TEST(ExprParser, FilterIgnoresTrailingTokensAndBindsAtOnce) {
  FakeTable table({{"a", FT::Integer}});
  table.AddRow({"1"});
  table.SetCurrent(0);
  TQuandraExpression e;
  e.ParseFilter(&table, "a = 1 these tokens are ignored", false, false);
  EXPECT_TRUE(e.EvaluateBoolean());
  EXPECT_EQ(e.Lexer, nullptr);
  EXPECT_EQ(ErrorCode([&] { e.ParseFilter(&table, "b = 1", false, false); }), 30115);
  EXPECT_TRUE(e.IsEmpty());
}

// The SQL kept by the IN node must lex to the same tokens as the text it came from. This covers
// doubled quotes, a bracketed name with an escaped ']]', plain and bracketed parameters, a
// double-quoted text and the spaced 't. 5'.
TEST(ExprParser, SubqueryTextLexesBackToTheSameTokens) {
  FakeParams params;
  params.Set("p", DT::Integer, "1");
  params.Set("my p", DT::Integer, "2");
  const std::string inner =
      "SELECT t.x, COUNT(*) FROM t WHERE s = 'it''s' AND [we]]ird] = :p AND y IN (1, 2) AND z = :[my p] "
      "AND w = \"dq\" AND t. 5 > 1";
  TQuandraExpression e;
  e.Params = &params;
  e.DatabaseName = "DB";
  e.SessionName = "S";
  e.InMemory = true;
  ParseCondition(e, "a IN (" + inner + ") AND b = 1");
  // The root is the AND, and its first child is the IN subquery.
  auto* node = dynamic_cast<TQuandraExprNodeSubQueryIN*>(e.Root->Child(0));
  ASSERT_NE(node, nullptr);
  auto original = Lex(inner, &params);
  auto rebuilt = Lex(node->SQL(), &params);
  // Matching counts first lets the loop index both token lists by the same i.
  ASSERT_EQ(original->Command().size(), rebuilt->Command().size()) << node->SQL();
  for (size_t i = 0; i < original->Command().size(); ++i) {
    EXPECT_EQ(original->Command()[i].Kind, rebuilt->Command()[i].Kind) << i << " in " << node->SQL();
    EXPECT_EQ(original->Command()[i].Text, rebuilt->Command()[i].Text) << i << " in " << node->SQL();
  }
}

// Even with subqueries and LASTAUTOINC in conditions and values, parsing must leave both prepares
// and live at zero; opening waits for evaluation.
TEST(ExprParser, ParsingOpensNothing) {
  FakeServices services;
  services.results["SELECT x FROM t"] = {FT::Integer, 0, {"1"}};
  services.lastValues["t"] = 5;
  TQuandraExpression e;
  e.Services = &services;
  // Every alternative is tried several times over these.
  ParseCondition(e, "a IN (SELECT x FROM t) AND 'y' = (SELECT x FROM t) || 'x' AND "
                    "LASTAUTOINC(t, id) + (SELECT x FROM t) = 1 AND NOT EXISTS (SELECT x FROM t)");
  TQuandraExpression value;
  value.Services = &services;
  auto lexer = Lex("CAST((SELECT x FROM t) AS INTEGER) + LASTAUTOINC(t, id)");
  value.ParseValue(*lexer);
  EXPECT_EQ(services.prepares, 0);
  EXPECT_EQ(services.live, 0);
}

// 500 OR links parse, but 5000 exceed the depth limit, and so do 5000 '*' factors.
TEST(ExprParser, LongChainsStayWithinTheTreeDepthLimit) {
  // OR and "*" nest one level a link; a tree too deep to walk is refused.
  auto chain = [](const char* link, int n) {
    std::string sql = "a = 1";
    for (int i = 0; i < n; ++i) sql += std::string(" ") + link + " a = 1";
    return sql;
  };
  TQuandraExpression e;
  EXPECT_EQ(ErrorCode([&] { ParseCondition(e, chain("OR", 500)); }), 0);
  EXPECT_EQ(ErrorCode([&] { ParseCondition(e, chain("OR", 5000)); }), 30065);
  // AND chains are one node, however long.
  EXPECT_EQ(ErrorCode([&] { ParseCondition(e, chain("AND", 5000)); }), 0);
  std::string product = "x = a";
  for (int i = 0; i < 5000; ++i) product += " * a";
  EXPECT_EQ(ErrorCode([&] { ParseCondition(e, product); }), 30065);
}
