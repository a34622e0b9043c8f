// `vorlix login`: store the API key (and optionally the service URL), then check the key.
#pragma once

#include "app/cli.h"

namespace vorlix::commands {

void register_login(CLI::App& root, app::CommandTable& table);

}  // namespace vorlix::commands
