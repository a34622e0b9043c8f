#include "sys/output.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>

#include "support/display.h"
#include "sys/terminal.h"

namespace vorlix::sys {

namespace {

std::mutex g_out_mutex;
// The party that currently owns the bottom line of the terminal, if any (guarded by g_out_mutex).
struct StatusLine {
  bool active = false;
  const void* owner = nullptr;
  bool visible = false;
  int fd = STDOUT_FILENO;
  std::string frame;  // the whole rendered line, without the leading "\r"
};
StatusLine g_line;
// The first error that a write to standard output failed with (guarded by g_out_mutex).
int g_stdout_error = 0;
// A message over the status line (guarded by g_out_mutex); it wins over the owner's frame.
struct StatusMessage {
  bool active = false;
  int fd = STDERR_FILENO;
  std::string text;
};
StatusMessage g_message;
int g_visible_fd = STDOUT_FILENO;  // where the showing line is
std::atomic<bool> g_ascii_only{false};
std::atomic<bool> g_escapes{true};
std::size_t g_shown_columns = 0;  // what the showing line takes, for erasing it without escape codes

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Results that never reached standard output (a full disk, an I/O error) make the run a
      // failure, said at its end; a failed write to standard error has nowhere to be told. A reader
      // that went away (`| head`) is a normal end, not a failure, even with SIGPIPE ignored.
      if (fd == STDOUT_FILENO && g_stdout_error == 0 && errno != EPIPE) g_stdout_error = errno;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Callers hold g_out_mutex.
void erase_locked() {
  if (g_line.visible) {
    write_all(g_visible_fd,
              g_escapes.load() ? std::string("\r\x1b[2K") : "\r" + std::string(g_shown_columns, ' ') + "\r");
    g_line.visible = false;
  }
}

void draw_locked() {
  if (!g_message.active && !g_line.active) return;
  g_visible_fd = g_message.active ? g_message.fd : g_line.fd;
  // A line wider than the terminal wraps, and erasing then clears only its last row: each frame would
  // leave a copy behind. So it is cut to the width read now (a resize counts from the next frame, with
  // no signal handler of our own), one column short of it, as the cursor at the last column would
  // wrap on some terminals.
  const std::size_t columns = terminal_width(g_visible_fd);
  const std::size_t room = columns > 1 ? columns - 1 : columns == 1 ? 1 : std::numeric_limits<std::size_t>::max();
  const std::string& text = g_message.active ? g_message.text : g_line.frame;
  const std::string line =
      g_ascii_only.load() ? support::fit_width(support::ascii_form(text), room, "...") : support::fit_width(text, room);
  const std::size_t columns_now = support::display_width(line);
  if (g_escapes.load()) {
    write_all(g_visible_fd, "\r" + line + "\x1b[K");
  } else {
    // Blanks over what a longer line before it left.
    const std::size_t left = g_line.visible && g_shown_columns > columns_now ? g_shown_columns - columns_now : 0;
    write_all(g_visible_fd, "\r" + line + std::string(left, ' '));
  }
  g_shown_columns = g_line.visible ? std::max(g_shown_columns, columns_now) : columns_now;
  g_line.visible = true;
}

}  // namespace

void set_ascii_only(bool ascii) { g_ascii_only.store(ascii); }
void set_status_line_escapes(bool escapes) { g_escapes.store(escapes); }
bool ascii_only() { return g_ascii_only.load(); }

void write_fd(int fd, std::string_view data) {
  std::lock_guard lock(g_out_mutex);
  erase_locked();
  write_all(fd, data);
  draw_locked();
}

int stdout_write_error() {
  std::lock_guard lock(g_out_mutex);
  return g_stdout_error;
}

void status_line_start(const void* owner, int fd, std::string frame) {
  std::lock_guard lock(g_out_mutex);
  erase_locked();
  g_line.active = true;
  g_line.owner = owner;
  g_line.fd = fd;
  g_line.frame = std::move(frame);
  if (g_escapes.load()) write_all(fd, "\x1b[?25l");
  draw_locked();
}

void status_line_draw(const void* owner, std::string frame) {
  std::lock_guard lock(g_out_mutex);
  if (g_line.owner != owner) return;
  g_line.frame = std::move(frame);
  draw_locked();
}

void status_line_end(const void* owner) {
  std::lock_guard lock(g_out_mutex);
  if (g_line.owner != owner) return;
  erase_locked();
  g_line.active = false;
  g_line.owner = nullptr;
  if (g_escapes.load()) write_all(g_line.fd, "\x1b[?25h");
  draw_locked();
}

void status_line_message(int fd, std::string text) {
  std::lock_guard lock(g_out_mutex);
  erase_locked();
  g_message = {true, fd, std::move(text)};
  draw_locked();
}

void status_line_message_end() {
  std::lock_guard lock(g_out_mutex);
  erase_locked();
  g_message.active = false;
  draw_locked();
}

}  // namespace vorlix::sys
