// Keyboard interrupts and the termination signal. The handlers only record the signal (and wake any
// poll() waiting on wake_fd()); every blocking wait of the program checks for it and throws, so that
// the stack unwinds normally: spinners erase themselves and commands can print their own lines.
#pragma once

namespace vorlix::sys {

// Thrown where an interrupt (SIGINT) is noticed. Deliberately not a std::exception, so that generic
// failure handlers in commands never swallow it.
struct Interrupted {};
// Thrown where the termination signal (SIGTERM) is noticed.
struct Terminated {};

enum class PendingSignal { none, interrupt, terminate };

// Installs the SIGINT and SIGTERM handlers (idempotent). A second signal of the same kind that
// arrives before the first was noticed ends the process at once (130 or 143): a user pressing
// Ctrl-C twice always gets out.
void install_signal_handlers();
// Restores the default dispositions (for tests that installed the handlers).
void restore_default_signal_handlers();

PendingSignal pending();
// Throws Terminated or Interrupted when a signal is pending, and consumes it.
void throw_if_pending();
// Forgets a pending signal.
void clear_pending();
// A descriptor that becomes readable when a signal arrives; include it in poll() sets.
int wake_fd();

// Sleeps for `seconds`, throwing Interrupted/Terminated as soon as a signal arrives.
void sleep_for(double seconds);

// Marks the current signal for tests and for code that learns of an interrupt in other ways.
void raise_pending(PendingSignal which);

}  // namespace vorlix::sys
