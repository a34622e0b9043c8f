// libcurl is loaded by the runs that make a request and by no other: the dynamic loader's own log
// (LD_DEBUG) says which libraries a run of the real program opened.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "devserver.h"
#include "git_repo.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::contains;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Whether the loader opened libcurl in the run (or in a process it started).
bool loaded_libcurl(const vt::TempDir& log_dir) {
  // The loader appends the process id to the log name, so a run that starts other processes leaves
  // several files, and one mention in one of them is enough.
  for (const auto& entry : std::filesystem::directory_iterator(log_dir.path()))
    if (contains(vt::read_file(entry.path().string()), "libcurl.so")) return true;
  return false;
}

// Takes the environment by value and returns the extended copy, so a table row's own variables
// stay as they are. "libs" makes the loader log its library searches, and the output variable
// sends that log to files instead of the program's stderr.
Env loader_log(const vt::TempDir& log_dir, Env env) {
  env["LD_DEBUG"] = "libs";
  env["LD_DEBUG_OUTPUT"] = log_dir / "ld";
  return env;
}

}  // namespace

// Every row runs the same program in the same repository; what differs is the arguments, the
// environment and whether a request is needed.
TEST(LibraryLoading, OnlyARunThatMakesARequestLoadsLibcurl) {
  vt::DevServer server;
  vt::GitRepo repo;
  repo.write("src/app.py", "print(1)\n");
  repo.commit("Start");
  repo.set_remote("https://example.com/acme/tool.git");
  const Env service = vt::client_env(server);
  // Nothing is expected to listen on this port. The library must be loaded even so, since it is
  // needed for the attempt to connect.
  const Env no_service = {{"VORLIX_API_KEY", vt::DevServer::API_KEY},
                          {"VORLIX_API_URL", "http://127.0.0.1:" + std::to_string(vt::unused_port())}};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Env env;
    bool loads;
  };
  // Dry runs and the completion of commands and refs get by without the service. Completing a
  // project id has to ask it for the projects, which is why that row carries a key and a URL and
  // expects a load.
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
      {"completion of a project id", {"submit", "--project-id", ""},
       {{"_VORLIX_COMPLETE", "bash_complete"}, {"VORLIX_API_KEY", vt::DevServer::API_KEY}, {"VORLIX_API_URL", server.url()}},
       true},
      {"a listing", {"projects"}, service, true},
      {"a listing that cannot connect", {"projects"}, no_service, true},
      {"doctor", {"doctor"}, service, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each row: a log left from an earlier run that loaded libcurl would
    // count for this one too.
    vt::TempDir log_dir;
    vt::RunOptions o;
    o.cwd = repo.path();
    o.env = loader_log(log_dir, c.env);
    // Without retries the row that cannot connect fails after a single attempt.
    o.env["VORLIX_MAX_RETRIES"] = "0";
    const auto r = vt::run_vorlix(c.args, o);
    // The rows end with different exit codes, a usage error among them, so only -1 is ruled out
    // here.
    EXPECT_NE(r.exit_code, -1);
    EXPECT_EQ(loaded_libcurl(log_dir), c.loads) << r.out << r.err;
  }
}

// --version makes no request of its own, as the first test shows, so a load seen here comes from
// the update check.
TEST(LibraryLoading, TheUpdateCheckLoadsItOnlyOnTheDayItRuns) {
  vt::DevServer server;
  for (const bool due : {true, false}) {
    SCOPED_TRACE(due ? "due" : "checked an hour ago");
    // A new home for each pass keeps the recorded check time of one from deciding the other. With
    // no configuration at all, the check is due.
    vt::TempDir home;
    vt::TempDir log_dir;
    if (!due) {
      std::filesystem::create_directories(home / ".vorlix");
      const auto hour_ago = std::chrono::system_clock::now() - std::chrono::hours(1);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(hour_ago.time_since_epoch()).count();
      char when[32];
      const std::time_t t = static_cast<std::time_t>(seconds);
      // The trailing Z promises UTC, hence gmtime and not localtime. The text takes 20 characters
      // and its terminator, which fits the 32 bytes.
      std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
      // The quotes make YAML read the time as text.
      vt::write_file(home / ".vorlix/config.yaml", std::string("last_update_check: '") + when + "'\n");
    }
    vt::RunOptions o;
    o.home = home.path();
    o.env = loader_log(log_dir, {{"VORLIX_NO_UPDATE_CHECK", std::nullopt},
                                 {"VORLIX_UPDATE_URL", server.url() + "/releases/vorlix-cli"}});
    // Run on a pseudo-terminal, unlike the runs in the first test.
    const auto r = vt::run_in_pty({"--version"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(loaded_libcurl(log_dir), due) << r.out;
  }
}

// Shows that a missing libcurl stops just the runs that need it, and that the user is told which
// library and which package to install.
TEST(LibraryLoading, AMissingLibraryIsNamedWhenARequestNeedsIt) {
  // Something that is no library where the loader looks first stands for a libcurl that is missing.
  vt::DevServer server;
  vt::TempDir libs;
  vt::write_file(libs / "libcurl.so.4", "not a library");
  Env env = vt::client_env(server);
  env["LD_LIBRARY_PATH"] = libs.path();
  vt::RunOptions o;
  o.env = env;

  // The bad library is already in the search path here, so this would fail if the program were
  // linked to libcurl at startup.
  const auto version = vt::run_vorlix({"--version"}, o);
  EXPECT_EQ(version.exit_code, 0) << version.err;

  const auto listing = vt::run_vorlix({"projects"}, o);
  EXPECT_EQ(listing.exit_code, 1);
  EXPECT_TRUE(contains(listing.err, "Cannot load libcurl (libcurl.so.4)")) << listing.err;
  EXPECT_TRUE(contains(listing.err, "sudo apt install libcurl4")) << listing.err;
  // Checked before doctor runs, so it speaks for the listing alone.
  EXPECT_TRUE(server.requests().empty());

  const auto doctor = vt::run_vorlix({"doctor"}, o);
  // doctor reports the missing library as a failed check in its list and still exits with 0.
  EXPECT_EQ(doctor.exit_code, 0);
  EXPECT_TRUE(contains(doctor.err, "✗ libcurl >= 7.85.0  (Cannot load libcurl (libcurl.so.4)")) << doctor.out << doctor.err;
}
