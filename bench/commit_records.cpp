// Commit records of a long range, read the shared way (one streamed git log) and the per-commit
// way, beside git's own floor: one `git log --numstat` of the same range, its output read and
// dropped. Both readings must give the same records (their JSON is compared byte for byte); the
// figures are medians, and the peak memory is this process's.
//
//   bench_commit_records [REPO] [--range RANGE] [--runs R] [--per-commit-runs R]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "git/git.h"
#include "git/history.h"

using namespace vorlix;

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Works on its own copy, so the caller's samples keep their run order. For an even count it takes
// the upper of the two middle values: {10, 20, 30, 40} gives index 2, so 30. The vector must not
// be empty; main ensures this by requiring at least one run and by testing per_commit_ms before
// using it.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ru_maxrss is the high-water mark of resident memory over the whole life of the process, in
// kilobytes on Linux, so the division gives megabytes. It never goes down, so the moment of the
// call decides which work it covers.
double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Writes one line of JSON per record in the order given, so comparing two texts also catches
// records that are equal but ordered differently.
std::string records_text(const std::vector<git::CommitRecord>& records) {
  std::string all;
  for (const auto& r : records) all += r.to_json().dump() + "\n";
  return all;
}

int usage() {
  std::fprintf(stderr, "usage: bench_commit_records [REPO] [--range RANGE] [--runs R] [--per-commit-runs R]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string repo = ".";
  std::string range = "HEAD~1000..HEAD";
  int runs = 5;
  int per_commit_runs = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last, without its value, fails the bounds test and ends in usage() because
    // it starts with a dash.
    if (a == "--range" && i + 1 < argc) {
      range = argv[++i];
    } else if ((a == "--runs" || a == "--per-commit-runs") && i + 1 < argc) {
      (a == "--runs" ? runs : per_commit_runs) = std::atoi(argv[++i]);
    } else if (!a.empty() && a[0] != '-') {
      repo = a;
    } else {
      return usage();
    }
  }
  // Zero per-commit runs are allowed and skip that slower reading; the shared reading needs at
  // least one run for its medians.
  if (runs < 1 || per_commit_runs < 0) return usage();
  try {
    std::vector<double> floor_ms, floor_merges_ms, shared_ms, per_commit_ms;
    std::size_t commits = 0;
    std::size_t shared_processes = 0;
    std::size_t per_commit_processes = 0;
    std::string shared_text;
    for (int r = 0; r < runs; ++r) {
      std::size_t bytes = 0;
      const auto count = [&](std::string_view chunk) { bytes += chunk.size(); };
      auto t = std::chrono::steady_clock::now();
      git::run_git_streamed({"log", "--numstat", "--end-of-options", range}, repo, count);
      floor_ms.push_back(ms_since(t));
      t = std::chrono::steady_clock::now();
      git::run_git_streamed({"log", "--numstat", "--diff-merges=first-parent", "--end-of-options", range}, repo, count);
      floor_merges_ms.push_back(ms_since(t));

      // The process counter is cumulative, so it is read after the two floor logs and subtracted
      // below; otherwise their processes would count as the shared reading's.
      const std::size_t before = git::git_process_count();
      t = std::chrono::steady_clock::now();
      const auto records = git::parse_commits(range, repo, git::ReadMethod::SHARED);
      shared_ms.push_back(ms_since(t));
      shared_processes = git::git_process_count() - before;
      commits = records.size();
      // Turned into text after the clock has been read, so serialising is not part of the timing.
      // The first run's text is the reference for the per-commit runs.
      if (r == 0) shared_text = records_text(records);
    }
    // Has to be read before the per-commit loop, since the peak cannot fall again and would then
    // include that reading's memory.
    const double shared_peak = peak_mb();
    bool identical = true;
    for (int r = 0; r < per_commit_runs; ++r) {
      const std::size_t before = git::git_process_count();
      const auto t = std::chrono::steady_clock::now();
      const auto records = git::parse_commits(range, repo, git::ReadMethod::PER_COMMIT);
      per_commit_ms.push_back(ms_since(t));
      per_commit_processes = git::git_process_count() - before;
      // Once false it stays false: a single run that differs is enough to report NO and to exit
      // with 1.
      identical = identical && records_text(records) == shared_text;
    }

    std::printf("range              %s: %zu commits\n", range.c_str(), commits);
    std::printf("git log --numstat  %.0f ms (merges against their first parent too: %.0f ms)\n", median(floor_ms),
                median(floor_merges_ms));
    std::printf("shared reading     %.0f ms, %zu git processes; %.2fx the plain git log, %.2fx the one with merges\n",
                median(shared_ms), shared_processes, median(shared_ms) / median(floor_ms),
                median(shared_ms) / median(floor_merges_ms));
    std::printf("peak memory        %.1f MB (this process, after the shared readings)\n", shared_peak);
    // With no per-commit runs there is nothing to compare, so these lines are left out and the
    // exit status stays 0.
    if (!per_commit_ms.empty()) {
      std::printf("per-commit reading %.0f ms, %zu git processes; %.1fx the shared reading\n", median(per_commit_ms),
                  per_commit_processes, median(per_commit_ms) / median(shared_ms));
      std::printf("identical records  %s (%zu bytes of JSON)\n", identical ? "yes" : "NO", shared_text.size());
    }
    std::printf("(medians of %d runs, %d of the per-commit reading)\n", runs, per_commit_runs);
    return identical ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_commit_records: %s\n", e.what());
    return 1;
  }
}
