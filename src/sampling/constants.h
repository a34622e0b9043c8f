// The vocabulary every piece of repository sampling shares: size tiers and strategies, the tables
// that map a tier to its budget and plan, the name sets that classify files, and the weights.
#pragma once

// glibc's <math.h> still defines the old SVID macro HUGE, which would swallow the tier of that name.
// Including it here first and dropping the macro keeps the enumerator usable in every unit.
#include <cmath>
#undef HUGE

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix::sampling {

enum class RepoSizeTier { SMALL, MEDIUM, LARGE, HUGE };
enum class SamplingStrategy { ALL, TOP_DIRS_PLUS_SAMPLE, RECENT_PLUS_SAMPLE, RECENT_ONLY };

// The lower-case values shown to users, written to JSON and sent to the service.
std::string_view value_of(RepoSizeTier tier);
std::string_view value_of(SamplingStrategy strategy);

// A constant table with one entry per tier, read as TABLE[tier].
template <typename V>
struct TierTable {
  std::array<V, 4> values;
  constexpr const V& operator[](RepoSizeTier tier) const { return values[static_cast<std::size_t>(tier)]; }
};

struct TierThreshold {
  RepoSizeTier tier;
  std::int64_t lines_below;  // exclusive upper bound of the total line count
};

// Huge has no bound: it is whatever is left above the last one.
inline constexpr std::array<TierThreshold, 3> TIER_THRESHOLDS{{
    {RepoSizeTier::SMALL, 10'000},
    {RepoSizeTier::MEDIUM, 50'000},
    {RepoSizeTier::LARGE, 200'000},
}};
inline constexpr TierTable<std::int64_t> TIER_TOKEN_BUDGETS{{20'000, 40'000, 60'000, 80'000}};
inline constexpr TierTable<SamplingStrategy> TIER_STRATEGIES{{
    SamplingStrategy::ALL,
    SamplingStrategy::TOP_DIRS_PLUS_SAMPLE,
    SamplingStrategy::RECENT_PLUS_SAMPLE,
    SamplingStrategy::RECENT_ONLY,
}};

RepoSizeTier classify_tier(std::int64_t total_lines);

// Lower-cased extension of a file met in a directory walk; only these are scanned from a directory.
inline constexpr std::array<std::string_view, 32> CODE_EXTS{
    ".c",    ".h",    ".cs",   ".go",    ".js",    ".kt",     ".py",  ".rb",   ".rs",   ".sh",   ".tf",
    ".ts",   ".cpp",  ".css",  ".hpp",   ".jsx",   ".php",    ".sql", ".tsx",  ".vue",  ".zsh",  ".bash",
    ".html", ".java", ".scss", ".scala", ".swift", ".svelte", ".yml", ".json", ".toml", ".yaml",
};
// Subdirectory names, letter case significant, that a walk does not enter.
inline constexpr std::array<std::string_view, 18> SKIP_DIRS{
    ".git",          ".tox", ".eggs", ".next", ".nuxt",  ".venv",    ".terraform",  ".mypy_cache", ".serverless",
    ".pytest_cache", "dist", "venv",  "build", "vendor", "coverage", "__pycache__", "third_party", "node_modules",
};
// The lower-cased first component of a relative path.
inline constexpr std::array<std::string_view, 16> KEY_DIRS{
    "api",    "app",     "lib",     "pkg",      "src",      "core",     "engine",   "models",
    "server", "backend", "modules", "frontend", "internal", "packages", "services", "components",
};
// The lower-cased base name of a file.
inline constexpr std::array<std::string_view, 18> ENTRY_POINT_NAMES{
    "app.js",  "app.py",  "app.ts",   "cli.py",   "asgi.py",   "main.go",   "main.js",   "main.py",   "main.rs",
    "main.ts", "wsgi.py", "index.js", "index.ts", "manage.py", "server.js", "server.py", "server.ts", "__main__.py",
};
// The lower-cased extension of a file.
inline constexpr std::array<std::string_view, 4> CONFIG_EXTS{".yml", ".json", ".toml", ".yaml"};
// A file's whole base name, compared without regard to letter case (see is_config_name).
inline constexpr std::array<std::string_view, 11> CONFIG_NAMES{
    ".env",   "go.mod",   "Cargo.toml", "package.json", "tsconfig.json", "pyproject.toml",
    "config", "Makefile", "settings",   "Dockerfile",   "configuration",
};

template <std::size_t N>
constexpr bool is_member(const std::array<std::string_view, N>& set, std::string_view text) {
  for (std::string_view m : set) {
    if (m == text) return true;
  }
  return false;
}

// `lower_base_name` is already lower-cased; the members are compared lower-cased too.
bool is_config_name(std::string_view lower_base_name);

// The part of a base name from its last dot on, when something other than a dot stands before that
// dot ("README" and ".env" have none, ".eslintrc.json" has ".json"). Letter case is kept.
std::string_view file_extension(std::string_view base_name);

inline constexpr double WEIGHT_RECENCY = 0.3;
inline constexpr double WEIGHT_KEY_DIR = 0.2;
inline constexpr double WEIGHT_IMPORTS = 0.2;
inline constexpr double WEIGHT_ENTRY_POINT = 0.15;
inline constexpr double WEIGHT_SIZE = 0.1;
inline constexpr double PENALTY_TEST = 0.5;
inline constexpr double PENALTY_CONFIG = 0.3;
inline constexpr std::int64_t MAX_FILE_SIZE_BYTES = 100'000;
// Leaves room, within one evaluation call of the service's model, for about 2K tokens of prompt
// template and 4K tokens of answer.
inline constexpr std::int64_t MAX_BATCH_TOKENS = 18'000;
inline constexpr int RECENT_COMMITS_LOOKBACK = 50;
inline constexpr std::int64_t CHARS_PER_TOKEN = 4;

}  // namespace vorlix::sampling
