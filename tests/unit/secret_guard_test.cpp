// The credential guard of the commands: what a commit record keeps of a value (its rule's marker),
// where each finding is said to be, and the warning that names the places.
#include "commands/secret_guard.h"

#include <gtest/gtest.h>

#include "command_io.h"
#include "commands/step_summary.h"
#include "fake_secrets.h"
#include "support/lines.h"
#include "support/text.h"

using namespace vorlix::commands;
using vorlix::support::contains;
using vorlix::support::Json;
using vorlix::testing::fake_github_token;

// Each text of a commit keeps all but the value; the findings name where the value was.
TEST(SecretGuard, ACommitKeepsEverythingButTheValues) {
  const std::string in_message = fake_github_token(), in_diff = fake_github_token(), in_file = fake_github_token();
  vorlix::git::CommitRecord commit;
  commit.sha = "0123456789abcdef0123456789abcdef01234567";
  commit.message = "Wire the client\n\nUsed " + in_message + " to try it.";
  commit.diff =
      "diff --git a/src/settings.py b/src/settings.py\n--- a/src/settings.py\n+++ b/src/settings.py\n"
      "@@ -4,2 +4,3 @@\n DEBUG = False\n+TOKEN = \"" +
      in_diff + "\"\n NAME = 'tool'\n";
  commit.context_bundle = Json{{"import_targets", Json::array({Json{{"path", "src/client.py"},
                                                                    {"content", "import os\nKEY = '" + in_file + "'\n"},
                                                                    {"reason", "imported by src/app.py"}}})},
                               {"test_files", Json::array()}};
  const auto original = commit;

  SecretGuard allowing(true);
  auto untouched = original;
  EXPECT_TRUE(allowing.redact(untouched).empty());
  EXPECT_EQ(untouched.to_json(), original.to_json());

  SecretGuard guard(false);
  const auto found = guard.redact(commit);
  ASSERT_EQ(found.size(), 3u);
  const std::string rule = found[0].rule;
  const std::string marker = "[redacted: " + rule + "]";
  EXPECT_EQ(commit.message, "Wire the client\n\nUsed " + marker + " to try it.");
  EXPECT_EQ(*commit.diff, vorlix::support::replace_all(*original.diff, in_diff, marker));
  EXPECT_EQ(commit.context_bundle->at("import_targets")[0]["content"], "import os\nKEY = '" + marker + "'\n");
  EXPECT_EQ(commit.context_bundle->at("import_targets")[0]["reason"], "imported by src/app.py");

  EXPECT_EQ(found[0].shown(), "01234567 message:3  " + rule);
  EXPECT_EQ(found[1].shown(), "01234567 src/settings.py:5  " + rule);
  EXPECT_EQ(found[2].shown(), "01234567 src/client.py:2  " + rule);
  EXPECT_EQ(guard.findings_json()[0], (Json{{"path", nullptr}, {"line", 3}, {"rule", rule}, {"commit", "01234567"}}));
  const std::string everything =
      vorlix::support::to_json_text(commit.to_json()) + vorlix::support::to_json_text(guard.findings_json());
  for (const auto& value : {in_message, in_diff, in_file}) EXPECT_FALSE(contains(everything, value));
}

TEST(SecretGuard, TheWarningNamesTwentyPlacesAndCountsTheRest) {
  vorlix::testing::CommandIo io;
  Context ctx = io.ctx();
  ctx.summary = std::make_shared<StepSummary>("vorlix eval code");
  SecretGuard guard(false);
  std::vector<std::string> values;
  for (int i = 0; i < 23; ++i) {
    values.push_back(fake_github_token());
    EXPECT_TRUE(guard.holds_back("conf/" + std::to_string(i) + ".py", "\n\nTOKEN = '" + values.back() + "'\n"));
  }
  EXPECT_FALSE(guard.holds_back("clean.py", "print('hello')\n"));
  EXPECT_EQ(guard.files_held_back(), 23u);
  guard.report(ctx, false);
  guard.report(ctx, false);  // said once
  const std::string rule = guard.findings()[0].rule;
  const auto lines = vorlix::support::splitlines(io.err());
  ASSERT_EQ(lines.size(), 23u) << io.err();
  EXPECT_EQ(lines[0], "⚠ 23 possible credentials found; 23 files held back, not sent:");
  EXPECT_EQ(lines[1], "  conf/0.py:3  " + rule);
  EXPECT_EQ(lines[20], "  conf/19.py:3  " + rule);
  EXPECT_EQ(lines[21], "  … and 3 more");
  EXPECT_TRUE(contains(lines[22], "vorlix:allow-secret")) << lines[22];
  const std::string markdown = ctx.summary->markdown(0);
  EXPECT_TRUE(contains(markdown, "23 possible credentials found; 23 files held back, not sent")) << markdown;
  for (const auto& v : values) {
    EXPECT_FALSE(contains(io.err(), v));
    EXPECT_FALSE(contains(markdown, v));
  }

  vorlix::testing::CommandIo off_io;
  SecretGuard off(true);
  EXPECT_FALSE(off.holds_back("conf/a.py", "TOKEN = '" + fake_github_token() + "'\n"));
  off.report(off_io.ctx(), true);
  EXPECT_EQ(off_io.err(), "⚠ --allow-secrets: nothing would be checked for credentials; everything goes as it is\n");
}
