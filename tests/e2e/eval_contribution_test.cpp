// `vorlix eval contribution` and the `eval <id>` shorthand as users run them, against the stand-in
// service.
#include <gtest/gtest.h>

#include "devserver.h"
#include "support/json.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;
using vorlix::support::to_json_text;

namespace {

// The id contains letters, which the test of the shorthand needs: putting it in upper case must
// give a different string.
constexpr const char* ID = "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b";
// STREAM and REQUEST are built from BASE at start-up, and objects in one source file are
// initialized in the order they are defined, so BASE has to stay above them.
const std::string BASE = std::string("/v1/contributions/") + ID;
const std::string STREAM = BASE + "/evaluate/stream";
const std::string REQUEST = BASE + "/evaluation/request";

Json event(const std::string& type, const Json& data = Json::object()) { return Json{{"event", type}, {"data", data}}; }
// This is the bare 404 of a route that does not exist. On the stream route the command takes it as
// "no streaming here" and turns to polling.
Json not_found() { return Json{{"status", 404}, {"json", {{"detail", "Not Found"}}}}; }

class EvalContributionTest : public ::testing::Test {
 protected:
  vt::RunResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
    return vt::run_against(server, args, env);
  }
  // Method and path are joined in order of arrival, so one comparison checks which requests were
  // made, in what order, and that there were no others.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
  }
  vt::DevServer server;
};

}  // namespace

TEST_F(EvalContributionTest, StreamedScoresAndAnErrorEvent) {
  const std::string rationale(300, 'r');
  // The second score has null units, a null scope and an empty rationale, which must give 0 units,
  // no scope and no extra line. The event after the error shows where the human output stops.
  const std::vector<Json> events = {
      event("evaluating"),
      event("scored", {{"units", 12.5}, {"confidence", 0.855}, {"scope", 0.4}, {"rationale", rationale}}),
      event("scored", {{"units", nullptr}, {"confidence", 0.9}, {"scope", nullptr}, {"rationale", ""}}),
      event("mystery", {{"x", 1}}),
      event("error", {{"message", "model unavailable"}}),
      event("scored", {{"units", 1}}),
  };
  server.script("POST", STREAM, {Json{{"events", events}}});
  const auto r = run({"--ci", "eval", "contribution", ID});
  EXPECT_EQ(r.exit_code, 1);
  // The failure goes where failures go; the scores before it stay on standard output.
  EXPECT_EQ(r.err, "✗ model unavailable\n");
  // 12.5 units print as 12, since halves go to the even neighbour, and 0.855 prints as 86%. The
  // rationale of 300 characters is cut to 120. The unknown event and the score after the error
  // leave no trace.
  EXPECT_EQ(r.out, std::string("Evaluating ") + ID + "...\n" +
                       "✓ Score: 12 units (quality: 86%, scope: 40%)\n"
                       "  " +
                       std::string(120, 'r') +
                       "\n"
                       "✓ Score: 0 units (quality: 90%)\n");

  // JSON mode prints every event as it came, and the error fails the run there too.
  server.script("POST", STREAM, {Json{{"events", events}}});
  const auto json = run({"-o", "json", "eval", "contribution", ID});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.out, vt::events_as_json_lines(events));
}

TEST_F(EvalContributionTest, TheShorthandTakesAUuidInAnyLetterCase) {
  const std::string upper = vorlix::support::ascii_upper(ID);
  const Json queued{{"queued", true}, {"position", 3}};
  // The id goes into the path exactly as it was typed; it is not turned into lower case first.
  server.script("POST", "/v1/contributions/" + upper + "/evaluation/request", {Json{{"json", queued}}});
  const auto json = run({"-o", "json", "eval", upper, "--no-wait"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out, to_json_text(queued) + "\n");

  server.script("POST", REQUEST, {Json{{"json", queued}}});
  const auto human = run({"--no-color", "eval", ID, "--no-wait"});
  EXPECT_EQ(human.out, std::string("⚡ Evaluation queued for ") + ID + "\n");
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"POST /v1/contributions/" + upper + "/evaluation/request", "POST " + REQUEST}));

  // Dropping the last character leaves 35, which no longer passes as an id. The request count
  // stays at the two from above, so nothing was sent for it.
  const auto near = run({"eval", std::string(ID).substr(0, 35)});
  EXPECT_EQ(near.exit_code, 1);
  EXPECT_TRUE(vorlix::support::starts_with(near.err, "Unexpected error: ")) << near.err;
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(EvalContributionTest, FailuresOfTheRequestAndTheStream) {
  server.script("POST", REQUEST, {Json{{"status", 400}, {"json", {{"detail", "already evaluated"}}}}});
  // The JSON error also carries the contribution id, which the human message lacks.
  const auto queue = run({"-o", "json", "eval", "contribution", ID, "--no-wait"});
  EXPECT_EQ(queue.exit_code, 1);
  EXPECT_EQ(queue.out,
            to_json_text(Json{{"error", "API error 400: already evaluated"}, {"contribution_id", ID}}) + "\n");

  // Only a missing stream leads to polling. A 400 is a real refusal and ends the run without a
  // request for an evaluation.
  server.script("POST", STREAM, {Json{{"status", 400}, {"json", {{"detail", "locked"}}}}});
  const auto stream = run({"eval", "contribution", ID});
  EXPECT_EQ(stream.exit_code, 1);
  EXPECT_EQ(stream.out, "");
  EXPECT_EQ(stream.err, "✗ API error 400: locked\n");

  // Without a stream the evaluation is requested for polling; that request failing ends it.
  server.script("POST", STREAM, {not_found()});
  server.script("POST", REQUEST, {Json{{"status", 400}, {"json", {{"detail", "no"}}}}});
  const auto polling = run({"eval", "contribution", ID});
  EXPECT_EQ(polling.exit_code, 1);
  EXPECT_EQ(polling.out, "") << "the stream's 404 said nothing about streaming until the request succeeds";
  EXPECT_EQ(polling.err, "✗ API error 400: no\n");

  // An id the service does not know: its 404s name the listing of contributions, not of projects.
  server.reset();
  const auto unknown = run({"eval", "contribution", "00000000-0000-0000-0000-000000000000"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "✗ API error 404: Contribution 00000000-0000-0000-0000-000000000000 not found\n"
            "  The resource was not found. Check the ID or URL.\n"
            "  Run: vorlix contributions   to list your contributions\n");
}

TEST_F(EvalContributionTest, WithoutAStreamItPollsUntilAFinalStatus) {
  struct Case {
    Json contribution;
    std::string line;
    int code = 0;
    std::string err{};
  };
  // The first contribution is wrapped in "data" and has no figures, so only its status can be
  // shown. In the second, an actual_value of 0 counts as absent and the 5 assigned units are
  // shown. In the third, SUBMITTED alone would not end the polling; the failed evaluation inside
  // it does.
  const std::vector<Case> cases = {
      {Json{{"data", {{"status", "PENDING_REVIEW"}}}}, "✓ Evaluation complete — status: PENDING_REVIEW"},
      {Json{{"status", "APPROVED"}, {"actual_value", 0}, {"units_assigned", 5}}, "✓ Score: 5 units"},
      // An evaluation that ended without a result ends the polling, as a failure.
      {Json{{"status", "SUBMITTED"}, {"evaluation", {{"status", "FAILED"}, {"error", "model crashed"}}}}, "", 1,
       "✗ The evaluation failed: model crashed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    server.reset();
    server.script("POST", STREAM, {not_found()});
    server.script("POST", REQUEST, {Json{{"json", {{"queued", true}}}}});
    server.script("GET", BASE, {Json{{"json", c.contribution}}});
    // The short interval keeps the test from waiting between polls.
    const auto r = run({"eval", "contribution", ID}, {{"CI", "true"}, {"VORLIX_TEST_POLL_SECONDS", "0.01"}});
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_EQ(r.out, std::string("(streaming unavailable — polling instead)\n⚡ Evaluation requested for ") + ID + "\n" +
                         (c.line.empty() ? "" : c.line + "\n"));
    EXPECT_EQ(r.err, c.err);
    // A single GET shows that the first reply was taken as final in all three cases.
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST " + STREAM, "POST " + REQUEST, "GET " + BASE}));
  }
}

TEST_F(EvalContributionTest, CtrlCWhileEvaluatingSaysTheEvaluationMayGoOn) {
  // The stall holds the stream open after its only event, so the command is still waiting when the
  // key is pressed.
  server.script("POST", STREAM, {Json{{"events", {event("evaluating")}}, {"end", "stall"}}});
  vt::RunOptions o;
  o.env = vt::client_env(server);
  o.timeout_seconds = 20;
  // The character \x03 is what a terminal sends for Ctrl-C. It is typed once the given text has
  // appeared, so the interrupt cannot come before the evaluation has begun.
  const auto r = vt::run_in_pty({"eval", ID}, o, "\x03", std::string("Evaluating ") + ID + "...");
  server.reset();
  // 130 is the shell's convention for a program ended by an interrupt: 128 plus signal number 2.
  EXPECT_EQ(r.exit_code, 130) << r.out;
  EXPECT_NE(r.out.find(std::string("Evaluating ") + ID + "..."), std::string::npos) << r.out;
  // Line ends are \r\n here because the output passes through a terminal, which adds the carriage
  // return.
  EXPECT_TRUE(vorlix::support::ends_with(r.out, "\r\nInterrupted. Evaluation may still be running on the server.\r\n"))
      << r.out;
}
