// Where this dialect agrees with SQLite (arithmetic, string functions on
// ASCII texts, aggregates), both evaluate the expressions listed in
// tests/engine/sql/data over the same table and must give the same results.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/engine/sql/ExprFakes.h"
#include "tests/support/TempDir.h"

using namespace exprtest;
using FT = TQuandraFieldType;

namespace {

// The data files are found under the source tree named by QUANDRA_SOURCE_DIR, not the working
// directory; DataPath("") gives the directory with its trailing slash for the script.
std::string DataPath(const char* name) { return std::string(QUANDRA_SOURCE_DIR) + "/tests/engine/sql/data/" + name; }

// Blank lines and lines starting with '#' are dropped, matching the script's own filter, so both
// sides walk the same lines in the same order.
std::vector<std::string> Lines(const char* name) {
  std::ifstream in(DataPath(name));
  EXPECT_TRUE(in) << name;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// Empty fields are kept: 'a||b' split on '|' gives a, an empty field and b, and an empty input
// gives one empty field.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + sep.size();
  }
}

// Only spaces are removed; a line of spaces gives the empty string.
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The first line lists 'name TYPE' pairs split by '|'. INTEGER and DOUBLE map to their types and
// any other type to Varchar(40), and a literal NULL becomes a null cell. The script adds a leading
// rowno column the fake table lacks, so rows match by position.
std::unique_ptr<FakeTable> LoadTable() {
  std::vector<std::string> lines = Lines("sqlite_table.txt");
  std::vector<FakeTable::Column> columns;
  for (const std::string& c : Split(lines.at(0), "|")) {
    const std::vector<std::string> nameType = Split(c, " ");
    const std::string& type = nameType.at(1);
    columns.push_back({nameType[0], type == "INTEGER" ? FT::Integer : type == "DOUBLE" ? FT::Double : FT::Varchar, 40});
  }
  auto table = std::make_unique<FakeTable>(columns);
  for (size_t r = 1; r < lines.size(); ++r) {
    std::vector<Cell> cells;
    for (const std::string& v : Split(lines[r], "|")) cells.push_back(v == "NULL" ? Cell() : Cell(v));
    table->AddRow(cells);
  }
  return table;
}

// Results as SQLite's side prints them: N for NULL, #number, S:text.
std::string Ours(const TQuandraVariant* v) {
  // A missing result counts as NULL too; numeric values get '#' so Same can compare them as
  // numbers.
  if (!v || v->IsNull()) return "N";
  if (v->IsNumeric()) return "#" + v->GetAsString();
  return "S:" + v->GetAsString();
}

// Texts must match exactly. Two '#' numbers may also differ by a relative 1e-13 of the larger
// magnitude, with a floor of 1. For example, 1e20 and 1e20+1e6 differ by 1e6, within 1e-13*1e20 =
// 1e7.
bool Same(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  if (ours.size() < 2 || theirs.size() < 2 || ours[0] != '#' || theirs[0] != '#') return false;
  double a = 0, b = 0;
  auto ra = std::from_chars(ours.data() + 1, ours.data() + ours.size(), a);
  auto rb = std::from_chars(theirs.data() + 1, theirs.data() + theirs.size(), b);
  if (ra.ec != std::errc() || rb.ec != std::errc()) return false;
  return std::fabs(a - b) <= 1e-13 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// Empty output means python3 is absent or the script failed, and the caller then skips the test;
// the script's stderr is discarded.
std::string RunPython(const std::string& script) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) return {};
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir / "s.py", script);
  std::string cmd = "python3 '" + (dir / "s.py").string() + "' > '" + (dir / "out.txt").string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return testsupport::ReadFileBytes(dir / "out.txt");
}

// SQLite's answers, one line per result, in the order the files give.
std::vector<std::string> SqliteResults() {
  // The script prints each value expression per row in rowno order, then every aggregate under
  // each '@where' filter, one line per result, in the order the C++ test compares them. SQLite
  // gets the text after the last ';;' of a line, and this side the text before the first.
  const std::string script = R"(
import sqlite3
data = r')" + DataPath("") + R"('
def lines(name):
    with open(data + name, encoding='utf-8') as f:
        return [l.rstrip('\n') for l in f if l.strip() and not l.startswith('#')]
table = lines('sqlite_table.txt')
cols = [c.split(' ') for c in table[0].split('|')]
con = sqlite3.connect(':memory:')
kinds = {'INTEGER': 'INTEGER', 'DOUBLE': 'REAL', 'VARCHAR': 'TEXT'}
con.execute('CREATE TABLE t (rowno INTEGER, %s)' % ', '.join('%s %s' % (n, kinds[k]) for n, k in cols))
conv = {'INTEGER': int, 'DOUBLE': float, 'VARCHAR': str}
for r, line in enumerate(table[1:]):
    vals = [None if v == 'NULL' else conv[k](v) for v, (n, k) in zip(line.split('|'), cols)]
    con.execute('INSERT INTO t VALUES (%s)' % ', '.join('?' * (len(vals) + 1)), [r] + vals)
def show(v):
    if v is None: return 'N'
    if isinstance(v, (int, float)): return '#' + repr(v)
    return 'S:' + v
def sqlite_form(line):
    parts = line.split(';;')
    return parts[-1].strip()
for line in lines('sqlite_values.txt'):
    for (v,) in con.execute('SELECT %s FROM t ORDER BY rowno' % sqlite_form(line)):
        print(show(v))
aggs = lines('sqlite_aggregates.txt')
for w in [a[len('@where '):] for a in aggs if a.startswith('@where ')]:
    for line in [a for a in aggs if not a.startswith('@where ')]:
        (v,) = con.execute('SELECT %s FROM t WHERE %s' % (sqlite_form(line), w)).fetchone()
        print(show(v))
)";
  std::string out = RunPython(script);
  std::vector<std::string> results;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) results.push_back(line);
  return results;
}

}  // namespace

// The walk below must follow the script's print order exactly, values row by row and then every
// aggregate per filter, with next indexing SQLite's results until all are used.
TEST(ExprAgainstSqlite, ValuesAndAggregatesAgree) {
  const std::vector<std::string> theirs = SqliteResults();
  if (theirs.empty()) GTEST_SKIP() << "python3 with sqlite3 not available";
  std::unique_ptr<FakeTable> table = LoadTable();
  size_t next = 0;
  auto compare = [&](const std::string& ours, const std::string& what) {
    ASSERT_LT(next, theirs.size()) << what;
    EXPECT_TRUE(Same(ours, theirs[next])) << what << ": ours " << ours << ", sqlite " << theirs[next];
    ++next;
  };
  // After parsing, the lexer must hold no tokens, so a case parsed only in part is reported with
  // the token it stopped on.
  auto parse = [&](TQuandraExpression& e, const std::string& sql, bool condition) {
    e.Cursor = table.get();
    auto lexer = Lex(sql);
    if (condition)
      e.ParseSearchCondition(*lexer);
    else
      e.ParseValue(*lexer);
    TToken rest;
    EXPECT_FALSE(lexer->GetCurrentToken(rest)) << sql << " stops at " << rest.Text;
  };

  for (const std::string& line : Lines("sqlite_values.txt")) {
    const std::string sql = Trimmed(Split(line, ";;")[0]);
    TQuandraExpression e;
    parse(e, sql, false);
    for (int r = 0; r < table->RowCount(); ++r) {
      e.SetRecordBuffer(table->RowBuffer(r));
      compare(Ours(e.Evaluate(true)), sql + " on row " + std::to_string(r));
    }
  }

  std::vector<std::string> filters, aggregates;
  for (const std::string& line : Lines("sqlite_aggregates.txt")) {
    if (line.rfind("@where ", 0) == 0)
      filters.push_back(line.substr(7));
    else
      aggregates.push_back(Trimmed(Split(line, ";;")[0]));
  }
  // Each filter is parsed once. For each aggregate, a fresh expression starts aggregating,
  // accumulates only the rows the filter accepts, and yields its total from Evaluate.
  for (const std::string& where : filters) {
    TQuandraExpression filter;
    parse(filter, where, true);
    for (const std::string& sql : aggregates) {
      TQuandraExpression e;
      parse(e, sql, false);
      e.StartAggregation();
      for (int r = 0; r < table->RowCount(); ++r) {
        filter.SetRecordBuffer(table->RowBuffer(r));
        if (!filter.EvaluateBoolean()) continue;
        e.SetRecordBuffer(table->RowBuffer(r));
        e.Accumulate();
      }
      compare(Ours(e.Evaluate(true)), sql + " where " + where);
    }
  }
  // Equal counts show that neither side produced results the other did not compare.
  EXPECT_EQ(next, theirs.size());
}
