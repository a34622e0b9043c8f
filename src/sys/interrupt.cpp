/*
 * Turns SIGINT and SIGTERM into a stored value plus a byte in a self-pipe, so that ordinary code
 * meets the signal at a point of its own choosing. The handler stores and wakes; waits poll the
 * pipe's read end, then throw_if_pending consumes the value and throws. raise_pending takes the
 * same path without a signal.
 */
#include "sys/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>

namespace vorlix::sys {

namespace {

std::atomic<int> g_pending{0};  // PendingSignal as int
int g_pipe[2] = {-1, -1};
std::once_flag g_pipe_once;

void make_pipe() {
  // Runs once per process: if pipe2 fails, both ends stay -1, wake and drain do nothing, and
  // wake_fd returns -1.
  std::call_once(g_pipe_once, [] {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_pipe[0] = g_pipe[1] = -1;
    }
  });
}

void wake() {
  if (g_pipe[1] >= 0) {
    const char b = 1;
    // The handler can interrupt code that is about to read errno, so the write must not change it.
    const int saved = errno;
    [[maybe_unused]] auto n = ::write(g_pipe[1], &b, 1);
    errno = saved;
  }
}

void drain() {
  if (g_pipe[0] < 0) return;
  char buf[64];
  while (::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

extern "C" void on_signal(int sig) {
  const int which =
      sig == SIGTERM ? static_cast<int>(PendingSignal::terminate) : static_cast<int>(PendingSignal::interrupt);
  const int before = g_pending.load();
  if (before == which) {
    // Nobody noticed the first one: the program is busy where it does not check. Leave now.
    ::_exit(sig == SIGTERM ? 143 : 130);
  }
  // A pending terminate is kept when SIGINT follows, while SIGTERM replaces a pending interrupt.
  if (before != static_cast<int>(PendingSignal::terminate)) g_pending.store(which);
  wake();
}

}  // namespace

void install_signal_handlers() {
  // The pipe must exist before the handlers do, since the handler only writes to it and never
  // creates it.
  make_pipe();
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR so waits notice at once
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

void restore_default_signal_handlers() {
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
}

PendingSignal pending() { return static_cast<PendingSignal>(g_pending.load()); }

void clear_pending() {
  g_pending.store(0);
  drain();
}

void throw_if_pending() {
  const auto p = pending();
  if (p == PendingSignal::none) return;
  // Consumed before throwing, so that waits made during or after unwinding do not throw for the
  // same signal again.
  clear_pending();
  if (p == PendingSignal::terminate) throw Terminated{};
  throw Interrupted{};
}

int wake_fd() {
  make_pipe();
  return g_pipe[0];
}

void raise_pending(PendingSignal which) {
  make_pipe();
  g_pending.store(static_cast<int>(which));
  wake();
}

void sleep_for(double seconds) {
  using clock = std::chrono::steady_clock;
  const auto deadline =
      clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    throw_if_pending();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return;
    pollfd pfd{wake_fd(), POLLIN, 0};
    ::poll(&pfd, pfd.fd >= 0 ? 1 : 0, static_cast<int>(left > 1000000 ? 1000000 : left));
  }
}

}  // namespace vorlix::sys
