#include "commands/report.h"

#include "api/client.h"
#include "api/records.h"
#include "commands/step_summary.h"
#include "net/http.h"
#include "shell/exit_codes.h"
#include "shell/json_filter.h"
#include "support/failure.h"
#include "support/text.h"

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

void report_failure_worded(const Context& ctx, Structured mode, const std::string& message,
                           const std::string& text, const Json& extra) {
  if (ctx.summary) ctx.summary->failure(message);
  if (structured(ctx, mode)) {
    Json out = Json::object();
    out["error"] = message;
    for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
    if (ctx.yaml()) {
      ctx.print_yaml(out);
    } else {
      ctx.print_failure_json(out);
    }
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

void fail(const Context& ctx, Structured mode, const std::string& message, int code, const Json& extra) {
  report_failure(ctx, mode, message, extra);
  throw shell::CommandExit{code};
}

void fail_worded(const Context& ctx, Structured mode, const std::string& message, const std::string& text, int code) {
  report_failure_worded(ctx, mode, message, text);
  throw shell::CommandExit{code};
}

std::optional<std::string> known_failure_message(const std::exception& e) {
  if (dynamic_cast<const support::KnownFailure*>(&e) != nullptr || dynamic_cast<const api::AuthError*>(&e) != nullptr ||
      dynamic_cast<const shell::JqError*>(&e) != nullptr ||
      dynamic_cast<const api::APIError*>(&e) != nullptr || dynamic_cast<const api::DuplicateError*>(&e) != nullptr)
    return std::string(e.what());
  // A connection that broke off or an answer past a size limit: nothing a retry inside the run
  // could mend, but a fault of the exchange, not of the program.
  if (dynamic_cast<const net::TransportError*>(&e) != nullptr)
    return std::string(e.what()) + "\n  Try again; if it keeps failing, check the service and its URL: vorlix doctor";
  return std::nullopt;
}

int run_reporting_failures(const Run& run, const Context& ctx) {
  try {
    return run(ctx);
  } catch (const std::exception& e) {
    const auto message = known_failure_message(e);
    if (!message) throw;
    report_failure(ctx, Structured::json_only, *message);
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

std::optional<Json> find_repo_project(api::VorlixClient& client, const std::string& repo_url, const Context& ctx) {
  try {
    auto project = client.lookup_project(repo_url, api::Absorb::not_found_only);
    if (project && (project->is_null() || project->empty())) return std::nullopt;
    return project;
  } catch (const api::APIError& e) {
    fail(ctx, Structured::json_only, e.what(), shell::EXIT_GENERAL);
  }
}

std::string git_failure_reason(const std::string& what) {
  // run_git's message is "git <arguments> failed: <git's standard error>"; the arguments may hold
  // what the user typed, so git's own prefix marks where its words start when it wrote one.
  std::size_t start = std::string::npos;
  for (const char* prefix : {" failed: fatal: ", " failed: error: ", " failed: "}) {
    start = what.find(prefix);
    if (start != std::string::npos) {
      start += std::string_view(prefix).size();
      break;
    }
  }
  std::string reason = start == std::string::npos ? what : what.substr(start);
  reason = support::strip(reason.substr(0, reason.find('\n')));
  return reason.empty() ? what : reason;
}

}  // namespace vorlix::commands
