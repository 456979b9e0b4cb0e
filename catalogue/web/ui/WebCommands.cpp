/*
 * Connects the web commands to the catalogue and the record model. The constructor reads the
 * settings once and builds the transport, the sync-window port, the publisher and the status
 * sender, all sharing that transport and those settings. SendStatus("off") sets shuttingDown_,
 * which turns WebDataSync into the shut-down offer. Every command except the local server's start
 * and stop does nothing while no database is open.
 */
#include "catalogue/web/ui/WebCommands.h"

#include "catalogue/main/Catalogue.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/web/ui/WebWindows.h"

TUploadResult TWebSyncWindowPort::RunUpload(const std::function<TUploadResult(const TWebProgress&)>& upload) {
  // window_ refers to TWebCommands' QPointer, so the dialog uses the current parent, or none once
  // that window is gone.
  TWebSyncForm dialog(window_);
  return dialog.Run(upload);
}

TWebCommands::TWebCommands(TCatalogue& catalogue, TRecordModel& records)
    : catalogue_(catalogue), records_(records), transport_(MakeCurlTransport()) {
  const TCataloguePorts& ports = catalogue_.Ports();
  // A settings file that cannot be read is told; the web commands then say
  // they are not set up.
  TWebSettings settings;
  // If reading fails, settings stay empty, so publishing counts as not configured.
  RunGuarded(*ports.Prompter, [&] { settings = LoadWebSettings(catalogue_.ProgramFolder()); });
  syncWindow_ = std::make_unique<TWebSyncWindowPort>(window_);
  publisher_ = std::make_unique<TWebPublisher>(catalogue_.ProgramFolder(), settings,
                                               TWebPorts{ports.Prompter, ports.Shell, syncWindow_.get(), transport_.get()});
  status_ = std::make_unique<TOnlineStatus>(*transport_, settings);
}

TWebCommands::~TWebCommands() {
  // Reset first so queued status calls finish, within their grace, before the server stops.
  status_.reset();
  server_.Stop();
}

std::string TWebCommands::DatabaseName() const { return records_.DatabaseFolder().filename().string(); }

TExportSource TWebCommands::Source() const {
  return {&catalogue_.Template(), catalogue_.TemplateName(), &records_, DatabaseName()};
}

void TWebCommands::WebDataSync() {
  if (!records_.IsOpen()) return;
  // At shut-down, a database without a file code is not offered for upload.
  if (shuttingDown_ && records_.Database().FileCode.empty()) return;
  publisher_->WebDataSync(Source(), shuttingDown_);
}

void TWebCommands::EditWebAds() {
  if (!records_.IsOpen()) return;
  TQtAdsEditor editor(window_);
  publisher_->EditWebAds(records_, editor);
}

void TWebCommands::SendStatus(const std::string& status) {
  // "off" opens the shut-down.
  if (status == "off") shuttingDown_ = true;
  // With no open database no call is made, but an "off" still marks the shut-down.
  if (records_.IsOpen()) status_->Send(records_.Database().FileCode, status, DatabaseName());
}

void TWebCommands::StartLocalServer() { server_.Start(catalogue_.ProgramFolder()); }

void TWebCommands::StopLocalServer() { server_.Stop(); }
