// Plugs the search window, the text report and grid one's "Print" into the
// main window's hooks. The program makes one beside the controller and
// attaches it once the main window exists; the search window itself is made
// at the first search command, when the settings (its display columns) are
// loaded, and lives until the program ends.
#pragma once

#include <memory>

#include "catalogue/main/MainController.h"
#include "catalogue/search/ui/SearchWindow.h"

class TMainWindow;

class TSearchHookup : public ISearchResults {
 public:
  // Fills the controller's hooks; controller outlives this.
  explicit TSearchHookup(TMainController& controller);
  ~TSearchHookup() override;
  // The window the search window belongs to; it must be attached before a
  // command runs.
  void Attach(TMainWindow& window);
  // Made on first use.
  TSearchWindow& Window();
  bool HasWindow() const { return window_ != nullptr; }

  // ---- ISearchResults: the search window's list (a header and one empty
  // row before any search)
  int RowCount() override;
  int CurrentRow() override;
  void SetCurrentRow(int row) override;
  std::string RecordIDAt(int row) override;

 private:
  TSearchSource Source() const;

  TMainController& controller_;
  TMainWindow* main_ = nullptr;
  std::unique_ptr<TSearchWindow> window_;
};
