/*
 * Drives a private tmux server by running one tmux command per action against the session's
 * socket. start() must come first, since keys, text, resizing and captures address the session "t"
 * it creates. wait_for() polls the captured screen, which avoids guessing how long the program
 * needs.
 */
#include "tmux.h"

#include <unistd.h>

#include <atomic>
#include <thread>

#include "sys/process.h"

namespace vorlix::testing {

namespace {
std::atomic<int> g_sessions{0};
}  // namespace

TmuxSession::TmuxSession(Env env)
    : socket_("vorlix-test-" + std::to_string(::getpid()) + "-" + std::to_string(++g_sessions)), env_(std::move(env)) {
  // A test run inside tmux must not reach the caller's server.
  env_.emplace("TMUX", std::nullopt);
}

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

void TmuxSession::start(int columns, int rows, const std::string& cwd, const std::vector<std::string>& command) {
  // -f /dev/null keeps the user's tmux configuration from changing how the session behaves.
  std::vector<std::string> args = {"-f", "/dev/null",          "new-session", "-d", "-x", std::to_string(columns),
                                   "-y", std::to_string(rows), "-s",          "t",  "-c", cwd};
  args.insert(args.end(), command.begin(), command.end());
  tmux(args);
}

void TmuxSession::keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "t"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

void TmuxSession::type(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }

void TmuxSession::resize(int columns) { tmux({"resize-window", "-t", "t", "-x", std::to_string(columns)}); }

std::string TmuxSession::screen(bool joined) {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
  if (joined) args.push_back("-J");
  return tmux(args);
}

std::pair<bool, std::string> TmuxSession::wait_for(const std::function<bool(const std::string&)>& ok,
                                                   std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string seen;
  // A limit of zero or less gives false and an empty screen without a read.
  while (std::chrono::steady_clock::now() < deadline) {
    seen = screen();
    if (ok(seen)) return {true, seen};
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return {false, seen};
}

bool TmuxSession::wait_for_signal(const std::string& channel, std::chrono::milliseconds limit) {
  sys::ProcessOptions o;
  o.env = env_;
  // A client of its own, because tmux() gives its commands no time limit and wait-for blocks until
  // the signal comes.
  sys::Process waiter({"tmux", "-L", socket_, "wait-for", channel}, o);
  const auto result = waiter.wait_for(std::chrono::duration<double>(limit).count());
  return result && result->exit_code == 0;
}

std::string TmuxSession::tmux(std::vector<std::string> args) {
  args.insert(args.begin(), {"tmux", "-L", socket_});
  sys::ProcessOptions o;
  o.env = env_;
  // The exit status is not examined, so kill-server from the destructor may fail quietly when
  // start() was never called.
  return sys::run_process(args, o).out;
}

}  // namespace vorlix::testing
