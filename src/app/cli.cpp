#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <regex>

#include "app/help.h"
#include "app/reference.h"
#include "app/suggestions.h"
#include "commands/report.h"
#include "config/config.h"
#include "logging/log.h"
#include "shell/console.h"
#include "shell/exit_codes.h"
#include "shell/json_filter.h"
#include "shell/version.h"
#include "support/display.h"
#include "support/failure.h"
#include "support/json.h"
#include "support/text.h"
#include "sys/interrupt.h"
#include "sys/output.h"
#include "sys/terminal.h"

namespace vorlix::app {

// Values of the global options as parsed, and whether the root setup has run.
struct GlobalOptions {
  std::string output = "table";
  bool no_color = false;
  bool verbose = false;
  bool debug = false;
  bool ci = false;
  std::vector<CLI::Option*> no_color_options;  // the root's and every command's copy
  bool command_reached = false;
  bool reads_damaged_config = false;  // the command reached mends or reports the file itself
  bool setup_done = false;
  CLI::App* help_command = nullptr;  // `vorlix help [COMMAND...]`
  std::vector<std::string> help_topic;
  // --json FIELD,… and --jq EXPR of the command that prints records.
  std::string json_fields;
  std::string jq;
  std::vector<CLI::Option*> json_options;  // every command's --json: given when one counts
};

namespace {

constexpr const char* ROOT_HELP = "Vorlix CLI — submit contributions from your terminal.";
constexpr const char* ROOT_FOOTER =
    "Examples:\n"
    "  vorlix login                  # save your API key (asked without echo)\n"
    "  vorlix status                 # this copy's project, recent contributions\n"
    "  vorlix submit HEAD~3..HEAD    # submit the last three commits\n"
    "  vorlix eval code src/         # score files by their present content\n"
    "  vorlix -o json contributions  # your contributions as JSON\n"
    "\n"
    "Topics:\n"
    "  vorlix help exit-codes        # what each exit status means, and who ends with it\n"
    "  vorlix help environment       # every variable vorlix reads\n";

struct VersionRequested {};

int print_version() {
  sys::write_fd(STDOUT_FILENO, "vorlix " + shell::version() + "\n");
  return shell::EXIT_OK;
}

// The root command's own work: run settings, logging, configuration warnings. It runs once the
// whole command line is parsed, since global options may follow the command name; a usage error
// found after the command name runs it first, so that error is reported in the configured settings.
// The settings go to `s`, which the run hands to the command's context and its last steps.
void root_setup(GlobalOptions& g, shell::RunSettings& s, const support::Environment& env) {
  if (g.setup_done) return;
  g.setup_done = true;
  s.output = g.output;
  s.ci = g.ci || shell::ci_from_environment(env);
  const bool no_color_given = std::any_of(g.no_color_options.begin(), g.no_color_options.end(),
                                          [](const CLI::Option* o) { return o->count() > 0; });
  s.no_color = no_color_given ? g.no_color : shell::no_color_from_environment(env);
  s.dumb_terminal = shell::dumb_terminal_from_environment(env);
  if (s.ci || s.dumb_terminal) s.no_color = true;
  sys::set_status_line_escapes(!s.no_color);
  s.verbose = g.verbose;
  s.debug = g.debug;
  logging::setup_logging(g.verbose, g.debug);
  support::Json config;
  try {
    config = config::load_config(env);
  } catch (const config::DamagedConfig& e) {
    // A command that does not mend the file cannot run on it; say how to mend it.
    if (!g.reads_damaged_config) throw support::KnownFailure(e.advice());
  }
  if (!config.empty()) {
    shell::Console err(STDERR_FILENO, s.no_color, s.dumb_terminal, s.ascii);
    for (const auto& w : config::validate_config(config)) err.print("Warning: " + w);
  }
}

const CLI::App* selected_command(const CLI::App& root) {
  const CLI::App* app = &root;
  for (;;) {
    auto subs = app->get_subcommands();
    if (subs.empty()) return app;
    app = subs.front();
  }
}

// The command line that leads to `command`: "vorlix eval code".
std::string command_path(const CLI::App* command) {
  std::vector<std::string> names;
  for (const CLI::App* app = command; app != nullptr; app = app->get_parent()) names.push_back(app->get_name());
  std::reverse(names.begin(), names.end());
  return support::join(names, " ");
}

// Edit distance counting a swap of two neighbours as one edit, so "sumbit" is one step from "submit".
std::size_t typo_distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The visible command or long option of `place` closest to a word the parser did not take, when it
// is close enough to be a typo (one edit for short words, two for longer ones).
std::optional<std::string> closest_name(const CLI::App& place, const std::string& word) {
  std::vector<std::string> names;
  const bool option = word.rfind("--", 0) == 0;
  if (option) {
    // A command's own options and the global ones it accepts (they are in its tree too).
    for (const CLI::Option* o : place.get_options()) {
      if (o->get_group().empty()) continue;
      for (const auto& name : o->get_lnames()) names.push_back("--" + name);
    }
  } else if (word.rfind('-', 0) != 0) {
    for (const CLI::App* sub : place.get_subcommands({}))
      if (!sub->get_group().empty()) names.push_back(sub->get_name());
  }
  const std::string typed = word.substr(0, word.find('='));
  const std::size_t allowed = typed.size() - (option ? 2 : 0) <= 4 ? 1 : 2;
  std::optional<std::string> best;
  std::size_t best_distance = allowed + 1;
  for (const auto& name : names) {
    const std::size_t d = typo_distance(typed, name);
    if (d < best_distance) {
      best_distance = d;
      best = name;
    }
  }
  return best;
}

// How a value's place is named in a usage error: an option by its name, an argument as help
// shows it ("<shell>").
std::string place_name(const std::string& parser_name) {
  if (parser_name.rfind('-', 0) == 0) return parser_name;
  std::string name;
  for (char c : parser_name) name += c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return "<" + name + ">";
}

// The parser's message in the program's words, without its type labels and set notation.
std::string reworded(const CLI::ParseError& e, const std::string& message) {
  static const std::regex not_in("^(\\S+): (.*) not in \\{(.*)\\}$");
  static const std::regex required("^(\\S+) is required$");
  static const std::regex needs_value("^(\\S+): \\d+ required .* missing$");
  static const std::regex not_converted("^Could not convert: (\\S+) = (.*)$");
  static const std::regex excludes("^(\\S+) excludes (\\S+)$");
  std::smatch m;
  if (std::regex_match(message, m, not_in)) {
    std::vector<std::string> choices = support::split(m[3].str(), ",");
    std::string words;
    for (std::size_t i = 0; i < choices.size(); ++i)
      words += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
    return "Invalid value '" + m[2].str() + "' for " + place_name(m[1].str()) + ": use " + words;
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && std::regex_match(message, m, required)) {
    const std::string name = m[1].str();
    return (name.rfind('-', 0) == 0 ? "Missing option " : "Missing argument ") + place_name(name);
  }
  if (std::regex_match(message, m, needs_value)) return "Option " + m[1].str() + " needs a value";
  if (std::regex_match(message, m, not_converted))
    return "Invalid value '" + m[2].str() + "' for " + place_name(m[1].str());
  if (dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr && std::regex_match(message, m, excludes))
    return "Options " + m[1].str() + " and " + m[2].str() + " cannot be used together";
  return message;
}

// The usage error as the user reads it: what is wrong, a likely meant command or option of the
// place where the word was typed, and where to read the usage. The place comes from walking the
// arguments as typed: the parser reports words it did not take only where its parse ended.
std::string usage_error_message(const CLI::App& root, const CLI::ParseError& e, const std::vector<std::string>& args) {
  const CLI::App* place = selected_command(root);
  std::string message = reworded(e, e.what());
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const std::string text = e.what();
    const auto at = text.find("expected: ");
    const auto unexpected =
        at == std::string::npos ? std::vector<std::string>() : support::split(text.substr(at + 10), " ");
    const CLI::App* walk = &root;
    for (const auto& arg : args) {
      if (arg == "--") break;
      if (std::find(unexpected.begin(), unexpected.end(), arg) != unexpected.end()) {
        place = walk;
        bool has_commands = false;
        for (const CLI::App* sub : walk->get_subcommands({})) has_commands = has_commands || !sub->get_group().empty();
        const std::string word = arg.substr(0, arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos);
        message = arg.rfind('-', 0) == 0 && arg.size() > 1 ? "Unknown option: " + word
                  : has_commands                           ? "Unknown command: " + arg
                                                           : "Unexpected argument: " + arg;
        if (const auto meant = closest_name(*walk, arg)) message += "\nDid you mean '" + *meant + "'?";
        break;
      }
      if (arg.empty() || arg[0] == '-') continue;
      for (const CLI::App* sub : walk->get_subcommands({}))
        if (sub->check_name(arg)) {
          walk = sub;
          break;
        }
    }
  }
  message += "\nRun '" + command_path(place) + " --help' for usage.";
  return message;
}

// Where no command's context exists yet (a mistake the parser finds), the run's own streams say it.
void report_usage_error(const shell::RunSettings& settings, const std::string& message) {
  commands::report_usage_error(commands::stream_context(settings), message);
}

void print_help(const CLI::App& root) {
  // CLI11 delegates to the selected subcommand's help.
  sys::write_fd(STDOUT_FILENO, root.help());
}

const commands::Run* run_of(const RootCommand& root, const CLI::App* command) {
  for (const auto& [app, run] : root.runs)
    if (app == command) return &run;
  return nullptr;
}

// One option or argument of a command's description as the parser takes it.
void add_option(CLI::App& command, const commands::Option& description) {
  CLI::Option* option = std::visit(
      [&](auto* target) -> CLI::Option* {
        using Target = std::remove_pointer_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, bool>) {
          if (description.flag) return command.add_flag(description.names, *target, description.help);
        }
        return command.add_option(description.names, *target, description.help);
      },
      description.target);
  if (description.required) option->required();
  if (!description.choices.empty()) {
    if (description.ignore_case) {
      option->transform(CLI::IsMember(description.choices, CLI::ignore_case));
    } else {
      option->check(CLI::IsMember(description.choices));
    }
  }
  if (!description.offered.empty()) {
    option->check(CLI::Validator([](std::string&) { return std::string(); }, "",
                                 std::string(OFFERED_TAG) + "{" + support::join(description.offered, ",") + "}"));
  }
  if (description.existing_path) option->check(CLI::ExistingPath);
  if (description.show_default) option->capture_default_str();
  if (!description.option_text.empty()) option->option_text(description.option_text);
  // Help names a value by what it is ("--limit <n>"), never by the parser's type label.
  if (!description.value_name.empty()) option->type_name(description.value_name);
  if (description.suggest != commands::Suggest::nothing) {
    // Carries the kind of value into the tree for completion; it accepts everything and shows nothing.
    option->check(CLI::Validator([](std::string&) { return std::string(); }, "", suggestion_tag(description.suggest)));
  }
}

// The global options on the root, or on a command that accepts them after its name. Every copy
// stores into the same place the moment it is parsed, so the last one typed wins wherever it
// stands. A command's own option of the same name wins: the global one is left out there whole.
void add_global_options(CLI::App& app, GlobalOptions& g) {
  const auto free = [&app](const std::string& names) {
    for (const auto& name : support::split(names, ","))
      if (app.get_option_no_throw(name) != nullptr) return false;
    return true;
  };
  // Answered the moment it is read, wherever it stands, as on the root; listed on the root only
  // (a command's help and completion stay about the command).
  if (app.get_parent() != nullptr && free("--version"))
    app.add_flag("--version")
        ->description("Show the version and exit.")
        ->trigger_on_parse()
        ->each([](const std::string&) { throw VersionRequested{}; })
        ->group("");
  std::vector<CLI::Option*> added;
  if (free("-o,--output"))
    added.push_back(app.add_option("-o,--output", g.output, "Output format (default: table)")
                        ->check(CLI::IsMember({"table", "json", "yaml"}))
                        ->type_name("format"));
  if (free("--no-color")) {
    added.push_back(app.add_flag("--no-color", g.no_color, "Disable colored output"));
    g.no_color_options.push_back(added.back());
  }
  if (free("-v,--verbose"))
    added.push_back(app.add_flag("-v,--verbose", g.verbose, "Show informational messages (INFO level)"));
  if (free("--debug")) added.push_back(app.add_flag("--debug", g.debug, "Show debug messages including HTTP requests"));
  if (free("--ci"))
    added.push_back(app.add_flag("--ci", g.ci, "CI mode: no color, no spinners, no interactive prompts"));
  for (CLI::Option* option : added) {
    option->trigger_on_parse();
    if (app.get_parent() != nullptr) option->group(GLOBAL_OPTIONS_GROUP);
  }
}

// A command that prints records takes --json (the members to keep) and --jq (jq's language over its
// JSON). The fields ride in a check named for them, which accepts everything, so completion offers
// them as it offers any fixed choice.
void add_json_options(CLI::App& command, const commands::Command& description, GlobalOptions& g) {
  const std::string fields = support::join(description.json_fields, ",");
  CLI::Option* json = command.add_option("--json", g.json_fields,
                                         "Print JSON with only these fields, comma-separated (alone: list them)");
  json->expected(0, 1);
  json->type_name("fields");
  json->check(CLI::Validator([](std::string&) { return std::string(); }, "{" + fields + "}", JSON_FIELDS_CHECK));
  g.json_options.push_back(json);
  command.add_option("--jq", g.jq, "Filter the JSON output through a jq expression (implies JSON)")->type_name("expr");
}

// The rest of a command once it has its own options and subcommands: every command's --help reads
// like the root's, however deep the group, and global options are accepted after its name.
void finish_command(CLI::App& command, GlobalOptions& g) {
  command.set_help_flag("-h,--help", "Show this message and exit.");
  add_global_options(command, g);
}

// A command with its name and help; the rest comes when it is reached.
void add_command(CLI::App& parent, const commands::Command& description, RootCommand& root) {
  CLI::App* command = parent.add_subcommand(description.name, description.help);
  // A subcommand would inherit its group's heading; it is listed under its parent's "Commands".
  command->group(description.group.empty() ? "Commands" : description.group);
  // The top level's examples are its own; a group's footer is its subcommands' too.
  if (&parent == root.app.get()) command->footer("");
  if (!description.deprecated_for.empty()) mark_deprecated(*command, description.deprecated_for);
  root.unfilled[command] = &description;
}

void reach_all(RootCommand& root, CLI::App& command) {
  root.reach(command);
  for (CLI::App* sub : command.get_subcommands({})) reach_all(root, *sub);
}

// Reaches every command the arguments can select: a word naming a subcommand of a command on the
// path so far (the parser also looks up the path for one). A value that happens to be a command's
// name reaches one more, which costs only time; nothing the parser selects stays unfilled.
void reach_named(RootCommand& root, const std::vector<std::string>& args) {
  std::vector<CLI::App*> path = {root.app.get()};
  for (const auto& arg : args) {
    if (arg == "--") break;
    if (arg.empty() || arg[0] == '-') continue;
    CLI::App* deepest = nullptr;
    for (CLI::App* level : path)
      for (CLI::App* sub : level->get_subcommands({}))
        if (sub->check_name(arg)) {
          root.reach(*sub);
          deepest = sub;
        }
    if (deepest != nullptr) path.push_back(deepest);
  }
}

// Runs the command. An interrupt or a surprise that the command did not report itself still leaves
// a JSON run with a document that says so, so that a script reading standard output learns why it
// ended; the surprise is reported on standard error as well, as in every mode.
int run_command(const commands::Run& run, const commands::Context& ctx) {
  try {
    const int code = commands::run_reporting_failures(run, ctx);
    // A signal that arrived while nothing was waiting still decides the outcome.
    sys::throw_if_pending();
    return code;
  } catch (const sys::Interrupted&) {
    if (ctx.json()) ctx.print_failure_json(support::Json{{"error", "Interrupted."}, {"interrupted", true}});
    throw;
  } catch (const sys::Terminated&) {
    if (ctx.json()) ctx.print_failure_json(support::Json{{"error", "Terminated."}, {"terminated", true}});
    throw;
  } catch (const std::exception& e) {
    commands::report_unexpected(ctx, e.what(), true);
    throw shell::CommandExit{shell::EXIT_GENERAL};
  }
}

// The run's --json and --jq as its JSON filter, checked before the command sends anything: a field
// the command does not know, or none, lists those it has (exit 4); an expression jq does not compile
// is a usage error. Gives the status of a refusal, or nothing when the filter is in `settings`.
std::optional<int> make_json_filter(const RootCommand& tree, const CLI::App* chosen, const GlobalOptions& g,
                                    bool json_given, const commands::Context& ctx, shell::RunSettings& settings) {
  const auto it = tree.json_fields.find(chosen);
  const std::vector<std::string> available = it == tree.json_fields.end() ? std::vector<std::string>() : it->second;
  const std::vector<std::string> fields = shell::parse_field_list(g.json_fields);
  const auto unknown = shell::unknown_fields(fields, available);
  if (json_given && (fields.empty() || !unknown.empty())) {
    const std::string listed = "  " + support::join(available, "\n  ");
    commands::report_failure(ctx, commands::Structured::json_only,
                             fields.empty()
                                 ? "Specify one or more comma-separated fields for --json:\n" + listed
                                 : "Unknown JSON field: \"" + unknown.front() + "\"\nAvailable fields:\n" + listed);
    return shell::EXIT_VALIDATION;
  }
  try {
    settings.json_filter = std::make_shared<const shell::JsonFilter>(fields, g.jq);
  } catch (const shell::JqCompileError& e) {
    commands::report_usage_error(ctx, std::string("Invalid --jq expression: ") + e.what() + "\nRun '" +
                                          command_path(chosen) + " --help' for usage.");
    return shell::EXIT_GENERAL;
  } catch (const shell::JqError& e) {
    commands::report_failure(ctx, commands::Structured::json_only, e.what());
    return shell::EXIT_GENERAL;
  }
  return std::nullopt;
}

int run_parsed(CLI::App& root, const RootCommand& tree, GlobalOptions& g, const Hooks& hooks,
               shell::RunSettings& settings, const support::Environment& env) {
  const CLI::App* chosen = selected_command(root);
  const commands::Run* run = run_of(tree, chosen);
  if (chosen == &root || run == nullptr) {
    // A bare `vorlix`, or a group without its subcommand: show what there is to choose from.
    root_setup(g, settings, env);
    print_help(root);
    return shell::EXIT_OK;
  }
  settings.command_line = command_path(chosen);
  const bool json_given =
      std::any_of(g.json_options.begin(), g.json_options.end(), [](const CLI::Option* o) { return o->count() > 0; });
  // Field selection and jq imply JSON.
  if (json_given || !g.jq.empty()) settings.output = "json";
  const commands::Context ctx =
      hooks.make_context ? hooks.make_context(settings) : commands::process_context(settings, env);
  if (json_given || !g.jq.empty()) {
    if (const auto refused = make_json_filter(tree, chosen, g, json_given, ctx, settings)) return *refused;
    commands::Context filtered = ctx;
    filtered.settings.json_filter = settings.json_filter;
    return run_command(*run, filtered);
  }
  return run_command(*run, ctx);
}

// `vorlix help a b`: the help that `vorlix a b --help` shows; an unknown name is a usage error.
int print_help_of(RootCommand& tree, const std::vector<std::string>& topic, GlobalOptions& g,
                  shell::RunSettings& settings, const support::Environment& env) {
  root_setup(g, settings, env);
  if (topic.size() == 1) {
    if (const auto text = help_topic(topic.front(), help_width())) {
      sys::write_fd(STDOUT_FILENO, *text);
      return shell::EXIT_OK;
    }
  }
  CLI::App* target = tree.app.get();
  for (const auto& name : topic) {
    CLI::App* next = nullptr;
    for (CLI::App* sub : target->get_subcommands({}))
      if (sub->get_name() == name && !sub->get_group().empty()) next = sub;
    if (next != nullptr) tree.reach(*next);
    if (next == nullptr || next->get_name() == "help") {
      std::string message = "Unknown command: " + name;
      std::optional<std::string> meant = closest_name(*target, name);
      if (!meant && target == tree.app.get())
        for (const auto& topic_name : help_topic_names())
          if (typo_distance(name, topic_name) <= 2) meant = topic_name;
      if (meant) message += "\nDid you mean '" + *meant + "'?";
      report_usage_error(settings, message + "\nRun '" + command_path(target) + " --help' for usage.");
      return shell::EXIT_GENERAL;
    }
    target = next;
  }
  // The formatter directly: App::help would show the help of the parsed `help` command instead.
  sys::write_fd(STDOUT_FILENO,
                target->get_formatter()->make_help(target, command_path(target), CLI::AppFormatMode::Normal));
  return shell::EXIT_OK;
}

}  // namespace

RootCommand::RootCommand() = default;
RootCommand::~RootCommand() = default;
RootCommand::RootCommand(RootCommand&&) noexcept = default;

void RootCommand::reach(CLI::App& command) {
  const auto it = unfilled.find(&command);
  if (it == unfilled.end()) return;
  const commands::Command& description = *it->second;
  unfilled.erase(it);
  if (!description.footer.empty()) command.footer(description.footer);
  for (const auto& option : description.options) add_option(command, option);
  // Once all are added: an exclusion names an option of the same command, and holds both ways.
  for (const auto& option : description.options)
    for (const auto& other : option.excluded)
      command.get_option(support::split(option.names, ",").front())->excludes(command.get_option(other));
  for (const auto& sub : description.subcommands) add_command(command, sub, *this);
  if (!description.json_fields.empty()) {
    add_json_options(command, description, *globals);
    json_fields[&command] = description.json_fields;
  }
  if (description.run) runs.emplace_back(&command, description.run);
  finish_command(command, *globals);
}

RootCommand build_root(const std::vector<Registrar>& commands, bool whole) {
  RootCommand root;
  root.app = std::make_unique<CLI::App>(ROOT_HELP, "vorlix");
  root.globals = std::make_unique<GlobalOptions>();
  CLI::App& app = *root.app;
  GlobalOptions& g = *root.globals;
  // Before any command is added: each takes its parent's formatter when it is made.
  app.formatter(make_help_formatter());
  app.footer(ROOT_FOOTER);
  for (auto registrar : commands) root.commands.push_back(registrar());
  for (const auto& command : root.commands) add_command(app, command, root);
  // Global options. They are stored the moment they are parsed, so the root setup can use
  // them when the command name is reached.
  app.set_help_flag();
  app.add_flag("--version")
      ->description("Show the version and exit.")
      ->trigger_on_parse()
      ->each([](const std::string&) { throw VersionRequested{}; });
  add_global_options(app, g);
  app.set_help_flag("-h,--help", "Show this message and exit.");
  app.require_subcommand(0, 1);
  // `vorlix help [COMMAND...]`: the help of the root or of that command, as --help shows it.
  g.help_command = app.add_subcommand("help", "Show the help of vorlix or of a command.");
  g.help_command->group(commands::GROUP_SETUP);
  g.help_command->add_option("command", g.help_topic, "The command, with its subcommand if it has one");
  g.help_command->footer(
      "Topics: exit-codes (what each exit status means), environment (every variable vorlix\n"
      "reads).\n"
      "\n"
      "Examples:\n"
      "  vorlix help submit\n"
      "  vorlix help eval code\n"
      "  vorlix help exit-codes\n");
  for (CLI::App* sub : app.get_subcommands({})) {
    bool reads_damaged_config = false;
    for (const auto& command : root.commands)
      reads_damaged_config = reads_damaged_config || (command.name == sub->get_name() && command.reads_damaged_config);
    sub->preparse_callback([&g, &app, reads_damaged_config](std::size_t) {
      // An unknown global option is a usage error like a wrong value of a known one: reported
      // before the root setup (configuration, logging) does anything.
      if (const auto extra = app.remaining(); !extra.empty()) throw CLI::ExtrasError(extra);
      g.reads_damaged_config = reads_damaged_config;
      g.command_reached = true;
    });
  }
  finish_command(*g.help_command, g);
  if (whole) reach_all(root, app);
  return root;
}

namespace {

// Parses and runs one command line; every early answer (completion, help, version, usage error)
// returns its status here, so that run_cli's last step follows all of them.
int parse_and_run(const std::vector<std::string>& args, const std::vector<Registrar>& commands, const Hooks& hooks,
                  shell::RunSettings& settings, const support::Environment& env) {
  RootCommand root = build_root(commands, false);
  CLI::App& app = *root.app;
  GlobalOptions& g = *root.globals;
  // The tree, global options included, is what completion answers from; a completion request is
  // no run of the program, so nothing else (update check included) happens first.
  if (hooks.completion) {
    if (auto handled = hooks.completion(
            app, args, [&root](CLI::App& command) { root.reach(command); }, env))
      return *handled;
  }
  if (hooks.before_parse) hooks.before_parse();
  // The parser answers --version the moment it reads it, whatever follows; first, nothing is read
  // before it, and the answer needs no command of the tree.
  if (!args.empty() && args.front() == "--version") return print_version();

  reach_named(root, args);
  std::vector<std::string> argv = hooks.rewrite_args ? hooks.rewrite_args(app, args) : args;
  reach_named(root, argv);
  std::reverse(argv.begin(), argv.end());
  // Past the command name the root setup is due, even when the parse stops early.
  const auto setup_if_reached = [&g, &settings, &env] {
    if (g.command_reached) root_setup(g, settings, env);
  };
  try {
    app.parse(argv);
  } catch (const CLI::CallForHelp&) {
    setup_if_reached();
    print_help(app);
    return shell::EXIT_OK;
  } catch (const CLI::CallForAllHelp&) {
    sys::write_fd(STDOUT_FILENO, app.help("", CLI::AppFormatMode::All));
    return shell::EXIT_OK;
  } catch (const VersionRequested&) {
    return print_version();
  } catch (const CLI::ParseError& e) {
    setup_if_reached();
    report_usage_error(settings, usage_error_message(app, e, args));
    return shell::EXIT_GENERAL;
  }
  root_setup(g, settings, env);
  if (g.help_command->parsed()) return print_help_of(root, g.help_topic, g, settings, env);
  return run_parsed(app, root, g, hooks, settings, env);
}

}  // namespace

int run_cli(const std::vector<std::string>& args, const std::vector<Registrar>& commands, const Hooks& hooks,
            const support::Environment& env) {
  int code = shell::EXIT_GENERAL;
  // Defaults until the root setup fills them; a failure before it is reported with these. The
  // character set is the run's first decision: every line, a usage error's too, is drawn in it.
  shell::RunSettings settings;
  settings.ascii = !shell::utf8_locale_from_environment(env);
  sys::set_ascii_only(settings.ascii);
  try {
    try {
      code = parse_and_run(args, commands, hooks, settings, env);
    } catch (const sys::Interrupted&) {
      code = shell::EXIT_SIGINT;
    } catch (const shell::Aborted&) {
      code = shell::EXIT_SIGINT;
    } catch (const shell::CommandExit& e) {
      code = e.code;
    } catch (const sys::Terminated&) {
      code = shell::EXIT_SIGTERM;
    } catch (const support::KnownFailure& e) {
      // Outside any command (the root setup's): reported in the run's output mode, as a command
      // reports one.
      commands::report_known_failure(commands::stream_context(settings), e);
      code = shell::EXIT_GENERAL;
    } catch (const std::exception& e) {
      commands::report_unexpected(commands::stream_context(settings), e.what(), false);
      code = shell::EXIT_GENERAL;
    }
  } catch (...) {
    // Reporting itself failed (or something threw that is not an exception type of ours).
    code = shell::EXIT_GENERAL;
  }
  if (hooks.after_run) {
    try {
      hooks.after_run(settings);
    } catch (...) {
      // The notice is informational; it never changes the outcome.
    }
  }
  return code;
}

}  // namespace vorlix::app
