#include "commands/doctor.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "commands/completion.h"
#include "config/config.h"
#include "git/git.h"
#include "git/repo.h"
#include "logging/log.h"
#include "net/http.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "shell/version.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/lines.h"
#include "support/text.h"
#include "support/urls.h"
#include "sys/process.h"

namespace vorlix::commands {

namespace {

using logging::logger;
using support::Json;

constexpr double HEALTH_TIMEOUT = 5.0;
constexpr int TOTAL_CHECKS = 10;

struct CheckResult {
  std::string check;
  bool ok = false;
  std::string detail;
  std::string hint;  // what to do about a failed check; empty when passed

  Json to_json() const {
    Json out = Json::object();
    out["check"] = check;
    out["ok"] = ok;
    if (!detail.empty()) out["detail"] = detail;
    if (!hint.empty()) out["hint"] = hint;
    return out;
  }
};

// Builds a check result and, outside JSON mode, prints its line at once: passed checks on standard
// output, failed ones on standard error with the line that says what to do.
CheckResult _check(const Context& ctx, const std::string& label, bool ok, const std::string& detail,
                   const std::string& hint, bool json_mode) {
  CheckResult result{label, ok, detail, ok ? std::string() : hint};
  if (json_mode) return result;
  shell::Line line{{"  "}, {ok ? "✓" : "✗", ok ? shell::styles::green : shell::styles::red}, {" " + label}};
  if (!detail.empty()) line.push_back({"  (" + detail + ")", shell::styles::dim});
  (ok ? ctx.console() : ctx.err_console()).print(line);
  if (!result.hint.empty()) ctx.err_console().print("      → " + result.hint);
  return result;
}

std::string version_text(const net::LibraryVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// A status line while a check waits on the network; only on a terminal and outside CI mode.
std::optional<shell::Spinner> waiting(const Context& ctx, bool json_mode, const std::string& text) {
  if (json_mode || ctx.settings.ci) return std::nullopt;
  return std::make_optional<shell::Spinner>(ctx.console(), text);
}

struct GitFacts {
  bool installed = false;
  std::string version;
};

GitFacts probe_git() {
  try {
    return {true, support::replace_all(git::run_git({"--version"}), "git version ", "")};
  } catch (const git::GitError& e) {
    logger().debug("git --version failed: {}", e.what());
  } catch (const sys::SpawnError& e) {
    logger().debug("git cannot be started: {}", e.what());
  }
  return {};
}

std::string probe_remote(const git::Repo& repo) {
  try {
    return git::get_repo_url(repo.dir);
  } catch (const std::exception& e) {
    logger().debug("Remote check failed: {}", e.what());
    return {};
  }
}

// What to do when the service does not answer: a local address most likely has nothing running.
std::string unreachable_hint(const std::string& api_url) {
  if (support::is_loopback_url(api_url))
    return "start the service at that address (the local stand-in: vorlix-devserver)";
  return "check the network and the API URL (VORLIX_API_URL, or api_url in ~/.vorlix/config.yaml)";
}

bool probe_health(const std::string& api_url, const support::Environment& env, std::string& why, std::string& hint) {
  try {
    // Plain concatenation: the probe asks exactly where the configured URL points.
    return net::fetch_once(api_url + "/health", HEALTH_TIMEOUT, env).status < 500;
  } catch (const net::TransportError& e) {
    logger().debug("API health check failed: {}", e.what());
    // An untrusted certificate is no network fault; say so where the user looks.
    if (e.kind() == net::FailureKind::certificate) why = " (certificate not verified: " + std::string(e.what()) + ")";
    if (e.proxy()) {
      why = " (the proxy " + e.proxy()->url + " set by " + e.proxy()->variable + " cannot be reached)";
      hint = "check that the proxy is running, correct " + e.proxy()->variable + ", or list the host in no_proxy";
    }
    return false;
  } catch (const support::KnownFailure& e) {
    // A setting of this machine stopped the probe before it was sent (a CA file that is a FIFO).
    logger().debug("API health check failed: {}", e.what());
    why = " (" + support::splitlines(e.what()).front() + ")";
    const auto lines = support::splitlines(e.what());
    if (lines.size() > 1) {
      hint = support::strip(lines[1]);
      // Hints read as the rest of the line after the arrow.
      if (!hint.empty() && hint[0] >= 'A' && hint[0] <= 'Z') hint[0] = static_cast<char>(hint[0] - 'A' + 'a');
    }
    return false;
  } catch (const std::exception& e) {
    logger().debug("API health check failed: {}", e.what());
    return false;
  }
}

// The key is verified only by a listing that succeeds. A rejected key reads "invalid or expired";
// any other failure (a 5xx after the retries, a time-out) left the key untested and is named by its
// first line.
std::pair<bool, std::string> probe_key(const std::string& key, const std::string& api_url, const Context& ctx) {
  try {
    api::VorlixClient client(key, api_url, client_options(ctx));
    client.get(std::string(api::endpoints::PROJECTS));
    return {true, "verified"};
  } catch (const api::AuthError& e) {
    logger().debug("API key validation failed: {}", e.what());
    return {false, "invalid or expired"};
  } catch (const std::exception& e) {
    logger().debug("API key validation failed: {}", e.what());
    const auto lines = support::splitlines(e.what());
    return {false, lines.empty() ? std::string("invalid or expired") : lines.front()};
  }
}

// The start-up file (or fish completion file) of the user's shell, and the command that installs
// completion for that shell.
struct ShellSetup {
  std::string shell;
  std::string file;
  std::string install_hint = "run: vorlix completion --install";
};

ShellSetup shell_setup(const support::Environment& env) {
  const std::string shell = env.value("SHELL").value_or("");
  for (const char* name : {"zsh", "bash", "fish"}) {
    if (!support::contains(shell, name)) continue;
    ShellSetup setup{name, completion_target(name, env)};
    if (std::string(name) != "zsh") setup.install_hint = std::string("run: vorlix completion ") + name + " --install";
    return setup;
  }
  return {};
}

bool completion_installed(const std::string& file) {
  if (file.empty()) return false;
  const auto text = support::read_regular_file(file);
  return text && support::contains(*text, COMPLETION_MARKER);
}

int run_doctor(const Context& ctx) {
  const bool json_mode = ctx.json();
  if (!json_mode) {
    auto console = ctx.console();
    console.print("Vorlix CLI v" + shell::version(), shell::styles::bold);
    console.print();
  }
  std::vector<CheckResult> results;
  auto check = [&](const std::string& label, bool ok, const std::string& detail, const std::string& hint = {}) {
    results.push_back(_check(ctx, label, ok, detail, hint, json_mode));
    return ok;
  };

  // The checks below make requests: the library is loaded here, on the main thread.
  std::string curl_detail;
  bool curl_ok = false;
  try {
    net::init_library();
    const net::LibraryVersion curl = net::libcurl_version();
    curl_ok = curl >= net::LIBCURL_MINIMUM;
    curl_detail = version_text(curl);
  } catch (const std::runtime_error& e) {
    curl_detail = support::splitlines(e.what()).front();
  }
  check("libcurl >= " + version_text(net::LIBCURL_MINIMUM), curl_ok, curl_detail,
        "install libcurl " + version_text(net::LIBCURL_MINIMUM) + " or newer (Debian: sudo apt install libcurl4)");

  const GitFacts git = probe_git();
  check("Git installed", git.installed, git.installed ? git.version : "not found",
        "install git (Debian: sudo apt install git)");

  const bool in_repo = git.installed && git::inside_work_tree(ctx.repo.dir);
  const char* into_repo = "run vorlix inside a git working copy to submit its commits";
  check("Inside git repository", in_repo, in_repo ? "" : "optional", into_repo);

  const std::string remote = in_repo ? probe_remote(ctx.repo) : std::string();
  check("Remote origin configured", !remote.empty(), remote.empty() ? "none" : remote,
        in_repo ? "add one: git remote add origin <repository-url>, or pass --project-id to submit" : into_repo);

  const std::string config_path = config::config_file(ctx.env);
  struct stat st {};
  // Something else standing where the file belongs is no configuration file: say what to move.
  const auto blocked = config::location_problem(ctx.env);
  check("Config file exists", !blocked && ::stat(config_path.c_str(), &st) == 0, blocked ? *blocked : config_path,
        blocked ? "move it away as said, then run: vorlix login" : "run: vorlix login");

  // A file that cannot be read is what the user came here to find: the checks after it go on
  // with what the environment and the defaults give.
  std::optional<std::string> damaged;
  Json config = Json::object();
  try {
    config = config::load_config(ctx.env);
  } catch (const config::DamagedConfig& e) {
    damaged = e.what();
  }
  const auto warnings = config.empty() ? std::vector<std::string>() : config::validate_config(config);
  check("Config is valid", !damaged && warnings.empty(),
        damaged            ? *damaged
        : warnings.empty() ? "ok"
                           : support::join(warnings, "; "),
        damaged ? "correct the line named, or move the file aside (mv " + config_path + " " + config_path + ".damaged)"
                : "correct or remove those settings in " + config_path + " (vorlix config set/unset changes them)");

  const auto env_key = ctx.env.value("VORLIX_API_KEY");
  const auto key = damaged ? env_key : config::get_api_key(ctx.env);
  const std::string key_source = env_key   ? "env var"
                                 : key     ? "config file"
                                 : damaged ? "config file unreadable"
                                           : "not set";
  check("API key configured", key.has_value(), key_source, "run: vorlix login (or set VORLIX_API_KEY)");

  const std::string api_url = damaged ? ctx.env.value("VORLIX_API_URL").value_or(std::string(config::DEFAULT_API_URL))
                                      : config::get_api_url(ctx.env);
  bool reachable = false;
  std::string why_unreachable;
  std::string reach_hint = unreachable_hint(api_url);
  {
    const auto spinner = waiting(ctx, json_mode, "Checking " + support::shown_url(api_url) + " …");
    reachable = probe_health(api_url, ctx.env, why_unreachable, reach_hint);
  }
  check("API reachable", reachable, support::shown_url(api_url) + why_unreachable, reach_hint);

  if (!key) {
    check("API key valid", false, "", "configure a key first: vorlix login");
  } else if (!reachable) {
    // The key was never tried: say so rather than blame it.
    check("API key valid", false, "not tested (service unreachable)", "make the service reachable first (see above)");
  } else {
    std::pair<bool, std::string> verdict;
    {
      const auto spinner = waiting(ctx, json_mode, "Verifying the API key …");
      verdict = probe_key(*key, api_url, ctx);
    }
    const bool rejected = verdict.second == "invalid or expired";
    const bool from_env = ctx.env.value("VORLIX_API_KEY").has_value();
    check("API key valid", verdict.first, verdict.second,
          !rejected  ? "try again; vorlix --debug doctor shows the failure"
          : from_env ? "correct VORLIX_API_KEY, or unset it to use the key saved by vorlix login"
                     : "run: vorlix login");
  }

  // Either the hook in the user's start-up file, or the file the package put where the shell
  // loads it by itself.
  const ShellSetup setup = shell_setup(ctx.env);
  const bool hooked = completion_installed(setup.file);
  const std::string packaged =
      hooked || setup.shell.empty() ? std::string() : installed_completion_file(setup.shell, running_prefix());
  // zsh's hook starts the completion system itself; the packaged file waits for the user's.
  const bool unloaded = !hooked && !packaged.empty() && setup.shell == "zsh" && !zsh_starts_completion(ctx.env);
  const bool completion = hooked || (!packaged.empty() && !unloaded);
  if (unloaded) {
    check("Shell completion installed", false, packaged + ", unused: zsh's completion system is not started (compinit)",
          "run: vorlix completion --install, or add to ~/.zshrc: autoload -Uz compinit && compinit");
  } else {
    check("Shell completion installed", completion, hooked ? "ok" : completion ? packaged : setup.install_hint);
  }

  if (json_mode) {
    Json list = Json::array();
    for (const auto& r : results) list.push_back(r.to_json());
    Json report = Json::object();
    report["version"] = shell::version();
    report["checks"] = list;
    ctx.print_json(report);
    return shell::EXIT_OK;
  }
  int passed = 0;
  for (const auto& r : results) passed += r.ok ? 1 : 0;
  auto console = ctx.console();
  console.print();
  if (passed == TOTAL_CHECKS) {
    console.print("All " + std::to_string(TOTAL_CHECKS) + " checks passed.", shell::styles::bold_green);
  } else {
    console.print(std::to_string(passed) + "/" + std::to_string(TOTAL_CHECKS) + " checks passed.",
                  shell::styles::yellow);
  }
  return shell::EXIT_OK;
}

}  // namespace

Command doctor_command() {
  return Command{
      .name = "doctor",
      .help = "Check your Vorlix CLI setup and diagnose issues.",
      .group = GROUP_SETUP,
      .footer =
          "Checks libcurl, git, the working copy's remote, the configuration file, the API key,\n"
          "whether the service answers and accepts the key, and shell completion.\n"
          "\n"
          "Examples:\n"
          "  vorlix doctor\n"
          "  vorlix -o json doctor\n",
      .run = [](const Context& ctx) { return run_doctor(ctx); },
      .reads_damaged_config = true,
  };
}

}  // namespace vorlix::commands
