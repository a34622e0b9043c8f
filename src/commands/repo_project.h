// The project a command works on: the one named with --project-id, or the one the service knows
// for the repository's remote. Every command that needs a project finds it here, so each says the
// same when it cannot tell which.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/command.h"
#include "support/json.h"

namespace vorlix::api {
class VorlixClient;
}

namespace vorlix::commands {

struct ProjectLookup {
  // --project-id as typed; empty counts as not given, so an unset variable in a script falls back
  // to the remote rather than sending a request to no project.
  std::optional<std::string> project_id;
  // The remote's normalised URL, "" when the repository has none. Asked for only when no
  // --project-id is given: reading the remote costs a git process.
  std::function<std::string()> repo_url;
  // How the user names the command in the hint ("submit", "eval code").
  std::string command;
  // Create the project from the remote when the service knows none, and say on the terminal which
  // project the work goes to; otherwise a project the service does not know ends the command.
  bool create = false;
};

struct ResolvedProject {
  std::string id;
  // The record looked up or created; none when the id came from --project-id.
  std::optional<Json> record;
};

// The project of `lookup`, or the end of the command (shell::CommandExit after the report):
// - no --project-id and no remote: "No remote URL and no --project-id specified", status 4;
// - the service knows no project for the remote and the command does not create one: "No project
//   found for <url>", status 3;
// - the creation fails: "Failed to create project: <reason>", status 4;
// - a record without an id, looked up or created: the service's fault, "Invalid answer from the
//   service: …", status 1 (required_member);
// - a lookup that fails for another reason than "not found": its message, status 1
//   (find_repo_project).
ResolvedProject resolve_repo_project(api::VorlixClient& client, const ProjectLookup& lookup, const Context& ctx);

// The name shown for a project record whose id is known.
std::string project_name_of(const Json& project, const std::string& id);

}  // namespace vorlix::commands
