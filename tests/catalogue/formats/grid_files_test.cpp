/*
 * Tests the grid file formats on TGridModel: delimited-text parsing with its limits, progress and
 * cancellation, and formula-proof text export. It also tests HTML export with escaping and styles,
 * TextAsUtf8's Windows-1252 fallback, and .xlsx worksheets. When a Python interpreter with the csv
 * or openpyxl module is found, files written here are read back by Python and compared cell for
 * cell; otherwise that part is skipped. CellsOf and PythonCells bring both sides to the same list
 * of CellText, so one equality compares them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/formats/GridFiles.h"
#include "catalogue/formats/FormatError.h"
#include "tests/catalogue/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace {

using cataloguetest::RunCommand;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

struct CellText {
  int32_t col, row;
  std::string text;
  bool operator==(const CellText&) const = default;
};
// PrintTo sits beside CellText so gtest finds it by argument lookup. It cuts text to 40 characters
// in failure output, so cells such as the 5000-byte one stay readable.
void PrintTo(const CellText& c, std::ostream* os) {
  *os << "(" << c.col << "," << c.row << ") \"" << c.text.substr(0, 40) << (c.text.size() > 40 ? "...\"" : "\"");
}

std::vector<CellText> CellsOf(const TGridModel& g) {
  std::vector<CellText> out;
  g.ForEachCell([&](int32_t c, int32_t r, const std::string& t) { out.push_back({c, r, t}); });
  return out;
}

// A Python interpreter that has the module: the one on PATH, else the
// system one (where Debian installs its python3-* packages); empty if none.
std::string PythonWith(const char* module) {
  // An exit status of 0 from the import is the only test of whether the module is present; the
  // command's output is discarded.
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    int status = 0;
    RunCommand(std::string(python) + " -c 'import " + module + "' >/dev/null 2>&1", &status);
    if (status == 0) return python;
  }
  return "";
}

// Runs a Python script that prints one "row col hex-of-utf8" line per
// non-empty cell, and collects those cells.
std::vector<CellText> PythonCells(const std::string& python, const testsupport::TempDir& dir,
                                  const std::string& script) {
  WriteFileBytes(dir / "read.py", script);
  int status = 0;
  // The script path is wrapped in single quotes for the shell, and a nonzero exit fails the test
  // with Python's output shown.
  std::string out = RunCommand(python + " '" + (dir / "read.py").string() + "'", &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<CellText> cells;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    std::string line = out.substr(pos, nl - pos);
    pos = nl + 1;
    int row = 0, col = 0, used = 0;
    // %n records how many characters the two numbers and the following spaces took, so the hex
    // text starts right after them. Lines without two numbers are skipped.
    if (std::sscanf(line.c_str(), "%d %d %n", &row, &col, &used) < 2) continue;
    std::string hex = line.substr(static_cast<size_t>(used)), text;
    // Each pair of hex digits becomes one byte, so the text compares byte for byte with the
    // grid's, whatever its encoding.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // Python prints row before column, while CellText holds column first.
    cells.push_back({col, row, text});
  }
  return cells;
}

TEST(DelimitedText, ParsingQuotesAndLines) {
  struct Case {
    const char* name;
    std::string text;
    int32_t rows, cols;
    std::vector<CellText> cells;
  };
  const Case cases[] = {
      {"plain lines", "a,b,c\r\nd,e\r\n", 2, 3, {{0, 0, "a"}, {1, 0, "b"}, {2, 0, "c"}, {0, 1, "d"}, {1, 1, "e"}}},
      {"last line without break, LF ends", "a\nb", 2, 2, {{0, 0, "a"}, {0, 1, "b"}}},
      {"quoted delimiter and doubled quote", "\"x,y\",\"say \"\"hi\"\"\"\r\n", 1, 2,
       {{0, 0, "x,y"}, {1, 0, "say \"hi\""}}},
      {"line feed inside a value becomes CR LF", "\"one\ntwo\",z\r\n\"3\r\n4\"\r\n", 2, 2,
       {{0, 0, "one\r\ntwo"}, {1, 0, "z"}, {0, 1, "3\r\n4"}}},
      {"empty values and an empty line", "a,,c\r\n\r\n,\r\n", 3, 3, {{0, 0, "a"}, {2, 0, "c"}}},
      {"quote inside an unquoted value is text", "ab\"c,\"\"\r\n", 1, 2, {{0, 0, "ab\"c"}}},
      {"unterminated quote runs to the end", "\"abc", 1, 2, {{0, 0, "abc"}}},
      {"empty file", "", 0, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The grid starts at 2 columns by 9 rows with "old" in the last row, so each case shows that
    // old cells are gone. The row count becomes the number of lines read, and the column count
    // grows to the widest line but never below 2.
    TGridModel grid(2, 9);
    grid.SetCell(1, 8, "old");
    ParseDelimitedText(grid, c.text);
    EXPECT_EQ(grid.RowCount(), c.rows);
    EXPECT_EQ(grid.ColCount(), c.cols);  // grows, never shrinks
    EXPECT_EQ(CellsOf(grid), c.cells);
  }
  // With ';' as the delimiter a comma is plain text, and quotes still protect the delimiter inside
  // "b;c".
  TGridModel semicolons(1, 1);
  ParseDelimitedText(semicolons, "a;\"b;c\";d,e\n", ';');
  EXPECT_EQ(CellsOf(semicolons), (std::vector<CellText>{{0, 0, "a"}, {1, 0, "b;c"}, {2, 0, "d,e"}}));
}

// One wide line among many short ones makes a grid of lines times the widest
// line: refused as a whole, leaving the grid as it was.
TEST(DelimitedText, TotalCellCountIsCapped) {
  // The first line is 2101 cells wide, so 1001 lines make 2101 × 1001 cells, which is refused.
  // With 200 commas removed, 1901 × 1001 is accepted, so the cap lies between the two totals.
  std::string text(2100, ',');
  text += "\r\n";
  for (int i = 0; i < 1000; ++i) text += "x\r\n";
  TGridModel grid(2, 2);
  grid.SetCell(1, 1, "keep");
  EXPECT_THROW(ParseDelimitedText(grid, text), ECatalogueFormatError);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.ColCount(), 2);
  EXPECT_EQ(grid.Cell(1, 1), "keep");
  // The same lines fit when the wide one is narrower.
  text.erase(0, 200);
  ParseDelimitedText(grid, text);
  EXPECT_EQ(grid.RowCount(), 1001);
  EXPECT_EQ(grid.ColCount(), 1901);
}

// The limits hold while reading, before the rest of the text is built into
// cells; progress is told and may cancel. The grid stays as it was.
TEST(DelimitedText, LimitsHoldWhileReadingAndProgressMayCancel) {
  struct Case {
    const char* Name;
    std::string Text;
    std::string Error;
  };
  std::string cells;
  // 1.5 million lines of two cells give 3 million cells. Each of the other two texts holds a 3 MB
  // value, beyond the 1024 KB limit on one value.
  for (int i = 0; i < 1500000; ++i) cells += "a,a\n";
  const std::vector<Case> cases = {
      {"one-letter cells", cells, "Delimited text has too many cells"},
      {"unclosed quote", "a,\"" + std::string(3 << 20, 'q'), "Delimited text has a value longer than 1024 KB"},
      {"long value", "a," + std::string(3 << 20, 'v') + "\r\n", "Delimited text has a value longer than 1024 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TGridModel grid(2, 2);
    grid.SetCell(1, 1, "keep");
    int last = -1;
    try {
      // The callback records the last percent told and returns true, so reading goes on until a
      // limit stops it.
      ParseDelimitedText(grid, c.Text, ',', [&](int percent) {
        last = percent;
        return true;
      });
      ADD_FAILURE() << "read";
    } catch (const ECatalogueFormatError& e) {
      EXPECT_EQ(std::string(e.what()), c.Error);
    }
    // A last percent below 75 shows that the error came before most of the progress was reported.
    EXPECT_LT(last, 75) << "refused only near the end";
    EXPECT_EQ(grid.Cell(1, 1), "keep");
  }
  TGridModel grid(2, 2);
  grid.SetCell(1, 1, "keep");
  std::vector<int> told;
  std::string lines;
  // 32768 lines of 128 bytes make 4 MB, and progress is told in steps of 25 percent. Returning
  // false at the second report raises EParseCancelled after 25 and 50, with the grid unchanged.
  for (int i = 0; i < (4 << 20) / 128; ++i) lines += std::string(127, 'x') + "\n";
  EXPECT_THROW(ParseDelimitedText(grid, lines, ',',
                                  [&](int percent) {
                                    told.push_back(percent);
                                    return told.size() < 2;
                                  }),
               EParseCancelled);
  EXPECT_EQ(told, (std::vector<int>{25, 50}));
  EXPECT_EQ(grid.Cell(1, 1), "keep");
}

TEST(DelimitedText, FileErrorsNameTheFile) {
  testsupport::TempDir dir;
  TGridModel grid(2, 2);
  try {
    LoadDelimitedText(grid, dir / "none.csv");
    FAIL();
  } catch (const ECatalogueFormatError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + (dir / "none.csv").string());
  }
  try {
    // The missing directory "no" makes file creation fail, and the message names the full path.
    SaveDelimitedText(grid, dir / "no" / "out.csv");
    FAIL();
  } catch (const ECatalogueFormatError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + (dir / "no" / "out.csv").string());
  }
}

// A spreadsheet opening the export must show every cell as the text it is:
// what it would run as a formula gets a leading quote, numbers stay numbers.
TEST(DelimitedText, FormulasAreWrittenAsTextAndNumbersStayNumbers) {
  struct Case {
    const char* cell;
    const char* written;
  };
  // A cell starting with =, +, -, @, tab or CR gets a leading quote unless it is a whole signed
  // number, optionally with a decimal part and exponent. Incomplete numbers such as "-1e" and "-."
  // are quoted. The usual double-quote wrapping still applies when a delimiter or CR appears. A
  // leading space, an inner '=' or an existing leading quote is written unchanged.
  const Case cases[] = {
      {"=HYPERLINK(\"http://x.example/\",\"click\")", "\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"click\"\")\""},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"@SUM(1+1)", "'@SUM(1+1)"},
      {"=1+1", "'=1+1"},
      {"-2+3", "'-2+3"},
      {"-", "'-"},
      {"+", "'+"},
      {"\tcalc", "'\tcalc"},
      {"\r=1+1", "\"'\r=1+1\""},
      {"=a,b", "\"'=a,b\""},
      {"-12", "-12"},
      {"-12.50", "-12.50"},
      {"+7", "+7"},
      {"-.5", "-.5"},
      {"-1.5e-3", "-1.5e-3"},
      {"-1e", "'-1e"},
      {"-.", "'-."},
      {"12", "12"},
      {"3.14", "3.14"},
      {"a=b", "a=b"},
      {" =1+1", " =1+1"},
      {"'quoted", "'quoted"},
      {"caf\xC3\xA9 -", "caf\xC3\xA9 -"},
  };
  for (const Case& c : cases) {
    TGridModel grid(1, 1);
    grid.SetCell(0, 0, c.cell);
    EXPECT_EQ(FormatDelimitedText(grid), std::string(c.written) + "\r\n") << c.cell;
  }
}

TEST(DelimitedText, SavedFileReadsBackHereAndInPython) {
  TGridModel grid(4, 3);
  grid.SetCell(0, 0, "Line ID");
  grid.SetCell(1, 0, "a,b");
  grid.SetCell(2, 0, "two\r\nlines");
  grid.SetCell(3, 0, "5\" disk");
  grid.SetCell(0, 1, "\"quoted\"");
  grid.SetCell(1, 1, "caf\xC3\xA9");
  grid.SetCell(3, 2, "last");
  // Every row has one field per column. Empty cells are written as a pair of quotes, values
  // holding a delimiter, quote or line break are wrapped with inner quotes doubled, and rows end
  // in CR LF.
  EXPECT_EQ(FormatDelimitedText(grid),
            "Line ID,\"a,b\",\"two\r\nlines\",\"5\"\" disk\"\r\n"
            "\"\"\"quoted\"\"\",caf\xC3\xA9,\"\",\"\"\r\n"
            "\"\",\"\",\"\",last\r\n");

  testsupport::TempDir dir;
  SaveDelimitedText(grid, dir / "out.csv");
  TGridModel back(1, 1);
  LoadDelimitedText(back, dir / "out.csv");
  EXPECT_EQ(back.RowCount(), 3);
  EXPECT_EQ(back.ColCount(), 4);
  EXPECT_EQ(CellsOf(back), CellsOf(grid));

  // Python's csv reader is opened with newline='' so CR LF inside quoted values is kept, and only
  // non-empty values are printed, matching CellsOf.
  std::string python = PythonWith("csv");
  if (python.empty()) GTEST_SKIP() << "python3 not available";
  auto cells = PythonCells(python, dir, "import csv\n"
                                "with open(r'" + (dir / "out.csv").string() + "', newline='', encoding='utf-8') as f:\n"
                                "    for r, row in enumerate(csv.reader(f)):\n"
                                "        for c, v in enumerate(row):\n"
                                "            if v: print(r, c, v.encode('utf-8').hex())\n");
  EXPECT_EQ(cells, CellsOf(grid));
}

TEST(GridHTML, CellTextIsEscapedAndStylesShow) {
  TGridModel grid(2, 2);
  // The four settings appear as border, cellspacing, cellpadding and a width in percent.
  grid.HTMLSettings = {2, 3, 4, 80};
  grid.SetCell(0, 0, "<script>alert('x')</script>");
  grid.SetCell(1, 0, "a & b \"c\"");
  grid.SetCell(0, 1, "one\r\ntwo");
  grid.SetCell(1, 1, "caf\xE9");  // not UTF-8: read as Windows-1252
  TGridCellStyle style;
  style.Color = 0xFFEE00;
  style.FontColor = 0x0000FF;
  style.Bold = true;
  style.Underline = true;
  grid.SetCellStyle(1, 1, style);
  std::string html = FormatGridHTML(grid);

  // Angle brackets, ampersands and both quote kinds in cell text are escaped. CR LF becomes <br>,
  // the style's colors are printed as six hex digits in the order stored, and bold and underline
  // nest as <b><u>. Equal counts of '<' and '>' show that escaped text adds no stray tag bracket.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("a &amp; b &quot;c&quot;"), std::string::npos);
  EXPECT_NE(html.find("one<br>two"), std::string::npos);
  EXPECT_NE(html.find("<table border=\"2\" cellspacing=\"3\" cellpadding=\"4\" width=\"80%\">"), std::string::npos);
  EXPECT_NE(html.find("<td bgcolor=\"#FFEE00\"><font color=\"#0000FF\"><b><u>caf\xC3\xA9</u></b></font></td>"),
            std::string::npos);
  EXPECT_EQ(std::count(html.begin(), html.end(), '<') - std::count(html.begin(), html.end(), '>'), 0);
  EXPECT_NE(html.find("</table><p>"), std::string::npos);

  testsupport::TempDir dir;
  SaveGridHTML(grid, dir / "out.htm");
  // SaveGridHTML writes exactly the bytes FormatGridHTML returns.
  EXPECT_EQ(ReadFileBytes(dir / "out.htm"), html);
}

TEST(TextAsUtf8, InvalidUtf8IsTakenAsWindows1252) {
  // Valid UTF-8 is kept as it is. Bytes that fail the UTF-8 checks are each taken as one
  // Windows-1252 character, so the overlong, surrogate and cut cases turn every byte into its own
  // character.
  EXPECT_EQ(TextAsUtf8("plain \xE2\x82\xAC"), "plain \xE2\x82\xAC");
  EXPECT_EQ(TextAsUtf8("\x80\x93\xE9"), "\xE2\x82\xAC\xE2\x80\x9C\xC3\xA9");
  EXPECT_EQ(TextAsUtf8("\xC0\x80"), "\xC3\x80\xE2\x82\xAC");  // overlong form is not UTF-8
  EXPECT_EQ(TextAsUtf8("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xE2\x82\xAC");  // nor a surrogate
  EXPECT_EQ(TextAsUtf8("\xE2\x82"), "\xC3\xA2\xE2\x80\x9A");  // nor a cut sequence
}

TEST(GridWorksheet, CellsReadBackWithOpenpyxl) {
  TGridModel grid(3, 4);
  grid.SetCell(0, 0, "Name");
  grid.SetCell(1, 0, "Value");
  grid.SetCell(0, 1, "\xE2\x82\xAC uro \xF0\x9F\x98\x80");
  // "007" must come back as a string, not the number 7, and the Python script asserts that every
  // value is a string.
  grid.SetCell(1, 1, "007");  // stays text
  grid.SetCell(2, 3, "a & <b>");
  grid.SetCell(1, 2, std::string(5000, 'z'));
  grid.SetCell(0, 3, "caf\xE9");
  grid.SetCell(2, 2, "two\r\nlines\x01");

  testsupport::TempDir dir;
  SaveGridWorksheet(grid, dir / "out.xlsx");
  std::string bytes = ReadFileBytes(dir / "out.xlsx");
  ASSERT_GT(bytes.size(), 4u);
  // An .xlsx file is a zip archive, whose bytes begin with "PK".
  EXPECT_EQ(bytes.substr(0, 2), "PK");
  try {
    SaveGridWorksheet(grid, dir / "no" / "out.xlsx");
    FAIL();
  } catch (const ECatalogueFormatError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + (dir / "no" / "out.xlsx").string());
  }

  std::string python = PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl not available";
  // Control characters are stored as _xHHHH_ escapes, which openpyxl leaves as they are.
  auto cells = PythonCells(python, dir, "import openpyxl, re\n"
                                "ws = openpyxl.load_workbook(r'" + (dir / "out.xlsx").string() + "').active\n"
                                "for row in ws.iter_rows():\n"
                                "    for cell in row:\n"
                                "        if cell.value is not None:\n"
                                "            assert isinstance(cell.value, str)\n"
                                "            v = re.sub('_x([0-9A-F]{4})_', lambda m: chr(int(m.group(1), 16)), cell.value)\n"
                                "            print(cell.row - 1, cell.column - 1, v.encode('utf-8').hex())\n");
  // The grid holds one cell that is not UTF-8, so the expected text goes through TextAsUtf8 as the
  // worksheet stores it.
  std::vector<CellText> expected = CellsOf(grid);
  for (auto& c : expected) c.text = TextAsUtf8(c.text);
  EXPECT_EQ(cells, expected);
}

}  // namespace
