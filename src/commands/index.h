// `vorlix index`: fetch the project's evaluation index and write it to VORLIX.md (or print it).
#pragma once

#include "app/cli.h"

namespace vorlix::commands {

void register_index(CLI::App& root, app::CommandTable& table);

}  // namespace vorlix::commands
