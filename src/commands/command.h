// What a command is, as plain data: its name and help, its options and arguments bound to its own
// state, and the function that runs it. Only the app layer turns this into the parser's calls, so
// no command compiles the parser; the same tree serves help, completion and parsing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config.h"
#include "git/repo.h"
#include "shell/console.h"
#include "shell/run_settings.h"
#include "support/environment.h"
#include "support/json_fwd.h"

namespace vorlix::api {
class VorlixClient;
struct ClientOptions;
}  // namespace vorlix::api
namespace vorlix::git {
enum class IgnoreCheckMethod;
enum class ReadMethod;
}  // namespace vorlix::git
namespace vorlix::context {
enum class CallerSearchMethod;
}
namespace vorlix::sampling {
enum class ImportCountMethod;
enum class ScanMethod;
}  // namespace vorlix::sampling

namespace vorlix::commands {

using support::Json;

// Where a parsed value goes.
using OptionTarget = std::variant<std::string*, std::optional<std::string>*, int*, bool*, std::vector<std::string>*>;

// What completion offers for a value without fixed choices: the repository's revisions, or the
// user's projects or contributions as the service lists them.
enum class Suggest { nothing, revisions, projects, contributions };

struct Option {
  // "-n,--limit" for an option, a bare name ("commit_range") for a positional argument. A flag may
  // name its negation: "--wait,!--no-wait".
  std::string names;
  OptionTarget target;
  std::string help;
  bool flag = false;
  bool required = false;
  bool show_default = false;         // help shows the value the target holds before parsing
  std::vector<std::string> choices;  // the only values taken
  // Values completion offers where the command itself checks what it takes (and says what is
  // valid in its own failure, with its own exit status), so the parser takes any value.
  std::vector<std::string> offered;
  bool ignore_case = false;    // choices in any letter case, stored as listed
  bool existing_path = false;  // the value must name an existing file or directory
  std::string option_text;     // shown in help in place of the default description
  std::string value_name;      // what help calls the value ("format" for -o <format>); empty: the long name
  Suggest suggest = Suggest::nothing;
  // Options of the same command that contradict this one (--no-context for --full-context): giving
  // both is a usage error rather than one of them winning unseen.
  std::vector<std::string> excluded;

  Option& with_default() {
    show_default = true;
    return *this;
  }
  Option& mandatory() {
    required = true;
    return *this;
  }
  Option& one_of(std::vector<std::string> values, bool any_case = false) {
    choices = std::move(values);
    ignore_case = any_case;
    return *this;
  }
  Option& offering(std::vector<std::string> values) {
    offered = std::move(values);
    return *this;
  }
  Option& must_exist() {
    existing_path = true;
    return *this;
  }
  Option& text(std::string shown) {
    option_text = std::move(shown);
    return *this;
  }
  Option& suggesting(Suggest kind) {
    suggest = kind;
    return *this;
  }
  Option& shown_as(std::string name) {
    value_name = std::move(name);
    return *this;
  }
  Option& excluding(std::string name) {
    excluded.push_back(std::move(name));
    return *this;
  }
};

Option value(std::string names, OptionTarget target, std::string help = {});
Option flag(std::string names, bool* target, std::string help = {});

struct Context;
class StepSummary;
using Run = std::function<int(const Context&)>;

// The run function holds the state its options are bound to, so a command keeps it alive. Every
// member has an initializer, so a description names only what it has.
struct Command {
  std::string name{};
  std::string help{};
  // The heading help lists a top-level command under (commands::GROUP_*); a subcommand has none.
  std::string group{};
  // The command that replaces this deprecated one ("eval code"); help lists it last and says so.
  std::string deprecated_for{};
  std::string footer{};
  std::vector<Option> options{};
  Run run{};  // empty for a group, which only holds subcommands
  std::vector<Command> subcommands{};
  // The command reports a configuration file it cannot read itself (it is the way to mend one, or
  // to see what is wrong), so the run does not stop on it before the command starts.
  bool reads_damaged_config = false;
  // The members of the records it prints that --json may pick; a command with none takes neither
  // --json nor --jq.
  std::vector<std::string> json_fields{};
};

using Registrar = Command (*)();

// The headings under which help groups the top-level commands, in the order it lists them.
inline constexpr const char* GROUP_EVALUATE = "Evaluate";
inline constexpr const char* GROUP_ACCOUNT = "Projects and account";
inline constexpr const char* GROUP_SETUP = "Set-up";

// Where a command writes: one of the process's standard streams, or a test's string.
struct Stream {
  std::shared_ptr<shell::Sink> sink;
  bool terminal = false;
};

// How the run reads the repository where there is more than one way, all giving the same results:
// the developer settings VORLIX_COMMIT_READING, VORLIX_IGNORE_CHECK, VORLIX_CALLER_SEARCH,
// VORLIX_IMPORT_COUNT and VORLIX_SCAN, read once (methods_from). Value-initialized, each is its
// layer's default (the first of its kind).
struct Methods {
  git::ReadMethod reading{};
  git::IgnoreCheckMethod ignore_check{};
  context::CallerSearchMethod caller_search{};
  sampling::ImportCountMethod import_counting{};
  sampling::ScanMethod scanning{};
};
Methods methods_from(const support::Environment& env);

// Makes the run's service client; throws api::AuthError when no API key is configured.
using ClientFactory = std::function<std::unique_ptr<api::VorlixClient>()>;

// Everything a command uses from outside itself: the run's settings and environment, its output and
// error streams, the working copy it works in, and how to reach the service.
struct Context {
  shell::RunSettings settings;
  // The environment as the run read it; the configuration file is found from its HOME.
  support::Environment env;
  Methods methods;
  Stream out;
  Stream err;
  // Standard input is a terminal: a question can be asked and answered there.
  bool input_terminal = false;
  git::Repo repo;
  ClientFactory make_client;
  // What the run's clients are made with, for the commands that make one with a key or URL of
  // their own (login, doctor); null: the defaults.
  std::shared_ptr<const api::ClientOptions> client_options;
  // How a change of the configuration waits for its lock: whether the wait shows a line on standard
  // error, and for how long (config::update_config).
  config::LockOptions config_lock;
  // Where the command records its result for the CI job's summary page; empty when the job keeps
  // none (commands/step_summary.h).
  std::shared_ptr<StepSummary> summary;

  bool json() const;
  bool yaml() const;
  bool structured() const;  // JSON or YAML

  shell::Console console() const;
  shell::Console err_console() const;
  // Text on standard output exactly as given.
  void write(std::string_view text) const;
  // Indented JSON and a line break, through the run's --json and --jq when it has them.
  void print_json(const Json& data) const;
  // The same for a failure's {"error": …} object, which a script must see whole, so never filtered.
  void print_failure_json(const Json& data) const;
  // Block YAML followed by an empty line.
  void print_yaml(const Json& data) const;
  // YAML when the format is "yaml", JSON otherwise.
  void print_structured(const Json& data) const;
};

// The process's context: standard output and error, the current directory's working copy, and
// clients from the configuration with the options `env` sets, and the methods it chooses.
Context process_context(const shell::RunSettings& settings, const support::Environment& env);
// Standard output and error alone, for a failure reported before any command has its context (the
// root setup's): no working copy, no client.
Context stream_context(const shell::RunSettings& settings);

// The context's client options, or the defaults with the context's environment.
api::ClientOptions client_options(const Context& ctx);

}  // namespace vorlix::commands
