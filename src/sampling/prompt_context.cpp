/*
 * Turns a sampling result and one batch into the text an evaluator reads. The summary is made once
 * from the whole result, and build() joins four sections in a fixed order: totals, directories,
 * the batch's place in the sample, then fenced sources. The first two depend on the summary alone,
 * so they come out the same for each batch of a run. Nothing here reads files or keeps state
 * between calls.
 */
#include "sampling/prompt_context.h"

#include <algorithm>

#include "support/numbers.h"
#include "support/text.h"

namespace vorlix::sampling {

namespace {
constexpr std::size_t MAX_LISTED_LANGUAGES = 5;
constexpr std::size_t MAX_LISTED_DIRECTORIES = 10;
constexpr std::string_view FENCE = "```";
}  // namespace

// The counts cover the whole scan and files_sampled the whole selection, not one batch. The caller
// supplies total_batches, because the result doesn't hold it.
RepoSummary RepoSummary::from_sample_result(const SampleResult& result, const std::string& repo_name,
                                            std::int64_t total_batches) {
  RepoSummary s;
  s.name = repo_name;
  s.total_files = result.total_files_scanned;
  s.total_lines = result.total_lines_scanned;
  s.languages = result.languages;
  s.top_directories = result.top_directories;
  s.tier = result.tier;
  s.strategy = result.strategy;
  s.total_batches = total_batches;
  s.files_sampled = static_cast<std::int64_t>(result.files.size());
  return s;
}

std::string ContextBuilder::build(const Batch& batch, const RepoSummary& summary) const {
  return support::join(
      {repo_header(summary), dir_tree(summary), sampling_context(batch, summary), file_contents(batch)}, "\n\n");
}

std::string ContextBuilder::build_single(const SampleResult& result, const Batch& batch, const std::string& repo_name,
                                         std::int64_t total_batches) const {
  return build(batch, RepoSummary::from_sample_result(result, repo_name, total_batches));
}

std::string ContextBuilder::repo_header(const RepoSummary& summary) {
  LanguageLines langs = summary.languages;
  // Sorts a copy, so the summary keeps its order of first appearance; languages with equal line
  // counts stay in that order.
  std::stable_sort(langs.begin(), langs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Cut only after sorting, so that of seven languages the two with the fewest lines go.
  if (langs.size() > MAX_LISTED_LANGUAGES) langs.resize(MAX_LISTED_LANGUAGES);
  std::vector<std::string> listed;
  for (const auto& [ext, lines] : langs) listed.push_back(ext + " (" + support::format_thousands(lines) + " lines)");

  return support::join(
      {
          "REPOSITORY OVERVIEW:",
          "- Name: " + summary.name,
          "- Total files: " + support::format_thousands(summary.total_files),
          "- Total lines: " + support::format_thousands(summary.total_lines),
          "- Languages: " + support::join(listed, ", "),
          "- Files sampled: " + std::to_string(summary.files_sampled) + " / " + std::to_string(summary.total_files),
          "- Sampling: " + std::string(value_of(summary.strategy)) + " (" + std::string(value_of(summary.tier)) +
              " repo)",
      },
      "\n");
}

std::string ContextBuilder::dir_tree(const RepoSummary& summary) {
  // Without directories the heading is left out too.
  if (summary.top_directories.empty()) return {};
  std::vector<std::string> lines = {"DIRECTORY STRUCTURE (top dirs by LOC):"};
  for (std::size_t i = 0; i < summary.top_directories.size() && i < MAX_LISTED_DIRECTORIES; ++i) {
    lines.push_back("  " + summary.top_directories[i] + "/");
  }
  return support::join(lines, "\n");
}

std::string ContextBuilder::sampling_context(const Batch& batch, const RepoSummary& summary) {
  const std::string sizes = "(" + std::to_string(batch.files.size()) + " files, ~" +
                            support::format_thousands(batch.total_tokens) + " tokens)";
  // batch_index counts from 0, so index 0 of 3 reads "BATCH 1 of 3"; a total of 1 or 0 gives
  // "SELECTED FILES" instead.
  const std::string first = summary.total_batches > 1 ? "BATCH " + std::to_string(batch.batch_index + 1) + " of " +
                                                            std::to_string(summary.total_batches) + " " + sizes
                                                      : "SELECTED FILES " + sizes;
  return first +
         "\nNote: Files are selected by priority (recency, structural importance, dependency weight). This is a "
         "representative sample, not the full repo.";
}

std::string ContextBuilder::file_contents(const Batch& batch) {
  std::vector<std::string> blocks;
  for (const auto& f : batch.files) {
    // The line count comes from the shared scan record, so a file whose content was cut still
    // shows its full length. The line break before the closing fence keeps it on its own line when
    // the content ends without one.
    blocks.push_back("--- " + f.info->path + " (" + std::to_string(f.info->lines) +
                     " lines) [priority=" + support::format_fixed(f.priority, 2) + ", " + f.reason + "]\n" +
                     std::string(FENCE) + "\n" + f.content + "\n" + std::string(FENCE));
  }
  return "\nSOURCE CODE:\n" + support::join(blocks, "\n\n");
}

}  // namespace vorlix::sampling
