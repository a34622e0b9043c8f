#include "sys/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace vorlix::sys {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }
bool stdout_is_terminal() { return is_terminal(STDOUT_FILENO); }
bool stderr_is_terminal() { return is_terminal(STDERR_FILENO); }

int terminal_width(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace vorlix::sys
