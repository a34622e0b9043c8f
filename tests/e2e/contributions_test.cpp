// `vorlix contributions` as users run it, against the stand-in service.
#include <gtest/gtest.h>

#include "devserver.h"
#include "support/iso_time.h"
#include "support/json.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;

namespace {

// Each test scripts the listing's answer with answer(), runs the program with run() and compares
// output and exit code with literals. The fixture is built anew for each test; a test that needs
// the listing twice scripts it twice.
class ContributionsTest : public ::testing::Test {
 protected:
  vt::RunResult run(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env = {}) {
    return vt::run_against(server, args, env);
  }
  void answer(const Json& body) { server.script("GET", "/v1/contributions", {Json{{"json", body}}}); }

  vt::DevServer server;
  // At 61 minutes the age stays a whole "1h" for another 59 minutes, so a slow run can't change
  // the expected cell.
  const std::string hour_ago = vorlix::support::format_iso_utc(vorlix::support::now_utc() - std::chrono::minutes(61));
  // The rows mix camelCase and snake_case names, wrong types, nulls and absent fields. The
  // 40-letter title is longer than its column.
  const Json rows = Json::array({
      Json{{"id", "c1"},
           {"project", {{"name", "Tools, Inc"}}},
           {"title", "Add parser, lexer"},
           {"status", "DISPUTED"},
           {"unitsAssigned", 0},
           {"actual_value", 3},
           {"confidenceScore", 0.856},
           {"scope_score", "0.5"},
           {"submittedAt", hour_ago}},
      Json{{"id", "c2"},
           {"project", "not an object"},
           {"title", nullptr},
           {"status", "ARCHIVED"},
           {"actual_value", 0},
           {"confidence_score", "high"},
           {"created_at", "not a date"}},
      Json{{"id", "c3"}, {"title", std::string(40, 't')}, {"status", nullptr}, {"units_assigned", 12.0}},
  });
};

}  // namespace

TEST_F(ContributionsTest, ATableOfFormattedCells) {
  answer(Json{{"data", rows}, {"total", 3}});
  const auto r = run({"contributions"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // For c1 the zero unitsAssigned gives way to actual_value 3, 0.856 rounds to 86% and the string
  // "0.5" still reads as 50%. Text that isn't a number, like "high", shows as Pending, an
  // unreadable date leaves the cell empty, and the 40-letter title is cut to 32.
  EXPECT_EQ(r.out,
            "Project           Title                             Status        Units  Quality    Scope  Submitted\n"
            "Tools, Inc        Add parser, lexer                 \u26a0\ufe0f Disputed      3.0      86%      50%     1h ago\n"
            "Unknown           Untitled                          ARCHIVED        0.0  Pending  Pending\n"
            "Unknown           tttttttttttttttttttttttttttttttt                 12.0  Pending  Pending\n");
  EXPECT_EQ(server.requests()[0]["query"], "");
}

TEST_F(ContributionsTest, CsvWritesValuesAsReceived) {
  answer(rows);
  const auto r = run({"contributions", "--csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Commas inside values become semicolons, so splitting a line at commas still finds eight
  // fields. Nothing is rounded or cut here, but the zero units of c2 come out empty where the
  // table shows 0.0.
  EXPECT_EQ(r.out,
            "id,project,title,status,units,score,scope,submitted_at\n"
            "c1,Tools; Inc,Add parser; lexer,DISPUTED,3,0.856,0.5," + hour_ago + "\n"
            "c2,,,ARCHIVED,,high,,not a date\n"
            "c3,," + std::string(40, 't') + ",,12.0,,,\n");
}

// A limit of 20 leaves the query empty, just as no limit does in the table test. Spaces are sent
// as %20, and "last week" goes out without being parsed as a date.
TEST_F(ContributionsTest, FiltersBecomeQueryParametersAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string query;
  } cases[] = {
      {{"contributions", "-n", "20"}, ""},
      {{"contributions", "--limit", "50", "-s", "approved", "-p", "p 1", "--after", "last week"},
       "limit=50&status=approved&project_id=p%201&date_from=last%20week"},
  };
  for (const auto& c : cases) {
    // The record is emptied so that requests()[0] below belongs to this case and not to the one
    // before.
    server.reset();
    answer(Json::array());
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "No contributions found.\n");
    EXPECT_EQ(server.requests()[0]["query"], c.query);
  }
}

TEST_F(ContributionsTest, QuietStructuredAndAFullPage) {
  // An empty `out` marks the case that is checked by its first lines only. With -q, CSV shrinks to
  // bare ids while JSON still prints the full rows, taken out of their "data" wrapper.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"contributions", "-q", "--csv"}, "c1\nc2\nc3\n"},
      {{"-o", "json", "contributions", "-q"}, vorlix::support::to_json_text(rows) + "\n"},
      {{"-o", "yaml", "contributions"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vorlix::support::join(c.args, " "));
    server.reset();
    answer(Json{{"data", rows}});
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (c.out.empty()) {
      EXPECT_TRUE(vorlix::support::starts_with(r.out, "- id: c1\n  project:\n    name: Tools, Inc\n")) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out);
    }
  }
  server.reset();
  answer(rows);
  // Three rows fill a limit of 3, so there may be more and the closing hint appears. The same rows
  // without a limit end without it.
  const auto page = run({"contributions", "-n", "3"});
  EXPECT_TRUE(vorlix::support::ends_with(page.out, "\n\nShowing first 3. Use --limit to see more.\n")) << page.out;
}

TEST_F(ContributionsTest, Failures) {
  server.script("GET", "/v1/contributions", {Json{{"status", 422}, {"json", {{"detail", "bad date"}}}}});
  const auto text = run({"contributions", "--after", "x"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_TRUE(vorlix::support::starts_with(text.err, "✗ API error 422: bad date\n")) << text.err;
  // The hint names the command that ran.
  EXPECT_TRUE(vorlix::support::contains(text.err, "\n  Run: vorlix contributions --help   for usage details\n")) << text.err;
  server.script("GET", "/v1/contributions", {Json{{"status", 422}, {"json", {{"detail", "bad date"}}}}});
  // In YAML mode the error goes to standard output as a document, where the text form above used
  // standard error.
  const auto yaml = run({"-o", "yaml", "contributions"});
  EXPECT_EQ(yaml.exit_code, 1);
  EXPECT_TRUE(vorlix::support::starts_with(yaml.out, "error: ")) << yaml.out;
  // No key: text on standard error even in JSON mode.
  const auto no_key = run({"-o", "json", "contributions"}, {{"VORLIX_API_KEY", std::nullopt}});
  // Exit code 2 sets a missing key apart from the 1 of a refused request.
  EXPECT_EQ(no_key.exit_code, 2);
  EXPECT_EQ(no_key.out, "");
  EXPECT_TRUE(vorlix::support::starts_with(no_key.err, "✗ Not authenticated.")) << no_key.err;
}
