// The set-up scripts a new user runs first: which packages scripts/install-deps asks for (the
// demo's few or all of them, by release), what it says where it cannot install them, and the fuzz
// targets scripts/fuzz takes. apt, dpkg and sudo are stand-ins that record what they were asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "support/lines.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::contains;

namespace {

// Splits at white space so that package names are compared whole. A plain text search would find
// "clang" inside "libclang-rt-dev", though one may be installed and the other missing.
std::set<std::string> words(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

class InstallDepsTest : public ::testing::Test {
 protected:
  InstallDepsTest() {
    std::filesystem::create_directories(tree + "/scripts");
    std::filesystem::copy_file(std::string(VORLIX_TEST_SOURCE_DIR) + "/scripts/install-deps",
                               tree + "/scripts/install-deps");
    std::filesystem::create_directories(base / "sys");
    // Takes a tool from the first directory that has it. Where /bin and /usr/bin hold the same
    // programs, the second check skips the repeat, since create_symlink throws if the link exists.
    for (const std::string name : {"bash", "awk", "grep", "paste", "sed", "env"})
      for (const std::string dir : {"/usr/bin/", "/bin/"})
        if (std::filesystem::exists(dir + name) && !std::filesystem::exists(base / ("sys/" + name)))
          std::filesystem::create_symlink(dir + name, base / ("sys/" + name));
    // A package is installed when INSTALLED names it.
    tool("dpkg-query", "case \" $INSTALLED \" in *\" $3 \"*) printf 'install ok installed' ;; *) exit 1 ;; esac\n");
    // Answers with the chosen user id whatever the arguments, so being root is simulated without
    // any rights.
    tool("id", "echo \"$FAKE_UID\"\n");
    // Records its arguments and succeeds without installing anything.
    tool("apt-get", "echo \"apt-get $*\" >>\"$LOG\"\n");
  }
  // The script finds its tools through PATH, so the file needs its executable bit. The interpreter
  // is given by its full path and does not depend on the reduced PATH.
  void tool(const std::string& name, const std::string& body) {
    const std::string path = base / ("sys/" + name);
    vt::write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
  }
  vt::RunResult run(const std::vector<std::string>& args, const std::string& release, const std::string& uid,
                    const std::string& installed = {}) {
    vt::RunOptions o;
    o.cwd = base.path();
    o.env = {{"PATH", base / "sys"},
             {"VORLIX_DEBIAN_RELEASE", release},
             {"FAKE_UID", uid},
             {"INSTALLED", installed},
             {"LOG", log}};
    std::vector<std::string> argv = {base / "sys/bash", tree + "/scripts/install-deps"};
    argv.insert(argv.end(), args.begin(), args.end());
    return vt::run_vorlix(argv, o);
  }
  // The log comes into being with the first recorded call, so a missing file means that nothing
  // was asked and reads as empty text.
  std::string logged() const { return std::filesystem::exists(log) ? vt::read_file(log) : std::string(); }

  // Declared before tree and log, whose paths are built from it during initialisation.
  vt::TempDir base;
  const std::string tree = base / "tree";
  const std::string log = base / "apt.log";
};

// What only the tests, fuzzing and the packages need (about a gigabyte with its dependencies).
const std::vector<std::string> DEVELOPMENT_ONLY = {
    "clang", "libclang-rt-dev", "googletest", "libgtest-dev", "libgmock-dev", "lintian", "zsh", "fish", "tmux"};
// What the client and the stand-in cannot build without.
const std::vector<std::string> FOR_THE_DEMO = {
    "g++", "cmake", "git", "libcli11-dev", "libcurl4-openssl-dev", "libcpp-httplib-dev", "libssl-dev"};

}  // namespace

TEST_F(InstallDepsTest, WithoutSudoOneLineSaysWhatToRunAsRootForTheDemoOrEverything) {
  for (const char* release : {"debian:12", "debian:13"}) {
    SCOPED_TRACE(release);
    const auto demo = run({"demo"}, release, "1000");
    EXPECT_EQ(demo.exit_code, 1);
    // One line break in the whole output means one line, which can be copied as a command.
    EXPECT_EQ(std::count(demo.err.begin(), demo.err.end(), '\n'), 1) << demo.err;
    const std::string prefix =
        "Missing packages, and no sudo to install them; as root, run: apt-get update && "
        "apt-get install --no-install-recommends ";
    // rfind with position 0 looks at the start alone, so this tests for a prefix. It also
    // guarantees that the substr below stays within the text.
    ASSERT_EQ(demo.err.rfind(prefix, 0), 0u) << demo.err;
    const auto asked = words(demo.err.substr(prefix.size()));
    for (const auto& p : FOR_THE_DEMO) EXPECT_TRUE(asked.count(p)) << p;
    for (const auto& p : DEVELOPMENT_ONLY) EXPECT_FALSE(asked.count(p)) << p;

    const auto all = run({}, release, "1000");
    EXPECT_EQ(all.exit_code, 1);
    // The prefix is not asserted for this run, so the offset is capped at the length; substr
    // throws when it starts past the end.
    const auto all_asked = words(all.err.substr(std::min(all.err.size(), prefix.size())));
    for (const auto& p : FOR_THE_DEMO) EXPECT_TRUE(all_asked.count(p)) << p;
    for (const auto& p : DEVELOPMENT_ONLY) EXPECT_TRUE(all_asked.count(p)) << p;
    EXPECT_EQ(logged(), "") << "nothing is installed without the rights to";
  }
}

TEST_F(InstallDepsTest, OnlyTheMissingPackagesAreInstalledAsRootOrThroughSudo) {
  tool("sudo", "echo \"sudo $1\" >>\"$LOG\"\nexec \"$@\"\n");
  struct Case {
    std::string name;
    std::string uid;
    std::string first_line;
  };
  for (const Case& c : {Case{"as root", "0", "apt-get update -qq"}, Case{"through sudo", "1000", "sudo env"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log);
    const auto r = run({}, "debian:13", c.uid, "g++ cmake clang lintian");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = vorlix::support::splitlines(logged());
    // front() and back() below are undefined on an empty list, hence the fatal check.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.first_line);
    const std::string& install = lines.back();
    ASSERT_EQ(install.rfind("apt-get install -y -qq --no-install-recommends ", 0), 0u) << install;
    const auto asked = words(install);
    for (const char* p : {"libclang-rt-dev", "libcpp-httplib-dev", "tmux"}) EXPECT_TRUE(asked.count(p)) << p;
    for (const char* p : {"g++", "cmake", "clang", "lintian"}) EXPECT_FALSE(asked.count(p)) << p;
  }
}

TEST_F(InstallDepsTest, NothingMissingAsksNothingAndAnUnknownReleaseIsNamed) {
  const auto asked = run({"demo"}, "debian:12", "1000");
  ASSERT_EQ(asked.exit_code, 1);
  // The 24 is the length of the searched option with its trailing space, so what remains is the
  // list of packages.
  std::string everything = asked.err.substr(asked.err.find("--no-install-recommends ") + 24);
  everything.erase(everything.find_last_not_of('\n') + 1);
  const auto none_missing = run({"demo"}, "debian:12", "1000", everything);
  EXPECT_EQ(none_missing.exit_code, 0);
  EXPECT_EQ(none_missing.err, "");
  EXPECT_EQ(logged(), "");

  // Run as root, so the refusal comes from the release and not from a lack of rights.
  const auto unknown = run({}, "ubuntu:24.04", "0");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_TRUE(contains(unknown.err, "does not know the packages of")) << unknown.err;
  EXPECT_TRUE(contains(unknown.err, "(ubuntu:24.04); it knows Debian 12, Debian 13.")) << unknown.err;
  // The name asked for is the one refused, not whatever this machine runs.
  EXPECT_TRUE(contains(unknown.err, "of the release VORLIX_DEBIAN_RELEASE names (ubuntu:24.04)")) << unknown.err;
  EXPECT_EQ(logged(), "");

  // A wrong argument ends with status 2, apart from the 1 used when packages are missing or the
  // release is unknown.
  const auto wrong = run({"everything"}, "debian:12", "0");
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(wrong.err, "usage: scripts/install-deps [demo]\n");
}

// With no target named, every target the build declares is fuzzed; a name it does not declare is
// refused before anything is installed or built.
TEST(FuzzScriptTest, TheTargetsAreThoseTheBuildDeclares) {
  // The tree holds just the script and the list of targets, which is enough for listing and for
  // refusing a name.
  vt::TempDir tree;
  std::filesystem::create_directories(tree / "scripts");
  std::filesystem::create_directories(tree / "fuzz");
  const std::string source = VORLIX_TEST_SOURCE_DIR;
  std::filesystem::copy_file(source + "/scripts/fuzz", tree / "scripts/fuzz");
  std::filesystem::copy_file(source + "/fuzz/targets.cmake", tree / "fuzz/targets.cmake");
  // The names in the corpus directory serve as the expected list. The comparison fails both for a
  // target without a corpus and for a corpus without a target.
  std::set<std::string> seeded;
  for (const auto& entry : std::filesystem::directory_iterator(source + "/fuzz/corpus"))
    seeded.insert(entry.path().filename().string());
  // Keeps the comparison from passing on a corpus that is nearly empty.
  ASSERT_GE(seeded.size(), 7u);

  vt::RunOptions o;
  o.cwd = tree.path();
  const auto listed = vt::run_vorlix({"/bin/bash", tree / "scripts/fuzz", "--list"}, o);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  const auto lines = vorlix::support::splitlines(listed.out);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), seeded) << listed.out;
  // The set hides repeated names; comparing the counts reveals a target listed twice.
  EXPECT_EQ(lines.size(), seeded.size());

  // The message must name the unknown target and not sse_reader, which is given before it.
  const auto unknown = vt::run_vorlix({"/bin/bash", tree / "scripts/fuzz", "5", "sse_reader", "nope"}, o);
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.err.rfind("scripts/fuzz: no fuzz target 'nope'; the targets are: ", 0), 0u) << unknown.err;
  EXPECT_FALSE(std::filesystem::exists(tree / "build-fuzz"));
}
