// `vorlix contributions`: the user's contributions with their evaluation results.
#pragma once

#include <string>

#include "commands/command.h"
#include "support/iso_time.h"
#include "support/json.h"

namespace vorlix::commands {

Command contributions_command();

// The cell forms of the listing, exposed for tests.
namespace detail {

// "<icon> <label>" for a known status (exact, upper case); any other text unchanged.
std::string format_status(const std::string& status);
// One decimal ("12.0"); "Pending" for a missing or null value or one that does not read as a number.
std::string format_units(const support::Json* value);
// A fraction as a whole percentage ("86%"); "Pending" as above.
std::string format_score(const support::Json* value);
// How long ago a time stamp lies before `now`: "just now", "<n>s ago", "<n>m ago", "<n>h ago",
// "<n>d ago" or "<n>mo ago"; "" for a value that is missing, not text, or not a date and time.
std::string relative_time(const support::Json* value, support::SysMicros now = support::now_utc());

}  // namespace detail

}  // namespace vorlix::commands
