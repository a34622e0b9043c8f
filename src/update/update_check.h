// The update notice: at most once a day, and only in an interactive terminal outside CI, a
// background thread asks for the newest release of vorlix; at the end of the run a short notice on
// standard error names it when it is newer than the running version. A run never waits for the
// check longer than half a second, and the check never changes a run's output or exit status.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/run_settings.h"
#include "support/iso_time.h"
#include "support/json_fwd.h"

namespace vorlix::update {

using support::Json;

inline constexpr double CHECK_INTERVAL_HOURS = 24;
// Seconds allowed for the release metadata request.
inline constexpr double CHECK_TIMEOUT = 2.0;
// Seconds the end of a run waits for a check that is still going.
inline constexpr double NOTIFY_WAIT = 0.5;
inline constexpr const char* PACKAGE_NAME = "vorlix-cli";
inline constexpr const char* UPDATE_URL_VARIABLE = "VORLIX_UPDATE_URL";

// Where the release metadata document is asked for: VORLIX_UPDATE_URL when set, else the
// service's own "<api_url>/releases/vorlix-cli".
std::string registry_url(const support::Environment& env);
// How this copy was installed: from a Debian package (built for that architecture, with no path
// of the build machine in it), or from a source tree (its location when it was built).
struct Installation {
  std::optional<std::string> package_arch;
  std::optional<std::string> source_dir;
};
Installation this_installation();
// The command the notice asks users to run to get `latest`: for a package, building and installing
// the newer package; for a source build, the upgrade script of its tree while that tree still has
// one, else the plain instruction to run it from an up-to-date tree.
std::string upgrade_command_for(const Installation& installation, const std::string& latest);
std::string upgrade_command(const std::string& latest);

// Whether a check is due at `now`, given the stored `last_update_check` (null when absent). A
// moment without an offset counts as UTC; one in the future, or less than 24 hours ago, is not
// due; a value that is not a readable date and time is ignored (due).
bool check_due(const Json& last_check, support::SysMicros now);

// `info`.`version` of a release metadata document, when it is text.
std::optional<std::string> version_from_document(const Json& document);

// The longest version a release answer may name.
inline constexpr std::size_t MAX_VERSION_LENGTH = 64;
// Whether `text` is a version the notice may show: dotted numbers ("0.3.0", "1.2"), optionally
// followed by a pre-release part ("1.0.0-rc.1": dot-separated letters, digits and hyphens), at
// most 64 characters. Anything else (a line break, a command, a flood) is never printed.
bool is_release_version(std::string_view text);
// Whether release version `a` comes after `b`: the numbers compared as numbers one by one (a
// missing one counts as 0), a pre-release before its release, and two pre-release parts compared
// identifier by identifier (numbers as numbers and before words, a shorter list first).
bool is_newer_version(std::string_view a, std::string_view b);

class UpdateChecker {
 public:
  // `env`: the run's environment, which says whether a check is wanted, where it asks and where the
  // configuration that records it is.
  UpdateChecker(std::string current_version, support::Environment env);

  // Before the command line is parsed: starts the background check when it is wanted (not turned
  // off by VORLIX_NO_UPDATE_CHECK, standard error a terminal, no CI variable, the last check 24
  // hours ago or more). Returns at once.
  void start();
  // Starts the background check against `url` without asking whether one is wanted.
  void start_check(const std::string& url);
  // The very last step of a run: waits at most `wait_seconds` for the check, then prints the notice
  // on standard error when the newest release is a well-formed version newer than the running one,
  // in the run's colour and terminal settings.
  void notify_if_outdated(double wait_seconds = NOTIFY_WAIT, const shell::RunSettings& settings = {});

  bool started() const { return state_ != nullptr; }

 private:
  struct State;
  static void check(const std::shared_ptr<State>& state, const std::string& url, const support::Environment& env);

  std::string current_version_;
  support::Environment env_;
  // Shared with the thread, which may outlive this object when the process ends first.
  std::shared_ptr<State> state_;
};

}  // namespace vorlix::update
