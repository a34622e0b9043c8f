/*
 * Checks helpers that the commands share: number formatting, event objects, failure reports,
 * opening the client and the work tree test. The first two are called directly and compared with
 * exact text. Failure reports and client opening run against a CommandIo, which collects output
 * and error text as strings, so each test can tell which stream was written.
 */
#include "commands/event_flow.h"
#include "commands/figures.h"
#include "commands/report.h"

#include <gtest/gtest.h>

#include "api/client.h"
#include "command_io.h"
#include "git/repo.h"
#include "git_repo.h"
#include "shell/exit_codes.h"
#include "test_support.h"

using namespace vorlix;
using commands::Json;

TEST(CommandCommon, ScoreNumbersRoundHalfToEven) {
  struct Case {
    Json value;
    const char* units;
    // Halves go to the even neighbour after scaling: 0.125 is 12.5 percent and gives 12%, while
    // 0.835 is 83.5 and gives 84%. Null counts as zero, and a numeric string is read as its
    // number.
    const char* percent;
  } cases[] = {
      {12.5, "12", "1250%"}, {0.855, "1", "86%"},  {0.5, "0", "50%"},   {0.125, "0", "12%"},
      {0.835, "1", "84%"},   {nullptr, "0", "0%"}, {Json(), "0", "0%"}, {"0.9", "1", "90%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::format_units(c.value), c.units) << c.value.dump();
    EXPECT_EQ(commands::format_percent(c.value), c.percent) << c.value.dump();
  }
}

TEST(CommandCommon, EventObjectsPutTheTypeFirst) {
  Json data = Json::object();
  data["sha"] = "abc";
  data["units"] = 3;
  EXPECT_EQ(support::to_json_compact(commands::event_object("scored", data)),
            R"({"event": "scored", "sha": "abc", "units": 3})");
  Json odd = Json::object();
  odd["x"] = 1;
  // The data's own "event" replaces the type passed in, and still comes first although it was
  // added after "x".
  odd["event"] = "override";
  EXPECT_EQ(support::to_json_compact(commands::event_object("received", odd)), R"({"event": "override", "x": 1})");
}

TEST(CommandCommon, FailuresGoWhereTheOutputModeSays) {
  shell::RunSettings json;
  json.output = "json";
  shell::RunSettings yaml;
  yaml.output = "yaml";
  struct Case {
    shell::RunSettings ctx;
    // Under json_only a YAML run falls back to plain text on standard error, which leaves out the
    // extra contribution_id.
    commands::Structured mode;
    std::string out;
    std::string err;
  } cases[] = {
      {json, commands::Structured::json_only, "{\n  \"error\": \"boom\",\n  \"contribution_id\": \"c1\"\n}\n", ""},
      {yaml, commands::Structured::json_only, "", "✗ boom\n"},
      {yaml, commands::Structured::json_or_yaml, "error: boom\ncontribution_id: c1\n\n", ""},
      {shell::RunSettings{}, commands::Structured::json_or_yaml, "", "✗ boom\n"},
  };
  for (const auto& c : cases) {
    vorlix::testing::CommandIo io(c.ctx);
    commands::report_failure(io.ctx(), c.mode, "boom", Json{{"contribution_id", "c1"}});
    EXPECT_EQ(io.out(), c.out);
    EXPECT_EQ(io.err(), c.err);
  }
}

TEST(CommandCommon, OpeningTheClientWithoutAKeyEndsWithExit2) {
  vorlix::testing::TempDir home;
  // HOME points at a new temporary directory, so a key saved for the user running the tests cannot
  // be picked up.
  vorlix::testing::CommandIo io({}, {}, {}, vorlix::testing::neutral_environment().set("HOME", home.path()));
  try {
    commands::open_client(io.ctx(), commands::Structured::json_only);
    // Reached only if open_client returns instead of throwing.
    FAIL();
  } catch (const shell::CommandExit& e) {
    EXPECT_EQ(e.code, shell::EXIT_AUTH);
  }
  EXPECT_EQ(io.err(), "✗ Not authenticated.\n  Run: vorlix login\n  Or set VORLIX_API_KEY env var\n");
}

TEST(CommandCommon, WorkTreeCheck) {
  vorlix::testing::GitRepo repo;
  EXPECT_TRUE(git::inside_work_tree(repo.path()));
  vorlix::testing::TempDir outside;
  EXPECT_FALSE(git::inside_work_tree(outside.path()));
  // A path that does not exist answers false rather than throwing.
  EXPECT_FALSE(git::inside_work_tree("/nonexistent/dir"));
}
