// Terminal facts about the process's standard streams.
#pragma once

namespace vorlix::sys {

bool is_terminal(int fd);
bool stderr_is_terminal();

}  // namespace vorlix::sys
