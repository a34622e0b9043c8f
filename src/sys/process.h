// Child processes: a program found on the search path, run with an argument vector (never a
// shell), its output captured completely without deadlocking on large outputs, and every wait
// interruptible by Ctrl-C and SIGTERM.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/failure.h"

namespace vorlix::sys {

// The program could not be started at all (not on the search path, working directory missing):
// "<what>: <the system's reason>". Distinct from a program that ran and failed; a known failure, as
// a program missing from the machine is a condition of the machine.
class SpawnError : public support::KnownFailure {
 public:
  SpawnError(int err, const std::string& what)
      : support::KnownFailure(what + ": " + std::generic_category().message(err)), error_(err) {}
  // The errno of the failed step.
  int error() const { return error_; }

 private:
  int error_;
};

// pipe: standard input stays open for exchange() until wait() closes it.
enum class Stdin { empty, inherit, data, pipe };

struct ProcessOptions {
  std::string cwd;  // empty: the current directory
  Stdin stdin_mode = Stdin::empty;
  std::string stdin_data;  // with Stdin::data
  // Variables to set (a value) or remove (nullopt) on top of the inherited environment.
  std::map<std::string, std::optional<std::string>> env;
  bool capture_stdout = true;  // false: the child writes to our standard output
  // With capture_stdout false: a descriptor of ours (a file) that becomes the child's standard
  // output instead, so that the child never waits for a reader as it would on a full pipe.
  int stdout_fd = -1;
  // When set, standard output is handed over piece by piece as it arrives instead of being kept,
  // so that a long output can be read without holding all of it.
  std::function<void(std::string_view)> on_stdout;
  // Bytes the child may write to standard output before anything is read (the pipe's capacity;
  // 0: the system's default). Best effort: the system may refuse a size, and then keeps its own.
  std::size_t stdout_capacity = 0;
  bool capture_stderr = true;
  bool new_session = false;  // run in a session of its own (tests give the child a terminal)
};

struct ProcessResult {
  int exit_code = -1;  // the exit status, or -1 when a signal ended the process
  int signal = 0;      // the signal that ended it, or 0
  std::string out;
  std::string err;
};

class Process {
 public:
  Process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Collects output until the child exits. With `interruptible`, a pending Ctrl-C or SIGTERM of
  // our own stops the child and throws Interrupted / Terminated.
  ProcessResult wait(bool interruptible = true);
  // Like wait() but gives up after `seconds`, killing the child; nullopt on time-out.
  std::optional<ProcessResult> wait_for(double seconds);
  void send_signal(int sig);
  // With Stdin::pipe: writes `input` to the child while appending what it prints to `out`, until
  // `complete(out)` holds (true) or the child closes its output (false); `complete` may remove from
  // `out` what it has used. Interruptible like wait().
  bool exchange(std::string_view input, std::string& out, const std::function<bool(std::string&)>& complete);

 private:
  std::optional<ProcessResult> collect(double timeout_seconds, bool interruptible);
  void reap_and_close();
  void record_status(int wait_status);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int in_fd_ = -1;
  std::string stdin_data_;
  std::size_t stdin_written_ = 0;
  std::function<void(std::string_view)> on_stdout_;
  ProcessResult result_;
  bool done_ = false;
};

// Starts and waits: the common case.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace vorlix::sys
