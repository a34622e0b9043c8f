// scripts/upgrade: which installed copy it upgrades, told by its --dry-run, for the PATHs users
// have (the tree's own build first, relative entries, a copy outside any bin directory).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support.h"

namespace vt = vorlix::testing;

namespace {

// The members are set before the constructor body runs, so the body can already use both
// directories to lay out the fake installations. GoogleTest builds a fresh fixture for each test,
// so the tests share no files.
class UpgradeScriptTest : public ::testing::Test {
 protected:
  UpgradeScriptTest() {
    // A copy of the script in a tree of its own: the tree is wherever the script lies.
    std::filesystem::create_directories(tree + "/scripts");
    std::filesystem::copy_file(std::string(VORLIX_TEST_SOURCE_DIR) + "/scripts/upgrade", tree + "/scripts/upgrade");
    // Three places, three outcomes: the tree's own build must be passed over, the copy in
    // opt/vorlix/bin gives a prefix, and the copy in tools has no bin directory above it to take a
    // prefix from.
    fake_vorlix(tree + "/build/vorlix");
    fake_vorlix(base / "opt/vorlix/bin/vorlix");
    fake_vorlix(base / "tools/vorlix");
    std::filesystem::create_directories(base / "home/bin");
    std::filesystem::create_symlink(tree + "/build/vorlix", base / "home/bin/vorlix");
    std::filesystem::create_directories(base / "usr/bin");
    std::filesystem::create_symlink(base / "opt/vorlix/bin/vorlix", base / "usr/bin/vorlix");
    // Only what the script runs, so no vorlix of this machine is found.
    std::filesystem::create_directories(base / "sys");
    // A tool that this machine lacks is skipped, since a dangling link would only look like a
    // tool.
    for (const char* tool : {"readlink", "dirname", "dpkg"})
      if (std::filesystem::exists(std::string("/usr/bin/") + tool))
        std::filesystem::create_symlink(std::string("/usr/bin/") + tool, base / (std::string("sys/") + tool));
  }
  static void fake_vorlix(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    vt::write_file(path, "#!/bin/sh\necho 'vorlix 0.1.0'\n");
    ::chmod(path.c_str(), 0755);
  }
  // The interpreter is named by its full path because the PATH handed over holds only the case's
  // entries and sys.
  vt::RunResult dry_run(const std::string& path, const std::string& cwd, const std::vector<std::string>& args = {}) {
    vt::RunOptions o;
    o.cwd = cwd;
    o.env = {{"PATH", path + ":" + (base / "sys")}};
    std::vector<std::string> argv = {"/bin/bash", tree + "/scripts/upgrade", "--dry-run"};
    argv.insert(argv.end(), args.begin(), args.end());
    return vt::run_vorlix(argv, o);
  }

  // Must stay above tree: members are initialised in the order of declaration, and tree is
  // computed from base.
  vt::TempDir base;
  const std::string tree = base / "tree";
};

}  // namespace

TEST_F(UpgradeScriptTest, ThePrefixIsThatOfTheInstalledCopyNeverTheTreeOrARelativeEntry) {
  const std::string installed = base / "opt/vorlix";
  struct Case {
    std::string name;
    std::string path;
    std::string cwd;
    std::vector<std::string> args;
    std::string prefix;
  };
  // The working directory decides what some entries mean. With cwd at the tree, "build" is the
  // tree's own build; with cwd at tree/build, the empty entry before the colon means that same
  // directory. Both must be passed over for the copy in opt. When nothing else is left, /usr/local
  // is expected.
  const std::vector<Case> cases = {
      {"the tree's own build first", tree + "/build:" + installed + "/bin", base.path(), {}, installed},
      {"a link to the tree's build", base / "home/bin:" + installed + "/bin", base.path(), {}, installed},
      {"a link to the installed copy", base / "usr/bin", base.path(), {}, installed},
      {"a relative entry first", "build:" + installed + "/bin", tree, {}, installed},
      {"an empty entry first", ":" + installed + "/bin", tree + "/build", {}, installed},
      {"only the tree's build", tree + "/build", tree, {}, "/usr/local"},
      {"a prefix given relative to the caller", tree + "/build", base.path(), {"opt/vorlix"}, installed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = dry_run(c.path, c.cwd, c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The whole output is compared, so an extra line on it fails the case too.
    EXPECT_EQ(r.out, "Would install under " + c.prefix + "\n") << r.err;
  }
}

TEST_F(UpgradeScriptTest, ACopyOutsideAnyBinDirectoryIsRefusedWithTheWayOut) {
  const auto r = dry_run(base / "tools", base.path());
  EXPECT_EQ(r.exit_code, 1);
  // The refusal goes to the error stream alone; a caller reading the output gets no half-valid
  // prefix.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("is not in a <prefix>/bin directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("scripts/upgrade PREFIX"), std::string::npos) << r.err;
}
