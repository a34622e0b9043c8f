// What the commands share: reporting a handled failure in the run's output mode, opening the run's
// service client, event objects for JSON streaming output, and the number forms of score lines.
#pragma once

#include <memory>
#include <string>

#include "api/client.h"
#include "shell/run_settings.h"
#include "support/json.h"

namespace vorlix::commands {

using support::Json;

// Which output formats a command answers in structured form: most test for JSON only (YAML then
// prints the human text); a few honour YAML as well.
enum class Structured { json_only, json_or_yaml };

bool structured(const shell::RunSettings& ctx, Structured mode);

// A failure the command handles: {"error": <message>, ...extra members} on standard output in
// structured mode, otherwise "✗ <message>" on standard error.
void report_failure(const shell::RunSettings& ctx, Structured mode, const std::string& message,
                    const Json& extra = Json::object());

// The run's one service client. Without an API key the failure is reported as above and the
// command ends with exit 2 (shell::CommandExit).
std::unique_ptr<api::VorlixClient> open_client(const shell::RunSettings& ctx, Structured mode);

// One streamed event as printed in JSON mode: `event` first, then the data members in their order
// (a data member named "event" takes the first position's value).
Json event_object(const std::string& type, const Json& data);

// Whole units, rounded half to even ("12" for 12.5); 0 for a missing or null value.
std::string format_units(const Json& value);
// A fraction as a whole percentage ("86%" for 0.855); 0 for a missing or null value.
std::string format_percent(const Json& value);

// True when git reports a work tree here; git failing or not starting both count as no.
bool inside_work_tree(const std::string& cwd = {});

}  // namespace vorlix::commands
