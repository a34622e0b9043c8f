// The net layer on its own: the plain one-off GET, time-out kinds, signals, encoding.
#include "net/http.h"

#include <gtest/gtest.h>

#include "devserver.h"
#include "support/json.h"
#include "sys/interrupt.h"

namespace vt = vorlix::testing;
using namespace vorlix;
using support::Json;

TEST(Http, EncodingFillsOneSegmentOrOneValue) {
  net::init_library();  // as the program's first client does; the tests with a stand-in have it done
  EXPECT_EQ(net::percent_encode(""), "");
  EXPECT_EQ(net::percent_encode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(net::percent_encode("a/b c?d&e=f%"), "a%2Fb%20c%3Fd%26e%3Df%25");
  EXPECT_EQ(net::build_query({{"url", "github.com/a/b"}, {"q", "x y"}}), "url=github.com%2Fa%2Fb&q=x%20y");
  EXPECT_EQ(net::build_query({}), "");
}

TEST(Http, AOneOffGetSendsNoKeyAndKeepsItsOwnTimeOut) {
  vt::DevServer server;
  server.script("GET", "/health", {Json{{"status", 204}}, Json{{"hang", true}}});
  const net::Response ok = net::fetch_once(server.url() + "/health", 5, vt::neutral_environment());
  EXPECT_EQ(ok.status, 204);
  try {
    net::fetch_once(server.url() + "/health", 0.3, vt::neutral_environment());
    ADD_FAILURE() << "no time-out";
  } catch (const net::TransportError& e) {
    EXPECT_EQ(e.kind(), net::FailureKind::read_timeout);
    EXPECT_TRUE(e.retryable());
  }
  const Json log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0]["headers"].contains("Authorization"));
  server.reset();
}

TEST(Http, HeadersAreFoundWhateverTheirCase) {
  vt::DevServer server;
  server.script("GET", "/health", {Json{{"status", 200}, {"headers", {{"retry-AFTER", "5"}}}, {"body", "ok"}}});
  const net::Response r = net::fetch_once(server.url() + "/health", 5, vt::neutral_environment());
  EXPECT_EQ(r.header("Retry-After"), "5");
  EXPECT_EQ(r.header("X-Missing"), std::nullopt);
  EXPECT_EQ(r.body, "ok");
}

TEST(Http, ABackgroundProbeIgnoresSignalsMeantForTheMainThread) {
  vt::DevServer server;
  sys::raise_pending(sys::PendingSignal::interrupt);
  EXPECT_EQ(net::fetch_once(server.url() + "/health", 5, vt::neutral_environment(), false).status, 200);
  EXPECT_EQ(sys::pending(), sys::PendingSignal::interrupt);
  EXPECT_THROW(net::fetch_once(server.url() + "/health", 5, vt::neutral_environment()), sys::Interrupted);
  EXPECT_EQ(sys::pending(), sys::PendingSignal::none);
}

TEST(Http, OnlyHttpAndHttpsAreSpoken) {
  net::init_library();
  try {
    net::fetch_once("ftp://127.0.0.1/x", 5, vt::neutral_environment());
    ADD_FAILURE() << "spoke ftp";
  } catch (const net::TransportError& e) {
    EXPECT_EQ(e.kind(), net::FailureKind::other);
  }
}

// A line break in a header value (a key from a damaged file or variable) would end the header and
// start one the program never wrote. The value, which may be a secret, is not shown.
TEST(Http, AHeaderWithALineBreakOrControlCharacterIsNeverSent) {
  vt::DevServer server;
  for (const std::string& value : std::vector<std::string>{"k\r\nX-Injected: yes", "k\nX-Injected: yes", "k\rX",
                                                           std::string("k\0x", 3), "k\x7f"}) {
    SCOPED_TRACE(Json(value).dump());
    net::Session session(5, vt::neutral_environment());
    net::Request request;
    request.url = server.url() + "/v1/projects";
    // The refused header comes after one already taken, so a list half built must be freed too.
    request.headers = {{"Accept", "application/json"}, {"Authorization", "ApiKey " + value}};
    try {
      session.perform(request);
      ADD_FAILURE() << "sent";
    } catch (const net::TransportError& e) {
      EXPECT_EQ(
          std::string(e.what()),
          "Refusing to send the request header 'Authorization': it holds a line break or another control character");
      EXPECT_EQ(e.kind(), net::FailureKind::other);
    }
  }
  EXPECT_EQ(server.requests().size(), 0u);
  net::Session session(5, vt::neutral_environment());
  net::Request request;
  request.url = server.url() + "/health";
  request.headers = {{"X-Tabbed", "a\tb"}, {"X-Text", "caf\xc3\xa9"}};
  EXPECT_EQ(session.perform(request).status, 200) << "a tab and UTF-8 text are allowed";
}
