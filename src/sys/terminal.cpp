/*
 * Answers whether a descriptor is a terminal and how wide it is, keeping no state between calls.
 */
#include "sys/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace vorlix::sys {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }
bool stderr_is_terminal() { return is_terminal(STDERR_FILENO); }

std::size_t terminal_width(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

}  // namespace vorlix::sys
