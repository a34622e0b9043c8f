// The command table: every command of the program, in the order help lists them.
#include "app/cli.h"
#include "commands/add.h"
#include "commands/contributions.h"
#include "commands/fingerprint.h"
#include "commands/index.h"
#include "commands/login.h"
#include "commands/projects.h"
#include "commands/status.h"

namespace vorlix::app {

const std::vector<Registrar>& builtin_commands() {
  static const std::vector<Registrar> commands = {
      commands::register_login,
      commands::register_status,
      commands::register_projects,
      commands::register_contributions,
      commands::register_add,
      commands::register_fingerprint,
      commands::register_index,
  };
  return commands;
}

}  // namespace vorlix::app
