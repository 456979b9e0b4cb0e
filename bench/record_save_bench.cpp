// The cost of one saved record (a changed record saved as a move saves it:
// the row posted and its change-log entry flushed to disk) in databases of
// 1,000, 10,000 and 50,000 records, beside the peer it replaces: "data.dat"
// written whole (temporary file, flush, rename), as every save would have to
// without the log. Median and 90th percentile of the saves of each size.
//
// Usage: bench_record_save_bench [<folder on the disk to measure> [<saves>]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/records/RecordModel.h"
#include "classlib/DB.h"
#include "engine/dataset/QuandraTable.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class View : public IRecordView {
 public:
  TRecordValues ReadValues() override { return Values; }
  void ShowValues(const TRecordValues& values) override { Values = values; }
  bool SearchListTicked() override { return false; }
  void SetSearchListTicked(bool) override {}
  TRecordValues Values;
};

class Prompter : public IPrompter {
 public:
  void Information(const std::string&) override {}
  void Error(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
  TPromptAnswer Confirm(const std::string&, bool) override { return TPromptAnswer::No; }
  std::optional<std::string> InputText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

class Random : public IRandom {
 public:
  int32_t Next(int32_t range) override { return static_cast<int32_t>(next_++ % static_cast<uint32_t>(range)); }

 private:
  uint32_t next_ = 0;
};

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// A grid as records hold them: a header and a few lines.
std::string GridText(int i) {
  std::string grid = "4,5\r\n0,0,Line ID\r\n1,0,Date\r\n2,0,Seller\r\n3,0,Price\r\n";
  for (int line = 1; line <= 3; ++line)
    grid += "0," + std::to_string(line) + "," + std::to_string(line) + "\r\n1," + std::to_string(line) +
            ",2024/03/1" + std::to_string(line) + "\r\n2," + std::to_string(line) + ",Dealer " + std::to_string(i) +
            "\r\n3," + std::to_string(line) + ",12.50\r\n";
  return grid;
}

void Measure(const fs::path& root, int records, int saves) {
  const fs::path folder = root / ("bench" + std::to_string(records));
  fs::remove_all(folder);
  Prompter prompter;
  Random random;
  View view;
  TRecordModelPorts ports;
  ports.Prompter = &prompter;
  ports.Random = &random;
  ports.View = &view;
  {
    TRecordModel maker(ports);
    maker.CreateDatabase(folder);
    // Rows straight into the table: the program's own limit is 10,000.
    auto& data = maker.Table().Data();
    for (int i = 2; i <= records; ++i) {
      data.Append();
      data.FieldByName(TRecordTable::kRecordID).SetAsLargeInt(i);
      data.FieldByName(TRecordTable::kRecordName).SetAsString("Coin " + std::to_string(i));
      for (int n = 1; n <= 10; ++n)
        data.FieldByName(TRecordTable::FieldColumn(n)).SetAsString("value " + std::to_string(n * i));
      data.FieldByName(TRecordTable::kGrid1).SetAsString(GridText(i));
      data.Post();
    }
    maker.SaveFile();
  }
  TRecordModel model(ports);
  model.OpenDatabase(folder);
  std::vector<double> save;
  for (int k = 0; k < saves; ++k) {
    view.Values.Fields[0] = "changed " + std::to_string(k);
    const Clock::time_point start = Clock::now();
    model.SaveRecordData();
    save.push_back(Milliseconds(Clock::now() - start));
  }
  // The peer: the whole table written, a few times, each after a change (a
  // save with nothing new since the last fold writes nothing).
  std::vector<double> whole;
  for (int k = 0; k < 3; ++k) {
    view.Values.Fields[0] = "whole " + std::to_string(k);
    const Clock::time_point start = Clock::now();
    model.SaveFile();
    whole.push_back(Milliseconds(Clock::now() - start));
  }
  std::error_code ec;
  const double size = static_cast<double>(fs::file_size(folder / "data.dat", ec)) / (1 << 20);
  std::printf("| %6d | %7.1f MB | %6.2f | %6.2f | %8.1f | %6.0fx |\n", records, size, Percentile(save, 0.5),
              Percentile(save, 0.9), Percentile(whole, 0.5), Percentile(whole, 0.5) / Percentile(save, 0.5));
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const int saves = argc > 2 ? std::atoi(argv[2]) : 200;
  std::printf("| records | data.dat | saved record median ms | p90 ms | data.dat written whole ms | whole / record |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (int records : {1000, 10000, 50000}) Measure(root, records, saves);
  return 0;
}
