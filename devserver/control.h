// The control interface for tests, kept apart from the service's own paths (under /_devserver/):
// scripted answers queued per method and path (and those not yet asked for), the log of requests
// received, and reset.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "model.h"

namespace vorlix::devserver {

// Reads one scripted answer:
//   {"status": 503, "headers": {"Retry-After": "1"}, "json": <value> | "body": "<raw text>",
//    "content_type": "...", "delay_ms": 0, "hang": false,
//    "events": [{"event": "scored", "data": {...}, "delay_ms": 0} | {"raw": "data: x\n", "repeat": 1}],
//    "end": "close" | "drop" | "stall"}
// Throws std::invalid_argument for a malformed one.
Answer parse_answer(const Json& doc);

class Control {
 public:
  // {"method": "GET", "path": "/v1/projects", "answers": [<answer>, …]} (or "answer": <answer>).
  // The path is matched as sent (percent-encoded, without the query). Returns how many were queued.
  std::size_t add_script(const Json& script);
  // The next scripted answer for a request, if one is queued.
  std::optional<Answer> take(const std::string& method, const std::string& path);
  // [{"method", "path", "left": <answers queued and not yet asked for>}, …]: a test that scripts an
  // answer nothing asks for proves less than it seems to.
  Json unused() const;
  void record(const Call& call);
  // [{"method", "path", "query", "headers": {…}, "body", "peer_port"}, …] in the order received;
  // the peer's port tells which requests shared a connection.
  Json log() const;
  void reset();

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::deque<Answer>> scripts_;
  Json log_ = Json::array();
};

}  // namespace vorlix::devserver
