// The import counting methods against the per-stem `git grep` they replace: the same count for
// every stem on trees built to be hard and on a real code base, and the same samples.
#include "sampling/import_counts.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "git_repo.h"
#include "support/text.h"
#include "test_support.h"

using namespace vorlix::sampling;
using vorlix::testing::GitRepo;
using vorlix::testing::ScopedEnv;
using vorlix::testing::TempDir;
using vorlix::testing::write_file;

namespace {

// 10,000 lines in a scanned file that grep never searches lift a tree into the medium tier.
const std::string UNSEARCHED_FILLER(10'000, '\n');

struct Counts {
  std::vector<StemGroup> groups;
  std::vector<std::int64_t> per_stem;
  std::vector<std::int64_t> single_pass;
  std::vector<std::int64_t> whole_file;

  std::int64_t of(const std::string& stem) const {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].stem == stem) return per_stem[g];
    }
    ADD_FAILURE() << "no stem " << stem;
    return -1;
  }
};

// Every method on the stems of everything the sampler scans, required equal stem by stem (every
// file of a stem carries the stem's count).
Counts expect_same_counts(const FileSampler& sampler, const std::vector<std::string>& targets = {}) {
  Counts c;
  const FileIndex index = sampler.scan(targets, true);
  c.groups = group_by_stem(index);
  c.per_stem = count_imports_per_stem(c.groups, sampler.cwd());
  c.single_pass = count_imports_single_pass(c.groups, sampler.cwd());
  c.whole_file = count_imports_whole_file(c.groups, sampler.cwd());
  for (std::size_t g = 0; g < c.groups.size(); ++g) {
    EXPECT_EQ(c.single_pass[g], c.per_stem[g]) << "stem \"" << c.groups[g].stem << "\" in " << sampler.cwd();
    EXPECT_EQ(c.whole_file[g], c.per_stem[g]) << "stem \"" << c.groups[g].stem << "\" in " << sampler.cwd();
  }
  return c;
}

// Whole samples: the same files in the same order with the same priorities, reasons, contents
// and import counts, and the same totals.
void expect_same_sample(const SampleResult& a, const SampleResult& b) {
  ASSERT_EQ(a.files.size(), b.files.size());
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    EXPECT_EQ(a.files[i].info->path, b.files[i].info->path) << i;
    EXPECT_EQ(a.files[i].info->import_count, b.files[i].info->import_count) << a.files[i].info->path;
    EXPECT_EQ(a.files[i].priority, b.files[i].priority) << a.files[i].info->path;
    EXPECT_EQ(a.files[i].reason, b.files[i].reason) << a.files[i].info->path;
    EXPECT_EQ(a.files[i].content, b.files[i].content) << a.files[i].info->path;
  }
  EXPECT_EQ(a.tier, b.tier);
  EXPECT_EQ(a.total_files_scanned, b.total_files_scanned);
  EXPECT_EQ(a.total_lines_scanned, b.total_lines_scanned);
  EXPECT_EQ(a.token_budget, b.token_budget);
  EXPECT_EQ(a.tokens_used, b.tokens_used);
  EXPECT_EQ(a.languages, b.languages);
  EXPECT_EQ(a.top_directories, b.top_directories);
}

void expect_same_samples(const std::string& root, const std::vector<std::string>& targets = {}) {
  const SampleResult a = FileSampler(root, {}, ImportCountMethod::PER_STEM).sample(targets);
  for (const auto method : {ImportCountMethod::SINGLE_PASS, ImportCountMethod::WHOLE_FILE}) {
    expect_same_sample(a, FileSampler(root, {}, method).sample(targets));
  }
}

std::size_t nonzero(const Counts& c) {
  return static_cast<std::size_t>(std::count_if(c.per_stem.begin(), c.per_stem.end(), [](auto n) { return n > 0; }));
}

// A repository whose names and contents probe every way the methods could part: regex
// operators in stems, stems inside other stems, files importing themselves, names git quotes or
// that begin with a blank, names that are not UTF-8 or hold a line break, CR LF and NUL bytes,
// a conflicted path, and files grep must not search (untracked, deleted, links, sparse, outside its
// pathspecs).
void build_hard_tree(GitRepo& repo) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"data.json", UNSEARCHED_FILLER},
      {"log.py", "import logger\nfrom log import x\n"},
      {"logger.py", "import log  # itself? no: 'logger' holds 'log'\n"},
      {"catalog.py", "from catalog import catalog\nimport dialog\n"},
      {"web/dialog.ts", "import { log } from './log';\nconst c = require('catalog');\n"},
      {"self.py", "import self\nimport self\n"},
      {"a.b.py", "import aXb\nimport a.b\n"},
      {"x|y.ts", "import z from 'y';\n"},
      {"[id].tsx", "import i from './[id]';\nimport d from 'd';\n"},
      {"+page.ts", "import page from './+page';\n"},
      {"$id.js", "import $id\n"},
      {"(group).jsx", "import group from '(group)';\n"},
      {"a{2}.py", "import aa\nimport a{2}\n"},
      {"star*.py", "from sta import x\nimport star\n"},
      {"weird(.py", "import weird(\n"},
      {"bad{.py", "import bad{\n"},
      {"back\\slash.py", "import back slash\nimport backslash\n"},
      {"q\\`x.py", "import q\nimport qx\nimport q`x\n"},
      {"end\\'.py", "import end\nimport end'\nimport end"},
      {"u|^.$.py", "\xC3\xA9\nimport u\nab\nimport u|^.$\n"},
      {"sens.py", "import \xFF sens\n"},
      {"sens_user.py", "import \xFF sens\n"},
      {"q\"uote.py", "import q\"uote\n"},
      {"tab\there.py", "import tab\there\n"},
      {" lead.py", "import  lead\n"},
      {"lead.py", "import  lead\n"},
      {"with space.py", "from with space import x\n"},
      {"caf\xC3\xA9.py", "import caf\xC3\xA9\nimport caf\xE9\n"},
      {"na\xC3\xAFve.ts", "import caf\xC3\xA9 from 'x';\n"},
      {"bad\xFF.py", "import bad\xFF\n"},
      {"nl\nname.py", "just a name\nimport nl\n"},
      {"crlf.py", "import log\r\nimport dollar$\r\nimport dollar\r\n"},
      {"dollar$.py", "import dollar\nimport dollar$\n"},
      {"bin.js", std::string("import log\0 x\nimport\0log\nimport log\n", 34)},
      {"invalid.py", "import log\xFF\nimport logger \xC3\n"},
      {"minified.js",
       "require('log');import('catalog');from x import logger;" + std::string(5000, 'z') + "import self"},
      {"pkg/sub/mod.py", "import mod\nfrom pkg.sub import other\n"},
      {"other/mod.py", "import mod\n\xC3\xA9\n"},
      {"pkg/sub/user.py", "import mod, log, self, catalog\n"},
      {"upper.PY", "import log\n"},
      {"node_modules/dep/main.js", "const l = require('log');\nimport mod from 'mod';\n"},
      {"notes.txt", "import log\n"},
      {"frozen.py", "import log\n"},
      {"sparse.py", "import log\n"},
      {"gone.py", "import log\n"},
      {"swapped.py", "import log\n"},
  };
  for (const auto& [path, content] : files) repo.write(path, content);
  ASSERT_EQ(::symlink("log.py", (repo / "link.py").c_str()), 0);
  repo.commit("hard tree");
  // A conflicted path has three index entries and one working-tree file, which grep searches once.
  repo.git({"checkout", "-q", "-b", "side"});
  repo.write("conflict.py", "import log\nimport log\n");
  repo.commit("side");
  repo.git({"checkout", "-q", "main"});
  repo.write("conflict.py", "import log\n");
  repo.commit("main");
  EXPECT_THROW(repo.git({"merge", "-q", "side"}), std::runtime_error);
  repo.write("untracked.py", "import log\nimport mod\n");
  repo.remove("gone.py");
  repo.remove("swapped.py");
  ASSERT_EQ(::symlink("log.py", (repo / "swapped.py").c_str()), 0);
  // grep searches the index copy of an assume-unchanged file and passes over one outside the
  // sparse checkout.
  repo.write("frozen.py", "import log\nimport log\nimport log\n");
  repo.git({"update-index", "--assume-unchanged", "frozen.py"});
  repo.git({"update-index", "--skip-worktree", "sparse.py"});
}

}  // namespace

TEST(ImportCounts, SameCountsOnAHardTreeInBothLocalesAndBelowTheTop) {
  GitRepo repo;
  build_hard_tree(repo);
  std::int64_t locale_sensitive[2] = {0, 0};
  int i = 0;
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    ScopedEnv lc_all("LC_ALL", locale);
    const Counts top = expect_same_counts(FileSampler(repo.path()));
    EXPECT_GT(nonzero(top), 12u);
    // The own file of a stem does not count, except where grep's name for it differs from the
    // path: quoted, or the first line of the output with its leading blank stripped.
    EXPECT_EQ(top.of("self"), 3);  // minified.js, pkg/sub/user.py and "import log  # itself" in logger.py
    EXPECT_EQ(top.of("q\"uote"), 1);
    EXPECT_EQ(top.of(" lead"), 2);
    EXPECT_EQ(top.of("u|^.$"), 0);  // the name is literal text: only its own file holds it
    locale_sensitive[i++] = top.of("sens");

    expect_same_counts(FileSampler(repo / "pkg"));
    expect_same_counts(FileSampler(repo / "pkg/sub"));
    // Rooted at the top but run from below it, with targets outside the directory git runs in.
    expect_same_counts(FileSampler(repo.path(), repo / "pkg"), {"log.py", "pkg", "other"});
  }
  // ".*" spans a byte that is not a character only where every byte is one: the locale really
  // reaches the match, in git and here alike.
  EXPECT_NE(locale_sensitive[0], locale_sensitive[1]);
  expect_same_samples(repo.path());
  expect_same_samples(repo / "pkg");
}

// Display settings a user may give grep would change its output lines; the counts stay sound.
TEST(ImportCounts, GrepDisplaySettingsChangeNothing) {
  GitRepo repo;
  repo.write("data.json", UNSEARCHED_FILLER);
  repo.write("sub/mod.py", "import mod\n");
  repo.write("sub/user.py", "import mod\n");
  repo.commit("one");
  const Counts plain = expect_same_counts(FileSampler(repo / "sub"));
  repo.git({"config", "color.ui", "always"});
  repo.git({"config", "grep.fullName", "true"});
  repo.git({"config", "grep.lineNumber", "true"});
  const Counts configured = expect_same_counts(FileSampler(repo / "sub"));
  EXPECT_EQ(configured.per_stem, plain.per_stem);
  EXPECT_EQ(configured.of("mod"), 1);
}

TEST(ImportCounts, SubmodulesCountWhereGitGrepRecursesIntoThem) {
  GitRepo inner;
  inner.write("lib.py", "import mod\nimport mod\n");
  inner.commit("inner");
  GitRepo repo;
  repo.write("data.json", UNSEARCHED_FILLER);
  repo.write("mod.py", "x = 1\n");
  repo.git({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", inner.path(), "vendored"});
  repo.commit("with a submodule");
  EXPECT_EQ(expect_same_counts(FileSampler(repo.path())).of("mod"), 0);
  repo.git({"config", "submodule.recurse", "true"});
  EXPECT_EQ(expect_same_counts(FileSampler(repo.path())).of("mod"), 2);
}

TEST(ImportCounts, OutsideARepositoryNothingCountsUnlessGrepFallsBackToTheDirectory) {
  TempDir t;
  write_file(t / "data.json", UNSEARCHED_FILLER);
  write_file(t / "mod.py", "x = 1\n");
  write_file(t / "user.py", "import mod\n");
  TempDir home;
  ScopedEnv no_discovery("GIT_CEILING_DIRECTORIES", std::filesystem::path(t.path()).parent_path().string());
  ScopedEnv global("GIT_CONFIG_GLOBAL", home / "gitconfig");
  EXPECT_EQ(expect_same_counts(FileSampler(t.path())).of("mod"), 0);
  write_file(home / "gitconfig", "[grep]\n\tfallbackToNoIndex = true\n");
  EXPECT_EQ(expect_same_counts(FileSampler(t.path())).of("mod"), 1);
}

// A real code base: part of the Python standard library of this machine, committed as it is.
TEST(ImportCounts, SameCountsAndSamplesOnARealCodeBase) {
  std::string stdlib;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib")) {
    const std::string name = entry.path().filename().string();
    if (vorlix::support::starts_with(name, "python3.") && std::filesystem::exists(entry.path() / "email")) {
      stdlib = std::max(stdlib, entry.path().string());
    }
  }
  if (stdlib.empty()) GTEST_SKIP() << "no Python standard library";
  GitRepo repo;
  for (const char* package : {"email", "json", "logging"}) {
    for (const auto& entry : std::filesystem::directory_iterator(stdlib + "/" + package)) {
      if (entry.path().extension() != ".py") continue;
      std::filesystem::create_directories(repo / package);
      std::filesystem::copy_file(entry.path(), repo / (std::string(package) + "/" + entry.path().filename().string()));
    }
  }
  repo.commit("stdlib");
  const Counts c = expect_same_counts(FileSampler(repo.path()));
  EXPECT_GT(c.groups.size(), 20u);
  EXPECT_GT(nonzero(c), 15u);
  expect_same_samples(repo.path());
}

// The ordered searches that stand in for the expression on plain stems and stems with characters
// that would have a meaning in a pattern, against the
// expression itself, on lines made of the words that matter, NUL bytes and bytes that are not UTF-8.
TEST(ImportLineMatcher, AgreesWithTheExpressionLineByLine) {
  const std::vector<std::string> words = {
      "from",     "import", "(a)+", "require", "log",      "logger", "a",
      "b",        "x",      " ",    ".",       "\xC3\xA9", "\xFF",   std::string(1, '\0'),
      "\xE2\x82", "fro",    "mport"};
  const std::vector<std::string> stems = {"log",      "logger",     "a.b",  ".", "a..b",
                                          "\xC3\xA9", "x.\xC3\xA9", "log.", "a", "(a)+"};
  for (const char* locale : {"C.UTF-8", "C"}) {
    ScopedEnv lc_all("LC_ALL", locale);
    const vorlix::support::ScopedEnvCtypeLocale scoped;
    std::mt19937 rng(7);
    std::size_t matched = 0;
    for (const auto& stem : stems) {
      const ImportLineMatcher matcher(stem, scoped);
      const auto ere = vorlix::support::PosixEre::compile(import_pattern(stem));
      ASSERT_TRUE(matcher.valid() && ere) << stem;
      for (int i = 0; i < 3000; ++i) {
        std::string line;
        const int n = static_cast<int>(rng() % 9);
        for (int k = 0; k < n; ++k) line += words[rng() % words.size()];
        const bool expected = ere->search(line);
        matched += expected;
        ASSERT_EQ(matcher.matches(line), expected) << locale << " stem " << stem << " line " << line;
      }
    }
    EXPECT_GT(matched, 700u) << locale;
  }
}
