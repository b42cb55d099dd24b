// The termination signals as a call on the user-interface thread: the signal handler only writes
// the signal's number to a pipe (all it may safely do), and a socket notifier on the pipe's other
// end calls the program's handler from the event loop. A second signal finds the first one
// counted and ends the process with the signal's default action.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

#include "framework/windows/app.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_received{0};
int g_pipe[2] = {-1, -1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler counts without a lock");

void (*g_handler)() = nullptr;

extern "C" void OnSignal(int signo) {
  if (g_received.fetch_add(1) > 0) {
    // The second one: what the signal does by default, at once.
    ::signal(signo, SIG_DFL);
    ::raise(signo);
    return;
  }
  const int saved = errno;
  const char byte = static_cast<char>(signo);
  ssize_t n = ::write(g_pipe[1], &byte, 1);
  (void)n;  // the pipe is empty: the first byte always fits
  errno = saved;
}

void Deliver() {
  char byte;
  while (::read(g_pipe[0], &byte, 1) > 0) {
  }
  if (g_handler != nullptr) g_handler();
}

}  // namespace

void AfxHandleTerminationSignals(void (*pfnHandler)()) {
  g_handler = pfnHandler;
  if (g_pipe[0] >= 0 || QCoreApplication::instance() == nullptr) return;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;  // the signals keep their default action
  }
  // Lives as long as the application: the signals stay caught until the process ends.
  auto* notifier =
      new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] { Deliver(); });
  struct sigaction sa {};
  sa.sa_handler = &OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : kSignals) ::sigaction(signo, &sa, nullptr);
}
