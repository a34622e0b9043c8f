// `vorlix submit` as users run it: in temporary git repositories, against the stand-in service.
#include <gtest/gtest.h>

#include <regex>

#include "devserver.h"
#include "git_repo.h"
#include "support/json.h"
#include "support/lines.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::contains;
using vorlix::support::ends_with;
using vorlix::support::Json;
using vorlix::support::starts_with;
using vorlix::support::to_json_text;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

const char* const REMOTE = "https://example.com/acme/tool.git";
const char* const REPO_URL = "example.com/acme/tool";
// Both paths contain the id p1. A test that scripts them has to make the command use that id,
// through known_project() or --project-id p1; otherwise its answers are not asked for.
const char* const STREAM_P1 = "/v1/projects/p1/commits/submit/stream";
const char* const PLAIN_P1 = "/v1/projects/p1/commits/submit";

Json stream_event(const std::string& type, const Json& data) { return Json{{"event", type}, {"data", data}}; }
// `end` says what happens after the last event: "close" ends the stream, while "stall" is what the
// Ctrl-C test uses to keep the command waiting.
Json stream_of(const std::vector<Json>& events, const std::string& end = "close") {
  return Json{{"events", events}, {"end", end}};
}
Json status_answer(int status, const Json& detail) { return Json{{"status", status}, {"json", {{"detail", detail}}}}; }

// Two commits, so the range taken by default is the second one alone, whose hash is `head`. That
// commit touches two files and its message has a body, which lets tests tell the subject line from
// the whole message. Service, repository and hash are new for each test.
class SubmitTest : public ::testing::Test {
 protected:
  SubmitTest() {
    repo.write("README.md", "# tool\n");
    repo.commit("Start the tool");
    repo.write({{"src/app.py", "import os\n\nprint(os.getcwd())\n"}, {"tests/test_app.py", "import app\n"}});
    head = repo.commit("Add the app\n\nIt prints where it runs.");
    repo.set_remote(REMOTE);
  }

  vt::RunResult run(const std::vector<std::string>& args, const Env& env = {}, const std::string& cwd = {}) {
    vt::RunOptions o;
    o.cwd = cwd.empty() ? repo.path() : cwd;
    o.env = vt::client_env(server);
    o.env["VORLIX_MAX_RETRIES"] = "0";
    for (const auto& [k, v] : env) o.env[k] = v;
    return vt::run_vorlix(args, o);
  }
  // Runs the command on a terminal, where lines end in "\r\n". `input` is typed once `wait_for`
  // has appeared. Unlike run(), this neither switches retries off nor takes another directory.
  vt::RunResult run_pty(const std::vector<std::string>& args, const Env& env = {}, const std::string& input = {},
                        const std::string& wait_for = {}) {
    vt::RunOptions o;
    o.cwd = repo.path();
    o.env = vt::client_env(server);
    for (const auto& [k, v] : env) o.env[k] = v;
    return vt::run_in_pty(args, o, input, wait_for);
  }
  // The stand-in knows the repository as project p1 (with `extra` members).
  void known_project(const Json& extra = Json::object()) {
    Json project{{"id", "p1"}, {"name", "Tool"}};
    // Copied over the defaults, so `extra` can also replace the id or the name.
    for (auto it = extra.begin(); it != extra.end(); ++it) project[it.key()] = it.value();
    server.script("GET", "/v1/projects/by-repo", {Json{{"json", project}}});
  }
  // Requests received, as "METHOD path".
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
  }
  // Returns the body of the first matching request. A test that sends several to one path has to
  // walk server.requests() itself, and one that loops over cases has to reset the server in
  // between.
  Json body_of(const std::string& method, const std::string& path) const {
    for (const auto& r : server.requests())
      if (r["method"] == method && r["path"] == path) return vorlix::support::parse_json(r["body"].get<std::string>());
    ADD_FAILURE() << "no " << method << " " << path;
    return nullptr;
  }
  // Many commits at once, each adding a note, through one git fast-import; their hashes, oldest first.
  std::vector<std::string> import_commits(int n) {
    std::string stream;
    for (int i = 0; i < n; ++i) {
      const std::string message = "Note " + std::to_string(i);
      const std::string note = "note " + std::to_string(i) + "\n";
      // The commits are a minute apart, so their dates rise in the same order as their numbers:
      // commit 2 is 120 seconds after commit 0.
      const std::string when = std::to_string(1767225600 + i * 60) + " +0000\n";
      // In this format each "data" line gives the exact number of bytes that follow. "Note 7" is
      // announced as 6; a wrong count would make git read the next command as text or text as a
      // command.
      stream += "commit refs/heads/main\nauthor Ada Lovelace <ada@example.com> " + when +
                "committer Ada Lovelace <ada@example.com> " + when + "data " + std::to_string(message.size()) + "\n" +
                message + "\n";
      // Later commits continue the branch within the same import. The first has to name its
      // parent, because otherwise it would begin a new history without the fixture's commits.
      if (i == 0) stream += "from " + repo.git({"rev-parse", "HEAD"}) + "\n";
      stream +=
          "M 644 inline notes/" + std::to_string(i) + ".txt\ndata " + std::to_string(note.size()) + "\n" + note + "\n";
    }
    vt::RunOptions o;
    o.cwd = repo.path();
    o.stdin_data = stream;
    // The stream goes to git on standard input, with git found through /usr/bin/env.
    const auto r = vt::run_vorlix({"/usr/bin/env", "git", "fast-import", "--quiet"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The import moves the branch but leaves the index and the files as they were. Without the
    // reset, the notes would look deleted, and the next ordinary commit could remove them.
    repo.git({"reset", "-q", "--hard"});
    // Git lists the newest commit first; reversed, entry i is the hash of "Note i", which is what
    // the tests index by.
    return vorlix::support::splitlines(repo.git({"rev-list", "--reverse", "HEAD~" + std::to_string(n) + "..HEAD"}));
  }
  // The plain way for a few commits: one write and one commit per note. Here too, entry i is the
  // commit that adds notes/i.txt.
  std::vector<std::string> add_commits(int n) {
    std::vector<std::string> shas;
    for (int i = 0; i < n; ++i) {
      repo.write("notes/" + std::to_string(i) + ".txt", "note " + std::to_string(i) + "\n");
      shas.push_back(repo.commit("Note " + std::to_string(i)));
    }
    return shas;
  }

  vt::DevServer server;
  vt::GitRepo repo;
  std::string head;
};

}  // namespace

TEST_F(SubmitTest, NewCommitsAreStreamedAndKnownOnesAreSaidToBe) {
  const auto first = run({"submit"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_TRUE(starts_with(first.out,
                          "Submitting 1 commit(s) from 'main'...\n\n"
                          "Creating project from example.com/acme/tool...\n"
                          "✓ Created project: tool\n"
                          "✓ " +
                              head +
                              " — received\n"
                              "  " +
                              head + " ✓ "))
      << first.out;
  EXPECT_TRUE(std::regex_search(
      first.out, std::regex(" ✓ \\d+ units \\(quality: \\d+%, scope: \\d+%\\)\n\n✓ 1 commit\\(s\\) evaluated\n$")))
      << first.out;

  // The created project's record names its mode (summary): no fetch of the project, no diffs.
  auto sent = calls();
  // Stops here on failure, since the next lines index the three requests.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "GET /v1/projects/by-repo");
  EXPECT_EQ(sent[1], "POST /v1/projects/from-repo");
  EXPECT_TRUE(starts_with(sent[2], "POST /v1/projects/") && ends_with(sent[2], "/commits/submit/stream")) << sent[2];
  // Drops the five characters of "POST " to get the path, which holds an id the test does not know
  // in advance.
  const Json payload = body_of("POST", sent[2].substr(5));
  EXPECT_EQ(payload["repository_url"], REPO_URL);
  EXPECT_EQ(payload["branch"], "main");
  ASSERT_EQ(payload["commits"].size(), 1u);
  EXPECT_EQ(payload["commits"][0]["sha"], head);
  EXPECT_EQ(payload["commits"][0]["message"], "Add the app\n\nIt prints where it runs.");
  EXPECT_FALSE(payload["commits"][0].contains("diff"));

  // HEAD~1..HEAD is the same single commit as the default range. The service kept it from the
  // first run, so it is reported as known, without a score, and the run still succeeds.
  const auto again = run({"submit", "HEAD~1..HEAD"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "Submitting 1 commit(s) from 'main'...\n\nProject: tool\n  " + head +
                           " — already submitted\n\n  1 duplicate(s) skipped\n");
}

TEST_F(SubmitTest, JsonPrintsEachEventAndYamlPrintsTheHumanText) {
  // The data of the "error" event has a member named "event" as well, which collides with the name
  // the command adds when it prints the event as one object.
  const std::vector<Json> events = {
      stream_event("received", {{"sha", "aaa"}, {"status", "PENDING"}}),
      stream_event("evaluating", {{"sha", "aaa"}}),
      stream_event("scored", {{"sha", "aaa"}, {"units", 12.5}, {"confidence", 0.855}}),
      stream_event("error", {{"sha", "bbb"}, {"message", "model busy"}, {"event", "oops"}}),
      stream_event("complete", {{"submitted", 2}, {"evaluated", 1}, {"duplicates", 0}}),
  };
  // With the mode in the record there is no need to fetch the project, so no answer is scripted
  // for that.
  known_project({{"evaluation_mode", "summary"}});
  server.script("POST", STREAM_P1, {stream_of(events)});
  // A commit the service could not evaluate fails the run, in every mode.
  const auto json = run({"-o", "json", "submit"});
  EXPECT_EQ(json.exit_code, 1) << json.err;
  EXPECT_EQ(json.err, "");
  std::string expected;
  for (const auto& e : events) {
    Json object{{"event", e["event"]}};
    // The data is laid over the event's name, so on a collision the data wins: the error event is
    // expected as "event": "oops".
    for (auto it = e["data"].begin(); it != e["data"].end(); ++it) object[it.key()] = it.value();
    expected += to_json_text(object) + "\n";
  }
  EXPECT_EQ(json.out, expected);

  // Clears what the JSON run left behind; the project and the stream then have to be scripted
  // again.
  server.reset();
  known_project({{"evaluation_mode", "summary"}});
  server.script("POST", STREAM_P1, {stream_of(events)});
  const auto yaml = run({"-o", "yaml", "submit"});
  EXPECT_EQ(yaml.exit_code, 1) << yaml.err;
  // 12.5 units are shown as 12 and a confidence of 0.855 as 86%. The scored event has no scope, so
  // that part of the line is left out. The failed commit goes to standard error, apart from the
  // rest.
  EXPECT_EQ(yaml.out,
            "Submitting 1 commit(s) from 'main'...\n\nProject: Tool\n"
            "✓ aaa — received\n"
            "  aaa ✓ 12 units (quality: 86%)\n"
            "\n✓ 1 commit(s) evaluated\n");
  EXPECT_EQ(yaml.err, "  bbb ✗ model busy\n");
}

TEST_F(SubmitTest, CiModeShowsEvaluatingAsAPlainLine) {
  // Three ways into the same mode: the option, CI=true, and GITLAB_CI=1 without CI.
  for (const auto& [args, env] : std::vector<std::pair<std::vector<std::string>, Env>>{
           {{"--ci", "submit"}, {}}, {{"submit"}, {{"CI", "true"}}}, {{"submit"}, {{"GITLAB_CI", "1"}}}}) {
    SCOPED_TRACE(vorlix::support::join(args, " "));
    server.reset();
    known_project({{"evaluation_mode", "summary"}});
    server.script("POST", STREAM_P1,
                  {stream_of({stream_event("evaluating", {{"sha", "aaa"}}),
                              stream_event("scored", {{"sha", "aaa"}, {"units", 2}}),
                              stream_event("complete", {{"evaluated", 1}})})});
    const auto r = run(args, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The scored event carries no confidence, which is shown as 0%. On a pipe in CI mode, the
    // evaluating step stays in the output as a line of its own.
    EXPECT_TRUE(ends_with(r.out,
                          "Project: Tool\n  aaa evaluating...\n  aaa ✓ 2 units (quality: 0%)\n\n"
                          "✓ 1 commit(s) evaluated\n"))
        << r.out;
  }
}

TEST_F(SubmitTest, TenCommitsStreamAndElevenGoToThePlainEndpoint) {
  const auto shas = add_commits(10);  // with the fixture's two: 12 commits, the first without a parent
  const auto ten = run({"submit", "HEAD~10..HEAD"});
  EXPECT_EQ(ten.exit_code, 0) << ten.err;
  EXPECT_TRUE(ends_with(ten.out, "\n\n✓ 10 commit(s) evaluated\n")) << ten.out;
  // Ten is the largest count that is still evaluated while the command waits.
  EXPECT_TRUE(ends_with(calls().back(), "/commits/submit/stream"));

  server.reset();
  // The ten notes plus `head`; HEAD~11 is the fixture's first commit and stays outside the range.
  const auto eleven = run({"submit", "HEAD~11..HEAD"});
  EXPECT_EQ(eleven.exit_code, 0) << eleven.err;
  std::string expected =
      "Submitting 11 commit(s) from 'main'...\n\nCreating project from example.com/acme/tool...\n"
      "✓ Created project: tool\n(11 commits — submitting without inline evaluation)\n\n"
      "✓ " +
      head + " — submitted (evaluation queued)\n";
  // The hashes follow `head` in the order they were committed, so the output has to run from the
  // oldest to the newest.
  for (const auto& sha : shas) expected += "✓ " + sha + " — submitted (evaluation queued)\n";
  expected += "\n✓ 11 commit(s) submitted (evaluation queued)\n";
  EXPECT_EQ(eleven.out, expected);
  EXPECT_TRUE(ends_with(calls().back(), "/commits/submit"));
  EXPECT_EQ(body_of("POST", calls().back().substr(5))["commits"].size(), 11u);
}

TEST_F(SubmitTest, WithoutAStreamItFallsBackToThePlainEndpoint) {
  // One entry for each kind of line: queued, already known, unclaimed, and an entry without a
  // hash, which is shown as "?".
  const Json basic{{"contributions",
                    {{{"sha", "aaa"}, {"status", "PENDING"}},
                     {{"sha", "bbb"}, {"status", "duplicate"}},
                     {{"sha", "ccc"}, {"status", "PENDING_CLAIM"}},
                     {{"status", "PENDING"}}}},
                   {"submitted", 3},
                   {"duplicates", 1}};
  // A 409 here means that there was nothing new. Both output modes must treat it as success, and
  // the JSON form turns it into a small summary with the service's text as its message.
  const Json conflict =
      Json{{"status", 409}, {"json", {{"detail", "Every commit is known"}, {"existing_contribution_id", "c1"}}}};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Json plain_answer;
    std::string out;
  };
  // The opening that the two human cases share. The notice about falling back belongs to it; the
  // JSON cases must not print it.
  const std::string intro =
      "Submitting 1 commit(s) from 'main'...\n\nProject: Tool\n(streaming unavailable — falling back)\n";
  const std::vector<Case> cases = {
      {"human",
       {"submit"},
       Json{{"json", basic}},
       intro + "\n✓ aaa — submitted (evaluation queued)\n  bbb — already submitted\n"
               "✓ ccc — submitted (unclaimed, author not on Vorlix)\n✓ ? — submitted (evaluation queued)\n"
               "\n✓ 3 commit(s) submitted (evaluation queued)\n  1 duplicate(s) skipped\n"},
      {"json", {"-o", "json", "submit"}, Json{{"json", basic}}, to_json_text(basic) + "\n"},
      {"human 409", {"submit"}, conflict, intro + "All commits already submitted. Every commit is known\n"},
      {"json 409",
       {"-o", "json", "submit"},
       conflict,
       to_json_text(Json{{"submitted", 0}, {"duplicates", 1}, {"message", "Every commit is known"}}) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    known_project({{"evaluation_mode", "summary"}});
    // The 404 on the stream is what sends the command on to the plain endpoint.
    server.script("POST", STREAM_P1, {status_answer(404, "Not Found")});
    server.script("POST", PLAIN_P1, {c.plain_answer});
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    // The second request has to carry what the first one did; a fallback that built its payload
    // anew could lose something.
    EXPECT_EQ(body_of("POST", PLAIN_P1), body_of("POST", STREAM_P1)) << "the same payload";
  }
}

// Asking for the context and for none at once is a mistake of the command line, in either order
// and in every output mode: nothing is read or sent, and neither wins unseen.
TEST_F(SubmitTest, FullContextAndNoContextTogetherAreAUsageError) {
  // The options come in both orders, next to each other and apart, and once with JSON output. Even
  // there the mistake is expected as text on standard error.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"submit", "--full-context", "--no-context"},
                                             {"submit", "--no-context", "--project-id", "p1", "--full-context"},
                                             {"-o", "json", "submit", "--full-context", "--dry-run", "--no-context"}}) {
    SCOPED_TRACE(vorlix::support::join(args, " "));
    server.reset();
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Unexpected error: Options --full-context and --no-context cannot be used together\n"
              "Run 'vorlix submit --help' for usage.\n");
    EXPECT_TRUE(calls().empty());
  }
}

TEST_F(SubmitTest, TheEvaluationModeDecidesOnDiffsAndContext) {
  // Two commits, so the default range is a change with a parent, and its diff has something to
  // compare with.
  vt::GitRepo unlinked;  // no remote
  unlinked.write("lib.py", "def f():\n    return 1\n");
  unlinked.commit("Start");
  unlinked.write("lib.py", "def f():\n    return 2\n");
  unlinked.commit("Change f");

  const Json full{{"json", {{"id", "p1"}, {"name", "Tool"}, {"evaluation_mode", "full"}}}};
  const Json failing = status_answer(500, "down");
  // One row per way to reach a mode. `project_fetches` counts requests for the project itself, and
  // `context` says whether diffs and context are expected in both the output and the payload.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::optional<Json> looked_up;  // nullopt: --project-id, in the repository without a remote
    std::vector<Json> project_answers;
    std::size_t project_fetches;
    bool context;
  };
  // Only the exact word "full" turns the context on. A fetch that fails costs the context but not
  // the run, and --no-context overrides the project's mode without fetching anything.
  const std::vector<Case> cases = {
      {"a record without a mode is fetched once", {"submit"}, Json::object(), {full}, 1, true},
      {"a record with the mode is not fetched", {"submit"}, Json{{"evaluation_mode", "full"}}, {}, 0, true},
      {"\"Full\" is not full", {"submit"}, Json{{"evaluation_mode", "Full"}}, {}, 0, false},
      {"a failing fetch means summary", {"submit"}, Json::object(), {failing}, 1, false},
      {"--no-context wins over the project",
       {"submit", "--no-context"},
       Json{{"evaluation_mode", "full"}},
       {},
       0,
       false},
      {"--project-id fetches the project", {"submit", "--project-id", "p1"}, std::nullopt, {full}, 1, true},
      {"--project-id with a failing fetch", {"submit", "--project-id", "p1"}, std::nullopt, {failing}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    if (c.looked_up) known_project(*c.looked_up);
    // Rows that expect no fetch script no answer; the count of requests below is what shows that
    // none was made.
    if (!c.project_answers.empty()) server.script("GET", "/v1/projects/p1", c.project_answers);
    server.script("POST", STREAM_P1, {stream_of({stream_event("complete", {{"submitted", 1}})})});
    // The case without a lookup runs in the repository without a remote, so --project-id is the
    // only thing that names the project.
    const auto r = run(c.args, {}, c.looked_up ? repo.path() : unlinked.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(contains(r.out, "  (including code diffs and context for evaluation)\n"), c.context) << r.out;
    EXPECT_TRUE(ends_with(r.out, "\n✓ 1 commit(s) submitted\n")) << r.out;
    const auto sent = calls();
    EXPECT_EQ(static_cast<std::size_t>(std::count(sent.begin(), sent.end(), "GET /v1/projects/p1")), c.project_fetches);
    // Given --project-id, the lookup by repository has to be skipped, not just ignored.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "GET /v1/projects/by-repo"), c.looked_up ? 1 : 0);

    const Json commit = body_of("POST", STREAM_P1)["commits"][0];
    // Both members are either there or absent together; an empty diff in place of a missing one
    // would fail here.
    EXPECT_EQ(commit.contains("diff"), c.context);
    EXPECT_EQ(commit.contains("context_bundle"), c.context);
    if (c.context) {
      EXPECT_TRUE(starts_with(commit["diff"].get<std::string>(), "diff --git")) << commit["diff"];
      EXPECT_TRUE(commit["context_bundle"].contains("stats"));
    }
    if (!c.looked_up) {
      // Without a remote the member is still sent, as an empty string.
      EXPECT_EQ(body_of("POST", STREAM_P1)["repository_url"], "");
    }
  }
}

TEST_F(SubmitTest, OnlyANotFoundStreamFallsBackWhateverTheMessageSays) {
  for (const int status : {422, 500}) {
    SCOPED_TRACE(status);
    server.reset();
    known_project();
    // The text contains 404 twice while the status is another. A command that searched the message
    // instead of reading the status would fall back here.
    server.script("POST", STREAM_P1, {status_answer(status, "Commit 404abc is not on a branch (see /docs/404)")});
    const auto r = run({"submit"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_FALSE(contains(r.out, "falling back")) << r.out;
    // Compares whole strings, so the stream's path, which begins with the plain one, does not
    // count as a match.
    for (const auto& call : calls()) EXPECT_NE(call, std::string("POST ") + PLAIN_P1);
  }
}

TEST_F(SubmitTest, TheFirstCommitAloneIsTheDefaultRange) {
  // This commit has no parent, so a default range of HEAD~1..HEAD could not be resolved. The
  // command has to take the commit by itself, with its files counted as changed.
  vt::GitRepo fresh;
  fresh.write("main.py", "print('hi')\n");
  const std::string sha = fresh.commit("The only commit");
  const auto r = run({"-o", "json", "submit", "--dry-run"}, {}, fresh.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json out = vorlix::support::parse_json(r.out);
  ASSERT_EQ(out["commits"].size(), 1u);
  EXPECT_EQ(out["commits"][0]["sha"], sha);
  EXPECT_EQ(out["commits"][0]["files_changed"], Json::array({"main.py"}));
}

TEST_F(SubmitTest, ADryRunSendsNothingAndNeedsNoKey) {
  // Replaces the blank line and the print call with one import, hence the +1/-2 in the table. The
  // commit before it adds three lines and one line in two files, hence +4/-0 and 2.
  repo.write("src/app.py", "import os\nimport sys\n");
  repo.commit("Use sys as well, in a message long enough to be cut at sixty characters");
  const Env no_key{{"VORLIX_API_KEY", std::nullopt}};
  // --full-context is given, and still the preview is expected to leave out diffs and context.
  const auto json = run({"-o", "json", "submit", "--dry-run", "--full-context", "HEAD~2..HEAD"}, no_key);
  EXPECT_EQ(json.exit_code, 0) << json.err;
  const Json preview = vorlix::support::parse_json(json.out);
  EXPECT_EQ(preview["dry_run"], true);
  EXPECT_EQ(preview["repository_url"], REPO_URL);
  EXPECT_EQ(preview["branch"], "main");
  EXPECT_EQ(preview["commit_count"], 2);
  ASSERT_EQ(preview["commits"].size(), 2u);
  EXPECT_EQ(preview["commits"][0]["sha"], head);
  EXPECT_FALSE(preview["commits"][1].contains("diff"));
  EXPECT_FALSE(preview["commits"][1].contains("context_bundle"));

  // A pipe gets a row per commit with its whole hash and subject line, the body left out, and the
  // heading and the note on standard error.
  const auto human = run({"submit", "--dry-run", "HEAD~2..HEAD"}, no_key);
  EXPECT_EQ(human.exit_code, 0) << human.err;
  const std::string last = repo.git({"rev-parse", "HEAD"});
  EXPECT_EQ(human.out, head + "\t+4/-0\t2\tAdd the app\n" + last +
                           "\t+1/-2\t1\tUse sys as well, in a message long enough to be cut at sixty characters\n");
  EXPECT_EQ(human.err, "Dry run — 2 commit(s) from 'main':\nNo data sent. Remove --dry-run to submit.\n");
  // A terminal gets the aligned table: the subject cut to 60 columns, with a mark where it is cut.
  const auto terminal = run_pty({"submit", "--dry-run", "HEAD~2..HEAD"}, no_key);
  EXPECT_EQ(terminal.exit_code, 0) << terminal.out;
  EXPECT_TRUE(contains(terminal.out, "    +4/-0      2  Add the app\r\n")) << terminal.out;
  EXPECT_TRUE(
      contains(terminal.out, "    +1/-2      1  Use sys as well, in a message long enough to be cut at sixt…\r\n"))
      << terminal.out;
  EXPECT_FALSE(contains(terminal.out, "It prints where it runs.")) << terminal.out;
  // Counts over all three runs, as the server is not reset in between.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(SubmitTest, EachFailureHasItsTextStreamAndExitStatus) {
  vt::TempDir plain_dir;
  vt::TempDir no_git;  // a PATH on which git is not found
  // Has two commits but no remote, so reading the history works and the run fails at the question
  // of which project to use.
  vt::GitRepo unlinked;
  unlinked.write("a", "a\n");
  unlinked.commit("One");
  unlinked.write("a", "b\n");
  unlinked.commit("Two");
  vt::GitRepo unborn;  // no commit yet

  struct Script {
    std::string method;
    std::string path;
    Json answer;
  };
  // When `human_err` is empty, standard error has to begin with "✗ " and `json_error`; otherwise
  // it has to equal `human_err` in full. That lets a row leave open a text that ends in a path or
  // a hint.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string cwd;  // "" for the fixture's repository
    Env env;
    std::vector<Script> scripts;
    int exit;
    std::string json_error;  // the start of the "error" member; the human line is "✗ " and the same
    std::string human_err;   // when the human text differs
  };
  // What the user typed and git's reason, in one line; git's command line is for --debug.
  const std::string rev_error = "Failed to read git history: unknown revision or range 'main..nosuchrev'";
  const std::string no_commits =
      "This repository has no commits yet.\n  Commit your work first, then run: vorlix submit";
  // The status tells the kind of failure apart: 10 for git or the working copy, 2 for a missing
  // key, 4 for input that cannot be used, and 1 for the rest.
  const std::vector<Case> cases = {
      {"not a work tree",
       {"submit"},
       plain_dir.path(),
       {},
       {},
       10,
       "Not a git repository",
       "✗ Not a git repository.\n"},
      {"git cannot be started", {"submit"}, "", {{"PATH", no_git.path()}}, {}, 10, "cannot start git in ", ""},
      {"an unknown revision", {"submit", "main..nosuchrev"}, "", {}, {}, 1, rev_error, "✗ " + rev_error + "\n"},
      // git would take it for a wildcard path that no commit touches: an empty range, not an unknown one
      {"an unknown revision like a path",
       {"submit", "main..v[2]"},
       "",
       {},
       {},
       1,
       "Failed to read git history: unknown revision or range 'main..v[2]'",
       ""},
      {"an unknown single revision like a path",
       {"submit", "v[2]"},
       "",
       {},
       {},
       1,
       "Failed to read git history: unknown revision or range 'v[2]'",
       ""},
      {"no commit yet", {"submit"}, unborn.path(), {}, {}, 1, no_commits, "✗ " + no_commits + "\n"},
      {"no key",
       {"submit"},
       "",
       {{"VORLIX_API_KEY", std::nullopt}},
       {},
       2,
       "Not authenticated.\n  Run: vorlix login",
       ""},
      {"no remote and no project id",
       {"submit"},
       unlinked.path(),
       {},
       {},
       4,
       "No remote URL and no --project-id specified",
       "✗ No remote URL and no --project-id specified.\n  Set a remote: git remote add origin <url>\n"
       "  Or specify: vorlix submit --project-id <id>\n"},
      {"the project cannot be created",
       {"submit"},
       "",
       {},
       {{"POST", "/v1/projects/from-repo", status_answer(422, "repository_url is not allowed")}},
       4,
       "Failed to create project: API error 422: repository_url is not allowed",
       ""},
      {"the stream fails",
       {"submit"},
       "",
       {},
       {{"POST", STREAM_P1, status_answer(500, "boom")}},
       1,
       "Submission failed: API error 500: boom",
       ""},
      {"the fallback fails",
       {"submit"},
       "",
       {},
       {{"POST", STREAM_P1, status_answer(404, "Not Found")}, {"POST", PLAIN_P1, status_answer(503, "later")}},
       1,
       "Submission failed: API error 503: later",
       ""},
  };
  for (const auto& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.name + (json ? " (json)" : ""));
      server.reset();
      if (c.name == "the stream fails" || c.name == "the fallback fails")
        known_project({{"evaluation_mode", "summary"}});
      // Scripted after the reset and anew for each output mode, since the first run uses the
      // answers up.
      for (const auto& s : c.scripts) server.script(s.method, s.path, {s.answer});
      std::vector<std::string> args = c.args;
      // The output format is a global option and goes before the command's name.
      if (json) args.insert(args.begin(), {"-o", "json"});
      const auto r = run(args, c.env, c.cwd);
      EXPECT_EQ(r.exit_code, c.exit) << r.out << r.err;
      if (json) {
        EXPECT_EQ(r.err, "");
        const Json out = vorlix::support::parse_json(r.out);
        // "error" is expected to be the only member, so any additional one would fail the test.
        EXPECT_EQ(out.size(), 1u) << r.out;
        EXPECT_TRUE(starts_with(out["error"].get<std::string>(), c.json_error)) << r.out;
      } else if (!c.human_err.empty()) {
        EXPECT_EQ(r.err, c.human_err);
      } else {
        EXPECT_TRUE(starts_with(r.err, "✗ " + c.json_error)) << r.err;
      }
    }
  }
}

TEST_F(SubmitTest, NoCommitsIsNoFailure) {
  // A valid range that is empty, unlike the unknown revisions above: the command says so, leaves
  // with 0 and has no reason to contact the service.
  const auto human = run({"submit", "HEAD..HEAD"});
  EXPECT_EQ(human.exit_code, 0);
  EXPECT_EQ(human.out, "No commits found in the specified range.\n");
  const auto json = run({"-o", "json", "submit", "HEAD..HEAD"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out, to_json_text(Json{{"submitted", 0}, {"message", "No commits found"}}) + "\n");
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(SubmitTest, CtrlCWhileStreamingSaysWhatIsAlreadySaved) {
  // The second commit is reported as a duplicate, and it still counts as saved, because the
  // service already has it.
  const std::vector<Json> two = {stream_event("received", {{"sha", "aaa"}, {"status", "PENDING"}}),
                                 stream_event("received", {{"sha", "bbb"}, {"status", "duplicate"}}),
                                 stream_event("evaluating", {{"sha", "aaa"}})};
  struct Case {
    std::vector<std::string> args;
    std::vector<Json> events;
    std::string last_line;
  };
  // JSON mode ends with a document too: the interrupt as a failure, with the commits saved.
  const std::string json_end =
      "{\r\n  \"error\": \"Interrupted. 2 commit(s) already saved: aaa, bbb\",\r\n"
      "  \"interrupted\": true,\r\n  \"saved_commits\": [\r\n    \"aaa\",\r\n    \"bbb\"\r\n  ]\r\n}";
  const std::vector<Case> cases = {
      {{"submit"}, two, "Interrupted. 2 commit(s) already saved: aaa, bbb"},
      {{"-o", "json", "submit"}, two, json_end},
      {{"submit"}, {stream_event("evaluating", {{"sha", "aaa"}})}, "Interrupted before any commits were saved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vorlix::support::join(c.args, " ") + " " + c.last_line);
    server.reset();
    known_project({{"evaluation_mode", "summary"}});
    // After its last event the stream stays open and silent, so the command is still waiting when
    // Ctrl-C arrives.
    server.script("POST", STREAM_P1, {stream_of(c.events, "stall")});
    // Ctrl-C once the stream is under way: every case's last event is drawn as "evaluating".
    const auto r = run_pty(c.args, {}, "\x03", "evaluating");
    // 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(r.exit_code, 130) << r.out;
    // A line break, then the message: after a finished line that makes a blank line; after the
    // terminal's own echo of Ctrl-C, or a spinner erased from its line, it starts a fresh one.
    const std::string tail = "\r\n" + c.last_line + "\r\n";
    if (c.args[0] == "-o") {
      // The closing brace is the end of the last event's document. Depending on whether the
      // terminal echoes the key, "^C" may stand between that and the final document.
      EXPECT_TRUE(ends_with(r.out, "}\r\n" + c.last_line + "\r\n") || ends_with(r.out, "^C" + c.last_line + "\r\n"))
          << r.out;
    } else {
      EXPECT_TRUE(ends_with(r.out, "\r\n" + tail) || ends_with(r.out, "^C" + tail) ||
                  ends_with(r.out, "\x1b[?25h" + tail))
          << r.out;
    }
    // "\x1b[?25l" hides the cursor and "\x1b[?25h" shows it. The search starts at the last hiding,
    // so an earlier showing cannot satisfy it: an interrupted run must not leave the user without
    // a cursor.
    const auto shown = r.out.rfind("\x1b[?25l");
    if (shown != std::string::npos) {
      EXPECT_NE(r.out.find("\x1b[?25h", shown), std::string::npos) << r.out;
    }
    if (c.args[0] == "-o") {
      EXPECT_TRUE(contains(r.out, "\"event\": \"received\",\r\n  \"sha\": \"bbb\"")) << r.out;
      EXPECT_EQ(shown, std::string::npos) << "no spinner in JSON mode";
    }
  }
}

TEST_F(SubmitTest, NoColourOnATerminalWhenAskedForNone) {
  // Takes the output through a received, an evaluating, a scored and a failed commit, so each kind
  // of line has its chance to bring in a colour. The failed one has no message and makes the run
  // end with 1.
  const std::vector<Json> events = {
      stream_event("received", {{"sha", "aaa"}}), stream_event("evaluating", {{"sha", "aaa"}}),
      stream_event("scored", {{"sha", "aaa"}, {"units", 1}}), stream_event("error", {{"sha", "b"}}),
      stream_event("complete", {{"evaluated", 1}})};
  // Any SGR sequence that sets a colour (30-37 foreground).
  const std::regex colour("\x1b\\[([0-9;]*;)?3[0-7](;[0-9;]*)?m");
  struct Case {
    std::vector<std::string> args;
    Env env;
    bool coloured;
  };
  const std::vector<Case> cases = {
      {{"submit"}, {}, true},
      {{"--no-color", "submit"}, {}, false},
      {{"submit"}, {{"NO_COLOR", "1"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vorlix::support::join(c.args, " ") + (c.env.empty() ? "" : " NO_COLOR=1"));
    server.reset();
    known_project({{"evaluation_mode", "summary"}});
    server.script("POST", STREAM_P1, {stream_of(events)});
    const auto r = run_pty(c.args, c.env);
    EXPECT_EQ(r.exit_code, 1) << "a commit the service could not evaluate\n" << r.out;
    EXPECT_TRUE(contains(r.out, "aaa ✓ 1 units (quality: 0%)")) << r.out;
    // The row without any setting has to be coloured; without it the other two would pass even if
    // the command had no colours at all.
    EXPECT_EQ(std::regex_search(r.out, colour), c.coloured) << r.out;
  }
}

// Preparing full-context commits shows how far it got on a terminal, and nowhere else; the shared
// reading sends exactly what the per-commit reading sends.
TEST_F(SubmitTest, PreparingShowsProgressOnATerminalOnlyAndBothReadingsSendTheSame) {
  // Committed before the range, so that the import in app.py leads to a file that is in the
  // repository but not part of what is submitted.
  repo.write("src/helpers.py", "HELP = 1\n");
  repo.commit("Helpers");
  for (int i = 0; i < 3; ++i) {
    // The number changes with each round, so every commit has a real change in app.py. util.py is
    // new in round 0 and modified in rounds 1 and 2, which gives the two ways of reading both
    // kinds of change.
    repo.write("src/app.py", "import os\nfrom .helpers import HELP\n\nprint(os.getcwd(), " + std::to_string(i) + ")\n");
    repo.write("src/util.py", "VALUE = " + std::to_string(i) + "\n");
    repo.commit("Change the app, round " + std::to_string(i));
  }
  const Json project{{"evaluation_mode", "full"}};
  const Json complete = stream_of({stream_event("complete", {{"submitted", 3}})});
  struct Case {
    std::string name;
    bool terminal;
    Env env;
    bool progress;
  } cases[] = {
      {"terminal", true, {}, true},
      {"terminal, per-commit reading", true, {{"VORLIX_COMMIT_READING", "per-commit"}}, true},
      {"terminal in CI mode", true, {{"CI", "true"}}, false},
      {"pipe", false, {}, false},
  };
  std::vector<Json> sent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    known_project(project);
    server.script("POST", STREAM_P1, {complete});
    const auto r = c.terminal ? run_pty({"submit", "HEAD~3..HEAD"}, c.env) : run({"submit", "HEAD~3..HEAD"}, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(contains(r.out, "Preparing 0/3 commits…"), c.progress) << r.out;
    EXPECT_EQ(contains(r.out, "Preparing 3/3 commits…"), c.progress) << r.out;
    EXPECT_FALSE(contains(r.err, "Preparing")) << r.err;
    Json body = body_of("POST", STREAM_P1);
    ASSERT_EQ(body["commits"].size(), 3u);
    for (auto& commit : body["commits"]) {
      // Guards the comparison at the end: four payloads that all lacked the context would be equal
      // as well.
      EXPECT_FALSE(commit["context_bundle"]["import_targets"].empty()) << commit;
      // This is a measured time and differs from run to run; set to the same value, it no longer
      // disturbs the comparison.
      commit["context_bundle"]["stats"]["retrieval_ms"] = 0;
    }
    sent.push_back(body);
  }
  // Compares each payload with the first, so the choice of reading, the terminal and CI mode must
  // have no effect on what is sent.
  for (const auto& body : sent) EXPECT_EQ(body, sent.front());
}

// What a commit sends is what it holds: real file names, and a history git cannot read stops the
// command before anything is sent, with git's reason.
TEST_F(SubmitTest, FileNamesAreRealAndAnUnreadableHistorySendsNothing) {
  // By default git prints such names quoted and with escapes. The test expects the names as they
  // are on disk, so the quoted form must not end up in the payload.
  repo.write({{"tab\tname.py", "t = 1\n"}, {"new\nline.py", "n = 1\n"}, {"back\\slash.py", "b = 1\n"}});
  repo.commit("Odd names");
  server.script("POST", STREAM_P1, {stream_of({stream_event("complete", {{"submitted", 1}})})});
  ASSERT_EQ(run({"submit", "--project-id", "p1"}).exit_code, 0);
  EXPECT_EQ(body_of("POST", STREAM_P1)["commits"][0]["files_changed"],
            Json::array({"back\\slash.py", "new\nline.py", "tab\tname.py"}));

  vt::TempDir place;
  const std::string clone = place / "clone";
  // Without this setting in the source repository, git would not honour the filter of the clone
  // below.
  repo.git({"config", "uploadpack.allowFilter", "true"});
  repo.git({"clone", "-q", "--no-checkout", "--filter=blob:none", "file://" + repo.path(), clone});
  // The new address does not exist. The range can still be listed, but a diff needs file contents,
  // which git then tries to fetch from there and fails.
  repo.git({"-C", clone, "remote", "set-url", "origin", "file://" + (place / "moved")});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"submit", "HEAD~2..HEAD", "--project-id", "p1"},
        std::vector<std::string>{"submit", "HEAD~2..HEAD", "--project-id", "p1", "--full-context"},
        std::vector<std::string>{"-o", "json", "submit", "HEAD~2..HEAD", "--project-id", "p1"}}) {
    SCOPED_TRACE(vorlix::support::join(args, " "));
    server.reset();
    const auto r = run(args, {}, clone);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // JSON mode reports the failure on standard output, the others on standard error.
    const std::string said = args[0] == "-o" ? r.out : r.err;
    EXPECT_TRUE(contains(
        said, args[0] == "-o" ? "{\n  \"error\": \"Failed to read git history: " : "✗ Failed to read git history: "))
        << said;
    // git's own reason: the remote it would fetch the missing objects from is gone.
    EXPECT_TRUE(contains(said, place / "moved")) << said;
    // Other requests may have gone out before the history was read; what must not be among them is
    // a submission to either endpoint.
    for (const auto& call : calls()) EXPECT_FALSE(contains(call, "/commits/submit")) << call;
  }
}

TEST_F(SubmitTest, ALongRangeGoesInRequestsOfAtMostAHundredCommitsWhoseAnswersAddUp) {
  // Two full requests and one commit more, so the last request holds a single commit.
  const auto shas = import_commits(201);
  const auto plain_bodies = [this] {
    std::vector<Json> bodies;
    for (const auto& r : server.requests())
      if (r["method"] == "POST" && ends_with(r["path"].get<std::string>(), "/commits/submit"))
        bodies.push_back(vorlix::support::parse_json(r["body"].get<std::string>()));
    return bodies;
  };
  const auto first = run({"submit", "HEAD~201..HEAD"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  std::string lines;
  for (const auto& sha : shas) lines += "✓ " + sha + " — submitted (evaluation queued)\n";
  EXPECT_TRUE(ends_with(first.out, "(201 commits — submitting without inline evaluation)\n\n" + lines +
                                       "\n✓ 201 commit(s) submitted (evaluation queued)\n"))
      << first.out;
  // Consecutive commits, oldest first, each sent once.
  std::vector<std::size_t> sizes;
  std::vector<std::string> sent;
  // Gathers the size of each request and the hashes across all of them; the comparison with `shas`
  // then catches a commit that is lost, repeated or out of order at a boundary.
  for (const auto& body : plain_bodies()) {
    sizes.push_back(body["commits"].size());
    EXPECT_EQ(body["repository_url"], REPO_URL);
    for (const auto& c : body["commits"]) sent.push_back(c["sha"].get<std::string>());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 1}));
  EXPECT_EQ(sent, shas);

  // Every request now finds its commits known (the stand-in answers 409): one summary of them all.
  const auto again = run({"-o", "json", "submit", "HEAD~201..HEAD"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  const Json summary = vorlix::support::parse_json(again.out);
  EXPECT_EQ(summary["submitted"], 0);
  // The sum over three answers: 100, 100 and 1. Index 200 below is the last commit, from the third
  // request.
  EXPECT_EQ(summary["duplicates"], 201);
  ASSERT_EQ(summary["contributions"].size(), 201u);
  EXPECT_EQ(summary["contributions"][200], (Json{{"sha", shas.back()}, {"status", "duplicate"}}));
  const auto human = run({"submit", "HEAD~201..HEAD"});
  EXPECT_TRUE(ends_with(human.out, "  " + shas.back() + " — already submitted\n\n  201 duplicate(s) skipped\n"))
      << human.out;
}

TEST_F(SubmitTest, AFailedRequestEndsTheRangeNamingWhatIsSavedAndARetrySendsItAlone) {
  // 150 commits make one request of 100 and one of 50, so the second can fail while the first is
  // already stored.
  const auto shas = import_commits(150);
  // A hundred hashes on one line help nobody: the first and the last say which they are.
  const std::string first_hundred = shas.front() + " to " + shas[99];
  const Json saved_100{{"json", {{"submitted", 100}, {"duplicates", 0}}}};
  const Json refused{{"status", 422}, {"json", {{"detail", "Too much at once"}}}};
  const Json busy{{"status", 503}, {"json", {{"detail", "Busy"}}}};
  const Json broken{{"status", 500}, {"json", {{"detail", "Broken"}}}};
  // The same answer is counted in two ways. After a 503 the duplicate stays one: 100 and 49 give
  // 149 submitted and 1 skipped. After a 500 or a time-out it may come from this run's own first
  // attempt, so it is added to the submitted ones and gives 150.
  const Json saved_50{{"json", {{"submitted", 49}, {"duplicates", 1}}}};
  const std::string failed = "Submission failed: API error 422: Too much at once";
  // `answers` are given out in order, one per request, and `sent` is the size of each request that
  // has to arrive. A resend is a request of its own, which is why a retry shows as 100, 50, 50.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<Json> answers;
    Env env;
    int exit_code;
    std::string out_end;
    std::string err_start;
    std::vector<std::size_t> sent;  // commits of each request, in order
  };
  // Where a row switches retries on, it also sets the wait between attempts to 0, so the test does
  // not sleep. In the time-out row the answer takes 1.5 seconds and the client waits 0.5.
  const std::vector<Case> cases = {
      {"the second request fails",
       {"submit", "HEAD~150..HEAD"},
       {saved_100, refused},
       {},
       1,
       "\n100 commit(s) already saved: " + first_hundred + "\n",
       "✗ " + failed + "\n",
       {100, 50}},
      {"json", {"-o", "json", "submit", "HEAD~150..HEAD"}, {saved_100, refused}, {}, 1, "  ]\n}\n", "", {100, 50}},
      {"the first request fails: nothing saved",
       {"submit", "HEAD~150..HEAD"},
       {refused},
       {},
       1,
       "(150 commits — submitting without inline evaluation)\n",
       "✗ " + failed + "\n",
       {100}},
      {"a retry",
       {"submit", "HEAD~150..HEAD"},
       {saved_100, busy, saved_50},
       {{"VORLIX_MAX_RETRIES", "1"}, {"VORLIX_TEST_RETRY_SECONDS", "0"}},
       0,
       "\n✓ 149 commit(s) submitted (evaluation queued)\n  1 duplicate(s) skipped\n",
       "",
       {100, 50, 50}},
      // A service that failed may have stored the request before it answered: what the resend
      // finds already there is this run's own, sent now, not a duplicate of an earlier run.
      {"a resend after a failed answer",
       {"submit", "HEAD~150..HEAD"},
       {saved_100, broken, saved_50},
       {{"VORLIX_MAX_RETRIES", "1"}, {"VORLIX_TEST_RETRY_SECONDS", "0"}},
       0,
       "\n✓ 150 commit(s) submitted (evaluation queued)\n",
       "",
       {100, 50, 50}},
      {"a resend after a time-out",
       {"submit", "HEAD~150..HEAD"},
       {saved_100, Json{{"delay_ms", 1500}, {"json", {{"submitted", 50}}}}, saved_50},
       {{"VORLIX_MAX_RETRIES", "1"}, {"VORLIX_TEST_RETRY_SECONDS", "0"}, {"VORLIX_TIMEOUT", "0.5"}},
       0,
       "\n✓ 150 commit(s) submitted (evaluation queued)\n",
       "",
       {100, 50, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    known_project({{"evaluation_mode", "summary"}});
    server.script("POST", PLAIN_P1, c.answers);
    // The variables of the row are applied after the fixture's, so its retry count replaces the 0
    // set in run().
    const auto r = run(c.args, c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(ends_with(r.out, c.out_end)) << r.out;
    EXPECT_TRUE(starts_with(r.err, c.err_start)) << r.err;
    if (c.args[0] == "-o") {
      // One document and nothing else: the failure, with every saved commit.
      const Json out = vorlix::support::parse_json(r.out);
      EXPECT_TRUE(starts_with(out["error"].get<std::string>(), failed)) << r.out;
      // The text form names a long list by its first and last hash, whereas JSON has to give all
      // hundred.
      EXPECT_EQ(out["saved_commits"], Json(std::vector<std::string>(shas.begin(), shas.begin() + 100)));
    }
    std::vector<std::size_t> sent;
    std::vector<std::string> first_shas;
    for (const auto& req : server.requests()) {
      // Skips the lookup, which is in the same log.
      if (req["path"] != PLAIN_P1) continue;
      const Json body = vorlix::support::parse_json(req["body"].get<std::string>());
      sent.push_back(body["commits"].size());
      // The first hash is enough to tell which part of the range a request holds: shas[0] for the
      // first hundred, shas[100] for the remaining fifty.
      first_shas.push_back(body["commits"][0]["sha"].get<std::string>());
    }
    EXPECT_EQ(sent, c.sent);
    // A retried request is that request again; the commits before it are never sent twice.
    for (std::size_t i = 0; i < first_shas.size(); ++i) EXPECT_EQ(first_shas[i], shas[i == 0 ? 0 : 100]) << i;
  }
}

TEST_F(SubmitTest, CtrlCBetweenRequestsSaysWhatIsAlreadySaved) {
  // One full request and a second of 20 commits, numbers 101 to 120, which are shas[100] to
  // shas[119].
  const auto shas = import_commits(120);
  known_project({{"evaluation_mode", "summary"}});
  // The first request is answered and the second is left hanging, so the interrupt falls when
  // exactly one hundred commits are confirmed.
  server.script("POST", PLAIN_P1, {Json{{"json", {{"submitted", 100}}}}, Json{{"hang", true}}});
  server.leaves_unused("POST", PLAIN_P1,
                       "Ctrl-C follows the line that names the second request, which may not have reached the "
                       "service yet; the run says the same either way");
  // The second request hangs; the transient line names it.
  const auto r = run_pty({"submit", "HEAD~120..HEAD"}, {}, "\x03", "Sending commits 101–120 of 120");
  // The same status as for an interrupted stream, although this run uses the plain endpoint.
  EXPECT_EQ(r.exit_code, 130) << r.out;
  // The request on its way may have been stored before Ctrl-C: it is named apart from the saved ones.
  EXPECT_TRUE(ends_with(r.out, "Interrupted. 100 commit(s) already saved: " + shas.front() + " to " + shas[99] +
                                   "\r\nThe 20 commit(s) of the request on its way (" + shas[100] + " to " + shas[119] +
                                   ") may have been saved too.\r\n"))
      << r.out;
}

TEST_F(SubmitTest, ALongFullContextRangeShowsItsProgressAndSendsEachCommitItsOwnDiff) {
  // More commits than one window of diffs.
  const auto shas = import_commits(25);
  known_project({{"evaluation_mode", "full"}});
  // 25 commits are more than the stream takes, so they go to the plain endpoint, and in a single
  // request as they are fewer than a hundred.
  server.script("POST", PLAIN_P1, {Json{{"json", {{"submitted", 25}}}}});
  const auto r = run_pty({"submit", "HEAD~25..HEAD"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The count at 20 shows that progress is drawn while the diffs are being read and not just at
  // the start and the end.
  for (const char* line : {"Preparing 0/25 commits…", "Preparing 20/25 commits…", "Preparing 25/25 commits…"})
    EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
  const Json body = body_of("POST", PLAIN_P1);
  ASSERT_EQ(body["commits"].size(), 25u);
  // Each diff has to name its own note. If the diffs of a window were handed to the wrong commits,
  // or shifted at its edge, the file name would not match the index.
  for (std::size_t i = 0; i < 25; ++i) {
    const Json& commit = body["commits"][i];
    EXPECT_EQ(commit["sha"], shas[i]);
    EXPECT_TRUE(contains(commit["diff"].get<std::string>(), "notes/" + std::to_string(i) + ".txt")) << i;
    EXPECT_TRUE(commit.contains("context_bundle")) << i;
  }

  // Reading the records of a range of more than a few hundred commits shows a line, on a terminal only.
  import_commits(230);
  const auto terminal = run_pty({"submit", "--dry-run", "HEAD~250..HEAD"});
  EXPECT_EQ(terminal.exit_code, 0) << terminal.out;
  EXPECT_TRUE(contains(terminal.out, "Reading commits… 250")) << terminal.out;
  // The same range on a pipe; both streams are searched, since a progress line could have gone to
  // either.
  const auto piped = run({"submit", "--dry-run", "HEAD~250..HEAD"});
  EXPECT_FALSE(contains(piped.out + piped.err, "Reading")) << piped.out;
  // `r` is the run over 25 commits from the start of this test, which was on a terminal too, so
  // the length of the range is what makes the difference.
  EXPECT_FALSE(contains(r.out, "Reading")) << "a short range shows no reading line";
}
