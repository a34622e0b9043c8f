// A command's result as a short Markdown summary for the page of a CI job: GitHub Actions names a
// file in GITHUB_STEP_SUMMARY and shows what the job's steps append to it. `submit` and the `eval`
// commands record their commits, figures and failures as they go; the summary is appended once the
// command's own output is out, whatever its outcome, and never changes its exit status.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command.h"

namespace vorlix::commands {

inline constexpr const char* STEP_SUMMARY_VARIABLE = "GITHUB_STEP_SUMMARY";

class StepSummary {
 public:
  explicit StepSummary(std::string title);

  // The header of the table the rows fill.
  void columns(std::vector<std::string> names);
  // A row of the table; one with the key of an earlier row replaces it (a commit's later event).
  void row(const std::string& key, std::vector<std::string> cells);
  // A line below the table (totals, a queued evaluation).
  void line(std::string text);
  void failure(std::string message);

  // The Markdown text: a heading, the table, the lines, the failures, and how the command ended
  // when that was not a success. Everything from outside is escaped (markdown_text).
  std::string markdown(int exit_status) const;

 private:
  std::string title_;
  std::vector<std::string> columns_;
  std::vector<std::pair<std::string, std::vector<std::string>>> rows_;
  std::vector<std::string> lines_;
  std::vector<std::string> failures_;
};

// An evaluation's figures (name, figure) as the rows of the run's summary; nothing when the run
// keeps none.
void record_figures(const Context& ctx, const std::vector<std::pair<std::string, std::string>>& figures);

// Text as Markdown shows it literally, on one line and inside a table cell: control characters
// neutralised, line breaks made spaces, `|`, backslashes and the characters that start emphasis,
// code, links or headings escaped, and `<`, `>`, `&` written as entities, so no raw HTML gets in.
std::string markdown_text(std::string_view text);

// Runs `body` with a context that records into a summary when GITHUB_STEP_SUMMARY names a file,
// then appends the summary (titled `title`) to that file. The body's outcome, a thrown one too,
// stays the command's; a file that cannot be written draws one warning on standard error.
int run_with_step_summary(const Context& ctx, const std::string& title, const Run& body);

}  // namespace vorlix::commands
