// The command table: every command of the program, in the order help lists them.
#include "app/cli.h"
#include "commands/add.h"
#include "commands/completion.h"
#include "commands/config.h"
#include "commands/contributions.h"
#include "commands/doctor.h"
#include "commands/eval.h"
#include "commands/fingerprint.h"
#include "commands/index.h"
#include "commands/login.h"
#include "commands/logout.h"
#include "commands/projects.h"
#include "commands/score_repo.h"
#include "commands/status.h"
#include "commands/submit.h"

namespace vorlix::app {

const std::vector<Registrar>& builtin_commands() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls give the same table. The entries name functions without calling them: listing
  // a command here builds none of its options. A new command needs its header included above and
  // an entry at the place help should show it.
  static const std::vector<Registrar> commands = {
      commands::login_command,    commands::logout_command,        commands::config_command,
      commands::status_command,   commands::submit_command,        commands::eval_command,
      commands::projects_command, commands::contributions_command, commands::completion_command,
      commands::add_command,      commands::score_repo_command,    commands::fingerprint_command,
      commands::doctor_command,   commands::index_command,
  };
  return commands;
}

}  // namespace vorlix::app
