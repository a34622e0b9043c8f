// The real program on a terminal of a chosen size, for the end-to-end tests that read what a user
// sees: a tmux server of its own (its own socket, so tests never meet each other or the caller's
// tmux) holding one session, driven with send-keys and read with capture-pane.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlix::testing {

class TmuxSession {
 public:
  using Env = std::map<std::string, std::optional<std::string>>;

  // The variables set (or with nullopt removed) for tmux and what it starts, over this process's.
  explicit TmuxSession(Env env);
  ~TmuxSession();  // ends the server and what runs in it
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts the session on a `columns` × `rows` screen in `cwd`. One word goes to the shell as a
  // command line; more are the program and its arguments.
  void start(int columns, int rows, const std::string& cwd, const std::vector<std::string>& command);
  void keys(const std::vector<std::string>& keys);
  // Text typed as it is, no key names.
  void type(const std::string& text);
  void resize(int columns);
  // The screen's rows as shown; `joined` puts the rows of a wrapped line back together.
  std::string screen(bool joined = false);
  // Reads the screen until `ok` holds or `limit` has passed: whether it held, and the screen last read.
  std::pair<bool, std::string> wait_for(const std::function<bool(const std::string&)>& ok,
                                        std::chrono::milliseconds limit);
  // Waits until something in the session signals `channel` (`tmux wait-for -S channel`, remembered
  // when it came first) or `limit` has passed: whether it was signalled.
  bool wait_for_signal(const std::string& channel, std::chrono::milliseconds limit);

 private:
  std::string tmux(std::vector<std::string> args);

  std::string socket_;
  Env env_;
};

}  // namespace vorlix::testing
