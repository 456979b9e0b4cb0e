// The main window's record edits and a repeatable random source, for tests
// that run the record model without a window.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "catalogue/ports/Ports.h"
#include "catalogue/records/RecordBinder.h"

namespace cataloguetest {

// Keeps what it is shown and counts how often. The search-list box keeps its
// tick only when HoldsTick is set, as the window's box does; otherwise it
// always reads unticked.
class FakeRecordView : public IRecordView {
 public:
  static FakeRecordView HoldingTick() {
    FakeRecordView v;
    v.HoldsTick = true;
    return v;
  }
  TRecordValues ReadValues() override { return Values; }
  void ShowValues(const TRecordValues& values) override {
    Values = values;
    ++Shown;
  }
  bool SearchListTicked() override { return Ticked; }
  void SetSearchListTicked(bool ticked) override {
    if (HoldsTick) Ticked = ticked;
  }
  TRecordValues Values;
  int Shown = 0;
  bool HoldsTick = false;
  bool Ticked = false;
};

// Scripted draws first; then either a fixed-seed generator or, draw i of the
// rest giving (First + i * Step) % range. Every range asked is kept in Ranges.
class FakeRandom : public IRandom {
 public:
  // 0, 1, 2, ... modulo the range.
  FakeRandom() = default;
  static FakeRandom Stepping(int32_t first, int32_t step) {
    FakeRandom r;
    r.first_ = first;
    r.step_ = step;
    return r;
  }
  // The same number every draw.
  static FakeRandom Fixed(int32_t value) { return Stepping(value, 0); }
  static FakeRandom Seeded(uint32_t seed) {
    FakeRandom r;
    r.seeded_ = true;
    r.engine_.seed(seed);
    return r;
  }

  int32_t Next(int32_t range) override {
    Ranges.push_back(range);
    if (!Script.empty()) {
      int32_t v = Script.front();
      Script.pop_front();
      return v;
    }
    if (seeded_) return std::uniform_int_distribution<int32_t>(0, range - 1)(engine_);
    return static_cast<int32_t>((first_ + draws_++ * step_) % range);
  }
  std::deque<int32_t> Script;
  std::vector<int32_t> Ranges;

 private:
  bool seeded_ = false;
  std::mt19937 engine_;
  int64_t first_ = 0;
  int64_t step_ = 1;
  int64_t draws_ = 0;
};

}  // namespace cataloguetest
