/*
 * Helpers shared by the commands: reporting failures, opening a client, following an event stream,
 * and turning the service's JSON into lists and figures. Failures take the structured form only if
 * the command's mode allows the run's format, and go to standard error as red text otherwise. The
 * figure formatters accept absent or oddly typed values, so an incomplete record still prints.
 */
#include "commands/common.h"

#include <unistd.h>

#include "api/records.h"
#include "git/git.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/text.h"
#include "sys/interrupt.h"
#include "sys/process.h"

namespace vorlix::commands {

namespace {

// Booleans count as 1 or 0, and whatever names no number gives 0.
double number_or_zero(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) {
    // A number sent as text still reads as the number it names.
    const std::string text = support::strip(value.get<std::string>());
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "12.5" gives 12.5, while "12 units" stops strtod at the
    // space and falls through to 0.
    if (!text.empty() && end && *end == '\0') return d;
  }
  return 0.0;
}

}  // namespace

// With json_only, a YAML run gets false here and so the plain text.
bool structured(const shell::RunSettings& ctx, Structured mode) {
  switch (mode) {
    case Structured::json_only: return shell::is_json(ctx);
    case Structured::json_or_yaml: return shell::is_structured(ctx);
    case Structured::never: return false;
  }
  return false;
}

void report_failure(const shell::RunSettings& ctx, Structured mode, const std::string& message, const Json& extra) {
  report_failure_worded(ctx, mode, message, "✗ " + message, extra);
}

void report_failure_worded(const shell::RunSettings& ctx, Structured mode, const std::string& message,
                           const std::string& text, const Json& extra) {
  if (structured(ctx, mode)) {
    Json out = Json::object();
    out["error"] = message;
    // Copied after the message, so a key "error" in extra would replace it.
    for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
    shell::print_structured(ctx, out);
    return;
  }
  shell::get_err_console().print(text, shell::styles::red);
}

std::unique_ptr<api::VorlixClient> open_client(const shell::RunSettings& ctx, Structured mode) {
  try {
    return std::make_unique<api::VorlixClient>();
  } catch (const api::AuthError& e) {
    report_failure(ctx, mode, e.what());
    // Thrown rather than returned, so callers need no null check; the failure has already been
    // reported, and other exceptions pass through.
    throw shell::CommandExit{shell::EXIT_AUTH};
  }
}

Json event_object(const std::string& type, const Json& data) {
  Json out = Json::object();
  out["event"] = type;
  if (data.is_object()) {
    // Members of an object are laid beside "event": type "score" with {"units": 3} becomes
    // {"event": "score", "units": 3}. Other values go under "data", and null adds nothing.
    for (auto it = data.begin(); it != data.end(); ++it) out[it.key()] = it.value();
  } else if (!data.is_null()) {
    out["data"] = data;
  }
  return out;
}

// Returns the exit code once the stream ends, fails or is interrupted. An empty result means the
// service answered 404; nothing is reported then, and the caller decides what follows.
std::optional<int> follow_event_stream(const shell::RunSettings& ctx, api::EventStream stream,
                                       std::optional<shell::Spinner>& spinner, const EventFlow& flow) {
  const bool json = shell::is_json(ctx);
  auto console = shell::get_console(ctx);
  try {
    while (auto event = stream.next()) {
      if (json) {
        shell::print_json(event_object(event->event, event->data));
      } else if (event->event == "error") {
        // The spinner is ended before the line is printed, here and on the other ways out, so the
        // two do not share the terminal line.
        spinner.reset();
        console.print("✗ " + api::text_field(event->data, {"message"}, flow.error_fallback), shell::styles::red);
        return shell::EXIT_GENERAL;
      } else {
        flow.on_event(*event);
      }
    }
    spinner.reset();
    return shell::EXIT_OK;
  } catch (const sys::Interrupted&) {
    spinner.reset();
    console.print();
    console.print(flow.interrupted_line);
    return shell::EXIT_SIGINT;
  } catch (const api::APIError& e) {
    spinner.reset();
    if (support::contains(e.what(), "404")) return std::nullopt;
    report_failure(ctx, Structured::json_only, e.what());
    return shell::EXIT_GENERAL;
  }
}

std::string format_units(const Json& value) { return support::format_fixed(number_or_zero(value), 0); }

// Takes a fraction: 0.85, or the text "0.85", prints as 85%.
std::string format_percent(const Json& value) { return support::format_fixed(number_or_zero(value) * 100, 0) + "%"; }

// Unlike format_units, a missing or non-numeric value is shown as pending, not as 0.
std::string units_or_pending(const Json* value) {
  const auto number = value ? api::number_value(*value) : std::nullopt;
  return number ? support::format_fixed(*number, 1) : "Pending";
}

// A null answer counts as an empty list; any other non-list throws, so callers can iterate the
// result without checking it.
Json answer_list(const Json& answer, const std::string& request) {
  const Json list = api::unwrap_data(answer);
  if (list.is_array()) return list;
  if (list.is_null()) return Json::array();
  throw std::runtime_error("The service's answer to " + request + " is not a list");
}

// The order of the checks sets precedence: a structured format wins over quiet, and quiet over
// CSV. Structured output comes before the empty check so that scripts receive an empty list, not a
// sentence.
void print_listing(const shell::RunSettings& ctx, const Json& list, const Listing& listing) {
  if (shell::is_structured(ctx)) {
    shell::print_structured(ctx, list);
    return;
  }
  if (list.empty()) {
    shell::get_console(ctx).print(listing.none);
    return;
  }
  if (listing.quiet) {
    std::string out;
    for (const auto& item : list) out += api::text_field(item, {"id"}) + "\n";
    shell::write_fd(STDOUT_FILENO, out);
    return;
  }
  if (listing.csv) {
    listing.print_csv(list);
    return;
  }
  listing.print_table(list);
  // A full page only suggests that more exist: with a limit of 20, exactly 20 rows bring the hint
  // and 19 do not.
  if (list.size() == static_cast<std::size_t>(listing.limit)) {
    auto console = shell::get_console(ctx);
    console.print();
    console.print("Showing first " + std::to_string(listing.limit) + ". Use --limit to see more.", shell::styles::dim);
  }
}

// A git that fails and one that cannot be started both count as no.
bool inside_work_tree(const std::string& cwd) {
  try {
    git::run_git({"rev-parse", "--is-inside-work-tree"}, cwd);
    return true;
  } catch (const git::GitError&) {
    return false;
  } catch (const sys::SpawnError&) {
    return false;
  }
}

// The result refers into the record or to the static null, so the record must outlive it; a
// temporary must not be passed if the reference is kept.
const Json& member_or_null(const Json& record, std::string_view name) {
  static const Json null;
  if (!record.is_object()) return null;
  const auto it = record.find(name);
  return it != record.end() ? *it : null;
}

// Units 12, confidence 0.8 and scope 0.5 give "12 units (quality: 80%, scope: 50%)"; without a
// scope that part is left out.
std::string scored_figures(const Json& data) {
  std::string line = format_units(member_or_null(data, "units")) +
                     " units (quality: " + format_percent(member_or_null(data, "confidence"));
  if (const Json* scope = api::field(data, {"scope"})) line += ", scope: " + format_percent(*scope);
  return line + ")";
}

// A missing score prints as 0%, except scope, whose row is dropped.
void print_score_rows(shell::Console& console, const Json& scores) {
  console.print("  Confidence: " + format_percent(member_or_null(scores, "confidence_score")));
  console.print("  Novelty:    " + format_percent(member_or_null(scores, "novelty_score")));
  console.print("  Impact:     " + format_percent(member_or_null(scores, "impact_score")));
  console.print("  Alignment:  " + format_percent(member_or_null(scores, "alignment_score")));
  if (const Json* scope = api::field(scores, {"scope_score"})) console.print("  Scope:      " + format_percent(*scope));
}

std::string format_count(const Json& value, std::string_view missing) {
  if (value.is_null()) return std::string(missing);
  if (value.is_number_integer()) return support::format_thousands(value.get<long long>());
  return support::value_text(value);
}

CLI::Option* add_category_option(CLI::App& command, std::string& category, const std::string& help) {
  // Must precede capture_default_str, which records the value held at that moment. The transform
  // stores the listed spelling, so "design" becomes "DESIGN".
  category = CATEGORIES[0];
  return command.add_option("--category", category, help)
      ->transform(CLI::IsMember(std::vector<std::string>(std::begin(CATEGORIES), std::end(CATEGORIES)), CLI::ignore_case))
      ->capture_default_str();
}

}  // namespace vorlix::commands
