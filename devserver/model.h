// What passes between the HTTP front of the stand-in service and the parts that decide its answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"

namespace vorlix::devserver {

using support::Json;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A request as received.
struct Call {
  std::string method;
  std::string path;                   // as sent: percent-encoded, without the query
  std::vector<std::string> segments;  // the path's segments, each decoded
  std::string query;                  // as sent, without the "?"
  Fields params;                      // the query, decoded
  Fields headers;
  std::string body;
  int peer_port = 0;

  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> param(std::string_view name) const;
};

// One piece of an event stream: the exact bytes to send and how long to wait before sending them.
struct Event {
  std::string text;
  int delay_ms = 0;
  // Sent this many times in a row: an answer of many megabytes costs one copy of its piece.
  int repeat = 1;
};

// An answer to give. With `events` the body is an event stream sent piece by piece.
struct Answer {
  int status = 200;
  Fields headers;
  std::string content_type = "application/json";
  std::string body;
  int delay_ms = 0;   // before the status line
  bool hang = false;  // the answer never comes (until the server is reset or stopped)
  bool streaming = false;
  std::vector<Event> events;
  enum class End { close, drop, stall } end = End::close;
};

Answer json_answer(int status, const Json& body);
// A framed event: "event: <type>" (when a type is given) and "data: <json>", then a blank line.
Event sse_event(std::string_view type, const Json& data, int delay_ms);

}  // namespace vorlix::devserver
