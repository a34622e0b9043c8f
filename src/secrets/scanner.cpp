#include "secrets/scanner.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "secrets/rules.h"

namespace vorlix::secrets {

namespace {

using detail::Candidate;
using detail::Rule;
using detail::Scope;

constexpr std::string_view ALLOW_MARKER = "vorlix:allow-secret";
// The longest text a line rule's match may cover from its anchor (a JWT's three parts at their
// longest, the escaped key of a service-account file).
constexpr std::size_t MATCH_REACH = 16384;
// How far back from an anchor the name it lies in may start.
constexpr std::size_t NAME_REACH = 64;
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '+';
}
// A try that would need more steps than this gives up: with the bounded, possessive patterns of the
// rule table no real text comes near it.
constexpr std::uint32_t MATCH_LIMIT = 200000;
constexpr std::uint32_t DEPTH_LIMIT = 2000;

std::uint32_t load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
// Setting bit 5 of each byte folds ASCII letters to lower case (and merges a few punctuation marks
// with others, which only lets a candidate through to the exact check below).
constexpr std::uint32_t FOLD = 0x20202020u;
std::uint32_t bucket(std::uint32_t folded) { return (folded * 2654435761u) >> 16; }

char fold_char(char c) { return static_cast<char>(c | 0x20); }

struct CompiledRule {
  const Rule* rule = nullptr;
  pcre2_code* code = nullptr;
  std::uint32_t value_group = 0;  // 0: the whole match
};

struct AnchorEntry {
  std::uint32_t key = 0;  // the literal's first four bytes, folded
  std::uint16_t rule = 0;
  const detail::Anchor* anchor = nullptr;
  bool operator<(const AnchorEntry& o) const { return key < o.key; }
};

struct RawFinding {
  std::size_t rule = 0;
  std::size_t begin = 0, end = 0;
};

// What a rule's last fruitless try at a name found: the other anchors in the same name
// (`api_token_secret`) would only repeat it.
struct Judged {
  std::size_t name = SIZE_MAX;       // a match starting there was judged and turned down
  std::size_t unmatched = SIZE_MAX;  // nothing matched from there
};

struct MatchData {
  pcre2_match_data* md = pcre2_match_data_create(32, nullptr);
  ~MatchData() { pcre2_match_data_free(md); }
};

class Engine {
 public:
  Engine() {
    const auto& table = detail::rule_table();
    context_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context_, MATCH_LIMIT);
    pcre2_set_depth_limit(context_, DEPTH_LIMIT);
    for (std::size_t r = 0; r < table.size(); ++r) {
      const Rule& rule = table[r];
      CompiledRule compiled{&rule, nullptr, 0};
      if (!rule.pattern.empty()) {
        int error = 0;
        PCRE2_SIZE at = 0;
        compiled.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rule.pattern.data()), rule.pattern.size(),
                                      PCRE2_ANCHORED | PCRE2_DUPNAMES, &error, &at, nullptr);
        if (!compiled.code) {
          PCRE2_UCHAR message[256];
          pcre2_get_error_message(error, message, sizeof message);
          throw std::logic_error("secret rule " + std::string(rule.name) + ": " +
                                 reinterpret_cast<const char*>(message) + " at offset " + std::to_string(at));
        }
        // Every try is anchored (run_rule), and anchored at compile time, as JIT cannot honour the
        // option given at match time. JIT only makes it faster; the interpreter answers the same.
        pcre2_jit_compile(compiled.code, PCRE2_JIT_COMPLETE);
        const int group = pcre2_substring_number_from_name(compiled.code, reinterpret_cast<PCRE2_SPTR>("v"));
        if (group > 0) compiled.value_group = static_cast<std::uint32_t>(group);
      }
      compiled_.push_back(compiled);
      for (const detail::Anchor& anchor : rule.anchors) {
        if (anchor.literal.size() < 4) throw std::logic_error("secret rule anchor shorter than four bytes");
        const std::uint32_t key = load4(anchor.literal.data()) | FOLD;
        entries_.push_back({key, static_cast<std::uint16_t>(r), &anchor});
        const std::uint32_t b = bucket(key);
        filter_[b >> 6] |= std::uint64_t{1} << (b & 63);
      }
    }
    std::stable_sort(entries_.begin(), entries_.end());
  }
  ~Engine() {
    for (const CompiledRule& c : compiled_) pcre2_code_free(c.code);
    pcre2_match_context_free(context_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::vector<RawFinding> run(std::string_view text, std::string_view path) const {
    std::vector<RawFinding> found;
    std::vector<std::size_t> done_until(compiled_.size(), 0);
    std::vector<Judged> judged(compiled_.size());
    const std::size_t n = text.size();
    if (n < 4) return found;
    const char* data = text.data();
    for (std::size_t i = 0; i + 4 <= n; ++i) {
      const std::uint32_t key = load4(data + i) | FOLD;
      const std::uint32_t b = bucket(key);
      if (!((filter_[b >> 6] >> (b & 63)) & 1)) continue;
      auto it = std::lower_bound(entries_.begin(), entries_.end(), AnchorEntry{key, 0, nullptr});
      for (; it != entries_.end() && it->key == key; ++it) {
        if (i < done_until[it->rule] || !anchor_at(text, i, *it->anchor)) continue;
        done_until[it->rule] = run_rule(it->rule, text, path, i, found, judged[it->rule]);
      }
    }
    return found;
  }

 private:
  static bool anchor_at(std::string_view text, std::size_t i, const detail::Anchor& anchor) {
    const std::string& lit = anchor.literal;
    if (text.size() - i < lit.size()) return false;
    if (!anchor.fold_case) return std::memcmp(text.data() + i, lit.data(), lit.size()) == 0;
    for (std::size_t k = 0; k < lit.size(); ++k) {
      if (fold_char(text[i + k]) != fold_char(lit[k])) return false;
    }
    return true;
  }

  // Tries rule `r` at its anchor `at`; returns where the rule may next be tried, past its finding
  // if there is one, so that no finding is reported twice.
  std::size_t run_rule(std::size_t r, std::string_view text, std::string_view path, std::size_t at,
                       std::vector<RawFinding>& found, Judged& judged) const {
    const CompiledRule& c = compiled_[r];
    const std::size_t end = std::min(text.size(), at + (c.rule->scope == Scope::Block ? c.rule->span : MATCH_REACH));
    if (c.rule->find) {
      const Candidate where{text, path, at, end, at, at};
      return c.rule->find(where, [&](std::size_t vb, std::size_t ve) { found.push_back({r, vb, ve}); });
    }
    // The anchor may lie inside a key's name (`DB_PASSWORD`, `postgresql+psycopg2://`, `MY_TWILIO_…`):
    // the match is tried where that name starts, then at the anchor itself. Each try is anchored,
    // so the work per anchor is bounded by the pattern's longest match, whatever the line's length.
    std::size_t name = at;
    if (c.rule->scope == Scope::Name) {
      const std::size_t floor = at > NAME_REACH ? at - NAME_REACH : 0;
      while (name > floor && is_name_char(text[name - 1])) --name;
    }
    static thread_local MatchData md;
    if (!md.md) throw std::bad_alloc();
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    if (name == judged.name && name != at) return at + 1;
    for (const std::size_t start : {name, at}) {
      if (start == judged.unmatched && start != at) continue;
      // The subject starts at the text's start, so that look-behinds see the bytes before `start`.
      if (pcre2_match(c.code, subject, end, start, 0, md.md, context_) >= 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.md);
        std::size_t vb = ov[0], ve = ov[1];
        if (c.value_group && ov[2 * c.value_group] != PCRE2_UNSET) {
          vb = ov[2 * c.value_group];
          ve = ov[2 * c.value_group + 1];
        }
        if (c.rule->value_end) {
          ve = std::max(vb, std::min(ve, c.rule->value_end({text, path, ov[0], ov[1], vb, ve})));
        }
        const Candidate cand{text, path, ov[0], ov[1], vb, ve};
        if (ve > vb && (!c.rule->accept || c.rule->accept(cand))) {
          found.push_back({r, vb, ve});
          return std::max(at + 1, static_cast<std::size_t>(ov[1]));
        }
        // The whole name was judged (`EXAMPLE_API_KEY` is a name that says its value is not real): a
        // part of it tried alone must not overrule that.
        judged.name = start;
        return at + 1;
      }
      if (name == at) break;
    }
    judged.unmatched = name;
    return at + 1;
  }

  std::vector<CompiledRule> compiled_;
  std::vector<AnchorEntry> entries_;
  std::array<std::uint64_t, 1024> filter_{};
  pcre2_match_context* context_ = nullptr;
};

const Engine& engine() {
  static const Engine instance;
  return instance;
}

}  // namespace

std::vector<Finding> scan(std::string_view text, std::string_view path) {
  std::vector<RawFinding> raw = engine().run(text, path);
  // Where findings overlap, the more specific rule (earlier in the table) keeps its own, then the
  // earlier one in the text.
  std::sort(raw.begin(), raw.end(), [](const RawFinding& a, const RawFinding& b) {
    return a.rule != b.rule ? a.rule < b.rule : a.begin < b.begin;
  });
  // Kept in a tree by offset: a vector's insertions in its middle would make a text dense with
  // findings of two rules cost the square of their number.
  const auto by_begin = [](const RawFinding& a, const RawFinding& b) { return a.begin < b.begin; };
  std::set<RawFinding, decltype(by_begin)> tree(by_begin);
  for (const RawFinding& f : raw) {
    // Kept findings never overlap, so the one starting at or after f's start is the only one f may
    // meet on its right, and the one before that the only one on its left.
    auto next = tree.lower_bound(f);
    if (next != tree.end() && next->begin < f.end) continue;
    if (next != tree.begin() && std::prev(next)->end > f.begin) continue;
    tree.insert(next, f);
  }
  const std::vector<RawFinding> kept(tree.begin(), tree.end());
  // Line numbers and the allow marker, in one walk through the text: offsets of findings (start, then
  // end, then the next one's start) only grow, as do the markers'.
  std::size_t line = 1, counted_to = 0;
  auto line_of = [&](std::size_t offset) {
    line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to),
                                                text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    counted_to = offset;
    return line;
  };
  // glibc's memmem, unlike a search for the marker's first byte, does not stop at every "v" of the text.
  const auto marker_from = [&](std::size_t from) {
    const void* hit = memmem(text.data() + from, text.size() - from, ALLOW_MARKER.data(), ALLOW_MARKER.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
  };
  std::vector<std::size_t> marker_lines;
  for (std::size_t pos = kept.empty() ? text.size() : marker_from(0); pos < text.size();
       pos = marker_from(pos + ALLOW_MARKER.size())) {
    marker_lines.push_back(line_of(pos));
  }
  line = 1;
  counted_to = 0;
  const auto& table = detail::rule_table();
  std::vector<Finding> out;
  for (const RawFinding& f : kept) {
    const std::size_t first = line_of(f.begin);
    const std::size_t last = line_of(f.end - 1);
    const auto m = std::lower_bound(marker_lines.begin(), marker_lines.end(), first);
    if (m != marker_lines.end() && *m <= last) continue;
    out.push_back({std::string(table[f.rule].name), first, f.begin, f.end - f.begin});
  }
  return out;
}

std::string redact(std::string_view text, const std::vector<Finding>& findings) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const Finding& f : findings) {
    // Findings come from scan() of this text; one that does not fit it is skipped, never applied half.
    if (f.offset < at || f.offset > text.size() || f.length > text.size() - f.offset) continue;
    out.append(text.substr(at, f.offset - at));
    out.append("[redacted: ").append(f.rule).append("]");
    at = f.offset + f.length;
  }
  out.append(text.substr(at));
  return out;
}

const std::vector<RuleInfo>& rules() {
  static const std::vector<RuleInfo> infos = [] {
    std::vector<RuleInfo> v;
    for (const Rule& r : detail::rule_table()) v.push_back({r.name, r.description});
    return v;
  }();
  return infos;
}

}  // namespace vorlix::secrets
