#include "catalogue/search/ui/SearchWindow.h"

#include "catalogue/report/QuickReport.h"
#include "catalogue/report/ui/QuickReportForms.h"

TSearchWindow::TSearchWindow(TRecordModel& model, std::array<int32_t, TSearch::kDisplayColumnCount>& displayColumns,
                             const TCataloguePorts& ports, std::function<TSearchSource()> source,
                             TPlainTextFn plainText, QWidget* parent)
    : model_(model), ports_(ports), parent_(parent) {
  dialogs_ = std::make_unique<TQtSearchDialogs>(*ports.Prompter, *ports.Menus, ports.Dates, ports.Clock, parent);
  search_ = std::make_unique<TSearch>(model, displayColumns, TSearch::Ports{ports.Prompter, ports.Menus, dialogs_.get()},
                                      std::move(plainText));
  search_->SetSource(std::move(source));
  form_ = new TSearchForm(*search_, *ports.Prompter, parent);
  // Its dialogs come up over it and give it back when they close.
  dialogs_->SetParent(form_);
  form_->SetReportCommand([this] { OpenReportSetup(); });
}

// The window may have gone with its parent already.
TSearchWindow::~TSearchWindow() { delete form_.data(); }

TReportWindowPorts TSearchWindow::ReportPorts() const {
  return {ports_.Prompter, ports_.Files, ports_.Menus, ports_.Clock};
}

void TSearchWindow::OpenReportSetup() {
  std::array<std::string, 27> captions;
  for (int code = 0; code < 27; ++code) captions[code] = search_->ColumnCaption(code);
  TQuickReportSetupDialog setup(
      captions, [this](const std::vector<TReportColumn>& columns) { return ReportData(model_, columns); },
      ReportPorts(), form_ && form_->isVisible() ? static_cast<QWidget*>(form_.data()) : parent_);
  setup.exec();
}

void TSearchWindow::ShowGridReport(const TGridModel& grid) { ::ShowGridReport(grid, ReportPorts(), parent_); }
