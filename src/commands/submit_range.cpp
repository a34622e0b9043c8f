#include "commands/submit_range.h"

#include <string>
#include <vector>

#include "api/records.h"
#include "commands/figures.h"
#include "commands/report.h"
#include "commands/step_summary.h"
#include "commands/submit.h"
#include "net/http.h"
#include "support/json.h"
#include "support/text.h"

namespace vorlix::commands {

namespace {

using support::Json;

std::string in_flight_message(const std::vector<std::string>& shas) {
  return "The " + std::to_string(shas.size()) + " commit(s) of the request on its way (" + shown_commits(shas) +
         ") may have been saved too.";
}

}  // namespace

}  // namespace vorlix::commands

namespace vorlix::commands::detail {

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
  if (counted(answer, "duplicates"))
    ctx.summary->line(api::text_field(answer, {"duplicates"}) + " duplicate(s) skipped");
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

}  // namespace vorlix::commands::detail

namespace vorlix::commands {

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

}  // namespace vorlix::commands
