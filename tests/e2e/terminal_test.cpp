// What a user sees on a terminal beyond a command's own results: a dumb terminal gets plain text,
// and a wait for a service that does not answer is shown while it lasts and leaves no trace.
#include <gtest/gtest.h>

#include "devserver.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;

TEST(Terminal, ADumbTerminalGetsNoEscapeCodes) {
  vt::DevServer server(vt::DevServerOptions{.seed = true});
  vt::RunOptions o;
  o.env = vt::client_env(server);
  o.env["TERM"] = "dumb";
  const auto r = vt::run_in_pty({"projects"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("vorlix-demo"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

TEST(Terminal, AWaitBeforeARetryShowsOnTheTerminalAndLeavesNothingBehind) {
  const std::string url = "http://127.0.0.1:" + std::to_string(vt::unused_port());
  const std::string shown = "Cannot reach " + url + " — retrying in 1 s (attempt 1 of 1)";
  vt::RunOptions o;
  o.env = {{"VORLIX_API_KEY", "k"}, {"VORLIX_API_URL", url}, {"VORLIX_MAX_RETRIES", "1"}};
  const auto r = vt::run_in_pty({"projects"}, o);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  const auto at = r.out.find(shown);
  ASSERT_NE(at, std::string::npos) << r.out;
  // Erased before the failure is written, which then starts at the beginning of the line.
  const auto erased = r.out.find("\r\x1b[2K", at);
  EXPECT_NE(erased, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("✗ Cannot connect to " + url), std::string::npos) << r.out;
  EXPECT_LT(erased, r.out.find("✗ Cannot connect to " + url)) << r.out;

  // Not in CI mode, and not in a pipe; -v still tells the retry as a log line.
  for (const bool ci : {true, false}) {
    vt::RunOptions quiet = o;
    if (ci) quiet.env["CI"] = "true";
    const auto q = ci ? vt::run_in_pty({"projects"}, quiet) : vt::run_vorlix({"-v", "projects"}, quiet);
    const std::string all = q.out + q.err;
    EXPECT_EQ(all.find("retrying in"), std::string::npos) << all;
    if (!ci) {
      EXPECT_NE(q.err.find("Retrying GET /v1/projects (connection failed, attempt 1/1"), std::string::npos) << q.err;
    }
  }
}
