#include "catalogue/web/ui/WebCommands.h"

#include "catalogue/main/Catalogue.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/transfer/Import.h"
#include "catalogue/transfer/ui/ImportWindow.h"
#include "catalogue/web/ui/WebWindows.h"

TWebCommands::TWebCommands(TCatalogue& catalogue, TRecordModel& records, QWidget* window)
    : catalogue_(catalogue), records_(records), window_(window), transport_(MakeCurlTransport()) {
  const TWebSettings settings = LoadWebSettings(catalogue_.ProgramFolder());
  syncWindow_ = std::make_unique<TQtWebSyncWindow>(window);
  const TCataloguePorts& ports = catalogue_.Ports();
  publisher_ = std::make_unique<TWebPublisher>(catalogue_.ProgramFolder(), settings,
                                               TWebPorts{ports.Prompter, ports.Shell, syncWindow_.get(), transport_.get()});
  status_ = std::make_unique<TOnlineStatus>(*transport_, settings);
}

TWebCommands::~TWebCommands() {
  status_.reset();
  server_.Stop();
}

std::string TWebCommands::DatabaseName() const { return records_.DatabaseFolder().filename().string(); }

TExportSource TWebCommands::Source() const {
  return {&catalogue_.Template(), catalogue_.TemplateName(), &records_, DatabaseName()};
}

void TWebCommands::ImportData(const std::string& recordNameCaption, std::function<void(bool)> showRecordPages) {
  const TCataloguePorts& ports = catalogue_.Ports();
  std::array<std::string, TRecordTable::kFieldCount> names;
  for (int i = 0; i < TRecordTable::kFieldCount; ++i) names[i] = catalogue_.Template().FieldNames[i];
  TImport import(records_, {ports.Prompter, ports.Files, ports.Menus, std::move(showRecordPages)}, names,
                 recordNameCaption);
  TImportWindow window(import, *ports.Prompter, window_);
  window.exec();
}

void TWebCommands::UpdateWebsite() {
  if (records_.IsOpen()) publisher_->WebDataSync(Source(), false);
}

void TWebCommands::OfferUploadAtShutDown() {
  if (records_.IsOpen() && !records_.Database().FileCode.empty()) publisher_->WebDataSync(Source(), true);
}

void TWebCommands::EditWebAds() {
  if (!records_.IsOpen()) return;
  TQtAdsEditor editor(window_);
  RunGuarded(*catalogue_.Ports().Prompter, [&] { publisher_->EditWebAds(records_, editor); });
}

void TWebCommands::SendStatus(const std::string& status) {
  if (records_.IsOpen()) status_->Send(records_.Database().FileCode, status, DatabaseName());
}

void TWebCommands::StartLocalServer() { server_.Start(catalogue_.ProgramFolder()); }

void TWebCommands::StopLocalServer() { server_.Stop(); }
