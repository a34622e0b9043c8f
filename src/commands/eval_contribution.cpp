/*
 * Evaluates one contribution in one of three ways and turns the outcome into terminal text, JSON
 * and a CI summary line. Without waiting, it posts the request and returns; otherwise it follows
 * the service's event stream. When that stream yields no exit code, it posts the request itself
 * and polls the contribution until a final status or the end of the counted time. The status
 * helpers decide both when polling stops and whether the record it stopped on is a failure, so the
 * two decisions rest on the same lists.
 */
#include "commands/eval_contribution.h"

#include <array>
#include <memory>
#include <string_view>

#include "api/records.h"
#include "commands/event_flow.h"
#include "commands/figures.h"
#include "commands/report.h"
#include "commands/step_summary.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/numbers.h"
#include "support/utf8.h"
#include "sys/interrupt.h"

namespace vorlix::commands {

namespace {

using support::Json;

constexpr std::size_t RATIONALE_PREVIEW = 120;
// PENDING_REVIEW ends the wait too: the contribution is not decided yet, but polling stops there.
constexpr std::array<std::string_view, 3> FINAL_CONTRIBUTION_STATUSES = {"APPROVED", "REJECTED", "PENDING_REVIEW"};
// Both spellings are listed because has_status compares exactly; "Completed" would match neither
// and polling would go on.
constexpr std::array<std::string_view, 2> FINAL_EVALUATION_STATUSES = {"COMPLETED", "completed"};
// An evaluation that ended without a result: final too, and a failure.
constexpr std::array<std::string_view, 4> FAILED_EVALUATION_STATUSES = {"FAILED", "failed", "ERROR", "error"};

struct ContributionOptions {
  std::string contribution_id;
  bool wait = true;
};

// A missing status, or one that is not a string, matches no list, so such a record counts as
// unfinished rather than as an error. The list is an `auto` parameter because the arrays differ in
// length and therefore in type.
bool has_status(const Json& record, const auto& statuses) {
  const Json* status = api::field(record, {"status"});
  if (status == nullptr || !status->is_string()) return false;
  for (std::string_view s : statuses)
    if (status->get_ref<const std::string&>() == s) return true;
  return false;
}

// The pointer refers into `contribution` and is valid only as long as that record is. An empty
// evaluation object is treated like a missing one, giving nullptr.
const Json* evaluation_of_record(const Json& contribution) {
  const Json* evaluation = contribution.is_object() ? api::field(contribution, {"evaluation"}) : nullptr;
  return evaluation != nullptr && evaluation->is_object() && !evaluation->empty() ? evaluation : nullptr;
}

// Used twice: is_final stops the polling on a failed evaluation, and eval_polling then asks again
// to tell that failure from a result.
bool evaluation_failed(const Json& contribution) {
  const Json* evaluation = evaluation_of_record(contribution);
  return evaluation != nullptr && has_status(*evaluation, FAILED_EVALUATION_STATUSES);
}

// Either level can settle it: a contribution with an unlisted status is final once its evaluation
// says "completed". An answer that is not an object is not final, so the next poll gets its
// chance.
bool is_final(const Json& contribution) {
  if (!contribution.is_object()) return false;
  if (has_status(contribution, FINAL_CONTRIBUTION_STATUSES) || evaluation_failed(contribution)) return true;
  const Json* evaluation = evaluation_of_record(contribution);
  return evaluation != nullptr && has_status(*evaluation, FINAL_EVALUATION_STATUSES);
}

// The evaluation request of the queue and polling flows; a failure ends the command with 1.
Json request_evaluation(api::VorlixClient& client, const std::string& id, const Context& ctx) {
  try {
    return client.post(api::endpoints::contribution_evaluation_request(id));
  } catch (const api::APIError& e) {
    // `fail` has to leave by an exception or an exit, since no value is returned after it; callers
    // rely on having an accepted request once this function returns.
    fail(ctx, Structured::json_only, e.what(), shell::EXIT_GENERAL, Json{{"contribution_id", id}});
  }
}

int eval_async(api::VorlixClient& client, const std::string& id, const Context& ctx) {
  const Json answer = request_evaluation(client, id, ctx);
  if (ctx.summary) ctx.summary->line("Evaluation queued for " + id);
  if (ctx.json()) {
    ctx.print_json(answer);
  } else {
    ctx.console().print("⚡ Evaluation queued for " + id);
  }
  return shell::EXIT_OK;
}

// How long one wait between polls really lasts: POLL_INTERVAL, unless the test suite shortens it
// with VORLIX_TEST_POLL_SECONDS so that its polling runs do not wait on real time.
double real_poll_wait(double seconds, const support::Environment& env) {
  // The variable can only shorten the wait: against 3 seconds, "0.01" gives 0.01, while "5", "-1"
  // or text that is no number leaves 3. The number of polls stays the same, because
  // poll_for_result counts the nominal interval and not the time really slept.
  if (const auto text = env.value("VORLIX_TEST_POLL_SECONDS")) {
    if (const auto shortened = support::parse_decimal(*text); shortened && *shortened >= 0 && *shortened < seconds)
      return *shortened;
  }
  return seconds;
}

// Follows a stream that answered 404. That says the service has no stream only once the request
// for the same contribution succeeds: an unknown id gets its own 404 from it, and no such note.
int eval_polling(api::VorlixClient& client, const std::string& id, const Context& ctx) {
  const bool json = ctx.json();
  auto console = ctx.console();
  request_evaluation(client, id, ctx);
  if (!json) console.print("(streaming unavailable — polling instead)");
  if (!json) console.print("⚡ Evaluation requested for " + id);

  std::optional<Json> result;
  {
    // The spinner lives in this inner block so that it is gone before any of the result lines
    // below are printed.
    std::optional<shell::Spinner> spinner;
    if (!json && !ctx.settings.ci) spinner.emplace(console, "Waiting for evaluation...");
    result = poll_for_result(client, id, [&ctx](double seconds) { sys::sleep_for(real_poll_wait(seconds, ctx.env)); });
  }

  if (result && evaluation_failed(*result)) {
    // Polling ended on an evaluation that gave no result: a failure, whatever the output mode.
    const std::string why = api::text_field(*evaluation_of_record(*result), {"error", "message"});
    // This comes before the summary and the output, so a failed evaluation is not also reported as
    // a score line.
    fail(ctx, Structured::json_only, "The evaluation failed" + (why.empty() ? std::string() : ": " + why),
         shell::EXIT_GENERAL, Json{{"contribution_id", id}});
  }
  if (ctx.summary)
    ctx.summary->line(result ? polled_result_line(*result)
                             : "Evaluation still in progress. Check later: vorlix eval contribution " + id);
  if (json) {
    // Running out of time is not a failure here: the exit code is still 0, and a script has to
    // read the "timeout" status to notice it.
    ctx.print_json(result ? *result : Json{{"status", "timeout"}, {"contribution_id", id}});
  } else if (result) {
    console.print(polled_result_line(*result), shell::styles::green);
  } else {
    console.print("⏳ Evaluation still in progress. Check later:");
    console.print("  vorlix eval contribution " + id);
  }
  return shell::EXIT_OK;
}

std::string score_line(const Json& data) { return "✓ Score: " + scored_figures(data); }

int eval_streaming(api::VorlixClient& client, const std::string& id, const Context& ctx) {
  auto console = ctx.console();
  // The callbacks below capture this spinner, the console and the id by reference, so these must
  // outlive the call that follows the stream.
  std::optional<shell::Spinner> spinner;
  EventFlow flow;
  flow.error_fallback = "unknown error";
  flow.interrupted_line = "Interrupted. Evaluation may still be running on the server.";
  flow.broke_off_note =
      "The evaluation may still be running on the server. Check later: vorlix eval contribution " + id;
  flow.on_record = [&](const api::StreamEvent& event) {
    if (ctx.summary && event.event == "scored") ctx.summary->line(score_line(event.data));
  };
  flow.on_event = [&](const api::StreamEvent& event) {
    if (event.event == "evaluating") {
      const std::string text = "Evaluating " + id + "...";
      // The previous spinner is stopped first in both modes; in CI mode a plain line takes the
      // place of the animation.
      spinner.reset();
      if (ctx.settings.ci) {
        console.print(text);
      } else {
        spinner.emplace(console, text);
      }
    } else if (event.event == "scored") {
      // Stopped before printing, so the score does not land in the middle of a running animation.
      spinner.reset();
      console.print(score_line(event.data), shell::styles::green);
      const std::string rationale = api::text_field(event.data, {"rationale"});
      if (!rationale.empty())
        console.print("  " + support::cp_prefix(rationale, RATIONALE_PREVIEW), shell::styles::dim);
    }
  };
  // The test is for the presence of a code, not its value: an exit code of 0 also returns here,
  // and only an empty optional leads on to polling.
  if (const auto code = follow_event_stream(ctx, client.evaluate_stream(id), spinner, flow)) return *code;
  // The service has no stream for this: ask for the evaluation and poll for its result.
  return eval_polling(client, id, ctx);
}

int run_eval_contribution(const ContributionOptions& o, const Context& ctx) {
  const auto client = open_client(ctx, Structured::json_only);
  return o.wait ? eval_streaming(*client, o.contribution_id, ctx) : eval_async(*client, o.contribution_id, ctx);
}

}  // namespace

std::optional<Json> poll_for_result(api::VorlixClient& client, const std::string& contribution_id,
                                    const std::function<void(double)>& sleep) {
  // Counts nominal waiting, not the time requests take: `waited` runs 0, 3, ... 117, which makes
  // at most 40 polls. Slow answers stretch the real duration beyond 120 seconds.
  for (int waited = 0; waited < MAX_POLL_SECONDS; waited += POLL_INTERVAL) {
    // The wait precedes the request, so even an evaluation that is already finished is seen after
    // one interval at the earliest.
    sleep(POLL_INTERVAL);
    Json contribution;
    try {
      contribution = api::unwrap_data(client.get(api::endpoints::contribution(contribution_id)));
    } catch (const api::APIError&) {
      // A failed request still uses up its interval, so a service that keeps failing ends in
      // nullopt instead of an endless loop. Exceptions of other types are not caught and end the
      // polling.
      continue;  // a passing failure; the next poll may get through
    }
    if (is_final(contribution)) return contribution;
  }
  return std::nullopt;
}

std::string polled_result_line(const Json& contribution) {
  const Json* actual = api::field(contribution, {"actual_value"});
  // The actual value wins when it holds something; otherwise the assigned units stand in. With no
  // actual_value, units_assigned 12 and an evaluation score of 0.86, the line shows 12 units and
  // gives the score as the confidence.
  const Json* units =
      actual != nullptr && !support::is_empty_value(*actual) ? actual : api::field(contribution, {"units_assigned"});
  if (units == nullptr) return "✓ Evaluation complete — status: " + api::text_field(contribution, {"status"});

  const Json* evaluation = api::field(contribution, {"evaluation"});
  const Json empty = Json::object();
  // `empty` is a named local so that both arms are lvalues and `e` refers to one of them without a
  // copy; it has to stay in scope as long as `e` is used.
  const Json& e = evaluation != nullptr && evaluation->is_object() ? *evaluation : empty;
  const Json* score = api::field(e, {"score"});
  // The evaluation's own confidence is the fallback; if that is missing as well, the line ends
  // after the units.
  if (score == nullptr || support::is_empty_value(*score)) score = api::field(e, {"confidence"});

  std::string line = "✓ Score: " + support::value_text(*units) + " units";
  if (score != nullptr) line += " (confidence: " + format_percent(*score) + ")";
  return line;
}

Command eval_contribution_command() {
  // The options store raw pointers into this object and the run callback shares its ownership,
  // which keeps the parsed values alive until the command runs. Copies of the Command share one
  // set of values.
  auto o = std::make_shared<ContributionOptions>();
  return Command{
      .name = "contribution",
      .help = "Trigger AI evaluation on a contribution by ID.",
      .footer =
          "Examples:\n"
          "  vorlix eval contribution <id>             # stream the evaluation as it happens\n"
          "  vorlix eval contribution <id> --no-wait   # only queue it\n"
          "  vorlix eval <id>                          # the same, shorter\n",
      .options = {value("contribution_id", &o->contribution_id, "The contribution's ID")
                      .mandatory()
                      .suggesting(Suggest::contributions),
                  flag("--wait,!--no-wait", &o->wait, "Wait for evaluation to complete").text("[default: wait]")},
      .run =
          [o](const Context& ctx) {
            return run_with_step_summary(ctx, "vorlix eval contribution",
                                         [o](const Context& c) { return run_eval_contribution(*o, c); });
          },
      // The members of its events, of the contribution a poll ends with, and of a queued request.
      .json_fields = {"event", "contribution_id", "units", "confidence", "scope", "rationale", "message", "id",
                      "status", "units_assigned", "actual_value", "evaluation"},
  };
}

}  // namespace vorlix::commands
