// Terminal facts about the process's standard streams.
#pragma once

#include <cstddef>

namespace vorlix::sys {

bool is_terminal(int fd);
bool stderr_is_terminal();
// The columns of the terminal on `fd`, read now (so a resize counts from the next call); 0 when `fd`
// is not a terminal or the terminal does not say.
std::size_t terminal_width(int fd);

}  // namespace vorlix::sys
