// The user's configuration file, ~/.vorlix/config.yaml: the only state kept between runs. It holds
// the API key, so it is private to its owner (directory 0700, file 0600) and saved atomically.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/environment.h"
#include "support/failure.h"
#include "support/json_fwd.h"
#include "support/yaml_io.h"

namespace vorlix::config {

using support::Json;

// The built-in service address: the local stand-in service listens here by default.
inline constexpr std::string_view DEFAULT_API_URL = "http://localhost:8000";
inline constexpr std::array<std::string_view, 4> KNOWN_CONFIG_KEYS = {"api_key", "api_url", "timeout",
                                                                      "last_update_check"};

// How long a change of the file waits, unless told otherwise, for another process to let go of its
// lock.
inline constexpr std::chrono::milliseconds LOCK_PATIENCE{5000};
// The longest API key taken: a real key is a few dozen characters, and a stream that never ends
// (`--key - < /dev/zero`) must not be read, kept and sent whole.
inline constexpr std::size_t MAX_API_KEY_BYTES = 4096;

// Full paths, from the home directory.
std::string config_dir(const support::Environment& env);
std::string config_file(const support::Environment& env);
std::string lock_file(const support::Environment& env);

// A configuration file that cannot be used as it stands (not YAML this program takes, or not a
// mapping). what() is "<path>: <reason>"; the reason starts with "line N" when the reader knows it.
class DamagedConfig : public support::YamlError {
 public:
  DamagedConfig(std::string path, std::string reason);
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  // What is wrong and the two ways out: mend the line, or move the file aside (the exact command).
  std::string advice() const;

 private:
  std::string path_;
  std::string reason_;
};

// Another process held the lock for the whole wait; the message names the lock file and, when
// it can be found, the process holding it.
class LockBusy : public support::KnownFailure {
 public:
  using support::KnownFailure::KnownFailure;
};

// What stands where the file or its directory belongs (a regular file named ~/.vorlix, a
// directory named config.yaml), as a sentence that says what to move away; nothing when the
// place is free or holds the file. Reads treat such a place as holding no configuration; saves
// fail with this sentence.
std::optional<std::string> location_problem(const support::Environment& env);
// Throws the support::KnownFailure a save would fail with when the place is blocked, so that a
// command can stop before work whose result could not be kept.
void check_location(const support::Environment& env);

// The file's mapping; an empty object when the file is absent, blocked (see location_problem) or
// its document is empty. Throws DamagedConfig for a file that is not valid YAML or whose top level
// is not a mapping, and support::KnownFailure for one that cannot be read.
Json load_config(const support::Environment& env);
// Writes the whole map, replacing the file atomically. When the file is a symbolic link (a dotfiles
// repository), the file it points to is replaced and the link stays; a link to nothing is refused.
// Throws std::system_error on failure, leaving the previous file untouched and no temporary file
// behind.
void save_config(const support::Environment& env, const Json& config);

// Who waits for the lock: the user's command (a terminal line while it waits, Ctrl-C and SIGTERM
// end the wait) or the background update check (silent, never takes the main thread's signal).
enum class LockWait { command, background };
struct LockOptions {
  LockWait who = LockWait::command;
  // A command's wait shows a line on the terminal (the command's context says whether its standard
  // error is one that takes it).
  bool show_wait = false;
  std::chrono::milliseconds patience = LOCK_PATIENCE;
};
// Load, change, save under the configuration lock: an advisory lock on lock_file(), taken on a
// descriptor of its own, which excludes other threads as well as other processes. Waits at most
// `lock.patience` (then LockBusy); an interrupt ends a command's wait at once (sys::Interrupted or
// sys::Terminated). A place that is blocked (see location_problem) or a lock that cannot be used
// throws support::KnownFailure.
void update_config(const support::Environment& env, const std::function<void(Json&)>& change,
                   const LockOptions& lock = {});

// Environment first (a variable set to the empty text counts as unset), then the file.
std::optional<std::string> get_api_key(const support::Environment& env);
std::string get_api_url(const support::Environment& env);

// Warnings for a loaded map, in order: unknown keys (with a close known key when there is one),
// then a bad api_url scheme.
std::vector<std::string> validate_config(const Json& config);

// What is wrong with an API base URL ("must start with http:// or https://", …), or nothing. An
// address needs the scheme and a host, and no blank or control character: given without a scheme,
// libcurl would guess one and the saved URL would draw a warning at every run. Every place that
// takes a URL from the user checks it here.
std::optional<std::string> validate_api_url(std::string_view url);

// What is wrong with an API key about to be saved, or nothing: "is empty", too long, or holding a
// control character (which would end its request header early).
std::optional<std::string> api_key_problem(std::string_view key);
// The key in what was read from standard input: its first line, blanks around it trimmed, and what
// is wrong with it (as api_key_problem says); no key when there is a problem.
struct KeyInput {
  std::string key;
  std::optional<std::string> problem;
};
KeyInput api_key_from_input(std::string_view input);

}  // namespace vorlix::config
