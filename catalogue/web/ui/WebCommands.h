// The main window's web commands in one place, so the window wires each with
// one line: "Update Website", "Edit Web Ads", the status calls after a login
// and at the shut-down, the upload offer at the shut-down and the local
// server's start and stop.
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

// "Web Sync" parented to whichever window the commands have then.
class TWebSyncWindowPort : public IWebSyncWindow {
 public:
  explicit TWebSyncWindowPort(const QPointer<QWidget>& window) : window_(window) {}
  TUploadResult RunUpload(const std::function<TUploadResult(const TWebProgress&)>& upload) override;

 private:
  const QPointer<QWidget>& window_;
};

class TWebCommands {
 public:
  // catalogue and records outlive this. The web settings are read from the
  // program folder here.
  TWebCommands(TCatalogue& catalogue, TRecordModel& records);
  // Makes a status call still queued (bounded by its time-outs) and stops
  // the local server.
  ~TWebCommands();
  TWebCommands(const TWebCommands&) = delete;
  TWebCommands& operator=(const TWebCommands&) = delete;

  // The window that parents the dialogs.
  void SetParentWindow(QWidget* window) { window_ = window; }

  // "Update Website", or the shut-down's offer once the status "off" was
  // sent (then silent when web publishing is not configured).
  void WebDataSync();
  // "Edit Web Ads".
  void EditWebAds();
  // "on" after every login hand-off, "off" at the start of the shut-down.
  void SendStatus(const std::string& status);
  // At the main window's creation and as the shut-down's last step.
  void StartLocalServer();
  void StopLocalServer();

 private:
  TExportSource Source() const;
  std::string DatabaseName() const;

  TCatalogue& catalogue_;
  TRecordModel& records_;
  QPointer<QWidget> window_;
  bool shuttingDown_ = false;
  std::unique_ptr<IWebTransport> transport_;
  std::unique_ptr<TWebSyncWindowPort> syncWindow_;
  std::unique_ptr<TWebPublisher> publisher_;
  std::unique_ptr<TOnlineStatus> status_;
  TLocalServer server_;
};
