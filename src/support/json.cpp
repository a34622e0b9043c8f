/*
 * Writes JSON values as ASCII text, and parses text under a nesting limit. One recursive writer
 * serves both layouts, with a negative indent selecting the single-line one, and it appends
 * everything to one string passed down by reference. Parsing first scans the raw bytes for depth,
 * then hands the text to nlohmann, repaired beforehand if it is not valid UTF-8. The limit also
 * bounds the writer's recursion for values that came through the parser.
 */
#include "support/json.h"

#include <cmath>
#include <cstdio>

#include "support/numbers.h"
#include "support/text.h"
#include "support/utf8.h"

namespace vorlix::support {

namespace {

// Printable ASCII as it is, backspace and form feed by their short escapes, every other code point
// as a \u escape (a UTF-16 pair beyond the first plane).
void append_json_code_point(std::string& out, char32_t cp) {
  char buf[16];
  if (cp == '\b') {
    out += "\\b";
  } else if (cp == '\f') {
    out += "\\f";
  } else if (cp >= 0x20 && cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x10000) {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    out += buf;
  } else {
    const char32_t v = cp - 0x10000;
    std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                  static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    out += buf;
  }
}

void write_string(std::string& out, std::string_view s) { append_double_quoted(out, s, append_json_code_point); }

void write_number_float(std::string& out, double v) {
  // JSON has no number for NaN or the infinities, so their text goes out as a quoted string and
  // the document still parses.
  if (!std::isfinite(v)) {
    write_string(out, format_shortest(v));
    return;
  }
  out += format_shortest(v);
}

// `depth` is the level of the container being written: its members are indented one level further
// and its closing bracket returns to `depth`. With indent 2, the 1 in {"a": [1]} stands at depth
// 2, after four spaces.
void write(std::string& out, const Json& v, int indent, int depth) {
  const bool pretty = indent >= 0;
  // Called only in the pretty layout; a negative indent cast to size_t would ask for an enormous
  // run of blanks.
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(d), ' ');
  };
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        // The pretty layout puts no blank after the comma, since a line break follows and the
        // blank would trail at the line's end.
        if (!first) out += pretty ? "," : ", ";
        first = false;
        if (pretty) newline(depth + 1);
        write_string(out, it.key());
        out += ": ";
        write(out, it.value(), indent, depth + 1);
      }
      if (pretty) newline(depth);
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& el : v) {
        if (!first) out += pretty ? "," : ", ";
        first = false;
        if (pretty) newline(depth + 1);
        write(out, el, indent, depth + 1);
      }
      if (pretty) newline(depth);
      out.push_back(']');
      return;
    }
    case Json::value_t::string: write_string(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    // Kept apart from the signed case so that values above the int64 maximum print in full.
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Json::value_t::number_float: write_number_float(out, v.get<double>()); return;
    case Json::value_t::binary: write_string(out, "<binary>"); return;
    case Json::value_t::null:
    case Json::value_t::discarded: out += "null"; return;
  }
}

}  // namespace

std::string to_json_text(const Json& value) {
  std::string out;
  write(out, value, 2, 0);
  return out;
}

std::string to_json_compact(const Json& value) {
  std::string out;
  write(out, value, -1, 0);
  return out;
}

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("nested too deeply (more than " + std::to_string(MAX_JSON_DEPTH) + " levels)") {}

namespace {

// One pass over the bytes, brackets counted outside strings; the parser sees the text only when
// the count stays within the limit. Brackets of text that is not JSON at all are counted too, which
// can only refuse what the parser would have refused anyway.
void check_json_depth(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and brackets after it
        // are still taken as text.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // 512 open levels pass and the 513th throws. Siblings do not add up, because each closing
      // bracket lowers the count again.
      if (++depth > MAX_JSON_DEPTH) throw JsonTooDeep();
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

}  // namespace

Json parse_json(std::string_view text) {
  check_json_depth(text);
  // nlohmann refuses ill-formed UTF-8 with a parse error, so such text is repaired into a copy
  // first; valid text is parsed without that copy.
  if (is_valid_utf8(text)) return Json::parse(text);
  return Json::parse(sanitize_utf8(text));
}

std::string value_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Only a string at the top loses its quotes: "a" gives a, while ["a"] keeps them inside the
  // array.
  return to_json_compact(value);
}

bool is_empty_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return true;
    case Json::value_t::boolean: return !value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() == 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() == 0;
    // Negative zero compares equal to 0.0 and counts as empty; NaN equals nothing and does not.
    case Json::value_t::number_float: return value.get<double>() == 0.0;
    // nlohmann counts a string as one value, never as empty: look at the text itself.
    case Json::value_t::string: return value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    // Only the number of members matters: [0] and [null] are not empty.
    case Json::value_t::object: return value.empty();
    case Json::value_t::binary: return false;
  }
  return false;
}

}  // namespace vorlix::support
