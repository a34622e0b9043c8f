// `vorlix eval repo`: asks the service to evaluate a remote repository by URL, in one request or,
// with --watch, following its progress events.
#pragma once

#include <optional>
#include <string>

#include "commands/command.h"
#include "shell/console.h"
#include "support/json.h"

namespace vorlix::commands {

Command eval_repo_command();

// What is wrong with a repository URL the user typed for the service ("URL must start with
// https://"), or nothing: the service reaches repositories over HTTPS only.
std::optional<std::string> repo_url_problem(const std::string& url);

// The human display of a repository evaluation result (the single request's answer, or the data of
// the stream's `complete` event).
void display_repo_results(shell::Console& console, const support::Json& result);

}  // namespace vorlix::commands
