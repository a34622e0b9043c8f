// Commit history and diffs: a revision range becomes the commit records the service accepts as
// contributions, and one commit's unified diff is capped for the full-context mode.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/environment.h"
#include "support/json.h"
#include "support/lines.h"

namespace vorlix::git {

inline constexpr const char* DEFAULT_COMMIT_RANGE = "HEAD~1..HEAD";
inline constexpr std::size_t MAX_DIFF_BYTES = 50000;
inline constexpr const char* DIFF_TRUNCATED_NOTE = "\n... (diff truncated at 50KB)";

struct CommitRecord {
  std::string sha;
  std::string message;  // subject, or subject + "\n\n" + trimmed body
  std::string author_name;
  std::string author_email;
  std::string committed_at;  // the author date, strict ISO 8601
  long long additions = 0;
  long long deletions = 0;
  std::vector<std::string> files_changed;
  // Full-context mode only; absent members are not sent.
  std::optional<std::string> diff;
  std::optional<support::Json> context_bundle;

  // Members in the order the service documents: sha, message, author_name, author_email,
  // committed_at, additions, deletions, files_changed[, diff, context_bundle].
  support::Json to_json() const;
};

struct CommitSubmission {
  std::string repository_url;
  std::string branch;
  std::vector<CommitRecord> commits;  // oldest first

  support::Json to_json() const;
};

// How the commits of a range are read. SHARED (the default) reads every record from one streamed
// `git log` and every diff from another, whatever the number of commits; PER_COMMIT asks git once
// or twice for each commit. Both give the same records and diffs; PER_COMMIT stays so that a
// benchmark and the identity tests can compare them. VORLIX_COMMIT_READING=per-commit selects it (a
// developer setting).
enum class ReadMethod { SHARED, PER_COMMIT };
ReadMethod read_method_from(const support::Environment& env);

// Called with the number of records read so far, as a long range is read.
using RecordProgress = std::function<void(std::size_t)>;

// The commits of `commit_range`, oldest first. A range without ".." is one revision R and means
// "R~1..R". GitError when git cannot read the range.
std::vector<CommitRecord> parse_commits(const std::string& commit_range = DEFAULT_COMMIT_RANGE,
                                        const std::string& cwd = {}, ReadMethod method = ReadMethod::SHARED,
                                        const RecordProgress& progress = {});

struct DiffStats {
  long long additions = 0;  // saturated at the largest value, never wrapped
  long long deletions = 0;
  std::vector<std::string> files;
};
// The commits in the output of `git log` with LOG_FORMAT (without their diff figures).
std::vector<CommitRecord> parse_log_records(const std::string& output);
// The commits in the output of the shared reading's `git log -z --numstat` (fields and figures; a
// commit without a parent gets none). GitError for output that does not fit that shape.
std::vector<CommitRecord> parse_records_log(std::string_view output);
// The figures and file names of `git diff --numstat -z` output: the real names, not git's quoted
// ones, decoded as UTF-8; a rename in git's notation ("{a => b}/f"). Pieces that are no entry are
// passed over.
DiffStats parse_numstat(const std::string& output);
// Lines added and deleted over all files of one commit, and the changed paths in git's order.
// Zeros and no paths when no commit has that name; GitError when git cannot read what the commit
// holds (a partial clone whose remote is gone): such a commit must not pass for an empty one.
namespace detail {
DiffStats get_diff_stats(const std::string& sha, const std::string& cwd = {});
}  // namespace detail

// The unified diff of one commit, capped at MAX_DIFF_BYTES; "" when no commit has that name;
// GitError when git cannot read it.
std::string get_diff_content(const std::string& sha, const std::string& cwd = {});
// get_diff_content of each commit, in order.
std::vector<std::string> get_diff_contents(const std::vector<std::string>& shas, const std::string& cwd = {},
                                           ReadMethod method = ReadMethod::SHARED);

class StartedGit;

// The first `max` commits of `commit_range` in the order parse_commits gives them, from one
// `git rev-list`: enough to start their diffs before their records are read. GitError as git gives.
std::vector<std::string> first_commits(const std::string& commit_range, std::size_t max, const std::string& cwd = {});

// get_diff_contents with git set to work at once: with the shared reading, its git starts when
// this is made and computes the diffs while the caller does other work (up to what a pipe of a few
// MiB holds); with another method nothing starts before take(). take() gives them, once.
class DiffContentsReading {
 public:
  DiffContentsReading(std::vector<std::string> shas, std::string cwd, ReadMethod method = ReadMethod::SHARED);
  ~DiffContentsReading();
  DiffContentsReading(const DiffContentsReading&) = delete;
  DiffContentsReading& operator=(const DiffContentsReading&) = delete;
  std::vector<std::string> take();
  const std::vector<std::string>& shas() const { return shas_; }

 private:
  std::vector<std::string> shas_;
  std::string cwd_;
  std::unique_ptr<StartedGit> git_;  // the shared reading's git log, while it is not read
};
// The cap itself (exposed for tests): at most MAX_DIFF_BYTES of UTF-8, cut back to the last whole
// line, then the note.
namespace detail {
std::string cap_diff(const std::string& diff);
}  // namespace detail

// Cuts the output of the shared reading's `git log -p` into commits as it arrives: each opens with
// "%x00%H%x00%P%x00" at the start of a line, where no patch line can hold a NUL, so a NUL inside a
// file's text never moves a diff onto another commit. GitError for output that does not fit.
class DiffFrames {
 public:
  using OnCommit = std::function<void(const std::string& sha, const std::string& parents, const std::string& patch)>;
  // With `patch_cap`, a patch is handed over decoded as run_git decodes output, and no more than its
  // first `patch_cap` code points are ever held; without, as git wrote it.
  explicit DiffFrames(OnCommit on_commit, std::optional<std::size_t> patch_cap = std::nullopt)
      : on_commit_(std::move(on_commit)), patch_cap_(patch_cap) {}
  void feed(std::string_view chunk);
  void finish();

 private:
  enum class State { hash, parents, patch };
  void keep(std::string_view piece);
  void end_commit();
  OnCommit on_commit_;
  std::optional<std::size_t> patch_cap_;
  std::optional<support::CappedDecoder> decoder_;  // the patch being read, when capped
  State state_ = State::patch;
  std::string field_, sha_, parents_, patch_;
  bool line_start_ = true;
  bool started_ = false;
};

// Repository URL, branch and commits of the range, read in that order (the commits as
// parse_commits reads them, `progress` included). GitError when git cannot name the branch or
// read the range.
CommitSubmission build_submission(const std::string& commit_range = DEFAULT_COMMIT_RANGE, const std::string& cwd = {},
                                  ReadMethod method = ReadMethod::SHARED, const RecordProgress& progress = {});

}  // namespace vorlix::git
