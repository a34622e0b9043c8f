// The spine of the executable: the root command with its global options, the command table, and
// the mapping of every outcome to an exit status.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command.h"

namespace CLI {
class App;
}

namespace vorlix::app {

// A command is registered by a function that describes it (commands::Command); this layer alone
// turns the descriptions into the parser's tree.
using Registrar = commands::Registrar;

// The help section of each command that lists the global options it accepts after its name.
inline constexpr const char* GLOBAL_OPTIONS_GROUP = "Global options";
// The name of the check that carries the fields of --json, which completion offers one after another.
inline constexpr const char* JSON_FIELDS_CHECK = "json-fields";

// The program's commands, in the order help lists them.
const std::vector<Registrar>& builtin_commands();

// Fills a command of a tree whose commands are filled when they are reached (see build_root).
using Reach = std::function<void(CLI::App& command)>;

// Extension points of a run; each may be empty.
struct Hooks {
  // Before the command line is parsed (the update check starts here).
  std::function<void()> before_parse;
  // A shell-completion request answered before anything else (before_parse included), from the
  // tree with the global options, filling each command it descends into with `reach`; returns an
  // exit status when it handled the run.
  std::function<std::optional<int>(CLI::App& root, const std::vector<std::string>& args, const Reach& reach,
                                   const support::Environment& env)>
      completion;
  // Rewrites the arguments before parsing (command-specific shorthands).
  std::function<std::vector<std::string>(const CLI::App& root, std::vector<std::string> args)> rewrite_args;
  // The very last step of every run, whatever its outcome (the update notice runs here), with the
  // run's settings (their defaults when the run ended before the root setup).
  std::function<void(const shell::RunSettings&)> after_run;
  // What the chosen command runs with; empty: the process's streams and clients from the
  // configuration (commands::process_context) with the run's environment. Tests run commands
  // in-process with their own.
  std::function<commands::Context(const shell::RunSettings&)> make_context;
};

struct GlobalOptions;

// The parser tree of a run, global options included, and what it was built from. Help, completion
// and the manual pages all read this one tree.
struct RootCommand {
  RootCommand();
  ~RootCommand();
  RootCommand(RootCommand&&) noexcept;
  std::unique_ptr<CLI::App> app;
  std::vector<commands::Command> commands;  // they hold the state the parsed values go to
  std::vector<std::pair<const CLI::App*, commands::Run>> runs;
  std::unique_ptr<GlobalOptions> globals;  // where the global options go
  // Commands that have their name and help but not yet the rest, with what they are built from.
  std::map<const CLI::App*, const commands::Command*> unfilled;
  // The fields --json may pick on each command that prints records.
  std::map<const CLI::App*, std::vector<std::string>> json_fields;
  // Gives `command` its options, its subcommands (themselves unfilled), its help flag and the global
  // options it accepts, unless it has them already.
  void reach(CLI::App& command);
};
// Builds the root command with `commands` registered. With `whole` false, a command has only its
// name and help until it is reached: a run reaches the commands its arguments name, so that
// `--version` or a completion answer does not build the options of every command first. The tree of
// a command once reached is the one the whole build gives.
RootCommand build_root(const std::vector<Registrar>& commands, bool whole = true);

// Runs one command line (without the program name) and returns the exit status. `env` is the
// environment the run reads, taken once by the program (support::Environment::of_process); tests
// give one of their own.
int run_cli(const std::vector<std::string>& args, const std::vector<Registrar>& commands, const Hooks& hooks,
            const support::Environment& env);

}  // namespace vorlix::app
