// `vorlix eval`: the group of evaluations (contribution, code, repo), and its shorthand: a bare
// contribution id after `eval` stands for `eval contribution <id>`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"

namespace vorlix::commands {

void register_eval(CLI::App& root, app::CommandTable& table);

// The whole text is a UUID in the 8-4-4-4-12 shape, hex digits in either letter case.
bool is_uuid(std::string_view text);

// Inserts "contribution" after `eval` when the group's first argument is a UUID that names none of
// its subcommands. The global options before the command name are skipped by asking `root` which of
// them take a value, so `-o json eval <id>` is rewritten and `-o eval ...` is not.
std::vector<std::string> rewrite_eval_shorthand(const CLI::App& root, std::vector<std::string> args);

}  // namespace vorlix::commands
