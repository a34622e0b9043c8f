#include "shell/prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "shell/console.h"
#include "shell/exit_codes.h"
#include "support/display.h"
#include "support/text.h"
#include "sys/interrupt.h"
#include "sys/output.h"
#include "sys/terminal.h"

namespace vorlix::shell {

namespace {

// Where a question is asked and answered. On a terminal the question goes to the terminal itself,
// so it shows even when standard output or error are redirected; off a terminal it goes to
// standard error, keeping standard output for results.
class Exchange {
 public:
  explicit Exchange(bool quiet = false) : terminal_(sys::is_terminal(STDIN_FILENO)), quiet_(quiet) {
    if (terminal_) tty_ = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  }
  ~Exchange() {
    if (tty_ >= 0) ::close(tty_);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  bool terminal() const { return terminal_; }

  void say(const std::string& text) const {
    if (quiet_) return;
    std::string shown = terminal_ ? support::neutralize_controls(text) : text;
    if (sys::ascii_only()) shown = support::ascii_form(shown);
    sys::write_fd(tty_ >= 0 ? tty_ : STDERR_FILENO, shown);
  }

  // Waits for input (interruptibly) and reads what there is, up to `size` bytes: read's result,
  // or nothing when the wait itself failed.
  std::optional<ssize_t> read_some(char* buffer, std::size_t size) const {
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {sys::wake_fd(), POLLIN, 0}};
      const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
      if (sys::pending() != sys::PendingSignal::none) {
        // The terminal echoed "^C" on the question's line; end that line before anything else.
        if (terminal_) say("\n");
        sys::throw_if_pending();
      }
      if (ready < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(STDIN_FILENO, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  // One line without its terminator. Bytes are read one at a time so that a piped answer never
  // swallows the lines meant for the next question.
  std::string read_line(const std::string& question) const {
    std::string line;
    for (;;) {
      char c = 0;
      const auto n = read_some(&c, 1);
      if (!n) throw NoInput("Cannot read an answer to \"" + question + "\"");
      if (*n <= 0) {
        if (!line.empty()) {  // a last line without a line feed is still an answer
          if (!terminal_) say("\n");
          return line;
        }
        say("\n");
        throw NoInput("No answer to \"" + question + "\": the input ended");
      }
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Off a terminal nothing echoed the answer: end the question's line so the next one starts
        // on its own.
        if (!terminal_) say("\n");
        return line;
      }
      line.push_back(c);
      // A stream without line feeds (< /dev/zero) is no answer, however long it is read.
      if (line.size() > MAX_ANSWER_BYTES) {
        say("\n");
        throw NoInput("No answer to \"" + question + "\": the input holds no line of at most " +
                      std::to_string(MAX_ANSWER_BYTES) + " bytes");
      }
    }
  }

  // Up to `limit` bytes, ending at the first line feed or at the end of input; in blocks, since
  // nothing else reads the input after it.
  std::string read_until_line_feed(std::size_t limit) const {
    std::string data;
    char block[4096];
    while (data.size() < limit && data.find('\n') == std::string::npos) {
      const auto n = read_some(block, std::min(sizeof block, limit - data.size()));
      if (!n || *n <= 0) break;
      data.append(block, static_cast<std::size_t>(*n));
    }
    return data;
  }

 private:
  bool terminal_;
  bool quiet_;
  int tty_ = -1;
};

// Echo off for the life of the object; the previous settings come back however the scope is left.
class EchoOff {
 public:
  explicit EchoOff(bool terminal) {
    if (!terminal || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // TCSANOW rather than TCSAFLUSH: an answer typed ahead of the question is kept, not discarded.
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::string prompt(const std::string& text, const std::optional<std::string>& default_answer) {
  const Exchange io;
  const std::string question = text + (default_answer ? " [" + *default_answer + "]" : "") + ": ";
  for (;;) {
    io.say(question);
    std::string answer = io.read_line(support::strip(text));
    if (!answer.empty()) return answer;
    if (default_answer) return *default_answer;
  }
}

std::string prompt_hidden(const std::string& text) {
  const Exchange io;
  for (;;) {
    std::string answer;
    {
      // Off before the question shows: the terminal echoes keys as they arrive, so a key typed or
      // pasted the moment the question appears would otherwise be shown.
      const EchoOff quiet(io.terminal());
      io.say(text + ": ");
      answer = io.read_line(support::strip(text));
    }
    // The user's Enter was not echoed either.
    if (io.terminal()) io.say("\n");
    if (!support::strip(answer).empty()) return answer;
  }
}

std::string read_secret_input(std::size_t limit) {
  // Nothing is asked: the line comes from a pipe or a here-string in a script. Typed on a
  // terminal, it is not echoed, as a secret should not be.
  const Exchange io(/*quiet=*/true);
  std::string data;
  {
    const EchoOff quiet(io.terminal());
    data = io.read_until_line_feed(limit);
  }
  if (io.terminal()) sys::write_fd(STDERR_FILENO, "\n");
  return data;
}

bool confirm(const std::string& text, bool default_answer, bool abort) {
  const Exchange io;
  const std::string question = text + (default_answer ? " [Y/n]: " : " [y/N]: ");
  for (;;) {
    io.say(question);
    const std::string answer = support::ascii_lower(support::strip(io.read_line(support::strip(text))));
    bool yes = default_answer;
    if (answer == "y" || answer == "yes") {
      yes = true;
    } else if (answer == "n" || answer == "no") {
      yes = false;
    } else if (!answer.empty()) {
      io.say("Error: invalid input\n");
      continue;
    }
    if (!yes && abort) throw Aborted{};
    return yes;
  }
}

}  // namespace vorlix::shell
