// The spine of the executable: the root command with its global options, the command table, and
// the mapping of every outcome to an exit status.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/run_settings.h"

namespace vorlix::app {

using CommandRun = std::function<int(const shell::RunSettings&)>;

// Commands register here: each adds its subcommand (with its options bound to its own state) to
// the root and hands over the function that runs it. A run function returns the exit status or
// throws shell::CommandExit.
class CommandTable {
 public:
  void add(CLI::App* command, CommandRun run);
  const CommandRun* find(const CLI::App* command) const;

 private:
  std::vector<std::pair<const CLI::App*, CommandRun>> entries_;
};

using Registrar = void (*)(CLI::App& root, CommandTable& table);

// The program's commands, in the order help lists them.
const std::vector<Registrar>& builtin_commands();

// Extension points of a run; each may be empty.
struct Hooks {
  // Before the command line is parsed (the update check starts here).
  std::function<void()> before_parse;
  // A shell-completion request answered before anything else (before_parse included), from the
  // whole tree with the global options; returns an exit status when it handled the run.
  std::function<std::optional<int>(CLI::App& root, const std::vector<std::string>& args)> completion;
  // Rewrites the arguments before parsing (command-specific shorthands).
  std::function<std::vector<std::string>(const CLI::App& root, std::vector<std::string> args)> rewrite_args;
  // The very last step of every run, whatever its outcome (the update notice runs here).
  std::function<void()> after_run;
};

// Builds the root command with `commands` registered. Exposed for completion and tests.
struct RootCommand {
  std::unique_ptr<CLI::App> app;
  CommandTable table;
};
RootCommand build_root(const std::vector<Registrar>& commands);

// Runs one command line (without the program name) and returns the exit status.
int run_cli(const std::vector<std::string>& args, const std::vector<Registrar>& commands, const Hooks& hooks);

// CI detection from the environment: CI, GITHUB_ACTIONS or GITLAB_CI set to any non-empty value.
bool ci_from_environment();
// NO_COLOR read as a yes/no value; absent, empty, "0", "false", "no" and "off" mean no.
bool no_color_from_environment();

}  // namespace vorlix::app
