/*
 * Turns a commit range into either a preview or a submission to the service. The command
 * definition at the end binds the options and hands them to run_submit, which reads the range from
 * git into one CommitSubmission that the later steps change in place. A dry run measures and
 * prints those records and returns before a client is opened. Otherwise the project is resolved,
 * the choice between metadata and full context is made, and the commit count picks the streaming
 * or the plain path. Context has to be attached before the guard redacts, and redaction has to
 * come before a record is printed or sent.
 */
#include "commands/submit.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "commands/repo_project.h"
#include "commands/report.h"
#include "commands/secret_guard.h"
#include "commands/step_summary.h"
#include "commands/submit_range.h"
#include "context/attach.h"
#include "git/git.h"
#include "git/history.h"
#include "git/repo.h"
#include "logging/log.h"
#include "shell/exit_codes.h"
#include "support/display.h"
#include "support/numbers.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorlix::commands {

namespace {

using support::Json;

// Limits the subject on a terminal; piped output carries the whole subject line.
constexpr std::size_t MESSAGE_PREVIEW = 60;
// Records read before the reading of a range shows a line (counting every fiftieth).
constexpr std::size_t RECORDS_PROGRESS_FROM = 200;
// Serves both as the table's SHA column width and as the length the hash is cut to, so the two
// stay in step.
constexpr std::size_t SHA_PREVIEW = 8;

constexpr const char* SUBMIT_EXAMPLES =
    "Examples:\n"
    "  vorlix submit                 # HEAD: the last commit (a merge with the commits it brought in)\n"
    "  vorlix submit HEAD~3..HEAD    # the commits reachable from HEAD but not from HEAD~3\n"
    "  vorlix submit abc1234         # one commit (as for HEAD: a merge brings its commits)\n"
    "\n"
    "A range A..B is what 'git log A..B' lists; on a history with merges it can hold many more\n"
    "commits than the steps between A and B.\n";

// submit_command hands out pointers to these members, so the object has to live as long as the
// command that parses into it.
struct SubmitOptions {
  std::string commit_range = "HEAD";
  std::optional<std::string> project_id;
  bool dry_run = false;
  bool full_context = false;
  bool no_context = false;
  bool allow_secrets = false;
};

// Whether HEAD points at a commit; not in a new repository before its first commit.
bool has_commits(const git::Repo& repo) {
  try {
    // The ^{commit} suffix makes git resolve HEAD down to a commit object, which fails while the
    // branch has none. Whatever the cause, a GitError here counts as "no commits".
    repo.git({"rev-parse", "--verify", "--quiet", "HEAD^{commit}"});
    return true;
  } catch (const git::GitError&) {
    return false;
  }
}

// What a full-context submission would send of one commit, shown by a dry run: the diff's size
// and whether the cap cut it, the related files with their sizes, and what the guard redacted.
struct ContextPreview {
  struct Related {
    std::string path;
    std::string reason;
    // Counted with cp_length, while diff_bytes is a byte size, so the two figures do not compare
    // directly for text outside ASCII.
    std::size_t chars = 0;
  };
  // The size of the diff as the record carries it, so a diff that was cut counts at its cut
  // length, closing note included. Stays 0 when the record has no diff.
  std::size_t diff_bytes = 0;
  bool diff_cut = false;
  std::vector<Related> related;
  std::vector<SecretFinding> redactions;

  Json to_json() const {
    Json files = Json::array();
    for (const auto& r : related) files.push_back(Json{{"path", r.path}, {"reason", r.reason}, {"chars", r.chars}});
    Json found = Json::array();
    for (const auto& f : redactions) found.push_back(f.to_json());
    Json j = Json::object();
    j["diff_bytes"] = diff_bytes;
    j["diff_truncated"] = diff_cut;
    j["related_files"] = std::move(files);
    j["redactions"] = std::move(found);
    return j;
  }
};

// Copies out sizes, paths and reasons and keeps no reference to the record, which lets the caller
// drop the diff and bundle right afterwards.
ContextPreview preview_of(const git::CommitRecord& c, std::vector<SecretFinding> redactions) {
  ContextPreview p;
  if (c.diff) {
    p.diff_bytes = c.diff->size();
    // The record has no flag for a cut diff; the note at the end of its text is the sign.
    p.diff_cut = support::ends_with(*c.diff, git::DIFF_TRUNCATED_NOTE);
  }
  if (c.context_bundle && c.context_bundle->is_object()) {
    // The order here is the order in which related files are listed. Entries from the four lists
    // end up in one flat list, told apart by their reason text.
    for (const char* list : {"import_targets", "test_files", "sibling_files", "callers"}) {
      const Json* entries = api::field(*c.context_bundle, {list});
      // A bundle may lack a list or hold something else under its name; that list then adds
      // nothing and the others still count.
      if (!entries || !entries->is_array()) continue;
      for (const auto& e : *entries)
        p.related.push_back({api::text_field(e, {"path"}), api::text_field(e, {"reason"}),
                             support::cp_length(api::text_field(e, {"content"}))});
    }
  }
  p.redactions = std::move(redactions);
  return p;
}

// Pairs previews[i] with commits[i], so previews must have been collected in commit order with
// none left out.
void print_context_previews(shell::Console& console, const git::CommitSubmission& submission,
                            const std::vector<ContextPreview>& previews) {
  console.print("With full context, each commit would also send:", shell::styles::bold);
  for (std::size_t i = 0; i < previews.size() && i < submission.commits.size(); ++i) {
    const auto& p = previews[i];
    std::string head = support::cp_prefix(submission.commits[i].sha, SHA_PREVIEW) + "  diff " +
                       support::format_thousands(static_cast<long long>(p.diff_bytes)) + " bytes";
    if (p.diff_cut) head += " (cut at 50KB)";
    head += ", " + std::to_string(p.related.size()) + " related file(s)";
    console.print("  " + head);
    for (const auto& r : p.related)
      console.print("    " + r.path + "  " + support::format_thousands(static_cast<long long>(r.chars)) + " chars  (" +
                    r.reason + ")");
    for (const auto& f : p.redactions) {
      SecretFinding place = f;
      place.commit.clear();  // the commit heads the group
      console.print("    redacted  " + place.shown(), shell::styles::yellow);
    }
  }
  console.print();
}

// previews is empty unless full context was asked for; then the JSON records get no "context"
// member and the text form omits the context section.
void print_dry_run(const git::CommitSubmission& submission, const Context& ctx, const SecretGuard& guard,
                   const std::vector<ContextPreview>& previews) {
  // Written before the output form is chosen, so the step summary gets its line in JSON mode too.
  if (ctx.summary)
    ctx.summary->line("Dry run: " + std::to_string(submission.commits.size()) +
                      " commit(s) would be submitted; nothing was sent.");
  // JSON mode returns from inside this branch, so the headings and the table below are not mixed
  // into the document.
  if (ctx.json()) {
    Json commits = Json::array();
    for (std::size_t i = 0; i < submission.commits.size(); ++i) {
      Json record = submission.commits[i].to_json();
      if (i < previews.size()) record["context"] = previews[i].to_json();
      commits.push_back(std::move(record));
    }
    Json preview = Json::object();
    preview["dry_run"] = true;
    preview["repository_url"] = submission.repository_url;
    preview["branch"] = submission.branch;
    preview["commit_count"] = submission.commits.size();
    preview["commits"] = std::move(commits);
    preview["secret_findings"] = guard.findings_json();
    ctx.print_json(preview);
    return;
  }
  auto console = ctx.console();
  const bool piped = console.piped();
  // A script reading the rows gets the heading and the note on standard error.
  auto notes = piped ? ctx.err_console() : console;
  notes.print("Dry run — " + std::to_string(submission.commits.size()) + " commit(s) from '" + submission.branch + "':",
              shell::styles::bold);
  if (!piped) console.print();
  shell::Table table;
  table.columns = {
      {"SHA", shell::styles::cyan, SHA_PREVIEW, shell::Justify::left, shell::Fit::keep},
      {"Changes", shell::styles::plain, 0, shell::Justify::right, shell::Fit::keep},
      {"Files", shell::styles::plain, 0, shell::Justify::right, shell::Fit::keep},
      {"Message", shell::styles::plain, 0, shell::Justify::left, shell::Fit::last},
  };
  for (const auto& c : submission.commits) {
    // A row per commit: its subject line, never the body after it.
    const std::string subject = c.message.substr(0, c.message.find('\n'));
    // A pipe gets the full hash and subject for a script to work with, while a terminal gets both
    // shortened. A commit with 12 added and 3 deleted lines shows "+12/-3" in either case.
    table.rows.push_back({piped ? c.sha : support::cp_prefix(c.sha, SHA_PREVIEW),
                          "+" + std::to_string(c.additions) + "/-" + std::to_string(c.deletions),
                          std::to_string(c.files_changed.size()),
                          piped ? subject : support::fit_width(subject, MESSAGE_PREVIEW)});
  }
  console.print_table(table);
  if (!piped) console.print();
  // Goes to the same console as the heading, so piped standard output holds just the table.
  if (!previews.empty()) print_context_previews(notes, submission, previews);
  notes.print("No data sent. Remove --dry-run to submit.", shell::styles::dim);
}

// Whether the commits carry their diffs and context bundles: the flags first, then the project's
// evaluation mode, fetched when the record at hand does not say.
bool wants_full_context(api::VorlixClient& client, const SubmitOptions& o, const std::string& project_id,
                        std::optional<Json>& record) {
  if (o.full_context) return true;
  if (o.no_context) return false;
  // Gives nothing both on an API error and on an answer that is not an object, so the callers
  // below need a single check.
  auto fetch = [&]() -> std::optional<Json> {
    try {
      Json answer = client.get(api::endpoints::project(project_id));
      if (answer.is_object()) return answer;
    } catch (const api::APIError&) {
      // A project we cannot read is evaluated from metadata, as a project without a mode is.
    }
    return std::nullopt;
  };
  // A record that already names its mode costs no request. When the fetch fails, the record at
  // hand stays as it was and the mode falls back to "summary" below.
  if (record) {
    if (record->is_object() && !record->contains("evaluation_mode") && !project_id.empty())
      if (auto fetched = fetch()) record = std::move(fetched);
  } else {
    // record is the caller's variable, so the fetched project is left there as well.
    record = fetch();
  }
  const std::string mode = record ? api::text_field(*record, {"evaluation_mode"}, "summary") : "summary";
  // Any value other than exactly "full" means metadata only.
  return mode == "full";
}

// Fills in diffs and bundles for the whole list at once, which suits the short streaming path;
// submit_basic attaches commit by commit instead.
void attach_context(std::vector<git::CommitRecord>& commits, const Context& ctx,
                    std::unique_ptr<git::DiffContentsReading> early) {
  detail::ProgressLine progress(ctx);
  progress.preparing(0, commits.size());
  context::ContextAttacher attacher(commits, ctx.repo, ctx.methods.reading, ctx.methods.caller_search,
                                    std::move(early));
  for (std::size_t i = 0; i < commits.size(); ++i) {
    attacher.attach(commits, i);
    progress.preparing(i + 1, commits.size());
  }
}

int run_submit(const SubmitOptions& o, const Context& ctx) {
  const bool json = ctx.json();
  if (!require_work_tree(ctx, ctx.repo.dir, "✗ Not a git repository.")) return shell::EXIT_NOT_GIT_REPO;

  // With full context asked for, git computes the first diffs while the records are read.
  std::unique_ptr<git::DiffContentsReading> early_diffs;
  // Started on the flag alone, because a project's own mode is known only after the service is
  // asked. When full context comes from that mode, early_diffs is null. A dry run builds its
  // attacher without it.
  if (o.full_context && !o.dry_run)
    early_diffs = context::start_early_diffs(o.commit_range, ctx.repo, ctx.methods.reading);
  git::CommitSubmission submission;
  try {
    // A long range takes a moment to read: past a few hundred commits a transient line counts them.
    detail::ProgressLine reading(ctx);
    // The line first appears at 200 records and then changes at 250, 300 and so on. It belongs to
    // the try block, so it is destroyed before a handler below prints its message.
    submission = git::build_submission(o.commit_range, ctx.repo.dir, ctx.methods.reading, [&reading](std::size_t read) {
      if (read >= RECORDS_PROGRESS_FROM && read % 50 == 0) reading.show("Reading commits… " + std::to_string(read));
    });
  } catch (const git::GitError& e) {
    logging::logger().debug("{}", e.what());
    // Asked only after a failure, so a normal run does not pay for the extra git call. It comes
    // first because an empty repository would otherwise be reported as an unknown revision.
    if (!has_commits(ctx.repo))
      fail(ctx, Structured::json_only,
           "This repository has no commits yet.\n  Commit your work first, then run: vorlix submit",
           shell::EXIT_GENERAL);
    std::string reason = e.reason();
    // git names the argument it was given; the user reads what they typed.
    if (support::contains(reason, "unknown revision") || support::contains(reason, "bad revision"))
      reason = "unknown revision or range '" + o.commit_range + "'";
    fail(ctx, Structured::json_only, "Failed to read git history: " + reason, shell::EXIT_GENERAL);
  }

  auto console = ctx.console();
  const std::size_t n = submission.commits.size();
  // A valid range can be empty, as HEAD..HEAD is. That ends in success, before any client is
  // opened.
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

  SecretGuard guard(o.allow_secrets);
  if (guard.allowed()) guard.report(ctx, o.dry_run);
  if (o.dry_run) {
    // With full context the dry run prepares each commit as a submission would, to show what
    // would leave; the texts themselves are dropped again once measured.
    std::vector<ContextPreview> previews;
    if (o.full_context) {
      detail::ProgressLine progress(ctx);
      progress.preparing(0, n);
      context::ContextAttacher attacher(submission.commits, ctx.repo, ctx.methods.reading, ctx.methods.caller_search);
      for (std::size_t i = 0; i < n; ++i) {
        auto& c = submission.commits[i];
        attacher.attach(submission.commits, i);
        // Redaction runs before preview_of's body, since arguments are evaluated first and c is
        // passed by reference. The sizes therefore describe the text after the guard has been over
        // it.
        previews.push_back(preview_of(c, guard.redact(c)));
        // Keeps one commit's texts in memory at a time, and keeps them out of the JSON preview,
        // which is built from these same records.
        c.diff.reset();
        c.context_bundle.reset();
        progress.preparing(i + 1, n);
      }
    } else {
      // The preview prints these records, so they pass the guard even when there is no diff or
      // bundle to look at.
      for (auto& c : submission.commits) guard.redact(c);
    }
    print_dry_run(submission, ctx, guard, previews);
    guard.report(ctx, true);
    return shell::EXIT_OK;
  }

  if (!json) {
    console.print("Submitting " + std::to_string(n) + " commit(s) from '" + submission.branch + "'...");
    console.print();
  }

  // Opened after the dry run has returned, so a preview needs no connection to the service.
  const auto client = open_client(ctx, Structured::json_only);
  // The repo_url callback reads submission by reference, so the lookup must not be used beyond
  // this function.
  const ProjectLookup lookup{.project_id = o.project_id,
                             .repo_url = [&] { return submission.repository_url; },
                             .command = "submit",
                             .create = true};
  // project may be empty or lack the evaluation mode; wants_full_context fills it in when needed.
  auto [project_id, project] = resolve_repo_project(*client, lookup, ctx);

  const bool full = wants_full_context(*client, o, project_id, project);
  if (full && !json) console.print("  (including code diffs and context for evaluation)");
  // With the limit at 10, ten commits are streamed and eleven take the plain path.
  if (n <= STREAM_MAX_COMMITS) {
    // Must precede the guard's loop below, or the diffs and bundles would be added after redaction
    // and go out unchecked.
    if (full) attach_context(submission.commits, ctx, std::move(early_diffs));
    for (auto& c : submission.commits) guard.redact(c);
    // The whole list has been through the guard by now, so the report can come before anything is
    // sent.
    guard.report(ctx, false);
    return detail::submit_streaming(*client, project_id, submission, ctx, guard);
  }
  if (!json) console.print("(" + std::to_string(n) + " commits — submitting without inline evaluation)");
  // Longer ranges are prepared request by request, as they are sent, so what the guard found is
  // known at the end, however the submission ended.
  int status = shell::EXIT_GENERAL;
  try {
    // The false says the records have not been redacted yet, so submit_basic passes each one
    // through the guard after attaching its context. Passing true here would skip that step.
    status = detail::submit_basic(*client, project_id, submission, full, ctx, guard, false, std::move(early_diffs));
  } catch (...) {
    guard.report(ctx, false);
    // Rethrows the same exception, so the caller still sees the original failure after the report.
    throw;
  }
  guard.report(ctx, false);
  return status;
}

}  // namespace

Command submit_command() {
  // Shared because the options hold raw pointers into it while run is called later. The copy of o
  // captured by run keeps it alive for as long as the Command, or a copy of it, exists.
  auto o = std::make_shared<SubmitOptions>();
  return Command{
      .name = "submit",
      .help = "Submit commits as contributions.",
      .group = GROUP_EVALUATE,
      .footer = SUBMIT_EXAMPLES,
      .options = {value("commit_range", &o->commit_range,
                        "The commits: a range A..B, or one commit and what it brought in")
                      .with_default()
                      .suggesting(Suggest::revisions),
                  value("--project-id", &o->project_id, "Vorlix project ID (auto-detected from repo URL if not set)")
                      .shown_as("id")
                      .suggesting(Suggest::projects),
                  flag("--dry-run", &o->dry_run, "Preview what would be submitted without sending"),
                  flag("--full-context", &o->full_context, "Include code diffs for richer AI evaluation")
                      .excluding("--no-context"),
                  flag("--no-context", &o->no_context, "Force summary mode (metadata only)"),
                  flag("--allow-secrets", &o->allow_secrets, ALLOW_SECRETS_HELP)},
      .run =
          [o](const Context& ctx) {
            // The inner lambda takes its own share of the options, so it does not depend on the
            // outer one's lifetime.
            return run_with_step_summary(ctx, "vorlix submit", [o](const Context& c) { return run_submit(*o, c); });
          },
      // The dry run's members, then those of the events and of the plain answer.
      .json_fields = {"dry_run", "repository_url", "branch", "commit_count", "commits", "secret_findings", "event",
                      "sha", "status", "units", "confidence", "scope", "rationale", "message", "submitted", "evaluated",
                      "duplicates", "contributions"},
  };
}

}  // namespace vorlix::commands
