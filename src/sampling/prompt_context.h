// The content section of an evaluation prompt for one batch: a repository overview, the top
// directories, what part of the sample the batch is, and the batch's source code. Whoever
// evaluates the batch wraps it in its own template with the scoring instructions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sampling/constants.h"
#include "sampling/records.h"

namespace vorlix::sampling {

struct RepoSummary {
  std::string name;
  std::int64_t total_files = 0;
  std::int64_t total_lines = 0;
  LanguageLines languages;
  std::vector<std::string> top_directories;
  RepoSizeTier tier = RepoSizeTier::SMALL;
  SamplingStrategy strategy = SamplingStrategy::ALL;
  std::int64_t total_batches = 0;
  std::int64_t files_sampled = 0;

  static RepoSummary from_sample_result(const SampleResult& result, const std::string& repo_name,
                                        std::int64_t total_batches);
};

class ContextBuilder {
 public:
  std::string build(const Batch& batch, const RepoSummary& summary) const;
  std::string build_single(const SampleResult& result, const Batch& batch, const std::string& repo_name,
                           std::int64_t total_batches) const;

 private:
  static std::string repo_header(const RepoSummary& summary);
  static std::string dir_tree(const RepoSummary& summary);
  static std::string sampling_context(const Batch& batch, const RepoSummary& summary);
  static std::string file_contents(const Batch& batch);
};

}  // namespace vorlix::sampling
