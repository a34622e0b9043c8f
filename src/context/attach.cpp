/*
 * Fills in each commit's diff and context bundle, reading diffs by window and handing them out one
 * by one. With the shared method, construction already sets git to work on the first window and on
 * the caller searches, and attaching collects the results. Each commit is attached once, in
 * ascending order, since its diff is moved out of the window.
 */
#include "context/attach.h"

#include <algorithm>
#include <utility>

#include "git/git.h"
#include "logging/log.h"
#include "support/failure.h"

namespace vorlix::context {

ContextAttacher::ContextAttacher(const std::vector<git::CommitRecord>& commits, const git::Repo& repo,
                                 git::ReadMethod reading, CallerSearchMethod caller_search,
                                 std::unique_ptr<git::DiffContentsReading> early)
    : repo_(repo), method_(reading), bundles_(repo.dir, caller_search) {
  if (method_ == git::ReadMethod::SHARED) {
    // git computes the first window's diffs while the caller search runs.
    if (early && early->shas() == window_shas(commits, 0)) {
      first_window_ = std::move(early);
    } else {
      first_window_ = std::make_unique<git::DiffContentsReading>(window_shas(commits, 0), repo_.dir, method_);
    }
    std::vector<std::string> changed;
    for (const auto& c : commits) changed.insert(changed.end(), c.files_changed.begin(), c.files_changed.end());
    // Files of all commits go in together, so the searches are started once for the whole
    // submission.
    bundles_.expect(changed);
  }
}

void ContextAttacher::attach(std::vector<git::CommitRecord>& commits, std::size_t i) {
  // No diffs are held at first, so commit 0 loads a window. With windows of 20, commit 20 fails 20
  // < 0 + 20 and loads 20 to 39.
  if (i < window_start_ || i >= window_start_ + diffs_.size()) {
    window_start_ = i;
    try {
      if (first_window_ && i == 0) {
        diffs_ = first_window_->take();
      } else {
        diffs_ = git::get_diff_contents(window_shas(commits, i), repo_.dir, method_);
      }
      // Once a window has been read, the early reading has no further use, even if it was not the
      // one taken.
      first_window_.reset();
    } catch (const git::GitError& e) {
      // A diff git cannot read must not be sent as an empty one.
      throw support::KnownFailure("Failed to read git history: " + e.reason());
    }
  }
  auto& c = commits[i];
  c.diff = std::move(diffs_[i - window_start_]);
  c.context_bundle = (method_ == git::ReadMethod::PER_COMMIT ? build_context_bundle(c.sha, c.files_changed, repo_.dir)
                                                             : bundles_.build(c.sha, c.files_changed))
                         .to_json();
}

std::vector<std::string> ContextAttacher::window_shas(const std::vector<git::CommitRecord>& commits,
                                                      std::size_t start) {
  std::vector<std::string> shas;
  // The last window may be short: 45 commits starting at 40 give five.
  for (std::size_t j = start; j < std::min(commits.size(), start + DIFF_WINDOW); ++j) shas.push_back(commits[j].sha);
  return shas;
}

std::unique_ptr<git::DiffContentsReading> start_early_diffs(const std::string& commit_range, const git::Repo& repo,
                                                            git::ReadMethod reading) {
  if (reading != git::ReadMethod::SHARED) return {};
  try {
    auto shas = git::first_commits(commit_range, DIFF_WINDOW, repo.dir);
    if (shas.empty()) return {};
    return std::make_unique<git::DiffContentsReading>(std::move(shas), repo.dir, reading);
  } catch (const git::GitError& e) {
    // Reading the records reports what is wrong with the range.
    logging::logger().debug("{}", e.what());
    // With no early reading, the constructor starts the first window itself.
    return {};
  }
}

}  // namespace vorlix::context
