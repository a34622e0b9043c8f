// `vorlix doctor`: diagnoses the installation in ten checks, each line printed as soon as its check
// completes; always ends with exit 0.
#pragma once

#include "commands/command.h"

namespace vorlix::commands {

Command doctor_command();

}  // namespace vorlix::commands
