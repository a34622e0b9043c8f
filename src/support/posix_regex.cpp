#include "support/posix_regex.h"

#include <algorithm>
#include <cstring>

namespace vorlix::support {

ScopedEnvCtypeLocale::ScopedEnvCtypeLocale() {
  locale_ = ::newlocale(LC_CTYPE_MASK, "", nullptr);
  if (!locale_) locale_ = ::newlocale(LC_CTYPE_MASK, "C", nullptr);
  if (!locale_) return;
  previous_ = ::uselocale(locale_);
  codeset_ = ::nl_langinfo_l(CODESET, locale_);
}

ScopedEnvCtypeLocale::~ScopedEnvCtypeLocale() {
  if (!locale_) return;
  ::uselocale(previous_);
  ::freelocale(locale_);
}

std::optional<PosixEre> PosixEre::compile(const std::string& pattern) {
  auto re = std::make_unique<regex_t>();
  if (::regcomp(re.get(), pattern.c_str(), REG_EXTENDED | REG_NEWLINE) != 0) return std::nullopt;
  PosixEre ere;
  ere.re_.reset(re.release());
  return ere;
}

void PosixEre::Free::operator()(regex_t* re) const {
  ::regfree(re);
  delete re;
}

std::optional<std::size_t> PosixEre::find(std::string_view text) const {
  regmatch_t range[1];
  range[0].rm_so = 0;
  range[0].rm_eo = static_cast<regoff_t>(text.size());
  // REG_STARTEND takes the length from the range, so NUL bytes are text like any other.
  if (::regexec(re_.get(), text.data(), 1, range, REG_STARTEND) != 0 || range[0].rm_so < 0) return std::nullopt;
  return static_cast<std::size_t>(range[0].rm_so);
}

namespace {

constexpr std::size_t MAX_CROSS_CLAUSES = 64;
constexpr int MAX_NESTING = 64;

bool is_quantifier_start(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

// Drops the last character of a literal run, with every byte of a multibyte one (and possibly more:
// requiring less is always safe).
void drop_last_char(std::string& run) {
  while (!run.empty() && (static_cast<unsigned char>(run.back()) & 0xC0) == 0x80) run.pop_back();
  if (!run.empty()) run.pop_back();
}

// Whether literal `a` occurring implies literal `b` occurring (b is a substring of a).
bool implies(const std::string& a, const std::string& b) { return a.find(b) != std::string::npos; }

// A clause is "one of these literals": a literal that holds a shorter one adds nothing beyond it.
std::vector<std::string> simplify_clause(std::vector<std::string> clause) {
  std::sort(clause.begin(), clause.end(),
            [](const auto& a, const auto& b) { return a.size() < b.size() || (a.size() == b.size() && a < b); });
  clause.erase(std::unique(clause.begin(), clause.end()), clause.end());
  std::vector<std::string> kept;
  for (auto& lit : clause) {
    if (std::none_of(kept.begin(), kept.end(), [&](const std::string& k) { return implies(lit, k); })) {
      kept.push_back(std::move(lit));
    }
  }
  return kept;
}

// Whether clause `a` holding implies clause `b` holding.
bool clause_implies(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::all_of(a.begin(), a.end(), [&](const std::string& x) {
    return std::any_of(b.begin(), b.end(), [&](const std::string& y) { return implies(x, y); });
  });
}

LiteralClauses simplify(LiteralClauses clauses) {
  for (auto& c : clauses) c = simplify_clause(std::move(c));
  LiteralClauses kept;
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    bool redundant = false;
    for (std::size_t j = 0; j < clauses.size() && !redundant; ++j) {
      if (i == j || !clause_implies(clauses[j], clauses[i])) continue;
      // Of two equivalent clauses the first one stays.
      redundant = !clause_implies(clauses[i], clauses[j]) || j < i;
    }
    if (!redundant) kept.push_back(clauses[i]);
  }
  return kept;
}

std::size_t shortest(const std::vector<std::string>& clause) {
  std::size_t n = SIZE_MAX;
  for (const auto& lit : clause) n = std::min(n, lit.size());
  return n;
}

// Recursive descent over the syntax regcomp accepts with REG_EXTENDED. Anything it cannot place
// makes `failed` true, and the caller then requires nothing.
class LiteralScanner {
 public:
  explicit LiteralScanner(std::string_view pattern) : p_(pattern) {}

  LiteralClauses run() {
    LiteralClauses out = alternation(0);
    if (failed_) return {};
    return out;
  }

 private:
  LiteralClauses alternation(int depth) {
    if (depth > MAX_NESTING) {
      failed_ = true;
      return {};
    }
    std::vector<LiteralClauses> branches;
    for (;;) {
      branches.push_back(branch(depth));
      if (failed_) return {};
      if (pos_ < p_.size() && p_[pos_] == '|') {
        ++pos_;
        continue;
      }
      break;
    }
    return either_of(branches);
  }

  LiteralClauses branch(int depth) {
    LiteralClauses clauses;
    std::string run;
    const auto flush = [&] {
      if (!run.empty()) clauses.push_back({run});
      run.clear();
    };
    while (pos_ < p_.size() && !failed_) {
      const char c = p_[pos_];
      if (c == '|') break;
      if (c == ')') {
        if (depth > 0) break;
        // An unmatched ")" is an ordinary character to regcomp; requiring nothing for it is safe.
        flush();
        ++pos_;
        continue;
      }
      if (c == '(') {
        flush();
        ++pos_;
        LiteralClauses inner = alternation(depth + 1);
        if (failed_) break;
        if (pos_ >= p_.size() || p_[pos_] != ')') {
          failed_ = true;
          break;
        }
        ++pos_;
        if (!skip_quantifiers()) clauses.insert(clauses.end(), inner.begin(), inner.end());
        continue;
      }
      if (c == '[') {
        flush();
        skip_bracket();
        skip_quantifiers();
        continue;
      }
      if (c == '.' || c == '^' || c == '$') {
        flush();
        ++pos_;
        skip_quantifiers();
        continue;
      }
      if (is_quantifier_start(c)) {
        // Makes the character before it optional or repeated; it may also stand where regcomp
        // refuses it, and then nothing depends on what is required here.
        drop_last_char(run);
        flush();
        skip_quantifiers();
        continue;
      }
      if (c == '\\') {
        if (pos_ + 1 >= p_.size()) {
          failed_ = true;
          break;
        }
        const char next = p_[pos_ + 1];
        if (std::strchr("wWsSbB<>`'", next) || (next >= '0' && next <= '9')) {
          // Word classes, boundaries, buffer anchors and back-references: nothing literal.
          flush();
          pos_ += 2;
          skip_quantifiers();
          continue;
        }
        run += next;
        pos_ += 2;
        continue;
      }
      run += c;
      ++pos_;
    }
    flush();
    return clauses;
  }

  // Skips the quantifiers at the current position; true when there was one.
  bool skip_quantifiers() {
    bool any = false;
    while (pos_ < p_.size() && is_quantifier_start(p_[pos_]) && !failed_) {
      any = true;
      if (p_[pos_] == '{') {
        const auto close = p_.find('}', pos_);
        if (close == std::string_view::npos) {
          failed_ = true;
          return any;
        }
        pos_ = close + 1;
      } else {
        ++pos_;
      }
    }
    return any;
  }

  // A bracket expression: "]" first (after an optional "^") is a member; "[:", "[." and "[=" open
  // classes that end at ":]", ".]" and "=]"; a backslash is an ordinary member.
  void skip_bracket() {
    std::size_t i = pos_ + 1;
    if (i < p_.size() && p_[i] == '^') ++i;
    if (i < p_.size() && p_[i] == ']') ++i;
    while (i < p_.size() && p_[i] != ']') {
      if (p_[i] == '[' && i + 1 < p_.size() && (p_[i + 1] == ':' || p_[i + 1] == '.' || p_[i + 1] == '=')) {
        const char kind = p_[i + 1];
        const char end[3] = {kind, ']', '\0'};
        const auto close = p_.find(end, i + 2);
        if (close == std::string_view::npos) {
          failed_ = true;
          return;
        }
        i = close + 2;
        continue;
      }
      ++i;
    }
    if (i >= p_.size()) {
      failed_ = true;
      return;
    }
    pos_ = i + 1;
  }

  std::string_view p_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

LiteralClauses either_of(const std::vector<LiteralClauses>& alternatives) {
  if (alternatives.empty()) return {};
  for (const auto& a : alternatives) {
    if (a.empty()) return {};  // one alternative requires nothing, so neither does the whole
  }
  if (alternatives.size() == 1) return simplify(alternatives.front());
  std::size_t product = 1;
  for (const auto& a : alternatives) {
    product *= a.size();
    if (product > MAX_CROSS_CLAUSES) break;
  }
  if (product > MAX_CROSS_CLAUSES) {
    // Too many combinations: one clause made of each alternative's most selective clause.
    std::vector<std::string> clause;
    for (const auto& a : alternatives) {
      const auto best =
          std::max_element(a.begin(), a.end(), [](const auto& x, const auto& y) { return shortest(x) < shortest(y); });
      clause.insert(clause.end(), best->begin(), best->end());
    }
    return simplify({clause});
  }
  // (a1 and a2) or (b1 and b2) == (a1 or b1) and (a1 or b2) and (a2 or b1) and (a2 or b2)
  LiteralClauses out = {{}};
  for (const auto& a : alternatives) {
    LiteralClauses next;
    for (const auto& partial : out) {
      for (const auto& clause : a) {
        auto merged = partial;
        merged.insert(merged.end(), clause.begin(), clause.end());
        next.push_back(std::move(merged));
      }
    }
    out = std::move(next);
  }
  return simplify(std::move(out));
}

LiteralClauses required_literals(std::string_view pattern) { return simplify(LiteralScanner(pattern).run()); }

bool satisfies(std::string_view text, const LiteralClauses& clauses) {
  return std::all_of(clauses.begin(), clauses.end(), [&](const auto& clause) {
    return std::any_of(clause.begin(), clause.end(),
                       [&](const std::string& lit) { return text.find(lit) != std::string_view::npos; });
  });
}

std::string escape_ere(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace vorlix::support
