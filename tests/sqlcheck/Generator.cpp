/*
 * Draws random test material from one seeded Generator. Schema calls MakeTable for two or three
 * tables, each with a pool of literals per column, rows drawn from those pools, and lists of index
 * columns. From joins tables under the aliases a, b and c into a FromClause that holds this
 * dialect's text and SQLite's. Condition grows a Pred tree whose leaves come from Atom and its
 * helpers: each leaf has our text, SQLite's text when SQLite can be asked the same question (empty
 * otherwise), and sometimes a plain rewrite that selects the same rows. Render, RenderPlain,
 * Shared and Simpler read these trees or cut them down, and Skipped names turn off whole classes
 * of question.
 */
#include "tests/sqlcheck/Generator.h"

#include <algorithm>
#include <climits>

namespace sqlcheck {

namespace {

// Every column type of the dialect that holds a comparable value, BLOB for
// NULL tests; the first three are the shared subset with SQLite.
const ColType kTypes[] = {
    {"INTEGER", Family::Int, INT32_MIN, INT32_MAX},
    {"VARCHAR(12)", Family::Text, 0, 0},
    {"FLOAT", Family::Real, 0, 0},
    {"SMALLINT", Family::Int, -32768, 32767},
    {"SHORTINT", Family::Int, -128, 127},
    {"LARGEINT", Family::Int, INT64_MIN + 1, INT64_MAX},
    {"BYTE", Family::Unsigned, 0, 255},
    {"WORD", Family::Unsigned, 0, 65535},
    {"CARDINAL", Family::Unsigned, 0, 4294967295LL},
    {"SINGLE", Family::Real, 0, 0},
    {"EXTENDED", Family::Real, 0, 0},
    {"CURRENCY", Family::Currency, 0, 0},
    {"BOOLEAN", Family::Bool, 0, 0},
    {"CHAR(12)", Family::Text, 0, 0},
    {"WIDEVARCHAR(12)", Family::Text, 0, 0},
    {"MEMO", Family::Memo, 0, 0},
    {"DATE", Family::Date, 0, 0},
    {"TIME", Family::Time, 0, 0},
    {"DATETIME", Family::DateTime, 0, 0},
    {"TIMESTAMP", Family::DateTime, 0, 0},
    {"BLOB", Family::Blob, 0, 0},
};
// MakeTable gives a shared table only the first kSharedTypes entries of kTypes, which are INTEGER,
// VARCHAR(12) and FLOAT.
constexpr int kSharedTypes = 3;

// The pool for text columns of tables that are not shared. It mixes letter case, accented letters,
// a doubled quote, the empty text and digit strings, so that ordering and case rules both come
// into play.
const char* const kTexts[] = {"'a'",   "'b'",   "'ab'", "'abc'", "'A'",     "'B'",      "'Ab'", "'ABC'", "'é'",
                              "'É'",   "'ä'",   "'Ä'",  "'ß'",   "'zz'",    "'a b'",    "'x''y'", "''",  "'Zürich'",
                              "'zürich'", "'10'", "'9'", "'1'", "'2'", "'-1'", "'TRUE'", "'true'"};
// Texts that read as numbers, truth values or dates, for columns compared across types.
const char* const kValueTexts[] = {"'1'", "'2'", "'0'", "'-1'", "'TRUE'", "'false'", "'2000-01-02'", "'10:30:00'"};
// Lower-case ASCII only. Shared text columns draw from this list, and so do the fresh text
// constants of Constant.
const char* const kSharedTexts[] = {"'a'", "'b'", "'c'", "'ab'", "'abc'", "'bc'", "'ba'"};
// Shared columns and Constant use only the first six of these (Pick(6)), which leaves out
// 10000000000.0, 0.001 and 1.
const char* const kReals[] = {"0", "0.5", "-1.25", "2", "3.75", "-7", "10000000000.0", "0.001", "1"};
const char* const kCurrencies[] = {"0", "1.25", "-3.5", "2", "1000000", "-0.5"};
const char* const kDates[] = {"'2000-01-02'", "'1999-12-31'", "'2024-02-29'", "'1900-03-01'", "'2000-01-03'"};
const char* const kTimes[] = {"'00:00:00'", "'10:30:00'", "'23:59:59'", "'12:00:01'"};
const char* const kDateTimes[] = {"'2000-01-02 10:30:00'", "'2000-01-02 00:00:00'", "'2024-02-29 23:59:59'",
                                  "'1999-12-31 00:00:01'", "'2000-01-03 00:00:00'"};
// Most callers pick from all six. ColumnPair picks 1 + Pick(5) to leave out "=" at index 0.
const char* const kCompare[] = {"=", "<>", "<", ">", "<=", ">="};

bool DateLike(Family f) { return f == Family::Date || f == Family::Time || f == Family::DateTime; }

// Every numeric family shares group 0, and Text shares group 1 with Memo. Every other family gets
// a group of its own, 2 plus its enum value, so Bool gets 8 and Date gets 9. Columns of the same
// group are compared or joined freely.
int Group(Family f) {
  if (IsNumeric(f)) return 0;
  if (f == Family::Text || f == Family::Memo) return 1;
  return 2 + static_cast<int>(f);
}

// Returns the text before the first dot, so "b.c2" gives "b". A name with no dot comes back whole.
std::string Alias(const ColRef& c) { return c.name.substr(0, c.name.find('.')); }

// A comparison as SQLite must be asked it to answer as this dialect does:
// with a NULL operand "<>" holds and every other comparison fails.
std::string TheirCompare(const std::string& left, const std::string& op, const std::string& right) {
  // SQLite gives NULL for "<>" with a NULL operand. "IS NOT 0" turns that NULL into true, so NULL
  // <> 3 holds, as it does here.
  if (op == "<>") return "((" + left + " <> " + right + ") IS NOT 0)";
  // "IS 1" is false both for 0 and for NULL, so NULL = 3 fails in SQLite as it does in this
  // dialect.
  return "((" + left + " " + op + " " + right + ") IS 1)";
}

Pred Leaf(std::string ours, std::string theirs) {
  Pred p;
  p.ours = std::move(ours);
  p.theirs = std::move(theirs);
  return p;
}

// An unshared leaf gets an empty SQLite text, and Shared then marks every tree holding that leaf
// as one that SQLite is not asked.
Pred Compare(const std::string& left, const std::string& op, const std::string& right, bool shared) {
  return Leaf(left + " " + op + " " + right, shared ? TheirCompare(left, op, right) : "");
}

}  // namespace

bool IsNumeric(Family f) {
  return f == Family::Int || f == Family::Unsigned || f == Family::Real || f == Family::Currency;
}

// A leaf yields the chosen side's text. Not wraps its only child. And and Or put each child in
// parentheses and join them, so And("x = 1", "y < 2") renders as "(x = 1) AND (y < 2)".
std::string Render(const Pred& p, bool theirs) {
  switch (p.kind) {
    case Pred::Leaf: return theirs ? p.theirs : p.ours;
    case Pred::Not: return "NOT (" + Render(p.kids[0], theirs) + ")";
    default: {
      std::string out;
      for (size_t i = 0; i < p.kids.size(); ++i)
        out += (i ? (p.kind == Pred::And ? " AND " : " OR ") : "") + ("(" + Render(p.kids[i], theirs) + ")");
      return out;
    }
  }
}

// A plain form only promises to select the same rows. Under a NOT, false and NULL lead to
// different rows, so the whole NOT subtree is rendered with the original texts.
std::string RenderPlain(const Pred& p) {
  if (p.kind == Pred::Leaf) return p.plain.empty() ? p.ours : p.plain;
  if (p.kind == Pred::Not) return Render(p, false);
  std::string out;
  for (size_t i = 0; i < p.kids.size(); ++i)
    out += (i ? (p.kind == Pred::And ? " AND " : " OR ") : "") + ("(" + RenderPlain(p.kids[i]) + ")");
  return out;
}

// A leaf is shared when it has SQLite text, and an And, Or or Not only when every child is. A node
// with no children would count as shared.
bool Shared(const Pred& p) {
  if (p.kind == Pred::Leaf) return !p.theirs.empty();
  return std::all_of(p.kids.begin(), p.kids.end(), [](const Pred& k) { return Shared(k); });
}

// Each child alone replaces the node first. Then, for each child, each of that child's one-step
// simplifications goes into a copy of the node. And(A, Or(B, C)) gives A, Or(B, C), And(A, B) and
// And(A, C). A leaf gives nothing, and that ends the cutting down.
std::vector<Pred> Simpler(const Pred& p) {
  std::vector<Pred> out;
  if (p.kind == Pred::Leaf) return out;
  for (const Pred& k : p.kids) out.push_back(k);
  for (size_t i = 0; i < p.kids.size(); ++i)
    for (Pred s : Simpler(p.kids[i])) {
      Pred copy = p;
      copy.kids[i] = std::move(s);
      out.push_back(std::move(copy));
    }
  return out;
}

// Replaces every '@', including one inside a quoted literal. With prefix 't', "@0 a" becomes "t0
// a".
std::string Place(const std::string& sql, char prefix) {
  std::string out = sql;
  for (size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at + 1)) out[at] = prefix;
  return out;
}

// Lists columns in table order with their type's SQL spelling, for example "CREATE TABLE t0 (c0
// INTEGER, c1 FLOAT)".
std::string CreateTable(const Table& t, const std::string& name) {
  std::string sql = "CREATE TABLE " + name + " (";
  for (size_t i = 0; i < t.cols.size(); ++i) sql += (i ? ", " : "") + t.cols[i].name + " " + t.cols[i].type->sql;
  return sql + ")";
}

// The row needs at least one literal per column. Literals, "NULL" among them, go into the
// statement as they stand.
std::string InsertRow(const Table& t, const std::string& name, const std::vector<std::string>& row) {
  std::string sql = "INSERT INTO " + name + " VALUES (";
  for (size_t i = 0; i < t.cols.size(); ++i) sql += (i ? ", " : "") + row[i];
  return sql + ")";
}

// Two or three tables. The first is always shared, so SQLite has at least one table and From with
// sharedOnly always finds a candidate. Each other table is shared with chance one half.
std::vector<Table> Generator::Schema() {
  std::vector<Table> tables;
  const int n = 2 + Pick(2);
  for (int i = 0; i < n; ++i) tables.push_back(MakeTable(i == 0 || Chance(2)));
  return tables;
}

Table Generator::MakeTable(bool shared) {
  Table t;
  t.shared = shared;
  // Two to five columns, named c0, c1 and so on.
  const int columns = 2 + Pick(4);
  const int typeCount = shared ? kSharedTypes : static_cast<int>(std::size(kTypes));
  for (int i = 0; i < columns; ++i) {
    Column c;
    c.name = "c" + std::to_string(i);
    // The first column is never a BLOB: every table has one to group by.
    c.type = &kTypes[Pick(i == 0 && !shared ? typeCount - 1 : typeCount)];
    // Few distinct values per column, so that rows repeat and joins match.
    const int values = 2 + Pick(4);
    // Drawn once per column: with chance one third, an unshared text column takes its whole pool
    // from kValueTexts.
    const bool valueTexts = Chance(3);
    for (int v = 0; v < values; ++v) {
      std::string lit;
      switch (c.type->family) {
        case Family::Int:
        case Family::Unsigned: {
          // Extreme values come up one time in six, but never in a shared table when int-overflow
          // is skipped.
          const bool extreme = Chance(6) && !(shared && Skipped("int-overflow"));
          // Small values run from 0 to 5 for unsigned types and from -3 to 5 for signed ones.
          const int64_t small = c.type->family == Family::Unsigned ? Pick(6) : Pick(9) - 3;
          // An extreme value is the type's top or bottom with equal chance. For SMALLINT that is
          // 32767 or -32768, and LARGEINT's bottom is INT64_MIN + 1.
          lit = std::to_string(!extreme ? small : Chance(2) ? c.type->hi : (c.type->lo == 0 ? 0 : c.type->lo));
          break;
        }
        case Family::Real: lit = kReals[Pick(shared ? 6 : std::size(kReals))]; break;
        case Family::Currency: lit = kCurrencies[Pick(std::size(kCurrencies))]; break;
        case Family::Text:
        case Family::Memo:
          lit = shared      ? kSharedTexts[Pick(std::size(kSharedTexts))]
                : valueTexts ? kValueTexts[Pick(std::size(kValueTexts))]
                             : kTexts[Pick(std::size(kTexts))];
          break;
        case Family::Bool: lit = Chance(2) ? "TRUE" : "FALSE"; break;
        case Family::Date: lit = kDates[Pick(std::size(kDates))]; break;
        case Family::Time: lit = kTimes[Pick(std::size(kTimes))]; break;
        case Family::DateTime: lit = kDateTimes[Pick(std::size(kDateTimes))]; break;
        // A BLOB value is made from a hex text by TOBLOB.
        case Family::Blob: lit = Chance(2) ? "TOBLOB('414243', HEX)" : "TOBLOB('00', HEX)"; break;
      }
      // The values are drawn independently, so the pool may repeat a literal. That makes some
      // values more frequent.
      c.pool.push_back(lit);
    }
    t.cols.push_back(std::move(c));
  }
  // Zero to eight rows, plus eight more with chance one quarter, so 0 to 16. An empty table is
  // possible.
  const int rows = Pick(9) + (Chance(4) ? 8 : 0);
  for (int r = 0; r < rows; ++r) {
    std::vector<std::string> row;
    for (const Column& c : t.cols) row.push_back(Literal(c));
    t.rows.push_back(std::move(row));
  }
  // One to three indexes, each from one or two column picks. A pick that is passed over shortens
  // the index, and an index left empty is dropped.
  for (int i = Pick(3) + 1; i > 0; --i) {
    std::string index;
    for (int k = Pick(2) + 1; k > 0; --k) {
      const Column& c = t.cols[Pick(static_cast<int>(t.cols.size()))];
      // BLOB and MEMO columns never go into an index.
      if (c.type->family == Family::Blob || c.type->family == Family::Memo) continue;
      if (index.find(c.name + " ") != std::string::npos || index.find(c.name + ",") != std::string::npos) continue;
      if (!index.empty() && index.back() != ' ') index += ", ";
      const bool text = c.type->family == Family::Text;
      // DESC comes with chance one third. NOCASE is only added to Text columns, also with chance
      // one third.
      index += c.name + (Chance(3) ? " DESC" : "") + (text && Chance(3) ? " NOCASE" : "");
    }
    if (!index.empty()) t.indexes.push_back(index);
  }
  return t;
}

std::string Generator::Literal(const Column& c) {
  // One literal in six is NULL, whatever the column's type.
  if (Chance(6)) return "NULL";
  return c.pool[Pick(static_cast<int>(c.pool.size()))];
}

// Three times in four the constant comes from the column's own pool, so comparisons often hit
// stored values. Otherwise it is a fresh value of the family. BLOB columns get NULL.
std::string Generator::Constant(const Column& c) {
  if (!Chance(4)) return c.pool[Pick(static_cast<int>(c.pool.size()))];
  switch (c.type->family) {
    case Family::Int: return std::to_string(Pick(9) - 3);
    case Family::Unsigned: return std::to_string(Pick(6));
    case Family::Real: return kReals[Pick(6)];
    case Family::Currency: return kCurrencies[Pick(std::size(kCurrencies))];
    case Family::Text:
    case Family::Memo:
      // Longer than the column: "=" can never hold.
      return Chance(4) ? "'abcdefghijklmnop'" : kSharedTexts[Pick(std::size(kSharedTexts))];
    case Family::Bool: return Chance(2) ? "TRUE" : "FALSE";
    case Family::Date: return kDates[Pick(std::size(kDates))];
    case Family::Time: return kTimes[Pick(std::size(kTimes))];
    case Family::DateTime: return kDateTimes[Pick(std::size(kDateTimes))];
    case Family::Blob: break;
  }
  return "NULL";
}

// innerOnly gives two or three tables joined by JOIN or INNER JOIN only. Otherwise there is one
// table with chance one third, else three with chance one third, else two. The same table may
// appear more than once under different aliases.
FromClause Generator::From(const std::vector<Table>& tables, bool sharedOnly, bool innerOnly) {
  static const char* const kJoins[] = {"JOIN",      "INNER JOIN",       "LEFT JOIN", "LEFT OUTER JOIN", "RIGHT JOIN",
                                       "RIGHT OUTER JOIN", "FULL JOIN", "FULL OUTER JOIN", "CROSS JOIN", ","};
  std::vector<int> candidates;
  for (int i = 0; i < static_cast<int>(tables.size()); ++i)
    if (!sharedOnly || tables[i].shared) candidates.push_back(i);
  FromClause from;
  const int n = innerOnly ? 2 + Pick(2) : Chance(3) ? 1 : Chance(3) ? 3 : 2;
  // After a comma this moves past every column so far. A later ON then only uses columns from the
  // comma on, since this dialect binds "a, b JOIN c" as "a, (b JOIN c)".
  size_t item = 0;  // the columns of the FROM item that joins extend
  for (int k = 0; k < n; ++k) {
    const int t = candidates[Pick(static_cast<int>(candidates.size()))];
    // Aliases follow position: a, b, c.
    const std::string alias(1, static_cast<char>('a' + k));
    // "@" plus the table's index, left for Place to fill with the prefix of the plain or the
    // indexed copy.
    const std::string ref = "@" + std::to_string(t) + " " + alias;
    // Stays true only while every table used is shared.
    from.shared = from.shared && tables[t].shared;
    std::vector<ColRef> added;
    for (const Column& c : tables[t].cols) added.push_back({alias + "." + c.name, &c});
    // Every table is cross-joined here whatever join is chosen. Together with from.on, this gives
    // the same rows as an inner join.
    from.crossed += (k ? " CROSS JOIN " : "") + ref;
    ++from.tables;
    if (k == 0) {
      from.ours = from.theirs = ref;
      from.cols = added;
      continue;
    }
    std::string join = innerOnly ? kJoins[Pick(2)] : kJoins[Pick(std::size(kJoins))];
    // SQLite joins "a, b JOIN c" as "(a, b) JOIN c", this dialect as "a, (b JOIN c)".
    if (sharedOnly && join == "," && k + 1 < n) join = "CROSS JOIN";
    // A join other than CROSS needs "=" between the two sides.
    std::vector<std::pair<const ColRef*, const ColRef*>> keys;
    // A key pair joins an earlier column with a new one, and neither may be BLOB. They must share
    // a group, or both be non-date when neither sharedOnly nor cross-type rules it out, or both be
    // date-like unless date-mix is skipped.
    for (size_t i = item; i < from.cols.size(); ++i)
      for (const ColRef& r : added) {
        const ColRef& l = from.cols[i];
        if (l.col->type->family != Family::Blob && r.col->type->family != Family::Blob &&
            (Group(l.col->type->family) == Group(r.col->type->family) ||
             (!sharedOnly && !Skipped("cross-type") && !DateLike(l.col->type->family) &&
              !DateLike(r.col->type->family)) ||
             (!Skipped("date-mix") && DateLike(l.col->type->family) && DateLike(r.col->type->family))))
          keys.push_back({&l, &r});
      }
    // With no usable key, any join other than a comma falls back to CROSS JOIN.
    if (keys.empty() && join != ",") join = "CROSS JOIN";
    if (join == ",") {
      item = from.cols.size();
      from.ours += ", " + ref;
      from.theirs += ", " + ref;
    } else if (join == "CROSS JOIN") {
      from.ours += " CROSS JOIN " + ref;
      from.theirs += " CROSS JOIN " + ref;
    } else {
      // Each ON holds one key equality. With chance one third, a comparison of a new column with a
      // constant is added, built in both dialects' forms.
      auto [l, r] = keys[Pick(static_cast<int>(keys.size()))];
      std::string on = l->name + " = " + r->name;
      std::string theirOn = on;
      if (Chance(3)) {
        const ColRef& extra = added[Pick(static_cast<int>(added.size()))];
        if (extra.col->type->family != Family::Blob) {
          Pred p = Compare(extra.name, kCompare[Pick(6)], Constant(*extra.col), true);
          on += " AND " + p.ours;
          theirOn += " AND " + p.theirs;
        }
      }
      // Each ON condition is added in parentheses, for example "(a.c0 = b.c1) AND (b.c2 = c.c0)".
      from.on += (from.on.empty() ? "(" : " AND (") + on + ")";
      from.ours += " " + join + " " + ref + " ON " + on;
      from.theirs += " " + join + " " + ref + " ON " + theirOn;
      // Set when the join's keyword starts with LEFT, RIGHT or FULL.
      from.outer = from.outer || join.find("LEFT") == 0 || join.find("RIGHT") == 0 || join.find("FULL") == 0;
    }
    // The new table's columns are appended only after its ON is built, so a key always pairs them
    // with earlier columns.
    from.cols.insert(from.cols.end(), added.begin(), added.end());
  }
  return from;
}

const ColRef* Generator::Any(const FromClause& from, bool (*fits)(const ColRef&)) {
  std::vector<const ColRef*> found;
  for (const ColRef& c : from.cols)
    if (fits(c)) found.push_back(&c);
  // Picks uniformly among the columns that fit, or returns nullptr when none do.
  return found.empty() ? nullptr : found[Pick(static_cast<int>(found.size()))];
}

// BLOB columns are never selected, nor MEMO ones for set operations. One to four columns come out,
// fewer if fewer are usable. They are appended to chosen, which is not cleared first.
std::string Generator::SelectList(const FromClause& from, std::vector<const ColRef*>& chosen, bool forSet) {
  std::vector<const ColRef*> usable;
  for (const ColRef& c : from.cols)
    if (c.col->type->family != Family::Blob && !(forSet && c.col->type->family == Family::Memo)) usable.push_back(&c);
  // The shuffle uses rng_, so the order follows from the seed.
  std::shuffle(usable.begin(), usable.end(), rng_);
  const size_t n = std::min(usable.size(), static_cast<size_t>(1 + Pick(4)));
  std::string list;
  for (size_t i = 0; i < n; ++i) {
    chosen.push_back(usable[i]);
    list += (i ? ", " : "") + (forSet ? usable[i]->name : Computed(*usable[i]));
  }
  return list;
}

// Now and then a value computed from the column, of the same family.
std::string Generator::Computed(const ColRef& c) {
  // Three times in four the column stands as it is. Int and Real get "+ 1" or "* 2", Text gets
  // UPPER or "|| '!'", and every other family, Unsigned included, stays plain.
  if (!Chance(4)) return c.name;
  switch (c.col->type->family) {
    case Family::Int:
    case Family::Real: return c.name + (Chance(2) ? " + 1" : " * 2");
    case Family::Text: return Chance(2) ? "UPPER(" + c.name + ")" : c.name + " || '!'";
    default: return c.name;
  }
}

Pred Generator::Condition(const FromClause& from, const std::vector<Table>& tables, int depth) {
  // An inner node comes with chance one half at depth 0 and one third at depth 1, and never at
  // depth 2. So a tree has at most three levels.
  if (depth < 2 && Chance(depth == 0 ? 2 : 3)) {
    Pred p;
    const int kind = Pick(5);
    // Picks And and Or with chance 2/5 each and Not with 1/5. A Not has one child; And and Or have
    // two, or three with chance one quarter.
    p.kind = kind < 2 ? Pred::And : kind < 4 ? Pred::Or : Pred::Not;
    const int kids = p.kind == Pred::Not ? 1 : 2 + (Chance(4) ? 1 : 0);
    for (int i = 0; i < kids; ++i) p.kids.push_back(Condition(from, tables, depth + 1));
    return p;
  }
  // from.cols must not be empty. The leaf's column is uniform over every column in the FROM
  // clause.
  const ColRef& c = from.cols[Pick(static_cast<int>(from.cols.size()))];
  return Atom(c, from, tables);
}

Pred Generator::Atom(const ColRef& c, const FromClause& from, const std::vector<Table>& tables) {
  const Family f = c.col->type->family;
  const std::string& n = c.name;
  // The leaf kind is chosen by choice 0 to 11. Any choice whose family does not fit its case falls
  // through to the plain comparison at the end.
  const int choice = Pick(12);
  // A BLOB column only ever gets a NULL test, which reads the same in both dialects.
  if (f == Family::Blob || choice == 0) {
    const char* test = Chance(2) ? " IS NULL" : " IS NOT NULL";
    return Leaf(n + test, n + test);
  }
  if (choice <= 2) return ColumnPair(c, from);
  if (choice == 3 && IsNumeric(f)) return Arithmetic(c);
  if (choice == 9 && IsNumeric(f)) {
    // ISNULL(x, y) is SQLite's IFNULL; division by a constant truncates alike on integers.
    const std::string k = std::to_string(Pick(3));
    const char* op = kCompare[Pick(6)];
    const bool shared = f == Family::Int || f == Family::Real;
    if (Chance(2)) {
      const std::string right = std::to_string(Pick(5) - 1);
      Pred p = Compare("ISNULL(" + n + ", " + k + ")", op, right, false);
      if (shared) p.theirs = TheirCompare("IFNULL(" + n + ", " + k + ")", op, right);
      return p;
    }
    // Half the time "x / 2" is compared with k, shared only for Int and Real columns.
    return Compare(n + " / 2", op, k, shared);
  }
  if (choice == 4 && IsNumeric(f)) return Subquery(c, tables);
  const bool text = f == Family::Text || f == Family::Memo;
  // This is false only for texts when text-case is skipped, and then the BETWEEN and IN forms are
  // left out.
  const bool caseFree = !text || !Skipped("text-case");
  // BETWEEN and IN lists compare texts ignoring letter case, "=" and "<" with it:
  // spelt out, both sides are lower-cased (upper case would make "ß" "SS").
  auto folded = [text](const std::string& v) { return text ? "LOWER(" + v + ")" : v; };
  if (choice == 5 && f != Family::Bool && f != Family::Memo && caseFree) {
    // lo may be greater than hi. Then BETWEEN selects nothing, and so does its plain form.
    const std::string lo = Constant(*c.col), hi = Constant(*c.col);
    const bool negated = Chance(3);
    const char* kw = negated ? " NOT BETWEEN " : " BETWEEN ";
    Pred p = Leaf(n + kw + lo + " AND " + hi, n + kw + lo + " AND " + hi);
    const std::string v = folded(n);
    // "x BETWEEN 1 AND 3" gets the plain form "x >= 1 AND x <= 3". NOT BETWEEN gets "x < 1 OR x >
    // 3".
    p.plain = negated ? v + " < " + folded(lo) + " OR " + v + " > " + folded(hi)
                      : v + " >= " + folded(lo) + " AND " + v + " <= " + folded(hi);
    // The empty text is NULL, and BETWEEN with a NULL operand is NULL, NOT BETWEEN too.
    if (negated && (lo == "''" || hi == "''")) p.plain = "1 = 0";
    return p;
  }
  if (choice == 6 && f != Family::Bool && caseFree) {
    // Two to four constants in all: one, then Pick(3) + 1 more.
    std::vector<std::string> items = {Constant(*c.col)};
    for (int i = Pick(3); i >= 0; --i) items.push_back(Constant(*c.col));
    std::string list, plain;
    for (const std::string& item : items) {
      list += (list.empty() ? "" : ", ") + item;
      plain += (plain.empty() ? "" : " OR ") + folded(n) + " = " + folded(item);
    }
    const bool negated = Chance(3);
    const char* kw = negated ? " NOT IN (" : " IN (";
    Pred p = Leaf(n + kw + list + ")", n + kw + list + ")");
    if (!negated) p.plain = plain;  // NOT IN: a NULL operand gives NULL, "<>" would hold
    // With chance one quarter, NULL is added to our list only, and the SQLite text is cleared. For
    // IN the plain form is kept, since a NULL item adds no rows.
    if (Chance(4)) p.ours = n + kw + list + ", NULL)", p.theirs.clear();
    return p;
  }
  if (choice == 7 && text) {
    static const char* const kPatterns[] = {"'a%'", "'%b%'", "'_'", "'A%'", "'%'", "'a_c'", "'%é%'"};
    // Each pattern also spelt out with LENGTH, SUBSTRING and POS.
    const std::string kPlain[] = {"SUBSTRING(% FROM 1 FOR 1) = 'a'", "POS('b', %) > 0", "LENGTH(%) = 1",
                                  "SUBSTRING(% FROM 1 FOR 1) = 'A'", "% IS NOT NULL",
                                  "LENGTH(%) = 3 AND SUBSTRING(% FROM 1 FOR 1) = 'a' AND SUBSTRING(% FROM 3) = 'c'",
                                  "POS('é', %) > 0"};
    const bool negated = Chance(3);
    const char* kw = negated ? " NOT LIKE " : " LIKE ";
    const int pattern = Pick(std::size(kPatterns));
    // The last pattern, '%é%', is never put to SQLite.
    Pred p = Leaf(n + kw + kPatterns[pattern], pattern < 6 ? n + kw + kPatterns[pattern] : "");
    if (!negated)
      for (char ch : kPlain[pattern]) p.plain += ch == '%' ? n : std::string(1, ch);
    return p;
  }
  if (choice == 8 && text) {
    static const char* const kFunctions[] = {"UPPER(%)", "LOWER(%)", "TRIM(%)", "SUBSTRING(% FROM 1 FOR 2)"};
    std::string fn = kFunctions[Pick(std::size(kFunctions))];
    fn.replace(fn.find('%'), 1, n);
    // One time in three, the length (0 to 3) is compared instead of the function's value. Neither
    // form is put to SQLite.
    if (Chance(3)) return Compare("LENGTH(" + n + ")", kCompare[Pick(6)], std::to_string(Pick(4)), false);
    return Compare(fn, kCompare[Pick(6)], Constant(*c.col), false);
  }
  if (choice == 8 && (f == Family::Date || f == Family::DateTime))
    return Compare((Chance(2) ? "YEAR(" : "MONTH(") + n + ")", kCompare[Pick(6)], Chance(2) ? "2000" : "2", false);
  if (choice == 8 && f == Family::Time) return Compare("HOUR(" + n + ")", kCompare[Pick(6)], "10", false);
  // The fallback comparison goes to SQLite only for Int, Real and Text. A Bool column is only
  // compared with "=" or "<>".
  const bool shared = f == Family::Int || f == Family::Real || f == Family::Text;
  const char* op = f == Family::Bool ? (Chance(2) ? "=" : "<>") : kCompare[Pick(6)];
  return Compare(n, op, Constant(*c.col), shared);
}

Pred Generator::ColumnPair(const ColRef& c, const FromClause& from) {
  const Family f = c.col->type->family;
  std::vector<const ColRef*> partners;
  // The self-exclusion compares addresses, so c must be an element of from.cols, as Condition
  // passes it.
  for (const ColRef& d : from.cols) {
    const Family g = d.col->type->family;
    if (&d == &c || g == Family::Blob) continue;
    const bool same = Group(f) == Group(g);
    const bool dates = DateLike(f) && DateLike(g);
    const bool mixed = !DateLike(f) && !DateLike(g);
    if (same || (dates && !Skipped("date-mix")) || (!same && mixed && !Skipped("cross-type"))) partners.push_back(&d);
  }
  // With no partner, the leaf becomes a NULL test.
  if (partners.empty()) return Leaf(c.name + " IS NULL", c.name + " IS NULL");
  const ColRef& d = *partners[Pick(static_cast<int>(partners.size()))];
  // A WHERE "=" between the two tables under an outer join with a third is taken below it.
  const bool noEquals = from.outer && from.tables > 2 && Skipped("outer-join-where") && Alias(d) != Alias(c);
  const bool shared = Group(f) == Group(d.col->type->family) && f != Family::Memo;
  // For one third of numeric pairs, a sum or difference is compared with 0 to 4. An unsigned right
  // operand under negate-unsigned always gets "+".
  if (IsNumeric(f) && IsNumeric(d.col->type->family) && Chance(3)) {
    const bool unsignedRight = d.col->type->family == Family::Unsigned && Skipped("negate-unsigned");
    const std::string sum = c.name + (unsignedRight ? " + " : Chance(2) ? " - " : " + ") + d.name;
    return Compare(sum, kCompare[Pick(6)], std::to_string(Pick(5)), shared);
  }
  // "=" between two tables may become a join key: the planner's other path.
  if (noEquals) return Compare(c.name, kCompare[1 + Pick(5)], d.name, shared);
  // Bool pairs always use "=". Other pairs use "=" half the time and any of the six operators
  // otherwise.
  return Compare(c.name, f == Family::Bool || Chance(2) ? "=" : kCompare[Pick(6)], d.name, shared);
}

Pred Generator::Arithmetic(const ColRef& c) {
  const bool isUnsigned = c.col->type->family == Family::Unsigned;
  const bool mayNegate = !isUnsigned || !Skipped("negate-unsigned");
  // k runs from 1 to 3 and is compared with -2 to 4, for example "x * 3 >= 4".
  const std::string k = std::to_string(1 + Pick(3));
  std::string value;
  // Five forms. Only the first three when the column is unsigned and negate-unsigned is skipped,
  // which drops "k - x" and "-x".
  switch (Pick(mayNegate ? 5 : 3)) {
    case 0: value = c.name + " + " + k; break;
    case 1: value = c.name + " * " + k; break;
    case 2: value = c.name + " - " + k; break;
    case 3: value = k + " - " + c.name; break;
    default: value = "-" + c.name; break;
  }
  const bool shared = c.col->type->family == Family::Int || c.col->type->family == Family::Real;
  return Compare(value, kCompare[Pick(6)], std::to_string(Pick(7) - 2), shared);
}

Pred Generator::Subquery(const ColRef& c, const std::vector<Table>& tables) {
  // The subquery reads any table under the alias s, through one of its numeric columns. A table
  // with no numeric column yields a plain NOT NULL test.
  const int t = Pick(static_cast<int>(tables.size()));
  std::vector<const Column*> numeric;
  for (const Column& col : tables[t].cols)
    if (IsNumeric(col.type->family)) numeric.push_back(&col);
  if (numeric.empty()) return Leaf(c.name + " IS NOT NULL", c.name + " IS NOT NULL");
  const Column& s = *numeric[Pick(static_cast<int>(numeric.size()))];
  const std::string from = " FROM @" + std::to_string(t) + " s";
  const char* op = kCompare[Pick(6)];
  const std::string k = Constant(s);
  const bool filtered = Chance(2);
  const bool shared = tables[t].shared && (c.col->type->family == Family::Int || c.col->type->family == Family::Real);
  switch (Pick(3)) {
    case 0: {
      // MAX over an empty table is NULL, and the comparison then fails in both dialects through
      // TheirCompare.
      const std::string sub = "(SELECT MAX(s." + s.name + ")" + from + ")";
      return Compare(c.name, kCompare[Pick(6)], sub, shared);
    }
    case 1: {
      const std::string kw = Chance(2) ? "EXISTS (SELECT s." : "NOT EXISTS (SELECT s.";
      const std::string w = Chance(2) ? "" : " WHERE s." + s.name + " > 1";
      // EXISTS is put to SQLite whenever the subquery's table is shared, whatever the outer
      // column's type.
      return Leaf(kw + s.name + from + w + ")", tables[t].shared ? kw + s.name + from + w + ")" : "");
    }
    default: {
      const bool negated = Chance(3);
      const std::string head = "(SELECT s." + s.name + from;
      const std::string sub = head + (filtered ? " WHERE s." + s.name + " " + op + " " + k : "") + ")";
      // The SQLite filter uses TheirCompare, so NULL values of s behave as they do in this
      // dialect.
      const std::string theirSub = head + (filtered ? " WHERE " + TheirCompare("s." + s.name, op, k) : "") + ")";
      std::string ours = c.name + (negated ? " NOT IN " : " IN ") + sub;
      // IN (SELECT ...) is three-valued in both dialects.
      std::string theirs = "(" + c.name + (negated ? " NOT IN " : " IN ") + theirSub + ")";
      // A NULL operand finds a NULL of the subquery.
      if (Skipped("in-subquery-null")) {
        // With in-subquery-null skipped, both texts get a guard, so a NULL operand gives false and
        // never meets the subquery's NULLs.
        ours = c.name + " IS NOT NULL AND " + ours;
        if (!theirs.empty()) theirs = "(" + c.name + " IS NOT NULL AND " + theirs + ")";
      }
      return Leaf(ours, shared ? theirs : "");
    }
  }
}

}  // namespace sqlcheck
