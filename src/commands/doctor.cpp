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
#include "logging/log.h"
#include "net/http.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "shell/version.h"
#include "support/files.h"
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

  Json to_json() const {
    Json out = Json::object();
    out["check"] = check;
    out["ok"] = ok;
    if (!detail.empty()) out["detail"] = detail;
    return out;
  }
};

// Builds a check result and, outside JSON mode, prints its line at once: passed checks on standard
// output, failed ones on standard error.
CheckResult _check(const Context& ctx, const std::string& label, bool ok, const std::string& detail, bool json_mode) {
  CheckResult result{label, ok, detail};
  if (json_mode) return result;
  shell::Line line{{"  "}, {ok ? "✓" : "✗", ok ? shell::styles::green : shell::styles::red}, {" " + label}};
  if (!detail.empty()) line.push_back({"  (" + detail + ")", shell::styles::dim});
  (ok ? ctx.console() : ctx.err_console()).print(line);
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

std::string probe_remote() {
  try {
    return git::get_repo_url();
  } catch (const std::exception& e) {
    logger().debug("Remote check failed: {}", e.what());
    return {};
  }
}

bool probe_health(const std::string& api_url, std::string& why) {
  try {
    // Plain concatenation: the probe asks exactly where the configured URL points.
    return net::fetch_once(api_url + "/health", HEALTH_TIMEOUT).status < 500;
  } catch (const net::TransportError& e) {
    logger().debug("API health check failed: {}", e.what());
    // An untrusted certificate is no network fault; say so where the user looks.
    if (e.kind() == net::FailureKind::certificate) why = " (certificate not verified: " + std::string(e.what()) + ")";
    return false;
  } catch (const std::exception& e) {
    logger().debug("API health check failed: {}", e.what());
    return false;
  }
}

// The key is verified only by a listing that succeeds. A rejected key reads "invalid or expired";
// any other failure (a 5xx after the retries, a time-out) left the key untested and is named by its
// first line.
std::pair<bool, std::string> probe_key(const std::string& key, const std::string& api_url) {
  try {
    api::VorlixClient client(key, api_url);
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

ShellSetup shell_setup() {
  const std::string shell = config::env_value("SHELL").value_or("");
  for (const char* name : {"zsh", "bash", "fish"}) {
    if (!support::contains(shell, name)) continue;
    ShellSetup setup{name, completion_target(name)};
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
  auto check = [&](const std::string& label, bool ok, const std::string& detail) {
    results.push_back(_check(ctx, label, ok, detail, json_mode));
    return ok;
  };

  const net::LibraryVersion curl = net::libcurl_version();
  check("libcurl >= " + version_text(net::LIBCURL_MINIMUM), curl >= net::LIBCURL_MINIMUM, version_text(curl));

  const GitFacts git = probe_git();
  check("Git installed", git.installed, git.installed ? git.version : "not found");

  const bool in_repo = git.installed && git::inside_work_tree();
  check("Inside git repository", in_repo, in_repo ? "" : "optional");

  const std::string remote = in_repo ? probe_remote() : std::string();
  check("Remote origin configured", !remote.empty(), remote.empty() ? "none" : remote);

  const std::string config_path = config::config_file();
  struct stat st {};
  // Something else standing where the file belongs is no configuration file: say what to move.
  const auto blocked = config::location_problem();
  check("Config file exists", !blocked && ::stat(config_path.c_str(), &st) == 0, blocked ? *blocked : config_path);

  const Json config = config::load_config();
  const auto warnings = config.empty() ? std::vector<std::string>() : config::validate_config(config);
  check("Config is valid", warnings.empty(), warnings.empty() ? "ok" : support::join(warnings, "; "));

  const auto key = config::get_api_key();
  const std::string key_source = config::env_value("VORLIX_API_KEY") ? "env var" : key ? "config file" : "not set";
  check("API key configured", key.has_value(), key_source);

  const std::string api_url = config::get_api_url();
  bool reachable = false;
  std::string why_unreachable;
  {
    const auto spinner = waiting(ctx, json_mode, "Checking " + support::shown_url(api_url) + " …");
    reachable = probe_health(api_url, why_unreachable);
  }
  check("API reachable", reachable, support::shown_url(api_url) + why_unreachable);

  if (!key) {
    check("API key valid", false, "");
  } else if (!reachable) {
    // The key was never tried: say so rather than blame it.
    check("API key valid", false, "not tested (service unreachable)");
  } else {
    std::pair<bool, std::string> verdict;
    {
      const auto spinner = waiting(ctx, json_mode, "Verifying the API key …");
      verdict = probe_key(*key, api_url);
    }
    check("API key valid", verdict.first, verdict.second);
  }

  // Either the hook in the user's start-up file, or the file the package put where the shell
  // loads it by itself.
  const ShellSetup setup = shell_setup();
  const bool hooked = completion_installed(setup.file);
  const std::string packaged =
      hooked || setup.shell.empty() ? std::string() : installed_completion_file(setup.shell, running_prefix());
  const bool completion = hooked || !packaged.empty();
  check("Shell completion installed", completion,
        hooked ? "ok" : completion ? packaged : setup.install_hint);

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
      .run = [](const Context& ctx) { return run_doctor(ctx); },
  };
}

}  // namespace vorlix::commands
