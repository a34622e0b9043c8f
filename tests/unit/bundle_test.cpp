#include "context/bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "git/git.h"
#include "git/history.h"
#include "git_repo.h"
#include "support/text.h"

using namespace vorlix::context;
using vorlix::testing::GitRepo;

namespace {

struct Listed {
  std::string path;
  std::string reason;
  bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Listed& l) { return os << l.path << " (" << l.reason << ")"; }

std::vector<Listed> listed(const std::vector<ContextEntry>& entries) {
  std::vector<Listed> out;
  for (const auto& e : entries) out.push_back({e.path, e.reason});
  return out;
}

std::string repeat(const std::string& unit, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

vorlix::support::Json without_timing(ContextBundle b) {
  b.stats.retrieval_ms = 0;
  return b.to_json();
}

}  // namespace

TEST(ContextBundle, RelatedFilesAtTheCommitListedOnceInPassOrder) {
  GitRepo repo;
  repo.write({{"README.md", "v1\n"},
              {"src/app/__init__.py", "# package\n"},
              {"src/app/models.py", "class User: pass\n"},
              {"src/app/views.py", "v1\n"},
              {"src/app/service.py", "v1\n"},
              {"lib/shared.py", "SHARED = 1\n"},
              {"lib/empty.py", ""},
              {"tests/test_service.py", "from src.app.service import run\n"},
              {"tests/test_views.py", "from src.app.views import render\n"},
              {"scripts/run.py", "from src.app.views import main\n"}});
  repo.commit("base");
  repo.write("README.md", "v2\n");
  repo.write("src/app/views.py",
             "from .models import User\n"
             "import lib.shared\n"
             "import lib.empty\n"
             "import tests.test_service\n"
             "from .later import x\n"
             "from .service import run\n");
  repo.write("src/app/service.py", "from .views import render\n");
  const std::string sha = repo.commit("change views and service");
  // The working tree moves on; the bundle still shows the commit.
  repo.write("src/app/models.py", "class User: changed_later = True\n");
  repo.write("src/app/later.py", "x = 1\n");

  const auto changed = vorlix::git::detail::get_diff_stats(sha, repo.path()).files;
  ASSERT_EQ(changed, (std::vector<std::string>{"README.md", "src/app/service.py", "src/app/views.py"}));
  const auto b = build_context_bundle(sha, changed, repo.path());

  // A file both imported and a test is an import target only; an empty file, a file that exists
  // only in the working tree, and the commit's own files are never listed.
  EXPECT_EQ(listed(b.import_targets), (std::vector<Listed>{{"src/app/models.py", "imported by views.py"},
                                                           {"lib/shared.py", "imported by views.py"},
                                                           {"tests/test_service.py", "imported by views.py"}}));
  EXPECT_EQ(listed(b.test_files), (std::vector<Listed>{{"tests/test_views.py", "test for views.py"}}));
  EXPECT_EQ(listed(b.sibling_files), (std::vector<Listed>{{"src/app/__init__.py", "package init"}}));
  EXPECT_EQ(listed(b.callers), (std::vector<Listed>{{"scripts/run.py", "imports views.py"}}));
  EXPECT_EQ(b.import_targets[0].content, "class User: pass");
  EXPECT_EQ(b.stats.files_included, 6);
  long long chars = 0;
  for (const auto* list : {&b.import_targets, &b.test_files, &b.sibling_files, &b.callers})
    for (const auto& e : *list) chars += static_cast<long long>(e.content.size());
  EXPECT_EQ(b.stats.total_chars, chars);

  // Commit paths are relative to the top, so a run in a subdirectory finds the same files.
  EXPECT_EQ(without_timing(build_context_bundle(sha, changed, repo / "src/app")), without_timing(b));

  // A changed file deleted by its commit has no imports, but its tests and callers are still found.
  repo.remove("src/app/views.py");
  const std::string deleting = repo.commit("drop views");
  const auto after = build_context_bundle(deleting, {"src/app/views.py"}, repo.path());
  EXPECT_TRUE(after.import_targets.empty());
  EXPECT_EQ(listed(after.test_files), (std::vector<Listed>{{"tests/test_views.py", "test for views.py"}}));
  EXPECT_EQ(listed(after.callers),
            (std::vector<Listed>{{"scripts/run.py", "imports views.py"}, {"src/app/service.py", "imports views.py"}}));
}

TEST(ContextBundle, FileCapBudgetsAndStats) {
  GitRepo repo;
  const std::string e = "\xC3\xA9";  // two bytes, one character: sizes count characters
  for (const char* m : {"m1", "m2", "m3", "m4"}) repo.write(std::string(m) + ".py", repeat(e, 60000));
  repo.write("p1.py", repeat("a", 50000));  // at the file cap: read whole
  repo.write("p2.py", repeat("b", 50000));
  repo.write("p3.py", repeat("c", 23456));
  repo.write("hidden.py", "h = 1\n");
  repo.commit("modules");
  repo.write("big.py", "import m1\nimport m2\nimport m3\nimport m4\n#" + repeat(e, 60000) + "\nimport hidden\n");
  const std::string big = repo.commit("big");
  repo.write("small.py", "import p1\nimport p2\nimport p3\n");
  const std::string small = repo.commit("small");
  repo.write("notes.md", "words\n");
  const std::string docs = repo.commit("docs only");

  const auto read = vorlix::context::detail::read_file_at_ref("m1.py", big, repo.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, repeat(e, 50000) + "\n... (file truncated at 50KB)");
  EXPECT_FALSE(vorlix::context::detail::read_file_at_ref("nope.py", big, repo.path()));
  EXPECT_TRUE(vorlix::context::detail::file_exists_at_ref("m1.py", big, repo.path()));
  EXPECT_FALSE(vorlix::context::detail::file_exists_at_ref("small.py", big, repo.path()));

  // Four targets of 50,029 characters: three whole, the fourth cut to the 9,913 left plus the note;
  // the import beyond the changed file's own cap is never seen.
  const auto b = build_context_bundle(big, {"big.py"}, repo.path());
  ASSERT_EQ(b.import_targets.size(), 4u);
  EXPECT_EQ(b.import_targets[3].content, repeat(e, 9913) + "\n... (truncated to fit budget)");
  EXPECT_EQ(b.stats.files_included, 4);
  EXPECT_EQ(b.stats.total_chars, 3 * 50029 + 9913 + 30);
  EXPECT_EQ(b.stats.budget_used_pct, 40.0);

  const auto s = build_context_bundle(small, {"small.py"}, repo.path());
  EXPECT_EQ(s.stats.total_chars, 123456);
  EXPECT_EQ(s.stats.budget_used_pct, 30.9);

  const auto none = build_context_bundle(docs, {"notes.md"}, repo.path());
  const std::string text = vorlix::support::to_json_text(none.to_json());
  EXPECT_NE(text.find("\"import_targets\": [],\n  \"test_files\": [],\n  \"sibling_files\": [],\n  \"callers\": [],\n"
                      "  \"stats\": {\n    \"files_included\": 0,\n    \"total_chars\": 0,\n"
                      "    \"budget_used_pct\": 0.0,\n    \"retrieval_ms\": "),
            std::string::npos)
      << text;
}

TEST(ContextBundle, TruncateToBudget) {
  auto entries = [](std::vector<std::size_t> sizes) {
    std::vector<ContextEntry> out;
    for (std::size_t i = 0; i < sizes.size(); ++i)
      out.push_back({"f" + std::to_string(i), repeat("\xE2\x82\xAC", sizes[i]), "r"});
    return out;
  };
  const std::string note = "\n... (truncated to fit budget)";
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    std::size_t budget;
    std::vector<std::size_t> kept;  // characters of each kept entry, note excluded
    bool last_cut;
  } cases[] = {
      {"all fit exactly", {3000, 2000}, 5000, {3000, 2000}, false},
      {"exactly 1,000 left: dropped", {4000, 2000}, 5000, {4000}, false},
      {"1,001 left: cut", {3999, 2000}, 5000, {3999, 1001}, true},
      {"a later entry that would fit is dropped too", {4500, 2000, 10}, 5000, {4500}, false},
      {"the first entry alone can be cut", {9000}, 5000, {5000}, true},
  };
  for (const auto& c : cases) {
    const auto kept = vorlix::context::detail::truncate_to_budget(entries(c.sizes), c.budget);
    ASSERT_EQ(kept.size(), c.kept.size()) << c.name;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const bool cut = c.last_cut && i + 1 == kept.size();
      EXPECT_EQ(kept[i].content, repeat("\xE2\x82\xAC", c.kept[i]) + (cut ? note : "")) << c.name;
      EXPECT_EQ(kept[i].path, "f" + std::to_string(i));
    }
  }
}

// Reading many files through one git process must give what reading them one by one gives; a git
// that cannot do so (older than 2.38) is read one by one.
TEST(ContextBundle, BatchedAndOneByOneReadsAgree) {
  GitRepo repo;
  repo.write({{"lib/shared.py/inner.txt", "a directory at the commit\n"},
              {"lib/other.py", "OTHER = 2\r\n"},
              {"lib/__init__.py", ""},
              {"tests/test_main.py", "import main\n"},
              {"main.py", "import lib.shared\nimport lib.other\nimport lib\n"}});
  const std::string sha = repo.commit("tree");
  repo.remove("lib/shared.py");
  repo.write("lib/shared.py", "now a file\n");

  std::size_t before = vorlix::git::git_process_count();
  const auto batched = build_context_bundle(sha, {"main.py"}, repo.path());
  const std::size_t batched_processes = vorlix::git::git_process_count() - before;
  ASSERT_EQ(batched.import_targets.size(), 2u);
  EXPECT_TRUE(vorlix::support::starts_with(batched.import_targets[0].content, "tree " + sha + ":lib/shared.py"))
      << batched.import_targets[0].content;
  EXPECT_EQ(batched.import_targets[1].content, "OTHER = 2");

  const vorlix::testing::GitRefusing old_git("--batch ");
  vorlix::testing::ScopedEnv path("PATH", old_git.dir() + ":" + std::getenv("PATH"));
  before = vorlix::git::git_process_count();
  const auto one_by_one = build_context_bundle(sha, {"main.py"}, repo.path());
  EXPECT_GT(vorlix::git::git_process_count() - before, batched_processes);
  EXPECT_EQ(without_timing(one_by_one), without_timing(batched));
}

// Bundles built for a whole run share the top of the work tree, the caller searches and one reading
// process; each must still be exactly the bundle built for its commit alone.
TEST(BundleBuilder, GivesThePerCommitBundlesAndAsksGitOnceForWhatItShares) {
  GitRepo repo;
  repo.write({{"pkg/__init__.py", "# package\n"},
              {"pkg/core.py", "import pkg.util\n"},
              {"pkg/util.py", "U = 1\n"},
              {"pkg/test_core.py", "from pkg.core import run\n"},
              {"app/main.py", "from pkg import core\nimport pkg.core\n"},
              {"web/index.ts", "export * from './view'\n"},
              {"web/view.ts", "import { x } from './model'\n"},
              {"web/model.ts", "export const x = 1\n"},
              {"web/view.test.ts", "const v = require('./view')\n"},
              {"web/page.js", "import { v } from './view'\n"},
              // callers that a narrowed search must not lose: a name git quotes, a binary file
              {"app/we\"ird.py", "from pkg.core import run\n"},
              {"app/blob.py", std::string("\0\1from pkg.core import run\n", 27)}});
  repo.commit("base");
  std::vector<std::string> shas;
  for (int i = 0; i < 3; ++i) {  // the same modules again and again, as a series of commits does
    repo.write("pkg/core.py", "import pkg.util\nfrom . import util\nVERSION = " + std::to_string(i) + "\n");
    repo.write("web/view.ts", "import { x } from './model'\n// " + std::to_string(i) + "\n");
    repo.write("pkg/util.py", "U = " + std::to_string(i) + "\n");
    shas.push_back(repo.commit("round " + std::to_string(i)));
  }
  repo.remove("pkg/util.py");
  shas.push_back(repo.commit("drop util"));
  repo.write("pkg/test_core.py", "changed in the working tree only\n");

  BundleBuilder builder(repo / "app");  // from a subdirectory, like the per-commit bundles
  std::vector<std::string> all_changed;
  for (const auto& sha : shas)
    for (const auto& f : vorlix::git::detail::get_diff_stats(sha, repo.path()).files) all_changed.push_back(f);
  builder.expect(all_changed);
  for (const auto& sha : shas) {
    const auto changed = vorlix::git::detail::get_diff_stats(sha, repo.path()).files;
    const auto shared = builder.build(sha, changed);
    EXPECT_EQ(without_timing(shared), without_timing(build_context_bundle(sha, changed, repo / "app"))) << sha;
    EXPECT_GT(shared.stats.files_included, 0) << sha;
  }
  const auto first = builder.build(shas[0], vorlix::git::detail::get_diff_stats(shas[0], repo.path()).files);
  std::vector<std::string> callers;
  for (const auto& e : first.callers) callers.push_back(e.path);
  // The binary file is found; the quoted name is listed by git as quoted, which cannot be read at the
  // commit, with or without the narrowing.
  EXPECT_EQ(callers, (std::vector<std::string>{"app/blob.py", "app/main.py", "web/page.js"}));
  // Everything this commit needs has been asked for already: no new git process.
  const auto changed = vorlix::git::detail::get_diff_stats(shas[1], repo.path()).files;
  const std::size_t before = vorlix::git::git_process_count();
  builder.build(shas[1], changed);
  EXPECT_EQ(vorlix::git::git_process_count(), before);
}

// Past a list's budget the shared reading no longer reads the list's candidates: they would be cut
// away whatever they hold. The bundles stay those of the per-commit reading, which reads them all:
// the cut entry, the lists after it, and a path that a later list would have taken (the package
// file, first found as an import past the budget) all agree, with texts longer in bytes than in
// characters.
TEST(BundleBuilder, CandidatesPastTheBudgetAreNotReadAndChangeNothing) {
  GitRepo repo;
  std::string core = "import os\n";
  for (int i = 0; i < 10; ++i) {
    core += "import pkg.mod" + std::to_string(i) + "\n";
    repo.write("pkg/mod" + std::to_string(i) + ".py", "# " + repeat(i % 2 ? "é" : "x", 30000) + "\n");
  }
  core += "from . import helper\n";
  repo.write({{"pkg/__init__.py", "# package " + repeat("p", 100) + "\n"}, {"pkg/core.py", core}});
  for (int i = 0; i < 8; ++i)
    repo.write("app/use" + std::to_string(i) + ".py", "from pkg.core import run\n# " + repeat("ü", 20000) + "\n");
  repo.commit("base");
  repo.write("pkg/core.py", core + "VERSION = 2\n");
  const std::string sha = repo.commit("change core");
  const std::vector<std::string> changed = {"pkg/core.py"};

  const auto alone = build_context_bundle(sha, changed, repo.path());
  BundleBuilder builder(repo.path());
  builder.expect(changed);
  const auto shared = builder.build(sha, changed);
  EXPECT_EQ(without_timing(shared), without_timing(alone));
  // The budgets were reached: the last entry of each list is the one cut.
  ASSERT_FALSE(shared.import_targets.empty());
  EXPECT_TRUE(vorlix::support::ends_with(shared.import_targets.back().content, BUDGET_TRUNCATED_NOTE));
  ASSERT_FALSE(shared.callers.empty());
  EXPECT_TRUE(vorlix::support::ends_with(shared.callers.back().content, BUDGET_TRUNCATED_NOTE));
  EXPECT_LT(shared.callers.size(), 8u);
  for (const auto& e : shared.sibling_files) EXPECT_NE(e.path, "pkg/__init__.py");
}
