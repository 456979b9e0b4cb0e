// A record model over a new database in a temporary folder, filled record by
// record, for the windows that read the record table on their own.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "catalogue/records/RecordModel.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/support/TempDir.h"

namespace cataloguetest {

class RecordDatabase {
 public:
  RecordDatabase() {
    TRecordModelPorts ports;
    ports.Prompter = &Prompter;
    ports.Random = &Random;
    ports.View = &View;
    Model = std::make_unique<TRecordModel>(ports);
    std::filesystem::create_directories(Dir / "db");
    Model->CreateNewTable(Dir / "db");
  }

  // The first call fills record 1, later ones add a record; fields maps field
  // numbers (1 to 26) to values. Returns the record's ID.
  std::string Add(const std::string& name, const std::map<int, std::string>& fields = {}) {
    if (added_++ > 0) Model->AddNewRecord();
    View.Values.RecordName = name;
    for (const auto& [n, value] : fields) View.Values.Fields[n - 1] = value;
    Model->SaveRecordData();
    return View.Values.RecordID;
  }

  testsupport::TempDir Dir;
  FakePrompter Prompter;
  FakeRandom Random;
  FakeRecordView View;
  std::unique_ptr<TRecordModel> Model;

 private:
  int added_ = 0;
};

}  // namespace cataloguetest
