#include "commands/submit_plain.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/errors.h"
#include "api/records.h"
#include "commands/report.h"
#include "commands/secret_guard.h"
#include "commands/step_summary.h"
#include "commands/submit.h"
#include "commands/submit_range.h"
#include "context/attach.h"
#include "net/http.h"
#include "shell/exit_codes.h"
#include "support/failure.h"
#include "support/json.h"
#include "sys/interrupt.h"

namespace vorlix::commands {

namespace {

using support::Json;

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
        const std::string sha = detail::sha_of(c);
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
        detail::record_commit(ctx_, detail::sha_of(c),
                              status == "duplicate" ? "already submitted" : "submitted (evaluation queued)");
      }
    }
    detail::record_totals(ctx_, total);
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
    if (detail::counted(total, "submitted"))
      console_.print("✓ " + api::text_field(total, {"submitted"}) + " commit(s) submitted (evaluation queued)");
    if (detail::counted(total, "duplicates"))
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

}  // namespace

}  // namespace vorlix::commands

namespace vorlix::commands::detail {

// The plain submission: the records go in consecutive requests within the limits of SubmitChunker,
// each prepared just before it is needed (with `attach`, its diff and bundle, dropped again once the
// record is text), so memory follows the request, not the range. Each record passes the guard
// before it becomes text, unless `redacted` says it already has. A request that fails ends the
// command with its error and a line naming the commits the service already holds; a retry sends
// that request alone again.
int submit_basic(api::VorlixClient& client, const std::string& project_id, git::CommitSubmission& submission,
                 bool attach, const Context& ctx, SecretGuard& guard, bool redacted,
                 std::unique_ptr<git::DiffContentsReading> early) {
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
      progress.show("Sending commits " + std::to_string(first) + "–" + std::to_string(sent) + " of " +
                    std::to_string(n) + "…");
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

}  // namespace vorlix::commands::detail

namespace vorlix::commands {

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

}  // namespace vorlix::commands
