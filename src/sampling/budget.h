// Token budget of one sampling run. Tokens are estimates, not a tokenizer's output: one token is
// CHARS_PER_TOKEN code points of decoded text, rounded down.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorlix::sampling {

// Code points of `content` (valid UTF-8) divided by CHARS_PER_TOKEN, rounded down.
std::int64_t estimate_tokens(std::string_view content);

class BudgetTracker {
 public:
  explicit BudgetTracker(std::int64_t total_budget_tokens) : total(total_budget_tokens) {}

  std::int64_t estimate_tokens(std::string_view content) const { return sampling::estimate_tokens(content); }
  bool can_fit(std::string_view content) const { return used + estimate_tokens(content) <= total; }
  // Never refuses: `used` may pass `total`, which is how a cut file overshoots by its marker.
  std::int64_t consume(std::string_view content);
  void consume_tokens(std::int64_t tokens) { used += tokens; }

  std::int64_t remaining() const { return used >= total ? 0 : total - used; }
  // Percent of the budget used, one decimal (half to even); 100.0 for a zero budget.
  double usage_pct() const;

  std::int64_t total;
  std::int64_t used = 0;
};

}  // namespace vorlix::sampling
