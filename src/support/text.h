// String helpers shared by every layer: Unicode-aware strip and lower case, split, join, replace,
// similarity, and the quoted form the JSON and YAML writers share. Code points are support/utf8.h,
// lines support/lines.h, terminal widths support/display.h, numbers support/numbers.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlix::support {

// Whitespace handling with the Unicode rules that users' text needs.
std::string strip(std::string_view s);
std::string rstrip(std::string_view s);
// Lower-case mapping of every code point (full mapping where it differs from the simple one).
std::string to_lower(std::string_view s);
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
// Splits at every occurrence of `sep` (an empty trailing piece is kept).
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);

// Ratcliff/Obershelp similarity 2*M/T: the longest common run (earliest in `a`, then earliest in `b`),
// counted and repeated on both sides of it.
double gestalt_ratio(std::string_view a, std::string_view b);

// Appends `text` in double quotes as the JSON and YAML writers write it: the quote, the backslash,
// line feed, carriage return and tab by their short escapes, every other code point by `other`,
// which appends it in its format's own form (as it is, or escaped).
using AppendCodePoint = void (*)(std::string& out, char32_t cp);
void append_double_quoted(std::string& out, std::string_view text, AppendCodePoint other);

// Whether `text` holds an ASCII control byte other than tab (line breaks and NUL included) or DEL:
// bytes that may not appear in an HTTP header value.
bool has_control_bytes(std::string_view text);

}  // namespace vorlix::support
