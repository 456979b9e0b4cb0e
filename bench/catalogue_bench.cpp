// The catalogue core at growing record counts: import, the search list of
// every record, a return to the search window, "Clear", the text report's
// data and display grid, its CSV and HTML exports, and the close. Each step's
// cost per record is printed at each size; a step whose work grows faster
// than the records shows as a rising per-record cost.
//
//   bench_catalogue_bench [records ...]     (default 1000 10000; at most 10000)
//
// The peer is the floor of every listing: a bare walk over the same record
// table reading the same 28 columns through a table component, in the same
// run. The report's steps are also checked against the goals the program is
// held to at 10,000 records.

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ImportText.h"
#include "catalogue/formats/GridFiles.h"
#include "catalogue/ports/SystemPorts.h"
#include "catalogue/print/PrintDocument.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/records/RecordTable.h"
#include "catalogue/report/QuickReport.h"
#include "catalogue/search/Search.h"
#include "catalogue/search/SearchReport.h"
#include "catalogue/transfer/Import.h"
#include "classlib/DB.h"
#include "engine/dataset/QuandraTable.h"

namespace {

using Clock = std::chrono::steady_clock;

class QuietPrompter : public IPrompter {
 public:
  void Information(const std::string&) override {}
  void Error(const std::string&) override {}
  TPromptAnswer Confirm(const std::string&, bool) override { return TPromptAnswer::Yes; }
  std::optional<std::string> InputText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

// Web IDs must differ: a fixed-seed generator, the same in every run.
class SeededRandom : public IRandom {
 public:
  int32_t Next(int32_t range) override {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<int32_t>(state_ % static_cast<uint64_t>(range));
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// The main window's edits: whatever was loaded last, saved back unchanged.
class PlainView : public IRecordView {
 public:
  TRecordValues ReadValues() override { return values_; }
  void ShowValues(const TRecordValues& values) override { values_ = values; }
  bool SearchListTicked() override { return ticked_; }
  void SetSearchListTicked(bool ticked) override { ticked_ = ticked; }

 private:
  TRecordValues values_;
  bool ticked_ = false;
};

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "catbench.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Step {
  std::string Name;
  double Seconds = 0;
  std::string Note;
};

// Runs of each step: small sizes take more, so that their best is as sure as
// that of the large ones.
int gRepeats = 3;

double Time(const std::function<void()>& work, int repeats = 0) {
  // The best of several runs: the machine is shared.
  if (repeats == 0) repeats = gRepeats;
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::vector<Step> RunSize(int records) {
  std::vector<Step> steps;
  gRepeats = std::max(5, 20000 / records);
  TempFolder temp;
  QuietPrompter prompter;
  SeededRandom random;
  PlainView view;
  TRecordModelPorts ports{&prompter, &random, &view, nullptr, [](uint8_t* d, size_t n) { std::fill(d, d + n, 7); }};
  TRecordModel model(ports);
  // A database as the program makes it: its change log takes the import.
  model.CreateDatabase(temp.path() / "db");

  // Import: the file of records - 1 lines, so the database holds `records`.
  const std::filesystem::path csv = temp.path() / "import.csv";
  std::ofstream(csv, std::ios::binary) << ImportText(records - 1);
  std::array<std::string, TRecordTable::kFieldCount> names;
  for (int n = 1; n <= TRecordTable::kFieldCount; ++n) names[n - 1] = "Field " + std::to_string(n);
  {
    TImportPorts ports;
    ports.Prompter = &prompter;
    TImport import(model, ports, names, "Name");
    import.Activate();
    const double read = Time([&] { import.LoadFile(csv); });
    import.SelectField(0, import.FieldMenu().size() - 1);  // the record name
    for (int c = 1; c <= TRecordTable::kFieldCount; ++c) import.SelectField(c, static_cast<size_t>(c));
    steps.push_back({"import: read the file", read, ""});
    steps.push_back({"import: make the records", Time([&] { import.PerformImport(); }, 1),
                     std::to_string(model.RecordCount()) + " records"});
  }
  if (model.RecordCount() != records) throw std::runtime_error("import made " + std::to_string(model.RecordCount()));

  // The peer: a bare walk reading what the list shows.
  steps.push_back({"peer: bare walk of 28 columns", Time([&] {
                     TQuandraTable t;
                     t.SetDatabaseName("MEMORY");
                     t.SetTableName(TRecordTable::kTableName);
                     t.Open();
                     std::vector<classlib::TField*> fields{&t.FieldByName(TRecordTable::kRecordID),
                                                           &t.FieldByName(TRecordTable::kRecordName)};
                     for (int n = 1; n <= TRecordTable::kFieldCount; ++n)
                       fields.push_back(&t.FieldByName(TRecordTable::FieldColumn(n)));
                     size_t bytes = 0;
                     for (t.First(); !t.Eof(); t.Next())
                       for (classlib::TField* f : fields) bytes += f->AsString().size();
                     t.Close();
                     if (bytes == 0) throw std::runtime_error("nothing read");
                   }),
                   ""});

  TTemplateState state;
  for (int n = 1; n <= TRecordTable::kFieldCount; ++n) state.FieldNames[n - 1] = names[n - 1];
  std::array<int32_t, TSearch::kDisplayColumnCount> columns;
  columns.fill(-1);
  for (int code = 0; code <= TRecordTable::kFieldCount; ++code) columns[code] = code;
  TSearch search(model, columns, TSearch::Ports{&prompter, nullptr, nullptr});
  search.SetSource([&] { return TSearchSource{&state, "Name", {"Extra One", "Extra Two", "File"}}; });

  // "Search" with no term lists every record, then the list is shown.
  TGridModel list;
  steps.push_back({"search with no term + search list", Time([&] {
                     model.SearchList().Clear();
                     search.PerformSearch();
                     list = search.SearchListGrid();
                   }),
                   std::to_string(list.RowCount() - 1) + " rows x " + std::to_string(list.ColCount()) + " columns"});
  if (list.RowCount() != records + 1) throw std::runtime_error("the list lacks records");
  steps.push_back({"search list alone", Time([&] { list = search.SearchListGrid(); }), ""});

  // Coming back to the search window: the main window saves its record and
  // loads it again, the window finds nothing changed.
  model.LoadRecordData();  // the record's "Search List" box follows the search
  const TSearch::TListBasis shown = search.ListBasis();
  bool rebuilt = false;
  const double back = Time([&] {
    model.SaveRecordData();
    rebuilt = !(search.ListBasis() == shown);
    model.LoadRecordData();
  });
  steps.push_back({"return to the search window", back, rebuilt ? "REBUILT" : "list kept"});

  // The text report over every column.
  std::vector<TReportColumn> reportColumns;
  for (int code = 0; code <= TRecordTable::kFieldCount; ++code)
    reportColumns.push_back({search.ColumnCaption(code), code});
  TGridModel data;
  steps.push_back({"report data", Time([&] { data = ReportData(model, reportColumns); }), ""});
  TSystemClock clock;  // the pages carry today's date
  TQuickReport report(data, TQuickReport::Ports{&prompter, nullptr, &clock});
  report.ResetFilters();
  TGridModel shownGrid;
  steps.push_back({"report display grid", Time([&] { shownGrid = report.DisplayGrid(); }), ""});
  // The pages of the print preview (text measured by average sizes).
  TApproxTextMeasure measure;
  size_t pages = 0;
  steps.push_back({"report pages (print preview)", Time([&] { pages = report.BuildDocument(measure).Pages.size(); }),
                   ""});
  steps.back().Note = std::to_string(pages) + " pages";
  const std::filesystem::path out = temp.path() / "report";
  steps.push_back({"CSV export", Time([&] { SaveDelimitedText(shownGrid, out.string() + ".csv"); }), ""});
  steps.push_back({"HTML export", Time([&] { SaveGridHTML(shownGrid, out.string() + ".htm"); }), ""});
  steps.push_back({"report to CSV (data, grid, export)", Time([&] {
                     TQuickReport r(ReportData(model, reportColumns), TQuickReport::Ports{&prompter, nullptr, nullptr});
                     r.ResetFilters();
                     SaveDelimitedText(r.DisplayGrid(), out.string() + "2.csv");
                   }),
                   ""});

  steps.push_back({"Clear on a full list", Time([&] {
                     model.SearchList().Clear();
                     list = search.SearchListGrid();
                     search.PerformSearch();  // full again for the next round
                   }, 1),
                   "includes refilling"});
  steps.push_back({"Clear alone", Time([&] {
                     model.SearchList().Clear();
                     list = search.SearchListGrid();
                   }, 1),
                   ""});

  // The close: the first after the import writes "data.dat" whole (the
  // import's log folded into it); a close with nothing new writes only the
  // state file.
  steps.push_back({"close after the import", Time([&] { model.SaveFile(); }, 1), ""});
  steps.push_back({"close with nothing new", Time([&] { model.SaveFile(); }), ""});
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    int n = 0;
    const std::string_view arg(argv[i]);
    if (std::from_chars(arg.data(), arg.data() + arg.size(), n).ec != std::errc() || n < 2 ||
        n > TRecordTable::kRecordLimit) {
      std::fprintf(stderr, "usage: %s [records 2..%d ...]\n", argv[0], TRecordTable::kRecordLimit);
      return 2;
    }
    sizes.push_back(n);
  }
  if (sizes.empty()) sizes = {1000, TRecordTable::kRecordLimit};
  try {
    std::vector<std::vector<Step>> results;
    for (int n : sizes) results.push_back(RunSize(n));
    std::printf("%-38s", "step (best run; microseconds/record)");
    for (int n : sizes) std::printf(" %12d rec", n);
    if (sizes.size() > 1) std::printf("   last/first");
    std::printf("   seconds at %d  vs peer\n", sizes.back());
    bool flat = true;
    for (size_t s = 0; s < results.front().size(); ++s) {
      std::printf("%-38s", results.front()[s].Name.c_str());
      for (size_t k = 0; k < sizes.size(); ++k) std::printf(" %16.2f", 1e6 * results[k][s].Seconds / sizes[k]);
      const double first = results.front()[s].Seconds / sizes.front();
      const double last = results.back()[s].Seconds / sizes.back();
      if (sizes.size() > 1) {
        const double ratio = first > 0 ? last / first : 0;
        std::printf("   %9.2fx", ratio);
        if (ratio > 1.5 && results.back()[s].Seconds > 0.01) flat = false;
      }
      const double peer = results.back()[2].Seconds;
      std::printf("   %9.4f  %6.2fx  %s\n", results.back()[s].Seconds, peer > 0 ? results.back()[s].Seconds / peer : 0,
                  results.back()[s].Note.c_str());
    }
    if (sizes.back() == TRecordTable::kRecordLimit) {
      auto seconds = [&](const char* name) {
        for (const Step& st : results.back())
          if (st.Name == name) return st.Seconds;
        return 0.0;
      };
      struct Goal {
        const char* step;
        double limit;
      } goals[] = {{"search list alone", 0.3},
                   {"report to CSV (data, grid, export)", 0.5},
                   {"return to the search window", 0.1}};
      for (const Goal& g : goals)
        std::printf("goal %-36s < %.1f s: %s (%.4f s)\n", g.step, g.limit, seconds(g.step) < g.limit ? "met" : "MISSED",
                    seconds(g.step));
    }
    if (sizes.size() > 1)
      std::printf("per-record cost within 1.5x from %d to %d records (steps over 10 ms): %s\n", sizes.front(),
                  sizes.back(), flat ? "yes" : "NO");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
