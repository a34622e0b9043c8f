// `vorlix index`: fetch the project's evaluation index and write it to VORLIX.md (or print it).
#pragma once

#include "commands/command.h"

namespace vorlix::commands {

Command index_command();

}  // namespace vorlix::commands
