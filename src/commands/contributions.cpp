/*
 * Lists the user's contributions as a table, CSV, bare IDs or structured output. run_contributions
 * checks the limit, status and date first, then opens the client, resolves the project if one is
 * given, and asks for the listing. The rows then go to print_listing, which is handed the CSV and
 * table printers. Figures and times are read through lists of alternative names, since a record
 * can carry them under more than one. The detail formatters turn single values into cell text.
 */
#include "commands/contributions.h"

#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "commands/eval.h"
#include "commands/figures.h"
#include "commands/listing.h"
#include "commands/report.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/display.h"
#include "support/numbers.h"
#include "support/text.h"

namespace vorlix::commands {

namespace {

constexpr int DEFAULT_CONTRIBUTION_LIMIT = 20;
constexpr std::size_t PROJECT_WIDTH = 24;
constexpr std::size_t CONTRIBUTION_TITLE_WIDTH = 32;
// How many of the user's projects a project name given to -p is looked up among.
constexpr int PROJECT_LOOKUP_LIMIT = 100;

struct StatusDisplay {
  std::string_view status;
  std::string_view icon;
  std::string_view label;
};

// One table serves both display and input: its icons and labels go to format_status and its status
// names, in this order, to --status. A new status needs a row here and the array size raised. With
// the size left larger than the number of rows, the extra entries would be empty names.
constexpr std::array<StatusDisplay, 9> STATUS_DISPLAY = {{
    {"PENDING", "⏳", "Pending"},
    {"EVALUATING", "⚡", "Evaluating"},
    {"PENDING_REVIEW", "👀", "In Review"},
    {"SUBMITTED", "📤", "Submitted"},
    {"APPROVED", "✅", "Approved"},
    {"REJECTED", "❌", "Rejected"},
    {"DISPUTED", "\u26a0\ufe0f", "Disputed"},
    {"WITHDRAWN", "🚫", "Withdrawn"},
    {"PENDING_CLAIM", "📋", "Unclaimed"},
}};

constexpr const char* CONTRIBUTIONS_EXAMPLES =
    "Examples:\n"
    "  vorlix contributions                       # recent contributions\n"
    "  vorlix contributions --status APPROVED     # only approved ones\n"
    "  vorlix contributions -p <project-id>       # one project's\n"
    "  vorlix contributions --after 2025-01-01    # since a date\n"
    "  vorlix contributions -q                    # IDs only, for scripts\n"
    "  vorlix contributions --csv                 # CSV\n";

struct ContributionsOptions {
  int limit = DEFAULT_CONTRIBUTION_LIMIT;
  std::optional<std::string> status;
  std::optional<std::string> project;
  std::optional<std::string> after;
  bool quiet = false;
  bool csv = false;
};

// The alternative names of each figure, in the order they are tried.
const std::initializer_list<std::string_view> UNITS_FIELDS = {"unitsAssigned", "units_assigned", "actual_value"};
const std::initializer_list<std::string_view> QUALITY_FIELDS = {"confidenceScore", "confidence_score"};
const std::initializer_list<std::string_view> SCOPE_FIELDS = {"scopeScore", "scope_score"};
// The order matters: a submission time is preferred, and a creation time stands in when there is
// none, so the Submitted column can show either.
const std::initializer_list<std::string_view> TIME_FIELDS = {"submittedAt", "submitted_at", "createdAt", "created_at"};

const Json* project_name(const Json& contribution) {
  const Json* project = api::field(contribution, {"project"});
  return project && project->is_object() ? api::field(*project, {"name"}) : nullptr;
}

// A missing field and an empty text both end in the fallback, so the cell is not left blank.
std::string text_or(const Json* value, const char* fallback) {
  const std::string text = value ? support::value_text(*value) : std::string();
  return text.empty() ? fallback : text;
}

// A value as received: integers as integers, other numbers in shortest form, text as sent.
std::string csv_value(const Json* value) { return value ? support::value_text(*value) : std::string(); }

void print_contributions_csv(const Json& list, const Context& ctx) {
  // The header must keep the order of `fields` below. Figures are written unformatted: a score of
  // 0.87 stays 0.87 here, where the table shows 87%.
  std::string out = "id,project,title,status,units,score,scope,submitted_at\n";
  for (const auto& c : list) {
    const std::vector<std::string> fields = {
        csv_text(api::text_field(c, {"id"})),
        csv_text(csv_value(project_name(c)), true),
        csv_text(api::text_field(c, {"title"}), true),
        csv_text(api::text_field(c, {"status"})),
        csv_text(csv_value(api::first_non_empty(c, UNITS_FIELDS))),
        csv_text(csv_value(api::first_non_empty(c, QUALITY_FIELDS))),
        csv_text(csv_value(api::first_non_empty(c, SCOPE_FIELDS))),
        csv_text(csv_value(api::first_non_empty(c, TIME_FIELDS))),
    };
    out += support::join(fields, ",") + "\n";
  }
  ctx.write(out);
}

// A pipe gets the status as the service names it; a terminal its icon and label.
std::string contribution_list_status(const Json& c, bool piped) {
  // A record without a status reads "unknown", while one whose status is null gives an empty cell.
  // format_status has no row for "unknown" and returns it as it is, so pipe and terminal agree.
  if (!c.is_object() || !c.contains("status")) return piped ? "unknown" : detail::format_status("unknown");
  const Json& status = c["status"];
  if (status.is_null()) return std::string();
  return piped ? support::value_text(status) : detail::format_status(support::value_text(status));
}

// On a terminal a long text is cut, and says so; a pipe gets it whole.
std::string cut_for(const shell::Console& console, const std::string& text, std::size_t columns) {
  return console.piped() ? text : support::fit_width(text, columns);
}

void print_contributions_table(const Json& list, const Context& ctx) {
  auto console = ctx.console();
  shell::Table table;
  table.columns = {
      {"ID", shell::styles::dim, 0, shell::Justify::left, shell::Fit::keep},
      {"Project", shell::styles::cyan, 16, shell::Justify::left},
      {"Title", shell::styles::plain, 20, shell::Justify::left, shell::Fit::last},
      {"Status", shell::styles::plain, 12, shell::Justify::left},
      {"Units", shell::styles::bold, 0, shell::Justify::right, shell::Fit::keep},
      {"Quality", shell::styles::plain, 0, shell::Justify::right, shell::Fit::keep, true},
      {"Scope", shell::styles::plain, 0, shell::Justify::right, shell::Fit::keep, true},
      {"Submitted", shell::styles::dim, 0, shell::Justify::right, shell::Fit::keep, true},
  };
  // Taken once, so that the ages in all rows are measured from the same moment.
  const auto now = support::now_utc();
  for (const auto& c : list) {
    // Cells follow the order of the columns above. Project and title are cut by cut_for before the
    // table lays them out, and only for a terminal.
    table.rows.push_back({
        api::text_field(c, {"id"}),
        cut_for(console, text_or(project_name(c), "Unknown"), PROJECT_WIDTH),
        cut_for(console, text_or(api::field(c, {"title"}), "Untitled"), CONTRIBUTION_TITLE_WIDTH),
        contribution_list_status(c, console.piped()),
        detail::format_units(api::last_unchanged(c, UNITS_FIELDS)),
        detail::format_score(api::last_unchanged(c, QUALITY_FIELDS)),
        detail::format_score(api::last_unchanged(c, SCOPE_FIELDS)),
        detail::relative_time(api::first_non_empty(c, TIME_FIELDS), now),
    });
  }
  console.print_table(table);
}

// The service's contribution statuses, in the order its table lists them.
std::vector<std::string_view> contribution_statuses() {
  std::vector<std::string_view> names;
  for (const auto& d : STATUS_DISPLAY) names.push_back(d.status);
  return names;
}

// Filtering by a name the service does not know as an id lists nothing, which reads as "no
// contributions": a name is looked up among the user's projects and replaced by its id; a value
// that is neither an id nor a name of theirs is refused before the listing is asked for.
std::string project_filter(api::VorlixClient& client, const std::string& typed, const Context& ctx) {
  // An id in the form the service issues is taken as it is; anything else may be a name.
  if (is_uuid(typed)) return typed;
  Json projects;
  try {
    projects = answer_list(client.list_projects(Json{{"limit", PROJECT_LOOKUP_LIMIT}}, api::Absorb::nothing),
                           "GET /v1/projects");
  } catch (const api::APIError& e) {
    // A failed lookup ends the run: passing the name on unchecked could give an empty list that
    // looks like a real answer.
    fail(ctx, Structured::json_or_yaml, "Cannot check the project '" + typed + "': " + e.what(), shell::EXIT_GENERAL);
  }
  std::vector<std::string> named;
  for (const auto& p : projects) {
    const std::string id = api::text_field(p, {"id"});
    // An exact ID wins at once, even when earlier projects matched by name.
    if (id == typed) return id;
    // Names are compared without regard to case, so typing DEMO matches both "Demo" and "demo";
    // two matches are refused below with both IDs.
    if (support::to_lower(api::text_field(p, {"name"})) == support::to_lower(typed)) named.push_back(id);
  }
  if (named.size() == 1) return named.front();
  // The lookup asks for PROJECT_LOOKUP_LIMIT projects, so "no project" means none among those
  // returned.
  if (named.empty()) {
    fail(ctx, Structured::json_or_yaml,
         "No project with the ID or name '" + typed + "'.\n  Run: vorlix projects   to list your projects",
         shell::EXIT_VALIDATION);
  }
  fail(ctx, Structured::json_or_yaml,
       "More than one project is named '" + typed + "'; name it by its ID: " + support::join(named, ", "),
       shell::EXIT_VALIDATION);
}

int run_contributions(const ContributionsOptions& o, const Context& ctx) {
  // Checked before the key or the service is asked for anything.
  check_limit(ctx, o.limit);
  std::optional<std::string> status;
  // The value checked_choice returns is what goes into the request, not the text as typed.
  if (o.status) status = checked_choice(ctx, "--status", *o.status, contribution_statuses(), "a contribution status");
  if (o.after) check_date(ctx, "--after", *o.after);
  const auto client = open_client(ctx, Structured::json_or_yaml);

  Json params = Json::object();
  // The default is left out of the request, even when typed as -n 20, so raising
  // DEFAULT_CONTRIBUTION_LIMIT alone would not change the parameters sent.
  if (o.limit != DEFAULT_CONTRIBUTION_LIMIT) params["limit"] = o.limit;
  if (status) params["status"] = *status;
  // A project name costs an extra request, made before the listing; a UUID does not.
  if (o.project) params["project_id"] = project_filter(*client, *o.project, ctx);
  if (o.after) params["date_from"] = *o.after;
  Json list;
  try {
    list = client->list_contributions(params);
  } catch (const api::APIError& e) {
    report_failure(ctx, Structured::json_or_yaml, e.what());
    return shell::EXIT_GENERAL;
  }

  // Structured output shows the answer as received; the other forms need a list.
  if (!ctx.structured()) list = answer_list(list, "GET /v1/contributions");
  print_listing(ctx, list,
                {"No contributions found.", o.quiet, o.csv, o.limit,
                 [&](const Json& rows) { print_contributions_csv(rows, ctx); },
                 [&](const Json& rows) { print_contributions_table(rows, ctx); }});
  return shell::EXIT_OK;
}

}  // namespace

// A status without a row is returned as it is, so one the table does not know still shows, without
// an icon.
std::string detail::format_status(const std::string& status) {
  for (const auto& d : STATUS_DISPLAY)
    if (status == d.status) return std::string(d.icon) + " " + std::string(d.label);
  return status;
}

std::string detail::format_units(const Json* value) { return units_or_pending(value); }

// The score is a fraction: 0.87 gives "87%". A missing or non-numeric one gives "Pending", while 0
// is a real score and gives "0%".
std::string detail::format_score(const Json* value) {
  const auto number = value ? api::number_value(*value) : std::nullopt;
  return number ? support::format_fixed(*number * 100, 0) + "%" : "Pending";
}

// Rounds down to the largest unit that fits: 90 seconds give "1m ago", 36 hours "1d ago", 45 days
// "1mo ago". A month is 30 days and there is no larger unit, so 400 days give "13mo ago".
std::string detail::relative_time(const Json* value, support::SysMicros now) {
  if (!value || !value->is_string()) return "";
  // A time stamp without a zone, or a plain date, is UTC: parse_iso reads it so.
  const auto moment = support::parse_iso(support::replace_all(value->get<std::string>(), "Z", "+00:00"));
  // A time that cannot be read leaves the cell empty instead of stopping the listing.
  if (!moment) return "";
  // The count is in microseconds. A moment less than a second ahead truncates to 0 and reads "0s
  // ago"; 1.5 seconds ahead gives -1 and reads "just now".
  const long long secs = (now - *moment).count() / 1000000;  // truncated toward zero
  if (secs < 0) return "just now";
  if (secs < 60) return std::to_string(secs) + "s ago";
  const long long mins = secs / 60;
  if (mins < 60) return std::to_string(mins) + "m ago";
  const long long hours = mins / 60;
  if (hours < 24) return std::to_string(hours) + "h ago";
  const long long days = hours / 24;
  if (days < 30) return std::to_string(days) + "d ago";
  return std::to_string(days / 30) + "mo ago";
}

Command contributions_command() {
  // Shared by the options, which are given pointers into it, and the run function, which keeps it
  // alive after this returns.
  auto o = std::make_shared<ContributionsOptions>();
  // The choices offered for --status come from the same table that run_contributions checks
  // against, so the two cannot differ.
  const auto statuses = contribution_statuses();
  return Command{
      .name = "contributions",
      .help = "List your contributions with evaluation scores.",
      .group = GROUP_ACCOUNT,
      .footer = CONTRIBUTIONS_EXAMPLES,
      .options = {value("-n,--limit", &o->limit, "Max results to return").shown_as("n").with_default(),
                  value("-s,--status", &o->status, "Filter by status (PENDING, APPROVED, etc.)")
                      .offering(std::vector<std::string>(statuses.begin(), statuses.end())),
                  value("-p,--project", &o->project, "Filter by project ID"),
                  value("--after", &o->after, "Show contributions after date (YYYY-MM-DD)").shown_as("date"),
                  flag("-q,--quiet", &o->quiet, "Print only contribution IDs"),
                  flag("--csv", &o->csv, "Output as CSV")},
      .run = [o](const Context& ctx) { return run_contributions(*o, ctx); },
      .json_fields = {"id", "project", "title", "status", "sha", "units_assigned", "confidence_score", "scope_score",
                      "submitted_at", "evaluation"},
  };
}

}  // namespace vorlix::commands
