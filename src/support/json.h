// JSON values and their text. Service answers, payloads and structured output are ordered_json, so
// members keep the order in which they were inserted (or received).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorlix::support {

using Json = nlohmann::ordered_json;

// The program's one JSON layout: 2-space indent, one member or element per line, pure ASCII (\uXXXX
// escapes with surrogate pairs), integers without a point, fractions in shortest round-trip form
// keeping ".0", "[]" and "{}" for empty containers, and values JSON cannot hold (NaN, infinities) as
// their text. No final line break.
std::string to_json_text(const Json& value);

// Compact single-line form (", " and ": " separators), as used inside messages.
std::string to_json_compact(const Json& value);

// Arrays and objects nested deeper than this are refused before anything is built: everything that
// walks a value (copying, printing, comparing) recurses, and a hostile text of a few kilobytes would
// otherwise exhaust the stack.
inline constexpr int MAX_JSON_DEPTH = 512;

// What parse_json throws for a text nested deeper than MAX_JSON_DEPTH.
class JsonTooDeep : public std::runtime_error {
 public:
  JsonTooDeep();
};

// Parses JSON text; invalid UTF-8 inside strings is tolerated (replaced). Throws JsonTooDeep, or
// nlohmann's parse_error for text that is not JSON.
Json parse_json(std::string_view text);

// JSON-ish text of a value for messages: strings as they are, everything else compact.
std::string value_text(const Json& value);

// Python-like truthiness: null, false, 0, "", [] and {} are "empty".
bool is_empty_value(const Json& value);

}  // namespace vorlix::support
