// Commands run inside the test process: the real command line is parsed, the command writes to
// strings, and its client talks to the scripted stand-in service. No process is started per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>
#include <tuple>

#include "app/cli.h"
#include "client_fixture.h"
#include "command_io.h"
#include "config/config.h"
#include "git_repo.h"
#include "support/json.h"
#include "support/paths.h"
#include "support/text.h"
#include "sys/interrupt.h"

namespace vt = vorlix::testing;
using namespace vorlix;
using support::Json;

namespace {

class CommandRunTest : public vt::ClientFixture {
 protected:
  struct Outcome {
    int code;
    std::string out;
    std::string err;
  };

  // Runs in the working copy `repo_dir` (empty: the process's current directory).
  Outcome run(const std::vector<std::string>& args, const std::string& repo_dir = {}) {
    std::shared_ptr<vt::CommandIo> io;
    app::Hooks hooks;
    hooks.make_context = [&](const shell::RunSettings& settings) {
      command_line = settings.command_line;  // as the program's context gives it to its clients
      io = std::make_shared<vt::CommandIo>(
          settings, [this] { return client(0); }, git::Repo{repo_dir}, env);
      return io->ctx();
    };
    const int code = app::run_cli(args, app::builtin_commands(), hooks, env);
    return {code, io ? io->out() : "", io ? io->err() : ""};
  }
};

Json project(const std::string& id, const std::string& name) {
  return Json{{"id", id}, {"name", name}, {"status", "active"}, {"contribution_count", 1}};
}

}  // namespace

TEST_F(CommandRunTest, AnswersAndFailuresInEachForm) {
  const std::string server_error =
      "API error 500: oops\n  Server error. The Vorlix team has been notified.\n  Try again in a few minutes.";
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string path;
    Json answer;
    int code;
    std::string out;
    std::string err;
  };
  const Json two = Json::array({project("p1", "one"), project("p2", "two")});
  const std::vector<Case> cases = {
      {{"projects", "-q"}, "GET", "/v1/projects", Json{{"json", two}}, 0, "p1\np2\n", ""},
      {{"projects", "--csv"},
       "GET",
       "/v1/projects",
       Json{{"json", Json::array({project("p1", "a,b")})}},
       0,
       "id,name,status,contribution_count\np1,a;b,active,1\n",
       ""},
      // Into a pipe as well, text from the service cannot drive the terminal at its end, and a line
      // break inside a field does not split the record.
      {{"projects", "--csv"},
       "GET",
       "/v1/projects",
       Json{{"json", Json::array({project("p1", "x\x1b]0;PWNED\x07\x1b[2Jy\nz\r\n,w")})}},
       0,
       "id,name,status,contribution_count\np1,x^[]0;PWNED^G^[[2Jy z ;w,active,1\n",
       ""},
      {{"projects", "-q"},
       "GET",
       "/v1/projects",
       Json{{"json", Json::array({project("p\x1b[2J\u202e1", "n")})}},
       0,
       "p^[[2J\xEF\xBF\xBD"
       "1\n",
       ""},
      {{"-o", "json", "projects"},
       "GET",
       "/v1/projects",
       Json{{"status", 500}, {"body", "oops"}},
       1,
       support::to_json_text(Json{{"error", server_error}}) + "\n",
       ""},
      {{"projects"}, "GET", "/v1/projects", Json{{"status", 500}, {"body", "oops"}}, 1, "", "✗ " + server_error + "\n"},
      {{"add", "https://github.com/o/r"},
       "POST",
       "/v1/projects/from-repo",
       Json{{"status", 422}, {"json", {{"detail", "bad"}}}},
       4,
       "",
       "✗ Failed to add project: API error 422: bad\n  The request data is invalid. Check required fields.\n"
       "  Run: vorlix add --help   for usage details\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    server.reset();
    server.script(c.method, c.path, {c.answer});
    const Outcome o = run(c.args);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(CommandRunTest, WithoutAKeyTheCommandEndsWithTwoAndWritesNothingToOutput) {
  std::shared_ptr<vt::CommandIo> io;
  app::Hooks hooks;
  hooks.make_context = [&](const shell::RunSettings& settings) {
    io = std::make_shared<vt::CommandIo>(settings, nullptr, git::Repo{},
                                         env);  // the program's own factory: no key anywhere
    return io->ctx();
  };
  EXPECT_EQ(app::run_cli({"contributions"}, app::builtin_commands(), hooks, env), 2);
  ASSERT_TRUE(io);
  EXPECT_EQ(io->out(), "");
  EXPECT_EQ(io->err(), "✗ Not authenticated.\n  Run: vorlix login\n  Or set VORLIX_API_KEY env var\n");
  EXPECT_EQ(server.requests().size(), 0u);
}

// A configuration lock that another process keeps ends login and logout once the context's wait
// is over, naming its holder and the way out; nothing is saved, removed or verified.
TEST_F(CommandRunTest, AHeldLockEndsLoginAndLogoutNamingItsHolder) {
  const std::string config = home / ".vorlix/config.yaml";
  vt::write_file(config, "api_key: old\n");
  const std::string lock = home / ".vorlix/.config.yaml.lock";
  const vt::HeldLock held(lock);
  env.set("VORLIX_API_URL", server.url());
  const auto run_waiting = [&](const std::vector<std::string>& args) {
    std::shared_ptr<vt::CommandIo> io;
    app::Hooks hooks;
    hooks.make_context = [&](const shell::RunSettings& settings) {
      io = std::make_shared<vt::CommandIo>(
          settings, [this] { return client(0); }, git::Repo{}, env);
      commands::Context ctx = io->ctx();
      ctx.config_lock.patience = std::chrono::milliseconds(200);
      return ctx;
    };
    const int code = app::run_cli(args, app::builtin_commands(), hooks, env);
    return Outcome{code, io ? io->out() : "", io ? io->err() : ""};
  };
  const std::string pid = std::to_string(::getpid());
  const std::string held_by = "Cannot save the configuration: " + lock + " is held by process " + pid + " (";
  const std::string way_out = "), which did not let go within 0.2 s.\n  Let that process finish or end it (kill " +
                              pid + "), then try again.\n";
  server.script("GET", "/v1/projects", {Json{{"json", Json::array()}}});
  const auto login = run_waiting({"login", "--key", "new"});
  EXPECT_EQ(login.code, 1);
  EXPECT_EQ(login.out, "");
  EXPECT_TRUE(support::starts_with(login.err, "✗ " + held_by)) << login.err;
  EXPECT_TRUE(support::ends_with(login.err, way_out + "  Nothing was saved.\n")) << login.err;
  const auto logout = run_waiting({"-o", "json", "logout"});
  EXPECT_EQ(logout.code, 1);
  const std::string error = support::parse_json(logout.out)["error"];
  EXPECT_TRUE(support::starts_with(error, held_by)) << error;
  EXPECT_TRUE(support::ends_with(error, way_out + "  Nothing was removed.")) << error;
  EXPECT_EQ(vt::read_file(config), "api_key: old\n");
  // The key is checked before it is saved; the lock is taken for the save alone.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0]["path"], "/v1/projects");
}

namespace {

// The git-facing commands work in the context's working copy. The test process stays where it is
// (another repository, or none), so a command that still read the process's directory would see
// another branch and remote, or no repository at all.
class RepoCommandRunTest : public CommandRunTest {
 protected:
  RepoCommandRunTest() {
    repo.write({{"src/app.py", "from util import helper\n\n\ndef main():\n    return helper(1)\n"},
                {"README.md", "# tool\n"}});
    first = repo.commit("first");
    repo.write("src/util.py", "def helper(x):\n    return x * 2\n");
    second = repo.commit("add helper");
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.set_remote("https://example.com/team/tool.git");
  }
  void SetUp() override {
    CommandRunTest::SetUp();
    ASSERT_NE(support::current_directory(), repo.path());
  }
  Outcome in_repo(const std::vector<std::string>& args) { return run(args, repo.path()); }
  Outcome outside(const std::vector<std::string>& args) { return run(args, elsewhere.path()); }
  Json request(std::size_t i) const { return server.requests().at(i); }

  vt::GitRepo repo;
  vt::TempDir elsewhere;  // no repository
  std::string first;
  std::string second;
};

const std::string NOT_A_REPO_JSON = support::to_json_text(Json{{"error", "Not a git repository"}}) + "\n";

}  // namespace

TEST_F(RepoCommandRunTest, StatusReadsTheContextsWorkingCopy) {
  server.script("GET", "/v1/projects/by-repo", {Json{{"json", project("p1", "tool")}}});
  server.script("GET", "/v1/contributions", {Json{{"json", Json::array()}}});
  const Outcome o = in_repo({"-o", "json", "status"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, support::to_json_text(Json{{"repository_url", "example.com/team/tool"},
                                              {"branch", "feature"},
                                              {"project", project("p1", "tool")},
                                              {"recent_contributions", Json::array()}}) +
                       "\n");

  server.reset();
  const Outcome none = outside({"status"});
  EXPECT_EQ(none.code, 10);
  EXPECT_EQ(none.err, "✗ Not a git repository. Run this from inside a git repo.\n");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RepoCommandRunTest, SubmitSendsTheWorkingCopysCommits) {
  const Json events = Json::array({Json{{"event", "received"}, {"data", {{"sha", second}, {"status", "ok"}}}},
                                   Json{{"event", "complete"}, {"data", {{"submitted", 1}}}}});
  server.script("POST", "/v1/projects/p1/commits/submit/stream", {Json{{"events", events}}});
  const Outcome o = in_repo({"submit", "--project-id", "p1", "--no-context"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(support::starts_with(o.out, "Submitting 1 commit(s) from 'feature'...\n")) << o.out;
  EXPECT_NE(o.out.find("✓ " + second + " — received"), std::string::npos) << o.out;
  ASSERT_EQ(server.requests().size(), 1u);
  const Json sent = support::parse_json(request(0)["body"].get<std::string>());
  EXPECT_EQ(sent["repository_url"], "example.com/team/tool");
  EXPECT_EQ(sent["branch"], "feature");
  ASSERT_EQ(sent["commits"].size(), 1u);
  EXPECT_EQ(sent["commits"][0]["sha"], second);
  EXPECT_EQ(sent["commits"][0]["message"], "add helper");

  // With the full context, the diff and the context bundle come from the same working copy.
  server.reset();
  server.script("POST", "/v1/projects/p1/commits/submit/stream",
                {Json{{"events", Json::array({Json{{"event", "complete"}, {"data", {{"submitted", 1}}}}})}}});
  const Outcome full = in_repo({"-o", "json", "submit", "--project-id", "p1", "--full-context"});
  EXPECT_EQ(full.code, 0) << full.err;
  ASSERT_EQ(server.requests().size(), 1u);
  const Json commit = support::parse_json(request(0)["body"].get<std::string>())["commits"][0];
  EXPECT_NE(commit["diff"].get<std::string>().find("+def helper(x):"), std::string::npos) << commit.dump();
  EXPECT_NE(commit["context_bundle"]["callers"].dump().find("src/app.py"), std::string::npos) << commit.dump();
}

TEST_F(RepoCommandRunTest, SubmitFailuresNameTheWorkingCopysState) {
  struct Case {
    std::vector<std::string> args;
    bool in_repo;
    int code;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-o", "json", "submit", "--dry-run"}, false, 10, NOT_A_REPO_JSON, ""},
      {{"submit", "--dry-run"}, false, 10, "", "✗ Not a git repository.\n"},
      {{"submit", "nope..HEAD", "--dry-run"},
       true,
       1,
       "",
       "✗ Failed to read git history: unknown revision or range 'nope..HEAD'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(support::join(c.args, " "));
    const Outcome o = c.in_repo ? in_repo(c.args) : outside(c.args);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
  // git's reason comes from git's own message, however much the range typed looks like one: the
  // range is named whole, not cut where its text looks like git's words.
  const Outcome typed = in_repo({"submit", "x failed: fatal: typed..HEAD", "--dry-run"});
  EXPECT_EQ(typed.code, 1);
  EXPECT_EQ(typed.err, "✗ Failed to read git history: unknown revision or range 'x failed: fatal: typed..HEAD'\n");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RepoCommandRunTest, FingerprintMeasuresAndUploadsTheWorkingCopy) {
  const Outcome dry = in_repo({"-o", "json", "fingerprint", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  const Json figures = support::parse_json(dry.out);
  EXPECT_EQ(figures["total_files"], 2);  // the two code files
  EXPECT_EQ(figures["total_commits"], 2);

  server.script("POST", "/v1/projects/p1/fingerprint", {Json{{"json", {{"stored", true}}}}});
  const Outcome sent = in_repo({"-o", "json", "fingerprint", "--project-id", "p1"});
  EXPECT_EQ(sent.code, 0) << sent.err;
  ASSERT_EQ(server.requests().size(), 1u);
  const Json body = support::parse_json(request(0)["body"].get<std::string>());
  EXPECT_EQ(body["total_files"], 2);
  EXPECT_EQ(body["total_commits"], 2);

  const Outcome none = outside({"-o", "json", "fingerprint", "--dry-run"});
  EXPECT_EQ(none.code, 10);
  EXPECT_EQ(none.out, NOT_A_REPO_JSON);
}

// The commits and contributors are the whole repository's, so the lines are counted from its top
// too, wherever in the work tree the command runs; a path named with --repo-path is walked as named.
TEST_F(RepoCommandRunTest, FingerprintInASubdirectoryMeasuresTheWholeRepository) {
  repo.write("tool.py", "print(1)\n");
  const auto figures = [&](const std::vector<std::string>& args) {
    const Outcome o = run(args, repo / "src");
    EXPECT_EQ(o.code, 0) << o.err;
    return support::parse_json(o.out);
  };
  const Json whole = figures({"-o", "json", "fingerprint", "--dry-run"});
  EXPECT_EQ(whole["total_files"], 3);
  EXPECT_EQ(whole["top_directories"], support::parse_json(R"([{"path":"src","lines":7,"files":2},)"
                                                          R"({"path":".","lines":1,"files":1}])"));
  EXPECT_EQ(whole["total_commits"], 2);
  const Json named = figures({"-o", "json", "fingerprint", "--dry-run", "--repo-path", "."});
  EXPECT_EQ(named["total_files"], 2);
  EXPECT_EQ(named["top_directories"], support::parse_json(R"([{"path":".","lines":7,"files":2}])"));
}

// A repository URL typed for `add` is checked as `eval repo` checks one, before the key or the
// service is asked: the service would make a project of any word.
TEST_F(CommandRunTest, AddRefusesATypedUrlThatIsNotHttps) {
  for (const std::string typed : {"not-a-url", "http://github.com/o/r", "git@github.com:o/r.git"}) {
    SCOPED_TRACE(typed);
    const Outcome text = run({"add", typed});
    EXPECT_EQ(text.code, 4);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(
        text.err,
        "✗ URL must start with https://\n  Or run vorlix add with no URL inside the repository to use its remote.\n");
    const Outcome json = run({"-o", "json", "add", typed});
    EXPECT_EQ(json.code, 4);
    EXPECT_EQ(json.out,
              support::to_json_text(Json{{"error", "URL must start with https://"}, {"repository_url", typed}}) + "\n");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RepoCommandRunTest, EvalCodeFindsTypedPathsInTheWorkingCopy) {
  const Outcome dry = in_repo({"-o", "json", "eval", "code", "src", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  const Json preview = support::parse_json(dry.out);
  EXPECT_EQ(preview["targets"], Json::array({"src"}));
  EXPECT_EQ(preview["files_selected"], 2);

  server.script("POST", "/v1/contributions/score-paths",
                {Json{{"json", {{"id", "c1"}, {"evaluation", {{"score", 7}}}}}}});
  const Outcome scored = in_repo({"-o", "json", "eval", "code", "src/app.py", "--project-id", "p1"});
  EXPECT_EQ(scored.code, 0) << scored.err;
  ASSERT_EQ(server.requests().size(), 1u);
  const Json body = support::parse_json(request(0)["body"].get<std::string>());
  EXPECT_NE(body.dump().find("src/app.py"), std::string::npos) << body.dump();
  EXPECT_NE(body.dump().find("return helper(1)"), std::string::npos) << "the file's content from the working copy";

  const Outcome missing = in_repo({"-o", "json", "eval", "code", "lib", "--dry-run"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out,
            support::to_json_text(Json{{"error", "No valid paths found"}, {"targets", Json::array({"lib"})}}) + "\n");
}

TEST_F(RepoCommandRunTest, IndexWritesIntoTheWorkingCopy) {
  server.script("GET", "/v1/projects/p1/index", {Json{{"json", {{"markdown", "# Index\n"}}}}});
  const Outcome o = in_repo({"index", "--project-id", "p1"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Wrote VORLIX.md\n");
  EXPECT_EQ(vt::read_file(repo / "VORLIX.md"), "# Index\n");

  // Without --project-id the project comes from the working copy's remote; a copy without one
  // cannot name it.
  repo.git({"remote", "remove", "origin"});
  server.reset();
  const Outcome unnamed = in_repo({"index"});
  EXPECT_EQ(unnamed.code, 4);
  EXPECT_TRUE(support::starts_with(unnamed.err, "✗ No remote URL and no --project-id specified.\n")) << unnamed.err;
  EXPECT_TRUE(server.requests().empty());
}

namespace {

// Standard output of a JSON-mode run as the documents it holds, parsed strictly: each document is
// the program's layout (it starts a line and its closing bracket stands alone on a line), and a
// byte outside any document fails the parse.
std::vector<Json> json_documents(const std::string& out) {
  std::vector<Json> documents;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = std::string::npos;
    for (const char* closer : {"\n}\n", "\n]\n"}) {
      const std::size_t at = out.find(closer, start);
      if (at != std::string::npos && (end == std::string::npos || at + 3 < end)) end = at + 3;
    }
    for (const char* empty : {"{}\n", "[]\n"})
      if (out.compare(start, 3, empty) == 0) end = start + 3;
    if (end == std::string::npos) throw std::runtime_error("text after the last document: " + out.substr(start));
    documents.push_back(support::parse_json(out.substr(start, end - start)));
    start = end;
  }
  return documents;
}

Json stream_answer(const std::vector<std::pair<std::string, Json>>& events, const std::string& end = "close") {
  Json list = Json::array();
  for (const auto& [type, data] : events) list.push_back(Json{{"event", type}, {"data", data}});
  return Json{{"events", list}, {"end", end}};
}

constexpr const char* CONTRIBUTION = "3f2b8c1e-0a4d-4e5f-9b6a-7c8d9e0f1a2b";

}  // namespace

// Every way a command fails or is interrupted in JSON mode leaves standard output a sequence of
// JSON documents and nothing else, the last one naming the failure, and a status that is not 0.
TEST_F(RepoCommandRunTest, EveryJsonFailureAndInterruptIsJsonAndNeverExitsZero) {
  const std::string stream = "/v1/projects/p1/commits/submit/stream";
  const std::string evaluation = std::string("/v1/contributions/") + CONTRIBUTION + "/evaluate/stream";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool in_repo;
    std::vector<std::tuple<std::string, std::string, Json>> scripts;
    int code;
    std::string error_start;   // of the last document's "error"; empty: the last document is an event
    std::string interrupt_at;  // Ctrl-C once standard output holds this
  };
  const Json received{{"sha", "aaa"}, {"status", "PENDING"}};
  const std::vector<Case> cases = {
      {"status outside a repository", {"-o", "json", "status"}, false, {}, 10, "Not a git repository", ""},
      {"index without a remote",
       {"-o", "json", "index"},
       false,
       {},
       4,
       "No remote URL and no --project-id specified",
       ""},
      {"a commit the service could not evaluate",
       {"-o", "json", "submit", "--project-id", "p1"},
       true,
       {{"POST", stream, stream_answer({{"received", received}, {"error", {{"sha", "aaa"}, {"message", "busy"}}}})}},
       1,
       "",
       ""},
      {"a submission stream cut off",
       {"-o", "json", "submit", "--project-id", "p1"},
       true,
       {{"POST", stream, stream_answer({{"received", received}}, "drop")}},
       1,
       "The connection to the service broke off before the submission finished",
       ""},
      {"Ctrl-C in a submission stream",
       {"-o", "json", "submit", "--project-id", "p1"},
       true,
       {{"POST", stream, stream_answer({{"received", received}, {"evaluating", {{"sha", "aaa"}}}}, "stall")}},
       130,
       "Interrupted. 1 commit(s) already saved: aaa",
       "\"evaluating\""},
      {"an evaluation that failed",
       {"-o", "json", "eval", "contribution", CONTRIBUTION},
       false,
       {{"POST", evaluation, stream_answer({{"evaluating", Json::object()}, {"error", {{"message", "model gone"}}}})}},
       1,
       "",
       ""},
      {"an evaluation stream cut off",
       {"-o", "json", "eval", "contribution", CONTRIBUTION},
       false,
       {{"POST", evaluation, stream_answer({{"evaluating", Json::object()}}, "drop")}},
       1,
       "The connection to the service broke off before the evaluation finished",
       ""},
      {"Ctrl-C in an evaluation",
       {"-o", "json", "eval", "contribution", CONTRIBUTION},
       false,
       {{"POST", evaluation, stream_answer({{"evaluating", Json::object()}}, "stall")}},
       130,
       "Interrupted. Evaluation may still be running on the server.",
       "\"evaluating\""},
      {"a repository evaluation that failed",
       {"-o", "json", "eval", "repo", "https://example.com/r", "--watch"},
       false,
       {{"POST", "/v1/eval/repo/stream", stream_answer({{"cloning", Json::object()}, {"error", {{"message", "no"}}}})}},
       1,
       "",
       ""},
      {"Ctrl-C while a listing waits",
       {"-o", "json", "projects"},
       false,
       {{"GET", "/v1/projects", Json{{"hang", true}}}},
       130,
       "Interrupted.",
       "once the service has the request"},
      {"an answer that is not JSON",
       {"-o", "json", "projects"},
       false,
       {{"GET", "/v1/projects", Json{{"body", "<html>oops</html>"}}}},
       1,
       "Unexpected error: The answer to GET",
       ""},
      {"a deletion nobody can confirm",
       {"-o", "json", "projects", "--delete", "p1"},
       false,
       {},
       4,
       "Nothing was deleted: there is no terminal to ask on.\n  Run again with --yes",
       ""},
      {"a field no record has", {"projects", "--json", "id,nope"}, false, {}, 4, "Unknown JSON field: \"nope\"", ""},
      {"a jq expression that fails on the answer",
       {"projects", "--jq", ".nope"},
       false,
       {{"GET", "/v1/projects", Json{{"json", Json::array({project("p1", "one")})}}}},
       1,
       "jq: error: Cannot index array with string \"nope\"",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    for (const auto& [method, path, answer] : c.scripts) server.script(method, path, {answer});
    std::shared_ptr<vt::CommandIo> io;
    std::thread interrupter;
    app::Hooks hooks;
    hooks.make_context = [&](const shell::RunSettings& settings) {
      io = std::make_shared<vt::CommandIo>(
          settings, [this] { return client(0); }, git::Repo{c.in_repo ? repo.path() : elsewhere.path()}, env);
      commands::Context ctx = io->ctx();
      if (c.interrupt_at == "once the service has the request") {
        // Ctrl-C while the answer is awaited; a pending Ctrl-C before the request is sent would
        // end the run before it waits on anything.
        interrupter = std::thread([this] {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          sys::raise_pending(sys::PendingSignal::interrupt);
        });
      } else if (!c.interrupt_at.empty()) {
        // Ctrl-C the moment the document that shows the stream under way is written.
        struct Trigger : shell::Sink {
          std::shared_ptr<shell::Sink> to;
          std::string at;
          std::string seen;
          void write(std::string_view d) override {
            to->write(d);
            seen += d;
            if (!at.empty() && support::contains(seen, at)) {
              at.clear();
              sys::raise_pending(sys::PendingSignal::interrupt);
            }
          }
        };
        auto trigger = std::make_shared<Trigger>();
        trigger->to = ctx.out.sink;
        trigger->at = c.interrupt_at;
        ctx.out.sink = trigger;
      }
      return ctx;
    };
    const int code = app::run_cli(c.args, app::builtin_commands(), hooks, env);
    if (interrupter.joinable()) interrupter.join();
    sys::clear_pending();
    ASSERT_TRUE(io);
    EXPECT_EQ(code, c.code) << io->out() << io->err();
    std::vector<Json> documents;
    ASSERT_NO_THROW(documents = json_documents(io->out())) << io->out();
    ASSERT_FALSE(documents.empty());
    const Json& last = documents.back();
    // Only a surprise says more, on the command's standard error: the line it has in every mode.
    const bool surprise = support::starts_with(c.error_start, "Unexpected error: ");
    EXPECT_EQ(io->err(), surprise ? "ERROR: " + last.value("error", "") + "\n" : "");
    if (c.error_start.empty()) {
      EXPECT_TRUE(std::any_of(documents.begin(), documents.end(), [](const Json& d) {
        return d.value("event", "") == "error";
      })) << io->out();
    } else {
      ASSERT_TRUE(last.contains("error")) << io->out();
      EXPECT_TRUE(support::starts_with(last["error"].get<std::string>(), c.error_start)) << io->out();
    }
  }
}

// --json keeps the members named, in that order, of every record a command prints; --jq runs jq's
// language over each document. Both imply JSON, and a wrong field or expression is refused before
// anything is sent.
TEST_F(RepoCommandRunTest, FieldsAndJqShapeTheJsonAndAreCheckedBeforeAnythingIsSent) {
  const Json two = Json::array({project("p1", "one"), project("p2", "t\x1b[2Jwo")});
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;  // a pattern: jq's own words differ between its releases
    std::size_t requests;
  };
  const std::string fields =
      "  id\n  name\n  status\n  description\n  contribution_count\n  evaluation_mode\n"
      "  repository_url\n  visibility\n  created_at";
  const std::vector<Case> cases = {
      {{"projects", "--json", "name, id"},
       0,
       support::to_json_text(
           Json::array({Json{{"name", "one"}, {"id", "p1"}}, Json{{"name", "t\x1b[2Jwo"}, {"id", "p2"}}})) +
           "\n",
       "",
       1},
      {{"-o", "yaml", "projects", "--json", "id"},
       0,
       support::to_json_text(Json::array({Json{{"id", "p1"}}, Json{{"id", "p2"}}})) + "\n",
       "",
       1},
      // Strings as their text, as jq -r gives them, yet unable to drive the terminal; the rest as JSON.
      {{"projects", "--jq", ".[].name"}, 0, "one\nt^[[2Jwo\n", "", 1},
      {{"projects", "--jq", ".[0] | {id, n: .contribution_count}"}, 0, "{\n  \"id\": \"p1\",\n  \"n\": 1\n}\n", "", 1},
      {{"projects", "--json", "name", "--jq", "length"}, 0, "2\n", "", 1},
      {{"projects", "--json", "id,nope"},
       4,
       support::to_json_text(Json{{"error", "Unknown JSON field: \"nope\"\nAvailable fields:\n" + fields}}) + "\n",
       "",
       0},
      {{"projects", "--json"},
       4,
       support::to_json_text(Json{{"error", "Specify one or more comma-separated fields for --json:\n" + fields}}) +
           "\n",
       "",
       0},
      // jq's first line alone, without its "jq: error:" or the count of errors that follows it.
      {{"projects", "--jq", ".["},
       1,
       "",
       "Unexpected error: Invalid --jq expression: syntax error, unexpected [^\n]+ at <top-level>, line 1\n"
       "Run 'vorlix projects --help' for usage\\.\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(support::join(c.args, " "));
    server.reset();
    // A run refused before it sends anything has no answer to read; the count of requests says so.
    if (c.requests > 0) server.script("GET", "/v1/projects", {Json{{"json", two}}});
    vt::CaptureFd err(STDERR_FILENO);  // a usage error found by the parser goes to the process's standard error
    const Outcome o = run(c.args);
    const std::string logged = err.text();
    err.release();
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, c.out);
    EXPECT_TRUE(std::regex_match(o.err + logged, std::regex(c.err))) << o.err + logged;
    EXPECT_EQ(server.requests().size(), c.requests);
  }

  // jq's own ends: a document nested deeper than jq parses (the program reads deeper) is a failure,
  // not an abort; halt_error fails the run and halt ends the output quietly.
  const std::string deep = "[{\"id\": \"p1\", \"x\": " + std::string(300, '[') + std::string(300, ']') + "}]";
  struct Ending {
    std::string expression;
    std::string body;
    int code;
    std::string out_start;
  };
  const std::vector<Ending> endings = {
      {".[0].id", deep, 1, "{\n  \"error\": \"jq: error: Exceeds depth limit for parsing at line "},
      {"halt_error", two.dump(), 1, "{\n  \"error\": \"jq: halted with status 5: [{\\\"id\\\":\\\"p1\\\""},
      {"\"stop\\n\" | halt_error(3)", two.dump(), 1, "{\n  \"error\": \"jq: halted with status 3: stop\"\n}\n"},
      {".[0].id, halt, .[1].id", two.dump(), 0, "p1\n"},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.expression);
    server.reset();
    server.script("GET", "/v1/projects", {Json{{"body", e.body}, {"content_type", "application/json"}}});
    const Outcome o = run({"projects", "--jq", e.expression});
    EXPECT_EQ(o.code, e.code) << o.err;
    EXPECT_TRUE(support::starts_with(o.out, e.out_start)) << o.out;
    if (e.code == 0) {
      EXPECT_EQ(o.out, e.out_start);
    }
    EXPECT_LT(o.out.size(), 2000u) << "jq's echo of the document is left out";
  }

  // A single record, and every event of a stream, go through the same selection.
  server.reset();
  server.script("GET", "/v1/projects/by-repo", {Json{{"json", project("p1", "tool")}}});
  server.script("GET", "/v1/contributions", {Json{{"json", Json::array()}}});
  const Outcome status = in_repo({"status", "--json", "branch,project", "--jq", "[.branch, .project.name]"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_EQ(status.out, "[\n  \"feature\",\n  \"tool\"\n]\n");

  server.reset();
  server.script("POST", std::string("/v1/contributions/") + CONTRIBUTION + "/evaluate/stream",
                {stream_answer({{"evaluating", Json::object()}, {"scored", {{"units", 3}, {"confidence", 0.5}}}})});
  const Outcome events = run({"eval", "contribution", CONTRIBUTION, "--json", "event,units"});
  EXPECT_EQ(events.code, 0) << events.err;
  EXPECT_EQ(events.out, support::to_json_text(Json{{"event", "evaluating"}}) + "\n" +
                            support::to_json_text(Json{{"event", "scored"}, {"units", 3}}) + "\n");

  // A stream's error event is its failure: whatever was picked, the script still reads why.
  const Json error_event{{"event", "error"}, {"sha", "aaa"}, {"message", "model gone"}};
  struct Failing {
    std::vector<std::string> args;
    std::string path;
    std::string before;  // what the event before the error prints
  };
  const std::vector<Failing> failing = {
      {{"eval", "contribution", CONTRIBUTION, "--json", "units"},
       std::string("/v1/contributions/") + CONTRIBUTION + "/evaluate/stream",
       "{}\n"},
      {{"eval", "contribution", CONTRIBUTION, "--jq", ".units"},
       std::string("/v1/contributions/") + CONTRIBUTION + "/evaluate/stream",
       "null\n"},
      {{"submit", "--project-id", "p1", "--json", "units"}, "/v1/projects/p1/commits/submit/stream", "{}\n"},
  };
  for (const auto& f : failing) {
    SCOPED_TRACE(support::join(f.args, " "));
    server.reset();
    server.script(
        "POST", f.path,
        {stream_answer({{"evaluating", {{"sha", "aaa"}}}, {"error", {{"sha", "aaa"}, {"message", "model gone"}}}})});
    const Outcome o = f.args.front() == "submit" ? in_repo(f.args) : run(f.args);
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_EQ(o.out, f.before + support::to_json_text(error_event) + "\n");
  }
}

// A stream that breaks off says so in plain words and names what the service already holds, as
// Ctrl-C does; libcurl's own words follow for whoever needs them.
TEST_F(RepoCommandRunTest, ASubmissionCutOffSaysTheConnectionBrokeOffAndWhatIsSaved) {
  server.script("POST", "/v1/projects/p1/commits/submit/stream",
                {stream_answer({{"received", {{"sha", "aaa"}, {"status", "PENDING"}}}}, "drop")});
  const Outcome o = in_repo({"submit", "--project-id", "p1", "--no-context"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(
      o.err,
      "✗ The connection to the service broke off before the submission finished (transfer closed with outstanding "
      "read data remaining).\n");
  EXPECT_TRUE(support::ends_with(o.out, "✓ aaa — received\n1 commit(s) already saved: aaa\n")) << o.out;
}
