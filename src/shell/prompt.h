// Questions to the user: a text with an optional default, a hidden text (no echo), and yes/no.
// On a terminal they read the terminal; otherwise standard input, so that answers can be piped in.
// Every wait is interruptible (Ctrl-C throws sys::Interrupted, SIGTERM sys::Terminated), the
// terminal's echo is restored whatever happens, and end of input is a failure (NoInput), never a
// wait that cannot end.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vorlix::shell {

// The input ended (or there was none to read) before the question was answered.
class NoInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<text> [<default>]: "; an empty answer takes the default. Without a default an answer is
// required: an empty one asks again.
std::string prompt(const std::string& text, const std::optional<std::string>& default_answer = std::nullopt);

// "<text>: " with the typed characters not echoed; an answer is required.
std::string prompt_hidden(const std::string& text);

// The first line of standard input, asked for nothing and shown nowhere (no echo on a terminal).
// `what` names the value in the NoInput failure when the input is empty.
std::string read_secret_line(const std::string& what);

// "<text> [y/N]: " (or "[Y/n]: "); y, yes, n, no in any letter case, an empty answer takes the
// default, anything else asks again. With `abort`, "no" throws shell::Aborted.
bool confirm(const std::string& text, bool default_answer, bool abort = false);

}  // namespace vorlix::shell
