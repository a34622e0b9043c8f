#include "commands/submit.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "commands/event_flow.h"
#include "commands/figures.h"
#include "commands/repo_project.h"
#include "commands/report.h"
#include "commands/secret_guard.h"
#include "commands/step_summary.h"
#include "context/attach.h"
#include "git/git.h"
#include "git/history.h"
#include "git/repo.h"
#include "logging/log.h"
#include "net/http.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/display.h"
#include "support/failure.h"
#include "support/numbers.h"
#include "support/text.h"
#include "support/utf8.h"
#include "sys/interrupt.h"

namespace vorlix::commands {

namespace {

using support::Json;

constexpr std::size_t MESSAGE_PREVIEW = 60;
// Records read before the reading of a range shows a line (counting every fiftieth).
constexpr std::size_t RECORDS_PROGRESS_FROM = 200;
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
  bool allow_secrets = false;
};

// Whether HEAD points at a commit; not in a new repository before its first commit.
bool has_commits(const git::Repo& repo) {
  try {
    repo.git({"rev-parse", "--verify", "--quiet", "HEAD^{commit}"});
    return true;
  } catch (const git::GitError&) {
    return false;
  }
}

std::string sha_of(const Json& data) { return api::text_field(data, {"sha"}, "?"); }

// Present, not null, and not zero.
bool counted(const Json& data, std::string_view name) {
  const auto value = api::number_field(data, {name});
  return value && *value != 0;
}

std::string scored_line(const Json& data) { return "  " + sha_of(data) + " ✓ " + scored_figures(data); }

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

// What a full-context submission would send of one commit, shown by a dry run: the diff's size
// and whether the cap cut it, the related files with their sizes, and what the guard redacted.
struct ContextPreview {
  struct Related {
    std::string path;
    std::string reason;
    std::size_t chars = 0;
  };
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

ContextPreview preview_of(const git::CommitRecord& c, std::vector<SecretFinding> redactions) {
  ContextPreview p;
  if (c.diff) {
    p.diff_bytes = c.diff->size();
    p.diff_cut = support::ends_with(*c.diff, git::DIFF_TRUNCATED_NOTE);
  }
  if (c.context_bundle && c.context_bundle->is_object()) {
    for (const char* list : {"import_targets", "test_files", "sibling_files", "callers"}) {
      const Json* entries = api::field(*c.context_bundle, {list});
      if (!entries || !entries->is_array()) continue;
      for (const auto& e : *entries)
        p.related.push_back({api::text_field(e, {"path"}), api::text_field(e, {"reason"}),
                             support::cp_length(api::text_field(e, {"content"}))});
    }
  }
  p.redactions = std::move(redactions);
  return p;
}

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

void print_dry_run(const git::CommitSubmission& submission, const Context& ctx, const SecretGuard& guard,
                   const std::vector<ContextPreview>& previews) {
  if (ctx.summary)
    ctx.summary->line("Dry run: " + std::to_string(submission.commits.size()) +
                      " commit(s) would be submitted; nothing was sent.");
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
    table.rows.push_back({piped ? c.sha : support::cp_prefix(c.sha, SHA_PREVIEW),
                          "+" + std::to_string(c.additions) + "/-" + std::to_string(c.deletions),
                          std::to_string(c.files_changed.size()),
                          piped ? subject : support::fit_width(subject, MESSAGE_PREVIEW)});
  }
  console.print_table(table);
  if (!piped) console.print();
  if (!previews.empty()) print_context_previews(notes, submission, previews);
  notes.print("No data sent. Remove --dry-run to submit.", shell::styles::dim);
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

// The transient line of a long preparation or submission: it draws only on a terminal, and JSON
// and CI runs get none at all.
class ProgressLine {
 public:
  explicit ProgressLine(const Context& ctx) : ctx_(ctx), on_(!ctx.json() && !ctx.settings.ci) {}
  void show(const std::string& text) {
    if (!on_) return;
    if (line_) {
      line_->update(text);
    } else {
      line_.emplace(ctx_.console(), text);
    }
  }
  void preparing(std::size_t done, std::size_t total) {
    show("Preparing " + std::to_string(done) + "/" + std::to_string(total) + " commits…");
  }
  void stop() { line_.reset(); }

 private:
  const Context& ctx_;
  bool on_;
  std::optional<shell::Spinner> line_;
};

void attach_context(std::vector<git::CommitRecord>& commits, const Context& ctx,
                    std::unique_ptr<git::DiffContentsReading> early) {
  ProgressLine progress(ctx);
  progress.preparing(0, commits.size());
  context::ContextAttacher attacher(commits, ctx.repo, ctx.methods.reading, ctx.methods.caller_search, std::move(early));
  for (std::size_t i = 0; i < commits.size(); ++i) {
    attacher.attach(commits, i);
    progress.preparing(i + 1, commits.size());
  }
}

// The answers of the requests of one plain submission, added up into the one summary the user sees.
class PlainSummary {
 public:
  explicit PlainSummary(const Context& ctx) : ctx_(ctx), console_(ctx.console()) {}

  // Human mode shows each request's commits as its answer comes. `resent`: the request went more
  // than once (a time-out after the service had it), so the duplicates it reports may be this
  // run's own first attempt; they count as sent, not as commits the service held before.
  void answered(Json answer, const SubmitChunk& chunk, bool resent) {
    saved_.insert(saved_.end(), chunk.shas.begin(), chunk.shas.end());
    if (resent) count_as_sent(answer);
    answers_.push_back(answer);
    if (ctx_.json()) return;
    begin_lines();
    if (const Json* list = api::field(answer, {"contributions"}); list && list->is_array()) {
      for (const auto& c : *list) {
        const std::string sha = sha_of(c);
        const std::string status = api::text_field(c, {"status"});
        if (status == "duplicate" && !resent) {
          console_.print("  " + sha + " — already submitted");
        } else if (status == "PENDING_CLAIM") {
          console_.print("✓ " + sha + " — submitted (unclaimed, author not on Vorlix)");
        } else {
          console_.print("✓ " + sha + " — submitted (evaluation queued)");
        }
      }
    }
  }

  // The service already holds every commit of the request (it answered 409). After a resend that
  // is this run's own first attempt: the commits were sent now.
  void all_known(const api::DuplicateError& e, const SubmitChunk& chunk, bool resent) {
    if (resent) {
      Json answer{{"contributions", Json::array()}, {"submitted", chunk.shas.size()}, {"duplicates", 0}};
      for (const auto& sha : chunk.shas)
        answer["contributions"].push_back(Json{{"sha", sha}, {"status", "duplicate"}, {"resent", true}});
      answered(std::move(answer), chunk, false);
      return;
    }
    saved_.insert(saved_.end(), chunk.shas.begin(), chunk.shas.end());
    Json answer{{"contributions", Json::array()}, {"submitted", 0}, {"duplicates", chunk.shas.size()}};
    for (const auto& sha : chunk.shas) answer["contributions"].push_back(Json{{"sha", sha}, {"status", "duplicate"}});
    answers_.push_back(std::move(answer));
    conflict_ = e.what();
    ++conflicts_;
    if (ctx_.json() || alone_) return;
    begin_lines();
    for (const auto& sha : chunk.shas) console_.print("  " + sha + " — already submitted");
  }

  // Set before the last request when it is the only one: its answer is then shown as it comes.
  void set_alone(bool alone) { alone_ = alone; }

  const std::vector<std::string>& saved() const { return saved_; }

  // Moves the duplicates of a resent request's answer to the commits submitted; each such record
  // says it was resent, so the service's own status stays as it sent it.
  static void count_as_sent(Json& answer) {
    if (!answer.is_object()) return;
    long long resent = 0;
    if (Json* list = answer.contains("contributions") ? &answer["contributions"] : nullptr; list && list->is_array()) {
      for (auto& c : *list) {
        if (!c.is_object() || api::text_field(c, {"status"}) != "duplicate") continue;
        c["resent"] = true;
        ++resent;
      }
    }
    const auto duplicates = api::number_field(answer, {"duplicates"});
    if (duplicates && *duplicates > 0) resent = std::max(resent, static_cast<long long>(*duplicates));
    if (resent == 0) return;
    const long long submitted = static_cast<long long>(api::number_field(answer, {"submitted"}).value_or(0));
    answer["submitted"] = submitted + resent;
    answer["duplicates"] = std::max(0LL, static_cast<long long>(duplicates.value_or(0)) - resent);
  }

  // `secret_findings`: what the guard redacted, added to the JSON result when there is any.
  void finish(std::size_t commit_count, const Json& secret_findings) {
    const bool found = secret_findings.is_array() && !secret_findings.empty();
    if (conflicts_ == answers_.size() && alone_) {
      // One request, and the service knew every commit.
      if (ctx_.summary) ctx_.summary->line("All commits already submitted. " + conflict_);
      if (ctx_.json()) {
        Json out = Json::object();
        out["submitted"] = 0;
        out["duplicates"] = commit_count;
        out["message"] = conflict_;
        if (found) out["secret_findings"] = secret_findings;
        ctx_.print_json(out);
      } else {
        console_.print("All commits already submitted. " + conflict_);
      }
      return;
    }
    const Json total = merged();
    if (const Json* list = api::field(total, {"contributions"}); ctx_.summary && list && list->is_array()) {
      for (const auto& c : *list) {
        const std::string status = api::text_field(c, {"status"});
        record_commit(ctx_, sha_of(c), status == "duplicate" ? "already submitted" : "submitted (evaluation queued)");
      }
    }
    record_totals(ctx_, total);
    if (ctx_.json()) {
      if (found && total.is_object()) {
        Json shown = total;
        shown["secret_findings"] = secret_findings;
        ctx_.print_json(shown);
      } else {
        ctx_.print_json(total);
      }
      return;
    }
    begin_lines();
    console_.print();
    if (counted(total, "submitted"))
      console_.print("✓ " + api::text_field(total, {"submitted"}) + " commit(s) submitted (evaluation queued)");
    if (counted(total, "duplicates"))
      console_.print("  " + api::text_field(total, {"duplicates"}) + " duplicate(s) skipped");
  }

 private:
  void begin_lines() {
    if (!began_) console_.print();
    began_ = true;
  }

  // A single answer as the service sent it; several as one: their contributions in order, their
  // counts added, any other member as the first answer has it.
  Json merged() const {
    if (answers_.size() == 1) return answers_.front();
    Json total{{"contributions", Json::array()}, {"submitted", 0}, {"duplicates", 0}};
    for (const auto& answer : answers_) {
      if (!answer.is_object()) continue;
      for (auto it = answer.begin(); it != answer.end(); ++it) {
        if (it.key() == "contributions") {
          if (it->is_array()) total["contributions"].insert(total["contributions"].end(), it->begin(), it->end());
        } else if (it.key() == "submitted" || it.key() == "duplicates") {
          if (const auto n = api::number_field(answer, {it.key()}))
            total[it.key()] = api::number_field(total, {it.key()}).value_or(0) + *n;
        } else if (!total.contains(it.key())) {
          total[it.key()] = *it;
        }
      }
    }
    for (const char* count : {"submitted", "duplicates"})
      if (const auto n = api::number_field(total, {count}); n && *n == static_cast<long long>(*n))
        total[count] = static_cast<long long>(*n);
    return total;
  }

  const Context& ctx_;
  shell::Console console_;
  std::vector<Json> answers_;
  std::vector<std::string> saved_;
  std::string conflict_;
  std::size_t conflicts_ = 0;
  bool alone_ = false;
  bool began_ = false;
};

// How a submission that ended early tells what the service holds: the commits it answered for,
// and those of a request still on its way, which it may have stored too.
struct RangeEnd {
  std::string message;  // what ended it ("Interrupted.", "Submission failed: …")
  std::vector<std::string> saved;
  std::vector<std::string> in_flight;
  bool interrupted = false;
};

std::string in_flight_message(const std::vector<std::string>& shas) {
  return "The " + std::to_string(shas.size()) + " commit(s) of the request on its way (" + shown_commits(shas) +
         ") may have been saved too.";
}

// Text mode: the failure on standard error (an interrupt says "Interrupted." on standard output, as
// Ctrl-C always did), then what is saved. JSON mode: one document, the failure with the lists.
void end_range(const Context& ctx, const RangeEnd& end) {
  const std::string saved_line = end.interrupted ? interrupted_message(end.saved) : saved_message(end.saved);
  // The failure's own line already says it when it is the interrupt.
  if (ctx.summary && !(end.interrupted && ctx.json())) ctx.summary->line(saved_line);
  if (ctx.json()) {
    Json extra = Json::object();
    if (end.interrupted) extra["interrupted"] = true;
    if (!end.saved.empty()) extra["saved_commits"] = end.saved;
    if (!end.in_flight.empty()) extra["maybe_saved_commits"] = end.in_flight;
    std::string message = end.interrupted ? saved_line : end.message;
    if (!end.in_flight.empty()) message += " " + in_flight_message(end.in_flight);
    report_failure(ctx, Structured::json_only, message, extra);
    return;
  }
  auto console = ctx.console();
  if (end.interrupted) {
    console.print();
  } else {
    report_failure(ctx, Structured::json_only, end.message);
  }
  if (end.interrupted || !end.saved.empty()) console.print(saved_line);
  if (!end.in_flight.empty()) console.print(in_flight_message(end.in_flight));
}

// A connection that broke off in the middle of an answer, in plain words; libcurl's own words
// follow for whoever needs them.
std::string broke_off_message(const net::TransportError& e) {
  return std::string("The connection to the service broke off before the submission finished (") + e.what() + ").";
}

// The plain submission: the records go in consecutive requests within the limits of SubmitChunker,
// each prepared just before it is needed (with `attach`, its diff and bundle, dropped again once the
// record is text), so memory follows the request, not the range. Each record passes the guard
// before it becomes text, unless `redacted` says it already has. A request that fails ends the
// command with its error and a line naming the commits the service already holds; a retry sends
// that request alone again.
int submit_basic(api::VorlixClient& client, const std::string& project_id, git::CommitSubmission& submission,
                 bool attach, const Context& ctx, SecretGuard& guard, bool redacted,
                 std::unique_ptr<git::DiffContentsReading> early = {}) {
  auto& commits = submission.commits;
  const std::size_t n = commits.size();
  auto console = ctx.console();
  PlainSummary summary(ctx);
  ProgressLine progress(ctx);
  std::optional<context::ContextAttacher> attacher;
  if (attach) {
    progress.preparing(0, n);
    attacher.emplace(commits, ctx.repo, ctx.methods.reading, ctx.methods.caller_search, std::move(early));
  }
  std::size_t sent = 0;
  // The commits of the request on its way: the service may have stored them when it ends early.
  std::vector<std::string> in_flight;
  const auto send = [&](const SubmitChunk& chunk, bool last) {
    const std::size_t first = sent + 1;
    sent += chunk.shas.size();
    if (n > chunk.shas.size())
      progress.show("Sending commits " + std::to_string(first) + "–" + std::to_string(sent) + " of " + std::to_string(n) + "…");
    summary.set_alone(last && first == 1);
    in_flight = chunk.shas;
    try {
      // Whether it was resent is known only once the request is done, so it is asked apart: as
      // arguments of one call, the two may be evaluated in either order.
      Json answer = client.submit_commits_text(project_id, chunk.body);
      summary.answered(std::move(answer), chunk, client.last_request_resent());
    } catch (const api::DuplicateError& e) {
      summary.all_known(e, chunk, client.last_request_resent());
    }
    in_flight.clear();
  };
  const auto end_early = [&](const std::string& message, bool interrupted) {
    progress.stop();
    end_range(ctx, RangeEnd{message, summary.saved(), in_flight, interrupted});
  };
  try {
    SubmitChunker chunker(submission.repository_url, submission.branch);
    for (std::size_t i = 0; i < n; ++i) {
      if (attacher) {
        attacher->attach(commits, i);
        progress.preparing(i + 1, n);
      }
      if (!redacted) guard.redact(commits[i]);
      if (auto full = chunker.add(commits[i])) send(*full, false);
      commits[i].diff.reset();
      commits[i].context_bundle.reset();
    }
    if (auto last = chunker.finish()) send(*last, true);
  } catch (const sys::Interrupted&) {
    end_early("Interrupted.", true);
    return shell::EXIT_SIGINT;
  } catch (const api::APIError& e) {
    // The service answered (or could not be reached): it did not store the failed request.
    in_flight.clear();
    end_early(std::string("Submission failed: ") + e.what(), false);
    return shell::EXIT_GENERAL;
  } catch (const net::TransportError& e) {
    end_early(broke_off_message(e), false);
    return shell::EXIT_GENERAL;
  } catch (const api::AuthError& e) {
    // The key was refused: the service stored nothing of the request.
    in_flight.clear();
    end_early(e.reported(), false);
    return shell::EXIT_GENERAL;
  } catch (const support::KnownFailure& e) {
    // A foreseen failure (a git history that cannot be read) ends the range with what is saved, in
    // the run's form.
    end_early(e.reported(), false);
    return shell::EXIT_GENERAL;
  } catch (const std::exception&) {
    // A surprise still goes on as one, after the saved line.
    progress.stop();
    if (!summary.saved().empty() && !ctx.json()) ctx.err_console().print(saved_message(summary.saved()));
    throw;
  }
  progress.stop();
  summary.finish(n, guard.findings_json());
  return shell::EXIT_OK;
}

// The records have passed the guard.
int submit_streaming(api::VorlixClient& client, const std::string& project_id, git::CommitSubmission& submission,
                     const Context& ctx, SecretGuard& guard) {
  auto console = ctx.console();
  SubmitStreamRenderer renderer(console, ctx.err_console(), ctx.json(), ctx.settings.ci);
  renderer.print_json_with([&ctx](const Json& document) { print_event_json(ctx, document); });
  renderer.set_secret_findings(guard.findings_json());
  try {
    auto stream = client.submit_commits_stream(project_id, submission.to_json());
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
    // A commit the service could not evaluate fails the run, as a CI job must see.
    return renderer.failed() ? shell::EXIT_GENERAL : shell::EXIT_OK;
  } catch (const sys::Interrupted&) {
    // The service keeps what it received; say which commits those are, whatever the output mode.
    renderer.stop_spinner();
    end_range(ctx, RangeEnd{"Interrupted.", renderer.received(), {}, true});
    return shell::EXIT_SIGINT;
  } catch (const net::TransportError& e) {
    renderer.stop_spinner();
    end_range(ctx, RangeEnd{broke_off_message(e), renderer.received(), {}, false});
    return shell::EXIT_GENERAL;
  } catch (const api::APIError& e) {
    renderer.stop_spinner();
    if (e.status_code == 404) {
      if (!ctx.json()) console.print("(streaming unavailable — falling back)", shell::styles::dim);
      return submit_basic(client, project_id, submission, false, ctx, guard, true);
    }
    report_failure(ctx, Structured::json_only, std::string("Submission failed: ") + e.what());
    return shell::EXIT_GENERAL;
  }
}

int run_submit(const SubmitOptions& o, const Context& ctx) {
  const bool json = ctx.json();
  if (!git::inside_work_tree(ctx.repo.dir))
    fail(ctx, Structured::json_only, json ? "Not a git repository" : "Not a git repository.", shell::EXIT_NOT_GIT_REPO);

  // With full context asked for, git computes the first diffs while the records are read.
  std::unique_ptr<git::DiffContentsReading> early_diffs;
  if (o.full_context && !o.dry_run)
    early_diffs = context::start_early_diffs(o.commit_range, ctx.repo, ctx.methods.reading);
  git::CommitSubmission submission;
  try {
    // A long range takes a moment to read: past a few hundred commits a transient line counts them.
    ProgressLine reading(ctx);
    submission = git::build_submission(o.commit_range, ctx.repo.dir, ctx.methods.reading, [&reading](std::size_t read) {
      if (read >= RECORDS_PROGRESS_FROM && read % 50 == 0) reading.show("Reading commits… " + std::to_string(read));
    });
  } catch (const git::GitError& e) {
    logging::logger().debug("{}", e.what());
    if (!has_commits(ctx.repo))
      fail(ctx, Structured::json_only,
           "This repository has no commits yet.\n  Commit your work first, then run: vorlix submit",
           shell::EXIT_GENERAL);
    std::string reason = e.reason();
    // git names the argument it was given; the user reads what they typed.
    if (support::contains(reason, "unknown revision")) reason = "unknown revision or range '" + o.commit_range + "'";
    fail(ctx, Structured::json_only, "Failed to read git history: " + reason, shell::EXIT_GENERAL);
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

  SecretGuard guard(o.allow_secrets);
  if (guard.allowed()) guard.report(ctx, o.dry_run);
  if (o.dry_run) {
    // With full context the dry run prepares each commit as a submission would, to show what
    // would leave; the texts themselves are dropped again once measured.
    std::vector<ContextPreview> previews;
    if (o.full_context) {
      ProgressLine progress(ctx);
      progress.preparing(0, n);
      context::ContextAttacher attacher(submission.commits, ctx.repo, ctx.methods.reading, ctx.methods.caller_search);
      for (std::size_t i = 0; i < n; ++i) {
        auto& c = submission.commits[i];
        attacher.attach(submission.commits, i);
        previews.push_back(preview_of(c, guard.redact(c)));
        c.diff.reset();
        c.context_bundle.reset();
        progress.preparing(i + 1, n);
      }
    } else {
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

  const auto client = open_client(ctx, Structured::json_only);
  const ProjectLookup lookup{
      .project_id = o.project_id, .repo_url = submission.repository_url, .command = "submit", .create = true};
  auto [project_id, project] = resolve_repo_project(*client, lookup, ctx);

  const bool full = wants_full_context(*client, o, project_id, project);
  if (full && !json) console.print("  (including code diffs and context for evaluation)");
  if (n <= STREAM_MAX_COMMITS) {
    if (full) attach_context(submission.commits, ctx, std::move(early_diffs));
    for (auto& c : submission.commits) guard.redact(c);
    guard.report(ctx, false);
    return submit_streaming(*client, project_id, submission, ctx, guard);
  }
  if (!json) console.print("(" + std::to_string(n) + " commits — submitting without inline evaluation)");
  // Longer ranges are prepared request by request, as they are sent, so what the guard found is
  // known at the end, however the submission ended.
  int status = shell::EXIT_GENERAL;
  try {
    status = submit_basic(*client, project_id, submission, full, ctx, guard, false, std::move(early_diffs));
  } catch (...) {
    guard.report(ctx, false);
    throw;
  }
  guard.report(ctx, false);
  return status;
}

}  // namespace

SubmitStreamRenderer::SubmitStreamRenderer(shell::Console console, bool json, bool ci)
    : console_(console), err_(std::move(console)), json_(json), ci_(ci) {}

SubmitStreamRenderer::SubmitStreamRenderer(shell::Console console, shell::Console err, bool json, bool ci)
    : console_(std::move(console)), err_(std::move(err)), json_(json), ci_(ci) {}

SubmitStreamRenderer::~SubmitStreamRenderer() = default;

void SubmitStreamRenderer::stop_spinner() { spinner_.reset(); }

void SubmitStreamRenderer::handle(const api::StreamEvent& event) {
  if (event.event == "received") received_.push_back(sha_of(event.data));
  if (event.event == "error") failed_ = true;
  if (json_) {
    Json object = event_object(event.event, event.data);
    if (event.event == "complete" && secret_findings_.is_array() && !secret_findings_.empty() && object.is_object())
      object["secret_findings"] = secret_findings_;
    if (print_json_) {
      print_json_(object);
      return;
    }
    // JSON text holds no control characters, so the console passes it unchanged.
    console_.print(support::to_json_text(object));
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
    err_.print("  " + sha_of(data) + " ✗ " + api::text_field(data, {"message"}, "unknown error"), shell::styles::red);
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

std::string shown_commits(const std::vector<std::string>& shas) {
  if (shas.size() <= COMMITS_LISTED_IN_FULL) return support::join(shas, ", ");
  return shas.front() + " to " + shas.back();
}

std::string saved_message(const std::vector<std::string>& saved) {
  if (saved.empty()) return "No commits were saved.";
  return std::to_string(saved.size()) + " commit(s) already saved: " + shown_commits(saved);
}

std::string interrupted_message(const std::vector<std::string>& received) {
  if (received.empty()) return "Interrupted before any commits were saved.";
  return "Interrupted. " + saved_message(received);
}

SubmitChunker::SubmitChunker(const std::string& repository_url, const std::string& branch, std::size_t max_body,
                             std::size_t max_commits)
    : max_body_(max_body), max_commits_(max_commits) {
  git::CommitSubmission envelope;
  envelope.repository_url = repository_url;
  envelope.branch = branch;
  head_ = api::wire_text(envelope.to_json());
  // The members are written in order and the commits come last: the text ends with "[]}".
  head_.resize(head_.size() - 2);
}

std::optional<SubmitChunk> SubmitChunker::add(const git::CommitRecord& record) {
  std::string text = api::wire_text(record.to_json());
  std::optional<SubmitChunk> full;
  // "," before the record and "]}" after the last one.
  if (!current_.shas.empty() &&
      (current_.shas.size() >= max_commits_ || current_.body.size() + 1 + text.size() + 2 > max_body_))
    full = finish();
  if (current_.shas.empty()) {
    current_.body = head_;
  } else {
    current_.body += ',';
  }
  current_.body += text;
  current_.shas.push_back(record.sha);
  return full;
}

std::optional<SubmitChunk> SubmitChunker::finish() {
  if (current_.shas.empty()) return std::nullopt;
  current_.body += "]}";
  SubmitChunk chunk = std::move(current_);
  current_ = SubmitChunk{};
  return chunk;
}

Command submit_command() {
  auto o = std::make_shared<SubmitOptions>();
  return Command{
      .name = "submit",
      .help = "Submit commits as contributions.",
      .group = GROUP_EVALUATE,
      .footer = SUBMIT_EXAMPLES,
      .options = {value("commit_range", &o->commit_range, "The commits: a range A..B, or one commit and what it brought in").with_default().suggesting(Suggest::revisions),
                  value("--project-id", &o->project_id, "Vorlix project ID (auto-detected from repo URL if not set)").shown_as("id")
                      .suggesting(Suggest::projects),
                  flag("--dry-run", &o->dry_run, "Preview what would be submitted without sending"),
                  flag("--full-context", &o->full_context, "Include code diffs for richer AI evaluation")
                      .excluding("--no-context"),
                  flag("--no-context", &o->no_context, "Force summary mode (metadata only)"),
                  flag("--allow-secrets", &o->allow_secrets, ALLOW_SECRETS_HELP)},
      .run = [o](const Context& ctx) {
        return run_with_step_summary(ctx, "vorlix submit", [o](const Context& c) { return run_submit(*o, c); });
      },
      // The dry run's members, then those of the events and of the plain answer.
      .json_fields = {"dry_run", "repository_url", "branch", "commit_count", "commits", "secret_findings", "event",
                      "sha", "status", "units", "confidence", "scope", "rationale", "message", "submitted", "evaluated",
                      "duplicates", "contributions"},
  };
}

}  // namespace vorlix::commands
