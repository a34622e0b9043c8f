// `vorlix config`: the settings in force with where each comes from, and changing the service
// address or the time-out without logging in again.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/json.h"
#include "support/text.h"
#include "support/yaml_io.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;

namespace {

// Runs the vorlix program against a home directory of its own and checks the exit code, both
// output streams and the config file left behind. Each test seeds that file, calls run() with
// arguments and variables, then compares texts or parsed JSON and YAML. GoogleTest builds a new
// fixture for each test, so runs within one test share a home and tests do not. A save made by one
// run is what the next run reads, so the order of calls within a test matters.
class ConfigCommandTest : public ::testing::Test {
 protected:
  vt::RunResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
    vt::RunOptions o;
    o.home = home.path();
    // The three variables start without a value and the caller's entries are assigned afterwards,
    // so an entry for the same name wins. Swapping the two steps would wipe out what a test passes
    // in.
    o.env = {{"VORLIX_API_KEY", std::nullopt}, {"VORLIX_API_URL", std::nullopt}, {"VORLIX_TIMEOUT", std::nullopt}};
    for (const auto& [k, v] : env) o.env[k] = v;
    return vt::run_vorlix(args, o);
  }
  // Expected texts name this file in two ways: as ~/.vorlix/config.yaml in results, and by this
  // full path when reading or writing it fails.
  std::string file() const { return home / ".vorlix/config.yaml"; }

  vt::TempDir home;
};

}  // namespace

TEST_F(ConfigCommandTest, ListShowsEachSettingWithItsSourceAndTheKeyMasked) {
  // The address is left out, so one listing shows both a setting from the file and a default.
  vt::write_file(file(), "api_key: vx_live_0123456789abcd\ntimeout: 90\n");
  auto r = run({"config", "list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "api_key\t****abcd\t~/.vorlix/config.yaml\n"
            "api_url\thttp://localhost:8000\tdefault\n"
            "timeout\t90\t~/.vorlix/config.yaml\n");
  EXPECT_EQ(r.out.find("0123456789"), std::string::npos);

  // Both variables win over the file, while timeout still comes from it. A key as short as "short"
  // is masked whole, since its last four characters would give away nearly all of it.
  r = run({"-o", "json", "config", "list"}, {{"VORLIX_API_URL", "https://env.example"}, {"VORLIX_API_KEY", "short"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(vorlix::support::parse_json(r.out),
            Json::parse(R"([{"name": "api_key", "value": "****", "source": "variable", "variable": "VORLIX_API_KEY"},
                            {"name": "api_url", "value": "https://env.example", "source": "variable", "variable": "VORLIX_API_URL"},
                            {"name": "timeout", "value": 90, "source": "file"}])"));
  r = run({"-o", "yaml", "config", "list"});
  EXPECT_EQ(vorlix::support::parse_yaml(r.out)[2], (Json{{"name", "timeout"}, {"value", 90}, {"source", "file"}}));

  r = run({"config", "get", "api_url"});
  EXPECT_EQ(r.out, "http://localhost:8000\n");
  // A variable's value is reported as the text "15", whereas the file's 90 above is a number.
  r = run({"-o", "json", "config", "get", "timeout"}, {{"VORLIX_TIMEOUT", "15"}});
  EXPECT_EQ(vorlix::support::parse_json(r.out),
            (Json{{"name", "timeout"}, {"value", "15"}, {"source", "variable"}, {"variable", "VORLIX_TIMEOUT"}}));
}

TEST_F(ConfigCommandTest, SetAndUnsetValidateLikeLoginAndChangeNothingElse) {
  // The unknown key makes commands warn, and shows later that a save keeps entries it does not
  // know.
  vt::write_file(file(), "api_key: secret\nmy_note: kept\n");
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"config", "set", "api_url", "localhost:8000"},
       "✗ Invalid value for api_url: 'localhost:8000' must start with http:// or https://. Nothing was saved.\n"},
      {{"config", "set", "timeout", "abc"},
       "✗ Invalid value for timeout: 'abc' is not a positive number of seconds. Nothing was saved.\n"},
      {{"config", "set", "timeout", "-5"},
       "✗ Invalid value for timeout: '-5' is not a positive number of seconds. Nothing was saved.\n"},
      {{"config", "set", "tmeout", "5"}, "✗ Unknown setting 'tmeout'. Settings: api_url, timeout.\n"},
      {{"config", "unset", "api_key"},
       "✗ The API key is saved by 'vorlix login' and removed by 'vorlix logout'; 'vorlix config list' shows it masked.\n"},
  };
  // The file is compared as text, so a refused command that merely rewrote it in another layout
  // would fail here too.
  for (const auto& c : refused) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 4) << c.args[2];
    EXPECT_EQ(r.err, "Warning: Unknown config key: 'my_note'\n" + c.err);
    EXPECT_EQ(vt::read_file(file()), "api_key: secret\nmy_note: kept\n");
  }
  // The spaces around the address are dropped before it is checked and saved.
  auto r = run({"config", "set", "api_url", " https://vorlix.example.com "});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "✓ api_url set to https://vorlix.example.com in ~/.vorlix/config.yaml\n");
  // The variable does not block the save: 2.5 goes into the file, and the warning tells the user
  // that 10 stays in force.
  r = run({"config", "set", "timeout", "2.5"}, {{"VORLIX_TIMEOUT", "10"}});
  EXPECT_EQ(
      r.err,
      "Warning: Unknown config key: 'my_note'\n⚠ VORLIX_TIMEOUT is set in the environment and wins over this setting.\n");
  EXPECT_EQ(
      vorlix::support::parse_yaml(vt::read_file(file())),
      (Json{{"api_key", "secret"}, {"my_note", "kept"}, {"api_url", "https://vorlix.example.com"}, {"timeout", 2.5}}));
  // Only the owner may read or write the file, because it holds the key in clear.
  EXPECT_EQ(vt::file_mode(file()), 0600u);

  // This run has no VORLIX_TIMEOUT, so removing the saved 2.5 brings back the default of 60.
  r = run({"config", "unset", "timeout"});
  EXPECT_EQ(r.out, "✓ timeout removed from ~/.vorlix/config.yaml; now 60 (default)\n");
  // Removing a setting that is already gone is reported as "removed": false.
  r = run({"-o", "json", "config", "unset", "timeout"});
  EXPECT_EQ(vorlix::support::parse_json(r.out), (Json{{"name", "timeout"}, {"removed", false}}));
  EXPECT_FALSE(vorlix::support::parse_yaml(vt::read_file(file())).contains("timeout"));
}

TEST_F(ConfigCommandTest, ADamagedFileIsNamedWithTheWayOut) {
  vt::write_file(file(), "api_url: [oops\n");
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"config", "list"}, {"config", "set", "timeout", "5"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("✗ " + file() +
                         " cannot be read: line 2, column 1: end of sequence flow not found.\n"
                         "  Correct line 2 of " +
                         file() + ", or move the file aside"),
              std::string::npos)
        << r.err;
  }
  // The set command must not replace a file it could not read, or the user's other settings would
  // be lost.
  EXPECT_EQ(vt::read_file(file()), "api_url: [oops\n");
}

TEST_F(ConfigCommandTest, APasswordInTheUrlIsNeverShown) {
  // Made here, so that no real secret could ever be in the output compared.
  const std::string password = "pw" + std::to_string(::getpid()) + "x";
  const std::string stored = "http://alice:" + password + "@127.0.0.1:8123";
  const std::string from_env = "https://bob:" + password + "@env.example/api";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{"config", "list"}, {}, "http://127.0.0.1:8123"},
      {{"-o", "json", "config", "list"}, {}, "\"http://127.0.0.1:8123\""},
      {{"-o", "yaml", "config", "list"}, {}, "http://127.0.0.1:8123"},
      {{"config", "get", "api_url"}, {}, "http://127.0.0.1:8123\n"},
      {{"-o", "json", "config", "get", "api_url"}, {}, "\"http://127.0.0.1:8123\""},
      {{"config", "list"}, {{"VORLIX_API_URL", from_env}}, "https://env.example/api"},
      {{"config", "set", "api_url", stored}, {}, "set to http://127.0.0.1:8123 in"},
      {{"-o", "json", "config", "set", "api_url", stored}, {}, "\"http://127.0.0.1:8123\""},
      {{"config", "set", "api_url", "http://alice:" + password + "@"}, {}, "'http://'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vorlix::support::join(c.args, " "));
    // Written anew in each round, so that no case depends on what an earlier set saved.
    vt::write_file(file(), "api_url: " + stored + "\n");
    const auto r = run(c.args, c.env);
    // Both streams are searched, as results and refusals may go to different ones. Finding the
    // expected text first keeps an empty output from passing the password check.
    EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find(password), std::string::npos) << r.out << r.err;
  }
  // The requests still use it: it is stored as typed.
  EXPECT_NE(vt::read_file(file()).find(password), std::string::npos);
}

TEST_F(ConfigCommandTest, ASaveThatCannotBeWrittenIsAFailureInEveryForm) {
  // A file size limit of nothing stands for a full disk: every write fails, for any user.
  vt::write_file(file(), "timeout: 90\n");
  const std::string vorlix = vt::binary_path("vorlix");
  for (const std::string format : {"table", "json"}) {
    SCOPED_TRACE(format);
    // The ignored XFSZ signal stays ignored across exec, so a write over the limit returns "File
    // too large" instead of killing the program. The limit binds only this shell and what it runs,
    // not the test's own writes.
    const auto r = run(
        {"/bin/bash", "-c", "ulimit -f 0; trap '' XFSZ; exec " + vorlix + " -o " + format + " config set timeout 30"});
    EXPECT_EQ(r.exit_code, 1);
    const std::string message =
        "Cannot write " + file() + ": File too large\n  The file was left as it was.\n  Nothing was saved.";
    // With JSON output the failure goes to standard output as an object and standard error stays
    // empty; the table form does the reverse.
    if (format == "json") {
      EXPECT_EQ(vorlix::support::parse_json(r.out), (Json{{"error", message}})) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, "✗ " + message + "\n");
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(vt::read_file(file()), "timeout: 90\n");
  }
}
