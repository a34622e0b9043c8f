/*
 * Has the service evaluate a remote repository and shows its scores. The URL is checked first,
 * then a client is opened and either one blocking request or an event stream does the work; a
 * stream that yields no exit code falls back to the blocking request. Both ways pass what the
 * service returns through hide_credentials before it is displayed or recorded, and both end in the
 * same display and summary functions, so a "complete" event is read with the same members as a
 * synchronous result.
 */
#include "commands/eval_repo.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "commands/category.h"
#include "commands/event_flow.h"
#include "commands/figures.h"
#include "commands/report.h"
#include "commands/step_summary.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/numbers.h"
#include "support/text.h"
#include "support/urls.h"

namespace vorlix::commands {

namespace {

using support::Json;

constexpr const char* URL_SCHEME = "https://";

struct RepoOptions {
  std::string url;
  std::string category = "TECHNICAL";
  bool watch = false;
};

// Returns a reference into `record`, or to a shared empty object when the member is missing or of
// another type, so callers can read on without checks. The empty object is static because the
// reference outlives this call; `record` must outlive the reference.
const Json& object_member(const Json& record, std::string_view name) {
  static const Json empty = Json::object();
  const Json* value = api::field(record, {name});
  return value != nullptr && value->is_object() ? *value : empty;
}

// "Scanned <files> files, <lines> lines | <sampled> sampled (<strategy>, <tier>)", of which only
// the figures the event holds are shown: a missing one is not a zero, and empty brackets say nothing.
std::string sampling_summary(const Json& data) {
  const auto known = [&data](const char* name) {
    const Json* value = api::field(data, {name});
    return value != nullptr && !support::is_empty_value(*value);
  };
  // The file count is written without a check: the caller prints this summary only when
  // total_files holds a value.
  std::string line = "Scanned " + api::text_field(data, {"total_files"}) + " files";
  if (known("total_lines")) line += ", " + format_count(member_or_null(data, "total_lines"), "0") + " lines";
  std::vector<std::string> how;
  for (const char* name : {"strategy", "tier"})
    if (known(name)) how.push_back(api::text_field(data, {name}));
  // With 120 files, 30 sampled and strategy "priority" but no lines or tier, the result is
  // "Scanned 120 files | 30 sampled (priority)". Without files_sampled the right half reads
  // "sampled (priority)", and with none of the three the bar is left out too.
  if (known("files_sampled") || !how.empty()) {
    line += " | " + (known("files_sampled") ? api::text_field(data, {"files_sampled"}) + " sampled" : "sampled");
    if (!how.empty()) line += " (" + support::join(how, ", ") + ")";
  }
  return line;
}

std::string batch_text(const Json& data) {
  // The index counts from zero and is shown from one: batch_index 2 with total_batches 5 gives
  // "Evaluating batch 3/5...". If both are missing, the text reads 1/1.
  const auto index = api::number_field(data, {"batch_index"}).value_or(0);
  const Json* total = api::field(data, {"total_batches"});
  return "Evaluating batch " + support::format_fixed(index + 1, 0) + "/" +
         (total != nullptr ? support::value_text(*total) : std::string("1")) + "...";
}

// The service echoes the URL it was given; a token written into it (a private repository's) goes
// to the service, which clones with it, but never to the terminal, a log or the CI summary.
void hide_typed_credentials(Json& value, const std::string& typed, const std::string& shown) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // `text` refers into `value`, so the replacement must be complete as a separate string before
    // it is assigned over it.
    if (support::contains(text, typed)) value = support::replace_all(text, typed, shown);
  } else if (value.is_structured()) {
    // Walks arrays and objects alike, to any depth. For an object the loop yields the member
    // values, so member names stay as they are.
    for (auto& member : value) hide_typed_credentials(member, typed, shown);
  }
}

void hide_credentials(Json& value, const RepoOptions& o) {
  const std::string shown = support::shown_url(o.url);
  if (shown != o.url) hide_typed_credentials(value, o.url, shown);
}

// The CI summary of a repository's evaluation: what was evaluated and its figures.
void record_repo_results(const Context& ctx, const Json& result) {
  // No summary object means there is nothing to record to, so callers need not test for it.
  if (!ctx.summary) return;
  const Json& meta = object_member(result, "repo_metadata");
  std::vector<std::pair<std::string, std::string>> figures = {
      {"Repository", api::text_field(meta, {"name"}, "?")},
      {"Files", api::text_field(meta, {"total_files"}, "?")},
      {"Lines", format_count(member_or_null(meta, "total_lines"), "?")},
  };
  // The score rows follow the three repository figures, so the summary keeps the order of the
  // terminal display.
  for (auto& figure : score_rows(object_member(result, "scores"))) figures.push_back(std::move(figure));
  record_figures(ctx, figures);
}

int eval_sync(api::VorlixClient& client, const RepoOptions& o, const Context& ctx) {
  const bool json = ctx.json();
  auto console = ctx.console();
  if (!json) {
    console.print("Evaluating " + support::shown_url(o.url) + "...");
    console.print();
  }
  Json result;
  {
    // Confined to this block, so the spinner has ended by the time the results are printed.
    std::optional<shell::Spinner> spinner;
    if (!json && !ctx.settings.ci) spinner.emplace(console, "Cloning and evaluating...");
    try {
      result = client.eval_repo(o.url, o.category);
      // Must come before the summary and both kinds of output below, which use `result` as they
      // find it.
      hide_credentials(result, o);
    } catch (const api::APIError& e) {
      // Stopped by hand because the failure is reported inside the block, while the spinner would
      // otherwise still be running.
      spinner.reset();
      // The error text may quote the URL as well. Wrapping it in a Json string lets the same
      // replacement work on it before it is reported.
      Json message = e.what();
      hide_credentials(message, o);
      const std::string text = message.get<std::string>();
      report_failure_worded(ctx, Structured::json_only, text, "✗ Evaluation failed: " + text);
      return shell::EXIT_GENERAL;
    }
  }
  record_repo_results(ctx, result);
  if (json) {
    ctx.print_json(result);
  } else {
    display_repo_results(console, result);
  }
  return shell::EXIT_OK;
}

int eval_streaming(api::VorlixClient& client, const RepoOptions& o, const Context& ctx) {
  auto console = ctx.console();
  // One spinner at a time: each phase replaces the one before it.
  std::optional<shell::Spinner> spinner;
  auto phase = [&](const std::string& text) {
    spinner.reset();
    if (ctx.settings.ci) {
      console.print(text);
    } else {
      spinner.emplace(console, text);
    }
  };
  EventFlow flow;
  flow.error_fallback = "Unknown error";
  flow.interrupted_line = "Interrupted.";
  // The two callbacks below do no hiding of their own, so they depend on this having changed the
  // event before they see it.
  flow.rewrite = [&](api::StreamEvent& event) { hide_credentials(event.data, o); };
  flow.on_record = [&](const api::StreamEvent& event) {
    if (event.event == "complete") record_repo_results(ctx, event.data);
  };
  flow.on_event = [&](const api::StreamEvent& event) {
    const Json& data = event.data;
    if (event.event == "cloning") {
      phase("Cloning repository...");
    } else if (event.event == "sampling") {
      // The summary line is printed between two spinners: the cloning one is stopped first, and
      // the sampling one starts after it.
      spinner.reset();
      const Json* files = api::field(data, {"total_files"});
      // Skipped without a file count, since the line would otherwise begin with a missing figure.
      if (files != nullptr && !support::is_empty_value(*files)) console.print(sampling_summary(data));
      phase("Sampling files...");
    } else if (event.event == "evaluating") {
      phase(batch_text(data));
    } else if (event.event == "complete") {
      spinner.reset();
      display_repo_results(console, data);
    }
  };
  // Any exit code, 0 included, ends the command here; only an empty optional goes on to the
  // synchronous request.
  if (const auto code = follow_event_stream(ctx, client.eval_repo_stream(o.url, o.category), spinner, flow))
    return *code;
  // The service has no stream for repository evaluation: one request does it all.
  if (!ctx.json()) console.print("(streaming unavailable — using synchronous eval)");
  // Starts the evaluation afresh with its own heading, spinner and error handling; nothing from
  // the stream is carried over.
  return eval_sync(client, o, ctx);
}

int run_eval_repo(const RepoOptions& o, const Context& ctx) {
  // Checked before anything else, the key included: the service clones over HTTPS only.
  if (const auto message = repo_url_problem(o.url)) {
    // A bad URL ends with the validation code, unlike the general code of a failed evaluation, so
    // a script can tell the two apart. No client has been opened at this point.
    report_failure_worded(ctx, Structured::json_only, *message, *message);
    return shell::EXIT_VALIDATION;
  }
  const auto client = open_client(ctx, Structured::json_only);
  return o.watch ? eval_streaming(*client, o, ctx) : eval_sync(*client, o, ctx);
}

}  // namespace

std::optional<std::string> repo_url_problem(const std::string& url) {
  if (support::starts_with(url, URL_SCHEME)) return std::nullopt;
  // Appended, not added up: GCC 12 at -O2 takes the sum for a write past the first string's inline
  // buffer (-Warray-bounds, a known false report).
  return std::string("URL must start with ").append(URL_SCHEME);
}

// Tolerates a partial result: missing names and counts appear as "?", while the sampling line, the
// rationale and the duration are dropped when there is nothing to show.
void display_repo_results(shell::Console& console, const Json& result) {
  const Json& meta = object_member(result, "repo_metadata");
  console.print(api::text_field(meta, {"name"}, "?"), shell::styles::bold);
  console.print("  " + api::text_field(meta, {"total_files"}, "?") + " files, " +
                format_count(member_or_null(meta, "total_lines"), "?") + " lines");
  const Json& sampling = object_member(result, "sampling");
  if (!sampling.empty()) {
    console.print("  Sampled " + api::text_field(sampling, {"files_sampled"}, "?") + "/" +
                      api::text_field(sampling, {"files_total"}, "?") + " files (" +
                      api::text_field(sampling, {"strategy"}, "?") + ", " + api::text_field(sampling, {"tier"}, "?") +
                      " repo)",
                  shell::styles::dim);
  }
  console.print();
  console.print("Evaluation Results", shell::styles::bold);
  const Json& scores = object_member(result, "scores");
  print_score_rows(console, scores);
  console.print();
  const std::string rationale = api::text_field(result, {"rationale"});
  if (!rationale.empty()) console.print(rationale, shell::styles::dim);
  const auto duration_ms = api::number_field(result, {"eval_duration_ms"});
  // A duration of zero is treated like a missing one. Otherwise milliseconds become seconds with
  // one decimal: 12345 gives "Completed in 12.3s".
  if (duration_ms && *duration_ms != 0) {
    console.print();
    console.print("Completed in " + support::format_fixed(*duration_ms / 1000.0, 1) + "s", shell::styles::dim);
  }
}

Command eval_repo_command() {
  // Shared between the option table, which writes through raw pointers, and the run callback,
  // whose copy of the pointer keeps the values alive. The defaults in RepoOptions hold for
  // whatever the command line leaves out.
  auto o = std::make_shared<RepoOptions>();
  return Command{
      .name = "repo",
      .help = "Evaluate a remote repository by URL.",
      .footer =
          "The service clones the repository, samples its files by priority and returns evaluation\n"
          "scores; no project is created. --watch shows the progress in real time (cloning,\n"
          "sampling, scoring).\n\n"
          "Examples:\n"
          "  vorlix eval repo https://github.com/owner/repo\n"
          "  vorlix eval repo https://github.com/owner/repo --category RESEARCH\n"
          "  vorlix eval repo https://github.com/owner/repo --watch\n",
      .options = {value("url", &o->url, "The repository's https:// URL").mandatory(),
                  category_option(&o->category, "Evaluation category"),
                  flag("--watch", &o->watch, "Stream progress events in real-time (SSE)")},
      .run =
          [o](const Context& ctx) {
            return run_with_step_summary(ctx, "vorlix eval repo",
                                         [o](const Context& c) { return run_eval_repo(*o, c); });
          },
  };
}

}  // namespace vorlix::commands
