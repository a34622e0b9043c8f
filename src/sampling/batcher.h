// Splits the selected files of a sampling run into batches small enough for one scoring request.
#pragma once

#include <cstdint>
#include <vector>

#include "sampling/constants.h"
#include "sampling/records.h"

namespace vorlix::sampling {

class ContentBatcher {
 public:
  explicit ContentBatcher(std::int64_t limit = MAX_BATCH_TOKENS) : max_batch_tokens(limit) {}

  // Greedy packing in input (priority) order; a file is never split across batches, and one larger
  // than the limit travels alone, cut short.
  std::vector<Batch> batch(const std::vector<ScoredFile>& files) const;
  // A copy cut to max_batch_tokens × CHARS_PER_TOKEN characters plus a marker, reported at exactly
  // the limit. It shares the original's record.
  ScoredFile truncate_file(const ScoredFile& file) const;

  std::int64_t max_batch_tokens;
};

}  // namespace vorlix::sampling
