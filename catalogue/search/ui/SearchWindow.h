// The search window with everything behind it, made once for the program's
// run: the search's state, its dialogs, the window, and the text report it
// opens. The main window creates one and forwards its search, text report
// and grid print commands here.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

#include "catalogue/ports/Ports.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/search/Search.h"
#include "catalogue/search/ui/SearchForm.h"

struct TReportWindowPorts;

class TSearchWindow {
 public:
  // model, displayColumns (the settings' display columns) and ports must
  // outlive the window. source gives the labels as the main window shows
  // them; plainText reads a stored note.
  TSearchWindow(TRecordModel& model, std::array<int32_t, TSearch::kDisplayColumnCount>& displayColumns,
                const TCataloguePorts& ports, std::function<TSearchSource()> source, TPlainTextFn plainText,
                QWidget* parent);
  ~TSearchWindow();

  TSearch& Search() { return *search_; }
  TSearchForm& Form() { return *form_; }
  // "Report": the modal "Quick Report Setup" over the search list's records.
  void OpenReportSetup();

 private:
  TReportWindowPorts ReportPorts() const;

  TRecordModel& model_;
  TCataloguePorts ports_;
  QWidget* parent_;
  // The program's prompter, its messages parented to the search window.
  std::unique_ptr<TWindowPrompter> prompter_;
  std::unique_ptr<TQtSearchDialogs> dialogs_;
  std::unique_ptr<TSearch> search_;
  // Parented to the main window, which may delete it first.
  QPointer<TSearchForm> form_;
};
