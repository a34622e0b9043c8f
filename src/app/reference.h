// The program's reference tables: every exit status and every environment variable it reads, with
// what each means. One table each, read by `vorlix help exit-codes`, `vorlix help environment` and
// the manual pages; the README's table of variables is checked against it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::app {

struct ExitStatusEntry {
  int code;
  std::string meaning;
  // The commands that end with it ("submit", "eval code"); empty: every command.
  std::vector<std::string> commands{};
  bool reserved = false;  // defined, and no run ends with it
};

struct VariableEntry {
  std::vector<std::string> names;  // read alike: "CI", "GITHUB_ACTIONS", "GITLAB_CI"
  std::string default_text;        // what applies when it is unset
  std::string effect;
  // Set by users; false for the settings of benchmarks and tests and those the program sets itself.
  bool for_users = true;
  // The commands it changes ("submit", "eval code"); empty: every command.
  std::vector<std::string> commands{};
};

const std::vector<ExitStatusEntry>& exit_status_table();
const std::vector<VariableEntry>& environment_table();

// Whether an entry's commands take in `command` ("vorlix eval code", or "vorlix" for the program).
bool applies_to(const std::vector<std::string>& commands, const std::string& command);

// The help topics `vorlix help <topic>` shows, by name, fitted to `width` columns; nullopt for a
// name that is no topic.
std::optional<std::string> help_topic(const std::string& name, std::size_t width);
// The topic names, in the order help lists them.
std::vector<std::string> help_topic_names();

}  // namespace vorlix::app
