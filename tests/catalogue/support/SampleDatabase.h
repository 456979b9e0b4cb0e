// A database folder with a few records, made through the record model and
// saved, for window tests and the program's start under a virtual screen.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/records/RecordModel.h"
#include "catalogue/ports/SystemPorts.h"
#include "tests/catalogue/support/FakePorts.h"

namespace cataloguetest {

struct SampleRecord {
  std::string Name;
  // Fields 1, 2, 3, ...; the rest stay empty.
  std::vector<std::string> Fields;
  std::string Extra1;
};

// Creates database in programFolder holding records (record IDs 1, 2, ...).
// No other record table may be open while it runs.
inline void MakeSampleDatabase(const std::filesystem::path& programFolder, const std::string& database,
                               const std::vector<SampleRecord>& records) {
  struct View : IRecordView {
    TRecordValues ReadValues() override { return Values; }
    void ShowValues(const TRecordValues& v) override { Values = v; }
    bool SearchListTicked() override { return false; }
    void SetSearchListTicked(bool) override {}
    TRecordValues Values;
  } view;
  FakePrompter prompter;
  TSystemRandom random;
  TRecordModelPorts ports;
  ports.Prompter = &prompter;
  ports.Random = &random;
  ports.View = &view;
  TRecordModel model(ports);
  const std::filesystem::path folder = programFolder / database;
  std::filesystem::create_directories(folder);
  model.Database().Title = database;
  model.CreateNewTable(folder);
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) model.AddNewRecord();
    view.Values.RecordName = records[i].Name;
    for (size_t f = 0; f < records[i].Fields.size() && f < view.Values.Fields.size(); ++f)
      view.Values.Fields[f] = records[i].Fields[f];
    view.Values.Extra1 = records[i].Extra1;
    model.SaveRecordData();
  }
  model.SaveFile();
}

}  // namespace cataloguetest
