/*
 * Connects the main controller's search hooks to a search window built on first need, and answers
 * the controller's questions about the search list from that window. The constructor fills the
 * hooks and registers itself as the search results. Attach must supply the main window before
 * Window() is called; Window() also needs loaded settings and throws otherwise. Hooks that only
 * refresh or close the window do nothing while it does not exist.
 */
#include "catalogue/search/ui/SearchHookup.h"

#include <QTableView>

#include "catalogue/config/SettingsRecord.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/main/ui/MainWindow.h"
#include "catalogue/notes/Rtf.h"
#include "catalogue/report/ui/QuickReportForms.h"
#include "classlib/SysUtils.h"

TSearchHookup::TSearchHookup(TMainController& controller) : controller_(controller) {
  TMainHooks& hooks = controller.Hooks();
  hooks.SearchResults = this;
  // Showing the search builds the window on first use, so this hook can throw the not-ready error.
  hooks.ShowSearch = [this] {
    TSearchForm& form = Window().Form();
    form.show();
    form.raise();
    form.activateWindow();
  };
  hooks.TextReport = [this] { Window().OpenReportSetup(); };
  // This hook and the next never create the window; before it exists there is nothing to refresh
  // or close.
  hooks.SearchListChanged = [this] {
    if (window_) window_->Form().refresh();
  };
  hooks.CloseSearchWindow = [this] {
    if (window_) window_->Form().close();
  };
  // Grid one's page prints through the report window.
  hooks.PrintGridOne = [this] {
    const TCataloguePorts& p = controller_.Catalogue().Ports();
    ShowGridReport(controller_.Grids().Grid(0), {p.Prompter, p.Files, p.Menus, p.Clock}, main_);
  };
}

TSearchHookup::~TSearchHookup() = default;

void TSearchHookup::Attach(TMainWindow& window) {
  main_ = &window;
}

TSearchSource TSearchHookup::Source() const {
  const TCatalogue& catalogue = controller_.Catalogue();
  return {&catalogue.Template(), MainMsg::kRecordNameCaption, catalogue.Applied().ExtraFieldLabels};
}

TSearchWindow& TSearchHookup::Window() {
  if (window_) return *window_;
  TSettingsRecord* settings = controller_.Settings();
  // The settings give the display columns and the main window is the parent. Without either,
  // nothing is created and the next call tries again.
  if (settings == nullptr || main_ == nullptr) throw classlib::Exception(SearchMsg::kNotReady);
  window_ = std::make_unique<TSearchWindow>(
      controller_.Records(), settings->DisplayColumns, controller_.Catalogue().Ports(), [this] { return Source(); },
      [](std::string_view stored) { return NotesPlainText(stored); }, main_);
  TSearchForm& form = window_->Form();
  // main_ is the context object, so these connections end if the main window is deleted first.
  QObject::connect(&form, &TSearchForm::recordViewed, main_, [this] {
    main_->ShowSortOrder(controller_.Records().SortOrder());
    main_->raise();
    main_->activateWindow();
  });
  // A record a search added shows as ticked, so its next save keeps it on the
  // list; "Clear" unticks it.
  QObject::connect(&form, &TSearchForm::searchListChanged, main_, [this] {
    TRecordModel& records = controller_.Records();
    // An empty list unticks the box. Otherwise the box is ticked only when the current record is
    // on the list, and left as it is when not.
    if (records.SearchList().Items().empty()) main_->SetSearchListTicked(false);
    else if (records.OnSearchList(records.CurrentRecordID())) main_->SetSearchListTicked(true);
  });
  return *window_;
}

int TSearchHookup::RowCount() { return window_ ? window_->Form().ListGrid().RowCount() : 2; }

int TSearchHookup::CurrentRow() {
  if (!window_) return 1;
  const QModelIndex index = window_->Form().SearchList()->currentIndex();
  // Row 0 is the header: the current row is never above the first record.
  return index.isValid() && index.row() > 1 ? index.row() : 1;
}

void TSearchHookup::SetCurrentRow(int row) {
  // The row is passed on unchecked; without a window nothing happens.
  if (window_) window_->Form().SearchList()->selectRow(row);
}

std::string TSearchHookup::RecordIDAt(int row) {
  return window_ ? window_->Form().ListGrid().Cell(0, row) : std::string();
}
