// `vorlix config`: the settings in force with where each comes from, and changing the service
// address or the time-out without logging in again.
#include <gtest/gtest.h>

#include "support/json.h"
#include "support/yaml_io.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;

namespace {

class ConfigCommandTest : public ::testing::Test {
 protected:
  vt::RunResult run(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> env = {}) {
    vt::RunOptions o;
    o.home = home.path();
    o.env = {{"VORLIX_API_KEY", std::nullopt}, {"VORLIX_API_URL", std::nullopt}, {"VORLIX_TIMEOUT", std::nullopt}};
    for (const auto& [k, v] : env) o.env[k] = v;
    return vt::run_vorlix(args, o);
  }
  std::string file() const { return home / ".vorlix/config.yaml"; }

  vt::TempDir home;
};

}  // namespace

TEST_F(ConfigCommandTest, ListShowsEachSettingWithItsSourceAndTheKeyMasked) {
  vt::write_file(file(), "api_key: vx_live_0123456789abcd\ntimeout: 90\n");
  auto r = run({"config", "list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "api_key\t****abcd\t~/.vorlix/config.yaml\n"
            "api_url\thttp://localhost:8000\tdefault\n"
            "timeout\t90\t~/.vorlix/config.yaml\n");
  EXPECT_EQ(r.out.find("0123456789"), std::string::npos);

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
  r = run({"-o", "json", "config", "get", "timeout"}, {{"VORLIX_TIMEOUT", "15"}});
  EXPECT_EQ(vorlix::support::parse_json(r.out),
            (Json{{"name", "timeout"}, {"value", "15"}, {"source", "variable"}, {"variable", "VORLIX_TIMEOUT"}}));
}

TEST_F(ConfigCommandTest, SetAndUnsetValidateLikeLoginAndChangeNothingElse) {
  vt::write_file(file(), "api_key: secret\nmy_note: kept\n");
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"config", "set", "api_url", "localhost:8000"},
       "✗ Invalid value for api_url: 'localhost:8000' must start with http:// or https://. Nothing was saved.\n"},
      {{"config", "set", "timeout", "abc"}, "✗ Invalid value for timeout: 'abc' is not a positive number of seconds. Nothing was saved.\n"},
      {{"config", "set", "timeout", "-5"}, "✗ Invalid value for timeout: '-5' is not a positive number of seconds. Nothing was saved.\n"},
      {{"config", "set", "tmeout", "5"}, "✗ Unknown setting 'tmeout'. Settings: api_url, timeout.\n"},
      {{"config", "unset", "api_key"},
       "✗ The API key is saved by 'vorlix login' and removed by 'vorlix logout'; 'vorlix config list' shows it masked.\n"},
  };
  for (const auto& c : refused) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 4) << c.args[2];
    EXPECT_EQ(r.err, "Warning: Unknown config key: 'my_note'\n" + c.err);
    EXPECT_EQ(vt::read_file(file()), "api_key: secret\nmy_note: kept\n");
  }
  auto r = run({"config", "set", "api_url", " https://vorlix.example.com "});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "✓ api_url set to https://vorlix.example.com in ~/.vorlix/config.yaml\n");
  r = run({"config", "set", "timeout", "2.5"}, {{"VORLIX_TIMEOUT", "10"}});
  EXPECT_EQ(r.err, "Warning: Unknown config key: 'my_note'\n⚠ VORLIX_TIMEOUT is set in the environment and wins over this setting.\n");
  EXPECT_EQ(vorlix::support::parse_yaml(vt::read_file(file())),
            (Json{{"api_key", "secret"}, {"my_note", "kept"}, {"api_url", "https://vorlix.example.com"}, {"timeout", 2.5}}));
  EXPECT_EQ(vt::file_mode(file()), 0600u);

  r = run({"config", "unset", "timeout"});
  EXPECT_EQ(r.out, "✓ timeout removed from ~/.vorlix/config.yaml; now 60 (default)\n");
  r = run({"-o", "json", "config", "unset", "timeout"});
  EXPECT_EQ(vorlix::support::parse_json(r.out), (Json{{"name", "timeout"}, {"removed", false}}));
  EXPECT_FALSE(vorlix::support::parse_yaml(vt::read_file(file())).contains("timeout"));
}

TEST_F(ConfigCommandTest, ADamagedFileIsNamedWithTheWayOut) {
  vt::write_file(file(), "api_url: [oops\n");
  for (const auto& args : std::vector<std::vector<std::string>>{{"config", "list"}, {"config", "set", "timeout", "5"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("✗ " + file() + " cannot be read: line 2, column 1: end of sequence flow not found.\n"
                         "  Correct line 2 of " + file() + ", or move the file aside"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(vt::read_file(file()), "api_url: [oops\n");
}
