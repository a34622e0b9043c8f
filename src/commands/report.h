// How a command reports a failure it handles, in the run's output mode, and opens the run's
// service client.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "commands/command.h"
#include "support/json.h"

namespace vorlix::api {
class VorlixClient;
}

namespace vorlix::support {
class KnownFailure;
}

namespace vorlix::commands {

// Which output formats a command answers in structured form: most test for JSON only (YAML then
// prints the human text); a few honour YAML as well; some failures stay text in every format.
enum class Structured { json_only, json_or_yaml, never };

bool structured(const Context& ctx, Structured mode);

// A failure the command handles: {"error": <message>, ...extra members} on standard output in
// structured mode, otherwise "✗ <message>" on standard error.
void report_failure(const Context& ctx, Structured mode, const std::string& message,
                    const Json& extra = Json::object());

// The same where the two forms are worded differently ("Not a git repository" in JSON, "✗ Not a
// git repository." as text): `text` is printed on standard error as it stands.
void report_failure_worded(const Context& ctx, Structured mode, const std::string& message, const std::string& text,
                           const Json& extra = Json::object());

// A failure found below the run function: reported as above, then the command ends with `code`
// (shell::CommandExit, which carries the status of a failure already reported and nothing else).
[[noreturn]] void fail(const Context& ctx, Structured mode, const std::string& message, int code,
                       const Json& extra = Json::object());
// The same with the worded text of report_failure_worded.
[[noreturn]] void fail_worded(const Context& ctx, Structured mode, const std::string& message, const std::string& text,
                              int code);

// A known failure (support::KnownFailure or a type derived from it, whichever layer threw it) that
// no command reported in its own words: reported as report_failure does (JSON only), with the text
// the failure gives for that (KnownFailure::reported).
void report_known_failure(const Context& ctx, const support::KnownFailure& failure);

// A usage error: "Unexpected error: <message>" on standard error as it stands, in every output mode.
void report_usage_error(const Context& ctx, const std::string& message);

// What the program did not foresee: "Unexpected error: <message>" on standard error after the
// log's "ERROR: " (once the log is set up) in every mode, and with `document` also
// {"error": "Unexpected error: <message>"} on standard output in JSON mode.
void report_unexpected(const Context& ctx, const std::string& message, bool document);

// Runs a command the one way known failures end: a known failure that the command did not handle
// itself is reported (report_known_failure) and ends it with status 1. Anything else passes on.
int run_reporting_failures(const Run& run, const Context& ctx);

// The run's one service client. Without an API key the failure is reported as above and the
// command ends with exit 2 (fail).
std::unique_ptr<api::VorlixClient> open_client(const Context& ctx, Structured mode);

// The text of a member that the command needs to go on or to claim success (the id of a created
// project, say). Without it the answer is invalid: reported as above ("Invalid answer from the
// service: <what> has no <member>"), and the command ends with exit 1.
std::string required_member(const Json& answer, const char* member, const std::string& what, const Context& ctx,
                            Structured mode);

// Whether `dir` is inside a git work tree. Otherwise the failure is reported ("Not a git
// repository"; `text` is its terminal form) and false returned, and the caller ends with
// shell::EXIT_NOT_GIT_REPO. A git that cannot be started there is reported in its own words
// ("cannot start git in <dir>: <reason>"), with the same status.
bool require_work_tree(const Context& ctx, const std::string& dir, const std::string& text);

// The project the service knows for a repository URL, the one lookup of every command that finds
// the repository's project: nullopt only when the service answers 404 (it knows none). Any other
// failure (a 503, a time-out, a redirect) is reported as above and ends the command with exit 1,
// so that a passing fault never leads to a second project for the same repository.
std::optional<Json> find_repo_project(api::VorlixClient& client, const std::string& repo_url, const Context& ctx);

}  // namespace vorlix::commands
