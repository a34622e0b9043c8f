#include "update/update_check.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "config/config.h"
#include "logging/log.h"
#include "net/http.h"
#include "shell/console.h"
#include "shell/run_settings.h"
#include "support/json.h"
#include "support/text.h"
#include "sys/terminal.h"

namespace vorlix::update {

namespace {

using logging::logger;

// A word the shell takes literally: single-quoted unless it is made of harmless characters only.
std::string shell_word(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
                           std::string::npos)
    return text;
  return "'" + support::replace_all(text, "'", "'\\''") + "'";
}

}  // namespace

struct UpdateChecker::State {
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  std::optional<std::string> latest;
};

std::string registry_url(const support::Environment& env) {
  if (auto url = env.value(UPDATE_URL_VARIABLE)) return *url;
  std::string base = config::get_api_url(env);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/releases/" + PACKAGE_NAME;
}

std::string upgrade_command_for(const Installation& installation, const std::string& latest) {
  if (installation.package_arch) {
    return "scripts/package && sudo apt install ./dist/vorlix_" + latest + "_" + *installation.package_arch +
           ".deb (in an up-to-date vorlix source tree)";
  }
  if (installation.source_dir) {
    const std::string script = *installation.source_dir + "/scripts/upgrade";
    if (::access(script.c_str(), X_OK) == 0) return shell_word(script);
  }
  // The tree this copy was built from is gone (or was never recorded): its path would mislead.
  return "scripts/upgrade in an up-to-date vorlix source tree";
}

Installation this_installation() {
  Installation installation;
#ifdef VORLIX_PACKAGE_ARCH
  installation.package_arch = VORLIX_PACKAGE_ARCH;
#endif
#ifdef VORLIX_SOURCE_DIR
  installation.source_dir = VORLIX_SOURCE_DIR;
#endif
  return installation;
}

std::string upgrade_command(const std::string& latest) { return upgrade_command_for(this_installation(), latest); }

bool check_due(const Json& last_check, support::SysMicros now) {
  if (!last_check.is_string()) return true;
  const std::string& text = last_check.get_ref<const std::string&>();
  if (text.empty()) return true;
  const auto when = support::parse_iso(text);
  if (!when) return true;
  const double hours = std::chrono::duration<double, std::ratio<3600>>(now - *when).count();
  return hours >= CHECK_INTERVAL_HOURS;
}

std::optional<std::string> version_from_document(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto info = document.find("info");
  if (info == document.end() || !info->is_object()) return std::nullopt;
  const auto version = info->find("version");
  if (version == info->end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

namespace {

// A run of ASCII digits compared by value, however long (leading zeros count for nothing).
int compare_numbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> dot_parts(std::string_view s) { return support::split(s, "."); }

// Splits "1.2.3-rc.1" into the numbers and the pre-release part (empty when there is none).
std::pair<std::string_view, std::string_view> version_halves(std::string_view v) {
  const auto dash = v.find('-');
  if (dash == std::string_view::npos) return {v, {}};
  return {v.substr(0, dash), v.substr(dash + 1)};
}

int compare_pre_releases(std::string_view a, std::string_view b) {
  // A release comes after its pre-releases.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : a.empty() ? 1 : -1;
  const auto xs = dot_parts(a);
  const auto ys = dot_parts(b);
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    const bool xn = all_digits(xs[i]);
    const bool yn = all_digits(ys[i]);
    int c = 0;
    if (xn && yn) {
      c = compare_numbers(xs[i], ys[i]);
    } else if (xn != yn) {
      c = xn ? -1 : 1;
    } else {
      c = xs[i].compare(ys[i]) < 0 ? -1 : xs[i].compare(ys[i]) > 0 ? 1 : 0;
    }
    if (c != 0) return c;
  }
  return xs.size() == ys.size() ? 0 : xs.size() < ys.size() ? -1 : 1;
}

}  // namespace

bool is_release_version(std::string_view text) {
  if (text.empty() || text.size() > MAX_VERSION_LENGTH) return false;
  const auto [numbers, pre] = version_halves(text);
  const auto parts = dot_parts(numbers);
  if (parts.size() < 2 || !std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return all_digits(p); }))
    return false;
  if (numbers.size() == text.size()) return true;
  const auto ids = dot_parts(pre);
  return std::all_of(ids.begin(), ids.end(), [](const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
  });
}

bool is_newer_version(std::string_view a, std::string_view b) {
  const auto [a_numbers, a_pre] = version_halves(a);
  const auto [b_numbers, b_pre] = version_halves(b);
  const auto xs = dot_parts(a_numbers);
  const auto ys = dot_parts(b_numbers);
  for (std::size_t i = 0; i < std::max(xs.size(), ys.size()); ++i) {
    const int c = compare_numbers(i < xs.size() ? xs[i] : "0", i < ys.size() ? ys[i] : "0");
    if (c != 0) return c > 0;
  }
  return compare_pre_releases(a_pre, b_pre) > 0;
}

UpdateChecker::UpdateChecker(std::string current_version, support::Environment env)
    : current_version_(std::move(current_version)), env_(std::move(env)) {}

void UpdateChecker::start() {
  if (env_.value("VORLIX_NO_UPDATE_CHECK")) return;
  if (!sys::stderr_is_terminal()) return;
  // The --ci flag is not parsed yet; only the environment counts.
  if (shell::ci_from_environment(env_)) return;
  // A check that cannot record itself would run again on every command.
  if (config::location_problem(env_)) return;
  std::string url;
  try {
    const Json config = config::load_config(env_);
    const auto it = config.find("last_update_check");
    if (!check_due(it == config.end() ? Json() : *it, support::now_utc())) return;
    url = registry_url(env_);
  } catch (const std::exception& e) {
    // The root command reports a configuration file it cannot read; a check would only rewrite it.
    logger().debug("Update check skipped: {}", e.what());
    return;
  }
  start_check(url);
}

void UpdateChecker::start_check(const std::string& url) {
  if (state_) return;
  // Here, on the main thread before the check's thread exists: libcurl's set-up is not thread-safe,
  // and a run with no check due never loads the library.
  try {
    net::init_library();
  } catch (const std::exception& e) {
    logger().debug("Update check skipped: {}", e.what());
    return;
  }
  state_ = std::make_shared<State>();
  // Detached: the process may end while the check still runs (every configuration save is atomic).
  std::thread([state = state_, url, env = env_] { check(state, url, env); }).detach();
}

void UpdateChecker::check(const std::shared_ptr<State>& state, const std::string& url,
                          const support::Environment& env) {
  try {
    try {
      const net::Response response = net::fetch_once(url, CHECK_TIMEOUT, env, /*interruptible=*/false);
      if (response.status == 200) {
        auto latest = version_from_document(support::parse_json(response.body));
        if (latest && !is_release_version(*latest)) {
          // Never echoed: it may hold line breaks, a forged instruction, or megabytes.
          logger().debug(
              "Update check: the release answer's version is ignored: it is not a version number of at "
              "most {} characters ({} bytes)",
              MAX_VERSION_LENGTH, latest->size());
          latest.reset();
        } else {
          logger().debug("Update check: the newest release of {} is {}", PACKAGE_NAME, latest ? *latest : "not named");
        }
        std::lock_guard lock(state->mutex);
        state->latest = latest;
      }
    } catch (const std::exception& e) {
      logger().debug("Update check failed: {}", e.what());
    }
    // A failed request counts as a check too: the next one comes a day later.
    try {
      config::update_config(
          env, [](Json& config) { config["last_update_check"] = support::format_iso_utc(support::now_utc()); },
          {config::LockWait::background});
    } catch (const std::exception& e) {
      logger().debug("Failed to save update check timestamp: {}", e.what());
    }
  } catch (...) {
    // Nothing of the check may reach the user, let alone end the process.
  }
  {
    std::lock_guard lock(state->mutex);
    state->finished = true;
  }
  state->finished_cv.notify_all();
}

void UpdateChecker::notify_if_outdated(double wait_seconds, const shell::RunSettings& settings) {
  if (!state_) return;
  std::optional<std::string> latest;
  {
    std::unique_lock lock(state_->mutex);
    state_->finished_cv.wait_for(lock, std::chrono::duration<double>(wait_seconds), [&] { return state_->finished; });
    latest = state_->latest;
  }
  if (!latest || latest->empty() || *latest == current_version_) return;
  // Development builds have no release to compare with.
  if (support::starts_with(current_version_, "0.0.0")) return;
  if (!is_release_version(*latest) || !is_release_version(current_version_) ||
      !is_newer_version(*latest, current_version_)) {
    logger().debug("Update check: no notice, {} is not newer than the running {}",
                   is_release_version(*latest) ? *latest : "a malformed version", current_version_);
    return;
  }
  shell::Console err(STDERR_FILENO, settings.no_color, settings.dumb_terminal, settings.ascii);
  err.print();
  err.print("A new version of vorlix is available: " + *latest + " (current: " + current_version_ +
            "). Run: " + upgrade_command(*latest));
}

}  // namespace vorlix::update
