/*
 * Lists, creates or deletes projects through the service, one action per run. run_projects picks
 * the action: a name to create wins over an ID to delete, and a listing needs both to be empty. A
 * listing is fetched with its limit and status, narrowed here by the search text, and passed to
 * print_listing with the CSV and table printers as callbacks. A search that matches nothing goes
 * to print_no_match instead, which ranks near names with fuzzy_matches.
 */
#include "commands/projects.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/client.h"
#include "api/records.h"
#include "commands/listing.h"
#include "commands/report.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "shell/prompt.h"
#include "support/display.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorlix::commands {

namespace {

using support::Json;

constexpr int DEFAULT_PROJECT_LIMIT = 20;
// Applies to terminals only; piped output keeps the full name.
constexpr std::size_t NAME_WIDTH = 36;

// Keys are upper case because project_status_cell upper-cases the status before comparing; a key
// in lower case would never match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> STATUS_ICONS = {{
    {"ACTIVE", "✅"},
    {"DRAFT", "📝"},
    {"READY", "🚀"},
    {"ARCHIVED", "📦"},
}};

constexpr std::size_t SUGGESTIONS_SHOWN = 3;

constexpr const char* PROJECTS_EXAMPLES =
    "Examples:\n"
    "  vorlix projects                          # list your projects\n"
    "  vorlix projects --status active          # only active projects\n"
    "  vorlix projects --search \"data pipe\"     # fuzzy search by name or description\n"
    "  vorlix projects --create \"My Project\"    # create a project\n"
    "  vorlix projects --delete <project-id>    # delete a project (asks first)\n"
    "  vorlix projects -q                       # project IDs only\n"
    "  vorlix projects --csv                    # CSV\n"
    "  vorlix -o yaml projects                  # YAML\n";

struct ProjectsOptions {
  int limit = DEFAULT_PROJECT_LIMIT;
  std::optional<std::string> status;
  bool quiet = false;
  bool csv = false;
  // For create, remove and search an empty string means the option was not given, so `--create ""`
  // alone runs the listing.
  std::string create;
  std::string remove;
  std::string search;
  bool yes = false;
};

// On a terminal "active" becomes "✅ active", keeping the service's spelling; a status without an
// icon is shown as it is. Piped output leaves the icon out, so a script can compare the bare word.
std::string project_status_cell(const Json& project, bool piped) {
  const std::string status = api::text_field(project, {"status"}, "unknown");
  if (piped) return status;
  const std::string upper = support::ascii_upper(status);
  for (const auto& [name, icon] : STATUS_ICONS)
    if (upper == name) return std::string(icon) + " " + status;
  return status;
}

std::string name_cell(const Json& project, bool piped) {
  const std::string name = api::text_field(project, {"name"});
  if (name.empty()) return "Untitled";
  return piped ? name : support::fit_width(name, NAME_WIDTH);
}

// Fields are not quoted, so a comma inside a name would shift the columns after it: "A, B" is
// written as "A; B". The header and the fields below must keep the same order.
void print_projects_csv(const Json& projects, const Context& ctx) {
  std::string out = "id,name,status,contribution_count\n";
  for (const auto& p : projects) {
    out += csv_text(api::text_field(p, {"id"})) + "," + csv_text(api::text_field(p, {"name"}), true) + "," +
           csv_text(api::text_field(p, {"status"})) + "," + csv_text(api::text_field(p, {"contribution_count"})) + "\n";
  }
  ctx.write(out);
}

void print_projects_table(const Json& projects, const Context& ctx) {
  auto console = ctx.console();
  shell::Table table;
  table.columns = {
      {"Name", shell::styles::cyan, 20, shell::Justify::left, shell::Fit::last},
      {"Status", shell::styles::plain, 10, shell::Justify::left},
      {"Contribs", shell::styles::bold, 0, shell::Justify::right, shell::Fit::keep},
      {"ID", shell::styles::dim, 0, shell::Justify::left, shell::Fit::keep},
  };
  // Cells are matched to columns by position, so a new column needs its cell at the same place
  // here.
  for (const auto& p : projects)
    table.rows.push_back({name_cell(p, console.piped()), project_status_cell(p, console.piped()),
                          api::text_field(p, {"contribution_count"}, "-"), api::text_field(p, {"id"})});
  console.print_table(table);
}

// The listing, where every failure is reported as one: a 404 means a wrong API URL, not "none".
Json fetch_projects(api::VorlixClient& client, const Json& params, const Context& ctx) {
  try {
    // Only API errors are handled here; the runtime error answer_list throws for an answer that is
    // not a list passes on to the caller.
    return answer_list(client.list_projects(params, api::Absorb::nothing), "GET /v1/projects");
  } catch (const api::APIError& e) {
    fail(ctx, Structured::json_or_yaml, e.what(), shell::EXIT_GENERAL);
  }
}

// `lowered` must already be in lower case, since only the project's text is converted here.
bool contains_lower(const Json& project, const char* member, const std::string& lowered) {
  return support::contains(support::to_lower(api::text_field(project, {member})), lowered);
}

// Creates the project as a private draft. The answer is shown whole in structured modes, while
// text modes print the ID with the next commands to run.
int _create_project(api::VorlixClient& client, const std::string& name, const Context& ctx) {
  Json answer;
  try {
    answer = client.post(std::string(api::endpoints::PROJECTS),
                         Json{{"name", name}, {"status", "draft"}, {"visibility", "private"}});
  } catch (const api::APIError& e) {
    report_failure_worded(ctx, Structured::json_or_yaml, e.what(),
                          "✗ Failed to create project: " + std::string(e.what()));
    return shell::EXIT_GENERAL;
  }
  // Read before any success is printed, in structured modes too, so the ID is required whatever
  // the output format.
  const std::string id = required_member(answer, "id", "the created project", ctx, Structured::json_or_yaml);
  if (ctx.structured()) {
    ctx.print_structured(answer);
    return shell::EXIT_OK;
  }
  auto console = ctx.console();
  console.print("✓ Created project: " + name, shell::styles::green);
  console.print("  Project ID: " + id);
  console.print();
  console.print("  Next steps:");
  console.print("    vorlix submit              # submit commits");
  console.print("    vorlix submit --project-id " + id);
  return shell::EXIT_OK;
}

// Without `yes`, the request is sent only after a confirmed question; every refusal before it
// returns a code other than EXIT_OK and says that nothing was deleted. With `yes`, the terminal
// and CI checks are skipped as well.
int _delete_project(api::VorlixClient& client, const std::string& project_id, bool yes, const Context& ctx) {
  // A deletion cannot be undone: it is asked on a terminal whatever the output format, and where
  // nobody can answer (a script, a CI job) only --yes says it is meant.
  if (!yes) {
    if (ctx.settings.ci || !ctx.input_terminal) {
      report_failure(ctx, Structured::json_or_yaml,
                     "Nothing was deleted: " +
                         std::string(ctx.settings.ci ? "CI mode asks no questions" : "there is no terminal to ask on") +
                         ".\n  Run again with --yes to delete without asking.");
      return shell::EXIT_VALIDATION;
    }
    try {
      // The result is not read: a declined question arrives as shell::Aborted, so going past this
      // statement means the user agreed.
      shell::confirm("Delete project " + project_id + "? This cannot be undone", false, true);
    } catch (const shell::NoInput& e) {
      report_failure(ctx, Structured::json_or_yaml,
                     std::string(e.what()) + ". Nothing was deleted; add --yes to delete without asking.");
      return shell::EXIT_VALIDATION;
    } catch (const shell::Aborted&) {
      // Declined: the text modes end as any declined question does; a structured one says so.
      if (!ctx.structured()) throw;
      report_failure(ctx, Structured::json_or_yaml, "Nothing was deleted: the deletion was declined");
      return shell::EXIT_SIGINT;
    }
  }
  try {
    client.delete_(api::endpoints::project(project_id));
  } catch (const api::APIError& e) {
    report_failure_worded(ctx, Structured::json_or_yaml, e.what(),
                          "✗ Failed to delete project: " + std::string(e.what()));
    return shell::EXIT_GENERAL;
  }
  if (ctx.structured()) {
    // Built from the ID given, as the service's reply to the deletion is not used.
    ctx.print_structured(Json{{"deleted", project_id}});
  } else {
    ctx.console().print("✓ Deleted project " + project_id, shell::styles::green);
  }
  return shell::EXIT_OK;
}

// Nothing matched: say so, and suggest similar names from the service's default listing.
void print_no_match(api::VorlixClient& client, const std::string& search, const Context& ctx) {
  auto console = ctx.console();
  console.print("No projects matching \"" + search + "\".");
  // Fetched again without parameters, so a project hidden by the user's own --status or --limit
  // can still be suggested. If this request fails, fetch_projects ends the command after the line
  // above has been printed.
  const auto suggestions = detail::fuzzy_matches(search, fetch_projects(client, nullptr, ctx));
  if (suggestions.empty()) return;
  console.print("  Did you mean:");
  for (std::size_t i = 0; i < suggestions.size() && i < SUGGESTIONS_SHOWN; ++i)
    console.print("    - " + suggestions[i]);
}

// The statuses a listing can be narrowed to; the service takes them in any letter case.
constexpr std::array<std::string_view, 4> PROJECT_STATUSES = {"draft", "active", "ready", "archived"};

int run_projects(const ProjectsOptions& o, const Context& ctx) {
  const bool listing = o.create.empty() && o.remove.empty();
  // The filters are checked before the key or the service is asked for anything; creation and
  // deletion ignore them.
  if (listing) {
    check_limit(ctx, o.limit);
    // Called for its refusal only; the value goes to the service below as the user typed it.
    if (o.status) checked_choice(ctx, "--status", *o.status, PROJECT_STATUSES, "a project status");
  }
  const auto client = open_client(ctx, Structured::json_or_yaml);
  if (!o.create.empty()) return _create_project(*client, o.create, ctx);
  if (!o.remove.empty()) return _delete_project(*client, o.remove, o.yes, ctx);

  Json params = Json::object();
  // The default is left out of the request and so left to the service; changing
  // DEFAULT_PROJECT_LIMIT also changes which limit is not sent.
  if (o.limit != DEFAULT_PROJECT_LIMIT) params["limit"] = o.limit;
  if (o.status) params["status"] = *o.status;
  Json projects = fetch_projects(*client, params, ctx);

  // The search runs here, on the projects already fetched: with the default limit and a longer
  // list on the service, a match outside the fetched rows is not found. Name and description are
  // both tried, ignoring case.
  if (!o.search.empty()) {
    const std::string lowered = support::to_lower(o.search);
    // Starts as an array so that a search without matches is still a list, which structured output
    // prints as an empty one.
    Json matches = Json::array();
    for (const auto& p : projects)
      if (contains_lower(p, "name", lowered) || contains_lower(p, "description", lowered)) matches.push_back(p);
    projects = std::move(matches);
    // Structured modes skip the suggestions and go on to print_listing; quiet and CSV listings do
    // get the message.
    if (projects.empty() && !ctx.structured()) {
      print_no_match(*client, o.search, ctx);
      return shell::EXIT_OK;
    }
  }

  // The callbacks hold `ctx` by reference, which works because the Listing lives only for this
  // call.
  print_listing(
      ctx, projects,
      {"No projects found.", o.quiet, o.csv, o.limit, [&](const Json& rows) { print_projects_csv(rows, ctx); },
       [&](const Json& list) { print_projects_table(list, ctx); }});
  return shell::EXIT_OK;
}

}  // namespace

// Returns names, best match first. A name containing the query scores 100; otherwise the score is
// the percentage of the query's characters found anywhere in the name, whatever their order. For
// "pipe", the name "api" has p, i and p, 3 of 4, so 75 and kept; "Demo" has only the e, so 25 and
// dropped.
std::vector<std::string> detail::fuzzy_matches(const std::string& query, const Json& projects) {
  const std::string q = support::to_lower(query);
  // Compared by code point, so an accented letter counts as one character and not as several
  // bytes.
  const std::u32string q_points = support::decode_utf8(q);
  std::vector<std::pair<double, std::string>> scored;
  for (const auto& p : projects) {
    const std::string name = api::text_field(p, {"name"});
    const std::string n = support::to_lower(name);
    if (support::contains(n, q)) {
      scored.emplace_back(100.0, name);
      continue;
    }
    const std::u32string n_points = support::decode_utf8(n);
    // Walks the query, not the name, so a repeated letter counts each time: both p's of "pipe" are
    // found in "api".
    const auto overlap = std::count_if(q_points.begin(), q_points.end(),
                                       [&](char32_t c) { return n_points.find(c) != std::u32string::npos; });
    // The floor of 1 keeps the division defined for an empty query.
    const double ratio =
        static_cast<double>(overlap) / static_cast<double>(std::max<std::size_t>(q_points.size(), 1)) * 100;
    // Strictly above 40: 2 of 5 characters is exactly 40 and is left out.
    if (ratio > 40) scored.emplace_back(ratio, name);
  }
  // Stable, so names with equal scores keep the order in which the service listed them. The caller
  // shows only the first few, which makes that order visible.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> names;
  for (auto& [score, name] : scored) names.push_back(std::move(name));
  return names;
}

Command projects_command() {
  // The options below hold plain pointers into this object, and the run callback's shared copy
  // keeps it alive after this function returns. Dropping that capture would leave the pointers
  // dangling.
  auto o = std::make_shared<ProjectsOptions>();
  return Command{
      .name = "projects",
      .help = "List, create, or delete projects on Vorlix.",
      .group = GROUP_ACCOUNT,
      .footer = PROJECTS_EXAMPLES,
      .options = {value("-n,--limit", &o->limit, "Max results to return").shown_as("n").with_default(),
                  value("-s,--status", &o->status, "Filter by status (draft, active, archived)")
                      .offering(std::vector<std::string>(PROJECT_STATUSES.begin(), PROJECT_STATUSES.end())),
                  flag("-q,--quiet", &o->quiet, "Print only project IDs"), flag("--csv", &o->csv, "Output as CSV"),
                  value("--create", &o->create, "Create a new project with this name").shown_as("name"),
                  value("--delete", &o->remove, "Delete a project by ID").shown_as("id").suggesting(Suggest::projects),
                  value("--search", &o->search, "Search projects by name (fuzzy match)").shown_as("text"),
                  flag("-y,--yes", &o->yes, "Delete without asking (needed where nobody can answer)")},
      .run = [o](const Context& ctx) { return run_projects(*o, ctx); },
      .json_fields = {"id", "name", "status", "description", "contribution_count", "evaluation_mode", "repository_url",
                      "visibility", "created_at"},
  };
}

}  // namespace vorlix::commands
