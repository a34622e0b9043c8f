// The command table: every command of the program, in the order help lists them.
#include "app/cli.h"
#include "commands/completion.h"
#include "commands/doctor.h"
#include "commands/eval.h"
#include "commands/projects.h"
#include "commands/score_repo.h"
#include "commands/submit.h"

namespace vorlix::app {

const std::vector<Registrar>& builtin_commands() {
  static const std::vector<Registrar> commands = {
      commands::register_submit,
      commands::register_eval,
      commands::register_projects,
      commands::register_completion,
      commands::register_score_repo,
      commands::register_doctor,
  };
  return commands;
}

}  // namespace vorlix::app
