#include "commit_evaluation.h"

#include <string>

#include "support/text.h"

namespace vorlix::devserver {

namespace {

std::string text_or_empty(const Json& record, const char* name) {
  const auto it = record.find(name);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Goes through double so that integers and fractions are both accepted; 12.7 counts as 12.
long long count_member(const Json& record, const char* name) {
  const auto it = record.find(name);
  return it != record.end() && it->is_number() ? static_cast<long long>(it->get<double>()) : 0;
}

// Lines the diff adds or removes, without its file headers.
long long changed_lines(const std::string& diff) {
  long long n = 0;
  for (const auto& line : support::split(diff, "\n")) {
    if (support::starts_with(line, "+++") || support::starts_with(line, "---")) continue;
    if (support::starts_with(line, "+") || support::starts_with(line, "-")) ++n;
  }
  return n;
}

// Adds up the four lists only, so other bundle members don't count: two callers and one test file
// give 3.
std::size_t context_files(const Json& record) {
  const auto it = record.find("context_bundle");
  if (it == record.end() || !it->is_object()) return 0;
  std::size_t n = 0;
  for (const char* list : {"import_targets", "test_files", "sibling_files", "callers"})
    if (it->contains(list) && (*it)[list].is_array()) n += (*it)[list].size();
  return n;
}

}  // namespace

Evaluation evaluate_commit(const Json& commit, std::string_view evaluation_mode) {
  if (!commit.is_object()) return stand_in_evaluation("", 0);
  const std::string sha = text_or_empty(commit, "sha");
  const std::string message = text_or_empty(commit, "message");
  const long long stat_lines = count_member(commit, "additions") + count_member(commit, "deletions");
  const bool has_diff = commit.contains("diff") && commit["diff"].is_string();

  if (evaluation_mode == "full" && has_diff) {
    const std::string diff = commit["diff"].get<std::string>();
    // An empty diff still counts as sent, but its size comes from the metadata: 3 additions and 2
    // deletions give 5.
    const long long lines = diff.empty() ? stat_lines : changed_lines(diff);
    Evaluation e = stand_in_evaluation(sha + "\n" + message + "\n" + diff, lines);
    e.rationale += " Evaluation mode full: the commit's diff and " + std::to_string(context_files(commit)) +
                   " context file(s) were read.";
    return e;
  }
  Evaluation e = stand_in_evaluation(sha + "\n" + message, stat_lines);
  // "full" gets here only without a diff string; every other mode value is reported as summary.
  e.rationale += evaluation_mode == "full"
                     ? " Evaluation mode full, but no diff was sent: evaluated from the commit's metadata."
                     : " Evaluation mode summary: evaluated from the commit's metadata.";
  return e;
}

}  // namespace vorlix::devserver
