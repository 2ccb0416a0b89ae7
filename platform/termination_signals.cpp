#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <utility>

namespace {

int g_pipe[2] = {-1, -1};

// Only async-signal-safe work: one byte into a non-blocking pipe. A full
// pipe already holds a request that is yet to be read.
void OnTerminationSignal(int signal_number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

namespace vx::platform {

void WatchTerminationSignals(std::function<void(int)> on_request) {
  if (g_pipe[0] >= 0 || QCoreApplication::instance() == nullptr) return;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  auto* notifier =
      new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [request = std::move(on_request)] {
                     unsigned char bytes[16];
                     const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
                     for (ssize_t i = 0; i < n; ++i) request(bytes[i]);
                   });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Restarted system calls keep the rest of the program unaware; the reset
  // lets a repeated signal end a program that is stuck.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    // A signal ignored by whoever started the program (nohup) stays ignored.
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace vx::platform
