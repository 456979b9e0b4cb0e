// sqlcheck: asks the engine generated questions two ways whose answers must
// agree (partitions by a condition, an unoptimised condition, indexes,
// SQLite, set operations, changes) and prints any disagreement cut down to a
// small SQL logic test. See README.md.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sqlcheck/Checks.h"

namespace {

using namespace sqlcheck;

// Classes of questions that can be left out on demand: each held a fault
// once, or needed an oracle of its own.
const std::pair<const char*, const char*> kSkips[] = {
    {"outer-join-where", "a WHERE \"=\" between two tables joined under an outer join with a third is applied below it"},
    {"cross-type", "comparisons and join keys between columns of different type families (number, text, BOOLEAN)"},
    {"date-mix", "DATE, TIME and DATETIME values compared or stored across those types are cut or misread"},
    {"in-subquery-null", "a NULL operand of IN (SELECT ...) finds a NULL among the subquery's values"},
    {"setop-types", "set operations pairing columns of different types (compared after converting to the result's types)"},
    {"negate-unsigned", "minus before, and subtraction of, BYTE, WORD and CARDINAL values"},
    {"text-case", "MIN, MAX, IN lists and BETWEEN over texts (which ignore letter case)"},
    {"int-overflow", "extreme integers in SQLite's tables; SUM and AVG over columns holding extreme values"},
};

// ParseOptions fills these and requires a positive statements or seconds limit, so every run has a
// stop condition.
struct Options {
  uint64_t seed = 1;
  int64_t statements = 0;  // stop after this many engine statements (0: no limit)
  int seconds = 0;         // stop after this long (0: no limit)
  // Each worker is a forked process with its own seed. ParseOptions raises any value below 1 to 1.
  int workers = 1;
  // A worker stops after this many mismatches. Values below 1 are raised to 1.
  int maxFailures = 3;
  // Passed to Reduce for each mismatch found.
  int reduceBudget = 400;
  // Names from kSkips, handed to every worker's Generator.
  std::set<std::string> skips;
  std::string out;  // folder for the cut-down logic tests
};

void Usage() {
  std::cerr << "usage: sqlcheck [--seed N] [--statements N] [--seconds N] [--workers N] [--skip A,B,...|all]\n"
               "                [--out DIR] [--max-failures N] [--reduce-budget N] [--trace] [--list-skips]\n";
}

// Splits on commas and ignores empty names. "all" inserts every name, so "date-mix,,all" yields
// all eight. The first unknown name stops parsing with false.
bool ParseSkips(const std::string& text, std::set<std::string>& skips) {
  std::stringstream in(text);
  for (std::string name; std::getline(in, name, ',');) {
    if (name.empty()) continue;
    bool known = name == "all";
    for (const auto& [skip, what] : kSkips) {
      if (name == "all") skips.insert(skip);
      known = known || name == skip;
    }
    if (!known) {
      std::cerr << "sqlcheck: unknown skip \"" << name << "\" (--list-skips lists them)\n";
      return false;
    }
    if (name != "all") skips.insert(name);
  }
  return true;
}

// --list-skips prints and exits at once, and --trace takes no value. Every other option consumes
// the next argument. Numbers are read without checks, so a non-number becomes 0. An unknown option
// or a missing value gives false.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--list-skips") {
      for (const auto& [skip, what] : kSkips) std::cout << skip << "\t" << what << "\n";
      std::exit(0);
    }
    if (a == "--trace") {
      TraceStatements(true);
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--seed") o.seed = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--statements") o.statements = std::strtoll(v.c_str(), nullptr, 10);
    else if (a == "--seconds") o.seconds = std::atoi(v.c_str());
    else if (a == "--workers") o.workers = std::max(1, std::atoi(v.c_str()));
    else if (a == "--max-failures") o.maxFailures = std::max(1, std::atoi(v.c_str()));
    else if (a == "--reduce-budget") o.reduceBudget = std::atoi(v.c_str());
    else if (a == "--out") o.out = v;
    else if (a == "--skip") {
      if (!ParseSkips(v, o.skips)) return false;
    } else
      return false;
  }
  return o.statements > 0 || o.seconds > 0;
}

// The test is always printed. With --out it is also written as sqlcheck_<seed>_<number>.test in
// that folder.
void Report(const Options& o, uint64_t seed, int number, const std::string& test) {
  std::cout << "---- mismatch " << number << " (seed " << seed << ") ----\n" << test << std::flush;
  if (o.out.empty()) return;
  const std::string path = o.out + "/sqlcheck_" + std::to_string(seed) + "_" + std::to_string(number) + ".test";
  std::ofstream(path) << test;
  std::cout << "written to " << path << "\n";
}

// One worker: rounds of a fresh schema and a few dozen checks over it.
int Work(const Options& o, uint64_t seed) {
  Generator gen(seed, o.skips);
  SQLite lite;
  const auto start = std::chrono::steady_clock::now();
  // StatementsRun counts this process's statements, so with several workers each one applies the
  // limit on its own.
  auto done = [&] {
    if (o.statements > 0 && StatementsRun() >= o.statements) return true;
    return o.seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(o.seconds);
  };
  int failures = 0;
  int64_t checks = 0, refused = 0, passedOver = 0;
  while (!done() && failures < o.maxFailures) {
    Case c;
    c.tables = gen.Schema();
    Build(c, lite);
    // Up to 40 checks run on each schema before a new one is drawn.
    for (int step = 0; step < 40 && !done(); ++step) {
      Check check = MakeCheck(gen, c);
      Outcome outcome = RunCheck(check, lite);
      if (outcome.mismatch) {
        // Reduce changes c, so the whole case is kept to fall back on.
        const Case found = c;
        Reduce(c, check, lite, o.reduceBudget);
        outcome = RunCheck(check, lite);
        if (!outcome.mismatch) {  // the cut-down case no longer fails: show it whole
          c = found;
          // Building again puts the uncut tables back in the engine and in SQLite before the check
          // is repeated.
          Build(c, lite);
          outcome = RunCheck(check, lite);
        }
        // The reported command repeats this seed with the same skips, or "none".
        const std::string origin = "sqlcheck --seed " + std::to_string(seed) + " --skip " +
                                   [&] {
                                     std::string s;
                                     for (const std::string& k : o.skips) s += (s.empty() ? "" : ",") + k;
                                     return s.empty() ? std::string("none") : s;
                                   }();
        Report(o, seed, ++failures, LogicTest(c, check, outcome, origin));
        // After a mismatch the round ends, and the next loop draws a fresh schema.
        break;
      }
      ++checks;
      if (outcome.refused) {
        // Refused on one side only for a data error counts as passed over. Refused everywhere
        // counts as refused.
        ++(outcome.passedOver ? passedOver : refused);
        if (check.oracle == Oracle::Change) break;  // a failed change may have changed some rows
        continue;
      }
      // Only changes that ran are recorded in the case. A refused change ended the round above.
      if (check.oracle == Oracle::Change) c.history.push_back(check.change);
    }
  }
  std::cout << "seed " << seed << ": " << StatementsRun() << " statements, " << checks << " checks (" << refused
            << " refused on every side, " << passedOver << " passed over: a data error on one side only), " << failures
            << " mismatches\n";
  // Exit status 1 when any mismatch was found.
  return failures == 0 ? 0 : 1;
}

}  // namespace

// Bad options give exit status 2 after the usage text. A single worker runs in this process with
// the given seed.
int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    Usage();
    return 2;
  }
  if (o.workers == 1) return Work(o, o.seed);
  // The engine is one per process: workers are processes, seeds seed .. seed + workers - 1.
  std::vector<pid_t> children;
  for (int w = 0; w < o.workers; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      // The child exits with its worker's status and never returns to this loop.
      std::exit(Work(o, o.seed + static_cast<uint64_t>(w)));
    }
    children.push_back(pid);
  }
  int result = 0;
  // Waits for every child. Any child that did not exit normally, or exited with a nonzero status,
  // makes the result 1.
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result = 1;
  }
  return result;
}
