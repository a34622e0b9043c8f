#include "commands/login.h"

#include <memory>
#include <optional>
#include <string>

#include "api/client.h"
#include "commands/config.h"
#include "commands/listing.h"
#include "commands/report.h"
#include "config/config.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "shell/prompt.h"
#include "support/display.h"
#include "support/text.h"
#include "support/urls.h"

namespace vorlix::commands {

namespace {

constexpr const char* LOGIN_EXAMPLES =
    "Examples:\n"
    "  vorlix login                      # interactive: asks for the key (input hidden)\n"
    "  vorlix login --key <your-key>     # non-interactive, for scripts and CI\n"
    "  printf '%s' \"$VORLIX_TOKEN\" | vorlix login --key -\n"
    "                                    # the key from standard input: never in the process list\n";

struct LoginOptions {
  std::optional<std::string> key;
  std::optional<std::string> url;
};

struct Answers {
  std::string key;
  std::optional<std::string> url;
};

// The form a refused URL should have had: the same address with a scheme when it had none.
std::string url_example(const std::string& url) {
  if (url.find("://") == std::string::npos) return "http://" + url;
  return std::string(config::DEFAULT_API_URL);
}

Answers run_wizard(const LoginOptions& o, shell::Console& console, shell::Console& err) {
  for (const char* line :
       {"", "  Welcome to Vorlix!", "", "  To get your API key:", "    1. Go to your Vorlix instance /account",
        "    2. Click the Developer tab", "    3. Copy your API key", ""})
    console.print(line);
  Answers answers{shell::prompt_hidden("  API Key"), o.url};
  if (!o.url && shell::confirm("  Use a custom API URL?", false)) {
    for (;;) {
      const std::string url = support::strip(shell::prompt("  API URL", std::string(config::DEFAULT_API_URL)));
      const auto problem = config::validate_api_url(url);
      if (!problem) {
        answers.url = url;
        break;
      }
      err.print("  The API URL " + *problem + ": " + support::neutralize_controls(url) + " (for example " +
                    url_example(url) + ")",
                shell::styles::red);
    }
  }
  return answers;
}

// What listing the user's projects with exactly this key and URL said about the key.
struct Verification {
  bool rejected = false;               // the service refused the key: it must not be saved
  std::optional<std::string> failure;  // the key could not be checked, and why
  std::size_t projects = 0;
};

// A service that fails or cannot be reached has not confirmed anything about the key, nor has it
// refused it; only a refusal means the key is wrong.
Verification verify(const std::string& key, const std::string& url, const Context& ctx) {
  Verification result;
  try {
    api::VorlixClient client(key, url, client_options(ctx));
    result.projects = answer_list(client.list_projects(nullptr, api::Absorb::nothing), "GET /v1/projects").size();
  } catch (const api::AuthError& e) {
    result.rejected = true;
    result.failure = e.what();
  } catch (const std::exception& e) {
    result.failure = e.what();
  }
  return result;
}

// The ways to hand a key over without putting it on a command line, where the process list and a
// CI job's log would show it.
constexpr const char* KEY_WITHOUT_ARGUMENT =
    "  Pass it on standard input: printf '%s' \"$VORLIX_TOKEN\" | vorlix login --key -\n"
    "  Or set VORLIX_API_KEY for the commands that need it, without logging in";

int save_and_verify(const LoginOptions& o, const Context& ctx);

// Refuses a key that cannot be right before anything is saved or sent.
bool key_refused(const std::string& key, const std::string& where, const Context& ctx) {
  const auto problem = config::api_key_problem(key);
  if (!problem) return false;
  report_failure(ctx, Structured::never, "The API key" + where + " " + *problem + ". Nothing was saved.");
  return true;
}

int login_with(const LoginOptions& o, const Context& ctx) {
  // Refused before anything is read, saved or sent.
  if (o.url && !support::strip(*o.url).empty()) {
    const std::string url = support::strip(*o.url);
    if (const auto problem = config::validate_api_url(url)) {
      report_failure(ctx, Structured::never,
                     "The API URL " + *problem + ": " + support::neutralize_controls(url) +
                         ". Nothing was saved.\n  For example: vorlix login --url " + url_example(url));
      return shell::EXIT_VALIDATION;
    }
  }
  LoginOptions given = o;
  if (given.key && *given.key == "-") {
    // The key comes from standard input, so it never shows in the process list or the history.
    // Only a key's worth is read: a stream that never ends must not be kept, let alone sent.
    const auto input = config::api_key_from_input(shell::read_secret_input(2 * config::MAX_API_KEY_BYTES));
    if (input.problem && *input.problem == "is empty") {
      report_failure(ctx, Structured::never, "No API key on standard input. Nothing was saved.");
      return shell::EXIT_VALIDATION;
    }
    if (input.problem) {
      report_failure(ctx, Structured::never,
                     "The API key on standard input " + *input.problem + ". Nothing was saved.");
      return shell::EXIT_VALIDATION;
    }
    given.key = input.key;
  }
  return save_and_verify(given, ctx);
}

int run_login(const LoginOptions& o, const Context& ctx) {
  try {
    // A file that cannot be read cannot take the key either: say so before asking for one.
    config::load_config(ctx.env);
    return login_with(o, ctx);
  } catch (const config::DamagedConfig& e) {
    return report_config_failure(ctx, Structured::never, e, "Nothing was saved.");
  } catch (const config::LockBusy& e) {
    return report_config_failure(ctx, Structured::never, e, "Nothing was saved.");
  }
}

int save_and_verify(const LoginOptions& o, const Context& ctx) {
  auto console = ctx.console();
  auto err = ctx.err_console();
  // A key of blanks only is no key: saving it would lock the user out with an empty key.
  const bool key_given = o.key && !support::strip(*o.key).empty();
  if (!key_given && ctx.settings.ci) {
    // Appended, not added up: GCC 12 at -O2 takes the sum for a write past the first string's inline
    // buffer (-Warray-bounds, a known false report).
    report_failure(ctx, Structured::never, std::string("--key is required in CI mode.\n").append(KEY_WITHOUT_ARGUMENT));
    return shell::EXIT_VALIDATION;
  }
  Answers answers{key_given ? *o.key : std::string(), o.url};
  if (!key_given) {
    try {
      answers = run_wizard(o, console, err);
    } catch (const shell::NoInput& e) {
      report_failure(ctx, Structured::never, std::string(e.what()) + ". Nothing was saved.\n" + KEY_WITHOUT_ARGUMENT);
      return shell::EXIT_VALIDATION;
    }
  }

  const std::string key = support::strip(answers.key);
  if (key_refused(key, "", ctx)) return shell::EXIT_VALIDATION;
  // The URL is stored and used trimmed: blanks typed around it must not make a sound key look bad.
  std::optional<std::string> url;
  if (answers.url && !support::strip(*answers.url).empty()) url = support::strip(*answers.url);
  const std::string url_in_force = url ? *url : config::get_api_url(ctx.env);
  // A key that could not be kept is not sent for checking either.
  config::check_location(ctx.env);
  // Checked before it is saved: a key the service refuses would replace a working one and lock
  // the user out. A key that could not be checked is still saved, with the warning below.
  const Verification verified = verify(key, url_in_force, ctx);
  if (verified.rejected) {
    report_failure(ctx, Structured::never,
                   *verified.failure + " Nothing was saved.\n  Check your key and try again: vorlix login");
    return shell::EXIT_AUTH;
  }
  config::update_config(
      ctx.env,
      [&](Json& config) {
        config["api_key"] = key;
        if (url) config["api_url"] = *url;
      },
      ctx.config_lock);
  console.print("✓ API key saved to ~/.vorlix/config.yaml", shell::styles::green);
  console.print("  API URL: " + support::shown_url(url_in_force));

  if (verified.failure) {
    err.print("⚠ Key saved but verification failed: " + *verified.failure, shell::styles::yellow);
    err.print("  Check your key and try again: vorlix login");
    return shell::EXIT_OK;
  }
  const std::size_t projects = verified.projects;
  const auto command = [](const char* name, const char* what) {
    return shell::Line{{"  "}, {name, shell::styles::dim}, {what}};
  };
  shell::Panel panel;
  panel.title = "Connected";
  panel.border = shell::Color::green;
  panel.lines = {
      {{"✓ Authenticated — " + std::to_string(projects) + " project(s) found", shell::styles::green}},
      {},
      command("vorlix projects", "         list your projects"),
      command("vorlix submit", "           submit commits"),
      command("vorlix contributions", "    view your contributions"),
  };
  console.print_panel(panel);
  return shell::EXIT_OK;
}

}  // namespace

Command login_command() {
  auto o = std::make_shared<LoginOptions>();
  return Command{
      .name = "login",
      .help = "Authenticate with the Vorlix platform.",
      .group = GROUP_ACCOUNT,
      .footer = LOGIN_EXAMPLES,
      .options = {value("--key", &o->key, "Your Vorlix API key (skips wizard); '-' reads it from standard input"),
                  value("--url", &o->url, "API URL (default: " + std::string(config::DEFAULT_API_URL) + ")")},
      .run = [o](const Context& ctx) { return run_login(*o, ctx); },
      .reads_damaged_config = true,
  };
}

}  // namespace vorlix::commands
