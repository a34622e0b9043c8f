// Terminal facts about the process's standard streams.
#pragma once

namespace vorlix::sys {

bool is_terminal(int fd);
bool stdout_is_terminal();
bool stderr_is_terminal();
// Columns of the terminal on `fd`, or 80 when it is not a terminal or does not say.
int terminal_width(int fd);

}  // namespace vorlix::sys
