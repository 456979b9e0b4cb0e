/*
 * Tests of the web publishing dialogs. The sync dialog's Run takes a transfer function, runs it
 * off the window thread with a progress callback, and returns that function's result once the
 * dialog has closed. The ads dialog puts a TWebAds value into two memos and a check box, and reads
 * it back from them. Each test drives the dialog from inside its own modal run, through a timer or
 * a queued call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "catalogue/web/ui/WebWindows.h"

namespace {

// The upload runs off the window thread, reports progress and the window
// closes by itself when it ends.
TEST(WebSyncForm, ShowsProgressAndClosesWhenDone) {
  TWebSyncForm dialog;
  QString caption, status;
  std::thread::id uploadThread;
  // A zero-delay timer fires only once the dialog's event loop runs, so caption and status are
  // read while Run is showing the dialog, not before it.
  QTimer::singleShot(0, [&] {
    caption = dialog.windowTitle();
    status = dialog.StatusLabel()->text();
  });
  const TUploadResult result = dialog.Run([&](const TWebProgress& progress) {
    uploadThread = std::this_thread::get_id();
    for (int p = 0; p <= 100; p += 20) {
      // Every report must be accepted while the window stays open; the loop's last report is 100,
      // which the bar still shows after the close.
      EXPECT_TRUE(progress(p));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return TUploadResult{true, ""};
  });
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(caption, "Web Sync");
  EXPECT_EQ(status, "Data");
  EXPECT_NE(uploadThread, std::this_thread::get_id());
  EXPECT_EQ(dialog.ProgressBar()->value(), 100);
  EXPECT_FALSE(dialog.isVisible());
}

// The transfer would go on for ever: only the window's closing, asked for
// from inside the transfer, ends it.
TEST(WebSyncForm, ClosingTheWindowCancelsTheTransfer) {
  TWebSyncForm dialog;
  bool closeAsked = false;
  const TUploadResult result = dialog.Run([&](const TWebProgress& progress) {
    for (int i = 0;; ++i) {
      if (!progress(i % 100)) return TUploadResult{false, closeAsked ? "The transfer was cancelled" : "too early"};
      if (i == 5) {
        closeAsked = true;
        // Queued, so reject runs on the window's thread rather than on the transfer's; every
        // progress call after that returns false, which ends the loop.
        QMetaObject::invokeMethod(&dialog, [&] { dialog.reject(); }, Qt::QueuedConnection);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Error, "The transfer was cancelled");
  EXPECT_FALSE(dialog.isVisible());
}

TEST(EditAdsForm, MemosAndAgreeBox) {
  // Top lines, bottom lines, agree flag; the top lines show joined by a newline, with their markup
  // as plain text.
  TEditAdsForm dialog({{"<b>Top</b>", "two"}, {}, false});
  EXPECT_EQ(dialog.windowTitle(), "Edit Web Ads");
  EXPECT_EQ(dialog.TopMemo()->toPlainText(), "<b>Top</b>\ntwo");
  EXPECT_EQ(dialog.AgreeBox()->text(), "I Agree with the terms and conditions");
  dialog.TopMemo()->setPlainText("");
  dialog.BottomMemo()->setPlainText("a\nb");
  dialog.AgreeBox()->setChecked(true);
  // An emptied memo gives an empty list, not one empty line, and "a\nb" splits into two lines.
  EXPECT_EQ(dialog.Ads(), (TWebAds{{}, {"a", "b"}, true}));
}

}  // namespace
