// The number forms of score lines and score rows, shared by the commands that show evaluations.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/console.h"
#include "support/json.h"

namespace vorlix::commands {

using support::Json;

// Whole units, rounded half to even ("12" for 12.5); 0 for a missing or null value.
std::string format_units(const Json& value);
// A fraction as a whole percentage ("86%" for 0.855); 0 for a missing or null value.
std::string format_percent(const Json& value);

// Units with one decimal ("12.0"), rounded half to even; "Pending" for a missing or null value and
// for one that does not read as a number (numeric text reads as its number).
std::string units_or_pending(const Json* value);

// A member of an answer, or null when it is missing (or the answer is not an object).
const Json& member_or_null(const Json& record, std::string_view name);
// The figures of a scored event: "<units> units (quality: <confidence>%, scope: <scope>%)", the
// scope only when the event has one.
std::string scored_figures(const Json& data);
// The score rows of an evaluation's results: confidence, novelty, impact and alignment, then the
// scope when the evaluation has one; by name and figure, and printed as aligned lines.
std::vector<std::pair<std::string, std::string>> score_rows(const Json& scores);
void print_score_rows(shell::Console& console, const Json& scores);
// A whole count with comma thousands separators ("12,345"); any other value in its JSON form, a
// text as it stands; `missing` for a missing or null value.
std::string format_count(const Json& value, std::string_view missing);

}  // namespace vorlix::commands
