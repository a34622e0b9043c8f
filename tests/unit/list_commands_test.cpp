// The pure parts of the listing commands: fuzzy suggestions (projects).
#include <gtest/gtest.h>

#include "commands/projects.h"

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
    EXPECT_EQ(commands::_fuzzy_matches(c.query, c.projects), c.expected) << c.query;
  }
}

