// What leaves the machine is what the repository holds and the user meant: the user's git settings
// do not change it, files git ignores stay home, and a failure is never reported as a success.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "devserver.h"
#include "git_repo.h"
#include "support/json.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::contains;
using vorlix::support::Json;
using vorlix::support::parse_json;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Every setting we know of that changes what git prints for the commands the program reads.
const char* const HOSTILE_GITCONFIG = R"([color]
	ui = always
	diff = always
	grep = always
[diff]
	external = echo EXTERNAL
	noprefix = true
	mnemonicPrefix = true
	relative = true
	context = 1
	algorithm = patience
	renames = copies
[diff "hostile"]
	textconv = tac
[log]
	showSignature = true
	decorate = full
	abbrevCommit = true
[grep]
	patternType = perl
	lineNumber = true
	fullName = true
	column = true
[core]
	quotePath = true
	abbrev = 12
[i18n]
	logOutputEncoding = ISO-8859-1
[shortlog]
	groupBy = committer
)";

// The key is cleared after `env` is copied, so these runs have none even if a caller passes one.
// Runs that must reach the service use `client_env` or `run_against` instead.
vt::RunResult run_in(const std::string& cwd, const std::vector<std::string>& args, const Env& env = {}) {
  vt::RunOptions o;
  o.cwd = cwd;
  o.env = env;
  o.env["VORLIX_API_KEY"] = std::nullopt;
  return vt::run_vorlix(args, o);
}

}  // namespace

TEST(WhatIsSent, TheUsersGitSettingsChangeNothingThatIsSentOrShown) {
  vt::GitRepo repo;
  // Ties Python files to the diff driver "hostile", whose textconv is `tac`: if git applied it,
  // the lines in their diffs would come out in reverse order.
  repo.write(".gitattributes", "*.py diff=hostile\n");
  repo.write({{"src/util.py", "def helper():\n    return 1\n"}, {"README.md", "# tool\n"}});
  // The name is not ASCII, so the Latin-1 log encoding in the hostile settings would change its
  // bytes if the program let it through.
  repo.commit("Start", "Zoë Ärger", "zoe@example.com");
  // Enough lines for a medium-sized tree, where import counts are part of the ranking.
  std::string big;
  // Makes 297,780 bytes: 10 fixed characters on each of 16,000 lines, plus the digits of `i`
  // twice.
  for (int i = 0; i < 16000; ++i) big += "value_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  repo.write({{"src/app.py", "import util\nfrom util import helper\n\nprint(helper())\n"},
              {"src/data_table.py", big},
              {"tests/test_util.py", "import util\n\n\ndef test_helper():\n    assert util.helper() == 1\n"}});
  repo.commit("Use the helper\n\nThe app prints what it returns.", "Zoë Ärger", "zoe@example.com");
  // Rename and edit go into one commit. The first line, 14 of the file's 27 bytes, stays the same,
  // which is just over the 50% git asks for by default to call it a rename.
  repo.git({"mv", "src/util.py", "src/utils_core.py"});
  repo.write("src/utils_core.py", "def helper():\n    return 2\n");
  repo.commit("Rename the helper's file");
  repo.set_remote("https://example.com/acme/tool.git");

  vt::TempDir config;
  // An empty file instead of no setting at all, so the plain run does not pick up the global
  // configuration of whoever runs the tests.
  vt::write_file(config / "empty", "");
  vt::write_file(config / "hostile", HOSTILE_GITCONFIG);
  // The range covers the last two commits, in JSON and in human form; the fingerprint and the code
  // evaluation read the repository by other routes.
  const std::vector<std::vector<std::string>> commands = {
      {"-o", "json", "submit", "HEAD~2..HEAD", "--dry-run", "--full-context"},
      {"-o", "json", "submit", "--dry-run", "--full-context"},
      {"submit", "HEAD~2..HEAD", "--dry-run"},
      {"-o", "json", "fingerprint", "--dry-run"},
      {"-o", "json", "eval", "code", ".", "--dry-run"},
  };
  // The time of a fingerprint is the one part of any output that may differ between two runs.
  const auto timeless = [](const std::string& out) {
    // Cuts out the whole field, name included, so two runs on either side of a clock tick still
    // compare equal.
    return std::regex_replace(out, std::regex(R"("fingerprinted_at": "[^"]*")"), "");
  };
  vt::DevServer server;
  // From `src`, the setting `diff.relative` would drop files outside that directory and shorten
  // the paths of the rest; from the root it would change nothing.
  for (const std::string& where : {repo.path(), repo / "src"}) {
    for (const auto& args : commands) {
      SCOPED_TRACE(where + ": " + vorlix::support::join(args, " "));
      const auto plain = run_in(where, args, {{"GIT_CONFIG_GLOBAL", config / "empty"}});
      const auto hostile = run_in(where, args, {{"GIT_CONFIG_GLOBAL", config / "hostile"}});
      // Stops here if the plain run fails, because two runs failing alike would also compare
      // equal.
      ASSERT_EQ(plain.exit_code, 0) << plain.err;
      EXPECT_EQ(hostile.exit_code, 0) << hostile.err;
      EXPECT_EQ(timeless(hostile.out), timeless(plain.out));
      EXPECT_FALSE(contains(plain.out, "\x1b[")) << plain.out;
    }
    // What a full-context submission sends: commit records, diffs and context bundles.
    std::vector<Json> bodies;
    for (const char* file : {"empty", "hostile"}) {
      server.reset();
      // The 500 ends the submission once its body has arrived. Only the body matters here, so the
      // run's own result is not looked at.
      server.script("POST", "/v1/projects/p1/commits/submit/stream", {Json{{"status", 500}, {"json", Json::object()}}});
      Env env = vt::client_env(server);
      env["GIT_CONFIG_GLOBAL"] = config / file;
      // A retry would send the body again and upset the count of two bodies below.
      env["VORLIX_MAX_RETRIES"] = "0";
      vt::RunOptions o;
      o.cwd = where;
      o.env = env;
      vt::run_vorlix({"submit", "HEAD~2..HEAD", "--full-context", "--project-id", "p1"}, o);
      for (const auto& r : server.requests()) {
        // Other requests of the run, if there are any, are not part of the comparison.
        if (r["path"] != "/v1/projects/p1/commits/submit/stream") continue;
        Json body = parse_json(r["body"].get<std::string>());
        // How long a bundle took to gather is measured, not read from git.
        for (auto& commit : body["commits"]) commit["context_bundle"]["stats"].erase("retrieval_ms");
        bodies.push_back(std::move(body));
      }
    }
    // One body for each configuration; the lines below index both, so a wrong count has to stop
    // the test.
    ASSERT_EQ(bodies.size(), 2u);
    // Compared without printing: the bodies hold a diff of 50 KB.
    EXPECT_TRUE(bodies[1] == bodies[0]) << "the hostile configuration changed the submission";
    // Equal bodies could still be wrong in the same way, so the one sent under the hostile
    // settings is also checked for content. Its first commit is the older of the range, the one
    // that adds `src/app.py`.
    const Json& first = bodies[1]["commits"][0];
    const std::string diff = first.value("diff", "");
    // The `a/` and `b/` prefixes would be missing with `noprefix`, and the path counts from the
    // repository root even when the command ran in `src`.
    EXPECT_TRUE(contains(diff, "diff --git a/src/app.py b/src/app.py\n")) << diff.substr(0, 300);
    EXPECT_TRUE(contains(diff, "+import util\n")) << diff.substr(0, 300);
    EXPECT_TRUE(first.contains("context_bundle")) << first.dump();
    // The name arrives as UTF-8, not in the encoding the hostile settings ask for.
    EXPECT_EQ(first["author_name"], "Zoë Ärger");
  }
}

// Ignore rules come from four places: the root `.gitignore`, one in a subdirectory,
// `.git/info/exclude` and the file named by `core.excludesFile`. A sample that honours just some
// of them would pick up a file listed below.
TEST(WhatIsSent, FilesThatGitIgnoresAreNeverSampled) {
  vt::GitRepo repo;
  repo.write({{".gitignore", "local_settings.py\nsecrets.yaml\n"},
              {"app.py", "print('app')\n"},
              {"deploy/.gitignore", "generated.py\n"},
              {"deploy/run.py", "print('run')\n"},
              {"kept_settings.py", "DEBUG = True\n"}});
  repo.commit("Start");
  // Tracked before the pattern came: git still tracks it, so it stays in.
  vt::write_file(repo / ".gitignore", "local_settings.py\nsecrets.yaml\nkept_settings.py\n");
  // None of these is tracked, and each matches a rule: the first two the root `.gitignore`, the
  // third `deploy/.gitignore`, `scratch.py` the exclude file and `notes.py` the user's own ignore
  // file.
  repo.write({{"local_settings.py", "SECRET_KEY = \"s3cr3t\"\n"},
              {"secrets.yaml", "token: s3cr3t\n"},
              {"deploy/generated.py", "X = 1\n"},
              {"scratch.py", "draft = 1\n"},
              {"notes.py", "todo = 1\n"}});
  vt::write_file(repo / ".git/info/exclude", "scratch.py\n");
  vt::TempDir config;
  vt::write_file(config / "ignore", "notes.py\n");
  // The user's ignore file lies outside the repository, so git learns of it through the global
  // configuration alone.
  vt::write_file(config / "gitconfig", "[core]\n\texcludesFile = " + config / "ignore" + "\n");
  const Env env{{"GIT_CONFIG_GLOBAL", config / "gitconfig"}};

  const auto json = run_in(repo.path(), {"-o", "json", "eval", "code", ".", "--dry-run"}, env);
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const Json out = parse_json(json.out);
  // A set, so the check does not depend on the order in which files are ranked.
  std::set<std::string> paths;
  for (const auto& f : out["files"]) paths.insert(f["path"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{"app.py", "deploy/run.py", "kept_settings.py"}));
  // The five are local_settings.py, secrets.yaml, deploy/generated.py, scratch.py and notes.py.
  // `kept_settings.py` matches a pattern too but is tracked, so it is not counted.
  EXPECT_EQ(out["ignored_files_skipped"], 5);
  EXPECT_FALSE(contains(json.out, "s3cr3t"));

  // Named as targets they stay out too; the header says how many were left out.
  const auto human = run_in(repo.path(), {"eval", "code", "local_settings.py", "app.py", "--dry-run"}, env);
  EXPECT_EQ(human.exit_code, 0) << human.err;
  EXPECT_TRUE(contains(human.err, "\nLeft out 1 file(s) that git ignores\n")) << human.err;
  // The header goes to standard error and the file list to standard output, so the name is looked
  // for in the list.
  EXPECT_FALSE(contains(human.out, "local_settings.py")) << human.out;

  // Outside a work tree there is no ignore rule to apply.
  vt::TempDir plain;
  // A `.gitignore` that names the file is present, but without a repository around it the file is
  // still selected and nothing counts as skipped.
  vt::write_file(plain / ".gitignore", "local_settings.py\n");
  vt::write_file(plain / "local_settings.py", "DEBUG = 1\n");
  const Json outside = parse_json(run_in(plain.path(), {"-o", "json", "eval", "code", ".", "--dry-run"}).out);
  EXPECT_EQ(outside["files_selected"], 1);
  EXPECT_EQ(outside["ignored_files_skipped"], 0);
}

// A path git refuses to judge (inside a submodule, named through a link, read as pathspec magic)
// never makes the other rules drop; when git cannot answer at all, nothing is sent.
TEST(WhatIsSent, IgnoredFilesStayHomeWhateverGitRefuses) {
  // Becomes the submodule `shared` below. Git will not check a path inside a submodule against the
  // outer repository's rules and reports an error instead.
  vt::GitRepo sub;
  sub.write("lib.py", "def f():\n    return 1\n");
  sub.commit("lib");
  vt::GitRepo repo;
  // The last name begins like git's pathspec magic, `:(...)`, so git would misread it unless it is
  // passed as a literal path.
  repo.write({{".gitignore", "secrets.py\n"}, {"app.py", "print('app')\n"}, {":(evil).py", "e = 1\n"}});
  // Newer git refuses to clone a submodule from a local path unless the file protocol is allowed,
  // hence the setting for this one command.
  repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.path(), "shared"});
  repo.commit("base");
  // Written after the commit, so it stays untracked and the ignore rule applies to it.
  repo.write("secrets.py", "KEY = 's3cr3t'\n");
  // The link points at the repository itself, so `here/secrets.py` is the ignored file under
  // another name, one that git refuses to follow.
  std::filesystem::create_symlink(".", repo / "here");

  vt::DevServer server;
  // `answered`: the run gets as far as scoring, whose answer is scripted.
  const auto sent = [&](const std::vector<std::string>& targets, bool answered = true) {
    // Clears the requests and scripts of the previous run, so the bodies gathered below belong to
    // this run alone.
    server.reset();
    if (answered) server.script("POST", "/v1/contributions/score-paths", {Json{{"json", {{"id", "c1"}}}}});
    std::vector<std::string> args = {"eval", "code", "-r", "--project-id", "p1"};
    args.insert(args.end(), targets.begin(), targets.end());
    const auto r = vt::run_against(server, args, {}, repo.path());
    std::string bodies;
    // The bodies of all requests are joined, so the secret is found whichever request might carry
    // it.
    for (const auto& request : server.requests()) bodies += request["body"].get<std::string>();
    return std::make_pair(r, bodies);
  };
  // Once the whole tree, once the ignored file through the link beside an ordinary one. The
  // ordinary file must be sent both times, so leaving everything out does not pass.
  for (const auto& targets : {std::vector<std::string>{"."}, std::vector<std::string>{"here/secrets.py", "app.py"}}) {
    SCOPED_TRACE(targets.front());
    const auto [r, bodies] = sent(targets);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(bodies, "print('app')")) << bodies;
    EXPECT_FALSE(contains(bodies, "s3cr3t")) << bodies;
  }
  // The files git refused to judge are not ignored by any rule, so they still have to be sent.
  const auto [all, bodies] = sent({"."});
  EXPECT_TRUE(contains(bodies, "shared/lib.py")) << bodies;
  EXPECT_TRUE(contains(bodies, ":(evil).py")) << bodies;

  // Seven bytes are too few for an index, so each git command that reads it fails. This comes last
  // because the repository cannot be used afterwards.
  vt::write_file(repo / ".git/index", "damaged");
  const auto [broken, none] = sent({"."}, false);
  EXPECT_EQ(broken.exit_code, 1);
  // git's reason, not the program's own git command line.
  EXPECT_EQ(broken.err, "✗ Failed to read git ignore rules: .git/index: index file smaller than expected\n");
  EXPECT_EQ(none, "");
  // Empty bodies alone would not rule out a request without a body, so the list of requests must
  // be empty as well.
  EXPECT_TRUE(server.requests().empty());
}

TEST(WhatIsSent, OutputThatCannotBeWrittenIsAFailureAndAClosedPipeIsNot) {
  vt::DevServer server;
  // Gives `-o json projects` a project to print.
  server.script("GET", "/v1/projects", {Json{{"json", Json::array({{{"id", "p1"}, {"name", "one"}}})}}});
  vt::TempDir dir;
  vt::write_file(dir / "a.py", "x = 1\n");
  const std::string vorlix = vt::binary_path("vorlix");
  const std::vector<std::string> commands = {"--version", "completion bash", "-o json projects",
                                             "eval code a.py --dry-run"};
  for (const auto& command : commands) {
    SCOPED_TRACE(command);
    vt::RunOptions o;
    o.cwd = dir.path();
    o.env = vt::client_env(server);
    // `/dev/full` refuses each write with "no space left". `exec` replaces the shell with the
    // program, so the status seen is the program's own.
    const auto full = vt::run_vorlix({"/bin/bash", "-c", "exec " + vorlix + " " + command + " > /dev/full"}, o);
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_TRUE(contains(full.err, "✗ Cannot write output: No space left on device\n")) << full.err;
    // A reader that went away ends the program quietly: by SIGPIPE as before, or with EPIPE when
    // the signal is ignored.
    const std::string closed = vorlix + " " + command + " | (exec <&-; sleep 0.1)";
    // Only the dry run's summary and note for the reader, which a pipe gets on standard error: the
    // summary comes before the rows that meet the closed pipe.
    const bool dry_run = command == "eval code a.py --dry-run";
    const std::string summary = dry_run ? "Scanned 1 file(s), 1 lines | tier=small strategy=all\n"
                                          "Selected 1 files within 20,000 token budget (1 used)\n"
                                        : "";
    // `pipefail` lets the program's status through instead of the reader's. It is not checked
    // here, because death by SIGPIPE gives a status other than 0.
    const auto piped = vt::run_vorlix({"/bin/bash", "-c", "set -o pipefail; " + closed}, o);
    EXPECT_EQ(piped.err, summary);
    // An ignored signal stays ignored in the programs the shell starts, so the write returns EPIPE
    // and the program has to end by itself, with status 0.
    const auto ignored = vt::run_vorlix({"/bin/bash", "-c", "set -o pipefail; trap '' PIPE; " + closed}, o);
    EXPECT_EQ(ignored.exit_code, 0);
    // Without the signal the dry run lives on to its closing note, which the run above does not
    // reach.
    EXPECT_EQ(ignored.err, summary + (dry_run ? "Remove --dry-run to submit for scoring.\n" : ""));
  }
}

TEST(WhatIsSent, ARedirectIsAFailureThatSaysWhereItPointed) {
  vt::DevServer server;
  vt::GitRepo repo;
  repo.commit("first");
  repo.set_remote("https://example.com/acme/tool.git");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method, path;
    // What a mistaken success would print: the word of the human output, or for the JSON list the
    // empty array that the redirect carries as its body.
    std::string must_not_print;
  } cases[] = {
      {"delete", {"projects", "--delete", "p1", "--yes"}, "DELETE", "/v1/projects/p1", "Deleted"},
      {"list", {"-o", "json", "projects"}, "GET", "/v1/projects", "[]"},
      {"submit", {"submit", "--project-id", "p1"}, "POST", "/v1/projects/p1/commits/submit/stream", "submitted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    // The body is a valid empty list, so a program that looked at the body and not at the status
    // would show "no projects". The address holds a user name and password that must not come out
    // in the message.
    server.script(c.method, c.path,
                  {Json{{"status", 301},
                        {"headers", {{"Location", "https://user:pw@elsewhere.example/v1/x"}}},
                        {"json", Json::array()}}});
    // Three retries are allowed on purpose: if a redirect were retried, the count below would be 4
    // instead of 1.
    const auto r = vt::run_against(server, c.args, {{"VORLIX_MAX_RETRIES", "3"}}, repo.path());
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, "redirect to https://elsewhere.example/v1/x; check the API URL"))
        << r.out << r.err;
    EXPECT_FALSE(contains(r.out + r.err, "pw@"));
    EXPECT_FALSE(contains(r.out, c.must_not_print)) << r.out;
    int asked = 0;
    for (const auto& request : server.requests()) asked += request["path"] == c.path ? 1 : 0;
    // Requests to the scripted path are counted, so a repeat of the call shows up here.
    EXPECT_EQ(asked, 1) << "neither followed nor retried";
  }
}

// Errors, logs, doctor's report and the login summary each print the API address. The cases go
// through them one after another and expect the address without the user name and password.
TEST(WhatIsSent, CredentialsInTheApiUrlAreNeverShown) {
  vt::DevServer server;
  const std::string secret = "S3cr3tPW";
  const auto with_credentials = [&](int port) {
    return "http://alice:" + secret + "@127.0.0.1:" + std::to_string(port);
  };
  const std::string down = with_credentials(vt::unused_port());
  const std::string up = with_credentials(server.port());
  // The answers are given in order: 503 to the first request, an empty list to the retry. The
  // first case never reaches this server, so both are still there for the --debug case, which
  // retries once and ends with 0. Keep the cases in that order.
  server.script("GET", "/v1/projects",
                {Json{{"status", 503}, {"json", {{"detail", "busy"}}}}, Json{{"json", Json::array()}}});
  // Every run here retries once; the shown address is the point, not the length of the wait.
  const std::map<std::string, std::optional<std::string>> retry_once = {{"VORLIX_MAX_RETRIES", "1"},
                                                                        {"VORLIX_TEST_RETRY_SECONDS", "0.05"}};
  struct Case {
    std::string name;
    std::string url;
    std::vector<std::string> args;
    int exit_code;      // -1: not checked (doctor fails other checks here)
    std::string shown;  // what must show in its place
  } cases[] = {
      {"unreachable, with -v", down, {"-v", "projects"}, 1, "Cannot connect to http://127.0.0.1:"},
      {"a retried answer, with --debug", up, {"--debug", "projects"}, 0, "(http://127.0.0.1:"},
      {"doctor", up, {"doctor"}, -1, "API reachable  (http://127.0.0.1:"},
      {"doctor in JSON", up, {"-o", "json", "doctor"}, -1, "\"detail\": \"http://127.0.0.1:"},
      {"login", up, {"login", "--key", vt::DevServer::API_KEY, "--url", up}, 0, "API URL: http://127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy for each case, since the address is added to it.
    auto env = retry_once;
    env["VORLIX_API_URL"] = c.url;
    const auto r = vt::run_against(server, c.args, env);
    if (c.exit_code >= 0) {
      EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    }
    // Both output streams are searched, for the password and, on the next line, for the user name,
    // as either could show without the other.
    EXPECT_FALSE(contains(r.out + r.err, secret)) << r.out << r.err;
    EXPECT_FALSE(contains(r.out + r.err, "alice")) << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, c.shown)) << r.out << r.err;
  }
  // The wait before a retry, shown on a terminal.
  vt::RunOptions o;
  o.env = vt::client_env(server);
  o.env["VORLIX_API_URL"] = down;
  // `insert` leaves existing entries alone, so this adds the retry settings without touching the
  // address set just above.
  o.env.insert(retry_once.begin(), retry_once.end());
  // The line about the coming retry is shown on a terminal only, so the piped runs above cannot
  // cover it.
  const auto r = vt::run_in_pty({"projects"}, o);
  EXPECT_TRUE(contains(r.out, "Cannot reach http://127.0.0.1:")) << r.out;
  EXPECT_FALSE(contains(r.out, secret)) << r.out;
}

// The four commands that work on the repository's project find it one way, and each says the same,
// with the same status, when it cannot tell which project that is.
TEST(WhatIsSent, EveryCommandFindsTheRepositorysProjectOneWay) {
  vt::DevServer server;
  vt::GitRepo repo;
  repo.write("a.py", "x = 1\n");
  repo.commit("first");
  struct Command {
    std::vector<std::string> args;
    // Put in place of `{hint}` in the expected text, for example "vorlix index --project-id <id>".
    std::string hint;  // how the hint names the command
    bool creates;      // creates the project when the service knows none
  };
  const std::vector<Command> commands = {
      {{"submit", "--no-context"}, "submit", true},
      {{"eval", "code", "a.py"}, "eval code <targets>", true},
      {{"index"}, "index", false},
      {{"fingerprint"}, "fingerprint", false},
  };
  const std::string url = "example.com/acme/tool";
  // A successful answer that lacks just the id, so the status alone does not tell that it is
  // useless.
  const Json without_id{{"json", {{"name", "tool"}}}};
  // Leads a creating command on to the creation request, while the others stop with "No project
  // found".
  const Json not_found{{"status", 404}, {"json", {{"detail", "no project"}}}};
  struct Case {
    std::string name;
    std::vector<std::string> extra;  // after the command's own words
    bool remote;
    std::vector<std::tuple<std::string, std::string, Json>> scripts;
    // The status and the whole error; for a command that creates the project, the ones of `created`.
    int code;
    // `error` is the value in the JSON output; `text` is how the human message on standard error
    // ends, hints included.
    std::string error, text;
    // The defaults let a case leave these out when creating commands fail just like the others.
    bool created_applies = false;
    int created_code = 0;
    std::string created_error{}, created_text{};
  };
  const std::string no_remote = "No remote URL and no --project-id specified";
  const std::string no_remote_text =
      "✗ No remote URL and no --project-id specified.\n  Set a remote: git remote add origin <url>\n"
      "  Or specify: vorlix {hint} --project-id <id>\n";
  // The first two cases script nothing: without a remote, the command has to give up before it
  // asks the service.
  const std::vector<Case> cases = {
      {"no remote and no --project-id", {}, false, {}, 4, no_remote, no_remote_text},
      {"an empty --project-id and no remote", {"--project-id", ""}, false, {}, 4, no_remote, no_remote_text},
      {"a project record without an id",
       {},
       true,
       {{"GET", "/v1/projects/by-repo", without_id}},
       1,
       "Invalid answer from the service: the project found for the repository has no id",
       "✗ Invalid answer from the service: the project found for the repository has no id\n"},
      {"a created project without an id",
       {},
       true,
       {{"GET", "/v1/projects/by-repo", not_found},
        {"POST", "/v1/projects/from-repo", Json{{"json", {{"name", "tool"}}}}}},
       3,
       "No project found for " + url,
       "✗ No project found for " + url + ".\n  Run: vorlix add\n",
       true,
       1,
       "Invalid answer from the service: the created project has no id",
       "✗ Invalid answer from the service: the created project has no id\n"},
      {"the creation fails",
       {},
       true,
       {{"GET", "/v1/projects/by-repo", not_found},
        {"POST", "/v1/projects/from-repo", Json{{"status", 400}, {"json", {{"detail", "not a repository"}}}}}},
       3,
       "No project found for " + url,
       "✗ No project found for " + url + ".\n  Run: vorlix add\n",
       true,
       4,
       "Failed to create project: API error 400: not a repository",
       "✗ Failed to create project: API error 400: not a repository\n"},
  };
  // With retries, a failed request would be sent again and the exact request count would not hold.
  const Env env{{"VORLIX_MAX_RETRIES", "0"}};
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      for (const bool json : {false, true}) {
        SCOPED_TRACE(vorlix::support::join(command.args, " ") + ": " + c.name + (json ? " (JSON)" : ""));
        // The repository is shared by all runs, so the remote of the run before must go. Git fails
        // when asked to remove one that is not there, hence the question first.
        if (!repo.git({"remote"}).empty()) repo.git({"remote", "remove", "origin"});
        if (c.remote) repo.set_remote("https://" + url + ".git");
        server.reset();
        // A command that creates no project is never asked to: its creation is not scripted.
        std::size_t asked = 0;
        for (const auto& [method, path, answer] : c.scripts) {
          if (method == "POST" && !command.creates) continue;
          server.script(method, path, {answer});
          // Counts the requests to expect, one for each scripted answer. When the creation fails
          // that is 2 for `submit` and 1 for `index`; without a remote it is 0.
          ++asked;
        }
        // The output option is placed before the command's own words, the case's extra words after
        // them.
        std::vector<std::string> args = json ? std::vector<std::string>{"-o", "json"} : std::vector<std::string>{};
        args.insert(args.end(), command.args.begin(), command.args.end());
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = vt::run_against(server, args, env, repo.path());
        // A creating command differs from the others only in the cases that get as far as the
        // creation.
        const bool created = command.creates && c.created_applies;
        const int code = created ? c.created_code : c.code;
        const std::string error = created ? c.created_error : c.error;
        std::string text = created ? c.created_text : c.text;
        text = vorlix::support::replace_all(text, "{hint}", command.hint);
        EXPECT_EQ(r.exit_code, code) << r.out << r.err;
        if (json) {
          // The whole of standard output is compared, so nothing may stand before or after the
          // JSON object.
          EXPECT_EQ(r.out, vorlix::support::to_json_text(Json{{"error", error}}) + "\n") << r.err;
        } else {
          // Only the end is compared, since a command may write other lines to standard error
          // before it fails.
          EXPECT_TRUE(vorlix::support::ends_with(r.err, text)) << r.err;
        }
        // Nothing is sent past the project: no request to a project without an id, no scoring.
        EXPECT_EQ(server.requests().size(), asked) << server.requests().dump();
      }
    }
  }
}

// An empty --project-id counts as none given: the project is the remote's, never the empty one.
TEST(WhatIsSent, AnEmptyProjectIdFallsBackToTheRemotesProject) {
  vt::DevServer server;
  vt::GitRepo repo;
  repo.write("a.py", "x = 1\n");
  repo.commit("first");
  repo.set_remote("https://example.com/acme/tool.git");
  const std::vector<std::vector<std::string>> commands = {
      {"submit", "--no-context"}, {"eval", "code", "a.py"}, {"index"}, {"fingerprint"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(vorlix::support::join(args, " "));
    server.reset();
    server.script("GET", "/v1/projects/by-repo", {Json{{"json", {{"id", "p7"}, {"name", "tool"}}}}});
    std::vector<std::string> typed = args;
    typed.insert(typed.end(), {"--project-id", ""});
    // The requests after the lookup are not scripted, so how the run ends is of no interest and
    // its result is dropped.
    vt::run_against(server, typed, {{"VORLIX_MAX_RETRIES", "0"}}, repo.path());
    const Json requests = server.requests();
    // The lookup plus at least one request that uses its id; with fewer, the loop below would
    // check nothing and still pass.
    ASSERT_GE(requests.size(), 2u) << requests.dump();
    EXPECT_EQ(requests[0]["path"], "/v1/projects/by-repo");
    for (std::size_t i = 1; i < requests.size(); ++i) {
      const std::string path = requests[i]["path"].get<std::string>();
      // Two slashes in a row are what an empty id leaves in a path.
      EXPECT_FALSE(contains(path, "//")) << path;
      const std::string body = requests[i]["body"].get<std::string>();
      // The id may travel in the path or in the body. The body is matched as text, without a space
      // after the colon.
      EXPECT_TRUE(contains(path, "/v1/projects/p7/") || contains(body, "\"project_id\":\"p7\"")) << path << " " << body;
    }
  }
}

// The service answers with a success status, but what the command needs from it is missing. The
// command must then end with 1 and say so, and not report work that did not happen.
TEST(WhatIsSent, AnAnswerWithoutWhatTheCommandNeedsIsNoSuccess) {
  vt::DevServer server;
  vt::GitRepo repo;
  repo.write("a.py", "x = 1\n");
  repo.commit("first");
  repo.set_remote("https://example.com/acme/tool.git");
  const std::string contribution = "3F2B8C1E-0A4D-4E5F-9B6A-7C8D9E0F1A2B";
  // Two ways to answer with nothing: no body at all here, and below a valid JSON object without a
  // single field.
  const Json empty_body{{"status", 204}, {"body", ""}};
  const Json empty_object{{"json", Json::object()}};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method, path;
    Json answer;
  } cases[] = {
      {"create, no content", {"projects", "--create", "X"}, "POST", "/v1/projects", empty_body},
      {"create, no id", {"projects", "--create", "X"}, "POST", "/v1/projects", empty_object},
      {"create, no id (json)", {"-o", "json", "projects", "--create", "X"}, "POST", "/v1/projects", empty_object},
      {"add, no project", {"add", "https://example.com/a/b"}, "POST", "/v1/projects/from-repo", empty_object},
      {"stream, plain JSON",
       {"eval", "contribution", contribution},
       "POST",
       "/v1/contributions/" + contribution + "/evaluate/stream",
       empty_object},
      {"submit stream, plain JSON",
       {"submit", "--project-id", "p1", "--no-context"},
       "POST",
       "/v1/projects/p1/commits/submit/stream",
       empty_object},
      {"submit, created project without id",
       {"submit", "--no-context"},
       "POST",
       "/v1/projects/from-repo",
       empty_object},
      {"submit, created project without id (json)",
       {"-o", "json", "submit", "--no-context"},
       "POST",
       "/v1/projects/from-repo",
       empty_object},
      {"submit, project found without id",
       {"submit", "--no-context"},
       "GET",
       "/v1/projects/by-repo",
       Json{{"json", {{"name", "tool"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    // Just the one request that matters to the case is scripted; for `submit` without a project
    // id, that is either the lookup or the creation.
    server.script(c.method, c.path, {c.answer});
    // Without retries, the unusable answer is the one the command has to deal with.
    const auto r = vt::run_against(server, c.args, {{"VORLIX_MAX_RETRIES", "0"}}, repo.path());
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, "Invalid answer from the service")) << r.out << r.err;
    // A tick anywhere in the output would tell the user that something worked, even with the error
    // next to it.
    EXPECT_FALSE(contains(r.out + r.err, "✓")) << r.out << r.err;
  }
}
