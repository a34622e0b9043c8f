// Credentials planted in a repository never reach the stand-in, whatever the command and the way
// it sends; the rest of the change still does, the user is told where each value was, and only the
// user's explicit word (the line marker, --allow-secrets) lets a value through.
#include <gtest/gtest.h>

#include "devserver.h"
#include "fake_secrets.h"
#include "git_repo.h"
#include "secrets/scanner.h"
#include "support/json.h"
#include "support/text.h"
#include "support/utf8.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::contains;
using vorlix::support::Json;
using vorlix::support::parse_json;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Request paths are matched by their ending. This one does not end in "/commits/submit", so
// body_ending can tell the streaming endpoint from the plain one that a long range uses.
constexpr const char* SUBMIT_STREAM = "/commits/submit/stream";
constexpr const char* SCORE_PATHS_ENDPOINT = "/v1/contributions/score-paths";

// Asks the real scanner for the rule's name instead of fixing it in the tests, so the expected
// texts follow the scanner. The value is wrapped in an assignment like those planted in the
// repository. If nothing is found, a placeholder is returned, because front() on an empty result
// is undefined.
std::string rule_of(const std::string& value) {
  const auto found = vorlix::secrets::scan("TOKEN = \"" + value + "\"\n");
  return found.empty() ? "(not a finding)" : found.front().rule;
}

class SecretGuardTest : public ::testing::Test {
 protected:
  // The order of the commits matters. settings.py belongs to the first commit, so its token is not
  // in the head commit's diff and can reach a submission of that commit just through the context
  // bundle, which picks the file up because app.py imports it. Changing lines in these texts
  // shifts the line numbers expected below.
  SecretGuardTest() {
    repo.write({{"README.md", "# tool\n"}, {"settings.py", "NAME = 'tool'\nAPI_TOKEN = \"" + related + "\"\n"}});
    repo.commit("Start");
    repo.write("app.py", "import settings\n\nCLIENT_TOKEN = \"" + in_diff + "\"\nprint(settings.NAME)\n");
    head = repo.commit("Call the service\n\nTried with " + in_message + " first.");
    repo.set_remote("https://example.com/acme/tool.git");
  }

  vt::RunResult run(const std::vector<std::string>& args, Env env = {}) {
    // emplace keeps an entry that is already there, so a test can still pass its own retry count.
    env.emplace("VORLIX_MAX_RETRIES", "0");
    return vt::run_against(server, args, env, repo.path());
  }
  // Every request body the stand-in received, as one text.
  std::string sent() const {
    std::string all;
    for (const auto& r : server.requests()) all += r["body"].get<std::string>() + "\n";
    return all;
  }
  // Returns the first matching request, so a second run against the same endpoint is not what a
  // test sees here. ADD_FAILURE is used because the ASSERT macros cannot be used in a function
  // that returns a value; the test goes on with a null body.
  Json body_ending(const std::string& path_end) const {
    for (const auto& r : server.requests())
      if (vorlix::support::ends_with(r["path"].get<std::string>(), path_end))
        return parse_json(r["body"].get<std::string>());
    ADD_FAILURE() << "nothing sent to …" << path_end;
    return nullptr;
  }
  // Covers the three planted tokens and no others. A token that a test makes for itself may
  // therefore be sent while this check still holds.
  void expect_no_value(const std::string& text) const {
    for (const auto& v : {in_message, in_diff, related}) EXPECT_FALSE(contains(text, v)) << v << " in:\n" << text;
  }

  vt::DevServer server;
  vt::GitRepo repo;
  const std::string in_message = vt::fake_github_token();
  const std::string in_diff = vt::fake_github_token();
  const std::string related = vt::fake_github_token();
  // Must stay below in_diff, since members are initialised in the order they are declared. The
  // tests expect this one rule for all three tokens, which come from the same generator.
  const std::string rule = rule_of(in_diff);
  std::string head;
};

}  // namespace

TEST_F(SecretGuardTest, AFullContextSubmissionSendsTheChangeWithEveryValueRedacted) {
  vt::TempDir dir;
  const std::string summary = dir / "summary.md";
  const auto r = run({"--debug", "submit", "--full-context"}, {{"GITHUB_STEP_SUMMARY", summary}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string marker = "[redacted: " + rule + "]";
  const Json commit = body_ending(SUBMIT_STREAM)["commits"][0];
  EXPECT_EQ(commit["message"], "Call the service\n\nTried with " + marker + " first.");
  const std::string diff = commit["diff"];
  EXPECT_TRUE(contains(diff, "+import settings\n+\n+CLIENT_TOKEN = \"" + marker + "\"\n+print(settings.NAME)")) << diff;
  // The bundle is compared as JSON text, where line breaks and quotes are escaped. That is why the
  // expected string below has a doubled backslash before n and before the quotes.
  const std::string bundle = vorlix::support::to_json_text(commit["context_bundle"]);
  EXPECT_TRUE(contains(bundle, "NAME = 'tool'\\nAPI_TOKEN = \\\"" + marker + "\\\"")) << bundle;
  expect_no_value(sent());

  const std::string sha = head.substr(0, 8);
  // The findings are listed as message, changed file, related file. A finding in the message has
  // no path, so the word "message" takes its place.
  EXPECT_TRUE(contains(r.err,
                       "⚠ 3 possible credentials found; redacted before sending:\n"
                       "  " +
                           sha + " message:3  " + rule +
                           "\n"
                           "  " +
                           sha + " app.py:3  " + rule +
                           "\n"
                           "  " +
                           sha + " settings.py:2  " + rule + "\n"))
      << r.err;
  expect_no_value(r.out + r.err);  // the debug log included
  const std::string markdown = vt::read_file(summary);
  EXPECT_TRUE(contains(markdown, "3 possible credentials found; redacted before sending")) << markdown;
  expect_no_value(markdown);

  // A script gets the places as data, in the final result; the exit status stays a success.
  server.reset();
  const auto json = run({"-o", "json", "submit", "--full-context"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // The output is a series of indented JSON events, so the last one is cut out from its opening
  // brace to the end. Were there no such event, rfind would give npos and substr would throw.
  const Json complete = parse_json(json.out.substr(json.out.rfind("{\n  \"event\"")));
  ASSERT_EQ(complete["event"], "complete") << json.out;
  // The same three places as in the text above, in the same order; here the message is marked by a
  // null path.
  EXPECT_EQ(complete["secret_findings"],
            (Json::array({Json{{"path", nullptr}, {"line", 3}, {"rule", rule}, {"commit", sha}},
                          Json{{"path", "app.py"}, {"line", 3}, {"rule", rule}, {"commit", sha}},
                          Json{{"path", "settings.py"}, {"line", 2}, {"rule", rule}, {"commit", sha}}})));
  expect_no_value(json.out + json.err + sent());
}

// More than ten commits go to the plain endpoint in bounded requests, each record guarded as it is
// prepared; the merged result carries the findings.
TEST_F(SecretGuardTest, ALongRangeIsRedactedRequestByRequest) {
  // Ten commits on top of the fixture's two make twelve. HEAD~11 is the first of them and is
  // excluded by the range, which leaves eleven: the one with the credentials and ten harmless
  // notes.
  for (int i = 0; i < 10; ++i) {
    repo.write("notes/" + std::to_string(i) + ".txt", "note " + std::to_string(i) + "\n");
    repo.commit("Note " + std::to_string(i));
  }
  const auto r = run({"-o", "json", "submit", "HEAD~11..HEAD", "--full-context"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json body = body_ending("/commits/submit");
  ASSERT_EQ(body["commits"].size(), 11u);
  // The oldest commit of the range comes first, so index 0 is the one that adds app.py.
  EXPECT_TRUE(contains(body["commits"][0]["diff"].get<std::string>(), "+print(settings.NAME)"))
      << body["commits"][0].dump();
  expect_no_value(sent() + r.out + r.err);
  const Json result = parse_json(r.out);
  // The ten notes add no findings, so the count stays at the three planted values.
  EXPECT_EQ(result["secret_findings"].size(), 3u) << r.out;
  EXPECT_TRUE(contains(r.err, "⚠ 3 possible credentials found; redacted before sending:\n")) << r.err;
}

TEST_F(SecretGuardTest, TheMarkerAndAllowSecretsLetValuesThrough) {
  const std::string fixture = vt::fake_github_token();
  repo.write("tests/test_client.py", "FAKE = \"" + fixture + "\"  # vorlix:allow-secret\n");
  repo.commit("Test the client");
  // No warning is expected although older commits hold unmarked tokens: with no range given, the
  // newest commit is what goes, and its one token carries the marker.
  const auto marked = run({"submit", "--full-context"});
  ASSERT_EQ(marked.exit_code, 0) << marked.err;
  EXPECT_TRUE(contains(sent(), fixture));
  EXPECT_FALSE(contains(marked.err, "⚠")) << marked.err;

  server.reset();
  // The range leaves out the first commit, the one that added settings.py. Its token can thus
  // arrive just as related context, which shows that the flag also covers the bundle.
  const auto allowed = run({"submit", "HEAD~2..HEAD", "--full-context", "--allow-secrets"});
  ASSERT_EQ(allowed.exit_code, 0) << allowed.err;
  for (const auto& v : {in_message, in_diff, related, fixture}) EXPECT_TRUE(contains(sent(), v)) << v;
  // Compared whole, so a list of findings beside this notice would fail the test.
  EXPECT_EQ(allowed.err, "⚠ --allow-secrets: nothing was checked for credentials; everything goes as it is\n");
}

// The dry run prepares what a full-context submission would send and shows its sizes and every
// redaction, as text and as data, without sending anything or showing a value.
TEST_F(SecretGuardTest, AFullContextDryRunShowsWhatWouldLeave) {
  const Env no_key{{"VORLIX_API_KEY", std::nullopt}};
  const auto human = run({"submit", "--dry-run", "--full-context"}, no_key);
  ASSERT_EQ(human.exit_code, 0) << human.err;
  const std::string sha = head.substr(0, 8);
  // In a pipe the table's rows are the output; what would be sent with them is a note beside it.
  EXPECT_TRUE(contains(human.err, "\nWith full context, each commit would also send:\n  " + sha + "  diff "))
      << human.err;
  EXPECT_TRUE(contains(human.err, " bytes, 1 related file(s)\n    settings.py  ")) << human.err;
  EXPECT_TRUE(contains(human.err, "    redacted  message:3  " + rule + "\n    redacted  app.py:3  " + rule +
                                      "\n    redacted  settings.py:2  " + rule + "\n"))
      << human.err;
  EXPECT_TRUE(contains(human.err, "⚠ 3 possible credentials found; they would be redacted before sending:\n"))
      << human.err;

  const auto json = run({"-o", "json", "submit", "--dry-run", "--full-context"}, no_key);
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const Json preview = parse_json(json.out);
  const Json context = preview["commits"][0]["context"];
  EXPECT_EQ(context["diff_truncated"], false);
  EXPECT_EQ(context["related_files"][0]["path"], "settings.py");
  EXPECT_EQ(context["redactions"].size(), 3u);
  // With a single commit, the findings of the whole run and the redactions of that commit are the
  // same list.
  EXPECT_EQ(preview["secret_findings"], context["redactions"]);
  EXPECT_EQ(preview["commits"][0]["message"], "Call the service\n\nTried with [redacted: " + rule + "] first.");
  // Without full context only the messages would leave, and only they are shown redacted.
  const auto plain = run({"-o", "json", "submit", "--dry-run"}, no_key);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const Json summary_mode = parse_json(plain.out);
  // The tokens in app.py and settings.py are not reported here, since neither the diff nor the
  // bundle would be sent.
  EXPECT_EQ(summary_mode["secret_findings"],
            Json::array({Json{{"path", nullptr}, {"line", 3}, {"rule", rule}, {"commit", sha}}}));
  EXPECT_EQ(summary_mode["commits"][0]["message"], preview["commits"][0]["message"]);
  EXPECT_FALSE(summary_mode["commits"][0].contains("context"));
  expect_no_value(human.out + human.err + json.out + json.err + plain.out + plain.err);
  // Has to come before the real submission below, which does send a request.
  EXPECT_EQ(server.requests().size(), 0u);

  // The sizes are those of what a submission sends.
  ASSERT_EQ(run({"submit", "--full-context"}).exit_code, 0);
  const Json sent_commit = body_ending(SUBMIT_STREAM)["commits"][0];
  // The size is that of the redacted diff, in bytes. The related file below is measured with
  // cp_length instead, so the two figures are not in the same unit.
  EXPECT_EQ(context["diff_bytes"], sent_commit["diff"].get<std::string>().size());
  const Json sent_file = sent_commit["context_bundle"]["import_targets"][0];
  EXPECT_EQ(context["related_files"][0],
            (Json{{"path", "settings.py"},
                  {"reason", sent_file["reason"]},
                  {"chars", vorlix::support::cp_length(sent_file["content"].get<std::string>())}}));
}

// Evaluation leaves out a whole file where a submission would replace the value. The new file is
// never committed, yet it is expected in the list, so the working tree is what gets read. Its
// marker keeps it in, while app.py and settings.py are held back.
TEST_F(SecretGuardTest, EvalCodeHoldsBackAFileWithACredential) {
  const std::string fixture = vt::fake_github_token();
  repo.write("tests/test_client.py", "FAKE = \"" + fixture + "\"  # vorlix:allow-secret\n");
  const auto dry = run({"-o", "json", "eval", "code", ".", "--dry-run"});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  const Json preview = parse_json(dry.out);
  std::vector<std::string> paths;
  for (const auto& f : preview["files"]) paths.push_back(f["path"]);
  // Sorted so that the comparison does not depend on the order in which files are listed.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"tests/test_client.py"}));
  EXPECT_EQ(preview["secret_files_held_back"], 2);
  // Two and not three: the commit message plays no part in evaluating files.
  EXPECT_EQ(preview["secret_findings"].size(), 2u);
  EXPECT_TRUE(contains(dry.err, "⚠ 2 possible credentials found; 2 files would be held back:\n")) << dry.err;
  EXPECT_TRUE(contains(dry.err, "  settings.py:2  " + rule + "\n")) << dry.err;
  EXPECT_TRUE(contains(dry.err, "  app.py:3  " + rule + "\n")) << dry.err;

  const auto sent_run = run({"eval", "code", "."});
  ASSERT_EQ(sent_run.exit_code, 0) << sent_run.err;
  EXPECT_TRUE(contains(sent_run.out, "\nHeld back 2 file(s) with possible credentials\n")) << sent_run.out;
  const Json body = body_ending(SCORE_PATHS_ENDPOINT);
  EXPECT_EQ(body["files"].size(), 1u);
  // The marked token does go out, and the next check still passes because it looks just for the
  // fixture's own three.
  EXPECT_TRUE(contains(sent(), fixture));
  expect_no_value(sent() + sent_run.out + sent_run.err);

  const auto json = run({"-o", "json", "eval", "code", "."});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const Json result = parse_json(json.out);
  EXPECT_EQ(result["secret_files_held_back"], 2);
  // The preview and the real run must report the same places, so a user can rely on the dry run.
  EXPECT_EQ(result["secret_findings"], preview["secret_findings"]);
  expect_no_value(json.out + json.err);

  server.reset();
  const auto allowed = run({"eval", "code", ".", "--allow-secrets"});
  ASSERT_EQ(allowed.exit_code, 0) << allowed.err;
  EXPECT_TRUE(contains(sent(), related));
  EXPECT_TRUE(contains(allowed.err, "⚠ --allow-secrets: nothing was checked for credentials")) << allowed.err;
}
