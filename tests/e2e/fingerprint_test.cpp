// `vorlix fingerprint` in real working copies: the display, the dry run, the upload to the
// stand-in service and the exit codes of each way it can end.
#include <gtest/gtest.h>

#include "devserver.h"
#include "git_repo.h"
#include "support/json.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;
using vorlix::support::starts_with;

namespace {

// Each pass adds one terminated line, so a file built here counts exactly n lines; n = 0 gives an
// empty file.
std::string lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "x\n";
  return text;
}

// Every test gets a fixture of its own, so its server log and its repository start fresh. The
// constructor commits the two files before the test body runs, and run() points the program at
// this server.
class FingerprintTest : public ::testing::Test {
 protected:
  FingerprintTest() {
    // .py holds exactly 12.5 % of the lines: shown as 12 (half to even), .js 87.5 % as 88.
    repo.write({{"src/app.js", lines(7000)}, {"src/tool.py", lines(1000)}});
    repo.commit("first");
  }
  vt::RunResult run(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {},
                    const std::string& cwd = {}) {
    // emplace leaves a key that is already there, so a test can pass its own retry count. With 0
    // retries, a failure scripted once, such as the 502 further down, is the final answer.
    env.emplace("VORLIX_MAX_RETRIES", "0");
    return vt::run_against(server, args, env, cwd.empty() ? repo.path() : cwd);
  }

  vt::DevServer server;
  vt::GitRepo repo;
  // These figures follow from the constructor and must change with it: 7000 + 1000 = 8,000 lines,
  // over 2 files an average of 4000. The average is printed without a thousands separator, the
  // line counts with one.
  const std::string display =
      "Repository Fingerprint\n"
      "  Lines of code:  8,000\n"
      "  Files:          2\n"
      "  Commits:        1\n"
      "  Contributors:   1\n"
      "  Avg file size:  4000 lines\n"
      "\n"
      "Languages:\n"
      "  .js         7,000 lines (88%)\n"
      "  .py         1,000 lines (12%)\n"
      "\n"
      "Top Directories:\n"
      "  src                               8,000 lines,    2 files\n"
      "\n";
};

}  // namespace

TEST_F(FingerprintTest, ADryRunShowsTheFiguresWithoutKeyOrRequest) {
  // The same setting ends an upload with exit code 2 in EachWayItCanEnd, so exit code 0 here shows
  // that a dry run does not need the key.
  const std::map<std::string, std::optional<std::string>> no_key = {{"VORLIX_API_KEY", std::nullopt}};
  const auto text = run({"-o", "yaml", "fingerprint", "--dry-run"}, no_key);
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.err, "");
  // The YAML asked for with -o makes no difference here: the expected output is the plain display.
  EXPECT_EQ(text.out, display + "Dry run — not uploaded. Remove --dry-run to store.\n");

  const auto json = run({"-o", "json", "fingerprint", "--dry-run"}, no_key);
  EXPECT_EQ(json.exit_code, 0) << json.err;
  const Json parsed = vorlix::support::parse_json(json.out);
  std::vector<std::string> keys;
  // The keys are collected in document order and compared as a list, so their order is checked
  // too. The expected list is not alphabetical, so Json has to keep the order it read.
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"dry_run", "total_lines", "total_files", "total_commits", "total_contributors",
                                      "languages", "top_directories", "avg_file_size", "fingerprinted_at"}));
  EXPECT_EQ(parsed["dry_run"], true);
  EXPECT_EQ(parsed["languages"], (Json{{".js", 7000}, {".py", 1000}}));
  // The log has not been reset, so this covers both runs above.
  EXPECT_TRUE(server.requests().empty());

  // An empty tree: the title, the five figures and one empty line.
  vt::GitRepo bare;
  const auto empty = run({"fingerprint", "--dry-run", "--repo-path", bare.path()}, no_key);
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  // With 0 files the average is shown as 0 instead of dividing by zero, and the Languages and Top
  // Directories sections are left out with their headings.
  EXPECT_EQ(empty.out,
            "Repository Fingerprint\n  Lines of code:  0\n  Files:          0\n  Commits:        0\n"
            "  Contributors:   0\n  Avg file size:  0 lines\n\nDry run — not uploaded. Remove --dry-run to store.\n");
}

TEST_F(FingerprintTest, UploadsToTheProjectOfTheRemote) {
  repo.set_remote("git@example.com:team/tool.git");
  // The project has to exist before the upload, because the lookup by remote would otherwise find
  // nothing and end with exit code 3.
  ASSERT_EQ(run({"add"}).exit_code, 0);
  const auto r = run({"fingerprint"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, display +
                       "✓ Fingerprint stored on project\n"
                       "  Future evaluations will use these stats to calibrate scope scores.\n");
  const Json log = server.requests();
  // The log runs on from the add: entry 0 is its request, entry 1 the lookup and entry 2 the
  // upload. The size is asserted first because the lines below index into it.
  ASSERT_EQ(log.size(), 3u);
  // The scp-style remote is reduced to host and path: "git@" and ".git" go, the colon becomes a
  // slash, and both slashes are then sent as %2F.
  EXPECT_EQ(log[1]["query"], "url=example.com%2Fteam%2Ftool");
  EXPECT_TRUE(vorlix::support::ends_with(log[2]["path"].get<std::string>(), "/fingerprint"));
  const Json body = vorlix::support::parse_json(log[2]["body"].get<std::string>());
  EXPECT_EQ(body["total_lines"], 8000);
  EXPECT_FALSE(body.contains("dry_run"));

  // In JSON the error is on standard output and lacks the "Upload failed:" that the text form of
  // the same failure carries.
  const auto json = run({"-o", "json", "fingerprint", "--project-id", "nope"});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_TRUE(starts_with(json.out, "{\n  \"error\": \"API error 404: Project nope not found")) << json.out;
}

TEST_F(FingerprintTest, EachWayItCanEnd) {
  vt::TempDir outside;
  // An empty remote leaves the repository without an origin, and an empty lookup leaves the answer
  // to the server itself.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string remote;
    std::vector<Json> lookup;  // answers to the project lookup
    std::map<std::string, std::optional<std::string>> env;
    int exit_code;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {"not a work tree", {"fingerprint", "--repo-path", outside.path()}, "", {}, {}, 10, "✗ Not a git repository.\n"},
      {"git cannot be started", {"fingerprint"}, "", {}, {{"PATH", outside.path()}}, 10, "✗ cannot start git in "},
      {"no key", {"fingerprint"}, "", {}, {{"VORLIX_API_KEY", std::nullopt}}, 2, "✗ Not authenticated.\n"},
      {"no remote", {"fingerprint"}, "", {}, {}, 4, "✗ No remote URL and no --project-id specified.\n"},
      {"no project",
       {"fingerprint"},
       "https://example.com/team/none",
       {},
       {},
       3,
       "✗ No project found for example.com/team/none.\n  Run: vorlix add\n"},
      {"the lookup fails",
       {"fingerprint"},
       "https://example.com/team/none",
       {Json{{"status", 502}, {"json", {{"detail", "bad gateway"}}}}},
       {},
       1,
       "✗ API error 502: bad gateway\n"},
      {"the upload fails",
       {"fingerprint", "--project-id", "nope"},
       "",
       {},
       {},
       1,
       "✗ Upload failed: API error 404: Project nope not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    // The cases share one repository, so the origin of the case before has to go first. The check
    // is there because git fails when asked to remove a remote that does not exist.
    if (!repo.git({"remote"}).empty()) repo.git({"remote", "remove", "origin"});
    if (!c.remote.empty()) repo.set_remote(c.remote);
    // This comes after the reset, so that the reset cannot undo the answers scripted for this
    // case.
    if (!c.lookup.empty()) server.script("GET", "/v1/projects/by-repo", c.lookup);
    const auto r = run(c.args, c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Only the start is compared, since some messages go on with text that varies, such as the
    // directory in which git could not be started.
    EXPECT_TRUE(starts_with(r.err, c.err_start)) << r.err;
  }
  const auto json = run({"-o", "json", "fingerprint"}, {}, outside.path());
  EXPECT_EQ(json.out, "{\n  \"error\": \"Not a git repository\"\n}\n");
}
