/*
 * Turns JSON scripts into answers that wait in one queue per method and path, and hands them out
 * first in, first out. add_script builds its answers through parse_answer before it touches the
 * queues; take then removes one for a matching request, and unused reports the rest. Request
 * threads share the queues and the log, so one mutex guards both.
 */
#include "control.h"

#include <stdexcept>

#include "support/text.h"
#include "support/utf8.h"

namespace vorlix::devserver {

namespace {

// An absent or null member gives the fallback. A number written 3.0 is parsed as a float and
// refused, not converted.
int int_member(const Json& doc, const char* name, int fallback) {
  const auto it = doc.find(name);
  if (it == doc.end() || it->is_null()) return fallback;
  if (!it->is_number_integer()) throw std::invalid_argument(std::string(name) + " must be an integer");
  return it->get<int>();
}

std::string text_member(const Json& doc, const char* name, const std::string& fallback = {}) {
  const auto it = doc.find(name);
  if (it == doc.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw std::invalid_argument(std::string(name) + " must be a text");
  return it->get<std::string>();
}

}  // namespace

Answer parse_answer(const Json& doc) {
  if (!doc.is_object()) throw std::invalid_argument("an answer must be an object");
  Answer a;
  a.status = int_member(doc, "status", 200);
  if (a.status < 100 || a.status > 599) throw std::invalid_argument("status must be an HTTP status");
  a.delay_ms = int_member(doc, "delay_ms", 0);
  a.hang = doc.value("hang", false);
  if (doc.contains("headers")) {
    if (!doc["headers"].is_object()) throw std::invalid_argument("headers must be an object");
    for (auto it = doc["headers"].begin(); it != doc["headers"].end(); ++it)
      a.headers.emplace_back(it.key(), support::value_text(*it));
  }
  // A "json" member wins over "body", even when its value is null: the body is then the four
  // characters null.
  if (doc.contains("json")) {
    a.body = doc["json"].dump();
    a.content_type = "application/json";
  } else {
    a.body = text_member(doc, "body");
    a.content_type = "text/plain";
  }
  if (doc.contains("events")) {
    if (!doc["events"].is_array()) throw std::invalid_argument("events must be a list");
    a.streaming = true;
    a.content_type = "text/event-stream";
    for (const auto& e : doc["events"]) {
      if (!e.is_object()) throw std::invalid_argument("an event must be an object");
      const int delay = int_member(e, "delay_ms", 0);
      if (e.contains("raw")) {
        const int repeat = int_member(e, "repeat", 1);
        if (repeat < 1) throw std::invalid_argument("repeat must be at least 1");
        a.events.push_back(Event{text_member(e, "raw"), delay, repeat});
      } else {
        a.events.push_back(sse_event(text_member(e, "event"), e.value("data", Json::object()), delay));
      }
    }
  }
  a.content_type = text_member(doc, "content_type", a.content_type);
  // Drop and stall act on the end of a chunked body, which only a streamed answer has, so both
  // turn streaming on.
  const std::string end = text_member(doc, "end", "close");
  if (end == "drop") {
    a.end = Answer::End::drop;
    a.streaming = true;
  } else if (end == "stall") {
    a.end = Answer::End::stall;
    a.streaming = true;
  } else if (end != "close") {
    throw std::invalid_argument("end must be close, drop or stall");
  }
  // The streaming path sends the events and never looks at the body, so a lone body becomes one
  // event: {"body": "abc", "end": "drop"} sends abc, then cuts the connection. Where events exist,
  // the body is ignored.
  if (a.streaming && a.events.empty() && !a.body.empty()) a.events.push_back(Event{a.body, 0});
  return a;
}

std::size_t Control::add_script(const Json& script) {
  if (!script.is_object()) throw std::invalid_argument("a script must be an object");
  const std::string method = support::ascii_upper(text_member(script, "method"));
  const std::string path = text_member(script, "path");
  if (method.empty() || path.empty()) throw std::invalid_argument("a script needs a method and a path");
  std::deque<Answer> answers;
  if (script.contains("answers")) {
    if (!script["answers"].is_array()) throw std::invalid_argument("answers must be a list");
    // One malformed answer throws here and nothing of the script is queued, not even the answers
    // before it.
    for (const auto& doc : script["answers"]) answers.push_back(parse_answer(doc));
  } else if (script.contains("answer")) {
    answers.push_back(parse_answer(script["answer"]));
  }
  std::lock_guard lock(mutex_);
  // A second script for the same pair appends to its queue. One without answers leaves an empty
  // queue, which take and unused treat as none.
  auto& queue = scripts_[{method, path}];
  for (auto& a : answers) queue.push_back(std::move(a));
  // Moving the elements out leaves the deque's length alone, so this still counts what was queued.
  return answers.size();
}

std::optional<Answer> Control::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = scripts_.find({method, path});
  if (it == scripts_.end() || it->second.empty()) return std::nullopt;
  Answer a = std::move(it->second.front());
  it->second.pop_front();
  return a;
}

Json Control::unused() const {
  Json left = Json::array();
  std::lock_guard lock(mutex_);
  for (const auto& [key, queue] : scripts_)
    if (!queue.empty()) left.push_back(Json{{"method", key.first}, {"path", key.second}, {"left", queue.size()}});
  return left;
}

void Control::record(const Call& call) {
  Json headers = Json::object();
  for (const auto& [name, value] : call.headers) headers[name] = value;
  std::lock_guard lock(mutex_);
  // A request body may hold any bytes, while the log is served as JSON text, which must be UTF-8.
  log_.push_back(Json{{"method", call.method},
                      {"path", call.path},
                      {"query", call.query},
                      {"headers", headers},
                      {"body", support::sanitize_utf8(call.body)},
                      {"peer_port", call.peer_port}});
}

Json Control::log() const {
  std::lock_guard lock(mutex_);
  // Copied under the lock, so the caller can serialise it while other requests are being recorded.
  return log_;
}

void Control::reset() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
  log_ = Json::array();
}

}  // namespace vorlix::devserver
