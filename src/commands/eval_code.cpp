#include "commands/eval_code.h"

#include "commands/score_repo.h"

namespace vorlix::commands {

void add_eval_code(CLI::App& group, app::CommandTable& table) {
  add_score_command(group, table, ScoreCommandName::eval_code);
}

}  // namespace vorlix::commands
