// The text report: its set-up (the report's columns, saved and loaded as
// ".qrf" report formats), its data (the search list's records, each cell
// read from the record by field code), and the report window's rules: column
// filters, the header and footer captions, the printed pages and the exports.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/formats/GridModel.h"
#include "catalogue/ports/Ports.h"
#include "catalogue/print/PrintDocument.h"
#include "catalogue/report/ReportMessages.h"

// A report column: its caption and what it prints, 0 the record name or 1 to
// 26 a field.
struct TReportColumn {
  std::string Caption;
  int32_t Code = 0;
  bool operator==(const TReportColumn&) const = default;
};

// The record name and the 26 fields, each at most once.
inline constexpr size_t kMaxReportColumns = 27;

// The report format file: list begin, caption and code per column, list end.
std::string WriteReportFormat(const std::vector<TReportColumn>& columns);
// Appends the file's columns to columns; raises ECatalogueFormatError on a
// damaged file or one of more than kMaxReportColumns columns, leaving the
// columns read before.
void ReadReportFormat(std::string_view data, std::vector<TReportColumn>& columns);

// The report data of a record grid's print: the grid's header row, then its
// lines; the last row too when any of its cells holds text. A multi-line
// cell's lines are joined by line feeds.
TGridModel GridReportData(const TGridModel& grid);

// The set-up window "Quick Report Setup".
class TQuickReportSetup {
 public:
  struct Ports {
    IPrompter* Prompter = nullptr;
    IFileChooser* Files = nullptr;
  };
  // captions: the record-name caption (code 0) and the labels of fields 1 to 26.
  TQuickReportSetup(std::array<std::string, 27> captions, Ports ports);

  struct TMenuEntry {
    std::string Caption;
    int32_t Code = 0;
    bool Visible = true;
    bool Enabled = true;
  };
  // The add menu: codes 0 to 26, "User Defined" hidden, entries in the list disabled.
  std::vector<TMenuEntry> AddMenu() const;
  const std::vector<TReportColumn>& Columns() const { return columns_; }
  // Appends the entry of code; false when it is not enabled.
  bool Add(int32_t code);
  void Remove(size_t index);
  // Swap with the neighbour; false at either end.
  bool MoveUp(size_t index);
  bool MoveDown(size_t index);
  bool CanGenerate() const { return !columns_.empty(); }
  // "Save": the save dialog; a name without an extension gets ".qrf".
  bool Save();
  // "Load": replaces the columns with the file's. A damaged file is reported
  // and leaves the columns read before the damage.
  bool Load();

 private:
  std::array<std::string, 27> captions_;
  Ports ports_;
  std::vector<TReportColumn> columns_;
};

// Report window settings of a header or footer band.
struct TReportBand {
  bool Visible = true;
  bool ShowLine = false;
  double Height = 0.5;
  std::array<std::string, 3> Texts;  // left, centre, right
  // 0 none, 1 left, 2 centre, 3 right.
  int PageNumberAt = 0;
  int DateAt = 0;
  std::array<TPrintFont, 3> Fonts;
};

enum class TReportFilterKind { Text = 1, DateRange = 3 };

struct TReportFilter {
  TReportFilterKind Kind = TReportFilterKind::Text;
  std::string Shown;  // the selection grid's cell: empty applies nothing
  std::string From;
  std::string To;
};

// The date range dialog's answer: the range text shown is From + " to " + To.
std::string DateRangeText(const std::string& from, const std::string& to);

// The report window "Report and Print".
class TQuickReport {
 public:
  struct Ports {
    IPrompter* Prompter = nullptr;
    IFileChooser* Files = nullptr;
    IClock* Clock = nullptr;
  };
  // data: row 0 the captions, then the rows. Filters start empty.
  TQuickReport(TGridModel data, Ports ports);

  const TGridModel& Data() const { return data_; }
  const std::vector<TReportFilter>& Filters() const { return filters_; }
  // Activation: every filter emptied; a column whose caption holds "date"
  // (any case) takes a date range, the others a text.
  void ResetFilters();
  void SetTextFilter(size_t column, const std::string& text);
  void SetDateFilter(size_t column, const std::string& from, const std::string& to, const std::string& shown);

  // The header row and the rows every filter accepts: a text filter equal to
  // the cell ignoring case; a date range "MM/DD" to "MM/DD" of this year over
  // the month and day of a "YYYY/MM/DD" cell (an empty cell is today). A
  // range that does not read as dates accepts nothing.
  TGridModel DisplayGrid() const;

  // Print settings (inches).
  double TopMargin = 0.5, BottomMargin = 0.5, LeftMargin = 0.5, RightMargin = 0.5;
  TReportBand Header;
  TReportBand Footer;
  TPrintFont ReportFont;
  TPageSetup Paper;  // paper size; the margins above win

  // The three captions of a band: its text, a blank, and the page-number
  // token and today's date where they are placed.
  std::array<std::string, 3> Captions(const TReportBand& band) const;
  // Today as the catalogue writes dates.
  std::string Today() const;
  // The pages: the display grid from the top-left margin (below the header)
  // over the printable width, its header row on every page.
  TPrintDocument BuildDocument(ITextMeasure& measure) const;
  TPrintDocument BuildDocument(ITextMeasure& measure, const TPageSetup& paper) const;

  // Exports of the display grid through the save dialog; "File exported."
  // after each. No name chosen does nothing; a name without an extension
  // gets the format's (".xlsx", ".csv", ".htm").
  bool ExportWorksheet();
  bool ExportCSV();
  bool ExportHTML();

 private:
  bool Export(const std::string& caption, const char* filter, const char* extension,
              void (*save)(const TGridModel&, const std::filesystem::path&));
  bool Accepts(int32_t row) const;

  TGridModel data_;
  Ports ports_;
  std::vector<TReportFilter> filters_;
};
