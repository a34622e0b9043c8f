// A streamed evaluation as the commands follow it: every event in JSON mode, or handed to the
// command's own display, with the endings (error event, Ctrl-C, a missing stream) decided in one place.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "api/sse.h"
#include "commands/command.h"
#include "shell/console.h"
#include "support/json.h"

namespace vorlix::commands {

// One streamed event as printed in JSON mode: `event` first, then the data members in their order
// (a data member named "event" takes the first position's value).
Json event_object(const std::string& type, const Json& data);

// Prints one streamed event in JSON mode. An `error` event is the stream's failure: like every
// failure document it is printed whole, past --json and --jq, so that a script that picked fields
// still reads why the run failed.
void print_event_json(const Context& ctx, const Json& event);

// A streamed evaluation as the commands follow it. `on_event` sees every event but `error`, in
// human mode only; it may start and stop `spinner`, the flow's one status line.
struct EventFlow {
  std::function<void(const api::StreamEvent&)> on_event;
  // Sees every event in every mode, before it is shown: what the CI summary records.
  std::function<void(const api::StreamEvent&)> on_record;
  // Changes each event before anything else sees it (a secret the service echoes back).
  std::function<void(api::StreamEvent&)> rewrite;
  std::string error_fallback;    // the message of an `error` event that names none
  std::string interrupted_line;  // printed after a blank line when Ctrl-C ends the stream
  std::string broke_off_note;    // the next step when the connection breaks off mid-stream
};

// Follows `stream` to its end. JSON mode prints every event as an object, to the stream's end; an
// `error` event among them makes it end with 1. Human mode hands each event to the flow; an `error` event prints "✗ <message>"
// in red on standard error and ends with 1 at once. Ctrl-C prints a blank line and the flow's line
// (JSON mode: an error object carrying it) and ends with 130; a connection that breaks off is a
// failure (1) that says so in plain words. An APIError with status 404 (the service has no such stream) gives nullopt so that
// the caller can fall back; any other is reported and ends with 1. The spinner is stopped whatever
// ends the stream.
std::optional<int> follow_event_stream(const Context& ctx, api::EventStream stream,
                                       std::optional<shell::Spinner>& spinner, const EventFlow& flow);

}  // namespace vorlix::commands
