// Full-context submission cost: the commit records, capped diffs and context bundles of the last N
// commits of a real repository, as `submit` builds them, timed as a whole, with the number of git
// processes started. The digest covers every bundle (timings aside) so that a faster version can
// be shown to give the same results.
//
//   bench_context_bundle [REPO] [--commits N] [--runs R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "context/bundle.h"
#include "git/git.h"
#include "git/history.h"
#include "support/json.h"

using namespace vorlix;

namespace {

struct RunFigures {
  double records_ms = 0;
  double diffs_ms = 0;
  double bundles_ms = 0;
  std::size_t git_processes = 0;
  std::size_t commits = 0;
  std::size_t changed_files = 0;
  std::size_t entries = 0;
  long long context_chars = 0;
  std::size_t digest = 0;
};

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

RunFigures run_once(const std::string& repo, int commits) {
  RunFigures f;
  const std::size_t processes_before = git::git_process_count();
  auto t = std::chrono::steady_clock::now();
  auto records = git::parse_commits("HEAD~" + std::to_string(commits) + "..HEAD", repo);
  f.records_ms = ms_since(t);

  t = std::chrono::steady_clock::now();
  for (auto& r : records) r.diff = git::get_diff_content(r.sha, repo);
  f.diffs_ms = ms_since(t);

  t = std::chrono::steady_clock::now();
  std::string all;
  for (auto& r : records) {
    auto bundle = context::build_context_bundle(r.sha, r.files_changed, repo);
    f.entries += static_cast<std::size_t>(bundle.stats.files_included);
    f.context_chars += bundle.stats.total_chars;
    bundle.stats.retrieval_ms = 0;
    r.context_bundle = bundle.to_json();
  }
  f.bundles_ms = ms_since(t);

  f.git_processes = git::git_process_count() - processes_before;
  f.commits = records.size();
  for (const auto& r : records) {
    f.changed_files += r.files_changed.size();
    all += r.to_json().dump();
  }
  f.digest = std::hash<std::string>{}(all);
  return f;
}

int usage() {
  std::fprintf(stderr, "usage: bench_context_bundle [REPO] [--commits N] [--runs R]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string repo = ".";
  int commits = 10;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--commits" || a == "--runs") && i + 1 < argc) {
      (a == "--commits" ? commits : runs) = std::atoi(argv[++i]);
    } else if (!a.empty() && a[0] != '-') {
      repo = a;
    } else {
      return usage();
    }
  }
  if (commits < 1 || runs < 1) return usage();
  try {
    const int available = std::stoi(git::run_git({"rev-list", "--count", "HEAD"}, repo));
    // HEAD~N must exist for the range to be valid.
    commits = std::min(commits, available - 1);
    if (commits < 1) {
      std::fprintf(stderr, "bench_context_bundle: the repository needs at least two commits\n");
      return 1;
    }
    std::vector<RunFigures> figures;
    for (int r = 0; r < runs; ++r) figures.push_back(run_once(repo, commits));
    for (const auto& f : figures) {
      if (f.digest != figures.front().digest) {
        std::fprintf(stderr, "bench_context_bundle: runs disagree on the bundles\n");
        return 1;
      }
    }
    std::sort(figures.begin(), figures.end(), [](const RunFigures& a, const RunFigures& b) {
      return a.records_ms + a.diffs_ms + a.bundles_ms < b.records_ms + b.diffs_ms + b.bundles_ms;
    });
    const RunFigures& m = figures[figures.size() / 2];
    std::printf("commits            %zu (HEAD~%d..HEAD), %zu changed paths\n", m.commits, commits, m.changed_files);
    std::printf("bundle entries     %zu, %lld characters of context\n", m.entries, m.context_chars);
    std::printf("median of %d runs  records %.0f ms, diffs %.0f ms, bundles %.0f ms, total %.0f ms\n", runs,
                m.records_ms, m.diffs_ms, m.bundles_ms, m.records_ms + m.diffs_ms + m.bundles_ms);
    std::printf("git processes      %zu per run (%.1f per commit)\n", m.git_processes,
                static_cast<double>(m.git_processes) / static_cast<double>(m.commits));
    std::printf("bundle digest      %016zx\n", m.digest);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_context_bundle: %s\n", e.what());
    return 1;
  }
  return 0;
}
