// Event streams: the framing on its own, then the client's streams against the stand-in service in
// scripted mode (time-outs, dropped connections, laziness); the retries before acceptance are the
// plain requests' and are tested with them.
#include "api/sse.h"
#include "support/failure.h"

#include <gtest/gtest.h>

#include <thread>

#include "api/client.h"
#include "api/errors.h"
#include "client_fixture.h"
#include "sys/interrupt.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using namespace vorlix;
using api::StreamEvent;
using support::Json;

namespace {

// Feeds the body in pieces of `chunk` bytes and empties the reader after each piece, so an event
// is picked up as soon as its data line is complete. Only then does finish() get its turn, for a
// last data line that the body closes without a line end. `chunk` must be above zero, or the loop
// would not advance.
std::vector<StreamEvent> read_all(api::SseReader& reader, const std::string& body, std::size_t chunk) {
  std::vector<StreamEvent> events;
  for (std::size_t i = 0; i < body.size(); i += chunk) {
    reader.feed(body.substr(i, chunk));
    while (auto e = reader.next()) events.push_back(*e);
  }
  if (auto e = reader.finish()) events.push_back(*e);
  return events;
}

// Flattens the events to `[type|data]` text, so that one string comparison covers types, data,
// order and number. An event without a type shows as `[|data]`.
std::string describe(const std::vector<StreamEvent>& events) {
  std::string out;
  for (const auto& e : events) out += "[" + e.event + "|" + e.data.dump() + "]";
  return out;
}

Json event(const std::string& type, const Json& data, int delay_ms = 0) {
  return Json{{"event", type}, {"data", data}, {"delay_ms", delay_ms}};
}

}  // namespace

TEST(SseFraming, EveryDataLineIsAnEventOfItsOwn) {
  struct Case {
    std::string name;
    std::string body;
    std::string events;
  };
  // These rules are narrower than the event stream standard, which joins consecutive data lines
  // and makes the space after the colon optional. In the CR case, type `a` goes to 1 and is used
  // up, so 2 has no type; `b` goes to 3, which has no line end and comes out only through
  // finish().
  const std::vector<Case> cases = {
      {"typed event", "event: evaluating\ndata: {\"a\":1}\n\n", R"([evaluating|{"a":1}])"},
      {"the later type wins", "event: one\nevent: two\ndata: 1\n", "[two|1]"},
      {"no type", "data: {}\n", "[|{}]"},
      {"a type applies to the next data line only", "event: scored\ndata: 1\n\ndata: 2\n", "[scored|1][|2]"},
      {"consecutive data lines are not joined", "data: 1\ndata: 2\n", "[|1][|2]"},
      {"fields without a space are ignored", "data:1\nevent:x\ndata: 2\n", "[|2]"},
      {"comments, ids and retries are ignored", ": hi\nid: 7\nretry: 10\ndata: 3\n", "[|3]"},
      {"the type is taken untrimmed", "event:  spaced \ndata: 0\n", "[ spaced |0]"},
      {"CRLF and CR end lines", "event: a\r\ndata: 1\r\rdata: 2\revent: b\r\ndata: 3", "[a|1][|2][b|3]"},
      {"no data line at all", "event: a\n\n: keep-alive\n", ""},
      {"data without a line end at the close", "data: [1,2]", "[|[1,2]]"},
  };
  for (const auto& c : cases) {
    // The body arrives whole, byte by byte and in threes, and the events must not depend on it.
    // The small pieces also split field names and CR LF pairs between two reads.
    for (std::size_t chunk : {c.body.size() + 1, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(c.name + " in chunks of " + std::to_string(chunk));
      api::SseReader reader;
      EXPECT_EQ(describe(read_all(reader, c.body, chunk)), c.events);
    }
  }
}

TEST(SseFraming, AnEventIsHandedOverAtItsDataLineNotAtTheBlankLine) {
  api::SseReader reader;
  // The piece stops at the CR, so the reader has to treat the line as ended without waiting to see
  // whether an LF follows.
  reader.feed("event: scored\ndata: {\"u\":2}\r");
  const auto e = reader.next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->event, "scored");
  // The first LF belongs to the CR already seen and the second ends a blank line. Neither may
  // produce an event or repeat the one handed over, so 3 comes next and then nothing.
  reader.feed("\n\ndata: 3\n");
  EXPECT_EQ(reader.next()->data, 3);
  EXPECT_FALSE(reader.next());
}

TEST(SseFraming, DataThatIsNotJsonEndsTheSequenceWithADecodingFailure) {
  api::SseReader reader;
  // feed() stands outside the expectation: it has to take the bad line quietly, and the failure
  // comes from next().
  reader.feed("data: {broken\n");
  EXPECT_THROW(reader.next(), std::runtime_error);
}

TEST(SseFraming, HostileDataEndsTheSequenceWithAClearMessage) {
  // Returns the text of the failure that stops the reading, or "no failure" when the body is read
  // to its end. An exception that is not a runtime_error passes through and fails the test.
  const auto failure = [](const std::string& body, std::size_t chunk) {
    api::SseReader reader;
    try {
      read_all(reader, body, chunk);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  // A line over the cap is refused whether it never ends (read piece by piece in linear time) or
  // arrives whole, its end in the same read as its start.
  const std::string endless = "data: \"" + std::string(api::SseReader::MAX_LINE_BYTES + 1, 'a');
  // The size is written out here while the lines are built from MAX_LINE_BYTES, so a change of the
  // cap has to be made in both.
  const std::string over_cap = "The service sent an event line longer than 16 MiB; the stream was stopped";
  // No line end ever comes, so the length of an unfinished line has to count against the cap too.
  EXPECT_EQ(failure(endless, 1 << 16), over_cap);
  const std::string whole = "data: \"" + std::string(api::SseReader::MAX_LINE_BYTES + (1 << 20), 'a') + "\"\n";
  EXPECT_EQ(failure(whole, whole.size()), over_cap);
  EXPECT_EQ(failure(whole, 1 << 16), over_cap);
  // A failure of the peer the commands report as such, not as a surprise.
  {
    api::SseReader reader;
    EXPECT_THROW(read_all(reader, whole, whole.size()), vorlix::support::KnownFailure);
  }
  // Data nested too deeply never reaches anything recursive.
  EXPECT_EQ(failure("data: " + std::string(100000, '[') + "\n", 4096),
            "The service sent an event whose data is nested too deeply (more than 512 levels)");
  // A line just under the cap is still an event.
  const std::string big = "data: \"" + std::string(api::SseReader::MAX_LINE_BYTES - 16, 'a') + "\"\n";
  api::SseReader reader;
  // The line holds 7 bytes up to the opening quote, MAX_LINE_BYTES - 16 letters and the closing
  // quote: 8 bytes under the cap before its line end.
  EXPECT_EQ(read_all(reader, big, 1 << 16).size(), 1u);
}

// With 5 characters more than MAX_DETAIL_SHOWN, the message keeps the first part and counts the 5
// left out. The letters are one byte each, so the test does not tell characters from bytes.
TEST(ApiErrors, ALongDetailIsCutAndCounted) {
  const std::string message = api::api_error_message(418, std::string(api::MAX_DETAIL_SHOWN + 5, 'x'));
  EXPECT_EQ(message, "API error 418: " + std::string(api::MAX_DETAIL_SHOWN, 'x') + "… (5 more characters not shown)");
  EXPECT_EQ(api::api_error_message(418, "short"), "API error 418: short");
}

// Builds on the client fixture, which supplies the scripted server, the recorded waits and the
// clients. A test scripts its answer first, then opens a stream and pulls events from it.
class StreamTest : public vt::ClientFixture {
 protected:
  // Reads the stream to its end. An exception from the stream passes through and loses the events
  // collected so far, which is why the tests of failing streams call next() themselves.
  static std::vector<StreamEvent> drain(api::EventStream& stream) {
    std::vector<StreamEvent> events;
    for (const auto& e : stream) events.push_back(e);
    return events;
  }

  // The project ID `p 1` as it must appear in the request path, its space escaped as `%20`.
  const std::string path = "/v1/projects/p%201/commits/submit/stream";
};

TEST_F(StreamTest, NothingIsSentUntilTheFirstEventIsAskedFor) {
  server.script("POST", path,
                {Json{{"events", {event("received", {{"sha", "a"}}), event("complete", {{"submitted", 1}})}}}});
  auto c = client();
  auto stream = c->submit_commits_stream("p 1", Json{{"commits", Json::array()}});
  // The call has already returned its stream, yet the service has seen no request; the first step
  // of drain() sends it.
  EXPECT_EQ(server.requests().size(), 0u);
  const auto events = drain(stream);
  EXPECT_EQ(describe(events), R"([received|{"sha":"a"}][complete|{"submitted":1}])");
  const Json log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["body"], R"({"commits":[]})");
  EXPECT_EQ(log[0]["headers"]["Authorization"], "ApiKey test-key");
  EXPECT_EQ(log[0]["headers"]["Content-Type"], "application/json");
}

TEST_F(StreamTest, AnEmptyBodyIsAnEmptySequence) {
  server.script("POST", "/v1/eval/repo/stream", {Json{{"events", {Json{{"raw", ": nothing here\n\n"}}}}}});
  auto c = client();
  auto stream = c->eval_repo_stream("https://example.com/r");
  EXPECT_FALSE(stream.next());
  // Asking again after the end gives the same empty answer.
  EXPECT_FALSE(stream.next());
  // The call passes only the URL; the client fills in the category itself.
  EXPECT_EQ(server.requests()[0]["body"], R"({"url":"https://example.com/r","category":"TECHNICAL"})");
}

TEST_F(StreamTest, ErrorStatusesFailBeforeAnyEvent) {
  struct Case {
    std::string name;
    std::vector<Json> answers;
    int status;
    std::string message;
  };
  // A contribution's stream that is not found points to the contributions, not the projects.
  const std::string hints404 =
      "\n  The resource was not found. Check the ID or URL.\n  Run: vorlix contributions   to list your contributions";
  // The hint for status 422 repeats this command in its `--help` line.
  command_line = "vorlix eval contribution";
  const std::vector<Case> cases = {
      {"404", {Json{{"status", 404}, {"json", {{"detail", "Not Found"}}}}}, 404, "API error 404: Not Found" + hints404},
      {"422 keeps a map whole",
       {Json{{"status", 422}, {"json", {{"detail", {{"message", "bad"}, {"field", "sha"}}}}}}},
       422,
       "API error 422: {\"message\": \"bad\", \"field\": \"sha\"}\n  The request data is invalid. Check required fields.\n"
       "  Run: vorlix eval contribution --help   for usage details"},
      {"an empty detail stays empty", {Json{{"status", 400}, {"json", {{"detail", ""}}}}}, 400, "API error 400: "},
      {"no detail gives the body", {Json{{"status", 400}, {"body", "nope"}}}, 400, "API error 400: nope"},
      {"503 on every attempt", std::vector<Json>(4, Json{{"status", 503}, {"json", {{"detail", "busy"}}}}), 503,
       "API error 503: busy"},
  };
  // The server's log and the recorded waits start afresh for each case, so that the request count
  // below belongs to this case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    waits.clear();
    server.script("POST", "/v1/contributions/c1/evaluate/stream", c.answers);
    auto cl = client();
    auto stream = cl->evaluate_stream("c1");
    try {
      stream.next();
      ADD_FAILURE() << "no APIError";
    } catch (const api::APIError& e) {
      EXPECT_EQ(e.status_code, c.status);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(stream.next()) << "a failed stream stays ended";
    // One request for each scripted answer: a single one for 400, 404 and 422, and four for 503,
    // the only status here that is tried again. The count is taken after the extra next(), so it
    // also shows that asking a failed stream again sends nothing.
    EXPECT_EQ(server.requests().size(), c.answers.size());
  }
}

TEST_F(StreamTest, UnauthorisedIsAnAuthErrorWithoutRetry) {
  server.script("POST", "/v1/contributions/c1/evaluate/stream", {Json{{"status", 401}, {"json", Json::object()}}});
  auto c = client();
  auto stream = c->evaluate_stream("c1");
  EXPECT_THROW(stream.next(), api::AuthError);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(StreamTest, AReadTimeOutAfterTwoEventsReachesTheConsumerWithoutANewAttempt) {
  server.script(
      "POST", "/v1/eval/repo/stream",
      {Json{{"events", {event("cloning", Json::object()), event("sampling", {{"tier", "small"}})}}, {"end", "stall"}}});
  auto c = client(3, {}, 0.5);
  EXPECT_EQ(c->stream_timeout(), 60.0) << "the client's own time-out wins over a lower floor";
  // The stream time-out is the larger of the client's own and the floor of 0.5: 60 stays 60 above,
  // while 0.2 is raised to 0.5. That also keeps the stalled read below short.
  env.set("VORLIX_TIMEOUT", "0.2");
  auto quick = client(3, {}, 0.5);
  EXPECT_EQ(quick->stream_timeout(), 0.5);
  auto stream = quick->eval_repo_stream("https://example.com/r");
  EXPECT_EQ(stream.next()->event, "cloning");
  EXPECT_EQ(stream.next()->event, "sampling");
  try {
    stream.next();
    ADD_FAILURE() << "no time-out";
  } catch (const net::TransportError& e) {
    EXPECT_EQ(e.kind(), net::FailureKind::read_timeout);
  }
  EXPECT_EQ(server.requests().size(), 1u);
  // No pause was recorded either: once events have been handed over, a failure goes straight to
  // the consumer, as a new attempt would start the sequence over.
  EXPECT_TRUE(waits.empty());
  server.reset();
}

TEST_F(StreamTest, AConnectionDroppedMidStreamEndsItAfterTheEventsSoFar) {
  server.script("POST", "/v1/eval/repo/stream",
                {Json{{"events", {event("cloning", Json::object())}}, {"end", "drop"}}});
  auto c = client();
  auto stream = c->eval_repo_stream("https://example.com/r");
  EXPECT_EQ(stream.next()->event, "cloning");
  // The lost connection is reported as an error, so the consumer can tell a cut stream from a
  // finished one.
  EXPECT_THROW(stream.next(), net::TransportError);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(StreamTest, EventsArriveBeforeTheBodyEndsAndAnInterruptEndsTheWait) {
  // The body never ends: the first event can only come out if it is handed over as it arrives.
  server.script("POST", "/v1/eval/repo/stream",
                {Json{{"events", {event("cloning", Json::object())}}, {"end", "stall"}}});
  auto c = client();
  auto stream = c->eval_repo_stream("https://example.com/r");
  EXPECT_EQ(stream.next()->event, "cloning");
  // The interrupt has to come from another thread, because this one is blocked inside next() by
  // then.
  std::thread signal = vt::signal_after(200, sys::PendingSignal::interrupt);
  EXPECT_THROW(stream.next(), sys::Interrupted);
  // A std::thread that is destroyed before it is joined ends the whole program. The check above is
  // therefore an EXPECT, which lets the test go on to the join even when it fails.
  signal.join();
  EXPECT_FALSE(stream.next());
  server.reset();
}
