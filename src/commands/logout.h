// `vorlix logout`: forget the API key saved in the configuration file.
#pragma once

#include "commands/command.h"

namespace vorlix::commands {

Command logout_command();

}  // namespace vorlix::commands
