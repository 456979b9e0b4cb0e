// Saves a picture of the program's first window as the screen shows it,
// once it has been up for a moment, then closes the program's windows. Used
// where no one can look at the screen (a virtual X server).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

class TFirstWindowScreenshot : public QObject {
  Q_OBJECT
 public:
  explicit TFirstWindowScreenshot(QString file, int settleMilliseconds = 800);
  // The picture has been taken (or failed); the windows are being closed.
  bool done() const { return done_; }
  bool saved() const { return saved_; }

 private:
  void poll();
  void take(QWidget* window);
  void closeWindows();

  QString file_;
  int settle_;
  QTimer timer_;
  QPointer<QWidget> candidate_;
  QElapsedTimer seen_;
  bool done_ = false;
  bool saved_ = false;
};
