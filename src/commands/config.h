// `vorlix config`: the settings in force and where each comes from, and changing the service
// address or the time-out without logging in again. Also how the commands that write the
// configuration file report one they cannot read or lock.
#pragma once

#include <stdexcept>
#include <string>

#include "commands/command.h"
#include "commands/report.h"

namespace vorlix::commands {

Command config_command();

// Reports a configuration file that cannot be read (what is wrong and the ways out) or whose lock
// another process keeps, then `consequence` ("Nothing was saved."), in the run's output mode;
// returns the exit status (1).
int report_config_failure(const Context& ctx, Structured mode, const std::exception& failure,
                          const std::string& consequence = {});

}  // namespace vorlix::commands
