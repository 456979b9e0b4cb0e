/*
 * Qt dialogs for "Web Sync" and "Edit Web Ads". TWebSyncForm::Run shows a modal progress window
 * while a worker thread runs the upload. Progress and the end of the upload are posted back to the
 * dialog's thread as queued calls. Closing the window sets cancelled_, which the progress callback
 * returns as an abort. TQtAdsEditor shows TEditAdsForm and returns its values only after OK.
 */
#include "catalogue/web/ui/WebWindows.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/QtText.h"
#include "catalogue/records/RecordBinder.h"

namespace {

QString JoinedLines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const auto& line : lines) list << Q(line);
  return list.join('\n');
}
}  // namespace

TWebSyncForm::TWebSyncForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(WebMsg::kSyncCaption);
  status_ = new QLabel(WebMsg::kSyncStatus);
  progress_ = new QProgressBar;
  progress_->setRange(0, 100);
  progress_->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(progress_);
  resize(360, 90);
}

TUploadResult TWebSyncForm::Run(const std::function<TUploadResult(const TWebProgress&)>& upload) {
  // Reset on each run, so an earlier cancel does not abort this upload.
  cancelled_ = false;
  TUploadResult result;
  std::thread worker;
  // Started once the window shows, so its progress has somewhere to go.
  QTimer::singleShot(0, this, [&] {
    // worker and result live in Run's frame; the join below keeps them valid while the thread uses
    // them.
    worker = std::thread([&] {
      try {
        result = upload([this](int percent) {
          // Queued, so the progress bar is only touched on the dialog's thread.
          QMetaObject::invokeMethod(this, [this, percent] { progress_->setValue(percent); }, Qt::QueuedConnection);
          // Returns false once the window has closed, asking the transport to abort.
          return !cancelled_.load();
        });
      } catch (...) {
        // An exception becomes a failed result instead of ending the thread.
        result = {false, CurrentErrorText()};
      }
      // Closing through accept() ends exec() below.
      QMetaObject::invokeMethod(this, [this] { accept(); }, Qt::QueuedConnection);
    });
  });
  exec();
  // If the user closed the window early, the next progress call aborts; the join waits for the
  // upload before result is read.
  cancelled_ = true;
  // Not joinable when exec() ended before the timer started the thread.
  if (worker.joinable()) worker.join();
  return result;
}

TEditAdsForm::TEditAdsForm(const TWebAds& ads, QWidget* parent) : QDialog(parent) {
  setWindowTitle(WebMsg::kAdsCaption);
  auto* explanation = new QTextBrowser;
  explanation->setHtml(WebMsg::kAdsExplanation);
  // Banner lines are joined with '\n' here; Ads() splits them again with SplitLines.
  top_ = new QPlainTextEdit(JoinedLines(ads.TopBanner));
  bottom_ = new QPlainTextEdit(JoinedLines(ads.BottomBanner));
  agree_ = new QCheckBox(WebMsg::kAgreeBox);
  agree_->setChecked(ads.Agree);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(explanation, 1);
  layout->addWidget(new QLabel(WebMsg::kTopBanner));
  layout->addWidget(top_, 1);
  layout->addWidget(new QLabel(WebMsg::kBottomBanner));
  layout->addWidget(bottom_, 1);
  layout->addWidget(agree_);
  layout->addWidget(buttons);
  resize(520, 560);
}

TWebAds TEditAdsForm::Ads() const {
  return {SplitLines(top_->toPlainText().toStdString()), SplitLines(bottom_->toPlainText().toStdString()),
          agree_->isChecked()};
}

std::optional<TWebAds> TQtAdsEditor::EditAds(const TWebAds& ads) {
  TEditAdsForm dialog(ads, parent_);
  // Cancel, or closing the window, gives nullopt, and nothing is saved.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Ads();
}
