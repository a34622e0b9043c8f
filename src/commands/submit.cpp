#include "commands/submit.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "commands/event_flow.h"
#include "commands/figures.h"
#include "commands/report.h"
#include "commands/step_summary.h"
#include "context/bundle.h"
#include "git/git.h"
#include "git/history.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/text.h"
#include "sys/interrupt.h"

namespace vorlix::commands {

namespace {

using support::Json;

constexpr std::size_t MESSAGE_PREVIEW = 60;
constexpr std::size_t SHA_PREVIEW = 8;

constexpr const char* SUBMIT_EXAMPLES =
    "Examples:\n"
    "  vorlix submit                 # HEAD: the last commit (a merge with the commits it brought in)\n"
    "  vorlix submit HEAD~3..HEAD    # the commits reachable from HEAD but not from HEAD~3\n"
    "  vorlix submit abc1234         # one commit (as for HEAD: a merge brings its commits)\n"
    "\n"
    "A range A..B is what 'git log A..B' lists; on a history with merges it can hold many more\n"
    "commits than the steps between A and B.\n";

struct SubmitOptions {
  std::string commit_range = "HEAD";
  std::optional<std::string> project_id;
  bool dry_run = false;
  bool full_context = false;
  bool no_context = false;
};

// A failure whose JSON and human texts differ (the human one ends like a sentence).
[[noreturn]] void fail(const Context& ctx, const std::string& json_text, const std::string& human_text,
                       int code) {
  report_failure(ctx, Structured::json_only, ctx.json() ? json_text : human_text);
  throw shell::CommandExit{code};
}

std::string sha_of(const Json& data) { return api::text_field(data, {"sha"}, "?"); }

// Present, not null, and not zero.
bool counted(const Json& data, std::string_view name) {
  const auto value = api::number_field(data, {name});
  return value && *value != 0;
}

std::string scored_line(const Json& data) { return "  " + sha_of(data) + " ✓ " + scored_figures(data); }

// The name shown for a project record whose id is known.
// The CI summary keeps a row per commit, replaced as the commit's later events arrive, and the
// totals the service reports.
void record_commit(const Context& ctx, const std::string& sha, const std::string& result) {
  if (!ctx.summary) return;
  ctx.summary->columns({"Commit", "Result"});
  ctx.summary->row(sha, {sha, result});
}

void record_totals(const Context& ctx, const Json& answer) {
  if (!ctx.summary) return;
  if (counted(answer, "evaluated")) {
    ctx.summary->line(api::text_field(answer, {"evaluated"}) + " commit(s) evaluated");
  } else if (counted(answer, "submitted")) {
    ctx.summary->line(api::text_field(answer, {"submitted"}) + " commit(s) submitted");
  }
  if (counted(answer, "duplicates")) ctx.summary->line(api::text_field(answer, {"duplicates"}) + " duplicate(s) skipped");
}

void record_event(const Context& ctx, const api::StreamEvent& event) {
  const Json& data = event.data;
  if (event.event == "received") {
    record_commit(ctx, sha_of(data), api::text_field(data, {"status"}) == "duplicate" ? "already submitted" : "received");
  } else if (event.event == "scored") {
    record_commit(ctx, sha_of(data), "✓ " + scored_figures(data));
  } else if (event.event == "error") {
    record_commit(ctx, sha_of(data), "✗ " + api::text_field(data, {"message"}, "unknown error"));
  } else if (event.event == "complete") {
    record_totals(ctx, data);
  }
}

std::string project_name_of(const Json& project, const std::string& id) {
  return api::text_field(project, {"name"}, id);
}

void print_dry_run(const git::CommitSubmission& submission, const Context& ctx) {
  if (ctx.summary)
    ctx.summary->line("Dry run: " + std::to_string(submission.commits.size()) +
                      " commit(s) would be submitted; nothing was sent.");
  if (ctx.json()) {
    Json commits = Json::array();
    for (const auto& c : submission.commits) commits.push_back(c.to_json());
    Json preview = Json::object();
    preview["dry_run"] = true;
    preview["repository_url"] = submission.repository_url;
    preview["branch"] = submission.branch;
    preview["commit_count"] = submission.commits.size();
    preview["commits"] = std::move(commits);
    ctx.print_json(preview);
    return;
  }
  auto console = ctx.console();
  console.print("Dry run — " + std::to_string(submission.commits.size()) + " commit(s) from '" + submission.branch + "':",
                shell::styles::bold);
  console.print();
  shell::Table table;
  table.columns = {
      {"SHA", shell::styles::cyan, SHA_PREVIEW, shell::Justify::left},
      {"Changes", shell::styles::plain, 0, shell::Justify::right},
      {"Files", shell::styles::plain, 0, shell::Justify::right},
      {"Message", shell::styles::plain, 0, shell::Justify::left},
  };
  for (const auto& c : submission.commits)
    table.rows.push_back({support::cp_prefix(c.sha, SHA_PREVIEW),
                          "+" + std::to_string(c.additions) + "/-" + std::to_string(c.deletions),
                          std::to_string(c.files_changed.size()), support::cp_prefix(c.message, MESSAGE_PREVIEW)});
  console.print_table(table);
  console.print();
  console.print("No data sent. Remove --dry-run to submit.", shell::styles::dim);
}

// The project the commits go to: the given id, or the one the service knows for the repository
// URL, created from the URL when it knows none. `record` receives the project record when one was
// looked up or created.
std::string resolve_project(api::VorlixClient& client, const SubmitOptions& o, const std::string& repository_url,
                            const Context& ctx, std::optional<Json>& record) {
  if (o.project_id) return *o.project_id;
  const bool json = ctx.json();
  if (repository_url.empty()) {
    if (json) {
      report_failure(ctx, Structured::json_only, "No remote URL and no --project-id specified");
    } else {
      auto err = ctx.err_console();
      err.print("✗ No remote URL and no --project-id specified.", shell::styles::red);
      err.print("  Set a remote: git remote add origin <url>");
      err.print("  Or specify: vorlix submit --project-id <id>");
    }
    throw shell::CommandExit{shell::EXIT_VALIDATION};
  }
  auto console = ctx.console();
  const auto found = find_repo_project(client, repository_url, ctx);
  if (found) {
    record = *found;
    // Without an id nothing can be submitted.
    const std::string id = required_member(*record, "id", "the project found for the repository", ctx, Structured::json_only);
    if (!json) console.print("Project: " + project_name_of(*record, id));
    return id;
  }
  if (!json) console.print("Creating project from " + repository_url + "...");
  try {
    record = client.post(std::string(api::endpoints::PROJECTS_FROM_REPO), Json{{"repository_url", repository_url}});
  } catch (const api::APIError& e) {
    fail(ctx, std::string("Failed to create project: ") + e.what(), std::string("Failed to create project: ") + e.what(),
         shell::EXIT_VALIDATION);
  }
  const std::string id = required_member(*record, "id", "the created project", ctx, Structured::json_only);
  if (!json) console.print("✓ Created project: " + project_name_of(*record, id), shell::styles::green);
  return id;
}

// Whether the commits carry their diffs and context bundles: the flags first, then the project's
// evaluation mode, fetched when the record at hand does not say.
bool wants_full_context(api::VorlixClient& client, const SubmitOptions& o, const std::string& project_id,
                        std::optional<Json>& record) {
  if (o.full_context) return true;
  if (o.no_context) return false;
  auto fetch = [&]() -> std::optional<Json> {
    try {
      Json answer = client.get(api::endpoints::project(project_id));
      if (answer.is_object()) return answer;
    } catch (const api::APIError&) {
      // A project we cannot read is evaluated from metadata, as a project without a mode is.
    }
    return std::nullopt;
  };
  if (record) {
    if (record->is_object() && !record->contains("evaluation_mode") && !project_id.empty())
      if (auto fetched = fetch()) record = std::move(fetched);
  } else {
    record = fetch();
  }
  const std::string mode = record ? api::text_field(*record, {"evaluation_mode"}, "summary") : "summary";
  return mode == "full";
}

void attach_context(std::vector<git::CommitRecord>& commits, const Context& ctx) {
  // A transient line says how far the preparation got; the spinner draws only on a terminal, and
  // JSON and CI runs get none at all.
  std::optional<shell::Spinner> progress;
  const auto show = [&](std::size_t done) {
    if (ctx.json() || ctx.settings.ci) return;
    const std::string text =
        "Preparing " + std::to_string(done) + "/" + std::to_string(commits.size()) + " commits…";
    if (progress) {
      progress->update(text);
    } else {
      progress.emplace(ctx.console(), text);
    }
  };
  show(0);
  const git::ReadMethod method = git::read_method_from_env();
  std::vector<std::string> shas;
  for (const auto& c : commits) shas.push_back(c.sha);
  auto diffs = git::get_diff_contents(shas, {}, method);
  context::BundleBuilder bundles;
  if (method == git::ReadMethod::SHARED) {
    std::vector<std::string> changed;
    for (const auto& c : commits) changed.insert(changed.end(), c.files_changed.begin(), c.files_changed.end());
    bundles.expect(changed);
  }
  for (std::size_t i = 0; i < commits.size(); ++i) {
    auto& c = commits[i];
    c.diff = std::move(diffs[i]);
    c.context_bundle = (method == git::ReadMethod::PER_COMMIT ? context::build_context_bundle(c.sha, c.files_changed)
                                                              : bundles.build(c.sha, c.files_changed))
                           .to_json();
    show(i + 1);
  }
}

int submit_basic(api::VorlixClient& client, const std::string& project_id, const Json& payload,
                 std::size_t commit_count, const Context& ctx) {
  const bool json = ctx.json();
  auto console = ctx.console();
  Json answer;
  try {
    answer = client.submit_commits(project_id, payload);
  } catch (const api::DuplicateError& e) {
    if (ctx.summary) ctx.summary->line(std::string("All commits already submitted. ") + e.what());
    if (json) {
      Json out = Json::object();
      out["submitted"] = 0;
      out["duplicates"] = commit_count;
      out["message"] = e.what();
      ctx.print_json(out);
    } else {
      console.print(std::string("All commits already submitted. ") + e.what());
    }
    return shell::EXIT_OK;
  } catch (const api::APIError& e) {
    report_failure(ctx, Structured::json_only, std::string("Submission failed: ") + e.what());
    return shell::EXIT_GENERAL;
  }
  if (const Json* list = api::field(answer, {"contributions"}); ctx.summary && list && list->is_array()) {
    for (const auto& c : *list) {
      const std::string status = api::text_field(c, {"status"});
      record_commit(ctx, sha_of(c), status == "duplicate" ? "already submitted" : "submitted (evaluation queued)");
    }
  }
  record_totals(ctx, answer);
  if (json) {
    ctx.print_json(answer);
    return shell::EXIT_OK;
  }
  console.print();
  if (const Json* list = api::field(answer, {"contributions"}); list && list->is_array()) {
    for (const auto& c : *list) {
      const std::string sha = sha_of(c);
      const std::string status = api::text_field(c, {"status"});
      if (status == "duplicate") {
        console.print("  " + sha + " — already submitted");
      } else if (status == "PENDING_CLAIM") {
        console.print("✓ " + sha + " — submitted (unclaimed, author not on Vorlix)");
      } else {
        console.print("✓ " + sha + " — submitted (evaluation queued)");
      }
    }
  }
  console.print();
  if (counted(answer, "submitted"))
    console.print("✓ " + api::text_field(answer, {"submitted"}) + " commit(s) submitted (evaluation queued)");
  if (counted(answer, "duplicates"))
    console.print("  " + api::text_field(answer, {"duplicates"}) + " duplicate(s) skipped");
  return shell::EXIT_OK;
}

int submit_streaming(api::VorlixClient& client, const std::string& project_id, const Json& payload,
                     std::size_t commit_count, const Context& ctx) {
  auto console = ctx.console();
  SubmitStreamRenderer renderer(console, ctx.json(), ctx.settings.ci);
  try {
    auto stream = client.submit_commits_stream(project_id, payload);
    bool any = false;
    for (const auto& event : stream) {
      any = true;
      record_event(ctx, event);
      renderer.handle(event);
    }
    renderer.stop_spinner();
    if (!any) {
      report_failure(ctx, Structured::json_only,
                     "Submission failed: Invalid answer from the service: the event stream ended without any event");
      return shell::EXIT_GENERAL;
    }
    renderer.finish();
    return shell::EXIT_OK;
  } catch (const sys::Interrupted&) {
    // The service keeps what it received; say which commits those are, whatever the output mode.
    renderer.stop_spinner();
    console.print();
    console.print(interrupted_message(renderer.received()));
    if (ctx.summary) ctx.summary->line(interrupted_message(renderer.received()));
    return shell::EXIT_SIGINT;
  } catch (const api::APIError& e) {
    renderer.stop_spinner();
    if (e.status_code == 404) {
      if (!ctx.json()) console.print("(streaming unavailable — falling back)", shell::styles::dim);
      return submit_basic(client, project_id, payload, commit_count, ctx);
    }
    report_failure(ctx, Structured::json_only, std::string("Submission failed: ") + e.what());
    return shell::EXIT_GENERAL;
  }
}

int run_submit(const SubmitOptions& o, const Context& ctx) {
  const bool json = ctx.json();
  if (!git::inside_work_tree()) fail(ctx, "Not a git repository", "Not a git repository.", shell::EXIT_NOT_GIT_REPO);

  git::CommitSubmission submission;
  submission.repository_url = git::get_repo_url();
  submission.branch = git::get_branch();
  try {
    submission.commits = git::parse_commits(o.commit_range);
  } catch (const git::GitError& e) {
    const std::string message = std::string("Failed to read git history: ") + e.what();
    fail(ctx, message, message, shell::EXIT_GENERAL);
  }

  auto console = ctx.console();
  const std::size_t n = submission.commits.size();
  if (n == 0) {
    if (ctx.summary) ctx.summary->line("No commits found in the specified range.");
    if (json) {
      Json out = Json::object();
      out["submitted"] = 0;
      out["message"] = "No commits found";
      ctx.print_json(out);
    } else {
      console.print("No commits found in the specified range.");
    }
    return shell::EXIT_OK;
  }

  if (o.dry_run) {
    print_dry_run(submission, ctx);
    return shell::EXIT_OK;
  }

  if (!json) {
    console.print("Submitting " + std::to_string(n) + " commit(s) from '" + submission.branch + "'...");
    console.print();
  }

  const auto client = open_client(ctx, Structured::json_only);
  std::optional<Json> project;
  const std::string project_id = resolve_project(*client, o, submission.repository_url, ctx, project);

  if (wants_full_context(*client, o, project_id, project)) {
    if (!json) console.print("  (including code diffs and context for evaluation)");
    attach_context(submission.commits, ctx);
  }

  const Json payload = submission.to_json();
  if (n <= STREAM_MAX_COMMITS) return submit_streaming(*client, project_id, payload, n, ctx);
  if (!json) console.print("(" + std::to_string(n) + " commits — submitting without inline evaluation)");
  return submit_basic(*client, project_id, payload, n, ctx);
}

}  // namespace

SubmitStreamRenderer::SubmitStreamRenderer(shell::Console console, bool json, bool ci)
    : console_(std::move(console)), json_(json), ci_(ci) {}

SubmitStreamRenderer::~SubmitStreamRenderer() = default;

void SubmitStreamRenderer::stop_spinner() { spinner_.reset(); }

void SubmitStreamRenderer::handle(const api::StreamEvent& event) {
  if (event.event == "received") received_.push_back(sha_of(event.data));
  if (json_) {
    // JSON text holds no control characters, so the console passes it unchanged.
    console_.print(support::to_json_text(event_object(event.event, event.data)));
    return;
  }
  human(event);
}

void SubmitStreamRenderer::human(const api::StreamEvent& event) {
  const Json& data = event.data;
  const std::string& type = event.event;
  if (type == "received") {
    stop_spinner();
    const std::string sha = sha_of(data);
    const std::string status = api::text_field(data, {"status"});
    if (status == "duplicate") {
      console_.print("  " + sha + " — already submitted", shell::styles::dim);
    } else if (status == "PENDING_CLAIM") {
      console_.print("✓ " + sha + " — received (unclaimed, author not on Vorlix)", shell::styles::green);
    } else {
      console_.print("✓ " + sha + " — received", shell::styles::green);
    }
  } else if (type == "evaluating") {
    const std::string text = "  " + sha_of(data) + " evaluating...";
    if (ci_) {
      console_.print(text);
    } else {
      stop_spinner();
      spinner_ = std::make_unique<shell::Spinner>(console_, text);
    }
  } else if (type == "scored") {
    stop_spinner();
    console_.print(scored_line(data), shell::styles::green);
  } else if (type == "error") {
    stop_spinner();
    console_.print("  " + sha_of(data) + " ✗ " + api::text_field(data, {"message"}, "unknown error"),
                   shell::styles::red);
  } else if (type == "complete") {
    complete_ = data;
  }
}

void SubmitStreamRenderer::finish() {
  stop_spinner();
  if (json_ || !complete_) return;
  console_.print();
  if (counted(*complete_, "evaluated")) {
    console_.print("✓ " + api::text_field(*complete_, {"evaluated"}) + " commit(s) evaluated", shell::styles::bold_green);
  } else if (counted(*complete_, "submitted")) {
    console_.print("✓ " + api::text_field(*complete_, {"submitted"}) + " commit(s) submitted", shell::styles::bold_green);
  }
  if (counted(*complete_, "duplicates"))
    console_.print("  " + api::text_field(*complete_, {"duplicates"}) + " duplicate(s) skipped", shell::styles::dim);
}

std::string interrupted_message(const std::vector<std::string>& received) {
  if (received.empty()) return "Interrupted before any commits were saved.";
  return "Interrupted. " + std::to_string(received.size()) + " commit(s) already saved: " + support::join(received, ", ");
}

Command submit_command() {
  auto o = std::make_shared<SubmitOptions>();
  return Command{
      .name = "submit",
      .help = "Submit commits as contributions.",
      .footer = SUBMIT_EXAMPLES,
      .options = {value("commit_range", &o->commit_range).with_default().suggesting(Suggest::revisions),
                  value("--project-id", &o->project_id, "Vorlix project ID (auto-detected from repo URL if not set)")
                      .suggesting(Suggest::projects),
                  flag("--dry-run", &o->dry_run, "Preview what would be submitted without sending"),
                  flag("--full-context", &o->full_context, "Include code diffs for richer AI evaluation"),
                  flag("--no-context", &o->no_context, "Force summary mode (metadata only)")},
      .run = [o](const Context& ctx) {
        return run_with_step_summary(ctx, "vorlix submit", [o](const Context& c) { return run_submit(*o, c); });
      },
  };
}

}  // namespace vorlix::commands
