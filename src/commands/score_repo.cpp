/*
 * Scores the current content of files and directories: it samples them within a token budget,
 * sends the sample to the service in batches and merges the answers into one result. The order of
 * steps matters: targets that lead out of the work tree through a link are refused before any file
 * is read, the secret guard sees content while the sample is built, and a dry run ends before a
 * client is opened or a project created. Batches that fail are set aside, and the outcome goes to
 * the CI summary as well as to the terminal or the JSON document.
 */
#include "commands/score_repo.h"

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "api/client.h"
#include "api/records.h"
#include "commands/category.h"
#include "commands/figures.h"
#include "commands/repo_project.h"
#include "commands/report.h"
#include "commands/secret_guard.h"
#include "commands/step_summary.h"
#include "git/git.h"
#include "git/repo.h"
#include "logging/log.h"
#include "sampling/batcher.h"
#include "sampling/sampler.h"
#include "shell/exit_codes.h"
#include "shell/output.h"
#include "support/numbers.h"
#include "support/paths.h"
#include "support/text.h"

namespace vorlix::commands {

namespace {

using support::Json;

// Limits the dry run's table only; the JSON form lists every selected file. With 120 files
// selected the table shows 50 and the note below it says 70 more.
constexpr std::size_t PREVIEW_ROWS = 50;
// The scores combined across batches, in the order the aggregate lists them.
constexpr std::array<std::string_view, 5> SCORE_FIELDS = {"confidence_score", "novelty_score", "impact_score",
                                                          "alignment_score", "scope_score"};

constexpr const char* SCORING_HELP =
    "Files are selected by priority (recency, structural importance, dependency weight), and the\n"
    "token budget scales automatically with the size of the repository.\n";
constexpr const char* SCORE_REPO_CONTRAST =
    "Unlike `vorlix submit`, which scores commits and their diffs, this scores the current state of\n"
    "the code: its quality, architecture and value.\n";

std::string examples(std::string_view command) {
  const std::string c = "  vorlix " + std::string(command);
  return "Examples:\n" + c + " src/main.py\n" + c + " src/\n" + c + " src/ lib/ --category RESEARCH\n" + c +
         " . --dry-run\n";
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A link to a regular file counts as one too, since stat looks at what the link leads to.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The fully resolved form of `path`, or empty when it cannot be resolved.
std::string resolved_path(const std::string& path) {
  // realpath writes up to PATH_MAX bytes into a buffer given by the caller, so a smaller one could
  // overflow. It also needs every component of the path to exist, and a failure becomes the empty
  // string that callers test for.
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Compares whole path components, not just leading characters: for the directory /w/repo,
// /w/repo/src lies within it and /w/repo2 does not, because the character after the prefix must be
// a slash. A directory that ends in a slash, such as the root, needs no further one. Both paths
// must already be absolute and normalised, and `dir` must not be empty, since its last character
// is read.
bool lies_within(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         (dir.back() == '/' || path[dir.size()] == '/'));
}

// Keeps the target as the user typed it next to the place it resolves to, so that the refusal can
// name both.
struct LinkEscape {
  std::string target;
  std::string points_to;
};

// A target inside the work tree that reaches outside it through a symbolic link (a committed
// `keys -> ~/.ssh`, say) would upload files the user never meant to send. A path the user types
// that is itself outside the work tree is taken as meant.
std::optional<LinkEscape> escaping_target(const std::vector<std::string>& typed, const std::string& cwd) {
  if (!git::inside_work_tree(cwd)) return std::nullopt;
  std::string top;
  try {
    top = resolved_path(git::run_git({"rev-parse", "--show-toplevel"}, cwd));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (top.empty()) return std::nullopt;
  // The working directory is resolved just as the top of the work tree is, so both are spelled
  // alike. If the user had entered the repository through a link, an unresolved base would make
  // targets inside it look as if they lay outside.
  const std::string base = resolved_path(cwd);
  for (const auto& target : typed) {
    // Only the text of the path is normalised here. Resolving it now would replace the links that
    // the loop below has to find.
    const std::string absolute = support::normalize_path(support::join_path(base, target));
    // The top itself has no component below it to examine, and a target outside the tree is left
    // alone.
    if (absolute == top || !lies_within(absolute, top)) continue;
    bool through_link = false;
    // Tests each component below the top in turn. With the top /w/r and the target /w/r/a/keys,
    // the first round looks at /w/r/a; the second finds no further slash, so substr takes the
    // whole path, which is tested before the loop ends. lstat is needed because stat would follow
    // the link and never report one.
    for (std::size_t slash = top.size(); slash != std::string::npos && !through_link;) {
      slash = absolute.find('/', slash + 1);
      struct stat st {};
      const std::string prefix = absolute.substr(0, slash);
      through_link = ::lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    if (!through_link) continue;
    const std::string resolved = resolved_path(absolute);
    // A link that stays inside the work tree is accepted; only one whose resolved target lies
    // outside it is returned, and the first such target ends the search.
    if (!resolved.empty() && !lies_within(resolved, top)) return LinkEscape{target, resolved};
  }
  return std::nullopt;
}

// Nothing to score: the failure names the targets as typed.
int nothing_to_score(const Context& ctx, const std::string& error, const std::string& human,
                     const std::vector<std::string>& typed) {
  // Scripts get the typed targets as an extra member beside the error. The status is returned, not
  // thrown, so the caller has to pass it on.
  report_failure_worded(ctx, Structured::json_only, error, human, Json{{"targets", typed}});
  return shell::EXIT_GENERAL;
}

// The caller picks the console, which lets a piped dry run send these lines to standard error. The
// lines on ignored and held back files appear only when there were some.
void print_scan_summary(shell::Console console, const sampling::SampleResult& sample, bool blank_after) {
  console.print("Scanned " + std::to_string(sample.total_files_scanned) + " file(s), " +
                support::format_thousands(static_cast<long long>(sample.total_lines_scanned)) +
                " lines | tier=" + std::string(sampling::value_of(sample.tier)) +
                " strategy=" + std::string(sampling::value_of(sample.strategy)));
  if (sample.ignored_files_skipped > 0)
    console.print("Left out " + std::to_string(sample.ignored_files_skipped) + " file(s) that git ignores");
  if (sample.held_back_files > 0)
    console.print("Held back " + std::to_string(sample.held_back_files) + " file(s) with possible credentials");
  console.print("Selected " + std::to_string(sample.files.size()) + " files within " +
                support::format_thousands(static_cast<long long>(sample.token_budget)) + " token budget (" +
                support::format_thousands(static_cast<long long>(sample.tokens_used)) + " used)");
  if (blank_after) console.print();
}

// The service's answer may carry the id at the top or inside `data`; the top one wins. The result
// is empty when neither place has one, and callers then leave the contribution line out.
std::string contribution_id_of(const Json& result) {
  std::string id = api::text_field(result, {"id"});
  if (id.empty()) id = api::text_field(member_or_null(result, "data"), {"id"});
  return id;
}

// The CI summary of a scoring: the figures, the batches that failed, the contribution.
void record_result(const Context& ctx, const Json& result, std::size_t succeeded, std::size_t batches,
                   const std::string& last_failure) {
  if (!ctx.summary) return;
  if (const Json* evaluation = evaluation_of(result)) {
    auto figures = score_rows(*evaluation);
    if (const auto points = api::number_field(*evaluation, {"points_earned"}))
      figures.emplace_back("Points", support::format_fixed(*points, 4));
    if (const Json* units = api::field(*evaluation, {"units_assigned"}))
      figures.emplace_back("Units", format_units(*units));
    record_figures(ctx, figures);
  } else {
    ctx.summary->line("Contribution submitted — evaluation pending.");
  }
  // The counts are of batches, not files: with 3 of 4 scored, the summary says that 1 of 4 failed.
  // Only the most recent error text is given here.
  if (succeeded < batches)
    ctx.summary->failure(std::to_string(batches - succeeded) + " of " + std::to_string(batches) +
                         " batches failed; the result comes from the others. Last failure: " + last_failure);
  if (const std::string id = contribution_id_of(result); !id.empty()) ctx.summary->line("Contribution: " + id);
}

void print_dry_run(const Context& ctx, const sampling::SampleResult& sample, const std::string& score_type,
                   const std::vector<std::string>& targets, const SecretGuard& guard) {
  // In JSON mode the whole preview is one document, including the guard's findings, and the table
  // and notes below are skipped.
  if (ctx.json()) {
    Json files = Json::array();
    for (const auto& f : sample.files)
      files.push_back(
          Json{{"path", f.info->path}, {"lines", f.info->lines}, {"priority", f.priority}, {"reason", f.reason}});
    ctx.print_json(Json{{"dry_run", true},
                        {"score_type", score_type},
                        {"targets", targets},
                        {"tier", sampling::value_of(sample.tier)},
                        {"strategy", sampling::value_of(sample.strategy)},
                        {"total_files_scanned", sample.total_files_scanned},
                        {"total_lines", sample.total_lines_scanned},
                        {"ignored_files_skipped", sample.ignored_files_skipped},
                        {"secret_files_held_back", sample.held_back_files},
                        {"files_selected", sample.files.size()},
                        {"token_budget", sample.token_budget},
                        {"tokens_used", sample.tokens_used},
                        {"files", files},
                        {"secret_findings", guard.findings_json()}});
    return;
  }
  shell::Table table;
  table.columns = {
      {"File", shell::styles::cyan, 0, shell::Justify::left},
      {"Lines", shell::styles::plain, 0, shell::Justify::right, shell::Fit::keep},
      {"Priority", shell::styles::plain, 0, shell::Justify::right, shell::Fit::keep},
      {"Reason", shell::styles::dim, 0, shell::Justify::left},
  };
  for (std::size_t i = 0; i < sample.files.size() && i < PREVIEW_ROWS; ++i) {
    const auto& f = sample.files[i];
    table.rows.push_back({f.info->path, std::to_string(f.info->lines), support::format_fixed(f.priority, 2), f.reason});
  }
  auto console = ctx.console();
  console.print_table(table);
  // The notes are for the reader: a script reading the rows gets them on standard error.
  auto notes = console.piped() ? ctx.err_console() : console;
  if (sample.files.size() > PREVIEW_ROWS)
    notes.print("  ... and " + std::to_string(sample.files.size() - PREVIEW_ROWS) + " more files", shell::styles::dim);
  if (!console.piped()) notes.print();
  notes.print("Remove --dry-run to submit for scoring.", shell::styles::dim);
}

// Any failure to read the remote counts as having none.
std::string repository_url(const git::Repo& repo) {
  try {
    return git::get_repo_url(repo.dir);
  } catch (const std::exception& e) {
    // The reason goes to the debug log only. The empty URL makes resolve_repo_project end the
    // command with its hint about --project-id.
    logging::logger().debug("No repository URL: {}", e.what());
    return {};
  }
}

// What stays the same for every batch of a run. The members are references, so the options,
// targets, sample and ids must outlive it; score_repo keeps them as locals or parameters until the
// last batch is sent.
struct Request {
  const ScoreOptions& options;
  const std::vector<std::string>& targets;
  const sampling::SampleResult& sample;
  const std::string& score_type;
  const std::string& project_id;
  std::size_t total_batches;
};

// Builds the body for one batch. `files` holds that batch's content alone, while `paths` and the
// sampling figures describe the whole run, so a body with 10 files may say that 40 were sampled.
Json score_paths_body(const Request& r, const sampling::Batch& batch) {
  Json files = Json::array();
  for (const auto& f : batch.files)
    files.push_back(Json{
        {"path", f.info->path}, {"content", f.content}, {"lines", f.info->lines}, {"size_bytes", f.info->size_bytes}});
  Json body = Json::object();
  body["paths"] = r.targets;
  body["files"] = std::move(files);
  body["score_type"] = r.score_type;
  body["category"] = support::ascii_upper(r.options.category);
  // A title or description that was not given is sent as null; the member itself is always
  // present.
  body["title"] = r.options.title ? Json(*r.options.title) : Json();
  body["description"] = r.options.description ? Json(*r.options.description) : Json();
  // The index goes out as the batcher counts it, whereas messages to the user add one: index 0 is
  // reported as batch 1.
  body["sampling_metadata"] =
      Json{{"tier", sampling::value_of(r.sample.tier)}, {"strategy", sampling::value_of(r.sample.strategy)},
           {"batch_index", batch.batch_index},          {"total_batches", r.total_batches},
           {"files_sampled", r.sample.files.size()},    {"files_total", r.sample.total_files_scanned},
           {"token_budget", r.sample.token_budget}};
  body["project_id"] = r.project_id;
  return body;
}

void display_results(shell::Console& console, const Json& result, std::size_t successful_batches, std::size_t batches) {
  if (const Json* evaluation = evaluation_of(result)) {
    console.print();
    console.print("Evaluation Results", shell::styles::bold);
    // The note appears when several answers were merged or some are lacking: 4 of 4 gives "from 4
    // batches", 3 of 4 gives "from 3 of 4 batches", and a single batch that succeeded gives no
    // note.
    if (successful_batches > 1 || successful_batches < batches)
      console.print("  (aggregated from " +
                        (successful_batches < batches ? std::to_string(successful_batches) + " of " : std::string()) +
                        std::to_string(batches) + " batches)",
                    shell::styles::dim);
    print_score_rows(console, *evaluation);
    if (const auto points = api::number_field(*evaluation, {"points_earned"}))
      console.print("  Points:     " + support::format_fixed(*points, 4));
    if (const Json* units = api::field(*evaluation, {"units_assigned"}))
      console.print("  Units:      " + format_units(*units));
    console.print();
    const std::string rationale = api::text_field(*evaluation, {"rationale"});
    if (!rationale.empty()) console.print(rationale, shell::styles::dim);
  } else {
    console.print("Contribution submitted — evaluation pending.", shell::styles::yellow);
  }
  if (const std::string id = contribution_id_of(result); !id.empty()) {
    console.print();
    console.print("Contribution: " + id, shell::styles::dim);
  }
}

}  // namespace

// Looks at the top of the answer first, then inside `data`. An empty object counts as no
// evaluation, which callers show as pending. The pointer returned refers into `answer`, so it must
// not be used once that is changed or destroyed.
const Json* evaluation_of(const Json& answer) {
  auto non_empty_object = [](const Json& v) { return v.is_object() && !v.empty(); };
  if (const Json& e = member_or_null(answer, "evaluation"); non_empty_object(e)) return &e;
  if (const Json& e = member_or_null(member_or_null(answer, "data"), "evaluation"); non_empty_object(e)) return &e;
  return nullptr;
}

// Merges batch answers by weighting each score with the tokens of its batch, so a large batch
// counts for more than a small one. With evaluated batches of 3000 tokens at 0.8 and 1000 tokens
// at 0.4, the score is (2400 + 400) / 4000 = 0.7. Without any results the answer is null.
Json aggregate_batch_results(const std::vector<BatchResult>& results) {
  if (results.empty()) return Json();
  double total = 0;
  for (const auto& r : results) total += static_cast<double>(r.second);
  // Guards the division below when every batch reports zero tokens; the weighted sums are then
  // zero as well.
  if (total == 0) total = 1;

  std::vector<std::pair<const Json*, double>> evaluated;
  for (const auto& [answer, tokens] : results)
    if (const Json* e = evaluation_of(answer)) evaluated.emplace_back(e, static_cast<double>(tokens));
  // With no evaluation in any answer there is nothing to average, so the last answer is passed on
  // unchanged and shows as pending.
  if (evaluated.empty()) return results.back().first;

  Json aggregate = Json::object();
  for (std::string_view name : SCORE_FIELDS) {
    double sum = 0;
    for (const auto& [e, tokens] : evaluated) sum += api::number_field(*e, {name}).value_or(0.0) * tokens;
    aggregate[std::string(name)] = support::round_half_even(sum / total, 4);
  }
  std::vector<std::string> rationales;
  for (const auto& [e, tokens] : evaluated) {
    std::string r = api::text_field(*e, {"rationale"});
    if (!r.empty()) rationales.push_back(std::move(r));
  }
  aggregate["rationale"] = support::join(rationales, " | ");

  // The first answer serves as the carrier, so its id and other members are those of the merged
  // result. The new evaluation holds only the combined scores and the joined rationales; points
  // and units of single batches are not carried over.
  Json first = results.front().first;
  if (first.is_object() && first.contains("evaluation")) {
    first["evaluation"] = std::move(aggregate);
  } else if (first.is_object() && member_or_null(first, "data").is_object()) {
    first["data"]["evaluation"] = std::move(aggregate);
  }
  return first;
}

// Failures end in two ways. The checks made here report and return a status, whereas open_client
// and resolve_repo_project report and then throw shell::CommandExit, so code placed after those
// calls cannot count on being reached.
int score_repo(const ScoreOptions& o, const Context& ctx, ScoreCommandName name) {
  const bool json = ctx.json();
  auto console = ctx.console();
  if (name == ScoreCommandName::score_repo && !json)
    ctx.err_console().print("Note: score-repo is deprecated. Use `vorlix eval code` instead.");

  const std::string& cwd = ctx.repo.dir;
  std::vector<std::string> targets;
  // What the user typed of the first target that exists: a missing one before it says nothing of
  // what is scored.
  std::optional<std::string> first_target;
  // A missing target is named on standard error and skipped, and the run goes on with the rest; it
  // fails only when none is left. In JSON mode a skipped target goes unmentioned unless all are
  // missing.
  for (const auto& target : o.targets) {
    if (!path_exists(ctx.repo.path(target))) {
      if (!json) ctx.err_console().print("✗ Path not found: " + target, shell::styles::red);
      continue;
    }
    if (!first_target) first_target = target;
    targets.push_back(support::relative_path(target, cwd, cwd));
  }
  if (targets.empty()) return nothing_to_score(ctx, "No valid paths found", "No valid paths found.", o.targets);
  // Works on the targets as typed, and has to come before the sampler, which opens the files.
  if (const auto escape = escaping_target(o.targets, cwd)) {
    const std::string message =
        escape->target + " is a link to " + escape->points_to + ", outside the repository; refusing to send it";
    report_failure_worded(ctx, Structured::json_only, message, "✗ " + message + ".",
                          Json{{"target", escape->target}, {"points_to", escape->points_to}});
    return shell::EXIT_VALIDATION;
  }

  sampling::SampleResult sample;
  // Declared before the sampler because the content check keeps a reference to it, and outside the
  // try block because its findings are reported after sampling. With --allow-secrets no check is
  // installed, so this guard holds nothing back.
  SecretGuard guard(o.allow_secrets);
  try {
    sampling::FileSampler sampler(cwd, {}, ctx.methods.import_counting, ctx.methods.scanning, ctx.methods.ignore_check);
    if (!guard.allowed())
      sampler.set_content_check([&guard](const sampling::FileInfo& file, const std::string& content) {
        return guard.holds_back(file.path, content);
      });
    sample = sampler.sample(targets, o.recursive);
  } catch (const git::GitError& e) {
    // Without git's answer every ignored file would count as wanted: stop before anything is sent.
    // git's reason in one line; its command line is for --debug.
    logging::logger().debug("{}", e.what());
    report_failure(ctx, Structured::json_only, "Failed to read git ignore rules: " + e.reason());
    return shell::EXIT_GENERAL;
  }
  if (sample.files.empty()) {
    // The guard reports first: the sample may be empty just because the files were held back, and
    // the bare message about no scoreable files would hide that.
    guard.report(ctx, o.dry_run);
    return nothing_to_score(ctx, "No scoreable files found", "No scoreable code files found in the given path(s).",
                            o.targets);
  }
  // Both conditions are needed. A directory that yields one file is still scored as "directory",
  // while naming src/main.py itself gives "file". `first_target` has a value here, since an empty
  // target list has already returned.
  const std::string score_type =
      sample.files.size() == 1 && is_regular_file(ctx.repo.path(*first_target)) ? "file" : "directory";
  // A dry run's rows are what a script reads off a pipe: the summary above them is for the reader.
  if (!json) {
    const bool rows_piped = o.dry_run && console.piped();
    print_scan_summary(rows_piped ? ctx.err_console() : console, sample, !rows_piped);
  }
  if (o.dry_run) {
    if (ctx.summary)
      ctx.summary->line("Dry run: " + std::to_string(sample.files.size()) +
                        " file(s) would be scored; nothing was sent.");
    print_dry_run(ctx, sample, score_type, targets, guard);
    guard.report(ctx, true);
    return shell::EXIT_OK;
  }
  guard.report(ctx, false);

  // Opened only now, so a dry run or a failed check needs no API key.
  const auto client = open_client(ctx, Structured::json_only);
  const bool old_name = name == ScoreCommandName::score_repo;
  // The URL is read through a callback that refers to `ctx`, which is fine because the lookup is
  // used only within the call below. With `create` set, scoring a repository the service does not
  // know yet adds a project for it.
  const ProjectLookup lookup{.project_id = o.project_id,
                             .repo_url = [&] { return repository_url(ctx.repo); },
                             .command = old_name ? "score-repo <targets>" : "eval code <targets>",
                             .create = true};
  const std::string project_id = resolve_repo_project(*client, lookup, ctx).id;
  const auto batches = sampling::ContentBatcher().batch(sample.files);
  const Request request{o, targets, sample, score_type, project_id, batches.size()};

  std::vector<BatchResult> results;
  std::string last_failure;
  // The batches that went unscored, by their number, and why: the scores come from the others.
  Json failed_batches = Json::array();
  {
    // The inner block limits the spinner's life: it is destroyed before failures or results are
    // printed, so they do not mix with its line. In CI it is never started.
    std::optional<shell::Spinner> spinner;
    if (!json) {
      console.print();
      if (!ctx.settings.ci) {
        std::string text = "Scoring " + std::to_string(sample.files.size()) + " files";
        if (batches.size() > 1) text += " in " + std::to_string(batches.size()) + " batches";
        spinner.emplace(console, text + "...");
      }
    }
    for (const auto& batch : batches) {
      try {
        // The batch's token count is stored with its answer, as aggregate_batch_results needs it
        // for the weight. Batches are sent one after another, and an exception other than APIError
        // ends the whole run.
        results.emplace_back(client->score_paths(score_paths_body(request, batch)), batch.total_tokens);
      } catch (const api::APIError& e) {
        // One failed batch does not sink the others; the result is built from those that worked.
        logging::logger().debug("Batch {}/{} failed: {}", batch.batch_index + 1, batches.size(), e.what());
        last_failure = e.what();
        failed_batches.push_back(Json{{"batch", batch.batch_index + 1}, {"error", last_failure}});
      }
    }
  }

  // Reached when no batch succeeded. The error of the last one stands for them all.
  if (results.empty()) {
    report_failure_worded(ctx, Structured::json_only, last_failure, "✗ Scoring failed: " + last_failure);
    return shell::EXIT_GENERAL;
  }
  // A single answer is used whole, so its points and units stay visible; only two or more are
  // merged.
  Json result = results.size() == 1 ? results.front().first : aggregate_batch_results(results);
  record_result(ctx, result, results.size(), batches.size(), last_failure);
  if (!failed_batches.empty() && !json) {
    std::vector<std::string> which;
    // Each reason is cut at its first line break to keep the warning on one line. find returns
    // npos when there is none, and substr then keeps the full text. The JSON document carries the
    // uncut errors.
    for (const auto& f : failed_batches)
      which.push_back(
          "batch " + support::value_text(f["batch"]) + ": " +
          support::strip(f["error"].get<std::string>().substr(0, f["error"].get<std::string>().find('\n'))));
    ctx.err_console().print("⚠ " + std::to_string(failed_batches.size()) + " of " + std::to_string(batches.size()) +
                                " batches failed and are left out of the scores (" + support::join(which, "; ") + ")",
                            shell::styles::yellow);
  }
  if (json) {
    // A null answer becomes an empty object so that the sampling data has somewhere to go. An
    // answer of another kind, such as an array, is printed without additions.
    if (result.is_null()) result = Json::object();
    if (result.is_object())
      result["sampling"] = Json{{"tier", sampling::value_of(sample.tier)},
                                {"strategy", sampling::value_of(sample.strategy)},
                                {"files_sampled", sample.files.size()},
                                {"files_total", sample.total_files_scanned},
                                {"batches", batches.size()}};
    // A partly failed run still ends with EXIT_OK, so a script has to look for this member to
    // notice that batches are lacking.
    if (result.is_object() && !failed_batches.empty()) result["failed_batches"] = failed_batches;
    if (result.is_object() && !guard.findings().empty()) {
      result["secret_files_held_back"] = sample.held_back_files;
      result["secret_findings"] = guard.findings_json();
    }
    ctx.print_json(result);
    return shell::EXIT_OK;
  }
  display_results(console, result, results.size(), batches.size());
  return shell::EXIT_OK;
}

Command score_command(ScoreCommandName name) {
  const bool old_name = name == ScoreCommandName::score_repo;
  // The option list holds addresses of this object's members, and they are filled only after this
  // function has returned. The run function copies the shared pointer, which keeps the object
  // alive as long as the command can run.
  auto o = std::make_shared<ScoreOptions>();
  return Command{
      .name = old_name ? "score-repo" : "code",
      .help = old_name ? "Score files, modules, or directories by content." : "Score files or directories by content.",
      .group = old_name ? GROUP_EVALUATE : "",
      .deprecated_for = old_name ? "eval code" : "",
      .footer = std::string(SCORING_HELP) + (old_name ? SCORE_REPO_CONTRAST : "") + "\n" +
                examples(old_name ? "score-repo" : "eval code"),
      .options = {value("targets", &o->targets, "The files and directories to score").mandatory(),
                  value("--project-id", &o->project_id, "Vorlix project ID (auto-detected from repo URL)")
                      .shown_as("id")
                      .suggesting(Suggest::projects),
                  category_option(&o->category, "Contribution category"),
                  flag("-r,--recursive,!--no-recursive", &o->recursive,
                       old_name ? "Recurse into subdirectories (default: yes)" : "Recurse into subdirectories"),
                  flag("--dry-run", &o->dry_run, "Preview what would be scored"),
                  flag("--allow-secrets", &o->allow_secrets, ALLOW_SECRETS_HELP),
                  value("--title", &o->title, "Custom contribution title"),
                  value("--description", &o->description, "Custom description").shown_as("text")},
      .run =
          [o, name, old_name](const Context& ctx) {
            // score_repo works with the context that run_with_step_summary hands to the callback,
            // not with the outer one.
            return run_with_step_summary(ctx, old_name ? "vorlix score-repo" : "vorlix eval code",
                                         [o, name](const Context& c) { return score_repo(*o, c, name); });
          },
      // The dry run's members, then those of the answer.
      .json_fields = {"dry_run", "score_type", "targets", "tier", "strategy", "total_files_scanned", "total_lines",
                      "ignored_files_skipped", "secret_files_held_back", "files_selected", "token_budget",
                      "tokens_used", "files", "secret_findings", "id", "evaluation", "data", "sampling",
                      "failed_batches"},
  };
}

Command score_repo_command() { return score_command(ScoreCommandName::score_repo); }

}  // namespace vorlix::commands
