#!/usr/bin/env bash
# Commit records of a long range and the single-commit submission, read the shared way and the
# per-commit way, on a large real repository with a long history (bench/history_repo.sh), beside
# git's floor: one `git log --numstat` of the same range. Checks that both readings give the same
# records, and prints the ratios and the peak memory.
#
#   bench/commit_records.sh [RUNS] [--repo DIR]
# --repo reuses a repository made before (bench/context_bundle.sh --keep DIR makes one);
# without it the repository is made anew in a temporary directory (several minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VORLIX_BUILD_DIR:-build}"
[ -x "$build/bench/bench_commit_records" ] && [ -x "$build/vorlix" ] || scripts/build -DVORLIX_BUILD_BENCH=ON >/dev/null
source bench/history_repo.sh
runs=${1:-5}
shift || true
repo=""
if [ "${1:-}" = "--repo" ]; then repo=$(cd "$2" && pwd); fi
if [ -z "$repo" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  repo="$work/repo"
  history_repo "$repo"
fi
echo "== $(git -C "$repo" ls-files '*.py' | wc -l) Python files, $(git -C "$repo" rev-list --count HEAD) commits" \
     "($(git -C "$repo" rev-list --merges --count HEAD) merges)"
"$build/bench/bench_commit_records" "$repo" --range HEAD~1000..HEAD --runs "$runs" --per-commit-runs 1

# The common case: one commit, through the real command. A dry run reads exactly what a submission
# reads from git, and needs no service.
vorlix=$(cd "$build" && pwd)/vorlix
time_ms() {  # time_ms METHOD: the median of RUNS runs of `vorlix submit --dry-run HEAD`
  local t=()
  for _ in $(seq "$runs"); do
    local s e
    s=$(date +%s%N)
    (cd "$repo" && VORLIX_COMMIT_READING=$1 "$vorlix" -o json submit --dry-run HEAD >/dev/null)
    e=$(date +%s%N)
    t+=($(( (e - s) / 1000000 )))
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
one_shared=$(time_ms shared); one_per_commit=$(time_ms per-commit)
same=no
cmp -s <(cd "$repo" && "$vorlix" -o json submit --dry-run HEAD) \
       <(cd "$repo" && VORLIX_COMMIT_READING=per-commit "$vorlix" -o json submit --dry-run HEAD) && same=yes
echo "submit --dry-run HEAD: shared ${one_shared} ms, per-commit ${one_per_commit} ms (median of $runs), same output: $same"
[ "$same" = yes ]
