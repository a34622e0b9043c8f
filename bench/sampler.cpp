// Times sampling runs on a real tree with every import counting method: bench_sampler ROOT [RUNS]
// Per run and method: the time of each stage and the whole. Then the figures of the result (tier,
// files, lines, selected, tokens), the git processes each signal started per method, the ratios of
// the import counting times to the default's, and whether every method gave the same counts file by
// file and the same selection. bench/sampler.sh prepares a tree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "sampling/batcher.h"
#include "sampling/import_counts.h"
#include "sampling/prompt_context.h"
#include "sampling/sampler.h"
#include "support/numbers.h"

using namespace vorlix::sampling;
using vorlix::support::format_fixed;
using vorlix::support::format_thousands;

namespace {

std::string ms(double seconds) { return format_fixed(seconds * 1000.0, 1) + " ms"; }
// SINGLE_PASS breaks out to the return after the switch, so control never runs off the end of the
// function, even for a value the switch doesn't list.
const char* name_of(ImportCountMethod m) {
  switch (m) {
    case ImportCountMethod::PER_STEM: return "per-stem";
    case ImportCountMethod::WHOLE_FILE: return "whole-file";
    case ImportCountMethod::SINGLE_PASS: break;
  }
  return "1-pass";
}
// Declared ahead because main calls it before its definition; the unnamed namespace opened again
// below is the same one, so both name one function.
int run(const std::string& root, int runs);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [RUNS]\n", argv[0]);
    return 2;
  }
  try {
    // At least one run is forced, since the results, medians and counts below need one: RUNS given
    // as "0" or "abc" reads as 0 and becomes 1.
    return run(argv[1], argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sampler: %s\n", e.what());
    return 1;
  }
}

namespace {

// One method's state across the runs: `result` and `stages` are overwritten and end up holding the
// last run, while the two vectors gain one time per run for the medians.
struct MethodRuns {
  ImportCountMethod method;
  SampleResult result;
  SampleStages stages;
  std::vector<double> imports_seconds;
  std::vector<double> total_seconds;
};

// Sorts its own copy, so the caller's times stay in run order. An even count takes the upper
// middle value: {1, 2, 3, 10} gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Order counts: files are compared position by position, so the same files ranked differently are
// a difference. The sizes are compared first, which keeps the indexing of `b` within range.
bool same_selection(const SampleResult& a, const SampleResult& b) {
  if (a.files.size() != b.files.size() || a.tokens_used != b.tokens_used || a.tier != b.tier ||
      a.total_lines_scanned != b.total_lines_scanned || a.total_files_scanned != b.total_files_scanned) {
    return false;
  }
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const auto& x = a.files[i];
    const auto& y = b.files[i];
    if (x.info->path != y.info->path || x.priority != y.priority || x.reason != y.reason || x.content != y.content) {
      return false;
    }
  }
  return true;
}

// Returns 0 only when the three methods agree on every stem's count and on the selection; an empty
// scan or contexts without text also end in 1.
int run(const std::string& root, int runs) {
  // The default last: the ratios and the identity compare the others with it.
  std::vector<MethodRuns> methods = {{ImportCountMethod::PER_STEM, {}, {}, {}, {}},
                                     {ImportCountMethod::WHOLE_FILE, {}, {}, {}, {}},
                                     {ImportCountMethod::SINGLE_PASS, {}, {}, {}, {}}};
  std::printf("%-4s %-10s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n", "run", "imports", "scan", "recency",
              "imports", "score", "select", "summary", "batch", "context", "total");
  std::size_t batches = 0;
  for (int r = 1; r <= runs; ++r) {
    // The methods take turns within a run, so a slow spell of the machine is less likely to fall
    // on one method alone.
    for (auto& m : methods) {
      const FileSampler sampler(root, {}, m.method);
      // Cleared so that a row shows this run's stage figures and nothing left from the run before.
      m.stages = SampleStages{};
      // The clock starts after the sampler is built, so the total covers sampling, batching and
      // context building but neither construction nor printing.
      const auto start = std::chrono::steady_clock::now();
      m.result = sampler.sample({}, true, &m.stages);
      const auto sampled = std::chrono::steady_clock::now();
      const auto batched = ContentBatcher().batch(m.result.files);
      const auto packed = std::chrono::steady_clock::now();
      std::size_t chars = 0;
      for (const auto& b : batched) {
        chars += ContextBuilder().build_single(m.result, b, "bench", static_cast<std::int64_t>(batched.size())).size();
      }
      const auto built = std::chrono::steady_clock::now();
      batches = batched.size();
      auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
      m.imports_seconds.push_back(m.stages.imports_seconds);
      m.total_seconds.push_back(secs(start, built));
      std::printf("%-4d %-10s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n", r, name_of(m.method),
                  ms(m.stages.scan_seconds).c_str(), ms(m.stages.recency_seconds).c_str(),
                  ms(m.stages.imports_seconds).c_str(), ms(m.stages.score_seconds).c_str(),
                  ms(m.stages.select_seconds).c_str(), ms(m.stages.summary_seconds).c_str(),
                  ms(secs(sampled, packed)).c_str(), ms(secs(packed, built)).c_str(), ms(secs(start, built)).c_str());
      // The summed length makes use of the built contexts; batches that yield no text at all end
      // the benchmark as failed.
      if (chars == 0 && !batched.empty()) return 1;
    }
  }
  // The figures below come from the last run of the 1-pass method. `batches` was last set by that
  // same pass, so the two belong together.
  const SampleResult& result = methods.back().result;
  if (result.total_files_scanned == 0) {
    std::fprintf(stderr, "bench_sampler: no code files under %s\n", root.c_str());
    return 1;
  }
  std::printf("\ntier %s (%s), files %s, lines %s, selected %zu, tokens %s of %s, batches %zu\n",
              std::string(value_of(result.tier)).c_str(), std::string(value_of(result.strategy)).c_str(),
              format_thousands(result.total_files_scanned).c_str(),
              format_thousands(result.total_lines_scanned).c_str(), result.files.size(),
              format_thousands(result.tokens_used).c_str(), format_thousands(result.token_budget).c_str(), batches);
  // The process counts are those of the last run, while the times are medians over all runs.
  for (const auto& m : methods) {
    std::printf(
        "git processes per run, %-10s: recency %zu, import counting %zu; import counting median %s, whole run %s\n",
        name_of(m.method), m.stages.recency_git_processes, m.stages.import_git_processes,
        ms(median(m.imports_seconds)).c_str(), ms(median(m.total_seconds)).c_str());
  }
  // A zero divisor gives 0.00 instead of infinity; 300 ms against 120 ms gives 2.50, meaning the
  // default took less time.
  const auto ratio = [](double a, double b) { return format_fixed(b > 0 ? a / b : 0.0, 2); };
  const MethodRuns& fast = methods.back();
  // Stops before the last entry, which is the 1-pass baseline itself.
  for (std::size_t i = 0; i + 1 < methods.size(); ++i) {
    std::printf("import counting: %s / 1-pass = %sx; whole run: %sx\n", name_of(methods[i].method),
                ratio(median(methods[i].imports_seconds), median(fast.imports_seconds)).c_str(),
                ratio(median(methods[i].total_seconds), median(fast.total_seconds)).c_str());
  }

  // Identity: the counts of every scanned file, then the whole selection.
  const FileSampler sampler(root);
  const FileIndex index = sampler.scan({}, true);
  const auto groups = group_by_stem(index);
  // Timed too: the small and huge tiers count no imports while sampling. The per-stem method once,
  // the others RUNS times (the median).
  using Counter = std::vector<std::int64_t> (*)(const std::vector<StemGroup>&, const std::string&);
  // Returns the counts of the last repetition and the median time through `seconds`. `times` must
  // be at least 1, or the counts would be empty and the comparison below would index past their
  // end.
  const auto timed = [&](Counter count, int times, double& seconds) {
    std::vector<std::int64_t> counts;
    std::vector<double> took;
    for (int i = 0; i < times; ++i) {
      const auto start = std::chrono::steady_clock::now();
      counts = count(groups, sampler.cwd());
      took.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    seconds = median(took);
    return counts;
  };
  double per_stem_s = 0, whole_file_s = 0, single_s = 0;
  // All three counters get the same groups, so entry g of each result belongs to groups[g].
  const auto per_stem = timed(count_imports_per_stem, 1, per_stem_s);
  const auto whole_file = timed(count_imports_whole_file, runs, whole_file_s);
  const auto single = timed(count_imports_single_pass, runs, single_s);
  std::printf(
      "counting all %zu stems of the scan: per-stem %s, whole-file %s (median), 1-pass %s (median); "
      "whole-file / 1-pass = %sx\n",
      groups.size(), ms(per_stem_s).c_str(), ms(whole_file_s).c_str(), ms(single_s).c_str(),
      ratio(whole_file_s, single_s).c_str());
  std::size_t differing = 0;
  std::int64_t importers = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Both other methods are checked against 1-pass, so a stem that passes has three equal counts.
    if (per_stem[g] != single[g] || whole_file[g] != single[g]) {
      ++differing;
      std::printf("  differs: stem %s: per-stem %lld, whole-file %lld, 1-pass %lld\n", groups[g].stem.c_str(),
                  static_cast<long long>(per_stem[g]), static_cast<long long>(whole_file[g]),
                  static_cast<long long>(single[g]));
    }
    // A stem's count applies to each file sharing that stem: a count of 5 for a stem with 3 files
    // adds 15.
    importers += single[g] * static_cast<std::int64_t>(groups[g].files.size());
  }
  bool same = true;
  // Compares the selections kept from the last run; once one differs, `same` stays false.
  for (std::size_t i = 0; i + 1 < methods.size(); ++i) same = same && same_selection(methods[i].result, fast.result);
  std::printf("identity: %zu stems, %s importer lines over all files, %zu stems differ; selection %s\n", groups.size(),
              format_thousands(importers).c_str(), differing, same ? "identical" : "DIFFERS");
  return differing == 0 && same ? 0 : 1;
}

}  // namespace
