// Times one sampling run per stage on a real tree: bench_sampler ROOT [RUNS]
// Prints the figures of the result (tier, files, lines, selected, tokens), the time of each stage,
// and how many git processes recency and import counting started. bench/sampler.sh prepares a tree.
#include <algorithm>
#include <chrono>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sampling/batcher.h"
#include "sampling/prompt_context.h"
#include "sampling/sampler.h"
#include "support/text.h"

using namespace vorlix::sampling;
using vorlix::support::format_fixed;
using vorlix::support::format_thousands;

namespace {

std::string ms(double seconds) { return format_fixed(seconds * 1000.0, 1) + " ms"; }
int run(const std::string& root, int runs);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [RUNS]\n", argv[0]);
    return 2;
  }
  try {
    return run(argv[1], argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sampler: %s\n", e.what());
    return 1;
  }
}

namespace {

int run(const std::string& root, int runs) {
  const FileSampler sampler(root);

  std::printf("%-8s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n", "run", "scan", "recency", "imports", "score",
              "select", "summary", "batch", "context", "total");
  SampleResult result;
  SampleStages stages;
  std::size_t batches = 0;
  for (int run = 1; run <= runs; ++run) {
    stages = SampleStages{};
    const auto start = std::chrono::steady_clock::now();
    result = sampler.sample({}, true, &stages);
    const auto sampled = std::chrono::steady_clock::now();
    const auto batched = ContentBatcher().batch(result.files);
    const auto packed = std::chrono::steady_clock::now();
    std::size_t chars = 0;
    for (const auto& b : batched) {
      chars += ContextBuilder().build_single(result, b, "bench", static_cast<std::int64_t>(batched.size())).size();
    }
    const auto built = std::chrono::steady_clock::now();
    batches = batched.size();
    auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::printf("%-8d %10s %10s %10s %10s %10s %10s %10s %10s %10s\n", run, ms(stages.scan_seconds).c_str(),
                ms(stages.recency_seconds).c_str(), ms(stages.imports_seconds).c_str(),
                ms(stages.score_seconds).c_str(), ms(stages.select_seconds).c_str(),
                ms(stages.summary_seconds).c_str(), ms(secs(sampled, packed)).c_str(),
                ms(secs(packed, built)).c_str(), ms(secs(start, built)).c_str());
    if (chars == 0 && !batched.empty()) return 1;
  }
  std::printf("\ntier %s (%s), files %s, lines %s, selected %zu, tokens %s of %s, batches %zu\n",
              std::string(value_of(result.tier)).c_str(), std::string(value_of(result.strategy)).c_str(),
              format_thousands(result.total_files_scanned).c_str(), format_thousands(result.total_lines_scanned).c_str(),
              result.files.size(), format_thousands(result.tokens_used).c_str(),
              format_thousands(result.token_budget).c_str(), batches);
  std::printf("git processes per run: recency %zu, import counting %zu\n", stages.recency_git_processes,
              stages.import_git_processes);
  return 0;
}

}  // namespace
