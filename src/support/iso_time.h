// ISO-8601 date-times as the service and the configuration file exchange them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix::support {

using SysMicros = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// "YYYY-MM-DDTHH:MM:SS.ffffff+00:00", the fraction left out when the microseconds are zero.
std::string format_iso_utc(SysMicros t);
SysMicros now_utc();

// Reads the ISO-8601 forms users and services write: date only, "T" or " " separator, optional seconds,
// a fraction of any length, and an offset "Z", "+HH:MM", "+HHMM" or "+HH". A value without an offset
// is taken as UTC. Returns nothing for text that is not a date and time.
std::optional<SysMicros> parse_iso(std::string_view text);

}  // namespace vorlix::support
