#include "shell/output.h"

#include <unistd.h>

#include <mutex>

#include "support/json.h"
#include "support/yaml_io.h"
#include "sys/output.h"

namespace vorlix::shell {

namespace {
std::mutex g_settings_mutex;
RunSettings g_settings;
}  // namespace

const RunSettings& current_run_settings() {
  std::lock_guard lock(g_settings_mutex);
  return g_settings;
}

void set_current_run_settings(const RunSettings& settings) {
  std::lock_guard lock(g_settings_mutex);
  g_settings = settings;
}

std::string get_format(const RunSettings& ctx) { return ctx.output.empty() ? "table" : ctx.output; }
bool is_json(const RunSettings& ctx) { return get_format(ctx) == "json"; }
bool is_yaml(const RunSettings& ctx) { return get_format(ctx) == "yaml"; }
bool is_structured(const RunSettings& ctx) { return is_json(ctx) || is_yaml(ctx); }

void print_json(const Json& data) { sys::write_fd(STDOUT_FILENO, support::to_json_text(data) + "\n"); }

void print_yaml(const Json& data) { sys::write_fd(STDOUT_FILENO, support::to_yaml_text(data) + "\n"); }

void print_structured(const RunSettings& ctx, const Json& data) {
  if (is_yaml(ctx)) {
    print_yaml(data);
  } else {
    print_json(data);
  }
}

Console get_console() { return Console(STDOUT_FILENO, current_run_settings().no_color); }
Console get_console(const RunSettings& ctx) { return Console(STDOUT_FILENO, ctx.no_color); }
Console get_err_console() { return Console(STDERR_FILENO, current_run_settings().no_color); }

}  // namespace vorlix::shell
