// `vorlix contributions` as users run it, against the stand-in service.
#include <gtest/gtest.h>

#include "devserver.h"
#include "support/iso_time.h"
#include "support/json.h"
#include "support/lines.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;

namespace {

constexpr const char* PROJECT_ID = "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b";

class ContributionsTest : public ::testing::Test {
 protected:
  vt::RunResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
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

// A terminal gets the table with each contribution's id, the form `eval contribution` takes, and a
// long title cut with a mark; a pipe gets the same rows whole, apart by tabs, the status by its name.
TEST_F(ContributionsTest, ATableOfFormattedCells) {
  answer(Json{{"data", rows}, {"total", 3}});
  const auto terminal = vt::run_on_dumb_terminal(server, {"contributions"});
  EXPECT_EQ(terminal.exit_code, 0) << terminal.out;
  EXPECT_EQ(
      terminal.out,
      "ID  Project       Title                             Status        Units  Quality    Scope  Submitted\r\n"
      "c1  Tools, Inc    Add parser, lexer                 \u26a0\ufe0f Disputed      3.0      86%      50%     1h ago\r\n"
      "c2  Unknown       Untitled                          ARCHIVED        0.0  Pending  Pending\r\n"
      "c3  Unknown       ttttttttttttttttttttttttttttttt…                 12.0  Pending  Pending\r\n");
  EXPECT_EQ(server.requests()[0]["query"], "");

  server.reset();
  answer(Json{{"data", rows}, {"total", 3}});
  const auto r = run({"contributions"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "c1\tTools, Inc\tAdd parser, lexer\tDISPUTED\t3.0\t86%\t50%\t1h ago\n"
            "c2\tUnknown\tUntitled\tARCHIVED\t0.0\tPending\tPending\t\n"
            "c3\tUnknown\t" +
                std::string(40, 't') + "\t\t12.0\tPending\tPending\t\n");
}

TEST_F(ContributionsTest, CsvWritesValuesAsReceived) {
  answer(rows);
  const auto r = run({"contributions", "--csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "id,project,title,status,units,score,scope,submitted_at\n"
            "c1,Tools; Inc,Add parser; lexer,DISPUTED,3,0.856,0.5," +
                hour_ago +
                "\n"
                "c2,,,ARCHIVED,,high,,not a date\n"
                "c3,," +
                std::string(40, 't') + ",,12.0,,,\n");
}

TEST_F(ContributionsTest, FiltersBecomeQueryParametersAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string query;
  } cases[] = {
      {{"contributions", "-n", "20"}, ""},
      // A status in any letter case goes in the service's form; dates go as typed.
      {{"contributions", "--limit", "50", "-s", "approved", "-p", PROJECT_ID, "--after", "2025-01-31"},
       "limit=50&status=APPROVED&project_id=" + std::string(PROJECT_ID) + "&date_from=2025-01-31"},
      {{"contributions", "--after", "2025-01-31T08:30:00Z"}, "date_from=2025-01-31T08%3A30%3A00Z"},
  };
  for (const auto& c : cases) {
    server.reset();
    answer(Json::array());
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "No contributions found.\n");
    EXPECT_EQ(server.requests()[0]["query"], c.query);
  }
}

TEST_F(ContributionsTest, QuietStructuredAndAFullPage) {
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
  const auto page = run({"contributions", "-n", "3"});
  EXPECT_EQ(page.err, "Showing first 3. Use --limit to see more.\n");
  EXPECT_EQ(vorlix::support::splitlines(page.out).size(), 3u) << page.out;
}

TEST_F(ContributionsTest, Failures) {
  server.script("GET", "/v1/contributions", {Json{{"status", 422}, {"json", {{"detail", "bad date"}}}}});
  const auto text = run({"contributions", "--after", "2025-01-01"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_TRUE(vorlix::support::starts_with(text.err, "✗ API error 422: bad date\n")) << text.err;
  // The hint names the command that ran.
  EXPECT_TRUE(vorlix::support::contains(text.err, "\n  Run: vorlix contributions --help   for usage details\n"))
      << text.err;
  server.script("GET", "/v1/contributions", {Json{{"status", 422}, {"json", {{"detail", "bad date"}}}}});
  const auto yaml = run({"-o", "yaml", "contributions"});
  EXPECT_EQ(yaml.exit_code, 1);
  EXPECT_TRUE(vorlix::support::starts_with(yaml.out, "error: ")) << yaml.out;
  // No key: in JSON mode a JSON failure too, nothing on standard error.
  const auto no_key = run({"-o", "json", "contributions"}, {{"VORLIX_API_KEY", std::nullopt}});
  EXPECT_EQ(no_key.exit_code, 2);
  EXPECT_TRUE(vorlix::support::starts_with(vorlix::support::parse_json(no_key.out)["error"].get<std::string>(),
                                           "Not authenticated."))
      << no_key.out;
  EXPECT_EQ(no_key.err, "");
}

// A filter the service would refuse, or answer with an empty list so that a typo reads as "none",
// is refused before the key is looked at or anything is sent.
TEST_F(ContributionsTest, ListingFiltersAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"contributions", "-s", "BOGUS"},
       "Invalid value for --status: 'BOGUS' is not a contribution status.\n  Valid values: PENDING, EVALUATING, "
       "PENDING_REVIEW, SUBMITTED, APPROVED, REJECTED, DISPUTED, WITHDRAWN, PENDING_CLAIM"},
      {{"contributions", "--after", "yesterday"},
       "Invalid value for --after: 'yesterday' is not a date in ISO 8601 form (YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS)."},
      {{"contributions", "--after", "2025-02-30"},
       "Invalid value for --after: '2025-02-30' is not a date in ISO 8601 form (YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS)."},
      {{"contributions", "-n", "-1"}, "Invalid value for --limit: '-1' is not a positive number of results."},
      {{"contributions", "-n", "0"}, "Invalid value for --limit: '0' is not a positive number of results."},
      {{"projects", "--status", "bogus"},
       "Invalid value for --status: 'bogus' is not a project status.\n  Valid values: draft, active, ready, archived"},
      {{"projects", "-n", "-1"}, "Invalid value for --limit: '-1' is not a positive number of results."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vorlix::support::join(c.args, " "));
    server.reset();
    const auto r = run(c.args, {{"VORLIX_API_KEY", std::nullopt}});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ " + c.message + "\n");
    std::vector<std::string> json_args = {"-o", "json"};
    json_args.insert(json_args.end(), c.args.begin(), c.args.end());
    const auto json = run(json_args);
    EXPECT_EQ(json.exit_code, 4);
    EXPECT_EQ(json.out, vorlix::support::to_json_text(Json{{"error", c.message}}) + "\n");
    EXPECT_TRUE(server.requests().empty());
  }
  // Filters do not stand in the way of creating a project.
  server.reset();
  server.script("POST", "/v1/projects", {Json{{"json", {{"id", "p9"}, {"name", "x"}}}}});
  EXPECT_EQ(run({"projects", "--create", "x", "--status", "bogus"}).exit_code, 0);
}

// -p takes the id the service issued; a project's name is looked up among the user's projects and
// sent as its id, and a name that is none of theirs is refused without asking for the listing.
TEST_F(ContributionsTest, AProjectNameIsSentAsItsIdOrRefused) {
  const Json projects = Json::array({Json{{"id", "p-1"}, {"name", "flask"}}, Json{{"id", "p-2"}, {"name", "twin"}},
                                     Json{{"id", "p-3"}, {"name", "Twin"}}});
  struct Case {
    std::string typed;
    int code;
    std::string query;  // of the listing; empty: no listing asked for
    std::string err;
  } cases[] = {
      {"Flask", 0, "project_id=p-1", ""},
      {"p-2", 0, "project_id=p-2", ""},
      {"flaks", 4, "", "✗ No project with the ID or name 'flaks'.\n  Run: vorlix projects   to list your projects\n"},
      {"twin", 4, "", "✗ More than one project is named 'twin'; name it by its ID: p-2, p-3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    server.reset();
    server.script("GET", "/v1/projects", {Json{{"json", projects}}});
    if (!c.query.empty()) answer(Json::array());  // a name refused is never listed
    const auto r = run({"contributions", "-p", c.typed});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
    const Json sent = server.requests();
    ASSERT_EQ(sent.size(), c.query.empty() ? 1u : 2u) << sent.dump();
    EXPECT_EQ(sent[0]["path"], "/v1/projects");
    EXPECT_EQ(sent[0]["query"], "limit=100");
    if (!c.query.empty()) {
      EXPECT_EQ(sent[1]["query"], c.query);
    }
  }
  // An id in the service's form is sent as it is, with no lookup.
  server.reset();
  answer(Json::array());
  EXPECT_EQ(run({"contributions", "-p", PROJECT_ID}).exit_code, 0);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0]["path"], "/v1/contributions");
}
