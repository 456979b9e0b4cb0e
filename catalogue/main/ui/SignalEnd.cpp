#include "catalogue/main/ui/SignalEnd.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
int pipeFds[2] = {-1, -1};

extern "C" void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe drops the byte: signals already waiting end the program anyway.
  if (::write(pipeFds[1], &number, 1) < 0) {
  }
  errno = saved;
}

}  // namespace

TSignalEnd::TSignalEnd(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  // Past a file-size limit a write then fails as on a full disk, and is
  // reported, instead of ending the program with the record unsaved.
  ::signal(SIGXFSZ, SIG_IGN);
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeFds[0] = pipeFds[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TSignalEnd::readSignals);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TSignalEnd::~TSignalEnd() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
  ::signal(SIGXFSZ, SIG_DFL);
  if (pipeFds[0] >= 0) {
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
  }
}

void TSignalEnd::readSignals() {
  unsigned char numbers[16];
  const ssize_t n = ::read(pipeFds[0], numbers, sizeof numbers);
  for (ssize_t i = 0; i < n; ++i) onSignal_(numbers[i]);
}
