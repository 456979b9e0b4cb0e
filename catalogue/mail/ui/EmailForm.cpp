/*
 * Keeps the mail server settings in an INI file and runs the e-mail window that sends one message
 * to the ticked recipients. TQSettingsMailStore opens the file through TProgramFile first, and
 * only then hands it to QSettings. If that check fails once, the store keeps returning defaults
 * and writes nothing. TEmailForm fills its Settings tab from the store when it is built and writes
 * the tab back through the store each time it closes. send copies the message, settings and
 * recipient rows on the GUI thread and runs SendMail on worker_. Status updates and the final
 * outcome come back as queued calls, and Finish joins the thread and unlocks the buttons.
 */
#include "catalogue/mail/ui/EmailForm.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTreeWidget>
#include <ctime>

#include "catalogue/formats/ProgramFile.h"
#include "catalogue/mail/CurlSmtp.h"
#include "catalogue/ports/ui/QtText.h"

namespace {

// Column indexes of the recipient tree. kID also holds each row's check box, which
// ListedRecipients reads as Checked.
enum TColumn { kID, kName, kEmail, kStatus };

// A few addresses and names.
constexpr uintmax_t kMaxMailSettingsBytes = 1 << 20;

}  // namespace

// ---- settings

bool TQSettingsMailStore::Readable() {
  // The settings library would open a pipe and wait for a writer for ever.
  try {
    // The opened file is discarded, because only the check matters. Files over
    // kMaxMailSettingsBytes (1 << 20, so 1048576 bytes) are refused here, along with pipes,
    // devices and folders.
    TProgramFile::Open(file_.toStdString(), kMaxMailSettingsBytes);
    return true;
  } catch (const EProgramFileError&) {
    // refused_ stays set for the store's lifetime, so Write skips the file even if a later check
    // would pass.
    refused_ = true;
    return false;
  }
}

TMailSettings TQSettingsMailStore::Read() {
  // A refused file reads as a default-constructed TMailSettings, and QSettings never touches it.
  if (!Readable()) return TMailSettings{};
  QSettings ini(file_, QSettings::IniFormat);
  ini.beginGroup(MailMsg::kSection);
  TMailSettings defaults;
  // A key missing from the section falls back to the same field of a default TMailSettings, so a
  // fresh file still gives usable values.
  auto value = [&](const char* key, const std::string& fallback) {
    return ini.value(key, Q(fallback)).toString().toStdString();
  };
  TMailSettings s;
  s.Server = value(MailMsg::kMailServer, defaults.Server);
  s.Port = value(MailMsg::kMailPort, defaults.Port);
  s.SenderEmail = value(MailMsg::kSenderEmail, defaults.SenderEmail);
  s.SenderName = value(MailMsg::kSenderName, defaults.SenderName);
  return s;
}

void TQSettingsMailStore::Write(const TMailSettings& s) {
  // refused_ alone is not enough, because Write may run without a prior Read. The file is checked
  // again in that case.
  if (refused_ || !Readable()) return;
  QSettings ini(file_, QSettings::IniFormat);
  ini.beginGroup(MailMsg::kSection);
  ini.setValue(MailMsg::kMailServer, Q(s.Server));
  ini.setValue(MailMsg::kMailPort, Q(s.Port));
  ini.setValue(MailMsg::kSenderEmail, Q(s.SenderEmail));
  ini.setValue(MailMsg::kSenderName, Q(s.SenderName));
  ini.endGroup();
  // sync writes the group to disk before Write returns.
  ini.sync();
}

// ---- the window

TEmailForm::TEmailForm(std::vector<TMailRecipient> recipients, IMailSettingsStore& store, IPrompter& prompter,
                       TSmtpClientFactory clients, QWidget* parent)
    : QDialog(parent), store_(store), prompter_(prompter), clients_(std::move(clients)) {
  setObjectName("EmailForm");
  setWindowTitle(MailMsg::kCaption);
  // An empty factory is replaced here, so clients_ is always callable when send runs.
  if (!clients_) clients_ = [] { return std::make_unique<TCurlSmtpClient>(); };
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  layout->addWidget(pages_);

  auto* message = new QWidget;
  auto* messageLayout = new QVBoxLayout(message);
  auto* form = new QFormLayout;
  subject_ = new QLineEdit(message);
  subject_->setMaxLength(255);
  priority_ = new QComboBox(message);
  // These texts are what send later passes to MailPriorityFrom, so the item texts must match what
  // that function parses.
  priority_->addItems({MailMsg::kNormal, MailMsg::kHigh, MailMsg::kLow});
  form->addRow("Subject", subject_);
  form->addRow("Priority", priority_);
  messageLayout->addLayout(form);
  body_ = new QPlainTextEdit(message);
  // The fixed font and no wrapping keep each typed line visible as it is; send splits the body on
  // '\n' into BodyLines.
  body_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  body_->setLineWrapMode(QPlainTextEdit::NoWrap);
  messageLayout->addWidget(body_, 2);
  recipients_ = new QTreeWidget(message);
  recipients_->setRootIsDecorated(false);
  recipients_->setHeaderLabels({"Record ID", "Name", "Email", "Status"});
  for (const TMailRecipient& r : recipients) {
    // The text order must follow TColumn, since ListedRecipients and the status updates read the
    // columns by those indexes.
    auto* item = new QTreeWidgetItem(recipients_, {Q(r.LineID), Q(r.Name), Q(r.Address), Q(r.Status)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(kID, r.Checked ? Qt::Checked : Qt::Unchecked);
  }
  // Columns follow their values (statuses change while sending); a narrow
  // window scrolls sideways rather than cutting them.
  recipients_->header()->setStretchLastSection(false);
  recipients_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  messageLayout->addWidget(recipients_, 1);
  pages_->addTab(message, "Message");

  auto* settings = new QWidget;
  auto* settingsForm = new QFormLayout(settings);
  server_ = new QLineEdit(settings);
  port_ = new QLineEdit(settings);
  senderEmail_ = new QLineEdit(settings);
  senderEmail_->setMaxLength(255);
  senderName_ = new QLineEdit(settings);
  senderName_->setMaxLength(255);
  settingsForm->addRow("Mail Server", server_);
  settingsForm->addRow("Mail Port", port_);
  settingsForm->addRow("Sender Email", senderEmail_);
  settingsForm->addRow("Sender Name", senderName_);
  pages_->addTab(settings, "Settings");

  auto* buttons = new QHBoxLayout;
  send_ = new QPushButton("Send", this);
  auto* all = new QPushButton("Select All", this);
  close_ = new QPushButton("Close", this);
  buttons->addWidget(send_);
  buttons->addWidget(all);
  buttons->addStretch();
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  connect(send_, &QPushButton::clicked, this, &TEmailForm::send);
  connect(all, &QPushButton::clicked, this, &TEmailForm::selectAll);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  // The settings are read only after the line edits exist, and the form shows the store's values
  // or its defaults.
  const TMailSettings s = store_.Read();
  server_->setText(Q(s.Server));
  port_->setText(Q(s.Port));
  senderEmail_->setText(Q(s.SenderEmail));
  senderName_->setText(Q(s.SenderName));
  // The Message tab is opened first, whatever tab order the widgets were added in.
  pages_->setCurrentIndex(0);
  resize(640, 560);
}

// Destroying a std::thread that can still be joined terminates the program. This join waits for a
// send still running.
TEmailForm::~TEmailForm() {
  // The time-outs bound this wait.
  if (worker_.joinable()) worker_.join();
}

// Rows are read back in tree order, so index i of the list is row i. SendMail's progress index and
// Finish's statuses rely on that.
std::vector<TMailRecipient> TEmailForm::ListedRecipients() const {
  std::vector<TMailRecipient> list;
  for (int i = 0; i < recipients_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = recipients_->topLevelItem(i);
    list.push_back({item->checkState(kID) == Qt::Checked, item->text(kID).toStdString(),
                    item->text(kName).toStdString(), item->text(kEmail).toStdString(),
                    item->text(kStatus).toStdString()});
  }
  return list;
}

void TEmailForm::selectAll() {
  for (int i = 0; i < recipients_->topLevelItemCount(); ++i)
    recipients_->topLevelItem(i)->setCheckState(kID, Qt::Checked);
}

void TEmailForm::send() {
  // A second click while sending does nothing, because the button is disabled and sending_ guards
  // the slot.
  if (sending_) return;
  // Assigning a new thread to a worker_ that can still be joined would terminate the program, so
  // any earlier thread is joined first.
  if (worker_.joinable()) worker_.join();
  TMailSettings settings{server_->text().toStdString(), port_->text().toStdString(),
                         senderEmail_->text().toStdString(), senderName_->text().toStdString()};
  TMailMessage message;
  message.Subject = subject_->text().toStdString();
  message.Priority = MailPriorityFrom(priority_->currentText().toStdString());
  for (const QString& line : body_->toPlainText().split('\n')) message.BodyLines.push_back(line.toStdString());
  std::vector<TMailRecipient> recipients = ListedRecipients();
  // Every row shows kNotSent before the worker starts, so statuses left from an earlier send never
  // stay on screen.
  for (int i = 0; i < recipients_->topLevelItemCount(); ++i)
    recipients_->topLevelItem(i)->setText(kStatus, MailMsg::kNotSent);
  // The shared_ptr lets the lambda below hold its own copy of the client for the thread's
  // lifetime.
  std::shared_ptr<ISmtpClient> client(clients_());
  sending_ = true;
  send_->setEnabled(false);
  close_->setEnabled(false);
  const std::time_t now = std::time(nullptr);
  // Everything the thread needs is captured by value, so it never reads the widgets from another
  // thread.
  worker_ = std::thread([this, settings, message, recipients, client, now] {
    auto progress = [this](size_t i, const std::string& status) {
      // The queued call runs the lambda on the window's thread, where touching recipients_ is
      // allowed.
      QMetaObject::invokeMethod(
          this,
          [this, i, text = Q(status)] {
            // Rows the tree no longer has are skipped rather than dereferenced.
            if (QTreeWidgetItem* item = recipients_->topLevelItem(static_cast<int>(i))) item->setText(kStatus, text);
          },
          Qt::QueuedConnection);
    };
    TSendOutcome outcome;
    try {
      outcome = SendMail(settings, message, recipients, *client, now, progress);
    } catch (const std::exception&) {
      // A throwing send marks every recipient kError. SetOutcomeMessage then builds the message
      // Finish shows.
      outcome.Statuses.assign(recipients.size(), MailMsg::kError);
      outcome.Failed = true;
      SetOutcomeMessage(outcome);
    }
    // The outcome is copied into the queued call, so Finish receives it after the thread's last
    // progress update.
    QMetaObject::invokeMethod(this, [this, outcome] { Finish(outcome); }, Qt::QueuedConnection);
  });
}

// Finish runs on the GUI thread after the worker's last queued call, so this join only waits for
// the lambda to return.
void TEmailForm::Finish(const TSendOutcome& outcome) {
  if (worker_.joinable()) worker_.join();
  sending_ = false;
  send_->setEnabled(true);
  close_->setEnabled(true);
  for (size_t i = 0; i < outcome.Statuses.size(); ++i)
    if (QTreeWidgetItem* item = recipients_->topLevelItem(static_cast<int>(i)))
      item->setText(kStatus, Q(outcome.Statuses[i]));
  // IsError picks the error box over the information box for the same outcome message.
  if (outcome.IsError)
    prompter_.Error(outcome.Message);
  else
    prompter_.Information(outcome.Message);
  emit sent();
}

void TEmailForm::SaveSettings() {
  store_.Write({server_->text().toStdString(), port_->text().toStdString(), senderEmail_->text().toStdString(),
                senderName_->text().toStdString()});
}

// While sending, closing the window from its frame is refused, so the window stays open until
// Finish.
void TEmailForm::closeEvent(QCloseEvent* event) {
  if (sending_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// QDialog's accept and reject both go through done. The Close button and Escape are held off here
// as well.
void TEmailForm::done(int result) {
  // Not while a send is running: its statuses still have to come back.
  if (sending_) return;
  // Every close saves the Settings tab, whether accepted or rejected.
  SaveSettings();
  QDialog::done(result);
}

// store is declared before form, so it is destroyed after form, which holds a reference to it.
void RunGridEmail(QWidget* parent, const TGridModel& grid, const QString& settingsFile, IPrompter& prompter) {
  std::optional<std::vector<TMailRecipient>> recipients = RecipientsFromGrid(grid);
  // With no recipient list, the user is told and no window opens.
  if (!recipients) {
    prompter.Information(MailMsg::kNoEmailColumns);
    return;
  }
  TQSettingsMailStore store(settingsFile);
  TEmailForm form(std::move(*recipients), store, prompter, {}, parent);
  // exec blocks until the window closes. Then form is destroyed, and its destructor joins any
  // worker.
  form.exec();
}
