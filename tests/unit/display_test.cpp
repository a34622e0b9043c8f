#include "support/display.h"

#include <gtest/gtest.h>

using namespace vorlix::support;

TEST(Text, DisplayWidthCountsWideCharacters) {
  EXPECT_EQ(display_width("abc"), 3u);
  EXPECT_EQ(display_width("\xE6\x97\xA5\xE6\x9C\xAC"), 4u);  // 日本
  EXPECT_EQ(display_width("\xE2\x9C\x85"), 2u);              // ✅
  EXPECT_EQ(display_width("e\xCC\x81"), 1u);                 // e + combining acute
}

// A cut line never takes more columns than asked, whatever its characters: wide ones are not split,
// combining marks stay with their letter, and a style's escape codes take no room and are closed.
TEST(Text, FitWidthCutsByDisplayColumns) {
  struct Case {
    std::string in;
    std::size_t columns;
    std::string out;
  } cases[] = {
      {"submitting", 20, "submitting"},
      {"submitting", 10, "submitting"},
      {"submitting", 6, "submi…"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 5, "\xE6\x97\xA5\xE6\x9C\xAC…"},  // 日本語 → 日本…
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 4, "\xE6\x97\xA5…"},              // 日 and the room of half a 本
      {"cafe\xCC\x81 au lait", 5, "cafe\xCC\x81…"},                              // the accent stays on its e
      {"\x1b[32m\xE2\xA0\x8B\x1b[0m evaluating", 6, "\x1b[32m\xE2\xA0\x8B\x1b[0m eva…\x1b[0m"},
      {"\x1b[32m\xE2\xA0\x8B\x1b[0m ok", 4, "\x1b[32m\xE2\xA0\x8B\x1b[0m ok"},
      {"two\nlines\tand a tab", 40, "two lines and a tab"},
      {"abc", 1, "…"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    const std::string got = fit_width(c.in, c.columns);
    EXPECT_EQ(got, c.out) << c.in << " in " << c.columns;
    std::string visible = got;
    for (std::size_t at; (at = visible.find("\x1b[")) != std::string::npos;)
      visible.erase(at, visible.find_first_of("mK", at) + 1 - at);
    EXPECT_LE(display_width(visible), c.columns) << c.in;
  }
  EXPECT_EQ(width_prefix("a\xE6\x97\xA5"
                         "b",
                         2),
            1u);
  EXPECT_EQ(width_prefix("a\xE6\x97\xA5"
                         "b",
                         3),
            4u);
}
