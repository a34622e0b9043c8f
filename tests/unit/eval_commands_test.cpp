// The pure parts of the eval commands: the contribution-id shorthand, the combination of several
// scoring answers, the polled result line, and polling itself against the stand-in service.
#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include "app/cli.h"
#include "app/shorthand.h"
#include "client_fixture.h"
#include "commands/eval.h"
#include "commands/eval_contribution.h"
#include "commands/figures.h"
#include "commands/score_repo.h"
#include "support/json.h"
#include "support/text.h"

namespace vt = vorlix::testing;
using namespace vorlix;
using support::Json;

namespace {

// A UUID in the 8-4-4-4-12 form, 36 characters. The shorthand cases damage it in different ways,
// and the polling tests build their request path from it.
constexpr const char* ID = "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b";

}  // namespace

// The rewrite inserts `contribution` directly after `eval` when the first argument that is not an
// option or an option's value is a UUID. Everything else keeps its order and spelling, so `eval -o
// json ID` becomes `eval contribution -o json ID`.
TEST(EvalShorthand, AUuidAfterEvalBecomesAContributionId) {
  // Upper-case hex digits are accepted too, and the id is passed on as typed, not lowered.
  const std::string upper = support::ascii_upper(ID);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  // Three near misses must stay as they are: an id short of its first character, one ending in
  // `g`, which is no hex digit, and one that is still 36 characters long but lacks the first
  // hyphen. `--help` between `eval` and the id, or `--` in front of the command, also stops the
  // rewrite.
  const std::vector<Case> cases = {
      {{"eval", ID}, {"eval", "contribution", ID}},
      {{"eval", upper, "--no-wait"}, {"eval", "contribution", upper, "--no-wait"}},
      {{"-o", "json", "eval", ID}, {"-o", "json", "eval", "contribution", ID}},
      {{"--output", "json", "-v", "eval", ID}, {"--output", "json", "-v", "eval", "contribution", ID}},
      {{"--output=json", "eval", ID}, {"--output=json", "eval", "contribution", ID}},
      {{"-ojson", "eval", ID}, {"-ojson", "eval", "contribution", ID}},
      {{"-vo", "json", "--ci", "eval", ID}, {"-vo", "json", "--ci", "eval", "contribution", ID}},
      // Global options after the group, before or after the id.
      {{"eval", "-o", "json", ID}, {"eval", "contribution", "-o", "json", ID}},
      {{"eval", "--ci", "-vojson", ID}, {"eval", "contribution", "--ci", "-vojson", ID}},
      {{"eval", ID, "--output", "json"}, {"eval", "contribution", ID, "--output", "json"}},
      // Left alone: the value of -o is not the command; other first arguments; other commands.
      {{"-o", "eval", ID}, {"-o", "eval", ID}},
      {{"eval", "code", ID}, {"eval", "code", ID}},
      {{"eval", "repo", ID}, {"eval", "repo", ID}},
      {{"eval", std::string(ID).substr(1)}, {"eval", std::string(ID).substr(1)}},
      {{"eval", "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2g"}, {"eval", "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2g"}},
      {{"eval", "3f2b8c1e0a4d-4e5f-9b6a-7c8d9e0f1a2b0"}, {"eval", "3f2b8c1e0a4d-4e5f-9b6a-7c8d9e0f1a2b0"}},
      {{"eval", "--help", ID}, {"eval", "--help", ID}},
      {{"eval"}, {"eval"}},
      {{"projects", ID}, {"projects", ID}},
      {{"--", "eval", ID}, {"--", "eval", ID}},
  };
  // The program's own tree: global options of each kind, before the command and after `eval`.
  const app::RootCommand root = app::build_root(app::builtin_commands());
  // The parser tree is handed to the rewrite along with the arguments: in `-o eval ID` the word
  // `eval` is the value of `-o`, which the words alone do not tell.
  for (const auto& c : cases) {
    SCOPED_TRACE(support::join(c.args, " "));
    EXPECT_EQ(app::rewrite_eval_shorthand(*root.app, c.args), c.expected);
  }
}

namespace {

// Novelty is half the confidence, so a mix-up of the two scores shows in the result.
// `points_earned` and `units_assigned` are there to be dropped: no combined evaluation below has
// them.
Json scored(double confidence, const std::string& rationale, const std::string& id = "c") {
  return Json{{"id", id},
              {"evaluation",
               {{"confidence_score", confidence},
                {"novelty_score", confidence / 2},
                {"impact_score", confidence},
                {"alignment_score", confidence},
                {"points_earned", 7},
                {"units_assigned", 3},
                {"rationale", rationale}}}};
}

}  // namespace

// Each score is the sum of score times tokens, divided by the tokens of all batches: (0.9 × 12000
// + 0.6 × 6000) / 18000 = 0.8. A score missing from an answer adds zero, and non-empty rationales
// are joined with ` | `.
TEST(Aggregation, ScoresAreWeightedByTokensOverEverySuccessfulBatch) {
  struct Case {
    std::string name;
    std::vector<commands::BatchResult> results;
    Json expected;
  };
  // An answer without an evaluation. As the second batch it adds 6000 tokens and no score, which
  // pulls 0.9 down to 0.6.
  const Json pending = Json{{"id", "c2"}};
  // The first answer is the frame for the result: its own `evaluation` member is replaced,
  // otherwise one is put under its `data` object. When the tokens sum to zero the divisor is one,
  // but the weights stay zero, so 0.5 × 0 / 1 gives 0.0 while the rationale is still kept.
  const std::vector<Case> cases = {
      {"two evaluations",
       {{scored(0.9, "first", "c1"), 12000}, {scored(0.6, "second", "c2"), 6000}},
       Json{{"id", "c1"},
            {"evaluation",
             {{"confidence_score", 0.8},
              {"novelty_score", 0.4},
              {"impact_score", 0.8},
              {"alignment_score", 0.8},
              {"scope_score", 0.0},
              {"rationale", "first | second"}}}}},
      {"the second without an evaluation still weighs",
       {{scored(0.9, "", "c1"), 12000}, {pending, 6000}},
       Json{{"id", "c1"},
            {"evaluation",
             {{"confidence_score", 0.6},
              {"novelty_score", 0.3},
              {"impact_score", 0.6},
              {"alignment_score", 0.6},
              {"scope_score", 0.0},
              {"rationale", ""}}}}},
      {"no evaluation at all: the last answer", {{Json{{"id", "c1"}}, 10}, {pending, 10}}, pending},
      {"the first answer's evaluation under data",
       {{Json{{"data", {{"id", "d1"}}}}, 1}, {Json{{"data", {{"evaluation", {{"scope_score", 0.3333333}}}}}}, 2}},
       Json{{"data",
             {{"id", "d1"},
              {"evaluation",
               {{"confidence_score", 0.0},
                {"novelty_score", 0.0},
                {"impact_score", 0.0},
                {"alignment_score", 0.0},
                {"scope_score", 0.2222},
                {"rationale", ""}}}}}}},
      {"an evaluation member of any value is replaced; no tokens count as one",
       {{Json{{"evaluation", nullptr}}, 0}, {scored(0.5, "x"), 0}},
       Json{{"evaluation",
             {{"confidence_score", 0.0},
              {"novelty_score", 0.0},
              {"impact_score", 0.0},
              {"alignment_score", 0.0},
              {"scope_score", 0.0},
              {"rationale", "x"}}}}},
      {"nowhere to put it: the first answer unchanged",
       {{Json{{"id", "c1"}}, 1}, {scored(0.5, "x"), 1}},
       Json{{"id", "c1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared as text, so the rounding to four decimals counts: 0.3333333 × 2 / 3 must come out
    // as 0.2222.
    EXPECT_EQ(support::to_json_text(commands::aggregate_batch_results(c.results)), support::to_json_text(c.expected));
  }
}

TEST(Aggregation, TheEvaluationOfAnAnswer) {
  EXPECT_EQ(commands::evaluation_of(Json{{"evaluation", {{"a", 1}}}})->dump(), R"({"a":1})");
  EXPECT_EQ(
      commands::evaluation_of(Json{{"evaluation", Json::object()}, {"data", {{"evaluation", {{"b", 2}}}}}})->dump(),
      R"({"b":2})");
  for (const Json& none : {Json(), Json::array(), Json{{"evaluation", Json::object()}}, Json{{"data", "x"}},
                           Json{{"evaluation", "text"}}}) {
    EXPECT_EQ(commands::evaluation_of(none), nullptr) << none.dump();
  }
}

// A non-zero `actual_value` wins over `units_assigned`; with neither, the line falls back to the
// status. The confidence is taken from `score`, or from `confidence` when `score` is zero or null,
// and shown as a percentage: 0.91 gives 91%. Numbers keep their kind, so 12.0 stays `12.0` and 5
// stays `5`.
TEST(PolledResult, UnitsAndScoreChoices) {
  struct Case {
    Json contribution;
    std::string line;
  };
  const std::vector<Case> cases = {
      {Json{{"status", "PENDING_REVIEW"}}, "✓ Evaluation complete — status: PENDING_REVIEW"},
      {Json{{"status", "APPROVED"}, {"units_assigned", nullptr}}, "✓ Evaluation complete — status: APPROVED"},
      {Json{{"actual_value", 0}, {"units_assigned", 5}}, "✓ Score: 5 units"},
      {Json{{"actual_value", 12.5}, {"units_assigned", 5}, {"evaluation", {{"score", 0.91}}}},
       "✓ Score: 12.5 units (confidence: 91%)"},
      {Json{{"units_assigned", 12.0}, {"evaluation", {{"score", 0}, {"confidence", 0.9}}}},
       "✓ Score: 12.0 units (confidence: 90%)"},
      {Json{{"actual_value", "7"}, {"evaluation", nullptr}}, "✓ Score: 7 units"},
      {Json{{"units_assigned", 3}, {"evaluation", {{"score", nullptr}, {"confidence", nullptr}}}}, "✓ Score: 3 units"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::polled_result_line(c.contribution), c.line) << c.contribution.dump();
}

class PollingTest : public vt::ClientFixture {
 protected:
  std::optional<Json> poll() {
    auto c = client(0);
    // The wait is passed in as a function that only records the seconds, so the tests run without
    // sleeping and can check each pause.
    return commands::poll_for_result(*c, ID, [this](double s) { sleeps.push_back(s); });
  }
  const std::string path = std::string("/v1/contributions/") + ID;
  std::vector<double> sleeps;
};

TEST_F(PollingTest, GivesUpAfterFortyPollsThreeSecondsApart) {
  server.script("GET", path, std::vector<Json>(40, Json{{"json", {{"data", {{"status", "EVALUATING"}}}}}}));
  EXPECT_FALSE(poll().has_value());
  EXPECT_EQ(server.requests().size(), 40u);
  EXPECT_EQ(sleeps, std::vector<double>(40, 3.0));
}

TEST_F(PollingTest, FailedPollsArePassedOverAndAFinishedEvaluationEndsIt) {
  const Json done{{"status", "EVALUATING"}, {"evaluation", {{"status", "completed"}, {"score", 0.5}}}};
  server.script(
      "GET", path,
      {Json{{"status", 500}, {"json", {{"detail", "busy"}}}},
       Json{{"json", {{"status", "EVALUATING"}, {"evaluation", Json::object()}}}}, Json{{"json", {{"data", done}}}}});
  const auto result = poll();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, done);
  EXPECT_EQ(server.requests().size(), 3u);
}

// Null gives the fallback text; fractions and strings are shown without grouping.
TEST(CountFormat, ThousandsForWholeCountsOnly) {
  EXPECT_EQ(commands::format_count(Json(1234567), "?"), "1,234,567");
  EXPECT_EQ(commands::format_count(Json(), "?"), "?");
  EXPECT_EQ(commands::format_count(Json(12.5), "?"), "12.5");
  EXPECT_EQ(commands::format_count(Json("many"), "?"), "many");
}
