// `vorlix status`: where the working copy stands: remote, branch, linked project, recent work.
#pragma once

#include "commands/command.h"

namespace vorlix::commands {

Command status_command();

}  // namespace vorlix::commands
