// A proxy named by the environment that cannot be reached is told apart from a service that is
// down: the message names the proxy (without its credentials) and what to change.
#include <gtest/gtest.h>
#include <unistd.h>

#include "devserver.h"
#include "support/json.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::contains;
using vorlix::support::Json;

TEST(Proxy, AProxyThatRefusesIsNamedAndTheServiceIsNotBlamed) {
  vt::DevServer server;
  const std::string password = "px" + std::to_string(::getpid());
  const std::string proxy = "127.0.0.1:" + std::to_string(vt::unused_port());
  const std::string shown = "Cannot connect to the proxy http://" + proxy + " (set by http_proxy) on the way to " +
                            server.url() +
                            "\n  Check that the proxy is running, correct http_proxy, or list the service's host in "
                            "no_proxy\n  Verify API URL: vorlix doctor";
  for (const std::string& given : {"http://user:" + password + "@" + proxy, "http://" + proxy}) {
    SCOPED_TRACE(given);
    const std::map<std::string, std::optional<std::string>> env = {{"http_proxy", given}, {"VORLIX_MAX_RETRIES", "0"}};
    const auto text = vt::run_against(server, {"projects"}, env);
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_EQ(text.err, "✗ " + shown + "\n");
    const auto json = vt::run_against(server, {"-o", "json", "projects"}, env);
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(vorlix::support::parse_json(json.out), (Json{{"error", shown}})) << json.out;
    const auto doctor = vt::run_against(server, {"doctor"}, env);
    EXPECT_TRUE(
        contains(doctor.err, "✗ API reachable  (" + server.url() + " (the proxy http://" + proxy +
                                 " set by http_proxy cannot be reached))\n      → check that the proxy is running"))
        << doctor.err;
    // The wait before a retry, on a terminal, names the proxy as well.
    vt::RunOptions o;
    o.env = vt::client_env(server);
    o.env["http_proxy"] = given;
    o.env["VORLIX_MAX_RETRIES"] = "1";
    o.env["VORLIX_TEST_RETRY_SECONDS"] = "0.01";
    const auto shown_wait = vt::run_in_pty({"projects"}, o);
    EXPECT_TRUE(
        contains(shown_wait.out, "Cannot reach the proxy http://" + proxy + " (set by http_proxy) — retrying in 1 s"))
        << shown_wait.out;
    EXPECT_FALSE(contains(text.err + json.out + doctor.out + doctor.err + shown_wait.out, password));
  }

  // Passed over for the service's host, the proxy is not what failed: a service that is down is
  // reported as before.
  const std::string down = "http://127.0.0.1:" + std::to_string(vt::unused_port());
  const auto bypassed = vt::run_against(server, {"projects"},
                                        {{"http_proxy", "http://" + proxy},
                                         {"no_proxy", "127.0.0.1"},
                                         {"VORLIX_API_URL", down},
                                         {"VORLIX_MAX_RETRIES", "0"}});
  EXPECT_EQ(bypassed.exit_code, 1);
  EXPECT_TRUE(vorlix::support::starts_with(bypassed.err, "✗ Cannot connect to " + down + "\n")) << bypassed.err;
  EXPECT_TRUE(server.requests().empty());
}
