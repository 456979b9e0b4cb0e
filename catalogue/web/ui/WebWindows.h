// The web publishing windows: "Web Sync" (the upload's progress; the upload
// runs on a thread of its own so the window stays responsive and closing it
// cancels the transfer) and the ads editor "Edit Web Ads".
#pragma once

#include <QDialog>
#include <QPointer>
#include <atomic>

#include "catalogue/web/WebPublisher.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

class TWebSyncForm : public QDialog {
  Q_OBJECT
 public:
  explicit TWebSyncForm(QWidget* parent = nullptr);
  QLabel* StatusLabel() const { return status_; }
  QProgressBar* ProgressBar() const { return progress_; }
  // Shows the window modally while upload runs on another thread; closes
  // when it ends. Closing the window first cancels the transfer.
  TUploadResult Run(const std::function<TUploadResult(const TWebProgress&)>& upload);

 private:
  QLabel* status_;
  QProgressBar* progress_;
  std::atomic<bool> cancelled_{false};
};

class TEditAdsForm : public QDialog {
  Q_OBJECT
 public:
  TEditAdsForm(const TWebAds& ads, QWidget* parent = nullptr);
  TWebAds Ads() const;
  QPlainTextEdit* TopMemo() const { return top_; }
  QPlainTextEdit* BottomMemo() const { return bottom_; }
  QCheckBox* AgreeBox() const { return agree_; }

 private:
  QPlainTextEdit* top_;
  QPlainTextEdit* bottom_;
  QCheckBox* agree_;
};

class TQtAdsEditor : public IAdsEditor {
 public:
  explicit TQtAdsEditor(QWidget* parent = nullptr) : parent_(parent) {}
  std::optional<TWebAds> EditAds(const TWebAds& ads) override;

 private:
  QPointer<QWidget> parent_;
};
