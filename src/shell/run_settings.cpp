/*
 * Derives yes/no settings from environment variables, keeping no state of its own.
 */
#include "shell/run_settings.h"

#include "config/config.h"
#include "support/text.h"

namespace vorlix::shell {

bool ci_from_environment() {
  for (const char* name : {"CI", "GITHUB_ACTIONS", "GITLAB_CI"})
    if (config::env_value(name)) return true;
  return false;
}

bool no_color_from_environment() {
  const auto v = config::env_value("NO_COLOR");
  if (!v) return false;
  const std::string t = support::ascii_lower(support::strip(*v));
  // Any value outside this list turns colour off: " Off " becomes "off" and gives false, while "2"
  // gives true.
  return !(t.empty() || t == "0" || t == "false" || t == "no" || t == "off" || t == "n" || t == "f");
}

bool dumb_terminal_from_environment() { return config::env_value("TERM") == std::optional<std::string>("dumb"); }

}  // namespace vorlix::shell
