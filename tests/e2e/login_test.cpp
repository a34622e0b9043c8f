// `vorlix login`: the key (and URL) saved through the configuration store, the verification against
// the stand-in service, and the wizard's questions on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "config/config.h"
#include "devserver.h"
#include "support/iso_time.h"
#include "support/json.h"
#include "support/text.h"
#include "support/yaml_io.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::Json;
using vorlix::support::starts_with;

namespace {

class LoginTest : public ::testing::Test {
 protected:
  vt::RunOptions options(const std::map<std::string, std::optional<std::string>>& env = {}) const {
    vt::RunOptions o;
    o.home = home.path();
    o.env = {{"VORLIX_API_KEY", std::nullopt}, {"VORLIX_API_URL", std::nullopt}};
    for (const auto& [k, v] : env) o.env[k] = v;
    return o;
  }
  vt::RunResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {}) {
    return vt::run_vorlix(args, options(env));
  }
  std::string config_path() const { return home / ".vorlix/config.yaml"; }
  Json config() const { return vorlix::support::parse_yaml(vt::read_file(config_path())); }

  vt::DevServer server;
  vt::TempDir home;
};

}  // namespace

TEST_F(LoginTest, CiModeRequiresAKeyAndSavesNothing) {
  for (const auto& [args, env] :
       std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::optional<std::string>>>>{
           {{"--ci", "login"}, {}}, {{"login"}, {{"CI", "1"}}}, {{"login", "--key", "   "}, {{"GITLAB_CI", "true"}}}}) {
    SCOPED_TRACE(vorlix::support::join(args, " "));
    const auto r = run(args, env);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "");
    // The way shown keeps the key out of the process list and the job's log.
    EXPECT_EQ(r.err,
              "✗ --key is required in CI mode.\n"
              "  Pass it on standard input: printf '%s' \"$VORLIX_TOKEN\" | vorlix login --key -\n"
              "  Or set VORLIX_API_KEY for the commands that need it, without logging in\n");
  }
  EXPECT_FALSE(vt::file_exists(home / ".vorlix"));
}

TEST_F(LoginTest, AKeyFromTheCommandLineIsTrimmedSavedPrivatelyAndVerified) {
  vt::write_file(config_path(), "extra: kept\ntimeout: 30\napi_url: http://elsewhere.invalid\n");
  const auto r = run({"-o", "json", "login", "--key", "  test-key \t"}, {{"VORLIX_API_URL", server.url()}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "Warning: Unknown config key: 'extra'\n");
  EXPECT_EQ(r.out,
            "✓ API key saved to ~/.vorlix/config.yaml\n"
            "  API URL: " +
                server.url() +
                "\n"
                "╭──────────────────── Connected ────────────────────╮\n"
                "│ ✓ Authenticated — 0 project(s) found              │\n"
                "│                                                   │\n"
                "│   vorlix projects         list your projects      │\n"
                "│   vorlix submit           submit commits          │\n"
                "│   vorlix contributions    view your contributions │\n"
                "╰───────────────────────────────────────────────────╯\n");
  const Json saved = config();
  EXPECT_EQ(saved["api_key"], "test-key");
  EXPECT_EQ(saved["api_url"], "http://elsewhere.invalid") << "the environment's URL is not written";
  EXPECT_EQ(saved["extra"], "kept");
  EXPECT_EQ(saved["timeout"], 30);
  EXPECT_EQ(vt::file_mode(config_path()), 0600u);
  const Json log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["headers"]["Authorization"], "ApiKey test-key");
}

// A key the service refuses is not saved: it would replace a working key and lock the user out.
// A key that could not be checked (a failing service, a wrong API path) is saved with a warning.
TEST_F(LoginTest, ARejectedKeyIsNotSavedAndAnUncheckedOneIsSavedWithAWarning) {
  vt::write_file(config_path(), "api_key: working-key\n");
  server.script("GET", "/v1/projects", {Json{{"status", 401}, {"json", {{"detail", "bad key"}}}}});
  const auto rejected = run({"login", "--key", "wrong-key", "--url", server.url()}, {{"VORLIX_MAX_RETRIES", "0"}});
  EXPECT_EQ(rejected.exit_code, 2);
  EXPECT_EQ(rejected.out, "");
  EXPECT_EQ(rejected.err,
            "✗ The service rejected the API key. Nothing was saved.\n  Check your key and try again: vorlix login\n");
  EXPECT_EQ(vt::read_file(config_path()), "api_key: working-key\n");

  struct Case {
    std::string name;
    Json answer;
    std::string err;
  } cases[] = {
      // A failing service has not confirmed the key: it is not "0 projects found".
      {"the service fails", Json{{"status", 500}, {"body", "down"}},
       "⚠ Key saved but verification failed: API error 500: down\n  Server error. The Vorlix team has been notified.\n"
       "  Try again in a few minutes.\n  Check your key and try again: vorlix login\n"},
      {"nothing answers at that path", Json{{"status", 404}, {"json", {{"detail", "none"}}}},
       "⚠ Key saved but verification failed: The service has nothing at " + server.url() +
           "/v1/projects (API error 404): the API URL may be wrong.\n"
           "  Check api_url: vorlix config get api_url   (or VORLIX_API_URL, which wins over it)\n"
           "  Verify API URL: vorlix doctor\n  Check your key and try again: vorlix login\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("GET", "/v1/projects", {c.answer});
    const auto r = run({"login", "--key", "unchecked-key", "--url", server.url()}, {{"VORLIX_MAX_RETRIES", "0"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "✓ API key saved to ~/.vorlix/config.yaml\n  API URL: " + server.url() + "\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(config()["api_key"], "unchecked-key");
  }
}

TEST_F(LoginTest, AUrlIsStoredAndUsedTrimmed) {
  server.script("GET", "/v1/projects", {Json{{"json", Json::array({Json{{"id", "p1"}}, Json{{"id", "p2"}}})}}});
  const auto r = run({"login", "--key", "test-key", "--url", "  " + server.url() + " \n"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(starts_with(r.out, "✓ API key saved to ~/.vorlix/config.yaml\n  API URL: " + server.url() + "\n"))
      << r.out;
  EXPECT_NE(r.out.find("✓ Authenticated — 2 project(s) found"), std::string::npos) << r.out;
  EXPECT_EQ(config()["api_url"], server.url());
  EXPECT_EQ(vt::file_mode(home / ".vorlix"), 0700u);
}

TEST_F(LoginTest, AUrlWithoutSchemeOrHostIsRefusedBeforeAnythingIsSavedOrSent) {
  const std::string bare = server.url().substr(std::string("http://").size());
  const std::pair<std::string, std::string> cases[] = {
      {bare, "✗ The API URL must start with http:// or https://: " + bare +
                 ". Nothing was saved.\n  For example: vorlix login --url " + server.url() + "\n"},
      {"https://",
       "✗ The API URL names no host after the scheme: https://. Nothing was saved.\n"
       "  For example: vorlix login --url http://localhost:8000\n"},
  };
  for (const auto& [url, err] : cases) {
    SCOPED_TRACE(url);
    const auto r = run({"login", "--key", "test-key", "--url", url});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_FALSE(vt::file_exists(config_path()));
  }
  EXPECT_TRUE(server.requests().empty());

  // The wizard asks again until the URL has its scheme.
  auto piped = options();
  piped.stdin_data = "test-key\ny\n" + bare + "\n" + server.url() + "\n";
  const auto r = vt::run_vorlix({"login"}, piped);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("  The API URL must start with http:// or https://: " + bare + " (for example " + server.url() +
                       ")\n  API URL [http://localhost:8000]: "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(config()["api_url"], server.url());
}

// A real terminal is needed here, since echo is a terminal feature that a pipe does not have.
TEST_F(LoginTest, TheWizardAsksOnTheTerminalWithoutEchoingTheKey) {
  // Everything is typed at once; each question takes its own line.
  const auto r = vt::run_in_pty({"login"}, options(), "test-key\ny\n" + server.url() + "\n", "API Key: ");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  for (const char* shown : {"  Welcome to Vorlix!", "    3. Copy your API key", "  API Key: ",
                            "  Use a custom API URL? [y/N]: ", "  API URL [http://localhost:8000]: ", "Connected"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  // Searches everything the terminal showed, so the key may appear neither while it is typed nor
  // in a later message.
  EXPECT_EQ(r.out.find("test-key"), std::string::npos) << "the key was echoed:\n" << r.out;
  EXPECT_EQ(config()["api_key"], "test-key");
  EXPECT_EQ(config()["api_url"], server.url());

  // With --url the URL question is skipped.
  const auto with_url = vt::run_in_pty({"login", "--url", server.url()}, options(), "test-key\n", "API Key: ");
  EXPECT_EQ(with_url.exit_code, 0) << with_url.out;
  EXPECT_EQ(with_url.out.find("custom API URL"), std::string::npos) << with_url.out;
  EXPECT_NE(with_url.out.find("✓ Authenticated"), std::string::npos) << with_url.out;
}

TEST_F(LoginTest, NoAnswerOrAnInterruptSavesNothing) {
  const auto no_input = run({"login"});
  EXPECT_EQ(no_input.exit_code, 4);
  EXPECT_TRUE(
      vorlix::support::ends_with(no_input.err,
                                 "✗ No answer to \"API Key\": the input ended. Nothing was saved.\n"
                                 "  Pass it on standard input: printf '%s' \"$VORLIX_TOKEN\" | vorlix login --key -\n"
                                 "  Or set VORLIX_API_KEY for the commands that need it, without logging in\n"))
      << no_input.err;

  const auto interrupted = vt::run_in_pty({"login"}, options(), "\x03", "API Key: ");
  EXPECT_EQ(interrupted.exit_code, 130) << interrupted.out;
  EXPECT_FALSE(vt::file_exists(config_path()));

  // Answers may come through a pipe too.
  auto piped = options({{"VORLIX_API_URL", server.url()}});
  piped.stdin_data = "test-key\nn\n";
  const auto r = vt::run_vorlix({"login"}, piped);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "  API Key: \n  Use a custom API URL? [y/N]: \n") << "each question on a line of its own";
  EXPECT_EQ(config()["api_key"], "test-key");
  EXPECT_FALSE(config().contains("api_url"));
}

// "-" as the key means standard input, which keeps the key out of the process's arguments. CI is
// set to show that this satisfies CI mode, where the wizard may not ask.
TEST_F(LoginTest, AKeyFromStandardInputIsReadTrimmedAndNeverOnTheCommandLine) {
  vt::RunOptions o = options({{"VORLIX_API_URL", server.url()}, {"CI", "true"}});
  // The first line carries blanks and a carriage return, both of which must go, and the second
  // line must not become part of the key.
  o.stdin_data = "  test-key \r\nsecond line is not read\n";
  const auto r = vt::run_vorlix({"login", "--key", "-"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(config()["api_key"], "test-key");
  const Json log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["headers"]["Authorization"], "ApiKey test-key");

  // No key on the input (nothing, or blanks only) is refused like an empty --key, and saves nothing.
  for (const char* input : {"", "   \n"}) {
    SCOPED_TRACE(std::string("input '") + input + "'");
    // The first run has already saved a key in the shared home, so these runs need one of their
    // own to show that nothing is created.
    vt::TempDir other_home;
    vt::RunOptions empty = o;
    empty.home = other_home.path();
    empty.stdin_data = input;
    const auto refused = vt::run_vorlix({"login", "--key", "-"}, empty);
    EXPECT_EQ(refused.exit_code, 4);
    EXPECT_EQ(refused.err, "✗ No API key on standard input. Nothing was saved.\n");
    EXPECT_FALSE(vt::file_exists(other_home / ".vorlix"));
  }
}

// The steps build on each other: the first finds no file, the second removes a key, and the later
// ones find a file without a key.
TEST_F(LoginTest, LogoutRemovesOnlyTheKeyAndSaysWhatItDid) {
  // Nothing saved: nothing is written, and it says so.
  auto r = run({"logout"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "No API key saved in ~/.vorlix/config.yaml; nothing to remove.\n");
  EXPECT_FALSE(vt::file_exists(config_path()));

  vt::write_file(config_path(), "api_key: secret\napi_url: http://elsewhere.invalid\ntimeout: 30\n");
  r = run({"logout"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "✓ API key removed from ~/.vorlix/config.yaml\n");
  EXPECT_EQ(r.err, "");
  // Compares the whole file and not just the missing key, so losing another setting would fail as
  // well.
  EXPECT_EQ(config(), (Json{{"api_url", "http://elsewhere.invalid"}, {"timeout", 30}}));
  EXPECT_EQ(vt::file_mode(config_path()), 0600u);

  // A key in the environment still applies, which the user is told; JSON mode says the same.
  r = run({"-o", "json", "logout"}, {{"VORLIX_API_KEY", "from-env"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // "removed" is false because the step before already took the key out of the file; the key in
  // the environment is reported separately, since logout cannot remove that one.
  EXPECT_EQ(vorlix::support::parse_json(r.out), (Json{{"removed", false}, {"env_key_set", true}}));
  r = run({"logout"}, {{"VORLIX_API_KEY", "from-env"}});
  EXPECT_EQ(r.err, "⚠ VORLIX_API_KEY is set in the environment and still provides a key.\n");
}

// Whatever stands where the settings belong is the user's: login leaves it alone and says what to
// move away before a key can be saved.
TEST_F(LoginTest, SomethingInThePlaceOfTheConfigurationIsNamedAndLeftAlone) {
  const std::string dir = home / ".vorlix";
  for (const bool dir_is_a_file : {true, false}) {
    SCOPED_TRACE(dir_is_a_file ? "a file named .vorlix" : "a directory named config.yaml");
    std::filesystem::remove_all(dir);
    if (dir_is_a_file) vt::write_file(dir, "notes\n");
    else std::filesystem::create_directories(config_path());
    const auto r = run({"login", "--key", "k1"}, {{"VORLIX_API_URL", server.url()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    const std::string what =
        dir_is_a_file
            ? dir +
                  " is a file, but vorlix keeps its settings in a directory of that name. Move that file away (for "
                  "example: mv " +
                  dir + " " + dir + ".old), then try again."
            : config_path() +
                  " is a directory, but vorlix keeps its settings in a file of that name. Move it away, "
                  "then try again.";
    EXPECT_EQ(r.err, "✗ Cannot save the configuration: " + what + "\n");
    if (dir_is_a_file) EXPECT_EQ(vt::read_file(dir), "notes\n");
    else EXPECT_TRUE(std::filesystem::is_directory(config_path()));
    EXPECT_TRUE(server.requests().empty()) << "nothing is verified when nothing was saved";
  }
}

// Logins in one terminal while other vorlix processes record their update checks: every completed
// login's key is in the file when it returns, whatever the other writers do, and nothing else is lost.
TEST_F(LoginTest, EachCompletedLoginKeepsItsKeyWhileOtherProcessesSaveUpdateChecks) {
  vt::write_file(config_path(), "custom_setting: kept\n");
  const std::string stop = home / "stop-writers";
  // However the test ends, the writers stop: on the stop file, or when this process is gone.
  struct StopWriters {
    std::string path;
    ~StopWriters() { ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)); }
  } stop_writers{stop};
  const pid_t test_process = ::getpid();
  constexpr int WRITERS = 4;
  std::vector<pid_t> writers;
  for (int w = 0; w < WRITERS; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // What the update check of another run does, as fast as it can, until the logins are over.
      const auto env = vorlix::support::Environment().set("HOME", home.path());
      int code = 0;
      try {
        while (::access(stop.c_str(), F_OK) != 0 && ::getppid() == test_process)
          vorlix::config::update_config(env, [](Json& c) {
            c["last_update_check"] = vorlix::support::format_iso_utc(vorlix::support::now_utc());
          });
      } catch (...) {
        code = 1;
      }
      std::_Exit(code);
    }
    writers.push_back(pid);
  }
  int kept = 0;
  constexpr int LOGINS = 30;
  // Each key is accepted by the service, so each login goes on to save it.
  server.script("GET", "/v1/projects", std::vector<Json>(LOGINS, Json{{"json", Json::array()}}));
  for (int i = 0; i < LOGINS; ++i) {
    const std::string key = "key-" + std::to_string(i);
    const auto r = run({"login", "--key", key}, {{"VORLIX_API_URL", server.url()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    kept += config().value("api_key", "") == key ? 1 : 0;
  }
  vt::write_file(stop, "");
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(kept, LOGINS) << "a login's key was undone by a concurrent save";
  const Json c = config();
  EXPECT_EQ(c["api_key"], "key-" + std::to_string(LOGINS - 1));
  EXPECT_EQ(c["custom_setting"], "kept");
  EXPECT_TRUE(c.contains("last_update_check")) << c.dump();
  EXPECT_EQ(vt::file_mode(config_path()), 0600u);
}

// How long login and logout wait for the lock and what they say then is in the in-process tests
// (command_run_test.cpp); here, the program on a terminal.
TEST_F(LoginTest, OnATerminalAHeldLockShowsItsWaitAndCtrlCEndsIt) {
  vt::write_file(config_path(), "api_key: old\n");
  const std::string lock = home / ".vorlix/.config.yaml.lock";
  const vt::HeldLock held(lock);
  const auto interrupted = vt::run_in_pty({"logout"}, options(), "\x03", "Waiting for " + lock);
  EXPECT_EQ(interrupted.exit_code, 130) << interrupted.out;
  EXPECT_NE(interrupted.out.find("held by process " + std::to_string(::getpid())), std::string::npos)
      << interrupted.out;
  EXPECT_EQ(vt::read_file(config_path()), "api_key: old\n");
}

// A configuration file linked from a dotfiles repository stays a link: every writer changes the
// file it points to, where the key really is.
TEST_F(LoginTest, EveryWriterChangesTheFileALinkPointsToAndKeepsTheLink) {
  vt::TempDir dotfiles;
  const std::string target = dotfiles / "vorlix.yaml";
  std::filesystem::create_directories(home / ".vorlix");
  vt::write_file(target, "api_key: secret\n");
  ASSERT_EQ(::symlink(target.c_str(), config_path().c_str()), 0);
  struct Step {
    std::vector<std::string> args;
    std::string file_after;
  } steps[] = {
      {{"logout"}, ""},
      {{"login", "--key", "new-key", "--url", server.url()}, "api_key: new-key\napi_url: " + server.url() + "\n"},
      {{"config", "set", "timeout", "30"}, "api_key: new-key\napi_url: " + server.url() + "\ntimeout: 30\n"},
      {{"config", "unset", "api_url"}, "api_key: new-key\ntimeout: 30\n"},
  };
  // The service accepts the keys logged in with here.
  server.script("GET", "/v1/projects", {Json{{"json", Json::array()}}, Json{{"json", Json::array()}}});
  for (const auto& step : steps) {
    SCOPED_TRACE(vorlix::support::join(step.args, " "));
    const auto r = run(step.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(config_path()));
    EXPECT_EQ(vt::read_file(target), step.file_after);
  }
  // A link to nothing is refused: writing through it would create a file outside ~/.vorlix.
  std::filesystem::remove(target);
  const auto r = run({"logout"});
  EXPECT_EQ(r.out, "No API key saved in ~/.vorlix/config.yaml; nothing to remove.\n");
  const auto login = run({"login", "--key", "k", "--url", server.url()});
  EXPECT_NE(login.exit_code, 0);
  EXPECT_NE(login.err.find("is a symbolic link to " + target + ", which does not exist"), std::string::npos)
      << login.err;
  EXPECT_FALSE(vt::file_exists(target));
}

TEST_F(LoginTest, AKeyThatCannotBeOneIsRefusedBeforeAnythingIsSavedOrSent) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string err;
  } cases[] = {
      {"an escape on standard input",
       {"login", "--key", "-"},
       "ab\x1b[31mc\n",
       "✗ The API key on standard input holds a control character. Nothing was saved.\n"},
      {"a NUL byte on standard input",
       {"login", "--key", "-"},
       std::string("ab\0c\n", 5),
       "✗ The API key on standard input holds a control character. Nothing was saved.\n"},
      // Read a block at a time and only as far as a key can go: the rest is never read.
      {"4 MiB without a line feed",
       {"login", "--key", "-"},
       std::string(4 << 20, '\0'),
       "✗ The API key on standard input is longer than 4096 bytes. Nothing was saved.\n"},
      {"an escape on the command line",
       {"login", "--key", "ab\x1b]0;x\x07"},
       "",
       "✗ The API key holds a control character. Nothing was saved.\n"},
      {"a key longer than any",
       {"login", "--key", std::string(5000, 'k')},
       "",
       "✗ The API key is longer than 4096 bytes. Nothing was saved.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = options({{"VORLIX_API_URL", server.url()}});
    o.stdin_data = c.input;
    const auto r = vt::run_vorlix(c.args, o);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(vt::file_exists(home / ".vorlix"));
    EXPECT_TRUE(server.requests().empty());
  }
  // A wizard answer that never ends is no answer either.
  auto o = options();
  o.stdin_data = std::string(1 << 20, 'k');
  const auto r = vt::run_vorlix({"login"}, o);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_NE(r.err.find("the input holds no line of at most 8192 bytes. Nothing was saved."), std::string::npos)
      << r.err;
  EXPECT_FALSE(vt::file_exists(home / ".vorlix"));
}

// A damaged file stops login and logout with what is wrong and the two ways out; it is never
// overwritten, and nothing is sent.
TEST_F(LoginTest, ADamagedFileIsNamedWithTheWayOutAndNeverOverwritten) {
  const std::string damaged = "timeout: 5\napi_key: \"abc\n";
  vt::write_file(config_path(), damaged);
  const std::string advice = config_path() +
                             " cannot be read: line 2, column 10: a quoted value is never closed.\n"
                             "  Correct line 2 of " +
                             config_path() +
                             ", or move the file aside and start afresh:\n"
                             "    mv " +
                             config_path() + " " + config_path() + ".damaged\n";
  auto r = run({"login", "--key", "k"}, {{"VORLIX_API_URL", server.url()}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✗ " + advice + "  Nothing was saved.\n");
  r = run({"logout"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "✗ " + advice +
                       "  Nothing was removed. A file moved aside still holds the key: delete it once you no longer "
                       "need it.\n");
  r = run({"-o", "json", "logout"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(vorlix::support::parse_json(r.out)["error"].get<std::string>().rfind(config_path() + " cannot be read", 0),
            0u)
      << r.out;
  // The wizard does not ask for a key the file could not take.
  r = vt::run_in_pty({"login"}, options());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.find("API Key"), std::string::npos) << r.out;
  EXPECT_EQ(vt::read_file(config_path()), damaged);
  EXPECT_TRUE(server.requests().empty());
}
