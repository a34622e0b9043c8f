// Output formats: which one the run asked for, and JSON / YAML printing on standard output.
#pragma once

#include <string>

#include "shell/console.h"
#include "shell/run_settings.h"
#include "support/json_fwd.h"

namespace vorlix::shell {

using support::Json;

std::string get_format(const RunSettings& ctx);
bool is_json(const RunSettings& ctx);
bool is_yaml(const RunSettings& ctx);
bool is_structured(const RunSettings& ctx);

// Indented JSON and a line break.
void print_json(const Json& data);
// Block YAML followed by an empty line.
void print_yaml(const Json& data);
// YAML when the format is "yaml", JSON otherwise.
void print_structured(const RunSettings& ctx, const Json& data);

// A console on standard output following the current run's colour setting.
Console get_console();
Console get_console(const RunSettings& ctx);
// A console on standard error, for "✗ …" failures and warnings.
Console get_err_console();

}  // namespace vorlix::shell
