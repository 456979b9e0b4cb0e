// Runs SQL test files in the sqllogictest format: each record is a statement
// that must succeed or fail ("statement error TEXT": with a message that
// contains TEXT), or a query with its expected rows. Every file
// runs in a fresh engine; one line per failure, then "N passed, N failed".
//
// Besides the usual records, a "table" record creates a table in "MEMORY"
// and fills it with the rows that follow (tab-separated, NULL and (empty) as
// in query results):
//   table t (a INTEGER, b VARCHAR(20))
//   1	x
//   2	NULL
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/common/QuandraTypes.h"
#include "engine/common/QuandraVariant.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/sql/tables/QuandraSQLTables.h"

namespace {

// One block of a test file, ended by a blank line. Line is the 1-based number of its first line,
// used in failure messages. HeaderText is that line trimmed and Header its words, so Header[0] is
// the record kind. Body holds the lines before a "----" line and Expected the lines after it.
struct Record {
  int Line = 0;
  std::vector<std::string> Header;  // the first line's words
  std::string HeaderText;
  std::vector<std::string> Body;    // SQL (or table rows)
  std::vector<std::string> Expected;
};

// Splits on any run of whitespace, so "statement  error" gives two words and leading spaces give
// no empty word.
std::vector<std::string> SplitWords(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Splits on every tab and keeps empty fields: "1\t\tx" gives "1", "" and "x", and a line with no
// tab gives one field.
std::vector<std::string> SplitTabs(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = s.find('\t', start);
    out.push_back(s.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Strips spaces, tabs and carriage returns from both ends; an all-blank string gives an empty
// string.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// A file that cannot be opened yields no records, because the read loop ends at once.
std::vector<Record> ReadRecords(const std::string& path) {
  std::ifstream in(path);
  std::vector<Record> records;
  std::string line;
  int lineNo = 0;
  Record* current = nullptr;
  bool inExpected = false;
  while (std::getline(in, line)) {
    ++lineNo;
    // Dropping a trailing carriage return lets files with CRLF line ends match the expected rows.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A blank line ends the current record, and the next non-blank line starts a new one.
    if (Trim(line).empty()) {
      current = nullptr;
      inExpected = false;
      continue;
    }
    // Lines starting with # are skipped only between records; inside a record they are kept as
    // body or expected lines.
    if (!current && line[0] == '#') continue;
    if (!current) {
      records.emplace_back();
      current = &records.back();
      current->Line = lineNo;
      current->HeaderText = Trim(line);
      current->Header = SplitWords(line);
      continue;
    }
    // Only an exact "----" line switches to expected rows; the lines after it, up to the next
    // blank line, go to Expected.
    if (line == "----") {
      inExpected = true;
      continue;
    }
    (inExpected ? current->Expected : current->Body).push_back(line);
  }
  return records;
}

// Puts sep between items but not after the last: {"a","b"} with " / " gives "a / b".
std::string Join(const std::vector<std::string>& lines, const char* sep) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? sep : "") + lines[i];
  return out;
}

// Turns one field into its expected-row text. NULL gives "NULL", and booleans give "1" or "0"
// whatever the type letter. A numeric value under 'I' is printed as a whole number, and under 'R'
// with three decimals, so 2.5 becomes "2.500". Anything else uses its string form, with an empty
// string written as "(empty)" so it stays visible between tabs.
std::string FormatValue(const TQuandraVariant& v, char type) {
  if (v.IsNull()) return "NULL";
  if (v.DataType() == TQuandraDataType::Boolean) return v.GetAsBoolean() ? "1" : "0";
  if (type == 'I' && (v.IsNumeric())) return std::to_string(v.GetAsLargeInt());
  if (type == 'R' && v.IsNumeric()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v.GetAsDouble());
    return buf;
  }
  std::string s = v.GetAsString();
  return s.empty() ? "(empty)" : s;
}

// Reads every row of the cursor as text lines; the cursor is freed.
std::vector<std::string> ReadRows(std::unique_ptr<TQuandraCursor> cursor, const std::string& types) {
  std::vector<std::string> rows;
  if (!cursor) return rows;
  // The cursor reads into this buffer, which is detached and freed after the loop, before the
  // cursor itself is released on return.
  uint8_t* buffer = cursor->AllocRecordBuffer();
  cursor->RecordBuffer = buffer;
  // Uses the projected columns when the query has any, and all field definitions otherwise.
  const int32_t count = cursor->ProjectedFieldDefs().GetCount() > 0 ? cursor->ProjectedFieldDefs().GetCount()
                                                                      : cursor->FieldDefs().GetCount();
  cursor->SetToBegin();
  TQuandraVariant v;
  while (cursor->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) {
    std::string line;
    for (int32_t i = 0; i < count; ++i) {
      cursor->GetFieldValue(i, v, false);
      // Each column takes the letter at its position in the query's type string; columns past its
      // end are formatted as text ('T').
      const char type = i < static_cast<int32_t>(types.size()) ? types[static_cast<size_t>(i)] : 'T';
      line += (i ? "\t" : "") + FormatValue(v, type);
    }
    rows.push_back(line);
  }
  cursor->RecordBuffer = nullptr;
  cursor->FreeRecordBuffer(buffer);
  return rows;
}

// "name TYPE[(size)], ..." into definitions.
void ParseColumns(const std::string& text, TQuandraFieldDefs& defs) {
  // Splits on commas outside parentheses, so "a DECIMAL(10,2), b INTEGER" gives two parts rather
  // than three.
  std::vector<std::string> parts;
  int depth = 0;
  std::string cur;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A trailing comma or empty text adds no empty part.
  if (!Trim(cur).empty()) parts.push_back(cur);
  for (const std::string& p : parts) {
    std::string s = Trim(p);
    const size_t space = s.find_first_of(" \t");
    // Each column needs a name and a type separated by whitespace.
    if (space == std::string::npos) throw std::runtime_error("bad column: " + s);
    const std::string name = s.substr(0, space);
    std::string type = Trim(s.substr(space));
    int32_t size = 0;
    // The size is the number right after "(": "VARCHAR(20)" gives type "VARCHAR" and size 20, and
    // with no parenthesis the size stays 0.
    if (size_t open = type.find('('); open != std::string::npos) {
      size = std::stoi(type.substr(open + 1));
      type = Trim(type.substr(0, open));
    }
    TQuandraFieldType fieldType = TQuandraFieldType::Unknown;
    // Matches the type name against the engine's SQL type table without regard to case.
    for (const TSQLFieldType& t : SQLFieldTypes)
      if (classlib::SameText(t.SQLName, type)) {
        fieldType = t.FieldType;
        break;
      }
    if (fieldType == TQuandraFieldType::Unknown) throw std::runtime_error("unknown type: " + type);
    TQuandraFieldDef& def = defs.Add();
    def.SetName(name);
    def.SetFieldType(fieldType, size);
  }
}

// Builds the table named before the first "(" of a table record, with the columns between that "("
// and the last ")", then inserts each body line as a row.
void CreateFixtureTable(const Record& r) {
  // Skips the five letters of "table", so the text left begins with the table name.
  const std::string text = r.HeaderText.substr(5);
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) throw std::runtime_error("bad table record");
  const std::string name = Trim(text.substr(0, open));
  TQuandraFieldDefs defs;
  ParseColumns(text.substr(open + 1, close - open - 1), defs);
  TQuandraIndexDefs indexes;
  TQuandraSQLTableContext context;
  std::unique_ptr<TQuandraCursor> cursor =
      RequireQuandraSQLTableServices().CreateTable(context, name, false, defs, indexes);
  uint8_t* buffer = cursor->AllocRecordBuffer();
  cursor->RecordBuffer = buffer;
  TQuandraVariant v;
  for (const std::string& line : r.Body) {
    const std::vector<std::string> values = SplitTabs(line);
    cursor->ClearRecordBuffer(buffer);
    cursor->BeginInsert();
    // Columns beyond the row's values keep what ClearRecordBuffer left, and values beyond the
    // column count are ignored.
    for (int32_t i = 0; i < defs.GetCount() && i < static_cast<int32_t>(values.size()); ++i) {
      const std::string& s = values[static_cast<size_t>(i)];
      // Each value goes in as a string for the engine to convert to the column type. "NULL" leaves
      // the variant cleared with no value set, and "(empty)" stands for an empty string.
      if (s == "NULL") {
        v.Clear(TQuandraDataType::Varchar);
      } else {
        v.Clear(TQuandraDataType::Varchar);
        v.SetAsString(s == "(empty)" ? std::string() : s);
      }
      QuandraAssignValueToField(*cursor, i, &v, buffer);
    }
    cursor->PostRecord(true);
    // A row the engine refuses stops the whole record with an exception, which RunFile counts as a
    // failure.
    if (cursor->LastErrorCode != 0) throw std::runtime_error("row not added: " + cursor->LastErrorText);
  }
  cursor->RecordBuffer = nullptr;
  cursor->FreeRecordBuffer(buffer);
}

// Totals kept across all files; main prints them and takes its exit code from Failed.
struct Counts {
  int Passed = 0, Failed = 0;
};

// Reports one failed record as file:line, then its SQL joined on one line, then the expected and
// actual text.
void Fail(Counts& counts, const std::string& file, const Record& r, const std::string& expected,
          const std::string& actual) {
  ++counts.Failed;
  std::cout << file << ":" << r.Line << ": " << Join(r.Body, " ") << " | expected: " << expected
            << " | actual: " << actual << "\n";
}

void RunFile(const std::string& path, Counts& counts) {
  // Each file starts and shuts down its own engine, so tables made in one file are not seen in the
  // next.
  QuandraStartEngine();
  const std::vector<Record> records = ReadRecords(path);
  for (const Record& r : records) {
    // Header always has a word, because a record starts only at a non-blank line.
    const std::string& kind = r.Header[0];
    try {
      if (kind == "table") {
        CreateFixtureTable(r);
        ++counts.Passed;
        continue;
      }
      if (kind == "statement") {
        // Plain "statement" or "statement ok" expects success; only a second word "error" expects
        // failure.
        const bool wantError = r.Header.size() > 1 && r.Header[1] == "error";
        std::string error;
        try {
          TQuandraLocalSQLProcessor processor(nullptr);
          processor.SetSQL(Join(r.Body, "\n"));
          processor.Execute();
        } catch (const std::exception& e) {
          error = e.what();
        }
        // "statement error TEXT": the message must contain TEXT.
        const size_t errorWord = r.HeaderText.find("error");
        const std::string wantText =
            wantError ? Trim(r.HeaderText.substr(errorWord + std::string("error").size())) : std::string();
        // Without an expected error, wantText is empty and find returns 0, so success alone
        // passes. With one, the message must contain the text: "statement error no such table"
        // needs "no such table" in what().
        if (wantError == !error.empty() && error.find(wantText) != std::string::npos)
          ++counts.Passed;
        else
          Fail(counts, path, r, wantError ? "an error " + wantText : "ok", error.empty() ? "ok" : error);
        continue;
      }
      if (kind == "query") {
        const std::string types = r.Header.size() > 1 ? r.Header[1] : "";
        // With rowsort, both sides are sorted as text lines before comparing, so the order in
        // which the engine returns rows does not matter.
        const bool rowsort = r.Header.size() > 2 && r.Header[2] == "rowsort";
        std::vector<std::string> actual;
        std::string error;
        try {
          TQuandraLocalSQLProcessor processor(nullptr);
          processor.SetSQL(Join(r.Body, "\n"));
          actual = ReadRows(processor.Execute(), types);
        } catch (const std::exception& e) {
          error = e.what();
        }
        std::vector<std::string> expected = r.Expected;
        if (rowsort) {
          std::sort(actual.begin(), actual.end());
          std::sort(expected.begin(), expected.end());
        }
        // An error while executing or reading rows fails the record even when no rows were
        // expected.
        if (!error.empty())
          Fail(counts, path, r, Join(expected, " / "), "error: " + error);
        else if (actual != expected)
          Fail(counts, path, r, Join(expected, " / "), Join(actual, " / "));
        else
          ++counts.Passed;
        continue;
      }
      // A record whose first word is not a known kind is reported as a failure rather than
      // skipped.
      Fail(counts, path, r, "a known record", r.HeaderText);
    } catch (const std::exception& e) {
      // Catches exceptions raised outside the inner handlers, such as a bad table record or a
      // refused row.
      Fail(counts, path, r, "no error", e.what());
    }
  }
  QuandraShutdownEngine();
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 when no files are given, 1 when any record failed and 0 otherwise.
  if (argc < 2) {
    std::cerr << "usage: sqllogictest FILE...\n";
    return 2;
  }
  Counts counts;
  for (int i = 1; i < argc; ++i) RunFile(argv[i], counts);
  std::cout << counts.Passed << " passed, " << counts.Failed << " failed\n";
  return counts.Failed == 0 ? 0 : 1;
}
