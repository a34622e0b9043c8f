#include "support/text.h"

#include <gtest/gtest.h>

using namespace vorlix::support;

TEST(Text, StripUsesUnicodeWhitespace) {
  EXPECT_EQ(strip(" \t\n x y \r\n"), "x y");
  EXPECT_EQ(strip("\xE2\x80\x83"
                  "word\xC2\xA0"),
            "word");  // em space, no-break space
  EXPECT_EQ(strip("   "), "");
  EXPECT_EQ(rstrip("  a "), "  a");
}

TEST(Text, LowerCaseMapsEveryCodePoint) {
  EXPECT_EQ(to_lower("HeLLo"), "hello");
  EXPECT_EQ(to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");                   // İ has a two-character lower case
}

TEST(Similarity, GestaltRatio) {
  EXPECT_DOUBLE_EQ(gestalt_ratio("abc", "abc"), 1.0);
  EXPECT_DOUBLE_EQ(gestalt_ratio("abc", "xyz"), 0.0);
  EXPECT_DOUBLE_EQ(gestalt_ratio("api_key", "api"), 0.6);
  EXPECT_NEAR(gestalt_ratio("api_key", "api-key"), 12.0 / 14.0, 1e-12);
  EXPECT_NEAR(gestalt_ratio("timeout", "time_out"), 14.0 / 15.0, 1e-12);
  // The longest run is taken first, so a later, shorter agreement is not counted twice.
  EXPECT_NEAR(gestalt_ratio("abcd", "bcda"), 6.0 / 8.0, 1e-12);
}
