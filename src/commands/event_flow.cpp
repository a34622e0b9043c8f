/*
 * Turns a stream of service events into terminal output and a single exit status. The loop pulls
 * one event at a time, lets the flow rewrite and record it, then either prints it as JSON or hands
 * it to the flow's display. A normal end, an error event and the three caught exceptions are all
 * settled in the same function. An empty result comes back only for a 404.
 */
#include "commands/event_flow.h"

#include "api/client.h"
#include "api/records.h"
#include "commands/report.h"
#include "commands/step_summary.h"
#include "net/http.h"
#include "shell/exit_codes.h"
#include "sys/interrupt.h"

namespace vorlix::commands {

// Members of an object are lifted beside `event`: type "scored" with {"units": 5} gives {"event":
// "scored", "units": 5}. An array or a plain value goes under `data` instead, and null adds
// nothing.
Json event_object(const std::string& type, const Json& data) {
  Json out = Json::object();
  out["event"] = type;
  if (data.is_object()) {
    for (auto it = data.begin(); it != data.end(); ++it) out[it.key()] = it.value();
  } else if (!data.is_null()) {
    out["data"] = data;
  }
  return out;
}

void print_event_json(const Context& ctx, const Json& event) {
  if (event.is_object() && event.value("event", "") == "error") {
    ctx.print_failure_json(event);
  } else {
    ctx.print_json(event);
  }
}

std::optional<int> follow_event_stream(const Context& ctx, api::EventStream stream,
                                       std::optional<shell::Spinner>& spinner, const EventFlow& flow) {
  const bool json = ctx.json();
  auto console = ctx.console();
  try {
    bool any = false;
    bool failed = false;
    while (auto event = stream.next()) {
      any = true;
      // Must stay first: the recorder, the summary and both displays below read this same event
      // object, which is changed in place.
      if (flow.rewrite) flow.rewrite(*event);
      if (flow.on_record) flow.on_record(*event);
      if (ctx.summary && event->event == "error")
        ctx.summary->failure(api::text_field(event->data, {"message"}, flow.error_fallback));
      // JSON mode only notes an error event and reads on, while human mode returns at the first
      // one.
      if (json) {
        print_event_json(ctx, event_object(event->event, event->data));
        // Every event is printed, as the stream sent it; the status tells a script it failed.
        failed = failed || event->event == "error";
      } else if (event->event == "error") {
        spinner.reset();
        ctx.err_console().print("✗ " + api::text_field(event->data, {"message"}, flow.error_fallback),
                                shell::styles::red);
        return shell::EXIT_GENERAL;
      } else {
        flow.on_event(*event);
      }
    }
    spinner.reset();
    // A stream that ends before its first event said nothing: no result to claim.
    if (!any) {
      report_failure(ctx, Structured::json_only,
                     "Invalid answer from the service: the event stream ended without any event");
      return shell::EXIT_GENERAL;
    }
    return failed ? shell::EXIT_GENERAL : shell::EXIT_OK;
  } catch (const sys::Interrupted&) {
    spinner.reset();
    if (json) {
      ctx.print_failure_json(Json{{"error", flow.interrupted_line}, {"interrupted", true}});
    } else {
      console.print();
      console.print(flow.interrupted_line);
    }
    return shell::EXIT_SIGINT;
  } catch (const net::TransportError& e) {
    spinner.reset();
    std::string message =
        std::string("The connection to the service broke off before the evaluation finished (") + e.what() + ").";
    if (!flow.broke_off_note.empty()) message += "\n  " + flow.broke_off_note;
    report_failure(ctx, Structured::json_only, message);
    return shell::EXIT_GENERAL;
  } catch (const api::APIError& e) {
    spinner.reset();
    // Nothing is printed here, and the spinner is already gone, so a caller that falls back has to
    // start its own.
    if (e.status_code == 404) return std::nullopt;
    report_failure(ctx, Structured::json_only, e.what());
    return shell::EXIT_GENERAL;
  }
}

}  // namespace vorlix::commands
