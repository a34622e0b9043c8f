// `vorlix login`: store the API key (and optionally the service URL), then check the key.
#pragma once

#include "commands/command.h"

namespace vorlix::commands {

Command login_command();

}  // namespace vorlix::commands
