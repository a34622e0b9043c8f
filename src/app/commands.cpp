// The command table: every command of the program, in the order help lists them.
#include "app/cli.h"
#include "commands/add.h"
#include "commands/completion.h"
#include "commands/contributions.h"
#include "commands/doctor.h"
#include "commands/eval.h"
#include "commands/fingerprint.h"
#include "commands/index.h"
#include "commands/login.h"
#include "commands/projects.h"
#include "commands/score_repo.h"
#include "commands/status.h"
#include "commands/submit.h"

namespace vorlix::app {

const std::vector<Registrar>& builtin_commands() {
  static const std::vector<Registrar> commands = {
      commands::register_login,
      commands::register_status,
      commands::register_submit,
      commands::register_eval,
      commands::register_projects,
      commands::register_contributions,
      commands::register_completion,
      commands::register_add,
      commands::register_score_repo,
      commands::register_fingerprint,
      commands::register_doctor,
      commands::register_index,
  };
  return commands;
}

}  // namespace vorlix::app
