// Tiers, classification rules, the token budget and the priority formula: pure functions, no files.
#include <gtest/gtest.h>

#include "sampling/budget.h"
#include "sampling/constants.h"
#include "sampling/sampler.h"

using namespace vorlix::sampling;

// A token is four code points, rounded down: seven characters give 1 and three give 0. The
// multi-byte text has 400 code points in 1,000 bytes, so counting bytes would give 250 instead of
// 100.
TEST(TokenBudget, EstimatesCountCodePointsNotBytes) {
  std::string multibyte;
  for (int i = 0; i < 100; ++i) multibyte += "a\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80";  // 4 code points, 10 bytes
  struct Case {
    std::string text;
    std::int64_t tokens;
  } cases[] = {{"", 0}, {"abc", 0}, {"abcd", 1}, {"abcdefg", 1}, {multibyte, 100}};
  for (const auto& c : cases) EXPECT_EQ(estimate_tokens(c.text), c.tokens) << c.text;
}

// `consume` returns what the text cost and adds it to `used`, even past the total. `can_fit` asks
// whether `used` plus the estimate stays within the total, so an empty text, costing 0, fits at
// 100 of 100 but not at 107. `remaining` stops at zero, while `used` and the percentage keep the
// overshoot visible.
TEST(TokenBudget, TrackerFiguresNeverGoNegativeAndOvershootShows) {
  BudgetTracker t(100);
  EXPECT_EQ(t.consume(std::string(400, 'x')), 100);
  EXPECT_EQ(t.remaining(), 0);
  EXPECT_TRUE(t.can_fit(""));  // used == total still fits nothing more
  EXPECT_FALSE(t.can_fit("abcd"));
  t.consume_tokens(7);  // consume never refuses
  EXPECT_EQ(t.used, 107);
  EXPECT_EQ(t.remaining(), 0);
  EXPECT_FALSE(t.can_fit(""));
  EXPECT_DOUBLE_EQ(t.usage_pct(), 107.0);

  // Percentages are rounded to one decimal, an exact tie going to the even digit: 1/16 is 6.25 and
  // gives 6.2. A total of zero counts as fully used whatever was consumed, which avoids dividing
  // by it.
  struct Case {
    std::int64_t total, used;
    double pct;
  } cases[] = {{3, 1, 33.3}, {3, 2, 66.7}, {0, 0, 100.0}, {0, 5, 100.0}, {8, 1, 12.5}, {16, 1, 6.2}};
  for (const auto& c : cases) {
    BudgetTracker tr(c.total);
    tr.consume_tokens(c.used);
    EXPECT_DOUBLE_EQ(tr.usage_pct(), c.pct) << c.used << "/" << c.total;
  }
}

// Each threshold belongs to the tier above it, so the cases come in pairs on both sides of 10,000,
// 50,000 and 200,000. The value strings are pinned as well because they appear word for word in
// the prompt and in selection reasons.
TEST(Tiers, BoundariesBudgetsAndStrategies) {
  struct Case {
    std::int64_t lines;
    RepoSizeTier tier;
    const char* tier_value;
    std::int64_t budget;
    const char* strategy_value;
  } cases[] = {
      {0, RepoSizeTier::SMALL, "small", 20'000, "all"},
      {9'999, RepoSizeTier::SMALL, "small", 20'000, "all"},
      {10'000, RepoSizeTier::MEDIUM, "medium", 40'000, "top_dirs_plus_sample"},
      {49'999, RepoSizeTier::MEDIUM, "medium", 40'000, "top_dirs_plus_sample"},
      {50'000, RepoSizeTier::LARGE, "large", 60'000, "recent_plus_sample"},
      {199'999, RepoSizeTier::LARGE, "large", 60'000, "recent_plus_sample"},
      {200'000, RepoSizeTier::HUGE, "huge", 80'000, "recent_only"},
  };
  for (const auto& c : cases) {
    const auto tier = classify_tier(c.lines);
    EXPECT_EQ(tier, c.tier) << c.lines;
    EXPECT_EQ(value_of(tier), c.tier_value);
    EXPECT_EQ(TIER_TOKEN_BUDGETS[tier], c.budget);
    EXPECT_EQ(value_of(TIER_STRATEGIES[tier]), c.strategy_value);
  }
}

TEST(Classification, ExtensionsAndConfigNames) {
  struct Case {
    const char* base;
    const char* ext;
  } cases[] = {{"README", ""}, {".env", ""},   {".eslintrc.json", ".json"}, {"archive.tar.gz", ".gz"}, {"..hidden", ""},
               {"a..b", ".b"}, {"file.", "."}, {"Main.PY", ".PY"}};
  for (const auto& c : cases) EXPECT_EQ(file_extension(c.base), c.ext) << c.base;

  for (const char* name : {"makefile", "cargo.toml", ".env", "dockerfile", "settings"})
    EXPECT_TRUE(is_config_name(name)) << name;
  for (const char* name : {"makefile.am", "config.yaml", "env"}) EXPECT_FALSE(is_config_name(name)) << name;
}

TEST(Classification, TestFilesAndKeyDirectories) {
  struct TestCase {
    const char* path;
    bool is_test;
  } tests[] = {
      {"test_api.py", true}, {"api_test.py", true},   {"api_test.go", false},  {"app.test.ts", true},
      {"app.spec.js", true}, {"tests/a.py", true},    {"src/test/a.go", true}, {"a/__tests__/b.js", true},
      {"specs/a.rb", true},  {"Tests/a.py", false},   {"testing/a.py", false}, {"src\\tests\\a.py", true},
      {"latest.py", false},  {"contest_x.py", false},
  };
  for (const auto& c : tests) {
    const std::string path = c.path;
    std::string base = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    for (auto& ch : base) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(is_test_file(path, base), c.is_test) << path;
  }

  struct KeyCase {
    const char* path;
    bool key;
  } keys[] = {{"src/core/a.py", true}, {"tools/src/a.py", false}, {"SRC/a.py", true},    {"src", true},
              {"lib\\a.py", true},     {"main.py", false},        {"../src/a.py", false}};
  for (const auto& c : keys) EXPECT_EQ(is_key_directory(c.path), c.key) << c.path;
}

namespace {
// Derives the flags from the path so that the examples state only their inputs. The base name is
// not lowered, so pass lower-case names with forward slashes.
FileInfo record(std::string path, std::int64_t lines, std::optional<std::int64_t> recency, std::int64_t importers) {
  FileInfo f;
  f.path = std::move(path);
  f.lines = lines;
  f.last_modified_commit = recency;
  f.import_count = importers;
  // Without a slash `rfind` gives npos, and adding 1 wraps to 0, so the whole path is the base
  // name.
  const std::string base = f.path.substr(f.path.rfind('/') + 1);
  f.ext = std::string(file_extension(base));
  f.is_entry_point = is_member(ENTRY_POINT_NAMES, base);
  f.is_config = is_member(CONFIG_EXTS, f.ext) || is_config_name(base);
  f.is_test = is_test_file(f.path, base);
  return f;
}
}  // namespace

// The expected scores add up from parts. Size gives 0.1 or 0.05, recency 0.3 × (1 − r/50), an
// entry point 0.15, a key directory 0.2, and importers 0.02 each up to 0.2. So lib/parser.py is
// 0.05 + 0.258 + 0.2 = 0.508. A test file keeps half: (0.1 + 0.15) / 2 = 0.125.
TEST(Priority, WorkedExamplesWithReasons) {
  struct Case {
    FileInfo file;
    double priority;
    const char* reason;
  } cases[] = {
      {record("src/main.py", 120, 0, 12), 0.95,
       "entry point, recently modified, key directory, high dependency (12 importers)"},
      {record("lib/parser.py", 800, 7, 0), 0.508, "recently modified, key directory"},
      {record("tests/test_api.py", 200, 25, 0), 0.125, "recent_plus_sample"},
      {record("config/settings.yaml", 30, std::nullopt, 0), 0.03, "recent_plus_sample"},
      // Three importers stay out of the reason; a recency of 10 is no longer "recent".
      {record("pkg/x.go", 5, 10, 3), 0.5, "key directory"},
      // A configuration file keeps 0.3 of its score.
      {record("app.json", 20, std::nullopt, 0), 0.03, "recent_plus_sample"},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(score_file(c.file), c.priority) << c.file.path;
    // When no reason applies, the strategy's value stands in, so a reason is never empty here.
    EXPECT_EQ(selection_reason(c.file, SamplingStrategy::RECENT_PLUS_SAMPLE), c.reason) << c.file.path;
  }
  FileInfo entry_config = record("main.py", 20, std::nullopt, 0);
  // Set by hand, since the rules do not make main.py a configuration file. An entry point escapes
  // the reduction: 0.1 + 0.15 stays 0.25 instead of falling to 0.075.
  entry_config.is_config = true;
  EXPECT_DOUBLE_EQ(score_file(entry_config), 0.25);
}

TEST(Priority, SizeWeightAndStaleRecency) {
  struct Case {
    std::int64_t lines;
    std::optional<std::int64_t> recency;
    double priority;
  } cases[] = {
      {10, std::nullopt, 0.0},
      {11, std::nullopt, 0.1},
      {499, std::nullopt, 0.1},
      {500, std::nullopt, 0.05},
      {1, 49, 0.006},
      {1, 50, 0.0},
      {1, 75, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(score_file(record("x.py", c.lines, c.recency, 0)), c.priority) << c.lines;
  }
  EXPECT_EQ(selection_reason(record("x.py", 1, std::nullopt, 0), SamplingStrategy::ALL), "all");
}
