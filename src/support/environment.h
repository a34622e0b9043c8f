// The process's environment as the run read it, once, where it started: every layer below takes its
// variables from this value, so nothing reads the process's own mid-run and a test gives the code
// it runs an environment of its own without changing the process's. Child processes (git) still
// inherit the process's real environment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix::support {

class Environment {
 public:
  // Nothing set.
  Environment() = default;
  // The variables of this process as they stand now.
  static Environment of_process();

  // Sets `name` to `value`; nothing removes it.
  Environment& set(std::string_view name, std::optional<std::string> value);
  // The variable as set, the empty text included.
  std::optional<std::string> raw(std::string_view name) const;
  // The variable, where a variable set to the empty text counts as unset.
  std::optional<std::string> value(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> variables_;
};

}  // namespace vorlix::support
