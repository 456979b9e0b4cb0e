// The checks: one question asked two ways whose answers must agree.
#pragma once

#include <string>
#include <vector>

#include "tests/sqlcheck/Database.h"
#include "tests/sqlcheck/Generator.h"

namespace sqlcheck {

enum class Oracle { TlpRows, NoRec, TlpAgg, TlpGroup, TlpHaving, Index, WithSQLite, SetOp, Change, JoinAsFilter, Top };
const char* OracleName(Oracle o);

struct Change {
  std::string ours, theirs;  // theirs empty when SQLite does not hold the table
  std::string count;         // COUNT(*) of the rows an UPDATE or DELETE must touch, or empty
  int table = 0;
};

struct Check {
  Oracle oracle = Oracle::TlpRows;
  std::string head, headTheirs;  // SELECT ... FROM ...
  Pred where;
  bool hasWhere = false;
  std::string tail, tailTheirs;  // GROUP BY ...
  Pred having;
  bool hasHaving = false;
  std::string aggKinds;  // per result column: k key, c count, s sum, n min, x max
  bool distinct = false;
  int form = 0;  // the unoptimised form: NOT (NOT (p)), (p) OR (1 = 0), or p in plain comparisons
  // A set operation: head WHERE where <setop> head2 WHERE where2 (on tables prefix2);
  // for a join asked as a filter, head2 is the filter form.
  std::string setop, head2;
  Pred where2;
  bool hasWhere2 = false;
  char prefix2 = 't';
  Change change;
  int topCount = 0, topFirst = 1;  // TOP count, first row (over tables prefix2)
};

// The data a check runs over: tables with their first rows, and the changes
// made since.
struct Case {
  std::vector<Table> tables;
  std::vector<Change> history;
};

struct Shown {
  std::string sql;
  Answer answer;
  std::string note;
};

struct Outcome {
  bool refused = false;     // a statement was refused (an error): nothing to compare
  bool passedOver = false;  // refused on one side only, by a data error
  bool mismatch = false;
  std::string what;
  std::vector<Shown> shown;
};

// Makes the tables of CASE afresh in the engine and SQLite and replays its changes;
// false when a change fails now.
bool Build(const Case& c, SQLite& lite);
Check MakeCheck(Generator& gen, const Case& c);
Outcome RunCheck(const Check& check, SQLite& lite);
// Cuts rows, changes and conditions while the mismatch holds.
void Reduce(Case& c, Check& check, SQLite& lite, int budget);
std::string LogicTest(const Case& c, const Check& check, const Outcome& o, const std::string& origin);

}  // namespace sqlcheck
