/*
 * Checks an SQL engine against itself and against SQLite by oracles: Build sets up a case's tables
 * as a plain copy (t) and an indexed copy (i), with shared tables also in SQLite, and replays the
 * case's history of changes. MakeCheck draws an oracle and the statement parts it needs, RunCheck
 * runs the related statements and returns an Outcome saying whether their answers disagree, Reduce
 * shrinks a failing case and check while they still disagree, and LogicTest writes the result as a
 * logic-test script. Statements name tables as @k and are placed on the t or i copy by Place, so
 * Build must run before RunCheck.
 */
#include "tests/sqlcheck/Checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "classlib/Text.h"
#include "engine/common/QuandraConvert.h"

namespace sqlcheck {

namespace {

// Wraps p as the only child of a Not node.
Pred NotOf(const Pred& p) {
  Pred n;
  n.kind = Pred::Not;
  n.kids.push_back(p);
  return n;
}

// A leaf carrying only our dialect's text, the rendered p followed by IS UNKNOWN; with
// three-valued logic every row satisfies exactly one of p, NOT p and this.
Pred UnknownOf(const Pred& p) {
  Pred u;
  u.ours = "(" + Render(p, false) + ") IS UNKNOWN";
  return u;
}

// The same condition in a form the planner cannot take apart, or with
// BETWEEN and IN lists spelt out as comparisons.
Pred Unoptimised(const Pred& p, int form) {
  // Form 0 gives NOT NOT p, form 2 gives p rendered plainly as a single leaf, and any other form
  // gives p OR 1 = 0. The never-true leaf has text for both dialects.
  if (form == 0) return NotOf(NotOf(p));
  if (form == 2) {
    Pred plain;
    plain.ours = RenderPlain(p);
    return plain;
  }
  Pred o;
  o.kind = Pred::Or;
  o.kids.push_back(p);
  Pred never;
  never.ours = never.theirs = "1 = 0";
  o.kids.push_back(never);
  return o;
}

// The WHERE goes between head and tail, and the HAVING goes after the tail so that it follows the
// tail's GROUP BY. The whole is then placed on the copy named by prefix.
std::string Statement(const Check& c, const Pred* where, const Pred* having, char prefix) {
  std::string sql = c.head;
  if (where) sql += " WHERE " + Render(*where, false);
  sql += c.tail;
  if (having) sql += " HAVING " + Render(*having, false);
  return Place(sql, prefix);
}

// The SQLite form of the check, built from the theirs parts and always placed on the plain tables,
// which are the only ones SQLite holds.
std::string TheirStatement(const Check& c) {
  std::string sql = c.headTheirs;
  if (c.hasWhere) sql += " WHERE " + Render(c.where, true);
  sql += c.tailTheirs;
  if (c.hasHaving) sql += " HAVING " + Render(c.having, true);
  return Place(sql, 't');
}

// True when the column's value pool holds a number longer than seven characters: "-1234567"
// counts, "1234567" does not. Aggregates uses this to leave SUM and AVG off such columns.
bool Extreme(const Column& c) {
  for (const std::string& v : c.pool)
    if (v.size() > 7 && (v[0] == '-' || (v[0] >= '0' && v[0] <= '9'))) return true;
  return false;
}

bool SameCell(const Cell& a, const Cell& b) {
  if (a.kind == Cell::Null || b.kind == Cell::Null) return a.kind == b.kind;
  if (a.kind == Cell::Real || b.kind == Cell::Real) {
    if ((a.kind == Cell::Text) != (b.kind == Cell::Text)) return false;
    const double x = a.Number(), y = b.Number();
    // SUM of SINGLE adds in single precision, so the order of the rows shows.
    return std::fabs(x - y) <= 1e-4 * std::max({1.0, std::fabs(x), std::fabs(y)});
  }
  return a.Key() == b.Key();
}

// MIN and MAX of texts ignore letter case, so of texts equal but for case
// either may come back (by row order): they are compared lower-cased.
std::vector<Row> CaseFreeExtremes(const std::string& kinds, std::vector<Row> rows) {
  // Only the MIN ('n') and MAX ('x') columns holding text are lowered; kinds has one letter per
  // column, and columns beyond it are left alone.
  for (Row& r : rows)
    for (size_t i = 0; i < r.size() && i < kinds.size(); ++i)
      if ((kinds[i] == 'n' || kinds[i] == 'x') && r[i].kind == Cell::Text)
        r[i].text = classlib::AnsiLowerCase(r[i].text);
  return rows;
}

// A data error depends on the rows met, and SQL fixes no order of evaluation:
// refused so on one side only, a question is passed over; refused so on every
// side, it is only counted. Any other error is a finding.
void Settle(Outcome& o, const std::vector<const Answer*>& answers) {
  // A side answered when any statement is ok. dataOnly stays true while every refusal is a data
  // error.
  bool answered = false, dataOnly = true;
  for (const Answer* a : answers) {
    if (a->ok) {
      answered = true;
    } else {
      o.refused = true;
      dataOnly = dataOnly && DataError(*a);
    }
  }
  if (!o.refused) return;
  // With data errors only, passedOver is set only if some other statement answered; when every
  // statement was refused the question is just counted.
  if (dataOnly) {
    o.passedOver = answered;
  } else {
    o.mismatch = true;
    o.what = "a statement was refused, not by a data error: " + o.what;
  }
}

// Settles over the answers of every shown statement.
void Settle(Outcome& o) {
  std::vector<const Answer*> answers;
  for (const Shown& s : o.shown) answers.push_back(&s.answer);
  Settle(o, answers);
}

bool SameRow(const Row& a, const Row& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameCell(a[i], b[i])) return false;
  return true;
}

// Returns -1, 0 or 1 (a true comparison converts to 1). Mixed integer and real cells compare as
// doubles, and any text cell sends the pair to collation.
int CompareCells(const Cell& a, const Cell& b) {
  // Integers exactly: LARGEINT values near the ends are equal as doubles.
  if (a.kind == Cell::Int && b.kind == Cell::Int) return a.i < b.i ? -1 : a.i > b.i;
  if (a.kind != Cell::Text && b.kind != Cell::Text) return a.Number() < b.Number() ? -1 : a.Number() > b.Number();
  return classlib::CollateCompare(a.text, b.text, false);
}

// Folds the aggregate of one part into the whole so far.
void Fold(char kind, Cell& acc, const Cell& part) {
  if (part.kind == Cell::Null) return;
  if (acc.kind == Cell::Null) {
    acc = part;
    return;
  }
  switch (kind) {
    case 'c':
    case 's':
      if (acc.kind == Cell::Int && part.kind == Cell::Int)
        acc.i = static_cast<int64_t>(static_cast<uint64_t>(acc.i) + static_cast<uint64_t>(part.i));
      else
        acc.kind = Cell::Real, acc.d = acc.Number() + part.Number();
      break;
    case 'n':
      if (CompareCells(part, acc) < 0) acc = part;
      break;
    case 'x':
      if (CompareCells(part, acc) > 0) acc = part;
      break;
    default: break;
  }
}

// Rows of the parts folded per group (the first column when kinds starts with k).
std::map<std::string, Row> Folded(const std::string& kinds, const std::vector<const Answer*>& parts) {
  // Without a leading 'k' all rows fall into the one group "". With one, the group is the Key of
  // the first column, whose cell is copied once and never folded.
  std::map<std::string, Row> groups;
  const bool keyed = !kinds.empty() && kinds[0] == 'k';
  for (const Answer* a : parts)
    for (const Row& r : a->rows) {
      const std::string key = keyed ? r[0].Key() : "";
      auto [it, fresh] = groups.try_emplace(key, Row(r.size()));
      if (fresh && keyed) it->second[0] = r[0];
      for (size_t i = keyed ? 1 : 0; i < r.size() && i < kinds.size(); ++i) Fold(kinds[i], it->second[i], r[i]);
    }
  // A COUNT column still Null after folding is made an Int, as a COUNT of the whole would be.
  for (auto& [key, row] : groups)
    for (size_t i = 0; i < row.size() && i < kinds.size(); ++i)
      if (kinds[i] == 'c' && row[i].kind == Cell::Null) row[i].kind = Cell::Int;
  return groups;
}

// Equal only with the same group keys and, for each key, rows that match cell by cell.
bool SameFolded(const std::map<std::string, Row>& a, const std::map<std::string, Row>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, row] : a) {
    auto it = b.find(key);
    if (it == b.end() || !SameRow(row, it->second)) return false;
  }
  return true;
}

// std::unique drops only adjacent repeats, so keys must come in sorted.
std::vector<std::string> Distinct(std::vector<std::string> keys) {
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// All parts' row keys in one sorted list, so it can be compared with the whole's keys; with
// distinct, repeats across parts are dropped too.
std::vector<std::string> Joined(const std::vector<const Answer*>& parts, bool distinct) {
  std::vector<std::string> keys;
  for (const Answer* a : parts)
    for (const Row& r : a->rows) keys.push_back(RowKey(r));
  std::sort(keys.begin(), keys.end());
  return distinct ? Distinct(keys) : keys;
}

// The expected keys of a set operation. With x = {a, a, b} and y = {b, c}, UNION ALL keeps {a, a,
// b, b, c}, UNION gives {a, b, c}, INTERSECT gives {b}, and any other operator (EXCEPT, MINUS)
// gives {a}.
std::vector<std::string> SetResult(const std::string& op, const Answer& a, const Answer& b) {
  std::vector<std::string> x = SortedKeys(a.rows), y = SortedKeys(b.rows), out;
  if (op == "UNION ALL") {
    std::merge(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
    return out;
  }
  x = Distinct(x);
  y = Distinct(y);
  if (op == "UNION")
    std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
  else if (op == "INTERSECT")
    std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
  else
    std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
  return out;
}

Outcome Partitioned(const Check& c) {
  Outcome o;
  // For HAVING the partitioned condition is the HAVING one, and the WHERE, if any, stays fixed in
  // the whole and in every part.
  const bool onHaving = c.oracle == Oracle::TlpHaving;
  const Pred& p = onHaving ? c.having : c.where;
  const Pred* fixedWhere = onHaving && c.hasWhere ? &c.where : nullptr;
  const Pred variants[] = {p, NotOf(p), UnknownOf(p)};
  // shown[0] is the whole without the partitioned condition, and shown[1] to shown[3] are the
  // parts for p, NOT p and p IS UNKNOWN; the indexes below rely on this order.
  o.shown.push_back({Statement(c, fixedWhere, nullptr, 't'), {}, "the whole"});
  for (const Pred& v : variants)
    o.shown.push_back({onHaving ? Statement(c, fixedWhere, &v, 't') : Statement(c, &v, nullptr, 't'), {}, "a part"});
  for (Shown& s : o.shown) s.answer = RunOurs(s.sql);
  Settle(o);
  // With any refusal the rows are not compared; Settle has already decided whether that is a
  // finding.
  if (o.refused) return o;
  std::vector<Answer> answers;
  for (const Shown& s : o.shown) answers.push_back({true, "", CaseFreeExtremes(c.aggKinds, s.answer.rows), 0, {}});
  const std::vector<const Answer*> parts = {&answers[1], &answers[2], &answers[3]};
  // Aggregates are compared by folding the three parts group by group into what the whole gave;
  // plain rows are compared as sorted keys, after removing repeats for DISTINCT.
  if (c.oracle == Oracle::TlpAgg || c.oracle == Oracle::TlpGroup) {
    o.mismatch = !SameFolded(Folded(c.aggKinds, {&answers[0]}), Folded(c.aggKinds, parts));
    o.what = "the aggregates of the three parts (p, NOT p, p IS UNKNOWN) must fold into the whole's";
  } else {
    std::vector<std::string> whole = SortedKeys(answers[0].rows);
    if (c.distinct) whole = Distinct(whole);
    o.mismatch = whole != Joined(parts, c.distinct);
    o.what = "the rows of the three parts (p, NOT p, p IS UNKNOWN) must make up the whole";
  }
  return o;
}

// An order-free comparison: both row lists are sorted by RowKey and then matched cell by cell
// through SameCell, after lowering text MIN and MAX values.
bool SameAnswers(const Answer& a, const Answer& b, const std::string& kinds = "") {
  std::vector<Row> x = CaseFreeExtremes(kinds, a.rows), y = CaseFreeExtremes(kinds, b.rows);
  if (x.size() != y.size()) return false;
  auto byKey = [](const Row& l, const Row& r) { return RowKey(l) < RowKey(r); };
  std::sort(x.begin(), x.end(), byKey);
  std::sort(y.begin(), y.end(), byKey);
  for (size_t i = 0; i < x.size(); ++i)
    if (!SameRow(x[i], y[i])) return false;
  return true;
}

// The first statement always runs on our engine. The second runs on SQLite when lite is given, and
// on our engine otherwise. The answers are compared only when neither was refused.
Outcome Paired(std::string first, std::string second, const std::string& what, SQLite* lite,
               const std::string& kinds) {
  Outcome o;
  o.what = what;
  o.shown.push_back({std::move(first), {}, ""});
  o.shown.push_back({std::move(second), {}, ""});
  o.shown[0].answer = RunOurs(o.shown[0].sql);
  o.shown[1].answer = lite ? lite->Run(o.shown[1].sql) : RunOurs(o.shown[1].sql);
  Settle(o);
  if (!o.refused) o.mismatch = !SameAnswers(o.shown[0].answer, o.shown[1].answer, kinds);
  return o;
}

// Each column of a set operation has the common type of its pair (Unknown:
// none); rows are told apart by their values converted to it.
std::vector<TQuandraDataType> ResultTypes(const std::vector<TQuandraDataType>& x,
                                          const std::vector<TQuandraDataType>& y) {
  std::vector<TQuandraDataType> result;
  for (size_t k = 0; k < x.size() && k < y.size(); ++k) result.push_back(x[k] == y[k] ? x[k] : CommonType(x[k], y[k]));
  return result;
}

Outcome SetOperation(const Check& c) {
  Outcome o;
  o.what = "the set operation must give what its two blocks' rows give";
  std::string a = Statement(c, c.hasWhere ? &c.where : nullptr, nullptr, 't');
  std::string b = Place(c.head2 + (c.hasWhere2 ? " WHERE " + Render(c.where2, false) : ""), c.prefix2);
  o.shown.push_back({a + " " + c.setop + " " + b, {}, "the set operation"});
  o.shown.push_back({a, {}, "its first block"});
  o.shown.push_back({b, {}, "its second block"});
  for (Shown& s : o.shown) s.answer = RunOurs(s.sql);
  // Both blocks answered, so their column types are known. A pairing without a common type must be
  // refused, and the set operation having answered is the mismatch.
  if (o.shown[1].answer.ok && o.shown[2].answer.ok) {
    const std::vector<TQuandraDataType>&x = o.shown[1].answer.types, &y = o.shown[2].answer.types;
    const std::vector<TQuandraDataType> result = ResultTypes(x, y);
    if (std::count(result.begin(), result.end(), TQuandraDataType::Unknown) > 0) {
      o.refused = true;
      o.mismatch = o.shown[0].answer.ok;
      o.what = "a set operation pairing columns without a common type must be refused";
      return o;
    }
    // When either block's types differ from the result's, both blocks are run again converted to
    // the result types, so their rows are told apart as the set operation tells them apart.
    for (size_t k = 1; k < 3 && (result != x || result != y); ++k) {
      o.shown[k].answer = RunOurs(o.shown[k].sql, result);
      o.shown[k].note += ", its values converted to the result's column types";
    }
  } else if (!o.shown[0].answer.ok && o.shown[0].answer.error.find("no common type") != std::string::npos) {
    o.refused = true;  // the types are not known from a refused block
    return o;
  }
  Settle(o);
  if (!o.refused) o.mismatch = SortedKeys(o.shown[0].answer.rows) !=
                               SetResult(c.setop, o.shown[1].answer, o.shown[2].answer);
  return o;
}

Outcome Topped(const Check& c) {
  Outcome o;
  o.what = "TOP " + std::to_string(c.topCount) + ", " + std::to_string(c.topFirst) +
           " must give those rows of the ordered result";
  const Pred* where = c.hasWhere ? &c.where : nullptr;
  Check top = c;
  // substr(6) drops "SELECT" from the head, so the TOP count and first row number go right after
  // it. The first rows run on the copy prefix2 names, the whole on the plain copy.
  top.head = "SELECT TOP " + std::to_string(c.topCount) + ", " + std::to_string(c.topFirst) + c.head.substr(6);
  o.shown.push_back({Statement(top, where, nullptr, c.prefix2), {}, "the first rows"});
  o.shown.push_back({Statement(c, where, nullptr, 't'), {}, "the whole, ordered"});
  for (Shown& s : o.shown) s.answer = RunOurs(s.sql);
  Settle(o);
  if (o.refused) return o;
  const std::vector<Row>& all = o.shown[1].answer.rows;
  std::vector<std::string> want, got;
  // The rows expected are positions topFirst through topFirst + topCount − 1 of the ordered whole:
  // TOP 2, 3 wants rows 3 and 4 (indexes 2 and 3). They are compared unsorted, because order is
  // the point.
  for (size_t i = c.topFirst - 1; i < all.size() && i < static_cast<size_t>(c.topFirst - 1 + c.topCount); ++i)
    want.push_back(RowKey(all[i]));
  for (const Row& r : o.shown[0].answer.rows) got.push_back(RowKey(r));
  o.mismatch = want != got;
  return o;
}

// For example, 'i' and 2 give "i2".
std::string TableName(char prefix, int k) { return std::string(1, prefix) + std::to_string(k); }

Outcome Changed(const Check& c, SQLite& lite) {
  Outcome o;
  o.what = "a change must leave the plain and the indexed table (and SQLite) alike";
  const Change& ch = c.change;
  Answer before;
  // Only UPDATE and DELETE carry a count: how many rows met the condition before the change.
  if (!ch.count.empty()) before = RunOurs(Place(ch.count, 't'));
  const Answer t = RunOurs(Place(ch.ours, 't')), i = RunOurs(Place(ch.ours, 'i'));
  const bool withLite = !ch.theirs.empty();
  const Answer l = withLite ? lite.Run(Place(ch.theirs, 't')) : Answer{};
  o.shown.push_back({Place(ch.ours, 't'), t, "the change"});
  o.shown.push_back({Place(ch.ours, 'i'), i, "the change on the indexed copy"});
  // Refused on one side by a data error, the two databases are out of step:
  // the round ends there and the next one builds them afresh.
  std::vector<const Answer*> answers = {&before, &t, &i};
  if (withLite) answers.push_back(&l);
  Settle(o, answers);
  if (o.refused) return o;
  const std::string select = "SELECT * FROM ";
  // shown[2] is the plain table after the change; the indexed table and, for shared tables,
  // SQLite's copy are compared with it.
  o.shown.push_back({select + TableName('t', ch.table), RunOurs(select + TableName('t', ch.table)), "plain"});
  o.shown.push_back({select + TableName('i', ch.table), RunOurs(select + TableName('i', ch.table)), "indexed"});
  if (withLite)
    o.shown.push_back({select + TableName('t', ch.table), lite.Run(select + TableName('t', ch.table)), "SQLite"});
  // The rows-affected counts must agree on every side and, when a count was taken, equal it: a
  // DELETE whose condition held for 3 rows must report 3.
  bool same = t.affected == i.affected && (!withLite || l.affected == t.affected);
  if (!ch.count.empty() && !before.rows.empty() && before.rows[0][0].i != t.affected) same = false;
  for (size_t k = 3; k < o.shown.size(); ++k) same = same && SameAnswers(o.shown[2].answer, o.shown[k].answer);
  o.mismatch = !same;
  if (o.mismatch)
    o.what += " (rows affected: plain " + std::to_string(t.affected) + ", indexed " + std::to_string(i.affected) +
              (withLite ? ", SQLite " + std::to_string(l.affected) : "") +
              (ch.count.empty() || before.rows.empty() ? "" : ", rows the condition held for before " +
                                                                  before.rows[0][0].Key()) + ")";
  return o;
}

// A grouped or aggregated select list over FROM; kinds gets one letter a column.
// Folding the parts' answers needs one group column and no AVG or DISTINCT;
// an answer compared whole (UNFOLDED) may have them.
std::string Aggregates(Generator& gen, const FromClause& from, bool keyed, std::string& kinds, bool unfolded) {
  std::string list;
  for (int keys = keyed ? (unfolded && gen.Chance(3) ? 2 : 1) : 0; keys > 0; --keys) {
    const ColRef* g = gen.Any(from, [](const ColRef& c) { return c.col->type->family != Family::Blob; });
    if (list.find(g->name) != std::string::npos) break;
    list += (list.empty() ? "" : ", ") + g->name;
    kinds += "k";
  }
  auto add = [&](const std::string& item, char kind) {
    list += (list.empty() ? "" : ", ") + item;
    kinds += kind;
  };
  add("COUNT(*)", 'c');
  const bool wrapSafe = gen.Skipped("int-overflow");
  for (int i = gen.Pick(4); i >= 0; --i) {
    const ColRef& c = from.cols[gen.Pick(static_cast<int>(from.cols.size()))];
    const Family f = c.col->type->family;
    const bool text = f == Family::Text || f == Family::Memo;
    // Cases 4 and 5 (AVG and the DISTINCT forms) can be drawn only when unfolded, since folding
    // the parts cannot combine them; cases 2 and 3 give MIN or MAX.
    switch (gen.Pick(unfolded ? 6 : 4)) {
      case 0:
        if (f != Family::Blob) add("COUNT(" + c.name + ")", 'c');
        break;
      case 1:
        if (IsNumeric(f) && !(wrapSafe && Extreme(*c.col))) add("SUM(" + c.name + ")", 's');
        break;
      case 4:
        if (IsNumeric(f) && !(wrapSafe && Extreme(*c.col))) add("AVG(" + c.name + ")", 'a');
        break;
      case 5:
        if (IsNumeric(f) && !(wrapSafe && Extreme(*c.col)))
          add(std::string(gen.Chance(2) ? "SUM(DISTINCT " : "COUNT(DISTINCT ") + c.name + ")", 'd');
        break;
      default: {
        // MIN and MAX are never taken of BLOB or MEMO columns, and not of text ones when text-case
        // is skipped.
        if (f == Family::Blob || f == Family::Memo || (text && gen.Skipped("text-case"))) break;
        const bool max = gen.Chance(2);
        add(std::string(max ? "MAX(" : "MIN(") + c.name + ")", max ? 'x' : 'n');
        break;
      }
    }
  }
  return list;
}

// Depth limits nesting to one NOT, AND or OR over leaves. A leaf compares COUNT(*) with a number,
// or MIN or SUM of a numeric column with a constant, or the group column with a constant. Without
// a numeric column, case 1 falls through to the group column, so key must name a column of from.
Pred HavingCondition(Generator& gen, const FromClause& from, const std::string& key, int depth) {
  if (depth < 1 && gen.Chance(2)) {
    Pred p;
    p.kind = gen.Chance(3) ? Pred::Not : gen.Chance(2) ? Pred::And : Pred::Or;
    for (int i = p.kind == Pred::Not ? 1 : 2; i > 0; --i) p.kids.push_back(HavingCondition(gen, from, key, depth + 1));
    return p;
  }
  static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
  const char* op = kOps[gen.Pick(6)];
  Pred leaf;
  const ColRef* n = gen.Any(from, [](const ColRef& c) { return IsNumeric(c.col->type->family); });
  switch (gen.Pick(3)) {
    case 0: leaf.ours = "COUNT(*) " + std::string(op) + " " + std::to_string(gen.Pick(4)); break;
    case 1:
      if (n) {
        leaf.ours = std::string(gen.Chance(2) ? "MIN(" : "SUM(") + n->name + ") " + op + " " + gen.Constant(*n->col);
        break;
      }
      [[fallthrough]];
    default: {
      const ColRef* k = nullptr;
      for (const ColRef& c : from.cols)
        if (c.name == key) k = &c;
      leaf.ours = key + " " + op + " " + gen.Constant(*k->col);
      break;
    }
  }
  return leaf;
}

Change MakeChange(Generator& gen, const Case& c) {
  Change ch;
  ch.table = gen.Pick(static_cast<int>(c.tables.size()));
  const Table& t = c.tables[ch.table];
  // Columns are named through the @k placeholder, so Place can later put the change on either
  // copy.
  const std::string name = "@" + std::to_string(ch.table);
  FromClause from;
  for (const Column& col : t.cols) from.cols.push_back({name + "." + col.name, &col});
  const Pred p = gen.Condition(from, c.tables);
  // SQLite may read a table part-way through changing it, so a change whose
  // condition reads its own table in a subquery is not asked of SQLite.
  const bool readsItself = Render(p, false).find("FROM " + name + " ") != std::string::npos;
  // SQLite gets the change only for a table it holds, with a condition both dialects mean alike
  // and no subquery over that table.
  const bool shared = t.shared && Shared(p) && !readsItself;
  int kind = gen.Pick(4);
  // SQLite must see every change of a table it holds.
  if (t.shared && !shared) kind = 0;
  switch (kind) {
    case 0: {
      std::vector<std::string> row;
      for (const Column& col : t.cols) row.push_back(gen.Literal(col));
      ch.ours = InsertRow(t, name, row);
      ch.theirs = t.shared ? ch.ours : "";
      break;
    }
    case 1:
      // Copies every row that meets the condition, doubling those rows in the table.
      ch.ours = "INSERT INTO " + name + " SELECT * FROM " + name + " WHERE " + Render(p, false);
      if (shared) ch.theirs = "INSERT INTO " + name + " SELECT * FROM " + name + " WHERE " + Render(p, true);
      break;
    case 2: {
      const Column& col = t.cols[gen.Pick(static_cast<int>(t.cols.size()))];
      std::string value = gen.Literal(col);
      // The new value is a literal, or the column plus 1 for numeric columns, or another column of
      // the same type; the last choice to land wins.
      if (IsNumeric(col.type->family) && gen.Chance(2)) value = col.name + " + 1";
      for (const Column& other : t.cols)  // another column of the same type
        if (&other != &col && other.type == col.type && gen.Chance(2)) value = other.name;
      ch.ours = "UPDATE " + name + " SET " + col.name + " = " + value + " WHERE " + Render(p, false);
      if (shared) ch.theirs = "UPDATE " + name + " SET " + col.name + " = " + value + " WHERE " + Render(p, true);
      ch.count = "SELECT COUNT(*) FROM " + name + " WHERE " + Render(p, false);
      break;
    }
    default:
      ch.ours = "DELETE FROM " + name + " WHERE " + Render(p, false);
      if (shared) ch.theirs = "DELETE FROM " + name + " WHERE " + Render(p, true);
      ch.count = "SELECT COUNT(*) FROM " + name + " WHERE " + Render(p, false);
      break;
  }
  return ch;
}

// True only when every column is INT, REAL or TEXT in family, and true for an empty list.
bool SharedColumns(const std::vector<const ColRef*>& cols) {
  return std::all_of(cols.begin(), cols.end(), [](const ColRef* c) {
    const Family f = c->col->type->family;
    return f == Family::Int || f == Family::Real || f == Family::Text;
  });
}

void MakeSetOperation(Generator& gen, const Case& c, const FromClause& from, Check& check) {
  static const char* const kOps[] = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT", "MINUS"};
  std::vector<const ColRef*> chosen;
  std::string list = gen.SelectList(from, chosen, true);
  if (list.empty()) list = "1";  // only MEMO and BLOB columns, which sets leave out
  check.head = "SELECT " + list + " FROM " + from.ours;
  // Which of the two copies the second block runs on is drawn at random.
  check.setop = kOps[gen.Pick(5)];
  check.prefix2 = gen.Chance(2) ? 't' : 'i';
  // The second block: another FROM when it has columns of the same types.
  FromClause other = gen.From(c.tables, false);
  std::string list2;
  // Each chosen column needs a partner in the other FROM, of the same type or, unless setop-types
  // is skipped, any non-BLOB, non-MEMO column by chance; the last match wins. One column without a
  // partner makes the second block reuse the first's list and FROM.
  for (const ColRef* col : chosen) {
    const ColRef* match = nullptr;
    for (const ColRef& o : other.cols)
      if (o.col->type == col->col->type || (!gen.Skipped("setop-types") && o.col->type->family != Family::Blob &&
                                            o.col->type->family != Family::Memo && gen.Chance(3)))
        match = &o;
    if (!match) {
      list2.clear();
      break;
    }
    list2 += (list2.empty() ? "" : ", ") + match->name;
  }
  const FromClause& second = list2.empty() ? from : other;
  check.head2 = "SELECT " + (list2.empty() ? list : list2) + " FROM " + second.ours;
  // The assignments inside the conditions record whether each block has a WHERE; the second
  // block's condition is drawn over its own FROM.
  if ((check.hasWhere = gen.Chance(3) != 0)) check.where = gen.Condition(from, c.tables);
  if ((check.hasWhere2 = gen.Chance(3) != 0)) check.where2 = gen.Condition(second, c.tables);
}

}  // namespace

// The names shown in the LogicTest header; a value outside the switch gets "".
const char* OracleName(Oracle o) {
  switch (o) {
    case Oracle::TlpRows: return "partition of rows";
    case Oracle::NoRec: return "unoptimised condition";
    case Oracle::TlpAgg: return "partition of aggregates";
    case Oracle::TlpGroup: return "partition of groups";
    case Oracle::TlpHaving: return "partition by HAVING";
    case Oracle::Index: return "with and without indexes";
    case Oracle::WithSQLite: return "SQLite";
    case Oracle::SetOp: return "set operation";
    case Oracle::Change: return "change";
    case Oracle::JoinAsFilter: return "inner join as a filter";
    case Oracle::Top: return "TOP of an ordered result";
  }
  return "";
}

bool Build(const Case& c, SQLite& lite) {
  // Both engines start empty, so every case, and every trial in Reduce, is built from scratch.
  RestartEngine();
  lite.Reset();
  // Table k becomes t<k> and i<k>, with the indexes only on i<k>, plus t<k> in SQLite when shared;
  // each row goes into all of them. These statements' results are not checked.
  for (size_t k = 0; k < c.tables.size(); ++k) {
    const Table& t = c.tables[k];
    const std::string plain = TableName('t', static_cast<int>(k)), indexed = TableName('i', static_cast<int>(k));
    RunOurs(CreateTable(t, plain));
    RunOurs(CreateTable(t, indexed));
    for (size_t i = 0; i < t.indexes.size(); ++i)
      RunOurs("CREATE INDEX " + indexed + "_" + std::to_string(i) + " ON " + indexed + " (" + t.indexes[i] + ")");
    if (t.shared) lite.Run(CreateTable(t, plain));
    for (const std::vector<std::string>& row : t.rows) {
      RunOurs(InsertRow(t, plain, row));
      RunOurs(InsertRow(t, indexed, row));
      if (t.shared) lite.Run(InsertRow(t, plain, row));
    }
  }
  // The history is replayed on both copies and, where it has a SQLite form, on SQLite; any refusal
  // makes the build fail, which Reduce takes as a trial that does not fail.
  for (const Change& ch : c.history) {
    if (!RunOurs(Place(ch.ours, 't')).ok || !RunOurs(Place(ch.ours, 'i')).ok) return false;
    if (!ch.theirs.empty() && !lite.Run(Place(ch.theirs, 't')).ok) return false;
  }
  return true;
}

Check MakeCheck(Generator& gen, const Case& c) {
  Check check;
  // Kinds 0 and 1 make a change check, and the rest index kOracles from its first entry, so
  // repeated entries are drawn more often.
  const int kind = gen.Pick(21);
  if (kind < 2) {
    check.oracle = Oracle::Change;
    check.change = MakeChange(gen, c);
    return check;
  }
  static const Oracle kOracles[] = {Oracle::TlpRows,   Oracle::JoinAsFilter, Oracle::NoRec, Oracle::NoRec,
                                    Oracle::TlpAgg,    Oracle::TlpGroup, Oracle::TlpHaving, Oracle::Index,
                                    Oracle::Index,     Oracle::WithSQLite, Oracle::WithSQLite, Oracle::WithSQLite,
                                    Oracle::SetOp,     Oracle::SetOp,    Oracle::TlpRows,    Oracle::NoRec,
                                    Oracle::JoinAsFilter, Oracle::WithSQLite, Oracle::Top};
  check.oracle = kOracles[kind - 2];
  const bool lite = check.oracle == Oracle::WithSQLite;
  const FromClause from = gen.From(c.tables, lite, check.oracle == Oracle::JoinAsFilter);
  if (check.oracle == Oracle::SetOp) {
    MakeSetOperation(gen, c, from, check);
    return check;
  }
  check.where = gen.Condition(from, c.tables);
  check.hasWhere = true;
  check.form = gen.Pick(3);
  std::vector<const ColRef*> chosen;
  // Shape 0 is a plain select list, shape 1 ungrouped aggregates, shape 2 grouped aggregates. The
  // Index, SQLite and join checks draw a shape at random.
  const int shape = check.oracle == Oracle::TlpAgg     ? 1
                    : check.oracle == Oracle::TlpGroup || check.oracle == Oracle::TlpHaving ? 2
                    : check.oracle == Oracle::TlpRows || check.oracle == Oracle::NoRec || check.oracle == Oracle::Top ? 0
                                                                                            : gen.Pick(3);
  std::string list;
  if (shape == 0) {
    check.distinct = check.oracle != Oracle::NoRec && check.oracle != Oracle::Top && gen.Chance(4);
    list = (check.distinct ? "DISTINCT " : "") + gen.SelectList(from, chosen, false);
  } else {
    list = Aggregates(gen, from, shape == 2, check.aggKinds, check.oracle == Oracle::Index || lite);
    if (shape == 2) {
      size_t end = 0;
      // The GROUP BY takes the list up to the comma after the last group column: for "a, b,
      // COUNT(*)" with kinds "kkc", the two finds stop after a and after b, giving "a, b".
      for (size_t k = std::count(check.aggKinds.begin(), check.aggKinds.end(), 'k'); k > 0; --k)
        end = list.find(',', end + 1);
      check.tail = check.tailTheirs = " GROUP BY " + list.substr(0, end);
    }
  }
  check.head = "SELECT " + list + " FROM " + from.ours;
  check.headTheirs = "SELECT " + list + " FROM " + from.theirs;
  // Ordered by every chosen column by position, some descending. WHERE is drawn again, and a first
  // row past 1 is drawn only without it.
  if (check.oracle == Oracle::Top) {
    check.tail = " ORDER BY";
    for (size_t i = 1; i <= chosen.size(); ++i)
      check.tail += (i > 1 ? ", " : " ") + std::to_string(i) + (gen.Chance(3) ? " DESC" : "");
    check.topCount = 1 + gen.Pick(4);
    // The first row counts rows before WHERE filters them, so only without one.
    check.hasWhere = gen.Chance(2);
    check.topFirst = check.hasWhere ? 1 : 1 + gen.Pick(3);
    check.prefix2 = gen.Chance(2) ? 't' : 'i';
  }
  if (check.oracle == Oracle::JoinAsFilter) {
    // An outer join, or one without ON, is checked for indexes instead. The other side cross-joins
    // the tables and filters by ON as a doubly negated WHERE.
    if (from.outer || from.on.empty()) check.oracle = Oracle::Index;
    check.head2 = "SELECT " + list + " FROM " + from.crossed + " WHERE NOT (NOT (" + from.on + "))";
    check.hasWhere = gen.Chance(2);
  }
  if (check.oracle == Oracle::TlpHaving) {
    check.hasWhere = gen.Chance(2);
    // The key for HAVING is the first list item, which is the group column.
    check.having = HavingCondition(gen, from, list.substr(0, list.find(',')), 0);
    check.hasHaving = true;
  }
  // SQLite is asked only when the WHERE is shared and, for a plain list, the chosen columns are
  // INT, REAL or TEXT; an aggregated list needs all FROM columns so. Otherwise the check falls
  // back to Index.
  if (lite) {
    // Only what both dialects mean alike: else ask the engine alone.
    if (!Shared(check.where) || (shape == 0 && !SharedColumns(chosen))) check.oracle = Oracle::Index;
    for (const ColRef& col : from.cols)
      if (shape != 0 && col.col->type->family != Family::Int && col.col->type->family != Family::Real &&
          col.col->type->family != Family::Text)
        check.oracle = Oracle::Index;
  }
  return check;
}

Outcome RunCheck(const Check& check, SQLite& lite) {
  switch (check.oracle) {
    case Oracle::TlpRows:
    case Oracle::TlpAgg:
    case Oracle::TlpGroup:
    case Oracle::TlpHaving: return Partitioned(check);
    case Oracle::NoRec: {
      // Both statements run on the plain copy, so any difference comes from how the condition is
      // planned.
      const Pred unoptimised = Unoptimised(check.where, check.form);
      return Paired(Statement(check, &check.where, nullptr, 't'), Statement(check, &unoptimised, nullptr, 't'),
                    "a condition and its unoptimised form must select the same rows", nullptr, check.aggKinds);
    }
    case Oracle::Index: {
      const Pred* where = check.hasWhere ? &check.where : nullptr;
      return Paired(Statement(check, where, nullptr, 't'), Statement(check, where, nullptr, 'i'),
                    "indexes must not change an answer", nullptr, check.aggKinds);
    }
    case Oracle::WithSQLite:
      return Paired(Statement(check, check.hasWhere ? &check.where : nullptr, nullptr, 't'), TheirStatement(check),
                    "where both dialects mean the same, the answers must be SQLite's", &lite, check.aggKinds);
    case Oracle::SetOp: return SetOperation(check);
    case Oracle::Top: return Topped(check);
    case Oracle::JoinAsFilter:
      // The second statement adds the check's WHERE to the cross join's ON filter with AND, then
      // the tail.
      return Paired(Statement(check, check.hasWhere ? &check.where : nullptr, nullptr, 't'),
                    Place(check.head2 + (check.hasWhere ? " AND (" + Render(check.where, false) + ")" : "") +
                              check.tail, 't'),
                    "an inner join must pair the rows its ON condition selects from the cross join", nullptr,
                    check.aggKinds);
    case Oracle::Change: return Changed(check, lite);
  }
  return {};
}

void Reduce(Case& c, Check& check, SQLite& lite, int budget) {
  // Each trial spends one unit of budget and rebuilds the engines; once the budget is spent or the
  // build fails, the trial counts as not failing.
  auto fails = [&](const Case& trial, const Check& ck) {
    if (budget-- <= 0 || !Build(trial, lite)) return false;
    const Outcome o = RunCheck(ck, lite);
    return o.mismatch;
  };
  bool progress = true;
  while (progress && budget > 0) {
    progress = false;
    // History changes are tried for removal from the last to the first, and each removal that
    // keeps the failure is kept.
    for (size_t i = c.history.size(); i-- > 0;) {
      Case trial = c;
      trial.history.erase(trial.history.begin() + static_cast<long>(i));
      if (fails(trial, check)) c = std::move(trial), progress = true;
    }
    // Rows are removed in chunks that halve each pass; 8 rows try chunks of 4, 2 and 1. After a
    // kept removal, at stays put, because the next rows have moved into its place.
    for (size_t k = 0; k < c.tables.size(); ++k)
      for (size_t chunk = std::max<size_t>(1, c.tables[k].rows.size() / 2); chunk > 0; chunk /= 2)
        for (size_t at = 0; at < c.tables[k].rows.size();) {
          Case trial = c;
          auto& rows = trial.tables[k].rows;
          rows.erase(rows.begin() + static_cast<long>(at), rows.begin() + static_cast<long>(std::min(at + chunk, rows.size())));
          if (fails(trial, check))
            c = std::move(trial), progress = true;
          else
            at += chunk;
        }
    // Each condition in use is replaced by its first simpler form that still fails, until none
    // does; SQLite checks skip forms SQLite does not share.
    for (Pred* p : {&check.where, &check.having, &check.where2}) {
      const bool inUse = p == &check.where ? check.hasWhere : p == &check.having ? check.hasHaving : check.hasWhere2;
      for (bool again = inUse; again;) {
        again = false;
        for (Pred& s : Simpler(*p)) {
          Check trial = check;
          Pred* target = p == &check.where ? &trial.where : p == &check.having ? &trial.having : &trial.where2;
          *target = s;
          if (check.oracle == Oracle::WithSQLite && !Shared(s)) continue;
          if (fails(c, trial)) {
            check = std::move(trial);
            again = progress = true;
            break;
          }
        }
      }
    }
  }
  // Rebuilds the final case, so the databases match what Reduce leaves in c.
  Build(c, lite);
}

std::string LogicTest(const Case& c, const Check& check, const Outcome& o, const std::string& origin) {
  std::string sql;
  // All the SQL the script will run, searched below to choose which tables to create.
  for (const Shown& s : o.shown) sql += s.sql + "\n";
  for (const Change& ch : c.history) sql += Place(ch.ours, 't') + "\n" + Place(ch.ours, 'i') + "\n";
  std::string out = "# " + origin + " (" + OracleName(check.oracle) + "): " + o.what + ".\n";
  auto statement = [&](const std::string& s) { out += "\nstatement ok\n" + s + "\n"; };
  for (size_t k = 0; k < c.tables.size(); ++k)
    for (char prefix : {'t', 'i'}) {
      const std::string name = TableName(prefix, static_cast<int>(k));
      // A name counts as used only when followed by a space, a newline or a dot, so t1 is not
      // found inside t10.
      const bool used = sql.find(name + " ") != std::string::npos || sql.find(name + "\n") != std::string::npos ||
                        sql.find(name + ".") != std::string::npos;
      if (!used) continue;
      const Table& t = c.tables[k];
      statement(CreateTable(t, name));
      if (prefix == 'i')
        for (size_t i = 0; i < t.indexes.size(); ++i)
          statement("CREATE INDEX " + name + "_" + std::to_string(i) + " ON " + name + " (" + t.indexes[i] + ")");
      for (const auto& row : t.rows) statement(InsertRow(t, name, row));
    }
  for (const Change& ch : c.history) {
    statement(Place(ch.ours, 't'));
    statement(Place(ch.ours, 'i'));
  }
  for (size_t i = 0; i < o.shown.size(); ++i) {
    const Shown& s = o.shown[i];
    const bool lite = check.oracle == Oracle::WithSQLite;
    if (lite && i == 1) continue;
    size_t columns = 1;
    // Every query gets the width of the last answer that has rows, one T per column, or 1 when
    // none has.
    for (const Shown& any : o.shown)
      if (!any.answer.rows.empty()) columns = any.answer.rows[0].size();
    // Change statements are written as statement ok or statement error, with their rows affected
    // as a comment, instead of as queries.
    if (check.oracle == Oracle::Change && i < 2) {
      out += "\n# " + s.note + "; rows affected: " + std::to_string(s.answer.affected) + "\n";
      out += s.answer.ok ? "statement ok\n" : "statement error\n";
      out += s.sql + "\n";
      continue;
    }
    if (!s.note.empty()) out += "\n# " + s.note + "\n";
    // For SQLite checks the SQLite statement itself is not written; the engine's query is written
    // expecting SQLite's rows, with the engine's own answer shown as comments.
    if (lite) {
      out += "\n# SQLite: " + o.shown[1].sql + "\n# This engine gave:\n";
      out += s.answer.ok ? ShowRows(s.answer.rows, "#   ") : "#   error: " + s.answer.error + "\n";
    }
    // TOP results keep their order, so only they go without rowsort.
    out += "\nquery " + std::string(columns, 'T') + (check.oracle == Oracle::Top ? "" : " rowsort") + "\n" + s.sql + "\n----\n";
    const Answer& rows = lite ? o.shown[1].answer : s.answer;
    out += rows.ok ? ShowRows(rows.rows, "") : "error: " + rows.error + "\n";
  }
  return out;
}

}  // namespace sqlcheck
