// The main window's record edits and a repeatable random source, for tests
// that run the record model without a window.
#pragma once

#include <cstdint>
#include <random>

#include "catalogue/ports/Ports.h"
#include "catalogue/records/RecordBinder.h"

namespace cataloguetest {

// Keeps what it is shown and counts how often.
class FakeRecordView : public IRecordView {
 public:
  TRecordValues ReadValues() override { return Values; }
  void ShowValues(const TRecordValues& values) override {
    Values = values;
    ++Shown;
  }
  bool SearchListTicked() override { return false; }
  void SetSearchListTicked(bool) override {}
  TRecordValues Values;
  int Shown = 0;
};

class SeededRandom : public IRandom {
 public:
  explicit SeededRandom(uint32_t seed) : engine_(seed) {}
  int32_t Next(int32_t range) override { return std::uniform_int_distribution<int32_t>(0, range - 1)(engine_); }

 private:
  std::mt19937 engine_;
};

}  // namespace cataloguetest
