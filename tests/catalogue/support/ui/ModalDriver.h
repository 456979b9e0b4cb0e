// Answers the program's modal windows, pop-up menus and message boxes the way
// a user would, while the test's own code is blocked in the command that
// opened them. Answers run from the event loop, one window at a time, in the
// order they were expected.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QMessageBox;
class QWidget;

namespace cataloguetest {

class TModalDriver : public QObject {
  Q_OBJECT
 public:
  using TAnswer = std::function<void(QWidget*)>;
  TModalDriver();

  // The next modal window or pop-up that inherits the class named `kind` or
  // whose title is `kind` gets `answer`. An answer must not block: clicks that
  // open further windows go through Post.
  void Expect(const QString& kind, TAnswer answer);
  // A message box whose text holds `text` is answered with the button whose
  // text is `button` (else with its escape button).
  void AnswerMessage(const QString& text, const QString& button);
  void ForgetMessageAnswers() { messageAnswers_.clear(); }
  // Picks the entry at `path` (captions, "&" ignored) of the next pop-up
  // menu, opening sub-menus on the way.
  void ExpectMenu(const QStringList& path);

  // Runs f from the event loop, after the current answer has returned.
  static void Post(std::function<void()> f);

  // True when every expected window came.
  bool Done() const { return expected_.empty(); }
  // Drops what is still expected (after a failed step, so the next starts clean).
  void Clear() { expected_.clear(); }
  // What is still expected, for failure messages.
  QString Pending() const;
  // Message boxes seen, as "title: text", and windows nobody expected or
  // that stayed up after their answer (closed).
  std::vector<std::string> Messages;
  std::vector<std::string> Unexpected;
  // Addresses the program asked the desktop to open (see QDesktopServices::setUrlHandler).
  std::vector<std::string> OpenedUrls;

 public slots:
  void openUrl(const QUrl& url);

 protected:
  // Windows that show and close again within one poll (a progress window over
  // a quick upload) are caught as they show.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void poll();
  // Answers `top` if it is the next expected window; true when it was.
  bool answerExpected(QWidget* top);
  void answerMessage(QMessageBox* box);

  struct TExpected {
    QString Kind;
    TAnswer Answer;
  };
  std::deque<TExpected> expected_;
  std::vector<std::pair<QString, QString>> messageAnswers_;
  std::vector<QPointer<QWidget>> handled_;
  // A window answered but still up after a while is closed, so a failed
  // answer ends the test instead of hanging it.
  QPointer<QWidget> top_;
  QElapsedTimer topSince_;
  QTimer timer_;
};

// Waits (running the event loop) until done() or the time is up.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000);

}  // namespace cataloguetest
