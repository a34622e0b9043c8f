// What the commands share: reporting a handled failure in the run's output mode, opening the run's
// service client, event objects for JSON streaming output, and the number forms of score lines.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "shell/console.h"
#include "shell/run_settings.h"
#include "support/json.h"

namespace vorlix::commands {

using support::Json;

// Which output formats a command answers in structured form: most test for JSON only (YAML then
// prints the human text); a few honour YAML as well; some failures stay text in every format.
enum class Structured { json_only, json_or_yaml, never };

bool structured(const shell::RunSettings& ctx, Structured mode);

// A failure the command handles: {"error": <message>, ...extra members} on standard output in
// structured mode, otherwise "✗ <message>" on standard error.
void report_failure(const shell::RunSettings& ctx, Structured mode, const std::string& message,
                    const Json& extra = Json::object());

// The same where the two forms are worded differently ("Not a git repository" in JSON, "✗ Not a
// git repository." as text): `text` is printed on standard error as it stands.
void report_failure_worded(const shell::RunSettings& ctx, Structured mode, const std::string& message,
                           const std::string& text, const Json& extra = Json::object());

// The run's one service client. Without an API key the failure is reported as above and the
// command ends with exit 2 (shell::CommandExit).
std::unique_ptr<api::VorlixClient> open_client(const shell::RunSettings& ctx, Structured mode);

// One streamed event as printed in JSON mode: `event` first, then the data members in their order
// (a data member named "event" takes the first position's value).
Json event_object(const std::string& type, const Json& data);

// A streamed evaluation as the commands follow it. `on_event` sees every event but `error`, in
// human mode only; it may start and stop `spinner`, the flow's one status line.
struct EventFlow {
  std::function<void(const api::StreamEvent&)> on_event;
  std::string error_fallback;    // the message of an `error` event that names none
  std::string interrupted_line;  // printed after a blank line when Ctrl-C ends the stream
};

// Follows `stream` to its end. JSON mode prints every event as an object (`error` too) and ends
// with 0. Human mode hands each event to the flow; an `error` event prints "✗ <message>" in red and
// ends with 1 at once. Ctrl-C prints a blank line and the flow's line in every mode and ends with
// 130. An APIError whose message holds "404" (the service has no such stream) gives nullopt so that
// the caller can fall back; any other is reported and ends with 1. The spinner is stopped whatever
// ends the stream.
std::optional<int> follow_event_stream(const shell::RunSettings& ctx, api::EventStream stream,
                                       std::optional<shell::Spinner>& spinner, const EventFlow& flow);

// Whole units, rounded half to even ("12" for 12.5); 0 for a missing or null value.
std::string format_units(const Json& value);
// A fraction as a whole percentage ("86%" for 0.855); 0 for a missing or null value.
std::string format_percent(const Json& value);

// Units with one decimal ("12.0"), rounded half to even; "Pending" for a missing or null value and
// for one that does not read as a number (numeric text reads as its number).
std::string units_or_pending(const Json* value);

// The list in a listing's answer: a bare list, or a list wrapped in `data`; an answer without
// content lists nothing. Any other shape is a fault of the service: a runtime error that names
// `request` ("GET /v1/projects").
Json answer_list(const Json& answer, const std::string& request);

// How a listing command shows its list. The forms are tried in order: structured (JSON or YAML,
// the list as given), `none` for an empty list, ids only (`quiet`), CSV, and the table, followed by
// a "Showing first <limit>" note when the list is as long as the limit.
struct Listing {
  std::string none;
  bool quiet = false;
  bool csv = false;
  int limit = 0;
  std::function<void(const Json&)> print_csv;
  std::function<void(const Json&)> print_table;
};
void print_listing(const shell::RunSettings& ctx, const Json& list, const Listing& listing);

// True when git reports a work tree here; git failing or not starting both count as no.
bool inside_work_tree(const std::string& cwd = {});

// A member of an answer, or null when it is missing (or the answer is not an object).
const Json& member_or_null(const Json& record, std::string_view name);
// The figures of a scored event: "<units> units (quality: <confidence>%, scope: <scope>%)", the
// scope only when the event has one.
std::string scored_figures(const Json& data);
// The score rows of an evaluation's results: confidence, novelty, impact and alignment, then the
// scope when the evaluation has one.
void print_score_rows(shell::Console& console, const Json& scores);
// A whole count with comma thousands separators ("12,345"); any other value in its JSON form, a
// text as it stands; `missing` for a missing or null value.
std::string format_count(const Json& value, std::string_view missing);

// The evaluation categories, sent in upper case.
inline constexpr const char* CATEGORIES[] = {"TECHNICAL", "RESEARCH", "DESIGN", "MARKETING", "BUSINESS", "STEWARDSHIP"};
// `--category`: one of CATEGORIES in any letter case, stored in upper case; default TECHNICAL.
CLI::Option* add_category_option(CLI::App& command, std::string& category, const std::string& help);

}  // namespace vorlix::commands
