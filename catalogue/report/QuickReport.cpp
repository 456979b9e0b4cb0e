/*
 * Supports the quick report in three ways: it saves and loads lists of report columns, builds the
 * column list from a menu of field captions, and shows, filters, prints and exports a grid of
 * report data. GridReportData trims the source grid and turns multi-line cells into lines.
 * TQuickReport keeps one filter per column, and Accepts tests each row against them. DisplayGrid
 * keeps the header row and the rows that pass. The print document and the three exports all start
 * from DisplayGrid, so they show the same rows as the screen. File choice, messages and the
 * current date come through the ports.
 */
#include "catalogue/report/QuickReport.h"

#include <algorithm>
#include <optional>

#include "catalogue/formats/GridFiles.h"
#include "catalogue/formats/ProgramFile.h"
#include "catalogue/formats/TaggedStream.h"
#include "catalogue/grids/RecordGrid.h"
#include "classlib/FileUtils.h"
#include "classlib/Text.h"

// ---- report format file

std::string WriteReportFormat(const std::vector<TReportColumn>& columns) {
  // Writes a tagged list of caption and code pairs, in column order, which ReadReportFormat reads
  // back.
  std::string out;
  TTaggedWriter w(out);
  w.WriteListBegin();
  for (const TReportColumn& c : columns) {
    w.WriteString(c.Caption);
    w.WriteInteger(c.Code);
  }
  w.WriteListEnd();
  return out;
}

void ReadReportFormat(std::string_view data, std::vector<TReportColumn>& columns) {
  TTaggedReader r(data);
  r.ReadListBegin();
  while (!r.EndOfList()) {
    // Each field once: a file with more columns was not written here.
    if (columns.size() >= kMaxReportColumns)
      throw ECatalogueFormatError("A report format holds more than " + std::to_string(kMaxReportColumns) + " columns");
    // Each column is appended to the vector passed in, so a throw leaves the columns read before
    // it there.
    TReportColumn c;
    c.Caption = r.ReadString();
    c.Code = r.ReadInteger();
    columns.push_back(std::move(c));
  }
  r.ReadListEnd();
}

namespace {

// A multi-line cell keeps its lines joined by TAB: the report shows them, and
// exports them, as lines.
std::string ReportCellText(const std::string& cell) {
  // Cells with no TAB or CR are returned unchanged, without being split by NotesLines.
  if (cell.find_first_of("\t\r") == std::string::npos) return cell;
  std::string text;
  for (const std::string& line : NotesLines(cell)) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace

TGridModel GridReportData(const TGridModel& grid) {
  // A trailing row with every cell empty is dropped. With 5 rows and row 4 blank, 4 are kept. A
  // one-row grid keeps its header, and the output always has at least 2 rows.
  int32_t last = grid.RowCount() - 1;
  bool lastUsed = false;
  for (int32_t c = 0; c < grid.ColCount() && !lastUsed && last > 0; ++c) lastUsed = !grid.Cell(c, last).empty();
  const int32_t rows = std::max(1, lastUsed ? last + 1 : last);
  TGridModel out(grid.ColCount(), std::max(2, rows));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < grid.ColCount(); ++c) out.SetCell(c, r, ReportCellText(grid.Cell(c, r)));
  return out;
}

// ---- set-up

TQuickReportSetup::TQuickReportSetup(std::array<std::string, 27> captions, Ports ports)
    : captions_(std::move(captions)), ports_(ports) {}

std::vector<TQuickReportSetup::TMenuEntry> TQuickReportSetup::AddMenu() const {
  std::vector<TMenuEntry> menu;
  for (int32_t code = 0; code < static_cast<int32_t>(captions_.size()); ++code) {
    // The entry is hidden when its caption is the user-defined placeholder, and disabled below
    // when a column already uses its code.
    TMenuEntry e{captions_[code], code, captions_[code] != ReportMsg::kUserDefined, true};
    for (const TReportColumn& c : columns_)
      if (c.Code == code) e.Enabled = false;
    menu.push_back(std::move(e));
  }
  return menu;
}

bool TQuickReportSetup::Add(int32_t code) {
  // Only visible, enabled menu entries are added, so a code is never added twice.
  for (const TMenuEntry& e : AddMenu())
    if (e.Code == code && e.Visible && e.Enabled) {
      columns_.push_back({e.Caption, code});
      return true;
    }
  return false;
}

void TQuickReportSetup::Remove(size_t index) {
  if (index < columns_.size()) columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool TQuickReportSetup::MoveUp(size_t index) {
  if (index == 0 || index >= columns_.size()) return false;
  std::swap(columns_[index], columns_[index - 1]);
  return true;
}

bool TQuickReportSetup::MoveDown(size_t index) {
  // The index + 1 test also refuses the last row and any index past the end.
  if (columns_.size() < 2 || index + 1 >= columns_.size()) return false;
  std::swap(columns_[index], columns_[index + 1]);
  return true;
}

bool TQuickReportSetup::Save() {
  auto file = ports_.Files->SaveFile("Save", ReportMsg::kFormatFilter, {});
  if (!file || file->empty()) return false;
  // The format extension is added only when the chosen name has none.
  if (!file->has_extension()) file->replace_extension(ReportMsg::kFormatExtension);
  classlib::SaveFileAtomically(*file, WriteReportFormat(columns_));
  ports_.Prompter->Information(ReportMsg::kFormatSaved);
  return true;
}

namespace {

// Report formats are a few hundred bytes; anything far larger is no format.
constexpr std::uintmax_t kMaxFormatFileSize = 1 << 20;

}  // namespace

bool TQuickReportSetup::Load() {
  const auto file = ports_.Files->OpenFile("Open", ReportMsg::kFormatFilter, {});
  if (!file || file->empty()) return false;
  // The list is cleared first, so loading replaces the columns instead of adding to them.
  columns_.clear();
  bool ok = false;
  try {
    if (std::optional<std::string> bytes = ReadProgramFile(*file, kMaxFormatFileSize)) {
      ReadReportFormat(*bytes, columns_);
      ok = true;
    }
  } catch (const ECatalogueFormatError&) {
    // Damaged, too large or unreadable: the message below says so.
  }
  // Codes are outside input: a column of a code no field has prints nothing.
  ports_.Prompter->Information(ok ? ReportMsg::kFormatLoaded : ReportMsg::kFormatInvalid);
  return ok;
}

// ---- report window

std::string DateRangeText(const std::string& from, const std::string& to) {
  return from + ReportMsg::kRangeSeparator + to;
}

TQuickReport::TQuickReport(TGridModel data, Ports ports) : data_(std::move(data)), ports_(ports) { ResetFilters(); }

void TQuickReport::ResetFilters() {
  // One filter per column, all empty at first; a column whose header cell contains "date", in any
  // case, filters by a date range.
  filters_.assign(static_cast<size_t>(std::max(0, data_.ColCount())), {});
  for (int32_t c = 0; c < data_.ColCount(); ++c)
    if (classlib::LowerCase(data_.Cell(c, 0)).find("date") != std::string::npos)
      filters_[c].Kind = TReportFilterKind::DateRange;
}

void TQuickReport::SetTextFilter(size_t column, const std::string& text) {
  TReportFilter& f = filters_.at(column);
  // A text filter keeps its text in From, which Accepts compares, and in Shown, which marks the
  // filter as set.
  f.Shown = f.From = f.To = text;
}

void TQuickReport::SetDateFilter(size_t column, const std::string& from, const std::string& to,
                                 const std::string& shown) {
  TReportFilter& f = filters_.at(column);
  f.From = from;
  f.To = to;
  f.Shown = shown;
}

std::string TQuickReport::Today() const { return FormatPickedDate(ports_.Clock->Now().Date); }

namespace {

// "MM/DD" as a month-and-day number; nothing when it is no date of year.
// The date boxes leave a blank for an unused first digit (" 3/01").
std::optional<int> MonthDay(std::string_view text, int year) {
  auto number = [](std::string_view s) -> std::optional<int> {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // A part must be one or two digits once the blanks are trimmed, so " 3" gives 3 but "123"
    // gives nothing.
    if (s.empty() || s.size() > 2) return std::nullopt;
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto month = number(text.substr(0, slash));
  const auto day = number(text.substr(slash + 1));
  if (!month || !day || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Leap years follow the Gregorian rule with the year given. "02/29" passes for 2024 but not for
  // 2023.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (*day > kDays[*month - 1] + (*month == 2 && leap ? 1 : 0)) return std::nullopt;
  // March 5 becomes 305, so month-and-day values compare in calendar order within a year.
  return *month * 100 + *day;
}

// Gives two digits; 7 becomes "07".
std::string Pad2(int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); }

}  // namespace

bool TQuickReport::Accepts(int32_t row) const {
  for (size_t c = 0; c < filters_.size(); ++c) {
    const TReportFilter& f = filters_[c];
    // An empty Shown means the column has no filter.
    if (f.Shown.empty()) continue;
    const std::string& cell = data_.Cell(static_cast<int32_t>(c), row);
    if (f.Kind == TReportFilterKind::Text) {
      // The whole cell must match the filter text under SameText.
      if (!classlib::SameText(cell, f.From)) return false;
      continue;
    }
    const TCalendarDate today = ports_.Clock->Now().Date;
    const auto from = MonthDay(f.From, today.Year);
    const auto to = MonthDay(f.To, today.Year);
    // Characters 6 to 10 of "YYYY/MM/DD" are its month and day.
    const auto date = cell.empty() ? MonthDay(Pad2(today.Month) + "/" + Pad2(today.Day), today.Year)
                      : cell.size() >= 10 ? MonthDay(std::string_view(cell).substr(5, 5), today.Year)
                                          : std::nullopt;
    // The range is inclusive at both ends and ignores years; a range whose from value comes after
    // its to value passes no row.
    if (!from || !to || !date || *date < *from || *date > *to) return false;
  }
  return true;
}

TGridModel TQuickReport::DisplayGrid() const {
  // The row each data row takes in the display grid, -1 when filtered out.
  std::vector<int32_t> shownAt(static_cast<size_t>(std::max(data_.RowCount(), 1)), -1);
  // The header row is always shown, at row 0.
  shownAt[0] = 0;
  int32_t shown = 1;
  for (int32_t row = 1; row < data_.RowCount(); ++row)
    if (Accepts(row)) shownAt[row] = shown++;
  // When every row passes, the data is returned as it is, without building a copy.
  if (shown == data_.RowCount()) return data_;  // no row filtered out
  // At least two rows, so a report with only the header keeps one empty data row.
  TGridModel out(data_.ColCount(), std::max<int32_t>(2, shown));
  // One pass over the cells in their order, so each lands after the last.
  data_.ForEachCell([&](int32_t col, int32_t row, const std::string& text) {
    if (shownAt[row] >= 0) out.SetCell(col, shownAt[row], text);
  });
  return out;
}

std::array<std::string, 3> TQuickReport::Captions(const TReportBand& band) const {
  std::array<std::string, 3> extra;
  // PageNumberAt and DateAt pick caption 1 to 3 for the page token and today's date; any other
  // value adds nothing.
  if (band.PageNumberAt >= 1 && band.PageNumberAt <= 3)
    extra[band.PageNumberAt - 1] += std::string(" ") + ReportMsg::kPageToken;
  if (band.DateAt >= 1 && band.DateAt <= 3) extra[band.DateAt - 1] += " " + Today();
  std::array<std::string, 3> captions;
  for (size_t i = 0; i < 3; ++i) captions[i] = band.Texts[i] + " " + extra[i];
  return captions;
}

TPrintDocument TQuickReport::BuildDocument(ITextMeasure& measure) const { return BuildDocument(measure, Paper); }

TPrintDocument TQuickReport::BuildDocument(ITextMeasure& measure, const TPageSetup& paper) const {
  TPrintDocument doc;
  doc.Title = ReportMsg::kReportCaption;
  doc.Setup = paper;
  doc.Setup.TopMargin = TopMargin;
  doc.Setup.BottomMargin = BottomMargin;
  doc.Setup.LeftMargin = LeftMargin;
  doc.Setup.RightMargin = RightMargin;
  doc.DateText = Today();
  auto band = [&](const TReportBand& from, TPageBand& to) {
    to.Visible = from.Visible;
    to.ShowLine = from.ShowLine;
    to.Height = from.Height;
    to.Fonts = from.Fonts;
    to.Captions = Captions(from);
  };
  band(Header, doc.Header);
  band(Footer, doc.Footer);

  const TGridModel shown = DisplayGrid();
  TPrintGrid grid;
  grid.Font = ReportFont;
  grid.HeaderFont = ReportFont;
  grid.HeaderFont.Bold = true;
  // With no row passing, the grid keeps one empty row: it is not printed.
  int32_t rows = shown.RowCount();
  // When the one data row is that empty filler, only the header is printed.
  if (rows == 2) {
    bool empty = true;
    for (int32_t c = 0; c < shown.ColCount() && empty; ++c) empty = shown.Cell(c, 1).empty();
    if (empty) rows = 1;
  }
  for (int32_t r = 0; r < rows; ++r) {
    std::vector<std::string> cells;
    for (int32_t c = 0; c < shown.ColCount(); ++c) cells.push_back(shown.Cell(c, r));
    grid.Rows.push_back(std::move(cells));
  }
  const TPrintRect body = doc.BodyArea();
  doc.AddPage();
  LayOutGrid(doc, grid, 0, body.X, body.Y, body.Width, measure);
  return doc;
}

bool TQuickReport::Export(const std::string& caption, const char* filter, const char* extension,
                          void (*save)(const TGridModel&, const std::filesystem::path&)) {
  auto file = ports_.Files->SaveFile(caption, filter, {});
  if (!file || file->empty()) return false;
  // A name typed without an extension gets the format's.
  if (!file->has_extension()) *file += extension;
  save(DisplayGrid(), *file);
  ports_.Prompter->Information(ReportMsg::kExported);
  return true;
}

bool TQuickReport::ExportWorksheet() {
  return Export("Excel Export", ReportMsg::kWorksheetFilter, ".xlsx", SaveGridWorksheet);
}

bool TQuickReport::ExportCSV() {
  // The CSV writer is wrapped in a lambda that matches the function-pointer type Export takes.
  return Export("CSV Export", ReportMsg::kCSVFilter, ".csv",
                [](const TGridModel& g, const std::filesystem::path& f) { SaveDelimitedText(g, f); });
}

bool TQuickReport::ExportHTML() { return Export("HTML Export", ReportMsg::kHTMLFilter, ".htm", SaveGridHTML); }
