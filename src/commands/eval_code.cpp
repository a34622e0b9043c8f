/*
 * Builds the command by asking score_command for its eval_code variant.
 */
#include "commands/eval_code.h"

#include "commands/score_repo.h"

namespace vorlix::commands {

Command eval_code_command() { return score_command(ScoreCommandName::eval_code); }

}  // namespace vorlix::commands
