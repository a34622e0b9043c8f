/*
 * Keeps one batch open and closes it when the next file would push its token sum past the limit or
 * is itself too large to share.
 */
#include "sampling/batcher.h"

#include "support/utf8.h"

namespace vorlix::sampling {

namespace {
constexpr std::string_view BATCH_CUT_MARKER = "\n... (truncated to fit batch limit)";
}  // namespace

std::vector<Batch> ContentBatcher::batch(const std::vector<ScoredFile>& files) const {
  std::vector<Batch> batches;
  Batch current;
  auto close = [&] {
    // Without this check, an oversized file at the start or right after another one would leave an
    // empty batch in the result.
    if (current.files.empty()) return;
    current.batch_index = static_cast<std::int64_t>(batches.size());
    batches.push_back(std::move(current));
    current = Batch{};
  };
  for (const auto& file : files) {
    if (file.tokens_est > max_batch_tokens) {
      close();
      current.files.push_back(truncate_file(file));
      current.total_tokens = current.files.back().tokens_est;
      close();
    } else {
      // A sum equal to the limit still fits: at 18,000, files of 10,000 and 8,000 share a batch,
      // while 10,000 and 8,001 do not.
      if (current.total_tokens + file.tokens_est > max_batch_tokens) close();
      current.files.push_back(file);
      current.total_tokens += file.tokens_est;
    }
  }
  close();
  return batches;
}

ScoredFile ContentBatcher::truncate_file(const ScoredFile& file) const {
  ScoredFile cut;
  cut.info = file.info;
  cut.priority = file.priority;
  cut.reason = file.reason;
  cut.content = support::cp_prefix(file.content, static_cast<std::size_t>(max_batch_tokens * CHARS_PER_TOKEN)) +
                std::string(BATCH_CUT_MARKER);
  // Reported at the limit, not re-estimated: the marker would add a few tokens no budget planned for.
  cut.tokens_est = max_batch_tokens;
  return cut;
}

}  // namespace vorlix::sampling
