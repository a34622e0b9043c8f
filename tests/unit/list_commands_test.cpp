// The pure parts of the listing commands: fuzzy suggestions (projects) and the cell forms of the
// contribution list.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/contributions.h"
#include "commands/projects.h"
#include "support/iso_time.h"

using namespace vorlix;
using support::Json;

namespace {

Json named(std::initializer_list<Json> names) {
  Json list = Json::array();
  for (const auto& n : names) list.push_back(Json{{"id", "x"}, {"name", n}});
  return list;
}

}  // namespace

TEST(FuzzyMatches, SharesOfTheQueryAboveFortyPercentBestFirst) {
  struct Case {
    std::string query;
    Json projects;
    std::vector<std::string> expected;
  } cases[] = {
      // Only the space, a and b of "xyz ab" occur in the name: 3 of 6, 50 %.
      {"xyz ab", named({"alpha beta"}), {"alpha beta"}},
      {"qqqq", named({"alpha"}), {}},
      // A name containing the query scores 100 and goes before a share of 75 %.
      {"abcd", named({"abc", "xxABCDxx"}), {"xxABCDxx", "abc"}},
      // Exactly 40 % is not enough; a repeated query character counts at each position.
      {"abcde", named({"ab"}), {}},
      {"aaab", named({"a"}), {"a"}},
      // Equal scores keep list order; a missing or null name counts as empty.
      {"ab", named({"ba", nullptr, "b a"}), {"ba", "b a"}},
      {"Über", named({"über-tool", "ÜBER"}), {"über-tool", "ÜBER"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::detail::fuzzy_matches(c.query, c.projects), c.expected) << c.query;
  }
}

TEST(ContributionCells, StatusUnitsAndScores) {
  EXPECT_EQ(commands::detail::format_status("DISPUTED"), "\u26a0\ufe0f Disputed");
  EXPECT_EQ(commands::detail::format_status("PENDING_CLAIM"), "📋 Unclaimed");
  EXPECT_EQ(commands::detail::format_status("ARCHIVED"), "ARCHIVED");
  EXPECT_EQ(commands::detail::format_status("approved"), "approved") << "lookups are exact";

  struct Case {
    Json value;
    const char* units;
    const char* score;
  } cases[] = {
      {12, "12.0", "1200%"},           {0.856, "0.9", "86%"},         {"0.5", "0.5", "50%"},
      {0.125, "0.1", "12%"},           {0.25, "0.2", "25%"},          {0, "0.0", "0%"},
      {nullptr, "Pending", "Pending"}, {"n/a", "Pending", "Pending"}, {Json::array(), "Pending", "Pending"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::detail::format_units(&c.value), c.units) << c.value.dump();
    EXPECT_EQ(commands::detail::format_score(&c.value), c.score) << c.value.dump();
  }
  EXPECT_EQ(commands::detail::format_units(nullptr), "Pending");
  EXPECT_EQ(commands::detail::format_score(nullptr), "Pending");
}

TEST(ContributionCells, RelativeTimeSteps) {
  const auto now = *support::parse_iso("2025-06-15T12:00:00.250000+00:00");
  const auto ago = [&](long long seconds) {
    return Json(support::format_iso_utc(now - std::chrono::seconds(seconds)));
  };
  struct Case {
    Json value;
    std::string expected;
  } cases[] = {
      {ago(0), "0s ago"},
      {ago(59), "59s ago"},
      {ago(60), "1m ago"},
      {ago(3599), "59m ago"},
      {ago(3600), "1h ago"},
      {ago(86399), "23h ago"},
      {ago(86400), "1d ago"},
      {ago(29 * 86400), "29d ago"},
      {ago(30 * 86400), "1mo ago"},
      {ago(365 * 86400), "12mo ago"},
      {ago(-10), "just now"},
      // Less than a second ahead truncates to 0.
      {"2025-06-15T12:00:00.900000+00:00", "0s ago"},
      // Z, no zone and +00:00 are the same instant; another offset is kept.
      {"2025-06-15T11:00:00Z", "1h ago"},
      {"2025-06-15T11:00:00", "1h ago"},
      {"2025-06-15T11:00:00+00:00", "1h ago"},
      {"2025-06-15T06:00:00-05:00", "1h ago"},
      {"2025-06-14", "1d ago"},  // a plain date is midnight UTC
      {"yesterday", ""},
      {"", ""},
      {nullptr, ""},
      {12345, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::detail::relative_time(&c.value, now), c.expected) << c.value.dump();
  }
  EXPECT_EQ(commands::detail::relative_time(nullptr, now), "");
}
