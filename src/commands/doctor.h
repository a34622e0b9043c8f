// `vorlix doctor`: diagnoses the installation in ten checks, each line printed as soon as its check
// completes; always ends with exit 0.
#pragma once

#include "app/cli.h"

namespace vorlix::commands {

void register_doctor(CLI::App& root, app::CommandTable& table);

}  // namespace vorlix::commands
