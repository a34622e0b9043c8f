// `vorlix add`: create the service project for a repository URL, or link to the existing one.
#pragma once

#include "app/cli.h"

namespace vorlix::commands {

void register_add(CLI::App& root, app::CommandTable& table);

}  // namespace vorlix::commands
