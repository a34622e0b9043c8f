// The rule table the scanner runs, and the value checks the rules share. Internal to the layer and
// its tests.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::secrets::detail {

// A literal the pre-filter looks for; a hit sends the rule's pattern to the text around it. Every
// literal is at least four bytes, the width of the pre-filter's window.
struct Anchor {
  std::string literal;
  bool fold_case = false;  // ASCII letters match either case
};

// What a pattern matched, for the rule's own check of the value.
struct Candidate {
  std::string_view text;  // the whole scanned text
  std::string_view path;
  std::size_t match_begin = 0, match_end = 0;
  std::size_t value_begin = 0, value_end = 0;
  std::string_view value() const { return text.substr(value_begin, value_end - value_begin); }
  std::string_view match() const { return text.substr(match_begin, match_end - match_begin); }
};

enum class Scope {
  Line,   // the match starts at the anchor and ends within 16 KiB, on the anchor's line
  Name,   // as Line, but may start where the name holding the anchor starts (`DB_PASSWORD`, `postgresql+psycopg2://`)
  Block,  // the match starts at the anchor and may run over many lines, up to `span` bytes
};

struct Rule {
  std::string_view name;
  std::string_view description;
  std::vector<Anchor> anchors;
  // PCRE2, byte semantics. The named group "v" is the value; without it, the whole match. Every
  // repetition is bounded and possessive where it can be, so no pattern backtracks without bound.
  std::string pattern;
  Scope scope = Scope::Line;
  std::size_t span = 0;                        // Block: the most bytes a match may cover
  bool (*accept)(const Candidate&) = nullptr;  // null: every match is a finding
  // In place of a pattern: a search of its own from the anchor (value_begin) to at most match_end,
  // which emits each value's range and returns where the rule may next be tried.
  std::size_t (*find)(const Candidate& window, const std::function<void(std::size_t, std::size_t)>& emit) = nullptr;
  // Where the value really ends, before `accept` sees it, when the pattern may take too much.
  std::size_t (*value_end)(const Candidate&) = nullptr;
};

// The built-in rules, most specific first: where two findings overlap, the earlier rule's is kept.
const std::vector<Rule>& rule_table();

// Value checks (values.cpp).
double shannon_entropy(std::string_view value);
// A documentation example, template reference, filler or other value no one would use as a
// credential ("YOUR_API_KEY", "xxxx", "changeme", "${TOKEN}", "<password>", "********").
bool is_placeholder(std::string_view value);
// The test a generic `password = ...` / `token: ...` value must pass to count as a secret.
bool high_entropy(std::string_view value);
// The value with digits and signs read as the letters they stand for ("P@ssw0rd", "s3cr3t"), in
// lower case, for the checks against words.
std::string as_letters(std::string_view value);
// base64 (standard or URL alphabet, padding optional); empty when `in` is not base64.
std::string decode_base64(std::string_view in);

}  // namespace vorlix::secrets::detail
