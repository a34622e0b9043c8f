#include "context/attach.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "context/bundle.h"
#include "git/git.h"
#include "git/history.h"
#include "git/repo.h"
#include "git_repo.h"
#include "support/failure.h"
#include "support/json.h"

using namespace vorlix;
using vorlix::testing::GitRepo;

namespace {

// A bundle as the attacher leaves it, without the time its searches took.
support::Json untimed(support::Json bundle) {
  if (bundle.contains("stats")) bundle["stats"]["retrieval_ms"] = 0;
  return bundle;
}

}  // namespace

// Commits past the first window are read in a later one: each commit must still get its own diff
// and bundle, whichever way diffs are read and whether the first window's diffs were started early,
// started for another range (and so not used), or not started at all.
TEST(ContextAttacher, EachCommitGetsItsOwnDiffAndBundleAcrossWindows) {
  GitRepo repo;
  repo.write({{"app/core.py", "VALUE = 0\n"}, {"tests/test_core.py", "from app.core import VALUE\n"}});
  const std::string base = repo.commit("base");
  const std::size_t count = context::DIFF_WINDOW + 3;
  for (std::size_t i = 1; i <= count; ++i) {
    repo.write("app/core.py", "VALUE = " + std::to_string(i) + "\n");
    repo.commit("step " + std::to_string(i));
  }
  const git::Repo where{repo.path()};
  const std::string range = base + "..HEAD";
  for (const auto reading : {git::ReadMethod::SHARED, git::ReadMethod::PER_COMMIT}) {
    for (const std::string& early_range : std::vector<std::string>{"", range, "HEAD~2..HEAD"}) {
      SCOPED_TRACE((reading == git::ReadMethod::SHARED ? "shared reading" : "per-commit reading") +
                   std::string(", early diffs of '") + early_range + "'");
      auto commits = git::build_submission(range, repo.path()).commits;
      ASSERT_EQ(commits.size(), count);
      auto early = early_range.empty() ? nullptr : context::start_early_diffs(early_range, where, reading);
      context::ContextAttacher attacher(commits, where, reading, context::CallerSearchMethod::SINGLE_PASS,
                                        std::move(early));
      for (std::size_t i = 0; i < commits.size(); ++i) {
        attacher.attach(commits, i);
        const auto& c = commits[i];
        ASSERT_TRUE(c.diff && c.context_bundle) << c.sha;
        EXPECT_EQ(*c.diff, git::get_diff_contents({c.sha}, repo.path()).at(0)) << "commit " << i;
        EXPECT_EQ(untimed(*c.context_bundle),
                  untimed(context::build_context_bundle(c.sha, c.files_changed, repo.path()).to_json()))
            << "commit " << i;
      }
    }
  }
}

// A diff git cannot read (an object of the commit is missing) must not leave as an empty one: the
// run ends on a known failure that gives git's reason.
TEST(ContextAttacher, UnreadableDiffIsAKnownFailureWithGitsReason) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit("one");
  repo.write("a.txt", "b\n");
  repo.commit("two");
  auto commits = git::build_submission("HEAD", repo.path()).commits;
  ASSERT_EQ(commits.size(), 1u);
  const std::string blob = repo.git({"rev-parse", "HEAD:a.txt"});
  ASSERT_EQ(std::remove((repo / (".git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2))).c_str()), 0);
  const git::Repo where{repo.path()};
  context::ContextAttacher attacher(commits, where, git::ReadMethod::SHARED, context::CallerSearchMethod::SINGLE_PASS);
  try {
    attacher.attach(commits, 0);
    FAIL() << "a commit whose diff git cannot read was attached";
  } catch (const support::KnownFailure& e) {
    // git's own reason, without the command line: the object it could not read.
    EXPECT_EQ(std::string(e.what()), "Failed to read git history: unable to read " + blob);
  }
  EXPECT_FALSE(commits[0].diff);
}
