/*
 * Shows the working copy's remote and branch, the project linked to that remote and recent
 * contributions. run_status gathers these first, then prints them either as one JSON object or as
 * a panel with a table below it. Without a remote there is no lookup, and without a project no
 * request for contributions, so the text output branches on which of the two is missing.
 */
#include "commands/status.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "commands/figures.h"
#include "commands/listing.h"
#include "commands/report.h"
#include "git/repo.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/display.h"

namespace vorlix::commands {

namespace {

// Caps the table and the JSON list alike.
constexpr std::size_t RECENT_SHOWN = 5;
constexpr std::size_t RECENT_TITLE_WIDTH = 50;

// This command's own icons: the status itself follows the icon (SUBMITTED has none).
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> CONTRIBUTION_STATUS_ICONS = {{
    {"PENDING", "⏳"},
    {"EVALUATING", "⚡"},
    {"PENDING_REVIEW", "👀"},
    {"APPROVED", "✅"},
    {"REJECTED", "❌"},
    {"DISPUTED", "\u26a0\ufe0f"},
    {"WITHDRAWN", "🚫"},
    {"PENDING_CLAIM", "📋"},
}};

using shell::Line;

void print_panel(shell::Console& console, std::vector<Line> lines) {
  shell::Panel panel;
  panel.lines = std::move(lines);
  console.print_panel(panel);
}

// The icon is left out when piped, so scripts can match the bare word: APPROVED gives "✅ APPROVED"
// on a terminal and "APPROVED" in a pipe. A status not in the icon table is shown as it is.
std::string contribution_status_cell(const Json& contribution, bool piped) {
  const std::string status = api::text_field(contribution, {"status"}, "unknown");
  if (piped) return status;
  for (const auto& [name, icon] : CONTRIBUTION_STATUS_ICONS)
    if (status == name) return std::string(icon) + " " + status;
  return status;
}

// Takes entries from the front in the order given, with no sorting of its own. For an empty list a
// hint replaces the table.
void print_recent(const Json& contributions, shell::Console& console) {
  if (contributions.empty()) {
    console.print("No contributions yet. Run 'vorlix submit' to get started.");
    return;
  }
  console.print("Recent contributions:");
  shell::Table table;
  table.columns = {
      {"Status", shell::styles::plain, 14, shell::Justify::left},
      {"Units", shell::styles::bold, 0, shell::Justify::right, shell::Fit::keep},
      {"Title", shell::styles::plain, 0, shell::Justify::left, shell::Fit::last},
  };
  for (std::size_t i = 0; i < contributions.size() && i < RECENT_SHOWN; ++i) {
    const Json& c = contributions[i];
    const std::string title = api::text_field(c, {"title"});
    // A piped title keeps its full length; only the terminal table fits it to 50.
    table.rows.push_back({contribution_status_cell(c, console.piped()),
                          units_or_pending(api::last_unchanged(c, {"unitsAssigned", "units_assigned", "actual_value"})),
                          console.piped() ? title : support::fit_width(title, RECENT_TITLE_WIDTH)});
  }
  console.print_table(table);
}

// Outside a work tree this ends before the remote is read or a client opened. A missing remote or
// project is an ordinary state and still ends with EXIT_OK.
int run_status(const Context& ctx) {
  if (!require_work_tree(ctx, ctx.repo.dir, "Not a git repository. Run this from inside a git repo."))
    return shell::EXIT_NOT_GIT_REPO;
  const std::string repo_url = git::get_repo_url(ctx.repo.dir);
  const std::string branch = git::get_branch(ctx.repo.dir);
  const auto client = open_client(ctx, Structured::json_only);

  std::optional<Json> project;
  if (!repo_url.empty()) {
    try {
      // A project that is not found counts as not linked. An APIError that gets through ends the
      // command instead, so a failed lookup is not shown as a missing link.
      project = client->lookup_project(repo_url, api::Absorb::not_found_only);
    } catch (const api::APIError& e) {
      report_failure(ctx, Structured::json_only, e.what());
      return shell::EXIT_GENERAL;
    }
  }
  // Requested only once a project is known; otherwise an empty array stands in, so the code below
  // needs no separate case.
  const Json contributions =
      project ? answer_list(client->list_contributions(), "GET /v1/contributions") : Json::array();

  // The object has the same four keys in each case, with null for a missing remote or project, so
  // a reader need not test for them. Returning here keeps the panels out of the JSON output.
  if (ctx.json()) {
    Json recent = Json::array();
    for (std::size_t i = 0; i < contributions.size() && i < RECENT_SHOWN; ++i) recent.push_back(contributions[i]);
    Json out = Json::object();
    out["repository_url"] = repo_url.empty() ? Json() : Json(repo_url);
    out["branch"] = branch;
    out["project"] = project ? *project : Json();
    out["recent_contributions"] = recent;
    ctx.print_json(out);
    return shell::EXIT_OK;
  }

  auto console = ctx.console();
  const Line branch_line = {{"Branch:     "}, {branch}};
  // No remote also means no project, so this test has to come first; the project test would
  // otherwise answer with an empty address and "Not linked".
  if (repo_url.empty()) {
    print_panel(console, {{{"Repository: "}, {"(no remote)", shell::styles::dim}}, branch_line});
    console.print();
    console.print("No remote configured. Use 'vorlix submit --project-id <id>' to submit.");
    return shell::EXIT_OK;
  }
  const Line repo_line = {{"Repository: "}, {repo_url, shell::styles::cyan}};
  if (!project) {
    print_panel(console,
                {repo_line, branch_line, {{"Project:    "}, {"Not linked to Vorlix yet", shell::styles::dim}}});
    console.print();
    console.print("Run 'vorlix submit' to auto-create a project");
    return shell::EXIT_OK;
  }
  // Both early returns are behind us, so project holds a value and can be dereferenced.
  print_panel(console, {repo_line,
                        branch_line,
                        {{"Project:    "},
                         {api::text_field(*project, {"name"}), shell::styles::bold},
                         {" (" + api::text_field(*project, {"status"}, "unknown") + ")"}},
                        {{"Project ID: "}, {api::text_field(*project, {"id"}), shell::styles::dim}}});
  console.print();
  print_recent(contributions, console);
  return shell::EXIT_OK;
}

}  // namespace

Command status_command() {
  return Command{
      .name = "status",
      .help = "Show linked project and recent contributions.",
      .group = GROUP_ACCOUNT,
      .footer =
          "Looks up the project of this working copy's remote and lists your five most recent\n"
          "contributions.\n"
          "\n"
          "Examples:\n"
          "  vorlix status\n"
          "  vorlix -o json status\n",
      .run = [](const Context& ctx) { return run_status(ctx); },
      .json_fields = {"repository_url", "branch", "project", "recent_contributions"},
  };
}

}  // namespace vorlix::commands
