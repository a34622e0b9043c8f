// `vorlix eval code`: the score-repo operation under the `eval` group, without the deprecation note.
#pragma once

#include "commands/command.h"

namespace vorlix::commands {

Command eval_code_command();

}  // namespace vorlix::commands
