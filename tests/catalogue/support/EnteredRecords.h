// A record table entered as the main window enters records, for the tests
// that read it back through search, reports and transfers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "catalogue/records/RecordModel.h"

namespace cataloguetest {

// Creates a new table in folder and enters records 1..count: fill sets the
// window's edits for record i, each new record saves the one before (as the
// New button does) and the last is saved at the end. Fails, and stops, at the
// first record the model refuses to add.
inline ::testing::AssertionResult EnterRecords(TRecordModel& model, TRecordValues& edits,
                                               const std::filesystem::path& folder, int count,
                                               const std::function<void(int, TRecordValues&)>& fill) {
  std::filesystem::create_directories(folder);
  model.CreateNewTable(folder);
  for (int i = 1; i <= count; ++i) {
    if (i > 1 && !model.AddNewRecord()) return ::testing::AssertionFailure() << "record " << i << " not added";
    fill(i, edits);
  }
  model.SaveRecordData();
  return ::testing::AssertionSuccess();
}

}  // namespace cataloguetest
