// Scripted menus, calendar and record fields for the field and grid tests.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/fields/Fields.h"
#include "catalogue/ports/Ports.h"

namespace cataloguetest {

// Answers are used up in order, one per PopUp, and every menu shown is kept in Shown, including
// menus asked after the script runs out. With no answers left, PopUp returns nullopt, the same as
// a queued nullopt, so both read as a menu closed without a choice.
class FakeMenus : public IMenuChooser {
 public:
  std::optional<std::vector<size_t>> PopUp(const std::vector<TMenuItem>& items) override {
    Shown.push_back(items);
    if (Answers.empty()) return std::nullopt;
    auto a = Answers.front();
    Answers.pop_front();
    return a;
  }
  std::deque<std::optional<std::vector<size_t>>> Answers;
  std::vector<std::vector<TMenuItem>> Shown;
};

class FakeDates : public IDatePicker {
 public:
  // Every call gets the same Answer; Starts keeps each start date in the order asked.
  std::optional<TCalendarDate> PickDate(const TCalendarDate& start) override {
    Starts.push_back(start);
    return Answer;
  }
  std::optional<TCalendarDate> Answer;
  std::vector<TCalendarDate> Starts;
};

class FakeClock : public IClock {
 public:
  TLocalDateTime Now() override { return Time; }
  // Every Now() returns this fixed time until a test sets another.
  TLocalDateTime Time{{2026, 3, 4}, 10, 0, 0, 0};
};

// The record's 26 field texts.
class FakeFieldHost : public IFieldHost {
 public:
  // n counts from 1, so field 1 is Fields[0]; Sets keeps each field number written, in order and
  // with repeats.
  std::string FieldText(int n) override { return Fields[n - 1]; }
  void SetFieldText(int n, const std::string& text) override {
    Fields[n - 1] = text;
    Sets.push_back(n);
  }
  // The flag picks between two lists the test fills beforehand; nothing is filtered here.
  std::vector<std::string> RelatedEntries(bool searchListOnly) override {
    return searchListOnly ? SearchListEntries : AllEntries;
  }
  // Always reports success, whatever the ID, and keeps each ID in Viewed.
  bool ViewRecord(const std::string& id) override {
    Viewed.push_back(id);
    return true;
  }
  // Keeps the last field list asked and returns DiagramAnswer, nullopt unless a test sets it.
  std::optional<std::string> ShowDiagram(const std::vector<int>& fields) override {
    DiagramFields = fields;
    return DiagramAnswer;
  }
  void LabelsChanged() override { ++LabelChanges; }

  std::array<std::string, 26> Fields;
  std::vector<int> Sets;
  std::vector<std::string> AllEntries, SearchListEntries, Viewed;
  std::vector<int> DiagramFields;
  std::optional<std::string> DiagramAnswer;
  int LabelChanges = 0;
};

}  // namespace cataloguetest
