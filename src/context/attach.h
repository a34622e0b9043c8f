// The diff and the context bundle of each commit of a submission, attached in order: diffs read a
// window of commits at a time, bundles sharing their searches and one reading process.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "context/bundle.h"
#include "git/history.h"
#include "git/repo.h"

namespace vorlix::context {

// Diffs are read for this many commits at a time: the line moves while they are read, and only a
// window of them is held.
inline constexpr std::size_t DIFF_WINDOW = 20;

// Attaches the diff and the context bundle of each commit, in order.
class ContextAttacher {
 public:
  // `early`: the first window's diffs, started before the records were read (start_early_diffs); used
  // when its commits are the ones read.
  // `reading` and `caller_search`: the run's choices of method.
  ContextAttacher(const std::vector<git::CommitRecord>& commits, const git::Repo& repo, git::ReadMethod reading,
                  CallerSearchMethod caller_search, std::unique_ptr<git::DiffContentsReading> early = {});

  // Attaches commit `i`'s diff and bundle (reading the window of diffs that holds it first).
  // KnownFailure "Failed to read git history: <git's reason>" when git cannot give the diffs.
  void attach(std::vector<git::CommitRecord>& commits, std::size_t i);

 private:
  static std::vector<std::string> window_shas(const std::vector<git::CommitRecord>& commits, std::size_t start);

  const git::Repo& repo_;
  git::ReadMethod method_;
  std::unique_ptr<git::DiffContentsReading> first_window_;
  BundleBuilder bundles_;
  std::size_t window_start_ = 0;
  std::vector<std::string> diffs_;
};

// git computes the diffs of the range's first window while its records are read: both take a whole
// diff of every commit, so on a machine of two cores or more they take the time of one. For a run
// whose full context is certain (none when diffs are read per commit); a run that ends before the
// diffs are used stops git.
std::unique_ptr<git::DiffContentsReading> start_early_diffs(const std::string& commit_range, const git::Repo& repo,
                                                            git::ReadMethod reading);

}  // namespace vorlix::context
