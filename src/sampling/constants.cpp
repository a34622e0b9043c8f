/*
 * Gives tiers and strategies their text values, picks a tier from a line count, and tests or
 * splits base names to classify files.
 */
#include "sampling/constants.h"

#include "support/text.h"

namespace vorlix::sampling {

std::string_view value_of(RepoSizeTier tier) {
  switch (tier) {
    case RepoSizeTier::SMALL: return "small";
    case RepoSizeTier::MEDIUM: return "medium";
    case RepoSizeTier::LARGE: return "large";
    case RepoSizeTier::HUGE: return "huge";
  }
  // Reached only by a value outside the four enumerators.
  return "small";
}

std::string_view value_of(SamplingStrategy strategy) {
  switch (strategy) {
    case SamplingStrategy::ALL: return "all";
    case SamplingStrategy::TOP_DIRS_PLUS_SAMPLE: return "top_dirs_plus_sample";
    case SamplingStrategy::RECENT_PLUS_SAMPLE: return "recent_plus_sample";
    case SamplingStrategy::RECENT_ONLY: return "recent_only";
  }
  return "all";
}

RepoSizeTier classify_tier(std::int64_t total_lines) {
  // The first bound above the count wins, so the table must stay in ascending order: 10,000 lines
  // fails the first test and gives MEDIUM.
  for (const auto& t : TIER_THRESHOLDS) {
    if (total_lines < t.lines_below) return t.tier;
  }
  return RepoSizeTier::HUGE;
}

bool is_config_name(std::string_view lower_base_name) {
  for (std::string_view name : CONFIG_NAMES) {
    // Entries such as "Makefile" hold capitals, so each is lowered before comparing.
    if (support::ascii_lower(name) == lower_base_name) return true;
  }
  return false;
}

std::string_view file_extension(std::string_view base_name) {
  const auto dot = base_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // An empty prefix also passes this test, so "..a" yields nothing, while "a." yields ".".
  if (base_name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) return {};
  return base_name.substr(dot);
}

}  // namespace vorlix::sampling
