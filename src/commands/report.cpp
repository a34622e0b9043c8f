#include "commands/report.h"

#include "api/client.h"
#include "api/records.h"
#include "commands/step_summary.h"
#include "git/repo.h"
#include "logging/log.h"
#include "shell/exit_codes.h"
#include "support/failure.h"
#include "support/text.h"
#include "sys/process.h"

namespace vorlix::commands {

bool structured(const Context& ctx, Structured mode) {
  switch (mode) {
    case Structured::json_only: return ctx.json();
    case Structured::json_or_yaml: return ctx.structured();
    case Structured::never: return false;
  }
  return false;
}

void report_failure(const Context& ctx, Structured mode, const std::string& message, const Json& extra) {
  report_failure_worded(ctx, mode, message, "✗ " + message, extra);
}

namespace {

// How a failure's lines read on standard error: a known failure's, marked and red, or as they stand
// (usage errors and surprises).
enum class Lines { marked, as_given };

// The one writer of failures: whatever ends a command or the run, the user learns it here — the
// document a structured run reads on standard output (never filtered by --json or --jq), the lines a
// person reads on standard error. The entry points below decide the form of each kind.
void print_failure(const Context& ctx, const Json* document, const std::string& text, Lines lines) {
  if (document != nullptr) {
    if (ctx.yaml()) {
      ctx.print_yaml(*document);
    } else {
      ctx.print_failure_json(*document);
    }
  }
  if (text.empty()) return;
  if (lines == Lines::as_given) {
    ctx.err_console().print(text, shell::styles::plain);
    return;
  }
  // Every failure line of every command opens with the same mark, however the command words it;
  // indented lines are the hints that follow a failure.
  std::string marked;
  for (const auto& line : support::split(text, "\n")) {
    if (!marked.empty()) marked += '\n';
    const bool mark = !line.empty() && line[0] != ' ' && !support::starts_with(line, "✗ ");
    marked += (mark ? "✗ " : "") + line;
  }
  ctx.err_console().print(marked, shell::styles::red);
}

}  // namespace

void report_failure_worded(const Context& ctx, Structured mode, const std::string& message, const std::string& text,
                           const Json& extra) {
  if (ctx.summary) ctx.summary->failure(message);
  if (structured(ctx, mode)) {
    Json out = Json::object();
    out["error"] = message;
    for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
    print_failure(ctx, &out, "", Lines::marked);
    return;
  }
  print_failure(ctx, nullptr, text, Lines::marked);
}

void report_known_failure(const Context& ctx, const support::KnownFailure& failure) {
  report_failure(ctx, Structured::json_only, failure.reported());
}

void report_usage_error(const Context& ctx, const std::string& message) {
  // One form wherever the mistake stands, before the command name or after it, and in every
  // output mode: no command ran, so no document is owed.
  print_failure(ctx, nullptr, "Unexpected error: " + message, Lines::as_given);
}

void report_unexpected(const Context& ctx, const std::string& message, bool document) {
  const Json out{{"error", "Unexpected error: " + message}};
  // The form a fault of the program always had: the log's error record, whose level shows once the
  // root setup has configured the log.
  const std::string text =
      std::string(logging::logger().configured() ? "ERROR: " : "") + "Unexpected error: " + message;
  print_failure(ctx, document && ctx.json() ? &out : nullptr, text, Lines::as_given);
}

void fail(const Context& ctx, Structured mode, const std::string& message, int code, const Json& extra) {
  report_failure(ctx, mode, message, extra);
  throw shell::CommandExit{code};
}

void fail_worded(const Context& ctx, Structured mode, const std::string& message, const std::string& text, int code) {
  report_failure_worded(ctx, mode, message, text);
  throw shell::CommandExit{code};
}

int run_reporting_failures(const Run& run, const Context& ctx) {
  try {
    return run(ctx);
  } catch (const support::KnownFailure& e) {
    report_known_failure(ctx, e);
    return shell::EXIT_GENERAL;
  }
}

std::unique_ptr<api::VorlixClient> open_client(const Context& ctx, Structured mode) {
  try {
    return ctx.make_client();
  } catch (const api::AuthError& e) {
    fail(ctx, mode, e.what(), shell::EXIT_AUTH);
  }
}

std::string required_member(const Json& answer, const char* member, const std::string& what, const Context& ctx,
                            Structured mode) {
  const std::string text = answer.is_object() ? api::text_field(answer, {member}) : std::string();
  if (!text.empty()) return text;
  fail(ctx, mode, "Invalid answer from the service: " + what + " has no " + member, shell::EXIT_GENERAL);
}

bool require_work_tree(const Context& ctx, const std::string& dir, const std::string& text) {
  try {
    if (git::inside_work_tree(dir)) return true;
    report_failure_worded(ctx, Structured::json_only, "Not a git repository", text);
  } catch (const sys::SpawnError& e) {
    report_failure(ctx, Structured::json_only, e.what());
  }
  return false;
}

std::optional<Json> find_repo_project(api::VorlixClient& client, const std::string& repo_url, const Context& ctx) {
  try {
    auto project = client.lookup_project(repo_url, api::Absorb::not_found_only);
    // An answer that is null or has no content counts as no project, the same as a lookup that
    // finds none.
    if (project && (project->is_null() || project->empty())) return std::nullopt;
    return project;
  } catch (const api::APIError& e) {
    fail(ctx, Structured::json_only, e.what(), shell::EXIT_GENERAL);
  }
}

}  // namespace vorlix::commands
