/*
 * Builds the option descriptions and the Context that commands run in. stream_context fills in the
 * settings, the standard streams and the input terminal flag; process_context starts from that and
 * adds the environment, the reading methods, the working copy and the client factory. The print
 * members pick their form from the settings and write to the context's own output sink.
 */
#include "commands/command.h"

#include <unistd.h>

#include "api/client.h"
#include "context/discovery.h"
#include "git/history.h"
#include "git/ignore.h"
#include "sampling/sampler.h"
#include "shell/json_filter.h"
#include "shell/output.h"
#include "support/json.h"
#include "support/yaml_io.h"
#include "sys/terminal.h"

namespace vorlix::commands {

namespace {

Stream process_stream(int fd) { return Stream{shell::fd_sink(fd), sys::is_terminal(fd)}; }

}  // namespace

Option value(std::string names, OptionTarget target, std::string help) {
  Option o;
  o.names = std::move(names);
  o.target = target;
  o.help = std::move(help);
  return o;
}

Option flag(std::string names, bool* target, std::string help) {
  Option o = value(std::move(names), target, std::move(help));
  o.flag = true;
  return o;
}

bool Context::json() const { return shell::is_json(settings); }
bool Context::yaml() const { return shell::is_yaml(settings); }
bool Context::structured() const { return shell::is_structured(settings); }

shell::Console Context::console() const {
  return shell::Console(
      out.sink, shell::ConsoleOptions{out.terminal, !settings.no_color, settings.dumb_terminal, 0, settings.ascii});
}

// Takes the terminal flag of the error stream, so with output piped and errors on a terminal the
// two consoles are set up differently.
shell::Console Context::err_console() const {
  return shell::Console(
      err.sink, shell::ConsoleOptions{err.terminal, !settings.no_color, settings.dumb_terminal, 0, settings.ascii});
}

void Context::write(std::string_view text) const { out.sink->write(text); }

void Context::print_json(const Json& data) const {
  // The filter's text is written as it comes, with no line break added here. Without a filter the
  // output is the same as print_failure_json gives.
  if (settings.json_filter) {
    write(settings.json_filter->apply(data));
    return;
  }
  print_failure_json(data);
}

void Context::print_failure_json(const Json& data) const { write(support::to_json_text(data) + "\n"); }

void Context::print_yaml(const Json& data) const { write(support::to_yaml_text(data) + "\n"); }

// Only the JSON branch consults json_filter; YAML is written whole.
void Context::print_structured(const Json& data) const {
  if (yaml()) {
    print_yaml(data);
  } else {
    print_json(data);
  }
}

// make_client stays empty, and calling an empty std::function throws std::bad_function_call, so a
// command that needs the service must run in a context that has a factory.
Context stream_context(const shell::RunSettings& settings) {
  Context ctx;
  ctx.settings = settings;
  ctx.out = process_stream(STDOUT_FILENO);
  ctx.err = process_stream(STDERR_FILENO);
  ctx.input_terminal = sys::is_terminal(STDIN_FILENO);
  return ctx;
}

// What a Context without methods_from holds must be what methods_from gives an empty environment.
static_assert(git::ReadMethod{} == git::ReadMethod::SHARED);
// The header only forward-declares these enums, so it can write {} but name no enumerator. {} is
// the value zero; a reordering that gives zero to another enumerator stops the build here.
static_assert(git::IgnoreCheckMethod{} == git::IgnoreCheckMethod::UNTRACKED_ONLY);
static_assert(context::CallerSearchMethod{} == context::CallerSearchMethod::SINGLE_PASS);
static_assert(sampling::ImportCountMethod{} == sampling::ImportCountMethod::SINGLE_PASS);
static_assert(sampling::ScanMethod{} == sampling::ScanMethod::AT_DIRECTORY);

Methods methods_from(const support::Environment& env) {
  Methods m;
  m.reading = git::read_method_from(env);
  m.ignore_check = git::ignore_check_method_from(env);
  m.caller_search = context::caller_search_method_from(env);
  m.import_counting = sampling::import_count_method_from(env);
  m.scanning = sampling::scan_method_from(env);
  return m;
}

Context process_context(const shell::RunSettings& settings, const support::Environment& env) {
  Context ctx = stream_context(settings);
  ctx.env = env;
  ctx.methods = methods_from(env);
  ctx.repo = git::repo_of_current_directory();
  // A wait is never silent on a terminal; in CI and in pipes -v tells it instead.
  const bool show_waits = !settings.ci && !settings.dumb_terminal && sys::stderr_is_terminal();
  ctx.config_lock.show_wait = show_waits;
  // Filled in completely before it is stored, because the context holds it as a pointer to const.
  auto options = std::make_shared<api::ClientOptions>(api::client_options_from_environment(env));
  options->show_retry_waits = show_waits;
  options->command_line = settings.command_line;
  ctx.client_options = options;
  // The factory holds its own reference to the options, so it does not depend on this Context
  // staying alive. Each call makes a new client from the same options.
  ctx.make_client = [options] { return std::make_unique<api::VorlixClient>("", "", *options); };
  return ctx;
}

// Returns a copy, so a caller can change it without affecting the clients the factory makes. When
// the context holds no options, only the environment is carried over and the other members keep
// their defaults.
api::ClientOptions client_options(const Context& ctx) {
  if (ctx.client_options) return *ctx.client_options;
  api::ClientOptions defaults;
  defaults.environment = ctx.env;
  return defaults;
}

}  // namespace vorlix::commands
