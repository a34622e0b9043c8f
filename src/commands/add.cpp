/*
 * Registers a repository with the service as a project and tells the user whether it was new. A
 * run settles on one URL, typed or taken from the working copy's remote, posts it, and prints
 * either the whole answer as JSON or a short summary with next steps. A malformed or missing URL
 * ends the run before a client is opened. The command description and its run function share one
 * string: parsing fills it, then run_add reads it.
 */
#include "commands/add.h"

#include <memory>

#include "api/client.h"
#include "api/records.h"
#include "commands/eval_repo.h"
#include "commands/report.h"
#include "git/repo.h"
#include "shell/exit_codes.h"
#include "shell/output.h"

namespace vorlix::commands {

namespace {

constexpr const char* ADD_FOOTER =
    "Without a URL, the current repository's remote URL (origin) is used. If a project already\n"
    "exists for the repository, it is linked instead of created.\n\n"
    "Examples:\n"
    "  vorlix add                                   # the current repository\n"
    "  vorlix add https://github.com/owner/repo     # a repository by URL\n";

int run_add(const std::string& typed_url, const Context& ctx) {
  // A typed address is checked as `eval repo` checks one, before the key or the service is asked:
  // the service would otherwise make a project of any word. The remote's own URL is normalised by
  // git's rules and goes as it is.
  if (const auto message = typed_url.empty() ? std::nullopt : repo_url_problem(typed_url)) {
    report_failure_worded(
        ctx, Structured::json_only, *message,
        "✗ " + *message + "\n  Or run vorlix add with no URL inside the repository to use its remote.",
        Json{{"repository_url", typed_url}});
    return shell::EXIT_VALIDATION;
  }
  // An empty argument counts as no argument, so `vorlix add ""` also falls back to the remote.
  const std::string repo_url = typed_url.empty() ? git::get_repo_url(ctx.repo.dir) : typed_url;
  if (repo_url.empty()) {
    report_failure_worded(ctx, Structured::json_only, "No repository URL provided and no git remote found",
                          "✗ No repository URL provided and no git remote found.\n"
                          "  Usage: vorlix add <repo-url>\n"
                          "  Or run from inside a git repo with a remote.");
    return shell::EXIT_NOT_GIT_REPO;
  }
  const auto client = open_client(ctx, Structured::json_only);
  Json answer;
  // Only an APIError from the request is turned into a reported failure here; other exceptions
  // pass on to the caller.
  try {
    answer = client->post(std::string(api::endpoints::PROJECTS_FROM_REPO), Json{{"repository_url", repo_url}});
  } catch (const api::APIError& e) {
    report_failure_worded(ctx, Structured::json_only, e.what(), "✗ Failed to add project: " + std::string(e.what()),
                          Json{{"repository_url", repo_url}});
    return shell::EXIT_VALIDATION;
  }
  // Read before the output mode is chosen, so JSON output goes through the same check for an id as
  // the summary does.
  const std::string id = required_member(answer, "id", "the added project", ctx, Structured::json_only);
  if (ctx.json()) {
    ctx.print_json(answer);
    return shell::EXIT_OK;
  }
  // Only a JSON true counts as new. A missing member, false, or the text "true" all print "already
  // exists"; testing is_boolean first keeps get<bool> from throwing on another type.
  const Json* created = api::field(answer, {"created"});
  const bool is_new = created && created->is_boolean() && created->get<bool>();
  const std::string name = api::text_field(answer, {"name"}, "Unknown");
  auto console = ctx.console();
  console.print((is_new ? "✓ Created project: " : "✓ Project already exists: ") + name, shell::styles::green);
  console.print("  Project ID: " + id);
  console.print("  Repository: " + repo_url);
  console.print();
  console.print("  Next steps:");
  console.print("    vorlix submit          # submit commits as contributions");
  console.print("    vorlix status          # check project status");
  return shell::EXIT_OK;
}

}  // namespace

Command add_command() {
  // The option keeps only a raw pointer to this string. The run function's captured shared_ptr
  // keeps it alive after this function returns, and copies of the Command share the one string.
  auto url = std::make_shared<std::string>();
  return Command{
      .name = "add",
      .help = "Create or link a project in Vorlix from a repository URL.",
      .group = GROUP_ACCOUNT,
      .footer = ADD_FOOTER,
      .options = {value("repo_url", url.get(), "Repository URL (default: the current repository's remote)")},
      .run = [url](const Context& ctx) { return run_add(*url, ctx); },
  };
}

}  // namespace vorlix::commands
