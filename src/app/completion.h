// Completion requests answered from the parser tree the run builds: subcommands, options and the
// fixed choices of values, so completion can never drift from what the parser accepts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "commands/completion_scripts.h"

namespace vorlix::app {

// What can come at the last of `words` (the word being completed, a prefix) after the words before
// it, in the tree under `root`; `reach`, when given, fills each command the words lead into.
commands::CompletionAnswer complete_words(CLI::App& root, const std::vector<std::string>& words,
                                          const support::Environment& env, const Reach& reach = {});

// The hook of a run (Hooks::completion): answers when `_VORLIX_COMPLETE` is set and not empty,
// before anything else happens; nothing otherwise.
std::optional<int> answer_completion_request(CLI::App& root, const std::vector<std::string>& args, const Reach& reach,
                                             const support::Environment& env);

}  // namespace vorlix::app
