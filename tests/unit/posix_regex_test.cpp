// The C library's extended expressions in the environment's locale, the literals they require, and
// the many-literal search that the import counting prefilter is built on.
#include "support/posix_regex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/literal_set.h"
#include "test_support.h"

using namespace vorlix::support;
using vorlix::testing::ScopedEnv;

namespace {

// Runs one scan and turns the reported ids back into text, an id being the literal's index in the
// list the set was built from. The result is sorted, so the expected lists do not depend on the
// order of reports. Duplicates stay: a literal found twice is listed twice.
std::vector<std::string> found_in(const LiteralSet& set, const std::vector<std::string>& literals,
                                  std::string_view text) {
  std::vector<std::string> out;
  set.scan(text, [&](std::int32_t id) { out.push_back(literals[static_cast<std::size_t>(id)]); });
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(LiteralSet, ReportsEveryOccurrenceOverlappingOnesIncluded) {
  const std::vector<std::string> literals = {"he", "she", "his", "hers", "", "caf\xC3\xA9", "e"};
  // The empty literal is not reported but still takes up an index, so the ids after it do not
  // shift. The others overlap on purpose: where "she" ends inside "ushers", the scan must report
  // she, he and e together.
  const LiteralSet set(literals);
  struct Case {
    std::string text;
    std::vector<std::string> found;
  } cases[] = {
      {"ushers", {"e", "he", "hers", "she"}},
      {"hishe", {"e", "he", "his", "she"}},
      {"xyz", {}},
      {"un caf\xC3\xA9\nshe", {"caf\xC3\xA9", "e", "he", "she"}},
      {std::string("h\0e he", 6), {"e", "e", "he"}},
  };
  // The text is searched by its length, not up to a NUL: in the last case the NUL keeps h and e
  // apart, leaving one he and two e.
  for (const auto& c : cases) EXPECT_EQ(found_in(set, literals, c.text), c.found) << c.text;
  EXPECT_TRUE(found_in(LiteralSet({}), {}, "anything").empty());
}

TEST(RequiredLiterals, WhatAMatchMustContain) {
  struct Case {
    std::string pattern;
    LiteralClauses clauses;
  } cases[] = {
      {"from.*parser.*import|import.*parser|require.*parser", {{"parser"}, {"import", "require"}}},
      {"a|b", {{"a", "b"}}},
      {"ab*c", {{"a"}, {"c"}}},
      {"x\\.y\\(z", {{"x.y(z"}}},
      {"[abc]x[]y]z[^]w][[:alpha:]]v", {{"x"}, {"z"}, {"v"}}},
      {"(ab|cd)e", {{"ab", "cd"}, {"e"}}},
      {"(ab)*e|fe", {{"e"}}},
      {"\\bfoo\\w\\1bar", {{"foo"}, {"bar"}}},
      {"a{2,3}bc", {{"bc"}}},
      {"ab?", {{"a"}}},
      {"x|.*", {}},
      {"a)b", {{"a"}, {"b"}}},
      {"caf\xC3\xA9*", {{"caf"}}},
      {"(unclosed", {}},
      {"[unclosed", {}},
      {"trailing\\", {}},
  };
  // A line must contain at least one literal from every clause. For ab*c, b may be absent, which
  // leaves a and c as separate clauses. An empty list requires nothing, as for x|.* where the
  // second branch matches any line, or for a malformed pattern such as an unclosed group.
  for (const auto& c : cases) EXPECT_EQ(required_literals(c.pattern), c.clauses) << c.pattern;
}

// The prefilter may only discard lines that cannot match: for random expressions over a small
// alphabet rich in operators, every line regexec matches satisfies the required literals.
TEST(RequiredLiterals, NeverRejectALineTheExpressionMatches) {
  const std::string pattern_chars = "abc|()*+?.[]^$\\{},12";
  const std::string line_chars = "abc(|*.{}";
  for (const char* locale : {"C", "C.UTF-8"}) {
    // The variable has to be set before the next line takes the locale from the environment. The
    // two-byte character added to some patterns and lines is one character in C.UTF-8 but two in
    // C, so both readings are exercised.
    ScopedEnv lc_all("LC_ALL", locale);
    const ScopedEnvCtypeLocale scoped;
    std::mt19937 rng(20240611);
    std::size_t compiled = 0;
    std::size_t matched = 0;
    std::size_t constrained = 0;  // matches where the clauses had something to check
    for (int i = 0; i < 20000; ++i) {
      std::string pattern;
      const int length = 1 + static_cast<int>(rng() % 9);
      for (int k = 0; k < length; ++k) pattern += pattern_chars[rng() % pattern_chars.size()];
      if (i % 5 == 0) pattern += "\xC3\xA9";
      const auto ere = PosixEre::compile(pattern);
      // Many random patterns are malformed, for example with an unclosed bracket. They are
      // skipped, and the count checked after the loop makes sure enough remain.
      if (!ere) continue;
      ++compiled;
      const LiteralClauses clauses = required_literals(pattern);
      for (int j = 0; j < 12; ++j) {
        std::string line;
        const int n = static_cast<int>(rng() % 10);
        for (int k = 0; k < n; ++k) line += line_chars[rng() % line_chars.size()];
        if (j % 4 == 0) line += "\xC3\xA9";
        if (!ere->search(line)) continue;
        ++matched;
        if (!clauses.empty()) ++constrained;
        ASSERT_TRUE(satisfies(line, clauses)) << "pattern " << pattern << " line " << line;
      }
    }
    // The generator must produce real work, or the property says nothing.
    EXPECT_GT(compiled, 5000u) << locale;
    EXPECT_GT(matched, 15000u) << locale;
    EXPECT_GT(constrained, 2500u) << locale;
  }
}

TEST(PosixEre, MatchesInTheEnvironmentsLocaleAndAcrossNulBytes) {
  {
    ScopedEnv lc_all("LC_ALL", "C.UTF-8");
    const ScopedEnvCtypeLocale scoped;
    // The two bytes form one character in UTF-8, so a single dot spans the line. In the C locale
    // they are two characters and the anchored dot cannot match.
    EXPECT_TRUE(PosixEre::compile("^.$")->search("\xC3\xA9"));
  }
  {
    ScopedEnv lc_all("LC_ALL", "C");
    const ScopedEnvCtypeLocale scoped;
    EXPECT_FALSE(PosixEre::compile("^.$")->search("\xC3\xA9"));
  }
  {
    ScopedEnv lc_all("LC_ALL", "xx_NOT.INSTALLED");  // falls back to C, as setlocale leaves it
    const ScopedEnvCtypeLocale scoped;
    EXPECT_FALSE(PosixEre::compile("^.$")->search("\xC3\xA9"));
  }
  const auto ere = PosixEre::compile("import.*x");
  ASSERT_TRUE(ere);
  // The offset counts from the start of the whole text: the match begins at byte 2, after the a
  // and the NUL.
  EXPECT_EQ(ere->find(std::string("a\0import x", 10)), 2u);
  // The explicit length 8 keeps the NUL and the x in the string; without it the text would end at
  // the NUL.
  EXPECT_FALSE(ere->search(std::string("import\0x", 8)));  // "." does not match NUL
  EXPECT_FALSE(PosixEre::compile("weird("));
}
