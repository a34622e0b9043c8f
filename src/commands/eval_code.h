// `vorlix eval code`: the score-repo operation under the `eval` group, without the deprecation note.
#pragma once

#include "app/cli.h"

namespace vorlix::commands {

void add_eval_code(CLI::App& group, app::CommandTable& table);

}  // namespace vorlix::commands
