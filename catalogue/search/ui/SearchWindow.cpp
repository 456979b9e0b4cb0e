/*
 * Builds the search's parts in dependency order: the prompter, the dialog port that uses it,
 * TSearch using both, then the form over TSearch. After that, the prompter and the dialogs are
 * pointed at the form. It also opens the quick report setup over the records with all of the
 * search's column captions.
 */
#include "catalogue/search/ui/SearchWindow.h"

#include "catalogue/report/QuickReport.h"
#include "catalogue/report/ui/QuickReportForms.h"
#include "catalogue/search/SearchReport.h"

TSearchWindow::TSearchWindow(TRecordModel& model, std::array<int32_t, TSearch::kDisplayColumnCount>& displayColumns,
                             const TCataloguePorts& ports, std::function<TSearchSource()> source,
                             TPlainTextFn plainText, QWidget* parent)
    : model_(model), ports_(ports), parent_(parent) {
  // No window yet, since the form is made only after TSearch, which needs this prompter; SetWindow
  // points it at the form once the form exists.
  prompter_ = std::make_unique<TWindowPrompter>(*ports.Prompter, nullptr);
  dialogs_ = std::make_unique<TQtSearchDialogs>(*prompter_, *ports.Menus, ports.Dates, ports.Clock, parent);
  search_ = std::make_unique<TSearch>(model, displayColumns, TSearch::Ports{prompter_.get(), ports.Menus, dialogs_.get()},
                                      std::move(plainText));
  search_->SetSource(std::move(source));
  form_ = new TSearchForm(*search_, *prompter_, parent);
  // Its dialogs and messages come up over it and give it back when they
  // close, whichever window was active as they were raised.
  dialogs_->SetParent(form_);
  prompter_->SetWindow(form_);
  form_->SetReportCommand([this] { OpenReportSetup(); });
}

// The window may have gone with its parent already.
TSearchWindow::~TSearchWindow() { delete form_.data(); }

TReportWindowPorts TSearchWindow::ReportPorts() const {
  return {ports_.Prompter, ports_.Files, ports_.Menus, ports_.Clock};
}

void TSearchWindow::OpenReportSetup() {
  // Captions are indexed by column code, all 27 codes from 0 to 26 in order.
  std::array<std::string, 27> captions;
  for (int code = 0; code < 27; ++code) captions[code] = search_->ColumnCaption(code);
  TQuickReportSetupDialog setup(
      captions, [this](const std::vector<TReportColumn>& columns) { return ReportData(model_, columns); },
      ReportPorts(), form_ && form_->isVisible() ? static_cast<QWidget*>(form_.data()) : parent_);
  setup.exec();
}

