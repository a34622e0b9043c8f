#include "git/history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "git/git.h"
#include "git_repo.h"
#include "support/text.h"
#include "test_support.h"

using namespace vorlix::git;
using vorlix::testing::GitRepo;

namespace {

std::vector<std::string> shas(const std::vector<CommitRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.sha);
  return out;
}

}  // namespace

TEST(ParseCommits, RangeRule) {
  GitRepo repo;
  const std::string c1 = repo.commit("one");
  const std::string c2 = repo.commit("two");
  const std::string c3 = repo.commit("three");
  struct Case {
    std::string range;
    std::vector<std::string> expected;
  } cases[] = {
      {"HEAD", {c3}},
      {c2, {c2}},
      {"HEAD..HEAD", {}},
      {"HEAD~2..HEAD", {c2, c3}},  // oldest first
      {c1 + "..." + c3, {c2, c3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shas(parse_commits(c.range, repo.path())), c.expected) << c.range;
    // The commits whose diffs start before the records are read: the same, the first ones only.
    EXPECT_EQ(first_commits(c.range, 10, repo.path()), c.expected) << c.range;
    auto first = c.expected;
    first.resize(std::min<std::size_t>(first.size(), 1));
    EXPECT_EQ(first_commits(c.range, 1, repo.path()), first) << c.range;
  }

  // The first commit named alone is that commit; so is HEAD in a repository of one commit.
  EXPECT_EQ(shas(parse_commits(c1, repo.path())), std::vector<std::string>{c1});
  EXPECT_EQ(first_commits(c1, 10, repo.path()), std::vector<std::string>{c1});
  GitRepo single;
  const std::string only = single.commit("only");
  EXPECT_EQ(shas(parse_commits("HEAD", single.path())), std::vector<std::string>{only});
  EXPECT_EQ(first_commits("HEAD", 10, single.path()), std::vector<std::string>{only});
  EXPECT_THROW(parse_commits("no-such-rev", repo.path()), GitError);
  EXPECT_THROW(first_commits("no-such-rev", 10, repo.path()), GitError);
  // A range is never read as an option of git log (this one would write a file).
  EXPECT_THROW(parse_commits("--output=written..HEAD", repo.path()), GitError);
  EXPECT_THROW(first_commits("--output=written..HEAD", 10, repo.path()), GitError);
  EXPECT_FALSE(vorlix::testing::file_exists(repo / "written..HEAD"));
}

TEST(ParseCommits, RecordsCarryEveryFieldAndMultiLineBodies) {
  GitRepo repo;
  repo.commit("before the range");
  repo.write("a.txt", "1\n");
  repo.commit("plain subject");
  repo.write("a.txt", "1\n2\n");
  // A body with blank lines, and text that a printable separator could be confused with.
  repo.commit("subject two\n\nfirst paragraph\n---VORLIX_COMMIT_SEP---\n\nsecond paragraph\n  indented\n",
              "Grace Hopper", "grace@example.com");
  repo.write("a.txt", "2\n");
  repo.commit("subject three\n\n   \n\t\n", "Élodie Ünal", "e@example.com");
  const auto records = parse_commits("HEAD~3..HEAD", repo.path());
  ASSERT_EQ(records.size(), 3u);

  EXPECT_EQ(records[0].message, "plain subject");
  EXPECT_EQ(records[1].message,
            "subject two\n\nfirst paragraph\n---VORLIX_COMMIT_SEP---\n\nsecond paragraph\n  indented");
  EXPECT_EQ(records[1].author_name, "Grace Hopper");
  EXPECT_EQ(records[1].author_email, "grace@example.com");
  // The author date as git writes it strictly: git 2.45 and later write UTC as "Z".
  const auto author_date = [](const std::string& date) { return ::testing::AnyOf(date + "+00:00", date + "Z"); };
  EXPECT_THAT(records[1].committed_at, author_date("2026-01-01T00:00:03"));
  EXPECT_EQ(records[1].additions, 1);
  EXPECT_EQ(records[1].deletions, 0);
  EXPECT_EQ(records[2].message, "subject three");  // a blank body adds nothing
  EXPECT_EQ(records[2].author_name, "Élodie Ünal");
  EXPECT_THAT(records[2].committed_at, author_date("2026-01-01T00:00:04"));
  EXPECT_EQ(records[2].additions, 0);
  EXPECT_EQ(records[2].deletions, 1);
  EXPECT_EQ(records[2].files_changed, std::vector<std::string>{"a.txt"});
}

TEST(ParseCommits, StatisticsCountTextFilesAndListUncountedOnes) {
  GitRepo repo;
  repo.write("keep.txt", "a\nb\nc\n");
  repo.write("src/old.py", "x = 1\n");
  repo.commit("base");
  repo.write("keep.txt", "a\nB\nc\nd\n");
  repo.write("blob.bin", std::string("\0\1\2\3binary", 10));
  repo.write("dé.py", "y = 2\n");
  repo.commit("change");
  const auto stats = vorlix::git::detail::get_diff_stats("HEAD", repo.path());
  EXPECT_EQ(stats.additions, 3);  // keep.txt +2, dé.py +1, blob.bin "-"
  EXPECT_EQ(stats.deletions, 1);
  EXPECT_EQ(stats.files, (std::vector<std::string>{"blob.bin", "dé.py", "keep.txt"}));

  const auto none = vorlix::git::detail::get_diff_stats("0123456789abcdef0123456789abcdef01234567", repo.path());
  EXPECT_EQ(none.additions, 0);
  EXPECT_TRUE(none.files.empty());
  EXPECT_EQ(get_diff_content("no-such-rev", repo.path()), "");
}

TEST(ParseCommits, AMergeIsComparedWithItsFirstParent) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit("base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("side.txt", "1\n2\n");
  repo.commit("side work");
  repo.git({"checkout", "-q", "main"});
  repo.write("a.txt", "a\nmain\n");
  repo.commit("main work");
  repo.git({"merge", "-q", "--no-edit", "side"});
  // "HEAD" means HEAD~1..HEAD: the merge and what it brought in, oldest first.
  const auto records = parse_commits("HEAD", repo.path());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "side work");
  EXPECT_EQ(records[1].sha, repo.git({"rev-parse", "HEAD"}));
  EXPECT_EQ(records[1].additions, 2);
  EXPECT_EQ(records[1].deletions, 0);
  EXPECT_EQ(records[1].files_changed, std::vector<std::string>{"side.txt"});
}

// A commit without a parent is compared with the empty tree, never with the working tree: local
// changes must not be reported (or sent) as part of the commit.
TEST(DiffWithoutParent, RootCommitAndShallowCloneBoundary) {
  GitRepo repo;
  repo.write("a.txt", "one\ntwo\n");
  const std::string root = repo.commit("root");
  repo.write("b.txt", "three\n");
  const std::string second = repo.commit("second");
  repo.write("a.txt", "local edit\n");  // uncommitted

  const auto stats = vorlix::git::detail::get_diff_stats(root, repo.path());
  EXPECT_EQ(stats.additions, 2);
  EXPECT_EQ(stats.deletions, 0);
  EXPECT_EQ(stats.files, std::vector<std::string>{"a.txt"});
  const std::string diff = get_diff_content(root, repo.path());
  EXPECT_NE(diff.find("+one\n+two"), std::string::npos) << diff;
  EXPECT_EQ(diff.find("local edit"), std::string::npos) << diff;

  vorlix::testing::TempDir clone_parent;
  const std::string clone = clone_parent / "clone";
  repo.git({"clone", "-q", "--depth", "1", "file://" + repo.path(), clone});
  vorlix::testing::write_file(clone + "/b.txt", "uncommitted\n");
  const auto boundary = vorlix::git::detail::get_diff_stats(second, clone);
  EXPECT_EQ(boundary.additions, 3);  // the whole tree is new at the boundary
  EXPECT_EQ(boundary.files, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(get_diff_content(second, clone).find("uncommitted"), std::string::npos);
}

TEST(DiffContent, CapCountsBytesAndCutsAtTheLastWholeLine) {
  const std::string note = "\n... (diff truncated at 50KB)";
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    const char* name;
    std::string diff;
    std::string expected;
  } cases[] = {
      {"exactly at the cap", std::string(49999, 'x') + "\n", std::string(49999, 'x') + "\n"},
      {"one byte over, cut at the last line feed", "abc\n" + std::string(49997, 'x'), "abc" + note},
      {"no line feed at all", std::string(50001, 'x'), std::string(50000, 'x') + note},
      {"a line feed only first", "\n" + std::string(50000, 'x'), "\n" + std::string(49999, 'x') + note},
      {"a character split by the cut", std::string(49999, 'x') + e_acute + "yz",
       std::string(49999, 'x') + "\xEF\xBF\xBD" + note},
      {"multi-byte text measured in bytes",
       std::string(25000, 'a') + "\n" +
           [&] {
             std::string s;
             for (int i = 0; i < 12500; ++i) s += e_acute;
             return s;
           }(),
       std::string(25000, 'a') + note},
  };
  for (const auto& c : cases) EXPECT_EQ(vorlix::git::detail::cap_diff(c.diff), c.expected) << c.name;
}

TEST(DiffContent, RealDiffsAtAndOverTheCap) {
  // The diff's size grows byte for byte with the last line, so it can be put exactly at the cap.
  auto diff_with_tail = [](std::size_t tail) {
    GitRepo repo;
    repo.write("README", "base\n");
    repo.commit("base");
    std::string content;
    for (int i = 0; i < 400; ++i) content += "line " + std::to_string(1000 + i) + " of the generated file\n";
    content += std::string(tail + 1, 'z') + "\n";
    repo.write("big.txt", content);
    const std::string sha = repo.commit("big");
    return std::make_pair(get_diff_content(sha, repo.path()), run_git({"diff", "-p", sha + "~1.." + sha}, repo.path()));
  };
  const std::size_t base = diff_with_tail(0).second.size();
  ASSERT_LT(base, MAX_DIFF_BYTES);

  const auto [at_cap, at_cap_full] = diff_with_tail(MAX_DIFF_BYTES - base);
  ASSERT_EQ(at_cap_full.size(), MAX_DIFF_BYTES);
  EXPECT_EQ(at_cap, at_cap_full);

  const auto [over, over_full] = diff_with_tail(MAX_DIFF_BYTES - base + 1);
  ASSERT_EQ(over_full.size(), MAX_DIFF_BYTES + 1);
  EXPECT_EQ(over, over_full.substr(0, over_full.rfind('\n')) + "\n... (diff truncated at 50KB)");
  const std::string kept = over_full.substr(0, over_full.rfind('\n'));
  EXPECT_TRUE(vorlix::support::ends_with(kept, "line 1399 of the generated file")) << kept.substr(kept.size() - 80);
}

TEST(Submission, MembersInTheirOrder) {
  GitRepo repo;
  repo.set_remote("https://github.com/acme/widget.git");
  repo.write("a.py", "print(1)\n");
  repo.commit("first");
  repo.write("a.py", "print(2)\n");
  const std::string sha = repo.commit("second");
  auto submission = build_submission("HEAD", repo.path());
  ASSERT_EQ(submission.commits.size(), 1u);
  submission.commits[0].diff = "d";
  submission.commits[0].context_bundle = vorlix::support::Json::object();
  const auto j = submission.to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"repository_url", "branch", "commits"}));
  keys.clear();
  for (auto it = j["commits"][0].begin(); it != j["commits"][0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"sha", "message", "author_name", "author_email", "committed_at",
                                            "additions", "deletions", "files_changed", "diff", "context_bundle"}));
  EXPECT_EQ(j["repository_url"], "github.com/acme/widget");
  EXPECT_EQ(j["branch"], "main");
  EXPECT_EQ(j["commits"][0]["sha"], sha);
  EXPECT_EQ(j["commits"][0]["files_changed"], vorlix::support::Json::array({"a.py"}));
  // Without the full-context members the record ends with files_changed.
  EXPECT_EQ(CommitRecord{}.to_json().size(), 8u);
}

namespace {

std::vector<std::string> as_json(const std::vector<CommitRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.to_json().dump());
  return out;
}

// A history with what the shared reading could get wrong: renames (git's arrow notation), binary
// files, names git quotes or that are not UTF-8, a last name ending in a blank, multi-line and
// non-UTF-8 messages, empty commits, merges, and a root commit inside the range.
GitRepo& varied_history(GitRepo& repo) {
  repo.write({{"docs/guide.txt", "one\ntwo\nthree\nfour\nfive\n"}, {"src/a.py", "x = 1\n"}});
  repo.commit("root");
  repo.git({"mv", "docs", "manual"});
  repo.write("src/a.py", "x = 2\ny = 3\n");
  repo.write("blob.bin", std::string("\0\1\2binary\3", 10));
  repo.commit("move the docs\n\nbody line\n\n  indented line\n");
  repo.write({{"quote\"d.py", "q\n"},
              {"tab\there.txt", "t\n"},
              {std::string("caf\xE9.txt"), "latin-1 name\n"},
              {"new\nline.py", "n\n"},
              {"back\\slash.py", "b\n"},
              {"zz trailing ", "blank at the end\n"}});
  repo.commit(std::string("caf\xE9 in a message\r\nwith a CR LF"));
  repo.commit("empty commit");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("side.py", "import a\n");
  repo.remove("blob.bin");
  repo.commit("side work");
  repo.git({"checkout", "-q", "main"});
  repo.write("manual/guide.txt", "one\nTWO\nthree\n");
  repo.commit("main work");
  repo.git({"merge", "-q", "--no-edit", "side"});
  // An unrelated history: "other..main" then reaches main's root commit.
  repo.git({"checkout", "-q", "--orphan", "other"});
  repo.commit("unrelated root");
  repo.git({"checkout", "-q", "main"});
  return repo;
}

}  // namespace

// The shared reading (one git log for every record, one for every diff) must give exactly what the
// per-commit reading gives.
TEST(SharedReading, RecordsAndDiffsAreThoseOfThePerCommitReading) {
  GitRepo repo;
  varied_history(repo);
  for (const std::string range : {"HEAD~3..HEAD", "HEAD", "other..main", "main...other", "HEAD~2"}) {
    const auto shared = parse_commits(range, repo.path(), ReadMethod::SHARED);
    EXPECT_EQ(as_json(shared), as_json(parse_commits(range, repo.path(), ReadMethod::PER_COMMIT))) << range;
    EXPECT_FALSE(shared.empty()) << range;
  }
  // Read the shared way indeed, not by the fallback that reads commit by commit (11 processes
  // here): one git log for the records and one for the diffs, each plus the three that read the
  // root commit's diff against the empty tree.
  std::size_t started = git_process_count();
  const auto all = parse_commits("other..main", repo.path(), ReadMethod::SHARED);
  EXPECT_EQ(git_process_count() - started, 4u);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[1].files_changed, (std::vector<std::string>{"blob.bin", "{docs => manual}/guide.txt", "src/a.py"}));
  // The real names, never git's quoting of them; bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(all[2].files_changed, (std::vector<std::string>{"back\\slash.py", "caf\xEF\xBF\xBD.txt", "new\nline.py",
                                                            "quote\"d.py", "tab\there.txt", "zz trailing "}));

  std::vector<std::string> shas;
  for (const auto& r : all) shas.push_back(r.sha);
  started = git_process_count();
  const auto diffs = get_diff_contents(shas, repo.path(), ReadMethod::SHARED);
  EXPECT_EQ(git_process_count() - started, 4u);
  EXPECT_EQ(diffs, get_diff_contents(shas, repo.path(), ReadMethod::PER_COMMIT));
  // A commit git does not know leaves its diff empty and the others as they are.
  shas.insert(shas.begin() + 1, "0123456789abcdef0123456789abcdef01234567");
  const auto with_unknown = get_diff_contents(shas, repo.path(), ReadMethod::SHARED);
  ASSERT_EQ(with_unknown.size(), shas.size());
  EXPECT_EQ(with_unknown[1], "");
  EXPECT_EQ(with_unknown[2], get_diff_content(shas[2], repo.path()));
}

TEST(SharedReading, ShallowCloneBoundaryAndBigHistoriesMatch) {
  GitRepo repo;
  std::string big;
  for (int line = 0; line < 20; ++line) big += std::string(3000, 'x') + "\n";
  for (int i = 0; i < 40; ++i) {
    repo.write("f" + std::to_string(i % 7) + ".py", "line " + std::to_string(i) + "\n");
    if (i % 2) repo.write("big" + std::to_string(i) + ".txt", big);  // diffs past the cap too
    repo.commit("commit " + std::to_string(i));
  }
  EXPECT_EQ(as_json(parse_commits("HEAD~39..HEAD", repo.path(), ReadMethod::SHARED)),
            as_json(parse_commits("HEAD~39..HEAD", repo.path(), ReadMethod::PER_COMMIT)));

  vorlix::testing::TempDir clone_parent;
  const std::string clone = clone_parent / "clone";
  repo.git({"clone", "-q", "--depth", "3", "file://" + repo.path(), clone});
  // An unrelated branch in the clone: "other..main" then reaches the boundary, which has no parent.
  const std::vector<std::string> in_clone = {"-C", clone, "-c", "user.name=T", "-c", "user.email=t@example.com"};
  auto clone_git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), in_clone.begin(), in_clone.end());
    return repo.git(args);
  };
  clone_git({"checkout", "-q", "--orphan", "other"});
  clone_git({"commit", "-q", "--allow-empty", "-m", "unrelated"});
  clone_git({"checkout", "-q", "main"});
  vorlix::testing::write_file(clone + "/f0.py", "uncommitted\n");
  const auto shared = parse_commits("other..main", clone, ReadMethod::SHARED);
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_EQ(as_json(shared), as_json(parse_commits("other..main", clone, ReadMethod::PER_COMMIT)));
  std::vector<std::string> shas;
  for (const auto& r : shared) shas.push_back(r.sha);
  const auto diffs = get_diff_contents(shas, clone, ReadMethod::SHARED);
  EXPECT_EQ(diffs, get_diff_contents(shas, clone, ReadMethod::PER_COMMIT));
  EXPECT_EQ(diffs[0].find("uncommitted"), std::string::npos);
  EXPECT_NE(diffs[2].find("diff truncated at 50KB"), std::string::npos);
}

// When the one git log cannot run, the range is read commit by commit: a bad range fails with the
// message it always had, and a git without --diff-merges (older than 2.31) still gives the records.
TEST(SharedReading, FallsBackToThePerCommitReading) {
  GitRepo repo;
  varied_history(repo);
  try {
    parse_commits("no-such-rev", repo.path(), ReadMethod::SHARED);
    ADD_FAILURE() << "a bad range must fail";
  } catch (const GitError& e) {
    EXPECT_TRUE(vorlix::support::starts_with(e.what(), "git log --format=%H%x00%s%x00%b")) << e.what();
  }

  const auto expected = as_json(parse_commits("other..main", repo.path(), ReadMethod::PER_COMMIT));
  const vorlix::testing::GitRefusing old_git("--diff-merges=");
  vorlix::testing::ScopedEnv path("PATH", old_git.dir() + ":" + std::getenv("PATH"));
  EXPECT_EQ(as_json(parse_commits("other..main", repo.path(), ReadMethod::SHARED)), expected);
}

// Renames keep git's own notation, as `--numstat` without -z prints it for plain names.
TEST(SharedReading, RenamesAreWrittenInGitsNotation) {
  GitRepo repo;
  const std::vector<std::string> before = {"a/b/x.py", "a/y.py", "c/z.py", "top.py", "a/b/same.py", "p/q/r/s.py"};
  for (const auto& f : before) repo.write(f, "content of " + f + ", long enough to be found again\n");
  repo.commit("files");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"a/b/x.py", "a/x.py"},
                                                                                 {"a/y.py", "c/y.py"},
                                                                                 {"top.py", "a/b/top2.py"},
                                                                                 {"c/z.py", "c/zz.py"},
                                                                                 {"a/b/same.py", "d/b/same.py"},
                                                                                 {"p/q/r/s.py", "p/r/s.py"}}) {
    std::filesystem::create_directories(std::filesystem::path(repo / to).parent_path());
    repo.git({"mv", from, to});
  }
  repo.commit("moves");
  const auto listed = vorlix::support::split(repo.git({"log", "-1", "--numstat", "--format="}), "\n");
  std::vector<std::string> expected;
  for (const auto& line : listed) expected.push_back(line.substr(line.rfind('\t') + 1));
  for (const auto method : {ReadMethod::SHARED, ReadMethod::PER_COMMIT}) {
    const auto records = parse_commits("HEAD", repo.path(), method);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].files_changed, expected);
  }
  EXPECT_EQ(expected.size(), 6u);
}

// A NUL inside a text diff (past git's binary check, or text forced by .gitattributes) must leave
// every commit with its own diff.
TEST(SharedReading, ANulInsideATextDiffMovesNoDiffOntoAnotherCommit) {
  GitRepo repo;
  repo.write({{"a.py", "a = 1\n"}, {".gitattributes", "*.dat diff\n"}});
  repo.commit("base");
  std::string late_nul(9000, 'x');
  late_nul += std::string("\n\0after\n\0", 9);
  repo.write("late.txt", late_nul);
  repo.commit("a NUL past the binary check");
  repo.write("forced.dat", std::string("\0\n\0\0line\n\n\0", 11));
  repo.commit("text forced by an attribute");
  repo.write("plain.py", "p = 1\n");
  repo.commit("plain");
  const auto records = parse_commits("HEAD~3..HEAD", repo.path(), ReadMethod::SHARED);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(as_json(records), as_json(parse_commits("HEAD~3..HEAD", repo.path(), ReadMethod::PER_COMMIT)));
  const auto diffs = get_diff_contents(shas(records), repo.path(), ReadMethod::SHARED);
  EXPECT_EQ(diffs, get_diff_contents(shas(records), repo.path(), ReadMethod::PER_COMMIT));
  ASSERT_EQ(diffs.size(), 3u);
  const std::vector<std::string> own = {"late.txt", "forced.dat", "plain.py"};
  for (std::size_t i = 0; i < own.size(); ++i) {
    EXPECT_TRUE(vorlix::support::starts_with(diffs[i], "diff --git a/" + own[i] + " b/" + own[i] + "\n")) << diffs[i];
    EXPECT_EQ(diffs[i].find("diff --git", 1), std::string::npos) << diffs[i];
  }
  EXPECT_NE(diffs[0].find(std::string("+\0after", 7)), std::string::npos) << diffs[0];
  EXPECT_NE(diffs[1].find(std::string("+\0", 2)), std::string::npos);
}

// A history git cannot read (a blobless partial clone whose remote has gone) fails with git's
// reason; it never passes for commits that change nothing. A commit no one knows stays empty.
TEST(UnreadableHistory, FailsInsteadOfSendingEmptyCommits) {
  vorlix::testing::TempDir place;
  const std::string clone = place / "clone";
  {
    GitRepo repo;
    repo.write("a.py", "a = 1\n");
    repo.commit("one");
    repo.write("a.py", "a = 2\n");
    repo.write("b.py", "b = 1\n");
    repo.commit("two");
    repo.write("a.py", "a = 3\n");
    repo.commit("three");
    repo.git({"config", "uploadpack.allowFilter", "true"});
    run_git({"clone", "-q", "--no-checkout", "--filter=blob:none", "file://" + repo.path(), clone}, place.path());
  }  // the remote is gone
  for (const auto method : {ReadMethod::SHARED, ReadMethod::PER_COMMIT}) {
    try {
      parse_commits("HEAD~2..HEAD", clone, method);
      ADD_FAILURE() << "an unreadable history must fail";
    } catch (const GitError& e) {
      EXPECT_TRUE(vorlix::support::contains(e.what(), "promisor")) << e.what();
    }
    const std::string head = vorlix::support::strip(run_git({"rev-parse", "HEAD"}, clone));
    EXPECT_THROW(get_diff_contents({head}, clone, method), GitError);
  }
  EXPECT_EQ(get_diff_content("0123456789abcdef0123456789abcdef01234567", clone), "");
  EXPECT_TRUE(vorlix::git::detail::get_diff_stats("0123456789abcdef0123456789abcdef01234567", clone).files.empty());
}

// Counts from git's output saturate instead of overflowing.
TEST(ParseNumstat, CountsSaturate) {
  const std::string z(1, '\0');
  const std::string max = "9223372036854775807";
  struct Case {
    std::string output;
    long long additions, deletions;
    std::size_t files;
  } cases[] = {
      {"1\t2\ta.py" + z + "-\t-\tb.bin" + z, 1, 2, 2},
      {max + "\t1\ta" + z + max + "\t1\tb" + z, std::numeric_limits<long long>::max(), 2, 2},
      {"99999999999999999999999\t0\ta" + z + "1\t0\tb" + z, std::numeric_limits<long long>::max(), 0, 2},
      {"1\t1\t" + z + "old/a.py" + z + "new/a.py" + z, 1, 1, 1},
      {"x\ty\tnot counted" + z + "no tabs" + z + "3\t4\tc" + z, 3, 4, 1},
  };
  for (const auto& c : cases) {
    const auto stats = parse_numstat(c.output);
    EXPECT_EQ(stats.additions, c.additions) << c.output;
    EXPECT_EQ(stats.deletions, c.deletions) << c.output;
    EXPECT_EQ(stats.files.size(), c.files) << c.output;
  }
  EXPECT_EQ(parse_numstat("1\t1\t" + z + "old/a.py" + z + "new/a.py" + z).files.at(0), "{old => new}/a.py");
}

// Patches far over the cap are read only up to it, by both readings, and still give exactly the cap
// of the whole patch: also when a run of blanks straddles the cap, which only what follows it
// tells apart from the patch's end.
TEST(DiffContent, LongPatchesAreCutAsTheWholePatchWouldBe) {
  GitRepo repo;
  repo.write("blank.txt", "a\n" + std::string(100000, ' ') + "\nb\n");
  repo.commit("base");
  repo.write("blank.txt", "a\n" + std::string(100000, ' ') + "\nc\n");
  const std::string blanks = repo.commit("change after the blanks");
  std::string big;
  for (int i = 0; i < 100000; ++i) big += "r\xC3\xA9sum\xC3\xA9 " + std::to_string(i) + "\r\n";
  repo.write("big.txt", big);
  const std::string large = repo.commit("a file of 1.6 MB");
  repo.write("small.txt", "small\n");
  const std::string small = repo.commit("small");
  const std::vector<std::string> shas = {blanks, large, small};
  std::vector<std::string> expected;
  for (const auto& sha : shas)
    expected.push_back(vorlix::git::detail::cap_diff(decode_output(
        run_git_raw({"diff", "--no-color", "--no-ext-diff", "--no-textconv", "-p", sha + "~1.." + sha}, repo.path()))));
  EXPECT_TRUE(vorlix::support::ends_with(expected[0], "\n a\n... (diff truncated at 50KB)")) << expected[0];
  EXPECT_TRUE(vorlix::support::ends_with(expected[1], "(diff truncated at 50KB)"));
  EXPECT_EQ(get_diff_contents(shas, repo.path(), ReadMethod::SHARED), expected);
  EXPECT_EQ(get_diff_contents(shas, repo.path(), ReadMethod::PER_COMMIT), expected);
}
