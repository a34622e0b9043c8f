#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>

#include "config/config.h"
#include "logging/log.h"
#include "shell/console.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "shell/version.h"
#include "support/text.h"
#include "sys/interrupt.h"
#include "sys/output.h"

namespace vorlix::app {

namespace {

using logging::logger;

constexpr const char* ROOT_HELP = "Vorlix CLI — submit contributions from your terminal.";

struct VersionRequested {};

// Values of the global options as parsed, and whether the root setup has run.
struct GlobalOptions {
  std::string output = "table";
  bool no_color = false;
  bool verbose = false;
  bool debug = false;
  bool ci = false;
  CLI::Option* no_color_option = nullptr;
  bool setup_done = false;
};

// Every command's --help reads like the root's, however deep the group.
void word_help_alike(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->set_help_flag("-h,--help", "Show this message and exit.");
    word_help_alike(*sub);
  }
}

// The root command's own work: run settings, logging, configuration warnings. It runs when the
// command name is reached, after the global options and before the command's own arguments, so a
// usage error in a command's arguments is logged with the configured logger.
void root_setup(GlobalOptions& g) {
  if (g.setup_done) return;
  g.setup_done = true;
  shell::RunSettings s;
  s.output = g.output;
  s.ci = g.ci || shell::ci_from_environment();
  s.no_color = (g.no_color_option && g.no_color_option->count() > 0) ? g.no_color : shell::no_color_from_environment();
  if (s.ci) s.no_color = true;
  s.verbose = g.verbose;
  s.debug = g.debug;
  shell::set_current_run_settings(s);
  logging::setup_logging(g.verbose, g.debug);
  const auto config = config::load_config();
  if (!config.empty()) {
    auto err = shell::get_err_console();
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
void add_option(CLI::App& command, const commands::Option& spec) {
  CLI::Option* option = std::visit(
      [&](auto* target) -> CLI::Option* {
        using Target = std::remove_pointer_t<decltype(target)>;
        if constexpr (std::is_same_v<Target, bool>) {
          if (spec.flag) return command.add_flag(spec.names, *target, spec.help);
        }
        return command.add_option(spec.names, *target, spec.help);
      },
      spec.target);
  if (spec.required) option->required();
  if (!spec.choices.empty()) {
    if (spec.ignore_case) {
      option->transform(CLI::IsMember(spec.choices, CLI::ignore_case));
    } else {
      option->check(CLI::IsMember(spec.choices));
    }
  }
  if (spec.existing_path) option->check(CLI::ExistingPath);
  if (spec.show_default) option->capture_default_str();
  if (!spec.option_text.empty()) option->option_text(spec.option_text);
}

void add_command(CLI::App& parent, const commands::Command& spec, RootCommand& root) {
  CLI::App* command = parent.add_subcommand(spec.name, spec.help);
  if (!spec.footer.empty()) command->footer(spec.footer);
  for (const auto& option : spec.options) add_option(*command, option);
  for (const auto& sub : spec.subcommands) add_command(*command, sub, root);
  if (spec.run) root.runs.emplace_back(command, spec.run);
}

int run_parsed(CLI::App& root, const RootCommand& tree, GlobalOptions& g, const Hooks& hooks) {
  const CLI::App* chosen = selected_command(root);
  const commands::Run* run = run_of(tree, chosen);
  if (chosen == &root || run == nullptr) {
    // A bare `vorlix`, or a group without its subcommand: show what there is to choose from.
    root_setup(g);
    print_help(root);
    return shell::EXIT_OK;
  }
  const shell::RunSettings& settings = shell::current_run_settings();
  const int code = (*run)(hooks.make_context ? hooks.make_context(settings) : commands::process_context(settings));
  // A signal that arrived while nothing was waiting still decides the outcome.
  sys::throw_if_pending();
  return code;
}

}  // namespace

RootCommand::RootCommand() = default;
RootCommand::~RootCommand() = default;
RootCommand::RootCommand(RootCommand&&) noexcept = default;

RootCommand build_root(const std::vector<Registrar>& commands) {
  RootCommand root;
  root.app = std::make_unique<CLI::App>(ROOT_HELP, "vorlix");
  for (auto registrar : commands) root.commands.push_back(registrar());
  for (const auto& command : root.commands) add_command(*root.app, command, root);
  return root;
}

namespace {

// Parses and runs one command line; every early answer (completion, help, version, usage error)
// returns its status here, so that run_cli's last step follows all of them.
int parse_and_run(const std::vector<std::string>& args, const std::vector<Registrar>& commands, const Hooks& hooks) {
  RootCommand root = build_root(commands);
  CLI::App& app = *root.app;
  GlobalOptions g;
  // Global options. They are stored the moment they are parsed, so the root setup can use
  // them when the command name is reached.
  app.set_help_flag();
  app.add_flag("--version")
      ->description("Show the version and exit.")
      ->trigger_on_parse()
      ->each([](const std::string&) { throw VersionRequested{}; });
  app.add_option("-o,--output", g.output, "Output format (default: table)")
      ->check(CLI::IsMember({"table", "json", "yaml"}))
      ->trigger_on_parse();
  g.no_color_option = app.add_flag("--no-color", g.no_color, "Disable colored output")->trigger_on_parse();
  app.add_flag("-v,--verbose", g.verbose, "Show informational messages (INFO level)")->trigger_on_parse();
  app.add_flag("--debug", g.debug, "Show debug messages including HTTP requests")->trigger_on_parse();
  app.add_flag("--ci", g.ci, "CI mode: no color, no spinners, no interactive prompts")->trigger_on_parse();
  app.set_help_flag("-h,--help", "Show this message and exit.");
  app.require_subcommand(0, 1);
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->preparse_callback([&g, &app](std::size_t) {
      // An unknown global option is a usage error like a wrong value of a known one: reported
      // before the root setup (configuration, logging) does anything.
      if (const auto extra = app.remaining(); !extra.empty()) throw CLI::ExtrasError(extra);
      root_setup(g);
    });
  }
  word_help_alike(app);
  // The whole tree, global options included, is what completion answers from; a completion
  // request is no run of the program, so nothing else (update check included) happens first.
  if (hooks.completion) {
    if (auto handled = hooks.completion(app, args)) return *handled;
  }
  if (hooks.before_parse) hooks.before_parse();

  std::vector<std::string> argv = hooks.rewrite_args ? hooks.rewrite_args(app, args) : args;
  std::reverse(argv.begin(), argv.end());
  try {
    app.parse(argv);
  } catch (const CLI::CallForHelp&) {
    print_help(app);
    return shell::EXIT_OK;
  } catch (const CLI::CallForAllHelp&) {
    sys::write_fd(STDOUT_FILENO, app.help("", CLI::AppFormatMode::All));
    return shell::EXIT_OK;
  } catch (const VersionRequested&) {
    sys::write_fd(STDOUT_FILENO, "vorlix " + shell::version() + "\n");
    return shell::EXIT_OK;
  } catch (const CLI::ParseError& e) {
    logger().error("Unexpected error: {}", e.what());
    return shell::EXIT_GENERAL;
  }
  return run_parsed(app, root, g, hooks);
}

}  // namespace

int run_cli(const std::vector<std::string>& args, const std::vector<Registrar>& commands, const Hooks& hooks) {
  int code = shell::EXIT_GENERAL;
  try {
    try {
      code = parse_and_run(args, commands, hooks);
    } catch (const sys::Interrupted&) {
      code = shell::EXIT_SIGINT;
    } catch (const shell::Aborted&) {
      code = shell::EXIT_SIGINT;
    } catch (const shell::CommandExit& e) {
      code = e.code;
    } catch (const sys::Terminated&) {
      code = shell::EXIT_SIGTERM;
    } catch (const std::exception& e) {
      logger().error("Unexpected error: {}", e.what());
      code = shell::EXIT_GENERAL;
    }
  } catch (...) {
    // Reporting itself failed (or something threw that is not an exception type of ours).
    code = shell::EXIT_GENERAL;
  }
  if (hooks.after_run) {
    try {
      hooks.after_run();
    } catch (...) {
      // The notice is informational; it never changes the outcome.
    }
  }
  return code;
}

}  // namespace vorlix::app
