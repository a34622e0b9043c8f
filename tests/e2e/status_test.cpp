// `vorlix status` and `vorlix add` in real working copies against the stand-in service: the stand-in
// keeps the projects that `add` creates, and `status` finds them.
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

// Each test gets a new service and a new repository with one commit and no remote; a test that
// needs a remote sets it itself. The members are constructed before the constructor's body runs,
// though they are declared below it, so repo can be used there.
class RepoCommandsTest : public ::testing::Test {
 protected:
  RepoCommandsTest() { repo.commit("first"); }

  vt::RunResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {}, const std::string& cwd = {}) {
    // An empty cwd stands for the fixture's repository; a test passes a directory to run the
    // command outside it.
    return vt::run_against(server, args, env, cwd.empty() ? repo.path() : cwd);
  }
  // Lists the requests as "METHOD path" in the order received. The query is not part of the text,
  // so a test that cares about it reads server.requests() instead.
  std::vector<std::string> paths_requested() const {
    std::vector<std::string> paths;
    for (const auto& r : server.requests())
      paths.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return paths;
  }

  vt::DevServer server;
  vt::GitRepo repo;
};

// Builds one entry of a contribution list. Null units leave "unitsAssigned" out of the entry,
// while a null status is stored as a JSON null, which is why the test below erases the status by
// hand.
Json contribution(int i, const Json& status, const Json& units) {
  Json c{{"id", "c" + std::to_string(i)}, {"title", "Change " + std::to_string(i)}, {"status", status}};
  if (!units.is_null()) c["unitsAssigned"] = units;
  return c;
}

}  // namespace

TEST_F(RepoCommandsTest, StatusWithoutARemoteAsksTheServiceNothing) {
  const auto text = run({"status"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  // The frame is as wide as its longest row: "(no remote)" has 11 characters, so "main" is
  // followed by 7 blanks before the closing blank and bar.
  EXPECT_EQ(text.out,
            "╭─────────────────────────╮\n"
            "│ Repository: (no remote) │\n"
            "│ Branch:     main        │\n"
            "╰─────────────────────────╯\n"
            "\n"
            "No remote configured. Use 'vorlix submit --project-id <id>' to submit.\n");
  // What is not known is printed as null or as an empty list, not left out, so a script can rely
  // on the four members being there.
  const auto json = run({"-o", "json", "status"});
  EXPECT_EQ(json.out, vorlix::support::to_json_text(Json{{"repository_url", nullptr},
                                                         {"branch", "main"},
                                                         {"project", nullptr},
                                                         {"recent_contributions", Json::array()}}) +
                          "\n");
  // Checked after both runs, so it holds for the text and the JSON form alike.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RepoCommandsTest, AddedProjectIsLinkedAndFiveRecentContributionsAreShown) {
  // The remote has the SSH form and the argument below the https form. The status runs can find
  // the project only if both come down to the same key, example.com/team/tool.
  repo.set_remote("git@example.com:team/tool.git");
  const auto added = run({"add", "https://example.com/team/tool.git"});
  EXPECT_EQ(added.exit_code, 0) << added.err;
  // Stops the test on failure, because the id is cut out of this output's second line further
  // down.
  ASSERT_TRUE(starts_with(added.out, "✓ Created project: tool\n  Project ID: ")) << added.out;

  Json seven = Json::array();
  const Json statuses[] = {"APPROVED", "SUBMITTED", "PENDING", nullptr, "DISPUTED", "REJECTED", "APPROVED"};
  // Paired with statuses by index. The units come as a whole number, a fraction, a string and
  // null, so one list covers the forms that have to be printed.
  const Json units[] = {12, nullptr, "2.25", nullptr, 0.5, 1, 1};
  for (int i = 0; i < 7; ++i) seven.push_back(contribution(i, statuses[i], units[i]));
  // Entry 3 gets a zero under another name and no status at all. It must print as "unknown" and
  // "0.0", whereas entry 1, which has no figure whatever, prints "Pending": a zero is not a
  // missing value.
  seven[3]["actual_value"] = 0;
  seven[3].erase("status");
  // One answer for each of the two status runs below: first the list wrapped in "data", then the
  // bare list. Both shapes have to be understood.
  server.script("GET", "/v1/contributions", {Json{{"json", {{"data", seven}}}}, Json{{"json", seven}}});

  // YAML is asked for, yet the text expected below is the panel for people.
  const auto text = run({"-o", "yaml", "status"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  const auto lines = vorlix::support::split(text.out, "\n");
  // 14 is what the checks below add up to: six lines of panel with its borders, an empty line, the
  // heading, five rows and the empty piece after the last line break.
  ASSERT_GE(lines.size(), 14u) << text.out;
  // The panel fits its widest line, the project id's; labels line up the values.
  const std::string id = vorlix::support::split(added.out, "\n")[1].substr(std::string("  Project ID: ").size());
  // The id has to be at least as long as the 21 characters of "example.com/team/tool", since the
  // difference is unsigned. An id of 36 characters gives 15 blanks of fill.
  const std::string fill(id.size() - std::string("example.com/team/tool").size(), ' ');
  EXPECT_EQ(lines[1], "│ Repository: example.com/team/tool" + fill + " │");
  EXPECT_EQ(lines[2], "│ Branch:     main                 " + fill + " │");
  EXPECT_EQ(lines[3], "│ Project:    tool (draft)         " + fill + " │");
  EXPECT_EQ(lines[4], "│ Project ID: " + id + " │");
  // Seven entries were sent and rows 5 and 6 must not appear. "2.25" lies halfway between two
  // results and is printed as 2.2.
  EXPECT_EQ(vorlix::support::join(std::vector<std::string>(lines.begin() + 6, lines.end()), "\n"),
            "\n"
            "Recent contributions:\n"
            "APPROVED\t12.0\tChange 0\n"
            "SUBMITTED\tPending\tChange 1\n"
            "PENDING\t2.2\tChange 2\n"
            "unknown\t0.0\tChange 3\n"
            "DISPUTED\t0.5\tChange 4\n");

  const auto json = run({"-o", "json", "status"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  const Json parsed = vorlix::support::parse_json(json.out);
  EXPECT_EQ(parsed["repository_url"], "example.com/team/tool");
  EXPECT_EQ(parsed["project"]["name"], "tool");
  EXPECT_EQ(parsed["recent_contributions"].size(), 5u);
  // Entry 0 is the request of `add`, so entries 1 and 2 are the lookup and the list of the first
  // status run. The slashes of the key travel percent-encoded as %2F.
  const Json log = server.requests();
  EXPECT_EQ(log[1]["query"], "url=example.com%2Fteam%2Ftool");
  EXPECT_EQ(log[2]["path"], "/v1/contributions");
  EXPECT_EQ(log[2]["query"], "") << "recent contributions are asked for without filters";
}

TEST_F(RepoCommandsTest, StatusOfAnUnlinkedRepositoryAndOfFailures) {
  repo.set_remote("https://example.com/team/unknown.git");
  const auto unlinked = run({"status"});
  EXPECT_EQ(unlinked.exit_code, 0) << unlinked.err;
  // "Not linked to Vorlix yet" and "example.com/team/unknown" both have 24 characters, so this row
  // is as wide as the panel and has no fill.
  EXPECT_NE(unlinked.out.find("│ Project:    Not linked to Vorlix yet │"), std::string::npos) << unlinked.out;
  EXPECT_TRUE(vorlix::support::ends_with(unlinked.out, "\n\nRun 'vorlix submit' to auto-create a project\n"));
  // Without a project there is nothing to list, so the lookup is the whole traffic.
  EXPECT_EQ(paths_requested(), std::vector<std::string>{"GET /v1/projects/by-repo"});

  // A lookup that fails is not "not linked".
  server.script("GET", "/v1/projects/by-repo", {Json{{"status", 503}, {"json", {{"detail", "down"}}}}});
  // With retries on, the command could ask again, past the one scripted 503, and the failure under
  // test would be gone.
  const auto failed = run({"status"}, {{"VORLIX_MAX_RETRIES", "0"}});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(starts_with(failed.err, "✗ API error 503: down")) << failed.err;
  // The first run used up its answer, so the JSON run needs one of its own.
  server.script("GET", "/v1/projects/by-repo", {Json{{"status", 503}, {"json", {{"detail", "down"}}}}});
  const auto failed_json = run({"-o", "json", "status"}, {{"VORLIX_MAX_RETRIES", "0"}});
  EXPECT_EQ(failed_json.exit_code, 1);
  EXPECT_TRUE(starts_with(failed_json.out, "{\n  \"error\": \"API error 503: down")) << failed_json.out;

  // A failing contribution list no step of the command catches is still reported in JSON.
  server.script("GET", "/v1/projects/by-repo", {Json{{"json", {{"id", "p1"}, {"name", "x"}}}}});
  // The lookup above succeeds so that the run gets as far as the list. The body "no" is not JSON
  // and must still reach the message as it is.
  server.script("GET", "/v1/contributions", {Json{{"status", 500}, {"body", "no"}}});
  const auto list_failed = run({"-o", "json", "status"}, {{"VORLIX_MAX_RETRIES", "0"}});
  EXPECT_EQ(list_failed.exit_code, 1);
  EXPECT_TRUE(starts_with(list_failed.out, "{\n  \"error\": \"API error 500: no")) << list_failed.out;
  EXPECT_EQ(list_failed.err, "");

  vt::TempDir elsewhere;
  // The JSON error is the bare fact, while the text form below adds what to do about it; both
  // leave with status 10.
  const auto outside = run({"-o", "json", "status"}, {}, elsewhere.path());
  EXPECT_EQ(outside.exit_code, 10);
  EXPECT_EQ(outside.out, "{\n  \"error\": \"Not a git repository\"\n}\n");
  EXPECT_EQ(outside.err, "");
  const auto outside_text = run({"status"}, {}, elsewhere.path());
  EXPECT_EQ(outside_text.exit_code, 10);
  EXPECT_EQ(outside_text.out, "");
  EXPECT_EQ(outside_text.err, "✗ Not a git repository. Run this from inside a git repo.\n");
  // Without git the repository cannot be told, and saying it is none would send the user looking
  // for the wrong fault.
  const auto no_git = run({"status"}, {{"PATH", elsewhere.path()}});
  // The same status as outside a repository, so the wording alone tells the two causes apart.
  EXPECT_EQ(no_git.exit_code, 10);
  EXPECT_TRUE(starts_with(no_git.err, "✗ cannot start git in ")) << no_git.err;
}

TEST_F(RepoCommandsTest, AddSendsTheNormalisedRemoteAndSaysWhetherItCreated) {
  repo.set_remote("git@example.com:team/tool.git");
  // The first answer says the project was not created; the second gives an id and nothing else. A
  // missing "created" must therefore read as "already exists", and a missing name as "Unknown".
  server.script("POST", "/v1/projects/from-repo",
                {Json{{"json", {{"id", "p9"}, {"name", "tool"}, {"created", false}}}}, Json{{"json", {{"id", "p9"}}}}});
  for (int i = 0; i < 2; ++i) {
    const auto r = run({"add"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("✓ Project already exists: ") + (i == 0 ? "tool" : "Unknown") +
                         "\n  Project ID: p9\n  Repository: example.com/team/tool\n\n  Next steps:\n"
                         "    vorlix submit          # submit commits as contributions\n"
                         "    vorlix status          # check project status\n");
  }
  // Compared as raw text, so the spacing of the body counts too.
  EXPECT_EQ(server.requests()[0]["body"], R"({"repository_url":"example.com/team/tool"})");

  server.script("POST", "/v1/projects/from-repo", {Json{{"status", 422}, {"json", {{"detail", "not a repository"}}}}});
  // A 422 leads to status 4, and the JSON error repeats the URL that was refused.
  const auto failed = run({"-o", "json", "add", "https://example.com/x"});
  EXPECT_EQ(failed.exit_code, 4);
  const Json error = vorlix::support::parse_json(failed.out);
  EXPECT_TRUE(starts_with(error["error"].get<std::string>(), "API error 422: not a repository"));
  EXPECT_EQ(error["repository_url"], "https://example.com/x");
  // Index 2 because the loop above sent two requests. A URL given as an argument goes out as
  // typed, with its scheme, unlike the remote, which was reduced to host and path.
  EXPECT_EQ(server.requests()[2]["body"], R"({"repository_url":"https://example.com/x"})");

  vt::TempDir elsewhere;
  // Neither an argument nor a repository to take a remote from: the command has no URL to send and
  // explains its usage.
  const auto nothing = run({"add"}, {}, elsewhere.path());
  EXPECT_EQ(nothing.exit_code, 10);
  EXPECT_EQ(nothing.err,
            "✗ No repository URL provided and no git remote found.\n  Usage: vorlix add <repo-url>\n"
            "  Or run from inside a git repo with a remote.\n");
}
