// `vorlix eval`: the group of evaluations (contribution, code, repo), and its shorthand: a bare
// contribution id after `eval` stands for `eval contribution <id>`.
#pragma once

#include <string>
#include <string_view>

#include "commands/command.h"

namespace vorlix::commands {

Command eval_command();

// The whole text is a UUID in the 8-4-4-4-12 shape, hex digits in either letter case.
bool is_uuid(std::string_view text);

}  // namespace vorlix::commands
