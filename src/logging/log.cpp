#include "logging/log.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "support/display.h"
#include "sys/output.h"

namespace vorlix::logging {

namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::warning)};
std::atomic<bool> g_configured{false};

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
  }
  return "";
}

}  // namespace

Logger& logger() {
  static Logger instance;
  return instance;
}

LogLevel Logger::level() const { return static_cast<LogLevel>(g_level.load()); }
bool Logger::enabled(LogLevel level) const { return static_cast<int>(level) >= g_level.load(); }
bool Logger::configured() const { return g_configured.load(); }

void Logger::log(LogLevel level, std::string_view message) {
  if (!enabled(level)) return;
  std::string line;
  if (g_configured.load()) {
    line = std::string(level_name(level)) + ": ";
  }
  // Log lines carry outside text (git's messages, URLs, service answers), and a pipe or a CI log
  // ends on a terminal too: they are cleaned wherever they go, as the console's lines are.
  line += sys::ascii_only() ? support::ascii_form(support::neutralize_controls(message))
                            : support::neutralize_controls(message);
  line += '\n';
  // One write per record, under the output lock, so lines of two threads never interleave.
  sys::write_fd(STDERR_FILENO, line);
}

void Logger::reset() {
  g_level.store(static_cast<int>(LogLevel::warning));
  g_configured.store(false);
}

Logger& setup_logging(bool verbose, bool debug) {
  const LogLevel level = debug ? LogLevel::debug : verbose ? LogLevel::info : LogLevel::warning;
  g_level.store(static_cast<int>(level));
  g_configured.store(true);
  return logger();
}

}  // namespace vorlix::logging
