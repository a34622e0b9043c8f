/*
 * Settles which project a command works on, trying the sources in turn: the id the user gave, the
 * project the service finds for the remote's URL, then, where the command allows it, one newly
 * created from that URL. Failures are reported and leave by exception, so a caller that gets a
 * ResolvedProject back has an id to work with.
 */
#include "commands/repo_project.h"

#include "api/client.h"
#include "api/records.h"
#include "commands/report.h"
#include "shell/exit_codes.h"

namespace vorlix::commands {

std::string project_name_of(const Json& project, const std::string& id) {
  return api::text_field(project, {"name"}, id);
}

ResolvedProject resolve_repo_project(api::VorlixClient& client, const ProjectLookup& lookup, const Context& ctx) {
  // A given id is taken as it stands: no request is made to check it, and the record stays empty.
  if (lookup.project_id && !lookup.project_id->empty()) return {*lookup.project_id, std::nullopt};
  const std::string url = lookup.repo_url();
  if (url.empty()) {
    // The angle brackets stand as printed: the user puts their own URL or id there.
    fail_worded(ctx, Structured::json_only, "No remote URL and no --project-id specified",
                "✗ No remote URL and no --project-id specified.\n"
                "  Set a remote: git remote add origin <url>\n"
                "  Or specify: vorlix " +
                    lookup.command + " --project-id <id>",
                shell::EXIT_VALIDATION);
  }
  // Progress lines are left out in JSON mode, where standard output carries the document.
  const bool announce = lookup.create && !ctx.json();
  auto console = ctx.console();
  ResolvedProject project;
  project.record = find_repo_project(client, url, ctx);
  if (project.record) {
    project.id =
        required_member(*project.record, "id", "the project found for the repository", ctx, Structured::json_only);
    if (announce) console.print("Project: " + project_name_of(*project.record, project.id));
    return project;
  }
  if (!lookup.create) {
    fail_worded(ctx, Structured::json_only, "No project found for " + url,
                "✗ No project found for " + url + ".\n  Run: vorlix add", shell::EXIT_NOT_FOUND);
  }
  if (announce) console.print("Creating project from " + url + "...");
  try {
    project.record = client.post(std::string(api::endpoints::PROJECTS_FROM_REPO), Json{{"repository_url", url}});
  } catch (const api::APIError& e) {
    fail(ctx, Structured::json_only, std::string("Failed to create project: ") + e.what(), shell::EXIT_VALIDATION);
  }
  // Checked outside the try block, so an answer without an id is reported as an invalid answer and
  // not as a failed creation.
  project.id = required_member(*project.record, "id", "the created project", ctx, Structured::json_only);
  if (announce) {
    console.print("✓ Created project: " + project_name_of(*project.record, project.id), shell::styles::green);
  }
  return project;
}

}  // namespace vorlix::commands
