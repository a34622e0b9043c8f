#include "commands/report.h"

#include "api/client.h"
#include "api/records.h"
#include "commands/step_summary.h"
#include "shell/exit_codes.h"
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
    ctx.print_structured(out);
    return;
  }
  ctx.err_console().print(text, shell::styles::red);
}

std::unique_ptr<api::VorlixClient> open_client(const Context& ctx, Structured mode) {
  try {
    return ctx.make_client();
  } catch (const api::AuthError& e) {
    report_failure(ctx, mode, e.what());
    throw shell::CommandExit{shell::EXIT_AUTH};
  }
}

std::string required_member(const Json& answer, const char* member, const std::string& what, const Context& ctx,
                            Structured mode) {
  const std::string text = answer.is_object() ? api::text_field(answer, {member}) : std::string();
  if (!text.empty()) return text;
  report_failure(ctx, mode, "Invalid answer from the service: " + what + " has no " + member);
  throw shell::CommandExit{shell::EXIT_GENERAL};
}

std::optional<Json> find_repo_project(api::VorlixClient& client, const std::string& repo_url, const Context& ctx) {
  try {
    auto project = client.lookup_project(repo_url, api::Absorb::not_found_only);
    if (project && (project->is_null() || project->empty())) return std::nullopt;
    return project;
  } catch (const api::APIError& e) {
    report_failure(ctx, Structured::json_only, e.what());
    throw shell::CommandExit{shell::EXIT_GENERAL};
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
