#include "support/yaml_io.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "support/json.h"
#include "support/text.h"

namespace vorlix::support {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_null_word(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

std::optional<bool> bool_word(std::string_view s) {
  for (auto w : {"yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})
    if (s == w) return true;
  for (auto w : {"no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})
    if (s == w) return false;
  return std::nullopt;
}

// Decimal, hexadecimal (0x), octal (0o or leading 0) and binary (0b) integers, "_" allowed as a
// separator: a signed 64-bit number, or an unsigned one above that range. nullopt for other text and
// for integers beyond both (which readers in other languages still take for numbers).
std::optional<Json> int_word(std::string_view s, bool* out_of_range = nullptr) {
  std::string t;
  for (char c : s)
    if (c != '_') t.push_back(c);
  if (t.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return std::nullopt;
  int base = 10;
  std::string digits = t.substr(i);
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'o' || digits[1] == 'O')) {
    base = 8;
    digits = digits.substr(2);
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'b' || digits[1] == 'B')) {
    base = 2;
    digits = digits.substr(2);
  } else if (digits.size() > 1 && digits[0] == '0') {
    base = 8;
    digits = digits.substr(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    int v = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
    if (v >= base) return std::nullopt;
  }
  errno = 0;
  const unsigned long long v = std::strtoull(digits.c_str(), nullptr, base);
  constexpr unsigned long long INT_MAX_MAGNITUDE = 9223372036854775807ULL;
  if (errno == ERANGE || (negative && v > INT_MAX_MAGNITUDE + 1)) {
    if (out_of_range) *out_of_range = true;
    return std::nullopt;
  }
  if (negative) return v == INT_MAX_MAGNITUDE + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
  if (v > INT_MAX_MAGNITUDE) return static_cast<std::uint64_t>(v);
  return static_cast<std::int64_t>(v);
}

std::optional<double> float_word(std::string_view s) {
  if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF")
    return std::numeric_limits<double>::infinity();
  if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return -std::numeric_limits<double>::infinity();
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // [-+]?(digits)?.digits([eE][-+]?digits)? or digits[eE][-+]?digits; at least one digit.
  std::string t;
  for (char c : s)
    if (c != '_') t.push_back(c);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t mantissa_digits = 0;
  bool dot = false;
  while (i < t.size() && (is_digit(t[i]) || (t[i] == '.' && !dot))) {
    if (t[i] == '.') dot = true;
    else ++mantissa_digits;
    ++i;
  }
  if (mantissa_digits == 0) return std::nullopt;
  bool exponent = false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) {
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
    exponent = true;
  }
  if (i != t.size() || (!dot && !exponent)) return std::nullopt;
  return std::strtod(t.c_str(), nullptr);
}

Json resolve_plain(const std::string& s) {
  if (is_null_word(s)) return nullptr;
  if (auto b = bool_word(s)) return *b;
  if (auto i = int_word(s)) return *i;
  if (auto f = float_word(s)) return *f;
  return s;
}

Json convert(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null: return nullptr;
    case YAML::NodeType::Scalar: {
      const std::string& tag = node.Tag();
      const std::string& text = node.Scalar();
      // Some escapes ("\_") come out of the reader as bytes that are not UTF-8.
      if (!is_valid_utf8(text))
        throw YamlError("line " + std::to_string(node.Mark().line + 1) + ": a value is not valid UTF-8 once read");
      if (tag == "!" || tag == "tag:yaml.org,2002:str") return text;
      if (tag == "?" || tag.empty()) return resolve_plain(text);
      if (tag == "tag:yaml.org,2002:int") {
        if (auto i = int_word(text)) return *i;
      } else if (tag == "tag:yaml.org,2002:float") {
        if (auto f = float_word(text)) return *f;
        if (auto i = int_word(text)) return i->get<double>();
      } else if (tag == "tag:yaml.org,2002:bool") {
        if (auto b = bool_word(text)) return *b;
      } else if (tag == "tag:yaml.org,2002:null") {
        return nullptr;
      }
      throw YamlError("could not determine a constructor for the tag '" + tag + "'");
    }
    case YAML::NodeType::Sequence: {
      Json out = Json::array();
      for (const auto& el : node) out.push_back(convert(el));
      return out;
    }
    case YAML::NodeType::Map: {
      Json out = Json::object();
      for (const auto& kv : node) {
        const Json key = convert(kv.first);
        out[key.is_string() ? key.get<std::string>() : to_json_compact(key)] = convert(kv.second);
      }
      return out;
    }
  }
  return nullptr;
}

// [-+]?digits(:[0-5]?digit)+ with an optional fraction, as YAML 1.1 readers take for a number.
bool looks_sexagesimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t start = i;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
  if (i == start || i >= s.size() || s[i] != ':') return false;
  while (i < s.size() && s[i] == ':') {
    ++i;
    const std::size_t group = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == group || i - group > 2 || (i - group == 2 && s[group] > '5')) return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
  }
  return i == s.size();
}

// [-+]?(digits)?.[digits and dots]*, which some YAML 1.1 readers resolve as a float ("1.2.3").
bool looks_dotted_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '_')) ++i;
  if (i >= s.size() || s[i] != '.') return false;
  return s.find_first_not_of("0123456789.", i) == std::string_view::npos;
}

// Characters that may not start a plain scalar, or that make a reader see structure.
bool needs_quotes(std::string_view s) {
  if (s.empty()) return true;
  if (!is_valid_utf8(s)) return true;
  const char first = s[0];
  if (std::string_view("-?:,[]{}#&*!|>'\"%@` \t").find(first) != std::string_view::npos) return true;
  if (s.back() == ' ' || s.back() == '\t' || s.back() == ':') return true;
  if (contains(s, ": ") || contains(s, " #") || s == "<<" || s == "=") return true;
  // Single-letter booleans of older YAML readers.
  if (s == "y" || s == "Y" || s == "n" || s == "N") return true;
  for (char32_t cp : decode_utf8(s)) {
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF ||
        cp == 0xFFFE || cp == 0xFFFF)
      return true;
  }
  const std::string str(s);
  if (!resolve_plain(str).is_string()) return true;
  // An integer too large for this reader is still a number to others.
  bool out_of_range = false;
  if (!int_word(s, &out_of_range) && out_of_range) return true;
  // Base-60 numbers ("1:20") and dates, which older readers turn into numbers and timestamps.
  if (looks_sexagesimal(s) || looks_dotted_number(s)) return true;
  if (s.size() >= 6 && is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]) && is_digit(s[3]) && s[4] == '-' &&
      is_digit(s[5]))
    return true;
  return false;
}

// Controls as \x escapes, the line separators and non-characters as \u escapes, the rest as it is.
void append_yaml_code_point(std::string& out, char32_t cp) {
  char buf[16];
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
    out += buf;
  } else if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) {
    // The last two are outside YAML's printable set: written raw, they make readers refuse the document.
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    out += buf;
  } else {
    append_utf8(out, cp);
  }
}

std::string double_quoted(std::string_view s) {
  std::string out;
  append_double_quoted(out, s, append_yaml_code_point);
  return out;
}

std::string scalar_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      return needs_quotes(s) ? double_quoted(s) : s;
    }
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      if (std::isnan(d)) return ".nan";
      if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
      std::string t = format_shortest(d);
      // YAML 1.1 readers need a point in the mantissa to see a float.
      if (auto e = t.find('e'); e != std::string::npos && t.find('.') == std::string::npos) t.insert(e, ".0");
      return t;
    }
    case Json::value_t::array: return "[]";
    case Json::value_t::object: return "{}";
    default: return "null";
  }
}

bool is_nested(const Json& v) { return (v.is_object() || v.is_array()) && !v.empty(); }

void emit(std::string& out, const Json& v, std::size_t indent);

constexpr std::size_t MAX_IMPLICIT_KEY = 1024;

void emit_map(std::string& out, const Json& v, std::size_t indent, bool first_inline) {
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!(first && first_inline)) out.append(indent, ' ');
    first = false;
    const std::string key = needs_quotes(it.key()) ? double_quoted(it.key()) : it.key();
    if (key.size() > MAX_IMPLICIT_KEY) {
      // Readers take an implicit key of at most 1024 characters; a longer one needs the explicit form.
      out += "? " + key + "\n";
      out.append(indent, ' ');
    } else {
      out += key;
    }
    out += ":";
    if (is_nested(it.value())) {
      out += "\n";
      emit(out, it.value(), it.value().is_object() ? indent + 2 : indent);
    } else {
      out += " " + scalar_text(it.value()) + "\n";
    }
  }
}

void emit_list(std::string& out, const Json& v, std::size_t indent) {
  for (const auto& el : v) {
    out.append(indent, ' ');
    out += "-";
    if (el.is_object() && !el.empty()) {
      out += " ";
      emit_map(out, el, indent + 2, true);
    } else if (el.is_array() && !el.empty()) {
      out += "\n";
      emit_list(out, el, indent + 2);
    } else {
      out += " " + scalar_text(el) + "\n";
    }
  }
}

void emit(std::string& out, const Json& v, std::size_t indent) {
  if (v.is_object() && !v.empty()) {
    emit_map(out, v, indent, false);
  } else if (v.is_array() && !v.empty()) {
    emit_list(out, v, indent);
  } else {
    out.append(indent, ' ');
    out += scalar_text(v) + "\n";
  }
}

}  // namespace

std::string to_yaml_text(const Json& value) {
  std::string out;
  emit(out, value, 0);
  return out;
}

namespace {

// Anchors and aliases turn a few bytes into an expansion that grows exponentially, or into a value
// that contains itself; plain data never needs them. Refused from the reader's events, before any
// node is built.
class RefuseAliases : public YAML::EventHandler {
 public:
  explicit RefuseAliases(std::string_view text) : text_(text) {}
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { check(mark, anchor); }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override { refuse(mark); }
  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, const std::string&) override {
    check(mark, anchor);
    check_closed(mark);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    check(mark, anchor);
  }
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    check(mark, anchor);
  }
  void OnMapEnd() override {}

 private:
  static void check(const YAML::Mark& mark, YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) refuse(mark);
  }
  [[noreturn]] static void refuse(const YAML::Mark& mark) {
    throw YamlError("line " + std::to_string(mark.line + 1) + ": anchors and aliases (& and *) are not supported");
  }
  // The reader takes a quoted value that the end of the text cuts off as if it were closed there
  // (line breaks and all); that is a damaged file, not a value.
  void check_closed(const YAML::Mark& mark) const {
    if (mark.pos < 0 || static_cast<std::size_t>(mark.pos) >= text_.size()) return;
    const auto start = static_cast<std::size_t>(mark.pos);
    const char quote = text_[start];
    if (quote != '"' && quote != '\'') return;
    for (std::size_t i = start + 1; i < text_.size(); ++i) {
      if (quote == '"' && text_[i] == '\\') {
        ++i;
      } else if (text_[i] == quote) {
        if (quote == '\'' && i + 1 < text_.size() && text_[i + 1] == '\'') {
          ++i;
        } else {
          return;
        }
      }
    }
    throw YamlError("line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) +
                    ": a quoted value is never closed");
  }

  std::string_view text_;
};

// The line of the first byte that is not UTF-8, if any: such text cannot be written back as it was.
std::optional<std::size_t> invalid_utf8_line(std::string_view text) {
  if (is_valid_utf8(text)) return std::nullopt;
  std::size_t start = 0;
  std::size_t line = 1;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    const std::string_view one = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!is_valid_utf8(one)) return line;
    if (end == std::string_view::npos) break;
    start = end + 1;
    ++line;
  }
  return line;
}

}  // namespace

Json parse_yaml(std::string_view text) {
  if (const auto line = invalid_utf8_line(text))
    throw YamlError("line " + std::to_string(*line) + ": the text is not valid UTF-8");
  // The reader takes NUL bytes near the start for UTF-16 or UTF-32 and decodes the file as such,
  // into text that is not UTF-8; YAML never holds a NUL anyway.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    throw YamlError("line " + std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n')) +
                    ": the text holds a NUL byte");
  try {
    {
      std::istringstream in{std::string(text)};
      YAML::Parser parser(in);
      RefuseAliases handler(text);
      // One document, as the loader reads: asked for more, the parser can stay on a stray token forever.
      parser.HandleNextDocument(handler);
    }
    const YAML::Node root = YAML::Load(std::string(text));
    return convert(root);
  } catch (const YAML::Exception& e) {
    // "line 2, column 1: end of sequence flow not found", for a caller to put the file's name before.
    if (e.mark.is_null()) throw YamlError(e.msg);
    throw YamlError("line " + std::to_string(e.mark.line + 1) + ", column " + std::to_string(e.mark.column + 1) + ": " + e.msg);
  }
}

}  // namespace vorlix::support
