// The file sampler: scans target paths of a working tree, classifies the size of what it found,
// ranks every file and loads the highest-ranked contents until the tier's token budget is spent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "git/git.h"
#include "git/ignore.h"
#include "sampling/budget.h"
#include "sampling/constants.h"
#include "sampling/records.h"
#include "support/environment.h"

namespace vorlix::sampling {

using FileIndex = std::vector<std::shared_ptr<FileInfo>>;

// Where the time of one `sample` call went, for benchmarks.
struct SampleStages {
  double scan_seconds = 0;
  double recency_seconds = 0;
  double imports_seconds = 0;
  double score_seconds = 0;
  double select_seconds = 0;
  double summary_seconds = 0;
  std::size_t recency_git_processes = 0;
  std::size_t import_git_processes = 0;
};

// How import counts are computed: all give the same counts (import_counts.h).
enum class ImportCountMethod { SINGLE_PASS, PER_STEM, WHOLE_FILE };

// VORLIX_IMPORT_COUNT=per-stem selects the per-stem method, whole-file the method that reads every
// file grep would search (a developer setting, so that a benchmark can time one binary each way);
// anything else the single pass.
ImportCountMethod import_count_method_from(const support::Environment& env);

// How the scan reads the tree; both give the same index. AT_DIRECTORY (the default) opens each
// directory once and reaches its entries from it: one open, one status and one read per file,
// and the places the ignore check needs known from the walk itself. BY_PATH names every file by
// its whole path (a status, then an open, a status and two reads) and leaves the ignore check to
// resolve each directory again; it stays so that a benchmark can compare the two.
// VORLIX_SCAN=by-path selects it (a developer setting).
enum class ScanMethod { AT_DIRECTORY, BY_PATH };
ScanMethod scan_method_from(const support::Environment& env);

// Asked about each file the selection is about to take, with its whole text: true keeps the file
// home. The sampler knows nothing of why (the commands decide what may leave); a refused file
// leaves the selection as an ignored one does, and its share of the budget goes to the next file.
using ContentCheck = std::function<bool(const FileInfo& file, const std::string& content)>;

class FileSampler {
 public:
  // `repo_root` is made absolute lexically (links are not resolved); git runs in `cwd`, or in the
  // root when `cwd` is empty.
  explicit FileSampler(const std::string& repo_root, const std::string& cwd = {},
                       ImportCountMethod import_counting = ImportCountMethod::SINGLE_PASS,
                       ScanMethod scanning = ScanMethod::AT_DIRECTORY,
                       git::IgnoreCheckMethod ignore_check = git::IgnoreCheckMethod::UNTRACKED_ONLY);

  // Targets are relative to the root or absolute; missing ones are dropped, and with none left the
  // whole root is scanned. Git failures are absorbed, except where git cannot say which files it
  // ignores (git::GitError: nothing may be sent then); git that cannot start (sys::SpawnError) leaves too.
  SampleResult sample(const std::vector<std::string>& targets = {}, bool recursive = true,
                      SampleStages* stages = nullptr) const;

  // The index `sample` starts from: every scanned file, in scan order, without git's signals. Files
  // that git ignores, or cannot judge, are left out (their number goes to `ignored` when given); a
  // link is judged by itself and by what it leads to, and nothing inside a git directory is kept.
  // git::GitError when git cannot answer.
  FileIndex scan(const std::vector<std::string>& targets, bool recursive, std::int64_t* ignored = nullptr) const;

  void set_content_check(ContentCheck check) { content_check_ = std::move(check); }

  const std::string& repo_root() const { return repo_root_; }
  const std::string& cwd() const { return cwd_; }
  ImportCountMethod import_counting() const { return import_counting_; }
  ScanMethod scanning() const { return scanning_; }

 private:
  struct ScanState;
  struct Place;
  FileIndex scan_into(const std::vector<std::string>& targets, bool recursive, std::int64_t* ignored,
                      ScanState& state) const;
  void walk(const Place& dir, ScanState& state) const;
  void add_target(const std::string& full_path, ScanState& state) const;
  void add_record(std::shared_ptr<FileInfo> info, git::ResolvedFile resolved, ScanState& state) const;
  std::shared_ptr<FileInfo> file_info(const std::string& full_path) const;
  std::shared_ptr<FileInfo> file_info_at(int dir_fd, const char* name, bool link, std::string rel_path,
                                         ScanState& state) const;
  std::int64_t drop_ignored(ScanState& state) const;
  static std::vector<std::string> recency_log_args();
  // With `started`, the log comes from that git instead of one started now.
  void enrich_recency(const FileIndex& index, git::BackgroundGit* started = nullptr) const;
  void enrich_import_counts(const FileIndex& index) const;
  std::vector<ScoredFile> select_files(const FileIndex& index, const std::vector<double>& priorities,
                                       BudgetTracker& tracker, SamplingStrategy strategy,
                                       std::int64_t& held_back) const;

  std::string repo_root_;
  std::string cwd_;
  ImportCountMethod import_counting_;
  git::IgnoreCheckMethod ignore_check_;
  ScanMethod scanning_;
  ContentCheck content_check_;
};

// A file is a test by its name ("test_*", "*_test.py", "*.test.*", "*.spec.*") or by a path
// component named exactly tests, test, __tests__ or specs.
bool is_test_file(std::string_view rel_path, std::string_view lower_base_name);
// Only the first component of the path counts ("src/core/a.py" yes, "tools/src/a.py" no).
bool is_key_directory(std::string_view rel_path);
// The file's priority from its record, rounded to 4 places (half to even); at most 0.95.
double score_file(const FileInfo& file);
// Why a file was chosen, for people; the strategy's value when nothing else applies.
std::string selection_reason(const FileInfo& file, SamplingStrategy strategy);

// Files grouped by stem (base name without extension, letter case kept), groups in order of first
// appearance; the stems too common to mean anything are left out.
struct StemGroup {
  std::string stem;
  std::vector<std::shared_ptr<FileInfo>> files;
};
std::vector<StemGroup> group_by_stem(const FileIndex& index);

}  // namespace vorlix::sampling
