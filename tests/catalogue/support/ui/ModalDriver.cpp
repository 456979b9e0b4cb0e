/*
 * Drives the program's modal windows from Qt's event loop while test code is blocked in the call
 * that opened them. A 25 ms timer polls the active popup or modal window, and an application-wide
 * event filter catches windows as they show, so quick ones are not missed. Windows are matched
 * against a queue of expected kinds, front first; message boxes nobody expected are answered by
 * text rules and button roles, and other windows are logged and dismissed. Every answer is posted
 * to run after the current handler returns, and handled_ keeps a window from being answered twice.
 */
#include "tests/catalogue/support/ui/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace cataloguetest {

namespace {

// Drops every access-key marker, so "&Open" compares equal to "Open".
QString Plain(QString caption) { return caption.remove('&'); }

// Generous for a sanitizer build on a busy machine.
constexpr qint64 kStuckMilliseconds = 30000;

void Dismiss(QWidget* w) {
  // The guarded pointer turns a window deleted before the posted call runs into a no-op.
  QPointer<QWidget> target(w);
  TModalDriver::Post([target] {
    if (!target) return;
    if (auto* dialog = qobject_cast<QDialog*>(target.data()))
      dialog->reject();
    else
      target->close();
  });
}

}  // namespace

TModalDriver::TModalDriver() {
  connect(&timer_, &QTimer::timeout, this, &TModalDriver::poll);
  timer_.start(25);
  // Installed on the application, so every object's events pass through eventFilter.
  qApp->installEventFilter(this);
}

bool TModalDriver::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    // Only top-level windows that are modal or pop-ups count; windows nobody expects are left for
    // poll to record.
    if (w->isWindow() && (w->isModal() || w->windowType() == Qt::Popup)) {
      bool seen = false;
      for (const QPointer<QWidget>& h : handled_) seen |= h == w;
      if (!seen) answerExpected(w);
    }
  }
  // The event is passed on, never swallowed.
  return QObject::eventFilter(watched, event);
}

bool TModalDriver::answerExpected(QWidget* top) {
  if (expected_.empty()) return false;
  const TExpected& next = expected_.front();
  // Only the front of the queue is tried; if it does not match, later expectations wait even if
  // one would.
  if (!top->inherits(next.Kind.toLatin1().constData()) && top->windowTitle() != next.Kind) return false;
  handled_.emplace_back(top);
  TAnswer answer = std::move(expected_.front().Answer);
  expected_.pop_front();
  QPointer<QWidget> target(top);
  Post([answer, target] {
    if (target) answer(target);
  });
  return true;
}

void TModalDriver::Expect(const QString& kind, TAnswer answer) { expected_.push_back({kind, std::move(answer)}); }

void TModalDriver::AnswerMessage(const QString& text, const QString& button) {
  messageAnswers_.emplace_back(text, button);
}

void TModalDriver::ExpectMenu(const QStringList& path) {
  for (int level = 0; level < path.size(); ++level) {
    const bool last = level + 1 == path.size();
    // One expectation per level, so each sub-menu that opens is matched by the next one in turn.
    Expect("QMenu", [caption = path[level], last](QWidget* w) {
      auto* menu = static_cast<QMenu*>(w);
      QAction* chosen = nullptr;
      // If two entries share a caption, the later one is chosen.
      for (QAction* a : menu->actions())
        if (Plain(a->text()) == caption) chosen = a;
      if (!chosen) {
        // The remaining levels stay queued, so Done() reports the miss.
        ADD_FAILURE() << "no menu entry " << caption.toStdString();
        menu->close();
        return;
      }
      menu->setActiveAction(chosen);
      // Right opens the sub-menu, Return takes the entry.
      QTest::keyClick(menu, last ? Qt::Key_Return : Qt::Key_Right);
    });
  }
}

void TModalDriver::openUrl(const QUrl& url) { OpenedUrls.push_back(url.toString().toStdString()); }

// A zero-delay timer runs f once control is back in the event loop.
void TModalDriver::Post(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

QString TModalDriver::Pending() const {
  QStringList kinds;
  for (const TExpected& e : expected_) kinds << e.Kind;
  return kinds.join(", ");
}

void TModalDriver::poll() {
  QWidget* top = QApplication::activePopupWidget();
  if (!top) top = QApplication::activeModalWidget();
  if (!top || !top->isVisible()) return;
  // A new top window restarts the clock used to spot windows that stay up.
  if (top != top_) {
    top_ = top;
    topSince_.start();
  }
  for (const QPointer<QWidget>& seen : handled_)
    if (seen == top) {
      if (topSince_.elapsed() > kStuckMilliseconds) {
        Unexpected.push_back("still up after its answer: " + std::string(top->metaObject()->className()) + " \"" +
                            top->windowTitle().toStdString() + "\"");
        Dismiss(top);
        // Restarting the clock reports a stuck window once per period instead of at every poll.
        topSince_.start();
      }
      return;
    }
  if (answerExpected(top)) return;
  // Marked handled before answering, so later polls treat it as already answered.
  handled_.emplace_back(top);
  if (auto* box = qobject_cast<QMessageBox*>(top)) {
    answerMessage(box);
    return;
  }
  Unexpected.push_back(std::string(top->metaObject()->className()) + " \"" + top->windowTitle().toStdString() + "\"");
  Dismiss(top);
}

void TModalDriver::answerMessage(QMessageBox* box) {
  const QString text = box->text();
  Messages.push_back((box->windowTitle() + ": " + text).toStdString());
  QAbstractButton* button = box->escapeButton();
  // Any rule whose text part appears may pick a button; the last matching rule wins.
  for (const auto& [part, caption] : messageAnswers_)
    if (text.contains(part))
      for (QAbstractButton* b : box->buttons())
        if (Plain(b->text()) == caption) button = b;
  // Unanswered questions get No (or Cancel); information boxes their OK.
  for (auto role : {QMessageBox::NoRole, QMessageBox::RejectRole})
    for (QAbstractButton* b : box->buttons())
      if (!button && box->buttonRole(b) == role) button = b;
  // With no escape button and no No or Reject role, the first button is clicked.
  if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
  QPointer<QAbstractButton> target(button);
  QPointer<QMessageBox> owner(box);
  Post([target, owner] {
    if (target)
      target->click();
    else if (owner)
      owner->reject();
  });
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  // done() is checked before the deadline, so a condition met at the last moment still counts;
  // zero milliseconds checks once.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

}  // namespace cataloguetest
