// `vorlix eval code` and `vorlix score-repo` as users run them, against the stand-in service.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "devserver.h"
#include "git_repo.h"
#include "support/json.h"
#include "support/lines.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;
using vorlix::support::parse_json;
using vorlix::support::to_json_text;

namespace {

// The tests script answers for this route and bodies() filters by it, so both sides have to share
// the one constant.
constexpr const char* SCORE_PATHS = "/v1/contributions/score-paths";

// `count` lines of 8 characters: count × 2 tokens.
std::string lines_of(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "x = 420\n";
  return s;
}

// All four scores get the same value, so one weighted mean can be checked against every printed
// score. There is no scope_score, which is why aggregates built from these answers show a scope of
// 0.
Json evaluation(double confidence, const std::string& rationale) {
  return Json{{"confidence_score", confidence}, {"novelty_score", confidence}, {"impact_score", confidence},
              {"alignment_score", confidence},  {"points_earned", 2.5},        {"units_assigned", 3.5},
              {"rationale", rationale}};
}

// This is one scripted answer in the form server.script takes, with the reply body under "json".
// Failures use the same form with a "status" beside the body.
Json scored(const std::string& id, double confidence, const std::string& rationale = "fine") {
  return Json{{"json", {{"id", id}, {"evaluation", evaluation(confidence, rationale)}}}};
}

class EvalCodeTest : public ::testing::Test {
 protected:
  // A std::nullopt value in env takes the variable away from the run, which is how the tests
  // without a key drop VORLIX_API_KEY.
  vt::RunResult run(const std::vector<std::string>& args, const std::string& cwd,
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
    return vt::run_against(server, args, env, cwd);
  }
  // The bodies of the score-paths requests received, parsed.
  std::vector<Json> bodies() const {
    std::vector<Json> out;
    // Other routes, such as the one that creates a project, land in the same request log, so they
    // are filtered out here. The order of arrival is kept, which lets tests read the index as the
    // batch number.
    for (const auto& r : server.requests())
      if (r["path"] == SCORE_PATHS) out.push_back(parse_json(r["body"].get<std::string>()));
    return out;
  }

  vt::DevServer server;
  vt::TempDir dir;
};

// Three files of 12,000, 13,000 and 6,000 tokens in priority order: no two neighbours fit into one
// batch of 18,000, so each travels alone. 15,500 lines make the tree medium-sized (40,000 tokens).
class ThreeBatches : public EvalCodeTest {
 protected:
  void SetUp() override {
    // At four characters to a token, 6,000 lines of 8 characters are 48,000 characters, or 12,000
    // tokens. The sizes decide the batches: 12,000 + 13,000 and 13,000 + 6,000 both exceed 18,000.
    // The first and third would fit together exactly, so the priority order matters too.
    vt::write_file(dir / "src/main.py", lines_of(6000));
    vt::write_file(dir / "src/engine.py", lines_of(6500));
    vt::write_file(dir / "notes.py", lines_of(3000));
  }
  vt::RunResult score(std::vector<std::string> args = {}) {
    // The fixed part goes in front, so whatever a test passes follows it as extra options.
    args.insert(args.begin(), {"eval", "code", ".", "--project-id", "p1"});
    return run(args, dir.path());
  }
  // These figures follow from SetUp: 6,000 + 6,500 + 3,000 lines and 12,000 + 13,000 + 6,000
  // tokens. Changing a file size there means changing them here.
  const std::string summary =
      "Scanned 3 file(s), 15,500 lines | tier=medium strategy=top_dirs_plus_sample\n"
      "Selected 3 files within 40,000 token budget (31,000 used)\n\n";
};

}  // namespace

TEST_F(ThreeBatches, AFailedMiddleBatchIsSkippedAndTheOthersAreWeightedByTokens) {
  // Scripted answers are used up in order, one per request, so the second one meets batch 2. This
  // relies on a 422 not being tried again: a repeat would take the answer meant for batch 3.
  server.script("POST", SCORE_PATHS,
                {scored("c1", 0.9, "first"), Json{{"status", 422}, {"json", {{"detail", "too long"}}}},
                 scored("c3", 0.6, "third")});
  const auto r = score();
  // A partial failure still counts as success, as long as some batch brought back a score.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The scores come from two batches of three: a warning names the one left out, and why.
  EXPECT_EQ(r.err, "⚠ 1 of 3 batches failed and are left out of the scores (batch 2: API error 422: too long)\n");
  // The failed batch drops out of both sums: (0.9 × 12,000 + 0.6 × 6,000) / 18,000 = 0.8. A plain
  // mean would give 75%, so the figure proves the weighting. The rationales are joined in batch
  // order, and the id is that of the first scored answer.
  EXPECT_EQ(r.out, summary +
                       "\n\nEvaluation Results\n"
                       "  (aggregated from 2 of 3 batches)\n"
                       "  Confidence: 80%\n  Novelty:    80%\n  Impact:     80%\n  Alignment:  80%\n"
                       "  Scope:      0%\n\nfirst | third\n\nContribution: c1\n");

  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 3u);
  // The index sent to the service counts from 0, while the warning above counts from 1, so
  // batch_index 1 is its "batch 2". The total stays 3 even though one batch fails.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i]["sampling_metadata"]["batch_index"], i);
    EXPECT_EQ(sent[i]["sampling_metadata"]["total_batches"], 3);
    EXPECT_EQ(sent[i]["paths"], Json::array({"."}));
    // This has to be an ASSERT, because the lines after the loop index files[0], which must exist.
    ASSERT_EQ(sent[i]["files"].size(), 1u);
  }
  EXPECT_EQ(sent[0]["files"][0]["path"], "src/main.py");
  EXPECT_EQ(sent[1]["files"][0]["path"], "src/engine.py");
  EXPECT_EQ(sent[2]["files"][0]["path"], "notes.py");
}

// JSON mode reports the failed batch in the document itself, so the warning seen in the human
// output must not appear on standard error.
TEST_F(ThreeBatches, JsonCarriesTheAggregateAndCountsEveryBatchSent) {
  struct Case {
    std::string name;
    Json third;
    double confidence;
    std::string rationale;
  };
  // A batch that is answered without an evaluation differs from one that fails: its tokens still
  // count, with a score of zero. The second case is therefore (0.9 × 12,000 + 0 × 6,000) / 18,000
  // = 0.6, not 0.9. It adds nothing to the rationale and is not listed as failed.
  const std::vector<Case> cases = {
      {"two evaluations", scored("c3", 0.6, "third"), 0.8, "first | third"},
      {"the last answer without an evaluation", Json{{"json", {{"id", "c3"}}}}, 0.6, "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same service, so what was scripted and received for the first is cleared
    // before the second.
    server.reset();
    server.script("POST", SCORE_PATHS,
                  {scored("c1", 0.9, "first"), Json{{"status", 422}, {"json", {{"detail", "no"}}}}, c.third});
    const auto r = run({"-o", "json", "eval", "code", ".", "--project-id", "p1"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Json aggregate{{"confidence_score", c.confidence},
                         {"novelty_score", c.confidence},
                         {"impact_score", c.confidence},
                         {"alignment_score", c.confidence},
                         {"scope_score", 0.0},
                         {"rationale", c.rationale}};
    // "batches" counts the batches sent, not those that were scored, so it stays 3. The error
    // keeps the hint lines that the one-line human warning drops, and "batch" counts from 1 here
    // as well.
    const Json expected{{"id", "c1"},
                        {"evaluation", aggregate},
                        {"sampling",
                         {{"tier", "medium"},
                          {"strategy", "top_dirs_plus_sample"},
                          {"files_sampled", 3},
                          {"files_total", 3},
                          {"batches", 3}}},
                        {"failed_batches", Json::array({{{"batch", 2},
                                                         {"error",
                                                          "API error 422: no\n  The request data is invalid. "
                                                          "Check required fields.\n  Run: vorlix eval code "
                                                          "--help   for usage details"}}})}};
    EXPECT_EQ(r.out, to_json_text(expected) + "\n");
  }
}

TEST_F(ThreeBatches, AnswersWithoutEvaluationLeaveItPendingUnderTheLastId) {
  // The id is found both at the top level of the answer and inside "data", and the three answers
  // cover both places. With no evaluation to show, the last id, c3, is printed; with scores it is
  // the first, c1.
  server.script("POST", SCORE_PATHS,
                {Json{{"json", {{"id", "c1"}}}}, Json{{"json", {{"data", {{"id", "c2"}}}}}},
                 Json{{"json", {{"data", {{"id", "c3"}}}}}}});
  const auto r = score();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, summary + "\nContribution submitted — evaluation pending.\n\nContribution: c3\n");
}

TEST_F(ThreeBatches, EveryBatchFailingEndsWithTheLastMessage) {
  // A 400 yields a single line, without the hint lines a 422 brings, so the expected texts stay
  // short. The last answer has its own detail to show which of the three messages is reported.
  const Json fail = Json{{"status", 400}, {"json", {{"detail", "nope"}}}};
  const Json last = Json{{"status", 400}, {"json", {{"detail", "last"}}}};
  server.script("POST", SCORE_PATHS, {fail, fail, last});
  const auto r = score();
  EXPECT_EQ(r.exit_code, 1);
  // The summary was already printed when the batches failed, so it stays on standard output and
  // only the failure goes to standard error.
  EXPECT_EQ(r.out, summary + "\n");
  EXPECT_EQ(r.err, "✗ Scoring failed: API error 400: last\n");
  // The first run used up all three answers, so they are scripted again for the second.
  server.script("POST", SCORE_PATHS, {fail, fail, last});
  const auto json = run({"-o", "json", "eval", "code", ".", "--project-id", "p1"}, dir.path());
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.out, to_json_text(Json{{"error", "API error 400: last"}}) + "\n");
}

TEST_F(EvalCodeTest, OneAnswerIsShownAsItCame) {
  vt::write_file(dir / "app.py", "print('hi')\n");
  // Only the reply body is taken out of the scripted form, so that its fields can be changed
  // before it is wrapped again.
  Json answer = scored("c7", 0.125)["json"];
  // Halves are rounded to the even neighbour: 0.125 is 12.5% and prints as 12%, 0.835 is 83.5% and
  // prints as 84%, and 3.5 units print as 4. The null scope_score leaves out the Scope line, where
  // the aggregate of several batches prints 0%. Points and units appear here because a single
  // answer is not aggregated.
  answer["evaluation"]["novelty_score"] = 0.835;
  answer["evaluation"]["scope_score"] = nullptr;
  server.script("POST", SCORE_PATHS, {Json{{"json", answer}}});
  const auto r = run({"eval", "code", "app.py", "--project-id", "p1"}, dir.path(), {{"CI", "true"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // CI mode: nothing but a blank line while the batches are scored.
  EXPECT_EQ(r.out,
            "Scanned 1 file(s), 1 lines | tier=small strategy=all\n"
            "Selected 1 files within 20,000 token budget (3 used)\n\n\n\n"
            "Evaluation Results\n"
            "  Confidence: 12%\n  Novelty:    84%\n  Impact:     12%\n  Alignment:  12%\n"
            "  Points:     2.5000\n  Units:      4\n\nfine\n\nContribution: c7\n");
}

TEST_F(EvalCodeTest, TheRequestBodyInFieldOrder) {
  vt::write_file(dir / "src/app.py", "import os\n\n\ndef main():\n    return os.getcwd()\n");
  server.script("POST", SCORE_PATHS, {scored("c1", 0.5)});
  // The target is given by its full path, yet the request must carry it relative to the directory
  // the command runs in. The category is typed in lower case and sent in upper case.
  const auto r = run(
      {"eval", "code", dir / "src/app.py", "--project-id", "p-9", "--category", "research", "--title", "Ünïcode title"},
      dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 1u);
  // The size is in bytes, line by line: 10 + 1 + 1 + 12 + 23 = 47. An option that was not given,
  // here the description, is sent as null rather than left out.
  const Json expected{{"paths", {"src/app.py"}},
                      {"files",
                       {{{"path", "src/app.py"},
                         {"content", "import os\n\n\ndef main():\n    return os.getcwd()\n"},
                         {"lines", 5},
                         {"size_bytes", 47}}}},
                      {"score_type", "file"},
                      {"category", "RESEARCH"},
                      {"title", "Ünïcode title"},
                      {"description", nullptr},
                      {"sampling_metadata",
                       {{"tier", "small"},
                        {"strategy", "all"},
                        {"batch_index", 0},
                        {"total_batches", 1},
                        {"files_sampled", 1},
                        {"files_total", 1},
                        {"token_budget", 20000}}},
                      {"project_id", "p-9"}};
  // Both sides are compared as text, so a difference in the order of the fields counts as a
  // failure too.
  EXPECT_EQ(to_json_text(sent[0]), to_json_text(expected));
}

// A missing target is skipped before the score type is chosen: what is scored decides it.
TEST_F(EvalCodeTest, ScoreTypeIsFileOnlyForASingleFileNamedFirstOfTheTargetsThatExist) {
  vt::write_file(dir / "one/real.py", "x = 1\n");
  vt::write_file(dir / "real.py", "x = 1\n");
  struct Case {
    std::vector<std::string> targets;
    std::string score_type;
    // These are the targets as the JSON output lists them: missing ones are dropped and "./one/"
    // is reduced to "one".
    Json recorded;
    std::string err;
  };
  // The last two cases start with the same missing file and differ only in what follows, so the
  // type must come from the first target that exists. A missing target is reported but does not
  // fail the run while another one remains.
  const std::vector<Case> cases = {
      {{"real.py"}, "file", {"real.py"}, ""},
      {{"./one/"}, "directory", {"one"}, ""},
      {{"missing.py", "real.py"}, "file", {"real.py"}, "✗ Path not found: missing.py\n"},
      {{"missing.py", "one"}, "directory", {"one"}, "✗ Path not found: missing.py\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targets.front());
    std::vector<std::string> args = {"eval", "code"};
    args.insert(args.end(), c.targets.begin(), c.targets.end());
    args.push_back("--dry-run");
    // The key is taken away to show that a dry run works without one.
    const auto human = run(args, dir.path(), {{"VORLIX_API_KEY", std::nullopt}});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.err, c.err +
                             "Scanned 1 file(s), 1 lines | tier=small strategy=all\n"
                             "Selected 1 files within 20,000 token budget (1 used)\n"
                             "Remove --dry-run to submit for scoring.\n");
    // The -o option goes in front of the command, so the same argument list serves both forms. In
    // JSON mode even the line about a missing path is not printed.
    args.insert(args.begin(), {"-o", "json"});
    const auto json = run(args, dir.path(), {{"VORLIX_API_KEY", std::nullopt}});
    EXPECT_EQ(json.err, "");
    const Json out = parse_json(json.out);
    EXPECT_EQ(out["score_type"], c.score_type);
    EXPECT_EQ(out["targets"], c.recorded);
  }
  // This count covers every run above, human and JSON alike: a dry run sends nothing at all.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(EvalCodeTest, ADryRunNeedsNoKeyAndShowsFiftyRows) {
  // Six characters count as one token, since the division by four rounds down. The 70 files
  // therefore use 70 tokens and all fit the budget, and only the display limit can shorten the
  // list.
  for (int i = 0; i < 70; ++i) vt::write_file(dir / ("misc/m" + std::to_string(i) + ".py"), "x = 1\n");
  const auto r = run({"eval", "code", "misc", "--dry-run"}, dir.path(), {{"VORLIX_API_KEY", std::nullopt}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // In a pipe standard output holds only the rows, tab-separated; the summary above them and the
  // notes below go to standard error.
  const auto lines = vorlix::support::splitlines(r.out);
  ASSERT_EQ(lines.size(), 50u) << r.out;
  // The columns are path, lines, priority and reason. Only the end of the row is checked, so the
  // order of the files is left open.
  for (const auto& line : lines) EXPECT_TRUE(vorlix::support::ends_with(line, ".py\t1\t0.00\tall")) << line;
  EXPECT_EQ(r.err,
            "Scanned 70 file(s), 70 lines | tier=small strategy=all\n"
            "Selected 70 files within 20,000 token budget (70 used)\n"
            "  ... and 20 more files\nRemove --dry-run to submit for scoring.\n");

  const auto json =
      run({"-o", "json", "eval", "code", "misc", "--dry-run"}, dir.path(), {{"VORLIX_API_KEY", std::nullopt}});
  const Json out = parse_json(json.out);
  // The limit of 50 rows applies to the human display only; JSON lists all 70 files.
  EXPECT_EQ(out["files_selected"], 70);
  EXPECT_EQ(out["files"].size(), 70u);
  // The path is copied from the output because the order of the files is not under test, while the
  // other fields are fixed.
  EXPECT_EQ(to_json_text(out["files"][0]),
            to_json_text(Json{{"path", out["files"][0]["path"]}, {"lines", 1}, {"priority", 0.0}, {"reason", "all"}}));
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(EvalCodeTest, NothingToScore) {
  vt::write_file(dir / "docs/README", "words\n");
  struct Case {
    std::vector<std::string> targets;
    std::string human;
    std::string error;
  };
  // Neither case has a project id or a remote, yet both end with 1 and not with the 4 of a project
  // failure. So the search for files comes before the search for a project.
  const std::vector<Case> cases = {
      {{"gone", "also-gone"},
       "✗ Path not found: gone\n✗ Path not found: also-gone\n✗ No valid paths found.\n",
       "No valid paths found"},
      {{"docs"}, "✗ No scoreable code files found in the given path(s).\n", "No scoreable files found"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"eval", "code"};
    args.insert(args.end(), c.targets.begin(), c.targets.end());
    const auto human = run(args, dir.path());
    EXPECT_EQ(human.exit_code, 1);
    EXPECT_EQ(human.out, "");
    EXPECT_EQ(human.err, c.human);
    args.insert(args.begin(), {"-o", "json"});
    const auto json = run(args, dir.path());
    EXPECT_EQ(json.exit_code, 1);
    // The JSON error drops the sign and the full stop of the human line, and lists the targets as
    // they were typed, including those that do not exist.
    EXPECT_EQ(json.out, to_json_text(Json{{"error", c.error}, {"targets", c.targets}}) + "\n");
    EXPECT_EQ(json.err, "");
  }
}

TEST_F(EvalCodeTest, OnlyTheOldNamePrintsTheNoteAndOnlyOutsideJson) {
  vt::write_file(dir / "a.py", "x = 1\n");
  const std::string note = "Note: score-repo is deprecated. Use `vorlix eval code` instead.\n";
  // In a pipe the dry run's own summary and note for the reader go to standard error as well.
  const std::string dry_run_note =
      "Scanned 1 file(s), 1 lines | tier=small strategy=all\n"
      "Selected 1 files within 20,000 token budget (1 used)\n"
      "Remove --dry-run to submit for scoring.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The YAML case shows that the note is silenced by JSON alone, not by every machine-readable
  // format.
  const std::vector<Case> cases = {
      {{"score-repo", "a.py", "--dry-run"}, note + dry_run_note},
      {{"-o", "json", "score-repo", "a.py", "--dry-run"}, ""},
      {{"eval", "code", "a.py", "--dry-run"}, dry_run_note},
      {{"-o", "yaml", "score-repo", "a.py", "--dry-run"}, note + dry_run_note},
  };
  std::string first_out;
  for (const auto& c : cases) {
    SCOPED_TRACE(vorlix::support::join(c.args, " "));
    const auto r = run(c.args, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.err);
  }
  // Apart from the note on standard error, the old name has to give the same output as the new
  // one.
  EXPECT_EQ(run({"score-repo", "a.py", "--dry-run"}, dir.path()).out,
            run({"eval", "code", "a.py", "--dry-run"}, dir.path()).out);
}

TEST_F(EvalCodeTest, TheProjectComesFromTheRemote) {
  vt::GitRepo repo;
  repo.write("app.py", "x = 1\n");
  repo.commit("init");
  repo.set_remote("git@github.com:acme/widget.git");
  const auto first = run({"eval", "code", "app.py"}, repo.path());
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.out.find("\nCreating project from github.com/acme/widget...\n"), std::string::npos) << first.out;
  // The second run must find the project made by the first and not create another; the equal
  // project ids below confirm it.
  const auto second = run({"eval", "code", "app.py"}, repo.path());
  EXPECT_NE(second.out.find("\nProject: widget\n"), std::string::npos) << second.out;
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0]["project_id"].get<std::string>().empty());
  EXPECT_EQ(sent[0]["project_id"], sent[1]["project_id"]);
  EXPECT_FALSE(sent[0].contains("repository_url"));
}

TEST_F(EvalCodeTest, ProjectFailures) {
  vt::write_file(dir / "a.py", "x = 1\n");
  // The file exists, so the run gets past choosing files and fails on the project, which has its
  // own exit code, 4.
  const auto no_remote = run({"eval", "code", "a.py"}, dir.path());
  EXPECT_EQ(no_remote.exit_code, 4);
  EXPECT_TRUE(vorlix::support::starts_with(no_remote.err, "✗ No remote URL and no --project-id specified.\n"))
      << no_remote.err;
  const auto no_remote_json = run({"-o", "json", "eval", "code", "a.py"}, dir.path());
  EXPECT_EQ(no_remote_json.exit_code, 4);
  EXPECT_EQ(no_remote_json.out, to_json_text(Json{{"error", "No remote URL and no --project-id specified"}}) + "\n");

  // This repository has a remote but no commit, and that is enough for the command to ask the
  // service for a project.
  vt::GitRepo repo;
  repo.write("a.py", "x = 1\n");
  repo.set_remote("https://github.com/acme/widget");
  server.script("POST", "/v1/projects/from-repo", {Json{{"status", 400}, {"json", {{"detail", "refused"}}}}});
  const auto refused = run({"eval", "code", "a.py"}, repo.path());
  EXPECT_EQ(refused.exit_code, 4);
  EXPECT_EQ(refused.err, "✗ Failed to create project: API error 400: refused\n");

  // This directory has no remote either, so exit code 2 instead of 4 shows that the key is checked
  // before the project.
  const auto no_key = run({"eval", "code", "a.py"}, dir.path(), {{"VORLIX_API_KEY", std::nullopt}});
  EXPECT_EQ(no_key.exit_code, 2);
  EXPECT_TRUE(vorlix::support::starts_with(no_key.err, "✗ Not authenticated.")) << no_key.err;
  EXPECT_EQ(bodies().size(), 0u);
}

TEST_F(EvalCodeTest, TargetsThatLeaveTheRepositoryThroughALinkAreRefused) {
  vt::TempDir outside;
  vt::write_file(outside / "keys/id_rsa.py", "PRIVATE = 1\n");
  vt::write_file(outside / "other/lib.py", "x = 1\n");
  vt::write_file(outside / "passwd.py", "root = 0\n");
  vt::GitRepo repo;
  repo.write("src/real.py", "y = 2\n");
  namespace fs = std::filesystem;
  fs::create_symlink(outside / "keys", repo / "keys");
  fs::create_symlink(outside / "passwd.py", repo / "src/link.py");
  // A relative link target is resolved from the directory that holds the link, so "inner" leads to
  // src within the repository and must stay allowed.
  fs::create_symlink("src", repo / "inner");
  repo.commit("links");

  struct Case {
    std::string target;
    std::string points_to;  // empty: allowed
  };
  // The expected paths are canonical because the temporary directory may itself lie behind a link,
  // and the message names the resolved place. The cases cover a linked directory, a linked file, a
  // file reached through a linked directory, and a path that comes back to the link by way of
  // "..".
  const std::vector<Case> cases = {
      {"keys", fs::canonical(outside / "keys").string()},
      {"src/link.py", fs::canonical(outside / "passwd.py").string()},
      {"keys/id_rsa.py", fs::canonical(outside / "keys/id_rsa.py").string()},
      {"./keys/../keys", fs::canonical(outside / "keys").string()},
      {"inner/real.py", ""},
      {"inner", ""},
      {fs::relative(outside / "other", repo.path()).string(), ""},  // typed, not a link
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The refusal must also hold for a dry run, which would send nothing anyway. The reset makes
    // the count of bodies refer to this one run.
    for (const bool dry_run : {true, false}) {
      server.reset();
      std::vector<std::string> args = {"eval", "code", c.target, "--project-id", "p1"};
      if (dry_run) args.push_back("--dry-run");
      const auto r = run(args, repo.path());
      if (c.points_to.empty()) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(bodies().size(), dry_run ? 0u : 1u);
        continue;
      }
      const std::string message =
          c.target + " is a link to " + c.points_to + ", outside the repository; refusing to send it";
      EXPECT_EQ(r.exit_code, 4);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "✗ " + message + ".\n");
      EXPECT_EQ(bodies().size(), 0u);
      // One refused target stops the whole run, even though the target before it, src/real.py, is
      // acceptable.
      const auto json = run({"-o", "json", "eval", "code", "src/real.py", c.target, "--project-id", "p1"}, repo.path());
      EXPECT_EQ(json.exit_code, 4);
      EXPECT_EQ(json.out,
                to_json_text(Json{{"error", message}, {"target", c.target}, {"points_to", c.points_to}}) + "\n");
    }
  }
}

// A CI checkout keeps a token in .git/config; links committed or left untracked under innocent
// names must not carry it, or an ignored file, into a request.
TEST_F(EvalCodeTest, LinksIntoTheGitDirectoryOrToIgnoredFilesSendNothingOfThem) {
  namespace fs = std::filesystem;
  // The token is made up at run time, so finding it in a request can only mean that it was read
  // from the files below.
  std::random_device seed;
  const std::string token = "ghp_fake" + std::to_string(seed()) + std::to_string(seed());
  vt::GitRepo repo;
  repo.write({{".gitignore", ".env\n"}, {"app.py", "print(1)\n"}});
  // This setting is stored in .git/config, the file that settings.py then points to.
  repo.git({"config", "http.https://example.invalid/.extraheader", "AUTHORIZATION: basic " + token});
  fs::create_symlink(".git/config", repo / "settings.py");
  repo.commit("app");
  // These two come after the commit, so envlink.py stays untracked while its target is ignored.
  // The two links thus cover both a committed and an untracked one.
  repo.write(".env", "TOKEN=" + token + "\n");
  fs::create_symlink(".env", repo / "envlink.py");

  // Scanning the whole directory skips both links and still scores app.py. Naming the links
  // outright leaves nothing to score, so that run ends with 1.
  const auto all = run({"eval", "code", ".", "--project-id", "p1"}, repo.path());
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_NE(all.out.find("Left out 2 file(s) that git ignores"), std::string::npos) << all.out;
  const auto named = run({"eval", "code", "settings.py", "envlink.py", "--project-id", "p1"}, repo.path());
  EXPECT_EQ(named.exit_code, 1);
  EXPECT_EQ(named.err, "✗ No scoreable code files found in the given path(s).\n");
  const auto sent = bodies();
  // The single body belongs to the first run, which shows that the second sent none.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["files"].size(), 1u) << sent[0].dump();
  EXPECT_EQ(sent[0].dump().find(token), std::string::npos);
  // Without this check the search for the token would also pass on an empty request.
  EXPECT_NE(sent[0].dump().find("app.py"), std::string::npos);
}
