/*
 * Estimates tokens from text length and sums them for the usage percentage.
 */
#include "sampling/budget.h"

#include "sampling/constants.h"
#include "support/numbers.h"
#include "support/utf8.h"

namespace vorlix::sampling {

std::int64_t estimate_tokens(std::string_view content) {
  // Integer division drops the remainder: 7 code points give 1 token, 3 give 0.
  return static_cast<std::int64_t>(support::cp_length(content)) / CHARS_PER_TOKEN;
}

std::int64_t BudgetTracker::consume(std::string_view content) {
  const std::int64_t tokens = estimate_tokens(content);
  used += tokens;
  return tokens;
}

double BudgetTracker::usage_pct() const {
  if (total == 0) return 100.0;
  // Goes above 100 once overspent: 90 used of 80 gives 112.5.
  return support::round_half_even(static_cast<double>(used) / static_cast<double>(total) * 100.0, 1);
}

}  // namespace vorlix::sampling
