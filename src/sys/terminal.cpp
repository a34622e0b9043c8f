#include "sys/terminal.h"

#include <unistd.h>

namespace vorlix::sys {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }
bool stderr_is_terminal() { return is_terminal(STDERR_FILENO); }

}  // namespace vorlix::sys
