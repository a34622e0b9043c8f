// libcurl is loaded by the runs that make a request and by no other: the dynamic loader's own log
// (LD_DEBUG) says which libraries a run of the real program opened.
#include <gtest/gtest.h>

// For the option numbers the libcurl stand-in is told to refuse; nothing here calls libcurl.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "devserver.h"
#include "git_repo.h"
#include "support/json.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::contains;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Whether the loader opened libcurl in the run (or in a process it started).
bool loaded_libcurl(const vt::TempDir& log_dir) {
  // The loader writes one file per process, so every file in the directory is searched, which
  // takes in child processes. An empty directory counts as not loaded.
  for (const auto& entry : std::filesystem::directory_iterator(log_dir.path()))
    if (contains(vt::read_file(entry.path().string()), "libcurl.so")) return true;
  return false;
}

// Works on its own copy of env, so a case's settings stay as they are. The loader adds a dot and
// the process id to the "ld" prefix, which keeps the logs of several processes apart.
Env loader_log(const vt::TempDir& log_dir, Env env) {
  env["LD_DEBUG"] = "libs";
  env["LD_DEBUG_OUTPUT"] = log_dir / "ld";
  return env;
}

}  // namespace

TEST(LibraryLoading, OnlyARunThatMakesARequestLoadsLibcurl) {
  vt::DevServer server;
  vt::GitRepo repo;
  repo.write("src/app.py", "print(1)\n");
  repo.commit("Start");
  repo.set_remote("https://example.com/acme/tool.git");
  const Env service = vt::client_env(server);
  // Nothing listens on this port, so the connection fails; the library must still have been loaded
  // by then.
  const Env no_service = {{"VORLIX_API_KEY", vt::DevServer::API_KEY},
                          {"VORLIX_API_URL", "http://127.0.0.1:" + std::to_string(vt::unused_port())}};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Env env;
    bool loads;
  };
  // What decides is whether a run needs the service, not whether it succeeds: completing a command
  // or a ref loads nothing, while completing a project id does. "sumbit" is misspelt on purpose to
  // get the usage error.
  const std::vector<Case> cases = {
      {"--version", {"--version"}, service, false},
      {"--help", {"--help"}, service, false},
      {"help", {"help", "submit"}, service, false},
      {"a usage error", {"sumbit"}, service, false},
      {"a submit dry run", {"submit", "--dry-run"}, service, false},
      {"an eval code dry run", {"eval", "code", ".", "--dry-run"}, service, false},
      {"a fingerprint dry run", {"fingerprint", "--dry-run"}, service, false},
      {"completion of a command", {"su"}, {{"_VORLIX_COMPLETE", "bash_complete"}}, false},
      {"completion of a ref", {"submit", "HE"}, {{"_VORLIX_COMPLETE", "bash_complete"}}, false},
      {"completion of a project id",
       {"submit", "--project-id", ""},
       {{"_VORLIX_COMPLETE", "bash_complete"},
        {"VORLIX_API_KEY", vt::DevServer::API_KEY},
        {"VORLIX_API_URL", server.url()}},
       true},
      {"a listing", {"projects"}, service, true},
      {"a listing that cannot connect", {"projects"}, no_service, true},
      {"doctor", {"doctor"}, service, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, or the log of an earlier run that loaded libcurl would count
    // for the later ones.
    vt::TempDir log_dir;
    vt::RunOptions o;
    o.cwd = repo.path();
    o.env = loader_log(log_dir, c.env);
    o.env["VORLIX_MAX_RETRIES"] = "0";
    const auto r = vt::run_vorlix(c.args, o);
    // The cases end with different exit codes, so just -1 is ruled out here and the loader's log
    // decides.
    EXPECT_NE(r.exit_code, -1);
    EXPECT_EQ(loaded_libcurl(log_dir), c.loads) << r.out << r.err;
  }
}

TEST(LibraryLoading, TheUpdateCheckLoadsItOnlyOnTheDayItRuns) {
  vt::DevServer server;
  // When the check is due, the home directory is new and holds no record of an earlier one;
  // otherwise a config file says that one ran an hour ago.
  for (const bool due : {true, false}) {
    SCOPED_TRACE(due ? "due" : "checked an hour ago");
    vt::TempDir home;
    vt::TempDir log_dir;
    if (!due) {
      std::filesystem::create_directories(home / ".vorlix");
      const auto hour_ago = std::chrono::system_clock::now() - std::chrono::hours(1);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(hour_ago.time_since_epoch()).count();
      // The format gives 20 characters, 21 bytes with the terminator, so 32 are enough. gmtime is
      // needed because the final Z promises UTC.
      char when[32];
      const std::time_t t = static_cast<std::time_t>(seconds);
      std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
      vt::write_file(home / ".vorlix/config.yaml", std::string("last_update_check: '") + when + "'\n");
    }
    vt::RunOptions o;
    o.home = home.path();
    // std::nullopt takes away the variable that would switch the check off, and the URL sends the
    // check to the local server.
    o.env = loader_log(log_dir, {{"VORLIX_NO_UPDATE_CHECK", std::nullopt},
                                 {"VORLIX_UPDATE_URL", server.url() + "/releases/vorlix-cli"}});
    // --version makes no request of its own, as the test before shows, so a load seen here comes
    // from the update check.
    const auto r = vt::run_in_pty({"--version"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(loaded_libcurl(log_dir), due) << r.out;
  }
}

TEST(LibraryLoading, AMissingLibraryIsNamedWhenARequestNeedsIt) {
  // Something that is no library where the loader looks first stands for a libcurl that is missing.
  vt::DevServer server;
  vt::TempDir libs;
  // The loader fails on this file instead of searching on for a real libcurl, as the failing runs
  // below show.
  vt::write_file(libs / "libcurl.so.4", "not a library");
  Env env = vt::client_env(server);
  env["LD_LIBRARY_PATH"] = libs.path();
  vt::RunOptions o;
  o.env = env;

  // This works because libcurl is loaded on demand: a program linked against it would not even
  // start here.
  const auto version = vt::run_vorlix({"--version"}, o);
  EXPECT_EQ(version.exit_code, 0) << version.err;

  const auto listing = vt::run_vorlix({"projects"}, o);
  EXPECT_EQ(listing.exit_code, 1);
  EXPECT_TRUE(contains(listing.err, "Cannot load libcurl (libcurl.so.4)")) << listing.err;
  EXPECT_TRUE(contains(listing.err, "sudo apt install libcurl4")) << listing.err;
  EXPECT_TRUE(vorlix::support::starts_with(listing.err, "✗ Cannot load libcurl")) << listing.err;
  // A script reads the same failure as the one document of a JSON run.
  const auto json = vt::run_vorlix({"-o", "json", "projects"}, o);
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.err, "");
  // value() falls back to an empty string when there is no "error" key, so the check then fails
  // with the output shown instead of throwing.
  EXPECT_TRUE(vorlix::support::starts_with(vorlix::support::parse_json(json.out).value("error", ""),
                                           "Cannot load libcurl (libcurl.so.4)"))
      << json.out;
  EXPECT_TRUE(server.requests().empty());

  const auto doctor = vt::run_vorlix({"doctor"}, o);
  // The doctor reports the library as a failed check on standard error but still exits with 0,
  // unlike the listing.
  EXPECT_EQ(doctor.exit_code, 0);
  EXPECT_TRUE(contains(doctor.err, "✗ libcurl >= 7.85.0  (Cannot load libcurl (libcurl.so.4)"))
      << doctor.out << doctor.err;
}

TEST(LibraryLoading, AnOldOrDamagedLibcurlMakesNoRequest) {
  vt::DevServer server;
  vt::TempDir dir;
  const auto with_stand_in = [&](Env env) {
    env["LD_LIBRARY_PATH"] = vt::binary_path("curl_stand_in");
    env["VORLIX_MAX_RETRIES"] = "0";
    return env;
  };
  const auto run = [&](const std::vector<std::string>& args, Env env) {
    vt::RunOptions o;
    o.env = with_stand_in(std::move(env));
    return vt::run_vorlix(args, o);
  };
  // The stand-in passes calls on: unchanged, requests work through it.
  const auto plain = run({"projects"}, vt::client_env(server));
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_EQ(server.requests().size(), 1u);
  // Clears the one request just counted, so that the empty log at the end speaks for the failing
  // runs alone.
  server.reset();

  Env old = vt::client_env(server);
  old["VORLIX_STAND_IN_CURL_VERSION"] = "7.74.0";
  // The listing prints this between its mark and a line feed, and JSON carries it unchanged, line
  // feed inside included. The doctor's line stops before the install advice.
  const std::string too_old =
      "Cannot load libcurl (libcurl.so.4), which vorlix needs to reach the service: it is "
      "version 7.74.0, and 7.85.0 or newer is needed\n  Install it: sudo apt install libcurl4";
  const auto listing = run({"projects"}, old);
  EXPECT_EQ(listing.exit_code, 1);
  EXPECT_EQ(listing.err, "✗ " + too_old + "\n");
  const auto json = run({"-o", "json", "projects"}, old);
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(vorlix::support::parse_json(json.out), (vorlix::support::Json{{"error", too_old}})) << json.out;
  const auto doctor = run({"doctor"}, old);
  EXPECT_TRUE(contains(doctor.err,
                       "✗ libcurl >= 7.85.0  (Cannot load libcurl (libcurl.so.4), which vorlix needs to "
                       "reach the service: it is version 7.74.0, and 7.85.0 or newer is needed)"))
      << doctor.err;

  // A library that refuses an option the transfer depends on: the request is not made on its
  // defaults (a local file read as the service's answer, a time-out measured from the start).
  vt::write_file(dir / "v1/projects", R"([{"id": "p1", "name": "read-from-a-file"}])");
  struct Case {
    int option;
    const char* name;
    std::string url;
  };
  const std::vector<Case> cases = {
      {CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "file://" + dir.path()},
      {CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", server.url()},
      {CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", server.url()},
      {CURLOPT_PREREQFUNCTION, "CURLOPT_PREREQFUNCTION", server.url()},
      {CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS", server.url()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.url);
    Env env = vt::client_env(server);
    env["VORLIX_API_URL"] = c.url;
    env["VORLIX_STAND_IN_CURL_REFUSES"] = std::to_string(c.option);
    const auto r = run({"-o", "json", "projects"}, env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(vorlix::support::starts_with(vorlix::support::parse_json(r.out).value("error", ""),
                                             std::string("libcurl refused the setting ") + c.name + " ("))
        << r.out;
    // Both streams are searched, so the file's content cannot slip through beside the expected
    // error.
    EXPECT_FALSE(contains(r.out + r.err, "read-from-a-file"));
  }
  // Counted since the reset, this covers the runs with the old version as well as those with a
  // refused option.
  EXPECT_TRUE(server.requests().empty());
}
