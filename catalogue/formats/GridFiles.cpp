/*
 * Loads and saves a TGridModel as delimited text and saves it as HTML or as an xlsx worksheet.
 * Parsing first collects the non-empty cells in a list while it enforces extent, cell, value-size
 * and file-size limits and reports progress with a chance to cancel. Only after the whole text has
 * been read does it replace the grid's cells, so a failed or cancelled parse leaves the grid as it
 * was. Every save builds the file's bytes first and writes them through SaveFileAtomically. The
 * worksheet is first built by libxlsxwriter inside a scratch folder. HTML and worksheet cells are
 * converted to UTF-8; delimited text keeps the stored bytes.
 */
#include "catalogue/formats/GridFiles.h"

#include <stdlib.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "catalogue/formats/ProgramFile.h"
#include "classlib/FileUtils.h"
#include "classlib/Text.h"

namespace {

// Every creation failure names the target file in its message.
[[noreturn]] void CannotCreate(const std::filesystem::path& fileName) {
  throw ECatalogueFormatError("Cannot create file " + fileName.string());
}

// Only a save error is turned into the format error; other exceptions pass through.
void SaveOrFail(const std::filesystem::path& fileName, std::string_view bytes) {
  try {
    classlib::SaveFileAtomically(fileName, bytes);
  } catch (const classlib::EFileSaveError&) {
    CannotCreate(fileName);
  }
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A decimal number, signed or not, with an optional exponent: a spreadsheet
// reads it as the number it is, so it is written as it stands.
bool IsPlainNumber(std::string_view s) {
  // Walks an optional sign, digits, an optional fraction, then an optional exponent that needs
  // digits, and requires the end. "-12.5", "+.5" and "1e+3" pass; "-", ".", "1e", " 1" and "1,5"
  // do not.
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// A spreadsheet takes a cell starting with one of these as a formula (tab and
// CR are skipped and what follows is read); a leading quote keeps it text.
bool ReadsAsFormula(std::string_view s) {
  // Examples: "=SUM(A1)" and "-x" read as formulas, "-5" does not since it is a plain number, and
  // "@a" does.
  return !s.empty() && std::string_view("=+-@\t\r").find(s[0]) != std::string_view::npos && !IsPlainNumber(s);
}

std::string QuoteIfNeeded(std::string value, char delimiter) {
  // An empty cell is written as a pair of quotes, e.g. a row of three empty cells with ',' becomes
  // "","","".
  if (value.empty()) return "\"\"";
  // The apostrophe goes in before the quoting test, so "=A1,B" becomes "'=A1,B" and is then quoted
  // for its comma.
  if (ReadsAsFormula(value)) value.insert(0, 1, '\'');
  // Quoting is needed only for the delimiter, a quote or a line break.
  if (value.find(delimiter) == std::string::npos && value.find('"') == std::string::npos && !HasLineBreak(value))
    return value;
  std::string q = "\"";
  for (char c : value) {
    // Quotes inside are doubled: a"b is written as "a""b".
    if (c == '"') q.push_back('"');
    q.push_back(c);
  }
  q.push_back('"');
  return q;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\r':
        // CRLF gives one <br>, while a lone CR or a lone LF gives one each.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "<br>";
        break;
      case '\n': out += "<br>"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string HexColor(uint32_t rgb) {
  char buf[8];
  // Only the low 24 bits are used, as six uppercase hex digits, e.g. 0xFF8000 becomes "#FF8000";
  // the buffer fits '#', six digits and the terminator.
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return buf;
}

// A private folder for the worksheet library's output, removed on scope exit.
class TScratchFolder {
 public:
  TScratchFolder() {
    // mkdtemp fills in the X's in place and creates the folder with a unique name.
    std::string tmpl = (std::filesystem::temp_directory_path() / "gridxlsx.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw ECatalogueFormatError("Cannot create temporary folder");
    path_ = tmpl;
  }
  ~TScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; the folder goes with everything
    // the library left in it.
    std::filesystem::remove_all(path_, ec);
  }
  // Copies are deleted, so the folder is removed exactly once.
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::string TextAsUtf8(std::string_view text) { return classlib::DecodeText(text); }

void ParseDelimitedText(TGridModel& grid, std::string_view text, char delimiter, const TParseProgress& progress,
                        int32_t firstRow) {
  struct TValue {
    int32_t Col, Row;
    std::string Text;
  };
  std::vector<TValue> values;  // non-empty ones only
  // widest is the largest number of values seen on any line.
  int32_t row = 0, col = 0, widest = 0;
  std::string value;
  bool lineStarted = false;  // something of the current line has been read
  bool valueStart = true;    // at the first byte of a value
  // The limits hold while reading: nothing past them is built.
  auto tooManyCells = [&] {
    // The current line counts, hence row + 1, and a grid already wider than the text keeps its
    // columns (881 only grows them). For example, on the tenth line (row 9) with widest 3 and
    // ColCount 5, 10 x 5 = 50 is checked against kMaxCells.
    return (int64_t(row) + 1) * std::max(widest, grid.ColCount()) > TGridModel::kMaxCells;
  };
  auto endValue = [&] {
    // Tested before the column is counted, so a line may hold at most kMaxExtent values.
    if (col >= TGridModel::kMaxExtent) throw ECatalogueFormatError("Delimited text has too many columns");
    // Rows are stored shifted by firstRow; empty values only advance the column.
    if (!value.empty()) values.push_back({col, firstRow + row, std::move(value)});
    value.clear();
    ++col;
    widest = std::max(widest, col);
    if (tooManyCells()) throw ECatalogueFormatError("Delimited text has too many cells");
  };
  auto checkValue = [&] {
    if (value.size() > kMaxDelimitedValueBytes)
      throw ECatalogueFormatError("Delimited text has a value longer than " +
                                  std::to_string(kMaxDelimitedValueBytes / 1024) + " KB");
  };
  size_t reported = 0;
  auto report = [&](size_t at) {
    // Reports at most once per kParseProgressStep bytes, e.g. at byte 500 of 2000 the percentage
    // is 25. The 64-bit product avoids overflow. Empty text never gets here, so the division never
    // sees zero. A false return cancels the parse.
    if (!progress || at - reported < kParseProgressStep) return;
    reported = at;
    if (!progress(static_cast<int>(int64_t(at) * 100 / int64_t(text.size()))))
      throw EParseCancelled("Reading the delimited text was cancelled");
  };
  auto endLine = [&] {
    // A blank line adds no value but still counts a row, so "a\n\nb" gives three rows with the
    // middle one empty.
    if (lineStarted) endValue();
    if (row >= TGridModel::kMaxExtent) throw ECatalogueFormatError("Delimited text has too many lines");
    ++row;
    col = 0;
    lineStarted = false;
    valueStart = true;
  };
  size_t i = 0;
  while (i < text.size()) {
    report(i);
    char c = text[i];
    // A quote opens a quoted value only at the value's start; inside a plain value it is an
    // ordinary byte.
    if (c == '"' && valueStart) {
      // Quoted value: runs to the closing quote; "" stands for one quote.
      lineStarted = true;
      valueStart = false;
      ++i;
      while (i < text.size()) {
        char q = text[i];
        if (q == '"') {
          ++i;
          // A doubled quote inside quotes stands for one quote and the quoted part goes on.
          if (i < text.size() && text[i] == '"') {
            value.push_back('"');
            ++i;
            continue;
          }
          // After the closing quote, bytes up to the delimiter or line end are appended by the
          // plain branch, since valueStart is now false: "ab"c reads as abc.
          break;
        }
        // Inside quotes LF and CRLF are both stored as CRLF, e.g. "a\nb" becomes a CR LF b; a lone
        // CR is kept as it is.
        if (q == '\n' || (q == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
          value += "\r\n";
          i += q == '\r' ? 2 : 1;
        } else {
          value.push_back(q);
          ++i;
        }
        // The check runs only once the limit is passed, so the common case costs one comparison
        // per byte.
        if (value.size() > kMaxDelimitedValueBytes) checkValue();
        report(i);
      }
    } else if (c == delimiter) {
      // The delimiter ends the value and marks the line as started, so "a," ends with an empty
      // last value and widest becomes 2.
      endValue();
      lineStarted = true;
      valueStart = true;
      ++i;
    } else if (c == '\r' || c == '\n') {
      endLine();
      // CRLF is one line end and a lone CR or LF is one each, so "\n\r" ends two lines.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else {
      // The plain bytes up to the next delimiter or line end at once (a quote
      // among them is one of them), at most one past the value's limit.
      const size_t stop = std::min(text.size(), i + (kMaxDelimitedValueBytes + 1 - value.size()));
      // The first byte is never a delimiter or line end, which the branches above took, so the
      // scan starts after it.
      size_t end = i + 1;
      while (end < stop && text[end] != delimiter && text[end] != '\r' && text[end] != '\n') ++end;
      value.append(text.substr(i, end - i));
      lineStarted = true;
      valueStart = false;
      i = end;
      if (value.size() > kMaxDelimitedValueBytes) checkValue();
    }
  }
  // A last line without a line end still counts, while a trailing line end adds no empty row
  // because lineStarted is then false.
  if (lineStarted) endLine();
  // The same cell limit, now with row as the full line count.
  if (int64_t(row) * std::max(widest, grid.ColCount()) > TGridModel::kMaxCells)
    throw ECatalogueFormatError("Delimited text has too many cells");

  // The grid is touched only here, after the whole text has parsed: all cells cleared, rows set to
  // firstRow plus the lines read, and columns only ever widened.
  grid.ClearCells();
  grid.SetRowCount(firstRow + row);
  if (widest > grid.ColCount()) grid.SetColCount(widest);
  for (auto& v : values) grid.SetCell(v.Col, v.Row, std::move(v.Text));
}

void LoadDelimitedText(TGridModel& grid, const std::filesystem::path& fileName, char delimiter) {
  // The size cap applies while reading; an unreadable or too-large file raises EProgramFileError
  // rather than the parse's format error.
  std::optional<std::string> bytes = ReadProgramFile(fileName, kMaxDelimitedFileBytes);
  if (!bytes) throw EProgramFileError("Cannot open file " + fileName.string());
  ParseDelimitedText(grid, *bytes, delimiter);
}

std::string FormatDelimitedText(const TGridModel& grid, char delimiter) {
  std::string out;
  // Every cell of RowCount by ColCount is written, so each line has ColCount-1 delimiters and ends
  // in CRLF.
  for (int32_t r = 0; r < grid.RowCount(); ++r) {
    for (int32_t c = 0; c < grid.ColCount(); ++c) {
      if (c > 0) out.push_back(delimiter);
      out += QuoteIfNeeded(grid.Cell(c, r), delimiter);
    }
    out += "\r\n";
  }
  return out;
}

void SaveDelimitedText(const TGridModel& grid, const std::filesystem::path& fileName, char delimiter) {
  SaveOrFail(fileName, FormatDelimitedText(grid, delimiter));
}

std::string FormatGridHTML(const TGridModel& grid) {
  const TGridHTMLSettings& h = grid.HTMLSettings;
  std::string out = "<html><head><meta charset=\"utf-8\"></head><body>\r\n";
  // Border, spacing and padding are written as plain numbers and the width as a percentage.
  out += "<table border=\"" + std::to_string(h.Border) + "\" cellspacing=\"" + std::to_string(h.CellSpacing) +
         "\" cellpadding=\"" + std::to_string(h.CellPadding) + "\" width=\"" + std::to_string(h.Width) + "%\">\r\n";
  for (int32_t r = 0; r < grid.RowCount(); ++r) {
    out += "<tr>";
    for (int32_t c = 0; c < grid.ColCount(); ++c) {
      TGridCellStyle s = grid.CellStyle(c, r);
      out += "<td";
      // A background colour is added only when the style sets one.
      if (s.Color) out += " bgcolor=\"" + HexColor(*s.Color) + "\"";
      out += ">";
      std::string open, close;
      // Each closing tag is put in front of the others, so they close in reverse order: bold and
      // italic give <b><i>text</i></b>.
      if (s.FontColor) open += "<font color=\"" + HexColor(*s.FontColor) + "\">", close = "</font>" + close;
      if (s.Bold) open += "<b>", close = "</b>" + close;
      if (s.Italic) open += "<i>", close = "</i>" + close;
      if (s.Underline) open += "<u>", close = "</u>" + close;
      const std::string& text = grid.Cell(c, r);
      // An empty cell gets a non-breaking space so it still renders; other text is decoded to
      // UTF-8 before it is escaped.
      out += open + (text.empty() ? std::string("&nbsp;") : HtmlEscape(TextAsUtf8(text))) + close;
      out += "</td>";
    }
    out += "</tr>\r\n";
  }
  out += "</table><p>\r\n</body></html>\r\n";
  return out;
}

void SaveGridHTML(const TGridModel& grid, const std::filesystem::path& fileName) {
  SaveOrFail(fileName, FormatGridHTML(grid));
}

void SaveGridWorksheet(const TGridModel& grid, const std::filesystem::path& fileName) {
  // The library writes to a file name of its own; the finished file is then
  // saved over the target in one step.
  TScratchFolder scratch;
  std::string book = (scratch.path() / "book.xlsx").string();
  std::string tmpdir = scratch.path().string();
  lxw_workbook_options options{};
  // The library's own temporary files go into the scratch folder too.
  options.tmpdir = tmpdir.data();
  lxw_workbook* workbook = workbook_new_opt(book.c_str(), &options);
  // On failure the scratch folder is still removed by its destructor.
  if (workbook == nullptr) CannotCreate(fileName);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  // failure holds the first error; a missing sheet counts as a memory failure.
  lxw_error failure = sheet == nullptr ? LXW_ERROR_MEMORY_MALLOC_FAILED : LXW_NO_ERROR;
  if (failure == LXW_NO_ERROR) {
    grid.ForEachCell([&](int32_t col, int32_t row, const std::string& text) {
      // After the first failed write, the remaining cells are skipped.
      if (failure != LXW_NO_ERROR) return;
      std::string utf8 = TextAsUtf8(text);
      failure = worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                       utf8.c_str(), nullptr);
    });
  }
  lxw_error closed = workbook_close(workbook);  // frees the workbook in every case
  // The close always runs, but its error is kept only when nothing failed earlier, so the first
  // error is the one reported.
  if (failure == LXW_NO_ERROR) failure = closed;
  if (failure != LXW_NO_ERROR)
    throw ECatalogueFormatError("Cannot create file " + fileName.string() + ": " + lxw_strerror(failure));
  std::string bytes;
  {
    // The finished book is read back as bytes; the inner scope closes the stream before the save,
    // and the scratch folder is removed afterwards.
    std::ifstream in(book, std::ios::binary);
    if (!in) CannotCreate(fileName);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  SaveOrFail(fileName, bytes);
}
