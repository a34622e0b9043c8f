#include "app/cli.h"

#include <unistd.h>

#include <algorithm>

#include "app/version.h"
#include "shell/config.h"
#include "shell/console.h"
#include "shell/exit_codes.h"
#include "shell/log.h"
#include "shell/output.h"
#include "support/text.h"
#include "sys/interrupt.h"

namespace vorlix::app {

namespace {

using shell::logger;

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

// The root command's own work: run settings, logging, configuration warnings. It runs when the
// command name is reached, after the global options and before the command's own arguments, so a
// usage error in a command's arguments is logged with the configured logger.
// Every command's --help reads like the root's, however deep the group.
void word_help_alike(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->set_help_flag("-h,--help", "Show this message and exit.");
    word_help_alike(*sub);
  }
}

void root_setup(GlobalOptions& g) {
  if (g.setup_done) return;
  g.setup_done = true;
  shell::RunSettings s;
  s.output = g.output;
  s.ci = g.ci || ci_from_environment();
  s.no_color = (g.no_color_option && g.no_color_option->count() > 0) ? g.no_color : no_color_from_environment();
  if (s.ci) s.no_color = true;
  s.verbose = g.verbose;
  s.debug = g.debug;
  shell::set_current_run_settings(s);
  shell::setup_logging(g.verbose, g.debug);
  const auto config = shell::load_config();
  if (!config.empty()) {
    auto err = shell::get_err_console();
    for (const auto& w : shell::validate_config(config)) err.print("Warning: " + w);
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
  shell::write_fd(STDOUT_FILENO, root.help());
}

int run_parsed(CLI::App& root, const CommandTable& table, GlobalOptions& g) {
  const CLI::App* chosen = selected_command(root);
  const CommandRun* run = table.find(chosen);
  if (chosen == &root || run == nullptr) {
    // A bare `vorlix`, or a group without its subcommand: show what there is to choose from.
    root_setup(g);
    print_help(root);
    return shell::EXIT_OK;
  }
  const int code = (*run)(shell::current_run_settings());
  // A signal that arrived while nothing was waiting still decides the outcome.
  sys::throw_if_pending();
  return code;
}

}  // namespace

void CommandTable::add(CLI::App* command, CommandRun run) { entries_.emplace_back(command, std::move(run)); }

const CommandRun* CommandTable::find(const CLI::App* command) const {
  for (const auto& [app, run] : entries_)
    if (app == command) return &run;
  return nullptr;
}

bool ci_from_environment() {
  for (const char* name : {"CI", "GITHUB_ACTIONS", "GITLAB_CI"})
    if (shell::env_value(name)) return true;
  return false;
}

bool no_color_from_environment() {
  const auto v = shell::env_value("NO_COLOR");
  if (!v) return false;
  const std::string t = support::ascii_lower(support::strip(*v));
  return !(t.empty() || t == "0" || t == "false" || t == "no" || t == "off" || t == "n" || t == "f");
}

RootCommand build_root(const std::vector<Registrar>& commands) {
  RootCommand root;
  root.app = std::make_unique<CLI::App>(ROOT_HELP, "vorlix");
  for (auto registrar : commands) registrar(*root.app, root.table);
  return root;
}

int run_cli(const std::vector<std::string>& args, const std::vector<Registrar>& commands, const Hooks& hooks) {
  int code = shell::EXIT_GENERAL;
  try {
    try {
      if (hooks.before_parse) hooks.before_parse();
      RootCommand root = build_root(commands);
      CLI::App& app = *root.app;
      if (hooks.completion) {
        if (auto handled = hooks.completion(app, args)) return *handled;
      }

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
        sub->preparse_callback([&g](std::size_t) { root_setup(g); });
      }
      word_help_alike(app);

      std::vector<std::string> argv = hooks.rewrite_args ? hooks.rewrite_args(app, args) : args;
      std::reverse(argv.begin(), argv.end());
      try {
        app.parse(argv);
      } catch (const CLI::CallForHelp&) {
        print_help(app);
        return shell::EXIT_OK;
      } catch (const CLI::CallForAllHelp&) {
        shell::write_fd(STDOUT_FILENO, app.help("", CLI::AppFormatMode::All));
        return shell::EXIT_OK;
      } catch (const VersionRequested&) {
        shell::write_fd(STDOUT_FILENO, "vorlix " + version() + "\n");
        return shell::EXIT_OK;
      } catch (const CLI::ParseError& e) {
        logger().error("Unexpected error: {}", e.what());
        return shell::EXIT_GENERAL;
      }
      code = run_parsed(app, root.table, g);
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
