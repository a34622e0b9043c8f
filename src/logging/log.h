// The program's one logger, "vorlix": one line per record on standard error, "LEVEL: message".
// Before setup_logging runs, only WARNING and above pass, written as the bare message.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace vorlix::logging {

enum class LogLevel { debug = 10, info = 20, warning = 30, error = 40 };

class Logger {
 public:
  const std::string& name() const { return name_; }
  LogLevel level() const;
  bool enabled(LogLevel level) const;
  bool configured() const;

  void log(LogLevel level, std::string_view message);

  template <typename... Args>
  void debug(fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(LogLevel::debug)) log(LogLevel::debug, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(LogLevel::info)) log(LogLevel::info, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void warning(fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(LogLevel::warning)) log(LogLevel::warning, fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  void error(fmt::format_string<Args...> f, Args&&... args) {
    if (enabled(LogLevel::error)) log(LogLevel::error, fmt::format(f, std::forward<Args>(args)...));
  }

  // Back to the state before setup_logging (for tests).
  void reset();

 private:
  friend Logger& setup_logging(bool verbose, bool debug);
  std::string name_ = "vorlix";
};

Logger& logger();
// DEBUG when `debug`, else INFO when `verbose`, else WARNING.
Logger& setup_logging(bool verbose, bool debug);

}  // namespace vorlix::logging
