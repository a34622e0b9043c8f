/*
 * Checks number-to-text conversion where the binary value behind a decimal can decide the result.
 * Fixed decimals and rounding work to a given number of places, while the shortest form must keep
 * enough digits to read back as the same double. Quantities for sentences follow the shortest form
 * but drop a trailing .0.
 */
#include "support/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace vorlix::support;

TEST(Numbers, FixedFormattingRoundsHalfToEvenOnTheExactValue) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {12.5, 0, "12"},        {13.5, 0, "14"},        {0.855 * 100, 0, "86"}, {0.125 * 100, 0, "12"},
      {0.835 * 100, 0, "84"}, {2.675, 2, "2.67"},  // 2.675 is stored just below the half
      {33.333333, 1, "33.3"}, {66.666666, 1, "66.7"}, {-0.4, 0, "0"},         {60.0, 0, "60"},
  };
  // Only true ties go to the even digit: 12.5 gives 12 and 13.5 gives 14. A negative value that
  // rounds to zero loses its sign, so -0.4 gives 0.
  for (const auto& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value;
  EXPECT_DOUBLE_EQ(round_half_even(0.30864, 1), 0.3);
  EXPECT_DOUBLE_EQ(round_half_even(30.864, 1), 30.9);
  EXPECT_DOUBLE_EQ(round_half_even(0.12345, 4), 0.1235);  // stored just above the half
}

TEST(Numbers, ThousandsSeparators) {
  EXPECT_EQ(format_thousands(0LL), "0");
  EXPECT_EQ(format_thousands(999LL), "999");
  EXPECT_EQ(format_thousands(1000LL), "1,000");
  EXPECT_EQ(format_thousands(1234567LL), "1,234,567");
  EXPECT_EQ(format_thousands(-1234567LL), "-1,234,567");
  EXPECT_EQ(format_thousands(1234567.891, 2), "1,234,567.89");
  // Rounding comes before grouping: 999.5 first becomes 1000 and so gains a separator.
  EXPECT_EQ(format_thousands(999.5, 0), "1,000");
}

TEST(Numbers, ShortestRoundTripForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},          {0.1, "0.1"},       {0.8, "0.8"},
      {-2.5, "-2.5"},        {1e16, "1e+16"},    {1e15, "1000000000000000.0"},
      {1e-5, "1e-05"},       {0.0001, "0.0001"}, {123456789.123, "123456789.123"},
      {1.5e300, "1.5e+300"}, {0.0, "0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_shortest(c.value), c.text);
    if (std::isfinite(c.value)) {
      // Exact equality, not a tolerance: a form one digit too short would read back as a different
      // double.
      EXPECT_EQ(std::strtod(format_shortest(c.value).c_str(), nullptr), c.value);
    }
  }
  // In a sentence ("within 5 s", "after 0.3s"), an integral quantity has no decimals.
  EXPECT_EQ(format_quantity(5.0), "5");
  EXPECT_EQ(format_quantity(0.3), "0.3");
  EXPECT_EQ(format_quantity(60.0), "60");
  // The exponent form has no .0 to drop, so it equals the shortest form.
  EXPECT_EQ(format_quantity(1e16), "1e+16");
}
