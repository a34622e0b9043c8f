// `vorlix eval repo` as users run it, against the stand-in service.
#include <gtest/gtest.h>
#include <unistd.h>

#include "devserver.h"
#include "support/json.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;
using vorlix::support::to_json_text;

namespace {

constexpr const char* URL = "https://example.com/acme/widget";
constexpr const char* REPO_STREAM = "/v1/eval/repo/stream";
constexpr const char* SYNC = "/v1/eval/repo";

// Without data the event carries an empty object, which stands for a service that reports a phase
// but no figures.
Json repo_event(const std::string& type, const Json& data = Json::object()) {
  return Json{{"event", type}, {"data", data}};
}

// The line count and the scope score are left out on purpose, so the usual display has a question
// mark for the first and no line for the second.
const Json RESULT = {
    {"scores",
     {{"confidence_score", 0.125}, {"novelty_score", 0.835}, {"impact_score", 0.5}, {"alignment_score", 0.9}}},
    {"rationale", "Clear structure."},
    {"repo_metadata", {{"name", "widget"}, {"total_files", 1234}}},
    {"eval_duration_ms", 12345}};

// This is how RESULT is displayed, so the two have to change together. Halves round to the even
// neighbour, 12.5 to 12% and 83.5 to 84%, and 12,345 ms become 12.3 s.
const std::string RESULT_TEXT =
    "widget\n"
    "  1234 files, ? lines\n"
    "\n"
    "Evaluation Results\n"
    "  Confidence: 12%\n  Novelty:    84%\n  Impact:     50%\n  Alignment:  90%\n"
    "\n"
    "Clear structure.\n"
    "\n"
    "Completed in 12.3s\n";

class EvalRepoTest : public ::testing::Test {
 protected:
  vt::RunResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
    return vt::run_against(server, args, env);
  }
  vt::DevServer server;
};

}  // namespace

TEST_F(EvalRepoTest, OnlyHttpsUrlsAreTakenAndBeforeTheKeyIsLookedAt) {
  for (const char* url : {"http://example.com/a/b", "HTTPS://example.com/a/b", "git@example.com:a/b.git"}) {
    SCOPED_TRACE(url);
    // With the key removed, a key check made first would end with 2. Exit code 4 shows that the
    // URL is looked at before it.
    const auto human = run({"eval", "repo", url}, {{"VORLIX_API_KEY", std::nullopt}});
    EXPECT_EQ(human.exit_code, 4);
    EXPECT_EQ(human.out, "");
    EXPECT_EQ(human.err, "✗ URL must start with https://\n");
    const auto json = run({"-o", "json", "eval", "repo", url, "--watch"}, {{"VORLIX_API_KEY", std::nullopt}});
    EXPECT_EQ(json.exit_code, 4);
    EXPECT_EQ(json.out, to_json_text(Json{{"error", "URL must start with https://"}}) + "\n");
  }
  // With an acceptable URL the missing key is what stops the run, and still nothing has been sent.
  const auto no_key = run({"eval", "repo", URL}, {{"VORLIX_API_KEY", std::nullopt}});
  EXPECT_EQ(no_key.exit_code, 2);
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(EvalRepoTest, TheSingleRequestAndItsDisplay) {
  server.script("POST", SYNC, {Json{{"json", RESULT}}});
  const auto r = run({"eval", "repo", URL, "--category", "design"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, std::string("Evaluating ") + URL + "...\n\n" + RESULT_TEXT);
  // The body is compared as raw text, which fixes the order of the fields and the upper-case
  // category.
  EXPECT_EQ(server.requests()[0]["body"], R"({"url":"https://example.com/acme/widget","category":"DESIGN"})");

  server.script("POST", SYNC, {Json{{"json", RESULT}}});
  const auto json = run({"-o", "json", "eval", "repo", URL});
  EXPECT_EQ(json.out, to_json_text(RESULT) + "\n");

  // Everything missing: question marks, zeros, no sampling, scope or duration lines.
  server.script("POST", SYNC, {Json{{"json", {{"sampling", Json::object()}, {"eval_duration_ms", 0}}}}});
  const auto bare = run({"eval", "repo", URL});
  EXPECT_EQ(bare.out, std::string("Evaluating ") + URL +
                          "...\n\n?\n  ? files, ? lines\n\nEvaluation Results\n"
                          "  Confidence: 0%\n  Novelty:    0%\n  Impact:     0%\n  Alignment:  0%\n\n");

  // This copy fills in what RESULT lacks. The sampling has no tier, so its place shows a question
  // mark, "? repo". Line counts are grouped by thousands, while file counts are not.
  Json full = RESULT;
  full["repo_metadata"]["total_lines"] = 45678;
  full["scores"]["scope_score"] = 0.4;
  full["sampling"] = Json{{"files_sampled", 80}, {"files_total", 1234}, {"strategy", "recent_plus_sample"}};
  server.script("POST", SYNC, {Json{{"json", full}}});
  const auto all = run({"eval", "repo", URL});
  EXPECT_NE(all.out.find("  1234 files, 45,678 lines\n  Sampled 80/1234 files (recent_plus_sample, ? repo)\n"),
            std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("  Alignment:  90%\n  Scope:      40%\n\n"), std::string::npos) << all.out;
}

TEST_F(EvalRepoTest, AFailedRequestEndsWithOne) {
  // The 400 is scripted once per run, because an answer serves a single request. The human message
  // puts "Evaluation failed:" in front; the JSON error carries the bare text.
  server.script("POST", SYNC, {Json{{"status", 400}, {"json", {{"detail", "cannot clone"}}}}});
  const auto r = run({"eval", "repo", URL});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "✗ Evaluation failed: API error 400: cannot clone\n");
  server.script("POST", SYNC, {Json{{"status", 400}, {"json", {{"detail", "cannot clone"}}}}});
  const auto json = run({"-o", "json", "eval", "repo", URL});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.out, to_json_text(Json{{"error", "API error 400: cannot clone"}}) + "\n");
}

TEST_F(EvalRepoTest, WatchingInCiModePrintsEachPhase) {
  // The list mixes full, partial and empty data, an unknown event, and events that follow the
  // error, so one run covers the display of them all.
  const std::vector<Json> events = {
      repo_event("cloning"),
      repo_event("sampling"),
      repo_event("sampling", {{"total_files", 0}}),
      repo_event("sampling", {{"total_files", 1200},
                              {"total_lines", 45000},
                              {"files_sampled", 80},
                              {"strategy", "recent_plus_sample"},
                              {"tier", "large"}}),
      // Only what the service said: a figure it left out is neither a zero nor an empty bracket.
      repo_event("sampling", {{"total_files", 7}}),
      repo_event("sampling", {{"total_files", 7}, {"tier", "small"}}),
      repo_event("sampling", {{"total_files", 7}, {"files_sampled", 3}, {"strategy", ""}}),
      repo_event("evaluating"),
      repo_event("evaluating", {{"batch_index", 2}, {"total_batches", 5}}),
      repo_event("scored", {{"confidence_score", 0.1}}),
      repo_event("mystery"),
      repo_event("complete", RESULT),
      repo_event("error", {{"message", "worker lost"}}),
      repo_event("complete", RESULT),
  };
  server.script("POST", REPO_STREAM, {Json{{"events", events}}});
  const auto r = run({"--ci", "eval", "repo", URL, "--watch"});
  EXPECT_EQ(r.exit_code, 1);
  // All six sampling events print "Sampling files...", and the four with a file count above zero
  // print their "Scanned" line just before it. Missing batch figures read as 1/1, and batch_index
  // 2 of 5 reads as 3/5, since the index counts from 0. The "scored" event prints nothing, because
  // its scores come with "complete".
  EXPECT_EQ(r.out,
            "Cloning repository...\n"
            "Sampling files...\n"
            "Sampling files...\n"
            "Scanned 1200 files, 45,000 lines | 80 sampled (recent_plus_sample, large)\n"
            "Sampling files...\n"
            "Scanned 7 files\n"
            "Sampling files...\n"
            "Scanned 7 files | sampled (small)\n"
            "Sampling files...\n"
            "Scanned 7 files | 3 sampled\n"
            "Sampling files...\n"
            "Evaluating batch 1/1...\n"
            "Evaluating batch 3/5...\n" +
                RESULT_TEXT);
  // An error after a complete result still fails the run, and the second "complete" is not
  // displayed: RESULT_TEXT appears only once.
  EXPECT_EQ(r.err, "✗ worker lost\n");

  // In JSON mode every event is printed, the error too, and the stream runs to its end; the error
  // fails the run all the same.
  server.script("POST", REPO_STREAM, {Json{{"events", events}}});
  const auto json = run({"-o", "json", "eval", "repo", URL, "--watch"});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.out, vt::events_as_json_lines(events));
}

TEST_F(EvalRepoTest, AStreamThatEndsAfterCompleteEndsWithZero) {
  // The stream goes straight to "complete", so the result is printed without any line for a phase
  // before it.
  server.script("POST", REPO_STREAM, {Json{{"events", {repo_event("complete", RESULT)}}}});
  const auto r = run({"eval", "repo", URL, "--watch"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, RESULT_TEXT);
  // An error event without a message must still fail the run and say something, hence the fixed
  // text.
  server.script("POST", REPO_STREAM, {Json{{"events", {repo_event("error")}}}});
  const auto error = run({"eval", "repo", URL, "--watch"});
  EXPECT_EQ(error.exit_code, 1);
  EXPECT_EQ(error.out, "");
  EXPECT_EQ(error.err, "✗ Unknown error\n");
}

TEST_F(EvalRepoTest, WithoutAStreamItFallsBackToTheSingleRequest) {
  // The fallback takes two requests, the stream that answers 404 and then the single one, so both
  // routes need an answer.
  server.script("POST", REPO_STREAM, {Json{{"status", 404}, {"json", {{"detail", "Not Found"}}}}});
  server.script("POST", SYNC, {Json{{"json", RESULT}}});
  const auto r = run({"eval", "repo", URL, "--watch"}, {{"CI", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, std::string("(streaming unavailable — using synchronous eval)\nEvaluating ") + URL + "...\n\n" +
                       RESULT_TEXT);

  // Any answer is not reason enough to fall back: a 400 means the request itself was refused, and
  // the single request is not tried.
  server.script("POST", REPO_STREAM, {Json{{"status", 400}, {"json", {{"detail", "bad category"}}}}});
  const auto other = run({"eval", "repo", URL, "--watch"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(other.err, "✗ API error 400: bad category\n");
}

TEST_F(EvalRepoTest, CtrlCWhileCloningErasesTheSpinnerAndEndsWith130) {
  // The stream stays open after "cloning", so the command is still in that phase when Ctrl-C
  // arrives.
  server.script("POST", REPO_STREAM, {Json{{"events", {repo_event("cloning")}}, {"end", "stall"}}});
  vt::RunOptions o;
  o.env = vt::client_env(server);
  o.timeout_seconds = 20;
  // The key is sent only after the phase text has appeared, so the interrupt meets a running phase
  // display.
  const auto r = vt::run_in_pty({"eval", "repo", URL, "--watch"}, o, "\x03", "Cloning repository...");
  server.reset();
  EXPECT_EQ(r.exit_code, 130) << r.out;
  EXPECT_NE(r.out.find("Cloning repository..."), std::string::npos) << r.out;
  // The message has to begin on a line of its own and be the last thing shown, with no spinner
  // text after it. It ends in \r\n because a terminal is in between.
  EXPECT_TRUE(vorlix::support::ends_with(r.out, "\r\nInterrupted.\r\n")) << r.out;
}

TEST_F(EvalRepoTest, ATokenInTheUrlGoesToTheServiceButIsNeverShown) {
  // The process id makes the token differ between runs, and the letters around it keep it from
  // matching some other number in the output.
  const std::string token = "tok" + std::to_string(::getpid()) + "x";
  const std::string url = "https://user:" + token + "@example.com/acme/widget";
  vt::TempDir dir;
  const std::string summary = dir / "summary.md";
  // GITHUB_STEP_SUMMARY names the file that a GitHub Actions step writes its summary to. It is one
  // more place where the URL could show up, so it is searched as well.
  const std::map<std::string, std::optional<std::string>> env = {{"GITHUB_STEP_SUMMARY", summary}};
  // The stand-in's own answers echo the URL they were given, as a service may.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--debug", "eval", "repo", url},
                                             {"--debug", "--ci", "eval", "repo", url, "--watch"},
                                             {"-o", "json", "eval", "repo", url},
                                             {"-o", "json", "eval", "repo", url, "--watch"}}) {
    SCOPED_TRACE(vorlix::support::join(args, " "));
    const auto r = run(args, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ((r.out + r.err).find(token), std::string::npos) << r.out << r.err;
    // This picks out the first case, the only one with --debug and four arguments. The opening
    // line shows the URL without the user name and token but otherwise whole.
    if (args[0] == "--debug" && args.size() == 4) {
      EXPECT_TRUE(vorlix::support::starts_with(r.out, "Evaluating https://example.com/acme/widget...\n")) << r.out;
    }
  }
  EXPECT_EQ(vt::read_file(summary).find(token), std::string::npos);
  // The service needs the token to reach the repository, so hiding it must affect the display only
  // and not the request.
  EXPECT_NE(server.requests().back()["body"].get<std::string>().find(token), std::string::npos);

  // A failure that quotes the URL keeps the token out as well.
  server.script("POST", SYNC, {Json{{"status", 400}, {"json", {{"detail", "cannot clone " + url}}}}});
  const auto failed = run({"eval", "repo", url});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.err, "✗ Evaluation failed: API error 400: cannot clone https://example.com/acme/widget\n");
}
