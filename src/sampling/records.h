// The records that pass between the sampler, the batcher, the prompt context builder and the command.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sampling/constants.h"

namespace vorlix::sampling {

// What is known about one scanned file before its content is loaded. The sampler completes
// `last_modified_commit` and `import_count` in place after creating it.
struct FileInfo {
  std::string path;  // relative to the sampler's root, "/"-separated; begins with ".." outside it
  std::string ext;   // lower-cased, with its dot, or empty
  std::int64_t size_bytes = 0;
  std::int64_t lines = 0;
  std::int64_t dir_depth = 0;
  // Commit group among the last RECENT_COMMITS_LOOKBACK commits that last changed the file, 0 = newest.
  std::optional<std::int64_t> last_modified_commit;
  std::int64_t import_count = 0;
  bool is_entry_point = false;
  bool is_config = false;
  bool is_test = false;
};

// A selected file with its content. `info` is the scanned record itself, shared with the index and
// with every cut copy the batcher makes, never a copy of it.
struct ScoredFile {
  std::shared_ptr<FileInfo> info;
  std::string content;
  double priority = 0.0;  // rounded to 4 places
  std::int64_t tokens_est = 0;
  std::string reason;
};

// Extension to lines, in order of first appearance.
using LanguageLines = std::vector<std::pair<std::string, std::int64_t>>;

struct SampleResult {
  std::vector<ScoredFile> files;  // highest priority first
  RepoSizeTier tier = RepoSizeTier::SMALL;
  SamplingStrategy strategy = SamplingStrategy::ALL;
  std::int64_t total_files_scanned = 0;
  std::int64_t total_lines_scanned = 0;
  std::int64_t ignored_files_skipped = 0;  // files of the scan that git ignores, left out
  std::int64_t held_back_files = 0;        // selected by rank, refused by the content check
  std::int64_t token_budget = 0;
  std::int64_t tokens_used = 0;
  LanguageLines languages;
  std::vector<std::string> top_directories;  // at most 10, most lines first; "." is the root itself
};

struct Batch {
  std::vector<ScoredFile> files;
  std::int64_t total_tokens = 0;
  std::int64_t batch_index = 0;
};

}  // namespace vorlix::sampling
