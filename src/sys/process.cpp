/*
 * Starts a child with posix_spawnp and moves bytes through its pipes until it ends. The
 * constructor wires the descriptors and keeps the parent's ends; collect then polls them together,
 * feeding input and gathering output, and fetches the exit status once they are closed. exchange
 * runs one request and answer over the same pipes and leaves the child running. Paths that stop
 * the child early send a signal, then go through reap_and_close, which sets done_ so that the pid
 * is not signalled or waited for again.
 */
#include "sys/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "sys/interrupt.h"

extern char** environ;

namespace vorlix::sys {

namespace {

struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// Sets the descriptor to -1, the mark for closed throughout, so a second call does nothing.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// An override without a value removes the variable. With A="1" and B=nullopt, the inherited A and
// B are both skipped, then A=1 is appended and B stays absent.
std::vector<std::string> build_env(const std::map<std::string, std::optional<std::string>>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (overrides.count(name)) continue;
    env.push_back(entry);
  }
  for (const auto& [name, value] : overrides)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

// A child may stop reading its input and exit early (git does when it fails half-way through a
// batch). Writing to it then raises SIGPIPE, which would end this whole process: hold the signal
// back for this thread and take back the one the write raised, so the write just fails with EPIPE.
ssize_t write_to_child(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A pending SIGPIPE is not queued twice, so one that was there before the write cannot be told
  // from ours and is left in place.
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  const ssize_t put = ::write(fd, data, size);
  const int err = errno;
  if (put < 0 && err == EPIPE && !already_pending) {
    // The zero timeout returns at once when no signal was raised, as happens when SIGPIPE is
    // ignored.
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Callers tell EAGAIN and EINTR from a real failure by errno, which the calls after the write
  // may have changed.
  errno = err;
  return put;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw SpawnError(EINVAL, "no program given");
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* p : {out_pipe, err_pipe, in_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  // Close-on-exec keeps these descriptors out of the child and of others started meanwhile; the
  // copies made by dup2 on 0, 1 and 2 lack the flag and survive. If a later pipe fails, cleanup
  // closes the earlier ones.
  if ((options.capture_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (options.capture_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0) ||
      ((options.stdin_mode == Stdin::data || options.stdin_mode == Stdin::pipe) && ::pipe2(in_pipe, O_CLOEXEC) != 0)) {
    const int e = errno;
    cleanup();
    throw SpawnError(e, "cannot create pipes for " + argv[0]);
  }
  // Capped at 1 << 30 so that the cast to int fits. The result is not checked: if the kernel
  // refuses the size, the pipe keeps the one it had.
  if (options.capture_stdout && options.stdout_capacity > 0)
    ::fcntl(out_pipe[0], F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(options.stdout_capacity, 1 << 30)));

  FileActions actions;
  auto* fa = &actions.fa;
  switch (options.stdin_mode) {
    case Stdin::empty: posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0); break;
    case Stdin::data:
    case Stdin::pipe: posix_spawn_file_actions_adddup2(fa, in_pipe[0], 0); break;
    case Stdin::inherit: break;
  }
  if (options.capture_stdout) {
    posix_spawn_file_actions_adddup2(fa, out_pipe[1], 1);
  } else if (options.stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(fa, options.stdout_fd, 1);
  }
  if (options.capture_stderr) posix_spawn_file_actions_adddup2(fa, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(fa, options.cwd.c_str());

  SpawnAttr attr;
  // The child starts with default signal handling and nothing blocked, whatever we installed.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr.attr, &defaults);
  posix_spawnattr_setsigmask(&attr.attr, &none);
  // The default signals and the empty mask set above take effect only with these flags.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr.attr, flags);

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  // cenv points into these strings, so they must stay alive and unmoved until the spawn; the
  // pointers are taken once the vector is complete.
  std::vector<std::string> env_strings;
  std::vector<char*> cenv;
  char** envp = environ;
  if (!options.env.empty()) {
    env_strings = build_env(options.env);
    for (auto& e : env_strings) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    envp = cenv.data();
  }

  const int rc = ::posix_spawnp(&pid_, argv[0].c_str(), fa, &attr.attr, cargv.data(), envp);
  // The parent must drop the child's ends: while it held a write end itself, reading the output
  // would never reach end of file.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  close_fd(in_pipe[0]);
  // posix_spawnp returns its error number instead of setting errno.
  if (rc != 0) {
    cleanup();
    pid_ = -1;
    throw SpawnError(rc, "cannot start " + argv[0] + (options.cwd.empty() ? "" : " in " + options.cwd));
  }
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  in_fd_ = in_pipe[1];
  stdin_data_ = options.stdin_data;
  // With a blocking descriptor, a large write could stall the parent while the child is itself
  // stuck on a full output pipe that nobody reads.
  if (in_fd_ >= 0) ::fcntl(in_fd_, F_SETFL, O_NONBLOCK);
  // With no data to send, closing now gives the child end of file at once; in pipe mode the end
  // stays open for exchange.
  if (in_fd_ >= 0 && stdin_data_.empty() && options.stdin_mode != Stdin::pipe) close_fd(in_fd_);
  on_stdout_ = options.on_stdout;
}

Process::~Process() {
  if (!done_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap_and_close();
  }
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(in_fd_);
}

void Process::send_signal(int sig) {
  if (!done_ && pid_ > 0) ::kill(pid_, sig);
}

// The pipes are closed before the blocking wait, so a child stuck writing to a full pipe or
// waiting for input is released and can exit.
void Process::reap_and_close() {
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(in_fd_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  record_status(status);
}

// A child that exits with 3 gives exit_code 3; one killed by SIGKILL gives exit_code -1 and signal
// 9.
void Process::record_status(int status) {
  if (WIFEXITED(status)) {
    result_.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result_.exit_code = -1;
    result_.signal = WTERMSIG(status);
  }
  done_ = true;
}

// A negative timeout means no limit: the deadline computed from it is never consulted. Gives
// nullopt only when the limit passes, after killing and reaping the child; once the child has
// ended, further calls return the stored result.
std::optional<ProcessResult> Process::collect(double timeout_seconds, bool interruptible) {
  if (done_) return result_;
  using clock = std::chrono::steady_clock;
  const bool bounded = timeout_seconds >= 0;
  const auto deadline =
      clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeout_seconds));
  char buf[65536];
  while (out_fd_ >= 0 || err_fd_ >= 0 || in_fd_ >= 0) {
    if (interruptible && pending() != PendingSignal::none) {
      ::kill(pid_, SIGTERM);
      reap_and_close();
      throw_if_pending();
    }
    pollfd fds[4];
    nfds_t n = 0;
    int out_idx = -1, err_idx = -1, in_idx = -1;
    if (out_fd_ >= 0) {
      out_idx = static_cast<int>(n);
      fds[n++] = {out_fd_, POLLIN, 0};
    }
    if (err_fd_ >= 0) {
      err_idx = static_cast<int>(n);
      fds[n++] = {err_fd_, POLLIN, 0};
    }
    if (in_fd_ >= 0) {
      in_idx = static_cast<int>(n);
      fds[n++] = {in_fd_, POLLOUT, 0};
    }
    // Lets a signal end the poll even if it was delivered to another thread or arrived just before
    // the call.
    if (interruptible && wake_fd() >= 0) fds[n++] = {wake_fd(), POLLIN, 0};
    int timeout_ms = -1;
    if (bounded) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) {
        ::kill(pid_, SIGKILL);
        reap_and_close();
        return std::nullopt;
      }
      timeout_ms = static_cast<int>(left);
    }
    const int r = ::poll(fds, n, timeout_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Reads at most one buffer per poll, so no stream starves the others. With on_stdout_ set, the
    // chunks go to it and result_.out stays empty. End of file or a real error closes the
    // descriptor, which is what ends the outer loop.
    auto drain = [&](int idx, int& fd, std::string& into) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0 && &into == &result_.out && on_stdout_) {
        on_stdout_(std::string_view(buf, static_cast<std::size_t>(got)));
      } else if (got > 0) {
        into.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
      }
    };
    drain(out_idx, out_fd_, result_.out);
    drain(err_idx, err_fd_, result_.err);
    if (in_idx >= 0 && (fds[in_idx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put =
          write_to_child(in_fd_, stdin_data_.data() + stdin_written_, stdin_data_.size() - stdin_written_);
      if (put > 0) stdin_written_ += static_cast<std::size_t>(put);
      // Closing after the last byte is the child's end of input. A pipe left open by exchange with
      // no stored data closes here too: the empty write gives 0, and 0 >= 0 holds.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || stdin_written_ >= stdin_data_.size()) close_fd(in_fd_);
    }
  }
  // Output is complete; now the exit status, still interruptible and bounded.
  for (;;) {
    int status = 0;
    // A child may close its output and keep running, so the status is polled without blocking,
    // leaving room for the signal and deadline checks between tries.
    const pid_t w = ::waitpid(pid_, &status, WNOHANG);
    if (w == pid_) {
      record_status(status);
      return result_;
    }
    if (interruptible && pending() != PendingSignal::none) {
      ::kill(pid_, SIGTERM);
      reap_and_close();
      throw_if_pending();
    }
    if (bounded && clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      reap_and_close();
      return std::nullopt;
    }
    ::usleep(2000);
  }
}

// Appends the child's output to `out` until `complete` accepts it. That test comes first, so an
// `out` that already satisfies it returns true with none of `input` written. False means that
// standard output closed, the child was already reaped or poll failed. Input stays open afterwards
// for the next request.
bool Process::exchange(std::string_view input, std::string& out, const std::function<bool(std::string&)>& complete) {
  std::size_t written = 0;
  char buf[65536];
  for (;;) {
    if (complete(out)) return true;
    if (out_fd_ < 0 || done_) return false;
    if (pending() != PendingSignal::none) {
      ::kill(pid_, SIGTERM);
      reap_and_close();
      throw_if_pending();
    }
    pollfd fds[4];
    nfds_t n = 0;
    // Once the input is written its descriptor leaves the poll set; an idle pipe is nearly always
    // writable and would make the loop spin.
    const bool writing = in_fd_ >= 0 && written < input.size();
    fds[n++] = {out_fd_, POLLIN, 0};
    const int err_idx = err_fd_ >= 0 ? static_cast<int>(n) : -1;
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    const int in_idx = writing ? static_cast<int>(n) : -1;
    if (writing) fds[n++] = {in_fd_, POLLOUT, 0};
    if (wake_fd() >= 0) fds[n++] = {wake_fd(), POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Standard error is drained too: a child blocked on a full error pipe would never answer.
    for (auto [idx, fd] : {std::pair<int, int*>{0, &out_fd_}, std::pair<int, int*>{err_idx, &err_fd_}}) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(*fd, buf, sizeof buf);
      if (got > 0) {
        (fd == &out_fd_ ? out : result_.err).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(*fd);
      }
    }
    if (in_idx >= 0 && (fds[in_idx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = write_to_child(in_fd_, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) close_fd(in_fd_);
    }
  }
}

// Without a limit collect never returns nullopt, so the dereference holds.
ProcessResult Process::wait(bool interruptible) { return *collect(-1, interruptible); }

// Pending signals are not looked at here; only the limit or the child's end stops the wait, and
// negative seconds remove the limit.
std::optional<ProcessResult> Process::wait_for(double seconds) { return collect(seconds, false); }

// A pending interrupt or termination stops the child with SIGTERM, waits for it and then throws.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Process p(argv, options);
  return p.wait(true);
}

}  // namespace vorlix::sys
