// The file sampler on real trees: the walk, file records, selection within the budget, and the two
// git signals (recency and import counts).
#include "sampling/sampler.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <tuple>

#include <fmt/format.h>

#include "git/git.h"
#include "git_repo.h"
#include "support/text.h"
#include "sys/interrupt.h"
#include "sys/process.h"
#include "test_support.h"

using namespace vorlix::sampling;
using vorlix::testing::GitRepo;
using vorlix::testing::ScopedEnv;
using vorlix::testing::TempDir;
using vorlix::testing::write_file;

namespace {

// Entry names of a directory in the order the file system lists them.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::vector<std::string> paths_of(const SampleResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.files) out.push_back(f.info->path);
  return out;
}

const ScoredFile* find(const SampleResult& r, const std::string& path) {
  for (const auto& f : r.files)
    if (f.info->path == path) return &f;
  return nullptr;
}

std::string lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "x = " + std::to_string(i) + "\n";
  return s;
}

}  // namespace

// In a small tree every file scores the same (no key directory, entry point or size weight), so the
// selection lists the index in scan order.
TEST(FileSampler, WalksInListingOrderFilesBeforeSubdirectories) {
  TempDir t;
  for (const char* f : {"m.py", "b.js", "z.go", "a.rs", "k.sh", "notes.md", "sub2/q.py", "sub2/deep/r.py", "sub2/p.py",
                        "sub1/y.ts", "sub1/x.c", "sub3/o.h"}) {
    write_file(t / f, "1\n");
  }
  // Enough equal priorities that an unstable sort would show.
  for (int i = 0; i < 30; ++i) write_file(t / ("n" + std::to_string(i * 7 % 30) + ".py"), "1\n");
  std::vector<std::string> expected;
  // Files of a directory first, in listing order, then each subdirectory in listing order.
  std::function<void(const std::string&)> walk = [&](const std::string& rel) {
    const std::string dir = rel.empty() ? t.path() : t / rel;
    std::vector<std::string> subdirs;
    for (const auto& name : listing(dir)) {
      const std::string child = rel.empty() ? name : rel + "/" + name;
      if (std::filesystem::is_directory(t / child)) {
        subdirs.push_back(child);
      } else if (name != "notes.md") {
        expected.push_back(child);
      }
    }
    for (const auto& s : subdirs) walk(s);
  };
  walk("");
  const auto r = FileSampler(t.path()).sample();
  EXPECT_EQ(paths_of(r), expected);
  EXPECT_EQ(r.total_files_scanned, 41);
  EXPECT_EQ(r.tier, RepoSizeTier::SMALL);
  EXPECT_EQ(r.strategy, SamplingStrategy::ALL);
  EXPECT_EQ(r.token_budget, 20'000);
}

TEST(FileSampler, PrunesHiddenAndSkippedDirectoriesBelowAScanRootOnly) {
  TempDir t;
  for (const char* f : {"a.py", ".github/ci.yml", "node_modules/m/index.js", "build/gen.py", "Build/kept.py",
                        "vendor/v.go", ".venv/x.py", "src/.cache/c.py", "src/s.py", "node_modules/top.js",
                        "node_modules/.bin/b.js", "node_modules/dist/d.js", "src/inner/i.py"}) {
    write_file(t / f, "1\n");
  }
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  FileSampler sampler(t.path());
  EXPECT_EQ(sorted(paths_of(sampler.sample())),
            (std::vector<std::string>{"Build/kept.py", "a.py", "src/inner/i.py", "src/s.py"}));
  // Named as targets, a skipped or hidden directory is walked, but its own such subdirectories are not.
  EXPECT_EQ(sorted(paths_of(sampler.sample({"node_modules"}))),
            (std::vector<std::string>{"node_modules/m/index.js", "node_modules/top.js"}));
  EXPECT_EQ(paths_of(sampler.sample({".github"})), (std::vector<std::string>{".github/ci.yml"}));
  EXPECT_EQ(paths_of(sampler.sample({"src"}, false)), (std::vector<std::string>{"src/s.py"}));
  EXPECT_EQ(paths_of(sampler.sample({"."}, false)), (std::vector<std::string>{"a.py"}));
}

TEST(FileSampler, TargetsMissingOverlappingAndOutsideTheRoot) {
  TempDir outside;
  write_file(outside / "lib/ext.py", "1\n");
  TempDir t;
  write_file(t / "src/a.py", "1\n");
  write_file(t / "src/b.py", "1\n");
  write_file(t / "README.md", "# hi\nthere\n");
  write_file(t / "Makefile", "all:\n");
  write_file(t / "Config.yaml", "a: 1\n");
  FileSampler sampler(t.path());

  // Nothing named exists: the whole root, exactly as with no targets.
  EXPECT_EQ(paths_of(sampler.sample({"gone", "nope.py"})), paths_of(sampler.sample()));

  // A file inside a directory target is indexed once, where it was first met.
  auto r = sampler.sample({"missing.py", "src/b.py", "src"});
  EXPECT_EQ(r.total_files_scanned, 2);
  EXPECT_EQ(paths_of(r).front(), "src/b.py");

  // Files named directly skip the extension filter; their extensions go into the languages map.
  r = sampler.sample({"README.md", "Makefile", t / "Config.yaml", outside / "lib/ext.py"});
  EXPECT_EQ(r.languages, (LanguageLines{{".md", 2}, {"", 1}, {".yaml", 1}, {".py", 1}}));
  const ScoredFile* ext = find(r, "../" + std::filesystem::path(outside.path()).filename().string() + "/lib/ext.py");
  ASSERT_NE(ext, nullptr) << vorlix::support::join(paths_of(r), " ");
  EXPECT_EQ(ext->info->dir_depth, 3);
  ASSERT_NE(find(r, "Makefile"), nullptr);
  EXPECT_TRUE(find(r, "Makefile")->info->is_config);
  EXPECT_TRUE(find(r, "Config.yaml")->info->is_config);
  EXPECT_FALSE(find(r, "README.md")->info->is_config);

  // A relative root is taken from the current directory.
  EXPECT_TRUE(FileSampler("relative/dir").repo_root().front() == '/');
  EXPECT_EQ(FileSampler(t / "src/../.").repo_root(), t.path());
}

TEST(FileSampler, FileSizeLimitsAndRecords) {
  TempDir t;
  write_file(t / "empty.py", "");
  std::string limit;  // 100,000 bytes in 50,000 characters, so that it fits the budget whole
  for (int i = 0; i < 49'999; ++i) limit += "\xC3\xA9";
  write_file(t / "limit.py", limit + "\n\n");
  write_file(t / "over.py", std::string(100'000, 'a') + "\n");
  write_file(t / "mixed.py", "a\r\nb\rc\nd\xFF");
  write_file(t / "src/app/tests/test_x.PY", "1\n");
  const auto r = FileSampler(t.path()).sample();
  EXPECT_EQ(r.total_files_scanned, 3);
  EXPECT_EQ(find(r, "empty.py"), nullptr);
  EXPECT_EQ(find(r, "over.py"), nullptr);
  ASSERT_NE(find(r, "limit.py"), nullptr);
  EXPECT_EQ(find(r, "limit.py")->info->size_bytes, 100'000);

  const ScoredFile* mixed = find(r, "mixed.py");
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->info->lines, 4);
  EXPECT_EQ(mixed->content, "a\nb\nc\nd\xEF\xBF\xBD");  // LF only, invalid bytes replaced

  const ScoredFile* test = find(r, "src/app/tests/test_x.PY");
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->info->ext, ".py");
  EXPECT_EQ(test->info->dir_depth, 3);
  EXPECT_TRUE(test->info->is_test);
  EXPECT_DOUBLE_EQ(test->priority, 0.1);  // key directory, halved as a test
}

// A link in the tree must not carry a file from elsewhere (a secret) into what is sent.
TEST(FileSampler, LinksLeadingOutOfTheRootAreLeftOut) {
  TempDir home;
  write_file(home / "credentials.yaml", "token: s3cret\n");
  write_file(home / "elsewhere/mod.py", "1\n");
  TempDir t;
  write_file(t / "real.py", "1\n");
  ASSERT_EQ(::symlink((home / "credentials.yaml").c_str(), (t / "config.yaml").c_str()), 0);
  ASSERT_EQ(::symlink((t / "real.py").c_str(), (t / "alias.py").c_str()), 0);
  ASSERT_EQ(::symlink((home / "elsewhere").c_str(), (t / "linkdir").c_str()), 0);
  ASSERT_EQ(::symlink((t / "nowhere.py").c_str(), (t / "broken.py").c_str()), 0);
  FileSampler sampler(t.path());

  auto r = sampler.sample();
  std::vector<std::string> found = paths_of(r);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"alias.py", "real.py"}));
  for (const auto& f : r.files) EXPECT_EQ(f.content.find("s3cret"), std::string::npos);

  // Named directly, a file is read as given; a linked directory named as a target is walked.
  r = sampler.sample({"config.yaml"});
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].content, "token: s3cret\n");
  EXPECT_EQ(paths_of(sampler.sample({"linkdir"})), (std::vector<std::string>{"linkdir/mod.py"}));
}

namespace {

// A fake credential made for this run, so that no fixture holds a real one.
std::string fake_token() {
  std::random_device seed;
  std::mt19937_64 rng(seed());
  return fmt::format("ghp_fake{:016x}{:016x}", rng(), rng());
}

// A clone as a CI job leaves it: a token in .git/config, ignored secrets, and links that lead to
// them under names no rule ignores.
struct HostileRepo {
  GitRepo repo;
  std::string token = fake_token();
  HostileRepo() {
    namespace fs = std::filesystem;
    repo.write({{".gitignore", ".env\nbuild/\nlocal_*.py\n"}, {"app.py", "print(1)\n"}});
    repo.git({"config", "http.https://example.invalid/.extraheader", "AUTHORIZATION: basic " + token});
    fs::create_symlink(".git/config", repo / "settings.py");
    fs::create_symlink("app.py", repo / "alias.py");
    repo.commit("links");
    repo.write({{".env", "TOKEN=" + token + "\n"},
                {"build/gen.py", "GEN = '" + token + "'\n"},
                {".git/hooks/helper.py", "HOOK = '" + token + "'\n"}});
    fs::create_symlink(".env", repo / "envlink.py");
    fs::create_symlink("build/gen.py", repo / "buildlink.py");
    fs::create_symlink(".env", repo / "hop");  // not a code file: only the chain below reaches it
    fs::create_symlink("hop", repo / "chain.py");
    fs::create_symlink("app.py", repo / "local_alias.py");  // the link's own name is ignored
    fs::create_symlink(".git", repo / "gitdir");
    fs::create_symlink("gitdir/config", repo / "nested.py");  // through a link to a directory
  }
};

}  // namespace

// A link is judged by itself and by what it leads to, and nothing of a git directory leaves,
// whether walked to, linked to or named; both ways of scanning agree.
TEST(FileSampler, LinksAreJudgedByWhatTheyLeadTo) {
  HostileRepo h;
  struct Case {
    std::vector<std::string> targets;
    std::vector<std::string> sent;
    std::int64_t held_back;
  };
  const std::vector<Case> cases = {
      {{}, {"alias.py", "app.py"}, 6},
      {{"settings.py"}, {}, 1},
      {{"envlink.py", "buildlink.py", "chain.py", "nested.py"}, {}, 4},
      {{"gitdir/config", ".git/config"}, {}, 2},
      {{".git"}, {}, 1},    // the git directory walked as a target: its hooks/helper.py
      {{"gitdir"}, {}, 1},  // ... and through a link to it
      {{"build"}, {}, 1},
      {{"alias.py", "local_alias.py"}, {"alias.py"}, 1},
  };
  for (const auto method : {ScanMethod::AT_DIRECTORY, ScanMethod::BY_PATH}) {
    const FileSampler sampler(h.repo.path(), {}, ImportCountMethod::SINGLE_PASS, method);
    for (const auto& c : cases) {
      SCOPED_TRACE((method == ScanMethod::BY_PATH ? "by path: " : "at directory: ") +
                   vorlix::support::join(c.targets, " "));
      const auto r = sampler.sample(c.targets);
      auto sent = paths_of(r);
      std::sort(sent.begin(), sent.end());
      EXPECT_EQ(sent, c.sent);
      EXPECT_EQ(r.ignored_files_skipped, c.held_back);
      for (const auto& f : r.files) EXPECT_EQ(f.content.find(h.token), std::string::npos) << f.info->path;
    }
  }
}

// The scan from open directories gives the index the scan by path gives, record for record, on a
// tree with every kind of entry the walk meets.
TEST(FileSampler, BothScanMethodsGiveTheSameIndex) {
  GitRepo repo;
  repo.write({{"a.py", "1\r\n2\r3\n4"},
              {"empty.py", ""},
              {"limit.py", std::string(100'000, '\n')},
              {"over.py", std::string(100'001, 'x')},
              {"src/core/main.py", lines(40)},
              {"src/tests/test_x.py", lines(3)},
              {"conf/settings.yaml", "a: 1\n"},
              {".hidden/h.py", "1\n"},
              {"node_modules/n.js", "1\n"},
              {"docs/README.md", "# x\n"}});
  repo.commit("tree");
  repo.write({{"new/untracked.py", "1\n2\n"}, {".gitignore", "ignored.py\n"}, {"ignored.py", "x\n"}});
  std::filesystem::create_symlink("src/core/main.py", repo / "main_alias.py");
  std::filesystem::create_symlink("src", repo / "srclink");
  std::filesystem::create_symlink("missing.py", repo / "broken.py");
  ASSERT_EQ(::mkfifo((repo / "pipe.py").c_str(), 0600), 0);
  for (const std::vector<std::string>& targets :
       {std::vector<std::string>{}, {"src", "src/core/main.py", "docs/README.md"}, {"srclink", "a.py"}}) {
    SCOPED_TRACE(vorlix::support::join(targets, " "));
    std::int64_t ignored_at = -1;
    std::int64_t ignored_by_path = -1;
    const auto at = FileSampler(repo.path(), {}, ImportCountMethod::SINGLE_PASS, ScanMethod::AT_DIRECTORY)
                        .scan(targets, true, &ignored_at);
    const auto by_path = FileSampler(repo.path(), {}, ImportCountMethod::SINGLE_PASS, ScanMethod::BY_PATH)
                             .scan(targets, true, &ignored_by_path);
    EXPECT_EQ(ignored_at, ignored_by_path);
    ASSERT_EQ(at.size(), by_path.size());
    ASSERT_FALSE(at.empty());
    for (std::size_t i = 0; i < at.size(); ++i) {
      const FileInfo& x = *at[i];
      const FileInfo& y = *by_path[i];
      SCOPED_TRACE(x.path);
      EXPECT_EQ(std::tie(x.path, x.ext, x.size_bytes, x.lines, x.dir_depth, x.is_entry_point, x.is_config, x.is_test),
                std::tie(y.path, y.ext, y.size_bytes, y.lines, y.dir_depth, y.is_entry_point, y.is_config, y.is_test));
    }
  }
}

TEST(FileSampler, BudgetCutTakesTheRestAndStops) {
  TempDir t;
  write_file(t / "src/big.py", std::string(99'999, 'a') + "\n");  // 25,000 tokens: over the small budget
  write_file(t / "other.py", lines(20));
  const auto r = FileSampler(t.path()).sample();
  ASSERT_EQ(r.files.size(), 1u);
  const ScoredFile& big = r.files[0];
  EXPECT_EQ(big.content, std::string(80'000, 'a') + "\n... (truncated to fit budget)");
  EXPECT_EQ(big.tokens_est, 20'007);
  EXPECT_EQ(r.tokens_used, 20'007);
  EXPECT_EQ(r.total_files_scanned, 2);
}

// The check sees a file's whole text, also the part a budget cut would drop, and a refused file
// gives its room to the next one.
TEST(FileSampler, AFileTheContentCheckRefusesIsHeldBackWhole) {
  TempDir t;
  write_file(t / "src/big.py", std::string(90'000, 'a') + "\nKEY = 'hold me'\n");  // past the budget's cut
  write_file(t / "other.py", lines(20));
  FileSampler sampler(t.path());
  std::vector<std::string> asked;
  sampler.set_content_check([&asked](const FileInfo& file, const std::string& content) {
    asked.push_back(file.path);
    return vorlix::support::contains(content, "hold me");
  });
  const auto r = sampler.sample();
  EXPECT_EQ(asked, (std::vector<std::string>{"src/big.py", "other.py"}));
  EXPECT_EQ(paths_of(r), (std::vector<std::string>{"other.py"}));
  EXPECT_EQ(r.held_back_files, 1);
  EXPECT_EQ(r.tokens_used, r.files[0].tokens_est);
  EXPECT_EQ(r.total_files_scanned, 2);
}

TEST(FileSampler, TooLittleRoomSkipsAFileButASmallerOneStillFits) {
  TempDir t;
  write_file(t / "src/first.py", std::string(79'580, 'a') + std::string(19, '\n') + "a");  // 19,900 tokens
  write_file(t / "lib/second.py", std::string(1'999, 'b') + "\n");                         // 500 tokens, 1 line
  write_file(t / "third.py", std::string(285, 'c') + std::string(15, '\n'));               // 75 tokens, 15 lines
  const auto r = FileSampler(t.path()).sample();
  EXPECT_EQ(paths_of(r), (std::vector<std::string>{"src/first.py", "third.py"}));
  EXPECT_EQ(r.tokens_used, 19'975);
  EXPECT_EQ(r.files[1].content.size(), 300u);
}

TEST(FileSampler, LanguagesAndTopDirectories) {
  TempDir t;
  write_file(t / "root.py", lines(55));
  for (int i = 0; i < 12; ++i) write_file(t / ("d" + std::to_string(i) + "/f.ts"), lines(10 * (i + 1)));
  write_file(t / "d0/g.py", lines(1));
  auto r = FileSampler(t.path()).sample();
  EXPECT_EQ(r.languages, (LanguageLines{{".py", 56}, {".ts", 780}}));
  EXPECT_EQ(r.top_directories, (std::vector<std::string>{"d11", "d10", "d9", "d8", "d7", "d6", "d5", ".", "d4", "d3"}));
  EXPECT_EQ(r.total_lines_scanned, 836);

  // Equal totals keep the order in which the walk met them.
  TempDir tie;
  write_file(tie / "p/a.py", lines(3));
  write_file(tie / "q/b.py", lines(3));
  r = FileSampler(tie.path()).sample();
  std::vector<std::string> order = listing(tie.path());
  EXPECT_EQ(r.top_directories, order);
}

TEST(FileSampler, EmptyScanRunsNothing) {
  TempDir t;
  write_file(t / "notes.txt", "text\n");
  const auto before = vorlix::git::git_process_count();
  const auto r = FileSampler(t.path()).sample();
  EXPECT_EQ(vorlix::git::git_process_count(), before);
  EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(r.tier, RepoSizeTier::SMALL);
  EXPECT_EQ(r.strategy, SamplingStrategy::ALL);
  EXPECT_EQ(r.token_budget, 0);
  EXPECT_EQ(r.tokens_used, 0);
  EXPECT_EQ(r.total_files_scanned, 0);
  EXPECT_TRUE(r.languages.empty());
  EXPECT_TRUE(r.top_directories.empty());
}

// ---- git signals -------------------------------------------------------------------------------

namespace {
// 10,000 lines in one scanned file lift a tree into the medium tier.
const std::string MEDIUM_FILLER(10'000, '\n');
}  // namespace

TEST(FileSamplerGit, SmallTreeRunsOnlyTheIgnoreCheck) {
  GitRepo repo;
  repo.write("src/main.py", lines(20));
  repo.write("src/b.py", "from main import run\n");
  repo.commit("one");
  const auto before = vorlix::git::git_process_count();
  const auto r = FileSampler(repo.path()).sample();
  // The ignore check: the top of the work tree and the tracked files; nothing untracked to ask about.
  EXPECT_EQ(vorlix::git::git_process_count(), before + 2);
  for (const auto& f : r.files) {
    EXPECT_FALSE(f.info->last_modified_commit) << f.info->path;
    EXPECT_EQ(f.info->import_count, 0) << f.info->path;
  }
  EXPECT_DOUBLE_EQ(find(r, "src/main.py")->priority, 0.45);
}

TEST(FileSamplerGit, MediumTreeGetsRecencyAndImportCounts) {
  GitRepo repo;
  repo.write("data.json", MEDIUM_FILLER);
  repo.write("lib/parser.py", "import parser  # its own mention does not count\n");
  repo.write("weird(.py", "1\n");
  repo.commit("base");
  repo.write("app/main.py", "from parser import parse\nimport parser\n");
  repo.write("web/view.ts", "import { parse } from './parser';\nconst w = require('weird(');\n");
  repo.write("caf\xC3\xA9.py", "import caf\xC3\xA9\n");
  repo.write("b.py", "import caf\xC3\xA9\n");
  repo.commit("use it");
  repo.write("lib/parser.py", "import parser\n# changed\n");
  repo.commit("touch parser");

  auto before = vorlix::git::git_process_count();
  const auto per_stem = FileSampler(repo.path(), {}, ImportCountMethod::PER_STEM).sample();
  // The ignore check (two), one log, one prefix query, then one grep per distinct stem: data,
  // parser, weird(, main, view, café, b.
  EXPECT_EQ(vorlix::git::git_process_count() - before, 2u + 2u + 7u);
  before = vorlix::git::git_process_count();
  const auto whole_file = FileSampler(repo.path(), {}, ImportCountMethod::WHOLE_FILE).sample();
  // Reading the files itself takes git's grep settings and its list of files.
  EXPECT_EQ(vorlix::git::git_process_count() - before, 2u + 2u + 2u);
  before = vorlix::git::git_process_count();
  const auto r = FileSampler(repo.path(), {}, ImportCountMethod::SINGLE_PASS).sample();
  // The single pass greps once.
  EXPECT_EQ(vorlix::git::git_process_count() - before, 2u + 2u + 1u);
  EXPECT_EQ(r.tier, RepoSizeTier::MEDIUM);

  struct Expect {
    const char* path;
    std::optional<std::int64_t> recency;
    std::int64_t importers;
  } expected[] = {
      {"data.json", 2, 0},   {"lib/parser.py", 0, 3},  {"weird(.py", 2, 1}, {"app/main.py", 1, 0},
      {"web/view.ts", 1, 0}, {"caf\xC3\xA9.py", 1, 1}, {"b.py", 1, 0},
  };
  for (const auto& e : expected) {
    const ScoredFile* f = find(r, e.path);
    ASSERT_NE(f, nullptr) << e.path;
    EXPECT_EQ(f->info->last_modified_commit, e.recency) << e.path;
    EXPECT_EQ(f->info->import_count, e.importers) << e.path;
    EXPECT_EQ(find(per_stem, e.path)->info->import_count, e.importers) << e.path;
    EXPECT_EQ(find(whole_file, e.path)->info->import_count, e.importers) << e.path;
  }
}

TEST(FileSamplerGit, HugeTreeGetsRecencyButNoImportCounts) {
  GitRepo repo;
  repo.write("a.json", std::string(100'000, '\n'));
  repo.write("b.json", std::string(100'000, '\n'));
  repo.write("src/mod.py", "1\n");
  repo.write("src/user.py", "import mod\n");
  repo.commit("all");
  const auto before = vorlix::git::git_process_count();
  const auto r = FileSampler(repo.path()).sample();
  EXPECT_EQ(r.tier, RepoSizeTier::HUGE);
  EXPECT_EQ(r.strategy, SamplingStrategy::RECENT_ONLY);
  EXPECT_EQ(vorlix::git::git_process_count() - before, 2u + 2u);
  EXPECT_EQ(find(r, "src/mod.py")->info->last_modified_commit, 0);
  EXPECT_EQ(find(r, "src/mod.py")->info->import_count, 0);
  EXPECT_EQ(find(r, "src/mod.py")->reason, "recently modified, key directory");
}

// Git names paths from the top of the repository; a sampler rooted in a subdirectory must match
// them against its own relative paths, not credit a same-named file elsewhere.
TEST(FileSamplerGit, RecencyInASubdirectoryIsMatchedRelativeToTheRoot) {
  GitRepo repo;
  repo.write("svc/api/a.py", "1\n");
  repo.write("svc/api/data.json", MEDIUM_FILLER);
  repo.commit("service");
  repo.write("other/x.py", "1\n");
  repo.commit("unrelated");
  repo.write("a.py", "1\n");  // same relative name as the service's file, changed last
  repo.commit("top");

  const auto r = FileSampler(repo / "svc/api").sample();
  EXPECT_EQ(find(r, "a.py")->info->last_modified_commit, 2);
  EXPECT_EQ(find(r, "data.json")->info->last_modified_commit, 2);
  // A target outside the root but in the repository gets its own history too.
  const auto outside = FileSampler(repo / "svc/api").sample({"a.py", "../../other/x.py", "data.json"});
  EXPECT_EQ(find(outside, "../../other/x.py")->info->last_modified_commit, 1);
}

TEST(FileSamplerGit, GitFailuresAreAbsorbedButMissingGitIsNot) {
  TempDir t;  // not a repository: log and every grep fail
  write_file(t / "data.json", MEDIUM_FILLER);
  write_file(t / "src/m.py", "1\n");
  const auto r = FileSampler(t.path()).sample();
  EXPECT_EQ(r.tier, RepoSizeTier::MEDIUM);
  for (const auto& f : r.files) {
    EXPECT_FALSE(f.info->last_modified_commit);
    EXPECT_EQ(f.info->import_count, 0);
  }
  ScopedEnv no_git("PATH", t.path());
  EXPECT_THROW(FileSampler(t.path()).sample(), vorlix::sys::SpawnError);
}

TEST(FileSampler, StopsAtAPendingInterrupt) {
  TempDir t;
  write_file(t / "a.py", "1\n");
  vorlix::sys::raise_pending(vorlix::sys::PendingSignal::interrupt);
  EXPECT_THROW(FileSampler(t.path()).sample(), vorlix::sys::Interrupted);
  EXPECT_EQ(vorlix::sys::pending(), vorlix::sys::PendingSignal::none);
  vorlix::sys::clear_pending();
}
