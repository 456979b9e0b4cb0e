#include "catalogue/main/ui/Screenshot.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdio>

TFirstWindowScreenshot::TFirstWindowScreenshot(QString file, int settleMilliseconds)
    : file_(std::move(file)), settle_(settleMilliseconds) {
  connect(&timer_, &QTimer::timeout, this, &TFirstWindowScreenshot::poll);
  timer_.start(100);
}

void TFirstWindowScreenshot::poll() {
  if (done_) {
    closeWindows();
    return;
  }
  // A modal box or dialog is what the user faces; else the main window.
  QWidget* window = QApplication::activeModalWidget();
  if (window == nullptr) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) {
        window = w;
        break;
      }
  }
  if (window == nullptr || !window->isVisible()) return;
  if (window != candidate_) {
    candidate_ = window;
    seen_.start();
    return;
  }
  if (seen_.elapsed() >= settle_) take(window);
}

void TFirstWindowScreenshot::take(QWidget* window) {
  QPixmap picture;
  // The screen's own pixels, as the user would see them; a platform that
  // has no screen to read falls back to the window's own rendering.
  if (QScreen* screen = window->screen(); screen && QGuiApplication::platformName() != "offscreen") {
    const QRect r = window->frameGeometry();
    picture = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
  }
  if (picture.isNull()) picture = window->grab();
  saved_ = !picture.isNull() && picture.save(file_, "PNG");
  std::fprintf(stderr, saved_ ? "Vaultia: screenshot of the first window saved to %s\n"
                              : "Vaultia: the screenshot could not be saved to %s\n",
               file_.toLocal8Bit().constData());
  done_ = true;
  closeWindows();
}

void TFirstWindowScreenshot::closeWindows() {
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    return;
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) w->close();
}
