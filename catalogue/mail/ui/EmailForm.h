// The e-mail window "Email": message, recipients from a record grid and the
// mail server settings (an INI file through QSettings). Sending runs on a
// thread of its own, so the window stays responsive while a server answers
// slowly; the statuses come back as they are set.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "catalogue/mail/Mail.h"
#include "catalogue/ports/Ports.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

// The settings in an INI file, section "SETTINGS".
class TQSettingsMailStore : public IMailSettingsStore {
 public:
  explicit TQSettingsMailStore(QString file) : file_(std::move(file)) {}
  // Anything but a small regular file by that name (a pipe, a device, a
  // folder) gives the defaults and is never written over.
  TMailSettings Read() override;
  void Write(const TMailSettings& settings) override;

 private:
  bool Readable();

  QString file_;
  bool refused_ = false;
};

using TSmtpClientFactory = std::function<std::unique_ptr<ISmtpClient>()>;

class TEmailForm : public QDialog {
  Q_OBJECT
 public:
  // store and prompter outlive the window; without a factory, sends go
  // through libcurl.
  TEmailForm(std::vector<TMailRecipient> recipients, IMailSettingsStore& store, IPrompter& prompter,
             TSmtpClientFactory clients = {}, QWidget* parent = nullptr);
  ~TEmailForm() override;

  QLineEdit* Subject() const { return subject_; }
  QComboBox* Priority() const { return priority_; }
  QPlainTextEdit* Body() const { return body_; }
  QTreeWidget* Recipients() const { return recipients_; }
  QLineEdit* Server() const { return server_; }
  QLineEdit* Port() const { return port_; }
  QLineEdit* SenderEmail() const { return senderEmail_; }
  QLineEdit* SenderName() const { return senderName_; }
  QPushButton* SendButton() const { return send_; }
  QTabWidget* Pages() const { return pages_; }
  bool Sending() const { return worker_.joinable() && sending_; }

 signals:
  // A send has finished and its outcome was shown.
  void sent();

 public slots:
  void send();
  void selectAll();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void SaveSettings();
  void Finish(const TSendOutcome& outcome);
  std::vector<TMailRecipient> ListedRecipients() const;

  IMailSettingsStore& store_;
  IPrompter& prompter_;
  TSmtpClientFactory clients_;
  std::thread worker_;
  bool sending_ = false;
  bool settingsSaved_ = false;
  QTabWidget* pages_;
  QLineEdit* subject_;
  QComboBox* priority_;
  QPlainTextEdit* body_;
  QTreeWidget* recipients_;
  QLineEdit* server_;
  QLineEdit* port_;
  QLineEdit* senderEmail_;
  QLineEdit* senderName_;
  QPushButton* send_;
  QPushButton* close_;
};

class TGridModel;

// A record grid's "Email" button: "Email field are not defined on the
// current grid." when the grid has no e-mail or no name column; otherwise
// the window over the grid's lines, every one ticked, shown modally.
// settingsFile is the program folder's "Tessellar" + four characters of the
// template name + ".ini".
void RunGridEmail(QWidget* parent, const TGridModel& grid, const QString& settingsFile, IPrompter& prompter);
