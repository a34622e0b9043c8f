/*
 * Looks up request fields and builds JSON answers and framed stream events, replacing invalid
 * UTF-8 in outgoing JSON rather than throwing.
 */
#include "model.h"

#include "support/text.h"

namespace vorlix::devserver {

namespace {
// Returns a copy of the first match, so a repeated name yields its earliest value; an absent name
// is nullopt, which differs from a present but empty one.
std::optional<std::string> find(const Fields& fields, std::string_view name, bool any_case) {
  for (const auto& [n, v] : fields)
    if (any_case ? support::ascii_lower(n) == support::ascii_lower(name) : n == name) return v;
  return std::nullopt;
}
}  // namespace

std::optional<std::string> Call::header(std::string_view name) const { return find(headers, name, true); }
std::optional<std::string> Call::param(std::string_view name) const { return find(params, name, false); }

Answer json_answer(int status, const Json& body) {
  Answer a;
  a.status = status;
  a.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return a;
}

Event sse_event(std::string_view type, const Json& data, int delay_ms) {
  std::string text;
  // With no type the line is left out, and an event-stream reader then treats the event as a plain
  // message.
  if (!type.empty()) text += "event: " + std::string(type) + "\n";
  text += "data: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
  return Event{text, delay_ms};
}

}  // namespace vorlix::devserver
