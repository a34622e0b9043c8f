// The Markdown summary that submit and the eval commands append to the file GITHUB_STEP_SUMMARY
// names (a GitHub Actions job), against the stand-in service: what it holds, that the command's
// own output and exit status stay as they are without it, and a file that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "devserver.h"
#include "git_repo.h"
#include "support/json.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;

namespace {

using SummaryEnv = std::map<std::string, std::optional<std::string>>;

constexpr const char* SUMMARY_STREAM = "/v1/projects/p1/commits/submit/stream";
constexpr const char* SUMMARY_CONTRIBUTION = "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b";

Json summary_event(const std::string& type, const Json& data) { return Json{{"event", type}, {"data", data}}; }

// Three commits, so that HEAD~2..HEAD covers exactly `first` and `second`. The remote is set last
// and gives the lookup a repository to ask for.
class StepSummaryTest : public ::testing::Test {
 protected:
  StepSummaryTest() {
    repo.write("README.md", "# tool\n");
    repo.commit("Start");
    repo.write("src/app.py", "print('hi')\n");
    first = repo.commit("Add the app");
    repo.write("src/more.py", "print('more')\n");
    second = repo.commit("Add more");
    repo.set_remote("https://example.com/acme/tool.git");
  }

  // The same command twice: without the variable, then with it; both results.
  std::pair<vt::RunResult, vt::RunResult> twice(const std::vector<std::string>& args,
                                                const std::function<void()>& script = {}) {
    // With retries off, a scripted failure is the final answer of its run and is not followed by a
    // second request.
    SummaryEnv base = {{"VORLIX_MAX_RETRIES", "0"}};
    // A test that needs no scripted answers leaves the function empty, and calling an empty
    // std::function would throw.
    if (script) script();
    const auto plain = vt::run_against(server, args, base, repo.path());
    // The first run consumed the scripted answers. Both runs have to meet the same service, or a
    // difference between them would say nothing about the summary.
    if (script) script();
    base["GITHUB_STEP_SUMMARY"] = summary_file;
    const auto summarised = vt::run_against(server, args, base, repo.path());
    return {plain, summarised};
  }
  void known_project() {
    server.script("GET", "/v1/projects/by-repo", {Json{{"json", {{"id", "p1"}, {"name", "Tool"}}}}});
  }

  vt::DevServer server;
  vt::GitRepo repo;
  vt::TempDir dir;
  // Built from dir, so it has to stay declared after it. One test points it elsewhere before
  // calling twice(), which reads it for the second run.
  std::string summary_file = dir / "summary.md";
  std::string first, second;
};

}  // namespace

TEST_F(StepSummaryTest, SubmitAppendsItsCommitsScoresAndFailuresAndChangesNothingElse) {
  // The text already in the file has to survive: the summary is appended after it.
  vt::write_file(summary_file, "Written by an earlier step\n");
  const std::vector<Json> events = {
      summary_event("received", {{"sha", first}}),
      summary_event("received", {{"sha", second}}),
      summary_event("scored", {{"sha", first}, {"units", 3}, {"confidence", 0.84}}),
      // Text from the service that would break out of a table cell or inject markup.
      summary_event("error", {{"sha", second}, {"message", "bad | <img src=x> *now*\x1b[31m\nnext"}}),
      summary_event("complete", {{"evaluated", 1}}),
  };
  // `events` is captured by reference and the function runs twice inside twice(), so the list has
  // to outlive that call, as it does here.
  const auto [plain, summarised] = twice({"submit", "HEAD~2..HEAD"}, [&] {
    known_project();
    server.script("POST", SUMMARY_STREAM, {Json{{"events", events}}});
  });
  ASSERT_EQ(plain.exit_code, 1) << "a commit the service could not evaluate\n" << plain.err;
  EXPECT_EQ(summarised.exit_code, plain.exit_code);
  // The plain run is the yardstick: with the variable set, both output streams and the exit status
  // must be the same, so the summary shows up in the file alone.
  EXPECT_EQ(summarised.out, plain.out);
  EXPECT_EQ(summarised.err, plain.err);
  // In the failed row the bar and the asterisks get a backslash, the angle brackets become
  // entities, the line break becomes a blank, and the escape byte turns into a visible ^[ whose
  // bracket is escaped as well. The confidence of 0.84 is shown as 84%.
  EXPECT_EQ(vt::read_file(summary_file),
            "Written by an earlier step\n"
            "\n### vorlix submit\n\n"
            "| Commit | Result |\n| --- | --- |\n"
            "| " +
                first +
                " | ✓ 3 units (quality: 84%) |\n"
                "| " +
                second +
                " | ✗ bad \\| &lt;img src=x&gt; \\*now\\*^\\[\\[31m next |\n"
                "\n1 commit(s) evaluated\n\n**Failed** (exit status 1)\n\n");
}

TEST_F(StepSummaryTest, AFailedCommandSaysWhyAndKeepsItsStatus) {
  // The lookup itself fails, so no commit is sent and the summary has no table of commits, just
  // the reason and the status.
  const auto [plain, summarised] = twice({"submit"}, [&] {
    server.script("GET", "/v1/projects/by-repo", {Json{{"status", 500}, {"json", {{"detail", "database down"}}}}});
  });
  ASSERT_EQ(plain.exit_code, 1) << plain.err;
  EXPECT_EQ(summarised.exit_code, 1);
  EXPECT_EQ(summarised.err, plain.err);
  const std::string text = vt::read_file(summary_file);
  // The text before and after the message is fixed, while the message is searched for its detail,
  // so its exact wording stays free.
  EXPECT_TRUE(vorlix::support::starts_with(text, "\n### vorlix submit\n\n**Failures**\n\n- ")) << text;
  EXPECT_NE(text.find("database down"), std::string::npos) << text;
  EXPECT_TRUE(vorlix::support::ends_with(text, "\n\n**Failed** (exit status 1)\n\n")) << text;
}

TEST_F(StepSummaryTest, EachEvalCommandSummarisesItsFigures) {
  struct Case {
    std::vector<std::string> args;
    std::function<void()> script;
    std::vector<std::string> expected;  // lines the summary holds
  };
  // Shared by two commands, which receive it under different names: "evaluation" for a path,
  // "scores" for a repository. The values show the formats: 0.5 becomes 50%, points of 2.5 become
  // 2.5000, and 3.5 units are rounded to 4.
  const Json evaluation = {{"confidence_score", 0.5}, {"novelty_score", 0.25}, {"impact_score", 0.75},
                           {"alignment_score", 1.0},  {"points_earned", 2.5},  {"units_assigned", 3.5}};
  // The scripts capture the fixture and `evaluation` by reference and run inside the loop below,
  // within the life of both.
  const std::vector<Case> cases = {
      {{"-o", "json", "eval", "code", "src", "--project-id", "p1"},
       [&] {
         server.script("POST", "/v1/contributions/score-paths",
                       {Json{{"json", {{"id", "c9"}, {"evaluation", evaluation}}}}});
       },
       {"### vorlix eval code", "| Figure | Value |", "| Confidence | 50% |", "| Alignment | 100% |",
        "| Points | 2.5000 |", "| Units | 4 |", "Contribution: c9"}},
      {{"eval", "contribution", SUMMARY_CONTRIBUTION, "--ci"},
       [&] {
         server.script("POST", std::string("/v1/contributions/") + SUMMARY_CONTRIBUTION + "/evaluate/stream",
                       {Json{{"events", {summary_event("scored", {{"units", 2}, {"confidence", 0.9}})}}}});
       },
       {"### vorlix eval contribution", "✓ Score: 2 units (quality: 90%)"}},
      {{"eval", "repo", "https://example.com/acme/widget"},
       [&] {
         // The metadata names no number of lines, which is why the table is expected to show "?"
         // there.
         server.script(
             "POST", "/v1/eval/repo",
             {Json{{"json", {{"scores", evaluation}, {"repo_metadata", {{"name", "widget"}, {"total_files", 12}}}}}}});
       },
       {"### vorlix eval repo", "| Repository | widget |", "| Files | 12 |", "| Lines | ? |", "| Novelty | 25% |"}},
      {{"eval", "repo", "http://example.com/acme/widget"},
       {},
       {"### vorlix eval repo", "- URL must start with https://", "**Failed** (exit status 4)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vorlix::support::join(c.args, " "));
    // Both summaries would otherwise pile up in one file, and a line left by an earlier case could
    // satisfy a later one. Removing a file that is not there, as in the first round, is no error.
    std::filesystem::remove(summary_file);
    const auto [plain, summarised] = twice(c.args, c.script);
    EXPECT_EQ(summarised.exit_code, plain.exit_code) << summarised.err;
    EXPECT_EQ(summarised.out, plain.out);
    const std::string text = vt::read_file(summary_file);
    // Each expected text is searched for with a line break on both sides, so it has to be a whole
    // line of the summary and not a part of one.
    for (const auto& line : c.expected)
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in:\n" << text;
  }
}

TEST_F(StepSummaryTest, AFileThatCannotBeWrittenDrawsOneWarning) {
  // The parent directory does not exist, so opening the file for writing fails.
  summary_file = dir / "missing/summary.md";
  // A dry run needs no answers from the service, so no script is passed.
  const auto [plain, summarised] = twice({"submit", "--dry-run"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(summarised.exit_code, 0);
  EXPECT_EQ(summarised.out, plain.out);
  // Equality with the plain run's text plus one line proves that the warning comes once and that
  // nothing else is added.
  EXPECT_EQ(summarised.err,
            plain.err + "⚠ Cannot write the step summary to " + summary_file + ": No such file or directory\n");
  // The command must not create the directory to make its write succeed.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}
