#include "context/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "git/git.h"
#include "git_repo.h"

using namespace vorlix::context;
// Named in full: a unity batch also holds the tests of other layers, whose `detail` would clash.
namespace discovery = vorlix::context::detail;
using vorlix::testing::GitRepo;
using Paths = std::vector<std::string>;

TEST(Discovery, ExtensionRule) {
  struct Case {
    const char* path;
    const char* ext;
  } cases[] = {{"a/b.py", ".py"},   {"Foo.PY", ".py"},      {".py", ""}, {"..py", ""},
               {"a.b.TSX", ".tsx"}, {"dir.d/Makefile", ""}, {"x.", "."}};
  for (const auto& c : cases) EXPECT_EQ(discovery::ext(c.path), c.ext) << c.path;
}

TEST(Discovery, PythonModuleResolution) {
  GitRepo repo;
  for (const char* f : {"src/app/views.py", "src/app/models.py", "src/app/__init__.py", "src/core/__init__.py",
                        "src/app/helpers/__init__.py", "app/models/__init__.py", "a/b/c/d/m.py", "a/__init__.py",
                        "pkg/mod.py", "src/app/módulo.py"})
    repo.write(f, "");
  struct Case {
    const char* module;
    const char* source;
    std::optional<std::string> expected;
  } cases[] = {
      {".models", "src/app/views.py", "src/app/models.py"},
      {".helpers", "src/app/views.py", "src/app/helpers/__init__.py"},  // the package when no module
      {"..core", "src/app/views.py", "src/core/__init__.py"},
      {".", "src/app/views.py", "src/app/__init__.py"},
      {"....", "a/b/c/d/m.py", "a/__init__.py"},                     // three levels up
      {"......", "a/b/c/d/m.py", std::nullopt},                      // climbing stops at the top, which has none
      {"app.models", "src/app/views.py", "app/models/__init__.py"},  // absolute: from the root only
      {"pkg.mod", "deep/x.py", "pkg/mod.py"},
      {"models", "src/app/views.py", std::nullopt},
      {".missing", "src/app/views.py", std::nullopt},
      {"", "src/app/views.py", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(discovery::resolve_python_import(c.module, c.source, repo.path()), c.expected) << c.module;

  // Extraction: first module per line, indented and Unicode names, every listed line separator.
  const std::string content =
      "from .models import User\n"
      "    import pkg.mod as m, os\r"
      "from .módulo import x\x0b"
      "from\u3000..core   import y\x0c"
      "from .missing import models\x1c"
      "import app.models\x1d"
      "from . import z  # inside a docstring too\x1e"
      "x = 1\u0085"
      "import pkg.mod\u2028"
      "from .helpers import h\u2029"
      "import os";
  EXPECT_EQ(discovery::extract_imports(content, "src/app/views.py", repo.path()),
            (Paths{"src/app/models.py", "pkg/mod.py", "src/app/módulo.py", "src/core/__init__.py",
                   "app/models/__init__.py", "src/app/__init__.py", "pkg/mod.py", "src/app/helpers/__init__.py"}));
  // Upper-case extensions are still Python for imports; other files have none.
  EXPECT_EQ(discovery::extract_imports("from .models import x", "src/app/Views.PY", repo.path()),
            Paths{"src/app/models.py"});
  EXPECT_TRUE(discovery::extract_imports("from .models import x", "src/app/views.rb", repo.path()).empty());
}

TEST(Discovery, JavaScriptSpecifierResolution) {
  GitRepo repo;
  for (const char* f : {"web/utils/index.ts", "web/x.js", "web/y.ts", "lib/z.tsx", "web/both", "web/both.ts"})
    repo.write(f, "");
  struct Case {
    const char* line;
    Paths expected;
  } cases[] = {
      {"import { a } from './utils';", {"web/utils/index.ts"}},  // a directory falls through to its index
      {"export * from './x'", {"web/x.js"}},
      {"const y = require( './y' );", {"web/y.ts"}},
      {"import z from \"../lib/z\"", {"lib/z.tsx"}},
      {"import b from './both'", {"web/both"}},                    // the specifier itself wins when it is a file
      {"import a from './x'; import b from './y'", {"web/x.js"}},  // first match per pattern
      {"import a from './x'; const y = require('./y')", {"web/x.js", "web/y.ts"}},
      {"import React from 'react'; require('lodash')", {}},
      {"import {", {}},
      {"import a from './nothing'", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(discovery::extract_imports(c.line, "web/app.tsx", repo.path()), c.expected) << c.line;
  EXPECT_EQ(discovery::extract_imports("import a from './x'\u2028import b from './y'", "web/app.js", repo.path()),
            (Paths{"web/x.js", "web/y.ts"}));
}

TEST(Discovery, TestAndPackageFilesByConvention) {
  GitRepo repo;
  for (const char* f : {"src/app/test_views.py", "tests/test_views.py", "tests/src/app/test_views.py",
                        "tests/test_main.py", "src/app/__init__.py", "src/app/test_Foo.PY", "web/button.test.tsx",
                        "web/__tests__/button.spec.tsx", "web/index.tsx", "web/index.js", "lib/index.jsx"})
    repo.write(f, "");
  std::filesystem::create_directories(repo / "web/index.ts");  // a directory is not a file
  struct Case {
    const char* file;
    Paths tests;
    Paths package;
  } cases[] = {
      {"src/app/views.py",
       {"src/app/test_views.py", "tests/test_views.py", "tests/src/app/test_views.py"},
       {"src/app/__init__.py"}},
      {"main.py", {"tests/test_main.py", "tests/test_main.py", "tests/test_main.py"}, {}},  // repeats kept
      {"src/app/Foo.PY", {}, {"src/app/__init__.py"}},
      {"web/button.tsx", {"web/button.test.tsx", "web/__tests__/button.spec.tsx"}, {"web/index.tsx"}},
      {"lib/a.JS", {}, {"lib/index.jsx"}},
      {"web/README.md", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(discovery::find_test_files(c.file, repo.path()), c.tests) << c.file;
    EXPECT_EQ(discovery::find_sibling_files(c.file, repo.path()), c.package) << c.file;
  }
}

TEST(Discovery, CallersThroughGitGrep) {
  GitRepo repo;
  for (int i = 0; i < 12; ++i) repo.write("users/u" + std::to_string(i) + ".py", "from pkg.util import helper\n");
  repo.write({{"pkg/util.py", "from pkg.util import helper  # refers to itself\n"},
              {"web/api.ts", "export const x = 1;\n"},
              {"web/caller.js", "const api = require('./api');\n"},
              {"web/view.tsx", "import { x } from \"./api\";\n"},
              {"web/spaced.ts", "const api = require( './api' );\n"},  // no blanks allowed here
              {"we(ird.py", "import we(ird\n"},
              {"dots/my.mod.py", ""},
              {"dots/user.py", "import my.mod  # the stem's dots are dots\n"},
              {"dots/near.py", "import myXmod\n"},
              {"caller_of_weird.py", "import we(ird\n"},
              {"()++++++++++++.py", ""},
              {"plus_user.py", "import ()++++++++++++\nimport ()\n"}});
  repo.commit("tree");
  repo.write("users/untracked.py", "import util\n");  // not tracked: git grep does not see it

  const auto callers = discovery::find_callers("pkg/util.py", repo.path());
  EXPECT_EQ(callers.size(), 10u);
  for (const auto& c : callers) EXPECT_NE(c, "pkg/util.py");
  EXPECT_EQ(callers.front(), "users/u0.py");
  EXPECT_EQ(discovery::find_callers("./pkg//util.py", repo.path()).front(), "users/u0.py");  // compared normalised
  // An upper-case extension is still searched as Python, but is not the same path as util.py.
  const auto upper = discovery::find_callers("pkg/util.PY", repo.path());
  EXPECT_EQ(upper.size(), 10u);
  EXPECT_EQ(upper.front(), "pkg/util.py");

  EXPECT_EQ(discovery::find_callers("web/api.ts", repo.path()), (Paths{"web/caller.js", "web/view.tsx"}));
  EXPECT_EQ(discovery::find_callers("dots/my.mod.py", repo.path()), Paths{"dots/user.py"});
  // File names are literal text, never patterns (one of these would take exponential time).
  EXPECT_EQ(discovery::find_callers("we(ird.py", repo.path()), Paths{"caller_of_weird.py"});
  EXPECT_EQ(discovery::find_callers("()++++++++++++.py", repo.path()), Paths{"plus_user.py"});
  EXPECT_TRUE(discovery::find_callers("web/nobody.ts", repo.path()).empty());
  EXPECT_TRUE(discovery::find_callers("README.md", repo.path()).empty());
}

// The caller searches of a run answered from the one fixed-string pass (in this process) or one
// `git grep -E` per stem must list exactly what a search run alone lists: the same files, in git's
// order, cut at 10, in the "C" and the UTF-8 character-type locale alike.
TEST(Discovery, CallerSearchesOfARunGiveTheAnswersOfSearchesRunAlone) {
  GitRepo repo;
  for (int i = 0; i < 12; ++i) repo.write("users/u" + std::to_string(i) + ".py", "from pkg.util import helper\n");
  repo.write({{"pkg/util.py", "from pkg.util import helper  # refers to itself\n"},
              {"crlf.py", "import util\r\nfrom x import y\r\n"},
              {"blob.py", std::string("\0\1from pkg import util\n", 23)},
              {"app/we\"ird.py", "import util\n"},
              {std::string("caf\xE9.py"), "import util\n"},
              {"  spaced.py", "import util\n"},
              {"cross.py", "from a.util\n import b\n"},   // \s+ could only match across the line break
              {"latin.py", "from \xFF util import x\n"},  // "." meets a byte that is no character in UTF-8
              {"unused.py", "util = 1\nimport os\n"},
              {"au.py", "import util\n"},
              {"dots/my.mod.py", ""},
              {"dots/user.py", "import my.mod\nimport myXmod\n"},
              {"we(ird.py", ""},
              {"caller_of_weird.py", "import we(ird\n"},
              {"()++.py", ""},
              {"plus_user.py", "import ()++\n"},
              {"web/api.ts", "export const x = 1;\n"},
              {"web/caller.js", "const api = require('./api');\n"},
              {"web/view.tsx", "import { x } from \"./api\";\n"},
              {"web/spaced.ts", "const api = require( './api' );\n"}});
  repo.commit("tree");
  // git greps the index copy of a file marked unchanged, whatever the working tree holds.
  repo.git({"update-index", "--assume-unchanged", "au.py"});
  repo.write("au.py", "nothing here\n");
  repo.write("users/untracked.py", "import util\n");

  const std::vector<std::string> changed = {"pkg/util.py", "dots/my.mod.py", "we(ird.py", "()++.py",
                                            "web/api.ts",  "pkg/nobody.py",  "README.md"};
  for (const char* locale : {"C", "C.UTF-8"}) {
    vorlix::testing::ScopedEnv lc_all("LC_ALL", locale);
    std::vector<Paths> alone;
    for (const auto& f : changed) alone.push_back(discovery::find_callers(f, repo.path()));
    EXPECT_EQ(alone[0].size(), 10u) << locale;
    EXPECT_EQ(alone[4], (Paths{"web/caller.js", "web/view.tsx"})) << locale;
    for (const auto method : {CallerSearchMethod::SINGLE_PASS, CallerSearchMethod::PER_STEM}) {
      const char* name = method == CallerSearchMethod::SINGLE_PASS ? "single pass" : "per stem";
      CallerSearches searches;
      std::size_t before = vorlix::git::git_process_count();
      discovery::narrow_caller_searches(changed, repo.path(), searches, method);
      EXPECT_EQ(vorlix::git::git_process_count() - before, 2u) << name;  // one pass per language family
      before = vorlix::git::git_process_count();
      for (std::size_t i = 0; i < changed.size(); ++i)
        EXPECT_EQ(discovery::find_callers(changed[i], repo.path(), &searches), alone[i])
            << changed[i] << ", " << name << ", " << locale;
      const std::size_t asked = vorlix::git::git_process_count() - before;
      // Per stem: one `git grep -E` for each stem with callers (five), none for the one without.
      EXPECT_EQ(asked, method == CallerSearchMethod::SINGLE_PASS ? 0u : 5u) << name << ", " << locale;
      if (method == CallerSearchMethod::SINGLE_PASS) {
        // Lines a plain substring test would take: "." never spans the byte 0xFF in UTF-8.
        const auto listed = [&](const std::string& p) {
          return std::find(alone[0].begin(), alone[0].end(), p) != alone[0].end();
        };
        EXPECT_FALSE(listed("cross.py")) << locale;
        EXPECT_TRUE(listed("au.py")) << locale;
        EXPECT_EQ(listed("latin.py"), std::string(locale) == "C") << locale;
      }
    }
  }
}
