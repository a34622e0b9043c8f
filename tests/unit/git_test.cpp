#include "git/git.h"
#include "git/grep.h"
#include "git/ignore.h"
#include "git/objects.h"
#include "git/repo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "git_repo.h"
#include "logging/log.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/utf8.h"
#include "sys/process.h"
#include "test_support.h"

using namespace vorlix::git;
using vorlix::testing::GitRepo;

TEST(RunGit, TrimsOutputAndNormalisesLineEnds) {
  GitRepo repo;
  repo.write("a.txt", "x\r\ny\rz\n");
  repo.commit("first");
  EXPECT_EQ(run_git({"show", "HEAD:a.txt"}, repo.path()), "x\ny\nz");
}

TEST(RunGit, FailureCarriesTheCommandLineAndGitsMessage) {
  GitRepo repo;  // no commits: HEAD cannot be named
  try {
    run_git({"rev-parse", "--abbrev-ref", "HEAD"}, repo.path());
    FAIL();
  } catch (const GitError& e) {
    const std::string msg = e.what();
    EXPECT_EQ(msg.rfind("git rev-parse --abbrev-ref HEAD failed: ", 0), 0u) << msg;
    EXPECT_GT(msg.size(), std::string("git rev-parse --abbrev-ref HEAD failed: ").size());
    EXPECT_EQ(e.args(), (std::vector<std::string>{"rev-parse", "--abbrev-ref", "HEAD"}));
    EXPECT_EQ(e.status(), 128);
    EXPECT_EQ(msg, "git rev-parse --abbrev-ref HEAD failed: " + e.git_message());
    EXPECT_TRUE(vorlix::support::starts_with(e.git_message(), "fatal: ")) << e.git_message();
  }
  // The branch of a repository without commits still has its name.
  EXPECT_EQ(get_branch(repo.path()), "main");
}

TEST(RunGit, AFailuresReasonIsGitsOwnFirstLineWhateverTheArgumentsHold) {
  // What the user typed may look like git's words; only git's message is read for the reason.
  const std::vector<std::string> typed = {"log", "main failed: fatal: not this"};
  struct Case {
    GitError error;
    std::string reason;
    std::string reported;
  };
  const std::vector<Case> cases = {
      {GitError(typed, 128, "fatal: bad revision 'x'\nhint: more"), "bad revision 'x'",
       "git log failed: bad revision 'x'"},
      {GitError(typed, 1, "error: pathspec 'y' did not match"), "pathspec 'y' did not match",
       "git log failed: pathspec 'y' did not match"},
      {GitError(typed, 128, "warning: first\nfatal: second"), "warning: first", "git log failed: warning: first"},
      {GitError(typed, 1, ""), "git log main failed: fatal: not this failed: ", "git log failed (exit status 1)"},
      {GitError("git check-ignore: unexpected answer"), "git check-ignore: unexpected answer",
       "git check-ignore: unexpected answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.what());
    EXPECT_EQ(c.error.reason(), c.reason);
    EXPECT_EQ(c.error.reported(), c.reported);
  }
}

TEST(RunGit, AMissingWorkingDirectoryIsNotAGitFailure) {
  EXPECT_THROW(run_git({"status"}, "/nonexistent/dir"), vorlix::sys::SpawnError);
}

TEST(RunGit, PathsComeBackUnquotedAndInvalidUtf8IsTolerated) {
  GitRepo repo;
  repo.write("caf\xC3\xA9.py", "x = 1\n");
  repo.write("latin1.txt", "na\xEFve\n");
  repo.commit("files");
  EXPECT_EQ(run_git({"ls-files", "caf*"}, repo.path()), "caf\xC3\xA9.py");
  EXPECT_EQ(run_git({"show", "HEAD:latin1.txt"}, repo.path()), "na\xEF\xBF\xBDve");
}

TEST(RunGit, NeverReadsTheCallersInput) {
  GitRepo repo;  // `git shortlog` without revisions reads standard input when it is not a terminal
  // Give this process an input that shortlog would summarise if git inherited it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string log = "commit 0123456789abcdef0123456789abcdef01234567\nAuthor: Intruder <i@x>\n\n    msg\n";
  ASSERT_EQ(::write(fds[1], log.data(), log.size()), static_cast<ssize_t>(log.size()));
  ::close(fds[1]);
  const int saved = ::dup(0);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
  const std::string out = run_git({"shortlog", "-sn"}, repo.path());
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(out, "");
}

TEST(RunGit, DebugLineShowsTheArguments) {
  GitRepo repo;
  vorlix::testing::CaptureFd err(2);
  vorlix::logging::setup_logging(false, true);
  run_git({"rev-parse", "--is-inside-work-tree"}, repo.path());
  vorlix::logging::logger().reset();
  err.release();
  EXPECT_EQ(err.text(), "DEBUG: git rev-parse --is-inside-work-tree\n");
}

TEST(RepoFacts, RemoteUrlNormalisation) {
  struct Case {
    const char* remote;
    const char* url;
  } cases[] = {
      {"git@github.com:owner/name.git", "github.com/owner/name"},
      {"https://github.com/owner/name.git", "github.com/owner/name"},
      {"http://gitlab.example/owner/name", "gitlab.example/owner/name"},
      {"ssh://git@host.example/owner/name.git", "ssh://git@host.example/owner/name"},
      {"/srv/repos/name.git", "/srv/repos/name"},
      {"https://http://odd", "odd"},
      {"https://user:s3cret@github.com/owner/name.git", "github.com/owner/name"},
      {"https://token@github.com/owner/name", "github.com/owner/name"},
      // Other schemes keep the account name, never the password or token.
      {"ssh://deploy:TOKEN@git.example.com/org/repo.git", "ssh://deploy@git.example.com/org/repo"},
      {"ssh://:TOKEN@git.example.com:2222/org/repo.git", "ssh://git.example.com:2222/org/repo"},
      {"git+ssh://git@git.example.com/org/repo.git", "git+ssh://git@git.example.com/org/repo"},
      {"ftp://u:p@w@files.example.com/repo.git", "ftp://u@files.example.com/repo"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_remote_url(c.remote), c.url) << c.remote;
}

TEST(RepoFacts, RemoteAndBranchFromTheRepository) {
  GitRepo repo;
  repo.commit("first");
  EXPECT_EQ(get_repo_url(repo.path()), "");
  repo.set_remote("git@github.com:acme/widget.git");
  EXPECT_EQ(get_repo_url(repo.path()), "github.com/acme/widget");
  EXPECT_EQ(get_branch(repo.path()), "main");
  vorlix::testing::TempDir outside;
  EXPECT_EQ(get_repo_url(outside.path()), "");
}

TEST(CatFileBatch, ManyObjectsInOneProcess) {
  GitRepo repo;
  repo.write("a.txt", "alpha\r\n");
  repo.write("dir/b.bin", std::string("\0\n\xFF", 3));
  repo.write("odd\nname.py", "x = 1\n");
  const std::string sha = repo.commit("files");
  const std::size_t before = git_process_count();
  CatFileSession session(repo.path());
  EXPECT_TRUE(session.read({}).empty());
  const auto objects = session.read(
      {sha + ":a.txt", sha + ":missing.txt", sha + ":dir", sha + ":odd\nname.py", sha + ":dir/b.bin", sha + ":a.txt"});
  EXPECT_EQ(git_process_count() - before, 1u);
  ASSERT_EQ(objects.size(), 6u);
  ASSERT_TRUE(objects[0]);
  EXPECT_EQ(objects[0]->type, "blob");
  EXPECT_EQ(objects[0]->data, "alpha\r\n");  // bytes as stored; decode_output makes text of them
  EXPECT_EQ(decode_output(objects[0]->data), "alpha");
  EXPECT_FALSE(objects[1]);
  ASSERT_TRUE(objects[2]);
  EXPECT_EQ(objects[2]->type, "tree");
  ASSERT_TRUE(objects[3]);
  EXPECT_EQ(objects[3]->data, "x = 1\n");
  ASSERT_TRUE(objects[4]);
  EXPECT_EQ(objects[4]->data, std::string("\0\n\xFF", 3));
  ASSERT_TRUE(objects[5]);
  EXPECT_EQ(objects[5]->data, "alpha\r\n");
}

// Our quoting of a path must be git's own, character for character.
TEST(QuotePath, QuotesAsGitDoesWithQuotePathOff) {
  GitRepo repo;
  const std::vector<std::string> names = {"plain.py",       "sp ace.py",    "caf\xC3\xA9.py", "q\"uote.py",
                                          "back\\slash.py", "tab\there.py", "ctl\x01x.py",    "del\x7Fx.py",
                                          "bell\a.py",      "cr\rlf.py"};
  for (const auto& name : names) repo.write(name, "x\n");
  repo.commit("names");
  const auto listed = vorlix::support::split(run_git_raw({"ls-files"}, repo.path()), "\n");
  std::vector<std::string> quoted;
  for (const auto& name : names) quoted.push_back(quote_path(name));
  std::sort(quoted.begin(), quoted.end());
  std::vector<std::string> printed(listed.begin(), listed.end() - 1);  // the last line ends the output
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(quoted, printed);
  EXPECT_EQ(quote_path("ctl\x01x"), "\"ctl\\001x\"");
}

namespace {

// A superproject with a checked-out submodule, names git would read as pathspec magic, a link to
// the repository itself and a tracked file that a pattern names.
struct IgnoreFixture {
  GitRepo sub;
  GitRepo repo;
  IgnoreFixture() {
    sub.write({{"s.py", "s = 1\n"}, {".gitignore", "hidden.py\n"}});
    sub.commit("sub");
    repo.write({{".gitignore", "secrets.py\n*.local.py\ntracked.py\n"},
                {"app.py", "a = 1\n"},
                {":(evil).py", "e = 1\n"},
                {"deep/dir/mod.py", "m = 1\n"}});
    repo.git({"add", "-f", "--", "."});
    repo.write("tracked.py", "t = 1\n");
    repo.git({"add", "-f", "tracked.py"});
    repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.path(), "sub"});
    repo.commit("base");
    repo.write({{"secrets.py", "KEY = 1\n"},
                {":(glob)x.local.py", "g = 1\n"},
                {"deep/dir/y.local.py", "y = 1\n"},
                {"sub/hidden.py", "h = 1\n"},
                {"sub/secrets.py", "s = 2\n"}});
    std::filesystem::create_symlink(".", repo / "link");
    std::filesystem::create_symlink(".git/config", repo / "gitlink.py");
    std::filesystem::create_symlink("secrets.py", repo / "envlink.py");
    std::filesystem::create_symlink("app.py", repo / "x.local.py");
  }
};

}  // namespace

// A path git refuses (inside a submodule, through a link, read as magic) is judged as what it is,
// and never makes git drop every rule; nothing in a git directory is kept; both ways of asking agree.
TEST(IgnoreVerdicts, EveryPathIsJudgedAsWhatItReallyIs) {
  IgnoreFixture f;
  using V = IgnoreVerdict;
  struct Case {
    std::string path;  // relative to the repository's top
    V verdict;
  };
  const std::vector<Case> cases = {
      {"app.py", V::kept},
      {"secrets.py", V::ignored},
      {"tracked.py", V::kept},  // a pattern names it, but git tracks it
      {":(evil).py", V::kept},
      {":(glob)x.local.py", V::ignored},
      {"deep/dir/y.local.py", V::ignored},
      {"link/secrets.py", V::ignored},
      {"link/app.py", V::kept},
      {"link/link/deep/dir/y.local.py", V::ignored},
      {"sub/s.py", V::kept},
      {"sub/hidden.py", V::ignored},  // the submodule's own rule
      {"sub/secrets.py", V::kept},    // the superproject's rules stop at the submodule
      {"link/sub/hidden.py", V::ignored},
      {"gitlink.py", V::git_directory},  // a link is judged by what it leads to
      {"envlink.py", V::ignored},
      {"x.local.py", V::ignored},  // ... and by its own name
      {".git/config", V::git_directory},
      {"link/.git/HEAD", V::git_directory},
      {"sub/.git", V::git_directory},  // a submodule's own git file
  };
  for (const auto method : {IgnoreCheckMethod::UNTRACKED_ONLY, IgnoreCheckMethod::EVERY_PATH}) {
    for (const std::string where : {"", "deep/dir"}) {
      SCOPED_TRACE(std::string(method == IgnoreCheckMethod::EVERY_PATH ? "every path" : "untracked only") + " from '" +
                   where + "'");
      std::vector<std::string> paths;
      for (const auto& c : cases)
        paths.push_back(where.empty() ? c.path : vorlix::support::relative_path(c.path, where, "/"));
      const auto verdicts = ignore_verdicts(paths, f.repo / where, method);
      ASSERT_EQ(verdicts.size(), cases.size());
      for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(static_cast<int>(verdicts[i]), static_cast<int>(cases[i].verdict)) << paths[i];
    }
  }
}

TEST(IgnoreVerdicts, NoRepositoryMeansNoRuleAndABrokenOneIsAnError) {
  vorlix::testing::TempDir plain;
  vorlix::testing::write_file(plain / ".gitignore", "a.py\n");
  vorlix::testing::write_file(plain / "a.py", "a = 1\n");
  EXPECT_EQ(static_cast<int>(ignore_verdicts({"a.py"}, plain.path()).at(0)), static_cast<int>(IgnoreVerdict::kept));

  IgnoreFixture f;
  vorlix::testing::write_file(f.repo / ".git/index", "damaged");
  for (const auto method : {IgnoreCheckMethod::UNTRACKED_ONLY, IgnoreCheckMethod::EVERY_PATH})
    EXPECT_THROW(ignore_verdicts({"app.py", "secrets.py"}, f.repo.path(), method), GitError);
}

// A target in another repository (named from this one, or from no repository at all) is judged by
// the rules of the work tree that holds it: its ignored files are as private as this one's.
TEST(IgnoreVerdicts, AFileOfAnotherWorkTreeIsJudgedByThatTreesRules) {
  IgnoreFixture f;
  vorlix::testing::TempDir plain;
  using V = IgnoreVerdict;
  const std::vector<std::pair<std::string, V>> cases = {
      {f.repo / "app.py", V::kept},
      {f.repo / "secrets.py", V::ignored},
      {f.repo / "deep/dir/y.local.py", V::ignored},
      {f.repo / "envlink.py", V::ignored},
      {f.repo / "sub/hidden.py", V::ignored},
      {f.repo / "gitlink.py", V::git_directory},
      {f.sub / "s.py", V::kept},
      {f.sub / "hidden.py", V::ignored},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) paths.push_back(c.first);
  for (const auto method : {IgnoreCheckMethod::UNTRACKED_ONLY, IgnoreCheckMethod::EVERY_PATH}) {
    for (const std::string& from : {plain.path(), f.sub.path()}) {
      SCOPED_TRACE(from);
      const auto verdicts = ignore_verdicts(paths, from, method);
      ASSERT_EQ(verdicts.size(), cases.size());
      for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(static_cast<int>(verdicts[i]), static_cast<int>(cases[i].second)) << paths[i];
    }
  }
}

TEST(IgnoreVerdicts, AnswersMustNameThePathsAskedInOrder) {
  const std::string z(1, '\0');
  const std::string kept = z + z + z + "a.py" + z;
  const std::string ignored = ".gitignore" + z + "1" + z + "*.py" + z + "b.py" + z;
  const std::string negated = ".gitignore" + z + "2" + z + "!c.py" + z + "c.py" + z;
  EXPECT_EQ(parse_check_ignore({"a.py", "b.py", "c.py"}, kept + ignored + negated),
            (std::vector<bool>{false, true, false}));
  EXPECT_EQ(parse_check_ignore({"a.py", "b.py"}, kept), std::vector<bool>{false});  // git stopped at b.py
  EXPECT_THROW(parse_check_ignore({"b.py", "a.py"}, kept + ignored), GitError);
  EXPECT_THROW(parse_check_ignore({"a.py"}, kept + ignored), GitError);
  EXPECT_THROW(parse_check_ignore({"a.py"}, kept.substr(0, kept.size() - 1)), GitError);
}

// A capped read keeps exactly the start of what reading the whole object and decoding it gives,
// and leaves the session in step for the next look-up.
TEST(CatFileSession, CappedReadsKeepTheStartOfTheDecodedText) {
  GitRepo repo;
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line \xC3\xA9 " + std::to_string(i) + "\r\n";
  repo.write({{"a.txt", "alpha\r\n"},
              {"big.txt", big},
              {"blanks.txt", "  head" + std::string(5000, ' ') + "\n" + std::string(3000, '\n') + "tail\n"},
              {"trailing.txt", std::string(990, 'x') + std::string(50000, ' ')},
              {"dir/b.bin", std::string("\0\n\xFF\xC3", 4)},
              {"odd\nname.py", "x = 1\n"}});
  const std::string sha = repo.commit("files");
  std::vector<std::string> names;
  for (const char* p :
       {"a.txt", "big.txt", "missing.txt", "blanks.txt", "trailing.txt", "dir", "dir/b.bin", "odd\nname.py", "big.txt"})
    names.push_back(sha + ":" + p);
  const auto whole = CatFileSession(repo.path()).read(names);
  for (const std::size_t cap : {std::size_t{5}, std::size_t{1000}, std::size_t{1000000}}) {
    CatFileSession session(repo.path());
    const std::size_t before = git_process_count();
    const auto capped = session.read_capped(names, cap);
    ASSERT_EQ(capped.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(capped[i].has_value(), whole[i].has_value()) << names[i];
      if (!whole[i]) continue;
      const std::string text = decode_output(whole[i]->data);
      const bool longer = vorlix::support::cp_length(text) > cap;
      EXPECT_EQ(capped[i]->type, whole[i]->type) << names[i];
      EXPECT_EQ(capped[i]->content.text, longer ? vorlix::support::cp_prefix(text, cap) : text)
          << names[i] << ", " << cap;
      EXPECT_EQ(capped[i]->content.cut, longer) << names[i] << ", " << cap;
    }
    EXPECT_EQ(session.read({names[0]}).front()->data, "alpha\r\n");
    EXPECT_EQ(git_process_count() - before, 1u);
    const auto shown = run_git_capped({"show", names[1]}, repo.path(), cap);
    EXPECT_EQ(shown.text, capped[1]->content.text);
    EXPECT_EQ(shown.cut, capped[1]->content.cut);
  }
}

// What a name resolves to, asked without reading the object: the blob's id is the one git gives for
// it, a directory is a tree, and a name git does not know (one holding a line feed too) is nothing,
// with the answers after it still in step.
TEST(CatFileSession, InfoResolvesNamesWithoutReadingTheObjects) {
  GitRepo repo;
  repo.write({{"a.txt", "alpha\n"}, {"dir/b.txt", "beta\n"}, {"odd\nname.py", "x = 1\n"}});
  const std::string sha = repo.commit("files");
  const auto id = [&](const std::string& name) { return repo.git({"rev-parse", name}); };
  CatFileSession session(repo.path());
  const std::vector<std::string> names = {sha + ":a.txt",        sha + ":no\nsuch",    sha + ":dir",
                                          sha + ":odd\nname.py", sha + ":missing.txt", sha + ":dir/b.txt"};
  const auto infos = session.info(names);
  ASSERT_EQ(infos.size(), names.size());
  EXPECT_FALSE(infos[1]);
  EXPECT_FALSE(infos[4]);
  for (const std::size_t i : {0, 2, 3, 5}) {
    ASSERT_TRUE(infos[i]) << names[i];
    EXPECT_EQ(infos[i]->id, id(names[i])) << names[i];
    EXPECT_EQ(infos[i]->type, i == 2 ? "tree" : "blob") << names[i];
  }
  EXPECT_EQ(infos[0]->size, 6u);
  // The same session reads an object by the id it gave.
  EXPECT_EQ(session.read({infos[0]->id}).front()->data, "alpha\n");
  EXPECT_TRUE(session.info({}).empty());

  // Output that does not answer the names is git's failure, not a guess.
  for (const std::string out : {"", "abc blob\n", "abc blob 6\nextra", "x:a.txt missing"})
    EXPECT_THROW(parse_cat_file_batch_check({"x:a.txt"}, out), GitError) << out;
  EXPECT_FALSE(parse_cat_file_batch_check({"x:a.txt"}, "x:a.txt missing\n").front());
}

TEST(StartedGit, WorksAheadOfItsReaderAndIsStoppedWhenDroppedUnread) {
  GitRepo repo;
  std::string big;
  for (int i = 0; i < 30000; ++i) big += "line " + std::to_string(i) + "\n";  // several pipes' worth
  repo.write("big.txt", big);
  repo.commit("big");
  const std::vector<std::string> show = {"show", "HEAD:big.txt"};
  {
    // Room for all of it: git finishes while other git work goes on, and the reader gets it whole.
    StartedGit git(show, repo.path(), std::size_t{1} << 20);
    EXPECT_EQ(run_git({"rev-parse", "--abbrev-ref", "HEAD"}, repo.path()), "main");
    std::string got;
    git.read([&](std::string_view piece) { got.append(piece); });
    EXPECT_EQ(got, big);
  }
  { StartedGit dropped(show, repo.path()); }  // more than a pipe holds, never read: must not hang
  StartedGit failing({"show", "HEAD:missing.txt"}, repo.path());
  EXPECT_THROW(failing.read([](std::string_view) {}), GitError);
}

// Records of `git grep -z`: a name ends at the first NUL and its line at the next line feed, however
// the output is cut into pieces; names may hold line feeds and lines NUL bytes.
TEST(GrepRecords, SplitNamesAndLinesWhereverTheOutputIsCut) {
  const char raw[] = "a.py\0import x\nnl\nname.py\0im\0port\n\xFF.js\0\nb.py\0require(y)\n";
  const std::string out(raw, sizeof raw - 1);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a.py", "import x"}, {"nl\nname.py", std::string("im\0port", 7)}, {"\xFF.js", ""}, {"b.py", "require(y)"}};
  for (std::size_t piece = 1; piece <= out.size(); ++piece) {
    std::vector<std::pair<std::string, std::string>> got;
    GrepRecords records([&](std::string_view name, std::string_view line) { got.emplace_back(name, line); });
    for (std::size_t at = 0; at < out.size(); at += piece) records.feed(std::string_view(out).substr(at, piece));
    EXPECT_EQ(got, expected) << "pieces of " << piece;
  }
}

// Nothing found is an answer; git failing for another reason is not.
TEST(GrepRecords, NothingFoundIsFalseAndOtherFailuresThrow) {
  GitRepo repo;
  repo.write("a.py", "import x\nimport y\n");
  repo.commit("one");
  const auto grep = [&](const std::string& word) {
    StartedGit git({"grep", "-F", "-z", "-e", word, "--", "*.py"}, repo.path());
    std::size_t lines = 0;
    const bool found =
        read_grep_records(git, [&](std::string_view name, std::string_view) { lines += name == "a.py"; });
    return std::make_pair(found, lines);
  };
  EXPECT_EQ(grep("import"), std::make_pair(true, std::size_t{2}));
  EXPECT_EQ(grep("absent"), std::make_pair(false, std::size_t{0}));
  StartedGit bad({"grep", "--no-such-option", "-e", "x"}, repo.path());
  EXPECT_THROW(read_grep_records(bad, [](std::string_view, std::string_view) {}), GitError);
}
