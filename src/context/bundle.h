// The context bundle of one commit: the text, at that commit, of files related to its changes
// (imports, tests, package files, callers), each list cut to a fixed character budget.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/discovery.h"
#include "support/json_fwd.h"

namespace vorlix::context {

// Sizes count characters (code points) of decoded text.
inline constexpr std::size_t TOTAL_CONTEXT_BUDGET = 400000;
inline constexpr double BUDGET_IMPORT_TARGETS = 0.4;
inline constexpr double BUDGET_TEST_FILES = 0.25;
inline constexpr double BUDGET_CALLERS = 0.25;
inline constexpr double BUDGET_SIBLINGS = 0.1;
inline constexpr std::size_t MAX_SINGLE_FILE = 50000;
inline constexpr std::size_t MIN_PARTIAL_ENTRY = 1000;  // a cut entry must keep more than this
inline constexpr const char* FILE_TRUNCATED_NOTE = "\n... (file truncated at 50KB)";
inline constexpr const char* BUDGET_TRUNCATED_NOTE = "\n... (truncated to fit budget)";

struct ContextEntry {
  std::string path;
  std::string content;
  std::string reason;
  bool operator==(const ContextEntry&) const = default;
};

struct BundleStats {
  long long files_included = 0;
  long long total_chars = 0;
  double budget_used_pct = 0.0;
  long long retrieval_ms = 0;
};

struct ContextBundle {
  std::vector<ContextEntry> import_targets;
  std::vector<ContextEntry> test_files;
  std::vector<ContextEntry> sibling_files;
  std::vector<ContextEntry> callers;
  BundleStats stats;

  // import_targets, test_files, sibling_files, callers (entries: path, content, reason), stats
  // (files_included, total_chars, budget_used_pct, retrieval_ms).
  support::Json to_json() const;
};

// Builds the bundle of commit `sha` from its changed paths. Paths are those git reports for the
// commit, so the working-tree lookups run at the top of the work tree that holds `cwd` (empty: the
// current directory), wherever in it the command was started. Never fails for git's sake: whatever
// git cannot give is left out.
ContextBundle build_context_bundle(const std::string& sha, const std::vector<std::string>& changed_files,
                                   const std::string& cwd = {});

// Builds the bundles of the commits of one run, sharing between them what does not change: the top
// of the work tree, the caller searches (which look at the working tree) and one git process that
// reads files at every commit. Each bundle is the one build_context_bundle gives, which asks git
// afresh for every commit (kept so that the two can be compared).
class BundleBuilder {
 public:
  explicit BundleBuilder(const std::string& cwd = {},
                         CallerSearchMethod caller_search = CallerSearchMethod::SINGLE_PASS);
  ~BundleBuilder();
  BundleBuilder(const BundleBuilder&) = delete;
  BundleBuilder& operator=(const BundleBuilder&) = delete;
  // Names every changed file of the run before the first bundle, so that the caller searches of all
  // of them are answered (or, per stem, narrowed) together; without it each search runs alone.
  void expect(const std::vector<std::string>& changed_files);
  ContextBundle build(const std::string& sha, const std::vector<std::string>& changed_files);

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// The steps of one bundle, for tests.
namespace detail {

// The text of `path` at `sha`, capped at MAX_SINGLE_FILE characters plus the note; nullopt when git
// cannot show it.
std::optional<std::string> read_file_at_ref(const std::string& path, const std::string& sha,
                                            const std::string& cwd = {});
bool file_exists_at_ref(const std::string& path, const std::string& sha, const std::string& cwd = {});
// The entries that fit in `budget_chars`, in order; the first that does not fit is cut (with the
// note) when more than MIN_PARTIAL_ENTRY characters remain, and nothing after it is kept.
std::vector<ContextEntry> truncate_to_budget(const std::vector<ContextEntry>& entries, std::size_t budget_chars);

}  // namespace detail

}  // namespace vorlix::context
