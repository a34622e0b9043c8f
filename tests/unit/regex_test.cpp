#include "support/regex.h"

#include <gtest/gtest.h>

TEST(Regex, UnicodeClassesAndGroups) {
  const vorlix::support::Regex word(R"(^(\w+)\s(\w+)?)");
  const auto m = word.search("Grüße\u3000welt");  // ideographic space is whitespace
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[1], "Grüße");
  EXPECT_EQ((*m)[2], "welt");
  const auto unset = word.search("ab ");  // a group that took no part comes back empty
  ASSERT_TRUE(unset);
  EXPECT_EQ((*unset)[2], "");
  EXPECT_FALSE(word.search("  x"));
  EXPECT_FALSE(word.search("\xFF\xFE"));  // invalid UTF-8 just does not match
  EXPECT_THROW(vorlix::support::Regex("a("), std::invalid_argument);
}
