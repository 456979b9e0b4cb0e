// The main window's import and web commands in one place, so the window wires
// each with one line: "Import Data", "Update Website", "Edit Web Ads", the
// status calls after a login and at the shut-down, the upload offer at the
// shut-down and the local server's start and stop.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "catalogue/web/LocalServer.h"
#include "catalogue/web/WebPublisher.h"

class TCatalogue;
class TRecordModel;

class TWebCommands {
 public:
  // catalogue and records outlive this; window parents the dialogs. The web
  // settings are read from the program folder here.
  TWebCommands(TCatalogue& catalogue, TRecordModel& records, QWidget* window);
  // Waits for a status call in flight (bounded by its time-out) and stops
  // the local server.
  ~TWebCommands();
  TWebCommands(const TWebCommands&) = delete;
  TWebCommands& operator=(const TWebCommands&) = delete;

  // "Import Data": the import window, shown modally. recordNameCaption is the
  // record-name label's caption; showRecordPages hides and shows the record
  // pages around the import (may be empty).
  void ImportData(const std::string& recordNameCaption, std::function<void(bool)> showRecordPages);
  // "Update Website".
  void UpdateWebsite();
  // The shut-down's offer (silent when web publishing is not configured).
  void OfferUploadAtShutDown();
  // "Edit Web Ads".
  void EditWebAds();
  // "on" after every login hand-off, "off" at the start of the shut-down.
  void StatusOn() { SendStatus("on"); }
  void StatusOff() { SendStatus("off"); }
  // At the main window's creation and as the shut-down's last step.
  void StartLocalServer();
  void StopLocalServer();

  TWebPublisher& Publisher() { return *publisher_; }

 private:
  void SendStatus(const std::string& status);
  TExportSource Source() const;
  std::string DatabaseName() const;

  TCatalogue& catalogue_;
  TRecordModel& records_;
  QPointer<QWidget> window_;
  std::unique_ptr<IWebTransport> transport_;
  std::unique_ptr<IWebSyncWindow> syncWindow_;
  std::unique_ptr<TWebPublisher> publisher_;
  std::unique_ptr<TOnlineStatus> status_;
  TLocalServer server_;
};
