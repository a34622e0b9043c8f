// Questions to the user: a text with an optional default, a hidden text (no echo), and yes/no.
// An answer longer than MAX_ANSWER_BYTES ends the question like the end of input does.
// On a terminal they read the terminal; otherwise standard input, so that answers can be piped in.
// Every wait is interruptible (Ctrl-C throws sys::Interrupted, SIGTERM sys::Terminated), the
// terminal's echo is restored whatever happens, and end of input is a failure (NoInput), never a
// wait that cannot end.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorlix::shell {

inline constexpr std::size_t MAX_ANSWER_BYTES = 8192;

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

// Standard input up to its first line feed, asked for nothing and shown nowhere (no echo on a
// terminal): read in blocks, and never more than `limit` bytes however long the line (the caller
// finds the line in it, and refuses one that did not end). Empty when the input is.
std::string read_secret_input(std::size_t limit);

// "<text> [y/N]: " (or "[Y/n]: "); y, yes, n, no in any letter case, an empty answer takes the
// default, anything else asks again. With `abort`, "no" throws shell::Aborted.
bool confirm(const std::string& text, bool default_answer, bool abort = false);

}  // namespace vorlix::shell
