#!/usr/bin/env bash
# What the credential guard costs the commands that send repository text, through the real command,
# in one sitting and taking turns: this build as users run it (guard on), the same build with
# --allow-secrets (guard off), and with --before an earlier build that has no guard at all:
#   1. `eval code . -r --dry-run` in a clone of a real repository (--eval-repo DIR, e.g. vue core);
#   2. the same in a generated tree of FILES Python files (ignore_tree of bench/trees.sh);
#   3. `submit --full-context RANGE` in a clone of a real repository (--submit-repo DIR, e.g.
#      sqlalchemy), against the local stand-in.
# Each prints the median wall time of RUNS runs of each binary, the guard's share (on against off,
# and on against before), and what the guarded run found.
#
#   bench/secret_guard.sh [--eval-repo DIR] [--files N] [--submit-repo DIR] [--range RANGE]
#                         [--runs N] [--before BINARY]
#   --files 0 skips the generated tree (default 100000); a step without its DIR is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/standin.sh
source bench/trees.sh
eval_repo="" submit_repo="" files=100000 range="HEAD~50..HEAD~40" runs=5 before=""
while [ $# -gt 0 ]; do
  case "$1" in
    --eval-repo) eval_repo=$(cd "$2" && pwd); shift 2 ;;
    --submit-repo) submit_repo=$(cd "$2" && pwd); shift 2 ;;
    --files) files=$2; shift 2 ;;
    --range) range=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --before) before=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    *) echo "usage: $0 [--eval-repo DIR] [--files N] [--submit-repo DIR] [--range RANGE] [--runs N] [--before BINARY]" >&2
       exit 2 ;;
  esac
done

export HOME="$work/home" VORLIX_NO_UPDATE_CHECK=1
unset CI GITHUB_ACTIONS GITLAB_CI VORLIX_TIMEOUT VORLIX_MAX_RETRIES VORLIX_IMPORT_COUNT VORLIX_IGNORE_CHECK
mkdir -p "$HOME"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# timed FILE DIR BINARY ARGS...: appends the run's wall time in ms to FILE; its output goes to $work/out.
timed() {
  local file=$1 dir=$2 start end
  shift 2
  start=$(date +%s%N)
  env -C "$dir" "$@" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 )) >>"$file"
}
share() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }'; }

# compare DIR ARGS...: the three binaries in turns on one command; the report and the findings.
compare() {
  local dir=$1 on off old
  shift
  : >"$work/on"; : >"$work/off"; : >"$work/before"
  # One run of each first, untimed: the page cache and the stand-in's project are then warm for all.
  env -C "$dir" "$after" "$@" >"$work/found" 2>"$work/found.err"
  env -C "$dir" "$after" "$@" --allow-secrets >/dev/null 2>&1
  [ -z "$before" ] || env -C "$dir" "$before" "$@" >/dev/null 2>&1
  for _ in $(seq "$runs"); do
    [ -z "$before" ] || timed "$work/before" "$dir" "$before" "$@"
    timed "$work/on" "$dir" "$after" "$@"
    timed "$work/off" "$dir" "$after" "$@" --allow-secrets
  done
  on=$(median <"$work/on"); off=$(median <"$work/off")
  printf '  guard on   %7d ms   (median of %d)\n' "$on" "$runs"
  printf '  guard off  %7d ms   (--allow-secrets); the guard adds %s\n' "$off" "$(share "$on" "$off")"
  if [ -n "$before" ]; then
    old=$(median <"$work/before")
    printf '  before     %7d ms   (--before); this build adds %s\n' "$old" "$(share "$on" "$old")"
  fi
  echo "  findings of the guarded run: $(grep -c '"rule":' "$work/found" || true)" \
       "$(grep -o '"secret_files_held_back": *[0-9]*' "$work/found" | head -n 1)"
}

dry_run=(-o json eval code . -r --dry-run)
if [ -n "$eval_repo" ]; then
  clone="$work/eval"
  git clone -q "$eval_repo" "$clone"
  echo "== eval code . -r --dry-run in $(basename "$eval_repo"): $(describe "$clone")"
  compare "$clone" "${dry_run[@]}"
  rm -rf "$clone"
fi

if [ "$files" -gt 0 ]; then
  tree="$work/tree"
  mkdir -p "$tree"
  sources=$(ignore_tree "$tree" "$files")
  echo "== eval code . -r --dry-run in a tree of $files Python files (copies of $sources real sources)"
  compare "$tree" "${dry_run[@]}"
  rm -rf "$tree"
fi

if [ -n "$submit_repo" ]; then
  start_standin --api-key bench-key
  export VORLIX_API_URL="$standin_url" VORLIX_API_KEY=bench-key
  clone="$work/submit"
  git clone -q "$submit_repo" "$clone"
  git -C "$clone" remote set-url origin https://example.com/bench/secret-guard.git
  echo "== submit --full-context $range in $(basename "$submit_repo"): $(git -C "$clone" rev-list --count "$range") commits, against the stand-in"
  compare "$clone" -o json submit --full-context "$range"
fi
