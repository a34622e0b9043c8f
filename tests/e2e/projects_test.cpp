// `vorlix projects` (listing) as users run it, against the stand-in service.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "devserver.h"
#include "support/json.h"
#include "support/text.h"
#include "sys/process.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;

namespace {

// Name, status and count are taken as Json, so a test can pass nullptr. The key is then present
// with a null value, and the tests pin how each output form shows that.
Json project(const std::string& id, const Json& name, const Json& status, const Json& count) {
  return Json{{"id", id}, {"name", name}, {"status", status}, {"contribution_count", count}};
}

// GoogleTest builds a new fixture for each test, so scripted answers and the request log start
// empty every time. Cases inside one test share the server and call server.reset() where they must
// not see each other's answers or requests.
class ProjectsTest : public ::testing::Test {
 protected:
  vt::RunResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
    return vt::run_against(server, args, env);
  }
  // Scripts a single answer, enough for one request. A test whose command asks twice, through a
  // retry or a search without a match, has to script both answers itself.
  void list_answers(const Json& projects) { server.script("GET", "/v1/projects", {Json{{"json", projects}}}); }

  vt::DevServer server;
  // Each project carries an edge case: a comma in the name, a null name with a null count, and a
  // name too long for the table with a null status and a count of 0. Many expected texts below are
  // spelled out from these values, so a change here changes them too.
  const Json three = Json::array({project("p1", "Alpha, Beta", "active", 3), project("p2", nullptr, "paused", nullptr),
                                  project("p3", std::string(40, 'x'), nullptr, 0)});
};

}  // namespace

// A pipe gets rows of whole values apart by tabs, the status as the service names it; a terminal
// the aligned table, a long name cut with a mark.
TEST_F(ProjectsTest, APipeGetsTabSeparatedRowsAndATerminalTheTable) {
  list_answers(three);
  const auto r = run({"projects"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A null name reads "Untitled", a null status "unknown" and a null count "-", while a real 0
  // stays "0". The comma needs no escaping because tabs separate the fields.
  EXPECT_EQ(r.out,
            "Alpha, Beta\tactive\t3\tp1\nUntitled\tpaused\t-\tp2\n" + std::string(40, 'x') + "\tunknown\t0\tp3\n");
  EXPECT_EQ(server.requests()[0]["query"], "") << "the default limit is not sent";

  server.reset();
  list_answers(three);
  const auto terminal = vt::run_on_dumb_terminal(server, {"projects"});
  EXPECT_EQ(terminal.exit_code, 0) << terminal.out;
  // The pseudo-terminal turns each line feed into \r\n. The check mark takes two columns: "✅
  // active" is 9 wide and followed by 10 spaces, "paused" is 6 and followed by 13, so both counts
  // end in the same column. Padding by characters or bytes would shift the first row.
  EXPECT_EQ(terminal.out,
            "Name                                  Status      Contribs  ID\r\n"
            "Alpha, Beta                           ✅ active          3  p1\r\n"
            "Untitled                              paused             -  p2\r\n"
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…  unknown            0  p3\r\n");
}

TEST_F(ProjectsTest, TheOtherFormsInTheirOrderOfPrecedence) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Each case combines forms to show which one wins: -q beats --csv, and -o json or -o yaml beats
  // both. In CSV the comma in a name becomes a semicolon, which keeps every row at four fields
  // without quoting, and nulls become empty fields rather than the "Untitled" or "-" of the rows
  // for a pipe.
  const std::vector<Case> cases = {
      {{"projects", "--csv"},
       "id,name,status,contribution_count\np1,Alpha; Beta,active,3\np2,,paused,\np3," + std::string(40, 'x') + ",,0\n"},
      {{"projects", "-q", "--csv"}, "p1\np2\np3\n"},
      {{"-o", "json", "projects", "-q"}, vorlix::support::to_json_text(three) + "\n"},
      {{"-o", "yaml", "projects", "--csv"},
       "- id: p1\n  name: Alpha, Beta\n  status: active\n  contribution_count: 3\n"
       "- id: p2\n  name: null\n  status: paused\n  contribution_count: null\n"
       "- id: p3\n  name: " +
           std::string(40, 'x') + "\n  status: null\n  contribution_count: 0\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vorlix::support::join(c.args, " "));
    // Clears the previous case's log and answers, so each run reads the listing scripted for it.
    server.reset();
    list_answers(three);
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(ProjectsTest, LimitAndStatusAreSentAndAFullPageSaysSo) {
  // Two projects for a limit of 2: a page as long as the limit may have more behind it, which is
  // what brings up the note. The differing capitals show that the status is printed as received.
  list_answers(Json::array({project("p1", "One", "ACTIVE", 1), project("p2", "Two", "Active", 2)}));
  const auto r = run({"projects", "-n", "2", "--status", "Active"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The note is for the reader; a script reading the rows gets it on standard error.
  EXPECT_EQ(r.out, "One\tACTIVE\t1\tp1\nTwo\tActive\t2\tp2\n");
  EXPECT_EQ(r.err, "Showing first 2. Use --limit to see more.\n");
  // The status goes out as typed, "Active", without being changed to lower case.
  EXPECT_EQ(server.requests()[0]["query"], "limit=2&status=Active");
}

TEST_F(ProjectsTest, NothingToListIsSaidButAFailedListingIsReportedAsAFailure) {
  // An empty list and an answer without content mean there is nothing to list.
  server.script("GET", "/v1/projects", {Json{{"json", Json::array()}}, Json{{"status", 200}, {"body", ""}}});
  // The two rounds use up the two scripted answers in order: first the empty array, then the 200
  // with an empty body.
  for (int i = 0; i < 2; ++i) {
    const auto r = run({"projects"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "No projects found.\n");
  }
  // A listing is never missing: a 404 is an API URL with a path too many, not an empty account.
  for (const char* format : {"table", "json"}) {
    SCOPED_TRACE(format);
    const auto r = run({"-o", format, "projects"}, {{"VORLIX_API_URL", server.url() + "/api"}});
    EXPECT_EQ(r.exit_code, 1);
    // In JSON mode the failure is a document on standard output; in table mode it is text on
    // standard error.
    const std::string shown = std::string(format) == "json" ? r.out : r.err;
    EXPECT_NE(shown.find("The service has nothing at " + server.url() + "/api/v1/projects (API error 404)"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("vorlix config get api_url"), std::string::npos) << shown;
  }
  // A service that fails is not an account without projects.
  const std::string message =
      "API error 500: oops\n  Server error. The Vorlix team has been notified.\n  Try again in a few minutes.";
  for (const char* format : {"table", "json", "yaml"}) {
    SCOPED_TRACE(format);
    // Scripted again in each round because an answer serves one request. With retries at 0 that
    // request is the whole exchange.
    server.script("GET", "/v1/projects", {Json{{"status", 500}, {"body", "oops"}}});
    const auto r = run({"-o", format, "projects"}, {{"VORLIX_MAX_RETRIES", "0"}});
    EXPECT_EQ(r.exit_code, 1);
    if (std::string(format) == "table") {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "✗ " + message + "\n");
    } else if (std::string(format) == "json") {
      EXPECT_EQ(r.out, vorlix::support::to_json_text(Json{{"error", message}}) + "\n");
    } else {
      // For YAML only the leading key is checked; the full text of the message is pinned by the
      // two other formats.
      EXPECT_TRUE(vorlix::support::starts_with(r.out, "error: ")) << r.out;
    }
  }
  // Nothing listens on the chosen port, so the connection itself fails. The port is picked at run
  // time, which is why the comparison stops right before it.
  const auto unreachable =
      run({"projects"},
          {{"VORLIX_MAX_RETRIES", "0"}, {"VORLIX_API_URL", "http://127.0.0.1:" + std::to_string(vt::unused_port())}});
  EXPECT_EQ(unreachable.exit_code, 1);
  EXPECT_TRUE(vorlix::support::starts_with(unreachable.err, "✗ Cannot connect to http://127.0.0.1:"))
      << unreachable.err;
}

// No key, or one that cannot go into a header (a secret pasted with its line break): 2, and
// nothing is sent.
TEST_F(ProjectsTest, WithoutAUsableKeyItEndsWithTwoAndSendsNothing) {
  struct Case {
    std::string name;
    // nullopt takes the variable out of the environment, leaving the configuration file as the
    // only source of a key.
    std::optional<std::string> env_key;
    std::string file;  // config.yaml
    std::string message;
  };
  // Each message names the source of the unusable key, the variable or the file, because the
  // remedy differs: set the variable again or log in again.
  const std::vector<Case> cases = {
      {"no key", std::nullopt, "", "Not authenticated.\n  Run: vorlix login\n  Or set VORLIX_API_KEY env var"},
      {"a variable with its line break", "abc\n", "",
       "VORLIX_API_KEY holds a line break or another control character.\n  Set it to the key alone."},
      {"a variable adding a header", "abc\r\nX-Injected: yes", "",
       "VORLIX_API_KEY holds a line break or another control character.\n  Set it to the key alone."},
      {"a file with an escaped carriage return", std::nullopt, "api_key: \"abc\\r\"\n",
       "The API key in ~/.vorlix/config.yaml holds a line break or another control character.\n  Run: vorlix login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A home of its own for each case; otherwise a config.yaml written for one case could supply a
    // key to another.
    vt::TempDir home;
    if (!c.file.empty()) vt::write_file(home / ".vorlix/config.yaml", c.file);
    vt::RunOptions o;
    o.home = home.path();
    o.env = vt::client_env(server);
    // Assigned after client_env has filled the environment, so the case's value, or its absence,
    // is the one that counts.
    o.env["VORLIX_API_KEY"] = c.env_key;
    const auto text = vt::run_vorlix({"projects"}, o);
    EXPECT_EQ(text.exit_code, 2);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "✗ " + c.message + "\n");
    const auto json = vt::run_vorlix({"-o", "json", "projects"}, o);
    EXPECT_EQ(json.exit_code, 2);
    EXPECT_EQ(json.out, vorlix::support::to_json_text(Json{{"error", c.message}}) + "\n");
  }
  // The log is not reset inside the loop, so this covers the text and the JSON run of every case.
  EXPECT_EQ(server.requests().size(), 0u);
}

// These end with 1, even the rejected key, whereas a key that is missing or malformed ends with 2
// before a request is made.
TEST_F(ProjectsTest, FailuresTheCommandDoesNotHandleEndWithOne) {
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<Json> answers;
    std::string err_start;
  };
  // The rejected key is reported as coming from VORLIX_API_KEY because these runs get their key
  // from the environment. The answer that is not JSON takes a different path from the others: it
  // is logged as an unexpected error instead of being shown with the ✗ mark.
  const std::vector<Case> cases = {
      {"a rejected key",
       {},
       {Json{{"status", 401}, {"json", {{"detail", "bad key"}}}}},
       "✗ The service rejected the API key in VORLIX_API_KEY.\n"
       "  Correct VORLIX_API_KEY, or unset it to use the key saved by vorlix login\n"},
      {"a time-out that is not a number",
       {{"VORLIX_TIMEOUT", "abc"}},
       {},
       "✗ VORLIX_TIMEOUT must be a positive number of seconds, not 'abc'\n"},
      {"an answer that is not JSON", {}, {Json{{"body", "<html>"}}}, "ERROR: Unexpected error: The answer to GET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    // The time-out case has no answer to script, since its failure comes from the variable's value
    // alone.
    if (!c.answers.empty()) server.script("GET", "/v1/projects", c.answers);
    const auto r = run({"projects"}, c.env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(vorlix::support::starts_with(r.err, c.err_start)) << r.err;
  }
}

TEST_F(ProjectsTest, AnOversizedAnswerIsStoppedAndAnyTimeOutIsTaken) {
  // 64 MiB and 64 KiB are the limits; each answer goes just past its own.
  Json many_headers = Json::object();
  // The values alone make 33 × 2000 = 66,000 bytes, past the 65,536 of 64 KiB; 32 of them would be
  // 64,000 and could still fit.
  for (int i = 0; i < 33; ++i) many_headers["X-Filler-" + std::to_string(i)] = std::string(2000, 'h');
  // A block of 1 KiB sent 65,537 times is 64 MiB plus 1 KiB. The repeat count lets the script
  // describe such a body without holding it in memory here.
  const Json huge_body{{"events", {{{"raw", std::string(1 << 10, 'b')}, {"repeat", (1 << 16) + 1}}}}};
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<Json> answers;
    int exit_code;
    std::string err;
  };
  const std::string url = server.url() + "/v1/projects";
  const std::string next_step = "\n  Try again; if it keeps failing, check the service and its URL: vorlix doctor";
  // The last case must succeed: 1e300 is a valid number of seconds but far beyond what an integer
  // clock can count, so it has to be taken without overflowing into a time-out that has already
  // passed.
  const std::vector<Case> cases = {
      {"a body past the limit",
       {},
       {huge_body},
       1,
       "The answer from " + url + " has a body larger than 64 MiB; the transfer was stopped" + next_step},
      {"headers past the limit",
       {},
       {Json{{"headers", many_headers}, {"json", three}}},
       1,
       "The answer from " + url + " has headers larger than 64 KiB; the transfer was stopped" + next_step},
      {"a time-out too large for any clock", {{"VORLIX_TIMEOUT", "1e300"}}, {Json{{"json", three}}}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script("GET", "/v1/projects", c.answers);
    auto env = c.env;
    // Without this a stopped transfer might be tried again, and each case scripts just one answer.
    env["VORLIX_MAX_RETRIES"] = "0";
    const auto r = run({"-o", "json", "projects"}, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // A known failure: the error object on standard output, as every other failure in JSON mode.
    EXPECT_EQ(r.err, "");
    if (c.exit_code == 0) {
      EXPECT_EQ(r.out, vorlix::support::to_json_text(three) + "\n");
    } else {
      EXPECT_EQ(r.out, vorlix::support::to_json_text(Json{{"error", c.err}}) + "\n");
    }
  }
}

TEST_F(ProjectsTest, ARetryIsLoggedWithVerboseAndReallyWaits) {
  // The 503 is used up by the first request and the listing by the retry, so the run ends well
  // without any setting for retries.
  server.script("GET", "/v1/projects", {Json{{"status", 503}, {"json", Json::object()}}, Json{{"json", three}}});
  const auto r = run({"-v", "-o", "json", "projects"});
  EXPECT_EQ(r.exit_code, 0);
  // The attempt number counts the first request too: the retry is the second of at most four. The
  // line goes to standard error, so the JSON on standard output can still be parsed.
  EXPECT_EQ(r.err, "INFO: Retrying GET /v1/projects (status 503, attempt 2/4, waiting 1.0s)\n");
  EXPECT_EQ(r.out, vorlix::support::to_json_text(three) + "\n");
}

TEST_F(ProjectsTest, MaxRetriesComesFromTheEnvironment) {
  server.script("GET", "/v1/projects", {Json{{"status", 503}, {"json", Json::object()}}, Json{{"json", three}}});
  // The listing is scripted as a trap: an unwanted retry would receive it and turn the expected
  // failure into a success. This call declares that it is meant to stay unused.
  server.leaves_unused("GET", "/v1/projects", "a retry would be answered with the listing and succeed");
  const auto r = run({"-v", "projects"}, {{"VORLIX_MAX_RETRIES", "0"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // The output begins with the failure itself although -v is given, so no retry was logged before
  // it.
  EXPECT_TRUE(vorlix::support::starts_with(r.err, "✗ API error 503: ")) << r.err;
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ProjectsTest, OnATerminalTheTableIsStyled) {
  list_answers(three);
  vt::RunOptions o;
  o.env = vt::client_env(server);
  const auto r = vt::run_in_pty({"projects"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The escape must stand directly before the text it styles: 1;36 is bold cyan for the header, 36
  // cyan for the name and 2 dim for the ID. The dumb terminal in the first test gets the same
  // table without them.
  EXPECT_NE(r.out.find("\x1b[1;36mName"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\x1b[36mAlpha, Beta"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\x1b[2mp1"), std::string::npos) << r.out;
}

TEST_F(ProjectsTest, SignalsEndAWaitingRequestAtOnce) {
  // The exit codes follow the shell's convention of 128 plus the signal number: SIGINT is 2,
  // giving 130, and SIGTERM is 15, giving 143.
  for (const auto& [sig, code] : std::vector<std::pair<int, int>>{{SIGINT, 130}, {SIGTERM, 143}}) {
    SCOPED_TRACE(sig);
    server.reset();
    server.script("GET", "/v1/projects", {Json{{"hang", true}}});
    vt::TempDir home;
    // The process is started directly, not through the run helpers, because the test needs a
    // handle on it while it is still running to send the signal.
    vorlix::sys::ProcessOptions po;
    po.env = vt::client_env(server);
    // Unset so that the machine running the tests, often a CI job itself, cannot change the mode,
    // the time-out or the retries of the program.
    for (const char* name : {"CI", "GITHUB_ACTIONS", "GITLAB_CI", "VORLIX_TIMEOUT", "VORLIX_MAX_RETRIES"})
      po.env[name] = std::nullopt;
    po.env["HOME"] = home.path();
    po.env["VORLIX_NO_UPDATE_CHECK"] = "1";
    vorlix::sys::Process p({vt::binary_path("vorlix"), "projects"}, po);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The signal may go out only once the request has reached the server; sent earlier, it would
    // hit the program while starting and not while waiting for an answer. The 20 seconds keep the
    // test from looping forever if no request comes.
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.send_signal(sig);
    const auto r = p.wait_for(5);
    // A fatal assertion, because r is dereferenced below and is empty when the process outlives
    // the 5 seconds.
    ASSERT_TRUE(r) << "still running after the signal";
    EXPECT_EQ(r->exit_code, code) << r->err;
    EXPECT_EQ(r->out, "");
  }
  server.reset();
}

// ---------------------------------------------------------------------------------------------
// Search, creation and deletion

TEST_F(ProjectsTest, ASearchKeepsNameOrDescriptionMatchesAndCountsThemAgainstTheLimit) {
  // A copy, since the shared listing is const. The second project has no name, so "BETA" can match
  // it only through this description; the first matches by its name, and both matches ignore case.
  Json listed = three;
  listed[1]["description"] = "Beta tools";
  list_answers(listed);
  const auto r = run({"projects", "--search", "BETA", "-n", "2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Alpha, Beta\tactive\t3\tp1\nUntitled\tpaused\t-\tp2\n");
  // The server returned three projects, but two matched. Those two reach the limit of 2, which
  // brings up the note.
  EXPECT_EQ(r.err, "Showing first 2. Use --limit to see more.\n");
  // The search text is not part of the query: the client filters the listing it receives.
  EXPECT_EQ(server.requests()[0]["query"], "limit=2");
}

TEST_F(ProjectsTest, NoMatchSuggestsUpToThreeNamesFromAnUnfilteredListing) {
  const Json names = Json::array({project("a", "alpha beta", "draft", 0), project("b", "qqqq", "draft", 0),
                                  project("c", "xyz", "draft", 0), project("d", "Zyx Abc", "draft", 0),
                                  project("e", "bay area", "draft", 0)});
  // The first answer is for the search itself and holds no match; the second supplies the names to
  // suggest from.
  server.script("GET", "/v1/projects",
                {Json{{"json", Json::array({project("z", "other", "active", 1)})}}, Json{{"json", names}}});
  const auto r = run({"projects", "--search", "xyz ab", "--status", "active"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The suggestions are ranked, not in listing order: the fourth project comes first, then the
  // fifth, then the first. They include drafts although --status asked for active ones.
  EXPECT_EQ(r.out,
            "No projects matching \"xyz ab\".\n  Did you mean:\n    - Zyx Abc\n    - bay area\n    - alpha beta\n");
  const Json log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["query"], "status=active");
  EXPECT_EQ(log[1]["query"], "") << "the second listing is sent without parameters";

  server.reset();
  // Two answers again, as the text form still makes the second request. No name is close to
  // "mmmm", so the "Did you mean" part is left out altogether.
  server.script("GET", "/v1/projects", {Json{{"json", names}}, Json{{"json", names}}});
  EXPECT_EQ(run({"projects", "--search", "mmmm"}).out, "No projects matching \"mmmm\".\n");
  server.reset();
  list_answers(names);
  EXPECT_EQ(run({"-o", "json", "projects", "--search", "mmmm"}).out, "[]\n");
  EXPECT_EQ(server.requests().size(), 1u) << "no second request in structured mode";
}

TEST_F(ProjectsTest, CreateSendsADraftAndWinsOverDelete) {
  server.script("POST", "/v1/projects", {Json{{"status", 201}, {"json", {{"id", "new-1"}, {"name", "My Project"}}}}});
  // All three options at once: the single POST in the log shows that neither the deletion nor the
  // search was carried out.
  const auto r = run({"projects", "--create", "My Project", "--delete", "p1", "--search", "x"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "✓ Created project: My Project\n  Project ID: new-1\n\n  Next steps:\n"
            "    vorlix submit              # submit commits\n    vorlix submit --project-id new-1\n");
  const Json log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "POST");
  // The body is recorded as text, so this also pins the key order and the absence of spaces.
  EXPECT_EQ(log[0]["body"], R"({"name":"My Project","status":"draft","visibility":"private"})");

  server.script("POST", "/v1/projects", {Json{{"status", 422}, {"json", {{"detail", "name taken"}}}}});
  const auto failed = run({"projects", "--create", "dup"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_TRUE(vorlix::support::starts_with(failed.err, "✗ Failed to create project: API error 422: name taken\n"))
      << failed.err;
  server.script("POST", "/v1/projects", {Json{{"status", 422}, {"json", {{"detail", "name taken"}}}}});
  const auto failed_json = run({"-o", "json", "projects", "--create", "dup"});
  EXPECT_EQ(failed_json.exit_code, 1);
  // The JSON error holds the API message without the "Failed to create project" lead-in of the
  // text form. The doubled backslash is there because the line break appears as an escape inside
  // the JSON string.
  EXPECT_TRUE(vorlix::support::starts_with(failed_json.out, "{\n  \"error\": \"API error 422: name taken\\n"))
      << failed_json.out;
}

// Where nobody can answer (a script, a CI job), only --yes deletes, in every output format.
TEST_F(ProjectsTest, WithoutATerminalOnlyYesDeletes) {
  const std::string refused =
      "Nothing was deleted: there is no terminal to ask on.\n"
      "  Run again with --yes to delete without asking.";
  const std::string refused_in_ci =
      "Nothing was deleted: CI mode asks no questions.\n"
      "  Run again with --yes to delete without asking.";
  struct Refusal {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string out;
    std::string err;
  };
  // The reason given depends on the environment: with CI set, the refusal speaks of CI mode,
  // otherwise of the missing terminal. JSON and YAML carry the same words under "error" and leave
  // standard error empty; in YAML the line break is written as \n inside a quoted value.
  const std::vector<Refusal> refusals = {
      {{"projects", "--delete", "p1"}, {}, "", "✗ " + refused + "\n"},
      {{"projects", "--delete", "p1"}, {{"CI", "true"}}, "", "✗ " + refused_in_ci + "\n"},
      {{"-o", "json", "projects", "--delete", "p1"},
       {},
       vorlix::support::to_json_text(Json{{"error", refused}}) + "\n",
       ""},
      {{"-o", "yaml", "projects", "--delete", "p1"},
       {{"CI", "1"}},
       "error: \"" + vorlix::support::replace_all(refused_in_ci, "\n", "\\n") + "\"\n\n",
       ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(vorlix::support::join(c.args, " "));
    server.reset();
    vt::RunOptions o;
    o.env = vt::client_env(server);
    for (const auto& [k, v] : c.env) o.env[k] = v;
    o.stdin_data = "y\n";  // an answer on standard input is no one at a terminal
    const auto r = vt::run_vorlix(c.args, o);
    EXPECT_EQ(r.exit_code, 4) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // The refusal comes before any contact with the service, so no deletion can have happened.
    EXPECT_TRUE(server.requests().empty());
  }
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"projects", "--delete", "p/1", "--yes"}, {}, "✓ Deleted project p/1\n"},
      {{"projects", "--delete", "p/1", "-y"}, {{"CI", "true"}}, "✓ Deleted project p/1\n"},
      {{"-o", "json", "projects", "--delete", "p/1", "--yes"}, {}, "{\n  \"deleted\": \"p/1\"\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vorlix::support::join(c.args, " "));
    server.reset();
    // The slash in the ID must be sent as %2F. Left as it is, it would split p/1 into two path
    // segments and address something else.
    server.script("DELETE", "/v1/projects/p%2F1", {Json{{"status", 204}}});
    const auto r = run(c.args, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0]["method"], "DELETE");
  }
  // Here a 404 is a statement about the project, so the service's own detail is shown, unlike the
  // listing, where a 404 is blamed on the API URL.
  server.script("DELETE", "/v1/projects/gone",
                {Json{{"status", 404}, {"json", {{"detail", "Project gone not found"}}}}});
  const auto missing = run({"projects", "--delete", "gone", "-y"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(
      vorlix::support::starts_with(missing.err, "✗ Failed to delete project: API error 404: Project gone not found\n"))
      << missing.err;
}

TEST_F(ProjectsTest, TheConfirmationIsAskedOnTheTerminal) {
  vt::RunOptions o;
  o.env = vt::client_env(server);
  // An empty answer takes the default, No, and ends with 130 just like "no". An answer that is
  // neither yes nor no, such as "maybe", is followed by another chance, and the "y" after it
  // deletes.
  struct Case {
    std::string typed;
    int exit_code;
    std::size_t deletes;
  } cases[] = {{"\n", 130, 0}, {"no\n", 130, 0}, {"maybe\ny\n", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    server.reset();
    // Only the case that confirms gets an answer scripted; the others must not send a request at
    // all, as the count below checks.
    if (c.deletes > 0) server.script("DELETE", "/v1/projects/p1", {Json{{"status", 204}}});
    const auto r = vt::run_in_pty({"projects", "--delete", "p1"}, o, c.typed, "[y/N]: ");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    EXPECT_NE(r.out.find("Delete project p1? This cannot be undone [y/N]: "), std::string::npos) << r.out;
    EXPECT_EQ(server.requests().size(), c.deletes);
    // Compares two truth values, so it requires the success message after a deletion and forbids
    // it after a refusal.
    EXPECT_EQ(r.out.find("Deleted project") != std::string::npos, c.deletes == 1) << r.out;
  }
  // JSON output asks on the terminal too (the question is not part of the document), and a
  // declined deletion is a failure document.
  struct JsonCase {
    std::string typed;
    int exit_code;
    std::string document;
  } json_cases[] = {{"y\n", 0, "{\r\n  \"deleted\": \"p1\"\r\n}\r\n"},
                    {"n\n", 130, "{\r\n  \"error\": \"Nothing was deleted: the deletion was declined\"\r\n}\r\n"}};
  for (const auto& c : json_cases) {
    SCOPED_TRACE("json " + c.typed);
    server.reset();
    if (c.exit_code == 0) server.script("DELETE", "/v1/projects/p1", {Json{{"status", 204}}});
    const auto r = vt::run_in_pty({"-o", "json", "projects", "--delete", "p1"}, o, c.typed, "[y/N]: ");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    // The terminal receives the question and the document in one stream, so only the end of the
    // output can be compared with the document.
    EXPECT_TRUE(vorlix::support::ends_with(r.out, c.document)) << r.out;
    EXPECT_EQ(server.requests().size(), c.exit_code == 0 ? 1u : 0u);
  }
}
