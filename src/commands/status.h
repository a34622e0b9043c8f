// `vorlix status`: where the working copy stands: remote, branch, linked project, recent work.
#pragma once

#include "app/cli.h"

namespace vorlix::commands {

void register_status(CLI::App& root, app::CommandTable& table);

}  // namespace vorlix::commands
