// VorlixClient against the local stand-in service in scripted mode: retries, error mapping, the
// convenience operations and interrupts. Waits between attempts go to an injected sleeper.
#include "api/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "api/records.h"
#include "client_fixture.h"
#include "config/config.h"
#include "net/http.h"
#include "support/text.h"
#include "sys/interrupt.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using namespace vorlix;
using api::APIError;
using api::AuthError;
using api::DuplicateError;
using support::Json;

namespace {

Json answer(int status, const Json& body = Json::object()) { return Json{{"status", status}, {"json", body}}; }

}  // namespace

class ClientTest : public vt::ClientFixture {
 protected:
  // Runs `request`, which must fail with APIError, and returns it.
  template <typename F>
  APIError api_error(F request) {
    try {
      request();
    } catch (const APIError& e) {
      return e;
    }
    ADD_FAILURE() << "no APIError";
    return APIError("");
  }
};

TEST_F(ClientTest, EveryRequestCarriesTheTwoHeadersAndReusesOneConnection) {
  server.script("GET", "/v1/projects", {answer(200, Json::array()), answer(200, Json::array())});
  auto c = client();
  c->get("/v1/projects");
  c->post("/v1/projects", Json{{"name", "x"}});
  c->get("/v1/projects");
  const Json log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& r : log) {
    EXPECT_EQ(r["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(r["headers"]["Authorization"], "ApiKey test-key");
    EXPECT_EQ(r["peer_port"], log[0]["peer_port"]) << "a new connection for " << r["method"];
  }
  EXPECT_EQ(log[0]["body"], "");
  EXPECT_EQ(log[1]["body"], R"({"name":"x"})");
}

TEST_F(ClientTest, GetSendsItsParametersAsTheQueryAndLogsThem) {
  server.script("GET", "/v1/projects", {answer(200, Json::array({Json{{"id", "p1"}}}))});
  vt::CaptureFd err(2);
  auto c = client();
  const Json result = c->get("/v1/projects", Json{{"limit", 5}, {"status", "active now"}, {"skipped", nullptr}});
  err.release();
  EXPECT_EQ(result, Json::array({Json{{"id", "p1"}}}));
  EXPECT_EQ(server.requests()[0]["query"], "limit=5&status=active%20now");
  const auto debug = vt::lines_starting(err.text(), "DEBUG: ");
  ASSERT_GE(debug.size(), 3u);
  EXPECT_EQ(debug[0], "API client initialized: " + server.url() + " (timeout=60s)");
  EXPECT_EQ(debug[1], R"(GET /v1/projects params={"limit": 5, "status": "active now", "skipped": null})");
  EXPECT_EQ(debug[2], "Response 200 (" + server.url() + "/v1/projects?limit=5&status=active%20now)");
}

// Plain requests and event streams retry by one policy: the same answers give the same waits, the
// same INFO lines (but for the name of the request) and the same end.
TEST_F(ClientTest, BothTransportsRetryByOnePolicy) {
  struct Case {
    std::string name;
    std::vector<Json> answers;  // before the success, when `end` is "ok"
    std::vector<double> waits;
    std::vector<std::string> reasons;  // of the INFO lines, from " (" on
    std::string end;
    int max_retries = 3;
    std::string url;  // the stand-in when empty
  };
  auto with_retry_after = [](int status, const std::string& value) {
    return Json{{"status", status}, {"headers", {{"Retry-After", value}}}, {"json", Json::object()}};
  };
  const Json busy = answer(503, Json{{"detail", "busy"}});
  // Nothing listens there: this machine refuses at once, so the waits are short.
  const std::string refused = "http://127.0.0.1:" + std::to_string(vt::unused_port());
  const Json hang = Json{{"hang", true}};
  const std::vector<Case> cases = {
      {"503 once", {answer(503)}, {1.0}, {" (status 503, attempt 2/4, waiting 1.0s)"}, "ok", 3, {}},
      {"Retry-After 10",
       {with_retry_after(429, "10")},
       {10.0},
       {" (status 429, attempt 2/4, waiting 10.0s)"},
       "ok",
       3,
       {}},
      {"Retry-After 120 is capped",
       {with_retry_after(429, "120")},
       {30.0},
       {" (status 429, attempt 2/4, waiting 30.0s)"},
       "ok",
       3,
       {}},
      {"Retry-After 0.5 on the third attempt",
       {answer(502), answer(504), with_retry_after(429, "0.5")},
       {1.0, 2.0, 4.0},
       {" (status 502, attempt 2/4, waiting 1.0s)", " (status 504, attempt 3/4, waiting 2.0s)",
        " (status 429, attempt 4/4, waiting 4.0s)"},
       "ok",
       3,
       {}},
      {"an HTTP-date counts as 0",
       {with_retry_after(429, "Wed, 21 Oct 2015 07:28:00 GMT")},
       {1.0},
       {" (status 429, attempt 2/4, waiting 1.0s)"},
       "ok",
       3,
       {}},
      {"500 is retried", {answer(500)}, {1.0}, {" (status 500, attempt 2/4, waiting 1.0s)"}, "ok", 3, {}},
      {"503 on every attempt",
       std::vector<Json>(4, busy),
       {1.0, 2.0, 4.0},
       {" (status 503, attempt 2/4, waiting 1.0s)", " (status 503, attempt 3/4, waiting 2.0s)",
        " (status 503, attempt 4/4, waiting 4.0s)"},
       "APIError 503: API error 503: busy",
       3,
       {}},
      {"no retries", {busy}, {}, {}, "APIError 503: API error 503: busy", 0, {}},
      {"404 is not retried",
       {answer(404, Json{{"detail", "gone"}})},
       {},
       {},
       "APIError 404: API error 404: gone\n  The resource was not found. Check the ID or URL.\n"
       "  Run: vorlix contributions   to list your contributions",
       3,
       {}},
      {"401 is not retried", {answer(401)}, {}, {}, "AuthError", 3, {}},
      {"a time-out on every attempt",
       {hang, hang},
       {1.0},
       {" (read timeout, attempt 2/2, waiting 1.0s)"},
       "APIError 0: Request timed out after 1s\n  Try: VORLIX_TIMEOUT=120 vorlix projects\n"
       "  Or add 'timeout: 120' to ~/.vorlix/config.yaml",
       1,
       {}},
      {"a refused local service",
       {},
       {0.1, 0.2, 0.4},
       {" (connection failed, attempt 2/4, waiting 0.1s)", " (connection failed, attempt 3/4, waiting 0.2s)",
        " (connection failed, attempt 4/4, waiting 0.4s)"},
       "APIError 0: Cannot connect to " + refused +
           "\n  Is the service running at that address on this machine?\n  Verify API URL: vorlix doctor",
       3,
       refused},
  };
  command_line = "vorlix projects";
  // Shown as 1s, waited 0.6 s.
  env.set("VORLIX_TIMEOUT", "0.6");
  const std::string path = "/v1/contributions/c1/evaluate/stream";
  for (const auto& c : cases) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(c.name + (stream ? " (stream)" : " (plain)"));
      server.reset();
      waits.clear();
      auto answers = c.answers;
      if (c.end == "ok")
        answers.push_back(stream ? Json{{"events", {Json{{"event", "scored"}, {"data", {{"ok", true}}}}}}}
                                 : answer(200, Json{{"ok", true}}));
      server.script("POST", path, answers);
      vt::CaptureFd err(2);
      // A stream's time-out is the client's here, so both wait as long.
      auto cl = client(c.max_retries, c.url, 0.6);
      std::string end;
      try {
        if (stream) {
          auto events = cl->evaluate_stream("c1");
          const auto first = events.next();
          end = first && first->data == Json{{"ok", true}} ? "ok" : "no event";
        } else {
          end = cl->post(path) == Json{{"ok", true}} ? "ok" : "other answer";
        }
      } catch (const APIError& e) {
        end = "APIError " + std::to_string(e.status_code) + ": " + e.what();
      } catch (const AuthError&) {
        end = "AuthError";
      }
      err.release();
      EXPECT_EQ(end, c.end);
      EXPECT_EQ(waits, c.waits);
      if (c.url.empty()) {
        EXPECT_EQ(server.requests().size(), answers.size());
      }
      std::vector<std::string> expected;
      for (const auto& reason : c.reasons)
        expected.push_back("Retrying " + std::string(stream ? "stream " : "POST ") + path + reason);
      EXPECT_EQ(vt::lines_starting(err.text(), "INFO: "), expected);
    }
  }
  server.reset();
}

TEST_F(ClientTest, AStatusThatStaysRetryableEndsInTheLastAnswersError) {
  server.script("POST", "/v1/eval/repo", std::vector<Json>(4, answer(503, Json{{"detail", "busy"}})));
  const APIError e = api_error([&] { client()->eval_repo("https://example.com/r"); });
  EXPECT_EQ(e.status_code, 503);
  EXPECT_STREQ(e.what(), "API error 503: busy");
  EXPECT_EQ(waits, (std::vector<double>{1.0, 2.0, 4.0}));
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(ClientTest, NoRetriesMeansOneAttempt) {
  server.script("GET", "/v1/projects", {answer(503, Json{{"detail", "busy"}})});
  vt::CaptureFd err(2);
  const APIError busy = api_error([&] { client(0)->get("/v1/projects"); });
  const APIError refused =
      api_error([&] { client(0, "http://127.0.0.1:" + std::to_string(vt::unused_port()))->get("/v1/projects"); });
  err.release();
  EXPECT_EQ(busy.status_code, 503);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(refused.status_code, 0);
  EXPECT_TRUE(support::starts_with(refused.what(), "Cannot connect to "));
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(vt::lines_starting(err.text(), "INFO: ").empty()) << err.text();
}

TEST_F(ClientTest, ARefusedConnectionIsRetriedThenReportedWithItsCause) {
  const std::string url = "http://127.0.0.1:" + std::to_string(vt::unused_port());
  vt::CaptureFd err(2);
  try {
    client(3, url)->get("/v1/projects");
    ADD_FAILURE() << "no APIError";
  } catch (const APIError& e) {
    EXPECT_EQ(e.status_code, 0);
    EXPECT_EQ(std::string(e.what()), "Cannot connect to " + url +
                                         "\n  Is the service running at that address on this machine?"
                                         "\n  Verify API URL: vorlix doctor");
    try {
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no cause attached";
    } catch (const net::TransportError& cause) {
      EXPECT_EQ(cause.kind(), net::FailureKind::connect);
    }
  }
  err.release();
  EXPECT_EQ(waits.size(), 3u);
}

TEST_F(ClientTest, ErrorAnswersMapToTheirFailures) {
  struct Case {
    std::string name;
    Json answer;
    long status;
    std::string message;
  };
  command_line = "vorlix add";
  const std::vector<Case> cases = {
      {"422 with a message map", answer(422, Json{{"detail", {{"message", "name is required"}, {"field", "name"}}}}),
       422,
       "API error 422: name is required\n  The request data is invalid. Check required fields.\n"
       "  Run: vorlix add --help   for usage details"},
      {"422 with a map without message", answer(422, Json{{"detail", {{"field", "name"}}}}), 422,
       "API error 422: {\"field\": \"name\"}\n  The request data is invalid. Check required fields.\n"
       "  Run: vorlix add --help   for usage details"},
      {"404 text detail", answer(404, Json{{"detail", "Project not found"}}), 404,
       "API error 404: Project not found\n  The resource was not found. Check the ID or URL.\n"
       "  Run: vorlix projects   to list available projects"},
      {"400 with an empty detail gives the body", answer(400, Json{{"detail", ""}}), 400,
       "API error 400: {\"detail\":\"\"}"},
      {"403 list detail", answer(403, Json{{"detail", {"a", "b"}}}), 403,
       "API error 403: [\"a\", \"b\"]\n  You may not have access to this resource.\n"
       "  Check project permissions or contact the project owner."},
      {"plain-text 500", Json{{"status", 500}, {"body", "Internal Server Error"}}, 500,
       "API error 500: Internal Server Error\n  Server error. The Vorlix team has been notified.\n"
       "  Try again in a few minutes."},
      {"418 without hints", Json{{"status", 418}, {"body", "teapot"}}, 418, "API error 418: teapot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script("POST", "/v1/projects", {c.answer});
    const APIError e = api_error([&] { client(0)->post("/v1/projects", Json::object()); });
    EXPECT_EQ(e.status_code, c.status);
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

TEST_F(ClientTest, AConflictIsADuplicateWithTheServicesDetail) {
  server.script("POST", "/v1/projects/p1/commits/submit",
                {answer(409, Json{{"detail", "Commits already submitted"}, {"existing_contribution_id", "c-9"}}),
                 answer(409, Json::object())});
  auto c = client();
  for (const std::string message : {"Commits already submitted", "Already submitted"}) {
    try {
      c->submit_commits_text("p1", R"({"commits":[]})");
      ADD_FAILURE() << "no DuplicateError";
    } catch (const DuplicateError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  EXPECT_TRUE(waits.empty());
}

TEST_F(ClientTest, UnauthorisedIsAnAuthErrorAndNotRetried) {
  server.script("GET", "/v1/projects", {answer(401, Json{{"detail", "bad key"}})});
  auto c = client();
  EXPECT_THROW(c->list_projects(), AuthError);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ClientTest, ARejectedKeyNamesWhereItCameFromAndTheRemedyThatFits) {
  // Logging in changes nothing while the variable is set: each place has its own remedy.
  struct Case {
    const char* name;
    std::optional<std::string> env_key;
    std::string message;
  };
  const Case cases[] = {
      {"the variable", "bogus",
       "The service rejected the API key in VORLIX_API_KEY.\n"
       "  Correct VORLIX_API_KEY, or unset it to use the key saved by vorlix login"},
      {"the file", std::nullopt,
       "The service rejected the API key saved in ~/.vorlix/config.yaml.\n  Run: vorlix login"},
  };
  vorlix::config::save_config(env, Json{{"api_key", "stale"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.set("VORLIX_API_KEY", c.env_key);
    server.reset();
    server.script("GET", "/v1/projects", {answer(401, Json{{"detail", "bad key"}})});
    api::VorlixClient cl({}, server.url(), api::client_options_from_environment(env));
    try {
      cl.get("/v1/projects");
      ADD_FAILURE() << "no AuthError";
    } catch (const AuthError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ConnectFailure, ALocalAddressAsksForTheServiceAndOnlyOtherHostsBlameTheNetwork) {
  const std::string local = "  Is the service running at that address on this machine?\n";
  const std::string stand_in = "  To try vorlix without the service, start the local stand-in: vorlix-devserver\n";
  const std::string network = "  Check your network connection\n";
  const std::string doctor = "  Verify API URL: vorlix doctor";
  struct Case {
    std::string url, shown, hint;
  };
  const Case cases[] = {
      {"http://localhost:8000", "http://localhost:8000", local + stand_in},
      {"http://127.0.0.1:8000/", "http://127.0.0.1:8000/", local + stand_in},
      {"http://127.0.0.1:8766", "http://127.0.0.1:8766", local},
      {"http://user:pw@127.1.2.3:9/api", "http://127.1.2.3:9/api", local},  // never its credentials
      {"http://[::1]:8000", "http://[::1]:8000", local},
      {"https://127.0.0.1.example.com", "https://127.0.0.1.example.com", network},
      {"https://vorlix.example.com", "https://vorlix.example.com", network},
      {"http://10.0.0.1:8000", "http://10.0.0.1:8000", network},
  };
  for (const auto& c : cases)
    EXPECT_EQ(api::cannot_connect_message(c.url), "Cannot connect to " + c.shown + "\n" + c.hint + doctor) << c.url;
}

TEST_F(ClientTest, DeleteWithoutContentGivesNull) {
  // 204 is null by rule; a 200 with an empty body is null too instead of a decoding failure.
  server.script("DELETE", "/v1/projects/a%2Fb%20c", {Json{{"status", 204}}, Json{{"status", 200}, {"body", ""}}});
  vt::CaptureFd err(2);
  auto c = client();
  EXPECT_TRUE(c->delete_(api::endpoints::project("a/b c")).is_null());
  EXPECT_TRUE(c->delete_(api::endpoints::project("a/b c")).is_null());
  err.release();
  EXPECT_EQ(vt::lines_starting(err.text(), "DEBUG: Response ").size(), 1u) << "204 logs no Response line";
  EXPECT_EQ(server.requests()[0]["path"], "/v1/projects/a%2Fb%20c");
}

TEST_F(ClientTest, ASuccessThatIsNotJsonIsNeitherOfTheServiceFailures) {
  server.script("GET", "/v1/projects", {Json{{"status", 200}, {"body", "<html>hello</html>"}}});
  try {
    client()->get("/v1/projects");
    ADD_FAILURE() << "no failure";
  } catch (const api::InvalidAnswer& e) {
    EXPECT_NE(std::string(e.what()).find("<html>hello</html>"), std::string::npos) << e.what();
  }
}

TEST_F(ClientTest, RedirectsAreNeitherFollowedNorSuccesses) {
  struct Case {
    int status;
    std::optional<std::string> location;
    std::string message;
  } cases[] = {
      {301, "https://user:secret@elsewhere.example/v1/projects",
       "The service answered with a redirect to https://elsewhere.example/v1/projects; check the API URL"},
      {302, "/elsewhere", "The service answered with a redirect to /elsewhere; check the API URL"},
      {307, std::nullopt, "The service answered with a redirect (status 307); check the API URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Json scripted{{"status", c.status}, {"json", Json{{"moved", true}}}};
    if (c.location) scripted["headers"] = Json{{"Location", *c.location}};
    for (const char* method : {"GET", "DELETE"}) {
      server.reset();
      server.script(method, "/v1/projects", {scripted});
      auto c3 = client(3);
      const APIError e =
          api_error([&] { method == std::string("GET") ? c3->get("/v1/projects") : c3->delete_("/v1/projects"); });
      EXPECT_EQ(e.status_code, c.status);
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(server.requests().size(), 1u);
    }
    server.reset();
    server.script("POST", "/v1/contributions/c1/evaluate/stream", {scripted});
    auto stream = client(3)->evaluate_stream("c1");
    const APIError e = api_error([&] { stream.next(); });
    EXPECT_EQ(e.status_code, c.status);
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  EXPECT_TRUE(waits.empty());
}

TEST_F(ClientTest, AConnectionBrokenMidAnswerIsNotRetried) {
  server.script("GET", "/v1/projects", {Json{{"status", 200}, {"body", "[1, 2"}, {"end", "drop"}}});
  try {
    client()->get("/v1/projects");
    ADD_FAILURE() << "no failure";
  } catch (const net::TransportError& e) {
    EXPECT_EQ(e.kind(), net::FailureKind::other);
  }
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(waits.empty());
}

TEST_F(ClientTest, LookupsTreatAFailedRequestAsNothingFound) {
  server.script("GET", "/v1/projects/by-repo", {answer(404, Json{{"detail", "no project"}})});
  server.script("GET", "/v1/projects", std::vector<Json>(4, answer(500)));
  auto c = client();
  EXPECT_EQ(c->lookup_project("github.com/a/b c"), std::nullopt);
  EXPECT_EQ(c->list_projects(), Json::array());
  const Json log = server.requests();
  EXPECT_EQ(log[0]["query"], "url=github.com%2Fa%2Fb%20c");
  EXPECT_EQ(log.size(), 5u);
}

TEST_F(ClientTest, StrictLookupsFindNothingOnlyOnNotFound) {
  server.script("GET", "/v1/projects/by-repo", {answer(404), answer(500)});
  server.script("GET", "/v1/projects", {answer(502)});
  auto c = client(0);
  const auto strict = api::Absorb::not_found_only;
  EXPECT_EQ(c->lookup_project("example.com/a/b", strict), std::nullopt);
  EXPECT_EQ(api_error([&] { c->lookup_project("example.com/a/b", strict); }).status_code, 500);
  EXPECT_EQ(api_error([&] { c->list_projects(nullptr, api::Absorb::nothing); }).status_code, 502);
  // An unreachable service is a failure too, not "nothing there".
  auto gone = client(0, "http://127.0.0.1:" + std::to_string(vt::unused_port()));
  EXPECT_EQ(api_error([&] { gone->list_projects(nullptr, api::Absorb::nothing); }).status_code, 0);
}

// Every account has its listings, so a 404 there says the API URL points where the service is not
// (a path too many, say): a failure naming the address, never an empty account.
TEST_F(ClientTest, AListingAnswered404NamesTheURLAndApiUrl) {
  const std::string password = "pw" + std::to_string(std::random_device{}());  // a fake, made now
  std::string base = server.url() + "/api";
  base.insert(base.find("://") + 3, "user:" + password + "@");
  server.script("GET", "/api/v1/projects", {answer(404), answer(404)});
  server.script("GET", "/api/v1/contributions", {answer(404)});
  auto c = client(0, base);
  const std::string expected = "The service has nothing at " + server.url() +
                               "/api/v1/projects (API error 404): the API URL may be wrong.\n"
                               "  Check api_url: vorlix config get api_url   (or VORLIX_API_URL, which wins over it)\n"
                               "  Verify API URL: vorlix doctor";
  for (const auto absorb : {api::Absorb::nothing, api::Absorb::not_found_only}) {
    const APIError e = api_error([&] { c->list_projects(nullptr, absorb); });
    EXPECT_EQ(e.status_code, 404);
    EXPECT_EQ(std::string(e.what()), expected);
  }
  const APIError e = api_error([&] { c->list_contributions(Json{{"status", "PENDING"}}); });
  EXPECT_EQ(std::string(e.what()), support::replace_all(expected, "/v1/projects", "/v1/contributions"));
  EXPECT_EQ(std::string(e.what()).find(password), std::string::npos);
}

TEST_F(ClientTest, ListContributionsUnwrapsData) {
  const Json list = Json::array({Json{{"id", "c1"}}});
  server.script("GET", "/v1/contributions",
                {answer(200, Json{{"data", list}}), answer(200, list), answer(200, Json{{"total", 0}})});
  auto c = client();
  EXPECT_EQ(c->list_contributions(), list);
  EXPECT_EQ(c->list_contributions(), list);
  EXPECT_EQ(c->list_contributions(), (Json{{"total", 0}}));
}

TEST_F(ClientTest, AnInterruptEndsARequestOrARetryWaitAtOnce) {
  struct Case {
    std::string name;
    Json answer;
    sys::PendingSignal signal;
  };
  const std::vector<Case> cases = {
      {"an answer that never comes", Json{{"hang", true}}, sys::PendingSignal::interrupt},
      {"a retry wait", Json{{"status", 503}, {"headers", {{"Retry-After", "30"}}}, {"json", Json::object()}},
       sys::PendingSignal::interrupt},
      {"termination", Json{{"hang", true}}, sys::PendingSignal::terminate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.script("GET", "/v1/projects", {c.answer});
    api::ClientOptions o;  // the real, interruptible sleeper
    o.environment = env;
    api::VorlixClient cl(vt::DevServer::API_KEY, server.url(), o);
    std::thread signal = vt::signal_after(300, c.signal);
    const auto start = std::chrono::steady_clock::now();
    bool interrupted = false;
    bool terminated = false;
    try {
      cl.get("/v1/projects");
    } catch (const sys::Interrupted&) {
      interrupted = true;
    } catch (const sys::Terminated&) {
      terminated = true;
    }
    signal.join();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(interrupted, c.signal == sys::PendingSignal::interrupt);
    EXPECT_EQ(terminated, c.signal == sys::PendingSignal::terminate);
    EXPECT_LT(took, 5.0);  // the answer would take 30 s or never come
  }
  server.reset();
}

TEST(ClientSetup, WithoutAKeyNothingIsSent) {
  vt::TempDir home;
  try {
    api::VorlixClient c({}, {},
                        api::client_options_from_environment(vt::neutral_environment().set("HOME", home.path())));
    ADD_FAILURE() << "no AuthError";
  } catch (const AuthError& e) {
    EXPECT_STREQ(e.what(), "Not authenticated.\n  Run: vorlix login\n  Or set VORLIX_API_KEY env var");
  }
}

TEST(ClientSetup, TheTimeOutComesFromTheEnvironmentThenTheFileThenTheDefault) {
  vt::TempDir home;
  auto env = vt::neutral_environment().set("HOME", home.path()).set("VORLIX_API_KEY", "k");
  struct Case {
    std::optional<std::string> env;
    std::string file;               // config.yaml content
    std::optional<double> timeout;  // nullopt: construction fails
  };
  const std::vector<Case> cases = {
      {"5", "timeout: 90\n", 5.0},
      {std::nullopt, "timeout: 90\n", 90.0},
      {std::nullopt, "", 60.0},
      {std::nullopt, "timeout: '2.5'\n", 2.5},
      {"600", "", 600.0},
      {"abc", "", std::nullopt},
      {"", "timeout: 90\n", std::nullopt},
      {"0", "", std::nullopt},
      {"-3", "", std::nullopt},
      {std::nullopt, "timeout: soon\n", std::nullopt},
      {std::nullopt, "timeout: true\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)") + " / " + c.file);
    env.set("VORLIX_TIMEOUT", c.env);
    vt::write_file(home / ".vorlix/config.yaml", c.file);
    if (c.timeout) {
      api::VorlixClient client("", "", api::client_options_from_environment(env));
      EXPECT_EQ(client.timeout(), *c.timeout);
      EXPECT_EQ(client.stream_timeout(), std::max(*c.timeout, 300.0));
      continue;
    }
    try {
      api::VorlixClient client("", "", api::client_options_from_environment(env));
      ADD_FAILURE() << "constructed";
    } catch (const AuthError&) {
      ADD_FAILURE() << "AuthError";
    } catch (const APIError&) {
      ADD_FAILURE() << "APIError";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(support::ascii_lower(e.what()).find("timeout"), std::string::npos) << e.what();
    }
  }
}

TEST(ClientSetup, TheProgramsClientOptionsComeFromTheEnvironmentAsItIsWhenRead) {
  {
    const auto env = vt::neutral_environment().set("VORLIX_MAX_RETRIES", "5").set("VORLIX_TIMEOUT", "");
    const api::ClientOptions o = api::client_options_from_environment(env);
    EXPECT_EQ(o.max_retries, 5);
    EXPECT_EQ(o.timeout_setting, std::optional<std::string>("")) << "set but empty is kept, to be refused";
    EXPECT_FALSE(o.show_retry_waits);
  }
  const api::ClientOptions o = api::client_options_from_environment(vt::neutral_environment());
  EXPECT_EQ(o.max_retries, api::DEFAULT_MAX_RETRIES);
  EXPECT_EQ(o.timeout_setting, std::nullopt);
}

TEST(ClientSetup, MaxRetriesReadsOnlyNonNegativeDecimalIntegers) {
  const std::vector<std::pair<const char*, int>> cases = {
      {nullptr, 3}, {"0", 0}, {"5", 5}, {" 7 ", 7}, {"", 3}, {"-1", 3}, {"two", 3}, {"1.5", 3}, {"99999999999", 3}};
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(api::parse_max_retries(text), expected) << (text ? text : "null");
}

TEST(ClientSetup, HintsByStatus) {
  EXPECT_EQ(api::format_error_hint(401), "  Run: vorlix login\n  Or set VORLIX_API_KEY env var");
  EXPECT_EQ(api::format_error_hint(429), "  Rate limit exceeded. Wait a moment and try again.");
  EXPECT_EQ(api::format_error_hint(503), "");
}

// Only a refusal by this machine itself means nothing listens: a remote host, a proxy and a
// time-out keep the whole back-off.
TEST(RetryWaits, OnlyARefusalByThisMachineWaitsLess) {
  const net::TransportError refused(net::FailureKind::connect, "refused");
  const net::TransportError by_proxy(net::FailureKind::connect, "refused",
                                     net::ProxyInUse{"http://127.0.0.1:3128", "http_proxy"});
  const net::TransportError slow(net::FailureKind::connect_timeout, "slow");
  struct Case {
    const char* url;
    const net::TransportError& failure;
    double first, third;
  };
  for (const auto& c : std::vector<Case>{{"http://127.0.0.1:8000", refused, 0.1, 0.4},
                                         {"http://[::1]:8000/", refused, 0.1, 0.4},
                                         {"http://localhost:8000", refused, 0.1, 0.4},
                                         {"https://api.example.com", refused, 1.0, 4.0},
                                         {"http://127.0.0.1:8000", by_proxy, 1.0, 4.0},
                                         {"http://127.0.0.1:8000", slow, 1.0, 4.0}}) {
    SCOPED_TRACE(c.url);
    EXPECT_DOUBLE_EQ(api::connect_retry_delay(0, c.url, c.failure), c.first);
    EXPECT_DOUBLE_EQ(api::connect_retry_delay(2, c.url, c.failure), c.third);
  }
}

// The time-out a failure suggests is longer than the one that ran out.
TEST(RetryWaits, ATimeOutSuggestsALongerOne) {
  EXPECT_EQ(api::timed_out_message(60, "vorlix submit"),
            "Request timed out after 60s\n  Try: VORLIX_TIMEOUT=120 vorlix submit\n"
            "  Or add 'timeout: 120' to ~/.vorlix/config.yaml");
  EXPECT_EQ(api::timed_out_message(300, "vorlix"),
            "Request timed out after 300s\n  Try: VORLIX_TIMEOUT=600 vorlix\n"
            "  Or add 'timeout: 600' to ~/.vorlix/config.yaml");
}
