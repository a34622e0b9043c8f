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
#include "support/numbers.h"
#include "support/text.h"
#include "support/utf8.h"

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
  if (negative)
    return v == INT_MAX_MAGNITUDE + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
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
  // At the start of a line, as a top-level key is, these mark where a document starts or ends.
  if ((s.starts_with("---") || s.starts_with("...")) && (s.size() == 3 || s[3] == ' ' || s[3] == '\t')) return true;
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

// The closing quote of the quoted scalar that starts at `start`, or npos when the text ends first.
std::size_t closing_quote(std::string_view text, std::size_t start) {
  const char quote = text[start];
  for (std::size_t i = start + 1; i < text.size(); ++i) {
    if (quote == '"' && text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      if (quote != '\'' || i + 1 >= text.size() || text[i + 1] != '\'') return i;
      ++i;
    }
  }
  return std::string_view::npos;
}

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
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    check(mark, anchor);
  }
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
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
    if (text_[start] != '"' && text_[start] != '\'') return;
    if (closing_quote(text_, start) != std::string_view::npos) return;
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
    const std::string_view one =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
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
    throw YamlError(
        "line " + std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n')) +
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
    throw YamlError("line " + std::to_string(e.mark.line + 1) + ", column " + std::to_string(e.mark.column + 1) + ": " +
                    e.msg);
  }
}

namespace {

// Two settings alike: numbers by value whatever their type (`1e3` is the 1000 that was set), a NaN
// like a NaN, members in the same order.
bool same_value(const Json& a, const Json& b) {
  if (a.is_number_float() && b.is_number_float()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !same_value(x.value(), y.value())) return false;
    return true;
  }
  return a == b;
}

// One member of the top-level mapping as it stands in the text: from the start of its key's line
// to the end of its last line, the comments and blank lines that follow it left out.
struct MemberText {
  std::string key;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t value_at = 0;  // where its value starts
  bool scalar = false;
};

std::size_t line_start(std::string_view text, std::size_t at) {
  const auto newline = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  return newline == std::string_view::npos ? 0 : newline + 1;
}

std::size_t leading_blanks(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  return first == std::string_view::npos ? line.size() : first;
}

// A line after a member that belongs to what follows it rather than to the member: a blank line,
// a comment no deeper than the mapping's keys (deeper, it may be a block scalar's text), a
// document marker.
bool stands_apart(std::string_view line, std::size_t indent) {
  std::string_view body = line;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  const std::size_t blanks = leading_blanks(body);
  if (blanks == body.size()) return true;
  if (body[blanks] == '#') return blanks <= indent;
  const bool marker = body.starts_with("---") || body.starts_with("...");
  return marker && (body.size() == 3 || body[3] == ' ' || body[3] == '\t');
}

// Where a comment after a one-line scalar starts (at the blanks before its "#"), or npos.
std::size_t comment_after_scalar(std::string_view line, std::size_t value_at) {
  std::size_t i = value_at;
  if (i < line.size() && (line[i] == '"' || line[i] == '\'')) {
    i = closing_quote(line, i);
    if (i == std::string_view::npos) return i;
    ++i;
  }
  for (; i < line.size(); ++i) {
    // A plain scalar ends where a "#" follows a blank; one at the very start is the comment itself.
    if (line[i] == '#' && (i == value_at || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      std::size_t start = i;
      while (start > 0 && (line[start - 1] == ' ' || line[start - 1] == '\t')) --start;
      return start;
    }
  }
  return std::string_view::npos;
}

// The members of the top-level block mapping in text order, and the indentation of its keys;
// nothing for a text this reader cannot place (a flow mapping, a document that is not a mapping).
std::optional<std::vector<MemberText>> member_texts(std::string_view text, std::size_t& indent) {
  // The reader's positions leave out a byte-order mark.
  const std::size_t offset = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::vector<MemberText> members;
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    if (root.IsNull()) return members;
    if (!root.IsMap() || root.Style() == YAML::EmitterStyle::Flow) return std::nullopt;
    for (const auto& kv : root) {
      const Json key = convert(kv.first);
      const auto key_at = static_cast<std::size_t>(kv.first.Mark().pos) + offset;
      const auto value_at = static_cast<std::size_t>(std::max(kv.second.Mark().pos, 0)) + offset;
      if (kv.first.Mark().pos < 0 || key_at > text.size() || value_at > text.size()) return std::nullopt;
      MemberText member;
      member.key = key.is_string() ? key.get<std::string>() : to_json_compact(key);
      member.begin = line_start(text, key_at);
      member.value_at = value_at;
      member.scalar = kv.second.IsScalar() || kv.second.IsNull();
      if (!members.empty() && member.begin <= members.back().begin) return std::nullopt;
      members.push_back(std::move(member));
    }
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
  if (members.empty()) return members;
  indent = leading_blanks(text.substr(members.front().begin));
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto& m = members[i];
    m.end = i + 1 < members.size() ? members[i + 1].begin : text.size();
    // The key's own line always stays with it.
    const std::size_t first_line_end = std::min(
        m.end, text.find('\n', m.begin) == std::string_view::npos ? text.size() : text.find('\n', m.begin) + 1);
    while (m.end > first_line_end) {
      const std::size_t last = line_start(text, m.end == 0 ? 0 : m.end - 1);
      if (last < first_line_end || !stands_apart(text.substr(last, m.end - last), indent)) break;
      m.end = last;
    }
  }
  return members;
}

// A member as this writer puts it, at the mapping's indentation, with the text's line ending.
std::string member_text(const std::string& key, const Json& value, std::size_t indent, bool crlf) {
  Json one = Json::object();
  one[key] = value;
  const std::string text = to_yaml_text(one);
  std::string out;
  for (const auto& line : split(text, "\n")) {
    if (line.empty()) continue;
    out.append(indent, ' ');
    out += line;
    out += crlf ? "\r\n" : "\n";
  }
  return out;
}

// The mapping a text reads as (an empty document: an empty one); nothing when it is no mapping.
std::optional<Json> read_mapping(std::string_view text) {
  try {
    Json value = parse_yaml(text);
    if (value.is_null()) return Json::object();
    if (value.is_object()) return value;
  } catch (const YamlError&) {
  }
  return std::nullopt;
}

// The new text of member `m`, whose own lines are `own`: a comment on its one line stays there.
std::string replaced_member(const MemberText& m, std::string_view own, const Json& value, std::size_t indent,
                            bool crlf) {
  std::string replaced = member_text(m.key, value, indent, crlf);
  const std::size_t newline = own.find('\n');
  const bool one_line = newline == std::string_view::npos || newline + 1 == own.size();
  std::string_view line = own.substr(0, newline == std::string_view::npos ? own.size() : newline);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!one_line || !m.scalar || m.value_at < m.begin || m.value_at - m.begin > line.size() ||
      std::count(replaced.begin(), replaced.end(), '\n') != 1)
    return replaced;
  const std::size_t comment = comment_after_scalar(line, m.value_at - m.begin);
  if (comment == std::string_view::npos) return replaced;
  replaced.erase(replaced.size() - (crlf ? 2 : 1));
  replaced.append(line.substr(comment));
  return replaced + (crlf ? "\r\n" : "\n");
}

}  // namespace

std::optional<std::string> edit_yaml_mapping(std::string_view text, const Json& updated) {
  if (!updated.is_object()) return std::nullopt;
  const auto read = read_mapping(text);
  if (!read) return std::nullopt;
  const Json& current = *read;
  std::size_t indent = 0;
  const auto members = member_texts(text, indent);
  if (!members) return std::nullopt;
  const auto first_newline = text.find('\n');
  const bool crlf = first_newline != std::string_view::npos && first_newline > 0 && text[first_newline - 1] == '\r';

  std::string out;
  std::size_t pos = 0;
  std::vector<std::string> written;
  for (const auto& m : *members) {
    out.append(text.substr(pos, m.begin - pos));
    pos = m.end;
    const std::string_view own = text.substr(m.begin, m.end - m.begin);
    const bool repeated = std::find(written.begin(), written.end(), m.key) != written.end();
    const auto was = current.find(m.key);
    if (was == current.end()) return std::nullopt;
    const auto it = updated.find(m.key);
    const bool unchanged = it != updated.end() && same_value(*was, *it);
    // A removed member goes, and so does a repeat of a key whose first place takes the new value.
    if (it == updated.end() || (repeated && !unchanged)) continue;
    written.push_back(m.key);
    out += unchanged ? std::string(own) : replaced_member(m, own, *it, indent, crlf);
  }
  out.append(text.substr(pos));
  for (auto it = updated.begin(); it != updated.end(); ++it) {
    if (current.contains(it.key())) continue;
    if (!out.empty() && out.back() != '\n') out += crlf ? "\r\n" : "\n";
    out += member_text(it.key(), it.value(), indent, crlf);
  }

  // Whatever the text held, the edit stands only if it reads back as the settings meant.
  const auto back = read_mapping(out);
  if (!back || !same_value(*back, updated)) return std::nullopt;
  return out;
}

}  // namespace vorlix::support
