// SIGTERM, SIGHUP and SIGINT (a desktop logout, a system shut-down, Ctrl+C)
// end the program the way File > Close does. The handler only writes the
// signal's number into a pipe; the window loop reads it and runs the
// callback, so no window or file work happens inside a signal handler.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class TSignalEnd : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers, and ignores SIGXFSZ; one object at a time.
  // onSignal runs in the window loop, once per signal received.
  explicit TSignalEnd(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  // Restores the default handlers.
  ~TSignalEnd() override;

 private:
  void readSignals();

  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};
