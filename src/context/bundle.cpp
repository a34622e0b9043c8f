#include "context/bundle.h"

#include <chrono>
#include <set>

#include "context/discovery.h"
#include "git/git.h"
#include "support/paths.h"
#include "support/text.h"

namespace vorlix::context {

namespace {

std::size_t category_budget(double share) {
  return static_cast<std::size_t>(static_cast<double>(TOTAL_CONTEXT_BUDGET) * share);
}

support::Json entries_json(const std::vector<ContextEntry>& entries) {
  support::Json list = support::Json::array();
  for (const auto& e : entries) {
    support::Json j = support::Json::object();
    j["path"] = e.path;
    j["content"] = e.content;
    j["reason"] = e.reason;
    list.push_back(std::move(j));
  }
  return list;
}

// Commit paths are relative to the top of the work tree; so are the lookups, even when the command
// runs in a subdirectory. Outside a repository nothing can be read anyway, so `cwd` is as good.
std::string work_tree_top(const std::string& cwd) {
  try {
    return git::run_git({"rev-parse", "--show-toplevel"}, cwd);
  } catch (const git::GitError&) {
    return cwd;
  }
}

}  // namespace

support::Json ContextBundle::to_json() const {
  support::Json j = support::Json::object();
  j["import_targets"] = entries_json(import_targets);
  j["test_files"] = entries_json(test_files);
  j["sibling_files"] = entries_json(sibling_files);
  j["callers"] = entries_json(callers);
  support::Json s = support::Json::object();
  s["files_included"] = stats.files_included;
  s["total_chars"] = stats.total_chars;
  s["budget_used_pct"] = stats.budget_used_pct;
  s["retrieval_ms"] = stats.retrieval_ms;
  j["stats"] = std::move(s);
  return j;
}

std::optional<std::string> _read_file_at_ref(const std::string& path, const std::string& sha, const std::string& cwd) {
  std::string text;
  try {
    text = git::run_git({"show", sha + ":" + path}, cwd);
  } catch (const git::GitError&) {
    return std::nullopt;
  }
  if (support::cp_length(text) > MAX_SINGLE_FILE) text = support::cp_prefix(text, MAX_SINGLE_FILE) + FILE_TRUNCATED_NOTE;
  return text;
}

bool _file_exists_at_ref(const std::string& path, const std::string& sha, const std::string& cwd) {
  try {
    git::run_git({"cat-file", "-e", sha + ":" + path}, cwd);
    return true;
  } catch (const git::GitError&) {
    return false;
  }
}

std::vector<ContextEntry> _truncate_to_budget(const std::vector<ContextEntry>& entries, std::size_t budget_chars) {
  std::vector<ContextEntry> kept;
  std::size_t used = 0;
  for (const auto& e : entries) {
    const std::size_t length = support::cp_length(e.content);
    if (used + length <= budget_chars) {
      kept.push_back(e);
      used += length;
      continue;
    }
    // Later entries are dropped even when one would fit: the order is the order of relevance.
    const std::size_t remaining = budget_chars - used;
    if (remaining > MIN_PARTIAL_ENTRY) {
      kept.push_back({e.path, support::cp_prefix(e.content, remaining) + BUDGET_TRUNCATED_NOTE, e.reason});
    }
    break;
  }
  return kept;
}

ContextBundle build_context_bundle(const std::string& sha, const std::vector<std::string>& changed_files,
                                   const std::string& cwd) {
  const auto start = std::chrono::steady_clock::now();
  const std::string root = work_tree_top(cwd);

  // A path enters the set before it is read, so one that is empty at the commit is not offered again.
  std::set<std::string> seen(changed_files.begin(), changed_files.end());
  std::vector<std::string> code_files;
  for (const auto& f : changed_files)
    if (CODE_EXTS.count(_ext(f))) code_files.push_back(f);

  auto add = [&](std::vector<ContextEntry>& into, const std::string& path, const std::string& reason,
                 bool check_exists) {
    if (seen.count(path)) return;
    if (check_exists && !_file_exists_at_ref(path, sha, root)) return;
    seen.insert(path);
    const auto text = _read_file_at_ref(path, sha, root);
    if (text && !text->empty()) into.push_back({path, *text, reason});
  };

  ContextBundle b;
  for (const auto& f : code_files) {
    const auto text = _read_file_at_ref(f, sha, root);
    if (!text || text->empty()) continue;  // e.g. deleted by this commit
    for (const auto& p : _extract_imports(*text, f, root))
      add(b.import_targets, p, "imported by " + support::base_name(f), true);
  }
  for (const auto& f : code_files)
    for (const auto& p : _find_test_files(f, root)) add(b.test_files, p, "test for " + support::base_name(f), true);
  for (const auto& f : code_files)
    for (const auto& p : _find_sibling_files(f, root)) add(b.sibling_files, p, "package init", true);
  for (const auto& f : code_files)
    for (const auto& p : _find_callers(f, root)) add(b.callers, p, "imports " + support::base_name(f), false);

  // Each list keeps to its own budget; room one leaves free is not lent to another.
  b.import_targets = _truncate_to_budget(b.import_targets, category_budget(BUDGET_IMPORT_TARGETS));
  b.test_files = _truncate_to_budget(b.test_files, category_budget(BUDGET_TEST_FILES));
  b.callers = _truncate_to_budget(b.callers, category_budget(BUDGET_CALLERS));
  b.sibling_files = _truncate_to_budget(b.sibling_files, category_budget(BUDGET_SIBLINGS));

  for (const auto* list : {&b.import_targets, &b.test_files, &b.sibling_files, &b.callers}) {
    b.stats.files_included += static_cast<long long>(list->size());
    for (const auto& e : *list) b.stats.total_chars += static_cast<long long>(support::cp_length(e.content));
  }
  b.stats.retrieval_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  b.stats.budget_used_pct = support::round_half_even(
      static_cast<double>(b.stats.total_chars) / static_cast<double>(TOTAL_CONTEXT_BUDGET) * 100.0, 1);
  return b;
}

}  // namespace vorlix::context
