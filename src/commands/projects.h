// `vorlix projects`: the user's projects on the service.
#pragma once

#include "app/cli.h"

namespace vorlix::commands {

void register_projects(CLI::App& root, app::CommandTable& table);

}  // namespace vorlix::commands
