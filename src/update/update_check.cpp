#include "update/update_check.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/config.h"
#include "logging/log.h"
#include "net/http.h"
#include "shell/output.h"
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

std::string registry_url() {
  if (auto url = config::env_value(UPDATE_URL_VARIABLE)) return *url;
  std::string base = config::get_api_url();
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

UpdateChecker::UpdateChecker(std::string current_version) : current_version_(std::move(current_version)) {}

void UpdateChecker::start() {
  if (config::env_value("VORLIX_NO_UPDATE_CHECK")) return;
  if (!sys::stderr_is_terminal()) return;
  // The --ci flag is not parsed yet; only the environment counts.
  if (shell::ci_from_environment()) return;
  // A check that cannot record itself would run again on every command.
  if (config::location_problem()) return;
  std::string url;
  try {
    const Json config = config::load_config();
    const auto it = config.find("last_update_check");
    if (!check_due(it == config.end() ? Json() : *it, support::now_utc())) return;
    url = registry_url();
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
  std::thread([state = state_, url] { _check(state, url); }).detach();
}

void UpdateChecker::_check(const std::shared_ptr<State>& state, const std::string& url) {
  try {
    try {
      const net::Response response = net::fetch_once(url, CHECK_TIMEOUT, /*interruptible=*/false);
      if (response.status == 200) {
        const auto latest = version_from_document(support::parse_json(response.body));
        logger().debug("Update check: the newest release of {} is {}", PACKAGE_NAME, latest ? *latest : "not named");
        std::lock_guard lock(state->mutex);
        state->latest = latest;
      }
    } catch (const std::exception& e) {
      logger().debug("Update check failed: {}", e.what());
    }
    // A failed request counts as a check too: the next one comes a day later.
    try {
      config::update_config(
          [](Json& config) { config["last_update_check"] = support::format_iso_utc(support::now_utc()); },
          config::LockWait::background);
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

std::optional<std::string> UpdateChecker::latest_version() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  return state_->latest;
}

void UpdateChecker::notify_if_outdated(double wait_seconds) {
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
  auto err = shell::get_err_console();
  err.print();
  err.print("A new version of vorlix is available: " + *latest + " (current: " + current_version_ +
            "). Run: " + upgrade_command(*latest));
}

}  // namespace vorlix::update
