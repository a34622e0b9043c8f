#include "commands/projects.h"

#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/client.h"
#include "api/records.h"
#include "commands/common.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/text.h"

namespace vorlix::commands {

namespace {

using support::Json;

constexpr int DEFAULT_LIMIT = 20;
constexpr std::size_t NAME_WIDTH = 36;

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> STATUS_ICONS = {{
    {"ACTIVE", "✅"},
    {"DRAFT", "📝"},
    {"READY", "🚀"},
    {"ARCHIVED", "📦"},
}};

constexpr const char* EXAMPLES =
    "Examples:\n"
    "  vorlix projects                     # list your projects\n"
    "  vorlix projects --status active     # only active projects\n"
    "  vorlix projects -q                  # project IDs only\n"
    "  vorlix projects --csv               # CSV\n"
    "  vorlix -o yaml projects             # YAML\n";

struct ProjectsOptions {
  int limit = DEFAULT_LIMIT;
  std::optional<std::string> status;
  bool quiet = false;
  bool csv = false;
};

std::string status_cell(const Json& project) {
  const std::string status = api::text_field(project, {"status"}, "unknown");
  const std::string upper = support::ascii_upper(status);
  for (const auto& [name, icon] : STATUS_ICONS)
    if (upper == name) return std::string(icon) + " " + status;
  return status;
}

std::string name_cell(const Json& project) {
  const std::string name = api::text_field(project, {"name"});
  return name.empty() ? "Untitled" : support::cp_prefix(name, NAME_WIDTH);
}

// The service answers with a bare list; a list wrapped in `data` is read too, and an answer
// without content lists nothing.
Json as_project_list(const Json& answer) {
  const Json list = api::unwrap_data(answer);
  if (list.is_array()) return list;
  if (list.is_null()) return Json::array();
  throw std::runtime_error("The service's answer to GET /v1/projects is not a list of projects");
}

void print_csv(const Json& projects) {
  std::string out = "id,name,status,contribution_count\n";
  for (const auto& p : projects) {
    out += api::text_field(p, {"id"}) + "," + support::replace_all(api::text_field(p, {"name"}), ",", ";") + "," +
           api::text_field(p, {"status"}) + "," + api::text_field(p, {"contribution_count"}) + "\n";
  }
  shell::write_fd(STDOUT_FILENO, out);
}

void print_table(const Json& projects, int limit, const shell::RunSettings& ctx) {
  shell::Table table;
  table.columns = {
      {"Name", shell::styles::cyan, 20, shell::Justify::left},
      {"Status", shell::styles::plain, 10, shell::Justify::left},
      {"Contribs", shell::styles::bold, 0, shell::Justify::right},
      {"ID", shell::styles::dim, 0, shell::Justify::left},
  };
  for (const auto& p : projects)
    table.rows.push_back({name_cell(p), status_cell(p), api::text_field(p, {"contribution_count"}, "-"),
                          api::text_field(p, {"id"})});
  auto console = shell::get_console(ctx);
  console.print_table(table);
  if (projects.size() == static_cast<std::size_t>(limit)) {
    console.print();
    console.print("Showing first " + std::to_string(limit) + ". Use --limit to see more.", shell::styles::dim);
  }
}

int run_projects(const ProjectsOptions& o, const shell::RunSettings& ctx) {
  const auto client = open_client(ctx, Structured::json_or_yaml);

  Json params = Json::object();
  if (o.limit != DEFAULT_LIMIT) params["limit"] = o.limit;
  if (o.status) params["status"] = *o.status;
  const Json projects = as_project_list(client->list_projects(params));

  if (shell::is_structured(ctx)) {
    shell::print_structured(ctx, projects);
    return shell::EXIT_OK;
  }
  if (projects.empty()) {
    shell::get_console(ctx).print("No projects found.");
    return shell::EXIT_OK;
  }
  if (o.quiet) {
    std::string out;
    for (const auto& p : projects) out += api::text_field(p, {"id"}) + "\n";
    shell::write_fd(STDOUT_FILENO, out);
    return shell::EXIT_OK;
  }
  if (o.csv) {
    print_csv(projects);
    return shell::EXIT_OK;
  }
  print_table(projects, o.limit, ctx);
  return shell::EXIT_OK;
}

}  // namespace

void register_projects(CLI::App& root, app::CommandTable& table) {
  auto options = std::make_shared<ProjectsOptions>();
  CLI::App* cmd = root.add_subcommand("projects", "List, create, or delete projects on Vorlix.");
  cmd->footer(EXAMPLES);
  cmd->add_option("-n,--limit", options->limit, "Max results to return")->capture_default_str();
  cmd->add_option("-s,--status", options->status, "Filter by status (draft, active, archived)");
  cmd->add_flag("-q,--quiet", options->quiet, "Print only project IDs");
  cmd->add_flag("--csv", options->csv, "Output as CSV");
  table.add(cmd, [options](const shell::RunSettings& ctx) { return run_projects(*options, ctx); });
}

}  // namespace vorlix::commands
