// The run's environment as one value: what it holds, and what the run settings and the method
// choices make of it, without any variable of the test process changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "commands/command.h"
#include "context/discovery.h"
#include "git/history.h"
#include "git/ignore.h"
#include "sampling/sampler.h"
#include "shell/run_settings.h"
#include "support/environment.h"
#include "test_support.h"

namespace api = vorlix::api;
namespace commands = vorlix::commands;
namespace context = vorlix::context;
namespace git = vorlix::git;
namespace sampling = vorlix::sampling;
namespace shell = vorlix::shell;
using vorlix::support::Environment;

namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

Environment with(const Variables& variables) {
  Environment env;
  for (const auto& [name, value] : variables) env.set(name, value);
  return env;
}

}  // namespace

TEST(Environment, ASnapshotHoldsTheProcessVariablesAsGetenvFindsThem) {
  const Environment env = Environment::of_process();
  for (const char* name : {"HOME", "PATH", "LANG"}) {
    SCOPED_TRACE(name);
    const char* expected = std::getenv(name);
    ASSERT_NE(expected, nullptr) << "the neutral environment sets it";
    EXPECT_EQ(env.raw(name), std::optional<std::string>(expected));
  }
  EXPECT_EQ(env.raw("VORLIX_API_KEY"), std::nullopt) << "the neutral environment removes it";
}

TEST(Environment, EmptyIsSetButCountsAsUnsetAndNothingRemoves) {
  Environment env;
  env.set("A", "x").set("EMPTY", "");
  EXPECT_EQ(env.value("A"), "x");
  EXPECT_EQ(env.raw("EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(env.value("EMPTY"), std::nullopt);
  EXPECT_EQ(env.raw("MISSING"), std::nullopt);
  Environment copy = env;
  copy.set("A", std::nullopt).set("A", std::nullopt);
  EXPECT_EQ(copy.raw("A"), std::nullopt);
  EXPECT_EQ(env.value("A"), "x") << "a copy is a value of its own";
}

TEST(Environment, RunSettingsComeFromTheSnapshot) {
  struct Case {
    Variables variables;
    bool ci, no_color, dumb, utf8;
  };
  const std::vector<Case> cases = {
      {{}, false, false, false, false},  // no locale named: the C locale
      {{{"CI", "false"}, {"NO_COLOR", "1"}, {"TERM", "dumb"}, {"LANG", "C.UTF-8"}}, true, true, true, true},
      {{{"GITLAB_CI", "1"}, {"NO_COLOR", " Off "}, {"TERM", "xterm"}}, true, false, false, false},
      {{{"CI", ""}, {"GITHUB_ACTIONS", ""}, {"NO_COLOR", ""}}, false, false, false, false},
      {{{"GITHUB_ACTIONS", "true"}, {"NO_COLOR", "yes"}}, true, true, false, false},
      // LC_ALL before LC_CTYPE before LANG; set to the empty text, each is passed over.
      {{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}}, false, false, false, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, false, false, false, true},
      {{{"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, false, false, false, true},
      {{{"LANG", "xx_NOT.INSTALLED"}}, false, false, false, false},
  };
  for (const auto& c : cases) {
    const Environment env = with(c.variables);
    std::string trace;
    for (const auto& [name, value] : c.variables) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(shell::ci_from_environment(env), c.ci);
    EXPECT_EQ(shell::no_color_from_environment(env), c.no_color);
    EXPECT_EQ(shell::dumb_terminal_from_environment(env), c.dumb);
    EXPECT_EQ(shell::utf8_locale_from_environment(env), c.utf8);
  }
}

TEST(Environment, TheMethodsAreTheDefaultsUnlessADeveloperSettingNamesAnother) {
  const commands::Methods defaults = commands::methods_from(Environment());
  EXPECT_EQ(defaults.reading, git::ReadMethod::SHARED);
  EXPECT_EQ(defaults.ignore_check, git::IgnoreCheckMethod::UNTRACKED_ONLY);
  EXPECT_EQ(defaults.caller_search, context::CallerSearchMethod::SINGLE_PASS);
  EXPECT_EQ(defaults.import_counting, sampling::ImportCountMethod::SINGLE_PASS);
  EXPECT_EQ(defaults.scanning, sampling::ScanMethod::AT_DIRECTORY);

  const commands::Methods chosen = commands::methods_from(with({{"VORLIX_COMMIT_READING", "per-commit"},
                                                                {"VORLIX_IGNORE_CHECK", "every-path"},
                                                                {"VORLIX_CALLER_SEARCH", "per-stem"},
                                                                {"VORLIX_IMPORT_COUNT", "whole-file"},
                                                                {"VORLIX_SCAN", "by-path"}}));
  EXPECT_EQ(chosen.reading, git::ReadMethod::PER_COMMIT);
  EXPECT_EQ(chosen.ignore_check, git::IgnoreCheckMethod::EVERY_PATH);
  EXPECT_EQ(chosen.caller_search, context::CallerSearchMethod::PER_STEM);
  EXPECT_EQ(chosen.import_counting, sampling::ImportCountMethod::WHOLE_FILE);
  EXPECT_EQ(chosen.scanning, sampling::ScanMethod::BY_PATH);
  EXPECT_EQ(commands::methods_from(with({{"VORLIX_IMPORT_COUNT", "per-stem"}})).import_counting,
            sampling::ImportCountMethod::PER_STEM);

  // Only the exact words choose: another spelling is the default, as it always was.
  const commands::Methods other = commands::methods_from(with({{"VORLIX_COMMIT_READING", "PER-COMMIT"},
                                                               {"VORLIX_IGNORE_CHECK", "every-path "},
                                                               {"VORLIX_CALLER_SEARCH", ""},
                                                               {"VORLIX_IMPORT_COUNT", "whole"},
                                                               {"VORLIX_SCAN", "1"}}));
  EXPECT_EQ(other.reading, defaults.reading);
  EXPECT_EQ(other.ignore_check, defaults.ignore_check);
  EXPECT_EQ(other.caller_search, defaults.caller_search);
  EXPECT_EQ(other.import_counting, defaults.import_counting);
  EXPECT_EQ(other.scanning, defaults.scanning);
}

TEST(Environment, TheProgramsContextTakesTheRunsEnvironmentAndItsMethods) {
  const vorlix::testing::TempDir home;
  const Environment env = vorlix::testing::neutral_environment()
                              .set("HOME", home.path())
                              .set("VORLIX_SCAN", "by-path")
                              .set("VORLIX_MAX_RETRIES", "7");
  const commands::Context ctx = commands::process_context(shell::RunSettings{}, env);
  EXPECT_EQ(ctx.env.value("HOME"), home.path());
  EXPECT_EQ(ctx.methods.scanning, sampling::ScanMethod::BY_PATH);
  const api::ClientOptions options = commands::client_options(ctx);
  EXPECT_EQ(options.max_retries, 7);
  EXPECT_EQ(options.environment.value("HOME"), home.path()) << "the client finds the configuration there";
}
