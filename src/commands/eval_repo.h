// `vorlix eval repo`: asks the service to evaluate a remote repository by URL, in one request or,
// with --watch, following its progress events.
#pragma once

#include "commands/command.h"
#include "shell/console.h"
#include "support/json.h"

namespace vorlix::commands {

Command eval_repo_command();

// The human display of a repository evaluation result (the single request's answer, or the data of
// the stream's `complete` event).
void display_repo_results(shell::Console& console, const support::Json& result);

}  // namespace vorlix::commands
