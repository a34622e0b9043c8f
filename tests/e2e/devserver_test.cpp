// The local stand-in service's own behaviour: consistent in-memory state, a deterministic
// evaluation that says what it is, its keys, and its control interface kept apart.
#include <arpa/inet.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "api/client.h"
#include "api/records.h"
#include "devserver.h"
#include "net/http.h"
#include "support/text.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using namespace vorlix;
using support::Json;

namespace {

// The sha is what the service recognises duplicates by. It is repeated in the message so that a
// test can find the commit in the project's index text.
Json commit(const std::string& sha, int additions) {
  return Json{{"sha", sha}, {"message", "Change " + sha}, {"additions", additions}, {"deletions", 1}};
}

std::unique_ptr<api::VorlixClient> client_for(const vt::DevServer& server,
                                              const std::string& key = vt::DevServer::API_KEY) {
  // The program's own empty home: no configuration file to read.
  api::ClientOptions o = api::client_options_from_environment(vt::neutral_environment());
  o.max_retries = 0;
  return std::make_unique<api::VorlixClient>(key, server.url(), o);
}

}  // namespace

TEST(StandIn, ProjectsAndContributionsStayConsistent) {
  vt::DevServer server;
  auto c = client_for(server);

  const Json created = c->post(std::string(api::endpoints::PROJECTS), Json{{"name", "demo"}, {"status", "draft"}});
  const std::string id = created["id"];
  EXPECT_EQ(c->list_projects()[0]["name"], "demo");

  const Json from_repo =
      c->post(std::string(api::endpoints::PROJECTS_FROM_REPO), Json{{"repository_url", "example.com/a/tool"}});
  EXPECT_EQ(from_repo["created"], true);
  EXPECT_EQ(from_repo["name"], "tool");
  EXPECT_EQ(c->post(std::string(api::endpoints::PROJECTS_FROM_REPO),
                    Json{{"repository_url", "example.com/a/tool"}})["created"],
            false);
  EXPECT_EQ((*c->lookup_project("example.com/a/tool"))["id"], from_repo["id"]);
  EXPECT_EQ(c->lookup_project("example.com/unknown"), std::nullopt);

  const Json submitted =
      c->submit_commits_text(id, api::wire_text(Json{{"commits", {commit("aaa", 10), commit("bbb", 20)}}}));
  EXPECT_EQ(submitted["submitted"], 2);
  EXPECT_EQ(submitted["duplicates"], 0);
  const Json listed = c->list_contributions(Json{{"project_id", id}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["project"]["name"], "demo");
  EXPECT_EQ(c->get(api::endpoints::project(id))["contribution_count"], 2);

  // Known commits are duplicates: all of them is a conflict, some of them are counted.
  try {
    c->submit_commits_text(id, api::wire_text(Json{{"commits", {commit("aaa", 10)}}}));
    ADD_FAILURE() << "no DuplicateError";
  } catch (const api::DuplicateError& e) {
    EXPECT_STREQ(e.what(), "All 1 commits were already submitted");
  }
  std::vector<std::string> events;
  // Every commit is received (stored) before the first is evaluated.
  for (const auto& e :
       c->submit_commits_stream(id, Json{{"commits", {commit("bbb", 20), commit("ccc", 5), commit("ddd", 1)}}}))
    events.push_back(e.event + ":" + api::text_field(e.data, {"status", "sha", "duplicates"}));
  EXPECT_EQ(events,
            (std::vector<std::string>{"received:duplicate", "received:PENDING", "received:PENDING", "evaluating:ccc",
                                      "scored:ccc", "evaluating:ddd", "scored:ddd", "complete:1"}));

  const std::string contribution = listed[0]["id"];
  const Json one = c->get(api::endpoints::contribution(contribution));
  EXPECT_EQ(one["data"]["evaluation"]["status"], "COMPLETED");
  EXPECT_NE(c->get(api::endpoints::project_index(id))["markdown"].get<std::string>().find("Change bbb"),
            std::string::npos);

  EXPECT_TRUE(c->delete_(api::endpoints::project(id)).is_null());
  EXPECT_THROW(c->get(api::endpoints::project(id)), api::APIError);
}

TEST(StandIn, TheEvaluationIsDeterministicAndSaysItIsAStandIn) {
  vt::DevServer server;
  auto c = client_for(server);
  const Json first = c->eval_repo("https://example.com/a/b.git", "RESEARCH");
  EXPECT_EQ(c->eval_repo("https://example.com/a/b.git", "RESEARCH"), first);
  EXPECT_EQ(first["repo_metadata"]["name"], "b");
  EXPECT_NE(support::ascii_lower(first["rationale"].get<std::string>()).find("stand-in"), std::string::npos);
  for (const char* score : {"confidence_score", "novelty_score", "impact_score", "alignment_score"}) {
    EXPECT_GE(first["scores"][score].get<double>(), 0.5);
    EXPECT_LE(first["scores"][score].get<double>(), 0.95);
  }
  try {
    c->eval_repo("http://example.com/a/b");
    ADD_FAILURE() << "accepted a URL that is not https";
  } catch (const api::APIError& e) {
    EXPECT_EQ(e.status_code, 422);
  }

  const Json batch = {{"paths", {"src"}}, {"files", {{{"path", "src/a.cpp"}, {"content", "int a;\n"}, {"lines", 1}}}}};
  const Json scored = c->score_paths(batch);
  EXPECT_EQ(c->score_paths(batch)["evaluation"], scored["evaluation"]);
  EXPECT_NE(c->score_paths(batch)["id"], scored["id"]);

  std::vector<std::string> kinds;
  for (const auto& e : c->eval_repo_stream("https://example.com/a/b.git")) kinds.push_back(e.event);
  EXPECT_EQ(kinds.front(), "cloning");
  EXPECT_EQ(kinds.back(), "complete");
}

TEST(StandIn, OnlyTheKeysItWasGivenAndOnlyWithControlOn) {
  vt::DevServerOptions options;
  options.api_keys = {"k1", "k2"};
  options.control = false;
  options.seed = true;
  vt::DevServer server(options);
  EXPECT_EQ(client_for(server, "k2")->list_projects().size(), 2u);
  EXPECT_THROW(client_for(server, "test-key")->list_projects(), api::AuthError);
  EXPECT_EQ(net::fetch_once(server.url() + "/health", 5, vt::neutral_environment()).status, 200);
  EXPECT_EQ(net::fetch_once(server.url() + "/_devserver/requests", 5, vt::neutral_environment()).status, 404);
}

TEST(StandIn, ScriptedAnswersNotAskedForAreListedAndFailTheTest) {
  vt::DevServer server;
  const auto get = [&](const std::string& path) {
    return net::fetch_once(server.url() + path, 5, vt::neutral_environment());
  };
  server.script("GET", "/v1/projects", {Json{{"status", 503}}, Json{{"json", Json::array()}}});
  server.script("GET", "/v1/contributions", {Json{{"json", Json::array()}}});
  EXPECT_EQ(get("/v1/projects").status, 503);
  EXPECT_EQ(get("/v1/contributions").status, 200);
  EXPECT_EQ(support::parse_json(get("/_devserver/script").body),
            (Json::array({{{"method", "GET"}, {"path", "/v1/projects"}, {"left", 1}}})));
  EXPECT_NONFATAL_FAILURE(server.reset(), "1 scripted answer(s) for GET /v1/projects never asked for");
  EXPECT_EQ(support::parse_json(get("/_devserver/script").body), Json::array());

  // Stopping checks as a reset does; a test that says why it leaves an answer passes.
  server.script("POST", "/v1/projects", {Json{{"status", 500}}});
  EXPECT_NONFATAL_FAILURE(server.stop(), "1 scripted answer(s) for POST /v1/projects never asked for");
  vt::DevServer kept;
  kept.script("POST", "/v1/projects", {Json{{"status", 500}}});
  kept.leaves_unused("post", "/v1/projects", "nothing here asks");
  kept.stop();
}

TEST(StandIn, CommitsAreEvaluatedAsTheirProjectsModeSays) {
  vt::DevServerOptions options;
  options.seed = true;  // "vorlix-demo" in summary mode, "docs-site" in full mode
  vt::DevServer server(options);
  auto c = client_for(server);
  Json with_diff = commit("ddd", 9);
  with_diff["diff"] = "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1,2 @@\n-old\n+new\n+more\n";
  with_diff["context_bundle"] = Json{{"test_files", {{{"path", "t.py"}, {"content", "x"}, {"reason", "test"}}}}};

  auto rationale = [&](const std::string& repo, const Json& record) {
    const std::string project = (*c->lookup_project(repo))["id"];
    const Json answer = c->submit_commits_text(project, api::wire_text(Json{{"commits", {record}}}));
    const std::string id = answer["contributions"][0]["contribution_id"];
    return c->get(api::endpoints::contribution(id))["data"]["evaluation"]["rationale"].get<std::string>();
  };
  EXPECT_TRUE(support::contains(rationale("example.com/vorlix/docs-site", with_diff),
                                "Evaluation mode full: the commit's diff and 1 context file(s) were read."));
  EXPECT_TRUE(support::contains(rationale("example.com/vorlix/demo", with_diff),
                                "Evaluation mode summary: evaluated from the commit's metadata."));
  EXPECT_TRUE(support::contains(rationale("example.com/vorlix/docs-site", commit("eee", 2)),
                                "Evaluation mode full, but no diff was sent"));
}

namespace {

// A loopback connection to `port` that has sent `bytes` and then goes quiet; -1 when it cannot.
int half_sent_request(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A partial send counts as failure, as the caller relies on the server holding exactly these
  // bytes. MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
  // SIGPIPE would end the whole test program.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TEST(StandIn, HalfSentRequestsNeitherStarveOthersNorStayOpen) {
  // A second's read time-out: time enough to ask for /health while every half-sent request is still
  // held, without waiting out the usual two seconds.
  vt::DevServer server(vt::DevServerOptions{.read_timeout_ms = 1000});
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) {
    const int fd = half_sent_request(server.port(), "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // Twice the old pool's size in half-sent requests: /health must still answer at once.
  const net::Response health = net::fetch_once(server.url() + "/health", 3.0, vt::neutral_environment());
  EXPECT_EQ(health.status, 200);
  for (const int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "a half-sent request was let go before /health answered";
  }
  // Each idle connection is let go by the stand-in after its read time-out: whatever it says first,
  // the stream ends.
  for (const int fd : idle) {
    bool ended = false;
    char buf[512];
    for (pollfd p{fd, POLLIN, 0}; !ended && ::poll(&p, 1, 10000) == 1;) ended = ::recv(fd, buf, sizeof buf, 0) <= 0;
    EXPECT_TRUE(ended);
    ::close(fd);
  }
}

namespace {

// What the stand-in says on a connection before it ends it, waiting at most `ms` for each part.
std::string answer_on(int fd, int ms = 5000) {
  std::string got;
  char buf[4096];
  for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, ms) == 1;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace

TEST(StandIn, OneClientCannotHoldEveryThreadNorTrickleARequestForever) {
  vt::DevServer server(vt::DevServerOptions{.read_timeout_ms = 1000, .request_timeout_ms = 1500});
  // More half-sent requests than the stand-in has threads: /health still answers at once, well
  // before the read time-out would let any of them go.
  std::vector<int> slow;
  for (int i = 0; i < 520; ++i) {
    const int fd = half_sent_request(server.port(), "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ASSERT_GE(fd, 0) << i;
    slow.push_back(fd);
  }
  const net::Response health = net::fetch_once(server.url() + "/health", 0.5, vt::neutral_environment());
  EXPECT_EQ(health.status, 200);
  for (const int fd : slow) ::close(fd);

  // A byte at a time, each well within the read time-out: the request's own time limit ends it.
  const int fd = half_sent_request(server.port(), "GET /health HTTP/1.1\r\n");
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  for (int i = 0; i < 25 && !ended; ++i) {
    pollfd p{fd, POLLIN, 0};
    ended = ::poll(&p, 1, 200) == 1 && ::recv(fd, nullptr, 0, MSG_DONTWAIT) <= 0;
    if (!ended) ended = ::send(fd, "X", 1, MSG_NOSIGNAL) != 1;
  }
  ::close(fd);
  EXPECT_TRUE(ended) << "a trickled request was still open after 5 seconds";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(StandIn, AHeadOrABodyPastItsLimitIsRefusedWithItsStatus) {
  vt::DevServer server;
  struct Case {
    std::string name;
    std::string request;
    std::string status_line;
  };
  // A head of `fields` header lines (Host and Connection among them) of `line_bytes` each, line end
  // included.
  const auto head = [](std::size_t fields, std::size_t line_bytes = 16) {
    std::string text = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (std::size_t i = 2; i < fields; ++i) {
      const std::string name = "X-" + std::to_string(i) + ": ";
      text += name + std::string(line_bytes - name.size() - 2, 'v') + "\r\n";
    }
    return text + "\r\n";
  };
  const std::string huge_body =
      "POST /v1/projects HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: ApiKey test-key\r\n"
      "Content-Type: application/json\r\nContent-Length: 536870912\r\n\r\n{";
  // Each bound of the head, whichever of them the HTTP library keeps too: its own refusal would be a
  // bare 400.
  const std::vector<Case> cases = {
      {"headers past 64 KiB, in lines the library takes", head(11, 8000), "HTTP/1.1 431 "},
      {"101 header fields", head(101), "HTTP/1.1 431 "},
      {"100 header fields", head(100), "HTTP/1.1 200 "},
      {"a header line past 8 KiB", head(3, 8193), "HTTP/1.1 431 "},
      {"a header line of 8 KiB", head(3, 8192), "HTTP/1.1 200 "},
      {"a body declared at 512 MiB", huge_body, "HTTP/1.1 413 "},
      {"a request within every bound", head(2), "HTTP/1.1 200 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = half_sent_request(server.port(), c.request);
    ASSERT_GE(fd, 0);
    const std::string got = answer_on(fd);
    ::close(fd);
    EXPECT_TRUE(support::starts_with(got, c.status_line)) << got.substr(0, 200);
  }
  // The stand-in goes on serving.
  EXPECT_EQ(net::fetch_once(server.url() + "/health", 3.0, vt::neutral_environment()).status, 200);
}

TEST(StandIn, HelpNamesTheDevelopmentKeyAndVersionIsAnswered) {
  const std::string program = vt::binary_path("devserver/vorlix-devserver");
  const auto version = vt::run_vorlix({program, "--version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out.rfind("vorlix-devserver ", 0), 0u) << version.out;
  const auto help = vt::run_vorlix({program, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("else the development key vorlix-dev-key"), std::string::npos) << help.out;
  for (const char* label : {"INT", "TEXT", "[0 - 65535]"}) EXPECT_EQ(help.out.find(label), std::string::npos) << label;
}
