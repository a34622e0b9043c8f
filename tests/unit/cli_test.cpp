#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "api/errors.h"
#include "git/git.h"
#include "logging/log.h"
#include "net/http.h"
#include "shell/exit_codes.h"
#include "shell/json_filter.h"
#include "shell/output.h"
#include "shell/version.h"
#include "support/failure.h"
#include "support/json.h"
#include "support/text.h"
#include "sys/interrupt.h"
#include "sys/process.h"
#include "test_support.h"

using namespace vorlix;
using vorlix::testing::CaptureFd;
using vorlix::testing::TempDir;

namespace {

// A command whose behaviour each test chooses.
std::function<int(const commands::Context&)> g_behaviour;
// Holds the settings from the latest handler call. A run that ends before its handler leaves the
// previous value here, so check the exit status before trusting it.
shell::RunSettings g_seen;
bool g_ran = false;
// SetUp does not clear this one, so it means something only after a run that reached the probe.
logging::LogLevel g_level_seen = logging::LogLevel::warning;

// Used both as a top-level command and as the child of the group, so one handler serves every
// position a test tries.
commands::Command probe_command() {
  // Static because the option keeps this address after the function has returned. Each probe built
  // shares the one string.
  static std::string value;
  return commands::Command{
      .name = "probe",
      .help = "A command for tests.",
      .options = {commands::value("--value", &value)},
      .run =
          [](const commands::Context& ctx) {
            // The recording comes before the behaviour is called, so a behaviour that throws still
            // leaves a trace that the command ran.
            g_ran = true;
            g_seen = ctx.settings;
            g_level_seen = logging::logger().level();
            // Calling an empty std::function would throw std::bad_function_call, so an unset
            // behaviour means a plain success.
            return g_behaviour ? g_behaviour(ctx) : 0;
          },
  };
}

// A group holding the probe, and a command with an option named like a global one.
commands::Command group_command() {
  // The group has no handler of its own, only the subcommand.
  return commands::Command{.name = "group", .help = "A group for tests.", .subcommands = {probe_command()}};
}

std::string g_own_output;

// Its -o,--output carries the same names as the global option, which lets a test see which of the
// two receives a value. The handler does not record the log level.
commands::Command own_output_command() {
  return commands::Command{
      .name = "own",
      .help = "A command with its own -o.",
      .options = {commands::value("-o,--output", &g_own_output, "The file to write")},
      .run =
          [](const commands::Context& ctx) {
            g_ran = true;
            g_seen = ctx.settings;
            return 0;
          },
  };
}

// What one run shows to the outside, gathered so that a test can make its assertions once the
// captures are over.
struct Outcome {
  int code;
  std::string out;
  std::string err;
  bool after_run_called;
  shell::RunSettings last_step_settings;  // what the run's last step was handed
};

class CliTest : public ::testing::Test {
 protected:
  TempDir home;
  // HOME points into the temporary directory, so the config file a run reads is the one the test
  // wrote there. The initializer uses home, which must therefore stay declared above env.
  support::Environment env = vorlix::testing::neutral_environment().set("HOME", home.path());

  // The globals and the logger outlive each fixture object, so they are put back here for the next
  // test to start from a known state.
  void SetUp() override {
    g_behaviour = nullptr;
    g_ran = false;
    g_seen = {};
    g_own_output.clear();
    logging::logger().reset();
    // A signal left pending by an earlier test would otherwise be taken for one that arrived
    // during this test's run.
    sys::clear_pending();
  }
  void TearDown() override { logging::logger().reset(); }

  // Runs the command line once; args starts after the program name. Assertions belong after the
  // return, when the descriptors are no longer captured.
  Outcome run(const std::vector<std::string>& args) {
    bool after = false;
    // Keeps its default values if the last step is never called, so after_run_called tells whether
    // these settings mean anything.
    shell::RunSettings handed;
    app::Hooks hooks;
    hooks.after_run = [&](const shell::RunSettings& settings) {
      after = true;
      handed = settings;
    };
    CaptureFd out(1);
    CaptureFd err(2);
    // The commands are passed as functions that build them, not as built objects, so no command
    // object is carried from one run to the next.
    const int code = app::run_cli(args, {probe_command, group_command, own_output_command}, hooks, env);
    out.release();
    err.release();
    return {code, out.text(), err.text(), after, handed};
  }
};

}  // namespace

// A returned code and a CommandExit code pass through unchanged. The signal statuses follow the
// shell convention of 128 plus the signal number: 128 + 2 for SIGINT gives 130, and 128 + 15 for
// SIGTERM gives 143. A declined confirmation shares 130 with an interrupt.
TEST_F(CliTest, OutcomesMapToExitStatuses) {
  struct Case {
    const char* name;
    std::function<int(const commands::Context&)> behaviour;
    int code;
    std::string err;
  } cases[] = {
      {"returns normally", [](auto&) { return 0; }, 0, ""},
      {"returns a code", [](auto&) { return 3; }, 3, ""},
      {"process exit passes through", [](auto&) -> int { throw shell::CommandExit{4}; }, 4, ""},
      {"interrupt", [](auto&) -> int { throw sys::Interrupted{}; }, 130, ""},
      {"declined confirmation", [](auto&) -> int { throw shell::Aborted{}; }, 130, ""},
      {"termination", [](auto&) -> int { throw sys::Terminated{}; }, 143, ""},
      {"unexpected failure", [](auto&) -> int { throw std::runtime_error("Not authenticated.\n  Run: vorlix login"); },
       1, "ERROR: Unexpected error: Not authenticated.\n  Run: vorlix login\n"},
      {"signal noticed only at the end",
       [](auto&) {
         // The handler still returns 0, so the expected 130 shows that a pending signal is looked
         // at after the command and overrides its result.
         sys::raise_pending(sys::PendingSignal::interrupt);
         return 0;
       },
       130, ""},
  };
  // The case that raises a pending interrupt stands last, so no other case here depends on a run
  // having cleared it.
  for (const auto& c : cases) {
    g_behaviour = c.behaviour;
    const Outcome o = run({"probe"});
    EXPECT_EQ(o.code, c.code) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
    EXPECT_TRUE(o.after_run_called) << c.name << ": the notice step runs whatever the outcome";
  }
}

// Each failure is run twice, as text and with -o json. A known one goes to standard error behind a
// "✗" mark in text mode, and to standard output as an error member in JSON mode. The one surprise
// is logged as an error in both modes, and JSON mode adds the error member.
TEST_F(CliTest, KnownFailuresAreReportedAsFailuresInTheOutputModesForm) {
  // Each keeps exit status 1; only what no layer foresees stays an "Unexpected error".
  struct Case {
    const char* name;
    std::function<int(const commands::Context&)> behaviour;
    std::string message;  // "": reported as unexpected
  } cases[] = {
      {"a foreseen condition", [](auto&) -> int { throw support::KnownFailure("Cannot lock x: held\n  Wait"); },
       "Cannot lock x: held\n  Wait"},
      {"a rejected key", [](auto&) -> int { throw api::AuthError("The service rejected the API key."); },
       "The service rejected the API key."},
      {"a service failure no command caught", [](auto&) -> int { throw api::APIError("API error 500: no", 500); },
       "API error 500: no"},
      {"a broken exchange",
       [](auto&) -> int {
         // The expected message has a second line that is not in the thrown text: the advice is
         // added when the failure is reported.
         throw net::TransportError(net::FailureKind::other, "Recv failure: Connection reset by peer");
       },
       "Recv failure: Connection reset by peer\n  Try again; if it keeps failing, check the service and its URL: "
       "vorlix doctor"},
      {"a duplicate", [](auto&) -> int { throw api::DuplicateError("Already submitted: abc"); },
       "Already submitted: abc"},
      {"a jq program that fails on the answer",
       [](auto&) -> int { throw shell::JqError("jq: error: Cannot index array"); }, "jq: error: Cannot index array"},
      {"git refusing the repository",
       [](auto&) -> int {
         // The expected "git log failed: bad object" keeps only the first argument and the first
         // line of git's error text, without its "fatal: " prefix. The second argument contains
         // "failed: fatal: " itself, so cutting the message at that phrase would pick the wrong
         // place.
         throw git::GitError({"log", "x failed: fatal: typed"}, 128, "fatal: bad object\nmore");
       },
       "git log failed: bad object"},
      {"git missing from the machine", [](auto&) -> int { throw sys::SpawnError(ENOENT, "cannot start git"); },
       "cannot start git: No such file or directory"},
      {"a surprise", [](auto&) -> int { throw std::logic_error("boom"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_behaviour = c.behaviour;
    const Outcome text = run({"probe"});
    EXPECT_EQ(text.code, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, c.message.empty() ? "ERROR: Unexpected error: boom\n" : "✗ " + c.message + "\n");
    // The logger is shared by the whole process; this gives the JSON run the same starting point
    // SetUp gave the text run.
    logging::logger().reset();
    const Outcome json = run({"-o", "json", "probe"});
    EXPECT_EQ(json.code, 1);
    if (c.message.empty()) {
      // A script still reads why the run ended; the log keeps the line it always had.
      EXPECT_EQ(json.out, support::to_json_text(support::Json{{"error", "Unexpected error: boom"}}) + "\n");
      EXPECT_EQ(json.err, "ERROR: Unexpected error: boom\n");
    } else {
      // The message is the same as in text mode, line breaks included, but without the mark.
      // Standard error stays empty, so the script gets the failure once.
      EXPECT_EQ(json.out, support::to_json_text(support::Json{{"error", c.message}}) + "\n");
      EXPECT_EQ(json.err, "");
    }
    logging::logger().reset();
  }
  // A usage error, through the same printer, keeps its one line in every mode: no command ran.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"probe", "--bogus"}, std::vector<std::string>{"-o", "json", "probe", "--bogus"}}) {
    SCOPED_TRACE(support::join(args, " "));
    const Outcome o = run(args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Unexpected error: Unknown option: --bogus\nRun 'vorlix probe --help' for usage.\n");
    logging::logger().reset();
  }
}

// Sends this very process a real SIGTERM while the probe waits, and expects the run to end early
// through its normal last step.
TEST_F(CliTest, SigtermDuringAWaitEndsWith143ThroughTheSamePath) {
  // Must come before the thread starts: under the default action SIGTERM would kill the test
  // program.
  sys::install_signal_handlers();
  g_behaviour = [](auto&) {
    sys::sleep_for(30);
    // A wait that simply ran out would lead to status 0, so 143 can come only from the signal.
    return 0;
  };
  std::thread killer([] {
    // Gives the main thread time to get into the probe's wait before the signal is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(::getpid(), SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = run({"probe"});
  // Joined before the default handlers return; otherwise, if the run ended early, the late signal
  // would kill the test program. Destroying a thread that was not joined would also terminate it.
  killer.join();
  sys::restore_default_signal_handlers();
  EXPECT_EQ(o.code, 143);
  EXPECT_TRUE(o.after_run_called);
  // The limit shows that the signal cut the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Output formats are matched by case, so "JSON" is refused although "json" is valid.
TEST_F(CliTest, UsageErrorInGlobalOptionsHasNoLevelPrefix) {
  const Outcome o = run({"-o", "JSON", "probe"});
  EXPECT_EQ(o.code, 1);
  EXPECT_FALSE(g_ran);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test. A log
  // prefix such as "ERROR: " in front would fail it.
  EXPECT_EQ(o.err.rfind("Unexpected error: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("JSON"), std::string::npos);
}

// The whole of standard error is compared, so any extra line, such as a config warning or a
// suggestion, would fail the test. The usage hint names the root because the mistake stands before
// any command.
TEST_F(CliTest, AnUnknownGlobalOptionStopsBeforeTheRootSetup) {
  const Outcome o = run({"--no-such-option", "probe"});
  EXPECT_EQ(o.code, 1);
  EXPECT_FALSE(g_ran);
  EXPECT_EQ(o.err,
            "Unexpected error: Unknown option: --no-such-option\n"
            "Run 'vorlix --help' for usage.\n");
}

// Only the first line must agree between the places. The usage hint after it may name a different
// command, so it is checked just for being there.
TEST_F(CliTest, UsageErrorsReadTheSameWhereverTheMistakeStands) {
  struct Case {
    std::vector<std::vector<std::string>> lines;  // the same mistake in different places
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {{{"--bogus", "probe"}, {"probe", "--bogus"}, {"group", "--bogus", "probe"}, {"group", "probe", "--bogus"}},
       "Unexpected error: Unknown option: --bogus"},
      {{{"-o", "JSON", "probe"}, {"probe", "-o", "JSON"}, {"group", "-o", "JSON", "probe"}},
       "Unexpected error: Invalid value 'JSON' for --output: use table, json or yaml"},
      {{{"probe", "--output"}, {"group", "probe", "--output"}}, "Unexpected error: Option --output needs a value"},
      {{{"sumbit"}, {"help", "sumbit"}}, "Unexpected error: Unknown command: sumbit"},
  };
  for (const auto& c : cases) {
    for (const auto& args : c.lines) {
      SCOPED_TRACE(support::join(args, " "));
      const Outcome o = run(args);
      EXPECT_EQ(o.code, 1);
      // Since g_ran is not reset in the loops, one handler call fails this check for that line and
      // those after it.
      EXPECT_FALSE(g_ran);
      EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.first_line) << o.err;
      EXPECT_NE(o.err.find("\nRun 'vorlix"), std::string::npos) << o.err;
    }
  }
}

// The two variables follow different rules: CI set to "false" still turns CI mode on, while
// NO_COLOR set to "0" leaves colour on. CI mode also switches colour off, whether it comes from
// the option or the variable.
TEST_F(CliTest, GlobalOptionsFillRunSettings) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> ci_env;
    std::optional<std::string> no_color_env;
    // The values stand in the order output, no_color, verbose, debug, ci.
    shell::RunSettings expect;
  } cases[] = {
      {{"probe"}, {}, {}, {"table", false, false, false, false}},
      {{"-o", "json", "probe"}, {}, {}, {"json", false, false, false, false}},
      {{"--output", "yaml", "probe"}, {}, {}, {"yaml", false, false, false, false}},
      {{"--no-color", "probe"}, {}, {}, {"table", true, false, false, false}},
      {{"--ci", "probe"}, {}, {}, {"table", true, false, false, true}},
      {{"--ci", "--no-color", "probe"}, {}, {}, {"table", true, false, false, true}},
      {{"probe"}, "false", {}, {"table", true, false, false, true}},  // any non-empty value means CI
      {{"probe"}, "", {}, {"table", false, false, false, false}},
      {{"probe"}, {}, "1", {"table", true, false, false, false}},
      {{"probe"}, {}, "0", {"table", false, false, false, false}},
      {{"-v", "--debug", "probe"}, {}, {}, {"table", false, true, true, false}},
  };
  for (const auto& c : cases) {
    // All cases share the fixture's env, so both variables are set on each pass, absent ones too,
    // to keep a case from inheriting the last one's values.
    env.set("CI", c.ci_env).set("NO_COLOR", c.no_color_env);
    const Outcome o = run(c.args);
    // Stops the test here, because after a failed run g_seen would still hold the settings of the
    // case before.
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(g_seen.output, c.expect.output);
    EXPECT_EQ(g_seen.no_color, c.expect.no_color) << c.args[0];
    EXPECT_EQ(g_seen.verbose, c.expect.verbose);
    EXPECT_EQ(g_seen.debug, c.expect.debug);
    EXPECT_EQ(g_seen.ci, c.expect.ci);
    EXPECT_EQ(o.last_step_settings.no_color, c.expect.no_color) << "the update notice sees the run's setting";
  }
}

// The level is read inside the handler, while the run is under way. With both options given, debug
// wins because it is the more detailed level.
TEST_F(CliTest, LogLevelFollowsVerboseAndDebug) {
  struct Case {
    std::vector<std::string> args;
    logging::LogLevel level;
  } cases[] = {
      {{"probe"}, logging::LogLevel::warning},
      {{"-v", "probe"}, logging::LogLevel::info},
      {{"--debug", "probe"}, logging::LogLevel::debug},
      {{"--verbose", "--debug", "probe"}, logging::LogLevel::debug},
  };
  for (const auto& c : cases) {
    run(c.args);
    EXPECT_EQ(g_level_seen, c.level);
  }
}

// The file has two faults, a misspelled key and an unsupported URL scheme. Both only warn, so the
// command still runs and returns 0.
TEST_F(CliTest, ConfigWarningsPrecedeTheCommandAndStdoutStaysPure) {
  vorlix::testing::write_file(home / ".vorlix/config.yaml", "api-key: x\napi_url: ftp://nowhere\n");
  g_behaviour = [](const commands::Context& ctx) {
    ctx.print_json(support::Json{{"ok", true}});
    return 0;
  };
  const Outcome o = run({"-o", "json", "probe"});
  EXPECT_EQ(o.code, 0);
  // Warnings go to standard error even in JSON mode, which leaves standard output as one document
  // a script can parse whole.
  EXPECT_EQ(o.err,
            "Warning: Unknown config key: 'api-key' (did you mean 'api_key'?)\n"
            "Warning: api_url should start with http:// or https://\n");
  EXPECT_EQ(o.out, "{\n  \"ok\": true\n}\n");
}

TEST_F(CliTest, MalformedConfigEndsTheRunBeforeTheCommand) {
  vorlix::testing::write_file(home / ".vorlix/config.yaml", "api_key: [oops\n");
  const Outcome o = run({"probe"});
  EXPECT_EQ(o.code, 1);
  EXPECT_FALSE(g_ran);
  // A known condition with its way out, not a crash.
  const std::string file = home / ".vorlix/config.yaml";
  const std::string advice =
      file + " cannot be read: line 2, column 1: end of sequence flow not found.\n  Correct line 2 of " + file +
      ", or move the file aside and start afresh:\n    mv " + file + " " + file + ".damaged";
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "✗ " + advice + "\n");
  // In JSON mode, as a command's own failure: the error member on standard output.
  const Outcome json = run({"-o", "json", "probe"});
  EXPECT_EQ(json.code, 1);
  EXPECT_EQ(json.out, support::to_json_text(support::Json{{"error", advice}}) + "\n");
  EXPECT_EQ(json.err, "");
}

// Version, help and an empty command line all answer with status 0 without reaching a handler. An
// argument standing after --version is not judged, so the --bogus here causes no error.
TEST_F(CliTest, VersionHelpAndBareCommand) {
  // --version answers the moment it is read: after global options too, and whatever follows it.
  // Anywhere on the line, as the other options that work anywhere: after a command and inside a group too.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"},
                                             {"--version", "probe", "--bogus"},
                                             {"-o", "json", "--version"},
                                             {"--no-color", "--version", "x"},
                                             {"probe", "--version"},
                                             {"group", "probe", "-o", "json", "--version"},
                                             {"group", "--version"}}) {
    const Outcome v = run(args);
    EXPECT_EQ(v.code, 0) << support::join(args, " ");
    EXPECT_EQ(v.out, "vorlix " + shell::version() + "\n") << support::join(args, " ");
    EXPECT_EQ(v.err, "") << support::join(args, " ");
  }
  // Checked once after the loop, which is enough because no run sets g_ran back to false.
  EXPECT_FALSE(g_ran);
  // A shortened --version is an error, not an accepted abbreviation.
  Outcome o = run({"-o", "json", "--versio"});
  EXPECT_EQ(o.code, 1);
  o = run({"--help"});
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("Vorlix CLI — submit contributions from your terminal."), std::string::npos);
  EXPECT_NE(o.out.find("Output format (default: table)"), std::string::npos);
  EXPECT_NE(o.out.find("probe"), std::string::npos);
  o = run({});
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("Usage: vorlix"), std::string::npos);
  o = run({"probe", "--help"});
  EXPECT_EQ(o.code, 0);
  EXPECT_FALSE(g_ran);
  EXPECT_NE(o.out.find("A command for tests."), std::string::npos);
}

// None of these lines reaches a command's handler, whether it is answered or refused, yet the last
// step has to follow each of them.
TEST_F(CliTest, TheLastStepFollowsEveryEarlyAnswerToo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"--help"}, {"probe", "--help"}, {"-o", "JSON", "probe"}, {"probe", "--bogus"}}) {
    const Outcome o = run(args);
    EXPECT_TRUE(o.after_run_called) << support::join(args, " ");
  }
}

// The completion hook gets the built tree and the raw arguments first. A value it returns becomes
// the exit status, and before_parse is skipped; std::nullopt lets the normal run go on. The last
// step follows in both cases.
TEST_F(CliTest, CompletionIsAnsweredFromTheTreeBeforeAnythingElse) {
  std::vector<std::string> steps;
  bool saw_output_option = false;
  app::Hooks hooks;
  hooks.completion = [&](CLI::App& root, const std::vector<std::string>& args, const app::Reach&,
                         const support::Environment&) -> std::optional<int> {
    steps.push_back("completion");
    // The no_throw lookup returns null for a missing option, so a gap in the tree shows as a
    // failed expectation and not as an exception inside the hook.
    saw_output_option = root.get_option_no_throw("--output") != nullptr;
    if (args == std::vector<std::string>{"complete-me"}) return 7;
    return std::nullopt;
  };
  hooks.before_parse = [&] { steps.push_back("before_parse"); };
  hooks.after_run = [&](const shell::RunSettings&) { steps.push_back("after_run"); };
  // Calls run_cli directly because the fixture's run helper builds its own hooks and sets only
  // after_run.
  EXPECT_EQ(app::run_cli({"complete-me"}, {probe_command}, hooks, env), 7);
  EXPECT_TRUE(saw_output_option) << "the global options are part of the tree";
  EXPECT_EQ(steps, (std::vector<std::string>{"completion", "after_run"}));
  EXPECT_FALSE(g_ran);
  steps.clear();
  EXPECT_EQ(app::run_cli({"probe"}, {probe_command}, hooks, env), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"completion", "before_parse", "after_run"}));
}

// A null pointer and an empty string both count as no version given; other text is returned
// unchanged.
TEST(Version, DevelopmentBuildsReportTheDevVersion) {
  EXPECT_EQ(shell::version_from(nullptr), "0.0.0-dev");
  EXPECT_EQ(shell::version_from(""), "0.0.0-dev");
  EXPECT_EQ(shell::version_from("0.2.0"), "0.2.0");
}

// The suggestion comes from names valid where the mistake stands, and the usage hint names the
// command reached by then: "--verbos probe" points to vorlix, "probe --verbos" to vorlix probe.
TEST_F(CliTest, AUsageErrorSuggestsACloseNameOfItsPlaceAndWhereToReadTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string suggestion;  // empty: none is close enough
    std::string usage;
  };
  const std::vector<Case> cases = {
      {{"prboe"}, "Did you mean 'probe'?", "vorlix"},  // a swap of neighbours is one edit
      {{"prob"}, "Did you mean 'probe'?", "vorlix"},
      {{"probe", "--valeu", "x"}, "Did you mean '--value'?", "vorlix probe"},
      {{"--verbos", "probe"}, "Did you mean '--verbose'?", "vorlix"},
      {{"probe", "--verbos"}, "Did you mean '--verbose'?", "vorlix probe"},  // global options go here too
      {{"deploy"}, "", "vorlix"},
      {{"probe", "--zzzzzz"}, "", "vorlix probe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(support::join(c.args, " "));
    const Outcome o = run(c.args);
    EXPECT_EQ(o.code, 1);
    EXPECT_FALSE(g_ran);
    EXPECT_NE(o.err.find("Unexpected error: "), std::string::npos) << o.err;
    // Compares two yes-or-no answers, so a suggestion where none is expected fails just as a
    // missing one does.
    EXPECT_EQ(o.err.find("Did you mean") != std::string::npos, !c.suggestion.empty()) << o.err;
    if (!c.suggestion.empty()) {
      // The line breaks on both sides require the suggestion to fill a line of its own.
      EXPECT_NE(o.err.find("\n" + c.suggestion + "\n"), std::string::npos) << o.err;
    }
    EXPECT_TRUE(support::ends_with(o.err, "\nRun '" + c.usage + " --help' for usage.\n")) << o.err;
  }
}

TEST_F(CliTest, HelpCommandShowsWhatHelpOptionsShow) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs = {
      {{"help"}, {"--help"}}, {{"help", "probe"}, {"probe", "--help"}}};
  for (const auto& [asked, option] : pairs) {
    const Outcome a = run(asked);
    const Outcome b = run(option);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.out, b.out) << support::join(asked, " ");
    EXPECT_FALSE(g_ran);
  }
  // A misspelled name after help is treated as an unknown command, suggestion included, and no
  // help text reaches standard output.
  const Outcome unknown = run({"help", "prob"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("Unknown command: prob\nDid you mean 'probe'?\n"), std::string::npos) << unknown.err;
}

TEST_F(CliTest, GlobalOptionsGiveTheSameRunWhereverTheyStand) {
  using Args = std::vector<std::string>;
  // The "-vojson" case bundles short options: -v takes no value, so the reading goes on to -o,
  // which takes the rest, "json". It gives verbose output settings and the info level.
  struct Case {
    Args options;
    shell::RunSettings expect;
    logging::LogLevel level;
  } cases[] = {
      {{"-o", "json"}, {"json", false, false, false, false}, logging::LogLevel::warning},
      {{"--output=yaml"}, {"yaml", false, false, false, false}, logging::LogLevel::warning},
      {{"--no-color"}, {"table", true, false, false, false}, logging::LogLevel::warning},
      {{"-v"}, {"table", false, true, false, false}, logging::LogLevel::info},
      {{"--debug"}, {"table", false, false, true, false}, logging::LogLevel::debug},
      {{"--ci"}, {"table", true, false, false, true}, logging::LogLevel::warning},
      {{"-vojson", "--ci"}, {"json", true, true, false, true}, logging::LogLevel::info},
  };
  // Where the options go: before the command, after it, before a group, between a group and its
  // subcommand, and after the subcommand.
  const auto positions = [](const Args& o) {
    // Strings the parts together in order. With o as {"-o", "json"}, the fourth position becomes
    // {"group", "-o", "json", "probe"}.
    const auto join = [](std::initializer_list<Args> parts) {
      Args out;
      for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
      return out;
    };
    return std::vector<Args>{join({o, {"probe"}}), join({{"probe"}, o}), join({o, {"group", "probe"}}),
                             join({{"group"}, o, {"probe"}}), join({{"group", "probe"}, o})};
  };
  for (const auto& c : cases) {
    for (const auto& args : positions(c.options)) {
      SCOPED_TRACE(support::join(args, " "));
      // Successive positions expect the same settings, so values left from the previous run would
      // hide a run that recorded nothing.
      g_seen = {};
      const Outcome o = run(args);
      ASSERT_EQ(o.code, 0) << o.err;
      EXPECT_EQ(g_seen.output, c.expect.output);
      EXPECT_EQ(g_seen.no_color, c.expect.no_color);
      EXPECT_EQ(g_seen.verbose, c.expect.verbose);
      EXPECT_EQ(g_seen.debug, c.expect.debug);
      EXPECT_EQ(g_seen.ci, c.expect.ci);
      EXPECT_EQ(g_level_seen, c.level);
      EXPECT_EQ(o.last_step_settings.output, c.expect.output) << "the run's last step sees its setting";
    }
  }
}

TEST_F(CliTest, TheLastGlobalOptionTypedWinsAndACommandsOwnOptionKeepsItsName) {
  Outcome o = run({"-o", "json", "probe", "-o", "yaml"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(g_seen.output, "yaml");

  // After "own", -o belongs to the command, so notes.md goes to its own option and the json typed
  // earlier remains the global format.
  o = run({"-o", "json", "own", "-o", "notes.md", "-v"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(g_own_output, "notes.md");
  EXPECT_EQ(g_seen.output, "json");
  EXPECT_TRUE(g_seen.verbose) << "the other global options still apply after the command";

  o = run({"own", "--help"});
  EXPECT_EQ(o.code, 0);
  const auto globals = o.out.find("Global options:");
  // Needed before the next check: a search starting at npos finds nothing, so without the heading
  // the "not found" expectation would pass for the wrong reason.
  ASSERT_NE(globals, std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("--output", globals), std::string::npos) << "its own -o is no global one:\n" << o.out;
  EXPECT_NE(o.out.find("--no-color", globals), std::string::npos) << o.out;
}

// A global option typed after the command is still parsed before any handler runs, so a bad or
// missing value stops the run with the usual usage error.
TEST_F(CliTest, UsageErrorsInGlobalOptionsAfterTheCommandKeepTheirStatus) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"probe", "-o", "JSON"}, {"group", "-o", "xml", "probe"}, {"probe", "--output"}}) {
    SCOPED_TRACE(support::join(args, " "));
    const Outcome o = run(args);
    EXPECT_EQ(o.code, 1);
    EXPECT_FALSE(g_ran);
    EXPECT_EQ(o.err.rfind("Unexpected error: ", 0), 0u) << o.err;
    EXPECT_TRUE(o.after_run_called);
  }
}

TEST_F(CliTest, EveryCommandsHelpListsTheGlobalOptionsItAccepts) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"probe", "--help"}, {"group", "--help"}, {"group", "probe", "--help"}}) {
    SCOPED_TRACE(support::join(args, " "));
    const Outcome o = run(args);
    EXPECT_EQ(o.code, 0);
    // The names are searched from this heading on, so a mention higher up in the help does not
    // count.
    const auto globals = o.out.find("Global options:");
    ASSERT_NE(globals, std::string::npos) << o.out;
    for (const char* name : {"--output", "--no-color", "--verbose", "--debug", "--ci"})
      EXPECT_NE(o.out.find(name, globals), std::string::npos) << name << "\n" << o.out;
  }
}

// A run builds each command only when its arguments reach it; a command reached must be exactly the
// one the whole build gives, at any depth: the same help (options, their order and groups, the
// global options it accepts, its subcommands) and the same run.
TEST(RootCommandTest, ACommandReachedIsTheOneTheWholeBuildGives) {
  // Two separate trees are built, so filling commands in one does not touch the other.
  app::RootCommand whole = app::build_root(app::builtin_commands());
  app::RootCommand lazy = app::build_root(app::builtin_commands(), false);
  EXPECT_TRUE(whole.unfilled.empty());
  // If nothing were left unfilled, the two trees would be built alike and the comparison would
  // prove nothing.
  ASSERT_FALSE(lazy.unfilled.empty());
  // Both sides are rendered with the same path text, so a difference in the result comes from the
  // commands themselves.
  const auto help = [](const CLI::App& command, const std::string& path) {
    return command.get_formatter()->make_help(&command, path, CLI::AppFormatMode::Normal);
  };
  // Compared before anything is reached: the names and descriptions the root help shows must be
  // there even for unfilled commands.
  EXPECT_EQ(help(*lazy.app, "vorlix"), help(*whole.app, "vorlix"));
  std::size_t compared = 0;
  // Walks both trees side by side, reaching each command of the lazy one as a run would.
  std::function<void(CLI::App&, CLI::App&, const std::string&)> walk = [&](CLI::App& w, CLI::App& l,
                                                                           const std::string& path) {
    // The empty filter selects all subcommands; calling it with no argument would give only those
    // parsed, and nothing is parsed here.
    const auto w_subs = w.get_subcommands({});
    const auto l_subs = l.get_subcommands({});
    // The loop indexes both lists with one counter, so their sizes must agree first. Inside this
    // function a failed ASSERT leaves only the current call of walk, not the whole test.
    ASSERT_EQ(w_subs.size(), l_subs.size()) << path;
    for (std::size_t i = 0; i < w_subs.size(); ++i) {
      const std::string sub_path = path + " " + w_subs[i]->get_name();
      ASSERT_EQ(l_subs[i]->get_name(), w_subs[i]->get_name()) << sub_path;
      // Unfilled, a command has only the help flag it was made with.
      if (lazy.unfilled.count(l_subs[i]) > 0) {
        EXPECT_LE(l_subs[i]->get_options({}).size(), 1u) << sub_path;
      }
      lazy.reach(*l_subs[i]);
      lazy.reach(*l_subs[i]);  // twice changes nothing
      EXPECT_EQ(help(*l_subs[i], sub_path), help(*w_subs[i], sub_path));
      // Looks only for whether a command has an entry in runs, matched by its address in that
      // tree.
      const auto has_run = [](const app::RootCommand& r, const CLI::App* c) {
        return std::any_of(r.runs.begin(), r.runs.end(), [c](const auto& run) { return run.first == c; });
      };
      EXPECT_EQ(has_run(lazy, l_subs[i]), has_run(whole, w_subs[i])) << sub_path;
      ++compared;
      // Goes down only after the lazy command has been reached, since filling it is what gives it
      // its subcommands.
      walk(*w_subs[i], *l_subs[i], sub_path);
    }
  };
  walk(*whole.app, *lazy.app, "vorlix");
  // The walk reached each command it met, so anything still listed here would be a command the
  // tree does not lead to.
  EXPECT_TRUE(lazy.unfilled.empty());
  // Guards against a walk that ended early or found almost nothing and so compared too little.
  EXPECT_GT(compared, 15u);
}
