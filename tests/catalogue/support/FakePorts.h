// Ports for tests: answer from a script and record what was asked.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ports/Ports.h"

namespace cataloguetest {

class FakePrompter : public IPrompter {
 public:
  // Each message is kept in Shown with a prefix naming its kind, so tests can check kind and text
  // together, e.g. "info: Please search for report items first."
  void Information(const std::string& text) override { Shown.push_back("info: " + text); }
  void Error(const std::string& text) override { Shown.push_back("error: " + text); }
  TPromptAnswer Confirm(const std::string& text, bool) override {
    Shown.push_back("confirm: " + text);
    // With no scripted answers left, Confirm answers Cancel.
    if (Answers.empty()) return TPromptAnswer::Cancel;
    TPromptAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
  // Only the caption is kept; no text is ever entered.
  std::optional<std::string> InputText(const std::string& caption, const std::string&, const std::string&) override {
    Shown.push_back("input: " + caption);
    return std::nullopt;
  }

  std::vector<std::string> Shown;
  std::deque<TPromptAnswer> Answers;
};

class FakePickList : public IPickList {
 public:
  // Every call gets the same Answer, nullopt unless a test sets it; each request is kept.
  std::optional<size_t> PickOne(const TPickRequest& request) override {
    Requests.push_back(request);
    return Answer;
  }

  std::optional<size_t> Answer;
  std::vector<TPickRequest> Requests;
};

}  // namespace cataloguetest
