// Random schemas, rows and conditions for the checks, drawn from a seed.
// Every table exists twice, "tN" plain and "iN" with indexes, and the
// tables of the shared subset once more in SQLite. SQL text names tables
// as "@N"; Place() puts in the table set's prefix.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace sqlcheck {

enum class Family { Int, Unsigned, Real, Currency, Text, Memo, Bool, Date, Time, DateTime, Blob };

struct ColType {
  const char* sql;
  Family family;
  int64_t lo, hi;  // integer range
};

struct Column {
  std::string name;
  const ColType* type;
  std::vector<std::string> pool;  // literals this column draws from (duplicates wanted)
};

struct Table {
  std::vector<Column> cols;
  std::vector<std::vector<std::string>> rows;  // literals
  std::vector<std::string> indexes;             // column lists of the indexed copy
  bool shared = false;                          // also in SQLite (plain types and values)
};

// A condition as a tree, so that a failing one can be cut down.
struct Pred {
  enum Kind { Leaf, And, Or, Not } kind = Leaf;
  std::string ours, theirs;  // a leaf's text; theirs empty when SQLite cannot ask it
  std::string plain;         // the leaf in plain comparisons, selecting the same rows (or empty)
  std::vector<Pred> kids;
};
std::string Render(const Pred& p, bool theirs);
// The condition with leaves in plain comparisons where no NOT is above them.
std::string RenderPlain(const Pred& p);
bool Shared(const Pred& p);
// The conditions one step simpler (a node replaced by one of its children).
std::vector<Pred> Simpler(const Pred& p);

// A column as a query sees it: "a.c1".
struct ColRef {
  std::string name;
  const Column* col;
};

struct FromClause {
  std::string ours, theirs;
  std::vector<ColRef> cols;
  bool outer = false;  // holds a LEFT, RIGHT or FULL join
  int tables = 0;
  bool shared = true;
  // The tables cross-joined, and every ON condition: for inner joins the same rows.
  std::string crossed, on;
};

std::string Place(const std::string& sql, char prefix);
std::string CreateTable(const Table& t, const std::string& name);
std::string InsertRow(const Table& t, const std::string& name, const std::vector<std::string>& row);
bool IsNumeric(Family f);

class Generator {
 public:
  Generator(uint64_t seed, std::set<std::string> skips) : rng_(seed), skips_(std::move(skips)) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int n) { return Pick(n) == 0; }
  bool Skipped(const char* name) const { return skips_.count(name) > 0; }

  std::vector<Table> Schema();
  FromClause From(const std::vector<Table>& tables, bool sharedOnly, bool innerOnly = false);
  Pred Condition(const FromClause& from, const std::vector<Table>& tables, int depth = 0);
  std::string SelectList(const FromClause& from, std::vector<const ColRef*>& chosen, bool forSet);
  const ColRef* Any(const FromClause& from, bool (*fits)(const ColRef&));
  std::string Literal(const Column& c);
  std::string Constant(const Column& c);
  Pred Atom(const ColRef& c, const FromClause& from, const std::vector<Table>& tables);

 private:
  Table MakeTable(bool shared);
  Pred ColumnPair(const ColRef& c, const FromClause& from);
  Pred Subquery(const ColRef& c, const std::vector<Table>& tables);
  Pred Arithmetic(const ColRef& c);
  std::string Computed(const ColRef& c);

  std::mt19937_64 rng_;
  std::set<std::string> skips_;
};

}  // namespace sqlcheck
