// The command table: every command of the program, in the order help lists them.
#include "app/cli.h"
#include "commands/projects.h"
#include "commands/submit.h"

namespace vorlix::app {

const std::vector<Registrar>& builtin_commands() {
  static const std::vector<Registrar> commands = {
      commands::register_submit,
      commands::register_projects,
  };
  return commands;
}

}  // namespace vorlix::app
