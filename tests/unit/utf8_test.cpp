#include "support/utf8.h"

#include <gtest/gtest.h>

using namespace vorlix::support;

TEST(Utf8, CodePointHelpersCountCharactersNotBytes) {
  const std::string s = "a\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80z";  // a é — 😀 z
  EXPECT_EQ(cp_length(s), 5u);
  EXPECT_EQ(cp_prefix(s, 3), "a\xC3\xA9\xE2\x80\x94");
  EXPECT_EQ(cp_prefix(s, 0), "");
  EXPECT_EQ(cp_prefix(s, 99), s);
  EXPECT_EQ(cp_offset(s, 4), 10u);
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"ok", "ok"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                     // a byte that starts nothing
      {"\xE2\x80", "\xEF\xBF\xBD"},                              // truncated at the end: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                          // a real U+FFFD is valid text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}
