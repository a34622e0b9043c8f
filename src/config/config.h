// The user's configuration file, ~/.vorlix/config.yaml: the only state kept between runs. It holds
// the API key, so it is private to its owner (directory 0700, file 0600) and saved atomically.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_fwd.h"

namespace vorlix::config {

using support::Json;

// The built-in service address: the local stand-in service listens here by default.
inline constexpr std::string_view DEFAULT_API_URL = "http://localhost:8000";
inline constexpr std::array<std::string_view, 4> KNOWN_CONFIG_KEYS = {"api_key", "api_url", "timeout",
                                                                       "last_update_check"};

// Full paths, from the home directory.
std::string config_dir();
std::string config_file();

// What stands where the file or its directory belongs (a regular file named ~/.vorlix, a
// directory named config.yaml), as a sentence that says what to move away; nothing when the
// place is free or holds the file. Reads treat such a place as holding no configuration; saves
// fail with this sentence.
std::optional<std::string> location_problem();

// The file's mapping; an empty object when the file is absent, blocked (see location_problem) or
// its document is empty. Throws
// support::YamlError (the reader's message) for a file that is not valid YAML, a runtime error
// for one whose top level is not a mapping, and support::KnownFailure for one that cannot be read.
Json load_config();
// Writes the whole map, replacing the file atomically. Throws std::system_error on failure, leaving
// the previous file untouched and no temporary file behind.
void save_config(const Json& config);
// Load, change, save under the process-wide configuration lock. A lock that cannot be taken, or a
// place that is blocked (see location_problem), throws support::KnownFailure.
void update_config(const std::function<void(Json&)>& change);

// Environment first (a variable set to the empty text counts as unset), then the file.
std::optional<std::string> get_api_key();
std::string get_api_url();
void set_api_key(const std::string& key);
void set_api_url(const std::string& url);

// Why `url` cannot be the service address, as one sentence; nothing when it can. An address needs
// the scheme http:// or https:// and a host: given without a scheme, libcurl would guess one and
// the saved URL would draw a warning at every run. Every place that takes a URL from the user
// checks it here.
std::optional<std::string> validate_api_url(const std::string& url);

// Warnings for a loaded map, in order: unknown keys (with a close known key when there is one),
// then a bad api_url scheme.
std::vector<std::string> validate_config(const Json& config);

// Reads an environment variable; empty counts as unset.
std::optional<std::string> env_value(const char* name);

}  // namespace vorlix::config
