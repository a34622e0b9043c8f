// Command-line shorthands, rewritten before parsing: a bare contribution id after `eval` stands for
// `eval contribution <id>`.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vorlix::app {

// Inserts "contribution" after `eval` when the group's first argument is a UUID that names none of
// its subcommands. The global options before the command name are skipped by asking `root` which of
// them take a value, so `-o json eval <id>` is rewritten and `-o eval ...` is not.
// The subcommand that takes a bare argument of `group` by the shorthand (`eval` → its
// `contribution`); nullptr for a group without one.
const CLI::App* shorthand_target(const CLI::App& group);

std::vector<std::string> rewrite_eval_shorthand(const CLI::App& root, std::vector<std::string> args);

}  // namespace vorlix::app
