/*
 * Sends the prepared commits to the streaming endpoint and turns the events that come back into
 * output, CI summary rows and an exit code. Each event goes first to the summary and then to the
 * renderer, which prints it as JSON or as text and remembers received SHAs and whether an error
 * came. That memory decides the exit code after a normal end, and supplies the list of saved
 * commits when an interrupt or a broken connection ends the loop. A 404 hands the same submission
 * to the plain endpoint instead.
 */
#include "commands/submit_stream.h"

#include <memory>
#include <string>
#include <utility>

#include "api/client.h"
#include "api/errors.h"
#include "api/records.h"
#include "commands/event_flow.h"
#include "commands/figures.h"
#include "commands/report.h"
#include "commands/secret_guard.h"
#include "commands/submit_range.h"
#include "net/http.h"
#include "shell/exit_codes.h"
#include "support/json.h"
#include "sys/interrupt.h"

namespace vorlix::commands {

namespace {

using support::Json;

// Rows are keyed by SHA, so a commit's "received" row gives way to its score or error when that
// event arrives. An `evaluating` event leaves the row as it is.
void record_event(const Context& ctx, const api::StreamEvent& event) {
  const Json& data = event.data;
  if (event.event == "received") {
    detail::record_commit(ctx, detail::sha_of(data),
                          api::text_field(data, {"status"}) == "duplicate" ? "already submitted" : "received");
  } else if (event.event == "scored") {
    detail::record_commit(ctx, detail::sha_of(data), "✓ " + scored_figures(data));
  } else if (event.event == "error") {
    detail::record_commit(ctx, detail::sha_of(data), "✗ " + api::text_field(data, {"message"}, "unknown error"));
  } else if (event.event == "complete") {
    detail::record_totals(ctx, data);
  }
}

}  // namespace

}  // namespace vorlix::commands

namespace vorlix::commands::detail {

// The records have passed the guard.
int submit_streaming(api::VorlixClient& client, const std::string& project_id, git::CommitSubmission& submission,
                     const Context& ctx, SecretGuard& guard) {
  auto console = ctx.console();
  SubmitStreamRenderer renderer(console, ctx.err_console(), ctx.json(), ctx.settings.ci);
  // The lambda holds `ctx` by reference, which is sound because the renderer is a local of this
  // call and ends before `ctx` does.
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
    // Without this check an empty stream would count as success, since `failed()` turns true only
    // on an `error` event.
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
    // The third member, the commits in flight, stays empty here: only SHAs with a `received` event
    // are reported.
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
      // The last argument, `redacted`, is true because the records went through the guard before
      // this function was called.
      return submit_basic(client, project_id, submission, false, ctx, guard, true);
    }
    report_failure(ctx, Structured::json_only, std::string("Submission failed: ") + e.what());
    return shell::EXIT_GENERAL;
  }
}

}  // namespace vorlix::commands::detail

namespace vorlix::commands {

// `console_` is declared before `err_`, so it is copied from the parameter before the parameter is
// moved from.
SubmitStreamRenderer::SubmitStreamRenderer(shell::Console console, bool json, bool ci)
    : console_(console), err_(std::move(console)), json_(json), ci_(ci) {}

SubmitStreamRenderer::SubmitStreamRenderer(shell::Console console, shell::Console err, bool json, bool ci)
    : console_(std::move(console)), err_(std::move(err)), json_(json), ci_(ci) {}

SubmitStreamRenderer::~SubmitStreamRenderer() = default;

void SubmitStreamRenderer::stop_spinner() { spinner_.reset(); }

void SubmitStreamRenderer::handle(const api::StreamEvent& event) {
  // Recorded before the JSON branch returns, so `received()` is filled in both output modes.
  // Duplicates count too, as the service already holds them.
  if (event.event == "received") received_.push_back(detail::sha_of(event.data));
  if (event.event == "error") failed_ = true;
  if (json_) {
    Json object = event_object(event.event, event.data);
    // Findings that were never set are a null value, which `is_array()` turns away.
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
    const std::string sha = detail::sha_of(data);
    const std::string status = api::text_field(data, {"status"});
    if (status == "duplicate") {
      console_.print("  " + sha + " — already submitted", shell::styles::dim);
    } else if (status == "PENDING_CLAIM") {
      console_.print("✓ " + sha + " — received (unclaimed, author not on Vorlix)", shell::styles::green);
    } else {
      console_.print("✓ " + sha + " — received", shell::styles::green);
    }
  } else if (type == "evaluating") {
    const std::string text = "  " + detail::sha_of(data) + " evaluating...";
    if (ci_) {
      console_.print(text);
    } else {
      // The old spinner must go first: assignment alone would construct the new one while the old
      // still existed.
      stop_spinner();
      spinner_ = std::make_unique<shell::Spinner>(console_, text);
    }
  } else if (type == "scored") {
    stop_spinner();
    console_.print(detail::scored_line(data), shell::styles::green);
  } else if (type == "error") {
    stop_spinner();
    err_.print("  " + detail::sha_of(data) + " ✗ " + api::text_field(data, {"message"}, "unknown error"),
               shell::styles::red);
  } else if (type == "complete") {
    // Only kept here; `finish()` prints it once the stream has ended.
    complete_ = data;
  }
}

void SubmitStreamRenderer::finish() {
  stop_spinner();
  if (json_ || !complete_) return;
  console_.print();
  // A missing, null or zero count is passed over. With evaluated 0, submitted 3 and duplicates 2,
  // the output is "✓ 3 commit(s) submitted", then "  2 duplicate(s) skipped".
  if (detail::counted(*complete_, "evaluated")) {
    console_.print("✓ " + api::text_field(*complete_, {"evaluated"}) + " commit(s) evaluated",
                   shell::styles::bold_green);
  } else if (detail::counted(*complete_, "submitted")) {
    console_.print("✓ " + api::text_field(*complete_, {"submitted"}) + " commit(s) submitted",
                   shell::styles::bold_green);
  }
  if (detail::counted(*complete_, "duplicates"))
    console_.print("  " + api::text_field(*complete_, {"duplicates"}) + " duplicate(s) skipped", shell::styles::dim);
}

}  // namespace vorlix::commands
