// `vorlix add`: create the service project for a repository URL, or link to the existing one.
#pragma once

#include "commands/command.h"

namespace vorlix::commands {

Command add_command();

}  // namespace vorlix::commands
