// Full-context submission cost: the commit records, capped diffs and context bundles of the last N
// commits (or of a range) of a real repository, as `submit` builds them, timed as a whole, with the
// number of git processes started, read the shared way and the per-commit way. The digest covers
// every bundle (timings aside): both ways must give the same. The shared way runs twice: with the
// caller searches answered in this process from one fixed-string pass (the default), and with one
// `git grep -E` per stem (VORLIX_CALLER_SEARCH=per-stem). Beside them, git's floor: the
// processes the bundles truly need (one log for the records, one for the diffs, one cat-file
// reading every file the bundles hold), timed alone.
//
//   bench_context_bundle [REPO] [--commits N | --range RANGE] [--runs R]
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
#include "git/objects.h"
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
  double floor_ms = 0;
};

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Every file a bundle holds, and every changed file, at its commit: what the bundles must read.
std::vector<std::string> object_names(const std::vector<git::CommitRecord>& records) {
  std::vector<std::string> names;
  for (const auto& r : records) {
    for (const auto& f : r.files_changed) names.push_back(r.sha + ":" + f);
    for (const auto& [list, entries] : r.context_bundle->items()) {
      if (list == "stats") continue;
      for (const auto& e : entries) names.push_back(r.sha + ":" + e["path"].get<std::string>());
    }
  }
  return names;
}

double floor_ms(const std::string& repo, const std::string& range, const std::vector<git::CommitRecord>& records) {
  const auto t = std::chrono::steady_clock::now();
  const auto drop = [](std::string_view) {};
  git::run_git_streamed({"log", "--numstat", "--end-of-options", range}, repo, drop);
  std::vector<std::string> args = {"log", "--no-walk=unsorted", "-p", "--end-of-options"};
  for (const auto& r : records) args.push_back(r.sha);
  git::run_git_streamed(args, repo, drop);
  git::CatFileSession(repo).read(object_names(records));
  return ms_since(t);
}

RunFigures run_once(const std::string& repo, const std::string& range, git::ReadMethod method,
                    context::CallerSearchMethod caller_search = context::CallerSearchMethod::SINGLE_PASS) {
  RunFigures f;
  const std::size_t processes_before = git::git_process_count();
  auto t = std::chrono::steady_clock::now();
  auto records = git::parse_commits(range, repo, method);
  f.records_ms = ms_since(t);

  t = std::chrono::steady_clock::now();
  std::vector<std::string> shas;
  for (const auto& r : records) shas.push_back(r.sha);
  auto diffs = git::get_diff_contents(shas, repo, method);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].diff = std::move(diffs[i]);
  f.diffs_ms = ms_since(t);

  t = std::chrono::steady_clock::now();
  std::string all;
  context::BundleBuilder builder(repo, caller_search);
  if (method == git::ReadMethod::SHARED) {
    std::vector<std::string> changed;
    for (const auto& r : records) changed.insert(changed.end(), r.files_changed.begin(), r.files_changed.end());
    builder.expect(changed);
  }
  for (auto& r : records) {
    auto bundle = method == git::ReadMethod::SHARED ? builder.build(r.sha, r.files_changed)
                                                    : context::build_context_bundle(r.sha, r.files_changed, repo);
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
  if (method == git::ReadMethod::SHARED && caller_search == context::CallerSearchMethod::SINGLE_PASS)
    f.floor_ms = floor_ms(repo, range, records);
  return f;
}

double total(const RunFigures& f) { return f.records_ms + f.diffs_ms + f.bundles_ms; }

// The median run of `figures`; false when the runs disagree on the bundles.
bool summarise(std::vector<RunFigures>& figures, const char* name, const std::string& range, int runs) {
  for (const auto& f : figures) {
    if (f.digest != figures.front().digest) {
      std::fprintf(stderr, "bench_context_bundle: runs disagree on the bundles\n");
      return false;
    }
  }
  std::sort(figures.begin(), figures.end(),
            [](const RunFigures& a, const RunFigures& b) { return total(a) < total(b); });
  const RunFigures& m = figures[figures.size() / 2];
  std::printf("== %s reading, median of %d runs\n", name, runs);
  std::printf("commits            %zu (%s), %zu changed paths\n", m.commits, range.c_str(), m.changed_files);
  std::printf("bundle entries     %zu, %lld characters of context\n", m.entries, m.context_chars);
  std::printf("time               records %.0f ms, diffs %.0f ms, bundles %.0f ms, total %.0f ms\n", m.records_ms,
              m.diffs_ms, m.bundles_ms, total(m));
  std::printf("git processes      %zu per run (%.1f per commit)\n", m.git_processes,
              static_cast<double>(m.git_processes) / static_cast<double>(m.commits));
  std::printf("bundle digest      %016zx\n", m.digest);
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: bench_context_bundle [REPO] [--commits N | --range RANGE] [--runs R]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string repo = ".";
  std::string range;
  int commits = 10;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--commits" || a == "--runs") && i + 1 < argc) {
      (a == "--commits" ? commits : runs) = std::atoi(argv[++i]);
    } else if (a == "--range" && i + 1 < argc) {
      range = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      repo = a;
    } else {
      return usage();
    }
  }
  if (commits < 1 || runs < 1) return usage();
  try {
    if (range.empty()) {
      const int available = std::stoi(git::run_git({"rev-list", "--count", "HEAD"}, repo));
      // HEAD~N must exist for the range to be valid.
      commits = std::min(commits, available - 1);
      if (commits < 1) {
        std::fprintf(stderr, "bench_context_bundle: the repository needs at least two commits\n");
        return 1;
      }
      range = "HEAD~" + std::to_string(commits) + "..HEAD";
    }
    // The two readings alternate, so that a busy moment of the machine weighs on both alike.
    std::vector<RunFigures> shared, per_stem, per_commit;
    for (int r = 0; r < runs; ++r) {
      per_commit.push_back(run_once(repo, range, git::ReadMethod::PER_COMMIT));
      per_stem.push_back(run_once(repo, range, git::ReadMethod::SHARED, context::CallerSearchMethod::PER_STEM));
      shared.push_back(run_once(repo, range, git::ReadMethod::SHARED));
    }
    if (!summarise(per_commit, "per-commit", range, runs) ||
        !summarise(per_stem, "shared, per-stem caller search,", range, runs) ||
        !summarise(shared, "shared", range, runs))
      return 1;
    const RunFigures& s = shared[shared.size() / 2];
    const RunFigures& t = per_stem[per_stem.size() / 2];
    const RunFigures& p = per_commit[per_commit.size() / 2];
    std::vector<double> floors;
    for (const auto& f : shared) floors.push_back(f.floor_ms);
    std::sort(floors.begin(), floors.end());
    const double floor = floors[floors.size() / 2];
    std::printf("== comparison\n");
    const bool identical = s.digest == p.digest && s.digest == t.digest;
    std::printf("identical bundles  %s (per-commit, shared per-stem, shared)\n", identical ? "yes" : "NO");
    std::printf("shared / per-commit %.0f ms / %.0f ms: %.1fx faster\n", total(s), total(p), total(p) / total(s));
    std::printf(
        "caller search      single pass %.0f ms, %zu git processes; per stem %.0f ms, %zu git processes: "
        "%.1fx faster\n",
        s.bundles_ms, s.git_processes, t.bundles_ms, t.git_processes, t.bundles_ms / s.bundles_ms);
    std::printf(
        "git floor          %.0f ms (log --numstat, log -p, one cat-file of every file read); shared / floor "
        "%.2fx\n",
        floor, total(s) / floor);
    return identical ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_context_bundle: %s\n", e.what());
    return 1;
  }
}
